/*
 * Turns device paths into folder steps and a name, and opens, checks or replaces the file they
 * lead to. ParseUnitPath only works on the text and finds the drive's root; OpenParent then walks
 * the folders one handle at a time, and the file operations act relative to the last handle
 * instead of using a full path again. Failures become win exceptions that carry the caller's own
 * path text.
 */
#include "DVX_UnitFiles.h"

#include "DVX_Drives.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dvx::impl {

namespace {

// The exception is given no code, so the last error has to be set just before it is built.
[[noreturn]] void FailWith(const char* file, unsigned line, const std::wstring& path, std::uint32_t code) {
    win::SetLastError(code);
    throw win::FileError_t(file, line, path);
}

[[noreturn]] void FailErrno(const char* file, unsigned line, const std::wstring& path, int errnoValue) {
    win::SetLastErrorFromErrno(errnoValue);
    throw win::FileError_t(file, line, path);
}

std::string Native(const std::wstring& name) { return win::HostPath(name).string(); }

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The folder that holds the path's name, held open; missing folders are made
// when create is set, else they are win::FileError_t 3.
int OpenParent(const UnitPath_t& path, bool create) {
    // Whatever the reason, a root that cannot be opened is reported as a unit that is not ready,
    // which callers can tell from a missing folder.
    int handle = ::open(Native(path.root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        throw win::DeviceNotReadyError_t(__FILE__, __LINE__, path.text, win::ErrorNotReady);
    }
    for (const std::wstring& folder : path.folders) {
        glo::Optional_t<std::string> entry = FindFolderEntry(handle, folder);
        if (!entry.IsSet()) {
            if (!create) {
                ::close(handle);
                FailWith(__FILE__, __LINE__, path.text, win::ErrorPathNotFound);
            }
            // EEXIST is accepted because someone else may have made the folder since the lookup;
            // the open below still decides whether it really is a folder.
            if (::mkdirat(handle, Native(folder).c_str(), 0777) != 0 && errno != EEXIST) {
                const int problem = errno;
                ::close(handle);
                FailErrno(__FILE__, __LINE__, path.text, problem);
            }
            entry = Native(folder);
        }
        int next = -1;
        do {
            next = ::openat(handle, entry.Get().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        // Saved at once, since close may change errno. The parent is closed before the result is
        // looked at, so just one handle is held at a time and none is left over when this throws.
        const int problem = errno;
        ::close(handle);
        handle = next;
        if (next < 0) {
            // A file or a link where the folder should be is no folder.
            if (problem == ELOOP || problem == ENOTDIR || problem == ENOENT) {
                FailWith(__FILE__, __LINE__, path.text, win::ErrorPathNotFound);
            }
            FailErrno(__FILE__, __LINE__, path.text, problem);
        }
    }
    return handle;
}

class Folder_t : public glo::NonCopyable_t {
public:
    // When OpenParent throws, no handle is left open and the destructor does not run.
    Folder_t(const UnitPath_t& path, bool create) : handle(OpenParent(path, create)) {}
    ~Folder_t() { ::close(handle); }
    const int handle;
};

}  // namespace

wchar_t UnitDriveLetter(const std::wstring& unitPath) {
    const bool lettered = unitPath.size() == 2 && unitPath[1] == L':' &&
                          ((unitPath[0] >= L'A' && unitPath[0] <= L'Z') || (unitPath[0] >= L'a' && unitPath[0] <= L'z'));
    if (!lettered) {
        return 0;
    }
    // Lower case is shifted to upper case: "e:" gives 'E'. "E:\" has three characters and has
    // already returned 0.
    return unitPath[0] >= L'a' ? static_cast<wchar_t>(unitPath[0] - L'a' + L'A') : unitPath[0];
}

UnitPath_t ParseUnitPath(const std::wstring& unitPath, const std::wstring& devicePath) {
    UnitPath_t parsed;
    parsed.text = devicePath;
    // The prefix must end at a step boundary: unit "/media/unit" does not match "/media/unit2/a",
    // because '2' follows instead of a separator. A unit path that itself ends in a separator
    // needs no further one. The comparison minds letter case.
    if (unitPath.empty() || devicePath.compare(0, unitPath.size(), unitPath) != 0 ||
        (devicePath.size() > unitPath.size() && !IsSeparator(devicePath[unitPath.size()]) &&
         !IsSeparator(unitPath.back()))) {
        FailWith(__FILE__, __LINE__, devicePath, win::ErrorInvalidName);
    }
    const wchar_t letter = UnitDriveLetter(unitPath);
    if (letter != 0) {
        const glo::Optional_t<std::wstring> root = GetDriveRoot(letter);
        if (!root.IsSet()) {
            throw win::DeviceNotReadyError_t(__FILE__, __LINE__, devicePath, win::ErrorNotReady);
        }
        parsed.root = root.Get();
    } else {
        parsed.root = unitPath;
    }
    if (parsed.root.empty() || !IsSeparator(parsed.root.back())) {
        parsed.root += L'/';
    }
    std::vector<std::wstring> names;
    std::wstring current;
    // Runs one past the last character so that the end closes the last name as a separator would.
    // "E:\Roamly\GPX\a.gpx" on unit "E:" gives the folders "Roamly" and "GPX" and the name
    // "a.gpx"; repeated separators add nothing.
    for (std::size_t at = unitPath.size(); at <= devicePath.size(); ++at) {
        if (at == devicePath.size() || IsSeparator(devicePath[at])) {
            if (!current.empty()) {
                if (current == L"." || current == L".." || current.find(L'\0') != std::wstring::npos) {
                    FailWith(__FILE__, __LINE__, devicePath, win::ErrorInvalidName);
                }
                names.push_back(current);
            }
            current.clear();
        } else {
            current += devicePath[at];
        }
    }
    if (!names.empty()) {
        // The last step is the name even when a separator follows it, so "E:\Roamly\" has the name
        // "Roamly" and no folders.
        parsed.name = names.back();
        names.pop_back();
    }
    parsed.folders = std::move(names);
    return parsed;
}

bool IsUnitFile(const UnitPath_t& path) {
    if (path.name.empty()) {
        return false;
    }
    try {
        const Folder_t folder(path, false);
        const glo::Optional_t<std::string> entry = FindFolderEntry(folder.handle, path.name);
        struct stat info {};
        // The entry is examined without following it, so a symbolic link to a regular file is not
        // a regular file here.
        return entry.IsSet() && ::fstatat(folder.handle, entry.Get().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(info.st_mode);
    } catch (const win::DeviceNotReadyError_t&) {
        // An absent unit must not be reported as an absent file, so only a missing folder becomes
        // false below.
        throw;
    } catch (const win::FileError_t& failure) {
        if (failure.GetCode() == win::ErrorPathNotFound) {
            return false;
        }
        throw;
    }
}

// Opening the parent makes the folders, and the handle is closed again at once. The path's last
// step counts as the name and is not made.
void CreateUnitFolders(const UnitPath_t& path) { const Folder_t folder(path, true); }

// ------------------------------------------------------------------ reading

UnitReadFile_t::UnitReadFile_t(const UnitPath_t& path) : DriveReadFile_t(NotOpen_t(), path.text) {
    const Folder_t folder(path, false);
    // The base starts out unopened because the folder has to be opened first. The root itself,
    // which has no name, is passed on like a name that was not found.
    Open(folder.handle, path.name.empty() ? glo::Optional_t<std::string>() : FindFolderEntry(folder.handle, path.name));
}

// ---------------------------------------------------------------- replacing

void RemoveLeftUnitFiles(const UnitPath_t& path) {
    if (path.name.empty()) {
        return;
    }
    try {
        const Folder_t folder(path, false);
        // The name comes from TargetNameIn, as in UnitReplaceFile_t; both must use the same one
        // for the leftovers to be found.
        win::RemoveLeftTemporaries(folder.handle, TargetNameIn(folder.handle, path.name));
    } catch (const win::Error_t&) {
        // No folder, no unit: nothing left there.
    }
}

UnitReplaceFile_t::UnitReplaceFile_t(const UnitPath_t& path) : m_text(path.text) {
    if (path.name.empty()) {
        FailWith(__FILE__, __LINE__, m_text, win::ErrorInvalidName);
    }
    m_folder = OpenParent(path, true);
    // Killed sends of the file left their partial files beside it: they go
    // first (CreateInShared).
    if (const int problem = m_file.CreateInShared(m_folder, TargetNameIn(m_folder, path.name), 0666, O_DSYNC)) {
        ::close(m_folder);
        // A constructor that throws gets no destructor call, which is why the folder was closed by
        // hand just above.
        FailErrno(__FILE__, __LINE__, m_text, problem);
    }
}

UnitReplaceFile_t::~UnitReplaceFile_t() {
    // The temporary file is discarded while the folder handle it was created through is still
    // open.
    m_file.Discard();
    ::close(m_folder);
}

std::uint32_t UnitReplaceFile_t::Write(const void* data, std::uint32_t count) {
    if (const int problem = m_file.Write(data, count)) {
        FailErrno(__FILE__, __LINE__, m_text, problem);
    }
    // A short write is never returned: it is either the full count or an exception.
    return count;
}

void UnitReplaceFile_t::Commit() {
    if (const int problem = m_file.Commit()) {
        FailErrno(__FILE__, __LINE__, m_text, problem);
    }
}

}  // namespace dvx::impl
