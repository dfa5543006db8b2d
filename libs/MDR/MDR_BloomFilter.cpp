// The name filters' cell array: built in memory, written in one piece.

#include "MDR_BloomFilter.h"

#include "MDR_Exception.h"

#include <bit>
#include <cstring>
#include <new>

namespace mdr {

BloomFilter_t::BloomFilter_t(std::uint32_t bits) {
    if (bits > 32) {
        throw Exception_t(__FILE__, __LINE__, "Bloom filter bit size is too large");
    }
    // A shift by 32 is undefined for a 32-bit value, so that size has its own case. Four bits give
    // the mask 15, hence 16 cells, which take (15 >> 1) + 1 = 8 bytes at two cells a byte.
    m_mask = bits == 32 ? 0xFFFFFFFFu : bits == 0 ? 0x7FFFFFu : (1u << bits) - 1;
    m_byteCount = (m_mask >> 1) + 1;
    m_cells.reset(new (std::nothrow) std::uint8_t[m_byteCount]);
    if (!m_cells) {
        throw Exception_t(__FILE__, __LINE__, "Out of memory");
    }
    std::memset(m_cells.get(), 0, m_byteCount);
}

BloomFilter_t::~BloomFilter_t() = default;

std::uint32_t BloomFilter_t::BitCount() const { return static_cast<std::uint32_t>(std::popcount(m_mask)); }

std::uint32_t BloomFilter_t::FullHash(const std::string& text) {
    std::uint32_t h = 5381;
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up positive where char is signed; the sum wraps modulo
        // 2^32.
        h = h * 33 + static_cast<std::uint8_t>(c);
    }
    return h;
}

std::uint32_t BloomFilter_t::Hash(const std::string& text) const { return FullHash(text) & m_mask; }

std::pair<std::uint32_t, unsigned> BloomFilter_t::Locate(std::uint32_t h) const {
    // An even hash takes the high nibble and an odd one the low: 4 gives byte 2 with shift 4, and
    // 5 gives byte 2 with shift 0.
    return {h >> 1, (h & 1) == 0 ? 4u : 0u};
}

void BloomFilter_t::SetLevel(std::uint32_t h, std::uint8_t level) {
    const auto [index, shift] = Locate(h & m_mask);
    const std::uint8_t current = (m_cells[index] >> shift) & 3;
    if (level > current) {
        // The bits of level 3 include that of level 1, so OR is enough to raise a cell, and it
        // leaves the qualifier bit and the neighbouring cell as they were.
        m_cells[index] = static_cast<std::uint8_t>(m_cells[index] | (level << shift));
    }
}

void BloomFilter_t::SetQualifierBit(std::uint32_t h) {
    const auto [index, shift] = Locate(h & m_mask);
    m_cells[index] = static_cast<std::uint8_t>(m_cells[index] | (4u << shift));
}

std::uint8_t BloomFilter_t::Cell(std::uint32_t h) const {
    const auto [index, shift] = Locate(h & m_mask);
    return (m_cells[index] >> shift) & 0xF;
}

// For "New York" the hash of "New" marks a cell with level 1, and that hash XORed with the hash of
// "York" marks another with level 3; the answer is 2. A delimiter adds to the count even with no
// word before it, so "A, B" answers 3.
int BloomFilter_t::AddName(const std::string& name, const std::string& qualifier) {
    int count = 1;
    std::uint32_t acc = 0;
    std::string rest = name;
    for (std::size_t p = rest.find_first_of(kFilterDelimiters); p != std::string::npos;
         p = rest.find_first_of(kFilterDelimiters)) {
        if (p > 0) {
            acc ^= Hash(rest.substr(0, p));
            SetLevel(acc, 1);
        }
        ++count;
        rest.erase(0, p + 1);
    }
    if (!rest.empty()) {
        acc ^= Hash(rest);
    }
    SetLevel(acc, 3);
    if (!qualifier.empty()) {
        SetQualifierBit(acc ^ Hash(qualifier));
    }
    return count;
}

std::uint32_t BloomFilter_t::Write(std::ostream& stream) const {
    stream.write(reinterpret_cast<const char*>(m_cells.get()), static_cast<std::streamsize>(m_byteCount));
    return m_byteCount;
}

}  // namespace mdr
