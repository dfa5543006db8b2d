/*
 * Reads, copies and replaces files, and judges who may write to them. New content goes through
 * CFileBeside: Create opens a hidden file in the target's folder, Write fills it, Finish sets the
 * mode, flushes and closes, and Commit renames it over the target. Until that rename the target is
 * untouched, and the destructor removes a file that was neither committed nor released.
 * ReplaceFile and CopyRegularFile are built on that order. The write checks look at the mode bits
 * first and then at the access list, and answer that others may write when the list cannot be
 * understood.
 */
#include "FileOperations.h"

#include "WIN_Handle.h"
#include "WIN_Utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace setupfiles {

namespace {

// write may take fewer bytes than asked, so data and size move on by what it took until nothing is
// left.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Fills the buffer as far as the file goes: the count read, -1 on failure.
ssize_t ReadChunk(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    // read may give less than asked before the end of the file. Looping until the buffer is full
    // makes a zero count mean that the end is reached, which the callers use to stop.
    while (done < size) {
        const ssize_t count = ::read(fd, buffer + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, bool followLinks) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG check then
    // turns such a file away.
    const win::Handle_t file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW)));
    struct stat info {};
    if (!file.IsValid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ReadChunk(file.Get(), buffer, sizeof buffer);
        // The limit is checked again on what was really read, since the file may grow after fstat.
        // With a limit of 100, a file that reported 80 bytes but now yields 130 gives nullopt.
        if (count < 0 || bytes.size() + static_cast<std::size_t>(count) > limit) {
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

CFileBeside::CFileBeside(std::string target) : m_target(std::move(target)) {}

// m_path is empty after Commit or Release, so the unlink concerns a file that is still this
// object's own.
CFileBeside::~CFileBeside() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

// Must run straight after the failing call, before another call can overwrite errno. It returns
// false so that callers can record and report the failure in one statement.
bool CFileBeside::Fail() {
    m_error = errno;
    return false;
}

bool CFileBeside::Create() {
    const std::size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : m_target.substr(0, slash);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    // The file lies in the target's own folder so that the rename in Commit stays within one file
    // system. "/opt/a.ini" gives "/opt/.a.ini.XXXXXX"; "/a" has an empty folder and gives
    // "/.a.XXXXXX".
    std::string path = folder + "/." + name + ".XXXXXX";
    // mkostemp writes the chosen name over the X's in path and creates the file for its owner
    // alone; the wanted mode comes in Finish.
    m_fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (m_fd < 0) {
        return Fail();
    }
    // Stored only once the file exists, so a failed Create leaves the destructor nothing to
    // unlink.
    m_path = path;
    return true;
}

// With the default step of 1 MiB, 2.5 MiB go out as 1, 1 and 0.5 MiB, with the callback asked
// after each. A false answer counts as a stop even after the last step, and leaves m_error alone.
// Empty bytes succeed without a call.
bool CFileBeside::Write(std::string_view bytes, const std::function<bool(std::size_t)>& afterStep, std::size_t step) {
    while (!bytes.empty()) {
        const std::size_t size = std::min(step, bytes.size());
        if (!WriteAll(m_fd, bytes.data(), size)) {
            return Fail();
        }
        bytes.remove_prefix(size);
        if (afterStep && !afterStep(size)) {
            m_stopped = true;
            return false;
        }
    }
    return true;
}

bool CFileBeside::Finish(mode_t mode, const struct timespec* times) {
    // The flush comes before Commit's rename, so that a crash does not leave the target's name on
    // content that never reached the disk.
    bool done = ::fchmod(m_fd, mode) == 0 && ::fsync(m_fd) == 0 && (times == nullptr || ::futimens(m_fd, times) == 0);
    if (!done) {
        Fail();
    }
    // The file is closed even when an earlier step failed, but then a close error is not recorded,
    // so m_error keeps the first cause.
    if (::close(m_fd) != 0 && done) {
        done = Fail();
    }
    // Cleared whatever close answered: the destructor must not close the number again, and Commit
    // requires it to be negative.
    m_fd = -1;
    return done;
}

bool CFileBeside::Commit() {
    // An open descriptor means Finish has not run, so the file is not put in place.
    if (m_fd >= 0 || m_path.empty() || ::rename(m_path.c_str(), m_target.c_str()) != 0) {
        return Fail();
    }
    m_path.clear();
    return true;
}

std::string CFileBeside::Release() {
    std::string path;
    // The swap empties m_path, so from here on removing or renaming the file is the caller's task.
    path.swap(m_path);
    return path;
}

void RemoveFilesLeftBeside(const std::vector<std::string>& targets) {
    // Grouping lets each folder be listed once, however many targets it holds.
    std::map<std::string, std::set<std::string>> names;  // by folder
    for (const std::string& target : targets) {
        const std::size_t slash = target.rfind('/');
        if (slash != std::string::npos && slash + 1 < target.size()) {
            // The max keeps "/" as the folder of a target such as "/a", where the slash is at 0
            // and the folder would otherwise be empty.
            names[target.substr(0, std::max<std::size_t>(slash, 1))].insert(target.substr(slash + 1));
        }
    }
    constexpr std::size_t Suffix = 7;  // ".XXXXXX"
    for (const auto& [folder, wanted] : names) {
        DIR* entries = ::opendir(folder.c_str());
        if (entries == nullptr) {
            continue;
        }
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            // The shortest match has 9 characters: a dot, one for the name and 7 of suffix.
            // ".setup.ini.Ab3dE9" has 17, with the suffix's dot at index 10, and the 9 characters
            // from index 1 give "setup.ini", which must be a wanted name.
            if (name.size() < Suffix + 2 || name[0] != '.' || name[name.size() - Suffix] != '.' ||
                wanted.count(name.substr(1, name.size() - Suffix - 1)) == 0 ||
                !std::all_of(name.end() - (Suffix - 1), name.end(),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
                continue;
            }
            struct stat info {};
            // Looking and unlinking go through the listed folder's descriptor, so both concern
            // that folder even if its path is changed meanwhile.
            if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
                ::unlinkat(::dirfd(entries), entry->d_name, 0);
            }
        }
        ::closedir(entries);
    }
}

bool ReplaceFile(const std::string& target, std::string_view bytes, mode_t mode) {
    CFileBeside file(target);
    // The first step to fail ends the chain, and the destructor then removes the unfinished file.
    return file.Create() && file.Write(bytes) && file.Finish(mode) && file.Commit();
}

// Error numbers without a case of their own, EACCES for one, come out as 3.
int MakeFolders(const std::string& path, mode_t mode, std::vector<std::string>* made) {
    switch (win::MakeFolderChain(path, mode, made)) {
    case 0:
        return 0;
    case ENAMETOOLONG:
        return 206;
    case ENOTDIR:
        return 161;
    case EEXIST:
        return 183;
    default:
        return 3;
    }
}

bool CopyRegularFile(const std::string& source, const std::string& target, bool keepTimes,
                     const std::function<bool(std::uint64_t)>& beforeChunk) {
    const win::Handle_t input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!input.IsValid() || ::fstat(input.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    CFileBeside output(target);
    // The parent folder is made only after a first failure, and the second Create decides whether
    // the copy can go on.
    if (!output.Create()) {
        const std::size_t slash = target.rfind('/');
        if (slash == std::string::npos || slash == 0 || MakeFolders(target.substr(0, slash)) != 0 ||
            !output.Create()) {
            return false;
        }
    }
    std::vector<char> buffer(131072);
    for (;;) {
        const ssize_t count = ReadChunk(input.Get(), buffer.data(), buffer.size());
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        if (beforeChunk && !beforeChunk(static_cast<std::uint64_t>(count))) {
            return false;
        }
        if (!output.Write(std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            return false;
        }
    }
    // info was taken before the first read, so the access time kept is the one from before this
    // copy. The 0777 mask drops the set-user-ID, set-group-ID and sticky bits.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    return output.Finish(info.st_mode & 0777, keepTimes ? times : nullptr) && output.Commit();
}

namespace {

// The system's form of a POSIX access list ("system.posix_acl_access"): a
// little-endian version 2, then 8 bytes an entry: tag, permissions, id.
constexpr char AccessListName[] = "system.posix_acl_access";
constexpr std::uint32_t AccessListVersion = 2;
enum : std::uint16_t {
    AclUserObj = 0x01,
    AclUser = 0x02,
    AclGroupObj = 0x04,
    AclGroup = 0x08,
    AclMask = 0x10,
    AclOther = 0x20,
};
constexpr std::uint16_t AclWrite = 0x02;

std::uint32_t LittleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    // Goes from the last byte to the first, so the first ends up lowest: 0x34, 0x12 gives 0x1234.
    for (std::size_t i = count; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

// The access list's bytes: none (an empty text) when there is none, or the
// file system keeps none; nullopt when it cannot be read.
template <typename Read>
std::optional<std::string> ReadAccessList(const Read& read) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A size of 0 asks only for the list's length, which then sizes the buffer for the real
        // read.
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            return errno == ENODATA || errno == ENOTSUP ? std::optional<std::string>(std::string()) : std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return bytes;
        }
        if (errno != ERANGE) {
            return errno == ENODATA || errno == ENOTSUP ? std::optional<std::string>(std::string()) : std::nullopt;
        }
        // It grew between the two looks: look again.
    }
    // A list that outgrew its buffer eight times counts as unreadable, which ListLetsOthersWrite
    // takes as others writing.
    return std::nullopt;
}

bool ModeLetsOthersWrite(const struct stat& info, const std::function<bool(gid_t)>& acceptedGroup) {
    return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && !acceptedGroup(info.st_gid));
}

// Whether the list's named entries give write to another user or to a group
// not accepted. The owner's, the owning group's and the others' entries are
// the mode's bits, judged from the mode.
bool ListLetsOthersWrite(const std::optional<std::string>& list, const struct stat& info,
                         const std::function<bool(gid_t)>& acceptedGroup) {
    if (!list) {
        return true;
    }
    if (list->empty()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(list->data());
    // The length test comes first because size() - 4 would wrap round for a shorter list. Five
    // entries make 4 + 5 * 8 = 44 bytes.
    if (list->size() < 4 || (list->size() - 4) % 8 != 0 || LittleEndian(bytes, 4) != AccessListVersion) {
        return true;
    }
    bool masked = false;
    bool maskWrites = true;
    bool othersWrite = false;
    for (std::size_t at = 4; at < list->size(); at += 8) {
        const std::uint32_t tag = LittleEndian(bytes + at, 2);
        const bool write = (LittleEndian(bytes + at + 2, 2) & AclWrite) != 0;
        const auto id = static_cast<std::uint32_t>(LittleEndian(bytes + at + 4, 4));
        switch (tag) {
        case AclMask:
            masked = true;
            maskWrites = write;
            break;
        case AclUser:
            // A named entry for the owner's own id gives nobody else write.
            othersWrite = othersWrite || (write && id != info.st_uid);
            break;
        case AclGroup:
            othersWrite = othersWrite || (write && !acceptedGroup(static_cast<gid_t>(id)));
            break;
        case AclUserObj:
        case AclGroupObj:
        case AclOther:
            break;
        default:
            return true;  // a kind of entry not known here
        }
    }
    // Judged after the loop because the mask may follow the entries it limits. If user 1001 has
    // write on user 1000's file but the mask is read-only, othersWrite is true and maskWrites
    // false, so the answer is false.
    return othersWrite && (!masked || maskWrites);
}

}  // namespace

bool OthersMayWrite(int fd, const struct stat& info, const std::function<bool(gid_t)>& acceptedGroup) {
    return ModeLetsOthersWrite(info, acceptedGroup) ||
           ListLetsOthersWrite(ReadAccessList([&](char* buffer, std::size_t size) {
                                   return ::fgetxattr(fd, AccessListName, buffer, size);
                               }),
                               info, acceptedGroup);
}

bool OthersMayWrite(const std::string& path, const struct stat& info,
                    const std::function<bool(gid_t)>& acceptedGroup) {
    return ModeLetsOthersWrite(info, acceptedGroup) ||
           ListLetsOthersWrite(ReadAccessList([&](char* buffer, std::size_t size) {
                                   return ::getxattr(path.c_str(), AccessListName, buffer, size);
                               }),
                               info, acceptedGroup);
}

bool IsRootsAlone(const std::string& path) {
    struct stat info {};
    // stat and getxattr both follow a link, so owner, mode and list are those of the file it leads
    // to.
    return ::stat(path.c_str(), &info) == 0 && info.st_uid == 0 &&
           !OthersMayWrite(path, info, [](gid_t group) { return group == 0; });
}

bool IsRootsAlone(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_uid == 0 &&
           !OthersMayWrite(fd, info, [](gid_t group) { return group == 0; });
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        // readlink cuts a long target short without an error, so a completely filled buffer may
        // hold only part of it. A target of 256 characters fills the first buffer and is read
        // again with 512.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace setupfiles
