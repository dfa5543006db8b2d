/*
 * Maps byte positions in a file to partition blocks and keeps the size, block list and open state
 * in step with the directory. Reads and writes split their range at block boundaries: whole blocks
 * are copied directly, partial ones are picked out of or patched into a block. A change of size or
 * blocks only sets the dirty flag, which the last Close turns into a directory write, while a
 * changed read-only flag is written at once. The two stream classes each keep a position of their
 * own over a buffer that their caller opens and closes.
 */
#include "DSK_FileBuffer.h"

#include "DSK_Directory.h"
#include "DSK_Exception.h"
#include "DSK_PrivPartition.h"
#include "FIL_FileError.h"
#include "impl/DSK_WriteMode.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dsk {

FileBuffer_t::FileBuffer_t(const std::wstring& name, Directory_t* owner, PrivPartition_t& partition, bool directory,
                           bool readOnly, std::uint32_t size, const std::vector<std::uint16_t>& blocks, bool shared)
    : m_name(name),
      m_readOnly(readOnly),
      m_directory(directory),
      m_size(size),
      m_blocks(blocks),
      m_partition(partition),
      m_owner(owner) {
    // A list that does not cover the size would send reads past its end.
    if (static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(blocks.size()) * partition.GetBlockSize()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    // Claiming comes after the size check, so an entry refused there has claimed nothing.
    for (const std::uint16_t block : m_blocks) {
        m_partition.ClaimBlock(block, shared);
    }
}

void FileBuffer_t::Open(bool forWriting) {
    // The first opener sets the mode, and later ones can only join it as readers. A writer is
    // refused whenever the count is above zero, so the read-only flag needs testing for the first
    // opener alone.
    if (m_openCount == 0) {
        if (m_readOnly && forWriting) {
            throw fil::BadFile_t(__FILE__, __LINE__, m_name);
        }
        if (m_directory && !forWriting) {
            // A directory read as a file shows its records as they stand.
            m_partition.FlushDirectoryWrites();
        }
        m_openMode = forWriting ? 1 : 0;
    } else if (m_openMode == 1 || forWriting) {
        throw fil::FileIsOpen_t(__FILE__, __LINE__, m_name);
    }
    // Both counts move only after the checks have passed, so a refused Open must not be paired
    // with a Close.
    ++m_openCount;
    m_partition.NoteOpened();
}

void FileBuffer_t::Close() {
    if (m_openCount == 0) {
        throw fil::FileNotOpen_t(__FILE__, __LINE__, m_name);
    }
    --m_openCount;
    m_partition.NoteClosed();
    // IsOpen() is already false when the owner writes its records.
    if (m_openCount == 0 && m_dirty) {
        m_dirty = false;
        WriteOwner();
    }
}

void FileBuffer_t::WriteOwner() {
    if (m_owner != nullptr) {
        m_owner->Write();
    }
}

void FileBuffer_t::Read(void* data, std::uint32_t count, std::uint32_t& position) {
    if (m_openCount == 0) {
        throw fil::FileNotOpen_t(__FILE__, __LINE__, m_name);
    }
    if (count == 0) {
        return;
    }
    // Summed in 64 bits: position 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass the
    // size check.
    const std::uint64_t end = static_cast<std::uint64_t>(position) + count;
    if (end > m_size) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, m_name,
                                     static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu)));
    }
    const std::uint32_t blockSize = m_partition.GetBlockSize();
    auto* out = static_cast<std::uint8_t*>(data);
    std::uint32_t at = position;
    std::uint32_t left = count;
    while (left != 0) {
        // With 4,096-byte blocks, 200 bytes at position 4,000 become 96 bytes at offset 4,000 of
        // block 0 of the list and 104 bytes at offset 0 of block 1.
        const std::uint32_t index = at / blockSize;
        const std::uint32_t offset = at % blockSize;
        const std::uint32_t piece = std::min(left, blockSize - offset);
        if (piece == blockSize) {
            m_partition.ReadBlock(m_blocks[index], out);
        } else {
            std::memcpy(out, m_partition.GetBlockData(m_blocks[index], offset + piece) + offset, piece);
        }
        out += piece;
        at += piece;
        left -= piece;
    }
    // The caller's position moves only after the last piece, so an exception on the way leaves it
    // unchanged.
    position = at;
}

// Extends the block list until it covers end bytes, or restores it and rethrows. The size is left
// to the caller.
void FileBuffer_t::AddBlocks(std::uint64_t end) {
    const std::uint32_t blockSize = m_partition.GetBlockSize();
    // Rounds up: with 4,096-byte blocks, an end of 4,096 needs one block and 4,097 needs two.
    const std::uint64_t needed = (end + blockSize - 1) / blockSize;
    const std::size_t before = m_blocks.size();
    if (needed <= before) {
        return;
    }
    try {
        while (m_blocks.size() < needed) {
            const std::uint16_t block = m_partition.AllocateBlock();
            // Listed before the check below, so the rollback also releases a block that breaks the
            // sequence.
            m_blocks.push_back(block);
            // The root directory's blocks stay consecutive.
            if (IsRootDirectory() && m_blocks.size() > 1 && block != m_blocks[m_blocks.size() - 2] + 1) {
                throw RootDirFull_t(__FILE__, __LINE__);
            }
        }
    } catch (...) {
        // A write that cannot finish takes no block.
        while (m_blocks.size() > before) {
            m_partition.ReleaseBlock(m_blocks.back());
            m_blocks.pop_back();
        }
        throw;
    }
    m_dirty = true;
}

void FileBuffer_t::Write(const void* data, std::uint32_t count, std::uint32_t& position) {
    if (m_openCount == 0) {
        throw fil::FileNotOpen_t(__FILE__, __LINE__, m_name);
    }
    if (count == 0) {
        return;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(position) + count;
    // Sizes and positions are 32 bits wide, so a file that would end beyond 4,294,967,295 is
    // refused before a block is taken.
    if (end > std::numeric_limits<std::uint32_t>::max()) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    // Blocks come first: if allocation throws, size, contents and position are still the old ones.
    AddBlocks(end);
    if (end > m_size) {
        m_size = static_cast<std::uint32_t>(end);
        m_dirty = true;
    }
    const bool plain = impl::UsePlainWrites();
    const std::uint32_t blockSize = m_partition.GetBlockSize();
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::uint32_t at = position;
    std::uint32_t left = count;
    while (left != 0) {
        const std::uint32_t index = at / blockSize;
        const std::uint32_t offset = at % blockSize;
        const std::uint32_t piece = std::min(left, blockSize - offset);
        const std::uint16_t block = m_blocks[index];
        if (piece == blockSize) {
            m_partition.WriteBlock(block, in);
        } else if (plain) {
            // Plain writes read the whole block, patch the copy and write it back through
            // WriteBlock. m_work is a member so that its memory is reused from one write to the
            // next.
            m_work.resize(blockSize);
            m_partition.ReadBlock(block, m_work.data());
            std::memcpy(m_work.data() + offset, in, piece);
            m_partition.WriteBlock(block, m_work.data());
        } else {
            // Otherwise the bytes are patched in place in the memory that ModifyBlock hands out.
            std::memcpy(m_partition.ModifyBlock(block) + offset, in, piece);
        }
        in += piece;
        at += piece;
        left -= piece;
    }
    position = at;
}

void FileBuffer_t::SetSize(std::uint32_t size) {
    if (m_openCount == 0) {
        throw fil::FileNotOpen_t(__FILE__, __LINE__, m_name);
    }
    if (m_readOnly) {
        throw fil::BadFile_t(__FILE__, __LINE__, m_name);
    }
    if (size == m_size) {
        return;
    }
    const std::uint32_t blockSize = m_partition.GetBlockSize();
    // The new size may exceed the old one only within the blocks already listed. The room left in
    // the last block can thus become part of the file, but nothing is allocated here.
    GLO_ASSERT(static_cast<std::uint64_t>(size) <= static_cast<std::uint64_t>(m_blocks.size()) * blockSize);
    // With 4,096-byte blocks, size 5,000 keeps two blocks and fills the second with 0xFF from
    // offset 904, which is 3,192 bytes. Size 0 keeps none, and a multiple of the block size has no
    // tail to fill.
    const std::size_t keep = (static_cast<std::size_t>(size) + blockSize - 1) / blockSize;
    if (size % blockSize != 0) {
        std::uint8_t* tail = m_partition.ModifyBlock(m_blocks[size / blockSize]);
        std::memset(tail + size % blockSize, 0xFF, blockSize - size % blockSize);
    }
    // Frees from the end of the list, so the remaining blocks keep their index and still match
    // their file positions.
    while (m_blocks.size() > keep) {
        m_partition.FreeBlock(m_blocks.back());
        m_blocks.pop_back();
    }
    m_size = size;
    m_dirty = true;
}

void FileBuffer_t::SetReadOnly() {
    if (m_openCount != 0) {
        throw fil::FileIsOpen_t(__FILE__, __LINE__, m_name);
    }
    // A closed file has no coming Close to write the change, so the directory is written here.
    // Setting a flag that is already set writes nothing.
    if (!m_readOnly) {
        m_readOnly = true;
        WriteOwner();
    }
}

void FileBuffer_t::ClearReadOnly() {
    if (m_openCount != 0) {
        throw fil::FileIsOpen_t(__FILE__, __LINE__, m_name);
    }
    if (m_readOnly) {
        m_readOnly = false;
        WriteOwner();
    }
}

// Replaces size and list without claiming or freeing blocks in the partition and without setting
// the dirty flag, because the values come from the records themselves.
void FileBuffer_t::Describe(std::uint32_t size, const std::vector<std::uint16_t>& blocks) {
    m_size = size;
    m_blocks = blocks;
}

// ------------------------------------------------------------------ streams

IFileBufStream_t::IFileBufStream_t(FileBuffer_t& buffer, std::uint32_t position)
    : m_buffer(buffer), m_position(position) {
    // A start beyond the end fails, while a start exactly at the end is valid but already at end
    // of file, as with an empty file.
    if (m_position > m_buffer.GetSize()) {
        setstate(failbit);
    } else if (m_position == m_buffer.GetSize()) {
        setstate(eofbit);
    }
}

void IFileBufStream_t::ignore(std::uint32_t count) {
    if (eof()) {
        setstate(failbit);
        return;
    }
    // Skipping past the end stops at the end and sets only eofbit; the next ignore then fails.
    const std::uint64_t target = std::min<std::uint64_t>(static_cast<std::uint64_t>(m_position) + count, m_buffer.GetSize());
    m_position = static_cast<std::uint32_t>(target);
    if (m_position == m_buffer.GetSize()) {
        setstate(eofbit);
    }
}

int IFileBufStream_t::peek() {
    if (!m_buffer.IsOpen() || fail() || m_position >= m_buffer.GetSize()) {
        return -1;
    }
    std::uint8_t byte = 0;
    // Read advances the position it is given, so it gets a copy and the stream stays where it is.
    std::uint32_t at = m_position;
    m_buffer.Read(&byte, 1, at);
    return byte;
}

void IFileBufStream_t::seekg(std::uint32_t position) {
    if (position > m_buffer.GetSize()) {
        setstate(failbit);
        return;
    }
    m_position = position;
    // Only eofbit is cleared; a failbit from an earlier operation outlasts the seek.
    resetstate(eofbit);
    if (m_position == m_buffer.GetSize()) {
        setstate(eofbit);
    }
}

std::int64_t IFileBufStream_t::tellg() { return !m_buffer.IsOpen() || fail() ? -1 : m_position; }

void IFileBufStream_t::read(void* buffer, std::uint32_t count) {
    // All or nothing: a request that reaches past the end copies no bytes and leaves the position
    // alone. At end of file even a count of 0 fails.
    if (eof() || static_cast<std::uint64_t>(m_position) + count > m_buffer.GetSize()) {
        setstate(failbit);
        return;
    }
    m_buffer.Read(buffer, count, m_position);
    // Taking the last byte sets eofbit at once, without waiting for a further read as the standard
    // streams do.
    if (m_position == m_buffer.GetSize()) {
        setstate(eofbit);
    }
}

std::int64_t IFileBufStream_t::remaining() {
    // Subtracted as signed values, so a stream constructed beyond the end gives a negative result
    // instead of a huge one.
    return static_cast<std::int64_t>(m_buffer.GetSize()) - static_cast<std::int64_t>(m_position);
}

OFileBufStream_t::OFileBufStream_t(FileBuffer_t& buffer, std::uint32_t position)
    : m_buffer(buffer), m_position(position) {}

void OFileBufStream_t::seekp(std::uint32_t position) {
    // The end itself is allowed, which is where appending starts.
    if (position > m_buffer.GetSize()) {
        setstate(failbit);
        return;
    }
    m_position = position;
}

std::int64_t OFileBufStream_t::tellp() { return !m_buffer.IsOpen() || fail() ? -1 : m_position; }

// Write advances m_position through the reference. Its exceptions reach the caller, and no failbit
// is set for them here.
void OFileBufStream_t::write_bytes(const void* buffer, std::uint32_t count) { m_buffer.Write(buffer, count, m_position); }

}  // namespace dsk
