#pragma once
// The checksums of ADM files seen from outside the frame: python's sum of
// the bytes before the footer for files the tests wrote, and a checksum put
// right in damaged input so the fuzzers reach what lies behind it.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace adm::testsupport {

// Whether python finds, for every file, the sum of the bytes before the
// footer offset, modulo 2^32, in the footer's checksum.
bool PythonConfirmsChecksums(const std::vector<std::filesystem::path>& files);

// Writes the sum of the bytes before the footer offset into the footer when
// the header's footer offset leaves room for one; otherwise changes nothing.
void FixChecksum(std::vector<std::uint8_t>& bytes);

}  // namespace adm::testsupport
