#pragma once
// The read windows the map reader's fuzz targets pick from with their first
// input byte: every size that splits a 32-bit word differently, the size of
// the program's cached files and the largest.

#include <cstdint>

namespace fuzz {

inline constexpr std::uint32_t MdbWindows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 512, 4096};
inline constexpr std::uint32_t MdbWindowCount = sizeof MdbWindows / sizeof MdbWindows[0];

inline std::uint32_t MdbWindow(std::uint8_t selector) { return MdbWindows[selector % MdbWindowCount]; }

}  // namespace fuzz
