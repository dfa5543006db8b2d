#include "WIN_DeviceHold.h"

#include "GLO_String.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace win {

struct DeviceHold_t::Lock_t {
    dev_t device;
    ino_t folder;
    std::string name;
    std::thread::id thread;
    int fd;
    // The folder, where the file goes with the hold (else -1).
    int removeIn;

    Lock_t(const struct stat& at, std::string file, int descriptor, int removeIn)
        : device(at.st_dev), folder(at.st_ino), name(std::move(file)), thread(std::this_thread::get_id()),
          fd(descriptor), removeIn(removeIn) {}
    Lock_t(const Lock_t&) = delete;
    Lock_t& operator=(const Lock_t&) = delete;
    // Removed while still locked, and only while it is still the file of
    // that name.
    ~Lock_t() {
        if (removeIn >= 0) {
            struct stat open {};
            struct stat named {};
            if (::fstat(fd, &open) == 0 && ::fstatat(removeIn, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
                ::unlinkat(removeIn, name.c_str(), 0);
            }
            ::close(removeIn);
        }
        ::close(fd);
    }

    bool Is(const struct stat& at, const std::string& file) const {
        return device == at.st_dev && folder == at.st_ino && name == file;
    }
};

namespace {

// The holds of this process, for a thread that joins its own.
struct Holds_t {
    std::mutex lock;
    std::vector<std::weak_ptr<DeviceHold_t::Lock_t>> held;
};

Holds_t& GetHolds() {
    static Holds_t holds;
    return holds;
}

// Reading and writing for the classes of user that may write the folder.
mode_t UsersMode(const struct stat& folder) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((folder.st_mode & S_IWGRP) != 0) {
        mode |= S_IRGRP | S_IWGRP;
    }
    if ((folder.st_mode & S_IWOTH) != 0) {
        mode |= S_IROTH | S_IWOTH;
    }
    return mode;
}

// A new hold file goes to the folder's users: root gives it to the folder's
// owner and group, anyone else to the folder's group where the folder lets
// its group write (a member of it may). Failing that, it stays its maker's.
void GiveToUsers(int fd, const struct stat& folder) {
    if (::geteuid() == 0) {
        (void)::fchown(fd, folder.st_uid, folder.st_gid);
    } else if ((folder.st_mode & S_IWGRP) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
    }
    ::fchmod(fd, UsersMode(folder));
}

bool IsNotThere(int error) { return error == ENOENT || error == ENOTDIR; }

// The path of an open folder, for the user's words.
std::string PathOf(int folder) {
    char path[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

DeviceHold_t::DeviceHold_t(int folder, const std::string& name, Mode_t mode, File_t file) {
    Hold(folder, name, mode, file);
}

DeviceHold_t::DeviceHold_t(const std::string& folder, const std::string& name, Mode_t mode, File_t file) {
    // Searching the folder is enough: the hold file's own modes decide.
    const int handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        m_error = IsNotThere(errno) ? 0 : errno;
        m_state = m_error == 0 ? State_t::NoFolder : State_t::Refused;
        return;
    }
    Hold(handle, name, mode, file);
    ::close(handle);
}

DeviceHold_t::~DeviceHold_t() = default;

void DeviceHold_t::Hold(int folder, const std::string& name, Mode_t mode, File_t file) {
    struct stat at {};
    if (folder < 0 || ::fstat(folder, &at) != 0) {
        m_state = State_t::NoFolder;
        return;
    }
    if (mode == Mode_t::Join) {
        Holds_t& holds = GetHolds();
        const std::lock_guard<std::mutex> guard(holds.lock);
        for (const std::weak_ptr<Lock_t>& weak : holds.held) {
            std::shared_ptr<Lock_t> lock = weak.lock();
            if (lock && lock->Is(at, name) && lock->thread == std::this_thread::get_id()) {
                m_lock = std::move(lock);
                m_state = State_t::Held;
                return;
            }
        }
    }
    Take(folder, name, file);
    if (m_lock) {
        Holds_t& holds = GetHolds();
        const std::lock_guard<std::mutex> guard(holds.lock);
        std::erase_if(holds.held, [](const std::weak_ptr<Lock_t>& weak) { return weak.expired(); });
        holds.held.push_back(m_lock);
    }
}

void DeviceHold_t::Take(int folder, const std::string& name, File_t kept) {
    struct stat at {};
    ::fstat(folder, &at);
    m_state = State_t::InUse;
    // A file made or taken away meanwhile by another user of the folder
    // sends the hold round again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                GiveToUsers(fd, at);
            } else if (errno == EEXIST) {
                continue;
            }
        }
        if (fd < 0) {
            // What stands there and is no hold file is told as such; the
            // rest says why this user may not hold the device.
            const int error = errno;
            if (FindPlanted(folder, name, error)) {
                return;
            }
            if (error == ELOOP || error == EISDIR || error == ENXIO || error == ETXTBSY) {
                continue;  // gone meanwhile
            }
            m_state = State_t::Refused;
            m_error = error;
            return;
        }
        struct stat file {};
        if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
            ::close(fd);
            if (FindPlanted(folder, name, 0)) {
                return;
            }
            continue;
        }
        if (file.st_uid == ::geteuid() && (file.st_mode & 07777) != UsersMode(at)) {
            ::fchmod(fd, UsersMode(at));
        }
        int result = 0;
        while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            const int error = errno;
            ::close(fd);
            m_state = error == EWOULDBLOCK ? State_t::InUse : State_t::NoLocks;
            return;
        }
        // Held, unless the file lost its name before the lock was taken: a
        // new file under the name would be another's hold.
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
            named.st_ino == file.st_ino) {
            const int removeIn = kept == File_t::Removed ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
            m_lock = std::make_shared<Lock_t>(at, name, fd, removeIn);
            m_state = State_t::Held;
            return;
        }
        ::close(fd);
    }
}

bool DeviceHold_t::FindPlanted(int folder, const std::string& name, int openError) {
    struct stat there {};
    if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    using Kind_t = Planted_t::Kind_t;
    Kind_t kind = Kind_t::Special;
    if (S_ISLNK(there.st_mode)) {
        kind = Kind_t::Link;
    } else if (S_ISDIR(there.st_mode)) {
        kind = Kind_t::Folder;
    } else if (S_ISREG(there.st_mode)) {
        // A file this user may not open is a planted one only where this
        // user may write the folder: a hold file opens to exactly those who
        // may. Elsewhere this user may not use the device at all.
        if (openError != EACCES || ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            return false;
        }
        kind = Kind_t::ClosedFile;
    }
    m_state = State_t::Planted;
    m_error = 0;
    std::string path = PathOf(folder);
    m_planted = Planted_t{kind, there.st_uid, (path.empty() || path.back() != '/' ? path + "/" : path) + name};
    return true;
}

std::string MachineLockFolder() {
    const char* folder = std::getenv("VORLIX_LOCK_DIR");
    return folder != nullptr && *folder == '/' ? std::string(folder) : std::string("/run/lock");
}

std::string MachineLockName(const std::string& kind, const std::wstring& identity) {
    std::string name = "vorlix-" + kind + "-";
    for (const char c : glo::WideToNarrow(identity, glo::Utf8CodePage)) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_') {
            name += c;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            name += '%';
            name += digits[byte >> 4];
            name += digits[byte & 15];
        }
    }
    return name + ".lock";
}

std::wstring PlantedHoldText(const std::wstring& device, const DeviceHold_t::Planted_t& planted) {
    using Kind_t = DeviceHold_t::Planted_t::Kind_t;
    std::uint32_t what = 40001;
    switch (planted.kind) {
    case Kind_t::Link: what = 40001; break;
    case Kind_t::Folder: what = 40002; break;
    case Kind_t::Special: what = 40003; break;
    case Kind_t::ClosedFile: what = 40004; break;
    }
    std::wstring owner = std::to_wstring(planted.owner);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(planted.owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        owner = glo::NarrowToWide(found->pw_name, glo::Utf8CodePage, true) + L" (" + owner + L")";
    }
    return ResourceString_t(40000, __FILE__, __LINE__)
        .Format({device, WidePath(planted.path), ResourceText(what), owner}, __FILE__, __LINE__);
}

}  // namespace win
