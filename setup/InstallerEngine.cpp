#include "InstallerEngine.h"

#include "DriverInfo.h"
#include "FileOperations.h"
#include "PackageArchive.h"
#include "PlatformFacts.h"
#include "RegistryAccess.h"
#include "SetupText.h"
#include "UdevControl.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

using setuptext::Native;
using setuptext::Wide;

constexpr std::size_t ReportStep = 1u << 20;  // progress is reported per MiB written
constexpr std::size_t LargestManifest = 16u << 20;
constexpr std::size_t LargestPackageList = 16u << 20;

// Where the registered install's manifest is and what it hashes to, beside
// the install folder's value: only that manifest is obeyed.
const wchar_t* const ManifestPathValue = L"SKYFRYManifest";
const wchar_t* const ManifestHashValue = L"SKYFRYManifestSha256";
// The registry's record of an install: the manifest text of what its last
// run made or was about to make, written before that run's first write. It
// outlasts a damaged manifest and a run killed before it was registered, so
// that the next install and the uninstall still know which folders, keys and
// files are Setup's.
const wchar_t* const RecordValue = L"SKYFRYMade";

std::unique_ptr<CInstallerEngine>& CurrentEngine() {
    static std::unique_ptr<CInstallerEngine> engine = std::make_unique<CPackageInstaller>();
    return engine;
}

std::string Sha256(std::string_view bytes) { return setupdrivers::Sha256Hex(bytes); }

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// An argument of a desktop entry's Exec key, quoted for the key's
// command-line rules.
std::string ExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

// Text of a desktop entry's Exec key that starts the program, escaped as a
// string value. A launcher looks for the program as the key names it, before
// it turns "%%" back into "%": a program whose path holds a "%" is started
// through the shell, whose own name holds none.
std::string ExecValue(const std::string& program) {
    const std::string quoted = program.find('%') == std::string::npos
                                   ? ExecArgument(program)
                                   : "/bin/sh -c " + ExecArgument("exec \"$0\"") + " " + ExecArgument(program);
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

std::string StringValue(const std::string& text) {
    std::string value;
    for (const char c : text) {
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return value;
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
constexpr char PackageIcon[] = "Skyferry/skyferry.png";

std::wstring ClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return Wide(text);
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

struct Manifest {
    std::string package;
    std::string target;
    std::vector<std::string> folders;  // made by the install, parents first
    std::vector<std::string> keys;     // registry keys made for the install
    std::string hive;                  // the registry's hive file, when the install made it
    struct File {
        std::uint64_t size = 0;
        std::string sha256;
        std::string path;
    };
    std::vector<File> files;
    std::vector<File> rules;  // udev rules installed after the package step

    std::string Text() const {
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
        for (const File& file : files) {
            out << "file\t" << file.size << "\t" << file.sha256 << "\t" << file.path << "\n";
        }
        for (const File& rule : rules) {
            out << "rule\t" << rule.size << "\t" << rule.sha256 << "\t" << rule.path << "\n";
        }
        return out.str();
    }

    bool Parse(const std::string& bytes) {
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
        return !target.empty();
    }

    // Whether a recorded file is one Setup may touch: inside the install
    // folder, or its own desktop entry or icon.
    bool IsOwnFile(const std::string& path) const {
        return IsBelow(path, target) || path == DesktopEntryPath() || path == IconPath();
    }
    // Whether a recorded folder is one Setup may have made: the install
    // folder, one inside it, or one on the way to it or to its own files.
    bool IsOwnFolder(const std::string& path) const {
        return path == target || IsBelow(path, target) || IsBelow(target, path) || IsBelow(DesktopEntryPath(), path) ||
               IsBelow(IconPath(), path);
    }
};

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

// Renames a file of the user's that stands where Setup puts its own to a
// name beside it that says so: "<name>.changed" (then "-2", "-3" ...), never
// over anything. The ending keeps a desktop entry or a udev rule from acting
// as one any more. The new name, or empty (errno set) when none could be
// taken.
std::string KeepBeside(const std::string& path) {
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string kept = path + ".changed" + (attempt == 1 ? std::string() : "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            return kept;
        }
        struct stat info {};
        // A file system without the no-replace rename: look first.
        if (errno == EINVAL && ::lstat(kept.c_str(), &info) != 0 && errno == ENOENT) {
            if (::rename(path.c_str(), kept.c_str()) == 0) {
                return kept;
            }
            return std::string();
        }
        if (errno != EEXIST && errno != EINVAL) {
            return std::string();
        }
    }
    errno = EEXIST;
    return std::string();
}

// Deletes Setup's own values of a key, and the key itself when the install
// made it and nothing else is left in it; the user's values and sub-keys
// (the program's settings) stay. False when a value could not be deleted.
bool DeleteOwnValues(RegRootKey hive, const std::wstring& path, const std::vector<std::wstring>& ours, bool madeKey) {
    const std::optional<win::RegKey_t> key = setupregistry::OpenKey(hive, path, true);
    if (!key) {
        return !setupregistry::KeyExists(hive, path);
    }
    try {
        for (const std::wstring& name : ours) {
            if (key->HasValue(name)) {
                key->DeleteValue(name);
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    try {
        if (!madeKey || key->GetSubKeyCount() != 0 || key->GetValueCount() != 0) {
            return true;
        }
    } catch (const std::exception&) {
        return true;
    }
    if (path.find(L'\\') != std::wstring::npos) {
        CInstallActions::DeleteRegKeyTree(hive, path);
        return true;
    }
    // A key right below the root ("Software"), which the tree deletion
    // leaves alone: the root deletes it.
    if (const win::RegKey_t* root = setupregistry::StoreRoot(hive)) {
        try {
            root->DeleteSubKey(path);
        } catch (const std::exception&) {
        }
    }
    return true;
}

// Takes back the registration of an install in a folder: the registration
// itself first, then the values beside it (the manifest's place and hash,
// the install and updater folders). The registry's record of the install
// stays: once the registration is gone, it names what is left, so that a
// run that stops anywhere after this leaves what the next one finishes.
// False when a value could not be deleted.
bool Deregister(RegRootKey hive, const std::wstring& folder) {
    std::wstring registered;
    const bool isRegistered =
        CInstallActions::ReadRegString(hive, installkeys::InstalledKey, installkeys::InstalledValue, registered);
    if (isRegistered && registered != folder) {
        return true;  // another install's
    }
    if (!DeleteOwnValues(hive, installkeys::InstalledKey, {installkeys::InstalledValue}, false) ||
        !DeleteOwnValues(hive, installkeys::InstalledKey, {ManifestPathValue, ManifestHashValue}, false)) {
        return false;
    }
    bool done = true;
    std::wstring updater;
    if (CInstallActions::ReadRegString(hive, installkeys::UpdaterKey, installkeys::InstallDirValue, updater) &&
        updater == folder + L"/Refreshly") {
        done = DeleteOwnValues(hive, installkeys::UpdaterKey, {installkeys::InstallDirValue}, false) && done;
    }
    std::wstring recorded;
    if (CInstallActions::ReadRegString(hive, installkeys::ProductKey, installkeys::InstallDirValue, recorded) &&
        recorded == folder) {
        done = DeleteOwnValues(hive, installkeys::ProductKey, {installkeys::InstallDirValue}, false) && done;
    }
    return done;
}

// Takes away the registry's hive file that the install made, once nothing is
// left in it, and then the folders made for it, once empty. Only the hive
// the store uses now is touched, whatever the manifest names.
void ForgetHive(RegRootKey hive, const Manifest& manifest) {
    const std::string file = setupregistry::HiveFile(hive);
    if (manifest.hive.empty() || manifest.hive != file || !setupregistry::RemoveEmptyHive(hive)) {
        return;
    }
    std::vector<std::string> folders;
    std::copy_if(manifest.folders.begin(), manifest.folders.end(), std::back_inserter(folders),
                 [&](const std::string& folder) { return IsBelow(file, folder); });
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        ::rmdir(folder.c_str());  // only when empty
    }
}

enum class Registered { None, Damaged, Checked };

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

std::wstring DamagedRecordText(const std::wstring& folder) {
    return L"Skyferry is installed in \"" + folder + L"\", but the record of that install (\"" + folder + L"/" +
           Wide(CPackageInstaller::ManifestName) + L"\") is damaged";
}

// What the uninstall says when the registry cannot be written.
std::wstring RegistryFailureText(RegRootKey hive, const std::wstring& folder) {
    const std::string file = setupregistry::HiveFile(hive);
    const std::wstring registry =
        file.empty() ? std::wstring(L"the registry") : L"the registry (\"" + Wide(file.substr(0, file.rfind('/'))) + L"\")";
    return L"The install of Skyferry in \"" + folder + L"\" cannot be taken out of " + registry +
           L": it cannot be written. Uninstall again once it can be, to take the rest away.";
}

// What runs of Setup that were killed left beside the files of an install
// folder. No other run works there meanwhile: every Setup holds the one
// Setup lock (SetupLock.h) for its whole run, and root's and a user's
// install folders are never the same (each must be its owner's alone). The
// install folder itself is never locked: anyone may open it, so a lock on it
// would let another user hold Setup up.
class CFolderHold {
public:
    void Take(const std::string& folder, const std::vector<std::string>& files) {
        struct stat info {};
        if (!m_taken && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            m_taken = true;
            setupfiles::RemoveFilesLeftBeside(files);
        }
    }

private:
    bool m_taken = false;
};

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

// What an uninstall leaves of an install: files of the user's (changed
// since Setup wrote them), each with the name it is kept under (empty: in
// its place), and files that could not be removed, each with its errno.
struct Leftovers {
    std::vector<std::pair<std::string, std::string>> kept;
    std::vector<std::pair<std::string, int>> stuck;
};

// Removes the recorded rules that are still as Setup wrote them, then has
// udev reload its rules; a rule changed since is the user's and stays.
void RemoveRecordedRules(const std::vector<Manifest::File>& rules, Leftovers& left) {
    bool removed = false;
    for (const Manifest::File& rule : rules) {
        struct stat info {};
        if (!IsOwnRulePath(rule.path) || ::lstat(rule.path.c_str(), &info) != 0) {
            continue;
        }
        if (!IsAsRecorded(rule)) {
            left.kept.emplace_back(rule.path, std::string());
        } else if (::unlink(rule.path.c_str()) == 0) {
            removed = true;
        } else if (errno != ENOENT) {
            left.stuck.emplace_back(rule.path, errno);
        }
    }
    if (removed && !CUdevControl::Get().Reload()) {
        setuptext::DebugOutput(L"udev did not reload its rules\n");
    }
}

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

// The nearest existing folder of a path: where its file system is asked.
std::string ExistingFolderOf(std::string path) {
    struct stat info {};
    while (!path.empty() && ::stat(path.c_str(), &info) != 0) {
        const std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }
    return path;
}

// A value as it stands, however long; none when the key or the value is not
// there.
std::optional<std::wstring> ReadValue(RegRootKey hive, const std::wstring& key, const std::wstring& name) {
    const std::optional<win::RegKey_t> opened = setupregistry::OpenKey(hive, key, false);
    try {
        if (opened && opened->HasValue(name)) {
            return opened->QueryString(name);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<Manifest> ReadRecord(RegRootKey hive) {
    const std::optional<std::wstring> text = ReadValue(hive, installkeys::InstalledKey, RecordValue);
    Manifest record;
    if (!text || !record.Parse(Native(*text)) || !IsPlainAbsolutePath(record.target) ||
        HasControlCharacter(record.target)) {
        return std::nullopt;
    }
    return record;
}

// The keys an install made, each once nothing is left in it, deepest first.
void DeleteMadeKeys(RegRootKey hive, std::vector<std::string> keys) {
    const auto depth = [](const std::string& key) { return std::count(key.begin(), key.end(), '\\'); };
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    for (const std::string& key : keys) {
        DeleteOwnValues(hive, Wide(key), {}, true);
    }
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

// Removes an install's files that are still as Setup wrote them, by its
// manifest or by the registry's record of a later run into its folder (one
// killed once it had placed its files); what has changed since is the
// user's and stays. A changed desktop entry is kept beside under a name that
// is no desktop entry's, or it would stay in the menu for a program that is
// gone.
void RemoveOwnFiles(const Manifest& manifest, const Manifest* record, Leftovers& left) {
    std::set<std::string> seen;
    for (const Manifest* listed : {&manifest, record}) {
        for (const Manifest::File& file : listed != nullptr ? listed->files : std::vector<Manifest::File>()) {
            struct stat info {};
            if (!listed->IsOwnFile(file.path) || !seen.insert(file.path).second ||
                ::lstat(file.path.c_str(), &info) != 0) {
                continue;
            }
            if (IsOneOf(file.path, VersionsOf(file.path, {&manifest, record}))) {
                if (::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
                    left.stuck.emplace_back(file.path, errno);
                }
            } else {
                left.kept.emplace_back(file.path, file.path == DesktopEntryPath() ? KeepBeside(file.path) : std::string());
            }
        }
    }
}

// The manifest an install put in its folder, when it is there: removed.
// False (errno set) when it could not be.
bool RemovePlacedManifest(const Manifest& manifest) {
    const std::string path = manifest.target + "/" + CPackageInstaller::ManifestName;
    Manifest placed;
    const std::optional<std::string> bytes = setupfiles::ReadRegularFile(path, LargestManifest, false);
    return !bytes || !placed.Parse(*bytes) || placed.target != manifest.target || ::unlink(path.c_str()) == 0 ||
           errno == ENOENT;
}

// Removes what killed runs left beside the files of the install that the
// registry's record names (no other run works there meanwhile, see
// CFolderHold).
void RemoveLeftBesideRecorded(const Manifest& record) {
    std::vector<std::string> own{record.target + "/" + CPackageInstaller::ManifestName};
    for (const Manifest::File& file : record.files) {
        if (record.IsOwnFile(file.path)) {
            own.push_back(file.path);
        }
    }
    setupfiles::RemoveFilesLeftBeside(own);
}

// Takes back what a run that never got its install registered (it was
// killed) made by its record: what it left beside its files, its files and
// its manifest still as it wrote them, and its folders once empty.
void TakeBackRecorded(const Manifest& record) {
    RemoveLeftBesideRecorded(record);
    for (const Manifest::File& file : record.files) {
        if (record.IsOwnFile(file.path) && IsAsRecorded(file)) {
            ::unlink(file.path.c_str());
        }
    }
    // A manifest it put in place before the registration came.
    RemovePlacedManifest(record);
    RemoveEmptyFolders(record);
}

// One install or re-install as a transaction: every step writes beside what
// is there, and only when all of it is written are the files put in place
// and the product registered; a failure at any step (or a cancel) takes all
// of it back.
class CInstallRun {
public:
    CInstallRun(const CPackageInstaller& engine, const CPackageInstaller::Request& request)
        : m_engine(engine), m_request(request), m_target(Native(request.target)), m_hive(installkeys::InstallHive()) {}

    unsigned Run() {
        Begin();
        if (!CheckTarget() || !OpenPackage()) {
            return End(m_code);
        }
        if (!ReadPrevious() || !CheckFolders()) {
            return End(m_code);
        }
        // What killed runs left goes before the room is counted.
        m_hold.Take(m_target, OwnFiles());
        if (!CheckRoom()) {
            return End(m_code);
        }
        SaveValues();
        // A stop asked for after the last file's last report still finds
        // nothing in place: the last look before the point of no return.
        if (!WriteRecord() || !MakeInstallFolders() || !WriteFiles() || !WriteShortcuts() || !WriteManifest() ||
            !(Progress(0) || Cancel()) || !PlaceFiles() || !Register()) {
            return End(RollBack());
        }
        ForgetOldFiles();
        DropBackups();
        return End(ERROR_SUCCESS);
    }

private:
    // A file written beside its place with its size and hash (none for
    // Setup's own manifest), and what stood there before: set aside until
    // the install is through, or kept beside (under a name that says so)
    // when it was the user's.
    struct Written {
        std::string temporary;
        std::string path;
        std::uint64_t size = 0;
        std::string sha256;
        std::string backup;
        bool placed = false;
        bool kept = false;
    };

    int Send(unsigned type, const std::wstring& text) const { return m_engine.Send(type, text); }

    bool Fail(const std::wstring& message, unsigned code) {
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, message);
        m_code = code;
        return false;
    }
    bool FailWrite(const std::string& path, int error) {
        if (error == ENOSPC || error == EDQUOT) {
            return Fail(L"There is no room left for \"" + Wide(path) + L"\".", ERROR_DISK_FULL);
        }
        return Fail(L"The file \"" + Wide(path) + L"\" cannot be written.", ERROR_INSTALL_FAILURE);
    }
    bool Cancel() {
        m_code = ERROR_INSTALL_USEREXIT;
        return false;
    }
    bool Progress(std::size_t bytes) const {
        return Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: " + std::to_wstring(bytes)) != IDCANCEL;
    }
    unsigned End(unsigned code) {
        Send(INSTALLMESSAGE_TERMINATE, L"Terminate");
        return code;
    }

    void Begin() {
        Send(INSTALLMESSAGE_INITIALIZE, L"Initialize");
        const std::wstring& language = m_request.language;
        Send(INSTALLMESSAGE_COMMONDATA,
             L"1: 0 2: " + (language == L"ENU" || language.empty() ? std::wstring(L"1033") : std::wstring(L"0")));
        Send(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 1");
    }

    bool CheckTarget() {
        while (m_target.size() > 1 && m_target.back() == '/') {
            m_target.pop_back();
        }
        // Named plainly, as the manifest's paths are compared by name.
        if (!IsPlainAbsolutePath(m_target) || HasControlCharacter(m_target)) {
            return Fail(L"The install folder \"" + m_request.target + L"\" cannot be used.", ERROR_INSTALL_FAILURE);
        }
        return true;
    }

    // The package, and its files as the checksum list of the medium Setup
    // runs from vouches for them: nothing is written before all of them
    // match. A list lying beside some other package vouches for nothing:
    // whoever made that package could have made its list.
    bool OpenPackage() {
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
        return true;
    }

    // The install registered for this folder, when there is one: its files
    // that the package no longer carries go, its folders, keys, hive and
    // rules stay recorded. One registered for another folder is never taken
    // over, even when its record is damaged: its manifest would be lost, and
    // it could not be removed. Installed again into its own folder, an
    // install whose record is damaged gets a new one, which takes over the
    // folders, keys and hive that the registry's record of its last run
    // names; so does an install after one that was killed before it got
    // registered. What a killed run into another folder made goes first.
    bool ReadPrevious() {
        std::wstring folder;
        Manifest previous;
        const Registered registered = ReadRegisteredManifest(previous, folder);
        if (registered != Registered::None && Native(folder) != m_target) {
            return Fail(registered == Registered::Checked
                            ? L"Skyferry is already installed in \"" + folder + L"\": uninstall it first."
                            : DamagedRecordText(folder) + L": install it again into that folder, then uninstall it.",
                        ERROR_PRODUCT_VERSION);
        }
        if (registered == Registered::Checked) {
            m_previous = std::move(previous);
        }
        if (std::optional<Manifest> record = ReadRecord(m_hive)) {
            if (record->target == m_target) {
                m_record = std::move(record);
            } else if (registered == Registered::None) {
                TakeBackRecorded(*record);
            }
        }
        m_manifest.package = Native(m_request.package);
        m_manifest.target = m_target;
        m_manifest.keys = m_request.madeKeys;
        const auto record = [](std::vector<std::string>& list, const std::string& item) {
            if (std::find(list.begin(), list.end(), item) == list.end()) {
                list.push_back(item);
            }
        };
        if (m_previous) {
            m_manifest.folders = m_previous->folders;
            m_manifest.rules = m_previous->rules;
            m_manifest.hive = m_previous->hive;
            for (const std::string& key : m_previous->keys) {
                record(m_manifest.keys, key);
            }
        }
        if (m_record) {
            if (m_manifest.hive.empty() && m_record->hive == setupregistry::HiveFile(m_hive)) {
                m_manifest.hive = m_record->hive;
            }
            // With the hive go the folders made for it.
            for (const std::string& made : m_record->folders) {
                if (m_record->IsOwnFolder(made) || IsBelow(m_manifest.hive, made)) {
                    record(m_manifest.folders, made);
                }
            }
            for (const std::string& key : m_record->keys) {
                record(m_manifest.keys, key);
            }
        }
        std::vector<const wchar_t*> keys{installkeys::SoftwareKey, installkeys::MakerKey, installkeys::ProductKey,
                                         installkeys::InstalledKey};
        if (!m_request.updater.empty()) {
            keys.push_back(installkeys::UpdaterKey);
        }
        for (const wchar_t* key : keys) {
            if (!setupregistry::KeyExists(m_hive, key)) {
                record(m_manifest.keys, Native(key));
                m_keysMadeNow.push_back(Native(key));
            }
        }
        // The registry's hive file and the folders on the way to it, when the
        // registration will be what makes them.
        const std::string hiveFile = setupregistry::HiveFile(m_hive);
        struct stat info {};
        if (!m_previous && !hiveFile.empty() && ::lstat(hiveFile.c_str(), &info) != 0 && errno == ENOENT) {
            m_manifest.hive = hiveFile;
            for (std::size_t slash = hiveFile.find('/', 1); slash != std::string::npos;
                 slash = hiveFile.find('/', slash + 1)) {
                const std::string folder = hiveFile.substr(0, slash);
                if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) {
                    record(m_manifest.folders, folder);
                }
            }
        }
        return true;
    }

    // Installed for everyone, the install folder and every folder on the
    // way to it (below the root prefix) must be root's alone. For the user
    // alone, the install folder must be new or the user's own, and every
    // folder on the way must keep others from swapping it.
    bool CheckFolders() {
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
    bool CheckUsersFolders() {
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
    bool RefuseFolder(const std::string& folder) {
        return Fail(L"The folder \"" + Wide(folder) +
                        (IsSystemWide()
                             ? L"\" is refused: installed for everyone, it must be root's and writable by root alone."
                             : L"\" is refused: installed for you alone, it must be yours and writable by you alone "
                               L"(or not there yet), and so must the folders on the way to it."),
                    ERROR_ACCESS_DENIED);
    }

    // Every file Setup writes or wrote for the install, where killed runs
    // may have left their files beside.
    std::vector<std::string> OwnFiles() const {
        std::vector<std::string> files{DesktopEntryPath(), IconPath(), ManifestPath()};
        for (const CPackageEntry& entry : m_archive->Entries()) {
            if (!entry.folder) {
                files.push_back(m_target + "/" + entry.path);
            }
        }
        for (const std::optional<Manifest>* earlier : {&m_previous, &m_record}) {
            for (const Manifest::File& file : *earlier ? (*earlier)->files : std::vector<Manifest::File>()) {
                if ((*earlier)->IsOwnFile(file.path)) {
                    files.push_back(file.path);
                }
            }
        }
        return files;
    }

    // Everything the run writes is counted before its first write, on the
    // file system it goes to, so that a lack of room is told before anything
    // is written. Every file is written beside the one in its place, which
    // stays as a backup until the install is through (a re-install leaves
    // the files that are as the package has them alone): its blocks, those
    // that map a longer file (extent or indirect blocks), and a file record
    // for it and one for setting the old file aside. A new folder takes a
    // block and a record, and each folder that gains names may grow by a
    // block. The registry's hive is written anew beside itself, with the
    // record of the run and the registration. Records count only where the
    // file system has a fixed number of them.
    bool CheckRoom() {
        const std::vector<CPackageEntry>& entries = m_archive->Entries();
        m_unchanged.assign(entries.size(), false);
        std::vector<std::pair<std::string, std::uint64_t>> writes;  // file, bytes
        m_planned = m_manifest;                                      // as it will be written
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].folder) {
                continue;
            }
            const std::string path = m_target + "/" + entries[i].path;
            m_unchanged[i] = m_request.reinstall && IsAsInstalled(path, entries[i], m_sha[i]);
            if (!m_unchanged[i]) {
                writes.emplace_back(path, entries[i].size);
            }
            m_planned.files.push_back({entries[i].size, m_sha[i], path});
        }
        for (const auto& [path, bytes] : Shortcuts()) {
            writes.emplace_back(path, bytes.size());
            m_planned.files.push_back({bytes.size(), Sha256(bytes), path});
        }
        // The folders it will make are recorded in it.
        const std::set<std::string> newFolders = NewFolders();
        for (const std::string& path : newFolders) {
            if (std::find(m_planned.folders.begin(), m_planned.folders.end(), path) == m_planned.folders.end()) {
                m_planned.folders.push_back(path);
            }
        }
        const std::string plannedText = m_planned.Text();
        writes.emplace_back(ManifestPath(), plannedText.size());

        struct Room {
            std::string folder;  // where the file system was asked
            std::uint64_t block = 0;
            std::uint64_t freeBlocks = 0;
            std::uint64_t freeRecords = 0;
            bool countsRecords = false;
            std::uint64_t blocks = 0;
            std::uint64_t records = 0;
        };
        std::map<dev_t, Room> rooms;
        std::set<std::string> growing;  // folders that gain names
        const auto roomOf = [&](const std::string& path) -> Room* {
            const std::string folder = ExistingFolderOf(path);
            struct stat info {};
            struct statvfs space {};
            if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &space) != 0) {
                return nullptr;  // the writes will tell
            }
            Room& room = rooms[info.st_dev];
            if (room.folder.empty()) {
                room.folder = folder;
                room.block = space.f_frsize > 0 ? space.f_frsize : 1;
                room.freeBlocks = space.f_bavail;
                room.countsRecords = space.f_files > 0;
                room.freeRecords = space.f_favail;
            }
            return &room;
        };
        const auto parentOf = [](const std::string& path) {
            return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
        };
        const auto addFile = [&](const std::string& path, std::uint64_t bytes) {
            Room* room = roomOf(parentOf(path));
            if (room == nullptr) {
                return;
            }
            const std::uint64_t blocks = (bytes + room->block - 1) / room->block;
            room->blocks += blocks + (blocks > 4 ? (blocks + 339) / 340 : 0);
            struct stat info {};
            room->records += ::lstat(path.c_str(), &info) == 0 ? 2 : 1;
            growing.insert(parentOf(path));
        };
        const auto addFolder = [&](const std::string& path) {
            if (Room* room = roomOf(parentOf(path))) {
                room->blocks += 1;
                room->records += 1;
                growing.insert(parentOf(path));
            }
        };
        for (const auto& [path, bytes] : writes) {
            addFile(path, bytes);
        }
        for (const std::string& path : newFolders) {
            addFolder(path);
        }
        // The hive: written anew with the record (in escaped form, at most
        // about twice the text) and the registration, into folders made for
        // it where there are none, with its lock file. Each write makes the
        // new hive as a ".part" file beside the one in its place and renames
        // it over that: a hive that is not there yet stands beside its first
        // version from its second write on, which takes a file record and
        // blocks of its own.
        const std::string hive = setupregistry::HiveFile(m_hive);
        if (!hive.empty()) {
            struct stat info {};
            const bool exists = ::stat(hive.c_str(), &info) == 0;
            const std::uint64_t size = exists ? static_cast<std::uint64_t>(info.st_size) : 0;
            for (std::string folder = parentOf(hive); folder.size() > 1 && ::lstat(folder.c_str(), &info) != 0;
                 folder = parentOf(folder)) {
                addFolder(folder);
            }
            const std::uint64_t written = size + 2 * plannedText.size() + 8 * m_target.size() + 4096;
            addFile(hive, written);
            if (Room* room = roomOf(parentOf(hive))) {
                room->records += 1;  // the lock file
                if (!exists) {
                    room->records += 1;
                    room->blocks += (written + room->block - 1) / room->block;
                }
            }
        }
        for (const std::string& folder : growing) {
            if (Room* room = roomOf(folder)) {
                room->blocks += 1;
            }
        }
        for (const auto& [device, room] : rooms) {
            if (room.freeBlocks < room.blocks) {
                return Fail(L"There is not enough room in \"" + Wide(room.folder) + L"\": the program needs " +
                                std::to_wstring(room.blocks * room.block) + L" bytes, " +
                                std::to_wstring(room.freeBlocks * room.block) + L" are free.",
                            ERROR_DISK_FULL);
            }
            if (room.countsRecords && room.freeRecords < room.records) {
                return Fail(L"There is not enough room in \"" + Wide(room.folder) + L"\": the program needs " +
                                std::to_wstring(room.records) + L" new files and folders, room for " +
                                std::to_wstring(room.freeRecords) + L" is left.",
                            ERROR_DISK_FULL);
            }
        }
        return true;
    }

    // Whether a file stands as the install puts it: the package's bytes, its
    // mode and, installed for everyone, root's. A repair mends anything else.
    static bool IsAsInstalled(const std::string& path, const CPackageEntry& entry, const std::string& sha256) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == entry.mode &&
               (!IsSystemWide() || (info.st_uid == 0 && info.st_gid == 0)) &&
               IsAsRecorded({entry.size, sha256, path});
    }

    // The folders the install will make: those missing on the way to its
    // files and folders, the updater's folder and the shortcuts' folders.
    std::set<std::string> NewFolders() const {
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
    bool MakeFolder(const std::string& path, bool followLinks = false) {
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
    bool MakeFoldersOf(const std::string& path, std::size_t from, bool followLinks) {
        for (std::size_t slash = path.find('/', from); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (slash > 0 && !MakeFolder(path.substr(0, slash), followLinks)) {
                return false;
            }
        }
        return true;
    }

    bool MakeInstallFolders() {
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

    // Writes a file beside its place; its record goes into the manifest.
    bool WriteBeside(const std::string& path, std::string_view bytes, const std::string& sha256, mode_t mode,
                     const struct timespec* times, bool reportProgress) {
        setupfiles::CFileBeside file(path);
        if (!file.Create()) {
            return FailWrite(path, file.Error());
        }
        if (IsSystemWide() && ::fchown(file.Get(), 0, 0) != 0) {
            return FailWrite(path, errno);
        }
        const auto step = [&](std::size_t size) { return !reportProgress || Progress(size); };
        if (!file.Write(bytes, step, ReportStep) || (bytes.empty() && !step(0))) {
            return file.Stopped() || bytes.empty() ? Cancel() : FailWrite(path, file.Error());
        }
        if (!file.Finish(mode, times)) {
            return FailWrite(path, file.Error());
        }
        m_written.push_back({file.Release(), path, bytes.size(), sha256, std::string(), false, false});
        return true;
    }

    bool WriteFiles() {
        Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": InstallFiles. Copying new files");
        const std::uint64_t total = m_archive->TotalBytes();
        Send(INSTALLMESSAGE_PROGRESS,
             L"1: 0 2: " + std::to_wstring(std::min<std::uint64_t>(total, INT_MAX)) + L" 3: 0 4: 1");
        for (std::size_t index = 0; index < m_archive->Entries().size(); ++index) {
            const CPackageEntry& entry = m_archive->Entries()[index];
            const std::string path = m_target + "/" + entry.path;
            // The entry's folders: real folders, never links planted in the tree.
            if (!MakeFoldersOf(path, m_target.size() + 1, false) || (entry.folder && !MakeFolder(path))) {
                return false;
            }
            if (entry.folder) {
                continue;
            }
            const std::string_view bytes = m_archive->Contents(entry);
            m_manifest.files.push_back({entry.size, m_sha[index], path});
            const std::size_t slash = entry.path.rfind('/');
            Send(INSTALLMESSAGE_ACTIONDATA,
                 L"File: " + Wide(slash == std::string::npos ? entry.path : entry.path.substr(slash + 1)) +
                     L", Directory: " + Wide(path.substr(0, path.rfind('/') + 1)) + L", Size: " +
                     std::to_wstring(entry.size));
            if (m_unchanged[index]) {
                if (!Progress(entry.size)) {
                    return Cancel();
                }
                continue;
            }
            const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry.mtime), 0}};
            if (!WriteBeside(path, bytes, m_sha[index], entry.mode, times, true)) {
                return false;
            }
        }
        return true;
    }

    // The desktop entry, and the icon when the package carries one: paths
    // and contents.
    std::vector<std::pair<std::string, std::string>> Shortcuts() const {
        const auto icon = std::find_if(m_archive->Entries().begin(), m_archive->Entries().end(),
                                       [](const CPackageEntry& e) { return e.path == PackageIcon; });
        std::ostringstream desktop;
        desktop << "[Desktop Entry]\nType=Application\nName=Skyferry\nComment=Flight plans, maps and GPS units\nExec="
                << ExecValue(m_target + "/Skyferry/skyferry") << "\n";
        std::vector<std::pair<std::string, std::string>> files;
        if (icon != m_archive->Entries().end()) {
            desktop << "Icon=" << StringValue(IconPath()) << "\n";
            files.emplace_back(IconPath(), std::string(m_archive->Contents(*icon)));
        }
        desktop << "Terminal=false\nCategories=Utility;\n";
        files.emplace_back(DesktopEntryPath(), desktop.str());
        return files;
    }

    bool WriteShortcuts() {
        Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": CreateShortcuts. Creating shortcuts");
        for (const auto& [path, bytes] : Shortcuts()) {
            const std::string sha256 = Sha256(bytes);
            if (!MakeFoldersOf(path, 1, true) || !WriteBeside(path, bytes, sha256, 0644, nullptr, false)) {
                return false;
            }
            m_manifest.files.push_back({bytes.size(), sha256, path});
        }
        return true;
    }

    bool WriteManifest() {
        m_manifestText = m_manifest.Text();
        return WriteBeside(ManifestPath(), m_manifestText, std::string(), 0644, nullptr, false);
    }
    std::string ManifestPath() const { return m_target + "/" + CPackageInstaller::ManifestName; }

    // Everything is written: put it in place, the manifest last. What stood
    // there is set aside until the install is through, or, when it is the
    // user's, kept beside under a name that says so; anything that cannot be
    // replaced (a folder in the file's place, an immutable file, a mount
    // point) ends the install.
    bool PlaceFiles() {
        for (Written& file : m_written) {
            struct stat info {};
            if (::lstat(file.path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && IsUsersFile(file)) {
                file.backup = KeepBeside(file.path);
                if (file.backup.empty()) {
                    return Fail(L"The file \"" + Wide(file.path) + L"\" cannot be set aside.", ERROR_INSTALL_FAILURE);
                }
                file.kept = true;
            } else if (::lstat(file.path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
                setupfiles::CFileBeside aside(file.path);
                if (!aside.Create() || !aside.Finish(0600)) {
                    return Fail(L"The file \"" + Wide(file.path) + L"\" cannot be set aside.", ERROR_INSTALL_FAILURE);
                }
                file.backup = aside.Release();
                if (::rename(file.path.c_str(), file.backup.c_str()) != 0) {
                    ::unlink(file.backup.c_str());
                    file.backup.clear();
                    return Fail(L"The file \"" + Wide(file.path) + L"\" cannot be replaced.", ERROR_INSTALL_FAILURE);
                }
            }
            if (::rename(file.temporary.c_str(), file.path.c_str()) != 0) {
                return Fail(L"The file \"" + Wide(file.path) + L"\" cannot be put in place.", ERROR_INSTALL_FAILURE);
            }
            file.placed = true;
        }
        return true;
    }

    // The registry values a run writes, as they were before it: a rollback
    // puts them back, and takes away the keys the run made once empty.
    void SaveValues() {
        const std::pair<const wchar_t*, const wchar_t*> values[] = {
            {installkeys::ProductKey, installkeys::InstallDirValue},
            {installkeys::InstalledKey, installkeys::InstalledValue},
            {installkeys::InstalledKey, ManifestPathValue},
            {installkeys::InstalledKey, ManifestHashValue},
            {installkeys::InstalledKey, RecordValue},
            {installkeys::UpdaterKey, installkeys::InstallDirValue}};
        for (const auto& [key, name] : values) {
            m_saved.push_back({key, name, ReadValue(m_hive, key, name)});
        }
    }
    void RestoreValues() {
        for (const SavedValue& saved : m_saved) {
            const std::optional<std::wstring> now = ReadValue(m_hive, saved.key, saved.name);
            if (now == saved.value) {
                continue;
            }
            if (saved.value) {
                CInstallActions::WriteRegString(m_hive, saved.key, saved.name, *saved.value);
            } else {
                DeleteOwnValues(m_hive, saved.key, {saved.name}, false);
            }
        }
        std::vector<std::string> made = m_keysMadeNow;
        made.insert(made.end(), m_request.madeKeys.begin(), m_request.madeKeys.end());
        DeleteMadeKeys(m_hive, made);
    }

    // The record of what this run makes, before its first write: what a run
    // killed from here on made is known to the next install and to the
    // uninstall (ReadRecord).
    bool WriteRecord() {
        m_recorded = true;
        CInstallActions::CreateProtectedKey(m_hive, installkeys::InstalledKey);
        const std::wstring text = Wide(m_planned.Text());
        return CInstallActions::WriteRegString(m_hive, installkeys::InstalledKey, RecordValue, text) ||
               Fail(L"The install cannot be recorded in the registry.", ERROR_INSTALL_FAILURE);
    }

    bool Register() {
        Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": RegisterProduct. Registering product");
        for (const wchar_t* key : {installkeys::MakerKey, installkeys::ProductKey, installkeys::InstalledKey}) {
            CInstallActions::CreateProtectedKey(m_hive, key);
        }
        const std::wstring target = Wide(m_target);
        bool registered =
            CInstallActions::WriteRegString(m_hive, installkeys::ProductKey, installkeys::InstallDirValue, target) &&
            CInstallActions::WriteRegString(m_hive, installkeys::InstalledKey, installkeys::InstalledValue, target) &&
            RegisterManifest(m_hive, ManifestPath(), m_manifestText) &&
            CInstallActions::WriteRegString(m_hive, installkeys::InstalledKey, RecordValue, Wide(m_manifestText));
        if (registered && !m_request.updater.empty()) {
            CInstallActions::CreateProtectedKey(m_hive, installkeys::UpdaterKey);
            registered = CInstallActions::WriteRegString(m_hive, installkeys::UpdaterKey,
                                                         installkeys::InstallDirValue, m_request.updater);
        }
        return registered || Fail(L"The product cannot be registered.", ERROR_INSTALL_FAILURE);
    }

    // Whether what stands at a file's place is the user's: neither the
    // file Setup puts there nor a version of it that the last install or a
    // killed run recorded. Setup's manifest is its own whatever it holds.
    bool IsUsersFile(const Written& file) const {
        if (file.sha256.empty()) {
            return false;
        }
        std::vector<Manifest::File> versions =
            VersionsOf(file.path, {m_previous ? &*m_previous : nullptr, m_record ? &*m_record : nullptr});
        versions.push_back({file.size, file.sha256, file.path});
        return !IsOneOf(file.path, versions);
    }

    // Files of the earlier package (or of a killed run's) that this one no
    // longer carries, each only while it is still as installed; one changed
    // since is the user's and stays, named.
    void ForgetOldFiles() {
        std::set<std::string> seen;
        for (const std::optional<Manifest>* earlier : {&m_previous, &m_record}) {
            for (const Manifest::File& old : *earlier ? (*earlier)->files : std::vector<Manifest::File>()) {
                const bool carried = std::any_of(m_manifest.files.begin(), m_manifest.files.end(),
                                                 [&](const Manifest::File& file) { return file.path == old.path; });
                struct stat info {};
                if (carried || !(*earlier)->IsOwnFile(old.path) || !seen.insert(old.path).second ||
                    ::lstat(old.path.c_str(), &info) != 0) {
                    continue;
                }
                if (IsOneOf(old.path, VersionsOf(old.path, {m_previous ? &*m_previous : nullptr,
                                                            m_record ? &*m_record : nullptr}))) {
                    ::unlink(old.path.c_str());
                } else {
                    Send(INSTALLMESSAGE_WARNING,
                         L"Kept \"" + Wide(old.path) + L"\": it has changed since it was installed.");
                }
            }
        }
    }

    // The backups go; the user's files kept beside are named.
    void DropBackups() {
        for (const Written& file : m_written) {
            if (file.kept) {
                Send(INSTALLMESSAGE_WARNING, L"Kept \"" + Wide(file.path) + L"\" as \"" + Wide(file.backup) +
                                                 L"\": it is not the file Setup installed there.");
            } else if (!file.backup.empty()) {
                ::unlink(file.backup.c_str());
            }
        }
    }

    unsigned RollBack() {
        Send(INSTALLMESSAGE_PROGRESS, L"1: 0 2: " + std::to_wstring(m_written.size()) + L" 3: 1 4: 0");
        for (auto it = m_written.rbegin(); it != m_written.rend(); ++it) {
            const std::size_t slash = it->path.rfind('/');
            Send(INSTALLMESSAGE_ACTIONDATA, L"File: " + Wide(it->path.substr(slash + 1)) + L", Directory: " +
                                                Wide(it->path.substr(0, slash + 1)));
            Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 1");
            if (it->placed && it->backup.empty()) {
                ::unlink(it->path.c_str());
            } else if (!it->placed) {
                ::unlink(it->temporary.c_str());
            }
            if (!it->backup.empty()) {
                ::rename(it->backup.c_str(), it->path.c_str());
            }
        }
        for (auto it = m_madeNow.rbegin(); it != m_madeNow.rend(); ++it) {
            ::rmdir(it->c_str());
        }
        if (m_recorded) {
            RestoreValues();
            if (!m_previous) {
                ForgetHive(m_hive, m_manifest);
            }
        }
        return m_code;
    }

    const CPackageInstaller& m_engine;
    const CPackageInstaller::Request& m_request;
    std::string m_target;
    const RegRootKey m_hive;
    std::optional<CPackageArchive> m_archive;
    std::optional<Manifest> m_previous;
    std::optional<Manifest> m_record;  // the registry's record of the last run into this folder
    Manifest m_manifest;
    Manifest m_planned;  // the manifest as the room check expects it to be written
    std::string m_manifestText;
    struct SavedValue {
        const wchar_t* key;
        const wchar_t* name;
        std::optional<std::wstring> value;
    };
    std::vector<SavedValue> m_saved;
    std::vector<std::string> m_keysMadeNow;
    bool m_recorded = false;
    std::vector<std::string> m_madeNow;  // folders made by this run
    std::vector<std::string> m_sha;      // by package entry: its files' SHA-256
    std::vector<bool> m_unchanged;       // by package entry: a re-install leaves it as it is
    std::vector<Written> m_written;
    CFolderHold m_hold;
    unsigned m_code = ERROR_INSTALL_FAILURE;
};

}  // namespace

namespace installkeys {

RegRootKey InstallHive() { return CInstallActions::IsUserAdmin() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::wstring DefaultInstallDir() {
    if (CInstallActions::IsUserAdmin()) {
        return Wide(CPlatformFacts::Get().GetRootPrefix()) + L"/opt/Vorlix";
    }
    return Wide(ShareFolder()) + L"/Vorlix";
}

}  // namespace installkeys

CInstallerEngine& CInstallerEngine::Get() { return *CurrentEngine(); }

std::unique_ptr<CInstallerEngine> CInstallerEngine::Replace(std::unique_ptr<CInstallerEngine> engine) {
    std::unique_ptr<CInstallerEngine> previous = std::move(CurrentEngine());
    CurrentEngine() = engine ? std::move(engine) : std::make_unique<CPackageInstaller>();
    return previous;
}

unsigned CPackageInstaller::SetInternalUI(unsigned level) {
    const unsigned previous = m_uiLevel;
    m_uiLevel = level;
    return previous;
}

void CPackageInstaller::SetExternalUI(InstallUiHandler handler, unsigned filter, void* context) {
    m_handler = handler;
    m_filter = filter;
    m_context = context;
}

int CPackageInstaller::Send(unsigned type, const std::wstring& text) const {
    const unsigned kind = type >> 24;
    if (m_handler == nullptr || kind > 31 || (m_filter & (1u << kind)) == 0) {
        return 0;
    }
    return m_handler(m_context, type, text.c_str());
}

unsigned CPackageInstaller::InstallProduct(const std::wstring& package, const Properties& properties) {
    Request request;
    request.package = package;
    for (const auto& [name, value] : properties) {
        if (name == L"TARGETDIR") {
            request.target = value;
        } else if (name == L"LANG") {
            request.language = value;
        } else if (name == L"UPDATERDIR") {
            request.updater = value;
        } else if (name == L"MADEKEYS") {
            std::wstring::size_type start = 0;
            while (start < value.size()) {
                const std::wstring::size_type end = std::min(value.find(L';', start), value.size());
                if (end > start) {
                    request.madeKeys.push_back(Native(value.substr(start, end - start)));
                }
                start = end + 1;
            }
        }
    }
    return Install(request);
}

unsigned CPackageInstaller::ReinstallProduct(const std::wstring&, unsigned, const std::wstring& package) {
    std::wstring folder;
    Manifest manifest;
    const Registered registered = ReadRegisteredManifest(manifest, folder);
    if (registered == Registered::None) {
        return ERROR_UNKNOWN_PRODUCT;
    }
    // Over a damaged record the package goes afresh into the folder, which
    // gives the install a new record.
    Request request;
    request.package = package;
    request.target = folder;
    request.reinstall = registered == Registered::Checked;
    if (request.reinstall) {
        request.madeKeys = manifest.keys;
    }
    std::wstring updater;
    if (CInstallActions::ReadRegString(installkeys::InstallHive(), installkeys::UpdaterKey,
                                       installkeys::InstallDirValue, updater) &&
        updater == folder + L"/Refreshly") {
        request.updater = updater;
    }
    return Install(request);
}

unsigned CPackageInstaller::Install(const Request& request) { return CInstallRun(*this, request).Run(); }

std::string CPackageInstaller::MediumChecksumList() {
    return Native(CInstallActions::GetMediumRoot()) + "bin/" + ChecksumListName;
}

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

unsigned CPackageInstaller::RemoveProduct() {
    const RegRootKey hive = installkeys::InstallHive();
    std::wstring folder;
    Manifest manifest;
    const Registered registered = ReadRegisteredManifest(manifest, folder);
    std::optional<Manifest> record = ReadRecord(hive);
    if (registered == Registered::None && !record) {
        return ERROR_UNKNOWN_PRODUCT;
    }
    if (registered == Registered::Damaged) {
        // Without the record nothing is known to be Setup's: nothing goes.
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR,
             DamagedRecordText(folder) + L": nothing was removed. Install it again into that folder, then uninstall it.");
        return ERROR_BAD_CONFIGURATION;
    }
    CFolderHold hold;
    if (registered == Registered::None) {
        // The registry's record alone names what the last run made: an
        // install killed before it was registered, or an uninstall that
        // stopped once the registration was gone.
        RemoveLeftBesideRecorded(*record);
        manifest = std::move(*record);
        folder = Wide(manifest.target);
        record.reset();
    } else if (record && record->target == manifest.target) {
        // What a killed run into this folder recorded is the install's too.
        for (const std::string& made : record->folders) {
            if (std::find(manifest.folders.begin(), manifest.folders.end(), made) == manifest.folders.end()) {
                manifest.folders.push_back(made);
            }
        }
    }
    // A record of a run into another folder is not this install's.
    const bool ownRecord = !record || record->target == manifest.target;
    const Manifest* recorded = record && ownRecord ? &*record : nullptr;
    if (registered == Registered::Checked) {
        std::vector<std::string> own{manifest.target + "/" + ManifestName};
        for (const Manifest* listed : {static_cast<const Manifest*>(&manifest), recorded}) {
            for (const Manifest::File& file : listed != nullptr ? listed->files : std::vector<Manifest::File>()) {
                if (listed->IsOwnFile(file.path)) {
                    own.push_back(file.path);
                }
            }
        }
        hold.Take(manifest.target, own);
    }

    // Each step leaves what the next uninstall finishes when the one after
    // it fails: the files first (the registration and the manifest stay for
    // those that could not go), then the registration, then the manifest
    // (the registry's record still names the install), then that record
    // with the keys, the hive and the folders the install made.
    Leftovers left;
    RemoveOwnFiles(manifest, recorded, left);
    RemoveRecordedRules(manifest.rules, left);
    for (const auto& [path, kept] : left.kept) {
        Send(INSTALLMESSAGE_WARNING, L"Kept \"" + Wide(path) + (kept.empty() ? L"\"" : L"\" as \"" + Wide(kept) + L"\"") +
                                         L": it has changed since it was installed.");
    }
    if (left.stuck.empty() && !Deregister(hive, folder)) {
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, RegistryFailureText(hive, folder));
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (left.stuck.empty() && !RemovePlacedManifest(manifest)) {
        left.stuck.emplace_back(manifest.target + "/" + ManifestName, errno);
    }
    if (!left.stuck.empty()) {
        // What is left stays recorded: a later removal skips what has gone
        // and takes the rest.
        for (const auto& [path, error] : left.stuck) {
            Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR,
                 L"The file \"" + Wide(path) + L"\" cannot be removed: " + Wide(std::strerror(error)) + L".");
        }
        return ERROR_INSTALL_FAILURE;
    }
    if (ownRecord && !DeleteOwnValues(hive, installkeys::InstalledKey, {RecordValue}, false)) {
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, RegistryFailureText(hive, folder));
        return ERROR_REGISTRY_IO_FAILED;
    }
    DeleteMadeKeys(hive, manifest.keys);
    ForgetHive(hive, manifest);
    RemoveEmptyFolders(manifest);
    return ERROR_SUCCESS;
}
