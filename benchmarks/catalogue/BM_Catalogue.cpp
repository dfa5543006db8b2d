// The installed-map catalogue (Google Benchmark; the arguments are the number
// of product folders and of products in all):
//   BM_CatalogueFirstBuild  the installed-products view over the product
//                           folders (their info.xml read and validated) and
//                           the product directory over it (every product
//                           file read and checked), as the first use in a
//                           process does;
//   BM_CatalogueCrc         the CRC part of it: the integrity check of every
//                           product file, beside
//   BM_ZlibCrc32            python3's zlib.crc32 over the same files without
//                           their last 23 bytes, files read in the timed part
//                           too (timed inside python3, manual time).
// run.sh prints the ratio.
#include <benchmark/benchmark.h>

#include "GLO_String.h"
#include "TDB_ProductDir.h"
#include "WIN_Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One catalogue of product folders per size for the whole run.
class Catalogue_t {
public:
    Catalogue_t(std::int64_t folders, std::int64_t products) {
        const char* tmp = std::getenv("TMPDIR");
        m_folder = fs::path((tmp && *tmp) ? tmp : "/tmp") /
                   ("catalogue-" + std::to_string(folders) + "-" + std::to_string(products));
        fs::remove_all(m_folder);
        const std::string command = "/usr/bin/python3 '" TDB_FIXTURE_SCRIPT "' catalogue '" + m_folder.string() +
                                    "' " + std::to_string(folders) + " " + std::to_string(products);
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        m_sources.mapsFolders = {tdb::MapsFolder_t{0, Wide(m_folder.string() + "/")}};
    }
    ~Catalogue_t() { fs::remove_all(m_folder); }

    const tdb::CatalogueSources_t& GetSources() const { return m_sources; }
    const fs::path& GetFolder() const { return m_folder; }

    static std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

private:
    fs::path m_folder;
    tdb::CatalogueSources_t m_sources;
};

const Catalogue_t& CatalogueOf(const benchmark::State& state) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Catalogue_t>> catalogues;
    const auto key = std::make_pair(state.range(0), state.range(1));
    std::unique_ptr<Catalogue_t>& catalogue = catalogues[key];
    if (!catalogue) {
        win::SetResourceModule(nullptr);
        catalogue = std::make_unique<Catalogue_t>(key.first, key.second);
    }
    return *catalogue;
}

void BM_CatalogueFirstBuild(benchmark::State& state) {
    const Catalogue_t& catalogue = CatalogueOf(state);
    for (auto _ : state) {
        const tdb::InstalledProductsImpl_t view(catalogue.GetSources());
        const tdb::ProductDir_t directory(view.GetProductMap());
        if (directory.GetProducts().size() != static_cast<std::size_t>(state.range(1)) + 1) {
            state.SkipWithError("products left out of the catalogue");
            return;
        }
        benchmark::DoNotOptimize(&directory);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_CatalogueFirstBuild)->Args({2, 4})->Args({50, 500})->Unit(benchmark::kMillisecond);

void BM_CatalogueCrc(benchmark::State& state) {
    const Catalogue_t& catalogue = CatalogueOf(state);
    const tdb::InstalledProductsImpl_t view(catalogue.GetSources());
    const tdb::ProductDir_t directory(view.GetProductMap());
    for (auto _ : state) {
        for (const auto& [id, product] : directory.GetProducts()) {
            if (!product.IsBuiltIn()) {
                tdb::ProductDir_t::CheckProductFile(product);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_CatalogueCrc)->Args({2, 4})->Args({50, 500})->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32(benchmark::State& state) {
    const Catalogue_t& catalogue = CatalogueOf(state);
    const std::string command =
        "/usr/bin/python3 -c 'import glob, sys, time, zlib\n"
        "names = sorted(glob.glob(sys.argv[1] + \"/*/maps/*.tdb\"))\n"
        "t = time.perf_counter()\n"
        "for name in names:\n"
        "    with open(name, \"rb\") as f: data = f.read()\n"
        "    zlib.crc32(data[:-23])\n"
        "print(time.perf_counter() - t)' '" +
        catalogue.GetFolder().string() + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || ::pclose(pipe) != 0 || seconds < 0) {
            state.SkipWithError("python3 did not answer");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
// Each iteration starts python3: a few iterations suffice.
BENCHMARK(BM_ZlibCrc32)->Args({2, 4})->Args({50, 500})->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
