#pragma once
// Byte helpers of the card programmer driver.

#include <cstdint>
#include <ostream>

namespace usb {

// Reverses the byte order of a 32-bit word: the programmer's own parameter and
// status blocks are big-endian.
constexpr std::uint32_t SwapBytes32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// 16 bytes a line: "0010: " (offset, four hex digits), each byte as two hex
// digits and a blank, the line closed by two blanks and a line break; a short
// last line is padded with three blanks per missing byte. Nothing for no bytes.
void HexDump(const std::uint8_t* begin, const std::uint8_t* end, std::wostream& out);

}  // namespace usb
