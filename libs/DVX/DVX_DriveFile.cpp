/*
 * Finds, reads and replaces files on a lettered drive, walking the parsed path one folder handle
 * at a time from the drive's root. Each lookup in a folder goes through FindFolderEntry, so
 * reading, writing and clean-up agree on which existing name a differently cased path means. A
 * replacement keeps its folder open from construction to Commit, writes to a temporary file there
 * and takes the final name last. Failures put a Windows code in the thread's last error before the
 * exception is built.
 */
#include "DVX_DriveFile.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dvx {

namespace {

[[noreturn]] void FailWith(const char* file, unsigned line, const std::wstring& path, std::uint32_t code) {
    // The exception is handed no code, so the last error has to be set before it is constructed.
    win::SetLastError(code);
    throw win::FileError_t(file, line, path);
}

[[noreturn]] void FailErrno(const char* file, unsigned line, const std::wstring& path, int errnoValue) {
    win::SetLastErrorFromErrno(errnoValue);
    throw win::FileError_t(file, line, path);
}

std::string Native(const std::wstring& name) { return win::HostPath(name).string(); }

int OpenFolderBeneath(int parent, const std::string& name) {
    int handle = -1;
    do {
        // O_NOFOLLOW applies to the last component only, which is enough because name is a single
        // step. A call interrupted by a signal is repeated.
        handle = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

}  // namespace

// ------------------------------------------------------------------ folders

glo::Optional_t<std::string> FindFolderEntry(int folder, const std::wstring& name) {
    const std::string exact = Native(name);
    struct stat info {};
    // On a case-sensitive file system "A.img" and "a.img" can lie side by side; looking for the
    // exact spelling first keeps the listing from picking the other one.
    if (::fstatat(folder, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return exact;
    }
    // closedir also closes the descriptor it reads from, so a duplicate is listed and the caller's
    // handle stays open. The duplicate shares its read position with the original, hence the
    // rewind: without it a second search would start where the last one stopped.
    const int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        // A folder that cannot be listed gives the same answer as one without the entry.
        return {};
    }
    ::rewinddir(entries);
    glo::Optional_t<std::string> found;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string candidate = entry->d_name;
        if (candidate != "." && candidate != ".." &&
            SameDriveName(glo::NarrowToWide(candidate, glo::Utf8CodePage, true), name)) {
            // The folder's own spelling is returned, since the calls that open it later may be
            // case-sensitive. Among several candidates the first listed wins.
            found = candidate;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

std::string TargetNameIn(int folder, const std::wstring& name) {
    const glo::Optional_t<std::string> existing = FindFolderEntry(folder, name);
    // With "VMAPSUPP.IMG" in the folder, "vmapsupp.img" yields "VMAPSUPP.IMG", so a write replaces
    // that file instead of adding a second one.
    return existing.IsSet() ? existing.Get() : Native(name);
}

// For "E:\vorlix\vmapsupp.img" this opens the root, then "vorlix", and leaves the file name alone;
// with no folders the root itself stays open. The destructor does not run when a constructor
// raises, so each failure below must close the handle itself.
DriveFolder_t::DriveFolder_t(const DrivePath_t& path, const std::wstring& pathText, bool create) {
    const glo::Optional_t<std::wstring> root = GetDriveRoot(path.letter);
    if (!root.IsSet()) {
        throw win::DeviceNotReadyError_t(__FILE__, __LINE__, pathText, win::ErrorNotReady);
    }
    // The root may itself be reached through a link; only the steps beneath it refuse one.
    m_handle = ::open(Native(root.Get()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_handle < 0) {
        // The folder of a drive that went away.
        throw win::DeviceNotReadyError_t(__FILE__, __LINE__, pathText, win::ErrorNotReady);
    }
    for (const std::wstring& folder : path.folders) {
        glo::Optional_t<std::string> entry = FindEntry(folder);
        if (!entry.IsSet()) {
            if (!create) {
                ::close(m_handle);
                FailWith(__FILE__, __LINE__, pathText, win::ErrorPathNotFound);
            }
            // EEXIST means that someone else made the folder after the lookup; it is then opened
            // like one found there.
            if (::mkdirat(m_handle, Native(folder).c_str(), 0777) != 0 && errno != EEXIST) {
                const int problem = errno;
                ::close(m_handle);
                FailErrno(__FILE__, __LINE__, pathText, problem);
            }
            entry = Native(folder);
        }
        const int next = OpenFolderBeneath(m_handle, entry.Get());
        // Kept before close can change errno. The parent is closed whether or not the child
        // opened, so a failure below has no handle left to release.
        const int problem = errno;
        ::close(m_handle);
        m_handle = next;
        if (next < 0) {
            // A file or a link where the folder should be counts as no folder.
            if (problem == ELOOP || problem == ENOTDIR || problem == ENOENT) {
                FailWith(__FILE__, __LINE__, pathText, win::ErrorPathNotFound);
            }
            FailErrno(__FILE__, __LINE__, pathText, problem);
        }
    }
}

DriveFolder_t::~DriveFolder_t() {
    if (m_handle >= 0) {
        ::close(m_handle);
    }
}

glo::Optional_t<DriveFileInfo_t> FindDriveFile(const std::wstring& path) {
    // Parsed outside the try block, so a malformed path raises instead of passing for a missing
    // file.
    const DrivePath_t parsed = ParseDrivePath(path);
    try {
        const DriveFolder_t folder(parsed, path, false);
        const glo::Optional_t<std::string> entry = folder.FindEntry(parsed.name);
        struct stat info {};
        // The entry itself is examined, not what it points to, so a link fails the regular-file
        // test, as a folder does.
        if (!entry.IsSet() || ::fstatat(folder.GetHandle(), entry.Get().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            return {};
        }
        DriveFileInfo_t found;
        found.size = static_cast<std::uint64_t>(info.st_size);
        found.lastWriteSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        return found;
    } catch (const win::DeviceNotReadyError_t&) {
        // An absent drive is passed on to the caller, who could not otherwise tell it from a drive
        // without the file.
        throw;
    } catch (const win::FileError_t& failure) {
        // This is the code DriveFolder_t raises for a missing folder when it may not create one;
        // other failures go on.
        if (failure.GetCode() == win::ErrorPathNotFound) {
            return {};
        }
        throw;
    }
}

// ------------------------------------------------------------------ reading

DriveReadFile_t::DriveReadFile_t(const std::wstring& path) : m_path(path) {
    const DrivePath_t parsed = ParseDrivePath(path);
    // The folder is needed only for the open and is closed when the constructor ends; the file's
    // handle does not depend on it.
    const DriveFolder_t folder(parsed, path, false);
    Open(folder.GetHandle(), folder.FindEntry(parsed.name));
}

DriveReadFile_t::DriveReadFile_t(NotOpen_t, const std::wstring& pathText) : m_path(pathText) {}

void DriveReadFile_t::Open(int folder, const glo::Optional_t<std::string>& entry) {
    if (!entry.IsSet()) {
        FailWith(__FILE__, __LINE__, m_path, win::ErrorFileNotFound);
    }
    // Not blocking, so that a pipe placed there cannot hold the open.
    m_handle = ::openat(folder, entry.Get().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_handle < 0) {
        // ELOOP is how O_NOFOLLOW reports a link in the last place; it is turned into a missing
        // file.
        FailErrno(__FILE__, __LINE__, m_path, errno == ELOOP ? ENOENT : errno);
    }
    struct stat info {};
    // The opened handle is checked, not the name, which could have come to mean another file
    // since. A folder opens for reading without complaint and is turned away here.
    if (::fstat(m_handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_handle);
        // After the NotOpen_t constructor the object is complete for its base part, so the
        // destructor still runs when this raises; -1 keeps it from closing the handle twice.
        m_handle = -1;
        FailWith(__FILE__, __LINE__, m_path, win::ErrorFileNotFound);
    }
    ::fcntl(m_handle, F_SETFL, ::fcntl(m_handle, F_GETFL) & ~O_NONBLOCK);
}

DriveReadFile_t::~DriveReadFile_t() {
    if (m_handle >= 0) {
        ::close(m_handle);
    }
}

std::uint64_t DriveReadFile_t::GetSize() const {
    struct stat info {};
    if (::fstat(m_handle, &info) != 0) {
        FailErrno(__FILE__, __LINE__, m_path, errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint32_t DriveReadFile_t::Read(void* buffer, std::uint32_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        // One call may deliver less than asked: if 1000 of 4096 bytes come, the next round asks
        // for 3096 at offset 1000. Only a read of 0 bytes, the end of the file, stops short of
        // count.
        const ssize_t read = ::read(m_handle, static_cast<char*>(buffer) + done, count - done);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            FailErrno(__FILE__, __LINE__, m_path, errno);
        }
        if (read == 0) {
            break;
        }
        done += static_cast<std::uint32_t>(read);
    }
    return done;
}

// "self" is whichever process opens the path, so it is of use within this process only.
std::wstring DriveReadFile_t::GetOpenPath() const { return L"/proc/self/fd/" + std::to_wstring(m_handle); }

// ---------------------------------------------------------------- replacing

void RemoveLeftDriveFiles(const std::wstring& path) {
    try {
        const DrivePath_t parsed = ParseDrivePath(path);
        const DriveFolder_t folder(parsed, path, false);
        // TargetNameIn picks the name here as it does when DriveReplaceFile_t creates its
        // temporary file, so both go by the same spelling.
        win::RemoveLeftTemporaries(folder.GetHandle(), TargetNameIn(folder.GetHandle(), parsed.name));
    } catch (const win::Error_t&) {
        // No folder, no drive: nothing left there.
    }
}

// Killed sends of the file left their partial files beside it: they go
// first (CreateInShared).
DriveReplaceFile_t::DriveReplaceFile_t(const std::wstring& path, bool writeThrough)
    : m_path(path), m_parsed(ParseDrivePath(path)), m_folder(m_parsed, path, true) {
    // CreateInShared returns an errno value, 0 for success. By now m_folder has made the missing
    // folders, and they remain even if this step fails.
    if (const int problem = m_file.CreateInShared(m_folder.GetHandle(), TargetNameIn(m_folder.GetHandle(), m_parsed.name), 0666,
                                                  writeThrough ? O_DSYNC : 0)) {
        FailErrno(__FILE__, __LINE__, path, problem);
    }
}

DriveReplaceFile_t::~DriveReplaceFile_t() = default;

std::uint32_t DriveReplaceFile_t::Write(const void* data, std::uint32_t count) {
    GLO_ASSERT(m_file.IsOpen());
    if (const int problem = m_file.Write(data, count)) {
        // No room: the medium is full.
        if (problem == ENOSPC) {
            // Named directly, so that callers can tell a full medium from other write failures by
            // its code.
            FailWith(__FILE__, __LINE__, m_path, win::ErrorDiskFull);
        }
        FailErrno(__FILE__, __LINE__, m_path, problem);
    }
    return count;
}

// The target name is looked up again, not kept from the constructor, because the old file may have
// appeared or changed its case while the data was written.
void DriveReplaceFile_t::Commit() {
    GLO_ASSERT(m_file.IsOpen());
    // Under the old file's name as it is now, whatever its case.
    if (const int problem = m_file.CommitAs(TargetNameIn(m_folder.GetHandle(), m_parsed.name), true)) {
        FailErrno(__FILE__, __LINE__, m_path, problem);
    }
}

}  // namespace dvx
