/*
 * Times two jobs on the same opened index and selection, so that a real trim can be set against
 * plain reading and writing. The floor first runs one untimed trim just to learn the output's
 * length, then times copying loops that need only that number. Both report throughput over the
 * source's bytes, which keeps their rates comparable, and both remove their files at the end.
 */
#include "BM_IndexTrimRuns.h"

#include "MPL_MdbHooks.h"
#include "MPL_TestHooks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace maptrim {

// The process number keeps benchmarks running at the same time out of each other's files.
std::filesystem::path Output(const std::string& prefix, const char* what) {
    return std::filesystem::temp_directory_path() /
           (prefix + "-" + std::string(what) + "-" + std::to_string(::getpid()) + ".MDR");
}

void TimeTrim(benchmark::State& state, const MDB_mdr_type& source, std::size_t sourceBytes,
              const mdr::Selection_t& selection, const std::string& prefix) {
    mdr::Trimmer_t trimmer(source);
    const std::filesystem::path path = Output(prefix, "trim");
    // Reset after the trimmer is built, so maps opened by its constructor stay out of the count.
    mpl::test::ResetMapOpenCounts();
    for (auto _ : state) {
        trimmer.Trim(path.wstring(), selection, nullptr, nullptr);
    }
    const double trimmed = static_cast<double>(std::filesystem::file_size(path));
    const double estimate = static_cast<double>(trimmer.EstimateSize(selection));
    state.counters["source_bytes"] = static_cast<double>(sourceBytes);
    state.counters["trimmed_bytes"] = trimmed;
    state.counters["estimate_bytes"] = estimate;
    state.counters["map_opens"] =
        static_cast<double>(mpl::test::GetMapOpenCounts().opens) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sourceBytes));
    std::filesystem::remove(path);
}

void TimeFloor(benchmark::State& state, const MDB_mdr_type& source, std::size_t sourceBytes,
               const mdr::Selection_t& selection, const std::string& prefix) {
    const std::filesystem::path trimmed = Output(prefix, "floor-source");
    {
        mdr::Trimmer_t trimmer(source);
        trimmer.Trim(trimmed.wstring(), selection, nullptr, nullptr);
    }
    // Sizes and offsets are 32-bit here, so source and output must each stay below 4 GiB.
    const auto outputSize = static_cast<std::uint32_t>(std::filesystem::file_size(trimmed));
    std::filesystem::remove(trimmed);
    const std::filesystem::path path = Output(prefix, "floor");
    std::uint8_t chunk[1024];
    for (auto _ : state) {
        // The truncating mode also creates the file, which the rename below has moved away since
        // the last pass.
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        const auto size = static_cast<std::uint32_t>(sourceBytes);
        for (std::uint32_t at = 0; at < size; at += sizeof chunk) {
            const std::uint32_t n = std::min<std::uint32_t>(sizeof chunk, size - at);
            mpl::MdbFileRead(source.file, static_cast<std::int32_t>(at), chunk, n);
            // Reading goes on to the source's end after writing stops: with 2500 bytes of source
            // and 1500 of output, the pieces read are 1024, 1024 and 452, those written 1024 and
            // 476.
            if (at < outputSize) {
                out.write(reinterpret_cast<const char*>(chunk), std::min(n, outputSize - at));
            }
        }
        // The second version's filters can make the trimmed index larger
        // than its source.
        for (std::uint32_t at = size; at < outputSize; at += sizeof chunk) {
            // Only the byte count matters, so the last piece's contents are written again.
            out.write(reinterpret_cast<const char*>(chunk), std::min<std::uint32_t>(sizeof chunk, outputSize - at));
        }
        out.close();
        std::filesystem::rename(path, path.string() + ".done");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sourceBytes));
    std::filesystem::remove(path.string() + ".done");
}

}  // namespace maptrim
