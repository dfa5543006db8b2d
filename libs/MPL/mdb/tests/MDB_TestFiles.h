#pragma once
// Small helpers of the reader's tests.

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <memory>
#include <string>
#include <utility>

namespace mdb::test {

using mpl::test::Bytes_t;

// The window sizes every bit-level test runs through: every size that can
// split a 32-bit word differently, and the largest.
inline const std::uint32_t WindowSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 4096};

inline fil::FilePtr_t FileOf(Bytes_t bytes, std::uint32_t windowSize = 4096) {
    return fil::FilePtr_t(
        new mpl::test::MemoryFile_t(std::make_shared<const Bytes_t>(std::move(bytes)), windowSize, L"test"));
}

}  // namespace mdb::test
