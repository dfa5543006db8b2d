// The index trimmer on generated second-version map sets: 64 maps and, per
// unit of size, 4096 records of section 39, three section 41 tables of 4096
// linked entries each and 4096 records of sections 36 and 35. Half the maps
// are kept. Beside it, the floor of the same job: the source read through the
// file hooks in 1024-byte pieces and written into a new file.
//
// Size units are the benchmarks' argument. After the runs the program prints
// its peak resident size (getrusage), so a process per size (run.sh) gives
// the memory a trim of that size takes.
#include "MDR_Trimmer.h"
#include "MPL_TrimFixture.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

using mpl::test::Bytes_t;

constexpr std::uint32_t kMaps = 64;
constexpr std::uint32_t kPerUnit = 4096;

// Starts from the example index, so sections not overwritten here keep the example's content.
// Values come from the loop counter alone, which makes a given size produce the same index on each
// run.
mpl::test::TrimIndex_t Generate(std::uint32_t units) {
    mpl::test::TrimIndex_t index = mpl::test::ExampleTrimIndexV2();
    index.maps.clear();
    for (std::uint32_t i = 0; i < kMaps; ++i) {
        mpl::test::MdrMapLists_t map;
        map.id = 9000 + i;
        index.maps.push_back(map);
    }
    const std::uint32_t records = units * kPerUnit;
    index.layout39.map = 7;
    index.records39.clear();
    for (std::uint32_t i = 0; i < records; ++i) {
        mpl::test::Mdr39Record_t r;
        r.first = i % 1024;
        r.second = i % 8;
        // Numbers maps from 1. As 7 and 64 share no factor, 64 records in a row reach each map
        // once: i = 0, 1, 2 give maps 1, 8, 15.
        r.map = 1 + (i * 7) % kMaps;
        r.optional1 = i % 16;
        r.value1 = i % 4;
        r.rest = i % 32;
        index.records39.push_back(r);
    }
    index.entries40.clear();
    // Takes every 16th record by its 1-based number: 1, 17, 33 and so on, 256 entries per unit.
    for (std::uint32_t i = 0; i < records; i += 16) {
        index.entries40.push_back(i + 1);
    }
    index.width40 = 4;
    // Links run up to the record count, so their width grows with it instead of staying at the
    // example's.
    const std::uint32_t linkBits = mpl::test::MdrBytes(records) * 8;
    for (std::size_t t = 0; t < index.tables41.size(); ++t) {
        mpl::test::Mdr41Table_t& table = index.tables41[t];
        table.layout.map = 7;
        table.layout.link = t == 2 ? 0 : linkBits;
        // Counts in the first table run from 1 to 4, and 4 needs three bits.
        table.layout.count = t == 0 ? 3 : 0;
        table.layout.f1 = t == 1 ? 1 : table.layout.f1;
        table.entries.clear();
        // Starts at 1 because i itself is the link in the first table, while 0 stands for no link
        // in the second.
        for (std::uint32_t i = 1; i <= records; ++i) {
            mpl::test::Mdr41Entry_t e;
            e.map = 1 + (i * 5) % kMaps;
            if (t == 0) {
                e.link = i;
                e.count = 1 + i % 4;
                e.kind = 2;
            } else if (t == 1) {
                // Every third entry gets a link between 1 and records. With 4096 records, i = 3
                // gives 94; i = 4 gives 0, and f1 below follows it.
                e.link = i % 3 == 0 ? (i * 31) % records + 1 : 0;
                e.f1 = e.link != 0 ? 1 : 0;
                e.kind = i % 5 == 0 ? 0x10 : 0;
            } else {
                e.x1 = i % 31;
                e.x2 = i % 17;
                e.v1 = i % 64;
                e.v2 = (i * 3) % 64;
            }
            e.tail = i % 8;
            table.entries.push_back(e);
        }
    }
    index.records36.clear();
    index.records35.clear();
    index.flags36 = 15;
    for (std::uint32_t i = 0; i < records; ++i) {
        index.records36.push_back({1 + i % kMaps, i % 0xFFFF, 0, i % 4});
        // For the registered sizes records is a power of two, so multiplying by 13 permutes the
        // indices and each section 36 record is referred to exactly once.
        index.records35.push_back({(i * 13) % records, i % 256, i % 2 == 0});
    }
    for (std::uint32_t i = 0; i < records; ++i) {
        // Repeats the index formula of the section 35 records to find the map of the section 36
        // record referred to, so the three must change together. For i = 5 and 4096 records the
        // index is 65: that record carries map 2, and maps[1] receives number 6. Counting i
        // upwards keeps each list ascending.
        index.maps[((i * 13) % records) % kMaps].lists[8].push_back(i + 1);
    }
    return index;
}

// One generated source per size, opened by the reader.
struct Source_t {
    explicit Source_t(std::uint32_t units)
        : bytes(mpl::test::BuildTrimIndex(Generate(units))), database(new mpl::test::MapsDatabase_t(false, 4096)) {
        database->Add(L"SET.MDR", bytes);
        if (MDB_mdr_open(&state, "SET", nullptr, mpl::test::ImageOf(database)) != MDB_OK) {
            std::fprintf(stderr, "the generated index does not open\n");
            std::exit(1);
        }
        // Every other map is kept: ids 9000, 9002 up to 9062, 32 in all.
        for (std::uint32_t i = 0; i < kMaps; i += 2) {
            selection.push_back(9000 + i);
        }
    }
    // Runs before the members are destroyed, so the database is still held while the state is
    // closed.
    ~Source_t() { MDB_mdr_close(&state); }

    Bytes_t bytes;
    mpl::test::MapsDatabaseRef_t database;
    MDB_mdr_type state;
    mdr::Selection_t selection;
};

// Builds a size on first use and keeps it until the program ends, so the benchmarks of one size
// share a source. They call this ahead of their timed loops, which leaves generation out of the
// measured time.
Source_t& SourceOf(std::uint32_t units) {
    static std::map<std::uint32_t, std::unique_ptr<Source_t>> sources;
    auto& source = sources[units];
    if (!source) {
        source = std::make_unique<Source_t>(units);
    }
    return *source;
}

std::filesystem::path Output() {
    // The process id keeps benchmark processes running side by side from writing to the same file.
    return std::filesystem::temp_directory_path() / ("maptrim-" + std::to_string(::getpid()) + ".MDR");
}

void BM_IndexEstimate(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    mdr::Trimmer_t trimmer(source.state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trimmer.EstimateSize(source.selection));
    }
}

void BM_IndexTrim(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    mdr::Trimmer_t trimmer(source.state);
    const std::filesystem::path path = Output();
    for (auto _ : state) {
        trimmer.Trim(path.wstring(), source.selection, nullptr, nullptr);
    }
    state.counters["source_bytes"] = static_cast<double>(source.bytes.size());
    // Measures the file left by the last iteration, so it has to come before the removal below.
    state.counters["trimmed_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["estimate_bytes"] = static_cast<double>(trimmer.EstimateSize(source.selection));
    // Counts source bytes rather than trimmed ones, as the floor does, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.bytes.size()));
    std::filesystem::remove(path);
}

// The same bytes read through the file hooks and written into a new file.
void BM_ReadWriteFloor(benchmark::State& state) {
    Source_t& source = SourceOf(static_cast<std::uint32_t>(state.range(0)));
    const std::filesystem::path path = Output();
    std::uint8_t chunk[1024];
    for (auto _ : state) {
        // The trunc flag creates the missing file; in and out alone would fail to open it.
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        for (std::uint32_t at = 0; at < source.bytes.size(); at += sizeof chunk) {
            // The last piece may be shorter: 2500 bytes are copied as 1024, 1024 and 452.
            const std::uint32_t n =
                std::min<std::uint32_t>(sizeof chunk, static_cast<std::uint32_t>(source.bytes.size()) - at);
            mpl::MdbFileRead(source.state.file, static_cast<std::int32_t>(at), chunk, n);
            out.write(reinterpret_cast<const char*>(chunk), n);
        }
        out.close();
        // Moves the result over that of the previous iteration, so the next one creates its file
        // anew. Only the renamed file is left to remove afterwards.
        std::filesystem::rename(path, path.string() + ".done");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.bytes.size()));
    std::filesystem::remove(path.string() + ".done");
}

BENCHMARK(BM_IndexEstimate)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexTrim)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWriteFloor)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Read after the runs because the figure is the peak of the whole process, generated sources
    // included. Linux reports it in kilobytes.
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak resident size: %ld kB\n", usage.ru_maxrss);
    return 0;
}
