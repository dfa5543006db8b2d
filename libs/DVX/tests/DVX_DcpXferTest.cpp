// The data card programmer's transfer worker as its dialog starts it, over a
// NAND card in the simulated programmer, with its calls served by recording
// stand-ins of the dialog, the message box and the fatal-error dialog.

#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "DSK_Partition.h"
#include "DVX_DcpMedia.h"
#include "DVX_DcpXferThread.h"
#include "DVX_CbxImage.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_FullFolder.h"
#include "DVX_StorageSamples.h"
#include "ERR_FatalDialogRef.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "USB_NandFixture.h"
#include "USB_OtherTransfer.h"
#include "WDB_Database.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace nandtest;

using dvx::test::Counts;
using dvx::test::Fill;
using dvx::test::kMayBeIncomplete;
using dvx::test::kNothingChanged;
using dvx::test::LongTrack;

class DcpXferTest : public NandCardTest {
protected:
    DcpXferTest() {
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }
    void SetUp() override { Create("--chip 98:73 --bad-blocks 5,9"); }

    void Run(int direction, const dvx::DataTypes_t& kinds) {
        auto params = std::make_shared<dvx::DcpXferParams_t>();
        params->devicePath = kPath;
        params->database = database;
        params->direction = direction;
        params->kinds = kinds;
        worker = std::make_unique<thr::UIThread_t>(&dvx::DcpXferThreadEntry, loop.GetWindow(), dio::CallMessage,
                                                   params);
        loop.RunUntil(worker->GetHandle());
        worker.reset();
    }
    bool Saw(const std::wstring& call) const {
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::vector<std::wstring> Asked() const {
        std::vector<std::wstring> texts;
        for (const auto& box : box.GetAsked()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    std::shared_ptr<wdb::Database_t> database = std::make_shared<wdb::Database_t>(L"WPT", 10);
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

    // A disk image on the card of that size with one empty user-data
    // partition; with size 0, one of the card's size without partitions.
    void MakeContainer(std::uint32_t size) {
        win::Event_t never(true, false);
        auto* typed = new dvx::DcpMedia_t(kPath, never, false);
        const dsk::MediaPtr_t media(typed);
        if (size == 0) {
            dvx::test::PutImageWithoutPartitions(media, media->GetSize());
        } else {
            const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 32, dsk::Geometry_t(size), false));
            disk->CreatePartition(L"USERDATA", dsk::PartitionSize_t(disk->GetFreeSectors()), true)->Format();
            disk->Flush();
        }
        typed->Flush();
    }
};

TEST_F(DcpXferTest, UserDataGoesIntoANewImageOnABlankCardAndComesBack) {
    Fill(*database, false);
    Run(0, {1, 3, 4});
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_TRUE(Saw(L"ShowComplete"));
    EXPECT_FALSE(Saw(L"Close"));

    // The card holds an image a fresh medium opens.
    {
        win::Event_t never(true, false);
        const dsk::MediaPtr_t media(new dvx::DcpMedia_t(kPath, never, true));
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8));
        EXPECT_FALSE(disk->IsPreProgrammed());
    }

    auto back = std::make_shared<wdb::Database_t>(L"WPT", 10);
    back->InsertWaypoint(wdb::WaypointId_t(L"Stale"), dvx::test::At(1, 1));
    database = back;
    Run(1, {1, 3, 4});
    EXPECT_EQ(Counts(*database), "3/1/1");
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(reports->Get().empty());
}


// One transfer per programmer: a send or a receive begun while another
// transfer holds the programmer (another program's, another thread's) is
// told that it is in use and sends the programmer nothing - the card stays
// as it was, byte for byte, and a receive brings nothing back. Once the
// other has let go, the card gives its data back.
TEST_F(DcpXferTest, ATransferWhileAnotherHoldsTheProgrammerIsToldItIsInUse) {
    Fill(*database, false);
    Run(0, {1, 3, 4});
    const fs::path cardFile = devsim::CardFilePath(devsim::EntryPath(kName));
    const auto readCard = [&] {
        std::ifstream in(cardFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string card = readCard();
    const std::wstring inUse =
        L"The card programmer is in use by another transfer. Please wait until that transfer has finished, then "
        L"try again.";
    for (const bool process : {true, false}) {
        SCOPED_TRACE(process ? "held by another program" : "held by another thread");
        const usbtest::OtherTransfer_t other(kPath, process);
        ASSERT_TRUE(other.IsHolding());
        for (const int direction : {0, 1}) {
            SCOPED_TRACE(direction == 0 ? "send" : "receive");
            database = std::make_shared<wdb::Database_t>(L"WPT", 10);
            if (direction == 0) {
                Fill(*database, false);
            }
            const std::size_t before = box.GetAsked().size();
            Run(direction, {1, 3, 4});
            ASSERT_EQ(box.GetAsked().size(), before + 1);
            EXPECT_EQ(box.GetAsked().back().text, inUse);
            EXPECT_TRUE(reports->Get().empty());
            EXPECT_EQ(dialog.GetCalls().back(), L"Close");
            EXPECT_TRUE(readCard() == card);
            if (direction == 1) {
                EXPECT_EQ(Counts(*database), "0/0/0");
            }
        }
    }
    database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, {1, 3, 4});
    EXPECT_EQ(Counts(*database), "3/1/1");
}
// A link put where the programmer's hold file goes is nobody's hold: the
// transfer is told what stands there and whose it is, not that another
// transfer holds the programmer, and the card stays as it was.
TEST_F(DcpXferTest, ALinkInThePlaceOfTheHoldFileIsToldWithWhatItIsAndWhose) {
    const fs::path link = devsim::EntryPath(kName).string() + ".lock";
    ASSERT_EQ(::symlink("/etc/passwd", link.c_str()), 0);
    Fill(*database, false);
    Run(0, {1, 3, 4});
    EXPECT_EQ(Asked(), std::vector<std::wstring>{
                           L"The card programmer cannot be reserved for this transfer: in the place of its hold file " +
                           link.wstring() +
                           L" stands a symbolic link of the user " + testsupport::UserWords(::geteuid()) +
                           L", which no transfer can hold.\nPlease ask "
                           L"that user or the administrator to remove it, then try again."});
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    ::unlink(link.c_str());
}

// The completion is told while the programmer is still held: another
// program that tries the programmer then is told that it is in use, so no
// transfer runs whole between a send's last request and its completion.
TEST_F(DcpXferTest, TheCompletionIsToldWhileTheProgrammerIsStillHeld) {
    for (const int direction : {0, 1}) {
        SCOPED_TRACE(direction == 0 ? "send" : "receive");
        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        Fill(*database, false);
        std::optional<bool> otherHeld;
        dialog.onComplete = [&] { otherHeld = usbtest::OtherTransfer_t(kPath, true).IsHolding(); };
        Run(direction, {1, 3, 4});
        dialog.onComplete = nullptr;
        EXPECT_TRUE(Asked().empty());
        ASSERT_TRUE(otherHeld.has_value());
        EXPECT_FALSE(*otherHeld);
    }
}

TEST_F(DcpXferTest, ACardWithoutAnImageHasNoDataOnIt) {
    Run(1, {0, 1});
    EXPECT_EQ(Asked(), std::vector<std::wstring>{L"The Vorlix Storage Card has no data on it."});
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_FALSE(Saw(L"ShowComplete"));
}

TEST_F(DcpXferTest, AnImageWithoutWhatWasAskedNamesTheKinds) {
    Run(0, {1});  // an image with an empty user-data partition
    ASSERT_TRUE(Asked().empty());
    Run(1, {0, 1});
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0], L"The selected device has no maps or waypoints on it.");
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
}

TEST_F(DcpXferTest, NoCardInTheProgrammerIsToldAndTheDialogCloses) {
    Edit([](devsim::ProgrammerEntry_t& entry) { entry.card.inserted = false; });
    Fill(*database, false);
    Run(0, {1});
    EXPECT_EQ(Asked(), std::vector<std::wstring>{
                           L"There is no data card in the programmer.\nPlease insert a card and try again."});
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
}

// The card leaves while the blocks are written back, and the programmer
// reports it by the code its driver gives: refused, gone from the bus (2), or
// the request aborted (995), which the stop of the dialog also gives. None of
// them is a success, each says that the card's user data may be incomplete,
// and the dialog closes.
struct Pulled_t {
    std::optional<std::uint32_t> code;
    std::wstring told;
};

class DcpPulledTest : public DcpXferTest, public ::testing::WithParamInterface<Pulled_t> {};

TEST_P(DcpPulledTest, ACardPulledWhileTheBlocksAreWrittenBackFailsTheTransfer) {
    Fill(*database, false);
    Edit([this](devsim::ProgrammerEntry_t& entry) {
        entry.faults.pullCardAfter = 8192;
        entry.faults.error = GetParam().code;
    });
    Run(0, {1, 3, 4});
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_EQ(Asked(), std::vector<std::wstring>{GetParam().told});
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(devsim::GetProgrammer(kName).card.inserted);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DcpPulledTest,
    ::testing::Values(
        Pulled_t{std::nullopt, L"There is a problem with the USB device.\n\n" +
                                   win::GetSystemMessage(win::ErrorIoDevice) + L"\n\n" + kMayBeIncomplete},
        Pulled_t{win::ErrorFileNotFound,
                 L"The USB device could not be found.\nPlease connect the device and try again.\n\n" +
                     kMayBeIncomplete},
        Pulled_t{win::ErrorOperationAborted, kMayBeIncomplete}),
    [](const ::testing::TestParamInfo<Pulled_t>& info) {
        return "Code" + std::to_string(info.param.code.value_or(1117));
    });

// The computer's work folder full: a user-data send makes its files in
// memory before they go onto the card, and goes through.
TEST_F(DcpXferTest, AUserDataSendGoesThroughWithTheWorkFolderFull) {
    Fill(*database, false);
    {
        const dvx::test::FullFolder_t full(std::filesystem::path(win::GetProgramWorkFolder()).string());
        Run(0, {1, 3, 4});
    }
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_TRUE(Saw(L"ShowComplete"));
    database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, {1, 3, 4});
    EXPECT_EQ(Counts(*database), "3/1/1");
}

// A container too small for the user data: the send is refused, and the
// transfer fails without a success.
TEST_F(DcpXferTest, AFullContainerOnTheCardIsTold) {
    MakeContainer(64 * 1024);
    for (int i = 0; i < 2000; ++i) {
        database->InsertWaypoint(wdb::WaypointId_t(L"WPT" + std::to_wstring(i)), dvx::test::At(i * 1000, i * 500));
    }
    database->CompleteTransaction();
    Run(0, {1});
    EXPECT_EQ(Asked(), std::vector<std::wstring>{kNothingChanged});
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_TRUE(reports->Get().empty());
}

// A user-data send that does not fit is refused before the card changes,
// also when the old user data and the new are many times the medium's 64
// blocks of memory: the old data comes back.
TEST_F(DcpXferTest, ASendThatDoesNotFitLeavesTheOldImageOnTheCard) {
    struct Case_t {
        const char* name;
        std::uint32_t container;
        std::function<void(wdb::Database_t&)> old;
        std::function<void(wdb::Database_t&)> sent;
        dvx::DataTypes_t kinds;
        std::string counts;  // of the old data as it comes back
        std::uint32_t points;
    };
    const auto waypoints = [](wdb::Database_t& db) {
        for (int i = 0; i < 2000; ++i) {
            db.InsertWaypoint(wdb::WaypointId_t(L"WPT" + std::to_wstring(i)), dvx::test::At(i * 1000, i * 500));
        }
        db.CompleteTransaction();
    };
    // A track log of 2.1 MB, twice the medium's memory, in a container of
    // 2.25 MB; sent again with 0.2 MB more, it does not fit.
    const wdb::Track_t longTrack = LongTrack(100000);
    const auto tracks = [&longTrack](int more) {
        return [&longTrack, more](wdb::Database_t& db) {
            db.InsertTrack(wdb::TrackId_t(L"Long"), longTrack);
            if (more != 0) {
                db.InsertTrack(wdb::TrackId_t(L"More"), LongTrack(more));
            }
            db.CompleteTransaction();
        };
    };
    const Case_t cases[] = {
        {"a small container", 64 * 1024, [](wdb::Database_t& db) { Fill(db, false); }, waypoints, {1, 3, 4}, "3/1/1",
         5},
        // The track log comes back in two parts.
        {"a long track log", 2304 * 1024, tracks(0), tracks(10000), {4}, "0/0/2", 100000},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MakeContainer(c.container);
        const std::size_t told = Asked().size();
        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        c.old(*database);
        const auto completions = [this] {
            const auto calls = dialog.GetCalls();
            return std::count(calls.begin(), calls.end(), L"ShowComplete");
        };
        const auto completed = completions();
        Run(0, c.kinds);
        ASSERT_EQ(completions(), completed + 1);
        // The container and the two bad blocks within it.
        const Bytes before = Raw(0, (std::size_t{c.container} / kBlock + 2) * 32 * kRawPage);

        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        c.sent(*database);
        Events();
        Run(0, c.kinds);
        const std::vector<std::wstring> asked = Asked();
        EXPECT_EQ(std::vector<std::wstring>(asked.begin() + static_cast<std::ptrdiff_t>(told), asked.end()),
                  std::vector<std::wstring>{kNothingChanged});
        EXPECT_EQ(dialog.GetCalls().back(), L"Close");
        EXPECT_TRUE(Only(Events(), "erase").empty());
        EXPECT_TRUE(Raw(0, before.size()) == before);

        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        Run(1, c.kinds);
        EXPECT_EQ(Counts(*database), c.counts);
        EXPECT_EQ(Asked().size(), told + 1);
        EXPECT_TRUE(reports->Get().empty());
        std::uint32_t points = 0;
        for (const auto& [id, track] : database->GetTracks()) {
            points += track.GetPointCount();
        }
        EXPECT_EQ(points, c.points);
    }
}

// A block written back to make room in the medium's caches fails (the
// programmer refuses the write): the send ends there with the programmer's
// message, and nothing more is written to the card.
TEST_F(DcpXferTest, AFailedWriteBackToMakeRoomEndsTheSend) {
    // A track log over the medium's 64 blocks of memory.
    database->InsertTrack(wdb::TrackId_t(L"Long"), LongTrack(60000));
    database->CompleteTransaction();
    Edit([](devsim::ProgrammerEntry_t& entry) {
        entry.faults.refused = {"0x86"};
        entry.faults.error = win::ErrorFileNotFound;
    });
    Events();
    Run(0, {4});
    EXPECT_EQ(Asked(), std::vector<std::wstring>{
                           L"The USB device could not be found.\nPlease connect the device and try again.\n\n" +
                           kMayBeIncomplete});
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_FALSE(Saw(L"ShowComplete"));
    EXPECT_TRUE(reports->Get().empty());
    // The one block whose write-back failed was erased before its write was
    // refused; no other block was touched after it.
    EXPECT_EQ(Only(Events(), "erase").size(), 1u);
}

// An image without partitions holds no map list: asked for maps, the card
// has none, as a drive's image without partitions has none.
TEST_F(DcpXferTest, AnImageWithoutPartitionsHasNoMaps) {
    MakeContainer(0);
    Run(1, {0});
    EXPECT_EQ(Asked(), std::vector<std::wstring>{L"The selected device has no maps on it."});
    EXPECT_TRUE(reports->Get().empty());
}

// A table that reserves bytes at the card's end: the new image for the
// card's size reaches into the short last block, and the data comes back.
TEST_F(DcpXferTest, UserDataOnACardWhoseTableReservesItsLastBytes) {
    ReserveTableBytes({5, 9}, 3);
    Fill(*database, false);
    Run(0, {1, 3, 4});
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(reports->Get().empty());
    ASSERT_TRUE(Saw(L"ShowComplete"));
    database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, {1, 3, 4});
    EXPECT_EQ(Counts(*database), "3/1/1");
    EXPECT_TRUE(reports->Get().empty());
}

// User data alone still asks about an image the maker pre-programmed; a No
// leaves the card untouched.
TEST_F(DcpXferTest, APreProgrammedImageIsAskedAboutForUserDataToo) {
    {
        win::Event_t never(true, false);
        auto* typed = new dvx::DcpMedia_t(kPath, never, false);
        const dsk::MediaPtr_t media(typed);
        {
            const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(media->GetSize()), false));
            disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), false)->Format();
            disk->Flush();
        }
        typed->Flush();
    }
    Events();
    Fill(*database, false);
    box.AddAnswer(tui::IdYes);
    box.AddAnswer(tui::IdNo);
    Run(0, {1});
    const auto asked = box.GetAsked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].text.find(L"pre-programmed by Vorlix"), std::wstring::npos);
    EXPECT_EQ(asked[0].type, 308u);
    EXPECT_EQ(asked[1].text.rfind(L"CAUTION: The pre-programmed map data", 0), 0u);
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    const Lines events = Events();
    EXPECT_TRUE(Only(events, "erase").empty());
    EXPECT_TRUE(Only(events, "write").empty());
}

// User data of a newer format on the card (an ADM file of version 200): told
// with the program's name, and what could be read still comes as a success.
// A point beyond the pole where an ADM file holds the position (latitude,
// longitude, little-endian), with the file's checksum (the sum of its bytes
// before the footer, kept at the footer's byte 6) made right again.
void PutBeyondThePole(std::vector<std::uint8_t>& bytes, std::int32_t latitude, std::int32_t longitude) {
    std::uint8_t position[8];
    for (int i = 0; i < 4; ++i) {
        position[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(latitude) >> (8 * i));
        position[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(longitude) >> (8 * i));
    }
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(position), std::end(position));
    ASSERT_NE(at, bytes.end());
    const std::uint8_t beyond[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    std::uint32_t change = 0;
    for (int i = 0; i < 4; ++i) {
        change += beyond[i] - at[i];
        at[i] = beyond[i];
    }
    const auto u32 = [&bytes](std::size_t offset) {
        return static_cast<std::uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16 |
                                          static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
    };
    const std::size_t sum = u32(2) + 6;
    const std::uint32_t checksum = u32(sum) + change;
    for (int i = 0; i < 4; ++i) {
        bytes.at(sum + i) = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
}

// A user-data file on the card that is of a newer format or damaged is told,
// and what was read before it still comes; never the fatal-error dialog.
TEST_F(DcpXferTest, NewerUserDataIsToldAndWhatWasReadStillComes) {
    const std::wstring newer = L"Some or all of the data on this card cannot be read by this version of " +
                               win::ApplicationInfo_t::Get().GetProductName() + L".";
    const std::wstring damaged = L"There was a problem reading from the card.  Please try re-writing it.";
    const struct {
        const char* name;
        const wchar_t* file;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::vector<std::wstring> told;
        std::string counts;
        bool completes;  // else the dialog closes: nothing came
    } cases[] = {
        // The track file, read last.
        {"a newer format", L"USERDATA.TRK",
         [](std::vector<std::uint8_t>& bytes) {
             bytes[11] = 200;  // the format version, little-endian
             bytes[12] = bytes[13] = bytes[14] = 0;
         },
         {newer}, "3/1/0", true},
        // The waypoint file, read first: nothing is left to read.
        {"a waypoint beyond the pole", L"USERDATA.WPT",
         [](std::vector<std::uint8_t>& bytes) { PutBeyondThePole(bytes, 100000, 200000); },
         {damaged, L"The selected device has no waypoints, routes, or tracks on it."}, "0/0/0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        Fill(*database, false);
        Run(0, {1, 3, 4});
        ASSERT_TRUE(Saw(L"ShowComplete"));
        {
            win::Event_t never(true, false);
            auto* typed = new dvx::DcpMedia_t(kPath, never, false);
            const dsk::MediaPtr_t media(typed);
            {
                const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 32));
                dsk::Directory_t& root = *disk->GetPartition(disk->GetPartitionCount() - 1)->GetRootDirectory();
                std::vector<std::uint8_t> bytes;
                {
                    dsk::File_t file(c.file, root, dsk::File_t::ModeRead, disk);
                    bytes.resize(file.GetSize());
                    file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                }
                ASSERT_GT(bytes.size(), 15u);
                c.change(bytes);
                dsk::File_t file(c.file, root, dsk::File_t::ModeWrite, disk);
                file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                file.Close();
                disk->Flush();
            }
            typed->Flush();
        }
        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        const std::size_t asked = Asked().size();
        const auto completions = [this] {
            const auto calls = dialog.GetCalls();
            return std::count(calls.begin(), calls.end(), L"ShowComplete");
        };
        const auto completed = completions();
        Run(1, {1, 3, 4});
        const std::vector<std::wstring> all = Asked();
        EXPECT_EQ(std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()), c.told);
        EXPECT_EQ(completions(), completed + (c.completes ? 1 : 0));
        EXPECT_EQ(dialog.GetCalls().back() == L"Close", !c.completes);
        ASSERT_GT(box.GetAsked().size(), asked);
        EXPECT_EQ(box.GetAsked().at(asked).type, static_cast<std::uint32_t>(tui::MbIconExclamation | tui::MbOk));
        EXPECT_EQ(Counts(*database), c.counts);
        EXPECT_TRUE(reports->Get().empty());
    }
}

// The card's first bytes, as the disk reader sees them through the medium.
std::string CardBytes(std::uint32_t count) {
    win::Event_t never(true, false);
    const dsk::MediaPtr_t media(new dvx::DcpMedia_t(kPath, never, true));
    std::string bytes(count, '\0');
    media->Seek(0);
    bytes.resize(media->Read(bytes.data(), count));
    return bytes;
}

void PutCardBytes(const std::string& bytes) {
    win::Event_t never(true, false);
    auto* typed = new dvx::DcpMedia_t(kPath, never, false);
    const dsk::MediaPtr_t media(typed);
    media->Seek(0);
    media->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    typed->Flush();
}

// A damaged map set on the card means no maps, whatever part of it the disk
// reader finds damaged, and the user data beside it still comes; an image
// whose header cannot be read holds nothing to read. Never the fatal-error
// dialog.
TEST_F(DcpXferTest, ADamagedMapSetMeansNoMapsAndTheUserDataStillComes) {
    namespace fs = std::filesystem;
    // The damaged seeds raw from the card's first byte, as a map set send
    // writes an image: no user data beside them.
    const std::wstring unreadable = L"There was a problem reading from the card.  Please try re-writing it.";
    const std::wstring nothing = L"The selected device has no maps, waypoints, routes, or tracks on it.";
    const std::wstring noImage = L"The Vorlix Storage Card has no data on it.";
    const std::pair<const char*, std::vector<std::wstring>> seeds[] = {
        {"cbx-record-marked-as-folder.img", {unreadable, nothing}},
        {"header-year-1900.img", {noImage}},
        {"text.img", {noImage}},
    };
    for (const auto& [seed, told] : seeds) {
        SCOPED_TRACE(seed);
        std::string bytes = dvx::test::ReadFile(fs::path(SKYFERRY_UNIT_IMAGE_SEEDS) / seed);
        bytes.resize(1u << 17, '\0');  // nothing of the seed before stays
        PutCardBytes(bytes);
        database = std::make_shared<wdb::Database_t>(L"WPT", 10);
        const std::size_t asked = Asked().size();
        Run(1, {0, 1, 3, 4});
        const std::vector<std::wstring> all = Asked();
        EXPECT_EQ(std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()), told);
        EXPECT_TRUE(reports->Get().empty());
    }

    // A map set whose map-management file has a partition of its own, with
    // room after it for the user data.
    const auto mapSet = [](const std::string& cbx) {
        win::Event_t never(true, false);
        auto* typed = new dvx::DcpMedia_t(kPath, never, false);
        const dsk::MediaPtr_t media(typed);
        {
            const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 32, dsk::Geometry_t(media->GetSize()), false));
            dsk::PrivPartition_t* maps = disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(256), true);
            maps->Format();
            dsk::File_t file(L"CHARTBAY.CBX", *maps->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
            file.Write(cbx.data(), static_cast<std::uint32_t>(cbx.size()));
            file.Close();
            disk->Flush();
        }
        typed->Flush();
    };
    const std::string cbx = dvx::test::ReadFile(SKYFERRY_CBX_SEEDS "/set");
    // Its map list cut inside its last record: told as what it is (a card
    // written again would lose what it still holds), and both maps before
    // the cut still come.
    mapSet(cbx.substr(0, cbx.size() - 3));
    database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    const std::size_t before = Asked().size();
    Run(1, {0});
    const std::vector<std::wstring> told = Asked();
    EXPECT_EQ(std::vector<std::wstring>(told.begin() + static_cast<std::ptrdiff_t>(before), told.end()),
              std::vector<std::wstring>{L"The map list on the card is damaged.\nOnly the maps that could be read from it "
                                        L"are listed."});
    EXPECT_EQ(database->GetMaps().size(), 2u);

    mapSet(cbx);
    Fill(*database, false);
    Run(0, {1, 3, 4});
    ASSERT_TRUE(Saw(L"ShowComplete"));
    database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, {0, 1, 3, 4});
    ASSERT_FALSE(database->GetMaps().empty());
    // Its record marked as a folder, as in the seed.
    const fs::path copy = dvx::test::ScratchFolder() / "card.img";
    dvx::test::WriteFile(copy, CardBytes(1u << 17));
    dvx::test::DamageImage(copy, dvx::test::ImageDamage_t::EntryMarkedAsFolder);
    PutCardBytes(dvx::test::ReadFile(copy));
    const std::size_t asked = Asked().size();
    database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    Run(1, {0, 1, 3, 4});
    EXPECT_EQ(Counts(*database), "3/1/1");
    EXPECT_TRUE(database->GetMaps().empty());
    EXPECT_EQ(Asked().size(), asked);
    EXPECT_TRUE(reports->Get().empty());
}

}  // namespace
