#pragma once
// The machine's drives with their display names, over the lettered volumes of
// the platform layer (WIN_Volumes.h: how volumes get their letters).

#include "GLO_Optional.h"
#include "WIN_Volumes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace afx {

// Drive types.
using win::DriveUnknown;
using win::DriveNoRootDir;
using win::DriveRemovable;
using win::DriveFixed;
using win::DriveRemote;
using win::DriveCdrom;
using win::DriveRamdisk;

// From the drive letter to its display text, in letter order.
using DriveList_t = std::map<wchar_t, std::wstring>;

using Volume_t = win::Volume_t;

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
