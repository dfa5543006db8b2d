#pragma once
// One map of a product: the sizes and names of its subfiles.

#include "TDB_AbstRegion.h"

#include <utility>
#include <vector>

namespace tdb {

class LeafRegion_t : public AbstRegion_t {
public:
    struct Subfile_t {
        std::uint32_t size = 0;
        std::wstring name;  // empty when the record lists no names
    };
    using BytePair_t = std::pair<std::uint8_t, std::uint8_t>;

    explicit LeafRegion_t(std::uint32_t productId) : AbstRegion_t(productId) {}

    // The sum of the subfile sizes, wrapping at 32 bits.
    std::uint32_t GetSize() const override { return m_size; }
    bool Read(bin::istream& record) override;
    // Common fields, size, leaf byte, leaf value, leaf word, the byte pairs
    // ("first,second; "), the subfiles ("name,size; "), line end.
    std::wostream& Dump(std::wostream& out) const override;

    std::uint16_t GetLeafWord() const { return m_leafWord; }
    std::uint8_t GetLeafByte() const { return m_leafByte; }
    std::uint32_t GetLeafValue() const { return m_leafValue; }
    const std::vector<BytePair_t>& GetBytePairs() const { return m_bytePairs; }
    const std::vector<Subfile_t>& GetSubfiles() const { return m_subfiles; }

private:
    std::uint16_t m_leafWord = 0;
    std::uint32_t m_size = 0;
    std::uint8_t m_leafByte = 0;
    std::vector<BytePair_t> m_bytePairs;
    std::uint32_t m_leafValue = 0;
    std::vector<Subfile_t> m_subfiles;
};

}  // namespace tdb
