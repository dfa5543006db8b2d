// Countries, regions and cities of the label subfile with their language
// variants, cities resolved into their labels, and label section 9.

#include "MDB_LabelsTestSupport.h"
#include "MDB_ObjectTestSupport.h"
#include "MPL_TestHooks.h"

#include <gtest/gtest.h>

namespace {

using mdb::test::LabelFile_t;
using mpl::test::CityRecord_t;
using mpl::test::CountryRecord_t;
using mpl::test::LblSection_t;
using mpl::test::PlaceExtension_t;
using mpl::test::RegionRecord_t;

// The tests pass a LabelFile_t to Open, then read single places back through the work area that
// this fixture inherits.
class PlacesTest : public mdb::test::LabelMapTest {
protected:
    // Call it only after Open, because it reads through area. A wrong return code is reported with
    // EXPECT, so the test goes on and still gets the place. When a failure is expected, callers
    // ignore the result.
    MDB_place_type Place(std::uint8_t kind, std::uint32_t number, int expected = MDB_OK) {
        MDB_place_type place;
        place.kind = kind;
        place.number = number;
        EXPECT_EQ(expected, MDB_place_read(&area, &place)) << "kind " << int(kind) << ", number " << number;
        return place;
    }
};

// One field, point_or_value, serves all three kinds: a city's point, a region's country number or
// a country's value. MDB_NO_LABEL stands for "none" there as well as in label.
TEST_F(PlacesTest, RecordsDecodeByKind) {
    LabelFile_t lbl(9);
    CityRecord_t byPoint;
    byPoint.point = {{0x2A, 7}};
    byPoint.parent = 5;
    CityRecord_t inCountry;
    inCountry.label = 0x123456 & 0x3FFFFF;
    // Bit 0x4000 marks the parent as a country instead of a region: 0x4003 is country 3, while the
    // plain 5 above is region 5.
    inCountry.parent = 0x4003;
    lbl.SetCities({byPoint, inCountry}, false);
    // Country number first, then label. 0x3FFFFF has all 22 label bits set, so a decoder that
    // drops one of them fails here.
    lbl.SetRegions({{2, 77, {}}, {1, 0x3FFFFF, {}}}, false);
    lbl.SetCountries({{11, {}, 0}, {12, {}, 5}, {13, {}, 300}}, false, 300);
    Open(lbl);

    const MDB_place_type city = Place(MDB_PLACE_CITY, 1);
    // The subdivision goes in the upper 16 bits and the point index in the lower 16: 0x2A and 7
    // give 0x2A0007.
    EXPECT_EQ((0x2Au << 16) + 7, city.point_or_value);
    EXPECT_EQ(MDB_NO_LABEL, city.label);
    EXPECT_EQ(5u, city.parent);
    const MDB_place_type second = Place(MDB_PLACE_CITY, 2);
    EXPECT_EQ(0x123456u & 0x3FFFFF, second.label);
    EXPECT_EQ(MDB_NO_LABEL, second.point_or_value);
    EXPECT_EQ(0x4003u, second.parent);
    const MDB_place_type region = Place(MDB_PLACE_REGION, 2);
    EXPECT_EQ(0x3FFFFFu, region.label);
    EXPECT_EQ(1u, region.point_or_value);
    // Section 28's 300 asks for 2-byte values: 0 is none, v is v - 1.
    EXPECT_EQ(MDB_NO_LABEL, Place(MDB_PLACE_COUNTRY, 1).point_or_value);
    EXPECT_EQ(4u, Place(MDB_PLACE_COUNTRY, 2).point_or_value);
    EXPECT_EQ(299u, Place(MDB_PLACE_COUNTRY, 3).point_or_value);
    EXPECT_EQ(13u, Place(MDB_PLACE_COUNTRY, 3).label);

    // Numbers start at 1, so 0 and one past the end of the table both give MDB_NONE. An unknown
    // kind is an error instead, MDB_FAIL.
    Place(MDB_PLACE_CITY, 0, MDB_NONE);
    Place(MDB_PLACE_CITY, 3, MDB_NONE);
    Place(MDB_PLACE_REGION, 3, MDB_NONE);
    Place(4, 1, MDB_FAIL);

    // Without a region the region label stays 0.
    std::uint32_t regionLabel = 0;
    std::uint32_t countryLabel = 0;
    std::uint32_t cityLabel = 0;
    // City 2 has parent 0x4003, so the lookup goes straight to country 3, whose label is 13. The
    // point output is not wanted here and may be null.
    ASSERT_EQ(MDB_OK, MDB_place_resolve_city(&area, 2, nullptr, &cityLabel, &regionLabel, &countryLabel, 4));
    EXPECT_EQ(0u, regionLabel);
    EXPECT_EQ(13u, countryLabel);
    EXPECT_EQ(second.label, cityLabel);
    // Through its region: city 1 lies in region 5, which the table lacks.
    EXPECT_EQ(MDB_NONE, MDB_place_resolve_city(&area, 1, nullptr, nullptr, &regionLabel, &countryLabel, 4));
}

TEST_F(PlacesTest, ExtendedPointIndexes) {
    LabelFile_t lbl(9);
    CityRecord_t wide;
    wide.point = {{3, 0x0A05}};
    wide.extended = true;
    CityRecord_t tooWide;
    tooWide.point = {{3, 0x1005}};
    lbl.SetCities({wide, tooWide}, true);
    Open(lbl);
    // An extended index keeps bit 0x8000 in the result: 0x30000, 0x8000 and 0x0A05 combine to
    // 0x38A05. City 2, with index 0x1005 and extended left at its default, must fail to read.
    EXPECT_EQ((3u << 16) | 0x8000u | 0x0A05u, Place(MDB_PLACE_CITY, 1).point_or_value);
    Place(MDB_PLACE_CITY, 2, MDB_FAIL);
}

// Three variants of each place in languages 4, 2 and 7.
LabelFile_t Variants() {
    LabelFile_t lbl(9);
    const std::uint8_t languages[] = {4, 2, 7};
    std::vector<CityRecord_t> cities;
    std::vector<RegionRecord_t> regions;
    std::vector<CountryRecord_t> countries;
    for (std::uint8_t i = 0; i < 3; ++i) {
        // The values are language, variant flags and position in the group, where 1 opens the
        // group, 2 is inside and 3 closes it. For i = 1 this gives {2, 1, 2}, which the test reads
        // back as language 2, flags 1 and MDB_GROUP_INSIDE.
        const PlaceExtension_t ext{languages[i], static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1)};
        CityRecord_t c;
        c.label = 100u + i;
        // All three cities name region 1, and all three regions name country 2. The parent picks a
        // group, and the language then picks the member within it.
        c.parent = 1;
        c.ext = ext;
        cities.push_back(c);
        regions.push_back(RegionRecord_t{2, 200u + i, ext});
        countries.push_back(CountryRecord_t{300u + i, ext, 0});
    }
    // A single city, and a country that stands alone.
    CityRecord_t single;
    single.label = 150;
    // Country 4 directly, with no region between. Its label 301 equals that of country 2, but it
    // belongs to no group, so no language leads away from it.
    single.parent = 0x4004;
    single.ext = PlaceExtension_t{7, 0, 0};
    cities.push_back(single);
    countries.push_back(CountryRecord_t{301, {}, 0});
    lbl.SetCities(cities, true);
    lbl.SetRegions(regions, true);
    lbl.SetCountries(countries, true);
    return lbl;
}

TEST_F(PlacesTest, LanguageVariantsArePickedWithinTheirGroup) {
    Open(Variants());
    MDB_place_type second = Place(MDB_PLACE_CITY, 2);
    EXPECT_EQ(2, second.language);
    EXPECT_EQ(1, second.variant_flags);
    EXPECT_EQ(MDB_GROUP_INSIDE, second.group_position);

    // Picking a language changes the number in place, so each case starts from a new copy of city
    // 2.
    MDB_place_type place = second;
    ASSERT_EQ(MDB_OK, MDB_place_pick_language(&area, &place, 7));
    EXPECT_EQ(3u, place.number);
    place = second;
    ASSERT_EQ(MDB_OK, MDB_place_pick_language(&area, &place, 9));
    EXPECT_EQ(1u, place.number) << "no variant in that language: the first";
    place = second;
    // Language 0 means the user's language. It is set to 2 for this one call and then to 4, which
    // the later MDB_city_names checks rely on: they expect label 100, the variant in language 4.
    mpl::test::SetLanguage(2);
    ASSERT_EQ(MDB_OK, MDB_place_pick_language(&area, &place, 0));
    mpl::test::SetLanguage(4);
    EXPECT_EQ(2u, place.number) << "the user's language";

    // Stepping stays inside the group.
    MDB_place_type single = Place(MDB_PLACE_CITY, 4);
    EXPECT_EQ(MDB_NONE, MDB_place_step(&area, &single, 1));
    EXPECT_EQ(4u, single.number);
    // City 4 follows in the table, yet the step fails because city 3 closes its group. With 1 the
    // next call goes to the group's first member, and with 0 to its last, so the number runs 3, 1,
    // 3.
    MDB_place_type last = Place(MDB_PLACE_CITY, 3);
    EXPECT_EQ(MDB_NONE, MDB_place_step(&area, &last, 1));
    ASSERT_EQ(MDB_OK, MDB_place_first_of_group(&area, &last, 1));
    EXPECT_EQ(1u, last.number);
    ASSERT_EQ(MDB_OK, MDB_place_first_of_group(&area, &last, 0));
    EXPECT_EQ(3u, last.number);

    std::uint32_t point = 0;
    std::uint32_t label = 0;
    std::uint32_t region = 0;
    std::uint32_t country = 0;
    // Each level is switched to language 7 on its own: city 2 becomes city 3 (102), region 1
    // becomes region 3 (202), and country 2 becomes country 3 (302).
    ASSERT_EQ(MDB_OK, MDB_place_resolve_city(&area, 2, &point, &label, &region, &country, 7));
    EXPECT_EQ(102u, label);
    EXPECT_EQ(MDB_NO_LABEL, point);
    EXPECT_EQ(202u, region);
    EXPECT_EQ(302u, country);

    // City names: in the city's own language, or in the user's.
    MDB_city_request_type request;
    request.city = 2;
    // With 0 the language comes from the city itself: city 2 is in language 2, so its region and
    // country are named in language 2 too.
    ASSERT_EQ(MDB_OK, MDB_city_names(&area, &request, 0));
    EXPECT_EQ(101u, request.label);
    EXPECT_EQ(201u, request.region_label);
    EXPECT_EQ(301u, request.country_label);
    ASSERT_EQ(MDB_OK, MDB_city_names(&area, &request, 1));
    EXPECT_EQ(100u, request.label);
    EXPECT_EQ(200u, request.region_label);
    request.city = 4;
    ASSERT_EQ(MDB_OK, MDB_city_names(&area, &request, 1));
    EXPECT_EQ(150u, request.label);
    // The request still held 200 from the call before, so a city without a region must have this
    // field reset.
    EXPECT_EQ(0u, request.region_label);
    EXPECT_EQ(301u, request.country_label);
}

TEST_F(PlacesTest, SectionNineRecordsCountTheirRange) {
    LabelFile_t lbl(9);
    mpl::test::ByteWriter_t nine;
    // Three records, each a 24-bit label word and a 24-bit first number. Bit 0x400000 lies above
    // the label bits and must not show up in the label, which reads as 55.
    nine.U24(0x400000 | 55).U24(1).U24(66).U24(4).U24(77).U24(10);
    LblSection_t section9;
    section9.record_size = 6;
    section9.size = 18;
    lbl.SetSection(9, section9, nine.Get());
    LblSection_t section11;
    section11.record_size = 2;
    // 24 bytes at 2 per record make 12 records. That total closes the last range of section 9,
    // which has no next record to end it.
    section11.size = 24;
    lbl.SetSection(11, section11, mpl::test::Bytes_t(24, 0));
    Open(lbl);
    MDB_lbl9_record_type record;
    record.number = 1;
    ASSERT_EQ(MDB_OK, MDB_lbl9_read_record(&area, &record));
    EXPECT_EQ(55u, record.label);
    EXPECT_EQ(1u, record.first);
    // The range ends where the next record's begins: 4 - 1 = 3.
    EXPECT_EQ(3, record.count);
    record.number = 3;
    ASSERT_EQ(MDB_OK, MDB_lbl9_read_record(&area, &record));
    EXPECT_EQ(10u, record.first);
    EXPECT_EQ(3, record.count) << "12 records of section 11 from the 10th";
    record.number = 4;
    EXPECT_EQ(MDB_NONE, MDB_lbl9_read_record(&area, &record));
}

// A city given by a point takes the point's label, or its properties'.
TEST(CityPointTest, CitiesGivenByAPointAreNamedByIt) {
    using namespace mdb::test;
    mpl::test::ObjectMap_t map;
    mpl::test::Subdivision_t sub;
    sub.centre = Coord_t{0x01000000, 0x02000000};
    sub.points.push_back(Point(0x08, 44, Near(sub.centre, 1, 1)));
    sub.points.push_back(Point(0x08, 3, Near(sub.centre, 2, 2)));
    // With this set, the 3 given as the point's label is the number of a properties record, and
    // the real label has to be fetched from section 6.
    sub.points[1].properties_ref = true;
    // The level has 24 coordinate bits, which matches the 256-unit grid that Near uses by default.
    map.levels = {mpl::test::ObjectLevel_t{0, 24, {sub}}};
    const mpl::test::BuiltObjectMap_t built = mpl::test::BuildObjectMap(map);

    LabelFile_t lbl(9);
    CityRecord_t first;
    first.point = {{1, 1}};
    CityRecord_t second;
    second.point = {{1, 2}};
    lbl.SetCities({first, second}, false);
    // Properties record 3 at 3 << 2 in section 6.
    mpl::test::Bytes_t six(16, 0);
    // Low byte first, these make 0xC54321. Only the lower 22 bits are the label, so the top two
    // bits of 0xC5 drop out and 0x054321 remains.
    six[12] = 0x21;
    six[13] = 0x43;
    six[14] = 0xC5;
    LblSection_t section6;
    section6.size = 16;
    section6.words[0] = 2;
    lbl.SetSection(6, section6, six);

    mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t());
    mpl::test::AddObjectMap(*database, "00001234", built);
    // The label file must share the map's name and be in the database before MDB_open_map, since
    // the cities come from it and their points from the object map.
    database->Add(L"00001234.LBL", lbl.Build());
    MDB_work_area_tag_type area;
    ASSERT_EQ(MDB_OK, MDB_open_map(&area, "00001234", nullptr, mpl::test::ImageOf(database)));
    MDB_city_request_type request;
    request.city = 1;
    EXPECT_EQ(MDB_OK, MDB_city_names(&area, &request, 0));
    EXPECT_EQ(44u, request.label);
    EXPECT_EQ(1u << 16 | 1u, request.point);
    request.city = 2;
    EXPECT_EQ(MDB_OK, MDB_city_names(&area, &request, 0));
    EXPECT_EQ(0x054321u, request.label);
    std::uint32_t label = 0;
    // Record 4 would start at 4 << 2 = 16, just past the 16 bytes of section 6, so there is no
    // label to return.
    EXPECT_EQ(MDB_NONE, MDB_lbl_point_label(&area, 4, &label));
    EXPECT_EQ(MDB_NONE, MDB_lbl_point_label(&area, MDB_NO_LABEL, &label));
    // This test has no fixture to close the area for it.
    MDB_close_map(&area);
}

}  // namespace
