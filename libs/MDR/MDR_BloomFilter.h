#pragma once
// The name filters of a second-version index: a Bloom filter of 4-bit cells
// over the words of place names, in which a reader tests whether the words
// typed so far begin a known name (level 1), form a whole known name (level
// 3), or form one together with a qualifier (bit 2). Words are hashed apart
// and combined by XOR, so word order changes only the partial levels.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace mdr {

// The word delimiters of every filter, in the order the index stores them.
inline constexpr char kFilterDelimiters[] = ",\x20-'/.&\\\"";

class BloomFilter_t {
public:
    // bits: 0 to 32 hash bits; 0 means 23. More than 32 is an Exception_t.
    explicit BloomFilter_t(std::uint32_t bits);
    ~BloomFilter_t();
    BloomFilter_t(const BloomFilter_t&) = delete;
    BloomFilter_t& operator=(const BloomFilter_t&) = delete;

    // The string hash of the bytes over all 32 bits, and masked.
    static std::uint32_t FullHash(const std::string& text);
    std::uint32_t Hash(const std::string& text) const;
    // Adds a name (in the form the reader compares) and an optional
    // qualifier (empty: none); answers the number of words counted.
    int AddName(const std::string& name, const std::string& qualifier);
    // Writes the whole cell array at the stream's position; answers its
    // byte count. A failed write shows in the stream's state.
    std::uint32_t Write(std::ostream& stream) const;

    std::uint32_t Mask() const { return m_mask; }
    std::uint32_t ByteCount() const { return m_byteCount; }
    // The hash bits the mask stands for.
    std::uint32_t BitCount() const;
    const std::uint8_t* Cells() const { return m_cells.get(); }

    // The byte index and nibble shift of a masked hash value.
    std::pair<std::uint32_t, unsigned> Locate(std::uint32_t h) const;
    // Raises the word level (1 or 3) of a cell; never lowers it.
    void SetLevel(std::uint32_t h, std::uint8_t level);
    void SetQualifierBit(std::uint32_t h);
    // The 4-bit cell of a masked hash value.
    std::uint8_t Cell(std::uint32_t h) const;

private:
    std::unique_ptr<std::uint8_t[]> m_cells;
    std::uint32_t m_mask = 0;
    std::uint32_t m_byteCount = 0;
};

}  // namespace mdr
