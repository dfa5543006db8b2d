#pragma once
// Setup's library of system operations. Every operation is static and reports
// by its result (a boolean, an empty text, a zero), never by an exception.
//
// Linux stands in for the system the operations were made for: the version
// code comes from the platform facts (PlatformFacts.h, 13 unless a test says
// otherwise), an administrator is root, a busy installer is a held lock file,
// programs are started by argument vectors and, from version code 11 on, as
// the user at the desktop; registry keys live in the registry store of the
// WIN module, whose machine hive is one file for every key.

#include "WIN_Handle.h"

#include <cstdint>
#include <string>
#include <vector>

struct CSystemVersion;
struct CDriverFileEntry;

// The predefined registry roots. Only HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE hold keys here; under the others no key exists.
enum RegRootKey : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_PERFORMANCE_DATA = 0x80000004u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

// Drive types.
enum DriveType : unsigned {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

class CInstallActions {
public:
    CInstallActions() = delete;

    // An installer's "restart required" (3010) as a process reports it: exit
    // statuses are eight bits, so the code arrives as its low byte.
    static constexpr int ExitRestartRequired = 3010 & 0xFF;

    // ------------------------------------------------ system facts and rights

    // The version code 0 to 13 of the system version; callers compare codes
    // with < and >, so their order is part of the interface.
    static int GetWindowsVersion();
    static int VersionCodeOf(const CSystemVersion& version);
    static bool IsWow64();
    // Root, or any user on the codes below 4.
    static bool IsUserAdmin();
    // True when another Setup holds the one Setup lock (SetupLock.h), or the
    // lock cannot be had. From the first look on this Setup holds it for the
    // rest of its run (the install browser from its start), so it never finds
    // itself busy.
    static bool IsInstallerBusy();
    static bool IsDeviceInstallPending();
    // The registry key HKEY_LOCAL_MACHINE "SOFTWARE\Vorlix\TestModeKey" exists.
    static bool IsTestMode();

    // Setup's folder, ending in "/".
    static std::wstring GetModuleFolder();
    // The system's configuration folder (the root prefix and "/etc").
    static std::wstring GetSystemFolder();
    // The root the system's folders hang from: the root prefix, empty on a
    // real system, so that GetSystemDrive() + "/var/lib/..." is a system path.
    static std::wstring GetSystemDrive();
    // The expansion of the variable "windir": empty unless it is set.
    static std::wstring GetWindowsFolder();
    // The last argument of Setup's command line when it is an existing
    // folder written with a final "/"; else empty. Offered: no medium is
    // taken from it (see GetMediumRoot).
    static std::wstring GetMediaRoot();
    // The root of the medium Setup works from, ending in "/": the folder
    // Setup runs from, always, whatever its command line names.
    static std::wstring GetMediumRoot();
    // Why Setup run as root does not trust its medium ("\"PATH\" is not
    // root's alone"): Setup's own program (the one running, and the one the
    // install browser starts for the drivers), the medium's folder or a
    // folder above it, its bin/ or the package's checksum list there, its
    // USB_Drivers/ or their checksum list, or the licence folder given (a
    // name in the medium's folder) or its EULA.txt may be changed by another
    // user, who could put his program, package, rules, language library or
    // licence there for root to run, install or show. A folder above the
    // medium may be open to others where it is sticky (as /tmp is): nobody
    // else can take the medium's folder away or swap it there. Empty when
    // only root can change them, and for any other user.
    static std::wstring MediumProblem(const std::wstring& licenceFolder = std::wstring());
    // The same as Setup says it where it refuses to go on; empty when the
    // medium is trusted.
    static std::wstring MediumRefusal(const std::wstring& licenceFolder = std::wstring());

    // --------------------------------------------------------------- registry
    //
    // Values live under existing keys: a missing key is never created. Reads
    // open the key read-only, so a user who may not write a key still reads it.

    // At most 300 bytes of UTF-16 with the terminator (149 characters).
    static bool ReadRegString(RegRootKey root, const std::wstring& key, const std::wstring& name, std::wstring& text);
    static bool WriteRegString(RegRootKey root, const std::wstring& key, const std::wstring& name,
                               const std::wstring& text);
    static bool ReadRegDword(RegRootKey root, const std::wstring& key, const std::wstring& name,
                             std::uint32_t& value);
    static bool WriteRegDword(RegRootKey root, const std::wstring& key, const std::wstring& name,
                              std::uint32_t value);
    static bool WriteRegBytes(RegRootKey root, const std::wstring& key, const std::wstring& name,
                              const std::uint8_t* bytes, std::uint32_t length);
    // Deletes the path's last key with everything below it; true also when it
    // was not there, false when the path has no "\" or its parent cannot be
    // opened for writing.
    static bool DeleteRegKeyTree(RegRootKey root, const std::wstring& path);

    // Creates a key that everyone reads and only root changes. On the machine
    // hive that needs root: a new key leaves the hive's folder root:root 0755
    // and its file root:root 0644 (the store keeps one file per hive, so the
    // protection is the whole hive's). A key that exists is left as it is.
    // Under HKEY_CURRENT_USER the key is created in the user's private hive,
    // whose modes stay as they are.
    static bool CreateProtectedKey(RegRootKey root, const std::wstring& path);
    // Gives a key (and, with recurse, all keys below it) full control for
    // root and the named account, or, without an account, read access for
    // everyone. False only when the account is unknown or the protection
    // cannot be described; keys that do not open are passed over.
    static bool ProtectKeyTree(RegRootKey root, const std::wstring& path, bool recurse,
                               const std::wstring* account);
    // Appends the paths of the key's sub-keys ("path\name", narrow in the ANSI
    // code page), each parent before its children with recurse. False for a
    // root other than the five predefined ones; true with nothing added when
    // the key does not open.
    static bool EnumSubKeys(RegRootKey root, const std::wstring& path, bool recurse, std::vector<std::string>& keys);

    // ------------------------------------------------------------- programs

    // Starts a program from its argument vector (the program's path, or a
    // name looked up in PATH, first), never through a shell. From version code
    // 11 on it runs as the desktop user (RunAsScheduledTask). With wait it
    // returns after the program ended, its exit status in exitCode (written
    // only then). True when the program was started.
    static bool RunCommand(const std::vector<std::wstring>& arguments, bool wait, int& exitCode);
    static bool RunCommand(const std::vector<std::wstring>& arguments, bool wait);
    // Opens a file or address with the desktop's handler (xdg-open), as the
    // desktop user, without waiting; true when the handler was started.
    static bool OpenDocument(const std::wstring& pathOrAddress);
    // Waits until the descriptor becomes readable (a process descriptor: the
    // process ended) while the application's event loop keeps running;
    // keyboard and mouse input that arrives meanwhile is dropped. False when
    // the wait itself fails.
    static bool WaitWithMessages(const win::Waitable_t& handle);
    // Runs pending events and idle work during a long step, at most every
    // 500 ms. A quit request met here is posted again once, for the main loop.
    static void PumpMessages();
    // Ends the running program of that executable file name (compared without
    // case) that belongs to the desktop user: SIGTERM, up to 5 s, then
    // SIGKILL. True when it ended.
    static bool CloseProgram(const std::wstring& executableName);

    // ------------------------------------------------------- offered queries

    // "<major×100+minor> <version text>" of the running kernel.
    static std::wstring GetWindowsVersionText();
    // The name of the locale's code set, e.g. "UTF-8".
    static std::wstring GetCodePageName();
    static bool IsCodePage(std::uint32_t codePage);
    // The name wrapped in "%" when it holds none, with every %VARIABLE% of the
    // environment replaced; empty when nothing changed or the result is empty.
    static std::wstring ExpandVariable(const std::wstring& name);
    // The account name and the host of the effective user.
    static bool GetCurrentUserName(std::wstring& name, std::wstring& domain);
    static bool IsNetworkInstall();

    // The resume entry "VorlixInstallResume" under HKEY_LOCAL_MACHINE
    // "Software\Microsoft\Windows\CurrentVersion\RunOnce": Setup's command
    // line. Nothing reads it at a Linux start; it is kept for its readers.
    static bool SetResumeEntry();
    static bool ClearResumeEntry();

    // Installs or removes the package through the package step (Setup run as
    // a child: --install or --uninstall, the package, --quiet, then one
    // argument per property "NAME=value"): 0 when it did not start, 2 when it
    // asked for a restart, 1 for any other end.
    static int InstallPackage(const std::wstring& package, const std::vector<std::wstring>& properties, bool quiet);
    static int RemovePackage(const std::wstring& package, bool quiet);

    // Lists of wide texts into lists of narrow (ANSI code page) or wide
    // standard strings; the source list is emptied.
    static std::vector<std::string> ToNarrowList(std::vector<std::wstring>& source);
    static std::vector<std::wstring> ToWideList(std::vector<std::wstring>& source);
    static std::string ToNarrow(const std::wstring& text);
    static std::wstring ToWide(const std::wstring& text) { return text; }

    // ------------------------------------------------- files, folders, drives

    // Copies the files matching the pattern ("*.*" or empty: all) from the
    // source folder into the destination folder, made with its parents when
    // missing; existing files are replaced, folders copied with their content.
    static bool CopyFiles(const std::wstring& source, const std::wstring& destination, const std::wstring& pattern);
    // Megabytes (of 1,048,576 bytes) available on the file system of the path;
    // 0 on failure.
    static std::uint64_t GetFreeMegabytes(const std::wstring& path);
    // Appends the mount points of the mount table in its order, each ending
    // in "/"; the count of the list.
    static std::size_t GetDriveRoots(std::vector<std::wstring>& roots);
    static unsigned GetDriveType(const std::wstring& root);

    // Offered operations.
    // One bit per drive root, in the order of GetDriveRoots (up to 32).
    static std::uint32_t GetDriveMask();
    static bool FindFixedDriveWithSpace(double megabytes, std::wstring& root);
    // The number of files; their total size and, when a list is given, their
    // paths. Folders whose names begin with a dot are not entered, links
    // never followed.
    static std::size_t ListFiles(const std::wstring& folder, bool recurse, std::int64_t& totalSize,
                                 std::vector<std::wstring>* list);
    static std::size_t ListFolders(const std::wstring& folder, std::vector<std::wstring>& list);
    static bool SumFileSizes(const std::vector<std::wstring>& paths, double& megabytes);
    // Megabytes left on the destination's file system after copying the
    // source folder (or the one named file of it) there: error 0, or -30 and
    // -1 when the named file does not exist.
    static double GetSpaceAfterCopy(const std::wstring& source, const std::wstring& destination, int& error,
                                    const std::wstring& fileName);
    // Sets the file's times to now; true when that worked.
    static bool TouchFile(const std::wstring& path);
    static bool GetVolumeInfo(const std::wstring& root, std::wstring& volumeName, std::uint32_t& serialNumber,
                              std::uint32_t& maxComponentLength, std::uint32_t& flags, std::wstring& fileSystem);
    static std::wstring FormatBits(std::uint32_t value, int groupSize);
    static std::wstring DriveTypeName(unsigned type);
    static std::wstring FileSystemFlagNames(std::uint32_t flags, const std::wstring& separator);
    static bool CompareLength(const std::wstring& first, const std::wstring& second);

    // ------------------------------------------------------------ USB drivers
    //
    // The drivers are udev rules (DriverInfo.h). In test mode the checks and
    // installs ask a Yes/No question instead (QuestionBox.h).

    // True when the system's rules and the local copy hold every driver of
    // the medium in at least the medium's version.
    static bool AreDriversCurrent(int kind);
    static bool AreAviationDriversCurrent();
    static bool AreGpsDriversCurrent();
    // Kind 1: the GPS rule is installed or a GPS unit is present; other kinds: false.
    static bool HasDriverInterface(int kind);
    static bool HasAviationDriverInterface();
    static bool HasGpsDriverInterface();
    static bool IsGpsUnitPresent();
    static bool IsAviationProgrammerPresent();
    // Sets the reinstall switch (1: replay the add events of the devices of
    // every installed rule, plugged in or not); false below version code 5.
    static bool InstallGpsDrivers(int reinstallSwitch);
    static bool InstallAviationDrivers();
    // Refreshes the local copy from the medium when it is missing, older or
    // of a lower version, then installs every driver that is no downgrade of
    // the system's; true when all of them were installed.
    static bool InstallDrivers(int kind);
    // Installs one local copy's rule, checked against the medium's checksum
    // list, as the system's rule (a new file renamed over the old), and has
    // udev reload its rules and replay the devices of its ids.
    static bool ReinstallDriver(const CDriverFileEntry& entry);
    // The system rules this process has installed since the last call, and
    // forgets them (the progress page records them for the uninstall).
    static std::vector<std::string> TakeInstalledRules();
    // The medium's rules files that the last InstallDrivers could not
    // install, by their paths.
    static std::vector<std::wstring> FailedRules();
    // Why the last InstallDrivers could not make its local copy's folder
    // ("the folder \"...\" is not root's alone"), or refused the medium
    // (MediumProblem); empty when neither.
    static std::wstring LocalDriverFolderProblem();
    // The uninstall of the drivers: removes each system rule that is still
    // the local copy's rule byte for byte (one changed since is the user's),
    // then the local copy and its folders, and has udev reload its rules when
    // a rule went; true when there was a local copy.
    static bool RemoveDrivers();
    // Removes the other rules files of the system folder whose first line is
    // exactly the driver's header; true when the last removal worked.
    static bool RemoveOemInfCopies(const CDriverFileEntry& entry);
    // The USB devices of the system, by their product names, to the
    // diagnostics; ListDeviceNames gives them to the caller.
    static bool ListDevices();
    static bool ListDeviceNames(std::vector<std::wstring>& names);
};

// Runs a program as the user at the desktop rather than with Setup's rights:
// as root, in a child that takes the desktop user's groups, group and user
// (from SUDO_UID or PKEXEC_UID) and checks them before it executes the
// program; otherwise a plain start. With wait the call returns when the
// program ended, its exit status in exitCode. True when it was started.
bool RunAsScheduledTask(const std::vector<std::wstring>& arguments, bool wait, int& exitCode);
