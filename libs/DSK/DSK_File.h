#pragma once
// A file inside a disk image, used through the file interface like any other
// file, and the copies between image files and host files.
//
// A file keeps its image alive. Modes: 0 read, 1 write from position 0
// (without cutting the file), 2 append. Reads never come up short: a read
// past the size is fil::BadFilePosition_t and leaves the position where it was.

#include "DSK_FileBuffer.h"
#include "FIL_FileIntf.h"
#include "GLO_Optional.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dsk {

class Directory_t;
class Disk_t;
using DiskPtr_t = glo::SmartPtr_t<Disk_t>;

class File_t : public fil::FileIntf_t {
public:
    static constexpr std::uint32_t ModeRead = 0;
    static constexpr std::uint32_t ModeWrite = 1;
    static constexpr std::uint32_t ModeAppend = 2;
    // The read window's size.
    static constexpr std::uint32_t WindowSize = 512;

    // A closed file without buffer or image.
    File_t();
    // Opens the entry of that name in the directory: mode 0 needs it
    // (fil::FileNotFound_t with the name otherwise), modes 1 and 2 create it.
    // fil::BadFileName_t for a name that is not 8.3 or names no file.
    File_t(const std::wstring& name, Directory_t& directory, std::uint32_t mode, const DiskPtr_t& disk);
    ~File_t() override;

    std::uint32_t GetSize() const override;
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    // fil::BadFile_t for a read-only file or one open for reading.
    void Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t Tell() const override;
    void Skip(std::int32_t delta) override;
    void Seek(std::uint32_t position) override;
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) override;

    virtual bool IsOpen() const { return m_open; }
    // Closes the buffer; the file then has no buffer.
    virtual void Close();

    // Opens the bound buffer again (fil::BadFile_t without one, or for writing
    // a directory).
    void Open(std::uint32_t mode);
    std::wstring GetName() const;
    bool IsReadOnly() const;
    bool IsDirectory() const;
    bool AtEnd() const;
    std::uint32_t GetMode() const;
    // Makes this file a copy of the source: this file must be open for
    // writing (fil::BadFile_t); it is cut to nothing first, then the source
    // (opened for the copy when it is closed) is copied in from its start.
    void CopyFrom(File_t& source);

    // For the directory iterator: closes the file and binds it to a buffer.
    void Bind(FileBuffer_t* buffer);

private:
    friend void ImportFile(const std::wstring& hostPath, File_t& file);

    void CheckOpen(const char* file, unsigned line) const;
    const FileBuffer_t& GetBuffer(const char* file, unsigned line) const;

    std::unique_ptr<DiskPtr_t> m_disk;
    FileBuffer_t* m_buffer = nullptr;
    std::uint32_t m_position = 0;
    std::uint32_t m_mode = ModeRead;
    bool m_open = false;
    glo::Optional_t<std::uint32_t> m_windowStart;
    std::vector<std::uint8_t> m_window;
};

// Writes an image file out to a host file (written aside and renamed over an
// old one, so that a failure leaves the old file whole); fil::FileError_t with
// the path when the host file cannot be written.
void ExtractFile(File_t& file, const std::wstring& hostPath);
// Makes an image file (open for writing, else fil::BadFile_t) a copy of a
// host file: it is cut to nothing first. fil::FileError_t with the path when
// the host file cannot be read.
void ImportFile(const std::wstring& hostPath, File_t& file);

// Walks a directory's entries in name order (the root's own entry first); the
// file it hands out is bound to the current entry, closed, without a reference
// to the image. Open it with Open(0) to read.
class FileIterator_t {
public:
    FileIterator_t(EntryMap_t::iterator position);
    FileIterator_t(const FileIterator_t& other);
    FileIterator_t& operator=(const FileIterator_t& other);
    ~FileIterator_t();

    FileIterator_t& operator++();
    bool operator==(const FileIterator_t& other) const { return m_position == other.m_position; }
    bool operator!=(const FileIterator_t& other) const { return !(*this == other); }
    File_t* operator->();
    File_t& operator*() { return *operator->(); }

private:
    EntryMap_t::iterator m_position;
    std::unique_ptr<File_t> m_file;
    bool m_bound = false;
};

}  // namespace dsk
