// Names of feature types as the reader asks for them (each call takes the
// custom draw types cache's lock) beside plain std::map lookups of the same
// keys, on 1 and 8 threads. And maps found by key in their family's index
// (mpl::FindMapInFamily): staying in one family, alternating between two, and
// beside them reading the index file on every call, which is what a cache of
// one family would pay at each change of family.

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFactory.h"
#include "MPL_MapIndex.h"
#include "MPL_MdbHooks.h"
#include "WIN_Utilities.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Key_t {
    std::uint8_t kind;
    std::int32_t type;
    std::int32_t subtype;
};

constexpr std::array<Key_t, 8> kKeys = {{{0, 0x3C, 0}, {0, 0x86, 2}, {2, 0x46, 2}, {2, 0x48, 8},
                                         {4, 0x18, 0x10}, {4, 0x102, 0x0A}, {0, 0x13, 0}, {4, 0x2F, 0}}};

void BM_TypeLabel(benchmark::State& state) {
    MDB_work_area_tag_type work_area;
    work_area.image.familyId = 0;
    char buffer[152];
    std::size_t i = 0;
    for (auto _ : state) {
        const Key_t& key = kKeys[i++ % kKeys.size()];
        benchmark::DoNotOptimize(
            mpl::MdbGetTypeLabel(&work_area, key.kind, key.type, key.subtype, buffer, sizeof buffer));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMapLookup(benchmark::State& state) {
    std::map<std::pair<std::int32_t, std::int32_t>, const char*> table;
    for (std::int32_t type = 0; type < 0x120; ++type) {
        table[{type, 0}] = "name";
    }
    for (const Key_t& key : kKeys) {
        table[{key.type, key.subtype}] = "name";
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Key_t& key = kKeys[i++ % kKeys.size()];
        benchmark::DoNotOptimize(table.find({key.type, key.subtype}));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TypeLabel)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdMapLookup)->Threads(1)->Threads(8)->UseRealTime();

// ------------------------------------------------------- maps by their key

namespace fs = std::filesystem;

// Two installed families, 61 and 62, each with an index of this many maps:
// map i of family f has the id f * 0x10000 + 3 * i and lies in image i / 50
// of the family's product 1.
constexpr std::uint32_t kMapsPerFamily = 5000;
constexpr std::array<std::uint16_t, 2> kFamilies = {61, 62};

std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::uint32_t MapId(std::uint16_t family, std::uint32_t i) { return family * 0x10000u + 3 * i; }

fs::path IndexPath(const fs::path& maps, std::uint16_t family) {
    return maps / ("F" + std::to_string(family) + ".vmap") / "maps.idx";
}

fs::path g_maps;

// The families' product folders in a folder of the run's own, made the
// catalogue's before anything asks for it.
fs::path MakeCatalogue() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/maplabels-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("maplabels: no scratch folder");
        std::exit(1);
    }
    const fs::path root = pattern;
    g_maps = root / "data" / "vorlix" / "Maps";
    for (const std::uint16_t family : kFamilies) {
        const fs::path folder = g_maps / ("F" + std::to_string(family) + ".vmap");
        fs::create_directories(folder);
        std::ofstream(folder / "info.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
               "  <Name>F"
            << family << "</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>" << family
            << "</ID>\n  <IDX>maps.idx</IDX>\n  <SubProduct>\n    <Name>P</Name>\n    <ID>1</ID>\n"
               "    <BaseMap>base</BaseMap>\n    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n"
               "  </SubProduct>\n</MapProduct>\n";
        std::string index = "Midx" + std::string("\0\0", 2) + U32(12) + U32(kMapsPerFamily);
        for (std::uint32_t i = 0; i < kMapsPerFamily; ++i) {
            index += U32(MapId(family, i)) + U32(family * 0x10000u + 1) + U32(i / 50);
        }
        std::ofstream(IndexPath(g_maps, family), std::ios::binary) << index;
    }
    fs::create_directories(root / "registry");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (root / "registry").c_str(), 1);
    return root;
}

// Map i of the lookups: spread over the index.
std::uint32_t Pick(std::size_t n) { return static_cast<std::uint32_t>((n * 2654435761u) % kMapsPerFamily); }

void FindMaps(benchmark::State& state, std::size_t families) {
    std::size_t n = 0;
    for (auto _ : state) {
        const std::uint16_t family = kFamilies[n % families];
        benchmark::DoNotOptimize(mpl::FindMapInFamily(family, MapId(family, Pick(n))));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FindMapOneFamily(benchmark::State& state) { FindMaps(state, 1); }
void BM_FindMapTwoFamilies(benchmark::State& state) { FindMaps(state, 2); }

void BM_FindMapReadingTheIndex(benchmark::State& state) {
    std::size_t n = 0;
    for (auto _ : state) {
        const std::uint16_t family = kFamilies[n % 2];
        const mpl::MapIndex_t index(family, mpl::ReadMapIndexFile(IndexPath(g_maps, family).wstring(), L"F"));
        benchmark::DoNotOptimize(index.Find(MapId(family, Pick(n))));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FindMapOneFamily);
BENCHMARK(BM_FindMapTwoFamilies);
BENCHMARK(BM_FindMapReadingTheIndex);

}  // namespace

int main(int argc, char** argv) {
    // The program's own resources: the type names, and the product folders'
    // schema.
    win::SetResourceModule(nullptr);
    const fs::path root = MakeCatalogue();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Every map is in its index: a miss would measure the error path.
    for (const std::uint16_t family : kFamilies) {
        if (mpl::FindMapInFamily(family, MapId(family, kMapsPerFamily - 1)).second != (kMapsPerFamily - 1) / 50) {
            std::fprintf(stderr, "maplabels: the index of family %u is not the one written\n", family);
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
