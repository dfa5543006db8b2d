#include "SetupLock.h"

#include "DriverInfo.h"
#include "FileOperations.h"
#include "PlatformFacts.h"
#include "SetupText.h"

#include "WIN_FileIdentity.h"
#include "WIN_Handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace setuplock {

namespace {

using setuptext::Native;
using setuptext::Wide;

constexpr std::chrono::milliseconds LookInterval{50};
constexpr int Attempts = 100;  // new lock files, each taken away by a Setup that ended meanwhile

// The lock file for the fault hook, and the process it is for: a forked
// child's fault is not this Setup's.
std::atomic<int> g_recordFile{-1};
std::atomic<pid_t> g_recordOwner{0};

// The lock this process holds. Its file goes with the process: while still
// held, so that a Setup that opened it meanwhile finds it no longer at its
// path once it has the lock, and tries again with a new one; unless it
// holds a fault's record, which the next Setup tells.
struct Held {
    int fd = -1;
    pid_t owner = 0;
    std::string path;
    std::vector<std::string> madeFolders;  // made for it, parents first
    std::vector<std::string> laterFolders;  // to take away with it once empty (TakeAwayWithLock)
    bool inherited = false;                // a parent Setup's lock: its file is the parent's
    int userFd = -1;                       // the user's name across registries (TakeUsersName)

    ~Held() { Let(); }

    void Let() {
        if (fd < 0 || owner != ::getpid()) {
            return;  // a forked child never takes its parent's file away
        }
        g_recordFile.store(-1);
        if (userFd >= 0) {
            ::close(userFd);
            userFd = -1;
        }
        // A file that holds a record (a Setup under this one's lock ended
        // by a fault) stays for the next Setup to tell.
        struct stat file {};
        if (!inherited && win::IsOpenFileAtPath(fd, path) && (::fstat(fd, &file) != 0 || file.st_size == 0)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
        fd = -1;
        inherited = false;
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
            ::rmdir(it->c_str());  // only when empty
        }
        madeFolders.clear();
        std::sort(laterFolders.begin(), laterFolders.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& folder : laterFolders) {
            ::rmdir(folder.c_str());  // only when empty
        }
        laterFolders.clear();
    }
};

std::mutex g_mutex;
Held g_held;

// A record found in the lock file when the lock was taken, until told.
std::string g_foundRecord;
constexpr std::size_t LargestRecord = 64 * 1024;

// The held file becomes this process's record: a record left in it by a
// holder that ended by a fault is kept to be told (unless the lock was
// handed down: the parent found it), and the file emptied.
void RecordInto(int fd, bool readLeft) {
    if (readLeft) {
        std::string left(LargestRecord, '\0');
        const ssize_t count = ::pread(fd, left.data(), left.size(), 0);
        g_foundRecord = count > 0 ? left.substr(0, static_cast<std::size_t>(count)) : std::string();
        if (count > 0 && ::ftruncate(fd, 0) != 0) {
            setuptext::DebugOutput(L"Setup's lock file cannot be emptied of its record\n");
        }
        ::lseek(fd, 0, SEEK_SET);
    }
    g_recordOwner.store(::getpid());
    g_recordFile.store(fd);
}

int TryLock(int fd);

constexpr char InheritedVariable[] = "VORLIX_SETUP_LOCK_FD";

// Takes over the lock that the parent Setup handed down, when the variable
// names a descriptor of the very lock file at its place that holds the
// lock; the variable goes either way, so that no grandchild sees it.
bool TakeInherited(const std::string& path) {
    const char* variable = std::getenv(InheritedVariable);
    if (variable == nullptr) {
        return false;
    }
    char* end = nullptr;
    const long number = std::strtol(variable, &end, 10);
    ::unsetenv(InheritedVariable);
    if (*end != '\0' || number < 3 || number > 65535) {
        return false;
    }
    const int fd = static_cast<int>(number);
    struct stat file {};
    if (path.empty() || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() ||
        !win::IsOpenFileAtPath(fd, path)) {
        return false;
    }
    // The parent's open file holds the lock: taking it again there answers
    // at once, and only there.
    const int held = TryLock(fd) == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    ::close(fd);
    if (held < 0) {
        return false;
    }
    g_held.fd = held;
    g_held.owner = ::getpid();
    g_held.path = path;
    g_held.inherited = true;
    RecordInto(held, false);
    return true;
}

std::wstring Quoted(const std::string& path) { return L"\"" + Wide(path) + L"\""; }

Attempt Refuse(const std::wstring& message) { return {Outcome::Refused, message}; }

// "process N (name)".
std::wstring ProcessText(pid_t pid) {
    std::string name;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, name);
    return L"process " + std::to_wstring(pid) + (name.empty() ? std::wstring() : L" (" + Wide(name) + L")");
}

// A user's Setups of different registries (another HOME, XDG_CONFIG_HOME
// or registry folder) take different lock files, and would otherwise work
// at once on what they share, an install folder or the desktop's folders.
// They meet at a name of the user's in the abstract socket space, which a
// Setup binds for its run and which goes with its process. Only a Setup of
// the user's own holds it (the credentials of the socket bound to it): a
// name that another user bound first, or a program that never listens on
// it, is passed by, so that nobody else can keep a user's Setups from
// running. A test's world is one of its own, as for root's lock: below a
// root prefix, else with a registry folder of its own (VORLIX_REGISTRY_DIR,
// which every test process has), the name is that world's.
enum class UsersName { Held, Busy, PassedBy };

constexpr int LargestRefusals = 20;  // looks that found the name bound and not yet listened on

std::string UsersNameText() {
    std::string world = CPlatformFacts::Get().GetRootPrefix();
    if (const char* registry = std::getenv("VORLIX_REGISTRY_DIR"); world.empty() && registry != nullptr) {
        world = registry;
    }
    return "vorlix-install-" + std::to_string(::geteuid()) +
           (world.empty() ? std::string() : "-" + setupdrivers::Sha256Hex(world).substr(0, 16));
}

UsersName TakeUsersName(int& held, pid_t& holder, int& refusals) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = UsersNameText();
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const win::Handle_t bound(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!bound.IsValid()) {
        return UsersName::PassedBy;
    }
    if (::bind(bound.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        if (::listen(bound.Get(), 4) != 0) {
            return UsersName::PassedBy;
        }
        held = ::fcntl(bound.Get(), F_DUPFD_CLOEXEC, 0);
        return held >= 0 ? UsersName::Held : UsersName::PassedBy;
    }
    if (errno != EADDRINUSE) {
        return UsersName::PassedBy;
    }
    const win::Handle_t probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.IsValid()) {
        return UsersName::PassedBy;
    }
    if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // Bound, and not listened on yet: a Setup between the two steps
        // (looked at again shortly), or some program that never listens.
        holder = 0;
        return errno == ECONNREFUSED && ++refusals <= LargestRefusals ? UsersName::Busy : UsersName::PassedBy;
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(probe.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::geteuid()) {
        return UsersName::PassedBy;
    }
    refusals = 0;
    holder = credentials.pid;
    return UsersName::Busy;
}

// A folder only its owner (root, or the user Setup runs as) may write to,
// by its mode or its access list: a group write only for root's own group,
// as with the install folder.
bool IsOwnersAlone(int fd, const struct stat& info) {
    const uid_t user = ::geteuid();
    return S_ISDIR(info.st_mode) && info.st_uid == user &&
           !setupfiles::OthersMayWrite(fd, info, [user](gid_t group) { return user == 0 && group == 0; });
}

std::wstring DurationText(std::chrono::milliseconds time) {
    if (time.count() % 1000 != 0) {
        return std::to_wstring(time.count()) + L" milliseconds";
    }
    return std::to_wstring(time.count() / 1000) + (time.count() == 1000 ? L" second" : L" seconds");
}

void Sleep(std::chrono::milliseconds time) {
    timespec rest{static_cast<time_t>(time.count() / 1000), static_cast<long>(time.count() % 1000) * 1000000L};
    ::nanosleep(&rest, nullptr);  // a signal ends it early: the caller looks again
}

// Tries the lock on an open file once: 0 held, EWOULDBLOCK another holds it,
// another errno when flock fails.
int TryLock(int fd) {
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : errno;
}

// With the lock file held: the user's name across registries as well,
// waited for as the lock file is (within what is left of the wait; a name
// bound and not listened on is looked at again whatever the wait). The
// lock file is let go again when the name is not had.
Attempt TakeUsersNameToo(std::chrono::steady_clock::time_point start, std::chrono::milliseconds wait, bool told,
                         const std::function<void(const std::wstring&)>& tell, const std::function<bool()>& stop) {
    int refusals = 0;
    for (;;) {
        pid_t holder = 0;
        if (TakeUsersName(g_held.userFd, holder, refusals) != UsersName::Busy) {
            return {Outcome::Held, std::wstring()};
        }
        if (holder <= 0) {
            Sleep(LookInterval);
            continue;
        }
        const std::wstring other = ProcessText(holder) + L", a Setup of yours with another registry,";
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (stop && stop()) {
            g_held.Let();
            return {Outcome::Stopped, L"Setup was stopped while it waited for another Setup (" + other + L") to end."};
        }
        if (waited >= wait) {
            g_held.Let();
            return {Outcome::Busy, L"Another Setup is running: " + other + L" is still at work" +
                                       (wait.count() > 0 ? L" after " + DurationText(wait) : std::wstring()) +
                                       L". Run Setup again once it has ended."};
        }
        if (!told && tell) {
            tell(L"Waiting for another Setup to end: " + other + L" is at work.");
            told = true;
        }
        Sleep(std::min(LookInterval, wait - waited));
    }
}

}  // namespace

std::optional<std::pair<pid_t, std::string>> HolderOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a request still
    // waiting has "->" after the number.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, file;
        if (!(fields >> number >> kind) || kind == "->" || !(fields >> advisory >> mode >> pid >> file) ||
            file != wanted) {
            continue;
        }
        char* end = nullptr;
        const long id = std::strtol(pid.c_str(), &end, 10);
        if (*end != '\0' || id <= 0 || id == ::getpid()) {
            continue;
        }
        std::string name;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, name);
        return std::make_pair(static_cast<pid_t>(id), name);
    }
    return std::nullopt;
}

std::wstring HolderText(int fd) {
    const std::optional<std::pair<pid_t, std::string>> holder = HolderOf(fd);
    if (!holder) {
        return L"another process";
    }
    return L"process " + std::to_wstring(holder->first) +
           (holder->second.empty() ? std::wstring() : L" (" + Wide(holder->second) + L")");
}

ForChild::ForChild() {
    const std::lock_guard<std::mutex> guard(g_mutex);
    if (g_held.fd >= 0 && g_held.owner == ::getpid()) {
        fd = ::fcntl(g_held.fd, F_DUPFD, 3);
        if (fd >= 0) {
            variable = std::string(InheritedVariable) + "=" + std::to_string(fd);
        }
    }
}

ForChild::~ForChild() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int FaultRecordFile() { return g_recordOwner.load() == ::getpid() ? g_recordFile.load() : -1; }

std::string TakeFaultRecord() {
    const std::lock_guard<std::mutex> guard(g_mutex);
    std::string record;
    record.swap(g_foundRecord);
    return record;
}

bool IsHeldHere() {
    const std::lock_guard<std::mutex> guard(g_mutex);
    return g_held.fd >= 0 && g_held.owner == ::getpid();
}

void Release() {
    const std::lock_guard<std::mutex> guard(g_mutex);
    g_held.Let();
}

std::vector<std::string> MadeFolders() {
    const std::lock_guard<std::mutex> guard(g_mutex);
    return g_held.fd >= 0 && g_held.owner == ::getpid() ? g_held.madeFolders : std::vector<std::string>();
}

void TakeAwayWithLock(const std::vector<std::string>& folders) {
    const std::lock_guard<std::mutex> guard(g_mutex);
    if (g_held.fd >= 0 && g_held.owner == ::getpid()) {
        g_held.laterFolders.insert(g_held.laterFolders.end(), folders.begin(), folders.end());
    }
}

Attempt Take(std::chrono::milliseconds wait, const std::function<void(const std::wstring&)>& tell,
             const std::function<bool()>& stop) {
    const std::lock_guard<std::mutex> guard(g_mutex);
    if (g_held.fd >= 0 && g_held.owner == ::getpid()) {
        return {Outcome::Held, std::wstring()};
    }
    if (TakeInherited(CPlatformFacts::Get().GetInstallerLockPath())) {
        return {Outcome::Held, std::wstring()};
    }
    const bool root = ::geteuid() == 0;
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    std::vector<std::string> made;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // Looked up anew each time: a Setup that ended may have taken a
        // user's private folder away with its file.
        const std::string path = CPlatformFacts::Get().GetInstallerLockPath();
        const std::size_t slash = path.rfind('/');
        if (path.empty() || path[0] != '/' || slash == path.size() - 1) {
            return Refuse(L"Setup's lock has no place: there is no folder of your registry (set HOME).");
        }
        const std::string folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        // Its folder is made when missing: root's below a root prefix, a
        // user's registry folder (private, as the registry makes it).
        if (setupfiles::MakeFolders(folderPath, root ? 0755 : 0700, &made) != 0) {
            return Refuse(L"Setup's lock cannot be taken: the folder " + Quoted(folderPath) + L" cannot be made.");
        }
        const win::Handle_t folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!folder.IsValid() && errno == ENOENT) {
            continue;  // taken away meanwhile with a Setup that ended
        }
        if (!folder.IsValid() || ::fstat(folder.Get(), &info) != 0 || !IsOwnersAlone(folder.Get(), info)) {
            return Refuse(L"Setup's lock cannot be taken: the folder " + Quoted(folderPath) + L" must be " +
                          (root ? L"root's" : L"yours") + L" and writable by " + (root ? L"root" : L"you") +
                          L" alone.");
        }
        win::Handle_t lock(
            ::openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        struct stat file {};
        if (!lock.IsValid() && errno == ENOENT) {
            continue;  // its folder went meanwhile with a Setup that ended
        }
        if (!lock.IsValid() || ::fstat(lock.Get(), &file) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != ::geteuid()) {
            const int error = lock.IsValid() ? EPERM : errno;
            return Refuse(L"Setup's lock " + Quoted(path) + L" cannot be taken: " +
                          (error == ELOOP || error == EPERM ? std::wstring(L"it is no file of Setup's")
                                                            : Wide(std::strerror(error))) +
                          L".");
        }
        // Only its owner may open it, whatever made it otherwise.
        if ((file.st_mode & 077) != 0 && ::fchmod(lock.Get(), 0600) != 0) {
            return Refuse(L"Setup's lock " + Quoted(path) + L" cannot be closed to other users.");
        }
        int error = TryLock(lock.Get());
        while (error == EWOULDBLOCK) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (stop && stop()) {
                return {Outcome::Stopped, L"Setup was stopped while it waited for another Setup (" +
                                              HolderText(lock.Get()) + L") to end."};
            }
            if (waited >= wait) {
                return {Outcome::Busy,
                        L"Another Setup is running: " + HolderText(lock.Get()) + L" holds Setup's lock " +
                            Quoted(path) +
                            (wait.count() > 0 ? L" and did not let it go within " + DurationText(wait)
                                              : std::wstring()) +
                            L". Run Setup again once it has ended."};
            }
            if (!told && tell) {
                tell(L"Waiting for another Setup to end: " + HolderText(lock.Get()) + L" holds Setup's lock " +
                     Quoted(path) + L".");
                told = true;
            }
            Sleep(std::min(LookInterval, wait - waited));
            error = TryLock(lock.Get());
        }
        if (error != 0) {
            return Refuse(L"Setup's lock " + Quoted(path) + L" cannot be taken: " + Wide(std::strerror(error)) + L".");
        }
        if (!win::IsOpenFileAtPath(lock.Get(), path)) {
            continue;  // the Setup that held it took its file away when it ended
        }
        g_held.fd = ::fcntl(lock.Get(), F_DUPFD_CLOEXEC, 0);
        if (g_held.fd < 0) {
            return Refuse(L"Setup's lock " + Quoted(path) + L" cannot be kept: " + Wide(std::strerror(errno)) + L".");
        }
        g_held.owner = ::getpid();
        g_held.path = path;
        g_held.madeFolders = made;
        // Root's lock is the machine's: a user's is the registry's alone.
        const Attempt taken =
            root ? Attempt{Outcome::Held, std::wstring()} : TakeUsersNameToo(start, wait, told, tell, stop);
        if (taken.outcome == Outcome::Held) {
            RecordInto(g_held.fd, true);
        }
        return taken;
    }
    return Refuse(L"Setup's lock keeps going away while Setup takes it.");
}

}  // namespace setuplock
