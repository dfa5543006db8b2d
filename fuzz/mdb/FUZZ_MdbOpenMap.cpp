// A whole map from outside: its package (".VMP") and its sort subfile are
// damaged, the map is opened and its elevation and routing headers read
// again. Input: the read window size (FUZZ_MdbWindows.h), the sort subfile
// (16-bit length; none when empty), the package (the rest).
//
// The reader raises nothing of its own: an exception, an answer outside its
// result codes, a work area left open after a failed open or a file
// reference left behind is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(true, fuzz::MdbWindow(input.Byte())));
        const mpl::test::Bytes_t sort = input.Part();
        if (!sort.empty()) {
            database->Add(L"FUZZ.SRT", sort);
        }
        database->Add(L"MAP.VMP", input.Rest());
        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, "MAP", sort.empty() ? nullptr : "FUZZ", mpl::test::ImageOf(database));
        Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_NONE);
        if (rc != MDB_OK) {
            Require(mpl::test::MemoryFile_t::LiveCount() == 0);
            Require(MDB_close_map(&area) == MDB_FAIL);
        } else {
            Require(area.tre.lowest_level < MDB_LEVEL_COUNT && area.tre.highest_level < MDB_LEVEL_COUNT);
            if (mpl::MdbFileIsOpen(area.dem.file)) {
                const int dem = MDB_read_dem_header(&area, 1);
                Require(dem == MDB_OK || dem == MDB_FAIL || dem == MDB_NONE);
            }
            std::uint32_t words[8];
            MDB_nod_info_type nod;
            const int node = MDB_open_nod(&nod, "MAP", mpl::test::ImageOf(database), words, 8);
            Require(node == MDB_OK || node == MDB_FAIL);
            mpl::MdbFileClose(&nod.file);
            mpl::MdbFileClose(&nod.file2);
            const char* text = "MAP 12";
            const int order = MDB_compare_text(&area.srt, text, "MAP 3", 9, 5);
            Require(order >= -1 && order <= 1);
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
