// A map set's index from outside: the index subfile and its sort subfile
// are damaged, the index opened, section 16 loaded and every record of every
// section read (the first 16 and the last of each, and the numbers just
// outside), streets through every kind of reference. Input: the read window
// size (FUZZ_MdbWindows.h), the packed-array entry width and offset for the
// street dispatch, the sort subfile (16-bit length; none when empty), the
// index (the rest).
//
// An exception, an answer outside the readers' result codes, an allocation
// sized by the file, or a file reference left behind is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_NONE); }

// The record numbers read of a section of count records.
std::vector<std::uint32_t> Numbers(std::uint32_t count) {
    std::vector<std::uint32_t> numbers{0};
    for (std::uint32_t n = 1; n <= std::min<std::uint32_t>(count, 16); ++n) {
        numbers.push_back(n);
    }
    if (count > 16) numbers.push_back(count);
    if (count < 0xFFFFFFFFu) numbers.push_back(count + 1);
    return numbers;
}

template <typename Record_t>
void ReadAll(const MDB_mdr_type* state, int section, int (*read)(const MDB_mdr_type*, Record_t*, std::uint32_t)) {
    for (std::uint32_t n : Numbers(state->sections[section].count)) {
        Record_t record;
        RequireCode(read(state, &record, n));
    }
}

void ReadSections(MDB_mdr_type* state, std::uint8_t width, std::uint8_t offset) {
    ReadAll<MDB_mdr5_record_type>(state, 5, MDB_mdr5_read_record);
    ReadAll<MDB_mdr6_record_type>(state, 6, MDB_mdr6_read_record);
    ReadAll<MDB_street_record_type>(state, 7, MDB_mdr7_read_record);
    ReadAll<MDB_street_record_type>(state, 20, MDB_mdr20_read_record);
    ReadAll<MDB_street_record_type>(state, 21, MDB_mdr21_read_record);
    ReadAll<MDB_street_record_type>(state, 22, MDB_mdr22_read_record);
    ReadAll<MDB_mdr_entry_type>(state, 9, MDB_mdr9_read_record);
    ReadAll<MDB_mdr_entry_type>(state, 11, MDB_mdr10_read_record);
    ReadAll<MDB_mdr11_record_type>(state, 34, MDB_mdr34_read_record);
    ReadAll<MDB_mdr13_record_type>(state, 13, MDB_mdr13_read_record);
    ReadAll<MDB_mdr14_record_type>(state, 14, MDB_mdr14_read_record);
    ReadAll<MDB_mdr23_record_type>(state, 23, MDB_mdr23_read_record);
    ReadAll<MDB_mdr24_record_type>(state, 24, MDB_mdr24_read_record);
    ReadAll<MDB_mdr28_record_type>(state, 28, MDB_mdr28_read_record);
    ReadAll<MDB_mdr29_record_type>(state, 29, MDB_mdr29_read_record);
    ReadAll<MDB_mdr43_record_type>(state, 43, MDB_mdr43_read_record);
    for (std::uint32_t n : Numbers(state->sections[11].count)) {
        MDB_mdr11_record_type point;
        RequireCode(MDB_mdr11_read_record(state, &point, n, 0));
        RequireCode(MDB_mdr11_read_final_record(state, &point, n));
    }
    MDB_mdr_packed_array_type array;
    array.entry_width = width;
    array.offset = offset;
    array.base = 1;
    for (int kind = -1; kind <= 4; ++kind) {
        for (std::uint32_t n : Numbers(std::max({state->sections[7].count, state->sections[20].count,
                                                 state->sections[21].count, state->sections[22].count}))) {
            MDB_street_record_type street;
            RequireCode(MDB_mdr_read_street_record(state, &street, n, kind, 0, nullptr));
            RequireCode(MDB_mdr_read_street_record(state, &street, n, kind, 1, &array));
        }
    }
    for (std::uint32_t i = 0; i < 16; ++i) {
        std::uint32_t value = 0;
        RequireCode(MDB_mdr20_read_packed(state, &value, offset, width, i));
        Require(width > 32 || width == 0 || (std::uint64_t(value) >> width) == 0);
    }
    MDB_mdr41_set_type set;
    RequireCode(MDB_mdr41_read_all(state, &set));
    Require(set.count <= MDB_MDR41_TABLES);
    for (std::uint32_t n : Numbers(state->sections[1].count)) {
        std::uint32_t id = 0;
        RequireCode(MDB_mdr1_read_map_id(state, n, &id));
    }
    // The set's maps are not in the database: opening one fails cleanly.
    RequireCode(mpl::MdbOpenMap(state, 1, 0));
    Require(state->open_map == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, fuzz::MdbWindow(input.Byte())));
        const std::uint8_t width = input.Byte();
        const std::uint8_t offset = input.Byte();
        const mpl::test::Bytes_t sort = input.Part();
        if (!sort.empty()) {
            database->Add(L"FUZZ.SRT", sort);
        }
        database->Add(L"FUZZ.MDR", input.Rest());
        MDB_mdr_type state;
        const int rc = MDB_mdr_open(&state, "FUZZ", sort.empty() ? nullptr : "FUZZ", mpl::test::ImageOf(database));
        Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE);
        if (rc != MDB_OK) {
            Require(!mpl::MdbFileIsOpen(state.file) && state.delimiter == nullptr);
        } else {
            Require(state.map_width >= 1 && state.map_width <= 4);
            Require(state.string_width == 3 || state.string_width == 4);
            const std::uint32_t bytes = MDB_mdr16_size(&state);
            Require(bytes <= state.file_size);
            if (bytes > 0) {
                MDB_alloc(bytes, &state.section16);
            }
            RequireCode(MDB_mdr16_load(&state));
            ReadSections(&state, width, offset);
            MDB_free(state.section16);
            MDB_mdr_close(&state);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
