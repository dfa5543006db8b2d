// The second-version place-level indexes: each section given as records of
// the fixture builder, each name once in the string section.

#include "MPL_TrimFixtureV2.h"

#include "MPL_LabelFixture.h"
#include "MPL_MapFixture.h"

#include <cstdio>
#include <map>

namespace mpl::test {

namespace {

std::uint32_t AddString(Mdr_t& m, const std::string& text) {
    // Offset 0 names nothing: a place key of 0 is no place.
    if (m.strings.empty()) m.strings.push_back(0);
    const auto at = static_cast<std::uint32_t>(m.strings.size());
    m.strings.insert(m.strings.end(), text.begin(), text.end());
    m.strings.push_back(0);
    return at;
}

// What both levels share: five cities, one per map 1 to 5, each with the
// streets of its map through section 20 references, and four points: three
// of the first type group (maps 1, 2, 3), one of the second (map 1).
void AddCitiesAndPoints(TrimIndex_t& index, V2Names_t& names, bool countries) {
    Mdr_t& m = index.mdr;
    // Streets: map 1 two, maps 2 to 5 one each, sorted by place, then name.
    names.streets = {"HIGH STREET", "MAIN STREET", "MILL ROAD", "CHURCH LANE", "STATION ROAD", "LAKE ROAD"};
    const std::uint32_t streetMaps[] = {1, 1, 2, 3, 4, 5};
    std::vector<MdrStreet_t>& streets = countries ? m.streets22 : m.streets21;
    for (std::size_t i = 0; i < names.streets.size(); ++i) {
        MdrStreet_t street;
        street.map = streetMaps[i];
        street.label = 0x100 + static_cast<std::uint32_t>(i);
        street.string = AddString(m, names.streets[i]);
        streets.push_back(street);
        // Section 7 holds every street once more, for the street pass.
        m.streets.push_back(street);
        index.maps[streetMaps[i] - 1].lists[2].push_back(static_cast<std::uint32_t>(i + 1));
        index.maps[streetMaps[i] - 1].lists[countries ? 7 : 6].push_back(static_cast<std::uint32_t>(i + 1));
        // Section 20: one reference to each place street, in the same order.
        MdrStreet_t reference;
        reference.map = streetMaps[i];
        reference.referenced = static_cast<std::uint32_t>(i + 1);
        m.streets20.push_back(reference);
        index.maps[streetMaps[i] - 1].lists[5].push_back(static_cast<std::uint32_t>(i + 1));
    }
    (countries ? m.flags22 : m.flags21) = 0x1;
    // A second-version index carries its name-part values (1 byte) in section 7.
    m.street_flags = 0x1 | (1u << 6);
    m.flags20 = 0x20000;
    m.reference_size20 = 1;

    names.cities = {"PARIS", "LYON", "BRUXELLES", "GENT", "GENEVE"};
    const std::uint32_t firstStreet[] = {1, 3, 4, 5, 6};
    // Country or state numbers of the maps' name records: 1, 1, 2, 2, 3.
    const std::uint16_t place[] = {1, 1, 2, 2, 3};
    m.city_flags = 0x4 | 0x8 | 0x100 | 0x1000;
    for (std::uint32_t i = 0; i < 5; ++i) {
        MdrCity_t city;
        city.map = i + 1;
        city.city = i + 1;
        city.label = 0x800000 | (0x200 + i);
        city.place = countries ? place[i] | 0x4000u : place[i];
        city.string = AddString(m, names.cities[i]);
        city.streets = firstStreet[i];
        city.flag_byte = 0x80 | static_cast<std::uint8_t>(i);
        m.cities.push_back(city);
        index.maps[i].lists[3].push_back(i + 1);
    }

    names.points = {"CAFE", "CAFE", "MUSEE", "GARE"};
    m.point_flags = 0x2 | 0x800 | (1u << 14);
    const std::uint32_t pointMaps[] = {1, 2, 3, 1};
    for (std::uint32_t i = 0; i < 4; ++i) {
        MdrPoint_t point;
        point.map = pointMaps[i];
        point.point_index = i + 1;
        point.subdivision = 7;
        point.string = AddString(m, names.points[i]);
        // The first point's label goes through section 34.
        point.label = i == 0 ? 0x400001u : 0x300u + i;
        m.points.push_back(point);
        m.types10.push_back({static_cast<std::uint8_t>(i == 1 ? 2 : 1), i + 1});
        index.maps[pointMaps[i] - 1].lists[0].push_back(i + 1);
        index.maps[pointMaps[i] - 1].lists[1].push_back(i + 1);
    }
    m.labels34 = {{0x123, 0x40}};
    m.types9 = {{1, 1}, {2, 4}};
    m.types9_record_size = 2;

    // Name filters and a delimiter text of the source's own, which a trim
    // replaces by those of the kept names: the filters' descriptors (offset,
    // size, bit count - 1) point at the header's first 16 bytes.
    m.filters = {{{0, 16, 4}, {0, 16, 4}, {0, 16, 4}}};
    m.delimiter = std::string(" ,;-/'.()");
}

}  // namespace

TrimIndex_t ExampleTrimIndexV2Countries(V2Names_t* out) {
    TrimIndex_t index = ExampleTrimIndexV2();
    V2Names_t names;
    Mdr_t& m = index.mdr;
    names.places = {"FRANCE", "BELGIQUE", "SUISSE"};
    std::uint32_t strings[3];
    for (std::uint32_t i = 0; i < 3; ++i) strings[i] = AddString(m, names.places[i]);
    // Maps 1 to 5 name their country with the numbers 1, 1, 2, 2, 3.
    const std::uint16_t country[] = {1, 1, 2, 2, 3};
    for (std::uint32_t i = 0; i < 5; ++i) {
        m.country_names.push_back({i + 1, 0, country[i], strings[country[i] - 1]});
        m.country_maps.push_back({i + 1, 0, country[i], 0x500 + i});
    }
    const std::uint32_t firstPerMap[] = {1, 3, 5};
    const std::uint32_t firstStreet[] = {1, 4, 6};
    for (std::uint32_t i = 0; i < 3; ++i) {
        MdrPlace_t place;
        place.first_per_map = firstPerMap[i];
        place.string = strings[i];
        place.first_street = firstStreet[i];
        place.flag_byte = static_cast<std::uint8_t>(0x80 | i);
        m.countries.push_back(place);
    }
    m.country_flags = 0x1 | 0x2 | 0x80;
    m.groups43 = {{1, 3}, {2, 1}};
    AddCitiesAndPoints(index, names, true);
    if (out != nullptr) *out = names;
    return index;
}

TrimIndex_t ExampleTrimIndexV2States(V2Names_t* out) {
    TrimIndex_t index = ExampleTrimIndexV2();
    V2Names_t names;
    Mdr_t& m = index.mdr;
    // States are the place level: no countries of their own.
    m.raw.erase(21);
    m.raw[22] = MdrRaw_t{0, 0x800, {}, 0, {}, 0};
    names.places = {"BAVARIA", "SAXONY", "TYROL"};
    names.countries = {"GERMANY", "AUSTRIA"};
    std::uint32_t strings[3], countryStrings[2];
    for (std::uint32_t i = 0; i < 3; ++i) strings[i] = AddString(m, names.places[i]);
    for (std::uint32_t i = 0; i < 2; ++i) countryStrings[i] = AddString(m, names.countries[i]);
    const std::uint16_t region[] = {1, 1, 2, 2, 3};
    const std::uint16_t country[] = {1, 1, 1, 1, 2};
    for (std::uint32_t i = 0; i < 5; ++i) {
        m.region_names.push_back({i + 1, region[i], country[i], strings[region[i] - 1]});
        m.region_maps.push_back({i + 1, region[i], country[i], 0x500 + i});
        // Names of the countries the maps' states lie in.
        m.country_names.push_back({i + 1, 0, country[i], countryStrings[country[i] - 1]});
    }
    const std::uint32_t firstPerMap[] = {1, 3, 5};
    const std::uint32_t firstStreet[] = {1, 4, 6};
    for (std::uint32_t i = 0; i < 3; ++i) {
        MdrPlace_t place;
        place.first_per_map = firstPerMap[i];
        place.string = strings[i];
        place.first_street = firstStreet[i];
        place.flag_byte = static_cast<std::uint8_t>(0x80 | i);
        m.regions.push_back(place);
    }
    m.region_flags = 0x1 | 0x2 | 0x40;
    AddCitiesAndPoints(index, names, false);
    if (out != nullptr) *out = names;
    return index;
}

MapsDatabaseRef_t LabelTrimIndexV2(TrimIndex_t& index, const V2Names_t& names) {
    MapsDatabaseRef_t database(new MapsDatabase_t(false));
    std::map<std::string, std::uint32_t> offsets;
    for (const MdrMapLists_t& lists : index.maps) {
        LabelFile_t lbl(9);
        for (const auto* texts : {&names.places, &names.countries, &names.cities, &names.streets, &names.points}) {
            for (const std::string& text : *texts) offsets[text] = lbl.OffsetOf(lbl.AddText(text));
        }
        Map_t map;
        map.tre.map_id = lists.id;
        map.built[Section_t::Lbl] = [lbl](std::uint32_t base) { return lbl.Build(base); };
        char name[16];
        std::snprintf(name, sizeof name, "%08u", lists.id);
        AddMap(*database, name, map);
    }
    Mdr_t& m = index.mdr;
    for (auto* streets : {&m.streets, &m.streets21, &m.streets22}) {
        for (std::size_t i = 0; i < streets->size(); ++i) (*streets)[i].label = offsets.at(names.streets[i]);
    }
    for (std::size_t i = 0; i < m.cities.size(); ++i) {
        m.cities[i].label = (m.cities[i].label & 0x800000) | offsets.at(names.cities[i]);
    }
    // The first point's label goes through section 34.
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        std::uint32_t& label = (m.points[i].label & 0x400000) != 0 ? m.labels34.at(0).label : m.points[i].label;
        label = offsets.at(names.points[i]);
    }
    for (auto* perMap : {&m.region_maps, &m.country_maps}) {
        for (MdrPlaceName_t& place : *perMap) {
            place.text = offsets.at(names.places.at(perMap == &m.region_maps ? place.region - 1 : place.country - 1));
        }
    }
    return database;
}

}  // namespace mpl::test
