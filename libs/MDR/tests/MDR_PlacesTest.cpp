// unity: alone (file-local names that another source of its target defines too)
// Regions and countries (sections 23, 24, 28, 29) and the place sub-indices
// (sections 25, 26, 27; bit lists 37 and 38).

#include "MDR_TestSupport.h"
#include "MPL_SortFixture.h"

#include <string>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::MdrCity_t;
using mpl::test::MdrPlace_t;
using mpl::test::MdrPlaceName_t;
using mpl::test::TrimIndex_t;

Bytes_t Section(const Bytes_t& output, std::uint32_t descriptor) {
    const std::uint32_t offset = Le32(output, descriptor);
    return Bytes_t(output.begin() + offset, output.begin() + offset + Le32(output, descriptor + 4));
}

std::uint32_t AddName(TrimIndex_t& index, const std::string& name) {
    const auto at = static_cast<std::uint32_t>(index.mdr.strings.size());
    index.mdr.strings.insert(index.mdr.strings.end(), name.begin(), name.end());
    index.mdr.strings.push_back(0);
    return at;
}

// Countries Alpha and Beta; regions North and South of Alpha and East of
// Beta, held by maps 1 to 4:
//   map 1: North;  map 2: North, South, and a city right in Alpha;
//   map 3: East;   map 4: South.
// One city in each map's region.
TrimIndex_t PlaceIndex() {
    TrimIndex_t index = ExampleTrimIndex();
    // No name at offset 0: the place before the first counts as 0.
    AddName(index, "-");
    const std::uint32_t alpha = AddName(index, "Alpha"), beta = AddName(index, "Beta");
    const std::uint32_t north = AddName(index, "North"), south = AddName(index, "South");
    const std::uint32_t east = AddName(index, "East");
    mpl::test::Mdr_t& m = index.mdr;
    // Sections 13 and 14, by map and number.
    m.region_names = {{1, 1, 1, north}, {2, 1, 1, north}, {2, 2, 1, south}, {3, 1, 1, east}, {4, 1, 1, south}};
    m.country_names = {{1, 0, 1, alpha}, {2, 0, 1, alpha}, {3, 0, 1, beta}, {4, 0, 1, alpha}};
    // Section 23 by region, 28 pointing at each region's first.
    m.region_maps = {{1, 1, 1, 0x101}, {2, 1, 1, 0x102}, {2, 2, 1, 0x202}, {4, 1, 1, 0x204}, {3, 1, 1, 0x303}};
    m.regions = {MdrPlace_t{1}, MdrPlace_t{3}, MdrPlace_t{5}};
    m.country_maps = {{1, 0, 1, 0x11}, {2, 0, 1, 0x12}, {4, 0, 1, 0x14}, {3, 0, 1, 0x23}};
    m.countries = {MdrPlace_t{1}, MdrPlace_t{4}};
    m.city_flags = 0x4 | 0x8;
    m.cities = {
        MdrCity_t{1, 1, 0x1000, 1, AddName(index, "Aachen")},      // North
        MdrCity_t{2, 1, 0x2000, 2, AddName(index, "Bonn")},        // South
        MdrCity_t{3, 1, 0x3000, 1, AddName(index, "Cottbus")},     // East
        MdrCity_t{4, 1, 0x4000, 1, AddName(index, "Dessau")},      // South
        MdrCity_t{2, 2, 0x5000, 0x4001, AddName(index, "Erfurt")},  // Alpha
    };
    index.maps[0].lists[3] = {1};
    index.maps[1].lists[3] = {2, 5};
    index.maps[2].lists[3] = {3};
    index.maps[3].lists[3] = {4};
    return index;
}

TEST(PlacesTest, KeptMapsKeepTheirRegionsAndCountriesWithRenumberedLists) {
    Trim_t trim(BuildTrimIndex(PlaceIndex()));
    trim.Run({5002, 5003});
    const Bytes_t& out = trim.output;
    // Section 23: map 2's North and South, map 3's East, each the first of
    // its region and country.
    EXPECT_EQ(Bytes_t({1, 1, 0, 1, 0, 0x02, 0x01, 0x80, 1, 2, 0, 1, 0, 0x02, 0x02, 0x80, 2, 1, 0, 1, 0, 0x03, 0x03,
                       0x80}),
              Section(out, 328));
    EXPECT_EQ(8u, Le16(out, 336));
    // Section 28: first per-map record and first city (Bonn 1, Cottbus 2;
    // North keeps no city).
    EXPECT_EQ(Bytes_t({1, 0, 2, 1, 3, 2}), Section(out, 398));
    EXPECT_EQ(2u, Le16(out, 406));
    // Section 27: the cities of North, South, East.
    EXPECT_EQ(Bytes_t({1, 2}), Section(out, 384));
    EXPECT_EQ(1u, Le16(out, 392));
    EXPECT_EQ(0x4u, Le32(out, 408));
    // Section 24: Alpha in map 2, Beta in map 3.
    EXPECT_EQ(Bytes_t({1, 1, 0, 0x12, 0, 0x80, 2, 1, 0, 0x23, 0, 0x80}), Section(out, 342));
    // Section 29: first per-map record, first city, first region.
    EXPECT_EQ(Bytes_t({1, 1, 1, 2, 3, 3}), Section(out, 412));
    EXPECT_EQ(3u, Le16(out, 420));
    EXPECT_EQ(0x4u | 0x8u, Le32(out, 422));
    // Section 25: Alpha's Bonn and Erfurt, Beta's Cottbus; 26: Alpha's
    // North and South, Beta's East.
    EXPECT_EQ(Bytes_t({1, 3, 2}), Section(out, 356));
    EXPECT_EQ(Bytes_t({1, 2, 3}), Section(out, 370));

    ASSERT_TRUE(trim.ResultOpens());
    MDB_mdr_type& result = trim.Result();
    MDB_mdr29_record_type beta;
    ASSERT_EQ(MDB_OK, MDB_mdr29_read_record(&result, &beta, 2));
    EXPECT_EQ(2u, beta.first_per_map);
    EXPECT_EQ(3u, beta.first_city);
    EXPECT_EQ(3u, beta.first_region);
    MDB_mdr23_record_type east;
    ASSERT_EQ(MDB_OK, MDB_mdr23_read_record(&result, &east, 3));
    EXPECT_EQ(2u, east.map);
    EXPECT_EQ(0x800303u, east.label);
}

TEST(PlacesTest, ARegionOfDroppedMapsGoesAndLaterRegionsShiftDown) {
    // Maps 3 and 4: North (maps 1, 2) goes; South is kept through map 4.
    Trim_t trim(BuildTrimIndex(PlaceIndex()));
    trim.Run({5003, 5004});
    const Bytes_t& out = trim.output;
    EXPECT_EQ(Bytes_t({2, 1, 0, 1, 0, 0x04, 0x02, 0x80, 1, 1, 0, 1, 0, 0x03, 0x03, 0x80}), Section(out, 328));
    // South's first per-map record is the first kept; East's the second.
    EXPECT_EQ(Bytes_t({1, 1, 2, 2}), Section(out, 398));
}

TEST(PlacesTest, RecordsOfOneRegionAndCountryInARowMarkOnlyTheFirst) {
    Trim_t trim(BuildTrimIndex(PlaceIndex()));
    trim.Run({5001, 5002, 5003, 5004});
    const Bytes_t& out = trim.output;
    const Bytes_t regions = Section(out, 328);
    ASSERT_EQ(40u, regions.size());
    // North in maps 1 and 2; South in maps 2 and 4.
    const bool marked[] = {true, false, true, false, true};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(marked[i], (regions[i * 8 + 7] & 0x80) != 0) << i;
    }
    const Bytes_t countries = Section(out, 342);
    const bool countryMarked[] = {true, false, false, true};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(countryMarked[i], (countries[i * 6 + 5] & 0x80) != 0) << i;
    }
}

TEST(PlacesTest, WithoutRegionsOrCountriesTheirSectionsStayEmpty) {
    for (const bool noRegions : {true, false}) {
        SCOPED_TRACE(noRegions);
        TrimIndex_t index = PlaceIndex();
        (noRegions ? index.mdr.flags21 : index.mdr.flags22) = 0x800;
        Trim_t trim(BuildTrimIndex(index));
        trim.Run({5002, 5003});
        const Bytes_t& out = trim.output;
        for (const std::uint32_t descriptor : noRegions ? std::vector<std::uint32_t>{328, 398, 384, 370}
                                                        : std::vector<std::uint32_t>{342, 412, 356, 370}) {
            EXPECT_EQ(0u, Le32(out, descriptor + 4)) << descriptor;
        }
        if (noRegions) {
            // Countries have no first-region field.
            EXPECT_EQ(Bytes_t({1, 1, 2, 3}), Section(out, 412));
            EXPECT_EQ(0u, Le32(out, 422) & 0x8);
        } else {
            EXPECT_EQ(Bytes_t({1, 0, 2, 1, 3, 2}), Section(out, 398));
        }
        ASSERT_TRUE(trim.ResultOpens());
    }
}

// Streets by region of maps 2, 1, the given one and 3; North's start at
// the first, South's at the third, East's at the fourth.
TrimIndex_t RegionStreetIndex(std::uint32_t south_map) {
    TrimIndex_t index = PlaceIndex();
    mpl::test::Mdr_t& m = index.mdr;
    m.flags21 = 0x1;
    // Street names come from the string section when section 7 says so.
    m.street_flags = 0x1;
    const std::uint32_t maps[] = {2, 1, south_map, 3};
    const char* names[] = {"Main", "Oak", "Elm", "Pine"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        mpl::test::MdrStreet_t street;
        street.map = maps[i];
        street.label = 0x10 + i;
        street.string = AddName(index, names[i]);
        m.streets21.push_back(street);
        index.maps[maps[i] - 1].lists[6].push_back(i + 1);
    }
    m.region_flags = 0x2;
    m.regions[0].first_street = 1;
    m.regions[1].first_street = 3;
    m.regions[2].first_street = 4;
    return index;
}

TEST(PlacesTest, RegionsPointAtTheirFirstKeptStreetAndTheirStreetCountStart) {
    Trim_t trim(BuildTrimIndex(RegionStreetIndex(2)));
    trim.Run({5002, 5003});
    const Bytes_t& out = trim.output;
    // First per-map record, first street, first city, street-count start:
    // one prefix entry per region before each.
    EXPECT_EQ(Bytes_t({1, 1, 0, 1, 2, 2, 1, 2, 3, 3, 2, 3}), Section(out, 398));
    EXPECT_EQ(0x2u | 0x4u | (1u << 3), Le32(out, 408));
    ASSERT_TRUE(trim.ResultOpens());
    MDB_mdr28_record_type east;
    ASSERT_EQ(MDB_OK, MDB_mdr28_read_record(&trim.Result(), &east, 3));
    EXPECT_EQ(3u, east.first_street);
    EXPECT_EQ(3u, east.street_count_start);
    EXPECT_EQ(2u, east.first_city);
}

TEST(PlacesTest, ARegionWhoseFirstStreetIsTheNextOnesLosesItsStreetFields) {
    // South's only street lies in map 4, which is dropped.
    Trim_t trim(BuildTrimIndex(RegionStreetIndex(4)));
    trim.Run({5002, 5003});
    EXPECT_EQ(Bytes_t({1, 1, 0, 1, 2, 0, 1, 0, 3, 2, 2, 2}), Section(trim.output, 398));
}

TEST(PlacesTest, UnderAWideSortRegionsHaveNoStreetCountStart) {
    TrimIndex_t index = RegionStreetIndex(2);
    index.mdr.sort_id = 7;
    index.mdr.sort_version = 2;
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(7, 2, {{'a', {10, 1, 1, 0, 0}}}, 0x202 | 0x400)};
    const Bytes_t sort = mpl::test::BuildSrt(srt);
    Trim_t trim(BuildTrimIndex(index), &sort);
    trim.Run({5002, 5003});
    EXPECT_EQ(Bytes_t({1, 1, 0, 2, 2, 1, 3, 3, 2}), Section(trim.output, 398));
    EXPECT_EQ(0x2u | 0x4u, Le32(trim.output, 408));
}

TEST(PlacesTest, ACollectionWithPlaceRecordsKeepsEachKeptCountrysKeysAndStreetRange) {
    TrimIndex_t index = PlaceIndex();
    index.mdr.flags22 = 0x1;
    index.mdr.streets22.resize(4);
    index.mdr.country_flags = 0x2;
    index.mdr.countries[0].first_street = 1;
    index.mdr.countries[1].first_street = 3;
    Trim_t trim(BuildTrimIndex(index));
    trim.trimmer.EstimateSize({5002, 5003});
    Temporaries_t& temp = TestAccess_t::Temporaries(trim.trimmer);
    for (auto* list : {&temp.m, &temp.n, &temp.f, &temp.g}) *list = std::make_unique<std::vector<std::uint32_t>>();
    ASSERT_EQ(0, trim.trimmer.CollectCountries(true));
    // Maps 2 and 3 hold Alpha and Beta; Alpha's streets run to Beta's first, and
    // Beta's to the end of section 22.
    const std::vector<PlaceRecord_t>& places = TestAccess_t::Places(trim.trimmer);
    ASSERT_EQ(2u, places.size());
    const std::uint32_t keys[] = {2, 8};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(i + 1, places[i].source_number);
        EXPECT_EQ(keys[i], places[i].country_key);
        EXPECT_EQ(0xFFFFFFFFu, places[i].region_key);
        EXPECT_EQ(1 + 2 * i, places[i].first_street);
        EXPECT_EQ(2u, places[i].street_count);
        EXPECT_EQ(0xC0u, places[i].flag_byte);
    }
    EXPECT_EQ((std::vector<std::uint32_t>{1, 3}), *temp.f);
}

TEST(PlacesTest, AStreetCountListShorterThanTheStreetBearingRegionsIsAnAssert) {
    Trim_t trim(BuildTrimIndex(RegionStreetIndex(2)));
    trim.trimmer.EstimateSize({5002, 5003});
    Temporaries_t& temp = TestAccess_t::Temporaries(trim.trimmer);
    TestAccess_t::OpenOutput(trim.trimmer, trim.Folder().Path() / "OUT");
    auto list = [](std::vector<std::uint32_t> v) { return std::make_unique<std::vector<std::uint32_t>>(v); };
    temp.i = list({});
    temp.j = list({});
    temp.f = list({});
    ASSERT_EQ(0, trim.trimmer.CollectRegions(false));
    temp.b = list({1});
    temp.l = std::make_unique<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
    std::uint32_t perMap = 0, global = 0;
    EXPECT_THROW(trim.trimmer.WriteRegionSections(708, perMap, global), Assert_t);
}

std::uint32_t HeaderWord(Trim_t& trim, std::uint32_t offset) {
    const Header_t& header = TestAccess_t::NewHeader(trim.trimmer);
    return header[offset] | (std::uint32_t(header[offset + 1]) << 8);
}

// Bit list 38 of the second-version example: entries of 8 bits naming
// section 35 records.
struct BitList_t {
    explicit BitList_t(const std::vector<std::uint32_t>& entries) {
        TrimIndex_t index = mpl::test::ExampleTrimIndexV2();
        mpl::test::MdrRaw_t& raw = index.mdr.raw[38];
        raw.record_size = 8;
        for (std::uint32_t entry : entries) raw.data.push_back(static_cast<std::uint8_t>(entry));
        index.mdr.overrides[38].size = static_cast<std::uint32_t>(entries.size() * 8);
        trim = std::make_unique<Trim_t>(BuildTrimIndex(index));
        trim->trimmer.EstimateSize({5001});
        TestAccess_t::OpenOutput(trim->trimmer, trim->Folder().Path() / "OUT");
    }

    // Writes the list at 3 with the kept section 35 records given.
    std::uint32_t Write(std::vector<std::uint32_t> kept35) {
        Temporaries_t& temp = TestAccess_t::Temporaries(trim->trimmer);
        temp.t = std::make_unique<std::vector<std::uint32_t>>(std::move(kept35));
        temp.r = std::make_unique<std::vector<std::uint32_t>>();
        const std::uint32_t bits = trim->trimmer.WriteBitList38(3);
        TestAccess_t::Commit(trim->trimmer);
        return bits;
    }

    Bytes_t Output() const { return ReadFile(trim->Folder().Path() / "OUT"); }
    const std::vector<std::uint32_t>& Kept() { return *TestAccess_t::Temporaries(trim->trimmer).r; }

    std::unique_ptr<Trim_t> trim;
};

TEST(PlacesTest, BitListEntriesNameTheKeptRecordsNewNumbersInTheFewestBits) {
    // Records 10, 20, 30, 40 kept: 3-bit entries 1 to 4; 25 is dropped.
    BitList_t list({20, 25, 40, 10, 30});
    EXPECT_EQ(12u, list.Write({10, 20, 30, 40}));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 3, 4, 5}), list.Kept());
    EXPECT_EQ(3u, HeaderWord(*list.trim, 562));
    // 2, 4, 1, 3 in 3 bits each from bit 0 of byte 3.
    const std::uint32_t packed = 2 | (4 << 3) | (1 << 6) | (3 << 9);
    EXPECT_EQ(Bytes_t({0, 0, 0, static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8)}),
              list.Output());
}

TEST(PlacesTest, BitListsOfManyEntriesAndOfNoneKept) {
    std::vector<std::uint32_t> entries, records;
    for (std::uint32_t i = 0; i < 600; ++i) entries.push_back(1 + i % 200);
    for (std::uint32_t i = 1; i <= 200; ++i) records.push_back(i);
    BitList_t many(entries);
    EXPECT_EQ(4800u, many.Write(records));
    const Bytes_t out = many.Output();
    ASSERT_EQ(603u, out.size());
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), out.begin() + 3));
    // One kept record: 1-bit entries; none of them in the list: nothing.
    BitList_t none({5, 6});
    EXPECT_EQ(0u, none.Write({7}));
    EXPECT_TRUE(none.Output().empty());
    EXPECT_EQ(1u, HeaderWord(*none.trim, 562));
}

}  // namespace
