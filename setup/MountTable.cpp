/*
 * Turns the text of a mount table into entries and gives each mount one of the Windows drive
 * types. ReadMountTable loads the text and hands it to ParseMountTable, which cuts it into lines,
 * splits each line with Fields and only then decodes the octal escapes, so that an escaped blank
 * stays inside its field. DriveTypeOf works on a finished entry: the file system type decides
 * first, and sysfs is asked only when the type says nothing.
 */
#include "MountTable.h"

#include "InstallActions.h"
#include "PlatformFacts.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace {

// "\040" and its kin; anything else stays as written.
std::string Unescape(std::string_view field) {
    // Does no bounds check of its own; the test of i + 3 in the condition below has to come first.
    const auto digit = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Three octal digits reach 511, more
            // than a byte holds.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // "\000" and values above 255 are not decoded: the backslash is copied and the digits
            // follow as plain characters.
            if (value > 0 && value < 256) {
                text += static_cast<char>(value);
                // Skips the three digits; the loop's own step skips the backslash.
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The views point into the caller's text and hold only as long as it does.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
            ++position;
        }
        const std::size_t start = position;
        while (position < line.size() && line[position] != ' ' && line[position] != '\t') {
            ++position;
        }
        // Blanks at the end of a line leave nothing to add, so no field is ever empty.
        if (position > start) {
            fields.push_back(line.substr(start, position - start));
        }
    }
    return fields;
}

bool IsNetworkFileSystem(const std::string& type) {
    static const std::array<const char*, 20> types{
        "nfs",  "nfs4",     "cifs",   "smb3",      "smbfs", "ncpfs",          "afs",          "9p",
        "ceph", "glusterfs", "lustre", "coda",      "davfs", "orangefs",       "fuse.sshfs",   "fuse.davfs2",
        "fuse.s3fs", "fuse.rclone", "fuse.glusterfs", "fuse.cephfs",
    };
    return std::find(types.begin(), types.end(), type) != types.end();
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether sysfs marks the disk of a block device (or of the partition) removable.
bool IsRemovable(const std::string& device, const std::string& sysfsRoot) {
    if (!device.starts_with("/dev/")) {
        return false;
    }
    std::string name = device;
    // Follows symbolic links to the kernel's device name. The buffer comes from malloc and must be
    // freed here; when the path cannot be resolved, the name stays as given.
    if (char* resolved = ::realpath(device.c_str(), nullptr)) {
        name = resolved;
        std::free(resolved);
    }
    name = name.substr(name.rfind('/') + 1);
    if (name.empty()) {
        return false;
    }
    const std::string blocks = sysfsRoot + "/block";
    DIR* folder = ::opendir(blocks.c_str());
    if (folder == nullptr) {
        return false;
    }
    bool removable = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string disk = entry->d_name;
        if (disk == "." || disk == "..") {
            continue;
        }
        struct stat info {};
        // A disk matches by its own name. A partition has a folder inside its disk's, so "sda1" is
        // found as block/sda/sda1 and takes the mark of sda.
        if (disk == name || ::stat((blocks + "/" + disk + "/" + name).c_str(), &info) == 0) {
            removable = ReadFirstLine(blocks + "/" + disk + "/removable") == "1";
            break;
        }
    }
    ::closedir(folder);
    return removable;
}

}  // namespace

std::vector<CMountEntry> ParseMountTable(std::string_view text) {
    std::vector<CMountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a line feed ends at the end of the text; start then lies beyond it
        // and ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::vector<std::string_view> fields = Fields(text.substr(start, end - start));
        start = end + 1;
        // Looks at the raw field, so a device name that begins with an escaped "\043" is not taken
        // for a comment.
        if (fields.size() < 4 || fields[0].starts_with("#")) {
            continue;
        }
        CMountEntry entry{Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2]), Unescape(fields[3])};
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<CMountEntry> ReadMountTable() {
    std::ifstream in(CPlatformFacts::Get().GetMountsFile(), std::ios::binary);
    if (!in) {
        return {};
    }
    // Reads up to the end of the stream, since files under /proc report no useful size in advance.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseMountTable(text);
}

unsigned DriveTypeOf(const CMountEntry& entry, const std::string& sysfsRoot) {
    if (IsNetworkFileSystem(entry.type)) {
        return DRIVE_REMOTE;
    }
    if (entry.type == "iso9660" || entry.type == "udf") {
        return DRIVE_CDROM;
    }
    if (entry.type == "tmpfs" || entry.type == "ramfs") {
        return DRIVE_RAMDISK;
    }
    return IsRemovable(entry.device, sysfsRoot) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}
