// The install actions on registry values and keys, and the protected keys.

#include "InstallActions.h"

#include "RegistryAccess.h"
#include "SecurityObjects.h"
#include "SetupText.h"

#include "WIN_Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using setupregistry::OpenKey;

// The longest text a read takes, terminator included.
constexpr std::uint32_t MaxStringBytes = 300;

// The common end of WriteRegDword and WriteRegBytes. Errors the registry classes throw stop here
// and become false, so callers need no handler of their own.
bool WriteValue(RegRootKey root, const std::wstring& key, const std::wstring& name, std::uint32_t type,
                const std::vector<std::uint8_t>& bytes) {
    const std::optional<win::RegKey_t> opened = OpenKey(root, key, true);
    if (!opened) {
        return false;
    }
    try {
        opened->SetValue(name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The machine hive takes the protection of a new key: its folder and file get
// the descriptor's owner, group and modes. Only a descriptor that keeps the
// hive root's and writable by root alone can be given to the whole hive.
bool ProtectMachineHive(const CSecurityDescriptor& descriptor) {
    // All conditions are checked before anything is touched. Changing the owner needs root, and a
    // descriptor that others could write through would open every key in the hive, not just one.
    if (!descriptor.HasDacl() || descriptor.GetOwner() != 0 || !descriptor.IsWritableByOwnerOnly() ||
        ::geteuid() != 0) {
        return false;
    }
    const std::string file = win::GetHiveFilePath(win::RegRoot_t::LocalMachine);
    const std::string folder = file.substr(0, file.rfind('/'));
    // O_NOFOLLOW refuses a link in the last place of the path. Owner and modes are then set
    // through the descriptors, so they reach the very objects opened here even if the names are
    // changed meanwhile.
    const win::Handle_t folderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const win::Handle_t fileHandle(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Both opens must succeed before the first change. After that the chain stops at the first
    // failure, and the steps already done are not undone. Modes follow the owner because a change
    // of owner may clear mode bits.
    return folderHandle.IsValid() && fileHandle.IsValid() &&
           ::fchown(folderHandle.Get(), descriptor.GetOwner(), descriptor.GetGroup()) == 0 &&
           ::fchmod(folderHandle.Get(), descriptor.GetFolderMode()) == 0 &&
           ::fchown(fileHandle.Get(), descriptor.GetOwner(), descriptor.GetGroup()) == 0 &&
           ::fchmod(fileHandle.Get(), descriptor.GetFileMode()) == 0;
}

bool MakeDescriptor(const std::vector<CExplicitAccess>& entries, CSecurityDescriptor& descriptor) {
    CAcl acl;
    // SetEntries reports success as 0, the reverse of the bool this method returns.
    if (acl.SetEntries(static_cast<std::uint32_t>(entries.size()), entries.data()) != 0) {
        return false;
    }
    return descriptor.SetDacl(true, &acl, false);
}

}  // namespace

// Text is emptied first and again on a late error, so a false result never comes with old or
// partial text. An empty text with true is a value that is really empty.
bool CInstallActions::ReadRegString(RegRootKey root, const std::wstring& key, const std::wstring& name,
                                    std::wstring& text) {
    text.clear();
    const std::optional<win::RegKey_t> opened = OpenKey(root, key, false);
    if (!opened) {
        return false;
    }
    try {
        // A value larger than the read's buffer is refused whole, as the
        // platform's query refuses it with "more data".
        std::vector<std::uint8_t> probe(MaxStringBytes);
        // The probe's bytes are thrown away; it only decides whether the value may be read, and
        // QueryString then fetches the text.
        try {
            opened->QueryValue(name, win::RegSz, probe.data(), MaxStringBytes);
        } catch (const win::RegError_t& e) {
            // An error that carries the success code does not refuse the value; QueryString gets
            // to decide. Other exception types pass on to the outer handler.
            if (e.GetCode() != win::ErrorSuccess) {
                return false;
            }
        }
        text = opened->QueryString(name);
        return true;
    } catch (const std::exception&) {
        text.clear();
        return false;
    }
}

// The length is not limited here, whereas ReadRegString takes no more than MaxStringBytes,
// terminator included.
bool CInstallActions::WriteRegString(RegRootKey root, const std::wstring& key, const std::wstring& name,
                                     const std::wstring& text) {
    const std::optional<win::RegKey_t> opened = OpenKey(root, key, true);
    if (!opened) {
        return false;
    }
    try {
        opened->SetString(name, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CInstallActions::ReadRegDword(RegRootKey root, const std::wstring& key, const std::wstring& name,
                                   std::uint32_t& value) {
    // A failed read leaves 0, which is also a valid value, so the caller has to look at the
    // result.
    value = 0;
    const std::optional<win::RegKey_t> opened = OpenKey(root, key, false);
    if (!opened) {
        return false;
    }
    std::uint8_t bytes[4] = {};
    try {
        opened->QueryValue(name, win::RegDword, bytes, sizeof bytes);
    } catch (const std::exception&) {
        return false;
    }
    // The lowest byte is stored first: 78 56 34 12 reads as 0x12345678. Each byte is widened
    // before its shift, since a byte of 0x80 or more moved up 24 places would not fit a signed
    // int.
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

bool CInstallActions::WriteRegDword(RegRootKey root, const std::wstring& key, const std::wstring& name,
                                    std::uint32_t value) {
    // Splits the value in the order ReadRegDword joins it, whatever the byte order of the machine;
    // the two must change together.
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(value & 0xFF),
                                          static_cast<std::uint8_t>((value >> 8) & 0xFF),
                                          static_cast<std::uint8_t>((value >> 16) & 0xFF),
                                          static_cast<std::uint8_t>((value >> 24) & 0xFF)};
    return WriteValue(root, key, name, win::RegDword, bytes);
}

bool CInstallActions::WriteRegBytes(RegRootKey root, const std::wstring& key, const std::wstring& name,
                                    const std::uint8_t* bytes, std::uint32_t length) {
    // Null is accepted only with length 0, which stores an empty value.
    if (bytes == nullptr && length > 0) {
        return false;
    }
    return WriteValue(root, key, name, win::RegBinary,
                      length > 0 ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>());
}

bool CInstallActions::DeleteRegKeyTree(RegRootKey root, const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    // Splits "Software\App\Old" into the parent "Software\App" and the name "Old". A path without
    // a backslash is refused, so a key directly under a root cannot be deleted by its bare name,
    // and neither can a path that ends in one.
    if (slash == std::wstring::npos || slash + 1 == path.size()) {
        return false;
    }
    const std::optional<win::RegKey_t> parent = OpenKey(root, path.substr(0, slash), true);
    if (!parent) {
        return false;
    }
    const std::wstring name = path.substr(slash + 1);
    try {
        // A key that is already gone counts as deleted, but a parent that cannot be opened gives
        // false.
        if (!parent->HasSubKey(name)) {
            return true;
        }
        parent->DeleteSubKey(name);
        return true;
    } catch (const win::RegError_t& e) {
        // The key may vanish between the look and the deletion; these two codes then mean the
        // wanted state is reached.
        return e.GetCode() == win::ErrorFileNotFound || e.GetCode() == win::ErrorPathNotFound;
    } catch (const std::exception&) {
        return false;
    }
}

// The descriptor is built for both roots but applied only to the machine hive. For the user's hive
// it must merely be buildable before the key is created.
bool CInstallActions::CreateProtectedKey(RegRootKey root, const std::wstring& path) {
    if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) {
        return false;
    }
    const std::vector<CExplicitAccess> entries{
        BuildExplicitAccess(KEY_READ, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, CSid(1),
                            TRUSTEE_IS_WELL_KNOWN_GROUP),
        BuildExplicitAccess(KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, CSid(6),
                            TRUSTEE_IS_GROUP),
    };
    CSecurityDescriptor descriptor;
    if (!MakeDescriptor(entries, descriptor)) {
        return false;
    }
    if (root == HKEY_CURRENT_USER) {
        // The user's hive stays private: widening it would show every
        // setting of the user to everyone.
        return setupregistry::CreateKey(root, path);
    }
    // Only root can give the machine's keys to root.
    if (::geteuid() != 0) {
        return false;
    }
    // A key that exists is left alone, and so is the hive's present protection.
    if (setupregistry::KeyExists(root, path)) {
        return true;
    }
    // Protection comes second and only after a successful creation. If it fails, the result is
    // false although the key now exists.
    return setupregistry::CreateKey(root, path) && ProtectMachineHive(descriptor);
}

// True means that the descriptor could be built. It does not tell whether a key was opened or
// whether the hive took the protection.
bool CInstallActions::ProtectKeyTree(RegRootKey root, const std::wstring& path, bool recurse,
                                     const std::wstring* account) {
    std::vector<CExplicitAccess> entries{
        BuildExplicitAccess(KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, CSid(6),
                            TRUSTEE_IS_GROUP),
    };
    if (account != nullptr) {
        entries.push_back(BuildExplicitAccess(KEY_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT,
                                              *account, TRUSTEE_IS_UNKNOWN));
    } else {
        // Everyone reads; full control for everyone would let any user
        // change what the installation relies on.
        entries.push_back(BuildExplicitAccess(KEY_READ, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, CSid(1),
                                              TRUSTEE_IS_GROUP));
    }
    CSecurityDescriptor descriptor;
    if (!MakeDescriptor(entries, descriptor)) {
        return false;
    }
    std::vector<std::string> keys;
    if (recurse) {
        // The list holds full paths below the root but not the path itself, which is why that one
        // is opened separately.
        EnumSubKeys(root, path, true, keys);
    }
    bool anyOpened = OpenKey(root, path, true).has_value();
    for (const std::string& key : keys) {
        setuptext::DebugOutput(setuptext::Wide(key) + L"\n");
        // The open stands before the "||" so that each key is tried even after one has succeeded.
        anyOpened = OpenKey(root, setuptext::Wide(key), true).has_value() || anyOpened;
    }
    // The machine hive is one file for all keys: it takes the protection only
    // when that keeps it root's (an account's write access to one key would
    // be write access to every key), and the user's hive stays private.
    if (anyOpened && root == HKEY_LOCAL_MACHINE) {
        ProtectMachineHive(descriptor);
    }
    return true;
}

// False comes only from a root that is not predefined. A key that cannot be opened gives true and
// adds nothing. Found keys are appended, parents before children: for "A" holding "B" with "C"
// inside, the list gets "A\B" and then "A\B\C".
bool CInstallActions::EnumSubKeys(RegRootKey root, const std::wstring& path, bool recurse,
                                  std::vector<std::string>& keys) {
    if (!setupregistry::IsPredefinedRoot(root)) {
        return false;
    }
    const std::optional<win::RegKey_t> key = OpenKey(root, path, false);
    if (!key) {
        return true;
    }
    try {
        const std::uint32_t count = key->GetSubKeyCount();
        for (std::uint32_t index = 0; index < count; ++index) {
            const win::RegKey_t child(*key, index, win::RegKey_t::KeyReader_t());
            // An empty path stands for the root itself, so its children get no leading backslash.
            const std::wstring childPath = path.empty() ? child.GetName() : path + L"\\" + child.GetName();
            keys.push_back(ToNarrow(childPath));
            if (recurse) {
                // The recursive call catches its own errors, so a subkey that vanishes ends only
                // its own listing and this loop goes on with the next one.
                EnumSubKeys(root, childPath, true, keys);
            }
        }
    } catch (const std::exception&) {
        // A key deleted meanwhile ends its listing.
    }
    return true;
}
