// A map's summary from outside: the tree and label subfiles damaged (or, in
// package mode, a whole ".VMP" package with its marine section), the map
// opened and its summary, point-type overview, section 14 records and marine
// section read. Input: the read window size (FUZZ_MdbWindows.h); a mode byte
// (bit 0: package); then the tree subfile (16-bit length) and the label
// subfile (the rest), or the package (the rest).
//
// An exception, an answer outside the readers' result codes, more types than
// the output holds, or a file reference left behind is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

constexpr const char* kMap = "00001234";

void Summarise(MDB_work_area_tag_type* area) {
    MDB_map_info_type info;
    std::uint32_t entries[4] = {};
    RequireCode(MDB_read_map_info(area, &info, 4, entries));
    Require(info.level_count <= MDB_LEVEL_COUNT);
    RequireCode(MDB_read_map_info(area, &info, 0, nullptr));

    std::uint16_t types[8] = {};
    std::uint32_t masks[8] = {};
    std::uint32_t count = 0;
    MDB_point_type_extra_type extra[4];
    std::uint32_t extraCount = 0;
    RequireCode(MDB_collect_point_types(area, types, 8, &count, masks, extra, 4, &extraCount));
    Require(count <= 8 && extraCount <= 4);
    const std::uint16_t wanted[] = {1, 0x2F, 0x110};
    MDB_map_has_point_types(area, wanted, 3);

    for (std::uint32_t n = 0; n < 4; ++n) {
        MDB_lbl14_record_type record;
        RequireCode(MDB_lbl14_read_record(area, n, &record));
    }
    MDB_mar_type marine;
    RequireCode(MDB_mar_open(&marine, kMap, area->image, 7));
    for (std::uint32_t n = 0; n < 3 && n < marine.record_count; ++n) {
        MDB_mar_record_type record;
        RequireCode(MDB_mar_read_record(&marine, &record, n));
    }
    RequireCode(MDB_mar_close(&marine));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const bool packaged = (input.Byte() & 1) != 0;
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(packaged, window));
        if (packaged) {
            database->Add(L"00001234.VMP", input.Rest());
        } else {
            const mpl::test::Bytes_t tre = input.Part();
            const mpl::test::Bytes_t lbl = input.Rest();
            mpl::test::Map_t map;
            map.built[mpl::test::Section_t::Tre] = [tre](std::uint32_t) { return tre; };
            map.built[mpl::test::Section_t::Lbl] = [lbl](std::uint32_t) { return lbl; };
            mpl::test::AddMap(*database, kMap, map);
        }
        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            Summarise(&area);
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
