/*
 * Opens, reads and changes keys of a registry kept by the impl store. A RegKey_t joins an open
 * handle to a name and a path used in messages; constructors that take a parent copy it and let
 * Walk descend, with a KeyInitializer_t choosing between RegCreateKey and RegOpenKey. Store calls
 * return codes, which Check turns into exceptions. The root and program keys at the end are
 * function-local statics, made on first use.
 */
#include "WIN_RegKey.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "impl/WIN_RegistryStore.h"

#include <string>

namespace win {

namespace {

// Callers pass their own file and line, so the exception names the failing call and not this
// helper. The folder failure is taken only after an error code; a non-empty one selects
// RegFolderError_t, which derives from RegError_t, so handlers for RegError_t catch both.
void Check(std::uint32_t code, const std::wstring& path, const char* file, unsigned line) {
    if (code == ErrorSuccess) {
        return;
    }
    if (std::string folder = impl::TakeFolderFailure(); !folder.empty()) {
        throw RegFolderError_t(file, line, path, code, std::move(folder));
    }
    throw RegError_t(file, line, path, code);
}

// Registry strings are UTF-16; wide text here is UTF-32.
std::vector<std::uint8_t> Utf16Bytes(const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    const auto unit = [&](std::uint32_t u) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFF));
    };
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        // Characters above 0xFFFF become a surrogate pair, low byte first. 0x1F600 less 0x10000 is
        // 0xF600; its upper bits give 0xD83D and its lower ten bits 0xDE00, stored as 3D D8 00 DE.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    // The terminator belongs to the result, so even empty text gives two bytes.
    unit(0);
    return bytes;
}

// The text up to the first terminator; surrogate pairs become one character.
std::wstring TextOfUtf16(const std::vector<std::uint8_t>& bytes) {
    std::wstring text;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        if (unit == 0) {
            break;
        }
        // The check on i + 1 keeps the read of the second unit inside the bytes. 0xD83D and 0xDE00
        // combine to 0x10000 + 0xF400 + 0x200 = 0x1F600; a high surrogate with no low one after it
        // is kept as a single character.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const std::uint32_t next = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------- exceptions

RegException_t::RegException_t(const char* file, unsigned line, const std::wstring& path)
    : glo::Exception_t(file, line, L"Reg name: '" + path + L"'; ") {}

RegError_t::RegError_t(const char* file, unsigned line, const std::wstring& path, std::uint32_t code)
    : RegException_t(file, line, path), m_code(code) {
    AppendMessage(L"Windows Error Code: " + std::to_wstring(code) + L"\n" + GetSystemMessage(code, 1033));
    // The sub-id shows the code as a signed number: 0x80070005 would appear as -2147024891.
    AppendSubId(std::to_string(static_cast<std::int32_t>(code)));
}

RegFolderError_t::RegFolderError_t(const char* file, unsigned line, const std::wstring& path, std::uint32_t code,
                                   std::string folder)
    : RegError_t(file, line, path, code), m_folder(std::move(folder)) {
    // Reads m_folder because the parameter has already been moved from.
    AppendMessage(L"\nFolder: '" + glo::NarrowToWide(m_folder, glo::Utf8CodePage, true) + L"'");
}

// ---------------------------------------------------------------- initializers

RegKeyLocation_t RegKey_t::KeyCreator_t::Open(const RegKeyHandle_t& parent, const std::wstring& parentPath,
                                              const std::wstring& name) const {
    RegKeyLocation_t key;
    Check(impl::RegCreateKey(parent.GetLocation(), name, key), parentPath + L"\\" + name, __FILE__, __LINE__);
    return key;
}

RegKeyLocation_t RegKey_t::KeyReader_t::Open(const RegKeyHandle_t& parent, const std::wstring& parentPath,
                                             const std::wstring& name) const {
    RegKeyLocation_t key;
    Check(impl::RegOpenKey(parent.GetLocation(), name, key), parentPath + L"\\" + name, __FILE__, __LINE__);
    return key;
}

// ---------------------------------------------------------------- keys

RegKey_t::RegKey_t(RegRoot_t root, const std::wstring& rootName)
    : RegKey_t(new RegKeyHandle_t(RegKeyLocation_t{root, {}, true}), rootName, rootName) {}

RegKey_t::RegKey_t(glo::SmartPtr_t<RegKeyHandle_t> handle, std::wstring name, std::wstring path)
    : m_handle(std::move(handle)), m_name(std::move(name)), m_path(std::move(path)) {}

// With no initializer given, the walk uses KeyCreator_t, so merely naming a sub-key sends each
// component through RegCreateKey. Pass KeyReader_t where a key must only be looked up.
RegKey_t::RegKey_t(const RegKey_t& parent, const std::wstring& subPath) : RegKey_t(parent) {
    Walk(subPath, KeyCreator_t());
}

RegKey_t::RegKey_t(const RegKey_t& parent, const std::wstring& subPath, const KeyInitializer_t& initializer)
    : RegKey_t(parent) {
    Walk(subPath, initializer);
}

RegKey_t::RegKey_t(const RegKey_t& parent, std::uint32_t index) : RegKey_t(parent, index, KeyCreator_t()) {}

RegKey_t::RegKey_t(const RegKey_t& parent, std::uint32_t index, const KeyInitializer_t& initializer)
    : RegKey_t(parent) {
    GLO_ASSERT(index < parent.GetSubKeyCount());
    // The index serves only to find the name; the key is then opened by name, like any other
    // sub-key.
    Walk(parent.EnumerateSubKey(index), initializer);
}

// Starts as a copy of the parent and descends one component at a time; each
// intermediate key is released as soon as the next one is open.
void RegKey_t::Walk(const std::wstring& subPath, const KeyInitializer_t& initializer) {
    std::wstring rest = subPath;
    // "A\B\" is opened as "A", then "B", and the empty rest ends the loop, so one trailing
    // separator is accepted. An empty path, a leading separator or a doubled one gives an empty
    // component and trips the assertion.
    do {
        const std::size_t separator = rest.find(L'\\');
        const std::wstring component = rest.substr(0, separator);
        rest = separator == std::wstring::npos ? std::wstring() : rest.substr(separator + 1);
        GLO_ASSERT(!component.empty());
        // Open needs the current handle and path as those of the parent, so all three members
        // change only after it has succeeded.
        RegKeyLocation_t location = initializer.Open(*m_handle, m_path, component);
        m_handle = glo::SmartPtr_t<RegKeyHandle_t>(new RegKeyHandle_t(std::move(location)));
        m_name = component;
        m_path += L"\\" + component;
    } while (!rest.empty());
}

const RegKeyLocation_t& RegKey_t::Location() const { return m_handle->GetLocation(); }

std::wstring RegKey_t::EnumerateSubKey(std::uint32_t index) const {
    impl::RegKeyInfo_t info;
    Check(impl::RegQueryInfoKey(Location(), info), m_path, __FILE__, __LINE__);
    std::wstring name;
    Check(impl::RegEnumKey(Location(), index, name), m_path, __FILE__, __LINE__);
    return name;
}

bool RegKey_t::HasValue(const std::wstring& valueName) const {
    // Null type, data and size pointers ask only whether the value exists. Not found is an answer
    // here; other error codes still throw.
    const std::uint32_t code = impl::RegQueryValue(Location(), valueName, nullptr, nullptr, nullptr);
    if (code == ErrorFileNotFound) {
        return false;
    }
    Check(code, ValuePath(valueName), __FILE__, __LINE__);
    return true;
}

bool RegKey_t::HasSubKey(const std::wstring& name) const {
    try {
        // KeyReader_t keeps the question from creating the key it asks about.
        const RegKey_t probe(*this, name, KeyReader_t());
        return true;
    } catch (const RegError_t& e) {
        // Only a missing key means false; other store errors pass on to the caller. This handler
        // has to stand before the one for RegException_t, its base class, which would otherwise
        // catch them too.
        if (e.GetCode() != ErrorFileNotFound) {
            throw;
        }
        return false;
    } catch (const RegException_t&) {
        return false;
    }
}

std::uint32_t RegKey_t::GetSubKeyCount() const {
    impl::RegKeyInfo_t info;
    Check(impl::RegQueryInfoKey(Location(), info), m_name, __FILE__, __LINE__);
    return info.subKeys;
}

std::uint32_t RegKey_t::GetValueCount() const {
    impl::RegKeyInfo_t info;
    Check(impl::RegQueryInfoKey(Location(), info), m_name, __FILE__, __LINE__);
    return info.values;
}

// The index must be below GetValueCount. A key that cannot be queried throws, but a failed
// enumeration gives an empty name.
std::wstring RegKey_t::GetValueName(std::uint32_t index) const {
    GLO_ASSERT(index < GetValueCount());
    impl::RegKeyInfo_t info;
    Check(impl::RegQueryInfoKey(Location(), info), m_path, __FILE__, __LINE__);
    std::wstring name;
    if (impl::RegEnumValue(Location(), index, name) != ErrorSuccess) {
        name.clear();  // as the platform call leaves its buffer
    }
    return name;
}

void RegKey_t::QueryValue(const std::wstring& valueName, std::uint32_t type, void* buffer,
                          std::uint32_t size) const {
    std::uint32_t storedType = RegNone;
    // Goes in as the buffer's capacity and comes back as the size of the stored value.
    std::uint32_t storedSize = size;
    const std::uint32_t code =
        impl::RegQueryValue(Location(), valueName, &storedType, static_cast<std::uint8_t*>(buffer), &storedSize);
    Check(code, ValuePath(valueName), __FILE__, __LINE__);
    // A wrong type or size is reported with ErrorSuccess as its code, which tells it from a
    // failure of the store. A 4-byte request that finds a 2-byte value ends here.
    if (storedType != type || storedSize != size) {
        throw RegError_t(__FILE__, __LINE__, ValuePath(valueName), ErrorSuccess);
    }
}

std::wstring RegKey_t::QueryString(const std::wstring& valueName) const {
    std::uint32_t type = RegNone;
    std::uint32_t size = 0;
    // Reads in two steps: a call without a buffer learns the size, a second one fetches the bytes.
    // If the type is not RegSz or the size differs the second time, the call throws, possibly with
    // ErrorSuccess as the code.
    Check(impl::RegQueryValue(Location(), valueName, &type, nullptr, &size), valueName, __FILE__, __LINE__);
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t read = size;
    const std::uint32_t code = impl::RegQueryValue(Location(), valueName, &type, bytes.data(), &read);
    if (code != ErrorSuccess || type != RegSz || read != size) {
        throw RegError_t(__FILE__, __LINE__, valueName, code);
    }
    // Stored text need not end with a terminator.
    bytes.push_back(0);
    // Two zero bytes make one UTF-16 terminator.
    bytes.push_back(0);
    return TextOfUtf16(bytes);
}

void RegKey_t::SetValue(const std::wstring& valueName, std::uint32_t type, const void* data,
                        std::uint32_t size) const {
    Check(impl::RegSetValue(Location(), valueName, type, static_cast<const std::uint8_t*>(data), size),
          ValuePath(valueName), __FILE__, __LINE__);
}

void RegKey_t::SetString(const std::wstring& valueName, const std::wstring& text) const {
    const std::vector<std::uint8_t> bytes = Utf16Bytes(text);
    // The size counts the terminator: "A" is written as the four bytes 41 00 00 00.
    Check(impl::RegSetValue(Location(), valueName, RegSz, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
          valueName, __FILE__, __LINE__);
}

void RegKey_t::DeleteValue(const std::wstring& valueName) const {
    Check(impl::RegDeleteValue(Location(), valueName), ValuePath(valueName), __FILE__, __LINE__);
}

void RegKey_t::DeleteSubKey(const std::wstring& name) const {
    {
        // The inner block drops this handle before the key itself is deleted below.
        const RegKey_t subKey(*this, name);
        // Empties the key depth first, since each call recurses into the child's own sub-keys.
        // Index 0 is asked for anew each time because the remaining keys are renumbered after a
        // deletion.
        while (subKey.GetSubKeyCount() > 0) {
            subKey.DeleteSubKey(0u);
        }
    }
    Check(impl::RegDeleteKey(Location(), name), name, __FILE__, __LINE__);
}

void RegKey_t::DeleteSubKey(std::uint32_t index) const {
    GLO_ASSERT(index < GetSubKeyCount());
    DeleteSubKey(EnumerateSubKey(index));
}

// ---------------------------------------------------------------- program keys

const RegKey_t& GetCurrentUserKey() {
    static const RegKey_t key(RegRoot_t::CurrentUser, L"HKEY_CURRENT_USER");
    return key;
}

const RegKey_t& GetLocalMachineKey() {
    static const RegKey_t key(RegRoot_t::LocalMachine, L"HKEY_LOCAL_MACHINE");
    return key;
}

namespace {

// Counts the program's keys this thread is making. A failure to make one is
// traced, and the trace reads its switches from the program's settings: it
// must not wait for the very key being made (a static that waits for itself).
thread_local int t_makingProgramKeys = 0;

template <typename Make>
RegKey_t MakeProgramKey(const Make& make) {
    // The destructor lowers the count even when make throws. A count is needed, not a flag,
    // because calls nest: the settings key may make the maker's user key on the way, raising it to
    // 2, and after the return to 1 the outer key is still being made.
    struct Making_t {
        Making_t() { ++t_makingProgramKeys; }
        ~Making_t() { --t_makingProgramKeys; }
    } making;
    return make();
}

}  // namespace

// Answers for the calling thread only; another thread making a key does not show here.
bool IsMakingProgramKeys() { return t_makingProgramKeys > 0; }

const RegKey_t& GetMakerUserKey() {
    // If making the key throws, the static stays uninitialised and the next call tries again.
    static const RegKey_t key =
        MakeProgramKey([] { return RegKey_t(GetCurrentUserKey(), L"Software\\Vorlix\\"); });
    return key;
}

const RegKey_t& GetProgramSettingsKey() {
    static const RegKey_t key = MakeProgramKey([] {
        return RegKey_t(RegKey_t(GetMakerUserKey(), ApplicationInfo_t::Get().GetProductName()), L"Settings");
    });
    return key;
}

const RegKey_t& GetMakerMachineKey() {
    // Opened with KeyReader_t, so a missing machine key throws instead of being created.
    static const RegKey_t key(GetLocalMachineKey(), L"Software\\Vorlix\\", RegKey_t::KeyReader_t());
    return key;
}

std::string GetHiveFilePath(RegRoot_t root) { return impl::HiveFilePath(root); }

void CheckUserSettingsFolder() {
    // When the store has recorded a folder failure, this throws RegFolderError_t, which carries
    // the folder's name.
    Check(impl::CheckHiveWritable(RegRoot_t::CurrentUser), GetCurrentUserKey().GetPath(), __FILE__, __LINE__);
}

bool HasMakerMachineKey() {
    // The first answer holds for the life of the process, false included: a key that appears later
    // is not noticed here, although GetMakerMachineKey itself would try again.
    static const bool has = [] {
        try {
            GetMakerMachineKey();
            return true;
        } catch (const RegException_t&) {
            return false;
        }
    }();
    return has;
}

}  // namespace win
