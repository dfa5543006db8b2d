// The installer engine: one run's order (the checks, then the record of
// what it will make, then every write beside its place, then the files put
// in place and the product registered) with its rollback, and the uninstall
// by the registered manifest. The rules each step keeps are written where
// the step lives (InstallerRun.h names the files).

#include "InstallerRun.h"

#include "SetupText.h"
#include "DriverInfo.h"
#include "FileOperations.h"
#include "PlatformFacts.h"
#include "RegistryAccess.h"
#include "SetupLock.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

std::string Sha256(std::string_view bytes) { return setupdrivers::Sha256Hex(bytes); }

std::unique_ptr<CInstallerEngine>& CurrentEngine() {
    static std::unique_ptr<CInstallerEngine> engine = std::make_unique<CPackageInstaller>();
    return engine;
}

std::wstring ClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return Wide(text);
}

std::wstring DamagedRecordText(const std::wstring& folder) {
    return L"Skyferry is installed in \"" + folder + L"\", but the record of that install (\"" + folder + L"/" +
           Wide(CPackageInstaller::ManifestName) + L"\") is damaged";
}

// What the uninstall says when the registry cannot be written.
std::wstring RegistryFailureText(RegRootKey hive, const std::wstring& folder) {
    const std::string file = setupregistry::HiveFile(hive);
    const std::wstring registry =
        file.empty() ? std::wstring(L"the registry") : L"the registry (\"" + Wide(file.substr(0, file.rfind('/'))) + L"\")";
    return L"The install of Skyferry in \"" + folder + L"\" cannot be taken out of " + registry +
           L": it cannot be written. Uninstall again once it can be, to take the rest away.";
}

CInstallRun::CInstallRun(const CPackageInstaller& engine, const CPackageInstaller::Request& request)
    : m_engine(engine), m_request(request), m_target(Native(request.target)), m_hive(installkeys::InstallHive()) {}

unsigned CInstallRun::Run() {
    Begin();
    if (!CheckTarget() || !OpenPackage()) {
        return End(m_code);
    }
    if (!ReadPrevious() || !CheckFolders()) {
        return End(m_code);
    }
    RecordOldFiles();
    // What killed runs left goes before the room is counted.
    m_hold.Take(m_target, OwnFiles());
    if (!CheckRoom()) {
        return End(m_code);
    }
    SaveValues();
    // A stop asked for after the last file's last report still finds
    // nothing in place: the last look before the point of no return.
    if (!WriteRecord() || !MakeInstallFolders() || !WriteFiles() || !WriteShortcuts() || !WriteManifest() ||
        !(Progress(0) || Cancel()) || !PlaceFiles() || !Register()) {
        return End(RollBack());
    }
    ForgetOldFiles();
    DropBackups();
    return End(ERROR_SUCCESS);
}

bool CInstallRun::Fail(const std::wstring& message, unsigned code) {
    Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, message);
    m_code = code;
    return false;
}

bool CInstallRun::FailWrite(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT) {
        return Fail(L"There is no room left for \"" + Wide(path) + L"\".", ERROR_DISK_FULL);
    }
    return Fail(L"The file \"" + Wide(path) + L"\" cannot be written.", ERROR_INSTALL_FAILURE);
}

bool CInstallRun::Cancel() {
    m_code = ERROR_INSTALL_USEREXIT;
    return false;
}

bool CInstallRun::Progress(std::size_t bytes) const {
    return Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: " + std::to_wstring(bytes)) != IDCANCEL;
}

unsigned CInstallRun::End(unsigned code) {
    Send(INSTALLMESSAGE_TERMINATE, L"Terminate");
    return code;
}

void CInstallRun::Begin() {
    Send(INSTALLMESSAGE_INITIALIZE, L"Initialize");
    const std::wstring& language = m_request.language;
    Send(INSTALLMESSAGE_COMMONDATA,
         L"1: 0 2: " + (language == L"ENU" || language.empty() ? std::wstring(L"1033") : std::wstring(L"0")));
    Send(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 1");
}

bool CInstallRun::CheckTarget() {
    while (m_target.size() > 1 && m_target.back() == '/') {
        m_target.pop_back();
    }
    // Named plainly, as the manifest's paths are compared by name.
    if (!IsPlainAbsolutePath(m_target) || HasControlCharacter(m_target)) {
        return Fail(L"The install folder \"" + m_request.target + L"\" cannot be used.", ERROR_INSTALL_FAILURE);
    }
    return true;
}

// The install registered for this folder, when there is one: its files
// that the package no longer carries go, its folders, keys, hive and
// rules stay recorded. One registered for another folder is never taken
// over, even when its record is damaged: its manifest would be lost, and
// it could not be removed. Installed again into its own folder, an
// install whose record is damaged gets a new one, which takes over the
// folders, keys and hive that the registry's record of its last run
// names; so does an install after one that was killed before it got
// registered. What a killed run into another folder made goes first. A
// folder that holds a manifest this registry names in neither way is
// another registry's install (another HOME or XDG_CONFIG_HOME of the
// user): it is refused, or its manifest would be written over and that
// registration stay damaged for good; unless the registry it names is
// this one, which lost it (a reset of the user's settings), or one that
// is gone: then nothing else can ever take it away, and this install
// takes it over as the install registered for the folder.
bool CInstallRun::ReadPrevious() {
    std::wstring folder;
    Manifest previous;
    const Registered registered = ReadRegisteredManifest(previous, folder);
    if (registered != Registered::None && Native(folder) != m_target) {
        return Fail(registered == Registered::Checked
                        ? L"Skyferry is already installed in \"" + folder + L"\": uninstall it first."
                        : DamagedRecordText(folder) + L": install it again into that folder, then uninstall it.",
                    ERROR_PRODUCT_VERSION);
    }
    if (registered == Registered::Checked) {
        m_previous = std::move(previous);
    }
    if (std::optional<Manifest> record = ReadRecord(m_hive)) {
        if (record->target == m_target) {
            m_record = std::move(record);
        } else if (registered == Registered::None) {
            TakeBackRecorded(*record);
        }
    }
    struct stat placed {};
    if (registered == Registered::None && !m_record && ::lstat(ManifestPath().c_str(), &placed) == 0) {
        std::optional<Manifest> left = ReadPlacedManifest(m_target);
        if (!left || !IsLeftByLostRegistry(*left, true)) {
            const std::string elsewhere = left ? left->registry.substr(0, left->registry.rfind('/')) : std::string();
            const std::wstring whose =
                elsewhere.empty() ? std::wstring() : L"; it is the registry's in \"" + Wide(elsewhere) + L"\"";
            return Fail(L"The folder \"" + Wide(m_target) +
                            L"\" holds an install of Skyferry that is registered elsewhere (\"" +
                            Wide(ManifestPath()) + L"\" is no record this registry names" + whose +
                            L"): uninstall it where it was installed, or choose another folder.",
                        ERROR_PRODUCT_VERSION);
        }
        m_previous = std::move(left);
        m_adopted = true;
    }
    m_manifest.package = Native(m_request.package);
    m_manifest.target = m_target;
    m_manifest.registry = setupregistry::HiveFile(m_hive);
    m_manifest.keys = m_request.madeKeys;
    const auto record = [](std::vector<std::string>& list, const std::string& item) {
        if (std::find(list.begin(), list.end(), item) == list.end()) {
            list.push_back(item);
        }
    };
    if (m_previous) {
        m_manifest.folders = m_previous->folders;
        m_manifest.rules = m_previous->rules;
        m_manifest.hive = m_previous->hive;
        for (const std::string& key : m_previous->keys) {
            record(m_manifest.keys, key);
        }
    }
    if (m_record) {
        if (m_manifest.hive.empty() && m_record->hive == setupregistry::HiveFile(m_hive)) {
            m_manifest.hive = m_record->hive;
        }
        // With the hive go the folders made for it.
        for (const std::string& made : m_record->folders) {
            if (m_record->IsOwnFolder(made) || IsBelow(m_manifest.hive, made)) {
                record(m_manifest.folders, made);
            }
        }
        for (const std::string& key : m_record->keys) {
            record(m_manifest.keys, key);
        }
    }
    std::vector<const wchar_t*> keys{installkeys::SoftwareKey, installkeys::MakerKey, installkeys::ProductKey,
                                     installkeys::InstalledKey};
    if (!m_request.updater.empty()) {
        keys.push_back(installkeys::UpdaterKey);
    }
    for (const wchar_t* key : keys) {
        if (!setupregistry::KeyExists(m_hive, key)) {
            record(m_manifest.keys, Native(key));
            m_keysMadeNow.push_back(Native(key));
        }
    }
    // The registry's hive file and the folders on the way to it, when the
    // registration will be what makes them (also anew, where the registry
    // that lost an install is gone); a user's Setup lock, which lies beside
    // the hive, may have made the folders first.
    const std::string hiveFile = setupregistry::HiveFile(m_hive);
    const std::vector<std::string> madeForLock = setuplock::MadeFolders();
    struct stat info {};
    if ((!m_previous || m_adopted) && !hiveFile.empty() && ::lstat(hiveFile.c_str(), &info) != 0 && errno == ENOENT) {
        m_manifest.hive = hiveFile;
        for (std::size_t slash = hiveFile.find('/', 1); slash != std::string::npos;
             slash = hiveFile.find('/', slash + 1)) {
            const std::string folder = hiveFile.substr(0, slash);
            if ((::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) ||
                std::find(madeForLock.begin(), madeForLock.end(), folder) != madeForLock.end()) {
                record(m_manifest.folders, folder);
            }
        }
    }
    return true;
}

unsigned CInstallRun::RollBack() {
    Send(INSTALLMESSAGE_PROGRESS, L"1: 0 2: " + std::to_wstring(m_written.size()) + L" 3: 1 4: 0");
    for (auto it = m_written.rbegin(); it != m_written.rend(); ++it) {
        const std::size_t slash = it->path.rfind('/');
        Send(INSTALLMESSAGE_ACTIONDATA, L"File: " + Wide(it->path.substr(slash + 1)) + L", Directory: " +
                                            Wide(it->path.substr(0, slash + 1)));
        Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 1");
        if (it->placed && it->backup.empty()) {
            ::unlink(it->path.c_str());
        } else if (!it->placed) {
            ::unlink(it->temporary.c_str());
        }
        if (!it->backup.empty()) {
            ::rename(it->backup.c_str(), it->path.c_str());
        }
    }
    for (auto it = m_madeNow.rbegin(); it != m_madeNow.rend(); ++it) {
        ::rmdir(it->c_str());
    }
    if (m_recorded) {
        RestoreValues();
        if (!m_previous || m_adopted) {
            ForgetHive(m_hive, m_manifest);
        }
    }
    return m_code;
}

}  // namespace installrun

using namespace installrun;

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
    Request request;
    request.package = package;
    for (const auto& [name, value] : properties) {
        if (name == L"TARGETDIR") {
            request.target = value;
        } else if (name == L"LANG") {
            request.language = value;
        } else if (name == L"UPDATERDIR") {
            request.updater = value;
        } else if (name == L"MADEKEYS") {
            std::wstring::size_type start = 0;
            while (start < value.size()) {
                const std::wstring::size_type end = std::min(value.find(L';', start), value.size());
                if (end > start) {
                    request.madeKeys.push_back(Native(value.substr(start, end - start)));
                }
                start = end + 1;
            }
        }
    }
    return Install(request);
}

unsigned CPackageInstaller::ReinstallProduct(const std::wstring&, unsigned, const std::wstring& package) {
    std::wstring folder;
    Manifest manifest;
    const Registered registered = ReadRegisteredManifest(manifest, folder);
    if (registered == Registered::None) {
        return ERROR_UNKNOWN_PRODUCT;
    }
    // Over a damaged record the package goes afresh into the folder, which
    // gives the install a new record.
    Request request;
    request.package = package;
    request.target = folder;
    request.reinstall = registered == Registered::Checked;
    if (request.reinstall) {
        request.madeKeys = manifest.keys;
    }
    std::wstring updater;
    if (CInstallActions::ReadRegString(installkeys::InstallHive(), installkeys::UpdaterKey,
                                       installkeys::InstallDirValue, updater) &&
        updater == folder + L"/Refreshly") {
        request.updater = updater;
    }
    return Install(request);
}

unsigned CPackageInstaller::Install(const Request& request) { return CInstallRun(*this, request).Run(); }

unsigned CPackageInstaller::RemoveProduct() {
    const RegRootKey hive = installkeys::InstallHive();
    std::wstring folder;
    Manifest manifest;
    Registered registered = ReadRegisteredManifest(manifest, folder);
    std::optional<Manifest> record = ReadRecord(hive);
    if (registered == Registered::None && !record) {
        // A registry that lost its install (a reset of the user's settings)
        // still has the one in the default folder whose manifest names it;
        // one in another folder is taken over by an install into it.
        std::optional<Manifest> left = ReadPlacedManifest(Native(installkeys::DefaultInstallDir()));
        if (!left || !IsLeftByLostRegistry(*left, false) || !IsOwnInstallFolder(left->target)) {
            return ERROR_UNKNOWN_PRODUCT;
        }
        manifest = std::move(*left);
        folder = Wide(manifest.target);
        registered = Registered::Checked;
    }
    if (registered == Registered::Damaged) {
        // Without the record nothing is known to be Setup's: nothing goes.
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR,
             DamagedRecordText(folder) + L": nothing was removed. Install it again into that folder, then uninstall it.");
        return ERROR_BAD_CONFIGURATION;
    }
    CFolderHold hold;
    if (registered == Registered::None) {
        // The registry's record alone names what the last run made: an
        // install killed before it was registered, or an uninstall that
        // stopped once the registration was gone.
        RemoveLeftBesideRecorded(*record);
        manifest = std::move(*record);
        folder = Wide(manifest.target);
        record.reset();
    } else if (record && record->target == manifest.target) {
        // What a killed run into this folder recorded is the install's too.
        for (const std::string& made : record->folders) {
            if (std::find(manifest.folders.begin(), manifest.folders.end(), made) == manifest.folders.end()) {
                manifest.folders.push_back(made);
            }
        }
    }
    // A record of a run into another folder is not this install's.
    const bool ownRecord = !record || record->target == manifest.target;
    const Manifest* recorded = record && ownRecord ? &*record : nullptr;
    if (registered == Registered::Checked) {
        std::vector<std::string> own{manifest.target + "/" + ManifestName};
        for (const Manifest* listed : {static_cast<const Manifest*>(&manifest), recorded}) {
            for (const Manifest::File& file : listed != nullptr ? listed->files : std::vector<Manifest::File>()) {
                if (listed->IsOwnFile(file.path)) {
                    own.push_back(file.path);
                }
            }
        }
        hold.Take(manifest.target, own);
    }

    // Each step leaves what the next uninstall finishes when the one after
    // it fails: the files first (the registration and the manifest stay for
    // those that could not go), then the registration, then the manifest
    // (the registry's record still names the install), then that record
    // with the keys, the hive and the folders the install made.
    Leftovers left;
    RemoveOwnFiles(manifest, recorded, left);
    RemoveRecordedRules(manifest.rules, left);
    for (const auto& [path, kept] : left.kept) {
        Send(INSTALLMESSAGE_WARNING, L"Kept \"" + Wide(path) + (kept.empty() ? L"\"" : L"\" as \"" + Wide(kept) + L"\"") +
                                         L": it has changed since it was installed.");
    }
    if (left.stuck.empty() && !Deregister(hive, folder)) {
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, RegistryFailureText(hive, folder));
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (left.stuck.empty() && !RemovePlacedManifest(manifest)) {
        left.stuck.emplace_back(manifest.target + "/" + ManifestName, errno);
    }
    if (!left.stuck.empty()) {
        // What is left stays recorded: a later removal skips what has gone
        // and takes the rest.
        for (const auto& [path, error] : left.stuck) {
            Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR,
                 L"The file \"" + Wide(path) + L"\" cannot be removed: " + Wide(std::strerror(error)) + L".");
        }
        return ERROR_INSTALL_FAILURE;
    }
    if (ownRecord && !DeleteOwnValues(hive, installkeys::InstalledKey, {RecordValue}, false)) {
        Send(static_cast<unsigned>(INSTALLMESSAGE_ERROR) | MB_OK | MB_ICONERROR, RegistryFailureText(hive, folder));
        return ERROR_REGISTRY_IO_FAILED;
    }
    DeleteMadeKeys(hive, manifest.keys);
    ForgetHive(hive, manifest);
    RemoveEmptyFolders(manifest);
    return ERROR_SUCCESS;
}
