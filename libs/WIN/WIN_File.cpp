/*
 * Wraps a POSIX descriptor in a file object with Windows-style access, creation and sharing
 * values. The constructor opens the file, rejects folders, takes an advisory lock and only then
 * empties it. Reads and writes loop until the count is met, and system failures become a
 * last-error code plus a FileError_t. The descriptor in m_handle is shared by all methods, and -1
 * marks it closed.
 */
#include "WIN_File.h"

#include "WIN_Error.h"
#include "impl/WIN_Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win {

namespace {

[[noreturn]] void Fail(const char* file, unsigned line, const std::wstring& path, int errnoValue) {
    SetLastErrorFromErrno(errnoValue);
    throw FileError_t(file, line, path);
}

int OpenFlags(std::uint32_t access, std::uint32_t creation) {
    int flags = O_CLOEXEC;
    if ((access & GenericRead) != 0 && (access & GenericWrite) != 0) {
        flags |= O_RDWR;
    } else if ((access & GenericWrite) != 0) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    // Emptying waits until the file is ours to share (see File_t::File_t).
    switch (creation) {
    case CreateNew: return flags | O_CREAT | O_EXCL;
    case CreateAlways:
    case OpenAlways: return flags | O_CREAT;
    default: return flags;
    }
}

bool Empties(std::uint32_t creation) { return creation == CreateAlways || creation == TruncateExisting; }

// Sharing among cooperating opens: one that shares nothing takes the file
// alone, every other open takes it together with the others.
bool TakeShare(int fd, std::uint32_t shareMode) {
    // Only the read and write bits count: FileShareRead (1) gives LOCK_SH, while FileShareDelete
    // (4) alone gives LOCK_EX, just like 0.
    const int operation = (shareMode & (FileShareRead | FileShareWrite)) == 0 ? LOCK_EX : LOCK_SH;
    // LOCK_NB makes a conflict fail at once with EWOULDBLOCK; errno is left for the constructor to
    // read.
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

File_t::File_t(const std::wstring& path, std::uint32_t access, std::uint32_t creationDisposition,
               std::uint32_t flagsAndAttributes, std::uint32_t shareMode, const void* securityAttributes,
               const void* templateFile)
    : m_access(access), m_path(path) {
    GLO_ASSERT(securityAttributes == nullptr && templateFile == nullptr);
    GLO_ASSERT(creationDisposition >= CreateNew && creationDisposition <= TruncateExisting);
    const mode_t mode = (flagsAndAttributes & FileAttributeReadOnly) != 0 ? 0444 : 0666;
    const std::string native = impl::NativePath(path);
    m_handle = ::open(native.c_str(), OpenFlags(access, creationDisposition), mode);
    if (m_handle < 0) {
        if (errno == EEXIST) {
            SetLastError(ErrorFileExists);
            throw FileError_t(__FILE__, __LINE__, path);
        }
        Fail(__FILE__, __LINE__, path, errno);
    }
    struct stat info {};
    // open() accepts a folder for reading, so folders are turned away here as EISDIR.
    int problem = ::fstat(m_handle, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (problem == 0 && !TakeShare(m_handle, shareMode)) {
        problem = errno;
    }
    // Emptying by O_TRUNC in open() would wipe a file that another holder has locked.
    if (problem == 0 && Empties(creationDisposition) && ::ftruncate(m_handle, 0) != 0) {
        problem = errno;
    }
    // The destructor does not run when a constructor throws, so the descriptor is closed here;
    // problem already holds the errno that close() could overwrite.
    if (problem != 0) {
        ::close(m_handle);
        m_handle = -1;
        if (problem == EWOULDBLOCK) {
            SetLastError(ErrorSharingViolation);
            throw FileError_t(__FILE__, __LINE__, path);
        }
        Fail(__FILE__, __LINE__, path, problem);
    }
}

File_t::~File_t() {
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing.
    }
}

std::uint64_t File_t::GetSize() const {
    struct stat info {};
    if (::fstat(m_handle, &info) != 0) {
        Fail(__FILE__, __LINE__, m_path, errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint32_t File_t::Read(void* buffer, std::uint32_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        // One read may return less than asked: with count 10 and 4 bytes delivered, the next call
        // asks for 6 at buffer + 4.
        const ssize_t read = ::read(m_handle, static_cast<char*>(buffer) + done, count - done);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            Fail(__FILE__, __LINE__, m_path, errno);
        }
        if (read == 0) {
            break;
        }
        done += static_cast<std::uint32_t>(read);
    }
    return done;
}

std::uint32_t File_t::Write(const void* data, std::uint32_t count) {
    GLO_ASSERT(IsWritable());
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(m_handle, static_cast<const char*>(data) + done, count - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno and would loop forever, so it is reported as EIO.
        if (written <= 0) {
            Fail(__FILE__, __LINE__, m_path, written < 0 ? errno : EIO);
        }
        done += static_cast<std::uint32_t>(written);
    }
    return done;
}

void File_t::Truncate() {
    // ftruncate() leaves the offset alone; without the seek, a later write would start past the
    // end and leave a gap of zeros.
    if (::lseek(m_handle, 0, SEEK_SET) < 0 || ::ftruncate(m_handle, 0) != 0) {
        Fail(__FILE__, __LINE__, m_path, errno);
    }
}

void File_t::Flush() {
    GLO_ASSERT(IsWritable());
    if (::fsync(m_handle) != 0) {
        Fail(__FILE__, __LINE__, m_path, errno);
    }
}

void File_t::Close() {
    if (m_handle < 0) {
        return;
    }
    const int handle = m_handle;
    // Cleared before anything can throw, so a second Close(), or the destructor after a failure,
    // does not close a reused descriptor number.
    m_handle = -1;
    // EINVAL means the descriptor does not support syncing, as with a pipe, and is no failure.
    const bool flushed = !IsWritable() || ::fsync(handle) == 0 || errno == EINVAL;
    // Saved before close() can change errno; if both fail, the close error is the one thrown.
    const int flushError = errno;
    if (::close(handle) != 0) {
        Fail(__FILE__, __LINE__, m_path, errno);
    }
    if (!flushed) {
        Fail(__FILE__, __LINE__, m_path, flushError);
    }
}

}  // namespace win
