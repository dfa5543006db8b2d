#pragma once
// Maps whose label subfile (and region subfile, for coded texts and labels
// kept there) come from the label fixture, opened into a work area.

#include "MDB_TestFiles.h"
#include "MPL_LabelFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace mdb::test {

using mpl::test::LabelFile_t;
using mpl::test::RgnBlobs_t;

class LabelMapTest : public ::testing::Test {
protected:
    static constexpr const char* kMap = "00001234";

    void TearDown() override {
        MDB_close_map(&area);
        EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    // The map's other subfiles are the fixture's defaults.
    void Open(const LabelFile_t& lbl, const RgnBlobs_t& rgn = RgnBlobs_t(), std::uint32_t window = 4096,
              bool packaged = false, mpl::test::Map_t map = mpl::test::Map_t()) {
        MDB_close_map(&area);
        map.built[mpl::test::Section_t::Lbl] = [lbl](std::uint32_t base) { return lbl.Build(base); };
        map.built[mpl::test::Section_t::Rgn] = [rgn](std::uint32_t base) { return BuildRgnBlobs(rgn, base); };
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(packaged, window));
        mpl::test::AddMap(*database, kMap, map);
        ASSERT_EQ(MDB_OK, MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database)));
    }

    // The text of a label, and the result in *rc.
    std::string Read(std::uint32_t label, std::uint32_t options = 0, std::uint32_t size = 300, int* rc = nullptr) {
        std::string buffer(size, '\x55');
        const int result = MDB_lbl_read_text(&area, label, buffer.data(), size, options);
        if (rc != nullptr) {
            *rc = result;
        } else {
            EXPECT_EQ(MDB_OK, result) << "label " << label;
        }
        return std::string(buffer.c_str());
    }

    mpl::test::MapsDatabaseRef_t database;
    MDB_work_area_tag_type area;
};

// Options that leave a decoded text as it is.
inline constexpr std::uint32_t kVerbatim = MDB_LBL_RAW | MDB_LBL_KEEP_MARKERS;

}  // namespace mdb::test
