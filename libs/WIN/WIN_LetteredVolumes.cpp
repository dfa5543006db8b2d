// Drives over the mounted volumes: the mount table of the process, the
// removable flag of the block device in sysfs and the labels udev publishes
// in /dev/disk/by-label; or the volume table that stands in for them.

#include "WIN_Volumes.h"

#include "GLO_String.h"
#include "WIN_HostPath.h"
#include "impl/WIN_LetteredVolumes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace win {

namespace impl {

namespace {

// "\040" and the like back to their bytes.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three digits must follow the backslash; "\040" is octal for 32, a space. A sequence cut
        // off by the end of the field stays as it is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// rfind limited to position 0 compares only at the start and does not search the rest of the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool IsNetworkFileSystem(const std::string& type) {
    static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs"};
    return network.count(type) != 0;
}

// Partitions that a desktop does not offer as drives.
bool IsBootMount(const std::string& target) {
    // The slash in "/boot/" takes in "/boot/efi" but not a folder such as "/bootdisk".
    return target == "/boot" || StartsWith(target, "/boot/") || target == "/efi";
}

// A label is shown, never used as a path: a byte of it that is no UTF-8
// shows as U+FFFD.
std::wstring LabelText(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

// A file that cannot be opened gives an empty line, which IsRemovable reads as not removable.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Answers from the running system. LetterVolumes sees only the VolumeProbe_t interface, so the
// lettering rules work with any other probe as well.
class SystemProbe_t : public VolumeProbe_t {
public:
    bool IsRemovable(const std::string& device) const override {
        struct stat info {};
        // A source that is gone or is no block device counts as fixed in DriveTypeOf.
        if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
            return false;
        }
        // Device 8:1 gives "/sys/dev/block/8:1", a link into the device tree. The ".." below is
        // resolved from the link's target, so for a partition it reaches the folder of its disk.
        const std::string block =
            "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
        // A partition's flag is its disk's.
        return ReadFirstLine(block + "/removable") == "1" || ReadFirstLine(block + "/../removable") == "1";
    }

    std::wstring GetLabel(const std::string& device) const override {
        std::error_code error;
        // Both sides are resolved before they are compared, because the names in by-label are
        // links and the device itself may be one, as under /dev/mapper.
        const std::filesystem::path target = std::filesystem::canonical(device, error);
        if (error) {
            return {};
        }
        // The error_code forms keep this from throwing. Without a by-label folder the loop never
        // runs and the label is empty.
        for (std::filesystem::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
             it.increment(error)) {
            std::error_code linkError;
            if (std::filesystem::canonical(it->path(), linkError) == target && !linkError) {
                return LabelText(DecodeLabel(it->path().filename().string()));
            }
        }
        return {};
    }

private:
    // udev writes unsafe bytes of a label as "\xNN".
    static std::string DecodeLabel(const std::string& name) {
        std::string text;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // "My\x20Disk" becomes "My Disk": the two hex digits give 32, and i skips the three
            // characters after the backslash.
            if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
                std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
                text += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
                i += 3;
            } else {
                text += name[i];
            }
        }
        return text;
    }
};

// The mount point's bytes as they are: a folder whose name is no UTF-8 (a
// Latin-1 one) still names the drive's files.
std::wstring RootOf(const std::string& target) {
    std::wstring root = WidePath(target);
    // Roots end in exactly the slash that file names are appended to: "/media/usb" becomes
    // "/media/usb/", while "/" stays.
    if (root.empty() || root.back() != L'/') {
        root += L'/';
    }
    return root;
}

}  // namespace

// Takes the first three fields of each line and ignores the rest; a line with fewer is skipped.
// The order of the table is kept, which later decides the letters.
std::vector<Mount_t> ParseMounts(const std::string& text) {
    std::vector<Mount_t> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Mount_t mount;
        if (fields >> mount.source >> mount.target >> mount.fsType) {
            // Unescaped only after the line is split, since a space restored earlier would cut the
            // name in two.
            mount.source = Unescape(mount.source);
            mount.target = Unescape(mount.target);
            mounts.push_back(mount);
        }
    }
    return mounts;
}

const VolumeProbe_t& GetSystemProbe() {
    static const SystemProbe_t probe;
    return probe;
}

// The first rule that fits decides. DriveUnknown means the mount gets no letter.
std::uint32_t DriveTypeOf(const Mount_t& mount, const VolumeProbe_t& probe) {
    // Tested first, because a source such as "server:/share" would fail the "/dev/" test below and
    // be dropped.
    if (IsNetworkFileSystem(mount.fsType)) {
        return DriveRemote;
    }
    // Drops mounts without a device, such as proc and tmpfs, as well as squashfs images and the
    // boot partitions.
    if (!StartsWith(mount.source, "/dev/") || mount.fsType == "squashfs" || IsBootMount(mount.target)) {
        return DriveUnknown;
    }
    // 5 is the length of "/dev/", so "/dev/sr0" leaves "sr0".
    const std::string name = mount.source.substr(5);
    if (mount.fsType == "iso9660" || mount.fsType == "udf" || StartsWith(name, "sr")) {
        return DriveCdrom;
    }
    if (StartsWith(name, "ram") || StartsWith(name, "zram")) {
        return DriveRamdisk;
    }
    if (StartsWith(name, "fd")) {
        return DriveRemovable;
    }
    // The probe is asked last, once the names and file system types have settled what they can.
    return probe.IsRemovable(mount.source) ? DriveRemovable : DriveFixed;
}

// Floppies take A and B, the root file system C, the others D to Z in table order. With
// "/dev/sda2" on "/", "/dev/sdb1" on "/media/usb" and "/dev/fd0" on "/media/floppy", the letters
// are C, D and A, returned sorted as A, C, D.
std::vector<Volume_t> LetterVolumes(const std::vector<Mount_t>& mounts, const VolumeProbe_t& probe) {
    std::set<std::string> seen;
    std::vector<Volume_t> volumes;
    wchar_t floppy = L'A';
    wchar_t next = L'D';
    // The root file system is C whatever its place in the table.
    std::vector<const Mount_t*> ordered;
    for (const Mount_t& mount : mounts) {
        if (mount.target == "/") {
            // The pointers refer into mounts, which stays unchanged for as long as they are used.
            ordered.insert(ordered.begin(), &mount);
        } else {
            ordered.push_back(&mount);
        }
    }
    for (const Mount_t* mount : ordered) {
        const std::uint32_t type = DriveTypeOf(*mount, probe);
        // A device mounted several times gets one letter, for the first usable mount in this
        // order, so the root wins. The type is tested first: a mount of unknown type is not
        // entered in seen and does not block a later mount of the same device.
        if (type == DriveUnknown || !seen.insert(mount->source).second) {
            continue;
        }
        wchar_t letter = 0;
        if (StartsWith(mount->source, "/dev/fd")) {
            // A third floppy finds both letters taken and gets 0.
            letter = floppy <= L'B' ? floppy++ : 0;
        } else if (mount->target == "/") {
            letter = L'C';
        } else {
            // D to Z serve 23 volumes; those after them get 0 and are left out.
            letter = next <= L'Z' ? next++ : 0;
        }
        if (letter == 0) {
            continue;  // no letters left
        }
        const bool remote = type == DriveRemote;
        // A network source is no local device, so the probe is not asked and the label stays
        // empty.
        volumes.push_back({letter, RootOf(mount->target), type, remote ? std::wstring() : probe.GetLabel(mount->source)});
    }
    std::sort(volumes.begin(), volumes.end(), [](const Volume_t& a, const Volume_t& b) { return a.letter < b.letter; });
    return volumes;
}

}  // namespace impl

namespace {

// Reads to the end of the stream instead of asking for a size, which proc files report as 0. If
// the table cannot be opened the text is empty and there are no machine volumes.
std::string ReadMountTable() {
    std::ifstream in("/proc/self/mounts");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A word not in the map gives DriveUnknown. ReadVolumeTable keeps such a volume, unlike
// LetterVolumes, which drops that type.
std::uint32_t DriveTypeNamed(const std::string& name) {
    static const std::map<std::string, std::uint32_t> types = {{"removable", DriveRemovable},
                                                               {"fixed", DriveFixed},
                                                               {"remote", DriveRemote},
                                                               {"cdrom", DriveCdrom},
                                                               {"ramdisk", DriveRamdisk}};
    const auto type = types.find(name);
    return type == types.end() ? DriveUnknown : type->second;
}

// "a/./b/../c" as "a/c", without asking the file system.
std::wstring Normalised(const std::wstring& path) {
    std::filesystem::path absolute = HostPath(path);
    if (!absolute.is_absolute()) {
        std::error_code error;
        // A relative path is taken from the current folder, so that it can be compared with the
        // absolute roots.
        absolute = std::filesystem::current_path(error) / absolute;
    }
    return WidePath(absolute.lexically_normal());
}

}  // namespace

std::vector<Volume_t> GetMachineVolumes() {
    return impl::LetterVolumes(impl::ParseMounts(ReadMountTable()), impl::GetSystemProbe());
}

// A variable that is set and not empty replaces the machine's drives entirely: if its file cannot
// be read, the list is empty and the mount table is not consulted.
std::vector<Volume_t> GetLetteredVolumes() {
    const char* table = std::getenv("VORLIX_VOLUME_TABLE");
    return table != nullptr && table[0] != '\0' ? ReadVolumeTable(table) : GetMachineVolumes();
}

// Each line holds a letter, a type, a root folder and optionally a label, separated by tabs.
// Letters, order and repeats are taken as written; nothing is assigned or sorted here.
std::vector<Volume_t> ReadVolumeTable(const std::string& path) {
    std::vector<Volume_t> volumes;
    std::ifstream table(path);
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // Splitting at each tab keeps empty fields between two tabs, so a missing type does not
        // shift the root into its place.
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        const std::wstring letter =
            fields.empty() ? std::wstring() : glo::NarrowToWide(fields[0], glo::Utf8CodePage, true);
        // The count is tested first because fields[2] may not exist. The letter must be a single
        // capital, so "d" or "D:" skips the line.
        if (fields.size() < 3 || letter.size() != 1 || letter[0] < L'A' || letter[0] > L'Z' || fields[2].empty()) {
            continue;
        }
        Volume_t volume;
        volume.letter = letter[0];
        volume.type = DriveTypeNamed(fields[1]);
        volume.root = WidePath(fields[2]);
        // back() needs a root that is not empty, which the test of fields[2] above ensures.
        if (volume.root.back() != L'/') {
            volume.root += L'/';
        }
        volume.label = fields.size() > 3 ? impl::LabelText(fields[3]) : std::wstring();
        volumes.push_back(volume);
    }
    return volumes;
}

// The volume with the longest root that holds the path wins. "/media/usb/a.txt" lies under "/"
// (length 1) and "/media/usb/" (length 11), so the second is returned.
glo::Optional_t<Volume_t> FindVolumeOfPath(const std::wstring& path, const std::vector<Volume_t>& volumes) {
    const std::wstring target = Normalised(path);
    const Volume_t* best = nullptr;
    std::size_t bestLength = 0;
    for (const Volume_t& volume : volumes) {
        std::wstring root = Normalised(volume.root);
        // Without the closing slash "/media/usb" would also hold "/media/usb2/a.txt".
        if (root.empty() || root.back() != L'/') {
            root += L'/';
        }
        // The root folder itself, or anything below it.
        const bool holds = target.compare(0, root.size(), root) == 0 || target + L'/' == root;
        // Only a longer root replaces the best one, so of two equal roots the first in the list
        // stays.
        if (holds && (best == nullptr || root.size() > bestLength)) {
            best = &volume;
            bestLength = root.size();
        }
    }
    // Empty when no root holds the path, as with an empty list. The volume is copied out, so the
    // result does not depend on the caller's list.
    return best != nullptr ? glo::Optional_t<Volume_t>(*best) : glo::Optional_t<Volume_t>();
}

}  // namespace win
