#pragma once
// Reads the reader's sources share: positions computed in 64 bits and
// checked before they reach the file, and reads bounded by the file's size.

#include "MDB_pub_lib_eplt.h"

#include <cstring>

namespace mdb::detail {

// base + index * size, or false when it leaves the 32-bit positions.
inline bool Position(std::uint64_t base, std::uint64_t index, std::uint64_t size, std::uint32_t* out) {
    constexpr std::uint64_t kLast = 0xFFFFFFFFull;
    if (base > kLast || (index != 0 && size > (kLast - base) / index)) {
        return false;
    }
    *out = static_cast<std::uint32_t>(base + index * size);
    return true;
}

// The file's size, or 0 when it cannot be had.
inline std::uint32_t FileSize(const fil::FilePtr_t& file) {
    const std::int32_t size = mpl::MdbFileSeek(file, 0, 2);
    return size < 0 ? 0 : static_cast<std::uint32_t>(size);
}

// Reads up to length bytes at the offset, as many as the file of the given
// size holds there; the rest of the buffer is zero. 1 when none is there.
inline int ReadUpTo(const fil::FilePtr_t& file, std::uint32_t file_size, std::uint32_t offset, void* buffer,
                    std::uint32_t length, std::uint32_t* got = nullptr) {
    std::memset(buffer, 0, length);
    if (got != nullptr) {
        *got = 0;
    }
    if (offset >= file_size) {
        return length == 0 ? MDB_OK : MDB_FAIL;
    }
    const std::uint32_t available = file_size - offset;
    const std::uint32_t n = available < length ? available : length;
    if (got != nullptr) {
        *got = n;
    }
    return n == 0 ? MDB_OK : MDB_read_at(file, offset, buffer, n);
}

// Reads length bytes at the offset of a file of the given size: 1, without
// asking the file, when they do not all lie in it.
inline int ReadWithin(const fil::FilePtr_t& file, std::uint32_t file_size, std::uint32_t offset, void* buffer,
                      std::uint32_t length) {
    if (offset > file_size || length > file_size - offset) {
        return MDB_FAIL;
    }
    return MDB_read_at(file, offset, buffer, length);
}

inline int ReadU16Within(const fil::FilePtr_t& file, std::uint32_t file_size, std::uint32_t offset,
                         std::uint16_t* value) {
    std::uint8_t bytes[2] = {};
    const int rc = ReadWithin(file, file_size, offset, bytes, sizeof bytes);
    *value = MDB_get_u16(bytes);
    return rc;
}

inline int ReadU8(const fil::FilePtr_t& file, std::uint32_t offset, std::uint8_t* value) {
    *value = 0;
    return MDB_read_at(file, offset, value, 1);
}

inline int ReadU16(const fil::FilePtr_t& file, std::uint32_t offset, std::uint16_t* value) {
    std::uint8_t bytes[2] = {};
    const int rc = MDB_read_at(file, offset, bytes, sizeof bytes);
    *value = MDB_get_u16(bytes);
    return rc;
}

inline int ReadU32(const fil::FilePtr_t& file, std::uint32_t offset, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    const int rc = MDB_read_at(file, offset, bytes, sizeof bytes);
    *value = MDB_get_u32(bytes);
    return rc;
}

// The little-endian value of 0 to 4 bytes.
inline std::uint32_t Le(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < count && i < 4; ++i) {
        value |= std::uint32_t(bytes[i]) << (8 * i);
    }
    return value;
}

// The byte width of a value, 1 to 4.
inline std::uint32_t BytesFor(std::uint32_t value) {
    std::uint32_t width = 0;
    MDB_bytes_for_value(value, &width);
    return width;
}

// Copies at most 10 characters of a name and a terminating zero.
inline void CopyName(char (&target)[11], const char* name) {
    std::memset(target, 0, sizeof target);
    if (name == nullptr) {
        return;
    }
    for (int i = 0; i < 10 && name[i] != '\0'; ++i) {
        target[i] = name[i];
    }
}

}  // namespace mdb::detail
