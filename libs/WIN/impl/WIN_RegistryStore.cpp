// The hive files of the registry store and the registry calls over them.

#include "impl/WIN_RegistryStore.h"

#include "WIN_DebugServer.h"
#include "WIN_DurableFile.h"
#include "WIN_Error.h"
#include "WIN_Handle.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace win::impl {

namespace {

const char* RootName(RegRoot_t root) {
    return root == RegRoot_t::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::uint32_t LastCode() { return ErrorFromErrno(errno); }

// Only absolute folders are taken, as the XDG base directory rules say: a
// relative one would put the settings in whatever folder the program runs in.
std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const std::string home = HomeFolder();
    return (home == "/" ? "" : home) + "/.config";
}

struct HiveLocation_t {
    std::string folder;
    mode_t folderMode;  // of the folders the store creates, whatever the umask
    mode_t fileMode;
};

// The user's settings are private; the machine's are readable by everyone
// and, in /etc, writable only by root. A hive's lock file is its owner's
// alone: whoever may open a file may lock it.
HiveLocation_t LocationOf(RegRoot_t root) {
    const mode_t fileMode = root == RegRoot_t::CurrentUser ? 0600 : 0644;
    if (const char* folder = std::getenv("VORLIX_REGISTRY_DIR"); folder != nullptr && *folder != '\0') {
        return {folder, 0700, fileMode};
    }
    if (root == RegRoot_t::LocalMachine) {
        return {"/etc/vorlix/registry", 0755, fileMode};
    }
    return {ConfigHome() + "/vorlix/registry", 0700, fileMode};
}
constexpr mode_t LockFileMode = 0600;

std::uint32_t MakeFolders(const std::string& path, mode_t mode) {
    const int error = MakeFolderChain(path, mode);
    return error == ENOTDIR || error == EEXIST ? ErrorPathNotFound : ErrorFromErrno(error);
}

// How long a writer waits for a hive's lock that another process holds
// while the hive is not rewritten, and between its looks: the lock is held
// only while a hive is rewritten.
std::atomic<std::int64_t> g_lockWaitMilliseconds{10000};
constexpr std::chrono::milliseconds LockLookInterval{10};
constexpr std::chrono::milliseconds ExposedLockWait{1000};

// What tells one version of a hive file from another: a rewrite is a new
// file, so its inode changes.
struct Identity_t {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Identity_t Of(const struct stat& info) {
        return Identity_t{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    friend bool operator==(const Identity_t& a, const Identity_t& b) {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
               a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

std::mutex g_setAsideLock;
std::vector<RegistrySetAside_t> g_setAside;
// Held while the listener is called, so that one taken away is never called
// again once SetRegistrySetAsideListener has returned.
std::mutex g_listenerLock;
std::function<void()> g_listener;

void RecordSetAside(const std::string& hive, const std::string& aside, std::vector<std::size_t> leftOut = {}) {
    {
        std::lock_guard<std::mutex> lock(g_setAsideLock);
        g_setAside.push_back(RegistrySetAside_t{hive, aside, std::move(leftOut)});
    }
    std::lock_guard<std::mutex> lock(g_listenerLock);
    if (g_listener) {
        g_listener();
    }
}

// The folder of the hive whose writing failed in this thread's last store
// call, when the folder was the cause (see TakeFolderFailure).
thread_local std::string t_folderFailure;

std::string LineList(const std::vector<std::size_t>& lines) {
    std::string list;
    for (std::size_t line : lines) {
        list += (list.empty() ? "" : ", ") + std::to_string(line);
    }
    return list;
}

class Hive_t {
public:
    explicit Hive_t(RegRoot_t root) : m_root(root), m_location(LocationOf(root)) {
        m_file = m_location.folder + "/" + RootName(root) + ".txt";
        m_lockFile = m_location.folder + "/" + RootName(root) + ".lock";
    }

    const std::string& GetFile() const { return m_file; }

    // Runs read(const RegNode_t&) -> code over the hive as it stands.
    template <typename Reader>
    std::uint32_t Read(Reader&& read) {
        t_folderFailure.clear();
        std::uint32_t code = ErrorSuccess;
        std::string damage;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            code = Refresh(false, false);
            if (code == ErrorSuccess) {
                code = read(static_cast<const RegNode_t&>(m_tree));
            }
            if (std::exchange(m_damageToTrace, false)) {
                damage = DamageText();
            }
        }
        // Outside the hive's lock: the trace reads the user's settings.
        if (!damage.empty()) {
            WriteErrorTraceLine(damage);
        }
        return code;
    }

    // Runs change(RegNode_t&, bool& changed) -> code over the newest hive under
    // the hive's lock and saves the result when it changed something.
    template <typename Changer>
    std::uint32_t Write(Changer&& change) {
        t_folderFailure.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        Handle_t fileLock;
        if (const std::uint32_t code = Lock(fileLock)) {
            return code;
        }
        if (const std::uint32_t code = Refresh(true, true)) {
            return code;
        }
        if (m_damaged) {
            // The machine's hive is read as far as it can be but never
            // written over.
            return ErrorRegistryCorrupt;
        }
        RegNode_t tree = m_tree;  // a failed save leaves the cache as the file is
        bool changed = false;
        const std::uint32_t code = change(tree, changed);
        if (code != ErrorSuccess || !changed) {
            return code;
        }
        return Save(std::move(tree));
    }

    // Removes the hive file and its lock file when the hive holds nothing:
    // true when both are gone (or were never there).
    bool RemoveIfEmpty() {
        t_folderFailure.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        struct stat info {};
        if (::lstat(m_file.c_str(), &info) != 0 && errno == ENOENT && ::lstat(m_lockFile.c_str(), &info) != 0 &&
            errno == ENOENT) {
            return true;
        }
        Handle_t fileLock;
        if (Lock(fileLock) != ErrorSuccess || Refresh(true, true) != ErrorSuccess || m_damaged ||
            !m_tree.values.empty() || !m_tree.subKeys.empty()) {
            return false;
        }
        if ((::unlink(m_file.c_str()) != 0 && errno != ENOENT) ||
            (::unlink(m_lockFile.c_str()) != 0 && errno != ENOENT)) {
            return false;
        }
        m_tree = RegNode_t();
        m_identity = Identity_t();
        m_loaded = true;
        SyncFolder();
        return true;
    }

    // Whether a rewrite of the hive could be saved now: its lock is taken,
    // and a file of the hive's size made in its folder and removed again.
    std::uint32_t CheckWritable() {
        t_folderFailure.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        Handle_t fileLock;
        if (const std::uint32_t code = Lock(fileLock)) {
            return code;
        }
        struct stat info {};
        const off_t size = ::stat(m_file.c_str(), &info) == 0 ? std::max<off_t>(info.st_size, 1) : 1;
        DurableFile_t probe;
        int error = probe.Create(m_file, 0600);
        if (error == 0) {
            error = ::posix_fallocate(probe.GetDescriptor(), 0, size);
            // A file system that cannot reserve room says nothing of it.
            error = error == EOPNOTSUPP || error == EINVAL ? 0 : error;
        }
        return FolderFailure(error);
    }

private:
    // The lock is held on the lock file that is in its place: an empty hive
    // is removed with its lock file (RemoveIfEmpty), and a writer that waited
    // on the removed file must not go on beside one that locks the new one.
    //
    // Every writer of the hive holds the lock while its temporary file
    // exists, so one found while the lock is held is a killed writer's.
    std::uint32_t Lock(Handle_t& fileLock) const {
        for (int attempt = 0;; ++attempt) {
            if (const std::uint32_t code = MakeFolders(m_location.folder, m_location.folderMode)) {
                t_folderFailure = m_location.folder;
                return code;
            }
            if (!IsOwnFolder()) {
                return FolderFailure(EACCES);
            }
            fileLock = Handle_t(::open(m_lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, LockFileMode));
            if (!fileLock.IsValid()) {
                if (errno == ENOENT && attempt < 100) {
                    continue;  // the folder went between its making and the open
                }
                return FolderFailure(errno);
            }
            struct stat held {};
            if (::fstat(fileLock.Get(), &held) != 0) {
                return LastCode();
            }
            // A lock file others may open (an older store made it so) could
            // be locked by any of them, now or later through a descriptor
            // kept open: it is replaced by one of the owner's alone.
            const bool exposed = (held.st_mode & 077) != 0 || held.st_uid != ::geteuid();
            if (!WaitForLock(fileLock.Get(), exposed, m_file) && !exposed) {
                return ErrorLockViolation;
            }
            struct stat placed {};
            if (::stat(m_lockFile.c_str(), &placed) != 0 || placed.st_dev != held.st_dev ||
                placed.st_ino != held.st_ino) {
                if (attempt >= 100) {
                    return ErrorLockViolation;
                }
                continue;
            }
            if (exposed) {
                if (const std::uint32_t code = ReplaceLockFile(fileLock)) {
                    return code;
                }
            }
            RemoveStaleTemporaries(m_file);
            return ErrorSuccess;
        }
    }

    // Takes the lock of an open lock file, waiting while another process
    // holds it; false when the wait ran out. A holder is taken for one that
    // no longer writes when the hive was not rewritten for the store's limit
    // (on an exposed lock file, as long as a writer rewrites a hive: one held
    // longer may be anyone's). The limit runs from the last rewrite seen, so
    // that a writer behind many others that keep the lock busy between them
    // (each rewrite slow on a busy disk) waits as long as they go on.
    static bool WaitForLock(int fd, bool exposed, const std::string& hive) {
        const std::chrono::milliseconds limit(g_lockWaitMilliseconds.load());
        const std::chrono::milliseconds bound = exposed ? std::min(limit, ExposedLockWait) : limit;
        auto deadline = std::chrono::steady_clock::now() + bound;
        Identity_t seen = IdentityOf(hive);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                const Identity_t current = IdentityOf(hive);
                if (current == seen) {
                    return false;
                }
                seen = current;
                deadline = now + bound;
            }
            std::this_thread::sleep_for(LockLookInterval);
        }
    }

    static Identity_t IdentityOf(const std::string& file) {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? Identity_t::Of(info) : Identity_t();
    }

    // Puts a new lock file of the owner's alone in the place of the open one
    // (whose lock this writer holds, or which it waited for long enough),
    // locked before anyone can see it; the writer holds that one from now
    // on. Writers waiting on the old file find it no longer in its place
    // once they have it, and take the new one.
    std::uint32_t ReplaceLockFile(Handle_t& fileLock) const {
        const std::string fresh = m_lockFile + ".new";
        ::unlink(fresh.c_str());  // left by a writer killed here
        Handle_t replacement(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, LockFileMode));
        if (!replacement.IsValid()) {
            return FolderFailure(errno);
        }
        if (::flock(replacement.Get(), LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), m_lockFile.c_str()) != 0) {
            const int error = errno;
            ::unlink(fresh.c_str());
            return FolderFailure(error);
        }
        fileLock = std::move(replacement);
        return ErrorSuccess;
    }

    // The code of a failure to write in the hive's folder, which is then
    // named as its cause; 0 is success.
    std::uint32_t FolderFailure(int error) const {
        if (error != 0) {
            t_folderFailure = m_location.folder;
        }
        return ErrorFromErrno(error);
    }

    // Reads the file unless the cache already holds this version of it. A
    // hive that cannot be read whole never stops the program: the user's is
    // set aside (SetAside) and the program goes on with what could be read;
    // the machine's, which users cannot mend, reads as far as it can (as
    // empty when it was cut short or cannot be read) and is never written.
    std::uint32_t Refresh(bool force, bool fileLocked) {
        std::string text;
        Identity_t identity;
        const std::uint32_t code = Load(text, identity);
        if (code == ErrorFileNotFound) {
            m_tree = RegNode_t();
            m_identity = Identity_t();
            m_loaded = true;
            m_damaged = false;
            return ErrorSuccess;
        }
        if (code == ErrorSuccess && !force && m_loaded && identity == m_identity) {
            return ErrorSuccess;
        }
        m_loaded = false;
        HiveRead_t read;
        if (code == ErrorSuccess && TakeWhole(text, identity, read)) {
            return ErrorSuccess;
        }
        if (code != ErrorSuccess && code != ErrorAccessDenied) {
            m_tree = RegNode_t();
            return code;
        }
        if (m_root == RegRoot_t::CurrentUser) {
            return SetAside(fileLocked);
        }
        if (!read.usable) {
            m_tree = RegNode_t();
        }
        m_leftOut = read.usable ? read.leftOut : std::vector<std::size_t>();
        m_damageToTrace = !m_damaged || !(identity == m_identity);
        m_identity = identity;
        m_loaded = true;
        m_damaged = true;
        return ErrorSuccess;
    }

    // Reads the file's text into the cache; true when it was read whole, the
    // cache then standing for that version of the file.
    bool TakeWhole(const std::string& text, const Identity_t& identity, HiveRead_t& read) {
        read = ReadHive(text, m_tree);
        if (!read.usable || !read.leftOut.empty()) {
            return false;
        }
        m_identity = identity;
        m_loaded = true;
        m_damaged = false;
        return true;
    }

    // The user's settings live only in a folder of the user's own that no one
    // else may reach, as the program's work folder: another user's folder (or
    // a link to one) could hold settings planted there, so its hive is
    // neither read nor written. A link to a folder of the user's own is that
    // folder. An own folder open to others is closed (and what others may
    // have put there is not trusted: see Load). The machine's folder is the
    // administrator's.
    bool IsOwnFolder() const {
        if (m_root != RegRoot_t::CurrentUser) {
            return true;
        }
        Handle_t folder(::open(m_location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!folder.IsValid()) {
            return errno == ENOENT;  // nothing there to read; a write makes it
        }
        return ::fstat(folder.Get(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
               ((info.st_mode & 077) == 0 || ::fchmod(folder.Get(), info.st_mode & 0700) == 0);
    }

    // The file's text and identity; ErrorFileNotFound when there is none (or
    // it lies in a folder that is not the user's own). A hive that is a link,
    // or a user's hive that another user owns, is no hive the program wrote
    // (someone put it there while the folder was open): ErrorAccessDenied,
    // which sets the user's aside unread, as a damaged one.
    std::uint32_t Load(std::string& text, Identity_t& identity) const {
        if (!IsOwnFolder()) {
            return ErrorFileNotFound;
        }
        Handle_t file(::open(m_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!file.IsValid()) {
            if (errno == ENOENT) {
                return ErrorFileNotFound;
            }
            const std::uint32_t code = errno == ELOOP ? ErrorAccessDenied : LastCode();
            struct stat info {};
            if (::lstat(m_file.c_str(), &info) == 0) {
                identity = Identity_t::Of(info);
            }
            return code;
        }
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) {
            return LastCode();
        }
        identity = Identity_t::Of(info);
        if (!S_ISREG(info.st_mode) || (m_root == RegRoot_t::CurrentUser && info.st_uid != ::geteuid())) {
            return ErrorAccessDenied;
        }
        char buffer[8192];
        for (;;) {
            const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return LastCode();
            }
            if (count == 0) {
                return ErrorSuccess;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Sets the user's hive that cannot be read whole aside as the first free
    // "HKEY_CURRENT_USER.unreadable-<n>.txt" beside it, under the hive's lock
    // and after reading it once more there, so that of two processes meeting
    // the same damage only one sets it aside and neither loses a hive that
    // the other has just written whole. A hive of which lines were left out
    // is copied there and rewritten with the rest (no reader ever finds it
    // missing); any other is renamed there and the hive starts empty.
    std::uint32_t SetAside(bool fileLocked) {
        Handle_t fileLock;
        if (!fileLocked) {
            if (const std::uint32_t code = Lock(fileLock)) {
                m_tree = RegNode_t();
                return code;
            }
        }
        std::string text;
        Identity_t identity;
        const std::uint32_t code = Load(text, identity);
        HiveRead_t read;
        if (code == ErrorSuccess && TakeWhole(text, identity, read)) {
            return ErrorSuccess;
        }
        RegNode_t rest = std::exchange(m_tree, RegNode_t());
        if (code != ErrorSuccess && code != ErrorAccessDenied && code != ErrorFileNotFound) {
            return code;
        }
        std::string aside;
        if (read.usable) {
            if (const std::uint32_t failed = CopyAside(text, aside)) {
                return failed;
            }
            if (const std::uint32_t failed = Save(std::move(rest))) {
                return failed;
            }
        } else {
            if (code != ErrorFileNotFound) {
                if (const std::uint32_t failed = MoveAside(aside)) {
                    return failed;
                }
                SyncFolder();
            }
            m_identity = Identity_t();
            m_loaded = true;
        }
        if (!aside.empty()) {
            RecordSetAside(m_file, aside, read.leftOut);
        }
        return ErrorSuccess;
    }

    std::string AsideName(unsigned number) const {
        return m_location.folder + "/" + RootName(m_root) + ".unreadable-" + std::to_string(number) + ".txt";
    }

    // Renames the hive to the first free name aside.
    std::uint32_t MoveAside(std::string& aside) const {
        for (unsigned number = 1;; ++number) {
            aside = AsideName(number);
            if (::renameat2(AT_FDCWD, m_file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
                return ErrorSuccess;
            }
            if (errno == EEXIST) {
                continue;
            }
            struct stat info {};
            if (errno == EINVAL && ::lstat(aside.c_str(), &info) != 0 && ::rename(m_file.c_str(), aside.c_str()) == 0) {
                return ErrorSuccess;  // a file system without the no-replace rename
            }
            if (errno == EINVAL && ::lstat(aside.c_str(), &info) == 0) {
                continue;
            }
            return FolderFailure(errno);
        }
    }

    // Writes the hive's text as a new file of the first free name aside, on
    // the medium before the hive is rewritten.
    std::uint32_t CopyAside(const std::string& text, std::string& aside) const {
        for (unsigned number = 1;; ++number) {
            aside = AsideName(number);
            Handle_t copy(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!copy.IsValid() && errno == EEXIST) {
                continue;
            }
            int error = copy.IsValid() ? 0 : errno;
            std::size_t done = 0;
            while (error == 0 && done < text.size()) {
                const ssize_t written = ::write(copy.Get(), text.data() + done, text.size() - done);
                if (written > 0) {
                    done += static_cast<std::size_t>(written);
                } else if (written == 0) {
                    error = ENOSPC;
                } else if (errno != EINTR) {
                    error = errno;
                }
            }
            if (error == 0 && ::fsync(copy.Get()) != 0 && errno != EINVAL) {
                error = errno;
            }
            if (error != 0 && copy.IsValid()) {
                ::unlink(aside.c_str());
            }
            return FolderFailure(error);
        }
    }

    // What the trace says of the machine's hive that cannot be read whole.
    std::string DamageText() const {
        if (!m_leftOut.empty()) {
            return "Registry: lines " + LineList(m_leftOut) + " of the hive " + m_file +
                   " cannot be read; they are left out and the hive is left as it is";
        }
        return "Registry: the hive " + m_file + " cannot be read; it is read as empty and left as it is";
    }

    std::uint32_t Save(RegNode_t tree) {
        const std::string text = WriteHive(tree, RootName(m_root));
        DurableFile_t file;
        int error = file.Create(m_file, 0600);
        if (error == 0 && ::fchmod(file.GetDescriptor(), m_location.fileMode) != 0) {
            error = errno;
        }
        if (error == 0) {
            error = file.Write(text.data(), text.size());
        }
        if (error == 0) {
            error = file.Commit();
        }
        if (error != 0) {
            return FolderFailure(error);
        }
        struct stat info {};
        m_loaded = ::stat(m_file.c_str(), &info) == 0;
        m_identity = m_loaded ? Identity_t::Of(info) : Identity_t();
        m_tree = std::move(tree);
        return ErrorSuccess;
    }

    // The rename itself must survive a crash, not only the data.
    void SyncFolder() const {
        Handle_t folder(::open(m_location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.IsValid()) {
            ::fsync(folder.Get());
        }
    }

    RegRoot_t m_root;
    HiveLocation_t m_location;
    std::string m_file;
    std::string m_lockFile;
    std::mutex m_mutex;
    RegNode_t m_tree;
    Identity_t m_identity;
    bool m_loaded = false;
    bool m_damaged = false;        // the tree stands for a hive that could not be read whole
    std::vector<std::size_t> m_leftOut;  // its lines left out, when it was read in part
    bool m_damageToTrace = false;  // that damage is new and not yet in the trace
};

Hive_t& HiveOf(RegRoot_t root) {
    static Hive_t user(RegRoot_t::CurrentUser);
    static Hive_t machine(RegRoot_t::LocalMachine);
    return root == RegRoot_t::CurrentUser ? user : machine;
}

bool ValidName(const std::wstring& name) { return !name.empty() && name.find(L'\\') == std::wstring::npos; }

RegKeyLocation_t Below(const RegKeyLocation_t& parent, const std::wstring& name, bool writable) {
    RegKeyLocation_t key{parent.root, parent.components, writable};
    key.components.push_back(name);
    return key;
}

std::uint32_t Length(const std::wstring& text) { return static_cast<std::uint32_t>(text.size()); }

// A key of the user's settings open for writing stands for its path, not for
// the version of the file it was opened in: another program may remove the
// file, or leave it damaged (set aside), while the keys are open. Such a key
// reads as empty, and a write makes its path again. Other keys whose path has
// gone are deleted keys, as the system's registry has them.
bool StandsForItsPath(const RegKeyLocation_t& key) { return key.writable && key.root == RegRoot_t::CurrentUser; }

// The node of an open key to read; an empty one for a key that stands for a
// path that has gone, null for a deleted key.
const RegNode_t* NodeToRead(const RegNode_t& root, const RegKeyLocation_t& key) {
    static const RegNode_t gone;
    const RegNode_t* node = FindKey(root, key.components);
    return node != nullptr ? node : StandsForItsPath(key) ? &gone : nullptr;
}

// The node of an open key to change, its path made again where it stands
// for one that has gone; null for a deleted key.
RegNode_t* NodeToWrite(RegNode_t& root, const RegKeyLocation_t& key, bool& changed) {
    if (RegNode_t* node = FindKey(root, key.components); node != nullptr || !StandsForItsPath(key)) {
        return node;
    }
    RegNode_t* node = &root;
    for (const std::wstring& name : key.components) {
        node = &AddSubKey(*node, name);
    }
    changed = true;
    return node;
}

// The code of a change that finds its key gone: nothing to change in a key
// that stands for its path, a deleted key otherwise.
std::uint32_t GoneCode(const RegKeyLocation_t& key) {
    return StandsForItsPath(key) ? ErrorFileNotFound : ErrorKeyDeleted;
}

}  // namespace

std::string HiveFilePath(RegRoot_t root) { return HiveOf(root).GetFile(); }

std::string TakeFolderFailure() { return std::exchange(t_folderFailure, std::string()); }

std::uint32_t CheckHiveWritable(RegRoot_t root) { return HiveOf(root).CheckWritable(); }

std::chrono::milliseconds SetLockWait(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(g_lockWaitMilliseconds.exchange(limit.count()));
}

}  // namespace win::impl

namespace win {

bool RemoveEmptyHive(RegRoot_t root) { return impl::HiveOf(root).RemoveIfEmpty(); }

std::vector<RegistrySetAside_t> TakeRegistrySetAside() {
    // Reading the user's hive is what sets a damaged one aside.
    impl::HiveOf(RegRoot_t::CurrentUser).Read([](const impl::RegNode_t&) { return ErrorSuccess; });
    std::lock_guard<std::mutex> lock(impl::g_setAsideLock);
    return std::exchange(impl::g_setAside, {});
}

void SetRegistrySetAsideListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(impl::g_listenerLock);
    impl::g_listener = std::move(listener);
}

}  // namespace win

namespace win::impl {

std::uint32_t RegCreateKey(const RegKeyLocation_t& parent, const std::wstring& name, RegKeyLocation_t& key) {
    if (!ValidName(name)) {
        return ErrorInvalidParameter;
    }
    if (!parent.writable) {
        return ErrorAccessDenied;
    }
    Hive_t& hive = HiveOf(parent.root);
    // Most keys exist already: find them without taking the hive's lock.
    std::uint32_t code = hive.Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, parent);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        return FindSubKey(*node, name) != nullptr ? ErrorSuccess : ErrorFileNotFound;
    });
    if (code == ErrorFileNotFound) {
        code = hive.Write([&](RegNode_t& root, bool& changed) {
            RegNode_t* node = NodeToWrite(root, parent, changed);
            if (node == nullptr) {
                return ErrorKeyDeleted;
            }
            changed = FindSubKey(*node, name) == nullptr || changed;
            AddSubKey(*node, name);
            return ErrorSuccess;
        });
    }
    if (code == ErrorSuccess) {
        key = Below(parent, name, true);
    }
    return code;
}

std::uint32_t RegOpenKey(const RegKeyLocation_t& parent, const std::wstring& name, RegKeyLocation_t& key) {
    if (!ValidName(name)) {
        return ErrorInvalidParameter;
    }
    const std::uint32_t code = HiveOf(parent.root).Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, parent);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        return FindSubKey(*node, name) != nullptr ? ErrorSuccess : ErrorFileNotFound;
    });
    if (code == ErrorSuccess) {
        key = Below(parent, name, false);
    }
    return code;
}

std::uint32_t RegQueryInfoKey(const RegKeyLocation_t& key, RegKeyInfo_t& info) {
    return HiveOf(key.root).Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, key);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        info = RegKeyInfo_t();
        info.subKeys = static_cast<std::uint32_t>(node->subKeys.size());
        info.values = static_cast<std::uint32_t>(node->values.size());
        for (const RegNode_t& child : node->subKeys) {
            info.maxSubKeyLength = std::max(info.maxSubKeyLength, Length(child.name));
        }
        for (const RegValueEntry_t& value : node->values) {
            info.maxValueNameLength = std::max(info.maxValueNameLength, Length(value.name));
        }
        return ErrorSuccess;
    });
}

std::uint32_t RegEnumKey(const RegKeyLocation_t& key, std::uint32_t index, std::wstring& name) {
    return HiveOf(key.root).Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, key);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        if (index >= node->subKeys.size()) {
            return ErrorNoMoreItems;
        }
        name = node->subKeys[index].name;
        return ErrorSuccess;
    });
}

std::uint32_t RegEnumValue(const RegKeyLocation_t& key, std::uint32_t index, std::wstring& name) {
    return HiveOf(key.root).Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, key);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        if (index >= node->values.size()) {
            return ErrorNoMoreItems;
        }
        name = node->values[index].name;
        return ErrorSuccess;
    });
}

std::uint32_t RegQueryValue(const RegKeyLocation_t& key, const std::wstring& name, std::uint32_t* type,
                            std::uint8_t* data, std::uint32_t* size) {
    return HiveOf(key.root).Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, key);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        const RegValueEntry_t* value = FindValue(*node, name);
        if (value == nullptr) {
            return ErrorFileNotFound;
        }
        if (type != nullptr) {
            *type = value->type;
        }
        const auto stored = static_cast<std::uint32_t>(value->data.size());
        if (size == nullptr) {
            return data == nullptr ? ErrorSuccess : ErrorInvalidParameter;
        }
        if (data != nullptr && *size < stored) {
            *size = stored;
            return ErrorMoreData;
        }
        if (data != nullptr && stored != 0) {
            std::memcpy(data, value->data.data(), stored);
        }
        *size = stored;
        return ErrorSuccess;
    });
}

std::uint32_t RegSetValue(const RegKeyLocation_t& key, const std::wstring& name, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t size) {
    if (!key.writable) {
        return ErrorAccessDenied;
    }
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto same = [&](const RegValueEntry_t* value) {
        return value != nullptr && value->type == type && value->data == bytes;
    };
    Hive_t& hive = HiveOf(key.root);
    // Values written back unchanged (every writable value is, when it is
    // bound) leave the file alone.
    const std::uint32_t code = hive.Read([&](const RegNode_t& root) {
        const RegNode_t* node = NodeToRead(root, key);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        return same(FindValue(*node, name)) ? ErrorSuccess : ErrorMoreData;
    });
    if (code != ErrorMoreData) {
        return code;
    }
    return hive.Write([&](RegNode_t& root, bool& changed) {
        RegNode_t* node = NodeToWrite(root, key, changed);
        if (node == nullptr) {
            return ErrorKeyDeleted;
        }
        const RegValueEntry_t* value = FindValue(*node, name);
        changed = !same(value) || changed;
        if (value != nullptr) {
            RegValueEntry_t& entry = node->values[static_cast<std::size_t>(value - node->values.data())];
            entry.type = type;
            entry.data = bytes;
        } else {
            node->values.push_back(RegValueEntry_t{name, type, bytes});
        }
        return ErrorSuccess;
    });
}

std::uint32_t RegDeleteValue(const RegKeyLocation_t& key, const std::wstring& name) {
    if (!key.writable) {
        return ErrorAccessDenied;
    }
    return HiveOf(key.root).Write([&](RegNode_t& root, bool& changed) -> std::uint32_t {
        RegNode_t* node = FindKey(root, key.components);
        if (node == nullptr) {
            return GoneCode(key);
        }
        const RegValueEntry_t* value = FindValue(*node, name);
        if (value == nullptr) {
            return ErrorFileNotFound;
        }
        node->values.erase(node->values.begin() + (value - node->values.data()));
        changed = true;
        return ErrorSuccess;
    });
}

std::uint32_t RegDeleteKey(const RegKeyLocation_t& parent, const std::wstring& name) {
    if (!ValidName(name)) {
        return ErrorInvalidParameter;
    }
    if (!parent.writable) {
        return ErrorAccessDenied;
    }
    return HiveOf(parent.root).Write([&](RegNode_t& root, bool& changed) -> std::uint32_t {
        RegNode_t* node = FindKey(root, parent.components);
        if (node == nullptr) {
            return GoneCode(parent);
        }
        const RegNode_t* child = FindSubKey(*node, name);
        if (child == nullptr) {
            return ErrorFileNotFound;
        }
        if (!child->subKeys.empty()) {
            return ErrorAccessDenied;
        }
        node->subKeys.erase(node->subKeys.begin() + (child - node->subKeys.data()));
        changed = true;
        return ErrorSuccess;
    });
}

}  // namespace win::impl
