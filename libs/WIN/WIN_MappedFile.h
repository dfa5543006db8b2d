#pragma once
// File mappings over an open win::File_t (mmap).

#include "GLO_NonCopyable.h"
#include "WIN_File.h"
#include "WIN_Handle.h"

#include <cstdint>

namespace win {

// Page protections of a mapping.
enum : std::uint32_t {
    PageReadOnly = 0x02,
    PageReadWrite = 0x04,
};

// Access of a view.
enum : std::uint32_t {
    FileMapWrite = 0x0002,
    FileMapRead = 0x0004,
    FileMapAllAccess = 0xF001F,
};

// A mapping object: the file (its own descriptor), the protection and the
// size. A read-write mapping larger than the file grows the file to its size.
class MappedFile_t : public glo::NonCopyable_t {
public:
    // A maximum size of 0 is the file's size. Names and security attributes
    // have no meaning here and must be null. No mapping: win::MappedFileError_t.
    MappedFile_t(const File_t& file, const void* securityAttributes, std::uint32_t protection,
                 std::uint32_t maximumSizeHigh, std::uint32_t maximumSizeLow, const wchar_t* name = nullptr);

    const Handle_t& GetHandle() const { return m_handle; }
    std::uint32_t GetProtection() const { return m_protection; }
    std::uint64_t GetSize() const { return m_size; }

private:
    Handle_t m_handle;
    std::uint32_t m_protection;
    std::uint64_t m_size;
};

}  // namespace win
