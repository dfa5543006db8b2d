// unity: alone (file-local names that another source of its target defines too)
// The Windows Mobile device's file transfer on the simulated handheld: the
// PDA program's starts, the wait for its export, room, copies both ways, a
// stopped send, and the map-management file read out of an image in place.

#include "DVX_CbxImage.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_DialogUser.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WindowsMobileDevice.h"
#include "DVX_WindowsMobileMedia.h"
#include "FIL_File.h"
#include "GLO_Exception.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "THR_CancelRequested.h"
#include "THR_Progress.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace dvx::test;
using namespace std::chrono_literals;

namespace {

// Runs the Windows Mobile transfer against a simulated handheld and checks what it leaves on disk.
// A test places files under the handheld's files folder, which stands for the device's own
// storage, steers the simulation through small control files such as free and export or through a
// named fault, then makes transfer calls and compares bytes, progress and exceptions. Waiting for
// an export depends on an earlier BeginTransfer having started a program, and EndTransfer closes
// that session. The last test works on the media class by itself, without the fixture.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 509 term shifts the sequence by one every 509 bytes, so a chunk that is lost,
        // repeated or misplaced shows in a comparison. At i = 20 the value is 260 & 0xFF = 4; at i
        // = 509 it is 6618 & 0xFF = 218.
        bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    }
    return bytes;
}

// sha256sum's digest of the file (the first field of its line).
std::string Sha256(const fs::path& file) {
    // Stays empty when the pipe cannot be opened, so a caller must check the digest's length
    // before trusting that two digests are equal.
    std::string line;
    const std::string command = "sha256sum '" + file.string() + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            line += buffer;
        }
        ::pclose(pipe);
    }
    // The digest ends at the first space; with no space in the output, find gives npos and the
    // whole text is returned.
    return line.substr(0, line.find(' '));
}

const std::string GpxText = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"Trova\"></gpx>\n";

// GoogleTest builds a new fixture for each test, so a stop that one test sets, or progress it has
// counted, does not carry over to the next.
class WMDTransfer : public ::testing::Test {
protected:
    // The stop event begins unset; tests that want a stopped transfer set it themselves.
    WMDTransfer() : files(handheld.GetFolder() / "files"), stop(true, false) {
        fs::create_directories(files);
    }

    // The device's description, with the program path extension when given.
    glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> Description(const std::string& appPath = {}) {
        // The description is written beside the files folder, not inside it, and at the same path
        // on each call. Without a program path the extension element is left out altogether rather
        // than written empty.
        const fs::path file = WriteFile(
            handheld.GetFolder() / "VorlixDevice.xml",
            Document(2, Model(appPath.empty() ? std::string() : Extensions(AppPath(appPath))) + Id("5") +
                            MassStorage(DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/Vorlix/GPX", "Current"})))));
        return factory.Create(file.wstring());
    }
    // Reads the simulation's log of program starts in order, one line each: the program's path, a
    // tab, then its argument.
    std::vector<std::string> Programs() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(handheld.GetFolder() / "programs"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Opens existing files only, so the local file must be written before this is called.
    win::File_t OpenLocal(const fs::path& file) {
        return win::File_t(file.wstring(), win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                           win::FileShareRead);
    }

    // Declared first because files is built from its folder. Members are destroyed in reverse
    // order, so the transfer and the link go while the handheld still exists.
    pdasim::ScopedPocketPc_t handheld;
    ppd::ConnectionGuard_t link{ppd::Connection_t::Instance()};
    fs::path files;
    win::Event_t stop;
    dvx::VorlixDeviceFileFactory_t factory;
    dvx::StorageProgress_t progress{0, dvx::StoragePhase_t::Initializing};
    // The empty location means that no place for a map set has been chosen; GetMapSetPath asserts
    // on this transfer.
    dvx::WMDTransfer_t transfer{{}, L"Trova Phone"};
};

// Direction 0 starts the program for an import and 1 for an export; EndTransfer then starts the
// same program again with -exitgpx.
TEST_F(WMDTransfer, TheProgramIsStartedOnTheDeviceByItsPathRule) {
    struct Case_t {
        std::vector<std::string> installed;
        std::string appPath;
        int direction;
        std::vector<std::string> starts;
    };
    // With both copies installed, /Vorlix/Trova.exe wins over the one under /Storage. A path in
    // the description replaces that search instead of adding to it: in the last case Trova.exe is
    // there but Nav.exe is not, so nothing starts.
    const std::vector<Case_t> cases = {
        {{"Storage/Vorlix/Trova.exe"}, {}, 0,
         {"/Storage/Vorlix/Trova.exe\t-entergpximport", "/Storage/Vorlix/Trova.exe\t-exitgpx"}},
        {{"Vorlix/Trova.exe", "Storage/Vorlix/Trova.exe"}, {}, 1,
         {"/Vorlix/Trova.exe\t-entergpxexport", "/Vorlix/Trova.exe\t-exitgpx"}},
        // The description's path names a program on the device only.
        {{"Apps/Nav.exe", "Vorlix/Trova.exe"}, "/Apps/Nav.exe", 0,
         {"/Apps/Nav.exe\t-entergpximport", "/Apps/Nav.exe\t-exitgpx"}},
        {{}, {}, 0, {}},
        {{"Vorlix/Trova.exe"}, "/Apps/Nav.exe", 1, {}},
    };
    for (const Case_t& test : cases) {
        // Programs and log of the previous case must go, or an old program could still be found
        // and old starts would be counted again.
        fs::remove_all(files);
        fs::remove(handheld.GetFolder() / "programs");
        for (const std::string& program : test.installed) {
            WriteFile(files / program, "program");
        }
        // A transfer of its own for each case keeps a program started in one case from being ended
        // in another.
        dvx::WMDTransfer_t fresh({}, L"Trova Phone");
        const auto description = Description(test.appPath);
        fresh.BeginTransfer(*description, test.direction);
        fresh.EndTransfer();
        EXPECT_EQ(Programs(), test.starts) << test.appPath;
    }
}

TEST_F(WMDTransfer, AProgramThatWillNotStartFailsTheTransfer) {
    WriteFile(files / "Vorlix" / "Trova.exe", "program");
    handheld.SetFault("CeCreateProcess", "error:5");
    const auto description = Description();
    EXPECT_THROW(transfer.BeginTransfer(*description, 0), dvx::MSTORException_t);
    // Nothing started: nothing to end.
    handheld.SetFault("CeCreateProcess", "");
    // The fault is lifted first so that a wrong attempt to end the program would succeed and
    // appear in the log; with the fault still set, an empty log would prove nothing.
    transfer.EndTransfer();
    EXPECT_TRUE(Programs().empty());
}

TEST_F(WMDTransfer, TheWaitForTheExportEndsWhenTheFileHasData) {
    WriteFile(files / "Vorlix" / "Trova.exe", "program");
    // Names the file that the simulated program makes when started for export; its data, taken
    // from export.gpx, arrives only later.
    handheld.WriteFile("export", "/Vorlix/GPX/Current.gpx\t700\n");
    handheld.WriteFile("export.gpx", GpxText);
    const auto description = Description();
    transfer.BeginTransfer(*description, 1);
    // The program has made the file, still empty.
    EXPECT_TRUE(transfer.FileExists(L"/Vorlix/GPX/Current.gpx", stop, false));
    EXPECT_EQ(fs::file_size(files / "Vorlix" / "GPX" / "Current.gpx"), 0u);
    EXPECT_TRUE(transfer.FileExists(L"/Vorlix/GPX/Current.gpx", stop, true));
    const fs::path received = handheld.GetFolder() / "received.gpx";
    transfer.ReceiveFile(L"/Vorlix/GPX/Current.gpx", received.wstring(), progress, stop);
    transfer.EndTransfer();
    // What came over is what the PDA program wrote, by sha256sum's word.
    const std::string digest = Sha256(received);
    // A SHA-256 digest is 64 hex digits. Without this check, two failed runs of sha256sum would
    // give equal empty strings and pass.
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest, Sha256(handheld.GetFolder() / "export.gpx"));
}

TEST_F(WMDTransfer, TheWaitEndsAtTheStopOrTheDeadline) {
    WriteFile(files / "Vorlix" / "Trova.exe", "program");
    // The file stays empty well past the 600 ms limit given to the transfer below, so the wait can
    // end only by its deadline or by the stop.
    handheld.WriteFile("export", "/Vorlix/GPX/Current.gpx\t3000\n");
    const auto description = Description();
    dvx::WMDTransfer_t hurried({}, L"Trova Phone", 600ms);
    hurried.BeginTransfer(*description, 1);
    try {
        hurried.FileExists(L"/Vorlix/GPX/Current.gpx", stop, true);
        ADD_FAILURE() << "the wait has no deadline";
    } catch (const dvx::MSTORTroubleCommunicating_t& failure) {
        // The detail must name the file that was waited for.
        EXPECT_NE(failure.GetDetail().find(L"/Vorlix/GPX/Current.gpx"), std::wstring::npos);
    }
    stop.Set();
    // A stop raises a different exception from the deadline's, so a caller can tell a cancelled
    // wait from a device that did not deliver.
    EXPECT_THROW(hurried.FileExists(L"/Vorlix/GPX/Current.gpx", stop, true), glo::Terminate_t);
    // The program was started, so the session is ended even though both waits threw.
    hurried.EndTransfer();
}

TEST_F(WMDTransfer, WithoutAStartedProgramTheAnswerComesAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    // BeginTransfer was not called, so no program could still produce the file: the wait flag is
    // ignored and a missing file is reported directly.
    EXPECT_FALSE(transfer.FileExists(L"/Vorlix/GPX/Current.gpx", stop, true));
    WriteFile(files / "Vorlix" / "GPX" / "Current.gpx", "");
    // An empty file counts as present here, since no program is expected to fill it.
    EXPECT_TRUE(transfer.FileExists(L"/Vorlix/GPX/Current.gpx", stop, true));
    // One bound covers both calls, so a wait in either of them would break it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms);
    EXPECT_THROW(transfer.PathExists(L"/Vorlix", stop, false), glo::Assert_t);
}

TEST_F(WMDTransfer, RoomIsTheStorageRootsFreeSpaceAndTheFileReplaced) {
    handheld.WriteFile("free", "/Storage Card\t1000000\n");
    EXPECT_EQ(transfer.GetFreeSpace(L"/Storage Card/Maps/x.img").Get(), 1000000u);
    WriteFile(files / "Storage Card" / "Maps" / "x.img", std::string(4096, 'm'));
    // The file to be replaced counts as room: 1000000 + 4096 = 1004096. SendFile is stricter and
    // needs the room beside the old file.
    EXPECT_EQ(transfer.GetFreeSpace(L"/Storage Card/Maps/x.img").Get(), 1004096u);
    // Where the PDA program does not answer there is no figure.
    handheld.SetFault("GetDiskFreeSpace", "fail:-2147467259:5");
    // An unknown figure is left unset rather than reported as zero, so callers must check IsSet
    // before Get.
    EXPECT_FALSE(transfer.GetFreeSpace(L"/Storage Card/Maps/x.img").IsSet());
}

TEST_F(WMDTransfer, FilesGoAndComeWhole) {
    const fs::path local = handheld.GetFolder() / "local.img";
    // 3145805 bytes: several chunks' worth with an odd remainder, so that a short last chunk is
    // copied too.
    const std::string bytes = Pattern(3 * 1048576 + 77);
    WriteFile(local, bytes);
    // Takes the path of the file to come and makes the folders above it.
    transfer.CreateDirectories(L"/Storage Card/Maps/x.img");
    EXPECT_TRUE(fs::is_directory(files / "Storage Card" / "Maps"));
    // SendFile advances the position, but the phase and the total are set here by the caller;
    // ReceiveFile below sets both itself.
    progress.SetPhase(dvx::StoragePhase_t::TransferringMapSet, static_cast<std::uint32_t>(bytes.size()));
    {
        win::File_t source = OpenLocal(local);
        transfer.SendFile(source, L"/Storage Card/Maps/x.img", progress, stop);
    }
    EXPECT_EQ(progress.GetPosition(), bytes.size());
    EXPECT_EQ(ReadFile(files / "Storage Card" / "Maps" / "x.img"), bytes);

    const fs::path back = handheld.GetFolder() / "back.img";
    dvx::StorageProgress_t receiving{0, dvx::StoragePhase_t::Initializing};
    transfer.ReceiveFile(L"/Storage Card/Maps/x.img", back.wstring(), receiving, stop);
    EXPECT_EQ(receiving.GetPhase(), dvx::StoragePhase_t::TransferringUserData);
    // The total is the file's size plus two, here 3145807, not the bare byte count.
    EXPECT_EQ(receiving.GetTotal(), bytes.size() + 2);
    EXPECT_EQ(ReadFile(back), bytes);
    EXPECT_THROW(transfer.ReceiveFile(L"/Storage Card/Maps/none.img", back.wstring(), receiving, stop),
                 dvx::MSTORFileNotFound_t);
}

TEST_F(WMDTransfer, DeviceFailuresAreCommunicationTroubleWithTheirText) {
    const fs::path local = WriteFile(handheld.GetFolder() / "local.img", Pattern(1000));
    handheld.SetFault("CeWriteFile", "error:112");
    win::File_t source = OpenLocal(local);
    EXPECT_THROW(transfer.SendFile(source, L"/x.img", progress, stop), dvx::MSTORTroubleCommunicating_t);
    handheld.SetFault("CeWriteFile", "short");
    // A new handle starts at the beginning of the file; the failed send may already have read from
    // the first one.
    win::File_t again = OpenLocal(local);
    EXPECT_THROW(transfer.SendFile(again, L"/x.img", progress, stop), dvx::MSTORException_t);
}

TEST_F(WMDTransfer, AStoppedSendLeavesNoPartialFile) {
    const fs::path local = WriteFile(handheld.GetFolder() / "local.img", Pattern(2 * 1048576));
    // The target folder is made by hand because this test does not call CreateDirectories.
    fs::create_directories(files / "Storage Card");
    stop.Set();
    win::File_t source = OpenLocal(local);
    // A stop is not an error for SendFile: it returns normally, so the caller has to look at the
    // stop or the progress to know that nothing was sent.
    transfer.SendFile(source, L"/Storage Card/x.img", progress, stop);
    EXPECT_FALSE(fs::exists(files / "Storage Card" / "x.img"));
    EXPECT_EQ(progress.GetPosition(), 0u);
}

// Stops the send at its nth look.
class StopAt_t : public thr::CancelRequested_t {
public:
    explicit StopAt_t(int looks) : m_looks(looks) {}
    // The copy takes over the looks that remain and from then on counts down by itself.
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new StopAt_t(m_looks));
    }
    // With 2 looks the first call counts down to 1 and answers no, the second reaches 0 and
    // answers yes. Later calls go below zero and keep answering yes, as a requested stop must.
    bool IsCancelRequested() const override { return --m_looks <= 0; }

private:
    mutable int m_looks;
};

// A send that fails or is stopped midway leaves the map set already on the
// card byte for byte and nothing of its own; a new one that cannot take the
// old one's place says that the old one is gone.
TEST_F(WMDTransfer, AFailedOrStoppedSendKeepsTheMapSetOnTheCard) {
    const fs::path map = files / "Storage Card" / "Vorlix" / "map.img";
    // The new file grows under this name beside the old one and takes the old one's place only
    // once it is whole.
    const fs::path partial = map.string() + ".part";
    // The old set is longer than the new one, 3145733 bytes against 2097161, so a tail left over
    // from it would show in the comparison.
    const std::string old = Pattern(3 * 1048576 + 5);
    const std::string fresh(2 * 1048576 + 9, 'n');
    const fs::path local = WriteFile(handheld.GetFolder() / "local.img", fresh);
    handheld.WriteFile("free", "/Storage Card\t100000000\n");  // room beside the old one
    struct Case_t {
        const char* name;
        const char* fault;
        const char* answer;
        int stopAt;         // the stop's look that is answered yes, 0 for never
        const char* ends;   // the file at the path afterwards: old, new or none
    };
    const Case_t cases[] = {
        {"card full", "CeWriteFile", "error:112", 0, "old"},
        {"unplugged", "CeCreateFile", "error:1167", 0, "old"},
        {"stopped midway", "", "", 2, "old"},
        {"whole", "", "", 0, "new"},
        {"old one gone, new one refused", "CeMoveFile", "error:5", 0, "none"},
    };
    for (const Case_t& test : cases) {
        SCOPED_TRACE(test.name);
        // Put back for each case, since the cases that replace or lose the map set would otherwise
        // leave the next one without an old file to keep.
        WriteFile(map, old);
        if (*test.fault != '\0') {
            handheld.SetFault(test.fault, test.answer);
        }
        fil::File_t source(local.wstring(), 0, fil::File_t::ShareDenyNone);
        thr::Progress_t sent(static_cast<std::uint32_t>(fresh.size()));
        // No send looks 1 << 30 times, so that count stands for never.
        const StopAt_t stopAt(test.stopAt > 0 ? test.stopAt : 1 << 30);
        const std::string ends = test.ends;
        if (ends == "none") {
            // The move fails after the old set has been removed, so the detail must begin with the
            // message that says so; rfind with position 0 matches at the start only.
            try {
                transfer.SendFile(source, L"/Storage Card/Vorlix/map.img", sent, stopAt);
                ADD_FAILURE() << "the send succeeded";
            } catch (const dvx::MSTORTroubleCommunicating_t& failure) {
                EXPECT_EQ(failure.GetDetail().rfind(win::ResourceString_t(8453, __FILE__, __LINE__)
                                                        .Format1(L"/Storage Card/Vorlix/map.img", __FILE__, __LINE__),
                                                    0),
                          0u);
            }
            EXPECT_FALSE(fs::exists(map));
        } else if (*test.fault != '\0') {
            EXPECT_THROW(transfer.SendFile(source, L"/Storage Card/Vorlix/map.img", sent, stopAt),
                         dvx::MSTORTroubleCommunicating_t);
        } else {
            transfer.SendFile(source, L"/Storage Card/Vorlix/map.img", sent, stopAt);
        }
        if (ends != "none") {
            EXPECT_EQ(ReadFile(map), ends == "old" ? old : fresh);
        }
        // Holds for each ending, including the refused move: the partial file is removed even when
        // nothing is left at the map's path.
        EXPECT_FALSE(fs::exists(partial));
        if (*test.fault != '\0') {
            // A fault lasts until it is cleared; the write fault of the first case would otherwise
            // fail the sends after it.
            handheld.SetFault(test.fault, "");
        }
    }
}

// A map set that fits on the card only in place of the one there (which
// stays until the new one is whole beside it) is refused before anything is
// written, telling that removing the old one would make room; the old one
// stays as it was. One that fits beside it goes.
TEST_F(WMDTransfer, AMapSetThatFitsOnlyInPlaceOfTheOldOneSaysSo) {
    const fs::path map = files / "Storage Card" / "Vorlix" / "map.img";
    const std::string old = Pattern(3 * 1048576 + 5);
    WriteFile(map, old);
    const std::string fresh(2 * 1048576 + 9, 'n');
    const fs::path local = WriteFile(handheld.GetFolder() / "local.img", fresh);
    handheld.WriteFile("free", "/Storage Card\t1000000\n");
    const std::wstring path = L"/Storage Card/Vorlix/map.img";
    // GetFreeSpace adds the old file: 1000000 + 3145733 = 4145733, enough for 2097161 bytes. The
    // send itself counts just the 1000000 beside it and refuses.
    ASSERT_GE(transfer.GetFreeSpace(path).Get(), fresh.size());  // the build takes it
    try {
        win::File_t source = OpenLocal(local);
        transfer.SendFile(source, path, progress, stop);
        ADD_FAILURE() << "sent";
    } catch (const dvx::MSTORTroubleCommunicating_t& failure) {
        // The figures are in units of 1024: 2097161 / 1048576 gives 2.00 MB, and 1000000 / 1024 =
        // 976.6 is rounded to 977 KB.
        EXPECT_EQ(failure.GetDetail(),
                  L"/Storage Card/Vorlix/map.img needs 2.00 MB on the device, but only 977 KB is free beside the file "
                  L"already at that place, which is kept until the new one is complete. Removing that file from the "
                  L"device would make room; then send again.\n\n");
    }
    EXPECT_EQ(ReadFile(map), old);
    EXPECT_FALSE(fs::exists(map.string() + ".part"));
    // Still at zero: the refusal came before the first byte was copied.
    EXPECT_EQ(progress.GetPosition(), 0u);

    // 3000000 bytes hold the new 2097161 beside the old set, so the same send now goes through and
    // replaces it.
    handheld.WriteFile("free", "/Storage Card\t3000000\n");
    win::File_t source = OpenLocal(local);
    transfer.SendFile(source, path, progress, stop);
    EXPECT_EQ(ReadFile(map), fresh);
}

TEST_F(WMDTransfer, TheCbxFileComesOutOfTheImageOnTheDeviceInExactCase) {
    const fs::path out = handheld.GetFolder() / "out.cbx";
    WriteImageWith(files / "Storage Card" / "Maps" / "with.img", L"CHARTBAY.CBX", "user data");
    transfer.ReceiveCbxFile(L"/Storage Card/Maps/with.img", out.wstring(), stop);
    EXPECT_EQ(ReadFile(out), "user data");
    // Removed so that the check after the next call cannot be met by the previous result.
    fs::remove(out);
    WriteImageWith(files / "Storage Card" / "Maps" / "lower.img", L"chartbay.cbx", "other");
    // A name that differs only in case is no match. That is not an error: the call returns and
    // simply leaves no output file, unlike a missing or unreadable image, which throws.
    transfer.ReceiveCbxFile(L"/Storage Card/Maps/lower.img", out.wstring(), stop);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_THROW(transfer.ReceiveCbxFile(L"/Storage Card/Maps/none.img", out.wstring(), stop),
                 dvx::MSTORFileNotFound_t);
    WriteFile(files / "bad.img", "not an image at all");
    EXPECT_THROW(transfer.ReceiveCbxFile(L"/bad.img", out.wstring(), stop), dvx::MSTORBadStream_t);
    // Whatever part the disk reader finds damaged, the image is a bad one.
    for (const ImageDamage_t damage : {ImageDamage_t::EntryMarkedAsFolder, ImageDamage_t::HeaderYear1900}) {
        // Written anew for each round, so the image carries one kind of damage at a time.
        WriteImageWith(files / "Storage Card" / "Maps" / "damaged.img", L"CHARTBAY.CBX", "user data");
        DamageImage(files / "Storage Card" / "Maps" / "damaged.img", damage);
        EXPECT_THROW(transfer.ReceiveCbxFile(L"/Storage Card/Maps/damaged.img", out.wstring(), stop),
                     dvx::MSTORBadStream_t)
            << static_cast<int>(damage);
        EXPECT_FALSE(fs::exists(out));
    }
}

// A damaged map set image on the handheld means no maps, whatever part of it
// the disk reader finds damaged, and the user data still comes: the whole
// receive through the device's own dialog, worker and transfer.
TEST_F(WMDTransfer, ADamagedMapSetImageMeansNoMapsAndTheUserDataStillComes) {
    // The device's Send and Receive run through a dialog, which needs the test application in
    // place.
    tui::test::EnsureApplication();
    // The GPX file and the map set lie under different roots, so each root gets its own figure.
    handheld.WriteFile("free", "/Storage Card\t100000000\n/Vorlix\t100000000\n");
    // Here the description lies on the handheld itself, because the device object reads it by its
    // device path.
    WriteFile(files / "Vorlix" / "VorlixDevice.XML",
              Document(2, Model() + Id("7") +
                              MassStorage(DataType("GPSData", File({"http://www.topografix.com/GPX/1/1",
                                                                    "/Vorlix/GPX", "Current"})) +
                                          DataType("SupplementalMaps",
                                                   File({"IMG", "/Storage Card/Vorlix", "gmapsupp", "img"})))));
    dvx::WindowsMobileDevice_t device(L"/Vorlix/VorlixDevice.XML", factory);
    wdb::Database_t source(L"WPT", 10);
    Fill(source, false);
    {
        User_t user(false);
        // One send puts the user data on the handheld; the receives in the loop below read that
        // same file back.
        device.Send(source, {1, 3, 4});
    }
    for (const fs::path& seed : DamagedImageSeeds()) {
        SCOPED_TRACE(seed.filename().string());
        fs::create_directories(files / "Storage Card" / "Vorlix");
        // The seed takes the place where the description says the map set is, replacing the seed
        // before it.
        fs::copy_file(seed, files / "Storage Card" / "Vorlix" / "gmapsupp.img", fs::copy_options::overwrite_existing);
        User_t user(false);
        const std::unique_ptr<wdb::Database_t> back(device.Receive({0, 1, 3, 4}));
        // Three waypoints, one route and one track: the full user data, although maps (type 0)
        // were asked for in the same receive.
        EXPECT_EQ(Counts(*back), "3/1/1");
        EXPECT_TRUE(back->GetMaps().empty());
        // The damaged image is passed over silently; the user is shown no message about it.
        EXPECT_TRUE(user.messages.empty());
    }
}

TEST_F(WMDTransfer, TheMapSetGoesToTheChosenLocation) {
    const auto description = Description();
    EXPECT_THROW(transfer.GetMapSetPath(*description, {L"IMG"}, 0), glo::Assert_t);
    dvx::WMDTransfer_t chosen(dvx::WindowsMobileLocation_t(L"/Storage Card/Vorlix/map.img", L"Storage Card",
                                                                 {}, 0),
                                    L"Trova Phone");
    // The chosen location's path is returned as it is, although this description lists no map data
    // type.
    EXPECT_EQ(chosen.GetMapSetPath(*description, {L"IMG"}, 0),
              L"/Storage Card/Vorlix/map.img");
    EXPECT_EQ(transfer.MakeDevicePath(L"/Vorlix/GPX/Current.gpx"), L"/Vorlix/GPX/Current.gpx");
    EXPECT_EQ(transfer.GetBasePath(), L"Trova Phone");
}

TEST(WindowsMobileMedia, OpensReadsAndRefusesByItsMode) {
    pdasim::ScopedPocketPc_t handheld;
    const fs::path files = handheld.GetFolder() / "files";
    // Opened for reading, the file must already exist; the writing mode further down creates it.
    EXPECT_THROW(dvx::WindowsMobileMedia_t(L"/none.img", true), ppd::FileNotFound_t);
    WriteFile(files / "map.img", "0123456789");
    dvx::WindowsMobileMedia_t reading(L"/map.img", true);
    EXPECT_EQ(reading.GetSize(), 10u);
    reading.Seek(4);
    char bytes[8] = {};
    // From offset 4 of 10 bytes only 6 remain, so a read of 8 returns 6 instead of failing.
    // Callers must use the returned count.
    EXPECT_EQ(reading.Read(bytes, 8), 6u);
    EXPECT_EQ(std::string(bytes, 6), "456789");
    EXPECT_TRUE(reading.IsReadOnly());
    EXPECT_EQ(reading.GetName(), L"/map.img");
    EXPECT_THROW(reading.Write("x", 1), glo::Assert_t);
    {
        dvx::WindowsMobileMedia_t writing(L"/new.img", false);
        // Seeking past the end of the new file is allowed: two bytes written at offset 2 make it 4
        // bytes long, and the gap reads back as zeros.
        writing.Seek(2);
        writing.Write("ab", 2);
        EXPECT_EQ(writing.GetSize(), 4u);
    }
    // The length is given because the text starts with null characters; without it the string
    // would end up empty. The file is read after the scope above has closed the writer.
    EXPECT_EQ(ReadFile(files / "new.img"), std::string("\0\0ab", 4));
}

}  // namespace
