// Placing, keeping and removing files. Every file is written beside its
// place and put in place only once all of them are written; what stood at a
// place goes only when it is Setup's own (a version of the file that Setup
// recorded there); anything else is the user's: kept beside its place as
// "NAME.changed" (then "-2", "-3" ...), never overwritten, and named;
// installed for everyone, what is kept, beside its place or in it, loses
// group and other write and execute. An uninstall removes only files still
// as Setup wrote them.

#include "InstallerRun.h"

#include "SetupText.h"
#include "FileOperations.h"
#include "UdevControl.h"

#include "WIN_Handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sstream>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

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

// Installed for everyone, a file kept beside its place or in it loses group
// and other write and execute (and set-id): it stays where Setup's own
// files are, so a file that anyone could change, or that ran as another
// user, must not stay so there. Its owner and its bytes stay. The kept
// name.
std::string CloseKept(const std::string& kept) {
    if (!IsSystemWide()) {
        return kept;
    }
    const win::Handle_t file(::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.IsValid() && ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07033) != 0 &&
        ::fchmod(file.Get(), info.st_mode & 0744) != 0) {
        setuptext::DebugOutput(L"The kept file \"" + Wide(kept) + L"\" cannot be closed to others\n");
    }
    return kept;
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
            return CloseKept(kept);
        }
        struct stat info {};
        // A file system without the no-replace rename: look first.
        if (errno == EINVAL && ::lstat(kept.c_str(), &info) != 0 && errno == ENOENT) {
            if (::rename(path.c_str(), kept.c_str()) == 0) {
                return CloseKept(kept);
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

void CFolderHold::Take(const std::string& folder, const std::vector<std::string>& files) {
    struct stat info {};
    if (!m_taken && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        m_taken = true;
        setupfiles::RemoveFilesLeftBeside(files);
    }
}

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
            CloseKept(rule.path);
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
            } else if (file.path == DesktopEntryPath()) {
                left.kept.emplace_back(file.path, KeepBeside(file.path));
            } else {
                left.kept.emplace_back(CloseKept(file.path), std::string());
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

// Every file Setup writes or wrote for the install, where killed runs
// may have left their files beside.
std::vector<std::string> CInstallRun::OwnFiles() const {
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

// Writes a file beside its place; its record goes into the manifest.
bool CInstallRun::WriteBeside(const std::string& path, std::string_view bytes, const std::string& sha256, mode_t mode,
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

bool CInstallRun::WriteFiles() {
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
        if (!WriteBeside(path, bytes, m_sha[index], InstalledMode(entry), times, true)) {
            return false;
        }
    }
    return true;
}

// The desktop entry, and the icon when the package carries one: paths
// and contents.
std::vector<std::pair<std::string, std::string>> CInstallRun::Shortcuts() const {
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

bool CInstallRun::WriteShortcuts() {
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

bool CInstallRun::WriteManifest() {
    m_manifestText = m_manifest.Text();
    return WriteBeside(ManifestPath(), m_manifestText, std::string(), 0644, nullptr, false);
}

// Everything is written: put it in place, the manifest last. What stood
// there is set aside until the install is through, or, when it is the
// user's, kept beside under a name that says so; anything that cannot be
// replaced (a folder in the file's place, an immutable file, a mount
// point) ends the install.
bool CInstallRun::PlaceFiles() {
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

// Whether what stands at a file's place is the user's: neither the
// file Setup puts there nor a version of it that the last install or a
// killed run recorded. Setup's manifest is its own whatever it holds.
bool CInstallRun::IsUsersFile(const Written& file) const {
    if (file.sha256.empty()) {
        return false;
    }
    std::vector<Manifest::File> versions =
        VersionsOf(file.path, {m_previous ? &*m_previous : nullptr, m_record ? &*m_record : nullptr});
    versions.push_back({file.size, file.sha256, file.path});
    return !IsOneOf(file.path, versions);
}

// Files of the earlier package (or of a killed run's) that this one no
// longer carries, recorded in the manifest before it is written, each as
// it was installed: one that has changed since is the user's and stays,
// and the uninstall, which goes by the manifest, must still know it to name
// it. One still as installed goes once the install is through.
void CInstallRun::RecordOldFiles() {
    std::set<std::string> carried;
    for (const CPackageEntry& entry : m_archive->Entries()) {
        carried.insert(m_target + "/" + entry.path);
    }
    for (const auto& [path, bytes] : Shortcuts()) {
        carried.insert(path);
    }
    for (const std::optional<Manifest>* earlier : {&m_previous, &m_record}) {
        for (const Manifest::File& old : *earlier ? (*earlier)->files : std::vector<Manifest::File>()) {
            struct stat info {};
            if (carried.count(old.path) != 0 || !(*earlier)->IsOwnFile(old.path) || ::lstat(old.path.c_str(), &info) != 0) {
                continue;
            }
            carried.insert(old.path);
            m_dropped.push_back(old);
            m_manifest.files.push_back(old);
        }
    }
}

// The files of the earlier package that this one no longer carries go,
// each only while it is still as installed; one changed since stays, named.
void CInstallRun::ForgetOldFiles() {
    for (const Manifest::File& old : m_dropped) {
        if (IsOneOf(old.path, VersionsOf(old.path, {m_previous ? &*m_previous : nullptr,
                                                    m_record ? &*m_record : nullptr}))) {
            ::unlink(old.path.c_str());
        } else {
            CloseKept(old.path);
            Send(INSTALLMESSAGE_WARNING, L"Kept \"" + Wide(old.path) + L"\": it has changed since it was installed.");
        }
    }
}

// The backups go; the user's files kept beside are named.
void CInstallRun::DropBackups() {
    for (const Written& file : m_written) {
        if (file.kept) {
            Send(INSTALLMESSAGE_WARNING, L"Kept \"" + Wide(file.path) + L"\" as \"" + Wide(file.backup) +
                                             L"\": it is not the file Setup installed there.");
        } else if (!file.backup.empty()) {
            ::unlink(file.backup.c_str());
        }
    }
}

}  // namespace installrun
