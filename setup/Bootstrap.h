#pragma once
// Makes sure the package step is new enough before the install pages run the
// Skyferry package, and restarts the machine when an installation asked for
// it. The package step here is Setup's own, version 2.0, so on Linux nothing
// runs; an older version (named by the version file at "InstallerLocation")
// has the medium's redistributable run, bin/Msi/2.0/InstMsiW (or InstMsiA on
// the 9x codes) with "/c:msiinst /delayreboot".

#include <cstdint>
#include <string>

class CBootstrap {
public:
    // Reads the version code and the installed version at once.
    CBootstrap();
    virtual ~CBootstrap() = default;
    CBootstrap(const CBootstrap&) = delete;
    CBootstrap& operator=(const CBootstrap&) = delete;

    // Runs the redistributable when the major version is below 2; a run that
    // ended with 0 or a restart request sets the reboot flag.
    void InstallWindowsInstaller();
    bool IsRebootNeeded() const { return m_rebootNeeded; }
    // Asks the system to restart (never on a test's system control); false,
    // and no request, without the right to restart the machine.
    bool Reboot();

    int GetVersionCode() const { return m_versionCode; }
    // Major version in the high 16 bits, minor in the low 16.
    std::uint32_t GetInstallerVersion() const { return m_installerVersion; }

    // The version file of an installer folder; its first line holds the
    // version ("2.0" or "2.0.2600.0").
    static std::wstring VersionFilePath(const std::wstring& installerLocation);
    // The major and minor version of such a file's text; false when the first
    // line is no version.
    static bool ParseVersion(const std::string& text, std::uint32_t& version);

private:
    int m_versionCode = 0;
    std::uint32_t m_installerVersion = 0;
    bool m_rebootNeeded = false;
};
