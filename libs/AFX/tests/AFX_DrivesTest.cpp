// Drive letters over a mount table, and the drive lists with their display
// names.

#include "AFX_Drives.h"
#include "WIN_Utilities.h"
#include "impl/AFX_Drives.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A machine whose removable devices and labels the test decides.
class Probe_t : public afx::impl::VolumeProbe_t {
public:
    std::map<std::string, bool> removable;
    std::map<std::string, std::wstring> labels;

    bool IsRemovable(const std::string& device) const override {
        const auto found = removable.find(device);
        return found != removable.end() && found->second;
    }
    std::wstring GetLabel(const std::string& device) const override {
        const auto found = labels.find(device);
        return found == labels.end() ? std::wstring() : found->second;
    }
};

class Drives : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

const char* const kMountTable =
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "proc /proc proc rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/sdb1 /media/pilot/MAPS vfat rw 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
    "/dev/fd0 /mnt/floppy vfat rw 0 0\n"
    "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
    "/dev/sdc1 /media/pilot/USB\\040STICK vfat rw 0 0\n"
    "/dev/sdb1 /mnt/again vfat rw 0 0\n"
    "server:/export /net/share nfs4 rw 0 0\n"
    "/dev/sr0 /media/pilot/DISC iso9660 ro 0 0\n"
    "/dev/nvme0n1p3 /home ext4 rw 0 0\n";

TEST_F(Drives, MountedVolumesGetLettersInMountOrderWithTheRootAsC) {
    Probe_t probe;
    probe.removable = {{"/dev/sdb1", true}, {"/dev/sdc1", true}};
    probe.labels = {{"/dev/sdb1", L"MAPS"}, {"/dev/nvme0n1p2", L""}, {"/dev/sr0", L"DISC"}};
    const std::vector<afx::Volume_t> volumes =
        afx::impl::LetterVolumes(afx::impl::ParseMounts(kMountTable), probe);

    std::wstring seen;
    for (const afx::Volume_t& v : volumes) {
        seen += std::wstring(1, v.letter) + L"=" + v.root + L"," + std::to_wstring(v.type) + L"," + v.label + L";";
    }
    EXPECT_EQ(seen, L"A=/mnt/floppy/,2,;"
                    L"C=/,3,;"
                    L"D=/media/pilot/MAPS/,2,MAPS;"
                    L"E=/media/pilot/USB STICK/,2,;"
                    L"F=/net/share/,4,;"
                    L"G=/media/pilot/DISC/,5,DISC;"
                    L"H=/home/,3,;");
}

TEST_F(Drives, DisplayNamesAreTheLabelOrTheTypesName) {
    const std::vector<afx::Volume_t> volumes = {
        {L'A', L"/mnt/floppy/", afx::DriveRemovable, L""},
        {L'C', L"/", afx::DriveFixed, L""},
        {L'E', L"/media/pilot/MAPS/", afx::DriveRemovable, L"MAPS"},
        {L'F', L"/media/pilot/sd/", afx::DriveRemovable, L""},
        {L'G', L"/net/share/", afx::DriveRemote, L""},
        {L'H', L"/media/cd/", afx::DriveCdrom, L""},
        {L'I', L"/mnt/ram/", afx::DriveRamdisk, L""},
        {L'J', L"/mnt/odd/", afx::DriveNoRootDir, L""},
    };
    EXPECT_EQ(afx::RemovableDrivesOf(volumes),
              (afx::DriveList_t{{L'E', L"MAPS (/media/pilot/MAPS/)"}, {L'F', L"Removable Disk (/media/pilot/sd/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveRemovable).count(L'A'), 1u);  // only the removable list drops A
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveFixed), (afx::DriveList_t{{L'C', L"Local Disk (/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveRemote), (afx::DriveList_t{{L'G', L"Network Drive (/net/share/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveCdrom), (afx::DriveList_t{{L'H', L"CD ROM (/media/cd/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveRamdisk), (afx::DriveList_t{{L'I', L"RAM Disk (/mnt/ram/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveNoRootDir), (afx::DriveList_t{{L'J', L"Drive (/mnt/odd/)"}}));
}

TEST_F(Drives, FloppyFixedAndRemovableGiveOnlyTheRemovableOne) {
    Probe_t probe;
    probe.removable = {{"/dev/sdb1", true}};
    const std::vector<afx::Volume_t> volumes = afx::impl::LetterVolumes(
        afx::impl::ParseMounts("/dev/fd0 /mnt/a vfat rw 0 0\n/dev/sda1 / ext4 rw 0 0\n/dev/sdx1 /data ext4 rw 0 0\n"
                               "/dev/sdb1 /media/stick vfat rw 0 0\n"),
        probe);
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[3].letter, L'E');
    EXPECT_EQ(afx::RemovableDrivesOf(volumes), (afx::DriveList_t{{L'E', L"Removable Disk (/media/stick/)"}}));
}

TEST_F(Drives, TheMachinesOwnListHasTheRootFileSystemAsC) {
    // Whatever else is mounted here, the root file system is there.
    const afx::DriveList_t fixed = afx::GetDrives(afx::DriveFixed);
    const glo::Optional_t<std::wstring> root = afx::GetDriveRoot(L'c');
    if (fixed.count(L'C') != 0) {
        ASSERT_TRUE(root.IsSet());
        EXPECT_EQ(root.Get(), L"/");
    }
    EXPECT_FALSE(afx::GetDriveRoot(L'?').IsSet());
    for (const auto& [letter, name] : afx::GetRemovableDrives()) {
        EXPECT_TRUE(letter > L'B' && letter <= L'Z');
        EXPECT_NE(name.find(L" ("), std::wstring::npos);
    }
}

}  // namespace
