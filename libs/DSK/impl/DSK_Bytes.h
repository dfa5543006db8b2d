#pragma once
// Little-endian numbers in byte buffers and the byte sum the image checksum
// is made of (private to DSK).

#include <cstddef>
#include <cstdint>

namespace dsk::impl {

inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void PutU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutU32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The sum of the bytes modulo 256.
std::uint8_t ByteSum(const std::uint8_t* data, std::size_t count);

// XORs every byte with the key.
void Scramble(std::uint8_t* data, std::size_t count, std::uint8_t key);

}  // namespace dsk::impl
