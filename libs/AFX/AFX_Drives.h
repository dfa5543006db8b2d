#pragma once
// The machine's drives with their display names.
//
// Drive letters stand for the mounted volumes here: the floppy drives take A
// and B, the root file system C, and every other volume - block devices and
// network shares, in the order they were mounted - the next free letter up to
// Z. A drive's root is the folder its volume is mounted on (GetDriveRoot), so
// "E:" plus a path inside the drive becomes that folder plus the path.

#include "GLO_Optional.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace afx {

// Drive types.
enum : std::uint32_t {
    DriveUnknown = 0,
    DriveNoRootDir = 1,
    DriveRemovable = 2,
    DriveFixed = 3,
    DriveRemote = 4,
    DriveCdrom = 5,
    DriveRamdisk = 6,
};

// From the drive letter to its display text, in letter order.
using DriveList_t = std::map<wchar_t, std::wstring>;

struct Volume_t {
    wchar_t letter = 0;
    // The mount folder, ending in "/".
    std::wstring root;
    std::uint32_t type = DriveUnknown;
    // The volume label, empty when it has none or it cannot be read.
    std::wstring label;
};

// The lettered volumes of the machine, in letter order.
std::vector<Volume_t> GetVolumes();
// The root folder of a drive letter (either case), none when no volume has it.
glo::Optional_t<std::wstring> GetDriveRoot(wchar_t letter);

// Every drive of that type with its display text: the label, or the type's
// name (strings 4122 to 4127) when there is none, then " (", the root and ")".
DriveList_t GetDrives(std::uint32_t driveType);
// The removable drives other than A and B.
DriveList_t GetRemovableDrives();

// The same over a given set of volumes.
DriveList_t DrivesOf(const std::vector<Volume_t>& volumes, std::uint32_t driveType);
DriveList_t RemovableDrivesOf(const std::vector<Volume_t>& volumes);

}  // namespace afx
