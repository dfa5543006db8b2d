#include "WIN_DurableFile.h"

#include "WIN_DeviceHold.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "impl/WIN_Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

namespace win {

namespace {

// A sync the file system cannot do (EINVAL) leaves nothing more to do.
int DurableSyncResult(int result) { return result == 0 || errno == EINVAL ? 0 : errno; }

std::string DurableFolderOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
}

// The name as its temporary files carry it: cut (at a whole UTF-8 character)
// so that with the rest of their name they stay within a file name's 255
// bytes, whatever the writer's number and count.
std::string TemporaryStem(const std::string& name) {
    constexpr std::size_t Longest = 255 - std::char_traits<char>::length("...part") - 2 * 10;
    std::size_t length = std::min(name.size(), Longest);
    while (length < name.size() && length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    return name.substr(0, length);
}

// ".NAME.PID.N.part": hidden, and told apart by its writer and count.
std::string TemporaryName(const std::string& name, pid_t writer, unsigned count) {
    return "." + TemporaryStem(name) + "." + std::to_string(writer) + "." + std::to_string(count) + ".part";
}

// Whether the file is one of those temporary files for the name.
bool IsTemporaryOf(std::string_view file, const std::string& name) {
    const std::string head = "." + TemporaryStem(name) + ".";
    constexpr std::string_view tail = ".part";
    if (file.size() <= head.size() + tail.size() || !file.starts_with(head) || !file.ends_with(tail)) {
        return false;
    }
    const std::string_view writer = file.substr(head.size(), file.size() - head.size() - tail.size());
    const std::size_t dot = writer.find('.');
    const auto number = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && number(writer.substr(0, dot)) && number(writer.substr(dot + 1));
}

}  // namespace

FolderLock_t::FolderLock_t(int folder, std::uint32_t wait) {
    if (folder < 0) {
        return;
    }
    // Never blocking: every writer of the folder can hold its lock, another
    // user among them, for as long as they like.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    for (;;) {
        m_hold = std::make_unique<DeviceHold_t>(folder, ".vorlix-folder.lock", DeviceHold_t::Mode_t::Take,
                                                DeviceHold_t::File_t::Removed);
        switch (m_hold->GetState()) {
        case DeviceHold_t::State_t::Held: m_held = true; return;
        case DeviceHold_t::State_t::InUse:
            if (std::chrono::steady_clock::now() >= end) {
                m_taken = true;
                return;
            }
            break;
        default: return;  // no locks, or this user may not write the folder
        }
        m_hold.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FolderLock_t::~FolderLock_t() = default;

namespace {

// Removes the name's temporary files in the folder that nobody holds: only a
// lock taken shows that its writer has gone, so a file that cannot be locked
// for any reason stays.
void RemoveUnheldTemporaries(int folder, const std::string& name) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryOf(entry->d_name, name)) {
            continue;
        }
        const int file = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        struct stat info {};
        if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && ::flock(file, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(folder, entry->d_name, 0);
        }
        ::close(file);
    }
    ::closedir(entries);
}

}  // namespace

DurableFile_t::~DurableFile_t() {
    Discard();
    if (m_ownsFolder && m_folder >= 0) {
        ::close(m_folder);
    }
}

int DurableFile_t::Create(const std::string& target, mode_t mode, int flags) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = DurableFolderOf(target);
    Discard();
    if (m_ownsFolder && m_folder >= 0) {
        ::close(m_folder);
    }
    m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_ownsFolder = m_folder >= 0;
    if (m_folder < 0) {
        return errno;
    }
    m_folderPath = folder;
    m_name = slash == std::string::npos ? target : target.substr(slash + 1);
    m_shared = false;
    return Open(mode, flags);
}

int DurableFile_t::CreateIn(int folder, const std::string& name, mode_t mode, int flags) {
    UseFolder(folder, name, false);
    return Open(mode, flags);
}

int DurableFile_t::CreateInShared(int folder, const std::string& name, mode_t mode, int flags) {
    UseFolder(folder, name, true);
    // Every clean-up of the target's files runs under the folder's lock and
    // removes only files it can lock: a file made and locked while this
    // writer holds the folder's lock is never taken for a left one. The
    // clean-up waits for nobody: with the folder's lock held elsewhere,
    // what killed writers left stays for another time, and the new file is
    // made outside the lock. Then a clean-up elsewhere may take it for a
    // left one until its own lock is taken: a file that another holds at
    // that moment, or that has lost its name, is made again.
    const FolderLock_t lock(folder);
    if (lock.IsHeld()) {
        RemoveUnheldTemporaries(folder, name);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (const int error = Open(mode, flags)) {
            return error;
        }
        int result = 0;
        while ((result = ::flock(m_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (result != 0 && errno != EWOULDBLOCK) {
            // The host has no locks here: nobody can tell the file from a
            // left one anyway, nor remove it as one.
            return 0;
        }
        if (result == 0 && !LostItsName()) {
            return 0;
        }
        Discard();
    }
    return EWOULDBLOCK;
}

bool DurableFile_t::LostItsName() const {
    struct stat open {};
    struct stat named {};
    if (::fstat(m_fd, &open) != 0) {
        return false;
    }
    if (::fstatat(m_folder, m_temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

void DurableFile_t::UseFolder(int folder, const std::string& name, bool shared) {
    Discard();
    if (m_ownsFolder && m_folder >= 0) {
        ::close(m_folder);
    }
    m_folder = folder;
    m_ownsFolder = false;
    m_folderPath.clear();
    m_name = name;
    m_shared = shared;
}

int DurableFile_t::Open(mode_t mode, int flags) {
    static std::atomic<unsigned> s_counter{0};
    for (;;) {
        m_temporary = TemporaryName(m_name, ::getpid(), s_counter++);
        // Write-only unless the caller asks to read back what it wrote.
        const int access = (flags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
        m_fd = ::openat(m_folder, m_temporary.c_str(),
                        access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | (flags & ~O_ACCMODE), mode);
        if (m_fd >= 0) {
            return 0;
        }
        if (errno != EEXIST) {
            const int error = errno;
            m_temporary.clear();
            return error;
        }
    }
}

std::string DurableFile_t::GetTemporaryPath() const {
    return m_folderPath.empty() ? m_temporary : m_folderPath + "/" + m_temporary;
}

int DurableFile_t::Write(const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(m_fd, next, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int DurableFile_t::Commit(bool dataOnly) { return CommitAs(m_name, dataOnly); }

int DurableFile_t::CommitAs(const std::string& name, bool dataOnly) {
    if (m_fd < 0) {
        return EBADF;
    }
    const int error = CloseAndRename(name, DurableSyncResult(dataOnly ? ::fdatasync(m_fd) : ::fsync(m_fd)));
    // The new name to the medium too.
    return error != 0 ? error : DurableSyncResult(::fsync(m_folder));
}

int DurableFile_t::CommitUnsynced() { return m_fd < 0 ? EBADF : CloseAndRename(m_name, 0); }

int DurableFile_t::CloseAndRename(const std::string& name, int error) {
    // A shared target's file loses its own lock as it is closed, after which
    // a clean-up could take it for a left one: it gets its name first (its
    // content already synced by the caller that needs it).
    if (m_shared && error == 0) {
        if (::renameat(m_folder, m_temporary.c_str(), m_folder, name.c_str()) != 0) {
            error = errno;
            Discard();
            return error;
        }
        m_temporary.clear();
    }
    // Closed whatever came before; the first failure is the one to report.
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    m_fd = -1;
    if (error == 0 && !m_temporary.empty() &&
        ::renameat(m_folder, m_temporary.c_str(), m_folder, name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        Discard();
        return error;
    }
    m_temporary.clear();
    return 0;
}

void DurableFile_t::Discard() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
        m_temporary.clear();
    }
}

void RewriteFile(const std::wstring& path, const std::function<void(File_t& file)>& write) {
    const std::string target = impl::NativePath(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    DurableFile_t replacement;
    if (const int error = replacement.Create(target, 0666)) {
        SetLastErrorFromErrno(error);
        throw FileError_t(__FILE__, __LINE__, path);
    }
    if (existed) {
        ::fchmod(replacement.GetDescriptor(), old.st_mode & 07777);
    }
    {
        File_t file(impl::WidePath(replacement.GetTemporaryPath()), GenericWrite, OpenExisting, FileAttributeNormal,
                    FileShareNone);
        write(file);
        file.Close();
    }
    if (const int error = replacement.Commit()) {
        SetLastErrorFromErrno(error);
        throw FileError_t(__FILE__, __LINE__, path);
    }
}

void RemoveStaleTemporaries(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const int folder = ::open(DurableFolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    RemoveUnheldTemporaries(folder, name);
    ::close(folder);
}

void RemoveLeftTemporaries(int folder, const std::string& name) {
    // Skipped while another holds the folder's lock: the left files only
    // cost room until a later send.
    const FolderLock_t lock(folder);
    if (lock.IsHeld()) {
        RemoveUnheldTemporaries(folder, name);
    }
}

int CommitDurably(const std::string& temporary, const std::string& target) {
    int error = 0;
    const int file = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) {
        error = errno;
    } else {
        error = DurableSyncResult(::fsync(file));
        ::close(file);
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    const int folder = ::open(DurableFolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return errno;
    }
    error = DurableSyncResult(::fsync(folder));
    ::close(folder);
    return error;
}

}  // namespace win
