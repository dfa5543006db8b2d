#pragma once
// What the index trimmer's benchmarks of both versions run on their generated
// sets: the trim of a selection into a file, and its floor.

#include "MDR_Trimmer.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace maptrim {

// A file in the temporary folder, "<prefix>-<what>-<process>.MDR".
std::filesystem::path Output(const std::string& prefix, const char* what);

// The trim of the selection out of the opened source (sourceBytes long) into
// a file, timed. Counters: the bytes of source, output and estimate and the
// maps the trim opened (through the hooks' counters) per trim.
void TimeTrim(benchmark::State& state, const MDB_mdr_type& source, std::size_t sourceBytes,
              const mdr::Selection_t& selection, const std::string& prefix);

// The trim's floor: the source read once through the file hooks in 1024-byte
// pieces and the trimmed index's bytes written once into a new file (all of
// them, when the output outgrows the source).
void TimeFloor(benchmark::State& state, const MDB_mdr_type& source, std::size_t sourceBytes,
               const mdr::Selection_t& selection, const std::string& prefix);

}  // namespace maptrim
