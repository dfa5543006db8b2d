// The removable drive's transfer worker as its dialog starts it, with its
// calls served by recording stand-ins of the dialog, the message box and the
// fatal-error dialog, over a folder offered as drive E.

#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "DVX_CbxImage.h"
#include "DVX_FolderDrive.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_RemovableMediaXferThread.h"
#include "DVX_StorageSamples.h"
#include "ERR_FatalDialogRef.h"
#include "TEST_Users.h"
#include "MPL_FileMedia.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using dvx::test::Counts;
using dvx::test::Fill;
using dvx::test::FolderDrive_t;

// Runs the real worker on its own thread while the test thread plays the dialog's part. The
// worker's calls reach the loop's window as messages, the server looks up the addressed object in
// the access point, and the reference there passes the call to a recorder the test can read.
// Member order matters: each reference, the server and the loop use members declared above them,
// so these are built earlier and destroyed later.
class RemovableMediaXfer : public ::testing::Test {
protected:
    RemovableMediaXfer() {
        // The recorders are registered before a worker exists, so its first call already finds its
        // target. Each class has a single object here, with instance number 1.
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }

    // Starts the worker as its dialog does and serves its calls to the end.
    void Run(int direction, const dvx::DataTypes_t& kinds, wchar_t letter = L'E') {
        auto params = std::make_shared<dvx::RemovableMediaXferParams_t>();
        // The worker shares this database instead of getting its own, so after a receive the test
        // finds the result in the fixture's database. A test that wants a fresh target must
        // replace the pointer before it calls Run.
        params->database = database;
        // 0 sends the database to the drive, 1 receives from the drive into it.
        params->direction = direction;
        params->kinds = kinds;
        params->driveLetter = letter;
        worker = std::make_unique<thr::UIThread_t>(&dvx::RemovableMediaXferThreadEntry, loop.GetWindow(),
                                                   dio::CallMessage, params);
        // Serves calls on this thread until the worker's handle reports its end. A plain wait
        // would leave the worker's calls unanswered.
        loop.RunUntil(worker->GetHandle());
        // Drops the ended worker only. The recorders are not cleared, so calls and messages add up
        // over several runs in one test, and later counts include the earlier ones.
        worker.reset();
    }

    // Matches the whole recorded text, arguments included, against the calls of the test so far.
    // After a second Run, a match may therefore stem from the first.
    bool Saw(const std::wstring& call) const {
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    FolderDrive_t drive{std::uint64_t{1} << 30};
    std::shared_ptr<wdb::Database_t> database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    // Shared with the recording dialog below, so the tests can read the reports without going
    // through it.
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    tui::ProgressDlgRef_t dialogRef{&dialog};
    tui::MessageBoxRef_t boxRef{&box};
    err::FatalDialogRef_t fatalRef{&fatal};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    // Messages other than calls are ignored. The lambda reaches the server through the fixture,
    // which must therefore stay in place while the loop runs.
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
    // Declared last so that it is destroyed first, while the loop and the recorders its calls lead
    // to still exist.
    std::unique_ptr<thr::UIThread_t> worker;
};

TEST_F(RemovableMediaXfer, SendingUserDataEndsInTheCompletedDialog) {
    Fill(*database, false);
    Run(0, {1, 3, 4});
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_TRUE(reports->Get().empty());
    // The phases between show only as fast as the watcher wakes (their texts
    // are ProgressThreads' cases); the end always shows.
    EXPECT_TRUE(Saw(L"SetTitle Transfer Complete"));
    EXPECT_TRUE(Saw(L"ShowComplete"));
    EXPECT_FALSE(Saw(L"Close"));
    EXPECT_TRUE(fs::exists(drive.Root() / "vorlix" / "userdata" / "userdata.adm"));
    EXPECT_TRUE(fs::exists(drive.Root() / "vorlix" / "GPX" / "userdata.gpx"));

    // Back again, into a database emptied first.
    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    // Shows whether the receive empties its target: if this waypoint stayed, the count below would
    // be 4/1/1 instead of 3/1/1.
    back->InsertWaypoint(wdb::WaypointId_t(L"Stale"), dvx::test::At(1, 1));
    database = back;
    Run(1, {1, 3, 4});
    EXPECT_EQ(Counts(*database), "3/1/1");
    EXPECT_TRUE(Saw(L"SetItemText 5882 The data was successfully received."));
}

// The completion is told while the drive is still held: another program
// that tries to hold the drive then finds it in use, so no transfer runs
// whole between this one's last step and its completion.
TEST_F(RemovableMediaXfer, TheCompletionIsToldWhileTheDriveIsStillHeld) {
    Fill(*database, false);
    // The send comes first because the receive needs the files it leaves on the drive.
    for (const int direction : {0, 1}) {
        SCOPED_TRACE(direction == 0 ? "send" : "receive");
        // Empty until the hook has run, which tells a completion that never came from a hold that
        // was refused.
        std::optional<bool> otherHeld;
        dialog.onComplete = [&] {
            const testsupport::HoldingProcess_t other(
                [] {
                    tui::test::RecordingMessageBox_t otherBox;
                    try {
                        // Not deleted, so a hold that was gained would not end with this block.
                        new dvx::DriveHold_t(L'E', otherBox, dvx::DriveHold_t::Use_t::Send);
                        return true;
                    } catch (const glo::ExitThread_t&) {
                        // The refusal is the outcome wanted here: the step returns false,
                        // StepPassed gives false, and otherHeld becomes false.
                        return false;
                    }
                },
                false);
            otherHeld = other.StepPassed();
        };
        Run(direction, {1, 3, 4});
        // The hook refers to otherHeld of this pass, so it must be gone before that variable is.
        dialog.onComplete = nullptr;
        EXPECT_TRUE(box.GetAsked().empty());
        ASSERT_TRUE(otherHeld.has_value());
        EXPECT_FALSE(*otherHeld);
    }
}

TEST_F(RemovableMediaXfer, NothingOnTheCardNamesTheKindsAndClosesTheDialog) {
    // Nothing was put on the drive, so both kinds asked for are missing, and the message names
    // exactly these two.
    Run(1, {0, 4});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no maps or tracks on it.");
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_FALSE(Saw(L"ShowComplete"));
}

// An image that is no disk image carries no maps; one without the map-
// management file neither.
TEST_F(RemovableMediaXfer, ReceivingMapsFromImagesWithoutAMapSet) {
    FolderDrive_t::Write(drive.Root() / "vorlix" / "vmapsupp.img", std::string(4096, 'x'));
    Run(1, {0});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no maps on it.");
    EXPECT_TRUE(reports->Get().empty());

    {
        const auto go = dvx::test::NeverStop();
        const dsk::MediaPtr_t media(new mpl::FileMedia_t((drive.Root() / "vorlix" / "vmapsupp.img").wstring(), false,
                                                         std::wstring(), go));
        // Cuts the 4096 bytes of the first case away before the new disk is laid out, so none of
        // them can end up in the image.
        fs::resize_file(drive.Root() / "vorlix" / "vmapsupp.img", 0);
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(1u << 20), false));
        dsk::PrivPartition_t* maps = disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        maps->Format();
        // The partition is sound and holds a file, but not the CHARTBAY.CBX that the next test
        // writes. The missing name is thus what leaves the card without maps.
        dsk::File_t file(L"OTHER.TXT", *maps->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        file.Write("abc", 3);
        file.Close();
        // The image must be complete in the file before the worker reads it, hence the file is
        // closed, the disk flushed, and both released with this block.
        disk->Flush();
    }
    Run(1, {0});
    ASSERT_EQ(box.GetAsked().size(), 2u);
    EXPECT_EQ(box.GetAsked()[1].text, L"The selected device has no maps on it.");

    // A disk image whose partition table is empty has no map list either.
    {
        const auto go = dvx::test::NeverStop();
        fs::resize_file(drive.Root() / "vorlix" / "vmapsupp.img", 0);
        dvx::test::PutImageWithoutPartitions(dsk::MediaPtr_t(new mpl::FileMedia_t(
                                                 (drive.Root() / "vorlix" / "vmapsupp.img").wstring(), false,
                                                 std::wstring(), go)),
                                             1u << 20);
    }
    Run(1, {0});
    ASSERT_EQ(box.GetAsked().size(), 3u);
    EXPECT_EQ(box.GetAsked()[2].text, L"The selected device has no maps on it.");
    EXPECT_TRUE(reports->Get().empty());
}

// The maps of the image's map-management file arrive in the database.
TEST_F(RemovableMediaXfer, ReceivingMapsReadsTheMapManagementFile) {
    const std::string cbx = FolderDrive_t::Read(SKYFERRY_CBX_SEEDS "/set");
    // Stops here if the seed is missing or empty, which would otherwise look like a failure to
    // receive maps.
    ASSERT_FALSE(cbx.empty());
    // Written in capitals, while the other tests here use small letters: the worker has to find
    // the image under either spelling.
    const fs::path image = drive.Root() / "VORLIX" / "VMAPSUPP.IMG";
    fs::create_directories(image.parent_path());
    {
        const auto go = dvx::test::NeverStop();
        const dsk::MediaPtr_t media(new mpl::FileMedia_t(image.wstring(), false, std::wstring(), go));
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(1u << 20), false));
        dsk::PrivPartition_t* maps = disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        maps->Format();
        dsk::File_t file(L"CHARTBAY.CBX", *maps->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        file.Write(cbx.data(), static_cast<std::uint32_t>(cbx.size()));
        file.Close();
        disk->Flush();
    }
    Run(1, {0});
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(database->GetMaps().empty());
    EXPECT_TRUE(Saw(L"SetTitle Transfer Complete"));
}

// A damaged map set image means no maps, whatever part of it the disk reader
// finds damaged; the user data beside it still comes, and nothing is told.
TEST_F(RemovableMediaXfer, ADamagedMapSetImageMeansNoMapsAndTheUserDataStillComes) {
    Fill(*database, false);
    Run(0, {1, 3, 4});
    // Every pass below reads the user data of this send, so without it there is no point in going
    // on.
    ASSERT_TRUE(Saw(L"ShowComplete"));
    for (const fs::path& seed : dvx::test::DamagedImageSeeds()) {
        SCOPED_TRACE(seed.filename().string());
        fs::copy_file(seed, drive.Root() / "vorlix" / "vmapsupp.img", fs::copy_options::overwrite_existing);
        // A new database for each seed, so that user data from the pass before cannot make up for
        // data that did not arrive.
        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        // Maps are asked for together with user data. Because the user data arrives, the missing
        // maps bring no message, unlike in the tests that ask for maps alone.
        Run(1, {0, 1, 3, 4});
        EXPECT_EQ(Counts(*database), "3/1/1");
        EXPECT_TRUE(database->GetMaps().empty());
        EXPECT_TRUE(box.GetAsked().empty());
        EXPECT_TRUE(reports->Get().empty());
    }
}

// An image the maker pre-programmed is asked about twice; a No to either
// ends the transfer with the image as it was.
TEST_F(RemovableMediaXfer, APreProgrammedImageIsAskedAboutTwice) {
    const fs::path image = drive.Root() / "vorlix" / "vmapsupp.img";
    fs::create_directories(image.parent_path());
    {
        const auto go = dvx::test::NeverStop();
        const dsk::MediaPtr_t media(new mpl::FileMedia_t(image.wstring(), false, std::wstring(), go));
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(1u << 20), false));
        // Unlike the images of the receiving tests, this partition is created with false as its
        // last argument and gets no file.
        disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), false)->Format();
        disk->Flush();
    }
    const std::string before = FolderDrive_t::Read(image);
    // The answers are used up in order over two runs. The first run takes the No and ends after
    // one question; the second takes Yes, is asked again, and ends at the last No. That makes
    // three questions in all.
    box.AddAnswer(tui::IdNo);
    box.AddAnswer(tui::IdYes);
    box.AddAnswer(tui::IdNo);
    Run(0, {0});
    Run(0, {0});
    const auto asked = box.GetAsked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[0].text.find(L"pre-programmed by Vorlix"), std::wstring::npos);
    EXPECT_NE(asked[0].text.find(L"website at\nhttp://www.vorlix.com.\n\nDo you wish to continue?"),
              std::wstring::npos);
    EXPECT_EQ(asked[0].type, 308u);
    EXPECT_EQ(asked[1].text, asked[0].text);
    // Searching backwards from position 0 can match at the very start only, so this checks how the
    // text begins.
    EXPECT_EQ(asked[2].text.rfind(L"CAUTION: The pre-programmed map data", 0), 0u);
    EXPECT_EQ(asked[2].type, 308u);
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_EQ(FolderDrive_t::Read(image), before);
    // No user data file and no partly written image may remain beside the old one.
    EXPECT_EQ(drive.Entries(), (std::vector<std::string>{"vorlix", "vorlix/vmapsupp.img"}));
}

TEST_F(RemovableMediaXfer, AMissingDriveShowsTheCardMessageAndClosesTheDialog) {
    Fill(*database, false);
    // The fixture offers its folder as drive E, so the letter F leads to no drive.
    Run(0, {1}, L'F');
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text.rfind(L"There was a problem communicating with the data card.\n\nEnsure", 0), 0u);
    EXPECT_EQ(box.GetAsked()[0].type, 48u);
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
}

}  // namespace
