/*
 * Turns sector counts and file sizes into a block size exponent and a block count of at most
 * 65,535. Compute does the sum for one exponent: the blocks of the files plus a root directory
 * with one sector for each record. The constructor without a block size runs a range of exponents
 * through it and keeps the result with the fewest sectors.
 */
#include "DSK_PartitionParams.h"

#include "DSK_BootRecord.h"
#include "DSK_Exception.h"
#include "GLO_Exception.h"

namespace dsk {

namespace {

constexpr std::uint64_t MaxCount = 65535;
constexpr std::uint64_t MaxSectors = std::uint64_t{1} << 23;
// Records a directory record lists blocks for.
constexpr std::uint64_t BlocksPerRecord = 240;

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::uint8_t ExponentOf(std::uint32_t blockSize) {
    std::uint8_t e2 = 0;
    while (e2 <= BootRecord_t::MaxE2 && (std::uint64_t{512} << e2) != blockSize) {
        ++e2;
    }
    GLO_ASSERT(e2 <= BootRecord_t::MaxE2);
    return e2;
}

}  // namespace

PartitionSize_t::PartitionSize_t(std::uint32_t sectors) : m_blockCount(0), m_e2(0) {
    // 100,000 sectors are too many blocks at E2 0 and give 50,000 at E2 1; sectors that do not
    // fill a block are dropped.
    while ((sectors >> m_e2) > MaxCount) {
        ++m_e2;
    }
    m_blockCount = static_cast<std::uint16_t>(sectors >> m_e2);
}

std::uint32_t PartitionParams_t::BlocksOfFile(std::uint32_t size, std::uint8_t e2) {
    const std::uint64_t blocks = CeilDiv(CeilDiv(size, 512), std::uint64_t{1} << e2);
    if (blocks > MaxCount) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    return static_cast<std::uint32_t>(blocks);
}

PartitionParams_t::PartitionParams_t(const std::vector<std::uint32_t>& fileSizes, std::uint8_t e2) {
    Compute(fileSizes, e2);
}

PartitionParams_t::PartitionParams_t(const std::vector<std::uint32_t>& fileSizes, std::uint32_t blockSize) {
    Compute(fileSizes, ExponentOf(blockSize));
}

PartitionParams_t::PartitionParams_t(const std::vector<std::uint32_t>& fileSizes) {
    std::uint64_t sectors = 0;
    for (const std::uint32_t size : fileSizes) {
        sectors += CeilDiv(size, 512);
    }
    // Below this exponent the file data alone has too many blocks: 200,000 sectors start at E2 2,
    // with 50,000 blocks.
    std::uint8_t first = 0;
    while (CeilDiv(sectors, std::uint64_t{1} << first) > MaxCount) {
        ++first;
    }
    // An even share of the sector limit for each file and the root bounds the block size: three
    // files give 2^21 sectors, so largest is 21 before the cap.
    const std::uint64_t share = MaxSectors / (fileSizes.size() + 1);
    if (share == 0) {
        throw ExceededMaxDiskSize_t(__FILE__, __LINE__);
    }
    std::uint8_t largest = 0;
    while ((share >> (largest + 1)) != 0) {
        ++largest;
    }
    // Never a block beyond what a boot record can describe.
    if (largest > BootRecord_t::MaxE2) {
        largest = BootRecord_t::MaxE2;
    }
    // The largest block size is the baseline and stands outside the try, so its DiskFull_t reaches
    // the caller. A smaller block size replaces it only when that saves sectors.
    Compute(fileSizes, largest);
    for (std::uint8_t e2 = first; e2 < largest; ++e2) {
        try {
            PartitionParams_t candidate(fileSizes, e2);
            if (candidate.GetSectorCount() < GetSectorCount()) {
                *this = candidate;
            }
        } catch (const DiskFull_t&) {
            // Too many blocks at this size; a larger one may do.
        }
    }
    if (GetSectorCount() > MaxSectors) {
        throw ExceededMaxDiskSize_t(__FILE__, __LINE__);
    }
}

void PartitionParams_t::Compute(const std::vector<std::uint32_t>& fileSizes, std::uint8_t e2) {
    GLO_ASSERT(e2 <= BootRecord_t::MaxE2);
    const std::uint64_t sectorsPerBlock = std::uint64_t{1} << e2;
    std::uint64_t fileBlocks = 0;
    std::uint64_t records = 0;
    for (const std::uint32_t size : fileSizes) {
        const std::uint64_t blocks = BlocksOfFile(size, e2);
        fileBlocks += blocks;
        // An empty file still needs a record; 241 blocks need two.
        records += blocks == 0 ? 1 : CeilDiv(blocks, BlocksPerRecord);
    }
    // The root's own records depend on its block count and the other way round.
    std::uint64_t ownRecords = 0;
    std::uint64_t rootBlocks = 0;
    for (;;) {
        // Repeats until the count settles, as more root blocks may need another own record, and
        // that record another block.
        const std::uint64_t next = CeilDiv(ownRecords + records + BootRecord_t::DefaultFirstDirectorySector, sectorsPerBlock);
        ownRecords = CeilDiv(next, BlocksPerRecord);
        if (next == rootBlocks) {
            break;
        }
        rootBlocks = next;
    }
    if (rootBlocks > MaxCount || fileBlocks + rootBlocks > MaxCount) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    m_rootDirectoryBlocks = static_cast<std::uint16_t>(rootBlocks);
    m_blockCount = static_cast<std::uint16_t>(fileBlocks + rootBlocks);
    m_e2 = e2;
}

}  // namespace dsk
