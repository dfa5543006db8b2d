#pragma once
// The mount table (/proc/self/mounts, or the file the platform facts name):
// the drives of the install actions are its mount points.

#include <string>
#include <string_view>
#include <vector>

struct CMountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
    std::string options;
};

// One entry per well-formed line, in the table's order; the octal escapes of
// blanks, tabs, line feeds and backslashes are decoded. Other lines are skipped.
std::vector<CMountEntry> ParseMountTable(std::string_view text);
// The table of the platform facts; empty when it cannot be read.
std::vector<CMountEntry> ReadMountTable();

// The drive types of a mount: network file systems are remote, iso9660 and
// udf CD-ROMs, tmpfs and ramfs RAM disks, a block device that sysfs marks
// removable is removable, and everything else fixed.
unsigned DriveTypeOf(const CMountEntry& entry, const std::string& sysfsRoot);
