// Drive letters over a mount table, the volume table that stands in for the
// machine's, and the volume that holds a path.

#include "WIN_HostPath.h"
#include "WIN_TestSupport.h"
#include "WIN_Volumes.h"
#include "impl/WIN_LetteredVolumes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// A machine whose removable devices and labels the test decides.
class Probe_t : public win::impl::VolumeProbe_t {
public:
    std::map<std::string, bool> removable;
    std::map<std::string, std::wstring> labels;

    // A device missing from the map counts as not removable. The lookup goes through find because
    // the method is const and operator[] would add an entry.
    bool IsRemovable(const std::string& device) const override {
        const auto found = removable.find(device);
        return found != removable.end() && found->second;
    }
    // A device without an entry has an empty label, which Describe shows as nothing between the
    // last comma and the semicolon.
    std::wstring GetLabel(const std::string& device) const override {
        const auto found = labels.find(device);
        return found == labels.end() ? std::wstring() : found->second;
    }
};

// Puts a whole list into one string, so a single comparison covers the letters, their order, the
// roots, the type numbers and the labels. A fixed volume C at the root without a label reads
// "C=/,3,;".
std::wstring Describe(const std::vector<win::Volume_t>& volumes) {
    std::wstring seen;
    for (const win::Volume_t& v : volumes) {
        seen += std::wstring(1, v.letter) + L"=" + v.root + L"," + std::to_wstring(v.type) + L"," + v.label + L";";
    }
    return seen;
}

// Each row gives device, mount point, file system and options. The \040 is the mount table's way
// to write a space, which would otherwise end the field. The expected list below has no entry for
// sysfs, proc, tmpfs, /boot/efi, the loop device or the second mount of /dev/sdb1.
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

TEST(LetteredVolumes, MountedVolumesGetLettersInMountOrderWithTheRootAsC) {
    Probe_t probe;
    probe.removable = {{"/dev/sdb1", true}, {"/dev/sdc1", true}};
    probe.labels = {{"/dev/sdb1", L"MAPS"}, {"/dev/nvme0n1p2", L""}, {"/dev/sr0", L"DISC"}};
    // The floppy gets A and the root gets C wherever their rows stand. The others count up from D
    // in row order, so MAPS is D although its row comes before the root's.
    EXPECT_EQ(Describe(win::impl::LetterVolumes(win::impl::ParseMounts(kMountTable), probe)),
              L"A=/mnt/floppy/,2,;"
              L"C=/,3,;"
              L"D=/media/pilot/MAPS/,2,MAPS;"
              L"E=/media/pilot/USB STICK/,2,;"
              L"F=/net/share/,4,;"
              L"G=/media/pilot/DISC/,5,DISC;"
              L"H=/home/,3,;");

    // Fixed volumes mounted before a removable one take the letters first.
    probe.removable = {{"/dev/sdb1", true}};
    probe.labels.clear();
    const std::vector<win::Volume_t> volumes = win::impl::LetterVolumes(
        win::impl::ParseMounts("/dev/fd0 /mnt/a vfat rw 0 0\n/dev/sda1 / ext4 rw 0 0\n/dev/sdx1 /data ext4 rw 0 0\n"
                               "/dev/sdb1 /media/stick vfat rw 0 0\n"),
        probe);
    // /dev/fd0 comes out as type 2 although the probe lists only /dev/sdb1 as removable.
    EXPECT_EQ(Describe(volumes), L"A=/mnt/a/,2,;C=/,3,;D=/data/,3,;E=/media/stick/,2,;");
}

TEST(LetteredVolumes, TheVolumeTableStandsInForTheMachine) {
    wintest::ScratchFolder_t folder;
    const std::string table = folder.Path() + "/volumes.txt";
    // The fields are parted by tabs: letter, kind, root and an optional label. The temporary
    // stream closes at the end of this statement, so the table is complete on disk before it is
    // read.
    std::ofstream(table) << "# test drives\n"
                            "E\tremovable\t/media/card\tCARD\n"
                            "\n"
                            "F\tcdrom\t/media/disc/\n"
                            "g\tfixed\t/lower/case/letter\n"
                            "H\tfixed\n"
                            "I\tstrange\t/odd\n";
    ::setenv("VORLIX_VOLUME_TABLE", table.c_str(), 1);
    // The variable holds for the whole process, so it is removed right after this call, before
    // later tests ask for volumes.
    const std::vector<win::Volume_t> volumes = win::GetLetteredVolumes();
    ::unsetenv("VORLIX_VOLUME_TABLE");
    // The rows with a lower-case letter and without a root are dropped, while an unknown kind is
    // kept as type 0. A root gains a closing slash only where it lacks one.
    EXPECT_EQ(Describe(volumes), L"E=/media/card/,2,CARD;F=/media/disc/,5,;I=/odd/,0,;");
    EXPECT_EQ(Describe(win::ReadVolumeTable(folder.Path() + "/absent.txt")), L"");
}

// A drive mounted under a folder whose name is no UTF-8 (Latin-1): its
// root names that folder, from the mount table and from the volume table.
TEST(LetteredVolumes, ARootNamedInLatin1NamesItsFolder) {
    wintest::ScratchFolder_t folder;
    // In UTF-8 the byte E9 opens a three-byte sequence, so alone at the end of a name it is
    // invalid. The folder is never created, as only its name is compared.
    const std::string root = folder.Path() + "/Karte-\xe9";
    Probe_t probe;
    probe.removable = {{"/dev/sdb1", true}};
    const std::vector<win::Volume_t> mounted =
        win::impl::LetterVolumes(win::impl::ParseMounts("/dev/sdb1 " + root + " vfat rw 0 0\n"), probe);
    const std::string table = folder.Path() + "/volumes.txt";
    std::ofstream(table) << "E\tremovable\t" << root << "\tCARD\n";
    const std::vector<win::Volume_t> listed = win::ReadVolumeTable(table);
    // Both sources must give the same root. The size is asserted first because front() on an empty
    // vector is undefined.
    for (const std::vector<win::Volume_t>* volumes : {&mounted, &listed}) {
        ASSERT_EQ(volumes->size(), 1u);
        EXPECT_EQ(win::HostPath(volumes->front().root), std::filesystem::path(root + "/"));
    }
}

TEST(LetteredVolumes, APathBelongsToTheDeepestRootThatHoldsIt) {
    const std::vector<win::Volume_t> volumes = {
        {L'C', L"/", win::DriveFixed, L""},
        {L'E', L"/media/card/", win::DriveRemovable, L""},
        {L'F', L"/media/card/inner/", win::DriveCdrom, L""},
    };
    // A root without its closing slash still belongs to its volume, but "cardigan" merely starts
    // with the same letters as "card". The ".." is resolved before the match:
    // /media/card/inner/../x is /media/card/x, so E answers and not F.
    const struct {
        const wchar_t* path;
        wchar_t letter;
    } cases[] = {
        {L"/media/card/maps/x.img", L'E'},
        {L"/media/card", L'E'},
        {L"/media/cardigan/x.img", L'C'},
        {L"/media/card/inner/x", L'F'},
        {L"/media/card/inner/../x", L'E'},
        {L"/etc/passwd", L'C'},
    };
    for (const auto& c : cases) {
        const glo::Optional_t<win::Volume_t> found = win::FindVolumeOfPath(c.path, volumes);
        ASSERT_TRUE(found.IsSet()) << c.path;
        EXPECT_EQ(found.Get().letter, c.letter) << c.path;
    }
    // With only E in the list no root holds the path, and the result stays unset.
    EXPECT_FALSE(win::FindVolumeOfPath(L"/etc/passwd", {volumes[1]}).IsSet());
}

}  // namespace
