#pragma once
// How mounted volumes become lettered drives (private to WIN; the tests feed
// their own mount tables).

#include "WIN_Volumes.h"

#include <string>
#include <vector>

namespace win::impl {

// One line of the mount table: the mounted source, the mount folder and the
// file system type.
struct Mount_t {
    std::string source;
    std::string target;
    std::string fsType;
};

// The mount table's text (the format of /proc/self/mounts, with its octal
// escapes such as "\040" for a blank).
std::vector<Mount_t> ParseMounts(const std::string& text);

// What the system knows of a mounted block device.
class VolumeProbe_t {
public:
    virtual ~VolumeProbe_t() = default;
    // Whether the device's medium is removable.
    virtual bool IsRemovable(const std::string& device) const = 0;
    // The label of the device's file system, empty when none.
    virtual std::wstring GetLabel(const std::string& device) const = 0;
};

// The probe of this machine (sysfs and /dev/disk/by-label).
const VolumeProbe_t& GetSystemProbe();

// The drive type of a mount, or DriveUnknown for mounts that are no drive
// (system file systems, the boot partitions).
std::uint32_t DriveTypeOf(const Mount_t& mount, const VolumeProbe_t& probe);

// Letters the drives of a mount table (see WIN_Volumes.h); a source mounted
// twice counts once.
std::vector<Volume_t> LetterVolumes(const std::vector<Mount_t>& mounts, const VolumeProbe_t& probe);

}  // namespace win::impl
