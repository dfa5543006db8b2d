// Drives over the mounted volumes: the mount table of the process, the
// removable flag of the block device in sysfs and the labels udev publishes
// in /dev/disk/by-label.

#include "AFX_Drives.h"

#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "impl/AFX_Drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace afx {

namespace impl {

namespace {

// "\040" and the like back to their bytes.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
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

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool IsNetworkFileSystem(const std::string& type) {
    static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs"};
    return network.count(type) != 0;
}

// Partitions that a desktop does not offer as drives.
bool IsBootMount(const std::string& target) {
    return target == "/boot" || StartsWith(target, "/boot/") || target == "/efi";
}

std::wstring Widen(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

class SystemProbe_t : public VolumeProbe_t {
public:
    bool IsRemovable(const std::string& device) const override {
        struct stat info {};
        if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
            return false;
        }
        const std::string block =
            "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
        // A partition's flag is its disk's.
        return ReadFirstLine(block + "/removable") == "1" || ReadFirstLine(block + "/../removable") == "1";
    }

    std::wstring GetLabel(const std::string& device) const override {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(device, error);
        if (error) {
            return {};
        }
        for (std::filesystem::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
             it.increment(error)) {
            std::error_code linkError;
            if (std::filesystem::canonical(it->path(), linkError) == target && !linkError) {
                return Widen(DecodeLabel(it->path().filename().string()));
            }
        }
        return {};
    }

private:
    // udev writes unsafe bytes of a label as "\xNN".
    static std::string DecodeLabel(const std::string& name) {
        std::string text;
        for (std::size_t i = 0; i < name.size(); ++i) {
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

std::wstring RootOf(const std::string& target) {
    std::wstring root = Widen(target);
    if (root.empty() || root.back() != L'/') {
        root += L'/';
    }
    return root;
}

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

}  // namespace

std::vector<Mount_t> ParseMounts(const std::string& text) {
    std::vector<Mount_t> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Mount_t mount;
        if (fields >> mount.source >> mount.target >> mount.fsType) {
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

std::uint32_t DriveTypeOf(const Mount_t& mount, const VolumeProbe_t& probe) {
    if (IsNetworkFileSystem(mount.fsType)) {
        return DriveRemote;
    }
    if (!StartsWith(mount.source, "/dev/") || mount.fsType == "squashfs" || IsBootMount(mount.target)) {
        return DriveUnknown;
    }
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
    return probe.IsRemovable(mount.source) ? DriveRemovable : DriveFixed;
}

std::vector<Volume_t> LetterVolumes(const std::vector<Mount_t>& mounts, const VolumeProbe_t& probe) {
    std::set<std::string> seen;
    std::vector<Volume_t> volumes;
    wchar_t floppy = L'A';
    wchar_t next = L'D';
    // The root file system is C whatever its place in the table.
    std::vector<const Mount_t*> ordered;
    for (const Mount_t& mount : mounts) {
        if (mount.target == "/") {
            ordered.insert(ordered.begin(), &mount);
        } else {
            ordered.push_back(&mount);
        }
    }
    for (const Mount_t* mount : ordered) {
        const std::uint32_t type = DriveTypeOf(*mount, probe);
        if (type == DriveUnknown || !seen.insert(mount->source).second) {
            continue;
        }
        wchar_t letter = 0;
        if (StartsWith(mount->source, "/dev/fd")) {
            letter = floppy <= L'B' ? floppy++ : 0;
        } else if (mount->target == "/") {
            letter = L'C';
        } else {
            letter = next <= L'Z' ? next++ : 0;
        }
        if (letter == 0) {
            continue;  // no letters left
        }
        const bool remote = type == DriveRemote;
        volumes.push_back({letter, RootOf(mount->target), type, remote ? std::wstring() : probe.GetLabel(mount->source)});
    }
    std::sort(volumes.begin(), volumes.end(), [](const Volume_t& a, const Volume_t& b) { return a.letter < b.letter; });
    return volumes;
}

}  // namespace impl

namespace {

std::string ReadMountTable() {
    std::ifstream in("/proc/self/mounts");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<Volume_t> GetVolumes() {
    return impl::LetterVolumes(impl::ParseMounts(ReadMountTable()), impl::GetSystemProbe());
}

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
    for (const wchar_t letter : {L'A', L'a', L'B', L'b'}) {
        drives.erase(letter);
    }
    return drives;
}

DriveList_t GetDrives(std::uint32_t driveType) { return DrivesOf(GetVolumes(), driveType); }

DriveList_t GetRemovableDrives() { return RemovableDrivesOf(GetVolumes()); }

}  // namespace afx
