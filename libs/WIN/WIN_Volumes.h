#pragma once
// Drive letters over the mounted volumes.
//
// Drive letters stand for the mounted volumes here: the floppy drives take A
// and B, the root file system C, and every other volume - block devices and
// network shares, in the order they were mounted - the next free letter up to
// Z. A drive's root is the folder its volume is mounted on, so "E:" plus a path
// inside the drive becomes that folder plus the path.
//
// Where the environment variable VORLIX_VOLUME_TABLE names a file, its volumes
// stand in for the machine's (GetLetteredVolumes): one line per volume,
// "letter<TAB>type<TAB>root folder[<TAB>label]", the type one of "removable",
// "fixed", "remote", "cdrom", "ramdisk"; blank lines and lines starting with
// "#" are skipped, a line that is not understood is no volume. That lets a
// machine without removable media (and the tests) offer a folder as a drive.

#include "GLO_Optional.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

// Drive types (the values of GetDriveType).
enum : std::uint32_t {
    DriveUnknown = 0,
    DriveNoRootDir = 1,
    DriveRemovable = 2,
    DriveFixed = 3,
    DriveRemote = 4,
    DriveCdrom = 5,
    DriveRamdisk = 6,
};

struct Volume_t {
    wchar_t letter = 0;
    // The mount folder, ending in "/".
    std::wstring root;
    std::uint32_t type = DriveUnknown;
    // The volume label, empty when it has none or it cannot be read.
    std::wstring label;
};

// The lettered volumes of the machine's mount table, in letter order.
std::vector<Volume_t> GetMachineVolumes();
// Those of the volume table when VORLIX_VOLUME_TABLE names one, else the
// machine's.
std::vector<Volume_t> GetLetteredVolumes();
// The volumes of a table file in the format above; none when it cannot be read.
std::vector<Volume_t> ReadVolumeTable(const std::string& path);

// The volume whose root folder holds the path (the deepest one when roots
// nest); none when no volume does. A relative path is taken from the current
// folder. Only the text is compared: the path need not exist.
glo::Optional_t<Volume_t> FindVolumeOfPath(const std::wstring& path, const std::vector<Volume_t>& volumes);

}  // namespace win
