// The folders of an install. Installed for everyone, the install folder and
// every folder on the way to it (below the root prefix) are root's alone;
// installed for the user alone, the install folder is new or the user's own
// and writable by the user alone, and every folder on the way keeps others
// from swapping what lies below it. The folders Setup makes are 0755 and,
// for everyone, root's, whatever the umask; they are recorded, and taken
// away again only once empty.

#include "InstallerRun.h"

#include "SetupText.h"
#include "PlatformFacts.h"

#include "WIN_Handle.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

// Whether root may install into a folder: a folder of root's that nobody
// else may write to (a group write for root's own group aside), or the
// program it starts and the manifest it obeys could be someone else's.
bool IsRootsOwnFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & S_IWOTH) == 0 &&
           ((info.st_mode & S_IWGRP) == 0 || info.st_gid == 0);
}

// Whether a user may install into a folder of the user's own: nobody else
// may write to it (a group write only for the user's private group, named
// as the user and of the same number), or another user could put in his
// files, which the user's desktop entry would start.
bool IsUsersOwnFolder(const struct stat& info) {
    const uid_t user = ::geteuid();
    if (!S_ISDIR(info.st_mode) || info.st_uid != user || (info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    if ((info.st_mode & S_IWGRP) == 0) {
        return true;
    }
    const passwd* account = ::getpwuid(user);
    const std::string name = account != nullptr ? account->pw_name : "";
    const group* own = info.st_gid == user ? ::getgrgid(info.st_gid) : nullptr;
    return own != nullptr && !name.empty() && name == own->gr_name;
}

// Whether a folder on the way to a user's install folder keeps others from
// swapping what lies below it: the user's or root's, and, where others may
// write to it, one whose names only their owners may take away (sticky, as
// /tmp is). A link on the way is the user's or root's too.
bool KeepsOthersOut(const std::string& path, const struct stat& info) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != 0 && link.st_uid != ::geteuid()) {
        return false;
    }
    if (!S_ISDIR(info.st_mode) || (info.st_uid != 0 && info.st_uid != ::geteuid())) {
        return false;
    }
    const bool othersWrite = (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0 &&
                                                                !IsUsersOwnFolder(info));
    return !othersWrite || (info.st_mode & S_ISVTX) != 0;
}

bool IsSystemWide() { return CInstallActions::IsUserAdmin() && ::geteuid() == 0; }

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

// Installed for everyone, the install folder and every folder on the
// way to it (below the root prefix) must be root's alone. For the user
// alone, the install folder must be new or the user's own, and every
// folder on the way must keep others from swapping it.
bool CInstallRun::CheckFolders() {
    if (!IsSystemWide()) {
        return CheckUsersFolders();
    }
    const std::string prefix = CPlatformFacts::Get().GetRootPrefix();
    const std::size_t from = IsBelow(m_target, prefix) ? prefix.size() + 1 : 1;
    for (std::size_t slash = m_target.find('/', from);; slash = m_target.find('/', slash + 1)) {
        const std::string step = slash == std::string::npos ? m_target : m_target.substr(0, slash);
        struct stat info {};
        if (::stat(step.c_str(), &info) == 0 && !IsRootsOwnFolder(info)) {
            return RefuseFolder(step);
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

bool CInstallRun::CheckUsersFolders() {
    for (std::size_t slash = m_target.find('/', 1);; slash = m_target.find('/', slash + 1)) {
        const std::string step = slash == std::string::npos ? m_target : m_target.substr(0, slash);
        struct stat info {};
        if (::stat(step.c_str(), &info) != 0) {
            return true;  // made by the install, with all below it
        }
        if (slash == std::string::npos) {
            return (KeepsOthersOut(step, info) && IsUsersOwnFolder(info)) || RefuseFolder(step);
        }
        if (!KeepsOthersOut(step, info)) {
            return RefuseFolder(step);
        }
    }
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
        return followLinks || (IsSystemWide() ? IsRootsOwnFolder(info) : IsUsersOwnFolder(info)) ||
               RefuseFolder(path);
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
    // Above the install folder the system's own links are followed, and
    // so is a link in the install folder's own place (the folder moved
    // elsewhere), which CheckFolders looked through.
    struct stat info {};
    const bool linked = ::lstat(m_target.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    if (!MakeFoldersOf(m_target + "/", 1, true) || (!linked && !MakeFolder(m_target))) {
        return false;
    }
    m_hold.Take(m_target, OwnFiles());
    return m_request.updater.empty() || MakeFolder(Native(m_request.updater), !IsBelow(Native(m_request.updater), m_target));
}

}  // namespace installrun
