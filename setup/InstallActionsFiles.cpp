// The install actions on files, folders and drives. Drives are the mount
// points of the mount table; sizes are counted in bytes and reported in
// megabytes of 1,048,576 bytes.

#include "InstallActions.h"

#include "FileOperations.h"
#include "MountTable.h"
#include "PlatformFacts.h"
#include "SetupText.h"

#include "WIN_Handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <utility>

namespace {

// Copies folder trees, measures files and free space, and describes the mounted file systems.
// Callers pass wide strings; the methods turn them into native paths before any system call, and
// Wide turns results back. Folder walks go through Entries, which gives sorted names with
// link-level facts, so a symbolic link is neither followed nor counted there. Drive queries read
// the mount table afresh on each call and look a root up with MountOf, so nothing is cached
// between calls and two calls can see different mounts.
constexpr double BytesPerMegabyte = 1048576.0;

// Stops at one character, so "/" stays "/" while "/opt//" becomes "/opt". Mount points are
// compared as text, so the root must survive this.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Adds a slash only where the folder has none: "/" and "etc" give "/etc", not "//etc".
std::string Join(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
    // stat follows links, so a link to a folder counts as a folder here, unlike in Entries.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names in a folder but "." and "..", each with what lstat says of it.
std::vector<std::pair<std::string, struct stat>> Entries(const std::string& folder) {
    std::vector<std::pair<std::string, struct stat>> entries;
    // The same descriptor serves the open and the later fstatat calls, so the names are looked up
    // in the folder that was opened even if its path is renamed meanwhile.
    const win::Handle_t handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.IsValid()) {
        return entries;
    }
    // The stream gets a duplicate because closedir closes the descriptor it was given, while the
    // handle still owns the first one.
    DIR* stream = ::fdopendir(::fcntl(handle.Get(), F_DUPFD_CLOEXEC, 0));
    if (stream == nullptr) {
        return entries;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // An entry that vanishes between readdir and fstatat is left out and does not end the
        // listing.
        if (name == "." || name == ".." || ::fstatat(handle.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        entries.emplace_back(name, info);
    }
    ::closedir(stream);
    // readdir gives no fixed order; sorting by name makes copies and lists come out the same on
    // each run.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

// Copies a folder's regular files and folders; links and special files are
// not copied (a link could lead anywhere).
bool CopyEntry(const std::string& source, const std::string& target, const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return setupfiles::CopyRegularFile(source, target, true, {});
    }
    if (!S_ISDIR(info.st_mode)) {
        // A skipped link or special file counts as success, so it does not turn the result of the
        // whole copy to false.
        return true;
    }
    // The target folder has to exist before its contents are copied. It is made even when the
    // source folder is empty.
    if (setupfiles::MakeFolders(target) != 0) {
        return false;
    }
    bool copied = true;
    for (const auto& [name, entryInfo] : Entries(source)) {
        // The call stands before "&& copied" so that it runs even after an earlier failure: one
        // bad file makes the result false, but its neighbours are still copied.
        copied = CopyEntry(Join(source, name), Join(target, name), entryInfo) && copied;
    }
    return copied;
}

// The pointer leads into the caller's table, so the table must outlive it; callers keep it in a
// named local. A root that is not itself a mount point gives null, even if it lies inside a
// mounted file system.
const CMountEntry* MountOf(const std::vector<CMountEntry>& table, const std::wstring& root) {
    const std::string point = WithoutTrailingSlash(setuptext::Native(root));
    // The last mount on a point is the one that shows.
    const auto found = std::find_if(table.rbegin(), table.rend(),
                                    [&](const CMountEntry& entry) { return entry.mountPoint == point; });
    return found == table.rend() ? nullptr : &*found;
}

// The closest folder of the path that exists: the file system it will be on.
std::string ExistingFolderOf(std::string path) {
    // Cuts one component per turn. With only "/opt" present, "/opt/app/new" goes to "/opt/app" and
    // then "/opt". A relative path with no existing part ends as an empty string, which FreeBytes
    // answers with 0.
    while (!path.empty() && !IsFolder(path)) {
        const std::size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return path;
}

// A failed query reads as 0 bytes, the same as a full disk, so callers err towards too little
// space.
std::uint64_t FreeBytes(const std::string& path) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    // f_bavail leaves out the blocks reserved for root, and it is counted in units of f_frsize.
    // The cast comes first so that the product is formed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Adds to total, list and count, which run on through the recursion; ListFiles sets them to their
// start values. The list may be null when only the numbers are wanted.
void CollectFiles(const std::string& folder, bool recurse, std::int64_t& total, std::vector<std::wstring>* list,
                  std::size_t& count) {
    for (const auto& [name, info] : Entries(folder)) {
        const std::string path = Join(folder, name);
        if (S_ISDIR(info.st_mode)) {
            // Folders whose name starts with a dot are not entered, but a regular file with such a
            // name is counted like the others.
            if (recurse && name[0] != '.') {
                CollectFiles(path, recurse, total, list, count);
            }
        } else if (S_ISREG(info.st_mode)) {
            ++count;
            if (list != nullptr) {
                list->push_back(setuptext::Wide(path));
            }
            if (total >= 0) {
                total += static_cast<std::int64_t>(info.st_size);
            }
        }
    }
}

// Lists a folder before the folders inside it, so a caller can create them in list order. A dot
// folder is left out with everything below it.
void CollectFolders(const std::string& folder, std::vector<std::wstring>& list, std::size_t& count) {
    for (const auto& [name, info] : Entries(folder)) {
        if (S_ISDIR(info.st_mode) && name[0] != '.') {
            const std::string path = Join(folder, name);
            list.push_back(setuptext::Wide(path));
            ++count;
            CollectFolders(path, list, count);
        }
    }
}

bool In(const std::string& type, std::initializer_list<const char*> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The file-system flags a file system of that type has.
std::uint32_t FlagsOf(const std::string& type, unsigned long mountFlags) {
    std::uint32_t flags = 0x2;  // case preserved
    if (!In(type, {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "hfs", "hfsplus"})) {
        flags |= 0x1;
    }
    if (In(type, {"vfat", "exfat", "ntfs", "ntfs3", "udf", "hfsplus"})) {
        flags |= 0x4;  // Unicode names on disk
    }
    if (In(type, {"ext2", "ext3", "ext4", "xfs", "btrfs", "jfs", "reiserfs", "f2fs", "zfs", "nilfs2"})) {
        flags |= 0x8 | 0x40;  // persistent access lists, sparse files
    }
    if ((mountFlags & ST_RDONLY) != 0) {
        flags |= 0x80000;
    }
    return flags;
}

// The label under which udev lists the device ("\x20" and kin decoded).
std::wstring LabelOf(const std::string& device) {
    // Both sides are resolved to real paths before they are compared, since the mount table may
    // name a device through a link and the by-label entries are links themselves.
    char* resolved = ::realpath(device.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::wstring();
    }
    const std::string target = resolved;
    std::free(resolved);
    for (const auto& [name, info] : Entries("/dev/disk/by-label")) {
        char* link = ::realpath(("/dev/disk/by-label/" + name).c_str(), nullptr);
        const bool same = link != nullptr && target == link;
        std::free(link);
        if (!same) {
            continue;
        }
        std::string label;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Takes a backslash, an x and two hex digits as one byte. In "My\x20Disk" the match is
            // at i = 2, "20" becomes a space, and i += 3 with the loop's own step goes on at "D".
            // An incomplete sequence is kept as it stands.
            if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
                label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                label += name[i];
            }
        }
        // Converted only once all bytes are joined, because a character outside ASCII may be
        // spread over several escapes.
        return setuptext::Wide(label);
    }
    return std::wstring();
}

}  // namespace

// The pattern picks only among the names directly in the source; a folder that matches is copied
// with all its regular files and folders, whatever their names. Matching heeds case, and "*" also
// takes names that start with a dot.
bool CInstallActions::CopyFiles(const std::wstring& source, const std::wstring& destination,
                                const std::wstring& pattern) {
    const std::string from = setuptext::Native(source);
    const std::string to = WithoutTrailingSlash(setuptext::Native(destination));
    // "*.*" takes every name, with or without a dot in it.
    const std::string match = pattern.empty() || pattern == L"*.*" ? std::string("*") : setuptext::Native(pattern);
    if (from.empty() || !IsFolder(from)) {
        return false;
    }
    const int made = IsFolder(to) ? 0 : setupfiles::MakeFolders(to);
    // These three results end the copy at once. After another nonzero result the copy is still
    // tried, and CopyEntry reports what fails.
    if (made == 3 || made == 161 || made == 206) {
        return false;
    }
    bool copied = true;
    for (const auto& [name, info] : Entries(from)) {
        if (::fnmatch(match.c_str(), name.c_str(), 0) == 0) {
            copied = CopyEntry(Join(from, name), Join(to, name), info) && copied;
        }
    }
    return copied;
}

// Rounds down: 1,048,575 free bytes give 0.
std::uint64_t CInstallActions::GetFreeMegabytes(const std::wstring& path) {
    return FreeBytes(setuptext::Native(path)) / 1048576u;
}

// Appends to what the caller's list holds, and the returned size counts those earlier entries too.
// Each root ends in exactly the slash that MountOf later strips again.
std::size_t CInstallActions::GetDriveRoots(std::vector<std::wstring>& roots) {
    for (const CMountEntry& entry : ReadMountTable()) {
        roots.push_back(setuptext::Wide(entry.mountPoint.ends_with('/') ? entry.mountPoint : entry.mountPoint + "/"));
    }
    return roots.size();
}

unsigned CInstallActions::GetDriveType(const std::wstring& root) {
    const std::vector<CMountEntry> table = ReadMountTable();
    const CMountEntry* entry = MountOf(table, root);
    if (root.empty() || entry == nullptr) {
        return DRIVE_NO_ROOT_DIR;
    }
    return DriveTypeOf(*entry, CPlatformFacts::Get().GetSysfsRoot());
}

// Bit n stands for the root at place n in the table, not for a drive letter: three mounts give 7.
// Roots past the 32nd have no bit.
std::uint32_t CInstallActions::GetDriveMask() {
    std::vector<std::wstring> roots;
    const std::size_t count = std::min<std::size_t>(GetDriveRoots(roots), 32);
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out.
    return count == 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

bool CInstallActions::FindFixedDriveWithSpace(double megabytes, std::wstring& root) {
    // NaN, infinity and negative requests count as 0, and the cap below keeps the cast within
    // range. The added 1 makes up for the dropped fraction and leaves a margin: both 10 and 10.5
    // ask for 11 whole megabytes.
    const double whole = std::isfinite(megabytes) && megabytes > 0 ? std::floor(megabytes) : 0;
    const std::uint64_t needed = static_cast<std::uint64_t>(std::min(whole, 1e15)) + 1;
    std::vector<std::wstring> roots;
    GetDriveRoots(roots);
    for (const std::wstring& candidate : roots) {
        if (GetDriveType(candidate) == DRIVE_FIXED && GetFreeMegabytes(candidate) >= needed) {
            // The first fit in table order wins, not the roomiest drive; root is left untouched
            // when none fits.
            root = candidate;
            return true;
        }
    }
    return false;
}

// The size and list start afresh on each call. A folder that cannot be opened gives 0 files, just
// like an empty one.
std::size_t CInstallActions::ListFiles(const std::wstring& folder, bool recurse, std::int64_t& totalSize,
                                       std::vector<std::wstring>* list) {
    totalSize = 0;
    if (list != nullptr) {
        list->clear();
    }
    std::size_t count = 0;
    CollectFiles(WithoutTrailingSlash(setuptext::Native(folder)), recurse, totalSize, list, count);
    return count;
}

std::size_t CInstallActions::ListFolders(const std::wstring& folder, std::vector<std::wstring>& list) {
    list.clear();
    std::size_t count = 0;
    CollectFolders(WithoutTrailingSlash(setuptext::Native(folder)), list, count);
    return count;
}

// Paths that are missing or not regular files add nothing, and the result is true regardless.
// GetSpaceAfterCopy relies on this when it passes targets that do not exist yet. Links are
// followed, and a path listed twice counts twice.
bool CInstallActions::SumFileSizes(const std::vector<std::wstring>& paths, double& megabytes) {
    std::uint64_t total = 0;
    for (const std::wstring& path : paths) {
        struct stat info {};
        if (::stat(setuptext::Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    megabytes = static_cast<double>(total) / BytesPerMegabyte;
    return true;
}

// The result is in megabytes and may be negative when the copy does not fit, so -1 alone is no
// sign of failure; only error tells. With 100 free, 30 to copy and 10 of that replacing old files,
// it gives 80.
double CInstallActions::GetSpaceAfterCopy(const std::wstring& source, const std::wstring& destination, int& error,
                                          const std::wstring& fileName) {
    error = 0;
    const std::string from = WithoutTrailingSlash(setuptext::Native(source));
    const std::string to = WithoutTrailingSlash(setuptext::Native(destination));
    std::vector<std::wstring> files;
    if (fileName.empty()) {
        std::int64_t total = 0;
        ListFiles(setuptext::Wide(from), true, total, &files);
    } else {
        const std::string path = Join(from, setuptext::Native(fileName));
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            error = -30;
            return -1;
        }
        files.push_back(setuptext::Wide(path));
    }
    std::vector<std::wstring> targets;
    const std::wstring wideFrom = setuptext::Wide(from);
    const std::wstring wideTo = setuptext::Wide(to);
    for (const std::wstring& file : files) {
        // Swaps the source prefix for the destination to find the file each copy would overwrite:
        // from "/a" to "/b", "/a/x/f" becomes "/b/x/f".
        targets.push_back(file.starts_with(wideFrom) ? wideTo + file.substr(wideFrom.size()) : file);
    }
    double toCopy = 0;
    double replaced = 0;
    SumFileSizes(files, toCopy);
    SumFileSizes(targets, replaced);
    // The destination may not exist yet, so its nearest existing parent is asked. Free space is
    // cut to whole megabytes, while the file sizes keep their fractions.
    const double free = static_cast<double>(FreeBytes(ExistingFolderOf(to)) / 1048576u);
    return free + replaced - toCopy;
}

// A null time sets both access and modification time to now. A missing file is not created; the
// call fails.
bool CInstallActions::TouchFile(const std::wstring& path) {
    return ::utime(setuptext::Native(path).c_str(), nullptr) == 0;
}

bool CInstallActions::GetVolumeInfo(const std::wstring& root, std::wstring& volumeName, std::uint32_t& serialNumber,
                                    std::uint32_t& maxComponentLength, std::uint32_t& flags,
                                    std::wstring& fileSystem) {
    const std::vector<CMountEntry> table = ReadMountTable();
    const CMountEntry* entry = MountOf(table, root);
    struct statvfs info {};
    // Both checks come before the first output is set, so a false result leaves the caller's
    // values as they were. A missing label is no failure and gives an empty name.
    if (entry == nullptr || ::statvfs(entry->mountPoint.c_str(), &info) != 0) {
        return false;
    }
    volumeName = LabelOf(entry->device);
    serialNumber = static_cast<std::uint32_t>(info.f_fsid & 0xFFFFFFFFu);
    maxComponentLength = static_cast<std::uint32_t>(info.f_namemax);
    flags = FlagsOf(entry->type, info.f_flag);
    fileSystem = setuptext::Wide(entry->type);
    return true;
}

// The lowest bit comes first: 5 in groups of 8 starts "10100000 ". A group that ends at bit 31
// leaves a space at the end, and a group size of 0 or less gives 32 digits unbroken.
std::wstring CInstallActions::FormatBits(std::uint32_t value, int groupSize) {
    std::wstring text;
    for (int bit = 0; bit < 32; ++bit) {
        text += ((value >> bit) & 1u) != 0 ? L'1' : L'0';
        if (groupSize > 0 && (bit + 1) % groupSize == 0) {
            text += L' ';
        }
    }
    return text;
}

std::wstring CInstallActions::DriveTypeName(unsigned type) {
    // The place in the array is the type's number, so the order must not change: 3 gives
    // DRIVE_FIXED, while 9 falls through to "DRIVE TYPE 9".
    static const std::array<const wchar_t*, 7> names{L"DRIVE_UNKNOWN", L"DRIVE_NO_ROOT_DIR", L"DRIVE_REMOVABLE",
                                                     L"DRIVE_FIXED",   L"DRIVE_REMOTE",      L"DRIVE_CDROM",
                                                     L"DRIVE_RAMDISK"};
    if (type < names.size()) {
        return names[type];
    }
    return L"DRIVE TYPE " + std::to_wstring(type);
}

// Names follow the table's order, not the bits': 0x3 with ", " gives "FS_CASE_IS_PRESERVED,
// FS_CASE_SENSITIVE". Bits without a table row are passed over, so a value made only of those
// gives an empty text, not "[none]".
std::wstring CInstallActions::FileSystemFlagNames(std::uint32_t flags, const std::wstring& separator) {
    if (flags == 0) {
        return L"[none]";
    }
    static const std::array<std::pair<std::uint32_t, const wchar_t*>, 13> names{{
        {0x40000, L"FILE_NAMED_STREAMS"},
        {0x80000, L"FILE_READ_ONLY_VOLUME"},
        {0x10000, L"FILE_SUPPORTS_OBJECT_IDS"},
        {0x80, L"FILE_SUPPORTS_REPARSE_POINTS"},
        {0x40, L"FILE_SUPPORTS_SPARSE_FILES"},
        {0x20, L"FILE_VOLUME_QUOTAS"},
        {0x2, L"FS_CASE_IS_PRESERVED"},
        {0x1, L"FS_CASE_SENSITIVE"},
        {0x10, L"FS_FILE_COMPRESSION"},
        {0x20000, L"FS_FILE_ENCRYPTION"},
        {0x8, L"FS_PERSISTENT_ACLS"},
        {0x4, L"FS_UNICODE_STORED_ON_DISK"},
        {0x8000, L"FS_VOL_IS_COMPRESSED"},
    }};
    std::wstring text;
    for (const auto& [flag, name] : names) {
        if ((flags & flag) != 0) {
            text += (text.empty() ? L"" : separator) + name;
        }
    }
    return text;
}

// Strictly shorter, so equal lengths give false both ways, as a sort's ordering demands.
bool CInstallActions::CompareLength(const std::wstring& first, const std::wstring& second) {
    return first.size() < second.size();
}
