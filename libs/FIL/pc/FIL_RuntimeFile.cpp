#include "pc/FIL_RuntimeFile.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fil::pc {

namespace {

struct ModeInfo_t {
    const char* runtimeMode;
    bool read;
    bool write;
    int flags;
    bool truncate;
};

// Every writing mode opens the descriptor for reading too where permitted:
// the share locks below need a readable descriptor.
const ModeInfo_t kModes[] = {
    {"rb", true, false, O_RDONLY, false},
    {"wb", false, true, O_RDWR | O_CREAT, true},
    {"ab", false, true, O_RDWR | O_CREAT | O_APPEND, false},
    {"r+b", true, true, O_RDWR, false},
    {"w+b", true, true, O_RDWR | O_CREAT, true},
    {"a+b", true, true, O_RDWR | O_CREAT | O_APPEND, false},
};

// Each opener holds shared locks on marker bytes far beyond any data: one for
// each access it has and one for each access it denies. An opener conflicts
// with the holders of the opposite markers.
enum LockSlot_t { ReadAccess, WriteAccess, DenyRead, DenyWrite };
constexpr off_t kLockBase = 0x7FFF'FFFF'0000'0000;

struct Sharing_t {
    bool denyRead;
    bool denyWrite;
};

Sharing_t SharingOf(unsigned shareMode) {
    switch (shareMode) {
    case 1: return {true, true};
    case 2: return {false, true};
    case 3: return {true, false};
    default: return {false, false};
    }
}

struct flock MarkerLock(LockSlot_t slot, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + slot;
    lock.l_len = 1;
    return lock;
}

// False when the file system offers no such locks.
bool Hold(int fd, LockSlot_t slot) {
    struct flock lock = MarkerLock(slot, F_RDLCK);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool HeldByOther(int fd, LockSlot_t slot) {
    struct flock lock = MarkerLock(slot, F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Markers first, then the check: of two openers racing each other at least
// one sees the other's markers. Returns false on a conflict.
bool TakeSharing(int fd, const ModeInfo_t& mode, Sharing_t sharing) {
    const std::pair<bool, LockSlot_t> own[] = {
        {mode.read, ReadAccess}, {mode.write, WriteAccess}, {sharing.denyRead, DenyRead}, {sharing.denyWrite, DenyWrite}};
    for (const auto& [wanted, slot] : own) {
        if (wanted && !Hold(fd, slot)) {
            // No locks here (or a descriptor without read access): sharing
            // cannot be enforced, the opening goes ahead.
            return true;
        }
    }
    return !((mode.read && HeldByOther(fd, DenyRead)) || (mode.write && HeldByOther(fd, DenyWrite)) ||
             (sharing.denyRead && HeldByOther(fd, ReadAccess)) ||
             (sharing.denyWrite && HeldByOther(fd, WriteAccess)));
}

int OpenDescriptor(const std::string& path, const ModeInfo_t& mode) {
    int fd = ::open(path.c_str(), mode.flags | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES && !mode.read) {
        // A file we may write but not read.
        fd = ::open(path.c_str(), ((mode.flags & ~O_RDWR) | O_WRONLY) | O_CLOEXEC, 0666);
    }
    return fd;
}

bool Fail(int fd, std::uint32_t code) {
    if (fd >= 0) {
        ::close(fd);
    }
    win::SetLastError(code);
    return false;
}

}  // namespace

RuntimeFile_t::~RuntimeFile_t() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
    }
}

bool RuntimeFile_t::Open(const std::wstring& path, unsigned openMode, unsigned shareMode, bool buffered) {
    Close();
    const ModeInfo_t& mode = kModes[openMode < 6 ? openMode : 0];
    // A zero inside the path would silently name another file.
    if (path.empty() || path.find(L'\0') != std::wstring::npos) {
        return Fail(-1, win::ErrorInvalidName);
    }
    const int fd = OpenDescriptor(win::HostPath(path).string(), mode);
    if (fd < 0) {
        return Fail(-1, win::ErrorFromErrno(errno));
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        return Fail(fd, win::ErrorFromErrno(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return Fail(fd, win::ErrorAccessDenied);
    }
    if (!TakeSharing(fd, mode, SharingOf(shareMode))) {
        return Fail(fd, win::ErrorSharingViolation);
    }
    if (mode.truncate && ::ftruncate(fd, 0) != 0) {
        return Fail(fd, win::ErrorFromErrno(errno));
    }
    m_stream = ::fdopen(fd, mode.runtimeMode);
    if (m_stream == nullptr) {
        return Fail(fd, win::ErrorFromErrno(errno));
    }
    if (!buffered) {
        std::setvbuf(m_stream, nullptr, _IONBF, 0);
    }
    m_last = LastOperation_t::None;
    return true;
}

bool RuntimeFile_t::Close() {
    if (m_stream == nullptr) {
        return true;
    }
    const bool ok = std::fclose(m_stream) == 0;
    m_stream = nullptr;
    return ok;
}

bool RuntimeFile_t::Seek(std::int64_t offset, int whence) {
    m_last = LastOperation_t::None;
    return m_stream != nullptr && ::fseeko(m_stream, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t RuntimeFile_t::Tell() { return m_stream != nullptr ? ::ftello(m_stream) : -1; }

void RuntimeFile_t::SwitchTo(LastOperation_t operation) {
    if (m_last != LastOperation_t::None && m_last != operation) {
        ::fseeko(m_stream, 0, SEEK_CUR);
    }
    m_last = operation;
}

std::size_t RuntimeFile_t::Read(void* buffer, std::size_t count, bool& atEnd) {
    atEnd = false;
    if (m_stream == nullptr) {
        return 0;
    }
    SwitchTo(LastOperation_t::Read);
    std::clearerr(m_stream);
    const std::size_t got = std::fread(buffer, 1, count, m_stream);
    atEnd = std::feof(m_stream) != 0;
    return got;
}

std::size_t RuntimeFile_t::Write(const void* buffer, std::size_t count) {
    if (m_stream == nullptr) {
        return 0;
    }
    SwitchTo(LastOperation_t::Write);
    return std::fwrite(buffer, 1, count, m_stream);
}

}  // namespace fil::pc
