#pragma once
// Sizing a partition: the block size and count that fill a number of sectors
// (PartitionSize_t), and those that a set of files needs with its root
// directory (PartitionParams_t).

#include <cstdint>
#include <vector>

namespace dsk {

class PartitionSize_t {
public:
    PartitionSize_t(std::uint16_t blockCount, std::uint8_t e2) : m_blockCount(blockCount), m_e2(e2) {}
    // The smallest E2 with sectors / 2^E2 at most 65,535; the quotient is the
    // block count.
    explicit PartitionSize_t(std::uint32_t sectors);

    std::uint16_t GetBlockCount() const { return m_blockCount; }
    std::uint8_t GetE2() const { return m_e2; }

private:
    std::uint16_t m_blockCount;
    std::uint8_t m_e2;
};

class PartitionParams_t {
public:
    // The E2 that gives the smallest partition for the files.
    // dsk::ExceededMaxDiskSize_t beyond 2^23 sectors (4 GiB); dsk::DiskFull_t
    // when even the largest block size leaves more than 65,535 blocks.
    explicit PartitionParams_t(const std::vector<std::uint32_t>& fileSizes);
    // A fixed E2; dsk::DiskFull_t when a count exceeds 65,535.
    PartitionParams_t(const std::vector<std::uint32_t>& fileSizes, std::uint8_t e2);
    // A fixed block size (512 × 2^E2 bytes).
    PartitionParams_t(const std::vector<std::uint32_t>& fileSizes, std::uint32_t blockSize);

    // File blocks and root directory blocks together.
    std::uint16_t GetBlockCount() const { return m_blockCount; }
    std::uint16_t GetRootDirectoryBlocks() const { return m_rootDirectoryBlocks; }
    std::uint8_t GetE2() const { return m_e2; }
    // Block count × 2^E2.
    std::uint64_t GetSectorCount() const { return static_cast<std::uint64_t>(m_blockCount) << m_e2; }

    // The blocks of one file of that size (0 for an empty one);
    // dsk::DiskFull_t above 65,535.
    static std::uint32_t BlocksOfFile(std::uint32_t size, std::uint8_t e2);

private:
    void Compute(const std::vector<std::uint32_t>& fileSizes, std::uint8_t e2);

    std::uint16_t m_blockCount = 0;
    std::uint16_t m_rootDirectoryBlocks = 0;
    std::uint8_t m_e2 = 0;
};

}  // namespace dsk
