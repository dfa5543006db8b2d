// The Palm layer over the simulated Palm desktop: loading the libraries,
// users and folders, card slots, the install queue, conduits and settings,
// and the damaged answers a library may give.
#include "PDASIM_ScopedFolder.h"
#include "PLM_Conduits.h"
#include "PLM_Exception.h"
#include "PLM_Libraries.h"
#include "PLM_PdaStatusFile.h"
#include "PLM_UserData.h"
#include "PLM_Utilities.h"
#include "XML_Exception.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Were it one, a handler for communications errors would also catch conduit check failures. The
// build stops if the base class changes that way.
static_assert(!std::is_base_of_v<glo::CommunicationsError_t, plm::ConError_t>,
              "a conduit check failure is no communications error");

// Each test starts with Ann as user 7 in folder AnnA and Bob as user 9 in BobB, on a simulated
// desktop of its own. Tests add users, slots and faults through desktop(), then call the plm
// functions and look at both the results and the simulated queues.
class PlmLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        desktop().AddUser({7, "Ann", "AnnA"});
        desktop().AddUser({9, "Bob", "BobB"});
    }
    pdasim::PalmDesktop_t& desktop() { return scope.Desktop(); }

    // Runs the call and returns the code of the plm::Error_t it throws. Other exception types pass
    // through and fail the test. A call that throws nothing records a failure before returning 0,
    // so an expected code of 0 cannot be met by a call that succeeded.
    template <typename Call_t>
    static std::int32_t CodeOf(Call_t call) {
        try {
            call();
        } catch (const plm::Error_t& error) {
            return error.GetCode();
        }
        ADD_FAILURE() << "no plm::Error_t";
        return 0;
    }

    // A second call with the same name overwrites the file and returns the same path. The stream
    // is a temporary, so the content is on disk before the path is returned.
    fs::path MakeFile(const std::string& name, const std::string& content) {
        const fs::path path = scope.GetPath() / name;
        std::ofstream(path) << content;
        return path;
    }

    pdasim::ScopedPalmDesktop_t scope;
};

TEST_F(PlmLibraries, MissingLibrariesMeanNoDesktop) {
    EXPECT_TRUE(plm::IsPalmDesktopInstalled());
    desktop().RemoveLibrary("InstAide.dll");
    EXPECT_FALSE(plm::IsPalmDesktopInstalled());
    EXPECT_THROW(plm::Libraries_t(), plm::InstaideMissing_t);
    // InstAide.dll is still gone here, yet the error names UserData: with both missing, UserData
    // is the one reported.
    desktop().RemoveLibrary("UserData.dll");
    EXPECT_THROW(plm::Libraries_t(), plm::UserDataMissing_t);
    // The next failures are to come from the conduit manager alone, so the removed libraries are
    // put back first.
    desktop().Install();

    // The conduit manager cannot name its folder.
    desktop().SetFault("condmgr.90", "-3");
    EXPECT_FALSE(plm::IsPalmDesktopInstalled());
    EXPECT_THROW(plm::Libraries_t(), plm::PalmMissing_t);
    // A folder name without its closing zero counts as no desktop, just like a failed call.
    desktop().SetFault("condmgr.90", "unterminated");
    EXPECT_THROW(plm::Libraries_t(), plm::PalmMissing_t);
    desktop().SetFault("condmgr.90", "");
    desktop().RemoveLibrary("CondMgr.dll");
    EXPECT_THROW(plm::Libraries_t(), plm::PalmMissing_t);

    // With no desktop set at all, GetUsers still answers with an empty map instead of throwing.
    plm::SetDesktop(nullptr);
    EXPECT_FALSE(plm::IsPalmDesktopInstalled());
    EXPECT_TRUE(plm::GetUsers().empty());
}

TEST_F(PlmLibraries, UsersAndFolders) {
    // Held for the whole test, as GetUsers needs libraries held by its caller.
    const plm::Libraries_t libraries;
    desktop().AddUser({11, "Cid", "CidC"});
    desktop().AddUser({12, "Dee", "DeeD"});
    desktop().AddUser({13, "Ann", "Ann2"});
    // Index 1 has no id, Cid no readable name, Dee's name lacks its zero.
    desktop().SetFault("userdata.102.1", "-5");
    desktop().SetFault("userdata.103.11", "-6");
    desktop().SetFault("userdata.103.12", "unterminated");
    // Of the five users only the two named Ann can be read: index 1 is Bob, the second one added.
    // Both Anns share one key, and 13 comes after 7, so 13 stays.
    EXPECT_EQ(plm::GetUsers(), (std::map<std::wstring, std::uint32_t>{{L"Ann", 13}}));

    // Names are read whole, by characters: 20 of them in up to 4 bytes each.
    desktop().SetFault("userdata.102.1", "");
    desktop().AddUser({14, "J\u00fcrgen M\u00fcller-Sch\u00e4fe", "JM"});
    // U+1D11E takes four bytes in UTF-8, so the name is 20 * 4 = 80 bytes long; a buffer sized for
    // 20 bytes would cut it.
    std::string widest;
    for (int i = 0; i < 20; ++i) {
        widest += "\U0001D11E";
    }
    desktop().AddUser({15, widest, "Wide"});
    const std::map<std::wstring, std::uint32_t> users = plm::GetUsers();
    EXPECT_EQ(users.at(L"J\u00fcrgen M\u00fcller-Sch\u00e4fe"), 14u);
    EXPECT_EQ(users.at(std::wstring(20, L'\U0001D11E')), 15u);
    EXPECT_EQ(plm::GetUserId(L"J\u00fcrgen M\u00fcller-Sch\u00e4fe"), 14u);

    EXPECT_EQ(plm::GetUserId(L"Bob"), 9u);
    EXPECT_EQ(CodeOf([] { plm::GetUserId(L"Nobody"); }), -2);
    const std::wstring root = plm::GetHotSyncRootFolder();
    // The root already ends in a separator, which is why the user folder below is the plain sum of
    // root and subfolder.
    EXPECT_EQ(root, desktop().GetHotSyncRoot().wstring() + L"/");
    // No separator of its own between the root and the subfolder.
    EXPECT_EQ(plm::GetUserFolder(9), root + L"BobB");
    desktop().SetFault("userdata.104.9", "-8");
    EXPECT_EQ(CodeOf([] { plm::GetUserFolder(9); }), -8);
    // For the root folder a result of 0 is the failure, unlike the slot calls, where 0 is a
    // success. The error carries that 0 as its code.
    desktop().SetFault("userdata.105", "0");
    EXPECT_EQ(CodeOf([] { plm::GetHotSyncRootFolder(); }), 0);
}

TEST_F(PlmLibraries, CardSlots) {
    const plm::Libraries_t libraries;
    // None reported: -529 with a count of 0, or 0 with a count of 0.
    EXPECT_TRUE(plm::GetUserSlots(L"Ann").empty());
    // Moves from the first form of "no slots" to the second, a successful call with a count of 0.
    // A lookup by name then has nothing to match and throws.
    desktop().SetSlots(7, std::vector<pdasim::PalmSlot_t>());
    EXPECT_TRUE(plm::GetUserSlots(L"Ann").empty());
    EXPECT_THROW(plm::GetSlotByName(7, L"SD"), plm::Exception_t);

    const std::string longName(300, 'L');
    // Slots 1 and 5 share a name to show that the later one wins, slots 2 and 3 are of the kinds
    // left out of the list, and slot 4 has a name of 300 characters to show that long names are
    // not cut.
    desktop().SetSlots(7, std::vector<pdasim::PalmSlot_t>{{1, "sdig", "Card"},
                                                           {2, "pose", "Emulator"},
                                                           {3, "pnps", "Internal"},
                                                           {4, "mmcd", longName},
                                                           {5, "sdig", "Card"}});
    const std::map<std::wstring, std::uint32_t> expected{{L"Card", 5}, {std::wstring(300, L'L'), 4}};
    EXPECT_EQ(plm::GetUserSlots(L"Ann"), expected);
    // The names come in sorted order, without the duplicate.
    EXPECT_EQ(plm::GetUserStorageLocations(L"Ann"), (std::vector<std::wstring>{L"Card", std::wstring(300, L'L')}));
    EXPECT_EQ(plm::GetSlotByName(7, L"Card"), 5u);
    // The lookup by name does not filter: the emulator slot is found here although GetUserSlots
    // leaves it out.
    EXPECT_EQ(plm::GetSlotByName(7, L"Emulator"), 2u);
    // Case counts in slot names.
    EXPECT_THROW(plm::GetSlotByName(7, L"card"), plm::Exception_t);

    // A count failure other than "no slot", and damaged names.
    desktop().SetFault("userdata.150.7", "-529");
    // The same -529 that GetUserSlots takes as an empty list is an error for GetSlotByName.
    EXPECT_EQ(CodeOf([] { plm::GetSlotByName(7, L"Card"); }), -529);
    desktop().SetFault("userdata.150.7", "-17");
    EXPECT_EQ(CodeOf([] { plm::GetUserSlots(L"Ann"); }), -17);
    desktop().SetFault("userdata.150.7", "");
    // An absurd name length reported by the library is refused with -504, the same code as for a
    // name without its zero.
    desktop().SetFault("userdata.154.1", "size:100000");
    EXPECT_EQ(CodeOf([] { plm::GetUserSlots(L"Ann"); }), -504);
    desktop().SetFault("userdata.154.1", "unterminated");
    EXPECT_EQ(CodeOf([] { plm::GetUserSlots(L"Ann"); }), -504);
}

TEST_F(PlmLibraries, InstallQueue) {
    const plm::Libraries_t libraries;
    desktop().SetSlots(7, std::vector<pdasim::PalmSlot_t>{{1, "sdig", "Card"}});
    const fs::path first = MakeFile("MAPS.PDB", "first");
    plm::QueueInstall(L"Ann", first.wstring());
    plm::QueueSlotInstall(7, 1, first.wstring());
    // The same name again replaces what waits.
    const fs::path second = MakeFile("MAPS.PDB", "second");
    plm::QueueInstall(L"Ann", second.wstring());
    plm::QueueSlotInstall(7, 1, second.wstring());
    // One entry after two installs: the repeat neither fails nor adds a second one, in the main
    // queue as in that of the slot.
    EXPECT_EQ(desktop().GetQueue("AnnA"), std::vector<std::string>{"MAPS.PDB"});
    EXPECT_EQ(desktop().GetSlotQueue("AnnA", 1), std::vector<std::string>{"MAPS.PDB"});
    std::string content;
    // Read from the queue folder of the user and not from the source, so this proves that the copy
    // itself was replaced.
    std::ifstream queued(desktop().GetHotSyncRoot() / "AnnA" / "Install" / "MAPS.PDB");
    std::getline(queued, content);
    EXPECT_EQ(content, "second");

    // One retry only: a queue that keeps answering -512 fails with it, and
    // the file that waited stays queued.
    desktop().SetFault("instaide.103", "-512");
    EXPECT_EQ(CodeOf([&] { plm::QueueInstall(L"Ann", second.wstring()); }), -512);
    EXPECT_EQ(desktop().GetQueue("AnnA"), std::vector<std::string>{"MAPS.PDB"});
    // Codes other than -512 reach the caller unchanged, and the same holds for the slot queue
    // below.
    desktop().SetFault("instaide.103", "-523");
    EXPECT_EQ(CodeOf([&] { plm::QueueInstall(L"Ann", second.wstring()); }), -523);
    desktop().SetFault("instaide.119", "-9");
    EXPECT_EQ(CodeOf([&] { plm::QueueSlotInstall(7, 1, second.wstring()); }), -9);
}

// A send killed in the middle of its queue copy leaves nothing queued: the
// part it wrote is never listed as waiting for the HotSync.
TEST_F(PlmLibraries, ACopyCutShortIsNeverQueued) {
    // The source is a named pipe, so the copy can be stopped at a known point: the reader gets
    // four bytes and then waits, as the writing end stays open.
    const fs::path source = scope.GetPath() / "MAPS.PDB";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    fs::create_directories(desktop().GetHotSyncRoot() / "AnnA" / "Install");
    const pid_t sender = ::fork();
    // The child leaves through _exit, which skips destructors and exit handlers; a normal return
    // would run the rest of the test and the clean-up of the shared folder a second time.
    if (sender == 0) {
        desktop().InstAideQueue("Ann", source.c_str());  // reads until killed
        ::_exit(0);
    }
    ASSERT_GT(sender, 0);
    // Opening the writing end waits until the child has opened the pipe for reading, so the write
    // below has a reader.
    const int feed = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "part", 4), 4);
    // Killed once the part is written down, before the rest comes.
    const auto partWritten = [&] {
        // Looks for a regular file of four bytes, the length of "part", anywhere below the HotSync
        // root, so the place of the unfinished copy is not assumed. The error code keeps a file
        // that vanishes during the queries from throwing.
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(desktop().GetHotSyncRoot(), ignored)) {
            if (entry.is_regular_file(ignored) && entry.file_size(ignored) == 4) {
                return true;
            }
        }
        return false;
    };
    // Polls every millisecond, up to 5000 times, so a copy that never writes its part ends in a
    // failed check after some five seconds and not in an endless wait.
    for (int wait = 0; wait < 5000 && !partWritten(); ++wait) {
        ::usleep(1000);
    }
    EXPECT_TRUE(partWritten());
    ::kill(sender, SIGKILL);
    ::waitpid(sender, nullptr, 0);
    ::close(feed);
    // The part exists on disk, as checked above, but must not appear in the queue.
    EXPECT_EQ(desktop().GetQueue("AnnA"), std::vector<std::string>{});

    // The killed copy's part goes with the next copy into the queue; a copy
    // still being written (its file held) stays.
    const fs::path staging = desktop().GetHotSyncRoot() / "AnnA" / "Install" / ".staging";
    const fs::path live = staging / "queue-live";
    std::ofstream(live) << "live";
    // An flock belongs to the open file and not to the process, so this lock also holds against
    // another open of the same file within this process. The lock of a killed process is released
    // by the system, which is how a dead part can be told from a live one.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The pipe has to go first: opening it for writing would wait for a reader that no longer
    // exists.
    fs::remove(source);
    std::ofstream(source) << "whole";
    EXPECT_EQ(desktop().InstAideQueue("Ann", source.c_str()), 0);
    EXPECT_EQ(desktop().GetQueue("AnnA"), std::vector<std::string>{"MAPS.PDB"});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(staging)) {
        left.push_back(entry.path().filename().string());
    }
    // The part of the killed copy and the working file of the finished one are both gone; only the
    // locked file remains.
    EXPECT_EQ(left, std::vector<std::string>{"queue-live"});
    ::close(held);
}

TEST_F(PlmLibraries, ConduitsSettingsAndStatusPath) {
    const plm::Libraries_t libraries;
    desktop().RegisterConduit(plm::TrackConduitCreator, "Track", "track.dat");
    desktop().RegisterConduit(plm::PdaStatusConduitCreator, "iStatus", "PdaStatus.xml");
    EXPECT_TRUE(plm::IsConduitInstalled("TTRK"));
    EXPECT_FALSE(plm::IsConduitInstalled("TFLT"));
    // Expects ConError_t itself, where CodeOf would accept any plm::Error_t.
    try {
        plm::Conduit_t conduit("rgnL");
        ADD_FAILURE() << "no conduit";
    } catch (const plm::ConError_t& error) {
        EXPECT_EQ(error.GetCode(), -3);
    }

    plm::Settings_t& settings = plm::GetUserSettings(L"Ann");
    // The same user must give the same object, not an equal copy, so the addresses are compared.
    EXPECT_EQ(&settings, &plm::GetUserSettings(L"Ann"));
    EXPECT_EQ(settings.GetUserId(), 7u);
    EXPECT_EQ(plm::GetTrackConduitFileName(L"Ann"), L"");
    // Set after the settings object was first used, so the new name must be seen without asking
    // for the user settings again.
    desktop().SetSetting(7, "TrackConduit", "FileName", "Tracks.dat");
    EXPECT_EQ(plm::GetTrackConduitFileName(L"Ann"), L"Tracks.dat");
    EXPECT_THROW(plm::GetUserSettings(L"Nobody"), plm::Error_t);

    // The path is computed without the disk; only reading finds no file.
    const std::wstring path = plm::GetPdaStatusPath(9);
    // The folder iStatus and the file name PdaStatus.xml are those the conduit was registered with
    // above.
    EXPECT_EQ(path, plm::GetUserFolder(9) + L"/iStatus/PdaStatus.xml");
    // Creating the object works without a file, but an unknown user already fails here and not
    // only in Read.
    plm::PdaStatusFile_t file(plm::ForUser, L"Bob");
    EXPECT_EQ(file.GetPath(), path);
    EXPECT_THROW(file.Read(), xml::Exception_t);
    EXPECT_THROW(plm::PdaStatusFile_t(plm::ForUser, L"Nobody"), plm::Error_t);
    desktop().RegisterConduit(plm::XferRegionConduitCreator, "RegionXfer", "");
    EXPECT_EQ(plm::GetConduitFolder(plm::XferRegionConduitCreator), L"RegionXfer");
    EXPECT_EQ(CodeOf([] { plm::GetConduitFolder(plm::FlightBookCreator); }), -3);
    // A conduit manager failure reaches the caller of GetPdaStatusPath with its own code, even
    // though the conduit is registered.
    desktop().SetFault("condmgr.62", "-4");
    EXPECT_EQ(CodeOf([] { plm::GetPdaStatusPath(9); }), -4);
}

}  // namespace
