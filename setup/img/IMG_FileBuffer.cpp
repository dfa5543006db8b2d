/*
 * Provides zeroed memory for image blocks and the XOR that scrambles them in place.
 */
#include "IMG_FileBuffer.h"

#include <cstring>

IMG_FileBuffer::IMG_FileBuffer(std::size_t size)
    : m_owned(new std::uint8_t[size]()), m_data(m_owned.get()), m_size(size) {}

IMG_FileBuffer::IMG_FileBuffer(std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) { Clear(); }

void IMG_FileBuffer::Clear() {
    if (m_size) std::memset(m_data, 0, m_size);
}

// m_data and m_size keep their values, so the buffer still points at memory the caller now owns.
std::unique_ptr<std::uint8_t[]> IMG_FileBuffer::Detach() { return std::move(m_owned); }

void IMG_FileBuffer::ScrambleBytes(std::uint8_t* data, std::size_t size) {
    // The key byte repeated four times, 0x5C5C5C5C, so byte order does not matter.
    constexpr std::uint32_t key4 = 0x01010101u * IMG_ScrambleKey;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, data + i, 4);
        word ^= key4;
        std::memcpy(data + i, &word, 4);
    }
    for (; i < size; ++i) data[i] ^= IMG_ScrambleKey;
}
