// The install actions of the USB drivers: udev rules from the medium, kept
// in a local copy and installed into the system's rules folder.

#include "InstallActions.h"

#include "DriverInfo.h"
#include "FileOperations.h"
#include "PlatformFacts.h"
#include "QuestionBox.h"
#include "SetupText.h"
#include "UdevControl.h"
#include "UnitQueries.h"

#include "USB_DeviceDriver.h"
#include "WIN_Utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using setuptext::Native;

std::atomic<int> g_reinstallSwitch{0};

constexpr std::size_t LargestRulesFile = 64 * 1024;
constexpr std::size_t LargestChecksumList = 64 * 1024;

const wchar_t* const DriversCurrentQuestion = L"Are USB drivers at \\USB_Drivers current?";

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Reason a or b of a refresh for one file: the local one is missing, or the
// medium's was created later.
bool NeedsRefresh(const std::wstring& medium, const std::wstring& local) {
    std::int64_t localTime = 0;
    if (!setupdrivers::CreationTime(Native(local), localTime)) {
        return true;
    }
    std::int64_t mediumTime = 0;
    return setupdrivers::CreationTime(Native(medium), mediumTime) && mediumTime > localTime;
}

// Why the last driver install could not make its local copy's folder; empty
// when it could.
std::wstring& LocalFolderProblem() {
    static std::wstring problem;
    return problem;
}

bool RefuseLocalFolder(const std::string& folder, const wchar_t* why) {
    LocalFolderProblem() = L"the folder \"" + setuptext::Wide(folder) + L"\" " + why;
    setuptext::DebugOutput(L"The local driver copy is not made: " + LocalFolderProblem() + L"\n");
    return false;
}

// Makes the local copy's folder (and its architecture folder): owned by
// root and writable by root alone when Setup is root, so that nobody else
// can change a driver between its check and its install. Below the root
// prefix each folder is opened below the one before without following a
// link, and as root every folder on the way must be root's alone: whoever
// may write to one could swap what lies below it. Owner and mode are set
// through the folder's own descriptor, whatever the umask. Without make,
// only looks: false when a folder is missing or refused.
bool MakeLocalFolder(const std::string& path, bool make = true) {
    const std::string prefix = CPlatformFacts::Get().GetRootPrefix();
    const std::string local = Native(CDriverInfo::LocalFolder());
    const bool root = ::geteuid() == 0;
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() <= prefix.size() || path[prefix.size()] != '/') {
        return RefuseLocalFolder(path, L"is not below the root prefix");
    }
    // The folders above the prefix are the system's (a test's prefix is
    // made when missing).
    if (make && !prefix.empty() && win::MakeFolderChain(prefix, 0755) != 0) {
        return RefuseLocalFolder(prefix, L"cannot be made");
    }
    win::Handle_t folder(::open(prefix.empty() ? "/" : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid()) {
        return make ? RefuseLocalFolder(prefix, L"cannot be opened") : false;
    }
    for (std::size_t start = path.find_first_not_of('/', prefix.size()); start != std::string::npos;
         start = path.find_first_not_of('/', start)) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        const std::string step = path.substr(0, end);
        const bool made = make && ::mkdirat(folder.Get(), name.c_str(), 0700) == 0;
        if (make && !made && errno != EEXIST) {
            return RefuseLocalFolder(step, L"cannot be made");
        }
        win::Handle_t next(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!next.IsValid() || ::fstat(next.Get(), &info) != 0) {
            return make ? RefuseLocalFolder(step, L"is no folder") : false;
        }
        // The local copy's own folders are Setup's: made or set right.
        const bool own = made || step == local || step.starts_with(local + "/");
        if (root && !made && !setupfiles::IsRootsAlone(next.Get())) {
            return RefuseLocalFolder(step, L"is not root's alone");
        }
        if (make && own && ((root && ::fchown(next.Get(), 0, 0) != 0) ||
                            (info.st_uid == ::geteuid() && ::fchmod(next.Get(), 0755) != 0))) {
            return RefuseLocalFolder(step, L"cannot be given its owner and mode");
        }
        folder = std::move(next);
        start = end;
    }
    return true;
}

// The system rules installed by this process, not yet taken.
std::vector<std::string>& InstalledRules() {
    static std::vector<std::string> rules;
    return rules;
}

// The medium's rules that the last driver install could not install.
std::vector<std::wstring>& FailedRulesList() {
    static std::vector<std::wstring> rules;
    return rules;
}

std::mutex& InstalledRulesLock() {
    static std::mutex lock;
    return lock;
}

// The rules of a local copy as the medium's checksum list vouches for them:
// a copy that differs is replaced from the medium once, never trusted.
std::optional<std::string> VerifiedRules(const CDriverFileEntry& entry) {
    const std::wstring medium = CDriverInfo::MediumFolder() + L"/";
    const std::optional<std::string> list = setupfiles::ReadRegularFile(Native(medium) + setupdrivers::ChecksumList, LargestChecksumList);
    const std::string expected = list ? setupdrivers::ListedChecksum(*list, Native(entry.relativePath)) : "";
    if (expected.empty()) {
        setuptext::DebugOutput(L"No checksum for " + entry.relativePath + L"\n");
        return std::nullopt;
    }
    const std::string local = Native(entry.driverFolder + entry.driverName);
    std::string folder = Native(entry.driverFolder);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<std::string> rules = setupfiles::ReadRegularFile(local, LargestRulesFile);
        if (rules && setupdrivers::Sha256Hex(*rules) == expected) {
            return rules;
        }
        // Written only into the local copy's own folder, never one that
        // someone else may have put in its place.
        if (attempt == 0 && (!MakeLocalFolder(Native(CDriverInfo::LocalFolder())) || !MakeLocalFolder(folder) ||
                             !setupfiles::CopyRegularFile(Native(medium + entry.relativePath), local, false, nullptr))) {
            break;
        }
    }
    setuptext::DebugOutput(L"Checksum mismatch for " + entry.relativePath + L"\n");
    return std::nullopt;
}

// Whether a USB device of the ids is plugged in, by the system's sysfs.
bool IsUsbDevicePresent(std::uint16_t vendor, std::uint16_t product) {
    const std::string folder = CPlatformFacts::Get().GetSysfsRoot() + "/bus/usb/devices";
    DIR* devices = ::opendir(folder.c_str());
    if (devices == nullptr) {
        return false;
    }
    char wanted[16] = {};
    std::snprintf(wanted, sizeof wanted, "%04x%04x", unsigned{vendor}, unsigned{product});
    bool found = false;
    while (const dirent* item = ::readdir(devices)) {
        if (item->d_name[0] == '.') {
            continue;
        }
        const std::string base = folder + "/" + item->d_name;
        const std::string ids = setupdrivers::FirstLine(base + "/idVendor") + setupdrivers::FirstLine(base + "/idProduct");
        if (ids == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(devices);
    return found;
}

bool AreDriversCurrentByTables(int kind) {
    const CDriverInfo medium(CDriverInfo::MediumFolder(), kind, true);
    const CDriverInfo local(CDriverInfo::LocalFolder(), kind, true);
    const CDriverInfo system(CDriverInfo::SystemFolder(), kind, false, CDriverInfo::SystemNames);
    for (std::size_t i = 0; i < medium.Entries().size(); ++i) {
        const CDriverFileEntry& m = medium.Entries()[i];
        const CDriverFileEntry& l = local.Entries()[i];
        const CDriverFileEntry& s = system.Entries()[i];
        if (!l.present || m.version > l.version) {
            return false;
        }
        // A driver that is never installed on its own has no system rule:
        // its local copy is all there is to compare.
        if (!m.description.empty() && (!s.present || m.version > s.version)) {
            return false;
        }
    }
    return true;
}

// Why the local copy must be refreshed at a position, if it must.
bool RefreshReason(const CDriverFileEntry& medium, const CDriverFileEntry& local) {
    if (NeedsRefresh(medium.driverFolder + medium.driverName, local.driverFolder + local.driverName)) {
        return true;
    }
    if (!medium.infName.empty() && NeedsRefresh(medium.infFolder + medium.infName, local.infFolder + local.infName)) {
        return true;
    }
    if (!medium.catalogName.empty() &&
        NeedsRefresh(medium.catalogFolder + medium.catalogName, local.catalogFolder + local.catalogName)) {
        return true;
    }
    return local.version < medium.version;
}

void RefreshLocalCopy(const CDriverInfo& medium, CDriverInfo& local) {
    const std::string root = Native(CDriverInfo::LocalFolder());
    for (std::size_t i = 0; i < local.Entries().size(); ++i) {
        const CDriverFileEntry& m = medium.Entries()[i];
        const CDriverFileEntry& l = local.Entries()[i];
        std::string folder = Native(l.driverFolder);
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        if (!MakeLocalFolder(root) || !MakeLocalFolder(folder)) {
            return;
        }
        // The file that is really replaced, in its architecture folder.
        const std::string target = Native(l.driverFolder + l.driverName);
        ::unlink(target.c_str());
        // Copy failures show in the versions read again.
        setupfiles::CopyRegularFile(Native(m.driverFolder + m.driverName), target, false, nullptr);
    }
    local.ReadVersions();
}

}  // namespace

// --------------------------------------------------------------- the checks

bool CInstallActions::AreDriversCurrent(int kind) {
    if (IsTestMode()) {
        return CQuestionBox::Get().AskYesNo(DriversCurrentQuestion);
    }
    return AreDriversCurrentByTables(kind);
}

bool CInstallActions::AreAviationDriversCurrent() { return AreDriversCurrent(0); }

bool CInstallActions::AreGpsDriversCurrent() { return AreDriversCurrent(1); }

bool CInstallActions::HasDriverInterface(int kind) {
    if (IsTestMode()) {
        return CQuestionBox::Get().AskYesNo(DriversCurrentQuestion);
    }
    if (kind != 1) {
        return false;
    }
    // A GPS unit was ever known to the system: its rule is installed, or a
    // unit is there now.
    const CDriverInfo system(CDriverInfo::SystemFolder(), 1, false, CDriverInfo::SystemNames);
    if (!system.Entries().empty() && Exists(Native(system.Entries()[0].driverFolder + system.Entries()[0].driverName))) {
        return true;
    }
    try {
        return !usb::GetDeviceDriver().ListDevices(usb::DeviceKind_t::GpsUnit).empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool CInstallActions::HasAviationDriverInterface() { return HasDriverInterface(0); }

bool CInstallActions::HasGpsDriverInterface() { return HasDriverInterface(1); }

bool CInstallActions::IsGpsUnitPresent() { return setupunit::IsUnitPluggedIn(); }

bool CInstallActions::IsAviationProgrammerPresent() { return setupunit::IsAviationCardProgrammerPresent(); }

// ------------------------------------------------------------- the installs

bool CInstallActions::InstallGpsDrivers(int reinstallSwitch) {
    if (IsTestMode()) {
        return CQuestionBox::Get().AskYesNo(L"Did USB driver install succeed?");
    }
    g_reinstallSwitch.store(reinstallSwitch);
    return GetWindowsVersion() >= 5 && InstallDrivers(1);
}

bool CInstallActions::InstallAviationDrivers() {
    if (IsTestMode()) {
        return CQuestionBox::Get().AskYesNo(L"Did USB aviation driver install succeed?");
    }
    return GetWindowsVersion() >= 5 && InstallDrivers(0);
}

bool CInstallActions::InstallDrivers(int kind) {
    LocalFolderProblem().clear();
    // Rules from a medium that another user can change would be his, run
    // by udev as root: run as root, Setup installs none from it.
    if (const std::wstring problem = MediumProblem(); !problem.empty()) {
        LocalFolderProblem() = L"the medium is refused: " + problem;
        const std::lock_guard<std::mutex> lock(InstalledRulesLock());
        FailedRulesList().clear();
        return false;
    }
    const CDriverInfo medium(CDriverInfo::MediumFolder(), kind, true);
    CDriverInfo local(CDriverInfo::LocalFolder(), kind, true);
    const CDriverInfo system(CDriverInfo::SystemFolder(), kind, false, CDriverInfo::SystemNames);

    for (std::size_t i = 0; i < medium.Entries().size(); ++i) {
        if (RefreshReason(medium.Entries()[i], local.Entries()[i])) {
            RefreshLocalCopy(medium, local);
            break;
        }
    }

    std::vector<std::wstring> failed;
    const int versionCode = GetWindowsVersion();
    for (std::size_t i = 0; i < local.Entries().size(); ++i) {
        const CDriverFileEntry& entry = local.Entries()[i];
        if (entry.version < system.Entries()[i].version) {
            continue;  // never a downgrade
        }
        if (versionCode > 5 && versionCode < 11) {
            RemoveOemInfCopies(entry);
        }
        if (!ReinstallDriver(entry)) {
            failed.push_back(medium.Entries()[i].driverFolder + medium.Entries()[i].driverName);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(InstalledRulesLock());
        FailedRulesList() = failed;
    }
    return failed.empty();
}

bool CInstallActions::ReinstallDriver(const CDriverFileEntry& entry) {
    if (entry.description.empty()) {
        return true;
    }
    const std::optional<std::string> rules = VerifiedRules(entry);
    if (!rules) {
        return false;
    }
    const std::string systemFolder = Native(CDriverInfo::SystemFolder());
    const std::string target = systemFolder + "/60-vorlix-" + Native(entry.driver) + ".rules";
    if (setupfiles::MakeFolders(systemFolder) != 0 || !setupfiles::ReplaceFile(target, *rules, 0644)) {
        setuptext::DebugOutput(L"The rule of " + entry.driver + L" was not installed\n");
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(InstalledRulesLock());
        InstalledRules().push_back(target);
    }
    // udev reads the rules when it starts; one that is not running now loses
    // nothing by missing the reload.
    if (!CUdevControl::Get().Reload()) {
        setuptext::DebugOutput(L"udev did not reload its rules\n");
    }
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    if (setupdrivers::ParseHardwareId(entry.hardwareId, vendor, product) &&
        (g_reinstallSwitch.load() == 1 || IsUsbDevicePresent(vendor, product)) &&
        !CUdevControl::Get().Trigger(vendor, product)) {
        setuptext::DebugOutput(L"udev did not replay the devices of " + entry.hardwareId + L"\n");
    }
    return true;
}

std::vector<std::string> CInstallActions::TakeInstalledRules() {
    const std::lock_guard<std::mutex> lock(InstalledRulesLock());
    return std::exchange(InstalledRules(), {});
}

std::vector<std::wstring> CInstallActions::FailedRules() {
    const std::lock_guard<std::mutex> lock(InstalledRulesLock());
    return FailedRulesList();
}

std::wstring CInstallActions::LocalDriverFolderProblem() {
    const std::lock_guard<std::mutex> lock(InstalledRulesLock());
    return LocalFolderProblem();
}

bool CInstallActions::RemoveDrivers() {
    const std::string local = Native(CDriverInfo::LocalFolder());
    const std::string system = Native(CDriverInfo::SystemFolder());
    // A local copy in a folder that is not root's alone is not Setup's.
    if (::geteuid() == 0 && !MakeLocalFolder(local, false)) {
        return false;
    }
    const auto regularFile = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    bool found = false;
    bool removedRule = false;
    for (const char* architecture : {"I386", "Amd64"}) {
        const std::string folder = local + "/" + architecture;
        struct stat info {};
        // A link in place of the folder is not Setup's and is not followed.
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        std::vector<std::string> names;
        if (DIR* copies = ::opendir(folder.c_str())) {
            while (const dirent* item = ::readdir(copies)) {
                const std::string name = item->d_name;
                if (name.size() > 6 && name.ends_with(".rules") && regularFile(folder + "/" + name)) {
                    names.push_back(name);
                }
            }
            ::closedir(copies);
        }
        for (const std::string& name : names) {
            found = true;
            const std::string copy = folder + "/" + name;
            const std::string rule = system + "/60-vorlix-" + name;
            const std::optional<std::string> copied = setupfiles::ReadRegularFile(copy, LargestRulesFile);
            const std::optional<std::string> installed =
                regularFile(rule) ? setupfiles::ReadRegularFile(rule, LargestRulesFile) : std::nullopt;
            if (copied && installed && *copied == *installed && ::unlink(rule.c_str()) == 0) {
                removedRule = true;
            }
            ::unlink(copy.c_str());
        }
        ::rmdir(folder.c_str());
    }
    // The copy's folder, and the maker's folder above it once it is empty.
    ::rmdir(local.c_str());
    ::rmdir(local.substr(0, local.rfind('/')).c_str());
    if (removedRule && !CUdevControl::Get().Reload()) {
        setuptext::DebugOutput(L"udev did not reload its rules\n");
    }
    return found;
}

bool CInstallActions::RemoveOemInfCopies(const CDriverFileEntry& entry) {
    if (entry.driver.empty()) {
        return false;
    }
    const std::string folder = Native(CDriverInfo::SystemFolder());
    const std::string own = "60-vorlix-" + Native(entry.driver) + ".rules";
    const std::string header = setupdrivers::HeaderOf(Native(entry.driver));
    std::vector<std::string> copies;
    if (DIR* rules = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(rules)) {
            const std::string name = item->d_name;
            if (name == own || name.size() < 7 || name.compare(name.size() - 6, 6, ".rules") != 0) {
                continue;
            }
            struct stat info {};
            const std::string path = folder + "/" + name;
            // Only regular files whose first line is exactly the driver's header.
            if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && setupdrivers::FirstLine(path) == header) {
                copies.push_back(path);
            }
        }
        ::closedir(rules);
    }
    bool removed = false;
    for (const std::string& path : copies) {
        removed = ::unlink(path.c_str()) == 0;
    }
    return removed;
}

bool CInstallActions::ListDeviceNames(std::vector<std::wstring>& names) {
    names.clear();
    const std::string folder = CPlatformFacts::Get().GetSysfsRoot() + "/bus/usb/devices";
    DIR* devices = ::opendir(folder.c_str());
    if (devices == nullptr) {
        return false;
    }
    std::vector<std::string> entries;
    while (const dirent* item = ::readdir(devices)) {
        if (item->d_name[0] != '.') {
            entries.emplace_back(item->d_name);
        }
    }
    ::closedir(devices);
    std::sort(entries.begin(), entries.end());
    for (const std::string& name : entries) {
        const std::string base = folder + "/" + name;
        if (!Exists(base + "/idVendor")) {
            continue;  // an interface, not a device
        }
        const std::string product = setupdrivers::FirstLine(base + "/product");
        names.push_back(product.empty() ? L"Unknown Device" : setuptext::Wide(product));
    }
    return true;
}

bool CInstallActions::ListDevices() {
    std::vector<std::wstring> names;
    if (!ListDeviceNames(names)) {
        setuptext::DebugOutput(L"Machine Connection failed\n");
        return false;
    }
    for (const std::wstring& name : names) {
        setuptext::DebugOutput(name + L"\n");
    }
    return true;
}
