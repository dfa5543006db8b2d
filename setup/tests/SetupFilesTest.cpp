// Files, folders and drives: copies, free space, drive roots and types, the
// offered listings and the name tables.

#include "InstallActions.h"
#include "MountTable.h"
#include "SetupTestSupport.h"

#include "GLO_String.h"
#include "TEST_SmallDisk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <thread>

using setuptest::FactsScope;
using setuptest::ReadFile;
using setuptest::ScratchFolder;
using setuptest::W;
using setuptest::WriteFile;

namespace {

// findmnt prints UTF-8 bytes while GetDriveRoots fills wide strings, so the expected roots are
// converted before the two lists are compared.
std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

// "\x20" and its kin in findmnt's raw output.
std::string Unhex(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound on i + 3 ensures that both digits exist before substr takes them; an escape
        // cut off at the end of the text is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            plain += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // Three steps here and the loop's own one make four, the length of the escape:
            // "a\x20b" becomes "a b".
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// What df tells as available below the path, in bytes; empty when df failed.
std::string Available(const std::string& path) {
    const setuptest::Output output = setuptest::Run({"df", "-B1", "--output=avail", path});
    // df prints a heading line first, so the figure starts after the first newline. Its padding
    // and final newline stay in the result; the reader below skips them with >>.
    return output.status == 0 ? output.text.substr(output.text.find('\n') + 1) : std::string();
}

}  // namespace

// Two kinds of copy go into one target: first with a pattern into folders that do not exist yet,
// then with an empty pattern over the result. The order matters, because the second copy has to
// find files to replace.
TEST(CopyFiles, CopiesMatchingFilesIntoAFolderMadeOnTheWay) {
    const ScratchFolder scratch;
    const std::string source = scratch / "medium/USB_Drivers/32";
    std::filesystem::create_directories(source + "/sub");
    // The mode 0640 differs from the 0644 a new file commonly gets, so the check below can tell a
    // copied mode from a default one.
    WriteFile(source + "/vrlxusb.rules", "rules", 0640);
    WriteFile(source + "/vrlx1300.rules", "programmer");
    WriteFile(source + "/SHA256SUMS", "sums");
    WriteFile(source + "/sub/inner", "inner");
    // The link's name matches *.rules, so its absence from the target can only come from its being
    // a link, not from the pattern.
    std::filesystem::create_symlink("/etc/passwd", source + "/link.rules");
    // The times are set after the content, since writing the file would set its modification time
    // anew.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (source + "/vrlxusb.rules").c_str(), old, 0), 0);

    const std::string target = scratch / "var/lib/vorlix/USB_Drivers/32/";
    EXPECT_TRUE(CInstallActions::CopyFiles(W(source), W(target), L"*.rules"));
    EXPECT_EQ(ReadFile(target + "vrlxusb.rules"), "rules");
    EXPECT_EQ(ReadFile(target + "vrlx1300.rules"), "programmer");
    EXPECT_FALSE(std::filesystem::exists(target + "SHA256SUMS"));
    EXPECT_FALSE(std::filesystem::exists(target + "link.rules"));  // links are not copied
    struct stat info {};
    ASSERT_EQ(::stat((target + "vrlxusb.rules").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);  // the file's time comes along

    // Everything, replacing what is there, folders with their content.
    WriteFile(target + "vrlxusb.rules", "older copy");
    // The source now ends in a slash, which must make no difference. The old content is longer
    // than "rules", so a copy that wrote over it without truncating would leave a visible tail.
    EXPECT_TRUE(CInstallActions::CopyFiles(W(source + "/"), W(target), L""));
    EXPECT_EQ(ReadFile(target + "vrlxusb.rules"), "rules");
    EXPECT_EQ(ReadFile(target + "SHA256SUMS"), "sums");
    EXPECT_EQ(ReadFile(target + "sub/inner"), "inner");
    // Only the result is checked here: with every file already in place, copying over them must
    // still count as success.
    EXPECT_TRUE(CInstallActions::CopyFiles(W(source), W(target), L"*.*"));
}

// The folders made on the way get their mode whatever the umask: open to
// everyone to read, writable by their owner alone (never 0777 under a umask
// of 000, nor closed to everyone under 077); folders that were there keep
// theirs.
TEST(CopyFiles, FoldersMadeOnTheWayGetTheirModeWhateverTheUmask) {
    const ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "source");
    WriteFile(scratch / "source/file.rules", "rules");
    std::filesystem::create_directories(scratch / "kept");
    ::chmod((scratch / "kept").c_str(), 0700);
    // Each mask would spoil a different mistake: 0000 lets a requested 0777 through unchanged, and
    // 0077 cuts a requested 0755 down to 0700.
    for (const mode_t mask : {0000, 0077}) {
        // to_string writes the mask in decimal, so the folders are made-0 and made-63. A name of
        // its own for each mask means that both levels are really created in each round.
        const std::string target = scratch / ("kept/made-" + std::to_string(mask) + "/deeper/");
        // The umask belongs to the whole process. It is put back straight after the copy and
        // before any check, so a failing ASSERT cannot leave it changed for later tests.
        const mode_t previous = ::umask(mask);
        const bool copied = CInstallActions::CopyFiles(W(scratch / "source"), W(target), L"*.*");
        ::umask(previous);
        EXPECT_TRUE(copied);
        // The target ends in a slash, so adding ".." names the made-... folder above "deeper", and
        // both new levels are checked.
        for (const std::string& folder : {target, target + ".."}) {
            struct stat info {};
            ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
            EXPECT_EQ(info.st_mode & 0777, 0755u) << folder << " under umask " << std::oct << mask;
        }
    }
    // Both rounds passed through this folder on the way to their targets, so its 0700 shows that
    // existing folders are not adjusted.
    struct stat kept {};
    ASSERT_EQ(::stat((scratch / "kept").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0700u);
}

// Two ways to fail: a missing source, which must be noticed before the target folder is made, and
// a target that cannot be made.
TEST(CopyFiles, AMissingSourceMakesNothing) {
    const ScratchFolder scratch;
    EXPECT_FALSE(CInstallActions::CopyFiles(W(scratch / "missing"), W(scratch / "target"), L"*.*"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "target"));
    // A plain file stands where a parent folder would be needed, so the target cannot be created
    // although the source exists.
    WriteFile(scratch / "file", "x");
    std::filesystem::create_directories(scratch / "source");
    EXPECT_FALSE(CInstallActions::CopyFiles(W(scratch / "source"), W(scratch / "file/target"), L"*.*"));
}

TEST(Drives, FreeSpaceAgreesWithDf) {
    const ScratchFolder scratch;
    EXPECT_EQ(CInstallActions::GetFreeMegabytes(W(scratch / "missing")), 0u);
    // On a file system of the test's own, whose room changes only by what
    // the test writes: 8 MB, of which a file of 3 MB and 1000 bytes takes
    // 3 MB and a page. df rounds nothing; the program counts whole
    // megabytes of what this user may write.
    const std::string disk = scratch / "disk";
    std::filesystem::create_directories(disk);
    const long page = ::sysconf(_SC_PAGESIZE);
    // The callback's text comes back as run.text: df's figure, the program's megabytes and df's
    // figure again, so a change between the two looks would show.
    const testsupport::ChildRun_t run = testsupport::OnSmallDiskInChild(disk, "size=8m", [&disk] {
        WriteFile(disk + "/three", std::string(3 * 1048576 + 1000, 'x'));
        const std::string before = Available(disk);
        const std::uint64_t megabytes = CInstallActions::GetFreeMegabytes(W(disk));
        return before + " " + std::to_string(megabytes) + " " + Available(disk);
    });
    // Status 77 leads to a skip for a plain user only. For root it falls through to the assertion
    // below and fails the test.
    if (run.status == 77 && ::geteuid() != 0) {
        GTEST_SKIP() << "a plain user here may not mount a file system of a user namespace of its own";
    }
    ASSERT_EQ(run.status, 0) << run.text;
    std::istringstream seen(run.text);
    std::uint64_t before = 0;
    std::uint64_t megabytes = 0;
    std::uint64_t after = 0;
    // If df failed, Available gave an empty string and fewer than three numbers arrive, so the
    // last read fails here instead of comparing zeros.
    ASSERT_TRUE(seen >> before >> megabytes >> after) << run.text;
    // With pages of 4096 bytes this is 8388608 - 3145728 - 4096 = 5238784 bytes, just short of 5
    // MB, so the program must answer 4. The extra 1000 bytes in the file are what make rounding up
    // visible.
    const std::uint64_t free = 8 * 1048576 - 3 * 1048576 - static_cast<std::uint64_t>(page);
    EXPECT_EQ(before, free);
    EXPECT_EQ(after, free);
    EXPECT_EQ(megabytes, free / 1048576);
}

TEST(Drives, RootsAgreeWithFindmnt) {
    // The entry already in the list shows that roots are appended, and that the returned count is
    // the size of the whole list, not the number added.
    std::vector<std::wstring> roots{L"kept"};
    const std::size_t count = CInstallActions::GetDriveRoots(roots);
    const setuptest::Output findmnt = setuptest::Run({"findmnt", "-rn", "-o", "TARGET,FSTYPE"});
    ASSERT_EQ(findmnt.status, 0);
    std::vector<std::wstring> expected{L"kept"};
    std::istringstream lines(findmnt.text);
    std::string target;
    std::string type;
    // Splitting at white space works because the raw format escapes spaces inside a mount point,
    // which keeps each line at two words. Unhex then restores them.
    while (lines >> target >> type) {
        const std::string point = Unhex(target);
        // Roots end in a slash; "/" has one already and must not get a second.
        expected.push_back(Wide(point == "/" ? point : point + "/"));
    }
    EXPECT_EQ(roots, expected);
    EXPECT_EQ(count, expected.size());
    // One bit for each drive, so the "kept" entry is taken off: three drives give (1 << 3) - 1 =
    // 7. From 32 drives on the mask is full, and that case stands apart because shifting a 32-bit
    // value by 32 is undefined.
    EXPECT_EQ(CInstallActions::GetDriveMask(), count - 1 >= 32 ? 0xFFFFFFFFu : (1u << (count - 1)) - 1u);
}

TEST(Drives, TypesComeFromFileSystemsAndRemovableDisks) {
    const ScratchFolder scratch;
    // The removable flag is written for the whole disks only. For /dev/sdb1 the answer therefore
    // has to be found through its disk sdb.
    std::filesystem::create_directories(scratch / "sys/block/sda/sda1");
    std::filesystem::create_directories(scratch / "sys/block/sdb/sdb1");
    std::filesystem::create_directories(scratch / "sys/block/sr0");
    WriteFile(scratch / "sys/block/sda/removable", "0\n");
    WriteFile(scratch / "sys/block/sdb/removable", "1\n");
    WriteFile(scratch / "sys/block/sr0/removable", "1\n");
    // In a mount table \040 is the octal spelling of a space. The last two lines are not entries,
    // which leaves the ten roots counted below.
    WriteFile(scratch / "mounts",
              "/dev/sda1 / ext4 rw,relatime 0 0\n"
              "/dev/sdb1 /media/pilot/VORLIX\\040CARD vfat rw 0 0\n"
              "/dev/sdb /media/disk vfat rw 0 0\n"
              "server:/maps /mnt/maps nfs4 rw 0 0\n"
              "//server/share /mnt/share cifs rw 0 0\n"
              "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
              "/dev/sr1 /media/dvd udf ro 0 0\n"
              "tmpfs /run tmpfs rw 0 0\n"
              "ramfs /mnt/ram ramfs rw 0 0\n"
              "proc /proc proc rw 0 0\n"
              "broken line\n"
              "\n");
    FactsScope facts;
    facts->mountsFile = scratch / "mounts";
    facts->sysfsRoot = scratch / "sys";
    std::vector<std::wstring> roots;
    EXPECT_EQ(CInstallActions::GetDriveRoots(roots), 10u);
    EXPECT_EQ(roots[1], L"/media/pilot/VORLIX CARD/");
    struct Case {
        const wchar_t* root;
        unsigned type;
    };
    // sr0 is flagged removable, yet its iso9660 file system makes it a CD-ROM, and sr1 needs no
    // sysfs entry at all. "/media/disk" is found without its final slash. /proc falls into no
    // special class and counts as fixed, while a path that is no mount point, or an empty one, has
    // no root.
    const std::vector<Case> cases{
        {L"/", DRIVE_FIXED},          {L"/media/pilot/VORLIX CARD/", DRIVE_REMOVABLE},
        {L"/media/disk", DRIVE_REMOVABLE}, {L"/mnt/maps/", DRIVE_REMOTE},
        {L"/mnt/share/", DRIVE_REMOTE}, {L"/media/cdrom/", DRIVE_CDROM},
        {L"/media/dvd/", DRIVE_CDROM},  {L"/run/", DRIVE_RAMDISK},
        {L"/mnt/ram/", DRIVE_RAMDISK},  {L"/proc/", DRIVE_FIXED},
        {L"/home/", DRIVE_NO_ROOT_DIR}, {L"", DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CInstallActions::GetDriveType(c.root), c.type) << glo::WideToNarrow(c.root, 65001);
    }
    // Without a mount table there are no drives.
    facts->mountsFile = scratch / "missing";
    // GetDriveRoots appends and returns the list's size, so without clearing, the ten roots from
    // before would be counted again.
    roots.clear();
    EXPECT_EQ(CInstallActions::GetDriveRoots(roots), 0u);
}

// Escapes are three octal digits: \134 is 64 + 24 + 4 = 92, a backslash, and \011 is 9, a tab. Of
// the six lines, "c" and "e" are dropped, and the other four keep their order.
TEST(Drives, TheMountTableIsReadDefensively) {
    const std::vector<CMountEntry> entries = ParseMountTable(
        "a /x\\134y t o 0 0\n"     // backslash
        "b /tab\\011 t o\n"        // fields 5 and 6 may be missing
        "c relative t o 0 0\n"     // no absolute mount point
        "d /bad\\9 t o 0 0\n"      // not an escape: kept
        "e /short\\04\n"           // too few fields
        "f /zero\\000 t o 0 0\n"); // a zero byte is not decoded
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/x\\y");
    EXPECT_EQ(entries[1].mountPoint, "/tab\t");
    EXPECT_EQ(entries[2].mountPoint, "/bad\\9");
    EXPECT_EQ(entries[3].mountPoint, "/zero\\000");
}

// Other programs write to the disk meanwhile: the needs keep wide margins,
// and the rule of the integer part plus one shows on a file system that has
// nothing free (/proc, listed as a disk).
TEST(Drives, TheFirstFixedDriveWithRoom) {
    const ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "ram");
    std::filesystem::create_directories(scratch / "disk");
    // The wanted disk comes last. To reach it the search has to pass over a RAM disk, a fixed
    // drive with nothing free and a mount point that does not exist.
    WriteFile(scratch / "mounts", "tmpfs " + scratch / "ram" + " tmpfs rw 0 0\n" +
                                      "/dev/vda1 /proc ext4 rw 0 0\n" +
                                      "/dev/vdb1 " + scratch / "missing" + " ext4 rw 0 0\n" +
                                      "/dev/vdc1 " + scratch / "disk" + " ext4 rw 0 0\n");
    FactsScope facts;
    facts->mountsFile = scratch / "mounts";
    // This folder does not exist, so no disk is marked as removable and the ext4 entries count as
    // fixed.
    facts->sysfsRoot = scratch / "sys";
    const double free = static_cast<double>(CInstallActions::GetFreeMegabytes(W(scratch / "disk")));
    // The needs below are half the free space and twice it plus 100, so this minimum keeps both
    // far from the real figure.
    ASSERT_GT(free, 100);
    std::wstring root = L"none";
    EXPECT_TRUE(CInstallActions::FindFixedDriveWithSpace(free / 2, root));
    EXPECT_EQ(root, W(scratch / "disk/"));
    EXPECT_TRUE(CInstallActions::FindFixedDriveWithSpace(-1, root));
    EXPECT_EQ(root, W(scratch / "disk/"));  // /proc has not even the one megabyte
    // The earlier answer is wiped first, so that the check after the failed search proves that
    // root is left untouched.
    root = L"none";
    EXPECT_FALSE(CInstallActions::FindFixedDriveWithSpace(free * 2 + 100, root));
    EXPECT_EQ(root, L"none");
}

TEST(Listings, FilesAndFoldersBelowAFolder) {
    const ScratchFolder scratch;
    const std::string top = scratch / "top";
    std::filesystem::create_directories(top + "/a/b");
    std::filesystem::create_directories(top + "/.cache");
    std::filesystem::create_directories(top + "/c");
    // Each file has a size of its own, so a total tells which files were counted: 1 + 2 = 3 at the
    // top and 1 + 2 + 3 + 4 = 10 with subfolders. Entering .cache would add 5, and following
    // c/link would count "two" and "three" twice.
    WriteFile(top + "/one", "1");
    WriteFile(top + "/.hidden", "22");
    WriteFile(top + "/a/two", "333");
    WriteFile(top + "/a/b/three", "4444");
    WriteFile(top + "/.cache/skipped", "55555");
    std::filesystem::create_directory_symlink(top + "/a", top + "/c/link");
    // The total and the lists start with leftovers to show that a call replaces them instead of
    // adding to them.
    std::int64_t total = -5;
    std::vector<std::wstring> files{L"old"};
    EXPECT_EQ(CInstallActions::ListFiles(W(top), false, total, &files), 2u);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(files, (std::vector<std::wstring>{W(top + "/.hidden"), W(top + "/one")}));
    EXPECT_EQ(CInstallActions::ListFiles(W(top + "/"), true, total, &files), 4u);
    EXPECT_EQ(total, 10);
    // Without a list to fill, the count and the total must still come out the same.
    EXPECT_EQ(CInstallActions::ListFiles(W(top), true, total, nullptr), 4u);
    std::vector<std::wstring> folders{L"old"};
    // The hidden folder and the link to a folder are left out, and a parent comes before what lies
    // in it.
    EXPECT_EQ(CInstallActions::ListFolders(W(top), folders), 3u);
    EXPECT_EQ(folders, (std::vector<std::wstring>{W(top + "/a"), W(top + "/a/b"), W(top + "/c")}));
    double megabytes = -1;
    // A missing file adds nothing and does not make the call fail: 1 + 4 = 5 bytes, given as a
    // fraction of a megabyte.
    EXPECT_TRUE(CInstallActions::SumFileSizes({W(top + "/one"), W(top + "/missing"), W(top + "/a/b/three")},
                                              megabytes));
    EXPECT_DOUBLE_EQ(megabytes, 5.0 / 1048576.0);
}

TEST(Listings, SpaceLeftAfterACopy) {
    const ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "source/sub");
    std::filesystem::create_directories(scratch / "target/sub");
    WriteFile(scratch / "source/a", std::string(1048576, 'a'));
    WriteFile(scratch / "source/sub/b", std::string(2 * 1048576, 'b'));
    WriteFile(scratch / "target/sub/b", std::string(1048576, 'b'));  // overwritten by the copy
    // A value other than 0, so that the check below proves that success resets it.
    int error = 7;
    // Nothing free and nothing replaced (a folder not made yet, on /proc):
    // the space to copy and nothing else.
    EXPECT_DOUBLE_EQ(CInstallActions::GetSpaceAfterCopy(W(scratch / "source/"), L"/proc/none/target", error, L""),
                     -3.0);
    EXPECT_EQ(error, 0);
    // Naming "a" leaves out sub/b, so only its 1 MB is needed.
    EXPECT_DOUBLE_EQ(CInstallActions::GetSpaceAfterCopy(W(scratch / "source"), L"/proc/none", error, L"a"), -1.0);
    // The files it replaces count as free; the disk's own free space is
    // bracketed by looks before and after, as other programs write to it.
    const double before = static_cast<double>(CInstallActions::GetFreeMegabytes(W(scratch / "target")));
    const double left = CInstallActions::GetSpaceAfterCopy(W(scratch / "source"), W(scratch / "target"), error, L"");
    const double after = static_cast<double>(CInstallActions::GetFreeMegabytes(W(scratch / "target")));
    // The replaced file gives back 1 MB and the copy takes 3, so with 500 MB free the result
    // should be near 498. The outer 1 on each side allows for free space being counted in whole
    // megabytes.
    EXPECT_GE(left, std::min(before, after) + 1 - 3 - 1);
    EXPECT_LE(left, std::max(before, after) + 1 - 3 + 1);
    // The -1 returned here equals the valid result for "a" above, so only the error value tells a
    // failure from a shortage of 1 MB.
    EXPECT_EQ(CInstallActions::GetSpaceAfterCopy(W(scratch / "source"), W(scratch / "target"), error, L"missing"),
              -1);
    EXPECT_EQ(error, -30);
}

TEST(Listings, TouchAndVolumeInformation) {
    const ScratchFolder scratch;
    WriteFile(scratch / "file", "x");
    // A time far in the past makes the touch visible without waiting for the clock to move on.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "file").c_str(), old, 0), 0);
    EXPECT_TRUE(CInstallActions::TouchFile(W(scratch / "file")));
    struct stat info {};
    ASSERT_EQ(::stat((scratch / "file").c_str(), &info), 0);
    EXPECT_GT(info.st_mtim.tv_sec, 1000000000);
    EXPECT_FALSE(CInstallActions::TouchFile(W(scratch / "missing")));

    std::wstring name;
    std::uint32_t serial = 0;
    std::uint32_t longest = 0;
    std::uint32_t flags = 0;
    std::wstring fileSystem;
    ASSERT_TRUE(CInstallActions::GetVolumeInfo(L"/", name, serial, longest, flags, fileSystem));
    const setuptest::Output findmnt = setuptest::Run({"findmnt", "-rn", "-o", "FSTYPE", "/"});
    // The search starts before the final newline and so finds the start of the last line, which
    // matters when several mounts are stacked on "/". With a single line rfind gives npos, and
    // npos + 1 is 0, the start of the text.
    EXPECT_EQ(glo::WideToNarrow(fileSystem, 65001) + "\n", findmnt.text.substr(findmnt.text.rfind('\n', findmnt.text.size() - 2) + 1));
    struct statvfs volume {};
    ASSERT_EQ(::statvfs("/", &volume), 0);
    EXPECT_EQ(longest, volume.f_namemax);
    EXPECT_NE(flags & 0x2, 0u);  // case preserved
    // The folder exists but is not the root of a volume, and that alone must make the call fail.
    EXPECT_FALSE(CInstallActions::GetVolumeInfo(W(scratch.Path()), name, serial, longest, flags, fileSystem));
}

TEST(NameTables, BitsDriveTypesAndFileSystemFlags) {
    // The lowest bit is written first: 0x80000005 has bits 0, 2 and 31 set, so the ones stand at
    // the first, third and last place.
    EXPECT_EQ(CInstallActions::FormatBits(0x80000005u, 0), L"10100000000000000000000000000001");
    // A group size of 8 puts a space after each group, the last one included; 0 and negative sizes
    // give no groups.
    EXPECT_EQ(CInstallActions::FormatBits(0x3u, 8),
              L"11000000 00000000 00000000 00000000 ");
    EXPECT_EQ(CInstallActions::FormatBits(0x3u, -1), L"11000000000000000000000000000000");
    const std::vector<std::wstring> types{L"DRIVE_UNKNOWN", L"DRIVE_NO_ROOT_DIR", L"DRIVE_REMOVABLE", L"DRIVE_FIXED",
                                          L"DRIVE_REMOTE",  L"DRIVE_CDROM",       L"DRIVE_RAMDISK"};
    // The position in the list is the numeric value of the drive type, so the order of the names
    // must not change.
    for (unsigned type = 0; type < types.size(); ++type) {
        EXPECT_EQ(CInstallActions::DriveTypeName(type), types[type]);
    }
    EXPECT_EQ(CInstallActions::DriveTypeName(7), L"DRIVE TYPE 7");
    // The names come in alphabetical order, not in bit order: the name for 0x2 stands before the
    // one for 0x1.
    EXPECT_EQ(CInstallActions::FileSystemFlagNames(0x3, L", "), L"FS_CASE_IS_PRESERVED, FS_CASE_SENSITIVE");
    // A bit without a name gives an empty text, whereas no bits at all give "[none]".
    EXPECT_EQ(CInstallActions::FileSystemFlagNames(0x100, L", "), L"");
    EXPECT_EQ(CInstallActions::FileSystemFlagNames(0, L", "), L"[none]");
    // With every bit set, those without a name must leave no stray separators between the thirteen
    // names.
    EXPECT_EQ(CInstallActions::FileSystemFlagNames(0xFFFFFFFFu, L"|"),
              L"FILE_NAMED_STREAMS|FILE_READ_ONLY_VOLUME|FILE_SUPPORTS_OBJECT_IDS|FILE_SUPPORTS_REPARSE_POINTS|"
              L"FILE_SUPPORTS_SPARSE_FILES|FILE_VOLUME_QUOTAS|FS_CASE_IS_PRESERVED|FS_CASE_SENSITIVE|"
              L"FS_FILE_COMPRESSION|FS_FILE_ENCRYPTION|FS_PERSISTENT_ACLS|FS_UNICODE_STORED_ON_DISK|"
              L"FS_VOL_IS_COMPRESSED");
    // Only a strictly shorter first text gives true. Equal lengths give false, as a sort needs
    // from its ordering.
    EXPECT_TRUE(CInstallActions::CompareLength(L"C:", L"C:\\"));
    EXPECT_FALSE(CInstallActions::CompareLength(L"ab", L"cd"));
}
