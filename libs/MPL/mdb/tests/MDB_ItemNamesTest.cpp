// Index item names of every kind from a built map set, from the index's
// string section (plain and coded) and from the maps' label subfiles, with
// every map that a look-up opens closed again; the coded group members of a
// label subfile; and place references resolved to their names.

#include "MDB_TestFiles.h"
#include "MDB_TextMapTestSupport.h"
#include "MPL_IndexFixture.h"
#include "MPL_TestHooks.h"

#include <gtest/gtest.h>

namespace {

using namespace mdb::test;
using mpl::test::CityRecord_t;
using mpl::test::CodedGroup_t;
using mpl::test::CodedMember_t;
using mpl::test::CountryRecord_t;
using mpl::test::LabelFile_t;
using mpl::test::LblSection_t;
using mpl::test::Mdr_t;
using mpl::test::RegionRecord_t;

// Name() tests this same bit to choose how it reads the result back, so one flag drives both the
// form the library writes and the form the test decodes.
constexpr std::uint32_t kNarrow = MDB_LBL_NARROW;

// The names every map and the index hold, by item.
struct Names_t {
    const char* point;
    const char* city;
    const char* street;
    const char* postal;
    const char* region;
    const char* country;
};
// The two sets share no text, so a name read from the wrong map shows at once. The street texts
// hold a marker byte (0x1E, 0x1B) between their parts. The literal is split before "CD" because C
// and D are hex digits and would otherwise be drawn into the \x1B escape.
const Names_t kMapNames[2] = {{"CAFE", "SPRINGFIELD", "N\x1E" "MAIN", "90210", "ILLINOIS", "USA"},
                              {"BAR", "SHELBYVILLE", "AB\x1B" "CD", "60601", "OHIO", "CANADA"}};
// Each text begins with INDEX, which no map name does, so a result tells by itself whether it came
// from the index or from a map.
const Names_t kIndexNames = {"INDEX CAFE", "INDEX CITY", "INDEX\x1E" "STREET", "INDEX ZIP", "INDEX REGION",
                             "INDEX COUNTRY"};

// The numbers AddText returned for one map's texts. Build copies them into the index records, and
// the tests compare resolved labels with them.
struct MapLabels_t {
    std::uint32_t point, city, street, postal, region, country;
};

// Build makes both maps through AddMap, writes an index over them and opens it into state. Name
// and AllNames then look items up through state, and the tests compare the texts with Expected.
// The labels, strings and group_offsets that building leaves behind are the values the tests
// address items by and check answers against.
class ItemNamesTest : public ::testing::Test {
protected:
    // Build allocates section16 itself in the coded case, so it is freed here apart from the
    // close, and the pointer is cleared before state is closed. The database member still exists
    // at this point, so the live count has to reach zero through the close alone, not through the
    // set's destruction.
    void TearDown() override {
        MDB_free(state.section16);
        state.section16 = nullptr;
        MDB_mdr_close(&state);
        EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount()) << "a file is still referenced";
    }

    // Map i (identifier 1001 + i) with its labels, places, postal codes and
    // coded groups.
    void AddMap(int i) {
        const Names_t& n = kMapNames[i];
        LabelFile_t lbl(9);
        MapLabels_t& l = labels[i];
        l.point = lbl.AddText(n.point);
        l.city = lbl.AddText(n.city);
        l.street = lbl.AddText(n.street);
        l.postal = lbl.AddText(n.postal);
        l.region = lbl.AddText(n.region);
        l.country = lbl.AddText(n.country);
        // Three countries under one label, so that a region can lie in country 3 and place 0x4003
        // finds a record in the map although the index has none.
        lbl.SetCountries({CountryRecord_t{l.country, {}, 0}, CountryRecord_t{l.country, {}, 0}, CountryRecord_t{l.country, {}, 0}}, false);
        // Region 1 lies in country 1 and region 2 in country 3. A region number equal to its
        // country's would not show whether the parent field is followed.
        lbl.SetRegions({RegionRecord_t{1, l.region, {}}, RegionRecord_t{3, l.region, {}}}, false);
        CityRecord_t city;
        city.label = l.city;
        // The parent is region 1, which leads on to country 1, so resolving this one city yields a
        // city, a region and a country label.
        city.parent = 1;
        lbl.SetCities({city}, false);
        mpl::test::ByteWriter_t postals;
        // Five records of three bytes, 15 in all. Only the first is a postal code; the others
        // borrow the map's other labels so that each record number gives a different text. Record
        // 5 is the point's label, which is why the second coded group is named "CAFEXY" in the
        // first map.
        postals.U24(l.postal).U24(l.city).U24(l.region).U24(l.country).U24(l.point);
        lbl.SetSection(8, LblSection_t{0, 15, 3}, postals.Get());
        // Coded groups: two-letter member codes after the postal code.
        const std::vector<CodedGroup_t> groups = {
            CodedGroup_t{false, 0, {CodedMember_t{"AB", 0x1000, 0x2000}, CodedMember_t{"CD", 0x1200, 0x1F00}}},
            CodedGroup_t{true, 4, {CodedMember_t{"XY", 0, 0}}}};
        // The table is built from the groups' own contents and serves twice: BuildCodedGroups
        // encodes the records with it, and the region subfile carries it for the reader.
        const mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::CodedGroupTable(groups));
        // The groups store the postal code from 0 and the decoder answers from 1: the stored 0
        // comes back as 1 and the stored 4 as 5. The argument 5 is the number of postal records
        // written above and must change with them.
        const Bytes_t records = mpl::test::BuildCodedGroups(groups, code, 2, 5, &group_offsets);
        // Section 23's descriptor is three words: offset, size and flags.
        lbl.SetSection(23, LblSection_t(), records);
        // The descriptor has to hold the section's own position, which is known only once the
        // section has been placed. The records are therefore set first, the position is asked for,
        // and the same records are set again with the finished words. Their size is the same both
        // times.
        LblSection_t s23;
        s23.words = {lbl.SectionPosition(23), static_cast<std::uint32_t>(records.size()), 2 << 3};
        lbl.SetSection(23, s23, records);
        mpl::test::RgnBlobs_t rgn;
        rgn.blobs.push_back(mpl::test::CodeBlob(code));
        mpl::test::Map_t map;
        map.tre.map_id = 1001 + i;
        // Both builders capture their data by value, because lbl and rgn are locals of this method
        // and a builder may be kept in the map after it returns.
        map.built[mpl::test::Section_t::Lbl] = [lbl](std::uint32_t base) { return lbl.Build(base); };
        map.built[mpl::test::Section_t::Rgn] = [rgn](std::uint32_t base) { return BuildRgnBlobs(rgn, base); };
        char name[16];
        // Eight digits with leading zeros, so map 0 is filed as "00001001". The number has to
        // match the identifier in mdr.maps, by which the index names the map.
        std::snprintf(name, sizeof name, "%08d", 1001 + i);
        mpl::test::AddMap(*database, name, map);
    }

    // Appends the text and its closing zero to the index's string section. The offset is taken
    // before the insertion, so it names the text's first byte.
    std::uint32_t String(Mdr_t& mdr, const std::string& text) {
        const std::uint32_t offset = static_cast<std::uint32_t>(mdr.strings.size());
        mdr.strings.insert(mdr.strings.end(), text.begin(), text.end());
        mdr.strings.push_back(0);
        return offset;
    }

    // A set of two maps whose index names its items itself (names) or
    // leaves them to the maps.
    void Build(bool names, bool coded = false) {
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(false));
        group_offsets.clear();
        AddMap(0);
        AddMap(1);
        Mdr_t mdr;
        // Index records name a map by its place in this list, counted from 1. Map number 1 is
        // therefore 1001, 2 is 1002, and 3 names no map.
        mdr.maps = {1001, 1002};
        std::vector<std::string> texts;
        const Names_t& n = kIndexNames;
        // The order fixes the indices used everywhere else: strings[0] is the point, then city,
        // street, postal code, region and country, and strings[6] is the text with control bytes
        // added behind them.
        for (const char* t : {n.point, n.city, n.street, n.postal, n.region, n.country}) texts.push_back(t);
        texts.push_back("TAB\tDEL\x7F");
        strings.clear();
        if (coded) {
            // All texts share one code table, so it must be built from the full list before the
            // first is encoded. Coded texts have no fixed length per character, so each offset is
            // noted as the section grows.
            const mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(texts, 4));
            for (const std::string& t : texts) {
                strings.push_back(static_cast<std::uint32_t>(mdr.strings.size()));
                const Bytes_t bytes = mpl::test::EncodeText(code, t);
                mdr.strings.insert(mdr.strings.end(), bytes.begin(), bytes.end());
            }
            mdr.string_encoding = 1;
            mdr.code_table = code.block;
        } else {
            for (const std::string& t : texts) strings.push_back(String(mdr, t));
        }
        // Places of points name section 5 records (0x10) when the index
        // names its items.
        mdr.point_flags = 0x1 | (names ? 0x2 | 0x10 : 0);
        // The bit that says a section names its items differs from section to section: 0x8 here,
        // 0x1 for streets, regions and countries, 0x4 for postal codes. The other bits are the
        // same in both forms of the index.
        mdr.city_flags = 0x4 | (names ? 0x8 : 0) | 0x400;
        // Section 7 records carry the name-part length byte.
        mdr.street_flags = (names ? 0x1 : 0) | 0x20;
        mdr.postal_flags = names ? 0x4 : 0;
        mdr.region_flags = names ? 0x1 : 0;
        mdr.country_flags = names ? 0x1 : 0;
        // Each pass adds one record per kind for map m + 1, so record numbers and map numbers
        // agree and AllNames can use m for both. The strings are the same in both passes; only the
        // labels differ.
        for (int m = 0; m < 2; ++m) {
            const MapLabels_t& l = labels[m];
            mpl::test::MdrPoint_t point;
            point.map = m + 1;
            point.label = l.point;
            point.string = strings[0];
            // 0x8000 marks the place as the number of a city record. The cities are appended in
            // the same loop, so point record m + 1 refers to the city of its own map.
            point.place = 0x8000 | (m + 1);
            mdr.points.push_back(point);
            mpl::test::MdrCity_t city;
            city.map = m + 1;
            city.city = 1;
            city.label = l.city;
            city.string = strings[1];
            city.place = 1;
            mdr.cities.push_back(city);
            mpl::test::MdrStreet_t street;
            street.map = m + 1;
            street.label = l.street;
            street.string = strings[2];
            // The name-part length of both streets. It takes effect only in the reads that
            // StreetNamePartsAreKeptOrDropped makes with marker options; the plain look-ups return
            // the whole street.
            street.extra = 2;
            mdr.streets.push_back(street);
            mdr.postals.push_back(mpl::test::MdrPostal_t{std::uint32_t(m + 1), 1, strings[3]});
            mdr.region_names.push_back(mpl::test::MdrPlaceName_t{std::uint32_t(m + 1), 1, 1, strings[4]});
            mdr.country_names.push_back(mpl::test::MdrPlaceName_t{std::uint32_t(m + 1), 0, 1, strings[5]});
            mdr.region_maps.push_back(mpl::test::MdrPlaceName_t{std::uint32_t(m + 1), 1, 1, l.region});
            mdr.country_maps.push_back(mpl::test::MdrPlaceName_t{std::uint32_t(m + 1), 0, 1, l.country});
        }
        mpl::test::MdrPlace_t region;
        // Row 2 of the per-map rows, the one the second map added. A region name that has to come
        // from a map is therefore the second map's, OHIO, whichever map the test is asking about;
        // the country below works alike.
        region.first_per_map = 2;
        region.string = strings[4];
        mdr.regions = {region};
        mpl::test::MdrPlace_t country;
        country.first_per_map = 2;
        country.string = strings[5];
        mdr.countries = {country};
        mdr.raw[35] = mpl::test::MdrRaw_t{1, names ? 1u : 0u, Bytes_t{0}, 0, {}, 0};
        database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
        ASSERT_EQ(MDB_OK, MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)));
        // Coded strings can be read only with the code table in memory. The caller supplies that
        // block, so the test owns it and must free it.
        if (coded) {
            MDB_alloc(MDB_mdr16_size(&state), &state.section16);
            ASSERT_EQ(MDB_OK, MDB_mdr16_load(&state));
        }
    }

    std::string Name(void* item, std::uint32_t kind, std::uint32_t flags, std::uint16_t size = 64,
                     int expected = MDB_OK) {
        // The buffer starts full of 0x55, so an unwritten or unterminated result does not pass for
        // an empty one. The size is in bytes, also for wide text. Where a failure is expected, the
        // callers ignore the returned text.
        std::string buffer(size, '\x55');
        EXPECT_EQ(expected, MDB_mdr_get_item_name(&state, item, kind, buffer.data(), size, flags)) << "kind " << kind;
        return (flags & kNarrow) != 0 ? Narrow(buffer) : FromWide(buffer);
    }

    // The name of every kind of item of map m (from 1).
    std::vector<std::string> AllNames(int m, std::uint32_t flags) {
        std::vector<std::string> out;
        // A point is passed by its record number alone, while the other kinds pass a record read
        // beforehand.
        std::uint32_t point = m;
        out.push_back(Name(&point, MDB_ITEM_POINT, flags));
        MDB_mdr5_record_type city;
        EXPECT_EQ(MDB_OK, MDB_mdr5_read_record(&state, &city, m));
        out.push_back(Name(&city, MDB_ITEM_CITY, flags));
        MDB_street_record_type street;
        EXPECT_EQ(MDB_OK, MDB_mdr7_read_record(&state, &street, m));
        out.push_back(Name(&street, MDB_ITEM_STREET, flags));
        MDB_mdr6_record_type postal;
        EXPECT_EQ(MDB_OK, MDB_mdr6_read_record(&state, &postal, m));
        out.push_back(Name(&postal, MDB_ITEM_POSTAL, flags));
        MDB_mdr28_record_type region;
        // The index holds a single region and a single country, so record 1 is read whatever m is.
        EXPECT_EQ(MDB_OK, MDB_mdr28_read_record(&state, &region, 1));
        out.push_back(Name(&region, MDB_ITEM_REGION, flags));
        MDB_mdr29_record_type country;
        EXPECT_EQ(MDB_OK, MDB_mdr29_read_record(&state, &country, 1));
        out.push_back(Name(&country, MDB_ITEM_COUNTRY, flags));
        return out;
    }

    mpl::test::MapsDatabaseRef_t database;
    MDB_mdr_type state;
    MapLabels_t labels[2] = {};
    std::vector<std::uint32_t> strings;
    std::vector<std::uint32_t> group_offsets;
};

// Must keep the order in which AllNames collects its results, since the two vectors are compared
// element by element.
std::vector<std::string> Expected(const Names_t& n) {
    return {n.point, n.city, n.street, n.postal, n.region, n.country};
}

TEST_F(ItemNamesTest, EveryKindComesFromTheMapsAndEveryOpenedMapIsClosed) {
    Build(false);
    for (std::uint32_t flags : {kNarrow, 0u}) {
        for (int m = 1; m <= 2; ++m) {
            mpl::test::ResetMapOpenCounts();
            std::vector<std::string> expected = Expected(kMapNames[m - 1]);
            // Regions and countries come from the second map's records.
            expected[4] = kMapNames[1].region;
            expected[5] = kMapNames[1].country;
            // The label's markers are formatted away.
            expected[2] = m == 1 ? "N MAIN" : "ABCD";
            EXPECT_EQ(expected, AllNames(m, flags)) << "map " << m << " flags " << flags;
            const auto counts = mpl::test::GetMapOpenCounts();
            EXPECT_EQ(counts.opens, counts.closes);
            // None of the six names is in the index, so each look-up has to open at least one map.
            EXPECT_GE(counts.opens, 6);
            EXPECT_EQ(nullptr, state.open_map);
        }
    }
    // A map label item is a map number followed by a label. The mask sets bits 22 to 31 on top of
    // the real label, and the look-up must still find the text.
    std::uint32_t pair[2] = {2, labels[1].city | 0xFFC00000u};
    EXPECT_EQ("SHELBYVILLE", Name(pair, MDB_ITEM_MAP_LABEL, kNarrow));
    EXPECT_EQ(labels[1].city, pair[1]) << "bits 22-31 cleared in the caller's record";
    // A map that cannot be opened is closed all the same.
    mpl::test::ResetMapOpenCounts();
    // The set has only maps 1 and 2, so number 3 cannot be opened. The attempt still counts as an
    // open and needs its close.
    std::uint32_t missing[2] = {3, 1};
    Name(missing, MDB_ITEM_MAP_LABEL, kNarrow, 64, MDB_FAIL);
    EXPECT_EQ(1, mpl::test::GetMapOpenCounts().opens);
    EXPECT_EQ(1, mpl::test::GetMapOpenCounts().closes);
}

TEST_F(ItemNamesTest, EveryKindComesFromThePlainAndCodedStringSection) {
    for (bool coded : {false, true}) {
        Build(true, coded);
        // The counts are reset after Build, so only the look-ups themselves can spoil the zero
        // expected below.
        mpl::test::ResetMapOpenCounts();
        for (std::uint32_t flags : {kNarrow, 0u}) {
            std::vector<std::string> expected = Expected(kIndexNames);
            expected[2] = "INDEX STREET";
            EXPECT_EQ(expected, AllNames(1, flags)) << "coded " << coded;
            MDB_mdr13_record_type r13;
            ASSERT_EQ(MDB_OK, MDB_mdr13_read_record(&state, &r13, 1));
            EXPECT_EQ("INDEX REGION", Name(&r13, MDB_ITEM_REGION_NAME, flags));
            MDB_mdr14_record_type r14;
            ASSERT_EQ(MDB_OK, MDB_mdr14_read_record(&state, &r14, 2));
            EXPECT_EQ("INDEX COUNTRY", Name(&r14, MDB_ITEM_COUNTRY_NAME, flags));
            std::uint32_t offset = strings[6];
            EXPECT_EQ("TAB DEL ", Name(&offset, MDB_ITEM_STRING, flags)) << "bytes 8-26 and 127 become blanks";
        }
        EXPECT_EQ(0, mpl::test::GetMapOpenCounts().opens) << "the index names them all";
        MDB_free(state.section16);
        // TearDown frees section16 as well. Without this reset the block of the last pass would be
        // freed twice.
        state.section16 = nullptr;
        MDB_mdr_close(&state);
    }
}

TEST_F(ItemNamesTest, StringOffsetsAndKindsAtTheEdges) {
    Build(true);
    // The size is the first offset outside the section and fails, while the last byte inside it
    // can still be read.
    std::uint32_t offset = state.sections[15].size;
    Name(&offset, MDB_ITEM_STRING, kNarrow, 64, MDB_FAIL);
    offset = state.sections[15].size - 1;
    EXPECT_EQ("", Name(&offset, MDB_ITEM_STRING, kNarrow)) << "one byte, then the zero at its place";
    // The marker for an item without a string has an answer of its own, MDB_NONE, so a caller can
    // tell it from a bad offset.
    offset = MDB_NO_STRING;
    Name(&offset, MDB_ITEM_STRING, kNarrow, 64, MDB_NONE);
    // "INDEX CITY" in a buffer of 6 leaves five characters and the zero. The call still answers
    // MDB_OK, so a cut text is not reported.
    offset = strings[1];
    EXPECT_EQ("INDEX", Name(&offset, MDB_ITEM_STRING, kNarrow, 6)) << "cut at the buffer's last byte";
    // The offset is still a good one, so it is the kind that makes these calls fail.
    for (std::uint32_t kind : {11u, 12u, 13u, 14u, 15u, 17u, 99u}) {
        Name(&offset, kind, kNarrow, 64, MDB_FAIL);
    }
}

TEST_F(ItemNamesTest, StreetNamePartsAreKeptOrDropped) {
    Build(false);
    MDB_street_record_type street;
    ASSERT_EQ(MDB_OK, MDB_mdr7_read_record(&state, &street, 1));
    // The markers stay in the texts (raw texts) for the name parts to see.
    constexpr std::uint32_t kRaw = MDB_LBL_RAW | MDB_LBL_KEEP_MARKERS;
    // The stored text is N, 0x1E, MAIN. The read gives the first part with the marker turned into
    // a blank, and MAIN is dropped.
    EXPECT_EQ("N ", Name(&street, MDB_ITEM_STREET, kRaw | kNarrow | MDB_LBL_SHIELD_MARK));
    ASSERT_EQ(MDB_OK, MDB_mdr7_read_record(&state, &street, 2));
    EXPECT_EQ("ABCD", Name(&street, MDB_ITEM_STREET_PART, kRaw | kNarrow | MDB_LBL_SHIELD_MARK)) << "P = 2";
    EXPECT_EQ("ABCD", Name(&street, MDB_ITEM_STREET_PART, kRaw | MDB_LBL_SHIELD_MARK)) << "UTF-16";
    // With the leading part dropped the text starts at the marker itself, which is kept in front
    // of "CD".
    EXPECT_EQ("\x1B" "CD", Name(&street, MDB_ITEM_STREET_PART, kRaw | kNarrow | MDB_LBL_NO_LEADING));
    EXPECT_EQ("AB", Name(&street, MDB_ITEM_STREET, kRaw | kNarrow | MDB_LBL_SHIELD_MARK))
        << "as a plain street: cut where the 0x1B stood";
}

TEST_F(ItemNamesTest, CodedGroupMembersAreNamedByPostalCodeAndCode) {
    Build(false);
    mpl::test::ResetMapOpenCounts();
    MDB_coded_item_type item;
    // Members are counted from 0 within a group, so member 1 of the first group is "CD". Its name
    // is the text of the group's postal code followed by the member code.
    item.map = 1;
    item.record_offset = group_offsets[0];
    item.member = 1;
    EXPECT_EQ("90210CD", Name(&item, MDB_ITEM_CODED, kNarrow));
    EXPECT_EQ("90210CD", Name(&item, MDB_ITEM_CODED, 0));
    item.record_offset = group_offsets[1];
    item.member = 0;
    EXPECT_EQ("CAFEXY", Name(&item, MDB_ITEM_CODED, kNarrow)) << "postal code 5 of the first map";
    // The second group has one member, so index 1 is the first beyond it. The failing look-up must
    // close its map too, which the counts below include.
    item.member = 1;
    Name(&item, MDB_ITEM_CODED, kNarrow, 64, MDB_FAIL);
    EXPECT_EQ(mpl::test::GetMapOpenCounts().opens, mpl::test::GetMapOpenCounts().closes);

    // Positions, marks and postal codes of the members.
    ASSERT_EQ(MDB_OK, mpl::MdbOpenMap(&state, 1, 0));
    std::uint32_t position[2] = {};
    std::uint32_t postal = 0;
    // The mark starts at 9 because the valid answers here are 0 and 1; a value left unwritten
    // would be seen.
    std::uint8_t mark = 9;
    ASSERT_EQ(MDB_OK, MDB_lbl_decode_coded_group(state.open_map, group_offsets[0], 1, position, &postal, &mark,
                                                 nullptr, 0, 0, nullptr));
    EXPECT_EQ(0x1200u, position[0]);
    EXPECT_EQ(0x1F00u, position[1]);
    EXPECT_EQ(1u, postal);
    EXPECT_EQ(0, mark);
    ASSERT_EQ(MDB_OK, MDB_lbl_decode_coded_group(state.open_map, group_offsets[1], 0, position, &postal, &mark,
                                                 nullptr, 0, 0, nullptr));
    EXPECT_EQ(5u, postal);
    EXPECT_EQ(1, mark);
    char small[8];
    // The size passed is 6, not the 8 of the array: "90210" and its zero take all of it. The code
    // is left out and the call still succeeds.
    ASSERT_EQ(MDB_OK, MDB_lbl_decode_coded_group(state.open_map, group_offsets[0], 0, nullptr, &postal, &mark, small,
                                                 6, kNarrow, nullptr));
    EXPECT_STREQ("90210", small) << "the label fills the buffer: no room for the code";
    mpl::MdbCloseMap(&state);
}

TEST_F(ItemNamesTest, PlacesResolveThroughTheIndexOrTheMaps) {
    Build(true);
    std::uint32_t city = 0, region = 0, country = 0;
    // 0x8001: city record 1 (section 11 places are 2 bytes wide).
    ASSERT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, 1, 0x8001, &city, &region, &country, 0));
    EXPECT_EQ(strings[1], city);
    EXPECT_EQ(strings[4], region);
    EXPECT_EQ(strings[5], country);
    // 0x4000 marks a country number. A country has no region or city above it, so both of these
    // come back as zero.
    ASSERT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, 2, 0x4001, &city, &region, &country, 0));
    EXPECT_EQ(0u, city);
    EXPECT_EQ(0u, region);
    EXPECT_EQ(strings[5], country);
    EXPECT_EQ(MDB_NONE, MDB_mdr_resolve_place(&state, 2, 0x4003, &city, &region, &country, 0))
        << "the index has no country 3 of map 2";
    ASSERT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, 1, 0, &city, &region, &country, 0));
    EXPECT_EQ(0u, city + region + country);

    // Without a string section: the maps' label subfiles give label offsets.
    Build(false);
    // Emptying section 15 in the opened state takes the index's strings away, so the answers below
    // are label numbers from the maps instead of string offsets.
    state.sections[15].size = 0;
    mpl::test::ResetMapOpenCounts();
    ASSERT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, 2, 0x0002, &city, &region, &country, 0));
    EXPECT_EQ(labels[1].region, region);
    EXPECT_EQ(labels[1].country, country) << "region 2 lies in country 3";
    // The index knows only country 1 of each map, but the map's own table has three, so 0x4003 is
    // found this way.
    ASSERT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, 1, 0x4003, &city, &region, &country, 0));
    EXPECT_EQ(labels[0].country, country);
    EXPECT_EQ(MDB_NONE, MDB_mdr_resolve_place(&state, 1, 0x0007, &city, &region, &country, 0))
        << "region 7 lies beyond the map's table";
    // The last argument makes a plain 1 mean city 1 instead of region 1. Its region and country
    // follow from the parent numbers in the map.
    ASSERT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, 1, 1, &city, &region, &country, 1));
    EXPECT_EQ(labels[0].city, city) << "a city through the map's label subfile";
    EXPECT_EQ(labels[0].region, region);
    EXPECT_EQ(labels[0].country, country);
    EXPECT_EQ(mpl::test::GetMapOpenCounts().opens, mpl::test::GetMapOpenCounts().closes);
}

TEST(PlaceSearchTest, CountryGroupsCollectTheirMapsSorted) {
    Mdr_t mdr;
    mdr.maps = {1, 2, 3, 4, 5, 6, 7};
    // Countries 1 and 2 own the section 24 ranges [1, 3) and [3, 4); the
    // group of key 3 holds both.
    mdr.country_maps = {mpl::test::MdrPlaceName_t{7, 0, 1, 70}, mpl::test::MdrPlaceName_t{3, 0, 1, 30},
                        mpl::test::MdrPlaceName_t{5, 0, 2, 50}, mpl::test::MdrPlaceName_t{1, 0, 3, 10}};
    // A country's rows end where the next country's begin: 1, 3 and 4 give rows 1 and 2 to the
    // first, row 3 to the second. The group's 4 thereby also closes the range of the second.
    mpl::test::MdrPlace_t a;
    a.first_per_map = 1;
    a.first_street = 1;
    mpl::test::MdrPlace_t b = a;
    b.first_per_map = 3;
    mpl::test::MdrPlace_t group;
    group.first_per_map = 4;
    group.first_street = 0;
    group.second_first_street = 1;
    mdr.countries = {a, b, group};
    mdr.country_flags = 0x2 | 0x200;
    mdr.streets22 = {mpl::test::MdrStreet_t()};
    mdr.groups43 = {mpl::test::MdrGroup_t{3, 1}, mpl::test::MdrGroup_t{3, 2}};
    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false));
    database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
    MDB_mdr_type state;
    ASSERT_EQ(MDB_OK, MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)));
    MDB_map_entry_type* entries = nullptr;
    std::uint32_t count = 0;
    // The group's two countries bring maps 7 and 3, then 5, and the result is ordered 3, 5, 7. Map
    // 1 stands in row 4, outside both ranges, and must not appear. The caller owns the returned
    // array and frees it.
    ASSERT_EQ(MDB_OK, MDB_mdr29_collect(&state, 3, &entries, &count));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(3u, entries[0].map);
    EXPECT_EQ(5u, entries[1].map);
    EXPECT_EQ(7u, entries[2].map);
    std::uint32_t first = 0, last = 0;
    // The positions count from 0 in the collected array: map 5 is at 1. Map 4 lies between two
    // entries and is answered with MDB_NONE.
    EXPECT_EQ(MDB_OK, MDB_find_map_range(5, entries, count, &first, &last));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(MDB_NONE, MDB_find_map_range(4, entries, count, &first, &last));
    MDB_free(entries);
    ASSERT_EQ(MDB_OK, MDB_mdr29_collect(&state, 1, &entries, &count));
    EXPECT_EQ(2u, count);
    MDB_free(entries);
    EXPECT_EQ(MDB_NONE, MDB_mdr43_find_range(&state, 4, &first, &last));
    // Unlike the half-open row ranges above, both ends returned here belong to the range: rows 1
    // and 2 carry key 3.
    ASSERT_EQ(MDB_OK, MDB_mdr43_find_range(&state, 3, &first, &last));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(2u, last);
    std::uint32_t value = 0, record = 0, matches = 0;
    std::uint8_t mark = 0;
    EXPECT_EQ(MDB_FAIL, MDB_mdr_search_map_in_range(&state, 1, 1, 4, &value, 2, &mark, &record, &matches));
    // Row 4 does hold map 1, but the rows run 7, 3, 5, 1. The search relies on ascending maps and
    // misses it, and it reports that as MDB_OK with MDB_NO_LABEL, not as an error.
    ASSERT_EQ(MDB_OK, MDB_mdr_search_map_in_range(&state, 1, 1, 4, &value, 10, &mark, &record, &matches));
    EXPECT_EQ(MDB_NO_LABEL, value) << "the records are not sorted by map: map 1 is not found there";
    MDB_mdr_close(&state);
}

}  // namespace

namespace {

// Decodes groups straight from one opened map, without an index, to check the extra data that the
// look-ups by name do not show.
class CodedGroupTest : public mdb::test::TextMapTest {};

TEST_F(CodedGroupTest, MembersDeliverTheirExtraData) {
    using mpl::test::CodedExtra_t;
    CodedGroup_t group{false, 0, {CodedMember_t{"AB", 0x1000, 0x2000}, CodedMember_t{"CD", 0x1200, 0x1F00}}};
    // The same bits go into the flags word of section 23 below. Records and flags have to agree,
    // or the decoder would read the members' extra fields wrongly.
    group.extra_flags = 0x100 | 0x200 | 0x400 | 0x800 | 0x1000;
    // One entry for the first member, two for the second. The last two numbers of an entry shift
    // the member's positions: 0x1000 + 512 gives 0x1200 and 0x2000 - 256 gives 0x1F00. For the
    // second member only its first entry counts, so 0x1F00 + 256 gives 0x2000 and the other
    // entry's 256 is not added.
    group.extra = {{CodedExtra_t{5, 6, 512, -256}}, {CodedExtra_t{7, 8, 0, 256}, CodedExtra_t{9, 10, 256, 0}}};
    mdb::test::TextMap_t map;
    const std::uint32_t zip = map.labels.AddText("90210");
    mpl::test::ByteWriter_t postals;
    postals.U24(zip);
    map.labels.SetSection(8, LblSection_t{0, 3, 3}, postals.Get());
    const mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::CodedGroupTable({group}));
    std::vector<std::uint32_t> offsets;
    const Bytes_t records = mpl::test::BuildCodedGroups({group}, code, 2, 1, &offsets);
    map.labels.SetSection(23, LblSection_t(), records);
    LblSection_t s23;
    s23.words = {map.labels.SectionPosition(23), static_cast<std::uint32_t>(records.size()),
                 (2 << 3) | group.extra_flags};
    map.labels.SetSection(23, s23, records);
    mpl::test::RgnBlobs_t rgn;
    rgn.blobs.push_back(mpl::test::CodeBlob(code));
    map.blobs = rgn;
    map.objects = mdb::test::OneSubdivision({Line(1, 0, mdb::test::TwoPoints())});
    Open(map);

    struct Case_t {
        std::uint16_t member;
        std::uint32_t entries, a, b, first, second;
    } const cases[] = {{0, 1, 5, 6, 0x1000 + 512, 0x2000 - 256}, {1, 2, 7, 8, 0x1200, 0x1F00 + 256}};
    for (const Case_t& c : cases) {
        MDB_coded_member_type member;
        std::uint32_t position[2] = {};
        std::uint32_t postal = 0;
        std::uint8_t mark = 0;
        char name[16] = {};
        ASSERT_EQ(MDB_OK, MDB_lbl_decode_coded_group(&area, offsets[0], c.member, position, &postal, &mark, name,
                                                     sizeof name, kNarrow, &member));
        EXPECT_STREQ(c.member == 0 ? "90210AB" : "90210CD", name);
        EXPECT_EQ(1u, postal) << "k = 1 for a single postal code";
        EXPECT_EQ(c.entries, member.entries) << c.member;
        EXPECT_EQ(c.a, member.value_a) << c.member;
        EXPECT_EQ(c.b, member.value_b) << c.member;
        EXPECT_EQ(c.first, member.first) << c.member;
        EXPECT_EQ(c.second, member.second) << c.member;
        // The position returned for the extra data is one in the file, not an offset in the
        // section, so it must lie behind the section's start.
        EXPECT_GT(member.extra_position, s23.words[0]);
    }
    EXPECT_EQ(MDB_FAIL, MDB_lbl_decode_coded_group(&area, offsets[0], 2, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                                   nullptr))
        << "a member index equal to the count";
    // The size of the records is the first offset that no group can begin at.
    EXPECT_EQ(MDB_FAIL, MDB_lbl_decode_coded_group(&area, static_cast<std::uint32_t>(records.size()), 0, nullptr,
                                                   nullptr, nullptr, nullptr, 0, 0, nullptr));
}

}  // namespace
