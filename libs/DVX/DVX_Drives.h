#pragma once
// The removable drives and what each holds, examined once per device search
// for both drive finders: a readable description file "Vorlix/VorlixDevice.xml"
// (a mass-storage unit of the maker), none (a plain removable drive), one
// that cannot be read, or no medium at all.
//
// Drives are the lettered volumes of the platform layer (win::GetLetteredVolumes):
// mounted file systems, removable when sysfs says their disk is, or the
// volumes of the table that VORLIX_VOLUME_TABLE names (WIN_Volumes.h), which
// lets a machine without removable media (and the tests) offer a folder as a
// drive.

#include "AFX_Drives.h"
#include "GLO_AutoPtr.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dvx {

class VorlixDeviceFileIntf_t;

using DriveMap_t = std::map<wchar_t, std::wstring>;

// The machine's lettered volumes, or those of the volume table.
std::vector<afx::Volume_t> GetDriveVolumes();
// The folder a drive letter (either case) stands for, ending in "/"; none when
// no volume has the letter.
glo::Optional_t<std::wstring> GetDriveRoot(wchar_t letter);
// The description file of a drive: its root and "Vorlix/VorlixDevice.xml".
std::wstring GetDriveDeviceFilePath(const std::wstring& root);

// Bytes free for the caller on a drive: the volume table's optional fifth
// column ("letter<TAB>type<TAB>root<TAB>label<TAB>free bytes") when it gives
// one, so tests can pin a drive's room; else what the file system of the
// drive's folder reports. A drive no volume has: win::DeviceNotReadyError_t 21.
std::uint64_t GetDriveFreeBytes(wchar_t letter);

// A path on a drive as the device kinds write it, "E:\vorlix\vmapsupp.img":
// the drive letter (upper case) and the names below the root, the last one
// the file's. "\" and "/" both separate.
struct DrivePath_t {
    wchar_t letter = 0;
    std::vector<std::wstring> folders;
    std::wstring name;

    // "E:", as messages name the drive.
    std::wstring GetDriveText() const;
};

// Splits the path; anything but a letter, a colon and at least one name, or a
// name that is ".", ".." or holds a NUL, is win::FileError_t 123 (invalid
// name): nothing of a drive is reached outside its folder.
DrivePath_t ParseDrivePath(const std::wstring& path);

// Whether two names of a drive are the same as its FAT file system sees
// them: letter case does not count.
bool SameDriveName(const std::wstring& left, const std::wstring& right);

class Drives_t : public glo::NonCopyable_t {
public:
    // Whether a file lies at the path; win::DeviceNotReadyError_t when the
    // drive has no medium, another win::Error_t when it cannot be looked at.
    using FileProbe_t = std::function<bool(const std::wstring& path)>;

    // The one object; does not enumerate.
    static Drives_t& Get();

    // Examines every removable drive but A and B and fills the four maps. A
    // description file that cannot be read is also logged as a non-fatal
    // error; one that was read is kept for the unit's device (TakeDescription).
    void Enumerate();
    // The same over given volumes and a given look at the files.
    void Enumerate(const std::vector<afx::Volume_t>& volumes, const FileProbe_t& probe);
    // Empties the maps; the next finder enumerates again.
    void Forget();

    bool IsEnumerated() const { return m_enumerated; }
    const DriveMap_t& GetWithDeviceFile() const { return m_withDeviceFile; }
    const DriveMap_t& GetWithoutDeviceFile() const { return m_withoutDeviceFile; }
    const DriveMap_t& GetNotReady() const { return m_notReady; }
    const DriveMap_t& GetBadDeviceFile() const { return m_badDeviceFile; }
    // The folder of a drive of the maps, ending in "/".
    std::wstring GetRoot(wchar_t letter) const;
    // The description read from a drive of withDeviceFile, handed over once:
    // the unit is built from what was read, as it was found, and not from a
    // second read that a unit pulled meanwhile would fail. Empty when it was
    // taken or the drive has none.
    glo::AutoPtr_t<VorlixDeviceFileIntf_t> TakeDescription(wchar_t letter);

private:
    Drives_t();
    ~Drives_t();

    bool m_enumerated = false;
    DriveMap_t m_withDeviceFile;
    DriveMap_t m_withoutDeviceFile;
    DriveMap_t m_notReady;
    DriveMap_t m_badDeviceFile;
    DriveMap_t m_roots;
    std::map<wchar_t, std::unique_ptr<VorlixDeviceFileIntf_t>> m_descriptions;
};

}  // namespace dvx
