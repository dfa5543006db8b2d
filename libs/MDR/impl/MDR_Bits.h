#pragma once
// Fields of the new index: little-endian fields of a given byte width, and
// bit streams of the bit-packed sections (fields of up to 64 bits read with
// the map reader's bit buffer and written with the trimmers' bit writer,
// both least significant bit first, over an output buffer whose written-out
// front can be dropped while the writer goes on). Fields are read with the
// reader's MDB_get_le.

#include "MDB_pub_lib_eplt.h"
#include "UTL_bit_buffer.h"

#include <cstdint>
#include <vector>

namespace mdr {

// The value as count little-endian bytes (zero beyond the fourth), appended
// or stored.
inline void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back(i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
    }
}
inline void StoreLe(std::uint8_t* out, std::uint32_t value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
    }
}

// The low bits (0 to 32) set.
inline std::uint32_t LowMask(std::uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

// The bit writer's byte container: indexes count from the first byte ever
// appended, so the bytes already written out can leave the front.
class ByteWindow_t {
public:
    using value_type = std::uint8_t;

    std::size_t size() const { return m_dropped + m_bytes.size(); }
    void push_back(std::uint8_t byte) { m_bytes.push_back(byte); }
    std::uint8_t& operator[](std::size_t index) { return m_bytes[index - m_dropped]; }

    std::size_t Held() const { return m_bytes.size(); }
    const std::uint8_t* Data() const { return m_bytes.data(); }
    std::uint64_t Dropped() const { return m_dropped; }
    // Only whole bytes the writer has left: never the one it fills.
    void Drop(std::size_t count) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(count));
        m_dropped += count;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_dropped = 0;
};

class BitWriter_t {
public:
    BitWriter_t() : m_bits(m_bytes) {}
    BitWriter_t(const BitWriter_t&) = delete;
    BitWriter_t& operator=(const BitWriter_t&) = delete;

    void Put(std::uint64_t value, unsigned width) {
        m_total += width;
        while (width > 0) {
            const unsigned n = width < 32 ? width : 32;
            m_bits.Write(static_cast<std::uint32_t>(value), n);
            value = n >= 64 ? 0 : value >> n;
            width -= n;
        }
    }
    // Zero bits up to the next whole byte (not counted).
    void Pad() { m_bits.Pad(1); }
    std::uint64_t TotalBits() const { return m_total; }
    ByteWindow_t& Bytes() { return m_bytes; }

private:
    ByteWindow_t m_bytes;
    UTL::bit_buffer<ByteWindow_t> m_bits;
    std::uint64_t m_total = 0;
};

class BitReader_t {
public:
    // At a bit position counted from the start of the file.
    bool Open(const fil::FilePtr_t& file, std::uint64_t bit_position) {
        const std::uint64_t byte = bit_position / 8;
        if (byte > 0xFFFFFFFFu) {
            return false;
        }
        return MDB_bitbuf_open(file, static_cast<std::uint32_t>(byte), static_cast<std::uint32_t>(bit_position % 8),
                               &m_buffer) == MDB_OK;
    }
    // A field of 0 to 64 bits.
    bool Read(std::uint64_t& value, unsigned width) {
        value = 0;
        for (unsigned done = 0; done < width;) {
            const unsigned n = width - done < 32 ? width - done : 32;
            std::uint32_t piece = 0;
            if (MDB_bitbuf_read_bits(&m_buffer, &piece, n) != MDB_OK) {
                return false;
            }
            if (done < 64) {
                value |= std::uint64_t(piece) << done;
            }
            done += n;
        }
        return true;
    }

private:
    MDB_bit_buffer_type m_buffer;
};

}  // namespace mdr
