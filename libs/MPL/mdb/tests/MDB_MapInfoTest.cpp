// The summary of built maps: levels, display values, scale, date, feature
// flags, elevation spacing and marine section; the point-type overview
// tables; label section 14; the marine subfile.

#include "MDB_LabelsTestSupport.h"
#include "MPL_InfoFixture.h"

#include <gtest/gtest.h>

namespace {

using mdb::test::LabelFile_t;
using mdb::test::RgnBlobs_t;
using mpl::test::Lbl14_t;
using mpl::test::LblSection_t;
using mpl::test::Map_t;
using mpl::test::OverviewRecord_t;
using mpl::test::Section_t;
using mpl::test::TreTables_t;

// Feature, level, elevation and marine tests share one path here: a Map_t and a LabelFile_t are
// altered, Open builds and opens them, and the result is read from the work area. Because area
// stays open afterwards, a test can compare the summary with area.bounds or pass area.image on.
class MapInfoTest : public mdb::test::LabelMapTest {
protected:
    // May be called several times in one test, since Open closes the map before it. The checks
    // inside are EXPECT because a function that returns a value cannot use ASSERT, and a failed
    // ASSERT in Open leaves only Open, not this helper.
    MDB_map_info_type Info(const Map_t& map, const LabelFile_t& lbl = LabelFile_t(9), bool packaged = false) {
        Open(lbl, RgnBlobs_t(), 4096, packaged, map);
        MDB_map_info_type info;
        // With a capacity of 0 and no array the entries are not asked for; EntriesOfTheSectionAt49
        // reads those.
        EXPECT_EQ(MDB_OK, MDB_read_map_info(&area, &info, 0, nullptr));
        return info;
    }
};

// Gives a label file whose section 14 holds exactly one record, as the section size equals the
// record size. A larger record_size than the default 46 tests that trailing bytes are skipped.
LabelFile_t WithSection14(const Lbl14_t& record, std::uint16_t record_size = 46) {
    LabelFile_t lbl(9);
    mpl::test::Bytes_t bytes = mpl::test::Lbl14Record(record);
    // Pads with zeros up to the record size, or cuts the record when the size asked for is
    // smaller, so bytes and header always agree.
    bytes.resize(record_size, 0);
    LblSection_t section;
    section.size = record_size;
    section.record_size = record_size;
    // Bit 0 changes how byte41 is read: Section14RecordsDecode stores 9 and expects 10.
    section.flags = 1;
    lbl.SetSection(14, section, bytes);
    return lbl;
}

// The same bytes are set for each header length, so a value that shows up too early was taken from
// beyond the header's end.
TEST_F(MapInfoTest, ShortTreeHeadersLeaveTheirValuesZero) {
    // Every byte the summary could take is set; the header's length decides.
    struct Case_t {
        std::uint16_t length;
        bool display_a;
        bool kind;
        bool scale;
    };
    // The flags word covers bytes 63 to 66, so it needs a length of 67: 66 misses it and 68 has
    // it. The word at 67 ends at byte 70 and comes in with 116, and the value at 120 ends at byte
    // 123 and needs 124.
    for (const Case_t& c : {Case_t{66, false, false, false}, Case_t{68, true, false, false},
                            Case_t{116, true, true, false}, Case_t{124, true, true, true}}) {
        Map_t map;
        map.tre.header = mpl::test::HeaderOf("VORLIX TRE", c.length);
        // The tree and the length are captured by value because the builder runs later, inside
        // Open, once the base position is known.
        map.built[Section_t::Tre] = [tre = map.tre, length = c.length](std::uint32_t base) {
            // The level table moves past the bytes set, so that a short
            // header is followed by them and not by its levels.
            mpl::test::Tre_t t = tre;
            // 256 lies beyond byte 123, the last one a summary value could use here, so the moved
            // levels cannot overlap the patched bytes.
            constexpr std::uint32_t kLevels = 256;
            t.level_table_position = base + kLevels;
            mpl::test::Bytes_t bytes = mpl::test::BuildTre(t, base);
            // The builder put the levels straight after the header, four bytes a level. They must
            // be copied out before the resize and the patch, which would cut or overwrite them,
            // and are then appended at offset 256, where level_table_position points.
            const mpl::test::Bytes_t levels(bytes.begin() + length, bytes.begin() + length + 4 * t.levels.size());
            bytes.resize(kLevels, 0);
            bytes.insert(bytes.end(), levels.begin(), levels.end());
            // Written from byte 63 on: 0x0F lands at 64, the second byte of the flags word, and
            // gives display_a 15. 0xAB lands at 68 and 0x11 at 69, the second and third bytes of
            // the word at 67, and give display_b and map_kind.
            const std::uint8_t patch[] = {0x00, 0x0F, 0, 0, 0x01, 0xAB, 0x11, 0x00};
            std::copy(std::begin(patch), std::end(patch), bytes.begin() + 63);
            // Low byte first, 0xE8 and 0x03 make 1000, which the summary turns into a scale of
            // 195.
            bytes[120] = 0xE8;
            bytes[121] = 0x03;
            return bytes;
        };
        const MDB_map_info_type info = Info(map);
        EXPECT_EQ(c.display_a ? 15 : 0, info.display_a) << c.length;
        EXPECT_EQ(c.kind ? 0x11 : 0, info.map_kind) << c.length;
        EXPECT_EQ(c.kind ? 0xAB : 0, info.display_b) << c.length;
        EXPECT_EQ(c.scale ? 195 : 0, info.scale) << c.length;
        // A date is years since 1900 times 16 plus the month: 109 * 16 + 6 = 1750. It is expected
        // at every length, so it does not depend on the later header fields.
        EXPECT_EQ((2009 - 1900) * 16 + 6, info.map_date);
        EXPECT_EQ(0u, info.elevation_marine) << "no elevation subfile";
        EXPECT_EQ(area.map_number, info.map_number);
        EXPECT_EQ(area.bounds[0], info.north);
        EXPECT_EQ(area.bounds[3], info.west);
    }
}

TEST_F(MapInfoTest, HeaderValuesOfALongTree) {
    Map_t map;
    // Bits 8 and up carry 0x15, and bit 1 adds 32 to it, so display_a becomes 21 + 32 = 53.
    map.tre.flags = (0x15u << 8) | 0x2;
    // The word is 0x0012AB00: bits 8 to 15 are display_b, and the bits from 16 up are map_kind.
    map.tre.word67 = 0x00120000u | (0xABu << 8);
    map.tre.value120 = 1000;
    MDB_map_info_type info = Info(map);
    EXPECT_EQ(0x15 + 32, info.display_a);
    EXPECT_EQ(0xAB, info.display_b);
    EXPECT_EQ(0x12, info.map_kind);
    EXPECT_EQ(195, info.scale);
    map.tre.value120 = 1;
    // The three scales fit 255 - 20 * log10(value): 1 gives 255, 1000 gives 255 - 60 = 195, and
    // 0xFFFFFFFF gives 255 - 192.7, which is 62 as an integer.
    EXPECT_EQ(255, Info(map).scale);
    map.tre.value120 = 0xFFFFFFFF;
    EXPECT_EQ(62, Info(map).scale);
}

TEST_F(MapInfoTest, MapsOfKind18TakeTheirDateFromSection14) {
    Map_t map;
    // Puts 18 in the map_kind bits, which moves the source of the date from the tree header to
    // label section 14.
    map.tre.word67 = 18u << 16;
    Lbl14_t record;
    // The latest date stands in the middle, so taking simply the first or the last one would fail.
    // 2009 and month 3 give 109 * 16 + 3 = 1747.
    record.dates = {{{2008, 5}, {2009, 3}, {1999, 1}}};
    EXPECT_EQ(109 * 16 + 3, Info(map, WithSection14(record)).map_date);
    record.dates = {{{2008, 5}, {0, 12}, {0, 0}}};
    EXPECT_EQ(108 * 16 + 5, Info(map, WithSection14(record)).map_date) << "a year of 0 does not win";
    EXPECT_EQ(0, Info(map).map_date) << "no section 14";
}

TEST_F(MapInfoTest, Section14RecordsDecode) {
    Lbl14_t record;
    // The low two bits hold 3, read back as value. The field from bit 2 on holds 2, which reads
    // back as code 4, so the code is translated and not copied.
    record.low = 0x3 | (2 << 2);
    record.label = 0x123456;
    record.label2 = 0x3FFFFF;
    record.coordinates = {256, -512, 0, 1 << 20, -(1 << 20), 768};
    record.value25 = 0xDEADBEEF;
    // Bit 22 is set here and must be gone after reading: 0x7FFFFF comes back as 0x3FFFFF.
    record.value29 = 0x7FFFFF;
    // 4095 and 15 are the largest values that 12 and 4 bits can hold, so a year and month that ran
    // into each other would show.
    record.dates = {{{2010, 12}, {1, 1}, {4095, 15}}};
    record.byte41 = 9;
    record.byte42 = 8;
    record.value43 = 0xABCDEF;
    // A record size of 50 adds four bytes that the decoder has no field for; the known fields must
    // still decode.
    Open(WithSection14(record, 50));
    MDB_lbl14_record_type r;
    ASSERT_EQ(MDB_OK, MDB_lbl14_read_record(&area, 1, &r));
    EXPECT_EQ(3, r.value);
    EXPECT_EQ(4, r.code);
    EXPECT_EQ(0x123456u & 0x3FFFFF, r.label);
    EXPECT_EQ(0x3FFFFFu, r.label2);
    // Negative coordinates show that the sign survives the unpacking.
    EXPECT_EQ(-512, r.coordinates[1]);
    EXPECT_EQ(-(1 << 20), r.coordinates[4]);
    EXPECT_EQ(0xDEADBEEFu, r.value25);
    EXPECT_EQ(0x3FFFFFu, r.value29);
    EXPECT_EQ(2010, r.dates[0].year);
    EXPECT_EQ(12, r.dates[0].month);
    EXPECT_EQ(1, r.dates[0].day);
    EXPECT_EQ(15, r.dates[2].month);
    EXPECT_EQ(10, r.byte41) << "plus 1 with flags bit 0";
    EXPECT_EQ(0xABCDEFu, r.value43);
    // Code 3 leaves the field as it was.
    Lbl14_t three;
    three.low = 3 << 2;
    Open(WithSection14(three));
    // A marker value set just before the read: finding 77 again proves the field was not written,
    // as r still holds results of the earlier record.
    r.code = 77;
    ASSERT_EQ(MDB_OK, MDB_lbl14_read_record(&area, 1, &r));
    EXPECT_EQ(77, r.code);
    // Record numbers start at 1, so with one record both 0 and 2 are outside the section and give
    // MDB_NONE.
    EXPECT_EQ(MDB_NONE, MDB_lbl14_read_record(&area, 0, &r));
    EXPECT_EQ(MDB_NONE, MDB_lbl14_read_record(&area, 2, &r));
}

TEST_F(MapInfoTest, FeatureFlags) {
    // A case changes a default map and label file and names the complete features word expected,
    // so a stray extra bit fails as well as a missing one.
    struct Case_t {
        const char* what;
        std::function<void(Map_t&, LabelFile_t&)> change;
        std::uint32_t expected;
    };
    const std::vector<Case_t> cases = {
        {"nothing", [](Map_t&, LabelFile_t&) {}, 0},
        {"cities", [](Map_t&, LabelFile_t& l) { l.SetCities({mpl::test::CityRecord_t()}, false); },
         MDB_FEATURE_CITIES | MDB_FEATURE_CITY_POINTS},
        {"cities, flags bit 31", [](Map_t&, LabelFile_t& l) { l.SetCities({mpl::test::CityRecord_t()}, false, 1u << 31); },
         0},
        {"road section 1", [](Map_t& m, LabelFile_t&) { m.net->section1 = {100, 5}; }, MDB_FEATURE_ROADS},
        {"road section 4", [](Map_t& m, LabelFile_t&) { m.net->section4 = {100, 5}; }, MDB_FEATURE_ROADS},
        {"road records", [](Map_t& m, LabelFile_t&) { m.net->section3 = {100, 10}; m.net->section3_record_size = 5; },
         MDB_FEATURE_ROAD_RECORDS},
        {"road section 2", [](Map_t& m, LabelFile_t&) { m.net->section2 = {100, 5}; }, MDB_FEATURE_ROAD_SECTION2},
        {"section 5", [](Map_t&, LabelFile_t& l) { l.SetSection(5, LblSection_t{0, 8, 4, 0, {}}, {1, 2, 3, 4, 5, 6, 7, 8}); },
         MDB_FEATURE_POINTS | MDB_FEATURE_POI},
        {"sections 8 and 9",
         [](Map_t&, LabelFile_t& l) {
             // Size and record size are both 3, so the section has one record; section 9 likewise
             // has one of 6 bytes. Together they give bits 8 and 9, 0x300.
             l.SetSection(8, LblSection_t{0, 3, 3, 0, {}}, {1, 2, 3});
             l.SetSection(9, LblSection_t{0, 6, 6, 0, {}}, {1, 2, 3, 4, 5, 6});
         },
         0x300},
        {"tree flags", [](Map_t& m, LabelFile_t&) { m.tre.flags = 0x5F | (1u << 28); },
         0x20 | 0x40 | 0x1000 | 0x2000 | 0x8000 | 0x400000 | 0x200000},
        {"tree flags 18 to 25", [](Map_t& m, LabelFile_t&) { m.tre.flags = 1u << 21; }, MDB_FEATURE_MARKED},
        {"the day in 2001",
         [](Map_t& m, LabelFile_t&) {
             // Year, month, day and value69 are set together to get the same mark that tree flags
             // bit 21 gives in the case above.
             m.tre.header.year = 2001;
             m.tre.header.month = 2;
             m.tre.header.day = 2;
             m.tre.value69 = 11;
         },
         MDB_FEATURE_MARKED},
        {"word 67", [](Map_t& m, LabelFile_t&) { m.tre.word67 = 1; }, 0x80},
        {"sort version bit 15", [](Map_t&, LabelFile_t& l) { l.Header().sort_version = 0x8000; }, 0x800},
        {"routing", [](Map_t& m, LabelFile_t&) { m.nod = mpl::test::Nod_t(); }, MDB_FEATURE_ROUTING},
    };
    for (const Case_t& c : cases) {
        // Built anew for each case so that no change carries over into the next one.
        Map_t map;
        LabelFile_t lbl(9);
        c.change(map, lbl);
        EXPECT_EQ(c.expected, Info(map, lbl).features) << c.what;
    }
    // Section 8's feature needs an encoding other than 6 and 7.
    LabelFile_t six(6);
    // The same sort version gave 0x800 in the table above with LabelFile_t(9); with LabelFile_t(6)
    // nothing is reported.
    six.Header().sort_version = 0x8000;
    EXPECT_EQ(0u, Info(Map_t(), six).features);
}

TEST_F(MapInfoTest, PointTypesOfTheOverviewTables) {
    TreTables_t tables;
    // The second field is the level and the third the subtype, which becomes a mask bit: 0x2F with
    // subtypes 3 and 5 gives 8 + 32 = 40. The two records with 2 in the last field are those that
    // yield extras.
    tables.first = {{0x2F, 0, 3, 2}, {0x2F, 1, 5, 0}, {0x05, 1, 0, 2}, {0x85, 0, 1, 0}, {0x10, 0, 2, 0}};
    tables.first_extra = true;
    tables.third = {{0x10, 0, 1, 0}, {0x11, 0, 31, 0}};
    Map_t map;
    map.tre.levels = {{0, true, 24, 4}, {1, true, 22, 1}};
    map.built[Section_t::Tre] = mpl::test::TreWithTables(map.tre, tables);
    Open(LabelFile_t(9), RgnBlobs_t(), 4096, false, map);

    std::uint16_t types[8] = {};
    std::uint32_t masks[8] = {};
    MDB_point_type_extra_type extra[4];
    std::uint32_t count = 0;
    std::uint32_t extraCount = 0;
    ASSERT_EQ(MDB_OK, MDB_collect_point_types(&area, types, 8, &count, masks, extra, 4, &extraCount));
    // The first table's types keep their low 7 bits; the third's start at 256.
    // 0x85 is 0x05 again: its subtype joins the type before it.
    ASSERT_EQ(5u, count);
    // Types come out once each in order of first appearance. 0x10 of the first table and 0x110 of
    // the third stay apart although their low bytes match.
    EXPECT_EQ((std::vector<std::uint16_t>{0x2F, 0x05, 0x10, 0x110, 0x111}), std::vector<std::uint16_t>(types, types + 5));
    EXPECT_EQ((std::vector<std::uint32_t>{(1u << 3) | (1u << 5), 3, 4, 2, 0x80000000u}),
              std::vector<std::uint32_t>(masks, masks + 5));
    ASSERT_EQ(2u, extraCount);
    EXPECT_EQ(1, extra[0].value);
    EXPECT_EQ(0x2F, extra[0].type);
    EXPECT_EQ(1u << 3, extra[0].subtypes);
    EXPECT_EQ(0x05, extra[1].type);

    // Outputs that fill up.
    EXPECT_EQ(MDB_INCOMPLETE, MDB_collect_point_types(&area, types, 2, &count, masks, extra, 4, &extraCount));
    // When the array is full the count is what was stored, 2, and not what would have been needed.
    EXPECT_EQ(2u, count);
    EXPECT_EQ(MDB_INCOMPLETE, MDB_collect_point_types(&area, types, 8, &count, masks, extra, 0, &extraCount));

    // Levels below the search level and types the first filter refuses.
    area.search.level = 1;
    ASSERT_EQ(MDB_OK, MDB_collect_point_types(&area, types, 8, &count, masks, extra, 4, &extraCount));
    // Only the records of level 1 are left, and the third table has none.
    EXPECT_EQ((std::vector<std::uint16_t>{0x2F, 0x05}), std::vector<std::uint16_t>(types, types + count));
    area.search.level = 0;
    const std::uint16_t only[] = {0x10};
    // The filter lists 0x10 alone, so 0x110 is dropped too: types are compared whole, not by their
    // low byte.
    MDB_fill_map_filter(&area.search.filters[0], only, nullptr, 1);
    ASSERT_EQ(MDB_OK, MDB_collect_point_types(&area, types, 8, &count, masks, extra, 4, &extraCount));
    EXPECT_EQ((std::vector<std::uint16_t>{0x10}), std::vector<std::uint16_t>(types, types + count));

    const std::uint16_t cities[] = {1, 2, 3, 4, 5};
    const std::uint16_t none[] = {0x20, 0x112};
    // Found although the filter set above accepts only 0x10, which 0x05 would not pass. The call
    // therefore searches for the types it is given, and the check on GetEntries shows the earlier
    // filter is back afterwards.
    EXPECT_TRUE(MDB_map_has_point_types(&area, cities, 5));
    EXPECT_FALSE(MDB_map_has_point_types(&area, none, 2));
    EXPECT_EQ(1u, area.search.filters[0].GetEntries().size()) << "the first filter is restored";

    MDB_map_info_type info;
    ASSERT_EQ(MDB_OK, MDB_read_map_info(&area, &info, 0, nullptr));
    // City points are reported from the overview tables alone, as this label file has no city
    // section and MDB_FEATURE_CITIES is absent.
    EXPECT_EQ(MDB_FEATURE_CITY_POINTS | MDB_FEATURE_POI, info.features);
}

TEST_F(MapInfoTest, EntriesOfTheSectionAt49) {
    TreTables_t tables;
    tables.entries = {0x010203, 0xFFFFFF, 7};
    // The entries are compared as three-byte values but lie five bytes apart, so reading must
    // advance by the record size.
    tables.entry_record_size = 5;
    Map_t map;
    map.built[Section_t::Tre] = mpl::test::TreWithTables(map.tre, tables);
    Open(LabelFile_t(9), RgnBlobs_t(), 4096, false, map);
    // The nines mark untouched places: with three entries and room for four, the last must still
    // be 9.
    std::uint32_t entries[4] = {9, 9, 9, 9};
    MDB_map_info_type info;
    ASSERT_EQ(MDB_OK, MDB_read_map_info(&area, &info, 4, entries));
    EXPECT_EQ((std::vector<std::uint32_t>{0x010203, 0xFFFFFF, 7, 9}), std::vector<std::uint32_t>(entries, entries + 4));
    // Room for fewer entries than the map has is not an error here, unlike a full array in
    // MDB_collect_point_types.
    ASSERT_EQ(MDB_OK, MDB_read_map_info(&area, &info, 1, entries));
}

TEST_F(MapInfoTest, LevelsAndElevation) {
    Map_t map;
    // The second field is the mask bit. It is clear for levels 0 and 2, so the list ends at 2 and
    // includes level 1 although its bit is set.
    map.tre.levels = {{0, false, 24, 4}, {1, true, 22, 2}, {2, false, 20, 1}, {3, true, 18, 1}};
    mpl::test::Dem_t dem;
    dem.zooms.clear();
    mpl::test::DemZoom_t zoom;
    zoom.level = 0;
    zoom.i = 100;
    dem.zooms.push_back(zoom);
    zoom.level = 2;
    zoom.i = 50;
    dem.zooms.push_back(zoom);
    zoom.level = 3;
    zoom.i = 10;
    dem.zooms.push_back(zoom);
    // This zoom has the smallest spacing, 5, but belongs to layer 1 and must be ignored. Level 3
    // with 10 is ignored too, as it is not listed, which leaves 100 and 50, and 50 is reported.
    zoom.level = 1;
    zoom.layer = 1;
    zoom.i = 5;
    dem.zooms.push_back(zoom);
    map.dem = dem;
    MDB_map_info_type info = Info(map);
    ASSERT_EQ(3, info.level_count) << "levels 0 up to the highest whose mask bit is clear";
    EXPECT_EQ((std::vector<int>{24, 22, 20}), std::vector<int>(info.level_resolutions, info.level_resolutions + 3));
    EXPECT_EQ(50u, info.elevation_marine) << "the first layer's spacing of the listed levels";

    map.dem->zooms.resize(1);
    // The one zoom left now belongs to an unlisted level. That gives 0xFFFFFF, while a map without
    // an elevation subfile gives 0.
    map.dem->zooms[0].level = 3;
    EXPECT_EQ(0xFFFFFFu, Info(map).elevation_marine) << "no listed level has a spacing";
}

TEST_F(MapInfoTest, MarineSections) {
    mpl::test::Mar_t mar;
    // The bytes at 12 and 16 are 4 and 12, and the first table's count is expected to be 12 / 4 =
    // 3.
    mpl::test::Bytes_t record(92, 0);
    record[0] = 0x44;
    record[8] = 0x10;
    record[12] = 4;
    record[16] = 12;
    mar.records = {record, mpl::test::Bytes_t(92, 1)};
    Map_t map;
    map.built[Section_t::Mar] = mpl::test::MarBuilder(mar);
    EXPECT_EQ(MDB_INFO_MARINE, Info(map, LabelFile_t(9), true).elevation_marine);

    MDB_mar_type marine;
    // The number 77 is the caller's and is only handed back, so it need not match the map. The
    // marine file is opened apart from area and has to be closed apart from it, or TearDown finds
    // a live file.
    ASSERT_EQ(MDB_OK, MDB_mar_open(&marine, kMap, area.image, 77));
    EXPECT_EQ(77u, marine.map_number);
    EXPECT_EQ(2u, marine.record_count);
    EXPECT_EQ(0x44u, marine.first.first_word);
    EXPECT_EQ(3u, marine.first.tables[0].count);
    EXPECT_EQ(MDB_OK, MDB_mar_close(&marine));

    // Not packaged, or no marine section: 3; a wrong header: 1.
    EXPECT_EQ(0u, Info(map).elevation_marine);
    EXPECT_EQ(MDB_NONE, MDB_mar_open(&marine, kMap, area.image, 77));
    // Called for its effect: it reopens a packaged map, this time without a marine section, so
    // that area.image refers to that one.
    Info(Map_t(), LabelFile_t(9), true);
    EXPECT_EQ(MDB_NONE, MDB_mar_open(&marine, kMap, area.image, 77));
    // The builder below is made again after this change, because the one in map.built was made
    // from the earlier values.
    mar.header.format = 2;
    map.built[Section_t::Mar] = mpl::test::MarBuilder(mar);
    EXPECT_EQ(0u, Info(map, LabelFile_t(9), true).elevation_marine);
    EXPECT_EQ(MDB_FAIL, MDB_mar_open(&marine, kMap, area.image, 77));
    // A failed open leaves no file behind, so no MDB_mar_close is needed after it.
    EXPECT_FALSE(mpl::MdbFileIsOpen(marine.file));
}

}  // namespace
