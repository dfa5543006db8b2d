// The city pass (section 5) and the postal code pass (section 6), and the
// points' city references through the cities' new numbers.

#include "MDR_TestSupport.h"

#include <functional>
#include <string>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::MdrCity_t;
using mpl::test::MdrPoint_t;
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

// Five cities of maps 1, 2 and 3 with place and name; the third stands for
// the same place as the first (its name is the same string).
TrimIndex_t CityIndex() {
    TrimIndex_t index = ExampleTrimIndex();
    index.mdr.city_flags = 0x4 | 0x8;
    const std::uint32_t aachen = AddName(index, "Aachen");
    index.mdr.cities = {
        MdrCity_t{1, 1, 0x100, 0, aachen},
        MdrCity_t{2, 1, 0x200, 0, AddName(index, "Berlin")},
        MdrCity_t{3, 2, 0x300, 0, aachen},
        MdrCity_t{1, 2, 0x400, 0, AddName(index, "Aalen")},
        MdrCity_t{3, 3, 0x500, 0, AddName(index, "Zwickau")},
    };
    index.maps[0].lists[3] = {1, 4};
    index.maps[1].lists[3] = {2};
    index.maps[2].lists[3] = {3, 5};
    return index;
}

TEST(CitiesTest, KeptCitiesMarkTheirPlaceGroupsAndShareNamePrefixes) {
    Trim_t trim(BuildTrimIndex(CityIndex()));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    // Map, city number, label with bit 23 on the first of each place.
    EXPECT_EQ(Bytes_t({1, 1, 0x00, 0x01, 0x80, 2, 2, 0x00, 0x03, 0x00, 1, 2, 0x00, 0x04, 0x80, 2, 3, 0x00, 0x05, 0x80}),
              Section(out, 85));
    EXPECT_EQ(5u, Le16(out, 93));
    // No place, no name and no section 20 reference is written; bit 4 and
    // the prefix group (the first of section 17) are.
    EXPECT_EQ(0x10u | (1u << 5), Le32(out, 95));
    const std::uint16_t flags = MakeGroupFlags(4, 2, 2);
    const std::uint32_t h = ((flags >> 3) & 31) + 2;
    const Bytes_t group17 = {static_cast<std::uint8_t>((2 * h + 2) * 2 + 1), static_cast<std::uint8_t>(flags),
                             static_cast<std::uint8_t>(flags >> 8), 'A', 'a', 1, 'Z', 'w', 4};
    EXPECT_EQ(group17, Section(out, 246));
    ASSERT_TRUE(trim.ResultOpens());
    EXPECT_EQ(4u, trim.Result().sections[5].count);
}

TEST(CitiesTest, PointsReferToTheirCitiesByTheCitiesNewNumbers) {
    TrimIndex_t index = CityIndex();
    index.mdr.point_flags = 0x1 | 0x10;
    // Points of map 1 in cities 4 and 1, of map 3 in city 3, and one whose
    // place is no city.
    const std::pair<std::uint32_t, std::uint32_t> points[] = {{1, 0x8004}, {3, 0x8003}, {1, 0x8001}, {1, 0x0042}};
    for (std::uint32_t i = 0; i < std::size(points); ++i) {
        MdrPoint_t point;
        point.map = points[i].first;
        point.place = points[i].second;
        index.mdr.points.push_back(point);
        index.maps[point.map - 1].lists[0].push_back(i + 1);
    }
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001, 5003});
    ASSERT_TRUE(trim.ResultOpens());
    // Kept in source order: points 1, 2, 3 and 4 (the second of map 3);
    // cities 4, 3 and 1 are now 3, 2 and 1.
    std::vector<std::uint32_t> places;
    for (std::uint32_t n = 1; n <= 4; ++n) {
        MDB_mdr11_record_type record;
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&trim.Result(), &record, n, 0));
        places.push_back(record.place);
    }
    EXPECT_EQ(std::vector<std::uint32_t>({0x8003, 0x8002, 0x8001, 0x0042}), places);
}

TEST(CitiesTest, StreetsByCityFollowTheirCitiesPlaceGroups) {
    TrimIndex_t index = CityIndex();
    index.mdr.city_flags |= 0x100;
    // Streets of Aachen (cities 1 and 3), Berlin, Aalen and Zwickau.
    const std::uint32_t elm = AddName(index, "Elm");
    const std::uint32_t maps[] = {1, 3, 2, 1, 1, 3};
    for (std::uint32_t r = 1; r <= 6; ++r) {
        mpl::test::MdrStreet_t street;
        street.map = maps[r - 1];
        street.label = 0x10 * r;
        street.string = r == 3 ? AddName(index, "Oak") : r == 5 ? AddName(index, "Fir") : elm;
        index.mdr.streets20.push_back(street);
        index.maps[street.map - 1].lists[5].push_back(r);
    }
    index.mdr.flags20 = 0x1;
    const std::uint32_t starts[] = {1, 3, 1, 4, 6};
    for (std::size_t c = 0; c < 5; ++c) index.mdr.cities[c].streets = starts[c];
    // Section 7 gives the name-part width: one street.
    index.mdr.street_flags = 0x1;
    mpl::test::MdrStreet_t street;
    street.string = elm;
    index.mdr.streets = {street};
    index.maps[0].lists[2] = {1};
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    // Cities now refer to the kept streets' new numbers.
    EXPECT_EQ(Bytes_t({1, 1, 0, 1, 0x80, 1, 2, 2, 0, 3, 0, 1, 1, 2, 0, 4, 0x80, 3, 2, 3, 0, 5, 0x80, 5}),
              Section(out, 85));
    // A place's first street and a new name carry the mark; the first of
    // each name group its value's bit 0.
    EXPECT_EQ(Bytes_t({1, 0x10, 0, 0x80, 1, 2, 0x20, 0, 0, 0, 1, 0x40, 0, 0x80, 1, 1, 0x50, 0, 0x80, 1, 2, 0x60, 0,
                       0x80, 1}),
              Section(out, 286));
    // Width and split copied from section 7, bit 1; no prefix group.
    EXPECT_EQ(0x2u | (1u << 3) | (1u << 6), Le32(out, 296));
    EXPECT_EQ(5u, Le16(out, 294));
    ASSERT_TRUE(trim.ResultOpens());
    EXPECT_EQ(5u, trim.Result().sections[20].count);
}

TEST(CitiesTest, PostalCodesKeepMapAndCodeOnly) {
    TrimIndex_t index = ExampleTrimIndex();
    index.mdr.postal_flags = 0x4 | 1;
    index.mdr.strings = {'X', 0};
    index.mdr.postals = {{1, 0x1234, 0}, {2, 0x2222, 0}, {3, 0x0303, 0}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        index.maps[i].lists[4] = {i + 1};
    }
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001, 5003});
    EXPECT_EQ(Bytes_t({1, 0x34, 0x12, 2, 0x03, 0x03}), Section(trim.output, 99));
    EXPECT_EQ(3u, Le16(trim.output, 107));
    EXPECT_EQ(1u, Le32(trim.output, 109));
}

TEST(CitiesTest, DamagedCitiesAndPostalCodesAreRefused) {
    const std::function<void(TrimIndex_t&)> damages[] = {
        // A city's name past the string section.
        [](TrimIndex_t& i) { i.mdr.cities[2].string = 0xFFFF; },
        // A map's list naming a city of another map.
        [](TrimIndex_t& i) { i.maps[0].lists[3].push_back(2); },
        // Postal code records longer than their fields can be.
        [](TrimIndex_t& i) {
            i.mdr.raw[6].record_size = 13;
            i.mdr.raw[6].flags = 1;
            i.mdr.raw[6].data = Bytes_t(13, 1);
            i.maps[0].lists[4] = {1};
        },
    };
    for (std::size_t d = 0; d < std::size(damages); ++d) {
        SCOPED_TRACE(d);
        TrimIndex_t index = CityIndex();
        damages[d](index);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001, 5003}, nullptr, nullptr), Exception_t);
    }
}

}  // namespace
