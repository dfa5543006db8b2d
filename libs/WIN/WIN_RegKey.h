#pragma once
// Registry keys: opened or created along a path, shared by reference count,
// with typed values. The registry is a store of our own (one text file per
// hive, see impl/WIN_RegistryStore.h); the keys and result codes behave as the
// Windows registry's do, so callers test for the same codes (2 not found, 5
// access denied, 234 more data).

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

// Registry value types.
enum : std::uint32_t {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegDwordBigEndian = 5,
    RegLink = 6,
    RegMultiSz = 7,
    RegQword = 11,
};

enum class RegRoot_t : std::uint8_t { CurrentUser, LocalMachine };

// What an open key stands for: the hive, the components below its root, and
// whether it was opened for writing.
struct RegKeyLocation_t {
    RegRoot_t root = RegRoot_t::CurrentUser;
    std::vector<std::wstring> components;
    bool writable = false;
};

// A failure of the registry naming the registry path concerned.
class RegException_t : public glo::Exception_t {
public:
    // "Reg name: '<path>'; "
    RegException_t(const char* file, unsigned line, const std::wstring& path);
};

// A failed registry call with its result code.
class RegError_t : public RegException_t {
public:
    // "Reg name: '<path>'; Windows Error Code: <code>\n<system text>"; the
    // sub-id is the code in signed decimal.
    RegError_t(const char* file, unsigned line, const std::wstring& path, std::uint32_t code);

    std::uint32_t GetCode() const { return m_code; }

private:
    std::uint32_t m_code;
};

// A failed registry call whose cause is the folder of the settings: it, or a
// file in it, cannot be written (read-only, not the user's, full).
class RegFolderError_t : public RegError_t {
public:
    // The message of RegError_t, then "\nFolder: '<folder>'".
    RegFolderError_t(const char* file, unsigned line, const std::wstring& path, std::uint32_t code,
                     std::string folder);

    const std::string& GetFolder() const { return m_folder; }

private:
    std::string m_folder;
};

// One open key; closed when its last reference goes.
class RegKeyHandle_t : public glo::RefCounter_t, public glo::NonCopyable_t {
public:
    explicit RegKeyHandle_t(RegKeyLocation_t location) : m_location(std::move(location)) {}
    ~RegKeyHandle_t() override = default;

    const RegKeyLocation_t& GetLocation() const { return m_location; }

private:
    RegKeyLocation_t m_location;
};

class RegKey_t {
public:
    // Opens one component below a parent key; failures throw win::RegError_t
    // naming parent path + "\" + component.
    class KeyInitializer_t {
    public:
        virtual ~KeyInitializer_t() = default;
        virtual RegKeyLocation_t Open(const RegKeyHandle_t& parent, const std::wstring& parentPath,
                                      const std::wstring& name) const = 0;
    };
    // Creates or opens the sub-key for reading and writing.
    class KeyCreator_t : public KeyInitializer_t {
    public:
        RegKeyLocation_t Open(const RegKeyHandle_t& parent, const std::wstring& parentPath,
                              const std::wstring& name) const override;
    };
    // Opens an existing sub-key read-only.
    class KeyReader_t : public KeyInitializer_t {
    public:
        RegKeyLocation_t Open(const RegKeyHandle_t& parent, const std::wstring& parentPath,
                              const std::wstring& name) const override;
    };

    // A root key; name and path are the root's name.
    RegKey_t(RegRoot_t root, const std::wstring& rootName);
    // Opens or creates every component of a "\"-separated sub-path (a
    // trailing "\" is allowed, an empty component is glo::Assert_t). The
    // initializer decides how: KeyCreator_t (the default) or KeyReader_t.
    RegKey_t(const RegKey_t& parent, const std::wstring& subPath);
    RegKey_t(const RegKey_t& parent, const std::wstring& subPath, const KeyInitializer_t& initializer);
    // The parent's sub-key at an enumeration index (below GetSubKeyCount).
    RegKey_t(const RegKey_t& parent, std::uint32_t index);
    RegKey_t(const RegKey_t& parent, std::uint32_t index, const KeyInitializer_t& initializer);
    RegKey_t(const RegKey_t& other) = default;
    RegKey_t& operator=(const RegKey_t& other) = default;
    ~RegKey_t() = default;

    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetPath() const { return m_path; }
    const glo::SmartPtr_t<RegKeyHandle_t>& GetHandle() const { return m_handle; }

    bool HasValue(const std::wstring& valueName) const;
    // False when the sub-key does not exist or cannot be opened; a failure
    // other than "not found" (access denied ...) passes up.
    bool HasSubKey(const std::wstring& name) const;
    std::uint32_t GetSubKeyCount() const;
    std::uint32_t GetValueCount() const;
    // The name at an enumeration index (below GetValueCount); empty when the
    // enumeration fails.
    std::wstring GetValueName(std::uint32_t index) const;

    // Reads a value of exactly this type and size (win::RegError_t: 234 when
    // the stored data is larger, 0 when type or size differ).
    void QueryValue(const std::wstring& valueName, std::uint32_t type, void* buffer, std::uint32_t size) const;
    // A REG_SZ value up to its first terminator (a missing terminator is
    // tolerated).
    std::wstring QueryString(const std::wstring& valueName) const;
    void SetValue(const std::wstring& valueName, std::uint32_t type, const void* data, std::uint32_t size) const;
    // Writes REG_SZ with its terminator.
    void SetString(const std::wstring& valueName, const std::wstring& text) const;

    // Deletes one value (win::RegError_t 2 when the key has no such value).
    void DeleteValue(const std::wstring& valueName) const;

    // Deletes a sub-key with everything below it.
    void DeleteSubKey(const std::wstring& name) const;
    void DeleteSubKey(std::uint32_t index) const;

private:
    RegKey_t(glo::SmartPtr_t<RegKeyHandle_t> handle, std::wstring name, std::wstring path);

    void Walk(const std::wstring& subPath, const KeyInitializer_t& initializer);
    std::wstring EnumerateSubKey(std::uint32_t index) const;
    const RegKeyLocation_t& Location() const;
    std::wstring ValuePath(const std::wstring& valueName) const { return m_path + L"\\" + valueName; }

    glo::SmartPtr_t<RegKeyHandle_t> m_handle;
    std::wstring m_name;
    std::wstring m_path;
};

// The predefined roots, built on first use.
const RegKey_t& GetCurrentUserKey();   // "HKEY_CURRENT_USER"
const RegKey_t& GetLocalMachineKey();  // "HKEY_LOCAL_MACHINE"

// HKEY_CURRENT_USER\Software\Vorlix, created if missing.
const RegKey_t& GetMakerUserKey();
// HKEY_CURRENT_USER\Software\Vorlix\<product name>\Settings, created if missing.
// A failure to make one of the two passes to the caller (a later call tries
// again).
const RegKey_t& GetProgramSettingsKey();
// Whether this thread is making the maker's or the program's key: their
// failure is traced, and the trace must not ask for them then.
bool IsMakingProgramKeys();
// HKEY_LOCAL_MACHINE\Software\Vorlix, read-only; throws while it does not
// exist (a later call tries again).
const RegKey_t& GetMakerMachineKey();
// Whether GetMakerMachineKey succeeds; asked once and kept.
bool HasMakerMachineKey();

// The file that holds a hive, for an installer that sets the owner and modes
// of it and its folder. Every rewrite of the hive is a new file of the
// writer's, 0644 for the machine and 0600 for the user.
std::string GetHiveFilePath(RegRoot_t root);

// Removes a hive that holds no key and no value, its file and its lock file,
// under the hive's lock: for an installer taking away the hive it made. True
// when both are gone (or never were); false when the hive holds anything,
// cannot be read, or a file cannot be removed.
bool RemoveEmptyHive(RegRoot_t root);

// A user's hive that could not be read whole is never lost: it is kept
// beside itself ("HKEY_CURRENT_USER.unreadable-<n>.txt"). When lines of it
// could not be read, the hive goes on with the rest; when it could not be
// read at all or was cut short, the user's settings start empty, so every
// value takes its default.
struct RegistrySetAside_t {
    std::string hive;   // the hive file's path
    std::string aside;  // where the file as it was now lies
    std::vector<std::size_t> leftOutLines;  // from 1; empty: the whole file was set aside
};
// Reads the user's hive (which sets a damaged one aside) and hands over the
// hives this process has set aside since the last call.
std::vector<RegistrySetAside_t> TakeRegistrySetAside();
// Called each time a hive is set aside from now on (empty: no one), on the
// thread that read the damage and while the registry holds its locks: it
// may only pass the news on (post it to a thread of its own, say), never
// call the registry; the hives wait for TakeRegistrySetAside.
void SetRegistrySetAsideListener(std::function<void()> listener);

// Makes sure the user's settings can be saved: the hive's folder is made and
// its lock taken, and room for a rewrite of the hive is taken there for a
// moment. Throws win::RegFolderError_t (naming HKEY_CURRENT_USER) when not.
void CheckUserSettingsFolder();

}  // namespace win
