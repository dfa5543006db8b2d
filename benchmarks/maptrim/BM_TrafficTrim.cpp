// unity: alone (file-local names that another source of its target defines too)
// The traffic trimmer on generated traffic subfiles of a map set: 500 maps,
// 40 countries and, per unit of size, 1000 point locations with half as
// many roads and a tenth as many areas. A tenth of the maps, or all of
// them, are kept. Beside each, the floor of the same job: the source read
// through the file hooks in 1024-byte pieces and the output's bytes written
// into a new file.
#include "TRF_Trimmer.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MdbHooks.h"
#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

using mpl::test::Bytes_t;

constexpr std::uint32_t kMaps = 500;
constexpr std::uint32_t kCountries = 40;

std::filesystem::path Output(const char* what) {
    return std::filesystem::temp_directory_path() /
           ("traffictrim-" + std::to_string(::getpid()) + "-" + what + ".TRF");
}

struct Source_t {
    explicit Source_t(std::uint32_t units) {
        mpl::test::TrfShape_t shape;
        shape.seed = units;
        shape.maps = kMaps;
        shape.countries = kCountries;
        shape.points = units * 1000 / kCountries;
        shape.roads = shape.points / 2;
        shape.areas = shape.points / 10;
        shape.labels = units * 250;
        bytes = mpl::test::BuildTrf(mpl::test::GenerateTrf(shape)).bytes;
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(false, 4096));
        database->Add(L"SET.TRF", bytes);
        mpl::test::RegisterFolder(L"/bench/", database);
        if (MDB_trf_open(&trf, "SET.TRF", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), L"/bench/", 0)) != MDB_OK) {
            std::fprintf(stderr, "the generated traffic subfile does not open\n");
            std::exit(1);
        }
        for (std::uint32_t m = 0; m < kMaps; ++m) {
            all.push_back(1000 + m);
            if (m % 10 == 0) {
                tenth.push_back(1000 + m);
            }
        }
    }
    ~Source_t() { MDB_trf_close(&trf); }

    // The size of the trimmed file of the selection, trimmed once.
    std::uintmax_t TrimmedSize(const std::vector<std::uint32_t>& selection) {
        auto& size = sizes[&selection];
        if (size == 0) {
            const std::filesystem::path path = Output("size");
            trf::Trimmer_t trimmer(trf);
            trimmer.Run(path.wstring(), selection);
            size = std::filesystem::file_size(path);
            std::filesystem::remove(path);
        }
        return size;
    }

    Bytes_t bytes;
    mpl::test::MapsDatabaseRef_t database;
    MDB_trf_type trf;
    std::vector<std::uint32_t> tenth;
    std::vector<std::uint32_t> all;
    std::map<const void*, std::uintmax_t> sizes;
};

Source_t& SourceOf(std::uint32_t units) {
    static std::map<std::uint32_t, std::unique_ptr<Source_t>> sources;
    auto& source = sources[units];
    if (!source) {
        source = std::make_unique<Source_t>(units);
    }
    return *source;
}

const std::vector<std::uint32_t>& SelectionOf(Source_t& source, bool all) { return all ? source.all : source.tenth; }

void TrafficEstimate(benchmark::State& state, bool all) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    trf::Trimmer_t trimmer(source.trf);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trimmer.Estimate(SelectionOf(source, all)));
    }
}

void TrafficTrim(benchmark::State& state, bool all) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    const auto& selection = SelectionOf(source, all);
    trf::Trimmer_t trimmer(source.trf);
    const std::filesystem::path path = Output("trim");
    for (auto _ : state) {
        trimmer.Run(path.wstring(), selection);
    }
    state.counters["source_bytes"] = static_cast<double>(source.bytes.size());
    state.counters["trimmed_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["estimate_bytes"] = static_cast<double>(trimmer.Estimate(selection));
    std::filesystem::remove(path);
}

// The source read once through the file hooks, the output's bytes written
// once into a new file that replaces the old one.
void TrafficFloor(benchmark::State& state, bool all) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    const std::uintmax_t written = source.TrimmedSize(SelectionOf(source, all));
    const std::filesystem::path path = Output("floor");
    std::uint8_t chunk[1024];
    for (auto _ : state) {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        std::uintmax_t left = written;
        for (std::uint32_t at = 0; at < source.bytes.size(); at += sizeof chunk) {
            const std::uint32_t n =
                std::min<std::uint32_t>(sizeof chunk, static_cast<std::uint32_t>(source.bytes.size()) - at);
            mpl::MdbFileRead(source.trf.file, static_cast<std::int32_t>(at), chunk, n);
            const auto put = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, n));
            out.write(reinterpret_cast<const char*>(chunk), put);
            left -= static_cast<std::uintmax_t>(put);
        }
        while (left > 0) {
            const auto put = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, sizeof chunk));
            out.write(reinterpret_cast<const char*>(chunk), put);
            left -= static_cast<std::uintmax_t>(put);
        }
        out.close();
        std::filesystem::rename(path, path.string() + ".done");
    }
    std::filesystem::remove(path.string() + ".done");
}

void BM_TrafficEstimate(benchmark::State& state) { TrafficEstimate(state, false); }
void BM_TrafficTrimTenth(benchmark::State& state) { TrafficTrim(state, false); }
void BM_TrafficTrimAll(benchmark::State& state) { TrafficTrim(state, true); }
void BM_TrafficFloorTenth(benchmark::State& state) { TrafficFloor(state, false); }
void BM_TrafficFloorAll(benchmark::State& state) { TrafficFloor(state, true); }

// Sizes in thousands of point locations; 1 is the smoke run's.
BENCHMARK(BM_TrafficEstimate)->Arg(1)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficTrimTenth)->Arg(1)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficTrimAll)->Arg(1)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficFloorTenth)->Arg(1)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficFloorAll)->Arg(1)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
