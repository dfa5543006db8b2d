// The mass-storage unit's file transfer over a folder offered as drive E and
// over a unit folder: device paths, room, sends that replace a file only once
// complete, receives, the map-management file of an image, and paths that
// would leave the unit.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "DSK_PrivPartition.h"
#include "DVX_CbxImage.h"
#include "DVX_FileTransfer.h"
#include "DVX_FolderDrive.h"
#include "DVX_StorageSamples.h"
#include "FIL_File.h"
#include "GLO_String.h"
#include "MPL_FileMedia.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_File.h"
#include "WIN_SyncProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using dvx::test::FolderDrive_t;

namespace {

// The walk includes folders and goes down into them, so a partial file left at whatever depth
// shows up in the list. Directory iteration has no fixed order; the sort is what lets tests
// compare with a literal list.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes data in which a lost, repeated or swapped chunk shows. The at / 251 term shifts the
// sequence: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which is 1 modulo 256. The whole
// repeats after 251 * 128 = 32128 bytes, and the 262144 bytes at which the stopped copy below ends
// are no multiple of that, so neighbouring chunks of this size differ.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
        bytes[at] = static_cast<char>(at * 7 + at / 251);
    }
    return bytes;
}

class MSDTransfer : public ::testing::Test {
protected:
    // The drive reports 1000000 free bytes, the figure the room tests expect. The stop event
    // starts unset, which every test that copies to the end relies on.
    MSDTransfer() : drive(std::uint64_t{1000000}), transfer(L"E:", L"Vorlix Unit"), stop(true, false) {}

    // Each call rewrites the same scratch file, source.bin, which lies outside the drive's root
    // and so never appears in a listing of the unit. Some tests open that file again by name after
    // this call, so its name and content are part of what they rely on.
    win::File_t OpenSource(const std::string& bytes) {
        const fs::path source = drive.Scratch("source.bin");
        FolderDrive_t::Write(source, bytes);
        // Sharing for reading matters: the replace test opens source.bin a second time while this
        // handle is still open.
        return win::File_t(source.wstring(), win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                           win::FileShareRead);
    }

    FolderDrive_t drive;
    dvx::MSDTransfer_t transfer;
    win::Event_t stop;
    dvx::StorageProgress_t progress{0, dvx::StoragePhase_t::Initializing};
};

TEST(MSDTransferPaths, DevicePathsJoinTheUnitPathWithOneSeparator) {
    struct Case_t {
        const wchar_t* unit;
        const wchar_t* relative;
        const wchar_t* expected;
    };
    // A separator is added just where the relative path does not start with one. Either slash
    // counts, and a leading backslash is kept as given, not turned round. An empty relative path
    // still gets its separator, so E: becomes E:/ and names the root.
    const Case_t cases[] = {
        {L"E:", L"Vorlix/Temp.gpx", L"E:/Vorlix/Temp.gpx"},
        {L"E:", L"/Vorlix/Temp.gpx", L"E:/Vorlix/Temp.gpx"},
        {L"E:", L"\\Vorlix\\Temp.gpx", L"E:\\Vorlix\\Temp.gpx"},
        {L"E:", L"", L"E:/"},
        {L"/home/u/Devices/Unit", L"Vorlix/x.img", L"/home/u/Devices/Unit/Vorlix/x.img"},
    };
    for (const Case_t& c : cases) {
        dvx::MSDTransfer_t transfer(c.unit, L"Unit");
        EXPECT_EQ(transfer.MakeDevicePath(c.relative), c.expected) << c.relative;
        // The base path is the second constructor argument, the unit's display text, and not the
        // path that device paths are built on.
        EXPECT_EQ(transfer.GetBasePath(), L"Unit");
    }
}

// A file sent is written beside the old one, whose bytes are therefore no
// room for it.
TEST_F(MSDTransfer, FreeSpaceIsTheFreeBytesAlone) {
    EXPECT_EQ(transfer.GetFreeSpace(L"E:/Vorlix/Temp.gpx").Get(), 1000000u);
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Temp.gpx", std::string(300, 'g'));
    // Counting the old file as room would give 1000300 here. That would promise space which is not
    // there while the old and the new file exist side by side.
    EXPECT_EQ(transfer.GetFreeSpace(L"E:/Vorlix/Temp.gpx").Get(), 1000000u);
}

// Only a regular file is found, without regard to case; a pattern is a name
// like any other, matching nothing.
TEST_F(MSDTransfer, OnlyARegularFileExists) {
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Temp.gpx", std::string(300, 'g'));
    // The file Temp.gpx would match this pattern, so a false result shows that the star is taken
    // literally.
    EXPECT_FALSE(transfer.FileExists(L"E:/Vorlix/*.gpx", stop, false));
    EXPECT_TRUE(transfer.FileExists(L"E:/vorlix/temp.GPX", stop, true));
    EXPECT_TRUE(transfer.PathExists(L"E:/vorlix/temp.GPX", dvx::test::NeverStop(), true));

    // A folder with a file's name: the extension alone must not make it count as a file.
    fs::create_directories(drive.Root() / "Vorlix" / "GPX" / "Current.gpx");
    // Opening a pipe for reading can wait without end for a writer, so the check has to go by the
    // file's type and not by trying to open it.
    ASSERT_EQ(::mkfifo((drive.Root() / "Vorlix" / "Pipe.gpx").c_str(), 0600), 0);
    for (const wchar_t* path : {L"E:/Vorlix", L"E:/Vorlix/GPX/Current.gpx", L"E:/Vorlix/Pipe.gpx", L"E:/"}) {
        EXPECT_FALSE(transfer.FileExists(path, stop, true)) << path;
        EXPECT_FALSE(transfer.PathExists(path, dvx::test::NeverStop(), true)) << path;
    }
}

TEST_F(MSDTransfer, SendReplacesTheFileWholeAndLeavesNothingBeside) {
    // The old file is twice as long as the new one. Writing over it in place without cutting it
    // would leave 2500000 bytes of 'o' at the end, which the comparison of the whole content would
    // catch.
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Temp.gpx", std::string(5000000, 'o'));
    const std::string bytes = Pattern(2500000);
    win::File_t source = OpenSource(bytes);
    // The total is set before the send, which then moves the position up to 2500000. The drive
    // reports just 1000000 free bytes and the send still goes through: SendFile does not check the
    // room itself, so a caller has to ask GetFreeSpace first.
    progress.SetPhase(dvx::StoragePhase_t::TransferringUserData, 2500000);
    transfer.SendFile(source, L"E:/Vorlix/Temp.gpx", progress, stop);
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "Vorlix" / "Temp.gpx"), bytes);
    EXPECT_EQ(progress.GetPosition(), 2500000u);
    // The listing holds the folder and the one file, so the file written beside the old one is
    // gone under its temporary name.
    EXPECT_EQ(Listing(drive.Root()), (std::vector<std::string>{"Vorlix", "Vorlix/Temp.gpx"}));

    // The other two forms, over a file of the framework, into new folders.
    const fs::path sourcePath = drive.Scratch("source.bin");
    for (int form = 0; form < 2; ++form) {
        // Opened anew for each form, so that the second copy starts at the first byte and not at
        // the end where the first one stopped.
        fil::File_t file(sourcePath.wstring(), 0, fil::File_t::ShareDenyNone);
        thr::Progress_t plain(2500000);
        const std::wstring path = form == 0 ? L"E:/A/B/one.bin" : L"E:/A/B/two.bin";
        // Form 0 takes a stop condition that is asked, form 1 an event. Folders A and B do not
        // exist before form 0; form 1 finds them already there.
        if (form == 0) {
            transfer.SendFile(file, path, plain, dvx::test::NeverStop());
        } else {
            transfer.SendFile(file, path, plain, stop);
        }
        EXPECT_EQ(plain.GetPosition(), 2500000u);
    }
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "A" / "B" / "one.bin"), bytes);
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "A" / "B" / "two.bin"), bytes);
}

// A stop ends the copy without an error; the old file stays as it was and no
// partial file is left on the unit.
TEST_F(MSDTransfer, StoppedSendLeavesTheOldFileAndNoPartOfTheNew) {
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Temp.gpx", "old");
    const std::string bytes = Pattern(1200000);
    {
        win::File_t source = OpenSource(bytes);
        // Set before the send starts, so this covers a stop that comes before any byte is copied.
        stop.Set();
        EXPECT_NO_THROW(transfer.SendFile(source, L"E:/Vorlix/Temp.gpx", progress, stop));
    }
    int asked = 0;
    // Answers no to the first question and yes from the second on. The condition is asked before
    // each chunk, so one chunk goes through and the copy ends there.
    const dvx::test::StopWhen_t afterFirstChunk([&asked] { return ++asked > 1; });
    fil::File_t file(drive.Scratch("source.bin").wstring(), 0, fil::File_t::ShareDenyNone);
    thr::Progress_t plain(1200000);
    EXPECT_NO_THROW(transfer.SendFile(file, L"E:/Vorlix/Temp.gpx", plain, afterFirstChunk));
    // One chunk is 262144 bytes; the 1200000 bytes would need five. The position tells a caller
    // that the copy was cut short, since no exception does.
    EXPECT_EQ(plain.GetPosition(), 262144u);
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "Vorlix" / "Temp.gpx"), "old");
    EXPECT_EQ(Listing(drive.Root()), (std::vector<std::string>{"Vorlix", "Vorlix/Temp.gpx"}));
}

// A sync that fails on the unit (a medium pulled during the commit) is the
// unit's trouble: the old file stays, nothing is left beside it, and no
// descriptor stays open on the unit.
TEST_F(MSDTransfer, AFailedSyncLeavesTheOldFileAndNoDescriptorOnTheUnit) {
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Temp.gpx", "old");
    win::File_t source = OpenSource(Pattern(1000));
    {
        // The inner block limits the failing syncs to this one send; the checks after it run
        // without the probe.
        win::test::SyncProbe_t probe;
        probe.FailSyncs(EIO);
        EXPECT_THROW(transfer.SendFile(source, L"E:/Vorlix/Temp.gpx", progress, stop),
                     dvx::MSTORTroubleCommunicating_t);
    }
    EXPECT_EQ(FolderDrive_t::Read(drive.Root() / "Vorlix" / "Temp.gpx"), "old");
    EXPECT_EQ(Listing(drive.Root()), (std::vector<std::string>{"Vorlix", "Vorlix/Temp.gpx"}));
    // The canonical form resolves links in the root's own path, so that it can match resolved
    // descriptor paths. The closing slash keeps a neighbouring folder whose name merely begins the
    // same from counting as the unit.
    const std::string unit = fs::canonical(drive.Root()).string() + "/";
    for (const std::string& open : win::test::OpenDescriptorPaths()) {
        // A result of 0 means the path begins with the unit's. The source is still open at this
        // point but lies outside the root, so it does not count.
        EXPECT_NE(open.rfind(unit, 0), 0u) << open;
    }
}

// Paths that would leave the unit, and links on it, reach nothing outside.
TEST_F(MSDTransfer, NothingOutsideTheUnitIsReached) {
    const fs::path outside = drive.Scratch("outside");
    fs::create_directories(outside);
    FolderDrive_t::Write(outside / "victim.gpx", "keep");
    // Two kinds of link are covered: this one is a folder in the middle of a path, the one below
    // stands in the place of the file itself.
    fs::create_directory_symlink(outside, drive.Root() / "Linked");
    fs::create_directories(drive.Root() / "Vorlix");
    fs::create_symlink(outside / "victim.gpx", drive.Root() / "Vorlix" / "Temp.gpx");

    const std::string bytes = Pattern(1000);
    // In turn: a step to the parent, a linked folder, a drive other than the unit's, and a "."
    // step. The last would not leave the unit but is refused all the same.
    for (const wchar_t* path : {L"E:/../outside/victim.gpx", L"E:/Linked/victim.gpx", L"F:/x.gpx", L"E:/a/./b"}) {
        win::File_t source = OpenSource(bytes);
        EXPECT_THROW(transfer.SendFile(source, path, progress, stop), dvx::MSTORTroubleCommunicating_t) << path;
        EXPECT_THROW(transfer.CreateDirectories(path), dvx::MSTORTroubleCommunicating_t) << path;
    }
    // Both targets exist, so a check that followed links would answer true.
    EXPECT_FALSE(transfer.FileExists(L"E:/Linked/victim.gpx", stop, false));
    EXPECT_FALSE(transfer.FileExists(L"E:/Vorlix/Temp.gpx", stop, false));
    EXPECT_EQ(transfer.GetFreeSpace(L"E:/Vorlix/Temp.gpx").Get(), 1000000u);
    EXPECT_THROW(transfer.ReceiveFile(L"E:/Vorlix/Temp.gpx", drive.Scratch("in.gpx").wstring(), progress, stop),
                 dvx::MSTORTroubleCommunicating_t);

    // A send over the link replaces the link, never its target.
    win::File_t source = OpenSource(bytes);
    // The new file takes over the name, and with it the link's place in the folder. Opening the
    // old name for writing would have gone through the link and changed victim.gpx.
    transfer.SendFile(source, L"E:/Vorlix/Temp.gpx", progress, stop);
    EXPECT_EQ(FolderDrive_t::Read(outside / "victim.gpx"), "keep");
    EXPECT_FALSE(fs::is_symlink(drive.Root() / "Vorlix" / "Temp.gpx"));
    EXPECT_EQ(Listing(outside), (std::vector<std::string>{"victim.gpx"}));
}

TEST_F(MSDTransfer, ReceiveSetsItsPhaseWithTheSizePlusTwo) {
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Empty.gpx", "");
    const std::string bytes = Pattern(1500000);
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Full.gpx", bytes);
    const fs::path host = drive.Scratch("in.gpx");
    // Old content on the host shows that receiving an empty file still empties the target.
    FolderDrive_t::Write(host, "previous content");

    transfer.ReceiveFile(L"E:/Vorlix/Empty.gpx", host.wstring(), progress, stop);
    EXPECT_EQ(progress.GetPhase(), dvx::StoragePhase_t::TransferringUserData);
    // The size of 0 plus 2 gives 2. The full file below gives 1500000 + 2 = 1500002, and its
    // position ends at 1500000, two short of the total.
    EXPECT_EQ(progress.GetTotal(), 2u);
    EXPECT_EQ(FolderDrive_t::Read(host), "");

    thr::PhasedProgress_t<ioa::Phase_t> phased(0, ioa::Phase_t::UserDataTransfer);
    transfer.ReceiveFile(L"E:/vorlix/full.gpx", host.wstring(), phased, dvx::test::NeverStop());
    EXPECT_EQ(phased.GetPhase(), ioa::Phase_t::UserDataTransfer);
    EXPECT_EQ(phased.GetTotal(), 1500002u);
    EXPECT_EQ(phased.GetPosition(), 1500000u);
    EXPECT_EQ(FolderDrive_t::Read(host), bytes);

    // A file that cannot be opened - missing, a folder in its place, or the
    // unit pulled since the file was found - is the unit's trouble naming it.
    const auto troubleNaming = [&](const std::wstring& path) {
        SCOPED_TRACE(glo::WideToNarrow(path, glo::Utf8CodePage));
        try {
            transfer.ReceiveFile(path, host.wstring(), phased, stop);
            ADD_FAILURE() << "no failure";
        } catch (const dvx::MSTORTroubleCommunicating_t& trouble) {
            // The detail has to begin with the path as the caller gave it, followed by a colon;
            // the next check asks for a reason after it.
            EXPECT_EQ(trouble.GetDetail().rfind(path + L": ", 0), 0u);
            EXPECT_GT(trouble.GetDetail().size(), path.size() + 2);
        }
    };
    troubleNaming(L"E:/Vorlix/None.gpx");
    fs::create_directories(drive.Root() / "Vorlix" / "Folder.gpx");
    troubleNaming(L"E:/Vorlix/Folder.gpx");
    // Found first, so the failure below can come only from the change made in between.
    ASSERT_TRUE(transfer.FileExists(L"E:/Vorlix/Full.gpx", stop, false));
    // Emptying the drive list takes E: away while the folder and its files stay on disk. Nothing
    // on E: can be reached after this, so it has to come last.
    std::ofstream(drive.Scratch("volumes"), std::ios::trunc).close();  // the unit pulled
    troubleNaming(L"E:/Vorlix/Full.gpx");
}

TEST_F(MSDTransfer, FinishSendSetsTheFinalizingPhase) {
    transfer.FinishSend(progress, stop);
    EXPECT_EQ(progress.GetPhase(), dvx::StoragePhase_t::Finalizing);
    EXPECT_EQ(progress.GetTotal(), 0u);

    // A unit folder is no volume: nothing to settle.
    dvx::MSDTransfer_t folder(drive.Root().wstring(), L"Unit");
    // Starts in another phase with a total of 5, so that the change made by FinishSend is visible.
    dvx::StorageProgress_t other(5, dvx::StoragePhase_t::TransferringUserData);
    folder.FinishSend(other, stop);
    EXPECT_EQ(other.GetPhase(), dvx::StoragePhase_t::Finalizing);
}

class MSDTransferCbx : public MSDTransfer {
protected:
    void WriteImage(const wchar_t* entryName, const std::string& content) {
        dvx::test::WriteImageWith(drive.Root() / "Vorlix" / "Maps.img", entryName, content);
    }
};

TEST_F(MSDTransferCbx, TheMapManagementFileComesOutOfTheImage) {
    const std::string cbx = Pattern(5000);
    WriteImage(L"CHARTBAY.CBX", cbx);
    const fs::path host = drive.Scratch("set.cbx");
    transfer.ReceiveCbxFile(L"E:/Vorlix/Maps.img", host.wstring(), stop);
    EXPECT_EQ(FolderDrive_t::Read(host), cbx);

    // Without this, the file from the first receive would be taken for a result of the second.
    fs::remove(host);
    // The name differs from the expected one in its last letter. An image without the
    // map-management file is no error: the call returns and creates no file on the host.
    WriteImage(L"CHARTBAY.CBY", cbx);
    transfer.ReceiveCbxFile(L"E:/Vorlix/Maps.img", host.wstring(), stop);
    EXPECT_FALSE(fs::exists(host));
}

TEST_F(MSDTransferCbx, DamagedOrMissingImagesAreTheirOwnErrors) {
    const fs::path host = drive.Scratch("set.cbx");
    // No image has been written yet, so this is the missing file, told apart from a damaged one by
    // its type.
    EXPECT_THROW(transfer.ReceiveCbxFile(L"E:/Vorlix/Maps.img", host.wstring(), stop), dvx::MSTORFileNotFound_t);
    FolderDrive_t::Write(drive.Root() / "Vorlix" / "Maps.img", std::string(4096, 'x'));
    EXPECT_THROW(transfer.ReceiveCbxFile(L"E:/Vorlix/Maps.img", host.wstring(), stop), dvx::MSTORException_t);
    EXPECT_FALSE(fs::exists(host));
    // Whatever part the disk reader finds damaged, the image is a bad one.
    for (const dvx::test::ImageDamage_t damage :
         {dvx::test::ImageDamage_t::EntryMarkedAsFolder, dvx::test::ImageDamage_t::HeaderYear1900}) {
        // A fresh image each round, so that each kind of damage is tested alone.
        WriteImage(L"CHARTBAY.CBX", Pattern(5000));
        dvx::test::DamageImage(drive.Root() / "Vorlix" / "Maps.img", damage);
        EXPECT_THROW(transfer.ReceiveCbxFile(L"E:/Vorlix/Maps.img", host.wstring(), stop), dvx::MSTORBadStream_t)
            << static_cast<int>(damage);
        EXPECT_FALSE(fs::exists(host));
    }
}

TEST(MSTORExceptions, CarryNoTextButTheDetail) {
    const dvx::MSTORTroubleCommunicating_t trouble(__FILE__, __LINE__, L"The device is not ready.");
    EXPECT_TRUE(trouble.GetMessage().empty());
    EXPECT_EQ(trouble.GetDetail(), L"The device is not ready.");
    // Exceptions are copied as they travel, so the detail has to survive a copy. The cast below
    // shows that a handler for the general communications error catches this type too.
    const dvx::MSTORTroubleCommunicating_t copy = trouble;
    EXPECT_EQ(copy.GetDetail(), trouble.GetDetail());
    EXPECT_NE(dynamic_cast<const glo::CommunicationsError_t*>(&copy), nullptr);
}

}  // namespace
