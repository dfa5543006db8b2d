/*
 * Prepares a file for mapping without mapping any memory yet. The constructor checks the
 * protection against the file's access, duplicates the descriptor, settles the size and grows the
 * file if needed; views later use that descriptor and size. Fail sets the last error before it
 * throws.
 */
#include "WIN_MappedFile.h"

#include "WIN_Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win {

namespace {

[[noreturn]] void Fail(int errnoValue) {
    SetLastErrorFromErrno(errnoValue);
    throw MappedFileError_t(__FILE__, __LINE__);
}

}  // namespace

MappedFile_t::MappedFile_t(const File_t& file, const void* securityAttributes, std::uint32_t protection,
                           std::uint32_t maximumSizeHigh, std::uint32_t maximumSizeLow, const wchar_t* name)
    : m_protection(protection), m_size((std::uint64_t(maximumSizeHigh) << 32) | maximumSizeLow) {
    GLO_ASSERT(securityAttributes == nullptr && name == nullptr);
    if (protection != PageReadOnly && protection != PageReadWrite) {
        Fail(EINVAL);
    }
    if (protection == PageReadWrite && !file.IsWritable()) {
        Fail(EACCES);
    }
    // A descriptor of its own keeps the mapping independent of the File_t being closed;
    // close-on-exec keeps it out of programs started by exec.
    const int fd = ::fcntl(file.GetHandle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        Fail(errno);
    }
    m_handle = Handle_t(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Fail(errno);
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (m_size == 0) {
        m_size = fileSize;
    }
    if (m_size == 0) {
        Fail(EINVAL);  // an empty file cannot be mapped
    }
    // For 4096 bytes over a 512-byte file, a read-only mapping fails with EACCES, while a
    // read-write one extends the file to 4096.
    if (m_size > fileSize) {
        if (protection != PageReadWrite) {
            Fail(EACCES);
        }
        if (::ftruncate(fd, static_cast<off_t>(m_size)) != 0) {
            Fail(errno);
        }
    }
}

}  // namespace win
