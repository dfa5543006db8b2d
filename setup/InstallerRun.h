#pragma once
// The installer engine's parts (private to InstallerEngine*.cpp): one
// install or re-install as a transaction (CInstallRun), the manifest that
// records what an install made, and the steps the run and the uninstall
// share. Each part lives in a file of its own, with the rule it keeps
// written at its top:
//
//   InstallerEngine.cpp    the run's order and its rollback; the uninstall
//   InstallerPackage.cpp   the package and what vouches for it
//   InstallerManifest.cpp  the manifest, and which one is obeyed
//   InstallerFolders.cpp   the folders of an install, whose they must be
//   InstallerFiles.cpp     placing, keeping and removing files
//   InstallerRegistry.cpp  the registry values of an install
//   InstallerRoom.cpp      the room an install needs, counted first

#include "InstallerEngine.h"
#include "PackageArchive.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace installrun {

constexpr std::size_t ReportStep = 1u << 20;  // progress is reported per MiB written
constexpr std::size_t LargestManifest = 16u << 20;
constexpr std::size_t LargestPackageList = 16u << 20;

// Where the registered install's manifest is and what it hashes to, beside
// the install folder's value: only that manifest is obeyed.
inline const wchar_t* const ManifestPathValue = L"SKYFRYManifest";
inline const wchar_t* const ManifestHashValue = L"SKYFRYManifestSha256";
// The registry's record of an install: the manifest text of what its last
// run made or was about to make, written before that run's first write. It
// outlasts a damaged manifest and a run killed before it was registered, so
// that the next install and the uninstall still know which folders, keys and
// files are Setup's.
inline const wchar_t* const RecordValue = L"SKYFRYMade";

constexpr char PackageIcon[] = "Skyferry/skyferry.png";

std::string Sha256(std::string_view bytes);
std::wstring ClockText();

// -------------------------------------------------- InstallerPackage.cpp

// The mode a file of the package is installed with, whatever the package's
// header says: a program 0755, any other file 0644. Which files are
// programs Setup knows from the build that made it and its medium, never
// from a package's headers, which the medium's list does not vouch for: a
// copy of the genuine package whose headers close its program, or open a
// text to execution, installs as the genuine one does. No file is writable
// by anyone but its owner, so that a copy whose headers open its program
// to all cannot let one user rewrite what another one, or everyone, runs.
bool IsPackageProgram(const std::string& path);
mode_t InstalledMode(const CPackageEntry& entry);

// ------------------------------------------------- InstallerManifest.cpp

bool HasControlCharacter(const std::string& text);
std::string ShareFolder();
std::string DesktopEntryPath();
std::string IconPath();
bool IsPlainAbsolutePath(const std::string& path);
bool IsBelow(const std::string& path, const std::string& folder);

struct Manifest {
    std::string package;
    std::string target;
    std::vector<std::string> folders;  // made by the install, parents first
    std::vector<std::string> keys;     // registry keys made for the install
    std::string hive;                  // the registry's hive file, when the install made it
    std::string registry;              // the hive file of the registry that registers it
    struct File {
        std::uint64_t size = 0;
        std::string sha256;
        std::string path;
    };
    std::vector<File> files;
    std::vector<File> rules;  // udev rules installed after the package step

    std::string Text() const;
    // False for a record Setup did not write: another first line, a file
    // or rule without its size, hash and path, an install folder that is
    // not a plain absolute path without control characters.
    bool Parse(const std::string& bytes);
    bool IsOwnFile(const std::string& path) const;
    bool IsOwnFolder(const std::string& path) const;
};

bool IsOneOf(const std::string& path, const std::vector<Manifest::File>& versions);
bool IsAsRecorded(const Manifest::File& file);
std::vector<Manifest::File> VersionsOf(const std::string& path, std::initializer_list<const Manifest*> records);

enum class Registered { None, Damaged, Checked };
Registered ReadRegisteredManifest(Manifest& manifest, std::wstring& folder);
// The manifest in an install folder that no registration names (none, or
// a damaged one, when there is no such file or it names another folder).
std::optional<Manifest> ReadPlacedManifest(const std::string& target);
// Whether an install whose registration is lost is this registry's to take
// over: its manifest names this registry, or, with `orGone`, a registry
// whose hive is gone. Another registry that is still there keeps it.
bool IsLeftByLostRegistry(const Manifest& placed, bool orGone);
bool RegisterManifest(RegRootKey hive, const std::string& path, const std::string& text);
bool IsOwnRulePath(const std::string& path);
std::optional<Manifest> ReadRecord(RegRootKey hive);

// ---------------------------------------------------- InstallerFiles.cpp

std::string ExecArgument(const std::string& argument);
std::string ExecValue(const std::string& program);
std::string StringValue(const std::string& text);
std::string KeepBeside(const std::string& path);

// What runs of Setup that were killed left beside the files of an install
// folder. No other run works there meanwhile: every Setup holds the one
// Setup lock (SetupLock.h) for its whole run, and root's and a user's
// install folders are never the same (each must be its owner's alone). The
// install folder itself is never locked: anyone may open it, so a lock on it
// would let another user hold Setup up.
class CFolderHold {
public:
    void Take(const std::string& folder, const std::vector<std::string>& files);

private:
    bool m_taken = false;
};

// What an uninstall leaves of an install: files of the user's (changed
// since Setup wrote them), each with the name it is kept under (empty: in
// its place), and files that could not be removed, each with its errno.
struct Leftovers {
    std::vector<std::pair<std::string, std::string>> kept;
    std::vector<std::pair<std::string, int>> stuck;
};

void RemoveRecordedRules(const std::vector<Manifest::File>& rules, Leftovers& left);
void RemoveOwnFiles(const Manifest& manifest, const Manifest* record, Leftovers& left);
bool RemovePlacedManifest(const Manifest& manifest);
void RemoveLeftBesideRecorded(const Manifest& record);
void TakeBackRecorded(const Manifest& record);

// -------------------------------------------------- InstallerFolders.cpp

// The test build only (SETUP_TEST_PAUSES; elsewhere it does nothing): Setup
// waits here until the FIFO that the variable names has been opened and
// closed again, so that a test meets that moment of a run every time and
// does there what it tries (another user's folder made on the way, a stop
// sent).
void PauseForTest(const char* variable);
bool IsRootsOwnFolder(int fd, const struct stat& info);
bool IsUsersOwnFolder(int fd, const struct stat& info);
bool KeepsOthersOut(int fd, const struct stat& info);
bool IsSystemWide();
// Whether a folder of an install (the install folder, or one in it) is this
// Setup's to use: root's alone for everyone, else the user's own alone;
// judged through what is opened (the folder itself, never a link).
bool IsOwnInstallFolder(const std::string& folder);
void RemoveEmptyFolders(const Manifest& manifest);

// ------------------------------------------------- InstallerRegistry.cpp

bool DeleteOwnValues(RegRootKey hive, const std::wstring& path, const std::vector<std::wstring>& ours, bool madeKey);
bool Deregister(RegRootKey hive, const std::wstring& folder);
void ForgetHive(RegRootKey hive, const Manifest& manifest);
std::optional<std::wstring> ReadValue(RegRootKey hive, const std::wstring& key, const std::wstring& name);
void DeleteMadeKeys(RegRootKey hive, std::vector<std::string> keys);

// ----------------------------------------------------- InstallerRoom.cpp

std::string ExistingFolderOf(std::string path);

// --------------------------------------------------- InstallerEngine.cpp

std::wstring DamagedRecordText(const std::wstring& folder);
std::wstring RegistryFailureText(RegRootKey hive, const std::wstring& folder);

// One install or re-install as a transaction: every step writes beside what
// is there, and only when all of it is written are the files put in place
// and the product registered; a failure at any step (or a cancel) takes all
// of it back.
class CInstallRun {
public:
    CInstallRun(const CPackageInstaller& engine, const CPackageInstaller::Request& request);

    unsigned Run();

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

    // InstallerEngine.cpp
    int Send(unsigned type, const std::wstring& text) const { return m_engine.Send(type, text); }
    bool Fail(const std::wstring& message, unsigned code);
    bool FailWrite(const std::string& path, int error);
    bool Cancel();
    bool Progress(std::size_t bytes) const;
    unsigned End(unsigned code);
    void Begin();
    bool CheckTarget();
    bool ReadPrevious();
    unsigned RollBack();

    // InstallerPackage.cpp
    bool OpenPackage();
    static bool IsAsInstalled(const std::string& path, const CPackageEntry& entry, const std::string& sha256);

    // InstallerFolders.cpp
    bool CheckFolders();
    bool WalkToFolder(const std::string& folder, bool make);
    bool RefuseFolder(const std::string& folder);
    std::set<std::string> NewFolders() const;
    bool MakeFolder(const std::string& path, bool followLinks = false);
    bool MakeFoldersOf(const std::string& path, std::size_t from, bool followLinks);
    bool MakeInstallFolders();

    // InstallerFiles.cpp
    std::vector<std::string> OwnFiles() const;
    bool WriteBeside(const std::string& path, std::string_view bytes, const std::string& sha256, mode_t mode,
                     const struct timespec* times, bool reportProgress);
    bool WriteFiles();
    std::vector<std::pair<std::string, std::string>> Shortcuts() const;
    bool WriteShortcuts();
    bool WriteManifest();
    std::string ManifestPath() const { return m_target + "/" + CPackageInstaller::ManifestName; }
    bool PlaceFiles();
    bool IsUsersFile(const Written& file) const;
    void RecordOldFiles();
    void ForgetOldFiles();
    void DropBackups();

    // InstallerRegistry.cpp
    void SaveValues();
    void RestoreValues();
    bool WriteRecord();
    bool Register();

    // InstallerRoom.cpp
    bool CheckRoom();

    const CPackageInstaller& m_engine;
    const CPackageInstaller::Request& m_request;
    std::string m_target;
    const RegRootKey m_hive;
    std::optional<CPackageArchive> m_archive;
    std::optional<Manifest> m_previous;
    bool m_adopted = false;  // m_previous is an install whose registry lost it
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
    std::vector<Manifest::File> m_dropped;  // files of an earlier package that this one no longer carries
    CFolderHold m_hold;
    unsigned m_code = ERROR_INSTALL_FAILURE;
};

}  // namespace installrun
