// Index item names and place references from an outside index and map:
// every item kind from records the index holds, string offsets, map labels
// and coded group members, places of every form, and the collections of
// per-map country records. Input: the read window size (FUZZ_MdbWindows.h),
// four bytes of text options, a byte of record numbers, then the index
// subfile (FUZZ_MdbInput.h), the label subfile of map "00001001" (the same)
// and its region subfile (the rest).
//
// The text hooks' refusal of a code page that a damaged header names is
// expected; any other exception, an answer outside the readers' result codes, a byte written
// beyond the caller's buffer, a map left open or opened more often than
// closed, or a file reference left behind is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"
#include "WIN_Error.h"
#include "MPL_TestHooks.h"

#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

constexpr std::uint8_t kGuard = 0xA5;

mpl::test::SubfileBuilder_t AsIs(const mpl::test::Bytes_t& bytes) {
    return [bytes](std::uint32_t) { return bytes; };
}

void Name(MDB_mdr_type* state, void* item, std::uint32_t kind, std::uint16_t size, std::uint32_t flags) {
    std::vector<std::uint8_t> buffer(size + 16u, kGuard);
    try {
        RequireCode(MDB_mdr_get_item_name(state, item, kind, buffer.data(), size, flags));
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        // The text hooks refuse a code page that a damaged header names.
    }
    for (std::size_t i = size; i < buffer.size(); ++i) Require(buffer[i] == kGuard);
    Require(state->open_map == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        std::uint32_t flags = input.Byte();
        flags |= std::uint32_t(input.Byte()) << 8;
        flags |= std::uint32_t(input.Byte()) << 16;
        flags |= std::uint32_t(input.Byte()) << 24;
        const std::uint8_t numbers = input.Byte();
        const mpl::test::Bytes_t mdrBytes = input.Part();
        const mpl::test::Bytes_t lblBytes = input.Part();
        const mpl::test::Bytes_t rgnBytes = input.Rest();
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Lbl] = AsIs(lblBytes);
        map.built[mpl::test::Section_t::Rgn] = AsIs(rgnBytes);
        mpl::test::AddMap(*database, "00001001", map);
        database->Add(L"SET.MDR", mdrBytes);
        MDB_mdr_type state;
        const int rc = MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            const std::uint32_t section16 = MDB_mdr16_size(&state);
            if (section16 > 0 && MDB_alloc(section16, &state.section16) != nullptr &&
                MDB_mdr16_load(&state) != MDB_OK) {
                MDB_free(state.section16);
                state.section16 = nullptr;
            }
            mpl::test::ResetMapOpenCounts();
            const std::uint32_t n = 1 + (numbers & 3);
            const std::uint16_t size = static_cast<std::uint16_t>((numbers & 4) != 0 ? 64 : 7);
            std::uint32_t point = n;
            MDB_mdr5_record_type city;
            MDB_mdr5_read_record(&state, &city, n);
            MDB_street_record_type street;
            MDB_mdr7_read_record(&state, &street, n);
            MDB_mdr6_record_type postal;
            MDB_mdr6_read_record(&state, &postal, n);
            MDB_mdr13_record_type region_name;
            MDB_mdr13_read_record(&state, &region_name, n);
            MDB_mdr14_record_type country_name;
            MDB_mdr14_read_record(&state, &country_name, n);
            std::uint32_t string = numbers;
            std::uint32_t pair[2] = {1, numbers};
            MDB_mdr28_record_type region;
            MDB_mdr28_read_record(&state, &region, n);
            MDB_mdr29_record_type country;
            MDB_mdr29_read_record(&state, &country, n);
            MDB_coded_item_type coded;
            coded.map = 1;
            coded.record_offset = numbers & 0x30;
            coded.member = numbers >> 6;
            void* items[17] = {&point, &city, &street, &postal, &region_name, &country_name, &string, pair,
                               &street, &region, &country, &point, &point, &point, &point, &point, &coded};
            for (std::uint32_t kind = 0; kind <= 17; ++kind) {
                Name(&state, items[kind < 17 ? kind : 0], kind, size, flags);
            }
            for (std::uint32_t place : {0x8000u | n, 0x4000u | n, n, 0u, 0x800000u | n}) {
                std::uint32_t outs[3] = {};
                RequireCode(MDB_mdr_resolve_place(&state, 1, place, &outs[0], &outs[1], &outs[2], 0));
                RequireCode(MDB_mdr_resolve_place(&state, 1, place & 0xFF, &outs[0], &outs[1], &outs[2], 1));
                Require(state.open_map == nullptr);
            }
            MDB_map_entry_type* entries = nullptr;
            std::uint32_t count = 0;
            RequireCode(MDB_mdr29_collect(&state, n, &entries, &count));
            MDB_free(entries);
            RequireCode(MDB_mdr43_collect(&state, n, &entries, &count));
            MDB_free(entries);
            std::uint32_t first = 0;
            std::uint32_t value = 0;
            std::uint8_t mark = 0;
            std::uint32_t matches = 0;
            RequireCode(MDB_mdr28_map_range(&state, n, &first, &count));
            RequireCode(MDB_mdr_search_map_in_range(&state, 1, 1, n + (numbers & 0x70), &value, 1 + (numbers & 0xF),
                                                    &mark, &first, &matches));
            const mpl::test::MapOpenCounts_t counts = mpl::test::GetMapOpenCounts();
            Require(counts.opens == counts.closes);
            MDB_free(state.section16);
            state.section16 = nullptr;
            MDB_mdr_close(&state);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
