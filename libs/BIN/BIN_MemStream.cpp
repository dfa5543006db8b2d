/*
 * Reads from and writes to memory that the caller owns and must keep alive as long as the stream
 * is used. Input calls pass through a short-lived MemoryInput_t that refers to m_position, so its
 * moves persist here. Output checks its own bounds.
 */
#include "BIN_MemStream.h"

#include "impl/BIN_MemoryInput.h"

#include <cstring>

namespace bin {

imemstream::imemstream(const void* address, std::uint32_t size)
    : m_start(static_cast<const std::uint8_t*>(address)), m_size(size) {}

void imemstream::ignore(std::uint32_t count) { impl::MemoryInput_t{m_start, m_size, m_position}.Ignore(*this, count); }

int imemstream::peek() { return impl::MemoryInput_t{m_start, m_size, m_position}.Peek(*this); }

void imemstream::seekg(std::uint32_t position) {
    impl::MemoryInput_t{m_start, m_size, m_position}.Seek(*this, position);
}

// A plain fail still reports the position, unlike a file stream.
std::int64_t imemstream::tellg() { return bad() ? -1 : static_cast<std::int64_t>(m_position); }

void imemstream::read(void* buffer, std::uint32_t count) {
    impl::MemoryInput_t{m_start, m_size, m_position}.Read(*this, buffer, count);
}

std::int64_t imemstream::remaining() { return static_cast<std::int64_t>(m_size - m_position); }

omemstream::omemstream(void* address, std::uint32_t size) : m_start(static_cast<std::uint8_t*>(address)), m_size(size) {}

void omemstream::seekp(std::uint32_t position) {
    if (position > m_size) {
        setstate(failbit);
        return;
    }
    m_position = position;
}

void omemstream::write_bytes(const void* buffer, std::uint32_t count) {
    if (fail()) {
        return;
    }
    // Subtracting cannot wrap, since m_position stays within m_size. At 6 of 8 bytes, 2 fit and 3
    // fail with nothing written.
    if (count > m_size - m_position) {
        setstate(failbit);
        return;
    }
    if (count > 0) {
        std::memcpy(m_start + m_position, buffer, count);
    }
    m_position += count;
}

}  // namespace bin
