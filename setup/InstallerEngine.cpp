#include "InstallerEngine.h"

#include "DriverInfo.h"
#include "PackageArchive.h"
#include "PlatformFacts.h"
#include "RegistryAccess.h"
#include "SetupText.h"
#include "UdevControl.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using setuptext::Native;
using setuptext::Wide;

constexpr std::size_t ReportStep = 1u << 20;  // progress is reported per MiB written

std::unique_ptr<CInstallerEngine>& CurrentEngine() {
    static std::unique_ptr<CInstallerEngine> engine = std::make_unique<CPackageInstaller>();
    return engine;
}

std::string Sha256(std::string_view bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return count == 0;
}

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Writes the bytes into a new file beside the path, flushed, to be renamed
// over it later; the temporary file's name, empty on failure.
std::string WriteTemporary(const std::string& path, std::string_view bytes, mode_t mode, std::int64_t mtime,
                           const std::function<bool(std::size_t)>& progress, bool& cancelled) {
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size() && ok) {
        const std::size_t step = std::min(ReportStep, bytes.size() - done);
        std::size_t written = 0;
        while (written < step) {
            const ssize_t count = ::write(fd, bytes.data() + done + written, step - written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                ok = false;
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        done += written;
        if (ok && !progress(written)) {
            cancelled = true;
            ok = false;
        }
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (ok && mtime >= 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
        ok = ::futimens(fd, times) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

// Text of a desktop entry's Exec key: the program quoted for the key's
// command-line rules, then escaped as a string value.
std::string ExecValue(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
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

std::wstring ClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return Wide(text);
}

struct Manifest {
    std::string package;
    std::string target;
    std::vector<std::string> folders;  // made by the install, parents first
    std::vector<std::string> keys;     // registry keys made for the install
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
        for (const File& file : files) {
            out << "file\t" << file.size << "\t" << file.sha256 << "\t" << file.path << "\n";
        }
        for (const File& rule : rules) {
            out << "rule\t" << rule.size << "\t" << rule.sha256 << "\t" << rule.path << "\n";
        }
        return out.str();
    }

    bool Read(const std::string& path) {
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            return false;
        }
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
};

bool WriteFileReplacing(const std::string& path, const std::string& bytes, mode_t mode) {
    bool cancelled = false;
    const std::string temporary = WriteTemporary(path, bytes, mode, -1, [](std::size_t) { return true; }, cancelled);
    if (temporary.empty()) {
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Deletes Setup's own values of a key, and the key itself when the install
// made it and nothing else is left in it; the user's values and sub-keys
// (the program's settings) stay.
void DeleteOwnValues(RegRootKey hive, const std::wstring& path, const std::vector<std::wstring>& ours, bool madeKey) {
    const std::optional<win::RegKey_t> key = setupregistry::OpenKey(hive, path, true);
    if (!key) {
        return;
    }
    try {
        for (const std::wstring& name : ours) {
            if (key->HasValue(name)) {
                key->DeleteValue(name);
            }
        }
        if (!madeKey || key->GetSubKeyCount() != 0 || key->GetValueCount() != 0) {
            return;
        }
    } catch (const std::exception&) {
        return;
    }
    CInstallActions::DeleteRegKeyTree(hive, path);
}

// Takes back the folders and values the progress page recorded for an
// install that did not happen or was removed: the updater's folder and
// value, the install folder's value, the install folder, and keys left empty.
void ForgetFolders(RegRootKey hive, const std::wstring& folder, const std::vector<std::string>& madeKeys) {
    const auto made = [&](const wchar_t* key) {
        return std::find(madeKeys.begin(), madeKeys.end(), Native(key)) != madeKeys.end();
    };
    std::wstring updater;
    if (CInstallActions::ReadRegString(hive, installkeys::UpdaterKey, installkeys::InstallDirValue, updater) &&
        updater == folder + L"/Refreshly") {
        DeleteOwnValues(hive, installkeys::UpdaterKey, {installkeys::InstallDirValue}, made(installkeys::UpdaterKey));
    }
    std::wstring recorded;
    if (CInstallActions::ReadRegString(hive, installkeys::ProductKey, installkeys::InstallDirValue, recorded) &&
        recorded == folder) {
        DeleteOwnValues(hive, installkeys::ProductKey, {installkeys::InstallDirValue}, made(installkeys::ProductKey));
    }
    if (made(installkeys::MakerKey)) {
        DeleteOwnValues(hive, installkeys::MakerKey, {}, true);
    }
    ::rmdir((Native(folder) + "/Refreshly").c_str());
    ::rmdir(Native(folder).c_str());
}

// The manifest of the registered install; false when nothing is registered.
bool ReadRegisteredManifest(Manifest& manifest, std::wstring& folder) {
    return CInstallActions::ReadRegString(installkeys::InstallHive(), installkeys::InstalledKey,
                                          installkeys::InstalledValue, folder) &&
           manifest.Read(Native(folder) + "/" + CPackageInstaller::ManifestName);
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

// Removes the recorded rules that are still as Setup wrote them, then has
// udev reload its rules; a rule changed since is the user's and stays.
void RemoveRecordedRules(const std::vector<Manifest::File>& rules) {
    bool removed = false;
    for (const Manifest::File& rule : rules) {
        std::string bytes;
        if (IsOwnRulePath(rule.path) && ReadWholeFile(rule.path, bytes) && bytes.size() == rule.size &&
            Sha256(bytes) == rule.sha256 && ::unlink(rule.path.c_str()) == 0) {
            removed = true;
        }
    }
    if (removed && !CUdevControl::Get().Reload()) {
        setuptext::DebugOutput(L"udev did not reload its rules\n");
    }
}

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
    std::wstring target;
    std::wstring language;
    m_madeKeys.clear();
    for (const auto& [name, value] : properties) {
        if (name == L"TARGETDIR") {
            target = value;
        } else if (name == L"LANG") {
            language = value;
        } else if (name == L"MADEKEYS") {
            std::wstring::size_type start = 0;
            while (start < value.size()) {
                const std::wstring::size_type end = std::min(value.find(L';', start), value.size());
                if (end > start) {
                    m_madeKeys.push_back(Native(value.substr(start, end - start)));
                }
                start = end + 1;
            }
        }
    }
    return Install(package, target, language, false);
}

unsigned CPackageInstaller::ReinstallProduct(const std::wstring&, unsigned) {
    std::wstring folder;
    Manifest manifest;
    if (!CInstallActions::ReadRegString(installkeys::InstallHive(), installkeys::InstalledKey,
                                        installkeys::InstalledValue, folder) ||
        !manifest.Read(Native(folder) + "/" + ManifestName)) {
        return ERROR_UNKNOWN_PRODUCT;
    }
    m_madeKeys = manifest.keys;
    return Install(Wide(manifest.package), Wide(manifest.target), L"", true);
}

unsigned CPackageInstaller::Install(const std::wstring& packagePath, const std::wstring& targetDir,
                                    const std::wstring& language, bool reinstall) {
    Send(INSTALLMESSAGE_INITIALIZE, L"Initialize");
    Send(INSTALLMESSAGE_COMMONDATA, L"1: 0 2: " + (language == L"ENU" || language.empty() ? std::wstring(L"1033")
                                                                                             : std::wstring(L"0")));
    Send(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 1");
    const auto fail = [&](const std::wstring& message, unsigned code) {
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, message);
        Send(INSTALLMESSAGE_TERMINATE, L"Terminate");
        return code;
    };
    const std::string target = Native(targetDir);
    if (target.empty() || target.front() != '/' || HasControlCharacter(target)) {
        return fail(L"The install folder \"" + targetDir + L"\" cannot be used.", ERROR_INSTALL_FAILURE);
    }
    std::optional<CPackageArchive> archive;
    try {
        archive = CPackageArchive::Open(Native(packagePath));
    } catch (const CPackageError& e) {
        return fail(Wide(e.what()), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    }

    Manifest manifest;
    manifest.package = Native(packagePath);
    manifest.target = target;
    Manifest previous;
    const std::string manifestPath = target + "/" + ManifestName;
    if (previous.Read(manifestPath)) {
        manifest.folders = previous.folders;
        manifest.rules = previous.rules;
    }
    manifest.keys = m_madeKeys;
    const RegRootKey hive = installkeys::InstallHive();
    for (const wchar_t* key : {installkeys::MakerKey, installkeys::ProductKey, installkeys::InstalledKey}) {
        if (!setupregistry::KeyExists(hive, key) &&
            std::find(manifest.keys.begin(), manifest.keys.end(), Native(key)) == manifest.keys.end()) {
            manifest.keys.push_back(Native(key));
        }
    }

    std::vector<std::string> madeNow;                              // folders made by this run
    std::vector<std::pair<std::string, std::string>> temporaries;  // temporary file, its final path
    const auto rollBack = [&](unsigned code) {
        Send(INSTALLMESSAGE_PROGRESS, L"1: 0 2: " + std::to_wstring(temporaries.size()) + L" 3: 1 4: 0");
        for (auto it = temporaries.rbegin(); it != temporaries.rend(); ++it) {
            const std::string& path = it->second;
            const std::size_t slash = path.rfind('/');
            Send(INSTALLMESSAGE_ACTIONDATA, L"File: " + Wide(path.substr(slash + 1)) + L", Directory: " +
                                                Wide(path.substr(0, slash + 1)));
            Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 1");
            ::unlink(it->first.c_str());
        }
        for (auto it = madeNow.rbegin(); it != madeNow.rend(); ++it) {
            ::rmdir(it->c_str());
        }
        if (!reinstall && previous.target.empty()) {
            ForgetFolders(hive, targetDir, manifest.keys);
        }
        Send(INSTALLMESSAGE_TERMINATE, L"Terminate");
        return code;
    };
    // Inside the install folder a link never stands for a folder; above it
    // (a linked /opt, a linked home) the system's own links are followed.
    const auto makeFolder = [&](const std::string& path, bool followLinks = false) {
        struct stat info {};
        if (IsRealFolder(path) || (followLinks && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
            return true;
        }
        if (::mkdir(path.c_str(), 0755) != 0) {
            return false;
        }
        madeNow.push_back(path);
        if (std::find(manifest.folders.begin(), manifest.folders.end(), path) == manifest.folders.end()) {
            manifest.folders.push_back(path);
        }
        return true;
    };
    // The install folder and its parents below the file system's root.
    for (std::size_t slash = target.find('/', 1); ; slash = target.find('/', slash + 1)) {
        const std::string step = slash == std::string::npos ? target : target.substr(0, slash);
        if (!step.empty() && !makeFolder(step, slash != std::string::npos)) {
            return rollBack(fail(L"The folder \"" + Wide(step) + L"\" cannot be made.", ERROR_INSTALL_FAILURE));
        }
        if (slash == std::string::npos) {
            break;
        }
    }

    Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": InstallFiles. Copying new files");
    const std::uint64_t total = archive->TotalBytes();
    Send(INSTALLMESSAGE_PROGRESS,
         L"1: 0 2: " + std::to_wstring(std::min<std::uint64_t>(total, INT_MAX)) + L" 3: 0 4: 1");
    for (const CPackageEntry& entry : archive->Entries()) {
        const std::string path = target + "/" + entry.path;
        // The entry's folders: real folders, never links planted in the tree.
        for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
             slash = entry.path.find('/', slash + 1)) {
            if (!makeFolder(target + "/" + entry.path.substr(0, slash))) {
                return rollBack(fail(L"The folder of \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE));
            }
        }
        if (entry.folder) {
            if (!makeFolder(path)) {
                return rollBack(fail(L"The folder \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE));
            }
            continue;
        }
        const std::string_view bytes = archive->Contents(entry);
        const std::string sha = Sha256(bytes);
        manifest.files.push_back({entry.size, sha, path});
        const std::size_t slash = entry.path.rfind('/');
        Send(INSTALLMESSAGE_ACTIONDATA,
             L"File: " + Wide(slash == std::string::npos ? entry.path : entry.path.substr(slash + 1)) +
                 L", Directory: " + Wide(path.substr(0, path.rfind('/') + 1)) + L", Size: " +
                 std::to_wstring(entry.size));
        std::string existing;
        if (reinstall && ReadWholeFile(path, existing) && existing.size() == entry.size && Sha256(existing) == sha) {
            if (Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: " + std::to_wstring(entry.size)) == IDCANCEL) {
                return rollBack(ERROR_INSTALL_USEREXIT);
            }
            continue;
        }
        bool cancelled = false;
        const std::string temporary = WriteTemporary(
            path, bytes, entry.mode, entry.mtime,
            [&](std::size_t step) { return Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: " + std::to_wstring(step)) != IDCANCEL; },
            cancelled);
        if (bytes.empty() && !temporary.empty() &&
            Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 0") == IDCANCEL) {
            cancelled = true;
            ::unlink(temporary.c_str());
        } else if (!temporary.empty()) {
            temporaries.emplace_back(temporary, path);
        }
        if (cancelled) {
            return rollBack(ERROR_INSTALL_USEREXIT);
        }
        if (temporary.empty()) {
            return rollBack(fail(L"The file \"" + Wide(path) + L"\" cannot be written.", ERROR_INSTALL_FAILURE));
        }
    }

    // Desktop entry (and its icon when the package carries one).
    Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": CreateShortcuts. Creating shortcuts");
    const std::string share = ShareFolder();
    const std::string program = target + "/Skyferry/skyferry";
    std::string icon;
    for (const CPackageEntry& entry : archive->Entries()) {
        if (entry.path == "Skyferry/skyferry.png") {
            icon = (CInstallActions::IsUserAdmin() ? share + "/pixmaps" : share + "/icons") + "/vorlix-skyferry.png";
        }
    }
    std::vector<std::pair<std::string, std::string>> extras;  // path, contents
    std::ostringstream desktop;
    desktop << "[Desktop Entry]\nType=Application\nName=Skyferry\nComment=Flight plans, maps and GPS units\nExec="
            << ExecValue(program) << "\n";
    if (!icon.empty()) {
        desktop << "Icon=" << StringValue(icon) << "\n";
        extras.emplace_back(icon, std::string(archive->Contents(*std::find_if(
                                      archive->Entries().begin(), archive->Entries().end(),
                                      [](const CPackageEntry& e) { return e.path == "Skyferry/skyferry.png"; }))));
    }
    desktop << "Terminal=false\nCategories=Utility;\n";
    extras.emplace_back(share + "/applications/vorlix-skyferry.desktop", desktop.str());
    for (const auto& [path, bytes] : extras) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (!makeFolder(path.substr(0, slash), true)) {
                return rollBack(fail(L"The folder of \"" + Wide(path) + L"\" cannot be made.", ERROR_INSTALL_FAILURE));
            }
        }
        bool cancelled = false;
        const std::string temporary = WriteTemporary(path, bytes, 0644, -1, [](std::size_t) { return true; }, cancelled);
        if (temporary.empty()) {
            return rollBack(fail(L"The file \"" + Wide(path) + L"\" cannot be written.", ERROR_INSTALL_FAILURE));
        }
        temporaries.emplace_back(temporary, path);
        manifest.files.push_back({bytes.size(), Sha256(bytes), path});
    }

    // Everything is written: put it in place. Renames within one folder do
    // not fail but for a vanished folder.
    for (const auto& [temporary, path] : temporaries) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            ::unlink(temporary.c_str());
        }
    }
    // Files of an earlier package that this one no longer carries.
    for (const Manifest::File& old : previous.files) {
        if (std::none_of(manifest.files.begin(), manifest.files.end(),
                         [&](const Manifest::File& file) { return file.path == old.path; })) {
            ::unlink(old.path.c_str());
        }
    }
    if (!WriteFileReplacing(manifestPath, manifest.Text(), 0644)) {
        return fail(L"The manifest \"" + Wide(manifestPath) + L"\" cannot be written.", ERROR_INSTALL_FAILURE);
    }

    Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": RegisterProduct. Registering product");
    CInstallActions::CreateProtectedKey(hive, installkeys::MakerKey);
    CInstallActions::CreateProtectedKey(hive, installkeys::ProductKey);
    CInstallActions::CreateProtectedKey(hive, installkeys::InstalledKey);
    const bool registered =
        CInstallActions::WriteRegString(hive, installkeys::ProductKey, installkeys::InstallDirValue, targetDir) &&
        CInstallActions::WriteRegString(hive, installkeys::InstalledKey, installkeys::InstalledValue, targetDir);
    Send(INSTALLMESSAGE_TERMINATE, L"Terminate");
    return registered ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

bool CPackageInstaller::RecordRules(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return true;
    }
    std::wstring folder;
    Manifest manifest;
    if (!ReadRegisteredManifest(manifest, folder)) {
        return false;
    }
    for (const std::string& path : paths) {
        std::string bytes;
        if (!IsOwnRulePath(path) || !ReadWholeFile(path, bytes)) {
            continue;
        }
        const Manifest::File rule{bytes.size(), Sha256(bytes), path};
        const auto known = std::find_if(manifest.rules.begin(), manifest.rules.end(),
                                        [&](const Manifest::File& r) { return r.path == path; });
        if (known != manifest.rules.end()) {
            *known = rule;  // a newer version of the rule
        } else {
            manifest.rules.push_back(rule);
        }
    }
    return WriteFileReplacing(manifest.target + "/" + ManifestName, manifest.Text(), 0644);
}

unsigned CPackageInstaller::RemoveProduct() {
    const RegRootKey hive = installkeys::InstallHive();
    std::wstring folder;
    Manifest manifest;
    if (!ReadRegisteredManifest(manifest, folder)) {
        return ERROR_UNKNOWN_PRODUCT;
    }
    for (const Manifest::File& file : manifest.files) {
        struct stat info {};
        if (::lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::unlink(file.path.c_str());
        }
    }
    RemoveRecordedRules(manifest.rules);
    ::unlink((manifest.target + "/" + ManifestName).c_str());
    ::rmdir((manifest.target + "/Refreshly").c_str());
    std::vector<std::string> byDepth = manifest.folders;
    std::sort(byDepth.begin(), byDepth.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& path : byDepth) {
        ::rmdir(path.c_str());
    }

    DeleteOwnValues(hive, installkeys::InstalledKey, {installkeys::InstalledValue},
                    std::find(manifest.keys.begin(), manifest.keys.end(), Native(installkeys::InstalledKey)) !=
                        manifest.keys.end());
    ForgetFolders(hive, folder, manifest.keys);
    for (const std::string& path : byDepth) {
        ::rmdir(path.c_str());
    }
    return ERROR_SUCCESS;
}
