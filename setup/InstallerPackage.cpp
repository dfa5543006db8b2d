// The package and what vouches for it: the package's files are installed
// only as the checksum list of the medium Setup runs from vouches for them,
// every one of them checked before anything is written, and only when the
// package holds every file the list names (a copy without one would take
// the installed one away with the files the package no longer carries). A
// list lying beside some other package vouches for nothing: whoever made
// that package could have made its list; run as root, Setup trusts its
// medium only when no other user can change it. The list vouches for the
// files' bytes, not for the package's headers: each file's mode is Setup's
// own (InstalledMode), and a repair mends any other.

#include "InstallerRun.h"

#include "SetupText.h"
#include "DriverInfo.h"
#include "FileOperations.h"

#include <sys/stat.h>

#include <algorithm>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

// The package, and its files as the checksum list of the medium Setup
// runs from vouches for them: nothing is written before all of them
// match. A list lying beside some other package vouches for nothing:
// whoever made that package could have made its list.
bool CInstallRun::OpenPackage() {
    if (const std::wstring refusal = CInstallActions::MediumRefusal(); !refusal.empty()) {
        return Fail(refusal, ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    }
    const std::string package = Native(m_request.package);
    try {
        m_archive = CPackageArchive::Open(package);
    } catch (const CPackageError& e) {
        return Fail(Wide(e.what()), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    }
    const std::string listPath = CPackageInstaller::MediumChecksumList();
    const std::optional<std::string> list = setupfiles::ReadRegularFile(listPath, LargestPackageList);
    if (!list) {
        return Fail(L"The medium's checksum list \"" + Wide(listPath) + L"\" cannot be read.",
                    ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    }
    for (const CPackageEntry& entry : m_archive->Entries()) {
        m_sha.push_back(entry.folder ? std::string() : Sha256(m_archive->Contents(entry)));
        if (entry.folder) {
            continue;
        }
        const std::string listed = setupdrivers::ListedChecksum(*list, entry.path);
        if (listed.empty() || listed != m_sha.back()) {
            return Fail(L"The package's file \"" + Wide(entry.path) +
                            L"\" is damaged: it does not match the medium's checksum list.",
                        ERROR_INSTALL_PACKAGE_OPEN_FAILED);
        }
    }
    for (const std::string& listed : setupdrivers::ListedPaths(*list)) {
        const auto& entries = m_archive->Entries();
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const CPackageEntry& entry) { return !entry.folder && entry.path == listed; })) {
            return Fail(L"The package lacks the file \"" + Wide(listed) + L"\" that the medium's checksum list names.",
                        ERROR_INSTALL_PACKAGE_OPEN_FAILED);
        }
    }
    return true;
}

// The package's programs by their paths in it, as the build that made
// Setup and its medium knows them ("|" between two).
bool IsPackageProgram(const std::string& path) {
    const std::string_view programs = SETUP_PACKAGE_PROGRAMS;
    for (std::size_t start = 0; start <= programs.size();) {
        const std::size_t end = std::min(programs.find('|', start), programs.size());
        if (programs.substr(start, end - start) == path) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

mode_t InstalledMode(const CPackageEntry& entry) { return IsPackageProgram(entry.path) ? 0755 : 0644; }

// Whether a file stands as the install puts it: the package's bytes, the
// mode Setup gives it and, installed for everyone, root's. A repair mends
// anything else.
bool CInstallRun::IsAsInstalled(const std::string& path, const CPackageEntry& entry, const std::string& sha256) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == InstalledMode(entry) &&
           (!IsSystemWide() || (info.st_uid == 0 && info.st_gid == 0)) &&
           IsAsRecorded({entry.size, sha256, path});
}

}  // namespace installrun

using namespace installrun;

std::string CPackageInstaller::MediumChecksumList() {
    return Native(CInstallActions::GetMediumRoot()) + "bin/" + ChecksumListName;
}
