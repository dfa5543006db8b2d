// The second version's place level, cities and points: each pass run over
// the place-level fixtures with the context the pass before it leaves, and
// its output decoded here field by field; the name filters checked against
// the fixture's names with the filter's rules worked out here.

#include "MDR_SecondVersion.h"
#include "MDR_TestSupport.h"
#include "MPL_TrimFixtureV2.h"

#include <map>
#include <set>
#include <tuple>
#include <type_traits>
#include <string>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::TrimIndex_t;
using mpl::test::V2Names_t;

// ------------------------------------------------------ the filter's rules

std::uint32_t Djb2(const std::string& text, std::uint32_t mask) {
    std::uint32_t h = 5381;
    for (unsigned char c : text) h = h * 33 + c;
    return h & mask;
}

// The whole-name cell of a name: the XOR of its words' hashes.
std::uint32_t WholeCell(const std::string& name, std::uint32_t mask) {
    std::uint32_t acc = 0;
    std::string word;
    for (char c : name + ',') {
        if (std::string(",\x20-'/.&\\\"").find(c) != std::string::npos) {
            if (!word.empty()) acc ^= Djb2(word, mask);
            word.clear();
        } else {
            word += c;
        }
    }
    return acc;
}

std::uint8_t CellAt(const Bytes_t& cells, std::uint32_t h) {
    const std::uint8_t byte = cells.at(h >> 1);
    return (h & 1) == 0 ? byte >> 4 : byte & 0xF;
}

// The bytes at an offset of the output.
Bytes_t Span(const Bytes_t& out, std::uint32_t offset, std::uint32_t size) {
    return Bytes_t(out.begin() + offset, out.begin() + offset + size);
}

TEST(V2RoutinesTest, BitCountsAndPrefixWords) {
    const std::pair<std::uint32_t, unsigned> bits[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {256, 8}, {257, 9}};
    for (const auto& [n, expected] : bits) {
        EXPECT_EQ(expected, BitsForCount(n)) << n;
    }
    EXPECT_EQ(0x021B, PlacePrefixWord(3, 2));
    EXPECT_EQ(0, PlacePrefixWord(0, 2));
    EXPECT_EQ(0x0101 | 0 << 1 | 1 << 3, PlacePrefixWord(2, 1));
}

// ------------------------------------------------- the country level

// Maps of the fixture's countries, streets (section 22) and cities.
const std::vector<std::vector<std::uint32_t>> kCountryMaps = {{1, 2}, {3, 4}, {5}};
const std::uint32_t kStreetMaps[] = {1, 1, 2, 3, 4, 5};
const std::uint32_t kCountryStreets[][2] = {{1, 3}, {4, 5}, {6, 6}};

bool Kept(const std::set<std::uint32_t>& maps, std::uint32_t map) { return maps.count(map) != 0; }

// A trimmer over a place-level fixture with the context the second
// version's pass has when its city step begins: the kept places as the
// collection leaves them, the streets by place written, the places
// renumbered and given their prefix data.
class PlaceLevel_t {
public:
    PlaceLevel_t(const Selection_t& selection, bool countries)
        : countries(countries),
          index(countries ? mpl::test::ExampleTrimIndexV2Countries(&names) : mpl::test::ExampleTrimIndexV2States(&names)),
          trim(BuildTrimIndex(index)),
          t(trim.trimmer) {
        for (std::uint32_t id : selection) maps.insert(id - 5000);
        t.EstimateSize(selection);
        path = trim.Folder().Path() / "V2";
        TestAccess_t::OpenOutput(t, path);
        // As the header's preparation leaves them: no filters and no
        // delimiter text of the source's.
        for (std::size_t at = 668; at < 708; ++at) TestAccess_t::NewHeader(t).at(at) = 0;
        auto list = [] { return std::make_unique<std::vector<std::uint32_t>>(); };
        Temporaries_t& temp = TestAccess_t::Temporaries(t);
        temp.b = list();
        temp.f = list();
        temp.g = list();
        if (countries) {
            temp.d = std::make_unique<std::multimap<std::uint32_t, std::uint32_t>>();
            temp.m = list();
            temp.n = list();
            temp.o = list();
            temp.p = list();
        } else {
            temp.i = list();
            temp.j = list();
            temp.h = list();
            temp.e = std::make_unique<std::multimap<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>>();
            temp.l = std::make_unique<std::remove_reference_t<decltype(*temp.l)>>();
        }
        std::vector<std::uint32_t>& perMap = countries ? *temp.m : *temp.i;
        std::vector<std::uint32_t>& kept = countries ? *temp.n : *temp.j;
        std::vector<PlaceRecord_t>& places = TestAccess_t::Places(t);
        for (std::uint32_t n = 1; n <= 5; ++n) {
            if (Kept(maps, n)) perMap.push_back(n);
        }
        const std::vector<mpl::test::MdrPlace_t>& source = countries ? index.mdr.countries : index.mdr.regions;
        for (std::uint32_t c = 0; c < 3; ++c) {
            if (!Kept(maps, kCountryMaps[c].front()) && !Kept(maps, kCountryMaps[c].back())) continue;
            PlaceRecord_t place;
            place.source_number = c + 1;
            place.region_key = countries ? 0xFFFFFFFFu : source[c].string;
            // The states' countries: GERMANY for the first two, AUSTRIA.
            place.country_key = countries ? source[c].string : index.mdr.country_names[c == 2 ? 4 : 0].text;
            place.first_street = kCountryStreets[c][0];
            place.street_count = kCountryStreets[c][1] - kCountryStreets[c][0] + 1;
            place.flag_byte = static_cast<std::uint8_t>(0x80 | c);
            places.push_back(place);
            kept.push_back(c + 1);
            temp.f->push_back(place.first_street);
        }
        // Section 7 first: its name-part width is the place streets' too.
        temp.a = list();
        position = t.WriteStreets(0, 2);
        position += t.WriteStreets(position, countries ? 7 : 6);
        temp.t = list();
        temp.r = list();
        temp.q = list();
        if (countries) {
            t.RenumberCountryPlaces();
        } else {
            t.RenumberStatePlaces();
        }
        prefixes = t.BuildStreetPrefixes();
    }

    // Runs the city step, the state or country step and the country pairs.
    void Run() {
        section20 = t.WriteV2Cities(position, section5);
        at24 = End(position + section20 + section5);
        std::tie(perMap, global) = countries ? t.WriteV2Countries(at24) : t.WriteV2States(at24);
        at43 = End(at24 + perMap + global);
        if (countries) pairs = t.WriteCountryPairs(at43);
        TestAccess_t::Commit(t);
        out = ReadFile(path);
    }

    // Where the output goes on after a step that may have written filters
    // and the delimiter text behind its sections.
    std::uint32_t End(std::uint32_t sections) const {
        std::uint32_t end = sections;
        for (std::uint32_t descriptor : {668u, 680u, 692u}) {
            if (Header(descriptor + 4) != 0) end = std::max(end, Header(descriptor) + Header(descriptor + 4));
        }
        if (Header(704) != 0) end = std::max(end, Header(704) + 10);
        return end;
    }

    std::uint32_t Header(std::uint32_t offset, unsigned bytes = 4) const {
        const Header_t& h = TestAccess_t::NewHeader(t);
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v |= std::uint32_t(h[offset + i]) << (8 * i);
        return v;
    }

    std::uint32_t NewMap(std::uint32_t map) const {
        return static_cast<std::uint32_t>(std::distance(maps.begin(), maps.find(map)) + 1);
    }

    bool countries;
    V2Names_t names;
    TrimIndex_t index;
    Trim_t trim;
    Trimmer_t& t;
    std::set<std::uint32_t> maps;
    std::filesystem::path path;
    std::uint32_t position = 0, prefixes = 0, section20 = 0, section5 = 0, perMap = 0, global = 0, pairs = 0;
    std::uint32_t at24 = 0, at43 = 0;
    Bytes_t out;
};

std::uint32_t Field(const Bytes_t& out, std::size_t& at, unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= std::uint32_t(out.at(at + i)) << (8 * i);
    at += width;
    return v;
}

unsigned Width(std::uint32_t value) { return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4; }

class CountryLevelTest : public ::testing::TestWithParam<Selection_t> {};

// The street prefix step: one section 17 group of the place level's kind
// (6 states, 7 countries) holding every kept place's prefix entries, whose
// sizes add up to the prefix data.
void ExpectStreetPrefixGroup(const PlaceLevel_t& level, bool countries) {
    const auto& places = TestAccess_t::Places(level.t);
    std::size_t entries = 0;
    std::uint32_t size = 0;
    for (const PlaceRecord_t& place : places) {
        EXPECT_EQ(size, place.prefix_offset);
        if (place.new_street_count != 0) {
            EXPECT_NE(0u, place.prefix_length);
            EXPECT_EQ(ReaderBytes(place.new_street_count - 1), place.prefix_index_width);
        }
        entries += place.prefix_entry_count;
        size += place.prefix_entry_count * (place.prefix_length + place.prefix_index_width);
    }
    EXPECT_EQ(size, level.prefixes);
    const auto& groups = TestAccess_t::Section17(level.t);
    if (entries == 0) {
        EXPECT_TRUE(groups.empty());
        return;
    }
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ(countries ? 7 : 6, groups[0].kind);
    EXPECT_EQ(0x8000u, groups[0].flags);
    EXPECT_EQ(1u, groups[0].second);
    EXPECT_EQ(entries, groups[0].entries.size());
}

TEST_P(CountryLevelTest, PlacesCitiesStreetListsAndFiltersFollowTheKeptMaps) {
    PlaceLevel_t level(GetParam(), true);
    ExpectStreetPrefixGroup(level, true);
    level.Run();
    const Bytes_t& out = level.out;
    const auto& places = TestAccess_t::Places(level.t);

    // Kept streets and each place's new range over them.
    std::vector<std::uint32_t> keptStreets;
    for (std::uint32_t s = 1; s <= 6; ++s) {
        if (Kept(level.maps, kStreetMaps[s - 1])) keptStreets.push_back(s);
    }
    auto newPosition = [&](std::uint32_t s) {
        return static_cast<std::uint32_t>(std::find(keptStreets.begin(), keptStreets.end(), s) - keptStreets.begin() + 1);
    };
    for (const PlaceRecord_t& place : places) {
        const std::uint32_t c = place.source_number - 1;
        std::vector<std::uint32_t> own;
        for (std::uint32_t s = kCountryStreets[c][0]; s <= kCountryStreets[c][1]; ++s) {
            if (Kept(level.maps, kStreetMaps[s - 1])) own.push_back(s);
        }
        EXPECT_EQ(own.size(), place.new_street_count) << c;
        EXPECT_EQ(own.empty() ? 0 : newPosition(own.front()), place.new_first_street) << c;
        if (!own.empty()) {
            EXPECT_EQ(BitsForCount(static_cast<std::uint32_t>(own.size())), place.street_count_bits);
        }
    }

    // Section 5: one record per kept city, its streets' offsets in section 20.
    const std::uint32_t cityFlags = level.Header(95);
    EXPECT_EQ(0x10u | 0xC00u | 0x1000u, cityFlags & ~0x1E0u);
    EXPECT_EQ(0x60000u, level.Header(296));
    const unsigned streetRefWidth = Width(level.section20);
    const unsigned placeWidth = Width(static_cast<std::uint32_t>(places.size()));
    const std::uint32_t firstStreet[] = {1, 3, 4, 5, 6};
    std::size_t at = level.position + level.section20;
    std::uint32_t keptCities = 0;
    for (std::uint32_t city = 1; city <= 5; ++city) {
        if (!Kept(level.maps, city)) continue;
        ++keptCities;
        EXPECT_EQ(level.NewMap(city), Field(out, at, 1));
        EXPECT_EQ(city, Field(out, at, 1));
        EXPECT_EQ(0x800000u | (0x200 + city - 1), Field(out, at, 3));
        const std::uint32_t ref = Field(out, at, streetRefWidth);
        const std::uint32_t placeIndex = Field(out, at, placeWidth);
        EXPECT_EQ(0x80u | (city - 1), Field(out, at, 1));
        ASSERT_GE(placeIndex, 1u);
        const PlaceRecord_t& place = places.at(placeIndex - 1);
        const std::uint32_t country = city <= 2 ? 0 : city <= 4 ? 1 : 2;
        EXPECT_EQ(country + 1, place.source_number) << city;
        // The city's streets: its map's streets from its first one on.
        std::vector<std::uint32_t> streets;
        for (std::uint32_t s = firstStreet[city - 1]; s <= 6 && kStreetMaps[s - 1] == city; ++s) streets.push_back(s);
        Bytes_t list(out.begin() + level.position + ref, out.end());
        for (std::size_t k = 0; k < streets.size(); ++k) {
            std::uint32_t value = 0;
            for (unsigned b = 0; b < place.street_count_bits; ++b) {
                const std::size_t bit = k * place.street_count_bits + b;
                value |= std::uint32_t((list.at(bit / 8) >> (bit % 8)) & 1) << b;
            }
            EXPECT_EQ(newPosition(streets[k]) - place.new_first_street, value) << city;
        }
    }
    EXPECT_EQ(level.section5, keptCities * (1 + 1 + 3 + streetRefWidth + placeWidth + 1));

    // Section 24 and 29.
    const unsigned perMapWidth = Width(static_cast<std::uint32_t>(TestAccess_t::Temporaries(level.t).m->size()));
    at = level.at24 + level.perMap;
    std::uint32_t expectedPerMap = 1;
    for (const PlaceRecord_t& place : places) {
        const std::uint32_t c = place.source_number - 1;
        EXPECT_EQ(expectedPerMap, Field(out, at, perMapWidth)) << c;
        for (std::uint32_t m : kCountryMaps[c]) expectedPerMap += Kept(level.maps, m) ? 1 : 0;
        const unsigned streetWidth = std::max(Width(static_cast<std::uint32_t>(keptStreets.size())),
                                              Width(static_cast<std::uint32_t>(places.size())));
        EXPECT_EQ(place.new_first_street, Field(out, at, streetWidth));
        Field(out, at, Width(level.Header(420) == 0 ? 0 : 1));
        EXPECT_EQ(place.prefix_offset, Field(out, at, 1));
        EXPECT_EQ(PlacePrefixWord(place.prefix_length, place.prefix_index_width), Field(out, at, 2));
        EXPECT_EQ(0x80u | c, Field(out, at, 1));
    }
    EXPECT_EQ(at, std::size_t(level.at24) + level.perMap + level.global);

    // The country filter: every kept country's name a whole name; the city
    // filter: every kept city's name with its country as qualifier.
    const Bytes_t countries = Span(out, level.Header(692), level.Header(696));
    ASSERT_EQ(65536u, countries.size());
    EXPECT_EQ(16u, level.Header(700) & 0x1F);
    for (const PlaceRecord_t& place : places) {
        const std::string& name = level.names.places[place.source_number - 1];
        EXPECT_EQ(3, CellAt(countries, WholeCell(name, 0x1FFFF)) & 3) << name;
    }
    const Bytes_t cities = Span(out, level.Header(668), level.Header(672));
    ASSERT_EQ(4194304u, cities.size());
    EXPECT_EQ(22u, level.Header(676) & 0x1F);
    for (std::uint32_t city = 1; city <= 5; ++city) {
        if (!Kept(level.maps, city)) continue;
        const std::string& name = level.names.cities[city - 1];
        EXPECT_EQ(3, CellAt(cities, WholeCell(name, 0x7FFFFF)) & 3) << name;
    }
    // The delimiters once, after the first filter written (the cities').
    EXPECT_EQ(level.Header(668) + 4194304u, level.Header(704));
    EXPECT_EQ(std::string(",\x20-'/.&\\\"", 10),
              std::string(out.begin() + level.Header(704), out.begin() + level.Header(704) + 10));

    // Section 43: the pairs whose two countries are both kept.
    std::map<std::uint32_t, std::uint32_t> index;
    for (std::size_t i = 0; i < places.size(); ++i) index[places[i].source_number] = static_cast<std::uint32_t>(i + 1);
    Bytes_t expected;
    for (const auto& [key, member] : {std::pair{1u, 3u}, std::pair{2u, 1u}}) {
        if (index.count(key) && index.count(member)) {
            expected.push_back(static_cast<std::uint8_t>(index[key]));
            expected.push_back(static_cast<std::uint8_t>(index[member]));
        }
    }
    EXPECT_EQ(expected, Bytes_t(out.begin() + level.at43, out.begin() + level.at43 + level.pairs));
    EXPECT_EQ(2u, level.Header(652));
    EXPECT_EQ(3u, level.Header(656));
}

TEST(V2CitiesTest, ACityPrefixGroupBeyondSevenGroupsIsAnError) {
    PlaceLevel_t level({5001, 5003}, true);
    std::vector<Section17Group_t>& groups = TestAccess_t::Section17(level.t);
    ASSERT_EQ(1u, groups.size());
    groups.resize(7);
    std::uint32_t section5 = 0;
    EXPECT_THROW(level.t.WriteV2Cities(level.position, section5), Exception_t);
}

class StateLevelTest : public ::testing::TestWithParam<Selection_t> {};

TEST_P(StateLevelTest, StatesTheirCitiesAndTheStateFilter) {
    PlaceLevel_t level(GetParam(), false);
    ExpectStreetPrefixGroup(level, false);
    level.Run();
    const Bytes_t& out = level.out;
    const auto& places = TestAccess_t::Places(level.t);
    const Temporaries_t& temp = TestAccess_t::Temporaries(level.t);

    // Each kept city starts a run and counts for its state.
    ASSERT_TRUE(temp.e);
    std::uint32_t keptCities = 0;
    for (std::uint32_t city = 1; city <= 5; ++city) keptCities += Kept(level.maps, city) ? 1 : 0;
    EXPECT_EQ(keptCities, temp.e->size());

    // Section 23: the kept maps' records, bit 23 on each new state.
    std::size_t at = level.at24;
    std::uint32_t previous = 0;
    const std::uint32_t region[] = {1, 1, 2, 2, 3};
    for (std::uint32_t n = 1; n <= 5; ++n) {
        if (!Kept(level.maps, n)) continue;
        EXPECT_EQ(level.NewMap(n), Field(out, at, 1));
        EXPECT_EQ(region[n - 1], Field(out, at, 2));
        Field(out, at, 2);
        EXPECT_EQ((0x500 + n - 1) | (region[n - 1] != previous ? 0x800000u : 0u), Field(out, at, 3)) << n;
        previous = region[n - 1];
    }
    EXPECT_EQ(level.at24 + level.perMap, at);

    // Section 28: first per-map record, first street, first city, prefix
    // offset and word, flag byte.
    EXPECT_EQ(0x26u | 0x40u | (1u << 3), level.Header(408));
    const unsigned perMapWidth = 1, streetWidth = 1, cityWidth = 1;
    std::uint32_t firstPerMap = 1, firstCity = 1;
    for (const PlaceRecord_t& place : places) {
        const std::uint32_t c = place.source_number - 1;
        EXPECT_EQ(firstPerMap, Field(out, at, perMapWidth)) << c;
        std::uint32_t cities = 0;
        for (std::uint32_t m : std::set<std::uint32_t>(kCountryMaps[c].begin(), kCountryMaps[c].end())) {
            firstPerMap += Kept(level.maps, m) ? 1 : 0;
            cities += Kept(level.maps, m) ? 1 : 0;
        }
        EXPECT_EQ(place.new_first_street, Field(out, at, streetWidth));
        EXPECT_EQ(cities != 0 ? firstCity : 0, Field(out, at, cityWidth)) << c;
        firstCity += cities;
        EXPECT_EQ(place.prefix_offset, Field(out, at, 1));
        EXPECT_EQ(PlacePrefixWord(place.prefix_length, place.prefix_index_width), Field(out, at, 2));
        EXPECT_EQ(0x80u | c, Field(out, at, 1));
    }
    EXPECT_EQ(level.at24 + level.perMap + level.global, at);

    // The state filter holds every kept state; the delimiters follow the
    // city filter, written first, and are not repeated.
    const Bytes_t states = Span(out, level.Header(680), level.Header(684));
    ASSERT_EQ(65536u, states.size());
    EXPECT_EQ(16u, level.Header(688) & 0x1F);
    for (const PlaceRecord_t& place : places) {
        const std::string& name = level.names.places[place.source_number - 1];
        EXPECT_EQ(3, CellAt(states, WholeCell(name, 0x1FFFF)) & 3) << name;
    }
    EXPECT_EQ(level.Header(668) + 4194304u, level.Header(704));
    EXPECT_EQ(level.at24 + level.perMap + level.global, level.Header(680));
}

INSTANTIATE_TEST_SUITE_P(Selections, StateLevelTest,
                         ::testing::Values(Selection_t{5001}, Selection_t{5001, 5004, 5005},
                                           Selection_t{5001, 5002, 5003, 5004, 5005, 5006}));

INSTANTIATE_TEST_SUITE_P(Selections, CountryLevelTest,
                         ::testing::Values(Selection_t{5001}, Selection_t{5001, 5004, 5005},
                                           Selection_t{5001, 5002, 5003, 5004, 5005, 5006}));

}  // namespace

namespace {

// ------------------------------------------------------------ renumbering

TEST(V2RenumberTest, SecondRangesThenFirstRangesShareOneCursor) {
    Trim_t trim(BuildTrimIndex(mpl::test::ExampleTrimIndexV2()));
    trim.trimmer.EstimateSize({5001});
    Temporaries_t& temp = TestAccess_t::Temporaries(trim.trimmer);
    // Kept streets: second ranges 1-4 first, then first ranges from 10 on.
    temp.o = std::make_unique<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{2, 3, 10, 12, 13, 20});
    temp.r = std::make_unique<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{1, 5, 6});
    std::vector<PlaceRecord_t>& places = TestAccess_t::Places(trim.trimmer);
    places.resize(4);
    // A: second range 1-2 (one kept), streets 10-14 (three kept), list 1-4.
    places[0] = {};
    places[0].source_number = 4;
    places[0].second_first_street = 1;
    places[0].second_street_count = 2;
    places[0].first_street = 10;
    places[0].street_count = 5;
    places[0].first_list_entry = 1;
    places[0].list_entry_count = 4;
    // B: second range 3-4 (one kept), streets 15-19 (none kept).
    places[1].source_number = 5;
    places[1].second_first_street = 3;
    places[1].second_street_count = 2;
    places[1].first_street = 15;
    places[1].street_count = 5;
    // C repeats A; D has street 20 and list entries 5-6.
    places[2].source_number = 6;
    places[2].parent_number = 4;
    places[3].source_number = 7;
    places[3].first_street = 20;
    places[3].street_count = 1;
    places[3].first_list_entry = 5;
    places[3].list_entry_count = 3;
    trim.trimmer.RenumberCountryPlaces();

    EXPECT_EQ(1u, places[0].new_second_first_street);
    EXPECT_EQ(1u, places[0].new_second_street_count);
    EXPECT_EQ(2u, places[1].new_second_first_street);
    EXPECT_EQ(1u, places[1].new_second_street_count);
    // The cursor goes on from the second ranges: streets 10, 12, 13 are
    // kept entries 3 to 5.
    EXPECT_EQ(3u, places[0].new_first_street);
    EXPECT_EQ(3u, places[0].new_street_count);
    EXPECT_EQ(2u, places[0].street_count_bits);
    EXPECT_EQ(0u, places[1].new_first_street);
    EXPECT_EQ(0u, places[1].new_street_count);
    EXPECT_EQ(6u, places[3].new_first_street);
    EXPECT_EQ(1u, places[3].new_street_count);
    EXPECT_EQ(1u, places[3].street_count_bits);
    // List entries over R with their own cursor.
    EXPECT_EQ(1u, places[0].new_first_list_entry);
    EXPECT_EQ(1u, places[0].new_list_entry_count);
    EXPECT_EQ(2u, places[3].new_first_list_entry);
    EXPECT_EQ(2u, places[3].new_list_entry_count);
    // The repeating place names its primary by index.
    EXPECT_EQ(1u, places[2].parent_index);
    EXPECT_EQ(0u, places[0].parent_index);
    // Header 640: the kept entries of all second ranges.
    const Header_t& header = TestAccess_t::NewHeader(trim.trimmer);
    EXPECT_EQ(2u, std::uint32_t(header[640]) | std::uint32_t(header[641]) << 8);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- points

struct Points_t {
    explicit Points_t(TrimIndex_t index, const Selection_t& selection) : trim(BuildTrimIndex(index)) {
        trim.trimmer.EstimateSize(selection);
        path = trim.Folder().Path() / "P";
        TestAccess_t::OpenOutput(trim.trimmer, path);
    }
    void Run(std::uint32_t start) {
        position = start;
        trim.trimmer.WriteV2Points(position);
        TestAccess_t::Commit(trim.trimmer);
        out = ReadFile(path);
    }
    std::uint32_t Header(std::uint32_t offset, unsigned bytes = 4) const {
        const Header_t& h = TestAccess_t::NewHeader(const_cast<Trimmer_t&>(trim.trimmer));
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v |= std::uint32_t(h[offset + i]) << (8 * i);
        return v;
    }
    Bytes_t Section(std::uint32_t descriptor) const { return Span(out, Header(descriptor), Header(descriptor + 4)); }

    Trim_t trim;
    std::filesystem::path path;
    std::uint32_t position = 0;
    Bytes_t out;
};

TEST(V2PointsTest, TheFirstTypeGroupInTheReducedForm) {
    Points_t points(mpl::test::ExampleTrimIndexV2Countries(), {5001, 5003});
    points.Run(7);
    // Points 1 and 3 of the first group (point 4 of map 1 is of the second):
    // map, point index and subdivision, label (the first one's through
    // section 34, renumbered), chain; no string offset.
    EXPECT_EQ(7u, points.Header(167));
    EXPECT_EQ(8u, points.Header(175, 2));
    EXPECT_EQ(Bytes_t({1, 1, 7, 0, 0x01, 0x00, 0x40, 0,  //
                       2, 3, 7, 0, 0x02, 0x03, 0x00, 0}),
              points.Section(167));
    // Section 9: one group of type 1 from point 1; section 10: sub-types
    // with the run marks (the names differ).
    EXPECT_EQ(Bytes_t({1, 1}), points.Section(141));
    EXPECT_EQ(2u, points.Header(149, 2));
    EXPECT_EQ(Bytes_t({1, 0x81, 1, 0x82}), points.Section(155));
    // Section 34: the referenced record, whole.
    EXPECT_EQ(Bytes_t({0x23, 0x01, 0x00, 0x40}), points.Section(498));
    EXPECT_EQ(7u + 16 + 2 + 4 + 4, points.position);
    // One prefix group of both names.
    const auto& groups = TestAccess_t::Section17(points.trim.trimmer);
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ(2u, groups[0].entries.size());
    EXPECT_EQ(1u << 5, points.Header(177) & 0x1E0);
}

TEST(V2PointsTest, RunsOfOneNameAndTypeAreMarkedOnce) {
    TrimIndex_t index = mpl::test::ExampleTrimIndexV2Countries();
    // Points 1 and 2 share their name; point 2 takes point 1's sub-type.
    index.mdr.types10[1].byte = 1;
    index.mdr.points[1].string = index.mdr.points[0].string;
    Points_t points(index, {5001, 5002});
    points.Run(0);
    EXPECT_EQ(Bytes_t({1, 0x81, 1, 0x02}), points.Section(155));
}

TEST(V2PointsTest, OtherFirstTypesAndUnknownLayoutsWriteNothing) {
    TrimIndex_t other = mpl::test::ExampleTrimIndexV2Countries();
    other.mdr.types9[0].byte = 2;
    Points_t empty(other, {5001});
    empty.Run(40);
    for (std::uint32_t descriptor : {167u, 141u, 155u, 498u}) {
        EXPECT_EQ(40u, empty.Header(descriptor)) << descriptor;
        EXPECT_EQ(0u, empty.Header(descriptor + 4)) << descriptor;
    }
    EXPECT_EQ(40u, empty.position);

    // A flag byte together with label references: refused.
    TrimIndex_t both = mpl::test::ExampleTrimIndexV2Countries();
    both.mdr.point_flags |= 0x400;
    Points_t refused(both, {5001});
    std::uint32_t position = 0;
    EXPECT_THROW(refused.trim.trimmer.WriteV2Points(position), Exception_t);
}

}  // namespace

namespace {

TEST(V2ListEntryTest, FirstListEntriesTakeTheWidthTheReaderReads) {
    // 300 kept section 35 records: the reader reads a place's first list
    // entry in 2 bytes, though only one bit-list entry is kept.
    PlaceLevel_t level({5001, 5002, 5003, 5004, 5005, 5006}, true);
    Header_t& header = TestAccess_t::NewHeader(level.t);
    const std::uint32_t bits = 300 * 9;
    header[516] = static_cast<std::uint8_t>(bits);
    header[517] = static_cast<std::uint8_t>(bits >> 8);
    header[520] = 9;
    TestAccess_t::Temporaries(level.t).r->push_back(4);
    std::vector<PlaceRecord_t>& places = TestAccess_t::Places(level.t);
    places[1].new_first_list_entry = 0x0102;
    level.Run();
    EXPECT_EQ(0x100u, level.Header(422) & 0x100);
    const std::uint32_t recordSize = level.Header(420, 2);
    // Per-map, street, city, prefix offset, prefix word, flag byte, list.
    EXPECT_EQ(1u + 1 + 1 + 1 + 2 + 1 + 2, recordSize);
    const std::size_t second = level.at24 + level.perMap + recordSize;
    EXPECT_EQ(0x02, level.out.at(second + recordSize - 2));
    EXPECT_EQ(0x01, level.out.at(second + recordSize - 1));
}

}  // namespace
