#pragma once
// Which blocks of an image are in use: one bit per block, block b at bit
// 7 - (b mod 8) of byte b / 8.

#include <cstdint>
#include <vector>

class IMG_AllocationTable {
public:
    virtual ~IMG_AllocationTable() = default;

    void Init(std::uint32_t blockCount, std::uint32_t firstAllocatable);
    void Clear();
    bool IsFree(std::uint32_t block) const;
    void Use(std::uint32_t block);
    void Release(std::uint32_t block);
    // Takes n free blocks: from the used count upward, then below it downward.
    // 23 before anything is taken when fewer are free.
    void Allocate(std::uint32_t n, std::vector<std::uint16_t>& blocks);
    std::vector<std::uint16_t> FreeBlocks() const;

    std::uint32_t BlockCount() const { return m_blockCount; }
    std::uint32_t FirstAllocatable() const { return m_first; }
    std::uint32_t UsedCount() const { return m_used; }
    std::uint32_t FreeCount() const { return m_blockCount - m_used; }

private:
    void Check(std::uint32_t block) const;
    std::uint32_t m_blockCount = 0;
    std::uint32_t m_first = 0;
    std::uint32_t m_used = 0;
    std::vector<std::uint8_t> m_bits;
};
