/*
 * Turns calls on a phone serial and a path into operations of the connectivity library. Paths are
 * normalised and split into the folder and file name the library takes, and a connection object
 * opens the phone and closes it again in its destructor, also when an exception passes. The one
 * NokiaApi_t keeps the library initialised and holds the names that GetDevices records and GetName
 * later looks up, so a listing has to come first for a real name. Copies add a listener for
 * progress and cancel, and CheckCopy turns the library's answer into the exception the caller
 * sees.
 */
#include "SYM_NokiaApi.h"

#include "SYM_ConnApi.h"
#include "SYM_Exception.h"
#include "SYM_FileListener.h"

namespace sym {

namespace {

// The second character is a backslash, not a colon, so SplitPath leaves this prefix in the folder
// part.
const wchar_t* const MemoryCard = L"\\\\E:";
const wchar_t* const MakerFolder = L"\\Vorlix\\";
const wchar_t* const DescriptionFile = L"VorlixDevice.xml";
const wchar_t* const DefaultName = L"Roamly XT";

ConnApiIntf_t& Api() {
    // Fetched anew on each call; a null library becomes an exception here, so callers can use the
    // reference without a test.
    ConnApiIntf_t* const api = GetConnApi();
    if (api == nullptr) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return *api;
}

void Check(Result_t result, const char* file, unsigned line) {
    if (result != ConOk) {
        throw Exception_t(file, line);
    }
}

// One open file-system connection to one phone, closed when it goes.
class FileSystem_t : public glo::NonCopyable_t {
public:
    explicit FileSystem_t(const std::wstring& serial) {
        std::uint32_t media = 1;
        std::uint32_t deviceId = 0;
        // When the open fails the constructor throws and the destructor does not run, so a handle
        // that was never opened is not closed.
        Check(Api().OpenFileSystem(serial, media, m_handle, deviceId), __FILE__, __LINE__);
    }
    ~FileSystem_t() {
        // Api() itself throws when the library is gone, and an exception leaving a destructor
        // would end the program.
        try {
            Api().CloseFileSystem(m_handle);
        } catch (...) {
        }
    }
    std::uint32_t Handle() const { return m_handle; }

private:
    std::uint32_t m_handle = 0;
};

// A file-information query: the record is given back before the connection
// closes.
class FileInfo_t : public FileSystem_t {
public:
    FileInfo_t(const std::wstring& serial, const std::wstring& path) : FileSystem_t(serial) {
        const PathParts_t parts = SplitPath(NormalisePath(path));
        const Result_t result = Api().GetFileInfo(Handle(), m_record, parts.FileName(), parts.FolderPath());
        m_queried = true;
        // A missing file or folder is an answer, not an error: m_exists stays false. Other
        // failures throw, and the base class then closes the connection.
        if (result == ConOk) {
            m_exists = true;
        } else if (result != ConNotFound && result != ConPathNotFound) {
            throw Exception_t(__FILE__, __LINE__);
        }
    }
    ~FileInfo_t() {
        try {
            if (m_queried) {
                Api().FreeFileInfo(m_record);
            }
        } catch (...) {
        }
    }
    bool Exists() const { return m_exists; }
    std::uint64_t Size() const {
        // Four bytes, lowest first: 00 00 30 00 gives 0x300000, 3145728 bytes. Each byte is
        // widened before its shift, so the top one cannot run into an int's sign bit.
        return std::uint64_t{m_record[16]} | std::uint64_t{m_record[17]} << 8 | std::uint64_t{m_record[18]} << 16 |
               std::uint64_t{m_record[19]} << 24;
    }

private:
    Record_t m_record{};
    bool m_exists = false;
    bool m_queried = false;
};

// The result of a copy: a stop asked for by the listener ends the thread.
void CheckCopy(Result_t result, bool toPhone) {
    // Only a copy to the phone tells a file in use apart as FileBusy_t; in the other direction it
    // is a plain Exception_t.
    if (result == ConOk) {
        return;
    }
    if (result == ConCancelled) {
        throw glo::ExitThread_t();
    }
    if (toPhone && result == ConFileInUse) {
        throw FileBusy_t(__FILE__, __LINE__);
    }
    throw Exception_t(__FILE__, __LINE__);
}

}  // namespace

std::wstring NormalisePath(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

PathParts_t SplitPath(const std::wstring& path) {
    // The library's own field sizes: drive 3, folder, name and extension 256
    // characters, each with its terminator.
    PathParts_t parts;
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == L':') {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    const std::size_t slash = path.rfind(L'\\');
    std::size_t nameStart = start;
    // A backslash before start would make the length wrap below zero. The folder keeps its closing
    // backslash, which marks it as a folder when it is split again.
    if (slash != std::wstring::npos && slash >= start) {
        parts.folder = path.substr(start, slash + 1 - start);
        nameStart = slash + 1;
    }
    const std::size_t dot = path.rfind(L'.');
    std::size_t extensionStart = path.size();
    // A dot left of the name belongs to a folder: "\a.b\c" has the name "c" and no extension. The
    // last dot counts and stays with the extension, so "a.b.gpx" gives "a.b" and ".gpx".
    if (dot != std::wstring::npos && dot >= nameStart) {
        extensionStart = dot;
    }
    parts.name = path.substr(nameStart, extensionStart - nameStart);
    parts.extension = path.substr(extensionStart);
    // A part that does not fit is refused, never cut: a cut path would name
    // another file.
    if (parts.folder.size() > 255 || parts.name.size() > 255 || parts.extension.size() > 255) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return parts;
}

bool SplitParent(const std::wstring& path, std::wstring& parent, std::wstring& name) {
    parent = path;
    if (parent.size() <= 1) {
        return false;
    }
    // Without this a closing backslash would yield an empty name. "\\E:\Vorlix\" becomes
    // "\\E:\Vorlix", then parent "\\E:\" and name "Vorlix".
    while (!parent.empty() && parent.back() == L'\\') {
        parent.pop_back();
    }
    const std::size_t slash = parent.rfind(L'\\');
    if (slash == std::wstring::npos) {
        return false;
    }
    name = parent.substr(slash + 1);
    parent.resize(slash + 1);
    // For "\\E:\" the parent is "\\" and the name "E:"; the false ends the recursion of
    // CreateFolder. The name is set even then, so callers use it only after true.
    return parent.find_first_not_of(L'\\') != std::wstring::npos;
}

// --------------------------------------------------------------- NokiaApi_t

NokiaApi_t& NokiaApi_t::Instance() {
    // A constructor that throws leaves the object unbuilt: the next call
    // tries again.
    static NokiaApi_t api;
    return api;
}

NokiaApi_t::NokiaApi_t() {
    ConnApiIntf_t& api = Api();
    Check(api.InitializeApi(11, L"Nokia", 0), __FILE__, __LINE__);
    if (api.OpenDeviceManagement(m_deviceManagement) != ConOk) {
        // The destructor does not run for an object whose constructor throws, so the
        // initialisation is undone by hand before the next try.
        api.UninitializeApi(0);
        throw Exception_t(__FILE__, __LINE__);
    }
}

NokiaApi_t::~NokiaApi_t() {
    // The library may already be gone at program exit.
    if (ConnApiIntf_t* const api = GetConnApi()) {
        try {
            // Reverse order of the constructor: device management is closed while the library is
            // still initialised.
            api->CloseDeviceManagement(m_deviceManagement);
            api->UninitializeApi(0);
        } catch (...) {
        }
    }
}

std::vector<std::wstring> NokiaApi_t::GetDevices() {
    ConnApiIntf_t& api = Api();
    std::vector<std::wstring> result;
    std::uint32_t count = 0;
    Check(api.GetDeviceCount(m_deviceManagement, count), __FILE__, __LINE__);
    if (count == 0) {
        return result;
    }
    std::vector<DeviceEntry_t> entries(count);
    // The giveback is built only after this succeeds, so a failed listing returns no entries.
    Check(api.GetDevices(m_deviceManagement, count, entries), __FILE__, __LINE__);
    // The entries go back to the library however the listing ends.
    struct Giveback_t {
        ConnApiIntf_t& api;
        std::uint32_t& count;
        std::vector<DeviceEntry_t>& entries;
        ~Giveback_t() {
            try {
                api.FreeDevices(count, entries);
            } catch (...) {
            }
        }
    } giveback{api, count, entries};
    // Bounded by the vector too, so the index stays inside it whatever the count says.
    for (std::uint32_t i = 0; i < count && i < entries.size(); ++i) {
        const DeviceEntry_t& entry = entries[i];
        // Opens a connection to each phone in turn. A phone without the file is skipped, but one
        // whose query fails ends the whole listing with an exception.
        if (FileExists(entry.serialNumber, GetDrive() + MakerFolder + DescriptionFile)) {
            result.push_back(entry.serialNumber);
            // A new listing overwrites the name but removes none, so a phone that has since gone
            // keeps its last name.
            m_names[entry.serialNumber] = entry.friendlyName;
        }
    }
    return result;
}

std::wstring NokiaApi_t::GetName(const std::wstring& serial) const {
    const auto found = m_names.find(serial);
    return found == m_names.end() ? DefaultName : found->second;
}

std::wstring NokiaApi_t::GetDrive() { return MemoryCard; }

bool NokiaApi_t::FileExists(const std::wstring& serial, const std::wstring& path) {
    return FileInfo_t(serial, path).Exists();
}

glo::Optional_t<std::uint64_t> NokiaApi_t::GetFileSize(const std::wstring& serial, const std::wstring& path) {
    const FileInfo_t info(serial, path);
    // The empty result tells a missing file from one of zero bytes.
    if (!info.Exists()) {
        return {};
    }
    return info.Size();
}

std::uint64_t NokiaApi_t::GetFreeSpace(const std::wstring& serial) {
    const FileSystem_t connection(serial);
    Record_t record{};
    Check(Api().GetMemoryInfo(connection.Handle(), L"MMC", record), __FILE__, __LINE__);
    std::uint64_t free = 0;
    // Eight bytes, lowest first, gathered from the top down: 00 F2 05 2A 01 00 00 00 grows through
    // 0x1 and 0x12A to 0x12A05F200, which is 5000000000.
    for (int i = 7; i >= 0; --i) {
        free = free << 8 | record[static_cast<std::size_t>(i)];
    }
    return free;
}

bool NokiaApi_t::CreateFolder(const std::wstring& serial, const std::wstring& path) {
    const FileSystem_t connection(serial);
    const std::wstring folder = SplitPath(NormalisePath(path)).FolderPath();
    std::wstring parent;
    std::wstring name;
    if (!SplitParent(folder, parent, name)) {
        return false;
    }
    // The result is ignored: false only means that the parent exists already or is the card
    // prefix, and a real failure throws. For "\\E:\Vorlix\Maps\" this makes Vorlix first, then
    // Maps, with the connection of each level open until its call returns.
    CreateFolder(serial, parent);
    const Result_t result = Api().CreateFolder(connection.Handle(), name, parent);
    if (result == ConFolderExists) {
        return false;
    }
    Check(result, __FILE__, __LINE__);
    return true;
}

void NokiaApi_t::CopyFromPhone(const std::wstring& serial, const std::wstring& phonePath,
                               const std::wstring& pcFolder, thr::Progress_t& progress,
                               const win::Event_t& cancel) {
    const FileSystem_t connection(serial);
    const PathParts_t parts = SplitPath(NormalisePath(phonePath));
    // Declared after the connection and so destroyed before it: listening ends while the handle is
    // still open.
    FileListener_t listener(connection.Handle(), cancel, progress);
    CheckCopy(Api().CopyFile(connection.Handle(), CopyFromPhoneOptions, parts.FileName(), parts.FolderPath(), pcFolder),
              false);
    // Stopping here lets a refusal reach the caller as an exception; the listener's destructor
    // would only log it.
    listener.Stop();
}

void NokiaApi_t::CopyToPhone(const std::wstring& serial, const std::wstring& pcPath, const std::wstring& phonePath,
                             thr::Progress_t& progress, const win::Event_t& cancel) {
    const FileSystem_t connection(serial);
    const PathParts_t parts = SplitPath(NormalisePath(phonePath));
    FileListener_t listener(connection.Handle(), cancel, progress);
    // The file name comes from the phone path and the source is the whole PC path, so the copy may
    // have another name on the phone.
    CheckCopy(Api().CopyFile(connection.Handle(), CopyToPhoneOptions, parts.FileName(), pcPath, parts.FolderPath()),
              true);
    listener.Stop();
}

}  // namespace sym
