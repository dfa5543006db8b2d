// Names of feature types as the reader asks for them (each call takes the
// custom draw types cache's lock) beside plain std::map lookups of the same
// keys, on 1 and 8 threads.

#include "MDB_pub_lib_eplt.h"
#include "MPL_MdbHooks.h"
#include "WIN_Utilities.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <utility>

namespace {

struct Key_t {
    std::uint8_t kind;
    std::int32_t type;
    std::int32_t subtype;
};

constexpr std::array<Key_t, 8> kKeys = {{{0, 0x3C, 0}, {0, 0x86, 2}, {2, 0x46, 2}, {2, 0x48, 8},
                                         {4, 0x18, 0x10}, {4, 0x102, 0x0A}, {0, 0x13, 0}, {4, 0x2F, 0}}};

void BM_TypeLabel(benchmark::State& state) {
    if (state.thread_index() == 0) {
        win::SetResourceModule(nullptr);
    }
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

}  // namespace

BENCHMARK_MAIN();
