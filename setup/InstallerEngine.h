#pragma once
// Setup's package step behind the interface of an installer engine: the pages
// switch the engine's own interface off, hand it a handler for its messages
// and run an install or re-install, as with a system installer. The messages
// keep that installer's forms (a kind in the high byte of the type, fields
// "1: a 2: b ..." in progress and common-data texts), so the progress page's
// handler reads them as they stand.
//
// CPackageInstaller is the engine: it installs the Skyferry package (a ustar
// archive, PackageArchive.h, vouched for file by file by the checksum list
// of the medium Setup runs from) into the install folder, writes a manifest of what it
// wrote and registers the product with the manifest's place and hash;
// RemoveProduct takes all of it away again by that manifest. An install
// either completes or leaves everything as it found it. A file at one of its
// places that is neither the package's nor a version of it that Setup
// recorded there (the user's, changed or own) is kept beside its place as
// "<name>.changed" (then "-2" ...) and named in a warning; a repair puts
// back each file's mode and, installed for everyone, root's ownership too.

#include "InstallActions.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Message kinds (the high byte of a message type).
enum InstallMessage : unsigned {
    INSTALLMESSAGE_FATALEXIT = 0x00000000u,
    INSTALLMESSAGE_ERROR = 0x01000000u,
    INSTALLMESSAGE_WARNING = 0x02000000u,
    INSTALLMESSAGE_USER = 0x03000000u,
    INSTALLMESSAGE_INFO = 0x04000000u,
    INSTALLMESSAGE_FILESINUSE = 0x05000000u,
    INSTALLMESSAGE_RESOLVESOURCE = 0x06000000u,
    INSTALLMESSAGE_OUTOFDISKSPACE = 0x07000000u,
    INSTALLMESSAGE_ACTIONSTART = 0x08000000u,
    INSTALLMESSAGE_ACTIONDATA = 0x09000000u,
    INSTALLMESSAGE_PROGRESS = 0x0A000000u,
    INSTALLMESSAGE_COMMONDATA = 0x0B000000u,
    INSTALLMESSAGE_INITIALIZE = 0x0C000000u,
    INSTALLMESSAGE_TERMINATE = 0x0D000000u,
    INSTALLMESSAGE_SHOWDIALOG = 0x0E000000u,
};

// User-interface levels.
enum : unsigned { INSTALLUILEVEL_NONE = 2u, INSTALLUILEVEL_SOURCERESONLY = 0x100u };
// Re-install modes: rewrite a file that is missing or differs.
enum : unsigned { REINSTALLMODE_FILEEQUALVERSION = 8u };

// Results.
enum : unsigned {
    ERROR_SUCCESS = 0u,
    ERROR_ACCESS_DENIED = 5u,  // the install folder is refused
    ERROR_DISK_FULL = 112u,    // no room for the program
    ERROR_REGISTRY_IO_FAILED = 1016u,  // the registry cannot be written
    ERROR_INSTALL_USEREXIT = 1602u,
    ERROR_INSTALL_FAILURE = 1603u,
    ERROR_UNKNOWN_PRODUCT = 1605u,
    ERROR_BAD_CONFIGURATION = 1610u,  // the registered install's record is damaged
    ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619u,
    ERROR_PRODUCT_VERSION = 1638u,  // installed already, in another folder
    ERROR_SUCCESS_REBOOT_INITIATED = 1641u,
    ERROR_SUCCESS_REBOOT_REQUIRED = 3010u,
};

// Message box answers and flags the handler uses.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
constexpr unsigned MB_OK = 0x0u;
constexpr unsigned MB_ICONERROR = 0x10u;

// The handler: the message type with its flags and the text; the answer is a
// message box result, 0 for "not handled", IDCANCEL to stop the installation.
using InstallUiHandler = int (*)(void* context, unsigned messageType, const wchar_t* message);

// The registry keys and values of the product.
namespace installkeys {
inline const wchar_t* const ProductKey = L"Software\\Vorlix\\Skyferry";
inline const wchar_t* const UpdaterKey = L"Software\\Vorlix\\Refreshly";
inline const wchar_t* const SoftwareKey = L"Software";
inline const wchar_t* const MakerKey = L"Software\\Vorlix";
inline const wchar_t* const InstalledKey = L"SOFTWARE\\Vorlix\\Installed";
inline const wchar_t* const InstallDirValue = L"InstallDir";
inline const wchar_t* const InstalledValue = L"SKYFRY";
// The hive of the install: the machine's for root, else the user's own.
RegRootKey InstallHive();
// The default install folder: the root prefix and /opt/Vorlix for root, else
// $XDG_DATA_HOME/Vorlix (~/.local/share/Vorlix).
std::wstring DefaultInstallDir();
}  // namespace installkeys

class CInstallerEngine {
public:
    using Properties = std::vector<std::pair<std::wstring, std::wstring>>;

    virtual ~CInstallerEngine() = default;
    virtual unsigned SetInternalUI(unsigned level) = 0;
    virtual void SetExternalUI(InstallUiHandler handler, unsigned filter, void* context) = 0;
    // Installs the package with the properties TARGETDIR (the install folder),
    // LANG, UPDATERDIR (the updater's folder, made and registered with the
    // program) and MADEKEYS (the registry keys the caller made for the
    // install, separated by ";", taken away with it); a result code above.
    // While an install is registered for another folder (its record checked
    // or not), nothing is written and the answer is ERROR_PRODUCT_VERSION.
    virtual unsigned InstallProduct(const std::wstring& package, const Properties& properties) = 0;
    // Installs again what is registered under the product code into its
    // registered folder, from the package given (the medium Setup runs
    // from). When the record of that install is damaged, the package is
    // installed afresh into the folder, which gives it a new record. A run
    // that fails changes nothing. ERROR_UNKNOWN_PRODUCT when nothing is
    // registered.
    virtual unsigned ReinstallProduct(const std::wstring& productCode, unsigned mode, const std::wstring& package) = 0;

    // The engine in use: the package installer until a test replaces it.
    static CInstallerEngine& Get();
    static std::unique_ptr<CInstallerEngine> Replace(std::unique_ptr<CInstallerEngine> engine);
};

class CPackageInstaller : public CInstallerEngine {
public:
    unsigned SetInternalUI(unsigned level) override;
    void SetExternalUI(InstallUiHandler handler, unsigned filter, void* context) override;
    unsigned InstallProduct(const std::wstring& package, const Properties& properties) override;
    unsigned ReinstallProduct(const std::wstring& productCode, unsigned mode, const std::wstring& package) override;

    // Removes what the manifest of the registered install names: files,
    // desktop entry and icon, recorded udev rules (udev then reloads), the
    // folders the install made once empty, the product's registry values,
    // the keys left empty and the registry's hive file and its folders when
    // the install made them and nothing is left in them. A file changed
    // since the install is kept and named in a warning (a desktop entry
    // beside its place, under a name that is no desktop entry's). A file
    // that cannot be removed is named in an error, and the install stays
    // registered with its manifest, so that a later removal finds it:
    // ERROR_INSTALL_FAILURE. A registry that cannot be written is named in
    // an error too: ERROR_REGISTRY_IO_FAILED. Either way what is left is
    // what a later removal finishes. ERROR_UNKNOWN_PRODUCT when nothing is
    // registered; when the manifest is not the one registered, nothing is
    // removed, an error says so, and the answer is ERROR_BAD_CONFIGURATION.
    // What runs of Setup that were killed left beside the recorded files
    // goes too, and so does what a killed install that never got
    // registered made (the registry's record of what a run makes is written
    // before its first write).
    unsigned RemoveProduct();
    // Adds udev rules that Setup installed after the package step (their
    // paths in the system's rules folder) to the registered install's
    // manifest, so that RemoveProduct takes them away as well; a rule that
    // has changed since is left to the user. False when nothing is
    // registered or the manifest cannot be rewritten.
    static bool RecordRules(const std::vector<std::string>& paths);

    // The manifest's name in the install folder.
    static constexpr char ManifestName[] = ".skyferry-manifest";

    // The checksum list's name beside the medium's package.
    static constexpr char ChecksumListName[] = "SHA256SUMS";
    // The checksum list every package is checked against: the one of the
    // medium Setup runs from ("bin/SHA256SUMS" in Setup's own folder,
    // whatever its command line names), whichever package is installed.
    static std::string MediumChecksumList();

    int Send(unsigned type, const std::wstring& text) const;

    // One install or re-install.
    struct Request {
        std::wstring package;
        std::wstring target;
        std::wstring language;
        std::wstring updater;
        std::vector<std::string> madeKeys;
        bool reinstall = false;
    };

private:
    unsigned Install(const Request& request);

    InstallUiHandler m_handler = nullptr;
    unsigned m_filter = 0;
    void* m_context = nullptr;
    unsigned m_uiLevel = 5;
};
