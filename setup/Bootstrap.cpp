/*
 * Finds out which installer version the machine has, runs the medium's redistributable when that
 * version is too old, and passes on a restart request. The constructor settles both facts the
 * other methods work from: a default chosen by the version code, then the version file's value if
 * the registry names a folder and the file parses. Running the redistributable only sets the
 * reboot flag; the stored version is not read again.
 */
#include "Bootstrap.h"

#include "InstallActions.h"
#include "PlatformFacts.h"
#include "SetupText.h"

#include <fstream>
#include <vector>

namespace {

constexpr std::uint32_t Version(std::uint32_t major, std::uint32_t minor) { return major << 16 | minor; }

// The installed version a system of that code has without looking further.
std::uint32_t DefaultVersion(int code) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
        return 0;
    case 3:
        return Version(1, 2);
    case 5:
        return Version(1, 1);
    default:
        return Version(2, 0);
    }
}

bool ReadVersionFile(const std::wstring& path, std::uint32_t& version) {
    // A file that can't be opened yields zero bytes and so counts as no version. At most the first
    // 4096 bytes are looked at.
    std::ifstream in(setuptext::Native(path), std::ios::binary);
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return !text.empty() && CBootstrap::ParseVersion(text, version);
}

}  // namespace

CBootstrap::CBootstrap() : m_versionCode(CInstallActions::GetWindowsVersion()) {
    m_installerVersion = DefaultVersion(m_versionCode);
    // Code 0 keeps its default of 0, with no look at the registry or the file.
    if (m_versionCode == 0) {
        return;
    }
    std::wstring location;
    if (!CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE,
                                        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                                        L"InstallerLocation", location)) {
        return;
    }
    std::uint32_t version = 0;
    if (ReadVersionFile(VersionFilePath(location), version)) {
        m_installerVersion = version;
    }
}

std::wstring CBootstrap::VersionFilePath(const std::wstring& installerLocation) {
    return installerLocation + L"/msiexec.version";
}

bool CBootstrap::ParseVersion(const std::string& text, std::uint32_t& version) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    std::vector<std::uint32_t> parts;
    std::size_t position = 0;
    for (;;) {
        // The min turns npos into the end of the line. A trailing dot, as in "2.", leaves an empty
        // last part, which is refused below.
        const std::size_t end = std::min(line.find('.', position), line.size());
        const std::string part = line.substr(position, end - position);
        // The length and digit tests come before stoul, so it gets one to five digits and can't
        // throw. A fifth part is refused because four are already held.
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(part) > 0xFFFF || parts.size() == 4) {
            return false;
        }
        parts.push_back(static_cast<std::uint32_t>(std::stoul(part)));
        if (end == line.size()) {
            break;
        }
        position = end + 1;
    }
    if (parts.size() < 2) {
        return false;
    }
    // Parts after the second are checked but dropped: "2.0.2600.0" gives 0x00020000.
    version = Version(parts[0], parts[1]);
    return true;
}

void CBootstrap::InstallWindowsInstaller() {
    if ((m_installerVersion >> 16) >= 2) {
        return;
    }
    const std::wstring program = CInstallActions::GetModuleFolder() + L"bin/Msi/2.0/" +
                                 (m_versionCode > 3 ? L"InstMsiW" : L"InstMsiA");
    int exitCode = -1;
    if (CInstallActions::RunCommand({program, L"/c:msiinst /delayreboot"}, true, exitCode) &&
        (exitCode == 0 || exitCode == CInstallActions::ExitRestartRequired)) {
        m_rebootNeeded = true;
    }
}

bool CBootstrap::Reboot() {
    // Codes below 4 request the restart without asking for administrator rights.
    if (m_versionCode < 4) {
        CSystemControl::Get().RequestReboot();
        return true;
    }
    // The right to restart the machine is root's.
    if (!CPlatformFacts::Get().IsAdministrator()) {
        return false;
    }
    CSystemControl::Get().RequestReboot();
    return true;
}
