/*
 * Gives each descriptor one owner: copying duplicates it, moving hands it over and leaves the
 * source invalid. Copies go through DuplicateFrom, and descriptors are released through Close,
 * which the destructor and the assignments call. System failures are stored as the last error and
 * thrown as Error_t, except where the destructor and move assignment swallow them.
 */
#include "WIN_Handle.h"

#include "WIN_Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

// Copying an invalid handle throws, because fcntl refuses descriptor -1; moving one is fine.
Handle_t::Handle_t(const Handle_t& other) { DuplicateFrom(other); }

Handle_t::Handle_t(Handle_t&& other) noexcept : m_fd(other.m_fd), m_kind(other.m_kind) {
    other.m_fd = Invalid;
}

Handle_t& Handle_t::operator=(const Handle_t& other) {
    if (this != &other) {
        DuplicateFrom(other);
    }
    return *this;
}

Handle_t& Handle_t::operator=(Handle_t&& other) noexcept {
    if (this != &other) {
        // The operator is noexcept, so an exception leaving it would end the program.
        try {
            Close();
        } catch (...) {
        }
        m_fd = other.m_fd;
        m_kind = other.m_kind;
        other.m_fd = Invalid;
    }
    return *this;
}

Handle_t::~Handle_t() {
    try {
        Close();
    } catch (...) {
    }
}

void Handle_t::Close() {
    if (!IsValid()) {
        return;
    }
    // The descriptor is gone whatever close answers; retrying could close a
    // descriptor another thread has opened meanwhile.
    const int fd = m_fd;
    // Marked invalid before close, so even when this throws the handle cannot close the number
    // again.
    m_fd = Invalid;
    if (::close(fd) != 0 && errno != EINTR) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
}

void Handle_t::DuplicateFrom(const Handle_t& other) {
    // Duplicated before the old descriptor is closed: if this fails, the handle keeps what it had.
    const int fd = ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
    Close();
    m_fd = fd;
    m_kind = other.m_kind;
}

Handle_t Handle_t::Duplicate() const { return Handle_t(*this); }

Handle_t OpenProcessHandle(pid_t pid) {
    // pidfds are close-on-exec from the start.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
    // A pidfd polls as readable once its process has ended, hence the wait kind.
    return Handle_t(static_cast<int>(fd), WaitKind_t::Readable);
}

}  // namespace win
