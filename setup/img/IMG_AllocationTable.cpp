/*
 * Keeps a bitmap of used blocks and a count that moves in step with it. Use and Release are the
 * only places that flip a bit, and both go through IsFree and so through Check, which raises 29
 * for a block out of range or a table without bits. Init must therefore come first.
 */
#include "IMG_AllocationTable.h"

#include "IMG_Exception.h"

void IMG_AllocationTable::Init(std::uint32_t blockCount, std::uint32_t firstAllocatable) {
    m_blockCount = blockCount;
    m_first = firstAllocatable;
    m_used = 0;
    // Rounded up to whole bytes: 10 blocks take 2 bytes, and Check keeps the 6 spare bits out of
    // reach.
    m_bits.assign((blockCount + 7) / 8, 0);
}

void IMG_AllocationTable::Clear() {
    m_blockCount = m_first = m_used = 0;
    m_bits.clear();
}

void IMG_AllocationTable::Check(std::uint32_t block) const {
    if (m_bits.empty() || block >= m_blockCount) IMG_RAISE(29);
}

bool IMG_AllocationTable::IsFree(std::uint32_t block) const {
    Check(block);
    return (m_bits[block / 8] & (0x80u >> (block % 8))) == 0;
}

void IMG_AllocationTable::Use(std::uint32_t block) {
    if (!IsFree(block)) IMG_RAISE(30);
    m_bits[block / 8] |= static_cast<std::uint8_t>(0x80u >> (block % 8));
    ++m_used;
}

void IMG_AllocationTable::Release(std::uint32_t block) {
    if (IsFree(block)) IMG_RAISE(31);
    m_bits[block / 8] &= static_cast<std::uint8_t>(~(0x80u >> (block % 8)));
    --m_used;
}

// Appends to blocks without clearing it. With 8 blocks, first 0 and blocks 5 to 7 used, a request
// for 4 yields 3, 4, 2, 1.
void IMG_AllocationTable::Allocate(std::uint32_t n, std::vector<std::uint16_t>& blocks) {
    if (m_blockCount < n + m_used) IMG_RAISE(23);
    std::uint32_t taken = 0;
    // Upward from the used count first: files added one after the other then
    // lie in rising blocks.
    for (std::uint32_t b = m_used; b < m_blockCount && taken < n; ++b) {
        if (b < m_first || !IsFree(b)) continue;
        Use(b);
        blocks.push_back(static_cast<std::uint16_t>(b));
        ++taken;
    }
    if (taken < n && m_used > 0) {
        // Signed and 64 bits wide, so that the count down can pass 0 and end.
        for (std::int64_t b = static_cast<std::int64_t>(m_used) - 1; b >= m_first && taken < n; --b) {
            const auto block = static_cast<std::uint32_t>(b);
            if (block >= m_blockCount || !IsFree(block)) continue;
            Use(block);
            blocks.push_back(static_cast<std::uint16_t>(block));
            ++taken;
        }
    }
    // Blocks below the first allocatable one are counted free but never given.
    if (taken < n) IMG_RAISE(23);
}

std::vector<std::uint16_t> IMG_AllocationTable::FreeBlocks() const {
    std::vector<std::uint16_t> list;
    for (std::uint32_t b = m_first; b < m_blockCount; ++b)
        if (IsFree(b)) list.push_back(static_cast<std::uint16_t>(b));
    return list;
}
