/*
 * Builds three small maps that hold the same labels, and an index over them that refers to those
 * labels. ExampleNamedMapSet builds the maps' files first, which also records each text's label
 * offset, and then fills the index, which looks those offsets up. The index's rows refer to maps
 * and to one another by numbers from 1. AddNamedMaps puts the files into a database and leaves the
 * index in the set.
 */
#include "MPL_NamedSetFixture.h"

#include "GLO_String.h"
#include "MPL_LabelFixture.h"

#include <cstdio>
#include <cstring>
#include <tuple>

namespace mpl::test {

namespace {

// The order fixes each text's offset, both in the maps' label data and in the index's strings.
const char* const kNamedSetTexts[] = {"Cafe",  "Bar",   "Inn",   "Aachen", "Bonn",  "Celle", "Main",
                                      "Oak",   "Elm",   "North", "East",   "Alpha", "Beta"};

std::string MapFileName(std::uint32_t id, Section_t section) {
    // A 32-bit id has at most ten digits, so the buffer is large enough; id 42 gives 00000042
    // before the extension.
    char name[16];
    std::snprintf(name, sizeof name, "%08u", id);
    return name + std::string(Extension(section));
}

// Every map holds the same texts in the same order, so a text has one label
// offset in all of them.
void AddNamedSetMap(NamedMapSet_t& set, std::uint32_t id) {
    LabelFile_t lbl(9);
    for (const char* text : kNamedSetTexts) set.labels[text] = lbl.OffsetOf(lbl.AddText(text));
    // Must follow the texts, since the records hold their label offsets. Region 1 is North in
    // country 1, Alpha, and region 2 is East in country 2, Beta.
    lbl.SetCountries({CountryRecord_t{set.labels["Alpha"], {}, 0}, CountryRecord_t{set.labels["Beta"], {}, 0}}, false);
    lbl.SetRegions({RegionRecord_t{1, set.labels["North"], {}}, RegionRecord_t{2, set.labels["East"], {}}}, false);
    Map_t map;
    map.tre.map_id = id;
    map.built[Section_t::Lbl] = [lbl](std::uint32_t base) { return lbl.Build(base); };
    for (auto& [section, bytes] : BuildSubfiles(map)) set.files[MapFileName(id, section)] = std::move(bytes);
}

// The rows below name maps 1 to 3, so set.ids must already hold three ids, and set.labels must be
// filled or the lookup throws.
void AddNamedSetIndex(NamedMapSet_t& set, bool coded) {
    TrimIndex_t& index = set.index;
    for (std::uint32_t id : set.ids) {
        MdrMapLists_t map;
        map.id = id;
        index.maps.push_back(map);
    }
    Mdr_t& x = index.mdr;
    std::map<std::string, std::uint32_t> s;
    x.code_strings = coded;
    // The leading zero keeps offset 0 as an empty string: Cafe starts at 1 and, with its own zero,
    // ends at 5, so Bar starts at 6.
    x.strings.push_back(0);
    for (const char* text : kNamedSetTexts) {
        s[text] = static_cast<std::uint32_t>(x.strings.size());
        x.strings.insert(x.strings.end(), text, text + std::strlen(text) + 1);
    }
    for (std::uint16_t m = 1; m <= 3; ++m) {
        x.region_names.push_back({m, 1, 1, s["North"]});
        x.region_names.push_back({m, 2, 2, s["East"]});
        x.country_names.push_back({m, 0, 1, s["Alpha"]});
        x.country_names.push_back({m, 0, 2, s["Beta"]});
    }
    const auto label = [&set](const char* text) { return set.labels.at(text); };
    x.region_maps = {{1, 1, 1, label("North")}, {2, 1, 1, label("North")}, {3, 1, 1, label("North")},
                     {2, 2, 2, label("East")},  {3, 2, 2, label("East")}};
    // Each place holds its first row in region_maps, counted from 1: North has rows 1 to 3 and
    // East starts at 4. The countries follow the same pattern.
    x.regions = {MdrPlace_t{1}, MdrPlace_t{4}};
    x.country_maps = {{1, 0, 1, label("Alpha")}, {2, 0, 1, label("Alpha")}, {3, 0, 1, label("Alpha")},
                      {2, 0, 2, label("Beta")},  {3, 0, 2, label("Beta")}};
    x.countries = {MdrPlace_t{1}, MdrPlace_t{4}};
    // Cities in North, East and North; points in North, Beta and East.
    x.city_flags = 0x4 | 0x8;
    const std::tuple<std::uint32_t, const char*, std::uint32_t> cities[] = {
        {1, "Aachen", 1}, {2, "Bonn", 2}, {3, "Celle", 1}};
    for (const auto& [map, name, place] : cities) {
        x.cities.push_back({map, 1, label(name), place, s[name]});
        // The size after the push is the new row's number from 1, so Bonn is row 2 and goes into
        // map 2's list.
        index.maps[map - 1].lists[3].push_back(static_cast<std::uint32_t>(x.cities.size()));
    }
    x.street_flags = 0x1;
    const std::pair<std::uint32_t, const char*> streets[] = {{1, "Main"}, {3, "Main"}, {2, "Oak"}, {3, "Elm"}};
    for (const auto& [map, name] : streets) {
        MdrStreet_t street;
        street.map = map;
        street.label = label(name);
        street.string = s[name];
        x.streets.push_back(street);
        index.maps[map - 1].lists[2].push_back(static_cast<std::uint32_t>(x.streets.size()));
    }
    // Streets by region: North's Main of maps 1 and 3, East's Oak and Elm.
    x.flags21 = 0x1;
    x.region_flags = 0x2;
    for (const std::uint32_t street : {1u, 2u, 3u, 4u}) {
        x.streets21.push_back(x.streets[street - 1]);
        index.maps[x.streets[street - 1].map - 1].lists[6].push_back(static_cast<std::uint32_t>(x.streets21.size()));
    }
    // First rows in streets21, which must stay grouped by region: rows 1 and 2 are North's, 3 and
    // 4 East's.
    x.regions[0].first_street = 1;
    x.regions[1].first_street = 3;
    x.point_flags = 0x1 | 0x2;
    // Bit 14 marks a country number, so 0x4002 places Bar in country 2, Beta; the other two are
    // region numbers.
    const std::tuple<std::uint32_t, const char*, std::uint32_t> points[] = {
        {1, "Cafe", 1}, {2, "Bar", 0x4002}, {3, "Inn", 2}};
    for (const auto& [map, name, place] : points) {
        MdrPoint_t point;
        point.map = map;
        point.point_index = static_cast<std::uint32_t>(x.points.size() + 1);
        point.label = label(name);
        point.place = place;
        point.string = s[name];
        x.points.push_back(point);
        index.maps[map - 1].lists[0].push_back(static_cast<std::uint32_t>(x.points.size()));
    }
}

}  // namespace

NamedMapSet_t ExampleNamedMapSet(std::uint32_t first_id, bool coded) {
    NamedMapSet_t set;
    for (std::uint32_t m = 0; m < 3; ++m) {
        set.ids.push_back(first_id + m);
        AddNamedSetMap(set, first_id + m);
    }
    AddNamedSetIndex(set, coded);
    return set;
}

void AddNamedMaps(MapsDatabase_t& database, const NamedMapSet_t& set) {
    for (const auto& [name, bytes] : set.files) {
        database.Add(glo::CStringToWide(name.c_str(), glo::AsciiCodePage), bytes);
    }
}

}  // namespace mpl::test
