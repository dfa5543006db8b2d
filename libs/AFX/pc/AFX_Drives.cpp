// Drives with their display names over the lettered volumes.

#include "AFX_Drives.h"

#include "WIN_Utilities.h"
#include "impl/AFX_Drives.h"

namespace afx {

namespace impl {

// A type outside the five listed gets 4122, so a volume of any kind without a label still has a
// name number.
std::uint32_t TypeNameNumber(std::uint32_t type) {
    switch (type) {
    case DriveRemovable: return 4123;
    case DriveFixed: return 4124;
    case DriveRemote: return 4125;
    case DriveCdrom: return 4126;
    case DriveRamdisk: return 4127;
    default: return 4122;
    }
}

}  // namespace impl

std::vector<Volume_t> GetVolumes() { return win::GetMachineVolumes(); }

// Only the asked letter is folded, and only within a to z (L'c' - L'a' + L'A' is L'C'), so a match
// relies on the volumes carrying capital letters. The result is empty when no volume has the
// letter.
glo::Optional_t<std::wstring> GetDriveRoot(wchar_t letter) {
    const wchar_t upper = (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
    for (const Volume_t& volume : GetVolumes()) {
        if (volume.letter == upper) {
            return volume.root;
        }
    }
    return {};
}

DriveList_t DrivesOf(const std::vector<Volume_t>& volumes, std::uint32_t driveType) {
    DriveList_t drives;
    for (const Volume_t& volume : volumes) {
        if (volume.type != driveType) {
            continue;
        }
        const std::wstring name = !volume.label.empty()
                                      ? volume.label
                                      : win::ResourceString_t(impl::TypeNameNumber(volume.type), __FILE__, __LINE__)
                                            .GetText();
        drives[volume.letter] = name + L" (" + volume.root + L")";
    }
    return drives;
}

DriveList_t RemovableDrivesOf(const std::vector<Volume_t>& volumes) {
    DriveList_t drives = DrivesOf(volumes, DriveRemovable);
    // The letters A and B are left out in either case, and erasing a letter that is not in the
    // list does nothing.
    for (const wchar_t letter : {L'A', L'a', L'B', L'b'}) {
        drives.erase(letter);
    }
    return drives;
}

DriveList_t GetDrives(std::uint32_t driveType) { return DrivesOf(GetVolumes(), driveType); }

DriveList_t GetRemovableDrives() { return RemovableDrivesOf(GetVolumes()); }

}  // namespace afx
