// unity: alone (file-local names that another source of its target defines too)
// The index trimmer on generated second-version map sets: the first-version
// set of BM_IndexTrimV1 in its second-version form at the state level. At
// full size (4 quarters) 500 maps, 100 states in 10 countries, every map
// holding three states of its country, 50000 streets listed by state, 5000
// cities listing the streets of their map in their state through section
// 20, 100000 points of one type group in the reduced point form; every name
// in the string section. A tenth or half of the maps are kept.
//
// Beside the trim, its floor (as for the first version) and the filters'
// share: the three name filters the trim writes (states and countries of 17
// bits, cities of 23), built from the kept names with their qualifiers and
// written into a file, timed apart.
#include "BM_IndexTrimRuns.h"
#include "MDR_BloomFilter.h"
#include "MDR_Trimmer.h"
#include "MPL_TrimFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using mpl::test::Bytes_t;

constexpr std::uint32_t kCountries = 10;
constexpr std::uint32_t kStatesPerCountry = 10;

std::string Numbered(char kind, std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%06u", kind, n);
    return text;
}

std::uint32_t MapCount(std::uint32_t quarters) { return 125 * quarters; }

// Map i lies in country i % 10 and holds its states (i / 10 + k) % 10,
// k = 0, 1, 2, as its states 1 to 3.
std::uint32_t StateOf(std::uint32_t map, std::uint32_t local) {
    return (map % kCountries) * kStatesPerCountry + (map / kCountries + local - 1) % kStatesPerCountry;
}

std::uint32_t CityMap(std::uint32_t city, std::uint32_t maps) { return (city * 7) % maps; }

mpl::test::TrimIndex_t Generate(std::uint32_t quarters) {
    const std::uint32_t maps = MapCount(quarters);
    const std::uint32_t points = 25000 * quarters;
    const std::uint32_t streets = 12500 * quarters;
    const std::uint32_t cities = 1250 * quarters;
    mpl::test::TrimIndex_t index;
    index.second_version = true;
    index.header_text = "Generated set";
    mpl::test::Mdr_t& m = index.mdr;
    // States are the place level: no countries of their own.
    m.raw[22] = mpl::test::MdrRaw_t{0, 0x800, {}, 0, {}, 0};
    const auto name = [&m](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(m.strings.size());
        m.strings.insert(m.strings.end(), text.begin(), text.end());
        m.strings.push_back(0);
        return at;
    };
    name("");
    for (std::uint32_t i = 0; i < maps; ++i) {
        mpl::test::MdrMapLists_t map;
        map.id = 10000 + i;
        index.maps.push_back(map);
    }
    std::vector<std::uint32_t> countryNames, stateNames;
    for (std::uint32_t c = 0; c < kCountries; ++c) countryNames.push_back(name(Numbered('K', c)));
    for (std::uint32_t r = 0; r < kCountries * kStatesPerCountry; ++r) stateNames.push_back(name(Numbered('R', r)));
    for (std::uint32_t i = 0; i < maps; ++i) {
        const auto map = static_cast<std::uint16_t>(i + 1);
        for (std::uint16_t local = 1; local <= 3; ++local) {
            m.region_names.push_back({map, local, 1, stateNames[StateOf(i, local)]});
        }
        m.country_names.push_back({map, 0, 1, countryNames[i % kCountries]});
    }

    // Streets by state, each state's in name order: sections 7 and 21 in
    // that order.
    std::vector<std::vector<std::uint32_t>> byState(kCountries * kStatesPerCountry);
    for (std::uint32_t i = 0; i < streets; ++i) {
        const std::uint32_t map = (i * 11) % maps;
        byState[StateOf(map, 1 + i % 3)].push_back(i);
    }
    // (map, state) → its streets' section 21 numbers.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> ofMap;
    std::vector<std::uint32_t> firstStreet(byState.size(), 0);
    for (std::uint32_t r = 0; r < byState.size(); ++r) {
        firstStreet[r] = static_cast<std::uint32_t>(m.streets21.size() + 1);
        for (std::uint32_t i : byState[r]) {
            const std::uint32_t map = (i * 11) % maps;
            mpl::test::MdrStreet_t street;
            street.map = map + 1;
            street.label = 0x2000 + i;
            street.string = name(Numbered('S', i / 2));
            m.streets21.push_back(street);
            m.streets.push_back(street);
            const auto number = static_cast<std::uint32_t>(m.streets21.size());
            ofMap[{map, r}].push_back(number);
            for (std::size_t kind : {2u, 6u}) index.maps[map].lists[kind].push_back(number);
        }
    }
    m.flags21 = 0x1;
    m.street_flags = 0x1 | (1u << 6);
    m.flags20 = 0x20000;
    m.reference_size20 = 3;

    // Per-map state records grouped by state, each state's record at its
    // first.
    for (std::uint32_t r = 0; r < kCountries * kStatesPerCountry; ++r) {
        mpl::test::MdrPlace_t place;
        place.first_per_map = static_cast<std::uint32_t>(m.region_maps.size() + 1);
        for (std::uint32_t i = 0; i < maps; ++i) {
            for (std::uint16_t local = 1; local <= 3; ++local) {
                if (StateOf(i, local) == r) m.region_maps.push_back({i + 1, local, 1, 0x100 + r});
            }
        }
        if (m.region_maps.size() + 1 > place.first_per_map) {
            place.string = stateNames[r];
            place.first_street = firstStreet[r];
            place.flag_byte = 0x80;
            m.regions.push_back(place);
        }
    }
    m.region_flags = 0x1 | 0x2 | 0x40;

    // Cities of a map lie in its first state and share its streets there:
    // the map's k-th city lists every tenth of them from the k-th on.
    // Section 20 holds the cities' lists in city order.
    m.city_flags = 0x4 | 0x8 | 0x100 | 0x1000;
    for (std::uint32_t i = 0; i < cities; ++i) {
        const std::uint32_t map = CityMap(i, maps);
        mpl::test::MdrCity_t city;
        city.map = map + 1;
        city.city = 1 + i / maps;
        city.label = 0x800000 | (0x1000 + i);
        city.place = 1;
        city.string = name(Numbered('C', i));
        city.flag_byte = 0x80;
        const std::vector<std::uint32_t>& own = ofMap[{map, StateOf(map, 1)}];
        for (std::size_t k = i / maps; k < own.size(); k += cities / maps) {
            if (city.streets == 0) city.streets = static_cast<std::uint32_t>(m.streets20.size() + 1);
            mpl::test::MdrStreet_t reference;
            reference.map = map + 1;
            reference.referenced = own[k];
            m.streets20.push_back(reference);
            index.maps[map].lists[5].push_back(static_cast<std::uint32_t>(m.streets20.size()));
        }
        m.cities.push_back(city);
        index.maps[map].lists[3].push_back(i + 1);
    }

    m.point_flags = 0x2 | 0x800 | (1u << 14);
    for (std::uint32_t i = 0; i < points; ++i) {
        mpl::test::MdrPoint_t point;
        const std::uint32_t map = (i * 13) % maps;
        point.map = map + 1;
        point.point_index = 1 + i % 200;
        point.subdivision = 1 + i % 50;
        point.label = 0x3000 + i;
        point.string = name(Numbered('P', i / 3));
        m.points.push_back(point);
        m.types10.push_back({1, i + 1});
        index.maps[map].lists[0].push_back(i + 1);
        index.maps[map].lists[1].push_back(i + 1);
    }
    m.types9 = {{1, 1}};
    m.types9_record_size = 4;
    return index;
}

// One generated source per size, opened by the reader.
struct Source_t {
    explicit Source_t(std::uint32_t quarters)
        : bytes(mpl::test::BuildTrimIndex(Generate(quarters))), database(new mpl::test::MapsDatabase_t(false, 4096)),
          maps(MapCount(quarters)) {
        database->Add(L"SET.MDR", bytes);
        if (MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)) != MDB_OK) {
            std::fprintf(stderr, "the generated second-version index does not open\n");
            std::exit(1);
        }
    }
    ~Source_t() { MDB_mdr_close(&state); }

    // Every (100 / percent)th map, by position.
    std::vector<std::uint32_t> Kept(std::uint32_t percent) const {
        std::vector<std::uint32_t> kept;
        for (std::uint32_t i = 0; i < maps; i += 100 / percent) kept.push_back(i);
        return kept;
    }
    mdr::Selection_t Selection(std::uint32_t percent) const {
        mdr::Selection_t selection;
        for (std::uint32_t i : Kept(percent)) selection.push_back(10000 + i);
        return selection;
    }

    Bytes_t bytes;
    mpl::test::MapsDatabaseRef_t database;
    MDB_mdr_type state;
    std::uint32_t maps;
};

Source_t& SourceOf(std::uint32_t quarters) {
    static std::map<std::uint32_t, std::unique_ptr<Source_t>> sources;
    auto& source = sources[quarters];
    if (!source) source = std::make_unique<Source_t>(quarters);
    return *source;
}

void BM_V2Trim(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    maptrim::TimeTrim(state, source.state, source.bytes.size(),
                      source.Selection(static_cast<std::uint32_t>(state.range(1))), "maptrim-v2");
}

void BM_V2Floor(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    maptrim::TimeFloor(state, source.state, source.bytes.size(),
                       source.Selection(static_cast<std::uint32_t>(state.range(1))), "maptrim-v2");
}

// The filters of the trim: the kept states with their countries as
// qualifiers, the kept countries, and the kept cities with their
// countries, each filter built and written into a file.
void BM_V2Filters(benchmark::State& state) {
    const auto quarters = static_cast<std::uint32_t>(state.range(0));
    Source_t& source = SourceOf(quarters);
    std::set<std::uint32_t> states, countries;
    std::vector<std::pair<std::string, std::string>> cities;
    const std::vector<std::uint32_t> kept = source.Kept(static_cast<std::uint32_t>(state.range(1)));
    const std::set<std::uint32_t> keptMaps(kept.begin(), kept.end());
    for (std::uint32_t map : kept) {
        for (std::uint32_t local = 1; local <= 3; ++local) states.insert(StateOf(map, local));
        countries.insert(map % kCountries);
    }
    for (std::uint32_t i = 0; i < 1250 * quarters; ++i) {
        const std::uint32_t map = CityMap(i, source.maps);
        if (keptMaps.count(map) != 0) cities.emplace_back(Numbered('C', i), Numbered('K', map % kCountries));
    }
    const std::filesystem::path path = maptrim::Output("maptrim-v2", "filters");
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        mdr::BloomFilter_t stateFilter(17), countryFilter(17), cityFilter(23);
        for (std::uint32_t r : states) stateFilter.AddName(Numbered('R', r), Numbered('K', r / kStatesPerCountry));
        for (std::uint32_t c : countries) countryFilter.AddName(Numbered('K', c), "");
        for (const auto& [city, country] : cities) cityFilter.AddName(city, country);
        stateFilter.Write(out);
        countryFilter.Write(out);
        cityFilter.Write(out);
    }
    std::filesystem::remove(path);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int quarters : {1, 2, 4}) {
        for (int percent : {10, 50}) b->Args({quarters, percent});
    }
}

BENCHMARK(BM_V2Trim)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2Floor)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2Filters)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
