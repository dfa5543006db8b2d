// The partition block cache: unwritten space, scrambling, the running
// checksum byte and the order of eviction.

#include "DSK_BootRecord.h"
#include "DSK_Cache.h"
#include "DSK_Exception.h"
#include "DSK_TestMedia.h"
#include "FIL_FileError.h"

#include <gtest/gtest.h>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Blocks of 1,024 bytes (E2 1), 16 of them, from sector 2.
const dsk::BootRecord_t kRecord(L"", dsk::Geometry_t(1, 1, 64), 1, 16);
constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kStart = 2 * 512;

TEST(Cache, UnwrittenSpaceReadsAsFFAndAWriteBeyondTheEndFillsTheGap) {
    dsktest::MemoryMedia_t medium;
    {
        dsk::Cache_t cache(medium, kRecord, 4, 0, 2);
        const std::uint8_t* unwritten = cache.GetBlockData(3, kBlock);
        EXPECT_EQ(Bytes_t(unwritten, unwritten + kBlock), Bytes_t(kBlock, 0xFF));
        EXPECT_EQ(cache.Checksum(), 0);
        const Bytes_t data(kBlock, 0x11);
        cache.WriteBlock(5, data.data());
        cache.Empty();
        EXPECT_TRUE(cache.Modified());
    }
    ASSERT_EQ(medium.bytes.size(), kStart + 6 * kBlock);
    EXPECT_EQ(Bytes_t(medium.bytes.begin(), medium.bytes.begin() + kStart + 5 * kBlock),
              Bytes_t(kStart + 5 * kBlock, 0xFF));
    EXPECT_EQ(Bytes_t(medium.bytes.begin() + kStart + 5 * kBlock, medium.bytes.end()), Bytes_t(kBlock, 0x11));
}

TEST(Cache, AKeyScramblesWhatIsStoredAndUnscramblesWhatIsRead) {
    dsktest::MemoryMedia_t medium;
    const Bytes_t data = [] {
        Bytes_t d(kBlock);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 7);
        return d;
    }();
    {
        dsk::Cache_t cache(medium, kRecord, 4, 0x5A, 2);
        cache.WriteBlock(0, data.data());
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(medium.bytes[kStart + i], data[i] ^ 0x5A) << i;
    }
    dsk::Cache_t cache(medium, kRecord, 4, 0x5A, 2);
    Bytes_t read(kBlock);
    cache.ReadBlock(0, read.data());
    EXPECT_EQ(read, data);
}

TEST(Cache, ChecksumByteMovesByTheOldSumLessTheNewSum) {
    dsktest::MemoryMedia_t medium(Bytes_t(kStart + 4 * kBlock, 0x03));  // each block sums to 0x0C00 → 0x00
    medium.bytes[kStart + kBlock + 10] = 0x40;                          // block 1 sums to 0x3D
    dsk::Cache_t cache(medium, kRecord, 2, 0, 2);
    cache.GetBlockData(0, kBlock);
    cache.GetBlockData(1, kBlock);
    EXPECT_EQ(cache.Checksum(), 0x3D);  // loaded blocks add their sums
    Bytes_t fresh(kBlock, 0);
    fresh[0] = 0x21;
    cache.WriteBlock(1, fresh.data());
    cache.GetBlockData(2, kBlock);
    cache.GetBlockData(3, kBlock);  // both evicted by now
    EXPECT_EQ(cache.GetCachedCount(), 2u);
    cache.Empty();
    // Block 0 came and went unchanged; block 1 changed from 0x3D to 0x21.
    EXPECT_EQ(cache.Checksum(), static_cast<std::uint8_t>(0x3D - 0x21));
}

TEST(Cache, TheLeastRecentlyUsedBlockLeavesFirst) {
    dsktest::MemoryMedia_t medium(Bytes_t(kStart + 8 * kBlock, 0));
    dsk::Cache_t cache(medium, kRecord, 2, 0, 2);
    for (std::uint32_t block : {1u, 2u, 1u, 3u}) {
        cache.GetBlockData(block, kBlock);
    }
    const unsigned reads = medium.reads;
    cache.GetBlockData(1, kBlock);
    cache.GetBlockData(3, kBlock);
    EXPECT_EQ(medium.reads, reads);  // 1 and 3 stayed
    cache.GetBlockData(2, kBlock);
    EXPECT_EQ(medium.reads, reads + 1);  // 2 had left
}

TEST(Cache, ReadOnlyMediumAndBlockLimit) {
    dsktest::MemoryMedia_t medium(Bytes_t(kStart + 16 * kBlock, 0), true);
    dsk::Cache_t cache(medium, kRecord, 2, 0, 2);
    const Bytes_t data(kBlock, 1);
    EXPECT_THROW(cache.WriteBlock(0, data.data()), fil::BadFile_t);
    Bytes_t read(kBlock);
    EXPECT_THROW(cache.ReadBlock(16, read.data()), fil::BadFile_t);  // just past the limit
    EXPECT_THROW(cache.ReadBlock(17, read.data()), glo::Assert_t);
    EXPECT_FALSE(cache.Modified());
}

// A read-only medium holds a finished image: bytes it cannot give are a cut
// image, never unwritten space, while the bytes it holds stay readable.
TEST(Cache, AReadOnlyMediumCutShortIsADamagedImageWhereItEnds) {
    Bytes_t image(kStart + 2 * kBlock + 300, 0x22);
    dsktest::MemoryMedia_t medium(image, true);
    dsk::Cache_t cache(medium, kRecord, 4, 0, 2);
    Bytes_t read(kBlock);
    cache.ReadBlock(1, read.data());
    EXPECT_EQ(read, Bytes_t(kBlock, 0x22));
    EXPECT_EQ(cache.GetBlockData(2, 300)[299], 0x22);
    EXPECT_THROW(cache.GetBlockData(2, 301), dsk::BadStream_t);
    EXPECT_THROW(cache.ReadBlock(2, read.data()), dsk::BadStream_t);
    EXPECT_THROW(cache.GetBlockData(3, 1), dsk::BadStream_t);
    // The same bytes on a medium being written: the rest is unwritten space.
    dsktest::MemoryMedia_t writable(image);
    dsk::Cache_t building(writable, kRecord, 4, 0, 2);
    building.ReadBlock(2, read.data());
    EXPECT_EQ(read[299], 0x22);
    EXPECT_EQ(read[300], 0xFF);
}

TEST(Cache, BlocksWrittenOneAfterAnotherReachTheMediumInRunsWithoutReadingUnwrittenSpace) {
    // 16 blocks through a cache of 4, each filled in turn, over a medium that
    // holds nothing yet; then one changed block of a full medium.
    dsktest::MemoryMedia_t medium;
    std::uint8_t sum = 0;
    {
        dsk::Cache_t cache(medium, kRecord, 4, 0, 2);
        for (std::uint32_t block = 0; block < 16; ++block) {
            const Bytes_t data(kBlock, static_cast<std::uint8_t>(block + 1));
            cache.WriteBlock(block, data.data());
        }
        cache.Empty();
        sum = cache.Checksum();
    }
    // One write per block (and one for the gap before the first) was the
    // most it could take.
    EXPECT_EQ(medium.reads, 0u);
    EXPECT_LT(medium.writes, 16u);
    ASSERT_EQ(medium.bytes.size(), kStart + 16 * kBlock);
    std::uint8_t written = 0;
    for (std::uint32_t block = 0; block < 16; ++block) {
        EXPECT_EQ(Bytes_t(medium.bytes.begin() + kStart + block * kBlock,
                          medium.bytes.begin() + kStart + (block + 1) * kBlock),
                  Bytes_t(kBlock, static_cast<std::uint8_t>(block + 1)))
            << block;
        written = static_cast<std::uint8_t>(written + (block + 1) * kBlock);
    }
    // Nothing was there before: the checksum byte takes away what came.
    EXPECT_EQ(sum, static_cast<std::uint8_t>(-written));
}

}  // namespace
