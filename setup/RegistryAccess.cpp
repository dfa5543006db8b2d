/*
 * Opens, creates and looks up keys in the registry store for the predefined roots. StoreRoot comes
 * first in OpenKey and CreateKey and yields a base key for only two of the roots; the path below
 * it is checked before the store sees it. Exceptions of the store end in these functions as null,
 * none or false, while HiveFile and RemoveEmptyHive pass the call on without catching.
 */
#include "RegistryAccess.h"

namespace setupregistry {

namespace {

// Opens each component only when it exists, for writing.
class ExistingKeyWriter : public win::RegKey_t::KeyInitializer_t {
public:
    win::RegKeyLocation_t Open(const win::RegKeyHandle_t& parent, const std::wstring& parentPath,
                               const std::wstring& name) const override {
        // The result is dropped: the call is made for the exception it raises on a missing key,
        // before the creator in the next line could make that key.
        win::RegKey_t::KeyReader_t().Open(parent, parentPath, name);
        return win::RegKey_t::KeyCreator_t().Open(parent, parentPath, name);
    }
};

// "\"-separated names, none empty; one trailing "\" is allowed.
bool IsWellFormed(const std::wstring& path) {
    std::wstring rest = path;
    if (!rest.empty() && rest.back() == L'\\') {
        rest.pop_back();
    }
    if (rest.empty()) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rest.find(L'\\', start);
        // The first test catches a leading or doubled "\", the second a "\" still left at the end
        // after one was removed.
        if (end == start || start == rest.size()) {
            return false;
        }
        if (end == std::wstring::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

// True does not mean that keys can be opened: StoreRoot serves only two of these.
bool IsPredefinedRoot(RegRootKey root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
    case HKEY_CURRENT_USER:
    case HKEY_LOCAL_MACHINE:
    case HKEY_USERS:
    case HKEY_CURRENT_CONFIG:
        return true;
    default:
        return false;
    }
}

const win::RegKey_t* StoreRoot(RegRootKey root) {
    // A store that fails looks to the caller like a root it does not hold.
    try {
        if (root == HKEY_CURRENT_USER) {
            return &win::GetCurrentUserKey();
        }
        if (root == HKEY_LOCAL_MACHINE) {
            return &win::GetLocalMachineKey();
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

std::optional<win::RegKey_t> OpenKey(RegRootKey root, const std::wstring& path, bool forWriting) {
    const win::RegKey_t* base = StoreRoot(root);
    if (base == nullptr) {
        return std::nullopt;
    }
    if (path.empty()) {
        // A copy of the root key, whatever forWriting says.
        return *base;
    }
    if (!IsWellFormed(path)) {
        return std::nullopt;
    }
    try {
        if (forWriting) {
            return win::RegKey_t(*base, path, ExistingKeyWriter());
        }
        return win::RegKey_t(*base, path, win::RegKey_t::KeyReader_t());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool KeyExists(RegRootKey root, const std::wstring& path) { return OpenKey(root, path, false).has_value(); }

bool CreateKey(RegRootKey root, const std::wstring& path) {
    const win::RegKey_t* base = StoreRoot(root);
    if (base == nullptr || !IsWellFormed(path)) {
        return false;
    }
    try {
        // Built only for its effect: without an initializer the constructor creates what is
        // missing. An existing key is a success too.
        const win::RegKey_t key(*base, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string HiveFile(RegRootKey root) {
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) {
        return std::string();
    }
    // The check above leaves two roots, so the second branch can only mean HKEY_LOCAL_MACHINE.
    return win::GetHiveFilePath(root == HKEY_CURRENT_USER ? win::RegRoot_t::CurrentUser : win::RegRoot_t::LocalMachine);
}

bool RemoveEmptyHive(RegRootKey root) {
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) {
        return false;
    }
    return win::RemoveEmptyHive(root == HKEY_CURRENT_USER ? win::RegRoot_t::CurrentUser : win::RegRoot_t::LocalMachine);
}

}  // namespace setupregistry
