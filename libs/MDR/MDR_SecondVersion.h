#pragma once
// Routines of the second-version passes that their tests call directly.

#include <cstdint>
#include <string>
#include <vector>

namespace mdr {

// The width in bits of an offset 0 .. n - 1 (n at least 1): 1 for 1 and
// 2, 2 for 3 and 4, 3 for 5.
std::uint8_t BitsForCount(std::uint32_t n);

// The prefix word of a second-version state or country record: 0 without
// a prefix, else bit 0, the index width - 1 in bits 1-2, prefix length +
// index width - 2 in bits 3-7 and prefix length - 1 in bits 8-11.
std::uint16_t PlacePrefixWord(std::uint8_t prefix_length, std::uint8_t index_width);

// The bytes of a value as the index reader counts them: 1 to 4.
std::uint8_t ReaderBytes(std::uint32_t value);

}  // namespace mdr
