// Maps opened in work areas of their own over fixture maps, traffic subfiles
// opened from a path, and the reader's box as a geographic box.

#include "MPL_Exception.h"
#include "MPL_Locale.h"
#include "MPL_Map.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"

#include <gtest/gtest.h>

namespace {

using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;
using mpl::test::MemoryFile_t;

// Two maps in memory serve the tests: PLAIN, whose code page field is 0, and CYRILLIC, whose field
// is 1251. SetUp builds the database anew for each test, and TearDown counts the files still
// alive, so a map or file that keeps a reference too long fails the test that made it.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = MapsDatabaseRef_t(new MapsDatabase_t());
        mpl::test::Map_t plain;
        // A zero code page in the label subfile is read as 1252, as the first test expects.
        plain.lbl.code_page = 0;
        mpl::test::AddMap(*database, "PLAIN", plain);
        mpl::test::Map_t cyrillic;
        cyrillic.lbl.code_page = 1251;
        mpl::test::AddMap(*database, "CYRILLIC", cyrillic);
    }
    void TearDown() override {
        // The fixture's own reference and the registered folders go before the count, since both
        // can hold the database. What is still counted was kept by something else.
        database = MapsDatabaseRef_t();
        mpl::test::UnregisterFolders();
        EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    MapsDatabaseRef_t database;
};

TEST_F(MapTest, AnOpenMapKnowsItsCodePageLocaleIdAndInformation) {
    mpl::Map_t plain(0x2C0001, database, L"PLAIN", L"");
    EXPECT_TRUE(plain.IsOpen());
    EXPECT_EQ(1252, plain.GetCodePage());
    EXPECT_EQ(mpl::CodePageToLocale(1252), plain.GetLocale());
    // The family id is the upper half of the product id: 0x2C0001 shifted right by 16 bits is
    // 0x2C.
    EXPECT_EQ(0x2C, plain.GetWorkArea().image.familyId);
    EXPECT_TRUE(plain.GetWorkArea().image.folder.empty());
    EXPECT_EQ(plain.GetWorkArea().map_number, plain.GetMapId());
    const MDB_map_info_type& info = plain.GetMapInfo();
    // Two calls must give the same object, not equal copies, so a caller may keep the reference
    // while the map stays open.
    EXPECT_EQ(&info, &plain.GetMapInfo());
    // A new work area filters nothing out: its filters start in Include mode and empty.
    for (const mpl::MapFilter_t& filter : plain.GetWorkArea().search.filters) {
        EXPECT_EQ(mpl::MapFilter_t::Include, filter.GetMode());
        EXPECT_TRUE(filter.IsEmpty());
    }

    mpl::Map_t cyrillic(0x2C0001, database, L"CYRILLIC", L"");
    EXPECT_EQ(1251, cyrillic.GetCodePage());
    // 1049 is the Russian locale id, derived from code page 1251.
    EXPECT_EQ(1049u, cyrillic.GetLocale());
}

TEST_F(MapTest, AMapTheReaderCannotOpenStaysClosedAndNamesImageMapAndSort) {
    mpl::Map_t map;
    // Without an open map the locale is 0x400, the user's default, while the other getters assert.
    EXPECT_EQ(0x400u, map.GetLocale());
    EXPECT_THROW(map.GetWorkArea(), glo::Assert_t);
    EXPECT_THROW(map.GetCodePage(), glo::Assert_t);
    EXPECT_THROW(map.GetMapId(), glo::Assert_t);
    try {
        map.Open(0x10001, database, L"ABSENT", L"SORT");
        ADD_FAILURE() << "no exception";
    } catch (const mpl::MdbException_t& e) {
        // The message names the image, the map and the sort asked for, then the code. GetSubId
        // gives the same code as bare decimal text.
        EXPECT_EQ(L"Image: test maps\nMap: ABSENT\nSort: SORT\nError code: " + std::to_wstring(e.GetCode()) + L"\n",
                  e.GetMessage());
        EXPECT_EQ(std::to_string(e.GetCode()), e.GetSubId());
    }
    EXPECT_FALSE(map.IsOpen());
    // The failed Open has made a work area, so this getter no longer asserts. The map information
    // still does, because the map is not open.
    EXPECT_NO_THROW(map.GetWorkArea());
    EXPECT_THROW(map.GetMapInfo(), glo::Assert_t);
}

TEST_F(MapTest, AssignedMapsShareOneWorkAreaThatOutlivesEitherMap) {
    mpl::Map_t open(0x10001, database, L"CYRILLIC", L"");
    mpl::Map_t copy;
    copy = open;
    EXPECT_TRUE(copy.IsOpen());
    // Assignment shares the work area itself: the addresses are equal.
    EXPECT_EQ(&open.GetWorkArea(), &copy.GetWorkArea());
    EXPECT_EQ(1049u, copy.GetLocale());
    EXPECT_EQ(0x10001u, copy.GetProductId());
    // Closing one map lets go of its own share only; the copy must go on reading from the same
    // work area.
    open.Close();
    EXPECT_FALSE(open.IsOpen());
    EXPECT_EQ(1251, copy.GetCodePage());
    EXPECT_NO_THROW(copy.GetMapInfo());
    // A new open starts from a new work area: the old one stays with the copy.
    MDB_work_area_tag_type* old = &copy.GetWorkArea();
    open.Open(0x10001, database, L"PLAIN", L"");
    // The copy keeps the old work area alive, so its address cannot be reused and a different
    // address proves a new one.
    EXPECT_NE(old, &open.GetWorkArea());
    EXPECT_EQ(1251, copy.GetCodePage());
}

TEST_F(MapTest, TheSortRecordFormCopiesTheOpenSortRecordIntoTheWorkArea) {
    MDB_srt_info_type sort;
    // The file only has to be open and recognisable: the test checks that this very file and the
    // id 77 arrive in the work area.
    sort.file = database->OpenFile(L"PLAIN.TRE");
    sort.sort_id = 77;
    {
        mpl::Map_t map(0x10001, database, L"PLAIN", sort);
        EXPECT_EQ(77, map.GetWorkArea().srt.sort_id);
        EXPECT_TRUE(map.GetWorkArea().srt.file == sort.file);
    }
    sort.file = fil::FilePtr_t();
}

TEST_F(MapTest, ATrafficFileOpensFromItsPathOrStaysUnopened) {
    database->Add(L"FAMILY.TRF", mpl::test::BuildTrf(mpl::test::ExampleTrf()).bytes);
    database->Add(L"JUNK.TRF", {1, 2, 3});
    // From here on a path below /maps/family/ is answered by the database in memory.
    mpl::test::RegisterFolder(L"/maps/family/", database);
    {
        mpl::TrafficFile_t traffic(L"/maps/family/FAMILY.TRF");
        EXPECT_TRUE(traffic.IsOpen());
        EXPECT_NE(0u, traffic.GetRecord().country_count);
    }
    // Three ways to fail give the same quiet result, a closed object and no exception: a name the
    // folder lacks, three bytes that are no traffic file, and a folder nobody registered.
    EXPECT_FALSE(mpl::TrafficFile_t(L"/maps/family/MISSING.TRF").IsOpen());
    EXPECT_FALSE(mpl::TrafficFile_t(L"/maps/family/JUNK.TRF").IsOpen());
    EXPECT_FALSE(mpl::TrafficFile_t(L"/nowhere/FAMILY.TRF").IsOpen());
}

TEST(MapBox, TheReadersRectangleBecomesABoxAndALatitudeBeyondThePoleIsRefused) {
    // The arguments run north, east, south, west.
    const geo::Box_t box = mpl::ToBox(1000, 2000, -1000, -2000);
    EXPECT_EQ(1000, box.GetNorth());
    EXPECT_EQ(2000, box.GetEast());
    EXPECT_EQ(-1000, box.GetSouth());
    EXPECT_EQ(-2000, box.GetWest());
    // 1 << 30 semicircles are 90 degrees, since 1 << 31 are 180. One more lies beyond the pole and
    // is refused, in the north here and in the south below.
    EXPECT_THROW(mpl::ToBox((1 << 30) + 1, 0, 0, 0), glo::OutOfRange_t);
    EXPECT_THROW(mpl::ToBox(0, 0, -(1 << 30) - 1, 0), glo::OutOfRange_t);
}

}  // namespace
