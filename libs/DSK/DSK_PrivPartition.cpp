/*
 * Manages one partition: which blocks are in use, access to them through the cache, and the root
 * directory that occupies the first blocks. The constructors either put a first sector into block
 * 0, after which Format must create the root, or open an existing partition by collecting the
 * root's own records. Files then take, read, write and free blocks here. The free map, its count
 * and the lowest free index change together and are not stored, so opening starts with every block
 * free.
 */
#include "DSK_PrivPartition.h"

#include "DSK_Directory.h"
#include "DSK_DirectoryRecord.h"
#include "DSK_Exception.h"
#include "DSK_FileBuffer.h"
#include "DSK_PartitionParams.h"
#include "FIL_FileError.h"
#include "GLO_Exception.h"
#include "impl/DSK_Bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dsk {

namespace {

// The boot record of a partition on the medium, checked against the table.
BootRecord_t ReadBootRecord(Media_t& medium, std::uint32_t firstSector, std::uint8_t key, std::uint64_t sectorCount) {
    // Worked out in 64 bits because Seek takes a 32-bit offset, which a high sector number times
    // 512 would wrap.
    const std::uint64_t start = static_cast<std::uint64_t>(firstSector) * 512;
    Sector_t sector{};
    if (start + sector.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    // Read straight from the medium, since the cache is built from the very boot record that is
    // fetched here. The bytes must go through Scramble before they can be parsed.
    medium.Seek(static_cast<std::uint32_t>(start));
    if (medium.Read(sector.data(), static_cast<std::uint32_t>(sector.size())) != sector.size()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    impl::Scramble(sector.data(), sector.size(), key);
    const BootRecord_t record = BootRecord_t::Parse(sector.data());
    // The block size and count must give the sectors of the partition table,
    // and the first block (the start of the root directory) must lie on the
    // medium: a block is never larger than what the medium can hold.
    if (record.GetSectorCount() != sectorCount || start + record.GetBlockSize() > medium.GetSize()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return record;
}

// Caps a byte count at 4,294,967,295, where a plain cast would wrap a large partition to a small
// number.
std::uint32_t Saturated(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

PrivPartition_t::PrivPartition_t(Media_t& medium, std::uint32_t cacheCapacity, const BootRecord_t& bootRecord,
                                 std::uint32_t firstSector, std::uint8_t key, const FirstImageSector_t& firstImageSector)
    : m_medium(medium),
      m_firstSector(firstSector),
      m_bootRecord(bootRecord),
      m_cache(medium, bootRecord, cacheCapacity, key, firstSector) {
    // Every block counts as free until Format, block 0 included, although it is written next. That
    // write goes to the cache directly, because the partition's own ModifyBlock would assert on a
    // free block.
    MarkAllFree();
    WriteBlockZero(firstImageSector.Serialise());
}

PrivPartition_t::PrivPartition_t(Media_t& medium, std::uint32_t cacheCapacity, const BootRecord_t& bootRecord,
                                 std::uint32_t firstSector, std::uint8_t key, const BootRecord_t& bootSector)
    : m_medium(medium),
      m_firstSector(firstSector),
      m_bootRecord(bootRecord),
      m_cache(medium, bootRecord, cacheCapacity, key, firstSector) {
    MarkAllFree();
    Sector_t sector{};
    bootSector.Serialise(sector.data());
    WriteBlockZero(sector);
}

// The boot record is read in the initialiser list because the cache needs it; this depends on
// m_bootRecord being declared before m_cache.
PrivPartition_t::PrivPartition_t(Media_t& medium, std::uint32_t cacheCapacity, std::uint32_t firstSector,
                                 std::uint8_t key, std::uint64_t sectorCount)
    : m_medium(medium),
      m_firstSector(firstSector),
      m_bootRecord(ReadBootRecord(medium, firstSector, key, sectorCount)),
      m_cache(medium, m_bootRecord, cacheCapacity, key, firstSector) {
    MarkAllFree();
    Open(sectorCount);
}

PrivPartition_t::~PrivPartition_t() {
    // The directory refers to the buffer and the buffer to this partition, so they go in this
    // order, while the cache still exists.
    m_rootDirectory.reset();
    m_rootBuffer.reset();
}

// Sets up the rules the block methods keep: m_freeCount is the number of true entries, and no
// block below m_lowestFree is free.
void PrivPartition_t::MarkAllFree() {
    m_free.assign(m_bootRecord.GetBlockCount(), true);
    m_freeCount = m_bootRecord.GetBlockCount();
    m_lowestFree = 0;
}

void PrivPartition_t::WriteBlockZero(const Sector_t& firstSector) {
    std::uint8_t* block = m_cache.ModifyBlock(0);
    // Clears the whole block first, so that nothing old remains behind the 512 bytes of the
    // sector.
    std::memset(block, 0, GetBlockSize());
    std::memcpy(block, firstSector.data(), firstSector.size());
}

// Rebuilds the root directory file from the records that describe it. They are read through the
// cache directly, as no block is marked in use yet.
void PrivPartition_t::Open(std::uint64_t /*sectorCount*/) {
    // The root lists itself first, part after part, under the empty name.
    const std::uint32_t blockSize = GetBlockSize();
    std::uint64_t position = static_cast<std::uint64_t>(m_bootRecord.GetFirstDirectorySector()) * DirectoryRecord_t::Size;
    std::uint32_t size = 0;
    std::vector<std::uint16_t> blocks;
    std::uint32_t parts = 0;
    while (position + DirectoryRecord_t::Size <= static_cast<std::uint64_t>(GetBlockCount()) * blockSize) {
        // A byte position splits into block and offset: 5,120 with blocks of 2,048 bytes is block
        // 2, offset 1,024.
        const auto block = static_cast<std::uint32_t>(position / blockSize);
        DirectoryRecord_t record;
        record.Parse(m_cache.GetBlockData(block, static_cast<std::uint32_t>(position % blockSize) + DirectoryRecord_t::Size) +
                     position % blockSize);
        // A record without blocks or with a name is the first that does not belong to the root, so
        // the list ends there.
        if (record.GetBlocks().empty() || !record.GetName().empty()) {
            break;
        }
        // Parts must run 0, 1, 2 without a gap, or the blocks would be joined in the wrong order.
        // The file size is taken from part 0.
        if (record.GetPart() != parts) {
            throw BadStream_t(__FILE__, __LINE__);
        }
        if (parts == 0) {
            size = record.GetSize();
        }
        blocks.insert(blocks.end(), record.GetBlocks().begin(), record.GetBlocks().end());
        ++parts;
        position += DirectoryRecord_t::Size;
    }
    m_rootBuffer = std::make_unique<FileBuffer_t>(std::wstring(), nullptr, *this, true, true, size, blocks);
    m_rootDirectory = std::make_unique<Directory_t>(*m_rootBuffer);
}

void PrivPartition_t::Format(const std::vector<std::uint32_t>& fileSizes) {
    // GetBlockSize() returns 32 bits, which selects the constructor that takes a block size; an
    // 8-bit argument would be read as E2. Only the root's block count is used from the result.
    FormatRoot(PartitionParams_t(fileSizes, GetBlockSize()).GetRootDirectoryBlocks(), true);
}

void PrivPartition_t::Format(std::uint16_t rootDirectoryBlocks) { FormatRoot(rootDirectoryBlocks, true); }

// Counts one record per sector. With blocks of 2,048 bytes, 240 records take 60 blocks, which
// needs a partition of at least 600. With 100 blocks the loop stops at 40 records in 10 blocks,
// and with fewer than 10 blocks it ends at 0.
std::uint32_t PrivPartition_t::DefaultRootDirectoryBlocks() const {
    const std::uint32_t sectorsPerBlock = GetBlockSize() / 512;
    std::uint32_t records = 240;
    std::uint32_t blocks = (records + sectorsPerBlock - 1) / sectorsPerBlock;
    // At most a tenth of the partition (compared as 10 × blocks ≤ count).
    while (records != 0 && static_cast<std::uint64_t>(blocks) * 10 > GetBlockCount()) {
        --records;
        blocks = (records + sectorsPerBlock - 1) / sectorsPerBlock;
    }
    return blocks;
}

void PrivPartition_t::Format() {
    const std::uint32_t blocks = DefaultRootDirectoryBlocks();
    // Caught here because FormatRoot asserts that the count is not 0.
    if (blocks == 0) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    FormatRoot(static_cast<std::uint16_t>(blocks), false);
}

bool PrivPartition_t::FitsAfterFormat(const std::vector<std::uint32_t>& fileSizes) const {
    const std::uint64_t rootBlocks = DefaultRootDirectoryBlocks();
    const std::uint64_t firstDirectorySector = m_bootRecord.GetFirstDirectorySector();
    const std::uint64_t rootSectors = rootBlocks * (GetBlockSize() / 512);
    // Refuses what formatting would refuse, and keeps the subtraction in the last line from
    // wrapping.
    if (rootBlocks == 0 || firstDirectorySector == 0 || rootSectors <= firstDirectorySector) {
        return false;
    }
    std::uint64_t blocks = rootBlocks;
    // The root's own records share the directory with those of the files. With 240 root sectors,
    // records from sector 2 on and one record for the root itself, 237 files of one record each
    // fit.
    std::uint64_t records = DirectoryRecord_t::RecordsNeeded(static_cast<std::size_t>(rootBlocks));
    try {
        for (const std::uint32_t size : fileSizes) {
            const std::uint32_t fileBlocks = PartitionParams_t::BlocksOfFile(size, m_bootRecord.GetE2());
            blocks += fileBlocks;
            records += DirectoryRecord_t::RecordsNeeded(fileBlocks);
        }
    } catch (const DiskFull_t&) {
        return false;  // more blocks than any partition has
    } catch (const glo::OutOfRange_t&) {
        return false;  // more records than a file may have
    }
    return blocks <= GetBlockCount() && records <= rootSectors - firstDirectorySector;
}

// Lays out a new root directory. The checks all come before the first change, so a refused call
// leaves the old contents and the block map as they were.
void PrivPartition_t::FormatRoot(std::uint16_t rootDirectoryBlocks, bool readOnly) {
    GLO_ASSERT(rootDirectoryBlocks != 0);
    if (m_openFiles != 0) {
        throw fil::FileIsOpen_t(__FILE__, __LINE__, std::wstring());
    }
    const std::uint32_t blockSize = GetBlockSize();
    const std::uint64_t rootSize = static_cast<std::uint64_t>(rootDirectoryBlocks) * blockSize;
    const std::uint32_t firstDirectorySector = m_bootRecord.GetFirstDirectorySector();
    if (firstDirectorySector == 0) {
        throw BadStream_t(__FILE__, __LINE__);  // the records would overwrite the boot sector
    }
    // Records that fit behind the leading sectors: 60 blocks of 2,048 bytes are 240 sectors, so a
    // first directory sector of 2 leaves 238. The comparison keeps the unsigned difference from
    // wrapping.
    const std::uint64_t slots = rootSize / 512 > firstDirectorySector ? rootSize / 512 - firstDirectorySector : 0;
    // The root must hold at least its own records.
    if (rootDirectoryBlocks > GetBlockCount() || slots < DirectoryRecord_t::RecordsNeeded(rootDirectoryBlocks)) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    // A root write put off goes out first, as it would have gone at once.
    FlushDirectoryWrites();
    m_rootDirectory.reset();
    m_rootBuffer.reset();
    // With every block free again, AllocateBlock starts at block 0, so the new root can lie at the
    // start, where Open looks for it.
    MarkAllFree();

    m_rootBuffer = std::make_unique<FileBuffer_t>(std::wstring(), nullptr, *this, true, false, 0u,
                                                  std::vector<std::uint16_t>());
    FileBuffer_t& root = *m_rootBuffer;
    root.Open(true);
    {
        // The sectors after the boot sector are zero, the rest of the root
        // directory file unwritten records.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rootSize - 512), 0xFF);
        // The buffer begins at file offset 512, behind the boot sector, so one sector fewer than
        // firstDirectorySector is zeroed. The check for 0 above keeps this subtraction in range.
        std::fill_n(bytes.begin(), static_cast<std::size_t>(firstDirectorySector - 1) * 512, std::uint8_t{0});
        std::uint32_t position = 512;
        root.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), position);

        std::vector<std::uint8_t> records(static_cast<std::size_t>(slots) * DirectoryRecord_t::Size, 0xFF);
        // Depends on the write above, which brought the root to its full size: its own records
        // have to name all its blocks.
        const std::uint8_t own = DirectoryRecord_t::RecordsNeeded(root);
        const glo::Optional_t<bool> flag(readOnly);
        for (std::size_t i = 0; i < slots; ++i) {
            std::uint8_t* record = records.data() + i * DirectoryRecord_t::Size;
            if (i < own) {
                DirectoryRecord_t(root, static_cast<std::uint8_t>(i), flag).Serialise(record);
            } else {
                record[0] = 0;
            }
        }
        position = firstDirectorySector * 512;
        root.Write(records.data(), static_cast<std::uint32_t>(records.size()), position);
    }
    root.Close();
    // The stored records already carry the flag; the open buffer gets it only after the last write
    // and Close.
    if (readOnly) {
        root.SetReadOnlyFlag(true);
    }
    m_rootDirectory = std::make_unique<Directory_t>(root);
    m_rootDirectory->Write();
}

// The partition keeps ownership, and the next Format destroys this directory, so a pointer from
// before it must not be used afterwards.
Directory_t* PrivPartition_t::GetRootDirectory() {
    GLO_ASSERT(m_rootDirectory != nullptr);
    return m_rootDirectory.get();
}

std::uint32_t PrivPartition_t::GetFreeSpace() const {
    GLO_ASSERT(m_rootDirectory != nullptr);
    return Saturated(static_cast<std::uint64_t>(m_freeCount) * GetBlockSize());
}

std::uint32_t PrivPartition_t::GetUsedSpace() const {
    GLO_ASSERT(m_rootDirectory != nullptr);
    // With 1,000 blocks of 2,048 bytes and 940 of them free, this gives 60 × 2,048 = 122,880
    // bytes.
    return Saturated(static_cast<std::uint64_t>(GetBlockCount() - m_freeCount) * GetBlockSize());
}

std::wstring PrivPartition_t::GetDescription() const { return m_bootRecord.GetDescription(); }

bool PrivPartition_t::IsMediumReadOnly() const { return m_medium.IsReadOnly(); }

// Guards the block methods that files use. Code in this class that must reach a block before it is
// marked in use calls m_cache instead.
void PrivPartition_t::CheckBlockInUse(std::uint32_t block) const { GLO_ASSERT(IsInUse(block)); }

// The range test comes first, so a block number beyond the partition counts as not in use and
// never indexes the map.
bool PrivPartition_t::IsInUse(std::uint32_t block) const { return block < m_free.size() && !m_free[block]; }

void PrivPartition_t::ReadBlock(std::uint32_t block, std::uint8_t* destination) {
    CheckBlockInUse(block);
    m_cache.ReadBlock(block, destination);
}

void PrivPartition_t::WriteBlock(std::uint32_t block, const std::uint8_t* source) {
    CheckBlockInUse(block);
    m_cache.WriteBlock(block, source);
}

const std::uint8_t* PrivPartition_t::GetBlockData(std::uint32_t block, std::uint32_t end) {
    CheckBlockInUse(block);
    return m_cache.GetBlockData(block, end);
}

std::uint8_t* PrivPartition_t::ModifyBlock(std::uint32_t block) {
    CheckBlockInUse(block);
    return m_cache.ModifyBlock(block);
}

// Searches upwards from m_lowestFree: with blocks 0 to 4 in use it returns 5 and moves the start
// to 6. When nothing is free the start goes to the end, so further calls fail without a search
// until a release lowers it.
std::uint16_t PrivPartition_t::AllocateBlock() {
    for (std::uint32_t block = m_lowestFree; block < m_free.size(); ++block) {
        if (m_free[block]) {
            m_free[block] = false;
            --m_freeCount;
            m_lowestFree = block + 1;
            return static_cast<std::uint16_t>(block);
        }
    }
    m_lowestFree = static_cast<std::uint32_t>(m_free.size());
    throw DiskFull_t(__FILE__, __LINE__);
}

void PrivPartition_t::ReleaseBlock(std::uint16_t block) {
    CheckBlockInUse(block);
    m_free[block] = true;
    ++m_freeCount;
    // Without this the search would start above the block and not find it again.
    m_lowestFree = std::min<std::uint32_t>(m_lowestFree, block);
}

void PrivPartition_t::FreeBlock(std::uint16_t block) {
    // Checked before the overwrite, so that a wrong block number cannot wipe a block that is not
    // in use.
    CheckBlockInUse(block);
    std::memset(m_cache.ModifyBlock(block), 0xFF, GetBlockSize());
    ReleaseBlock(block);
}

void PrivPartition_t::ClaimBlock(std::uint16_t block, bool shared) {
    if (block >= m_free.size() || (!shared && !m_free[block])) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    // A shared block that is already in use is not counted twice. m_lowestFree may stay on a block
    // claimed here, as AllocateBlock skips used ones.
    if (m_free[block]) {
        m_free[block] = false;
        --m_freeCount;
    }
}

void PrivPartition_t::FlushDirectoryWrites() {
    if (m_rootDirectory != nullptr) {
        m_rootDirectory->FlushPendingWrite();
    }
}

// Cuts off the free blocks at the end: of 100 blocks with 59 the last in use, 60 stay and the free
// count drops by 40. Map, count, search start and cache limit must shrink together. The boot
// record changes only in memory here.
void PrivPartition_t::Trim() {
    std::uint32_t keep = static_cast<std::uint32_t>(m_free.size());
    while (keep > 1 && m_free[keep - 1]) {
        --keep;
    }
    if (keep == m_free.size()) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    m_bootRecord.SetBlockCount(static_cast<std::uint16_t>(keep));
    m_freeCount -= static_cast<std::uint32_t>(m_free.size()) - keep;
    m_free.resize(keep);
    m_lowestFree = std::min(m_lowestFree, keep);
    m_cache.SetBlockLimit(keep);
}

void PrivPartition_t::WriteBootSector() {
    Sector_t sector{};
    m_bootRecord.Serialise(sector.data());
    // Copies just the 512 bytes, since the rest of block 0 may hold root directory records. In
    // partition 0 this would replace the whole first image sector with the boot record alone.
    std::memcpy(m_cache.ModifyBlock(0), sector.data(), sector.size());
}

}  // namespace dsk
