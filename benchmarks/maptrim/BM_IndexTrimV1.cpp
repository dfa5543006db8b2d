// unity: alone (file-local names that another source of its target defines too)
// The index trimmer on generated first-version map sets. At full size (4
// quarters) a set has 500 maps, 100000 points of interest, 50000 streets
// (also listed by region), 5000 cities, 100 regions in 10 countries, every
// map holding three regions of its country; names in the string section,
// places named through sections 13 and 14. Sizes are counted in quarters:
// maps and records grow together. A tenth or half of the maps are kept.
//
// Beside the trim, its floor: the source read once through the file hooks in
// 1024-byte pieces and the trimmed index's bytes written once into a new
// file. Counters: the bytes of source, output and estimate and the maps the
// trim opened (through the hooks' counters) to fetch names.
#include "BM_IndexTrimRuns.h"
#include "MDR_Trimmer.h"
#include "MPL_TrimFixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using mpl::test::Bytes_t;

constexpr std::uint32_t kCountries = 10;
constexpr std::uint32_t kRegionsPerCountry = 10;

std::string Numbered(char kind, std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%06u", kind, n);
    return text;
}

mpl::test::TrimIndex_t Generate(std::uint32_t quarters) {
    const std::uint32_t maps = 125 * quarters;
    const std::uint32_t points = 25000 * quarters;
    const std::uint32_t streets = 12500 * quarters;
    const std::uint32_t cities = 1250 * quarters;
    mpl::test::TrimIndex_t index;
    mpl::test::Mdr_t& m = index.mdr;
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
    // Map i lies in country i % 10 and holds its regions (i / 10 + k) % 10,
    // k = 0, 1, 2, as its regions 1 to 3.
    const auto region = [](std::uint32_t map, std::uint32_t local) {
        return (map % kCountries) * kRegionsPerCountry + (map / kCountries + local - 1) % kRegionsPerCountry;
    };
    std::vector<std::uint32_t> countryNames, regionNames;
    for (std::uint32_t c = 0; c < kCountries; ++c) countryNames.push_back(name(Numbered('K', c)));
    for (std::uint32_t r = 0; r < kCountries * kRegionsPerCountry; ++r) regionNames.push_back(name(Numbered('R', r)));
    for (std::uint32_t i = 0; i < maps; ++i) {
        const auto map = static_cast<std::uint16_t>(i + 1);
        for (std::uint16_t local = 1; local <= 3; ++local) {
            m.region_names.push_back({map, local, 1, regionNames[region(i, local)]});
        }
        m.country_names.push_back({map, 0, 1, countryNames[i % kCountries]});
    }
    // Per-map records grouped by place, each place's record at its first.
    for (std::uint32_t r = 0; r < kCountries * kRegionsPerCountry; ++r) {
        mpl::test::MdrPlace_t place;
        place.first_per_map = static_cast<std::uint32_t>(m.region_maps.size() + 1);
        for (std::uint32_t i = 0; i < maps; ++i) {
            for (std::uint16_t local = 1; local <= 3; ++local) {
                if (region(i, local) == r) {
                    m.region_maps.push_back({i + 1, local, 1, 0x100 + r});
                }
            }
        }
        if (m.region_maps.size() + 1 > place.first_per_map) m.regions.push_back(place);
    }
    for (std::uint32_t c = 0; c < kCountries; ++c) {
        mpl::test::MdrPlace_t place;
        place.first_per_map = static_cast<std::uint32_t>(m.country_maps.size() + 1);
        for (std::uint32_t i = c; i < maps; i += kCountries) m.country_maps.push_back({i + 1, 0, 1, 0x10 + c});
        m.countries.push_back(place);
    }
    std::map<std::uint32_t, std::uint32_t> regionOrder;
    for (std::uint32_t k = 0; k < m.regions.size(); ++k) {
        const mpl::test::MdrPlaceName_t& first = m.region_maps[m.regions[k].first_per_map - 1];
        regionOrder[region(first.map - 1, first.region)] = k;
    }

    m.city_flags = 0x4 | 0x8;
    for (std::uint32_t i = 0; i < cities; ++i) {
        const std::uint32_t map = (i * 7) % maps;
        m.cities.push_back({map + 1, 1 + i / maps, 0x1000 + i, 1 + i % 3, name(Numbered('C', i))});
        index.maps[map].lists[3].push_back(i + 1);
    }
    m.street_flags = 0x1;
    std::vector<std::vector<std::uint32_t>> byRegion(m.regions.size());
    for (std::uint32_t i = 0; i < streets; ++i) {
        mpl::test::MdrStreet_t street;
        const std::uint32_t map = (i * 11) % maps;
        street.map = map + 1;
        street.label = 0x2000 + i;
        street.string = name(Numbered('S', i / 2));
        m.streets.push_back(street);
        index.maps[map].lists[2].push_back(i + 1);
        byRegion[regionOrder[region(map, 1 + i % 3)]].push_back(i);
    }
    // Streets by region, each region's in name order, and the regions'
    // first streets.
    m.flags21 = 0x1;
    m.region_flags = 0x2;
    for (std::size_t k = 0; k < byRegion.size(); ++k) {
        m.regions[k].first_street = static_cast<std::uint32_t>(m.streets21.size() + 1);
        for (std::uint32_t i : byRegion[k]) {
            m.streets21.push_back(m.streets[i]);
            index.maps[m.streets[i].map - 1].lists[6].push_back(static_cast<std::uint32_t>(m.streets21.size()));
        }
    }
    m.point_flags = 0x1 | 0x2;
    for (std::uint32_t i = 0; i < points; ++i) {
        mpl::test::MdrPoint_t point;
        const std::uint32_t map = (i * 13) % maps;
        point.map = map + 1;
        point.point_index = 1 + i % 200;
        point.subdivision = 1 + i % 50;
        point.label = 0x3000 + i;
        point.place = i % 4 == 0 ? 0x4001 : 1 + i % 3;
        point.string = name(Numbered('P', i / 3));
        m.points.push_back(point);
        index.maps[map].lists[0].push_back(i + 1);
    }
    return index;
}

// One generated source per size, opened by the reader.
struct Source_t {
    explicit Source_t(std::uint32_t quarters)
        : bytes(mpl::test::BuildTrimIndex(Generate(quarters))), database(new mpl::test::MapsDatabase_t(false, 4096)),
          maps(125 * quarters) {
        database->Add(L"SET.MDR", bytes);
        if (MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)) != MDB_OK) {
            std::fprintf(stderr, "the generated index does not open\n");
            std::exit(1);
        }
    }
    ~Source_t() { MDB_mdr_close(&state); }

    // Every (100 / percent)th map.
    mdr::Selection_t Selection(std::uint32_t percent) const {
        mdr::Selection_t selection;
        for (std::uint32_t i = 0; i < maps; i += 100 / percent) selection.push_back(10000 + i);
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
    if (!source) {
        source = std::make_unique<Source_t>(quarters);
    }
    return *source;
}

void BM_V1Estimate(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    const mdr::Selection_t selection = source.Selection(static_cast<std::uint32_t>(state.range(1)));
    mdr::Trimmer_t trimmer(source.state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trimmer.EstimateSize(selection));
    }
}

void BM_V1Trim(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    maptrim::TimeTrim(state, source.state, source.bytes.size(),
                      source.Selection(static_cast<std::uint32_t>(state.range(1))), "maptrim-v1");
}

void BM_V1Floor(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    maptrim::TimeFloor(state, source.state, source.bytes.size(),
                       source.Selection(static_cast<std::uint32_t>(state.range(1))), "maptrim-v1");
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int quarters : {1, 2, 4}) {
        for (int percent : {10, 50}) b->Args({quarters, percent});
    }
}

BENCHMARK(BM_V1Estimate)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V1Trim)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V1Floor)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
