#pragma once
// The state of one file inside a partition: its name, flags, size and block
// list, how it is open, and the reads and writes of its bytes through the
// partition's block cache. It lives in its directory's entry map; the
// directory records learn of its changes when its last opener closes it.

#include "BIN_Stream.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dsk {

class Directory_t;
class PrivPartition_t;

class FileBuffer_t : public glo::NonCopyable_t {
public:
    // Claims every block of the list in the partition: exclusively (a block
    // that is already in use is dsk::BadStream_t) unless shared is set, as for
    // the root directory's own entry, which repeats the root's blocks.
    FileBuffer_t(const std::wstring& name, Directory_t* owner, PrivPartition_t& partition, bool directory,
                 bool readOnly, std::uint32_t size, const std::vector<std::uint16_t>& blocks, bool shared = false);

    const std::wstring& GetName() const { return m_name; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsDirectory() const { return m_directory; }
    std::uint32_t GetSize() const { return m_size; }
    const std::vector<std::uint16_t>& GetBlocks() const { return m_blocks; }
    PrivPartition_t& GetPartition() const { return m_partition; }
    Directory_t* GetOwner() const { return m_owner; }
    bool IsOpen() const { return m_openCount != 0; }
    bool IsOpenForWriting() const { return m_openCount != 0 && m_openMode == 1; }
    bool IsDirty() const { return m_dirty; }

    // Any number of readers or one writer: fil::FileIsOpen_t otherwise;
    // fil::BadFile_t for a read-only file opened for writing.
    void Open(bool forWriting);
    // fil::FileNotOpen_t when not open. The last close of a changed file
    // writes its directory.
    void Close();

    // count bytes at position, which moves past them. fil::BadFilePosition_t
    // (with position + count) when they reach beyond the size; the position
    // then stays.
    void Read(void* data, std::uint32_t count, std::uint32_t& position);
    // count bytes at position, which moves past them; the file grows as
    // needed. dsk::DiskFull_t or dsk::RootDirFull_t leave the file as it was.
    void Write(const void* data, std::uint32_t count, std::uint32_t& position);
    // Cuts the file to size bytes (the rest of its last block becomes 0xFF and
    // the blocks after it are freed); growing adds no blocks.
    void SetSize(std::uint32_t size);
    // Change the read-only flag of a closed file (fil::FileIsOpen_t while
    // open); a change writes the directory.
    void SetReadOnly();
    void ClearReadOnly();

    // For the directories: the flags and the list as the records give them.
    void SetReadOnlyFlag(bool readOnly) { m_readOnly = readOnly; }
    void Describe(std::uint32_t size, const std::vector<std::uint16_t>& blocks);
    void ClearDirty() { m_dirty = false; }
    void SetOwner(Directory_t* owner) { m_owner = owner; }

private:
    bool IsRootDirectory() const { return m_directory && m_name.empty(); }
    void AddBlocks(std::uint64_t end);
    void WriteOwner();

    std::wstring m_name;
    bool m_readOnly;
    bool m_directory;
    std::uint32_t m_size;
    std::vector<std::uint16_t> m_blocks;
    PrivPartition_t& m_partition;
    Directory_t* m_owner;
    bool m_dirty = false;
    std::uint32_t m_openCount = 0;
    std::uint32_t m_openMode = 0;
    std::vector<std::uint8_t> m_work;
};

// Reading a file buffer as a byte stream (the directory records). The buffer
// must be open.
class IFileBufStream_t : public glo::NonCopyable_t, public bin::istream {
public:
    IFileBufStream_t(FileBuffer_t& buffer, std::uint32_t position);

    void ignore(std::uint32_t count) override;
    int peek() override;
    void seekg(std::uint32_t position) override;
    std::int64_t tellg() override;
    void read(void* buffer, std::uint32_t count) override;
    std::int64_t remaining() override;

private:
    FileBuffer_t& m_buffer;
    std::uint32_t m_position;
};

// Writing a file buffer as a byte stream; the file grows as written. The
// buffer must be open for writing.
class OFileBufStream_t : public glo::NonCopyable_t, public bin::ostream {
public:
    OFileBufStream_t(FileBuffer_t& buffer, std::uint32_t position);

    void seekp(std::uint32_t position) override;
    std::int64_t tellp() override;
    void write_bytes(const void* buffer, std::uint32_t count) override;

private:
    FileBuffer_t& m_buffer;
    std::uint32_t m_position;
};

}  // namespace dsk

#include <map>

namespace dsk {

// A directory's entries by name (ordinal order: the root's own entry, with the
// empty name, first).
using EntryMap_t = std::map<std::wstring, FileBuffer_t>;

}  // namespace dsk
