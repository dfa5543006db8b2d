/*
 * Keeps one growable buffer with separate read and write positions. Both sides share one state, so
 * a failed read also blocks writes until clear(). Eof set by reading to the end likewise survives
 * a later write and must be cleared before reading the new bytes.
 */
#include "BIN_StringStream.h"

#include "impl/BIN_MemoryInput.h"

#include <cstring>
#include <limits>

namespace bin {

namespace {

// Positions are 32-bit: a buffer may not grow beyond what they can reach.
constexpr std::size_t kLargestBuffer = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The buffer's address and size are taken afresh for the call, since a write may have moved or
// enlarged it.
void stringstream::ignore(std::uint32_t count) { impl::MemoryInput_t{m_buffer.data(), m_buffer.size(), m_read}.Ignore(*this, count); }

int stringstream::peek() { return impl::MemoryInput_t{m_buffer.data(), m_buffer.size(), m_read}.Peek(*this); }

void stringstream::seekg(std::uint32_t position) {
    impl::MemoryInput_t{m_buffer.data(), m_buffer.size(), m_read}.Seek(*this, position);
}

std::int64_t stringstream::tellg() { return bad() ? -1 : static_cast<std::int64_t>(m_read); }

void stringstream::read(void* buffer, std::uint32_t count) {
    impl::MemoryInput_t{m_buffer.data(), m_buffer.size(), m_read}.Read(*this, buffer, count);
}

std::int64_t stringstream::remaining() { return static_cast<std::int64_t>(m_buffer.size() - m_read); }

void stringstream::seekp(std::uint32_t position) {
    if (m_buffer.size() < position) {
        m_buffer.resize(position, 0);
    }
    m_write = position;
}

void stringstream::write_bytes(const void* buffer, std::uint32_t count) {
    if (fail()) {
        return;
    }
    // Written as a subtraction so it cannot wrap: at position 4294967290, 5 more bytes fit.
    if (count > kLargestBuffer - m_write) {
        setstate(badbit);
        return;
    }
    // Grows but never shrinks, so overwriting in the middle keeps the tail.
    if (m_buffer.size() < m_write + count) {
        m_buffer.resize(m_write + count, 0);
    }
    if (count > 0) {
        std::memcpy(m_buffer.data() + m_write, buffer, count);
    }
    m_write += count;
}

void stringstream::reset_buffer() {
    m_buffer.clear();
    // A position left beyond the emptied buffer would make remaining() wrap.
    m_read = 0;
    m_write = 0;
}

}  // namespace bin
