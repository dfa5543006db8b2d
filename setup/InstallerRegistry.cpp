// The registry values of an install. Setup deletes only its own values,
// and a key only when an install made it and nothing else is left in it (the
// program's settings stay). The registration goes first and the record of
// the run last, so that a run that stops anywhere leaves what the next one
// finishes; a failed run puts back every value it wrote.

#include "InstallerRun.h"

#include "SetupText.h"
#include "RegistryAccess.h"
#include "SetupLock.h"

#include <unistd.h>

#include <algorithm>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

// Deletes Setup's own values of a key, and the key itself when the install
// made it and nothing else is left in it; the user's values and sub-keys
// (the program's settings) stay. False when a value could not be deleted.
bool DeleteOwnValues(RegRootKey hive, const std::wstring& path, const std::vector<std::wstring>& ours, bool madeKey) {
    const std::optional<win::RegKey_t> key = setupregistry::OpenKey(hive, path, true);
    if (!key) {
        return !setupregistry::KeyExists(hive, path);
    }
    try {
        for (const std::wstring& name : ours) {
            if (key->HasValue(name)) {
                key->DeleteValue(name);
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    try {
        if (!madeKey || key->GetSubKeyCount() != 0 || key->GetValueCount() != 0) {
            return true;
        }
    } catch (const std::exception&) {
        return true;
    }
    if (path.find(L'\\') != std::wstring::npos) {
        CInstallActions::DeleteRegKeyTree(hive, path);
        return true;
    }
    // A key right below the root ("Software"), which the tree deletion
    // leaves alone: the root deletes it.
    if (const win::RegKey_t* root = setupregistry::StoreRoot(hive)) {
        try {
            root->DeleteSubKey(path);
        } catch (const std::exception&) {
        }
    }
    return true;
}

// Takes back the registration of an install in a folder: the registration
// itself first, then the values beside it (the manifest's place and hash,
// the install and updater folders). The registry's record of the install
// stays: once the registration is gone, it names what is left, so that a
// run that stops anywhere after this leaves what the next one finishes.
// False when a value could not be deleted.
bool Deregister(RegRootKey hive, const std::wstring& folder) {
    std::wstring registered;
    const bool isRegistered =
        CInstallActions::ReadRegString(hive, installkeys::InstalledKey, installkeys::InstalledValue, registered);
    if (isRegistered && registered != folder) {
        return true;  // another install's
    }
    if (!DeleteOwnValues(hive, installkeys::InstalledKey, {installkeys::InstalledValue}, false) ||
        !DeleteOwnValues(hive, installkeys::InstalledKey, {ManifestPathValue, ManifestHashValue}, false)) {
        return false;
    }
    bool done = true;
    std::wstring updater;
    if (CInstallActions::ReadRegString(hive, installkeys::UpdaterKey, installkeys::InstallDirValue, updater) &&
        updater == folder + L"/Refreshly") {
        done = DeleteOwnValues(hive, installkeys::UpdaterKey, {installkeys::InstallDirValue}, false) && done;
    }
    std::wstring recorded;
    if (CInstallActions::ReadRegString(hive, installkeys::ProductKey, installkeys::InstallDirValue, recorded) &&
        recorded == folder) {
        done = DeleteOwnValues(hive, installkeys::ProductKey, {installkeys::InstallDirValue}, false) && done;
    }
    return done;
}

// Takes away the registry's hive file that the install made, once nothing is
// left in it, and then the folders made for it, once empty. Only the hive
// the store uses now is touched, whatever the manifest names.
void ForgetHive(RegRootKey hive, const Manifest& manifest) {
    const std::string file = setupregistry::HiveFile(hive);
    if (manifest.hive.empty() || manifest.hive != file || !setupregistry::RemoveEmptyHive(hive)) {
        return;
    }
    std::vector<std::string> folders;
    std::copy_if(manifest.folders.begin(), manifest.folders.end(), std::back_inserter(folders),
                 [&](const std::string& folder) { return IsBelow(file, folder); });
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        ::rmdir(folder.c_str());  // only when empty
    }
    // A user's Setup lock lies beside the hive: its folders go with the lock.
    setuplock::TakeAwayWithLock(folders);
}

// A value as it stands, however long; none when the key or the value is not
// there.
std::optional<std::wstring> ReadValue(RegRootKey hive, const std::wstring& key, const std::wstring& name) {
    const std::optional<win::RegKey_t> opened = setupregistry::OpenKey(hive, key, false);
    try {
        if (opened && opened->HasValue(name)) {
            return opened->QueryString(name);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The keys an install made, each once nothing is left in it, deepest first.
void DeleteMadeKeys(RegRootKey hive, std::vector<std::string> keys) {
    const auto depth = [](const std::string& key) { return std::count(key.begin(), key.end(), '\\'); };
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    for (const std::string& key : keys) {
        DeleteOwnValues(hive, Wide(key), {}, true);
    }
}

// The registry values a run writes, as they were before it: a rollback
// puts them back, and takes away the keys the run made once empty.
void CInstallRun::SaveValues() {
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {installkeys::ProductKey, installkeys::InstallDirValue},
        {installkeys::InstalledKey, installkeys::InstalledValue},
        {installkeys::InstalledKey, ManifestPathValue},
        {installkeys::InstalledKey, ManifestHashValue},
        {installkeys::InstalledKey, RecordValue},
        {installkeys::UpdaterKey, installkeys::InstallDirValue}};
    for (const auto& [key, name] : values) {
        m_saved.push_back({key, name, ReadValue(m_hive, key, name)});
    }
}

void CInstallRun::RestoreValues() {
    for (const SavedValue& saved : m_saved) {
        const std::optional<std::wstring> now = ReadValue(m_hive, saved.key, saved.name);
        if (now == saved.value) {
            continue;
        }
        if (saved.value) {
            CInstallActions::WriteRegString(m_hive, saved.key, saved.name, *saved.value);
        } else {
            DeleteOwnValues(m_hive, saved.key, {saved.name}, false);
        }
    }
    std::vector<std::string> made = m_keysMadeNow;
    made.insert(made.end(), m_request.madeKeys.begin(), m_request.madeKeys.end());
    DeleteMadeKeys(m_hive, made);
}

// The record of what this run makes, before its first write: what a run
// killed from here on made is known to the next install and to the
// uninstall (ReadRecord).
bool CInstallRun::WriteRecord() {
    m_recorded = true;
    CInstallActions::CreateProtectedKey(m_hive, installkeys::InstalledKey);
    const std::wstring text = Wide(m_planned.Text());
    return CInstallActions::WriteRegString(m_hive, installkeys::InstalledKey, RecordValue, text) ||
           Fail(L"The install cannot be recorded in the registry.", ERROR_INSTALL_FAILURE);
}

bool CInstallRun::Register() {
    // The files are in place: where a stop is sent before the registration.
    PauseForTest("VORLIX_SETUP_TEST_REGISTER_PAUSE");
    Send(INSTALLMESSAGE_ACTIONSTART, L"Action " + ClockText() + L": RegisterProduct. Registering product");
    for (const wchar_t* key : {installkeys::MakerKey, installkeys::ProductKey, installkeys::InstalledKey}) {
        CInstallActions::CreateProtectedKey(m_hive, key);
    }
    const std::wstring target = Wide(m_target);
    bool registered =
        CInstallActions::WriteRegString(m_hive, installkeys::ProductKey, installkeys::InstallDirValue, target) &&
        CInstallActions::WriteRegString(m_hive, installkeys::InstalledKey, installkeys::InstalledValue, target) &&
        RegisterManifest(m_hive, ManifestPath(), m_manifestText) &&
        CInstallActions::WriteRegString(m_hive, installkeys::InstalledKey, RecordValue, Wide(m_manifestText));
    if (registered && !m_request.updater.empty()) {
        CInstallActions::CreateProtectedKey(m_hive, installkeys::UpdaterKey);
        registered = CInstallActions::WriteRegString(m_hive, installkeys::UpdaterKey,
                                                     installkeys::InstallDirValue, m_request.updater);
    }
    return registered || Fail(L"The product cannot be registered.", ERROR_INSTALL_FAILURE);
}

}  // namespace installrun
