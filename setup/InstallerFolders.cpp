// The folders of an install. Installed for everyone, the install folder and
// every folder on the way to it (below the root prefix) are root's alone;
// installed for the user alone, the install folder is new or the user's own
// and writable by the user alone, and every folder on the way keeps others
// from swapping what lies below it. Each step is judged as it is used: the
// walk to the folder opens every step from the descriptor of the one above
// it, without following a link, and judges what it opened, so a step that
// someone puts in place after a look is judged too. The folders Setup makes
// are 0755 and, for everyone, root's, whatever the umask; they are
// recorded, and taken away again only once empty.

#include "InstallerRun.h"

#include "FileOperations.h"
#include "SetupText.h"
#include "PlatformFacts.h"

#include "WIN_Handle.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

namespace {

// The user's private group: named as the user and of the same number.
bool IsUsersPrivateGroup(gid_t group) {
    const uid_t user = ::geteuid();
    if (group != user) {
        return false;
    }
    const passwd* account = ::getpwuid(user);
    const std::string name = account != nullptr ? account->pw_name : "";
    const struct group* own = ::getgrgid(group);
    return own != nullptr && !name.empty() && name == own->gr_name;
}

}  // namespace

// Whether root may install into a folder: a folder of root's that nobody
// else may write to, by its mode or its access list (a group write for
// root's own group aside), or the program it starts and the manifest it
// obeys could be someone else's.
bool IsRootsOwnFolder(int fd, const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == 0 &&
           !setupfiles::OthersMayWrite(fd, info, [](gid_t group) { return group == 0; });
}

// Whether a user may install into a folder of the user's own: nobody else
// may write to it, by its mode or its access list (a group write only for
// the user's private group), or another user could put in his files, which
// the user's desktop entry would start.
bool IsUsersOwnFolder(int fd, const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           !setupfiles::OthersMayWrite(fd, info, &IsUsersPrivateGroup);
}

// Whether a folder on the way to a user's install folder keeps others from
// swapping what lies below it: the user's or root's, and, where others may
// write to it (by its mode or its access list), one whose names only their
// owners may take away (sticky, as /tmp is).
bool KeepsOthersOut(int fd, const struct stat& info) {
    if (!S_ISDIR(info.st_mode) || (info.st_uid != 0 && info.st_uid != ::geteuid())) {
        return false;
    }
    const bool usersOwn = info.st_uid == ::geteuid();
    const bool othersWrite = setupfiles::OthersMayWrite(
        fd, info, [&](gid_t group) { return group == 0 || (usersOwn && IsUsersPrivateGroup(group)); });
    return !othersWrite || (info.st_mode & S_ISVTX) != 0;
}

bool IsSystemWide() { return CInstallActions::IsUserAdmin() && ::geteuid() == 0; }

bool IsOwnInstallFolder(const std::string& folder) {
    const win::Handle_t opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    return opened.IsValid() && ::fstat(opened.Get(), &info) == 0 &&
           (IsSystemWide() ? IsRootsOwnFolder(opened.Get(), info) : IsUsersOwnFolder(opened.Get(), info));
}

// The folders a manifest records that Setup may have made, each once empty,
// deepest first.
void RemoveEmptyFolders(const Manifest& manifest) {
    std::vector<std::string> byDepth;
    std::copy_if(manifest.folders.begin(), manifest.folders.end(), std::back_inserter(byDepth),
                 [&](const std::string& path) { return manifest.IsOwnFolder(path); });
    std::sort(byDepth.begin(), byDepth.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& path : byDepth) {
        ::rmdir(path.c_str());  // only when empty
    }
}

namespace {

constexpr int LargestLinkCount = 40;  // links on the way, as the system's own lookup allows
constexpr int LargestRetryCount = 100;  // steps that another process made and took away again meanwhile

// The steps of a path, "." and empty ones left out.
std::deque<std::string> StepsOf(const std::string& path) {
    std::deque<std::string> steps;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, end - start);
        if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    return steps;
}

}  // namespace

#ifdef SETUP_TEST_PAUSES
void PauseForTest(const char* variable) {
    const char* fifo = std::getenv(variable);
    if (fifo == nullptr || *fifo == '\0') {
        return;
    }
    win::Handle_t pause;
    do {
        pause = win::Handle_t(::open(fifo, O_RDONLY | O_CLOEXEC));
    } while (!pause.IsValid() && errno == EINTR);
    char buffer[64];
    for (ssize_t count = 1; pause.IsValid() && count != 0;) {
        count = ::read(pause.Get(), buffer, sizeof buffer);
        if (count < 0 && errno != EINTR) {
            break;
        }
    }
}
#else
void PauseForTest(const char*) {}
#endif

// Installed for everyone, the install folder and every folder on the
// way to it (below the root prefix) must be root's alone. For the user
// alone, the install folder must be new or the user's own, and every
// folder on the way must keep others from swapping it. So must the
// updater's folder where it lies outside the install folder. This is the
// look before anything is written; the making judges every step again.
bool CInstallRun::CheckFolders() {
    const std::string updater = Native(m_request.updater);
    return WalkToFolder(m_target, false) &&
           (updater.empty() || IsBelow(updater, m_target) || WalkToFolder(updater, false));
}

// Walks to a folder of the install from the root, each step opened from
// the descriptor of the folder above it without following a link (openat,
// O_NOFOLLOW) and judged by what was opened, its type, owner and mode:
// what is judged is what the walk goes on from, so no other user can put
// anything in a step's place between the look and the use. A link on the
// way is followed only when it is root's or the installing user's, by
// walking its target the same way. A missing step ends a look (the install
// makes it later, with all below it); when making, it is made through the
// descriptor of the folder above it, recorded, and judged as it opens.
// Steps above the root prefix are the test world's: followed, not judged.
bool CInstallRun::WalkToFolder(const std::string& folder, bool make) {
    const std::string prefix = IsSystemWide() ? CPlatformFacts::Get().GetRootPrefix() : std::string();
    win::Handle_t at;
    std::string atPath;
    std::deque<std::string> steps;
    // Begins (again) at the root, or at the root prefix for a path below
    // it, with the path's steps before those still to walk.
    const auto beginAt = [&](const std::string& path) {
        const bool belowPrefix = !prefix.empty() && IsBelow(path, prefix);
        atPath = belowPrefix ? prefix : "/";
        at = win::Handle_t(::open(atPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::deque<std::string> first = StepsOf(belowPrefix ? path.substr(prefix.size()) : path);
        steps.insert(steps.begin(), first.begin(), first.end());
        return at.IsValid();
    };
    const auto cannotMake = [&](const std::string& path) {
        return Fail(L"The folder \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE);
    };
    if (!beginAt(folder)) {
        return cannotMake(atPath);
    }
    int links = 0;
    int retries = 0;
    while (!steps.empty()) {
        const std::string name = steps.front();
        steps.pop_front();
        const std::string path = name == ".." ? atPath.substr(0, std::max<std::size_t>(atPath.rfind('/'), 1))
                                              : (atPath == "/" ? std::string() : atPath) + "/" + name;
        win::Handle_t next(::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsValid() && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat link {};
            if (::fstatat(at.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
                (link.st_uid != 0 && link.st_uid != ::geteuid()) || ++links > LargestLinkCount) {
                return RefuseFolder(path);
            }
            std::string target(static_cast<std::size_t>(link.st_size) + 1, '\0');
            const ssize_t length = ::readlinkat(at.Get(), name.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                return RefuseFolder(path);  // changed while it was read
            }
            target.resize(static_cast<std::size_t>(length));
            if (target[0] == '/') {
                if (!beginAt(target)) {
                    return cannotMake(atPath);
                }
            } else {
                const std::deque<std::string> first = StepsOf(target);
                steps.insert(steps.begin(), first.begin(), first.end());
            }
            continue;
        }
        if (!next.IsValid() && errno == ENOENT && !make) {
            return true;  // made by the install, with all below it, and judged then
        }
        if (!next.IsValid() && errno == ENOENT && name != "..") {
            if (::mkdirat(at.Get(), name.c_str(), 0700) != 0) {
                if (errno == EEXIST && ++retries <= LargestRetryCount) {
                    steps.push_front(name);  // someone else's meanwhile: judged as it is
                    continue;
                }
                return errno == ENOSPC || errno == EDQUOT ? FailWrite(path, errno) : cannotMake(path);
            }
            m_madeNow.push_back(path);
            // Owner and mode through the new folder's own descriptor,
            // whatever the umask.
            next = win::Handle_t(::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat made {};
            if (!next.IsValid() || ::fstat(next.Get(), &made) != 0 || !S_ISDIR(made.st_mode) ||
                made.st_uid != ::geteuid() || (IsSystemWide() && ::fchown(next.Get(), 0, 0) != 0) ||
                ::fchmod(next.Get(), 0755) != 0) {
                return cannotMake(path);
            }
            if (std::find(m_manifest.folders.begin(), m_manifest.folders.end(), path) == m_manifest.folders.end()) {
                m_manifest.folders.push_back(path);
            }
        }
        struct stat info {};
        if (!next.IsValid()) {
            return cannotMake(path);
        }
        const bool last = steps.empty();
        if (::fstat(next.Get(), &info) != 0 ||
            !(IsSystemWide() ? IsRootsOwnFolder(next.Get(), info)
                             : KeepsOthersOut(next.Get(), info) && (!last || IsUsersOwnFolder(next.Get(), info)))) {
            return RefuseFolder(path);
        }
        at = std::move(next);
        atPath = path;
    }
    return true;
}

bool CInstallRun::RefuseFolder(const std::string& folder) {
    return Fail(L"The folder \"" + Wide(folder) +
                    (IsSystemWide()
                         ? L"\" is refused: installed for everyone, it must be root's and writable by root alone."
                         : L"\" is refused: installed for you alone, it must be yours and writable by you alone "
                           L"(or not there yet), and so must the folders on the way to it."),
                ERROR_ACCESS_DENIED);
}

// The folders the install will make: those missing on the way to its
// files and folders, the updater's folder and the shortcuts' folders.
std::set<std::string> CInstallRun::NewFolders() const {
    std::vector<std::string> paths{m_target + "/", DesktopEntryPath(), IconPath()};
    if (!m_request.updater.empty()) {
        paths.push_back(Native(m_request.updater) + "/");
    }
    for (const CPackageEntry& entry : m_archive->Entries()) {
        paths.push_back(m_target + "/" + entry.path + (entry.folder ? "/" : ""));
    }
    std::set<std::string> missing;
    for (const std::string& path : paths) {
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1)) {
            const std::string folder = path.substr(0, slash);
            struct stat info {};
            if (missing.count(folder) != 0 || ::lstat(folder.c_str(), &info) == 0) {
                break;
            }
            missing.insert(folder);
        }
    }
    return missing;
}

// A folder of the install: made when missing (recorded, root's when
// installed for everyone), else it must be a real folder (links are
// followed only above the install folder, where the system's own links
// are) and, installed for everyone, root's alone.
bool CInstallRun::MakeFolder(const std::string& path, bool followLinks) {
    struct stat info {};
    const int looked = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (looked == 0) {
        if (!S_ISDIR(info.st_mode)) {
            return Fail(L"The folder \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE);
        }
        return followLinks || IsOwnInstallFolder(path) || RefuseFolder(path);
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        return errno == ENOSPC || errno == EDQUOT
                   ? FailWrite(path, errno)
                   : Fail(L"The folder \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE);
    }
    m_madeNow.push_back(path);
    // Owner and mode through the new folder's own descriptor, whatever
    // the umask.
    const win::Handle_t made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.IsValid() || (IsSystemWide() && ::fchown(made.Get(), 0, 0) != 0) || ::fchmod(made.Get(), 0755) != 0) {
        return Fail(L"The folder \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE);
    }
    if (std::find(m_manifest.folders.begin(), m_manifest.folders.end(), path) == m_manifest.folders.end()) {
        m_manifest.folders.push_back(path);
    }
    return true;
}

// The folders of a path below a folder, that folder's own included.
bool CInstallRun::MakeFoldersOf(const std::string& path, std::size_t from, bool followLinks) {
    for (std::size_t slash = path.find('/', from); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash > 0 && !MakeFolder(path.substr(0, slash), followLinks)) {
            return false;
        }
    }
    return true;
}

bool CInstallRun::MakeInstallFolders() {
    // Where another user may make a folder on the way after the look.
    PauseForTest("VORLIX_SETUP_TEST_FOLDERS_PAUSE");
    if (!WalkToFolder(m_target, true)) {
        return false;
    }
    m_hold.Take(m_target, OwnFiles());
    const std::string updater = Native(m_request.updater);
    return updater.empty() || (IsBelow(updater, m_target) ? MakeFoldersOf(updater + "/", m_target.size() + 1, false)
                                                          : WalkToFolder(updater, true));
}

}  // namespace installrun
