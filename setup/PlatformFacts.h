#pragma once
// What Setup learns of the system it runs on, behind small classes that a test
// replaces: the system version (from which the version code comes), rights,
// Setup's own command line and folder, the places of the system files it
// reads, the device event queue and the restart of the machine.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The platform, version and service pack that the version code is computed
// from. Platform ids: 0 Win32s, 1 the 9x family, 2 NT.
struct CSystemVersion {
    std::uint32_t platformId = 2;
    std::uint32_t major = 6;
    std::uint32_t minor = 1;
    std::uint32_t servicePackMajor = 0;
};

class CPlatformFacts {
public:
    virtual ~CPlatformFacts() = default;

    // Linux counts as NT 6.1 without service pack: version code 13.
    virtual CSystemVersion GetSystemVersion() const;
    // Setup is never a 32-bit program on a 64-bit system here.
    virtual bool IsWow64Process() const { return false; }
    // Administrator: the effective user is root.
    virtual bool IsAdministrator() const;
    // The one Setup lock (SetupLock.h), where no other user can make, link or
    // lock it: for root "/run/vorlix-install.lock" (/run is root's alone;
    // /run/lock is open to everyone), with a root prefix in the prefix's
    // folder itself; for a user "vorlix-install.lock" beside the user's
    // registry hive (in the folder of the HKEY_CURRENT_USER hive file), where
    // every Setup of the user meets whatever its runtime or temporary
    // folder. Empty when none can be had.
    virtual std::string GetInstallerLockPath() const;
    // The user whose login session Setup runs in (/proc/self/loginuid, which
    // only the login itself sets): none when no login set it.
    virtual std::optional<uid_t> GetLoginUser() const;
    // Setup's arguments, the program first (/proc/self/cmdline).
    virtual std::vector<std::string> GetCommandLine() const;
    // Setup's folder, ending in "/" (the folder of /proc/self/exe).
    virtual std::string GetModuleFolder() const;
    // Prefix before /etc, /var/lib ... so that a test can install
    // system-wide into a folder of its own; empty on a real system.
    virtual std::string GetRootPrefix() const { return std::string(); }
    // The mount table and the sysfs root that drives are found from.
    virtual std::string GetMountsFile() const { return "/proc/self/mounts"; }
    virtual std::string GetSysfsRoot() const { return "/sys"; }
    // The program that installs and removes the Skyferry package: Setup itself.
    virtual std::string GetPackageStepProgram() const;

    // The facts in use; the system's own until a test replaces them.
    static const CPlatformFacts& Get();
    // Installs other facts (null: the system's own again) and returns the
    // previous ones.
    static std::unique_ptr<CPlatformFacts> Replace(std::unique_ptr<CPlatformFacts> facts);
};

// The device manager's event queue: whether devices are still being set up.
class CDeviceEvents {
public:
    virtual ~CDeviceEvents() = default;
    // "udevadm settle --timeout=0" ending with anything but 0 means events are
    // still queued; a system without udevadm has nothing pending.
    virtual bool IsInstallPending() const;

    static const CDeviceEvents& Get();
    static std::unique_ptr<CDeviceEvents> Replace(std::unique_ptr<CDeviceEvents> events);
};

// Restarting the machine.
class CSystemControl {
public:
    virtual ~CSystemControl() = default;
    // "systemctl reboot"; true when the request was accepted.
    virtual bool RequestReboot() const;

    static const CSystemControl& Get();
    static std::unique_ptr<CSystemControl> Replace(std::unique_ptr<CSystemControl> control);
};
