// A map set image sent to a NAND card in the simulated programmer and read
// back, over an installed family (DVX_CatalogueFamily.h).

#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DVX_CatalogueFamily.h"
#include "DVX_CreateMapImage.h"
#include "DVX_DcpXferThread.h"
#include "DVX_StorageSamples.h"
#include "IOD_Waypoint.h"
#include "ERR_FatalDialogRef.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "THR_Progress.h"
#include "TUI_RecordingProgressDlg.h"
#include "USB_NandFixture.h"
#include "WDB_Database.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace nandtest;
namespace family = dvx::test::catalogue;
using dvx::test::kMayBeIncomplete;
using dvx::test::kNothingChanged;

class CardMapSet : public NandCardTest {
protected:
    static void SetUpTestSuite() {
        static const bool made = (family::MakeCatalogue(), true);
        (void)made;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }

    CardMapSet() {
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }
    void SetUp() override { Create("--chip 98:73"); }

    // The worker's run; stopWhen, when given, is asked about each new line
    // of the programmer's trace, and a true presses the dialog's Abort.
    void Run(int direction, const std::shared_ptr<wdb::Database_t>& database, const dvx::DataTypes_t& kinds,
             const std::function<bool(const std::string&)>& stopWhen = {}) {
        auto params = std::make_shared<dvx::DcpXferParams_t>();
        params->devicePath = kPath;
        params->database = database;
        params->direction = direction;
        params->kinds = kinds;
        worker = std::make_unique<thr::UIThread_t>(&dvx::DcpXferThreadEntry, loop.GetWindow(), dio::CallMessage,
                                                   params);
        std::atomic<bool> done{false};
        std::thread watcher;
        if (stopWhen) {
            auto stop = std::make_shared<win::Event_t>(worker->GetContext().GetStopEvent().Duplicate());
            watcher = std::thread([this, &done, &stopWhen, stop] { WatchTrace(done, stopWhen, *stop); });
        }
        loop.RunUntil(worker->GetHandle());
        done = true;
        if (watcher.joinable()) {
            watcher.join();
        }
        worker.reset();
    }
    void WatchTrace(const std::atomic<bool>& done, const std::function<bool(const std::string&)>& stopWhen,
                    win::Event_t& stop) {
        const fs::path file = m_folder.GetPath() / (std::string(kName) + ".trace");
        std::ifstream trace;
        std::string pending;
        while (!done) {
            if (!trace.is_open()) {
                trace.open(file);  // the first request makes the file
            }
            std::string line;
            if (!std::getline(trace, line) || trace.eof()) {
                pending += line;  // a line not yet written to its end
                trace.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            line = pending + line;
            pending.clear();
            if (line.find(" -> ") != std::string::npos && stopWhen(Event(line))) {
                stop.Set();
                return;
            }
        }
    }
    // The map "One", with the waypoint "HOME" when asked.
    static std::shared_ptr<wdb::Database_t> Selection(bool home) {
        auto selection = std::make_shared<wdb::Database_t>(L"WPT", 10);
        selection->InsertMap(wdb::Map_t(1, L"One", family::kProduct, L"Coast Charts", L""));
        if (home) {
            selection->InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
        }
        return selection;
    }
    // Sends the map and the waypoint, reads both back; the card's requests
    // of the send.
    Lines SendAndReadBack() {
        Run(0, Selection(true), {0, 1});
        EXPECT_TRUE(box.GetAsked().empty());
        EXPECT_TRUE(reports->Get().empty());
        EXPECT_TRUE(Saw(L"ShowComplete"));
        const Lines events = Events();
        auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
        Run(1, back, {0, 1});
        EXPECT_TRUE(box.GetAsked().empty());
        EXPECT_EQ(back->GetMaps().size(), 1u);
        EXPECT_TRUE(back->GetMaps().empty() || back->GetMaps().begin()->GetName() == L"One");
        EXPECT_TRUE(back->HasWaypoint(L"HOME"));
        return events;
    }
    bool Saw(const std::wstring& call) const {
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    tui::ProgressDlgRef_t dialogRef{&dialog};
    tui::MessageBoxRef_t boxRef{&box};
    err::FatalDialogRef_t fatalRef{&fatal};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
    std::unique_ptr<thr::UIThread_t> worker;
};

// The image is erased, written and verified onto the card; the user data
// then goes into the image's own user-data partition; both come back.
TEST_F(CardMapSet, MapsAndUserDataGoOntoTheCardAndComeBack) {
    const Lines events = SendAndReadBack();
    // The whole card once, block 0 with its table kept apart from the rest.
    EXPECT_EQ(Count(events, "erase 0 0x4000 1023"), 1u);
    EXPECT_GE(Count(events, "erase 0 0x0 1"), 1u);
    EXPECT_FALSE(Only(events, "write").empty());
}

// On a card with bad blocks whose table also reserves bytes at its end, the
// image and the user-data partition behind it reach the card's short last
// block; both come back.
TEST_F(CardMapSet, MapsAndUserDataOnACardWithBadBlocksAndAShortLastBlock) {
    Create("--chip 98:73 --bad-blocks 5,9,1000");
    ReserveTableBytes({5, 9, 1000}, 3);
    SendAndReadBack();
}

// The independent check of a send: the card's data bytes, dumped by the
// simulator's tool, equal the image built for the card but for the table's
// pages in block 0, which the card keeps; the user data sent afterwards comes
// back through a medium of its own.
TEST_F(CardMapSet, TheCardHoldsTheImageByteForByteButForItsTable) {
    auto selection = Selection(false);
    const fs::path scratch = fs::temp_directory_path() / "independent-check";
    fs::create_directories(scratch);
    // The image carries the time it was built: a reference is built before
    // the send and after it, and the bytes in which the two differ (the time
    // stamps, the same on the card as in either where both agree) are left out
    // of the comparison.
    const auto build = [&](const fs::path& path) {
        struct NoPhases_t : dvx::MapImagePhaseChangeIntf_t {
            void BeginIndexPhase() override {}
            void BeginTrafficPhase() override {}
            void BeginImagePhase() override {}
        } phases;
        thr::Progress_t progress(0);
        const win::Event_t never(true, false);
        dvx::CreateMapImage(box, progress, never, phases, win::WidePath(path), *selection, L"USB Data Card Programmer",
                            glo::Optional_t<std::uint64_t>(16u << 20), true, false);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const fs::path image = scratch / "built.img";
    const std::string before = build(image);
    Run(0, selection, {0});
    ASSERT_TRUE(Saw(L"ShowComplete"));
    const std::string after = build(scratch / "after.img");
    ASSERT_EQ(before.size(), after.size());
    std::set<std::uint64_t> stamped;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            stamped.insert(i);
        }
    }
    EXPECT_LE(stamped.size(), 64u);
    const std::uintmax_t size = fs::file_size(image);
    ASSERT_GT(size, 1024u);

    const fs::path dump = scratch / "card.bin";
    ASSERT_EQ(Tool("dump " + std::string(kName) + " '" + dump.string() + "' --length " + std::to_string(size)), 0);
    const fs::path differences = scratch / "cmp.txt";
    const std::string command = "cmp -l '" + image.string() + "' '" + dump.string() + "' > '" + differences.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << command;
    std::ifstream listing(differences);
    unsigned count = 0;
    for (std::uint64_t offset = 0; listing >> offset;) {
        std::string ours, card;
        listing >> ours >> card;
        ++count;
        // cmp counts from 1; the table lies in bytes 512 to 1023.
        EXPECT_TRUE((offset > 512 && offset <= 1024) || stamped.count(offset - 1) != 0)
            << "byte " << offset - 1 << " differs";
    }
    EXPECT_LE(count, 512u);

    auto waypoints = std::make_shared<wdb::Database_t>(L"WPT", 10);
    waypoints->InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    Run(0, waypoints, {1});
    ASSERT_TRUE(box.GetAsked().empty());
    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, back, {0, 1});
    EXPECT_TRUE(back->HasWaypoint(L"HOME"));
    EXPECT_EQ(back->GetMaps().size(), 1u);
}

// A block that does not keep what is written (bad, but missing from the
// card's table) still holds older data: the written image does not compare
// equal, which is told - with the user data asked for too, that the card's
// user data may be incomplete - and the transfer fails.
TEST_F(CardMapSet, AnImageThatDoesNotVerifyIsTold) {
    // A 2 MB card of 4 KB blocks, so that the small image reaches block 3.
    Create("--chip 98:EA");
    constexpr std::uint32_t block = 4096;
    {
        auto card = Open();
        const std::vector<std::uint8_t> old(block, 0x5A);
        thr::Progress_t progress(block);
        card->WriteAt(3 * block, old.data(), block, progress);
    }
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.badBlocks = {3}; });
    auto selection = Selection(false);
    Run(0, selection, {0, 1});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The map set on the card could not be verified.\nThe card may be defective.\n\n" +
                                          kMayBeIncomplete);
    EXPECT_EQ(box.GetAsked()[0].type, 0x30u);
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
}

// The programmer gone in the middle of the erase or of the write: not found
// is told, an aborted request is not (a stop gives it too), and the stop of
// the dialog in the erase ends quietly. None ends as a success. (The image
// is written in two requests, too quickly for a stop to be sure to land in
// the write; the aborted write stands for it.)
struct Interrupted_t {
    const char* name;
    std::function<void(devsim::ProgrammerEntry_t&)> fault;
    std::function<bool(const std::string&)> stopWhen;
    std::wstring told;  // empty: nothing, and the dialog stays for its Abort
};

class CardInterrupted : public CardMapSet, public ::testing::WithParamInterface<Interrupted_t> {};

TEST_P(CardInterrupted, TheTransferEndsWithoutSuccess) {
    if (GetParam().fault) {
        Edit(GetParam().fault);
    }
    auto selection = Selection(false);
    Run(0, selection, {0}, GetParam().stopWhen);
    std::vector<std::wstring> told;
    for (const auto& asked : box.GetAsked()) {
        told.push_back(asked.text);
    }
    EXPECT_EQ(told, GetParam().told.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{GetParam().told});
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_EQ(Saw(L"Close"), !GetParam().told.empty());
    // Nothing was read back for a verify: the run ended before it.
    const Lines events = Events();
    const auto written = std::find_if(events.begin(), events.end(),
                                      [](const std::string& e) { return e.rfind("write 0 0x0", 0) == 0; });
    EXPECT_TRUE(written == events.end() || Only(Lines(written, events.end()), "read").empty());
}

const std::wstring kNotFound = L"The USB device could not be found.\nPlease connect the device and try again.";

// The erase of the card's 1023 blocks after block 0 reads a status per
// block: long enough for the stop to land in it.
bool InTheErase(const std::string& event) { return event == "erase 0 0x4000 1023"; }

INSTANTIATE_TEST_SUITE_P(
    EraseAndWrite, CardInterrupted,
    ::testing::Values(
        Interrupted_t{"GoneInTheErase",
                      [](devsim::ProgrammerEntry_t& e) {
                          e.faults.refused = {"0x85"};
                          e.faults.error = win::ErrorFileNotFound;
                      },
                      {}, kNotFound},
        Interrupted_t{"AbortedInTheErase",
                      [](devsim::ProgrammerEntry_t& e) {
                          e.faults.refused = {"0x85"};
                          e.faults.error = win::ErrorOperationAborted;
                      },
                      {}, L""},
        Interrupted_t{"GoneInTheWrite",
                      [](devsim::ProgrammerEntry_t& e) {
                          e.faults.pullCardAfter = 8192;
                          e.faults.error = win::ErrorFileNotFound;
                      },
                      {}, kNotFound},
        Interrupted_t{"AbortedInTheWrite",
                      [](devsim::ProgrammerEntry_t& e) {
                          e.faults.pullCardAfter = 8192;
                          e.faults.error = win::ErrorOperationAborted;
                      },
                      {}, L""},
        Interrupted_t{"StoppedInTheErase", {}, &InTheErase, L""}),
    [](const ::testing::TestParamInfo<Interrupted_t>& info) { return std::string(info.param.name); });

// A page that reads damaged fails the send with the card's message, and the
// dialog closes.
TEST_F(CardMapSet, ADamagedPageFailsTheSend) {
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.faults.flips = {{2, 3, 0}}; });
    auto selection = Selection(false);
    Run(0, selection, {0});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"The card cannot be read.\nPlease try re-writing it.");
    EXPECT_EQ(box.GetAsked()[0].type, 0x30u);
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
}

// Maps with user data that will not fit beside them in the new image: the
// whole send is refused before the card is erased, and the old data - the
// map, HOME and a track log of 100,000 points - stays byte for byte.
TEST_F(CardMapSet, UserDataThatDoesNotFitBesideNewMapsLeavesTheCardAsItWas) {
    Create("--chip 98:E5");  // 4 MB
    const wdb::Track_t track = dvx::test::LongTrack(100000);
    auto old = Selection(true);
    old->InsertTrack(wdb::TrackId_t(L"Long"), track);
    Run(0, old, {0, 1, 4});
    ASSERT_TRUE(Saw(L"ShowComplete"));
    Events();
    const std::size_t rawSize = (std::size_t{4} << 20) / 512 * kRawPage;
    const Bytes before = Raw(0, rawSize);

    auto more = Selection(true);
    more->InsertTrack(wdb::TrackId_t(L"Long"), track);
    more->InsertTrack(wdb::TrackId_t(L"More"), track);
    Run(0, more, {0, 1, 4});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, kNothingChanged);
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_TRUE(Only(Events(), "erase").empty());
    // Every byte as it was, the track log's among them.
    EXPECT_TRUE(Raw(0, rawSize) == before);

    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, back, {0, 1});
    EXPECT_EQ(back->GetMaps().size(), 1u);
    EXPECT_TRUE(back->HasWaypoint(L"HOME"));
    EXPECT_EQ(box.GetAsked().size(), 1u);
    EXPECT_TRUE(reports->Get().empty());
}

// Maps sent with user data erase the card's old user data: a send that
// fails from the erase on says so, a pull the programmer reports as
// aborted included, and the dialog closes.
TEST_F(CardMapSet, MapsWithUserDataThatFailSayTheUserDataMayBeIncomplete) {
    Run(0, Selection(true), {0, 1});
    ASSERT_TRUE(Saw(L"ShowComplete"));
    Edit([](devsim::ProgrammerEntry_t& entry) {
        entry.faults.pullCardAfter = 8192;
        entry.faults.error = win::ErrorOperationAborted;
    });
    Run(0, Selection(true), {0, 1});
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, kMayBeIncomplete);
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_TRUE(reports->Get().empty());
}

}  // namespace
