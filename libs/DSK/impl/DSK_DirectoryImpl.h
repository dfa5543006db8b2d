#pragma once
// The state of a directory (private to DSK): its entries, its sub-directories
// and the file it is read from and written to.

#include "DSK_Directory.h"
#include "DSK_DirectoryRecord.h"
#include "DSK_FileBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dsk {

class DirectoryImpl_t {
public:
    // Sub-directories nested deeper than this are a damaged image.
    static constexpr unsigned MaxDepth = 16;

    using SubDirList_t = std::map<std::wstring, std::unique_ptr<Directory_t>>;

    DirectoryImpl_t(Directory_t& owner, FileBuffer_t& buffer, unsigned depth);
    virtual ~DirectoryImpl_t();

    void Read();
    void Write();
    void FlushPendingWrite();
    bool IsRoot() const;

    EntryMap_t& GetEntries() { return m_entries; }
    FileBuffer_t& GetBuffer() const { return m_buffer; }
    Directory_t& GetOwner() const { return m_owner; }

private:
    std::uint32_t GetFirstRecordOffset() const;
    std::uint64_t CountRecordBytes() const;
    void WriteNow();
    std::vector<std::uint8_t> Serialise() const;
    void AddEntry(const std::vector<DirectoryRecord_t>& parts);

    EntryMap_t m_entries;
    SubDirList_t m_subDirectories;
    FileBuffer_t& m_buffer;
    Directory_t& m_owner;
    unsigned m_depth;
    bool m_writePending = false;
};

}  // namespace dsk
