// The manifest: what an install made, its folders, registry keys and hive,
// its files and udev rules with their sizes and hashes, kept in the install
// folder. Only the manifest the registry names, with the hash the registry
// holds, is obeyed, and only for Setup's own files: those inside the
// install folder, its desktop entry and icon, its rules in the system's
// rules folder. The registry's record of the last run (the manifest text of
// what it made or was about to make, written before its first write)
// stands in for it where a run was killed.

#include "InstallerRun.h"

#include "SetupText.h"
#include "DriverInfo.h"
#include "FileOperations.h"
#include "PlatformFacts.h"
#include "RegistryAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string ShareFolder() {
    if (CInstallActions::IsUserAdmin()) {
        return CPlatformFacts::Get().GetRootPrefix() + "/usr/local/share";
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return data;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

// Setup's own files outside the install folder: the desktop entry and the
// program's icon.
std::string DesktopEntryPath() { return ShareFolder() + "/applications/vorlix-skyferry.desktop"; }
std::string IconPath() {
    return ShareFolder() + (CInstallActions::IsUserAdmin() ? "/pixmaps" : "/icons") + "/vorlix-skyferry.png";
}

// An absolute path below the root without empty, "." or ".." steps.
bool IsPlainAbsolutePath(const std::string& path) {
    if (path.size() < 2 || path.front() != '/') {
        return false;
    }
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = std::string_view(path).substr(start, end - start);
        if (step.empty() || step == "." || step == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Whether a path lies below a folder, by names alone: no empty, "." or ".."
// step after the folder's own.
bool IsBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/' && IsPlainAbsolutePath(path.substr(folder.size()));
}

std::string Manifest::Text() const {
    std::ostringstream out;
    out << "skyferry-manifest 1\npackage\t" << package << "\ntarget\t" << target << "\n";
    for (const std::string& folder : folders) {
        out << "folder\t" << folder << "\n";
    }
    for (const std::string& key : keys) {
        out << "key\t" << key << "\n";
    }
    if (!hive.empty()) {
        out << "hive\t" << hive << "\n";
    }
    if (!registry.empty()) {
        out << "registry\t" << registry << "\n";
    }
    for (const File& file : files) {
        out << "file\t" << file.size << "\t" << file.sha256 << "\t" << file.path << "\n";
    }
    for (const File& rule : rules) {
        out << "rule\t" << rule.size << "\t" << rule.sha256 << "\t" << rule.path << "\n";
    }
    return out.str();
}

bool Manifest::Parse(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line) || line != "skyferry-manifest 1") {
        return false;
    }
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (key == "package") {
            package = rest;
        } else if (key == "target") {
            target = rest;
        } else if (key == "folder") {
            folders.push_back(rest);
        } else if (key == "key") {
            keys.push_back(rest);
        } else if (key == "hive") {
            hive = rest;
        } else if (key == "registry") {
            registry = rest;
        } else if (key == "file" || key == "rule") {
            std::istringstream fields(rest);
            File file;
            std::string size;
            if (!std::getline(fields, size, '\t') || !std::getline(fields, file.sha256, '\t') ||
                !std::getline(fields, file.path)) {
                return false;
            }
            file.size = std::strtoull(size.c_str(), nullptr, 10);
            (key == "file" ? files : rules).push_back(file);
        }
    }
    // Setup installs only into a folder named plainly (CheckTarget), and
    // takes the recorded paths below that name for the install's: a record
    // that names its folder otherwise, through "..", "." or an empty step,
    // or with a control character (a NUL ends the name the system sees), is
    // none Setup wrote, and could make any file the install's.
    return IsPlainAbsolutePath(target) && !HasControlCharacter(target);
}

// Whether a recorded file is one Setup may touch: inside the install
// folder, or its own desktop entry or icon.
bool Manifest::IsOwnFile(const std::string& path) const {
    return IsBelow(path, target) || path == DesktopEntryPath() || path == IconPath();
}

// Whether a recorded folder is one Setup may have made: the install
// folder, one inside it, or one on the way to it or to its own files.
bool Manifest::IsOwnFolder(const std::string& path) const {
    return path == target || IsBelow(path, target) || IsBelow(target, path) || IsBelow(DesktopEntryPath(), path) ||
           IsBelow(IconPath(), path);
}

// Whether what stands at a path is one of the versions of it that Setup
// wrote: a regular file (not a link) of one of their sizes and hashes.
bool IsOneOf(const std::string& path, const std::vector<Manifest::File>& versions) {
    std::uint64_t largest = 0;
    for (const Manifest::File& version : versions) {
        largest = std::max(largest, version.size);
    }
    if (versions.empty()) {
        return false;
    }
    const std::optional<std::string> bytes = setupfiles::ReadRegularFile(path, largest, false);
    if (!bytes) {
        return false;
    }
    const std::string hash = Sha256(*bytes);
    return std::any_of(versions.begin(), versions.end(), [&](const Manifest::File& version) {
        return version.size == bytes->size() && version.sha256 == hash;
    });
}

// Whether a recorded file is still as Setup wrote it.
bool IsAsRecorded(const Manifest::File& file) { return IsOneOf(file.path, {file}); }

// The versions of a path that these records name.
std::vector<Manifest::File> VersionsOf(const std::string& path, std::initializer_list<const Manifest*> records) {
    std::vector<Manifest::File> versions;
    for (const Manifest* record : records) {
        for (const Manifest::File& file : record != nullptr ? record->files : std::vector<Manifest::File>()) {
            if (file.path == path) {
                versions.push_back(file);
            }
        }
    }
    return versions;
}

// The registered install: none, or its folder and, when the file found at
// the place Setup recorded is the manifest with the hash it recorded, that
// manifest; Damaged when it is not (gone, changed, unreadable).
Registered ReadRegisteredManifest(Manifest& manifest, std::wstring& folder) {
    const RegRootKey hive = installkeys::InstallHive();
    if (!CInstallActions::ReadRegString(hive, installkeys::InstalledKey, installkeys::InstalledValue, folder)) {
        return Registered::None;
    }
    std::wstring path;
    std::wstring hash;
    if (!CInstallActions::ReadRegString(hive, installkeys::InstalledKey, ManifestPathValue, path) ||
        !CInstallActions::ReadRegString(hive, installkeys::InstalledKey, ManifestHashValue, hash) ||
        path != folder + L"/" + Wide(CPackageInstaller::ManifestName)) {
        return Registered::Damaged;
    }
    const std::optional<std::string> bytes = setupfiles::ReadRegularFile(Native(path), LargestManifest, false);
    return bytes && Sha256(*bytes) == Native(hash) && manifest.Parse(*bytes) && manifest.target == Native(folder)
               ? Registered::Checked
               : Registered::Damaged;
}

std::optional<Manifest> ReadPlacedManifest(const std::string& target) {
    const std::optional<std::string> bytes =
        setupfiles::ReadRegularFile(target + "/" + CPackageInstaller::ManifestName, LargestManifest, false);
    Manifest placed;
    if (!bytes || !placed.Parse(*bytes) || placed.target != target) {
        return std::nullopt;
    }
    return placed;
}

// A registry's hive file is what tells registries apart (another HOME,
// XDG_CONFIG_HOME or VORLIX_REGISTRY_DIR names another one). A manifest
// that names none (an older Setup's) is never taken over.
bool IsLeftByLostRegistry(const Manifest& placed, bool orGone) {
    if (placed.registry.empty()) {
        return false;
    }
    if (placed.registry == setupregistry::HiveFile(installkeys::InstallHive())) {
        return true;
    }
    struct stat info {};
    return orGone && IsPlainAbsolutePath(placed.registry) && ::lstat(placed.registry.c_str(), &info) != 0 &&
           errno == ENOENT;
}

bool RegisterManifest(RegRootKey hive, const std::string& path, const std::string& text) {
    return CInstallActions::WriteRegString(hive, installkeys::InstalledKey, ManifestPathValue, Wide(path)) &&
           CInstallActions::WriteRegString(hive, installkeys::InstalledKey, ManifestHashValue, Wide(Sha256(text)));
}

// Whether a recorded path names one of Setup's own rules in the system's
// rules folder (a damaged or edited manifest must not reach other files).
bool IsOwnRulePath(const std::string& path) {
    const std::string folder = Native(CDriverInfo::SystemFolder()) + "/";
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    const std::string name = path.substr(folder.size());
    return name.find('/') == std::string::npos && name.starts_with("60-vorlix-") && name.ends_with(".rules") &&
           name.size() > 16;
}

std::optional<Manifest> ReadRecord(RegRootKey hive) {
    const std::optional<std::wstring> text = ReadValue(hive, installkeys::InstalledKey, RecordValue);
    Manifest record;
    if (!text || !record.Parse(Native(*text))) {
        return std::nullopt;
    }
    return record;
}

}  // namespace installrun

using namespace installrun;

bool CPackageInstaller::RecordRules(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return true;
    }
    std::wstring folder;
    Manifest manifest;
    if (ReadRegisteredManifest(manifest, folder) != Registered::Checked) {
        return false;
    }
    for (const std::string& path : paths) {
        const std::optional<std::string> bytes = setupfiles::ReadRegularFile(path, LargestManifest, false);
        if (!IsOwnRulePath(path) || !bytes) {
            continue;
        }
        const Manifest::File rule{bytes->size(), Sha256(*bytes), path};
        const auto known = std::find_if(manifest.rules.begin(), manifest.rules.end(),
                                        [&](const Manifest::File& r) { return r.path == path; });
        if (known != manifest.rules.end()) {
            *known = rule;  // a newer version of the rule
        } else {
            manifest.rules.push_back(rule);
        }
    }
    const std::string path = manifest.target + "/" + ManifestName;
    const std::string text = manifest.Text();
    // The registry's record names the rules too: an uninstall that goes on
    // by it alone (its registration gone) takes them away as well.
    const RegRootKey hive = installkeys::InstallHive();
    return setupfiles::ReplaceFile(path, text, 0644) && RegisterManifest(hive, path, text) &&
           CInstallActions::WriteRegString(hive, installkeys::InstalledKey, RecordValue, Wide(text));
}
