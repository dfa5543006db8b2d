#pragma once
// Direct file access with checked reads and writes, and directory searches.
// Portable file access for data formats is the file layer's (FIL); this is
// the platform side.

#include "GLO_NonCopyable.h"
#include "GLO_Time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace win {

// Access rights.
enum : std::uint32_t {
    GenericRead = 0x80000000,
    GenericWrite = 0x40000000,
};

// Share modes. Sharing is honoured among the program's own opens (and other
// programs that take the same advisory locks): an open that shares nothing
// holds the file alone, and fails with 32 while anyone else has it open.
enum : std::uint32_t {
    FileShareNone = 0,
    FileShareRead = 1,
    FileShareWrite = 2,
    FileShareDelete = 4,
};

// Creation dispositions.
enum : std::uint32_t {
    CreateNew = 1,         // fails with 80 when the file exists
    CreateAlways = 2,      // creates or empties
    OpenExisting = 3,      // fails with 2 when it does not exist
    OpenAlways = 4,        // opens or creates
    TruncateExisting = 5,  // opens and empties an existing file
};

// File attributes.
enum : std::uint32_t {
    FileAttributeReadOnly = 0x01,
    FileAttributeDirectory = 0x10,
    FileAttributeNormal = 0x80,
};

class File_t : public glo::NonCopyable_t {
public:
    // Opens or creates the file; failure: win::FileError_t naming the path. A
    // folder cannot be opened as a file (5). Security attributes and template
    // files have no meaning here and must be null.
    File_t(const std::wstring& path, std::uint32_t access, std::uint32_t creationDisposition,
           std::uint32_t flagsAndAttributes = FileAttributeNormal, std::uint32_t shareMode = FileShareRead,
           const void* securityAttributes = nullptr, const void* templateFile = nullptr);
    // Closes; failures are swallowed.
    ~File_t();

    // The errors below carry an empty path.
    std::uint64_t GetSize() const;
    // Fewer bytes than asked only at the end of the file.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    // Only for files opened for writing (glo::Assert_t otherwise).
    std::uint32_t Write(const void* data, std::uint32_t count);
    // Back to offset 0 and empty.
    void Truncate();
    // To the disk; only for files opened for writing (glo::Assert_t otherwise).
    void Flush();
    // Flushes a file opened for writing, then closes.
    void Close();

    int GetHandle() const { return m_handle; }
    const std::wstring& GetPath() const { return m_path; }
    bool IsWritable() const { return (m_access & GenericWrite) != 0; }

private:
    int m_handle = -1;
    std::uint32_t m_access;
    std::wstring m_path;
};

// A directory search over a path pattern with the wildcards "*" and "?" in
// its last component (compared without regard to case). Entries come as the
// folder lists them, "." and ".." included.
class FoundFile_t : public glo::NonCopyable_t {
public:
    FoundFile_t();
    explicit FoundFile_t(const std::wstring& pattern);
    virtual ~FoundFile_t();

    // (Re)starts the search. An empty pattern finds nothing; a pattern ending
    // in a separator finds the folder itself. Finding nothing is no error;
    // a medium that is not there is win::DeviceNotReadyError_t naming the pattern.
    void Find(const std::wstring& pattern);
    bool IsFound() const;
    // Moves on or ends the search; glo::Assert_t without an open search.
    void FindNext();

    // The current entry.
    std::wstring GetName() const;
    bool IsDirectory() const;
    std::uint64_t GetSize() const;
    glo::Time_t GetLastWriteTime() const;

private:
    struct Impl_t;
    std::unique_ptr<Impl_t> m_impl;
};

}  // namespace win
