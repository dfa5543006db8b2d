#pragma once
// The block cache of one partition: the most recently used blocks in memory,
// loaded on first use, written back when evicted or when the cache is emptied,
// unscrambled and scrambled with the image key, and the running checksum byte
// that the image folds into its header when it closes.
//
// A finished image is read from a read-only medium: a block it cannot give up
// to the bytes that are read is a cut image, dsk::BadStream_t, never unwritten
// space (reading a cut product image as 0xFF would put other bytes in a
// map's place). Only an image being written has unwritten space.
//
// The checksum byte gains the byte sum of every block loaded from the medium
// and loses the byte sum of every block as it leaves, so it ends as
// (old sums − new sums) of the blocks written: added to the header's checksum
// byte it keeps the byte sum of the whole image unchanged.

#include "DSK_BootRecord.h"
#include "DSK_Media.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace dsk {

// One cached block.
struct Block_t {
    std::uint32_t number = 0;
    // Byte position on the medium: partition start + number × size.
    std::uint64_t offset = 0;
    bool dirty = false;
    std::unique_ptr<std::uint8_t[]> data;
    // The negated byte sum recorded for the block.
    std::uint8_t sum = 0;
    // The bytes from the block's start that stand for what the image holds:
    // all of them on a medium being written (the rest is unwritten space),
    // only those the medium gave on a read-only one.
    std::uint32_t held = 0;
};

class Cache_t : public glo::NonCopyable_t {
public:
    // The block count and size come from the boot record; capacity is the
    // number of blocks kept (at least 1).
    Cache_t(Media_t& medium, const BootRecord_t& bootRecord, std::uint32_t capacity, std::uint8_t key,
            std::uint32_t firstSector);
    // Writes back what is still cached; failures are swallowed.
    ~Cache_t();

    // The whole block into destination (block size bytes).
    void ReadBlock(std::uint32_t block, std::uint8_t* destination);
    // Block size bytes from source into the block.
    void WriteBlock(std::uint32_t block, const std::uint8_t* source);
    // The cached bytes of the block, valid until the next cache operation;
    // the caller reads its first end bytes.
    const std::uint8_t* GetBlockData(std::uint32_t block, std::uint32_t end);
    // The cached bytes of the block for changing in place (the block counts as
    // written), valid until the next cache operation.
    std::uint8_t* ModifyBlock(std::uint32_t block);

    std::uint8_t Checksum() const { return m_checksum; }
    bool Modified() const { return m_modified; }
    // Writes back every changed block and drops them all, most recently used
    // first; the checksum byte and the modified flag remain. Failures of the
    // medium propagate; the block that failed stays cached.
    void Empty();
    // After the image has folded the checksum byte into its header.
    void ResetChecksum();

    std::uint32_t GetBlockSize() const { return m_blockSize; }
    std::uint32_t GetBlockLimit() const { return m_blockLimit; }
    // A trimmed partition's new block count. Cached blocks at or beyond it
    // are dropped unwritten: their sectors are no longer the partition's, and
    // a partition made there later must not find them overwritten.
    void SetBlockLimit(std::uint32_t limit);
    std::size_t GetCachedCount() const { return m_blocks.size(); }

private:
    Block_t& Get(std::uint32_t block);
    // The block, whose first end bytes are to be read.
    Block_t& GetHeld(std::uint32_t block, std::uint32_t end);
    void Load(Block_t& block);
    void WriteBack(Block_t& block);
    // Writes the block and the count - 1 cached blocks that follow it in one
    // call; they stay cached, unchanged.
    void WriteRun(Block_t& first, std::uint32_t count);
    void CheckWritable() const;
    void EvictLeastRecentlyUsed();

    Media_t& m_medium;
    std::uint32_t m_capacity;
    std::uint32_t m_blockLimit;
    std::uint32_t m_blockSize;
    std::uint8_t m_checksum = 0;
    bool m_modified = false;
    std::uint8_t m_key;
    std::uint64_t m_start;
    // Most recently used first.
    std::list<Block_t> m_blocks;
    std::unordered_map<std::uint32_t, std::list<Block_t>::iterator> m_index;
};

}  // namespace dsk
