// unity: alone (file-local names that another source of its target defines too)
// The install actions that ask the system: version code, rights, installer
// lock, device events, folders, the command line, the environment and the
// package step.

#include "InstallActions.h"

#include "DriverInfo.h"
#include "FileOperations.h"
#include "PlatformFacts.h"
#include "RegistryAccess.h"
#include "SetupLock.h"
#include "SetupText.h"

#include "GLO_String.h"
#include "WIN_Encoding.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <optional>

namespace {

std::wstring Trimmed(const std::wstring& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    return glo::ToLower(a, glo::DefaultLocale()) == glo::ToLower(b, glo::DefaultLocale());
}

// A command line as a person would type it: arguments that need it quoted.
std::wstring JoinArguments(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        std::wstring text = setuptext::Wide(argument);
        if (text.empty() || text.find_first_of(L" \t\"'\\$`") != std::wstring::npos) {
            std::wstring quoted = L"\"";
            for (const wchar_t c : text) {
                if (c == L'"' || c == L'\\' || c == L'$' || c == L'`') {
                    quoted += L'\\';
                }
                quoted += c;
            }
            text = quoted + L"\"";
        }
        line += (line.empty() ? L"" : L" ") + text;
    }
    return line;
}

int RunPackageStep(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), setuptext::Wide(CPlatformFacts::Get().GetPackageStepProgram()));
    int exitCode = 0;
    if (!CInstallActions::RunCommand(arguments, true, exitCode)) {
        return 0;
    }
    return exitCode == CInstallActions::ExitRestartRequired ? 2 : 1;
}

const wchar_t* const ResumeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t* const ResumeValue = L"VorlixInstallResume";

}  // namespace

// ------------------------------------------------------ system facts and rights

int CInstallActions::VersionCodeOf(const CSystemVersion& version) {
    if (version.platformId == 1) {  // the 9x family
        return version.minor == 10 ? 2 : version.minor == 90 ? 3 : 1;
    }
    if (version.platformId != 2) {
        return 0;
    }
    if (version.major == 4) {
        return 4;
    }
    if (version.major == 5) {
        if (version.minor == 0) {
            return 5;
        }
        if (version.minor == 1) {
            const std::uint32_t pack = version.servicePackMajor;
            return pack >= 1 && pack <= 3 ? static_cast<int>(6 + pack) : 6;
        }
        if (version.minor == 2) {
            return 10;
        }
    }
    if (version.major == 6 && version.minor == 0) {
        return version.servicePackMajor == 1 ? 12 : 11;
    }
    if (version.major == 6 && version.minor == 1) {
        return 13;
    }
    return 11;
}

int CInstallActions::GetWindowsVersion() { return VersionCodeOf(CPlatformFacts::Get().GetSystemVersion()); }

bool CInstallActions::IsWow64() { return CPlatformFacts::Get().IsWow64Process(); }

bool CInstallActions::IsUserAdmin() { return GetWindowsVersion() < 4 || CPlatformFacts::Get().IsAdministrator(); }

bool CInstallActions::IsInstallerBusy() {
    // Every Setup holds the one Setup lock for its whole run, where only this
    // user (root for everyone) can make or lock it: busy only while another
    // Setup holds it. Once taken it stays this Setup's until it ends, so
    // Setup never finds itself busy.
    return setuplock::Take(std::chrono::milliseconds(0)).outcome != setuplock::Outcome::Held;
}

bool CInstallActions::IsDeviceInstallPending() {
    if (GetWindowsVersion() <= 4) {
        return false;
    }
    return CDeviceEvents::Get().IsInstallPending();
}

bool CInstallActions::IsTestMode() {
    // Only the key's existence counts; its values are never read.
    return setupregistry::KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorlix\\TestModeKey");
}

std::wstring CInstallActions::GetModuleFolder() { return setuptext::Wide(CPlatformFacts::Get().GetModuleFolder()); }

std::wstring CInstallActions::GetSystemFolder() {
    return setuptext::Wide(CPlatformFacts::Get().GetRootPrefix()) + L"/etc";
}

std::wstring CInstallActions::GetSystemDrive() { return setuptext::Wide(CPlatformFacts::Get().GetRootPrefix()); }

std::wstring CInstallActions::GetWindowsFolder() { return ExpandVariable(L"windir"); }

std::wstring CInstallActions::GetMediaRoot() {
    const std::vector<std::string> arguments = CPlatformFacts::Get().GetCommandLine();
    if (arguments.size() < 2 || arguments.back().empty() || arguments.back().back() != '/') {
        return std::wstring();
    }
    struct stat info {};
    if (::stat(arguments.back().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::wstring();
    }
    return setuptext::Wide(arguments.back());
}

std::wstring CInstallActions::GetMediumRoot() {
    // Never the command line's: its last argument may name any folder that
    // ends in "/", a relative one that another user made in the folder
    // Setup was started in (as "TARGETDIR=/opt/Other/" is).
    std::wstring folder = GetModuleFolder();
    if (!folder.empty() && folder.back() != L'/') {
        folder += L'/';
    }
    return folder;
}

namespace {

// The owner that a user namespace of Setup's own (a container's, or
// unshare's) shows for the files of the users it does not map: the
// machine's users, root among them, whom the namespace's root is not; none
// in the machine's own namespace, which maps every user.
std::optional<uid_t> UnmappedOwner() {
    std::ifstream map("/proc/self/uid_map");
    unsigned long long inside = 0;
    unsigned long long outside = 0;
    unsigned long long count = 0;
    if (!(map >> inside >> outside >> count) || (inside == 0 && outside == 0 && count == 0xFFFFFFFFull)) {
        return std::nullopt;
    }
    std::ifstream overflow("/proc/sys/kernel/overflowuid");
    unsigned long long owner = 65534;
    overflow >> owner;
    return static_cast<uid_t>(owner);
}

}  // namespace

std::wstring CInstallActions::MediumProblem(const std::wstring& licenceFolder) {
    if (::geteuid() != 0) {
        return std::wstring();
    }
    std::string folder = setuptext::Native(GetMediumRoot());
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const auto refusal = [](const std::string& path) {
        return L"\"" + setuptext::Wide(path) + L"\" is not root's alone";
    };
    // The folders above the medium's, from the root down: whoever may
    // rename or replace one of them could put another medium in its place.
    // In a user namespace of its own, Setup's root is not the machine's:
    // the machine's folders there (of users it does not map) are as
    // another user's medium is to a plain user's Setup, not judged.
    std::vector<std::string> above;
    for (std::size_t slash = folder.size() > 1 ? folder.rfind('/') : std::string::npos; slash != std::string::npos;
         slash = slash == 0 ? std::string::npos : folder.rfind('/', slash - 1)) {
        above.insert(above.begin(), slash == 0 ? std::string("/") : folder.substr(0, slash));
    }
    const std::optional<uid_t> unmapped = UnmappedOwner();
    for (const std::string& path : above) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return refusal(path);
        }
        if (unmapped && info.st_uid == *unmapped) {
            continue;
        }
        if (info.st_uid != 0 || (setupfiles::OthersMayWrite(path, info, [](gid_t group) { return group == 0; }) &&
                                 (info.st_mode & S_ISVTX) == 0)) {
            return refusal(path);
        }
    }
    // The medium's parts, and Setup's own program: the one that runs, and
    // the one the install browser starts as root for the drivers.
    std::vector<std::string> paths{folder, folder + "/bin", folder + "/bin/" + setupdrivers::ChecksumList,
                                   folder + "/USB_Drivers", folder + "/USB_Drivers/" + setupdrivers::ChecksumList};
    if (const std::optional<std::string> running = setupfiles::ReadLink("/proc/self/exe")) {
        paths.push_back(*running);
    }
    paths.push_back(CPlatformFacts::Get().GetPackageStepProgram());
    const std::string licence = setuptext::Native(licenceFolder);
    if (!licence.empty()) {
        paths.insert(paths.end(), {folder + "/" + licence, folder + "/" + licence + "/EULA.txt"});
    }
    // What is missing is refused where it is read.
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !setupfiles::IsRootsAlone(path)) {
            return refusal(path);
        }
    }
    return std::wstring();
}

std::wstring CInstallActions::MediumRefusal(const std::wstring& licenceFolder) {
    const std::wstring problem = MediumProblem(licenceFolder);
    return problem.empty() ? problem
                           : L"The medium is refused: " + problem +
                                 L". Run as root, Setup installs only from a medium that no other user can change.";
}

// --------------------------------------------------------------- offered queries

std::wstring CInstallActions::GetWindowsVersionText() {
    utsname names{};
    if (::uname(&names) != 0) {
        return std::wstring();
    }
    unsigned major = 0;
    unsigned minor = 0;
    std::sscanf(names.release, "%u.%u", &major, &minor);
    return Trimmed(std::to_wstring(major * 100 + minor) + L" " + Trimmed(setuptext::Wide(names.version)));
}

std::wstring CInstallActions::GetCodePageName() {
    // The code set of the locale the environment names, without changing
    // the program's own locale.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return L"ANSI_X3.4-1968";
    }
    const std::wstring name = Trimmed(setuptext::Wide(::nl_langinfo_l(CODESET, locale)));
    ::freelocale(locale);
    return name;
}

bool CInstallActions::IsCodePage(std::uint32_t codePage) { return codePage == win::UserAnsiCodePage(); }

std::wstring CInstallActions::ExpandVariable(const std::wstring& name) {
    const std::wstring input = name.find(L'%') == std::wstring::npos ? L"%" + name + L"%" : name;
    std::wstring output;
    std::size_t position = 0;
    while (position < input.size()) {
        const std::size_t open = input.find(L'%', position);
        const std::size_t close = open == std::wstring::npos ? open : input.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            output += input.substr(position);
            break;
        }
        output += input.substr(position, open - position);
        const std::wstring variable = input.substr(open + 1, close - open - 1);
        const char* value = variable.empty() ? nullptr : std::getenv(setuptext::Native(variable).c_str());
        if (value != nullptr) {
            output += setuptext::Wide(value);
            position = close + 1;
        } else {
            // An unknown name stays as written; its closing "%" may open the next.
            output += input.substr(open, close - open);
            position = close;
        }
    }
    constexpr std::size_t capacity = 32767;
    if (output.empty() || output.size() >= capacity || EqualNoCase(output, input)) {
        return std::wstring();
    }
    return Trimmed(output);
}

bool CInstallActions::GetCurrentUserName(std::wstring& name, std::wstring& domain) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    utsname names{};
    if (found == nullptr || ::uname(&names) != 0) {
        return false;
    }
    name = setuptext::Wide(entry.pw_name);
    domain = setuptext::Wide(names.nodename);
    return true;
}

bool CInstallActions::IsNetworkInstall() {
    if (setupregistry::KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorlix\\Chartbay (Network)")) {
        return true;
    }
    std::wstring folder;
    if (!ReadRegString(HKEY_LOCAL_MACHINE, L"Software\\Vorlix\\Chartbay\\Products", L"InstallDir", folder)) {
        return false;
    }
    folder = glo::ToLower(folder, glo::DefaultLocale());
    return folder.starts_with(L"//vorlix-dist/") || folder.starts_with(L"//vorlix-build/");
}

bool CInstallActions::SetResumeEntry() {
    const std::wstring line = JoinArguments(CPlatformFacts::Get().GetCommandLine());
    // The run-once key belongs to the system: made when it is missing.
    if (!setupregistry::CreateKey(HKEY_LOCAL_MACHINE, ResumeKey)) {
        return false;
    }
    return WriteRegString(HKEY_LOCAL_MACHINE, ResumeKey, ResumeValue, line);
}

bool CInstallActions::ClearResumeEntry() { return WriteRegString(HKEY_LOCAL_MACHINE, ResumeKey, ResumeValue, L""); }

int CInstallActions::InstallPackage(const std::wstring& package, const std::vector<std::wstring>& properties,
                                    bool quiet) {
    std::vector<std::wstring> arguments{L"--install", package};
    if (quiet) {
        arguments.emplace_back(L"--quiet");
    }
    arguments.insert(arguments.end(), properties.begin(), properties.end());
    return RunPackageStep(arguments);
}

int CInstallActions::RemovePackage(const std::wstring& package, bool quiet) {
    std::vector<std::wstring> arguments{L"--uninstall", package};
    if (quiet) {
        arguments.emplace_back(L"--quiet");
    }
    return RunPackageStep(arguments);
}

std::vector<std::string> CInstallActions::ToNarrowList(std::vector<std::wstring>& source) {
    std::vector<std::string> result;
    for (const std::wstring& text : source) {
        result.push_back(ToNarrow(text));
    }
    source.clear();
    return result;
}

std::vector<std::wstring> CInstallActions::ToWideList(std::vector<std::wstring>& source) {
    std::vector<std::wstring> result = std::move(source);
    source.clear();
    return result;
}

std::string CInstallActions::ToNarrow(const std::wstring& text) {
    try {
        return glo::WideToNarrow(text, win::UserAnsiCodePage());
    } catch (const std::exception&) {
        return setuptext::Native(text);
    }
}
