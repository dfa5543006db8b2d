#pragma once
// The partition of a disk image: its block allocation (kept in memory only,
// since a block is in use exactly when a directory record names it), its
// block cache, and its root directory at the start of the partition.

#include "DSK_BootRecord.h"
#include "DSK_Cache.h"
#include "DSK_FirstImageSector.h"
#include "DSK_Media.h"
#include "DSK_Partition.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dsk {

class FileBuffer_t;

class PrivPartition_t : public Partition_t, public glo::NonCopyable_t {
public:
    // A new partition 0: the whole first image sector goes into block 0.
    PrivPartition_t(Media_t& medium, std::uint32_t cacheCapacity, const BootRecord_t& bootRecord,
                    std::uint32_t firstSector, std::uint8_t key, const FirstImageSector_t& firstImageSector);
    // A new later partition: its boot sector goes into block 0.
    PrivPartition_t(Media_t& medium, std::uint32_t cacheCapacity, const BootRecord_t& bootRecord,
                    std::uint32_t firstSector, std::uint8_t key, const BootRecord_t& bootSector);
    // Opens the partition of sectorCount sectors at firstSector: its boot
    // record, the root directory's own records, then the directories.
    // dsk::BadStream_t for anything malformed.
    PrivPartition_t(Media_t& medium, std::uint32_t cacheCapacity, std::uint32_t firstSector, std::uint8_t key,
                    std::uint64_t sectorCount);
    ~PrivPartition_t() override;

    // Formatting while a file of the partition is open: fil::FileIsOpen_t. A
    // root directory too small for its own records, or a partition too small
    // for the default one: dsk::DiskFull_t.
    void Format(const std::vector<std::uint32_t>& fileSizes) override;
    void Format(std::uint16_t rootDirectoryBlocks) override;
    void Format() override;
    // Whether files of these sizes, written one after the other once Format()
    // has laid the partition out afresh, fit: their blocks beside the default
    // root directory and their records in it. Changes nothing, so a writer
    // can refuse before the old contents go. A root directory that would have
    // to grow counts as no room.
    bool FitsAfterFormat(const std::vector<std::uint32_t>& fileSizes) const;
    Directory_t* GetRootDirectory() override;
    std::uint32_t GetFreeSpace() const override;
    std::uint32_t GetUsedSpace() const override;
    std::wstring GetDescription() const override;

    const BootRecord_t& GetBootRecord() const { return m_bootRecord; }
    std::uint32_t GetBlockSize() const { return m_bootRecord.GetBlockSize(); }
    std::uint32_t GetBlockCount() const { return m_bootRecord.GetBlockCount(); }
    bool IsMediumReadOnly() const;
    Cache_t& GetCache() { return m_cache; }

    // Block access for the files; the block must be in use (glo::Assert_t).
    void ReadBlock(std::uint32_t block, std::uint8_t* destination);
    void WriteBlock(std::uint32_t block, const std::uint8_t* source);
    const std::uint8_t* GetBlockData(std::uint32_t block, std::uint32_t end);
    std::uint8_t* ModifyBlock(std::uint32_t block);

    // The lowest free block, now in use; dsk::DiskFull_t when none is free.
    std::uint16_t AllocateBlock();
    // Frees a block in use and overwrites it with 0xFF.
    void FreeBlock(std::uint16_t block);
    // Frees a block that was taken and never written, leaving its bytes.
    void ReleaseBlock(std::uint16_t block);
    // Marks a block named by a record in use: dsk::BadStream_t for a block
    // beyond the partition, or for one already in use unless shared.
    void ClaimBlock(std::uint16_t block, bool shared);
    bool IsInUse(std::uint32_t block) const;

    // Files open in the partition (formatting waits for none).
    void NoteOpened() { ++m_openFiles; }
    void NoteClosed() { --m_openFiles; }
    // Writes the root directory if a write of it was put off.
    void FlushDirectoryWrites();

    // Gives back the blocks after the last one in use (at least one block
    // stays); dsk::DiskFull_t when there are none. The caller records the new
    // count in the partition table.
    void Trim();
    // Writes this (later) partition's boot sector into its block 0.
    void WriteBootSector();

private:
    void Open(std::uint64_t sectorCount);
    // The root directory blocks of Format(): 240 records, fewer when they
    // would take more than a tenth of the partition; 0 when none fit.
    std::uint32_t DefaultRootDirectoryBlocks() const;
    void FormatRoot(std::uint16_t rootDirectoryBlocks, bool readOnly);
    void MarkAllFree();
    void WriteBlockZero(const Sector_t& firstSector);
    void CheckBlockInUse(std::uint32_t block) const;

    Media_t& m_medium;
    std::uint32_t m_firstSector;
    BootRecord_t m_bootRecord;
    // Created before the cache so that the cache (which writes back) goes
    // first on destruction; the directories go before both.
    std::vector<bool> m_free;
    std::uint32_t m_freeCount = 0;
    std::uint32_t m_lowestFree = 0;
    std::uint32_t m_openFiles = 0;
    Cache_t m_cache;
    std::unique_ptr<FileBuffer_t> m_rootBuffer;
    std::unique_ptr<Directory_t> m_rootDirectory;
};

}  // namespace dsk
