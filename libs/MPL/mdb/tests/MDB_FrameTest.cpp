/*
 * Tests how the subfiles of a map are found, opened and closed, and how the work area that holds
 * them is cleared. Databases built in memory hold either one package per map or separate files,
 * and MDB_open_subfile turns a map name and an extension into a file and a start position, at
 * which the common header can then be read. File handles are counted references, so a live count
 * shared by the memory files shows whether a failed open, a close or a whole test leaves one
 * behind. Other tests cover the helpers around this: allocation, bounded reads, map filters and
 * the image reference that keeps its database alive.
 */
#include "MDB_TestFiles.h"
#include "MPL_Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using mdb::test::Bytes_t;
using mdb::test::FileOf;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;
using mpl::test::MemoryFile_t;
using mpl::test::Package_t;
using mpl::test::Section_t;

constexpr const char* kMap = "MAP00001";

class FrameTest : public ::testing::Test {
protected:
    // The locals of a test body are gone by the time this runs, so a count above 0 means that
    // something outliving them still holds a file. The count is shared, so one leak can fail later
    // tests as well.
    void TearDown() override { EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "a file is still referenced"; }

    // The package is stored under the name in kMap plus .VMP, which is what a packaged lookup for
    // that map needs; a package named after another map is not found.
    MapsDatabaseRef_t PackagedWith(const Bytes_t& package, std::uint32_t window = 4096) {
        MapsDatabaseRef_t database(new MapsDatabase_t(true, window));
        database->Add(L"MAP00001.VMP", package);
        return database;
    }
};

struct OpenCase_t {
    const char* name;
    // Applied to a fresh full package before it is built, so a row shows the effect of one
    // departure from a valid package and cannot disturb the next row.
    std::function<void(Package_t&)> change;
    const char* extension;
    int rc;
    Section_t section;  // the one opened, when rc is 0
};

TEST_F(FrameTest, PackagedSubfilesOpenByTheSecondLetterOfTheirExtension) {
    const auto none = [](Package_t&) {};
    // NET and NOD share the letter after the dot and need one more to be told apart, in either
    // case. Bit 15 of the format is ignored, so 0x8001 passes as 1 while 0x8002 fails like 2.
    // Flags 0x09 pass with bit 3 set beside bit 0, but 0x02 and 0x07 do not. A header length of 45
    // is too short for elevation and marine yet enough for the routing node, and 0x8035 is
    // negative as a signed 16-bit number.
    const OpenCase_t cases[] = {
        {"tree", none, ".TRE", MDB_OK, Section_t::Tre},
        {"region", none, ".RGN", MDB_OK, Section_t::Rgn},
        {"label", none, ".LBL", MDB_OK, Section_t::Lbl},
        {"road network", none, ".NET", MDB_OK, Section_t::Net},
        {"routing node", none, ".NOD", MDB_OK, Section_t::Nod},
        {"routing node, lower case", none, ".nod", MDB_OK, Section_t::Nod},
        {"road network, lower case", none, ".net", MDB_OK, Section_t::Net},
        {"elevation", none, ".DEM", MDB_OK, Section_t::Dem},
        {"marine", none, ".MAR", MDB_OK, Section_t::Mar},
        {"unknown letter", none, ".XYZ", MDB_FAIL, {}},
        {"no letter", none, ".", MDB_FAIL, {}},
        {"format 0x8001", [](Package_t& p) { p.header.format = 0x8001; }, ".LBL", MDB_OK, Section_t::Lbl},
        {"format 2", [](Package_t& p) { p.header.format = 2; }, ".LBL", MDB_FAIL, {}},
        {"format 0x8002", [](Package_t& p) { p.header.format = 0x8002; }, ".LBL", MDB_FAIL, {}},
        {"flags 0x09", [](Package_t& p) { p.flags = 0x09; }, ".RGN", MDB_OK, Section_t::Rgn},
        {"flags 0x02", [](Package_t& p) { p.flags = 0x02; }, ".RGN", MDB_FAIL, {}},
        {"flags 0x07", [](Package_t& p) { p.flags = 0x07; }, ".RGN", MDB_FAIL, {}},
        {"header of 45, elevation", [](Package_t& p) { p.header.length = 45; }, ".DEM", MDB_FAIL, {}},
        {"header of 45, marine", [](Package_t& p) { p.header.length = 45; }, ".MAR", MDB_FAIL, {}},
        {"header of 45, routing node", [](Package_t& p) { p.header.length = 45; }, ".NOD", MDB_OK, Section_t::Nod},
        {"negative header length", [](Package_t& p) { p.header.length = 0x8035; }, ".TRE", MDB_FAIL, {}},
        {"slot holding 0", [](Package_t& p) { p.slots[Section_t::Rgn] = 0; }, ".RGN", MDB_FAIL, {}},
        {"section missing", [](Package_t& p) { p.sections.erase(Section_t::Dem); }, ".DEM", MDB_FAIL, {}},
    };
    for (const OpenCase_t& c : cases) {
        SCOPED_TRACE(c.name);
        Package_t package = mpl::test::FullPackage();
        c.change(package);
        const MapsDatabaseRef_t database = PackagedWith(mpl::test::BuildPackage(package));
        fil::FilePtr_t file;
        std::uint32_t position = 99;
        EXPECT_EQ(c.rc, MDB_open_subfile(&file, kMap, c.extension, mpl::test::ImageOf(database), &position));
        if (c.rc != MDB_OK) {
            EXPECT_TRUE(file.IsNull());
            // The package has to be opened before its contents can be judged, so a failure after
            // that must release it again. The database itself, still alive here, does not count as
            // an open file.
            EXPECT_EQ(0, MemoryFile_t::LiveCount()) << "the package stays open";
            continue;
        }
        ASSERT_FALSE(file.IsNull());
        // A packaged subfile comes back as a file plus the start of its section, so readers must
        // count their offsets from this position. The header check below proves that it points at
        // the section asked for.
        EXPECT_EQ(mpl::test::SectionPosition(package, c.section), position);
        MDB_common_header_type header;
        ASSERT_EQ(MDB_OK, MDB_read_common_header(file, position, &header));
        EXPECT_EQ(MDB_OK, MDB_check_common_header(&header, mpl::test::TypeString(c.section), false));
    }
}

TEST_F(FrameTest, ADamagedOrMissingPackageOpensNothing) {
    const Bytes_t whole = mpl::test::BuildPackage(mpl::test::FullPackage());
    // Cut inside the format word, the flags and the slot.
    for (std::size_t size : {0, 13, 24, 27, 48}) {
        SCOPED_TRACE(size);
        const MapsDatabaseRef_t database = PackagedWith(Bytes_t(whole.begin(), whole.begin() + size));
        fil::FilePtr_t file;
        std::uint32_t position = 99;
        EXPECT_EQ(MDB_FAIL, MDB_open_subfile(&file, kMap, ".MAR", mpl::test::ImageOf(database), &position));
        EXPECT_TRUE(file.IsNull());
        EXPECT_EQ(0, MemoryFile_t::LiveCount());
    }
    const MapsDatabaseRef_t other(new MapsDatabase_t(true));
    other->Add(L"MAP00002.VMP", whole);
    fil::FilePtr_t file;
    std::uint32_t position = 99;
    EXPECT_EQ(MDB_FAIL, MDB_open_subfile(&file, kMap, ".TRE", mpl::test::ImageOf(other), &position));
    // A failed lookup sets the position to 0 and does not leave the caller's old 99 in place.
    EXPECT_EQ(0u, position);
    EXPECT_TRUE(file.IsNull());
}

TEST_F(FrameTest, UnpackagedSubfilesOpenByMapNameAndExtension) {
    // With false the database has separate files, so the position is 0 and the size is that of the
    // 21-byte header alone. The package added beside them is not consulted: .RGN fails below
    // although the package holds that section.
    const MapsDatabaseRef_t database(new MapsDatabase_t(false));
    database->Add(L"MAP00001.TRE", mpl::test::Subfile("VORLIX TRE"));
    database->Add(L"MAP00001.VMP", mpl::test::BuildPackage(mpl::test::FullPackage()));
    fil::FilePtr_t file;
    std::uint32_t position = 99;
    ASSERT_EQ(MDB_OK, MDB_open_subfile(&file, kMap, ".TRE", mpl::test::ImageOf(database), &position));
    EXPECT_EQ(0u, position);
    EXPECT_EQ(21u, file->GetSize());

    // Into a file that is already open: refused, the open one stays.
    fil::FilePtr_t held = file;
    // The handle must be null on entry, since overwriting it would drop the caller's reference to
    // the file it holds. The refusal does not depend on whether the subfile asked for exists.
    EXPECT_EQ(MDB_FAIL, MDB_open_subfile(&file, kMap, ".TRE", mpl::test::ImageOf(database), &position));
    EXPECT_TRUE(file == held);
    EXPECT_EQ(MDB_FAIL, MDB_open_subfile(&held, kMap, ".RGN", mpl::test::ImageOf(database), &position));
    fil::FilePtr_t other;
    EXPECT_EQ(MDB_FAIL, MDB_open_subfile(&other, kMap, ".RGN", mpl::test::ImageOf(database), &position));
    EXPECT_TRUE(other.IsNull());
}

TEST_F(FrameTest, ClosingAMapClosesEveryFileAndFreesItsBlocks) {
    MDB_work_area_tag_type never;
    // A work area in which nothing was opened has nothing to close, and the caller learns this
    // from MDB_FAIL.
    EXPECT_EQ(MDB_FAIL, MDB_close_map(&never));
    EXPECT_EQ(0u, never.map_number);

    MDB_work_area_tag_type area;
    area.map_number = 12;
    // Each of these nine handles gets a file of its own, so one that the close forgot would show
    // up in the live count.
    for (fil::FilePtr_t* file : {&area.tre.file, &area.rgn.file, &area.lbl.file, &area.net.file, &area.net.file2,
                                 &area.nod.file, &area.nod.file2, &area.srt.file, &area.dem.file}) {
        *file = FileOf({1, 2, 3});
    }
    for (MDB_cache_block_type& cache : area.rgn.table_cache) {
        // The work area owns the blocks stored in its slots. The close has to free them and also
        // set the slots to null and the counts to 0, or later code would take a freed block for a
        // filled cache.
        MDB_alloc(64, &cache.block);
        cache.count = 5;
    }
    MDB_alloc(8, &area.lbl.cache[0]);
    MDB_alloc(8, &area.lbl.cache[1]);
    MDB_alloc(8, &area.net.cache);
    for (MDB_buffer_type& buffers : area.buffers) {
        for (void*& array : buffers.arrays) {
            MDB_alloc(16, &array);
        }
    }
    area.rgn.cache_fields[0] = area.rgn.cache_fields[1] = area.nod.cache_word = 7;

    EXPECT_EQ(MDB_OK, MDB_close_map(&area));
    EXPECT_EQ(0, MemoryFile_t::LiveCount());
    EXPECT_EQ(0u, area.map_number);
    for (const MDB_cache_block_type& cache : area.rgn.table_cache) {
        EXPECT_EQ(nullptr, cache.block);
        EXPECT_EQ(0, cache.count);
    }
    EXPECT_EQ(nullptr, area.lbl.cache[0]);
    EXPECT_EQ(nullptr, area.lbl.cache[1]);
    EXPECT_EQ(nullptr, area.net.cache);
    for (const MDB_buffer_type& buffers : area.buffers) {
        for (void* array : buffers.arrays) {
            EXPECT_EQ(nullptr, array);
        }
    }
    EXPECT_EQ(0u, area.rgn.cache_fields[0] + area.rgn.cache_fields[1] + area.nod.cache_word);
    // A second close finds nothing open, and frees nothing twice.
    EXPECT_EQ(MDB_FAIL, MDB_close_map(&area));
}

TEST_F(FrameTest, ClearingKeepsTheFilesAndTheImage) {
    const MapsDatabaseRef_t database(new MapsDatabase_t(false));
    MDB_work_area_tag_type area;
    area.image = mpl::test::ImageOf(database, 77);
    std::strcpy(area.map_name, "MAP00001");
    std::strcpy(area.sort_name, "SORT");
    area.map_number = 3;
    area.bounds[2] = -5;
    area.tre.file = FileOf({1});
    area.tre.package_position = 100;
    area.net.file2 = FileOf({2});
    area.net.package_position = 200;
    area.nod.file = FileOf({3});
    area.nod.cache_word = 9;
    area.dem.file = FileOf({4});
    area.dem.package_position = 300;
    area.rgn.table_cache[1].count = 4;
    area.search.level = 2;
    area.search.filters[1].Add(5);
    area.search.filters[1].SetMode(mpl::MapFilter_t::Exclude);
    area.search.box2[3] = 8;

    // Clearing resets names, numbers, bounds, positions and search state but leaves the handles
    // and the image in place. It is therefore no substitute for MDB_close_map: the files stay
    // referenced until a close or the end of the area.
    MDB_init_work_area(&area);
    EXPECT_STREQ("", area.map_name);
    EXPECT_STREQ("", area.sort_name);
    EXPECT_EQ(0u, area.map_number);
    EXPECT_EQ(0, area.bounds[2]);
    EXPECT_EQ(77u, area.image.familyId);
    EXPECT_FALSE(area.tre.file.IsNull());
    EXPECT_FALSE(area.net.file2.IsNull());
    EXPECT_FALSE(area.nod.file.IsNull());
    EXPECT_FALSE(area.dem.file.IsNull());
    EXPECT_EQ(0u, area.tre.package_position + area.net.package_position + area.dem.package_position);
    EXPECT_EQ(0u, area.nod.cache_word);
    EXPECT_EQ(0, area.rgn.table_cache[1].count);
    EXPECT_EQ(0, area.search.level);
    // The filter returns to empty and to include mode, a state in which it lets everything
    // through.
    EXPECT_TRUE(area.search.filters[1].IsEmpty());
    EXPECT_EQ(mpl::MapFilter_t::Include, area.search.filters[1].GetMode());
    EXPECT_EQ(0, area.search.box2[3]);

    MDB_nod_info_type nod;
    nod.file2 = FileOf({5});
    nod.package_position = 6;
    // The same rule for a single record: the package position goes to 0 and the handle stays.
    // MdbClearSortRecord below keeps its handle too.
    MDB_init_nod_record(&nod);
    EXPECT_FALSE(nod.file2.IsNull());
    EXPECT_EQ(0u, nod.package_position);
    MDB_srt_info_type sort;
    sort.file = FileOf({6});
    mpl::MdbClearSortRecord(&sort);
    EXPECT_FALSE(sort.file.IsNull());
}

TEST_F(FrameTest, TrafficCloseFreesTheMapTableAndClosesTheFile) {
    MDB_trf_type trf;
    // Without an open file the close fails. With one, table pointer and handle both end up null,
    // so nothing in the record points at what was released.
    EXPECT_EQ(MDB_FAIL, MDB_trf_close(&trf));
    trf.file = FileOf({1, 2});
    MDB_alloc(32, &trf.map_table);
    EXPECT_EQ(MDB_OK, MDB_trf_close(&trf));
    EXPECT_EQ(nullptr, trf.map_table);
    EXPECT_TRUE(trf.file.IsNull());
}

TEST_F(FrameTest, AllocationNeedsAnOutPointer) {
    // MDB_alloc also stores the block through its second argument, so a null there raises
    // glo::Assert_t and is not reported by a return value.
    EXPECT_THROW(MDB_alloc(16, static_cast<void**>(nullptr)), glo::Assert_t);
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(block = MDB_alloc(16, &block), block);
    EXPECT_NE(nullptr, block);
    MDB_free(block);
    // Freeing null is allowed, so callers need no check of their own.
    MDB_free(nullptr);
}

TEST_F(FrameTest, OffsetsBeyondTheSignedRangeFailInsteadOfReadingOn) {
    const fil::FilePtr_t file = FileOf({1, 2, 3, 4});
    std::uint8_t byte = 0;
    ASSERT_EQ(MDB_OK, MDB_read_at(file, 1, &byte, 1));
    // 0x80000000 would turn negative as a signed 32-bit offset. Such offsets are refused without
    // touching the output, so byte still holds the 2 read from position 1.
    EXPECT_EQ(MDB_FAIL, MDB_read_at(file, 0x80000000u, &byte, 1));
    EXPECT_EQ(MDB_FAIL, MDB_read_at(file, 0xFFFFFFFFu, &byte, 1));
    EXPECT_EQ(2, byte);
    // Position 3 is the last byte, so a request for two runs over the end and fails as a whole.
    EXPECT_EQ(MDB_FAIL, MDB_read_at(file, 3, &byte, 2));
}

TEST_F(FrameTest, CommonHeaderTypeAndFormat) {
    // With anyHighBit, bit 15 of the format is ignored and 0x8001 passes as 1, but 2 fails all the
    // same. The type is compared with its case, so "vorlix" does not match.
    struct Case_t {
        const char* type;
        std::uint16_t format;
        bool anyHighBit;
        int rc;
    } const cases[] = {
        {"VORLIX TRE", 1, false, MDB_OK},     {"VORLIX TRE", 0x8001, false, MDB_FAIL},
        {"VORLIX TRE", 0x8001, true, MDB_OK}, {"VORLIX TRE", 2, true, MDB_FAIL},
        {"VORLIX RGN", 1, false, MDB_FAIL},   {"vorlix TRE", 1, true, MDB_FAIL},
    };
    for (const Case_t& c : cases) {
        mpl::test::CommonHeader_t fixture;
        fixture.type = c.type;
        fixture.format = c.format;
        // Far more than the bytes present: reading takes the length as it stands and leaves the
        // verdict on type and format to MDB_check_common_header.
        fixture.length = 0x1234;
        const Bytes_t bytes = mpl::test::Subfile(fixture);
        MDB_common_header_type header;
        ASSERT_EQ(MDB_OK, MDB_read_common_header(FileOf(bytes), 0, &header));
        EXPECT_EQ(c.rc, MDB_check_common_header(&header, "VORLIX TRE", c.anyHighBit)) << c.type << c.format;
        EXPECT_EQ(0x1234, header.header_length);
        EXPECT_EQ((std::vector<int>{2009, 6, 15, 10, 30}),
                  (std::vector<int>{header.year, header.month, header.day, header.hour, header.minute}));
    }
    MDB_common_header_type header;
    // One byte short of the 21 of a common header. Had the read stored a part of it, the length
    // would be 0x4141 and not 0.
    EXPECT_EQ(MDB_FAIL, MDB_read_common_header(FileOf(Bytes_t(20, 0x41)), 0, &header));
    EXPECT_EQ(0, header.header_length);
}

// -------------------------------------------------------------- map filters

TEST(MapFilterTest, IncludesByModeKeyAndBit) {
    mpl::MapFilter_t filter(mpl::MapFilter_t::Include);
    // An empty filter lets everything through even in include mode, whereas a single entry is
    // enough to shut out other keys.
    EXPECT_TRUE(filter.Includes(5, 3));
    filter.Add(5, 0x4);
    // Mask 0x4 covers bit 2 only. Bit 34 gets the same answer because bit numbers wrap at 32: 34 -
    // 32 = 2.
    struct Case_t {
        std::uint16_t key;
        std::uint32_t bit;
        bool include;  // in include mode; exclude mode answers the opposite
    } const cases[] = {{5, 2, true}, {5, 3, false}, {6, 2, false}, {5, 34, true}};
    for (const Case_t& c : cases) {
        filter.SetMode(mpl::MapFilter_t::Include);
        EXPECT_EQ(c.include, filter.Includes(c.key, c.bit)) << c.key << "/" << c.bit;
        // The raw 7, given in place of a named constant, behaves as exclude mode.
        filter.SetMode(7);
        EXPECT_EQ(!c.include, filter.Includes(c.key, c.bit)) << c.key << "/" << c.bit;
    }
    // Adding a key again joins the masks, 0x4 | 0x1 = 0x5, and leaving the mask out sets all 32
    // bits.
    filter.Add(5, 0x1);
    EXPECT_EQ((std::map<std::uint16_t, std::uint32_t>{{5, 0x5}}), filter.GetEntries());
    filter.Add(9);
    EXPECT_EQ(0xFFFFFFFFu, filter.GetEntries().at(9));
    filter.Clear();
    EXPECT_TRUE(filter.IsEmpty());
    EXPECT_TRUE(filter.Includes(5, 3));
}

TEST(MapImageRefTest, ACopyKeepsTheDatabaseAlive) {
    const MapsDatabaseRef_t database(new MapsDatabase_t(false));
    database->Add(L"A.TRE", {1});
    mpl::MapImageRef_t copy;
    {
        const mpl::MapImageRef_t original = mpl::test::ImageOf(database, 4);
        copy = original;
        // One reference each for database, original and copy. When original goes out of scope,
        // copy still holds its own, which leaves 2.
        EXPECT_EQ(3, database->GetRefCount());
    }
    EXPECT_EQ(2, database->GetRefCount());
    EXPECT_TRUE(copy.database->HasFile(L"A.TRE"));
    EXPECT_EQ(4u, copy.familyId);
}

}  // namespace
