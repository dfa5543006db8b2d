#pragma once
// Exact reads and checked positions over the file interface, and the
// little-endian numbers of the ADM records. An offset or a read past the end
// of the file is fil::BadFilePosition_t with the position asked for, raised
// before anything is read, reserved or moved.

#include "FIL_FileIntf.h"

#include <cstdint>

namespace adm::impl {

// Raises unless count bytes lie in the file from the offset on.
void RequireBytes(const fil::FileIntf_t& file, std::uint64_t offset, std::uint64_t count);
void SeekTo(fil::FileIntf_t& file, std::uint64_t offset);
void ReadExact(fil::FileIntf_t& file, void* buffer, std::uint32_t count);
void WriteAll(fil::FileIntf_t& file, const void* buffer, std::uint32_t count);

inline std::uint16_t GetU16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
inline void PutU16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void PutU32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace adm::impl
