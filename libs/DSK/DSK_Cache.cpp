/*
 * Serves a partition's blocks from memory, using a list ordered by last use and an index from
 * block number to list node; the two have to change together. Reads and changes go through Get,
 * which makes room when the cache is full and then loads the wanted block. Changed blocks reach
 * the medium on eviction or through Empty. Each block carries a negated byte sum that is added to
 * m_checksum when the block leaves, modulo 256.
 */
#include "DSK_Cache.h"

#include "DSK_Exception.h"
#include "FIL_FileError.h"
#include "GLO_Exception.h"
#include "impl/DSK_Bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dsk {

namespace {

// Limits the memory used to fill a gap, however wide the gap is.
constexpr std::uint32_t FillChunk = 64 * 1024;

}  // namespace

Cache_t::Cache_t(Media_t& medium, const BootRecord_t& bootRecord, std::uint32_t capacity, std::uint8_t key,
                 std::uint32_t firstSector)
    : m_medium(medium),
      m_capacity(capacity),
      m_blockLimit(bootRecord.GetBlockCount()),
      m_blockSize(bootRecord.GetBlockSize()),
      m_key(key),
      m_start(static_cast<std::uint64_t>(firstSector) * 512) {
    GLO_ASSERT(capacity > 0);
}

Cache_t::~Cache_t() {
    try {
        Empty();
    } catch (...) {
        // Whatever could not be written is lost with the cache.
    }
}

void Cache_t::CheckWritable() const {
    if (m_medium.IsReadOnly()) {
        throw fil::BadFile_t(__FILE__, __LINE__, std::wstring());
    }
}

void Cache_t::ReadBlock(std::uint32_t block, std::uint8_t* destination) {
    GLO_ASSERT(block <= m_blockLimit);
    // Reading the block just past the last one adds it to the partition, which needs a writable
    // medium.
    if (block == m_blockLimit) {
        CheckWritable();
        ++m_blockLimit;
    }
    std::memcpy(destination, GetHeld(block, m_blockSize).data.get(), m_blockSize);
}

void Cache_t::WriteBlock(std::uint32_t block, const std::uint8_t* source) {
    std::memcpy(ModifyBlock(block), source, m_blockSize);
}

const std::uint8_t* Cache_t::GetBlockData(std::uint32_t block, std::uint32_t end) {
    GLO_ASSERT(block < m_blockLimit && end <= m_blockSize);
    return GetHeld(block, end).data.get();
}

Block_t& Cache_t::GetHeld(std::uint32_t block, std::uint32_t end) {
    Block_t& cached = Get(block);
    // On a read-only medium held may be smaller than the block: with 300 bytes held, a request up
    // to 300 passes and one up to 301 throws.
    if (end > cached.held) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return cached;
}

std::uint8_t* Cache_t::ModifyBlock(std::uint32_t block) {
    CheckWritable();
    GLO_ASSERT(block <= m_blockLimit);
    // The old bytes are loaded even if the caller overwrites them all, since their sum has to
    // enter the checksum. The limit grows only afterwards, so a failed load leaves it as it was.
    Block_t& cached = Get(block);
    cached.dirty = true;
    if (block == m_blockLimit) {
        ++m_blockLimit;
    }
    m_modified = true;
    return cached.data.get();
}

Block_t& Cache_t::Get(std::uint32_t block) {
    const auto found = m_index.find(block);
    if (found != m_index.end()) {
        // Splicing moves the node without invalidating its iterator, so the index entry stays
        // right.
        m_blocks.splice(m_blocks.begin(), m_blocks, found->second);
        return m_blocks.front();
    }
    if (m_blocks.size() >= m_capacity) {
        EvictLeastRecentlyUsed();
    }
    Block_t loaded;
    loaded.number = block;
    loaded.offset = m_start + static_cast<std::uint64_t>(block) * m_blockSize;
    // Seek takes a 32-bit position, so the block has to end within the first 4 GiB.
    GLO_ASSERT(loaded.offset + m_blockSize <= (std::uint64_t{1} << 32));
    loaded.data = std::make_unique_for_overwrite<std::uint8_t[]>(m_blockSize);
    // Loading comes before the insertion, so a block that fails to load never appears in the list
    // or the index.
    Load(loaded);
    m_blocks.push_front(std::move(loaded));
    m_index[block] = m_blocks.begin();
    return m_blocks.front();
}

void Cache_t::Load(Block_t& block) {
    std::uint8_t* data = block.data.get();
    const bool finished = m_medium.IsReadOnly();
    if (block.offset >= m_medium.GetSize()) {
        // Unwritten space, known without asking the medium for it.
        std::memset(data, 0xFF, m_blockSize);
        block.sum = 0;
        block.held = finished ? 0 : m_blockSize;
        return;
    }
    m_medium.Seek(static_cast<std::uint32_t>(block.offset));
    const std::uint32_t read = std::min(m_medium.Read(data, m_blockSize), m_blockSize);
    // The filler gives every byte of the block a defined value, because the sum below runs over
    // the whole block.
    std::memset(data + read, 0xFF, m_blockSize - read);
    block.held = finished ? read : m_blockSize;
    if (read == 0) {
        // Unwritten space: all 0xFF, and nothing to account for.
        block.sum = 0;
        return;
    }
    if (m_key != 0) {
        // Only bytes that came from the medium are unscrambled; the filler is already plain.
        impl::Scramble(data, read, m_key);
    }
    // A block loaded with sum 0x30 and written with sum 0x50 adds 0x30 now and 0xB0 on leaving, so
    // m_checksum ends at 0xE0, which is 0x30 - 0x50 modulo 256.
    const std::uint8_t sum = impl::ByteSum(data, m_blockSize);
    m_checksum = static_cast<std::uint8_t>(m_checksum + sum);
    block.sum = static_cast<std::uint8_t>(-sum);
}

void Cache_t::WriteBack(Block_t& block) {
    if (block.dirty) {
        WriteRun(block, 1);
    }
    m_checksum = static_cast<std::uint8_t>(m_checksum + block.sum);
    block.sum = 0;
}

void Cache_t::WriteRun(Block_t& first, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * m_blockSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The blocks after the first are found by number, so the caller must have made sure that
        // the whole run is cached.
        Block_t& block = i == 0 ? first : *m_index.at(first.number + i);
        const std::uint8_t* data = block.data.get();
        // What the medium holds from now on: the sum a later departure of
        // the block gives back.
        block.sum = static_cast<std::uint8_t>(-impl::ByteSum(data, m_blockSize));
        block.dirty = false;
        std::memcpy(bytes.data() + static_cast<std::size_t>(i) * m_blockSize, data, m_blockSize);
    }
    if (m_key != 0) {
        // Scrambling works on the copy, so the cached blocks stay plain and usable.
        impl::Scramble(bytes.data(), bytes.size(), m_key);
    }
    // A run beyond the end first extends the medium with unwritten space.
    const std::uint64_t size = m_medium.GetSize();
    if (size < first.offset) {
        const std::vector<std::uint8_t> fill(std::min<std::uint64_t>(first.offset - size, FillChunk), 0xFF);
        m_medium.Seek(static_cast<std::uint32_t>(size));
        // A gap of 199000 bytes takes three chunks of 65536 and one of 2392. The fill ends exactly
        // at first.offset, so the run follows without another seek.
        for (std::uint64_t left = first.offset - size; left != 0;) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, fill.size()));
            m_medium.Write(fill.data(), count);
            left -= count;
        }
    } else {
        m_medium.Seek(static_cast<std::uint32_t>(first.offset));
    }
    m_medium.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void Cache_t::EvictLeastRecentlyUsed() {
    Block_t& oldest = m_blocks.back();
    if (oldest.dirty) {
        // The changed blocks right behind it go out in the same write and
        // stay cached unchanged: a file written block after block reaches
        // the medium in long runs, not one block per call. The most
        // recently used block, likely still being filled, waits.
        std::uint32_t count = 1;
        // If the oldest block is 7, blocks 8 and 9 are changed and 10 is unchanged, the run stops
        // at a count of 3.
        for (;;) {
            const auto next = m_index.find(oldest.number + count);
            if (next == m_index.end() || !next->second->dirty || next->second == m_blocks.begin()) {
                break;
            }
            ++count;
        }
        WriteRun(oldest, count);
    }
    // Only the evicted block settles its sum here; the others of the run do so when they leave.
    m_checksum = static_cast<std::uint8_t>(m_checksum + oldest.sum);
    oldest.sum = 0;
    m_index.erase(oldest.number);
    m_blocks.pop_back();
}

void Cache_t::Empty() {
    while (!m_blocks.empty()) {
        Block_t& newest = m_blocks.front();
        WriteBack(newest);
        m_index.erase(newest.number);
        m_blocks.pop_front();
    }
}

void Cache_t::SetBlockLimit(std::uint32_t limit) {
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        if (it->number < limit) {
            ++it;
            continue;
        }
        // The medium keeps what it held, so its bytes count as they were
        // read: the block's recorded sum cancels what its load added.
        m_checksum = static_cast<std::uint8_t>(m_checksum + it->sum);
        // The index entry goes first because its key is read from the node erased next.
        m_index.erase(it->number);
        it = m_blocks.erase(it);
    }
    m_blockLimit = limit;
}

void Cache_t::ResetChecksum() {
    // Meant for an emptied cache: a block still held would later subtract a sum whose addition has
    // been wiped here.
    m_checksum = 0;
    m_modified = false;
}

}  // namespace dsk
