#include "impl/IOA_LocalFile.h"

#include "GLO_String.h"
#include "IOA_Vftp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace ioa::impl {

LocalFile_t::LocalFile_t(const std::wstring& target)
    : m_target(target), m_targetPath(glo::WideToNarrow(target, glo::Utf8CodePage)) {
    struct stat old {};
    const bool exists = ::lstat(m_targetPath.c_str(), &old) == 0;
    if (exists && (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && ::access(m_targetPath.c_str(), W_OK) != 0))) {
        Fail(__LINE__);
    }
    static std::atomic<unsigned> s_counter{0};
    for (;;) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.part", static_cast<int>(::getpid()), s_counter++);
        m_temporaryPath = m_targetPath + suffix;
        m_fd = ::open(m_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            break;
        }
        if (errno != EEXIST) {
            m_temporaryPath.clear();
            Fail(__LINE__);
        }
    }
    if (exists && S_ISREG(old.st_mode)) {
        ::fchmod(m_fd, old.st_mode & 07777);  // the new file keeps the old one's permissions
    }
}

LocalFile_t::~LocalFile_t() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
    }
}

void LocalFile_t::Write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(m_fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            Fail(__LINE__);
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void LocalFile_t::Commit() {
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!closed || ::rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) {
        Fail(__LINE__);
    }
    m_temporaryPath.clear();
}

void LocalFile_t::Fail(unsigned line) const { throw VftpLocalFileError_t(__FILE__, line, m_target); }

}  // namespace ioa::impl
