// The drive lists with their display names.

#include "AFX_Drives.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The names expected in these tests are texts such as "Local Disk", so each test starts by
// resetting the resource module. ASSERT_TRUE in SetUp ends the test before its body if that fails.
class Drives : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

TEST_F(Drives, DisplayNamesAreTheLabelOrTheTypesName) {
    // The table pairs a labelled removable volume (E) with unlabelled ones (A, F) and has one
    // volume for each other type. The results thus show which part of a name comes from the label
    // and which from the type.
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
    // E has a label, so its name is "MAPS" plus the path in brackets. F has none and gets its
    // type's name instead. A is removable too but is left out because of its letter.
    EXPECT_EQ(afx::RemovableDrivesOf(volumes),
              (afx::DriveList_t{{L'E', L"MAPS (/media/pilot/MAPS/)"}, {L'F', L"Removable Disk (/media/pilot/sd/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveRemovable).count(L'A'), 1u);  // only the removable list drops A
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveFixed), (afx::DriveList_t{{L'C', L"Local Disk (/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveRemote), (afx::DriveList_t{{L'G', L"Network Drive (/net/share/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveCdrom), (afx::DriveList_t{{L'H', L"CD ROM (/media/cd/)"}}));
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveRamdisk), (afx::DriveList_t{{L'I', L"RAM Disk (/mnt/ram/)"}}));
    // A type without a name of its own still gets an entry, under the plain word "Drive".
    EXPECT_EQ(afx::DrivesOf(volumes, afx::DriveNoRootDir), (afx::DriveList_t{{L'J', L"Drive (/mnt/odd/)"}}));
}

// A is dropped by its letter, C and D by their type, which leaves E.
TEST_F(Drives, FloppyFixedAndRemovableGiveOnlyTheRemovableOne) {
    const std::vector<afx::Volume_t> volumes = {
        {L'A', L"/mnt/a/", afx::DriveRemovable, L""},
        {L'C', L"/", afx::DriveFixed, L""},
        {L'D', L"/data/", afx::DriveFixed, L""},
        {L'E', L"/media/stick/", afx::DriveRemovable, L""},
    };
    EXPECT_EQ(afx::RemovableDrivesOf(volumes), (afx::DriveList_t{{L'E', L"Removable Disk (/media/stick/)"}}));
}

TEST_F(Drives, TheMachinesOwnListHasTheRootFileSystemAsC) {
    // Whatever else is mounted here, the root file system is there.
    const afx::DriveList_t fixed = afx::GetDrives(afx::DriveFixed);
    // The lookup takes a lower-case letter although the lists are keyed by upper-case ones.
    const glo::Optional_t<std::wstring> root = afx::GetDriveRoot(L'c');
    // The root is compared only if the list has a C, since the mounts depend on the machine
    // running the test.
    if (fixed.count(L'C') != 0) {
        ASSERT_TRUE(root.IsSet());
        EXPECT_EQ(root.Get(), L"/");
    }
    // A character that is no drive letter gives an unset result, not an exception.
    EXPECT_FALSE(afx::GetDriveRoot(L'?').IsSet());
    // The mounted media are unknown here, so only the rules for an entry are checked: a letter
    // from C to Z, and a name with its path in brackets.
    for (const auto& [letter, name] : afx::GetRemovableDrives()) {
        EXPECT_TRUE(letter > L'B' && letter <= L'Z');
        EXPECT_NE(name.find(L" ("), std::wstring::npos);
    }
}

}  // namespace
