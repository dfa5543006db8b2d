// The removable drive device over a temporary folder offered as drive E.

#include "DVX_DriveFile.h"
#include "DVX_FolderDrive.h"
#include "DVX_RemovableMedia.h"
#include "DVX_RemovableMediaError.h"
#include "DVX_RemovableMediaUtils.h"
#include "DVX_StorageSamples.h"
#include "DVX_UserData.h"
#include "GLO_String.h"
#include "TEST_Users.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>


#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

using dvx::test::Counts;
using dvx::test::Fill;
using dvx::test::FolderDrive_t;

const fs::path kContainer = fs::path("vorlix") / "userdata" / "userdata.adm";
const fs::path kGpx = fs::path("vorlix") / "GPX" / "userdata.gpx";

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class RemovableMedia : public ::testing::Test {
protected:
    RemovableMedia() { Fill(source, false); }

    void Send(const dvx::DataTypes_t& kinds) { drive.Send(source, kinds, go, progress, box); }
    std::string Receive(const dvx::DataTypes_t& kinds) {
        wdb::Database_t into(L"WPT", 10);
        drive.Receive(into, kinds, go, progress, box);
        return Counts(into);
    }
    std::size_t Shown() const { return box.GetAsked().size(); }

    FolderDrive_t folder{std::uint64_t{1} << 30};
    dvx::RemovableMedia_t drive{L'E', L"Card"};
    wdb::Database_t source{L"WPT", 10};
    dvx::test::StopWhen_t go = dvx::test::NeverStop();
    dvx::TransferProgress_t progress{0, ioa::Phase_t::Initializing};
    tui::test::RecordingMessageBox_t box;
};

// A drive mounted under a folder whose name is no UTF-8 (Latin-1, say) is
// written as any other, with no word of a missing drive.
TEST_F(RemovableMedia, ADriveUnderALatin1FolderIsWritten) {
    const FolderDrive_t latin1(std::uint64_t{1} << 30, "Karte-\xe9");  // drive E from here on
    try {
        Send({1, 3, 4});
    } catch (const glo::ExitThread_t&) {
        ADD_FAILURE() << "the send ended after its message";
    }
    EXPECT_EQ(Shown(), 0u) << glo::WideToNarrow(box.GetAsked().front().text, glo::Utf8CodePage);
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Complete);
    EXPECT_TRUE(fs::is_regular_file(latin1.Root() / kGpx));
}

// A new image is written beside the old one: the old one is no room.
TEST_F(RemovableMedia, MapCapacityIsTheFreeBytesAlone) {
    folder.SetFreeBytes(100000000);
    EXPECT_EQ(drive.GetMapCapacity().Get(), 100000000u);
    fs::create_directories(folder.Root() / "VORLIX");
    { std::ofstream(folder.Root() / "VORLIX" / "VMAPSUPP.IMG"); }
    fs::resize_file(folder.Root() / "VORLIX" / "VMAPSUPP.IMG", 300000000);
    EXPECT_EQ(drive.GetMapCapacity().Get(), 100000000u);
    dvx::RemovableMedia_t missing(L'F', L"Gone");
    EXPECT_THROW(missing.GetMapCapacity(), glo::CommunicationsError_t);
    EXPECT_EQ(&drive.GetDataTypes(), &missing.GetDataTypes());
}

// The files the send leaves are checked by tools of their own: the tree
// copied into a FAT image passes fsck, the GPX file passes the schema.
TEST_F(RemovableMedia, SendingPutsBothUserDataFilesOnTheDrive) {
    Send({1, 3, 4});
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Complete);
    EXPECT_EQ(folder.Entries(),
              (std::vector<std::string>{"vorlix", "vorlix/GPX", "vorlix/GPX/userdata.gpx", "vorlix/userdata",
                                        "vorlix/userdata/userdata.adm"}));
    EXPECT_EQ(Shown(), 0u);

    const std::string image = folder.Scratch("fat.img").string();
    ASSERT_EQ(Shell("mkfs.fat -C " + image + " 8192"), 0);
    ASSERT_EQ(Shell("mcopy -s -i " + image + " " + (folder.Root() / "vorlix").string() + " ::"), 0);
    EXPECT_EQ(Shell("fsck.fat -n " + image), 0);
    EXPECT_EQ(Shell("xmllint --noout --nonet --schema " SKYFERRY_SCHEMA_DIR "/check/GpxWithExtensions.xsd " +
                  (folder.Root() / kGpx).string()),
              0);
    EXPECT_EQ(Receive({1, 3, 4}), "3/1/1");
}

// Each new file is written beside its old one, which it replaces once
// complete: the old files are no room for the new ones, and without room
// nothing changes.
TEST_F(RemovableMedia, TheOldFilesAreNoRoomAndWithoutRoomNothingChanges) {
    Send({1, 3, 4});
    const std::string container = FolderDrive_t::Read(folder.Root() / kContainer);
    const std::string gpx = FolderDrive_t::Read(folder.Root() / kGpx);
    // Less than the new files take; with the old files' bytes it would do.
    folder.SetFreeBytes(20000);
    ASSERT_GT(container.size() + gpx.size(), 20000u);
    EXPECT_THROW(Send({1, 3, 4}), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text,
              L"There is not enough free disk space on E:.\nPlease free up some space and try again.");
    EXPECT_EQ(box.GetAsked()[0].type, 48u);
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kContainer), container);
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kGpx), gpx);

    fs::remove(folder.Root() / kContainer);
    FolderDrive_t::Write(folder.Root() / kGpx, "old");
    folder.SetFreeBytes(0);
    EXPECT_THROW(Send({1, 3, 4}), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 2u);
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kGpx), "old");
    EXPECT_FALSE(fs::exists(folder.Root() / kContainer));
}

// A drive that fills during the send (something else wrote to it meanwhile)
// is told as too little room, and once the new container was in place the
// message says the GPX file was not updated. A small file system of the
// test's own stands for the drive (root mounts it in a mount namespace of
// the test's own).
TEST_F(RemovableMedia, ADriveThatFillsDuringTheSendIsToldAsTooLittleRoom) {
    if (!folder.MountSmall("1m")) {
        GTEST_SKIP() << "a file system of the test's own needs root";
    }
    folder.SetFreeBytes(std::uint64_t{1} << 30);  // the room check passes; the writes fill it
    FolderDrive_t::Write(folder.Root() / kContainer, "old container");
    FolderDrive_t::Write(folder.Root() / kGpx, "old gpx");
    // Filled up once the new container is in place, before the GPX file.
    go = dvx::test::StopWhen_t([&] {
        if (FolderDrive_t::Read(folder.Root() / kContainer) != "old container" &&
            !fs::exists(folder.Root() / "filler")) {
            std::ofstream filler(folder.Root() / "filler", std::ios::binary);
            const std::string chunk(65536, 'f');
            while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())).flush()) {
            }
        }
        return false;
    });
    EXPECT_THROW(Send({1, 3, 4}), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text,
              L"There is not enough free disk space on E:.\nPlease free up some space and try again.\n\n"
              L"The GPX file E:\\vorlix\\GPX\\userdata.gpx was not updated: it still holds the data sent before.");
    EXPECT_EQ(box.GetAsked()[0].type, 48u);
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kGpx), "old gpx");
    EXPECT_NE(FolderDrive_t::Read(folder.Root() / kContainer), "old container");
}

// A send killed midway leaves its partial file on the drive, taking room:
// the next send removes it before it measures the room it needs (and so
// does every later one), while a send still running keeps its own. A small
// file system of the test's own stands for the drive.
TEST_F(RemovableMedia, WhatAKilledSendLeftIsRemovedBeforeTheNextMeasuresTheRoom) {
    if (!folder.MountSmall("1m")) {
        GTEST_SKIP() << "a file system of the test's own needs root";
    }
    Send({1, 3, 4});
    ASSERT_EQ(Shown(), 0u);
    // Killed while it wrote the container, once the drive was full.
    dvx::test::KilledWhileWriting([] {
        auto* target = new dvx::DriveReplaceFile_t(L"E:\\vorlix\\userdata\\userdata.adm", true);
        const std::string chunk(65536, 'c');
        for (;;) {
            target->Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
        }
    });
    const auto partial = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".part") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    };
    ASSERT_EQ(partial(folder.Root() / "vorlix" / "userdata").size(), 1u);

    // A send of the GPX file still running holds its partial file.
    std::optional<dvx::DriveReplaceFile_t> running;
    running.emplace(L"E:\\vorlix\\GPX\\userdata.gpx", true);
    const std::vector<std::string> runningFile = partial(folder.Root() / "vorlix" / "GPX");
    ASSERT_EQ(runningFile.size(), 1u);

    Send({1, 3, 4});
    EXPECT_EQ(Shown(), 0u) << "the partial file took the room";
    EXPECT_EQ(partial(folder.Root() / "vorlix" / "userdata"), std::vector<std::string>{});
    EXPECT_EQ(partial(folder.Root() / "vorlix" / "GPX"), runningFile);
    running.reset();
    EXPECT_EQ(partial(folder.Root() / "vorlix" / "GPX"), std::vector<std::string>{});
    EXPECT_EQ(Receive({1, 3, 4}), "3/1/1");
}

// A GPX file that cannot be read is the drive's communication failure, with
// its message, like any other; it never passes as a failure of another kind.
// The message's detail line names the file and why.
TEST_F(RemovableMedia, AGpxFileThatCannotBeReadIsACommunicationFailure) {
    for (const char* text : {"<gpx", "not XML at all",
                             "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\"/>",
                             "<WaypointExtension xmlns=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\"/>"}) {
        SCOPED_TRACE(text);
        FolderDrive_t::Write(folder.Root() / kGpx, text);
        const std::size_t before = Shown();
        EXPECT_THROW(Receive({1, 3, 4}), glo::ExitThread_t);
        ASSERT_EQ(Shown(), before + 1);
        const std::wstring told = box.GetAsked().back().text;
        const std::wstring named = L"There was a problem communicating with the Vorlix device.\n\n"
                                   L"GPX file E:\\vorlix\\GPX\\userdata.gpx: ";
        EXPECT_EQ(told.rfind(named, 0), 0u) << glo::WideToNarrow(told, glo::Utf8CodePage);
        EXPECT_GT(told.size(), named.size());
    }
}

TEST_F(RemovableMedia, WithoutUserDataNothingIsWrittenButTheDriveIsFinished) {
    Send({0});
    EXPECT_TRUE(folder.Entries().empty());
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Complete);
}

// A stop ends the send where it is: the file being copied keeps its old
// content, the other is never started, no temporary file stays.
TEST_F(RemovableMedia, AStopDuringTheContainerCopyLeavesBothOldFiles) {
    FolderDrive_t::Write(folder.Root() / kContainer, "old container");
    FolderDrive_t::Write(folder.Root() / kGpx, "old gpx");
    const fs::path userdata = folder.Root() / "vorlix" / "userdata";
    go = dvx::test::StopWhen_t([userdata] {
        for (const auto& entry : fs::directory_iterator(userdata)) {
            if (entry.path().extension() == ".part") {
                return true;
            }
        }
        return false;
    });
    Send({1, 3, 4});
    EXPECT_EQ(Shown(), 0u);
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kContainer), "old container");
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kGpx), "old gpx");
    EXPECT_EQ(folder.Entries().size(), 5u);
}

// Two sends of user data to one drive at once (two users, two programs):
// the drive is held for a whole send, so the second is refused and told,
// and the first puts both its files there. What the drive gives back is the
// first send's data alone.
TEST_F(RemovableMedia, ASecondSendWhileOneRunsIsRefusedAndToldAndTheFilesNeverMix) {
    wdb::Database_t other(L"WPT", 10);
    other.InsertWaypoint(wdb::WaypointId_t(L"OTHER"), dvx::test::At(300000, 400000));
    const fs::path userdata = folder.Root() / "vorlix" / "userdata";
    bool secondTried = false;
    tui::test::RecordingMessageBox_t secondBox;
    go = dvx::test::StopWhen_t([&] {
        // Once the first send's container is being written, the second
        // begins.
        if (secondTried || !fs::exists(userdata)) {
            return false;
        }
        for (const auto& entry : fs::directory_iterator(userdata)) {
            if (entry.path().extension() == ".part") {
                secondTried = true;
                dvx::RemovableMedia_t second(L'E', L"Card");
                dvx::TransferProgress_t secondProgress{0, ioa::Phase_t::Initializing};
                const dvx::test::StopWhen_t never = dvx::test::NeverStop();
                EXPECT_THROW(second.Send(other, {1, 3, 4}, never, secondProgress, secondBox), glo::ExitThread_t);
            }
        }
        return false;
    });
    Send({1, 3, 4});
    EXPECT_TRUE(secondTried);
    ASSERT_EQ(secondBox.GetAsked().size(), 1u);
    EXPECT_EQ(secondBox.GetAsked()[0].text,
              L"The drive E: is in use by another transfer. Please wait until that transfer has finished, then try "
              L"again.");
    EXPECT_EQ(secondBox.GetAsked()[0].type, 48u);
    EXPECT_EQ(Shown(), 0u);
    go = dvx::test::NeverStop();
    EXPECT_EQ(Receive({1, 3, 4}), "3/1/1");
    // Once the first has ended, the drive takes the next send.
    dvx::RemovableMedia_t second(L'E', L"Card");
    second.Send(other, {1, 3, 4}, go, progress, box);
    EXPECT_EQ(Shown(), 0u);
    EXPECT_EQ(Receive({1, 3, 4}), "1/0/0");
}

// A link put where the drive's hold file goes is nobody's hold: a send is
// told what stands there and whose it is, and writes nothing; a receive,
// which no send can now change under it, goes ahead.
TEST_F(RemovableMedia, ALinkInThePlaceOfTheHoldFileIsToldWithWhatItIsAndWhose) {
    Send({1, 3, 4});
    const fs::path link = folder.Root() / "vorlix-transfer.lock";
    ASSERT_EQ(::symlink("/etc/passwd", link.c_str()), 0);
    const std::string before = FolderDrive_t::Read(folder.Root() / kGpx);
    wdb::Database_t other(L"WPT", 10);
    other.InsertWaypoint(wdb::WaypointId_t(L"OTHER"), dvx::test::At(300000, 400000));
    EXPECT_THROW(drive.Send(other, {1, 3, 4}, go, progress, box), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text,
              L"The drive E: cannot be reserved for this transfer: in the place of its hold file " +
                  link.wstring() +
                  L" stands a symbolic link of the user " + testsupport::UserWords(::geteuid()) +
                  L", which no transfer can hold.\nPlease ask that "
                  L"user or the administrator to remove it, then try again.");
    EXPECT_EQ(FolderDrive_t::Read(folder.Root() / kGpx), before);
    EXPECT_EQ(Receive({1, 3, 4}), "3/1/1");
}

// Only a user who may write the drive can hold it. As root, with the user
// nobody beside: on a drive that nobody may only read, nobody's locks on its
// folders and its try at the hold hold none of root's sends; on a drive both
// may write, nobody's send holds it, and root's send is refused and told,
// with nothing written, until nobody's has ended.
TEST(RemovableMediaUsers, OnlyAUserWhoMayWriteTheDriveHoldsItsSends) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (::geteuid() != 0 || !testsupport::NobodyIds(uid, gid)) {
        GTEST_SKIP() << "needs root and the user nobody: a plain user cannot be another";
    }
    char pattern[] = "/tmp/skyferry-drive-users-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    fs::permissions(base, static_cast<fs::perms>(0755));
    ::setenv("VORLIX_VOLUME_TABLE", (base / "volumes").c_str(), 1);
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    for (const bool nobodyMayWrite : {false, true}) {
        SCOPED_TRACE(nobodyMayWrite ? "a drive both may write" : "a drive nobody may only read");
        const fs::path root = base / (nobodyMayWrite ? "shared" : "roots");
        fs::create_directories(root / "vorlix");
        for (const fs::path& folder : {root, root / "vorlix"}) {
            fs::permissions(folder, static_cast<fs::perms>(nobodyMayWrite ? 01777 : 0755));
        }
        std::ofstream(base / "volumes", std::ios::trunc) << "E\tremovable\t" << root.string() << "\tCARD\n";
        dvx::Drives_t::Get().Forget();
        testsupport::HoldingProcess_t nobody([&] {
            tui::test::RecordingMessageBox_t box;
            try {
                new dvx::DriveHold_t(L'E', box, dvx::DriveHold_t::Use_t::Send);
            } catch (const dvx::RemovableMediaDeviceError_t&) {
                // Refused: it locks what it can read instead.
                for (const fs::path& folder : {root, root / "vorlix"}) {
                    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
                    if (handle < 0 || ::flock(handle, LOCK_EX | LOCK_NB) != 0) {
                        return false;
                    }
                }
                return !nobodyMayWrite;
            }
            return nobodyMayWrite;
        });
        EXPECT_TRUE(nobody.StepPassed());
        dvx::RemovableMedia_t drive(L'E', L"Card");
        tui::test::RecordingMessageBox_t box;
        dvx::TransferProgress_t progress{0, ioa::Phase_t::Initializing};
        const dvx::test::StopWhen_t never = dvx::test::NeverStop();
        if (nobodyMayWrite) {
            EXPECT_THROW(drive.Send(source, {1, 3, 4}, never, progress, box), glo::ExitThread_t);
            ASSERT_EQ(box.GetAsked().size(), 1u);
            EXPECT_EQ(box.GetAsked()[0].text,
                      L"The drive E: is in use by another transfer. Please wait until that transfer has finished, "
                      L"then try again.");
            EXPECT_FALSE(fs::exists(root / kContainer.parent_path()));
            nobody.Release();
        }
        drive.Send(source, {1, 3, 4}, never, progress, box);
        EXPECT_EQ(box.GetAsked().size(), nobodyMayWrite ? 1u : 0u);
        wdb::Database_t back(L"WPT", 10);
        drive.Receive(back, {1, 3, 4}, never, progress, box);
        EXPECT_EQ(Counts(back), "3/1/1");
    }
    ::unsetenv("VORLIX_VOLUME_TABLE");
    dvx::Drives_t::Get().Forget();
    fs::remove_all(base);
}

TEST_F(RemovableMedia, ReceivingTakesTheNewerFileAndTheGpxFileOnATie) {
    Send({1, 3, 4});
    // The GPX file holds the track only, the container everything.
    wdb::Database_t tracks(L"WPT", 10);
    Fill(tracks, false);
    tracks.ClearWaypoints();
    dvx::WriteGpxFile(tracks, {4}, (folder.Root() / kGpx).wstring());
    const auto stamp = fs::last_write_time(folder.Root() / kContainer);
    struct Case_t {
        std::chrono::milliseconds gpxLater;
        std::string counts;
    };
    for (const Case_t& test : {Case_t{std::chrono::milliseconds(0), "0/0/1"},
                               Case_t{std::chrono::milliseconds(-2000), "3/1/1"},
                               Case_t{std::chrono::milliseconds(1500), "0/0/1"}}) {
        fs::last_write_time(folder.Root() / kGpx, stamp + test.gpxLater);
        EXPECT_EQ(Receive({1, 3, 4}), test.counts) << test.gpxLater.count();
    }
    fs::remove(folder.Root() / kGpx);
    EXPECT_EQ(Receive({1, 3, 4}), "3/1/1");
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Complete);
}

// A damaged container newer than the GPX file is told, and the GPX file is
// read in its place; without a GPX file the damage is all the user is told,
// never that the drive holds nothing.
TEST_F(RemovableMedia, ADamagedNewerContainerLeavesTheGpxFileToRead) {
    Send({1, 3, 4});
    FolderDrive_t::Write(folder.Root() / kContainer, std::string(4096, 'x'));
    fs::last_write_time(folder.Root() / kContainer, fs::last_write_time(folder.Root() / kGpx) + std::chrono::seconds(5));
    const std::wstring damaged = L"There was a problem reading from the card.  Please try re-writing it.";
    tui::test::RecordingProgressDlg_t dialog;
    const win::Event_t abort(true, false);
    const glo::AutoPtr_t<wdb::Database_t> received = drive.Receive({1, 3, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*received), "3/1/1");
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, damaged);

    fs::remove(folder.Root() / kGpx);
    EXPECT_THROW(drive.Receive({1, 3, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 2u);
    EXPECT_EQ(box.GetAsked()[1].text, damaged);
}

TEST_F(RemovableMedia, ReceivingFromGpxKeepsOnlyTheAskedForKinds) {
    Send({1, 3, 4});
    fs::remove(folder.Root() / kContainer);
    EXPECT_EQ(Receive({4}), "0/0/1");
    EXPECT_EQ(Receive({3}), "2/1/0");
    EXPECT_EQ(Receive({1}), "3/0/0");
}

TEST_F(RemovableMedia, TheDialogFormNamesWhatWasNotFound) {
    tui::test::RecordingProgressDlg_t dialog;
    const win::Event_t abort(true, false);
    EXPECT_THROW(drive.Receive({1, 4}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The selected device has no waypoints or tracks on it.");
    EXPECT_EQ(dvx::FormatNothingReceived({0, 1, 3, 4}),
              L"The selected device has no maps, waypoints, routes, or tracks on it.");
    EXPECT_EQ(dvx::FormatNothingReceived({0}), L"The selected device has no maps on it.");
    EXPECT_THROW(dvx::FormatNothingReceived({2, 5}), glo::Assert_t);

    Send({1, 3, 4});
    const glo::AutoPtr_t<wdb::Database_t> received = drive.Receive({1, 3, 4}, dialog, box, abort);
    EXPECT_EQ(Counts(*received), "3/1/1");
}

// The wait after a failed volume lock ends at the caller's own stop request.
TEST(RemovableMediaWait, TheWaitEndsAtTheStopRequest) {
    EXPECT_THROW(dvx::WaitOrStop(20000, dvx::test::StopWhen_t([] { return true; })), glo::Terminate_t);
    int asked = 0;
    EXPECT_THROW(dvx::WaitOrStop(20000, dvx::test::StopWhen_t([&asked] { return ++asked > 3; })), glo::Terminate_t);
    EXPECT_NO_THROW(dvx::WaitOrStop(60, dvx::test::NeverStop()));
}

TEST_F(RemovableMedia, DriveFailuresAreReportedAndEndTheWorker) {
    // A drive that is not there.
    dvx::RemovableMedia_t missing(L'F', L"Gone");
    tui::test::RecordingProgressDlg_t dialog;
    const win::Event_t abort(true, false);
    EXPECT_THROW(missing.Send(source, {1}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text,
              L"There was a problem communicating with the data card.\n\nEnsure that the removable drive is plugged "
              L"in and that\na card is correctly inserted.");
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");

    // A file where the maker's folder should be: any other code, with its text.
    FolderDrive_t::Write(folder.Root() / "vorlix", "not a folder");
    EXPECT_THROW(Send({1}), glo::ExitThread_t);
    ASSERT_EQ(Shown(), 2u);
    EXPECT_EQ(box.GetAsked()[1].text.rfind(L"There was a problem communicating with the data card.\n\n", 0), 0u);
    EXPECT_GT(box.GetAsked()[1].text.size(), 60u);
    EXPECT_EQ(box.GetAsked()[1].type, 48u);
}

}  // namespace
