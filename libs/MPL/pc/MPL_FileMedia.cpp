// The file medium over a POSIX file descriptor: reads and writes at a position
// kept here (pread and pwrite, one call each), and flock for the sharing
// modes. A read-write medium holds its file alone, so it keeps the file's size
// itself and reads nothing where nothing has been written.

#include "MPL_FileMedia.h"

#include "FIL_FileError.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_FileNotFound.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace mpl {

namespace {

std::string NativePath(const std::wstring& path) { return win::HostPath(path).string(); }

// Opens and locks the file; -1 with errno set when either fails.
int OpenLocked(const std::string& path, int flags, int lock) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, lock | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

[[noreturn]] void ThrowErrno(const char* file, unsigned line, int error) {
    win::SetLastErrorFromErrno(error);
    throw win::Error_t(file, line);
}

}  // namespace

FileMedia_t::FileMedia_t(const std::wstring& path, bool readOnly, const std::wstring& promptText,
                         glo::AutoPtr_t<thr::CancelRequested_t>&& cancel)
    : FileMedia_t(path, readOnly, promptText,
                  glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t), std::move(cancel)) {}

FileMedia_t::FileMedia_t(const std::wstring& path, bool readOnly, const std::wstring& promptText,
                         glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter,
                         glo::AutoPtr_t<thr::CancelRequested_t>&& cancel)
    : m_path(path), m_cancel(std::move(cancel)), m_resolver(promptText, std::move(prompter)), m_readOnly(readOnly) {
    GLO_ASSERT(m_cancel.GetUnchecked() != nullptr);
    Open();
}

FileMedia_t::FileMedia_t(const std::wstring& path, bool readOnly, const std::wstring& promptText,
                         const thr::CancelRequested_t& cancel)
    : FileMedia_t(path, readOnly, promptText,
                  glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t), cancel.Clone()) {}

FileMedia_t::~FileMedia_t() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void FileMedia_t::CheckCancel() const {
    if (m_cancel->IsCancelRequested()) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

// The cancel request is asked once: a file opened before a cancel that came
// in between two looks would stay open, and locked, for good.
void FileMedia_t::CloseIfCancelled(int fd) const {
    if (m_cancel->IsCancelRequested()) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

void FileMedia_t::GiveUp() const { throw win::FileNotFound_t(__FILE__, __LINE__, m_path); }

// An image is a regular file; anything else under its name is none.
void FileMedia_t::RefuseAllButRegular(int fd) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw fil::FileError_t(__FILE__, __LINE__, m_path);
    }
    // Reads of a regular file never wait anyway; the flag goes with the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

void FileMedia_t::Open() {
    const std::string path = NativePath(m_path);
    if (!m_readOnly) {
        // Writable media are never prompted for.
        const int fd = OpenLocked(path, O_RDWR | O_CREAT | O_NOFOLLOW, LOCK_EX);
        const int error = errno;
        CloseIfCancelled(fd);
        if (fd < 0) {
            ThrowErrno(__FILE__, __LINE__, error);
        }
        m_fd = fd;
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            const int statError = errno;
            ::close(m_fd);
            m_fd = -1;
            ThrowErrno(__FILE__, __LINE__, statError);
        }
        m_knownSize = static_cast<std::uint64_t>(info.st_size);
        return;
    }
    for (;;) {
        // Without waiting: a pipe or device in the image's place would stop
        // the open until someone writes to it.
        const int fd = OpenLocked(path, O_RDONLY | O_NONBLOCK, LOCK_SH);
        CloseIfCancelled(fd);
        if (fd >= 0) {
            RefuseAllButRegular(fd);
            m_fd = fd;
            m_resolver.ClearPrompted();
            return;
        }
        if (m_resolver.Resolve(m_path)) {
            GiveUp();
        }
    }
}

std::uint32_t FileMedia_t::Read(void* data, std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::uint32_t done = 0;
    // Beyond the end of a file held alone there is nothing to read.
    const bool beyondEnd = !m_readOnly && m_position >= m_knownSize;
    while (done < count && !beyondEnd) {
        const ssize_t n = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(m_position + done));
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n == 0) {
            break;  // the end of the file is no error
        }
        if (errno == EINTR) {
            continue;
        }
        CheckCancel();
        if (m_resolver.Resolve(m_path)) {
            GiveUp();
        }
    }
    m_transferCount = done;
    CheckCancel();
    m_position += done;
    m_resolver.ClearPrompted();
    return m_transferCount;
}

void FileMedia_t::Write(const void* data, std::uint32_t count) {
    GLO_ASSERT(!m_readOnly);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t done = 0;
    bool retried = false;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, count - done, static_cast<off_t>(m_position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            m_knownSize = std::max(m_knownSize, m_position + done);
            retried = false;
            continue;
        }
        // No progress: once more, then the failure stands.
        if (n < 0 || retried) {
            m_position += done;
            ThrowErrno(__FILE__, __LINE__, n < 0 ? errno : ENOSPC);
        }
        retried = true;
    }
    m_transferCount = done;
    m_position += done;
    CheckCancel();
}

void FileMedia_t::Seek(std::uint32_t position) {
    // The position is kept here: moving it cannot fail.
    m_position = position;
    CheckCancel();
    m_resolver.ClearPrompted();
}

std::uint32_t FileMedia_t::GetSize() {
    std::uint64_t size = m_knownSize;
    if (m_readOnly) {
        struct stat info {};
        while (::fstat(m_fd, &info) != 0) {
            if (m_resolver.Resolve(m_path)) {
                GiveUp();
            }
        }
        size = static_cast<std::uint64_t>(info.st_size);
    }
    m_resolver.ClearPrompted();
    if ((size >> 32) != 0) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, m_path);
    }
    return static_cast<std::uint32_t>(size);
}

void FileMedia_t::SetPromptText(const std::wstring& promptText) { m_resolver.SetPromptText(promptText); }

}  // namespace mpl
