#pragma once
// Helpers for fuzz targets. A target defines
//
//     extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
//
// catches exactly the errors its reader is documented to raise for damaged
// input, and lets anything else escape: an escaping exception, a crash, a
// hang or a leak is a finding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz {

// Writes the input to a file of this process (the same path on every call,
// in $TMPDIR) and returns its path, for readers that take a file.
std::filesystem::path ScratchFile(const std::uint8_t* data, std::size_t size,
                                  const std::string& suffix = ".bin");

// The input as a byte string.
inline std::string Bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
