#pragma once
// Byte helpers of the card programmer driver.

#include <cstdint>
#include <ostream>

namespace usb {

// The card's own formats (pages, the bad-block table, the aviation
// directory) are little-endian: a 32-bit word from and to four bytes.
constexpr std::uint32_t GetLittleEndian32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
constexpr void PutLittleEndian32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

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
