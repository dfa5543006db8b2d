// The user-data channel against the simulated unit: waypoints, proximity
// waypoints and category names up and back, the upload limit, units that
// list few protocols, names that only convert leniently, and the user-data
// file of a unit that has none.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "IOA_Exception.h"
#include "IOD_Channel.h"
#include "IOD_TestSupport.h"
#include "WDB_WaypointCategoryNames.h"
#include "WIN_Encoding.h"
#include "WIN_StopWatch.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using iodtest::Bytes_t;

// Each data type belongs to the protocol listed just before it: A100 and A400 both carry D108
// here, A101 carries D120. The order of the entries therefore matters, and the tests below change
// it to leave a type out or to put a wrong one in.
constexpr const char* Protocols = "P000 L001 A010 A100 D108 A101 D120 A400 D108";

// Gives each test a unit, a link to it and databases of its own. The members are built before the
// constructor body runs, so the device folder already exists when Plug creates the unit in it.
// They are destroyed in reverse, the databases first and the folder last.
class IodChannel : public ::testing::Test {
protected:
    IodChannel() { Plug(Protocols); }
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }

    // Starts from the default entry every time, so nothing but the protocol list differs between
    // two calls. The unit is always named "unit", and a second call replaces the first. Tests that
    // change the list do so before they build the channel that is to see it.
    void Plug(const std::string& protocols) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = protocols;
        gpssim::CreateUnit("unit", entry, true);
    }

    // The vector holds pointers so that a reference handed out earlier stays valid when a later
    // call makes the vector grow. Several tests keep a sent and a received database side by side
    // and depend on this.
    wdb::Database_t& Fresh() {
        databases.push_back(std::make_unique<wdb::Database_t>(L"WPT", 10));
        return *databases.back();
    }

    // A D108 user waypoint: class, colour, display, attribute, symbol,
    // subclass, position, three absent floats, state, country, then the
    // name and five empty texts.
    static gpssim::Frame_t D108(const std::string& name, std::uint16_t packet) {
        using namespace iodtest;
        // Colour 255 stands for the default colour and symbol 18 for the plain waypoint. The
        // subclass is the 18 bytes from the two zeros to the eight 0xFF: 2 + 4 + 4 + 8. A wrong
        // length in any fixed part would shift the position and the name behind it.
        return gpssim::Frame_t{
            packet, Join({{0, 255, 0, 0x60}, U16(18), {0, 0}, U32(0), U32(0xFFFFFFFF), Repeat(0xFF, 8),
                          S32(Latitude), S32(Longitude), Absent(), Absent(), Absent(), Padded("", 2), Padded("", 2),
                          Z(name), Z(""), Z(""), Z(""), Z(""), Z("")})};
    }

    // Must stay the first member: the link below takes its path from EntryPath while it is being
    // constructed, after this folder has been set up.
    devsim::ScopedDeviceFolder_t folder;
    // Shared by the link and the tests. Setting it is how a test cancels a transfer, either from a
    // progress step or from the link's frame hook.
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    // Passed by reference to the transfers, so a test can read the phase, position and total that
    // the last one left behind.
    iod::Channel_t::Progress_t progress{0, ioa::Phase_t::Initializing};
    std::vector<std::unique_ptr<wdb::Database_t>> databases;
};

TEST_F(IodChannel, WaypointsGoToTheUnitAndComeBackEqual) {
    wdb::Database_t& sent = Fresh();
    wdb::Waypoint_t near = iodtest::Record();
    // The distance is what makes this waypoint a proximity waypoint as well, so it is sent twice:
    // once with the waypoints and once with the proximity waypoints.
    near.SetProximityDistance(250.0);
    sent.InsertWaypoint(iodtest::Key(L"NEAR"), near);
    sent.InsertWaypoint(iodtest::Key(L"HOME"), iodtest::Record(0x100000, 0x200000));
    sent.InsertWaypoint(iodtest::Key(L"AIRPT", wdb::WaypointType_t::Airport), iodtest::Record());

    iod::Channel_t up(link);
    up.SendWaypoints(sent, progress);
    // Class 0 only; the proximity waypoint goes both ways.
    EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Waypoints)->count, 2);
    EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Proximity)->count, 1);
    EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Categories)->count, 16);

    wdb::Database_t& received = Fresh();
    // A second channel on the same link, so that the identifier map checked at the end can hold
    // nothing but what the download put there.
    iod::Channel_t down(link);
    down.ReceiveWaypoints(received, progress);
    // NEAR arrives in two records but is stored once, and AIRPT was never sent, which leaves two
    // of the three original waypoints.
    ASSERT_EQ(received.GetWaypoints().size(), 2u);
    for (const wchar_t* name : {L"NEAR", L"HOME"}) {
        const auto original = sent.FindWaypoint(name);
        const auto back = received.FindWaypoint(name);
        ASSERT_NE(back, received.GetWaypoints().end()) << name;
        iodtest::ExpectSameKey(original->first, back->first);
        EXPECT_EQ(original->second.GetPosition(), back->second.GetPosition()) << name;
    }
    // The A400 copy came first and keeps its distance.
    ASSERT_TRUE(received.FindWaypoint(L"NEAR")->second.GetProximityDistance().IsSet());
    EXPECT_NEAR(received.FindWaypoint(L"NEAR")->second.GetProximityDistance().Get(), 250.0, 0.01);
    // The map records names that had to be stored differently. NEAR and HOME convert as they are,
    // so nothing is entered.
    EXPECT_TRUE(down.GetIdentifierMap().empty());
}

TEST_F(IodChannel, NamesThatOnlyConvertLenientlyAreStoredLastUnderAFreeName) {
    // The literal is split because a hex escape takes as many hex digits as follow it: written in
    // one piece, the B would be read as part of the escape.
    const std::string raw = std::string("A\x81") + "B";
    gpssim::PutRecords("unit", iod::command::Waypoints,
                       gpssim::Records_t{3, {D108(raw, 35), D108("home", 35), D108("NEW", 35)}});
    wdb::Database_t& database = Fresh();
    // Both names that could clash are taken beforehand, at positions (1, 1) and (2, 2). Those
    // differ from the position in the unit's records, so a position tells afterwards which
    // waypoint is stored under a name.
    database.InsertWaypoint(iodtest::Key(L"HOME"), iodtest::Record(1, 1));
    const std::wstring lenient = glo::NarrowToWide(raw, win::UserAnsiCodePage(), true);
    // With the lenient form of the raw name occupied, the incoming waypoint can't simply take it
    // and has to be given another name.
    database.InsertWaypoint(iodtest::Key(lenient), iodtest::Record(2, 2));

    iod::Channel_t channel(link);
    channel.ReceiveWaypoints(database, progress);
    // A name that differs only in case finds the stored waypoint, which stays.
    EXPECT_EQ(database.FindWaypoint(L"HOME")->second.GetPosition(), iodtest::Record(1, 1).GetPosition());
    EXPECT_NE(database.FindWaypoint(L"NEW"), database.GetWaypoints().end());
    // The map is keyed by the bytes the unit sent and holds the name chosen for them, which is the
    // link between the raw name and the stored waypoint.
    ASSERT_EQ(channel.GetIdentifierMap().count(raw), 1u);
    const std::wstring chosen = channel.GetIdentifierMap().at(raw);
    EXPECT_NE(chosen, lenient);
    ASSERT_NE(database.FindWaypoint(chosen), database.GetWaypoints().end());
    // The position is the one from the unit's record and not (2, 2), so the chosen name leads to
    // the new waypoint and not to the one that was there before.
    EXPECT_EQ(database.FindWaypoint(chosen)->second.GetPosition(), iodtest::Record().GetPosition());
}

// Sends waypoints whose names become equal once cut to what the unit holds, then reads them back.
// They are told apart by position, since their names may have changed on the way.
TEST_F(IodChannel, NamesTheUnitWouldCutAlikeGoUnderNumberedNamesAndNothingIsLost) {
    const std::wstring stem(50, L'N');
    const struct {
        const char* protocols;
        // The name that fits the unit must come last in each list, because its position is checked
        // below as that of the third waypoint. In the first case all three names share their first
        // 50 bytes. In the second, "WAYPOINT 1" and "Waypoint 2" both shrink to WAYPOI, and WAYPO1
        // is just what replacing the last of those six characters by a 1 would give, so numbering
        // must not take it.
        std::vector<std::wstring> names;
        std::wstring whole;  // fits the unit: keeps its name
    } cases[] = {
        // 50 bytes of a name.
        {"P000 L001 A010 A100 D108 A201 D202 D108 D210", {stem + L" North", stem + L" South", stem}, stem},
        // Six characters, upper-cased, without blanks.
        {"P000 L001 A010 A100 D100 A201 D202 D100 D210", {L"WAYPOINT 1", L"Waypoint 2", L"WAYPO1"}, L"WAYPO1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocols);
        Plug(c.protocols);
        wdb::Database_t& sent = Fresh();
        wdb::Route_t route;
        std::int32_t latitude = 0;
        for (const std::wstring& name : c.names) {
            // Gives latitudes 0x100000, 0x200000 and 0x300000 in list order, one distinct position
            // for each name.
            latitude += 0x100000;
            sent.InsertWaypoint(iodtest::Key(name), iodtest::Record(latitude, 0));
            // The point is built from the key as the database stores it, so that the route refers
            // to that very waypoint.
            route.AppendPoint(wdb::RoutePoint_t(sent.FindWaypoint(name)->first, wdb::Path_t()), wdb::Path_t());
        }
        wdb::RouteId_t routeKey(L"Trip", false);
        sent.InsertRoute(routeKey, route);
        // The waypoint kind alone: the others and their pauses add nothing here.
        iod::Channel_t channel(link);
        channel.SendA100Waypoints(sent, progress);
        // The waypoints go first and the route follows on the same channel. The route has to carry
        // the shortened or numbered names that the waypoint records were given, or its points
        // could not be matched on the way back.
        channel.SendRoutes(sent, progress);

        wdb::Database_t& received = Fresh();
        // ReceiveA100Waypoints can leave waypoints here instead of storing them. None may be left
        // over, because the next check expects to find every name's waypoint in the database.
        std::vector<iod::PendingWaypoint_t> pending;
        channel.ReceiveA100Waypoints(received, progress, pending);
        EXPECT_TRUE(pending.empty());
        ASSERT_EQ(received.GetWaypoints().size(), c.names.size());
        std::vector<geo::Position_t> positions;
        for (const auto& [key, record] : received.GetWaypoints()) {
            positions.push_back(record.GetPosition());
        }
        for (const std::wstring& name : c.names) {
            const geo::Position_t at = sent.FindWaypoint(name)->second.GetPosition();
            // Exactly one: zero would mean that a waypoint was overwritten by one of the same cut
            // name, two that it was stored twice.
            EXPECT_EQ(std::count(positions.begin(), positions.end(), at), 1) << ::testing::PrintToString(name);
        }
        const auto whole = received.FindWaypoint(c.whole);
        ASSERT_NE(whole, received.GetWaypoints().end());
        // 0x300000 is the latitude of the last name in the list, so the name that fits still
        // belongs to its own waypoint and was not handed to one of the longer ones.
        EXPECT_EQ(whole->second.GetPosition(), iodtest::Record(0x300000, 0).GetPosition());
        // The route names each waypoint as its own record did: no copy.
        channel.ReceiveRoutes(received, progress);
        EXPECT_EQ(received.GetWaypoints().size(), c.names.size());
        ASSERT_EQ(received.GetRoutes().size(), 1u);
        std::vector<geo::Position_t> points;
        const wdb::Route_t& back = received.GetRoutes().begin()->second;
        for (auto point = back.GetPoints().begin(); point != back.GetPoints().end(); ++point) {
            // Each point is looked up in the received database, so equal positions prove that the
            // route's names lead to the right waypoints there, in the order in which they were
            // appended.
            points.push_back(back.GetPointWaypoint(point, received).GetPosition());
        }
        EXPECT_EQ(points, (std::vector<geo::Position_t>{iodtest::Record(0x100000, 0).GetPosition(),
                                                       iodtest::Record(0x200000, 0).GetPosition(),
                                                       iodtest::Record(0x300000, 0).GetPosition()}));
    }
}

TEST_F(IodChannel, CategoryNamesAreReadUpToSixteenAndCutToSixteenCharacters) {
    auto& names = wdb::WaypointCategoryNames_t::Instance();
    // The names live in one instance for the whole process and not in a database, so what is set
    // here outlasts this test.
    names.SetName(1, L"Kept");
    gpssim::Records_t records;
    records.count = 20;
    for (int i = 0; i < 20; ++i) {
        // Record 0 has 20 characters, and its first 16 are "A name of twenty". Record 1 is empty
        // and must leave the stored "Kept" alone. The rest are numbered so that a shift by one
        // would show.
        const std::string name = i == 0 ? "A name of twenty chr" : i == 1 ? "" : "Cat " + std::to_string(i);
        records.frames.push_back(gpssim::Frame_t{152, iodtest::Z(name)});
    }
    gpssim::PutRecords("unit", iod::command::Categories, records);

    iod::Channel_t channel(link);
    channel.ReceiveWaypoints(Fresh(), progress);
    const std::vector<std::wstring> got = names.GetNames();
    EXPECT_EQ(got[0], L"A name of twenty");
    EXPECT_EQ(got[1], L"Kept");
    // The last of the sixteen. Records 16 to 19 have no place in the list.
    EXPECT_EQ(got[15], L"Cat 15");
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::WaypointCategories);
    // The total is the number of names that are read, 16, and not the 20 records the unit
    // announces.
    EXPECT_EQ(progress.GetTotal(), 16u);
}

TEST_F(IodChannel, TheUploadLimitIsCheckedBeforeTheRecordsPacket) {
    iod::Channel_t channel(link);
    const struct {
        std::uint32_t id;
        const wchar_t* first;
    } cases[] = {
        {iod::limit::Waypoints, L"The maximum number of waypoints that can be sent is 32,767.\n"},
        {iod::limit::Proximity, L"The maximum number of proximity waypoints that can be sent is 32.767.\n"},
        {iod::limit::Routes, L"The maximum number of routes and via points that can be sent is 32,767.\n"},
        {iod::limit::Tracks, L"The maximum number of tracks and trackpoints that can be sent is 32,767.\n"},
    };
    for (const auto& c : cases) {
        try {
            // 32768 is one more than a signed 16-bit number can hold. The same channel is used for
            // all four refusals and for the accepted count afterwards, so a refusal has to leave
            // it usable.
            channel.SendRecordCount(32768, c.id);
            ADD_FAILURE() << c.id;
        } catch (const iod::SendLimitExceeded_t& error) {
            // Compares no more than the beginning, up to the end of the first line, and leaves
            // open what the message says after it.
            EXPECT_EQ(error.GetUserMessage().substr(0, std::wstring(c.first).size()), c.first);
        }
    }
    // Four refusals have left no trace in the unit: the exception came before a record count was
    // sent.
    EXPECT_FALSE(gpssim::GetRecords("unit", iod::command::Waypoints));
    // 32767 is the largest count accepted. The completion command ends the transfer, and the unit
    // then reports the announced count although no record followed.
    channel.SendRecordCount(32767, iod::limit::Waypoints);
    channel.SendTransferComplete(iod::command::Waypoints);
    EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Waypoints)->count, 32767);
}

TEST_F(IodChannel, AUnitWithoutTheProtocolsGetsNothingButThePauses) {
    Plug("P000 L001 A010");
    wdb::Database_t& database = Fresh();
    database.InsertWaypoint(iodtest::Key(L"HOME"), iodtest::Record());
    iod::Channel_t channel(link);
    // Started after the channel is built, so that only the sending is timed.
    win::StopWatch_t watch;
    channel.SendWaypoints(database, progress);
    // Two pauses are kept even though there is nothing to send. The 20 taken off leaves room for a
    // clock that reads slightly short.
    EXPECT_GE(watch.GetElapsed(), 2 * ioa::Channel_t::PauseTime - 20);
    EXPECT_FALSE(gpssim::GetRecords("unit", iod::command::Waypoints));
    EXPECT_FALSE(gpssim::GetRecords("unit", iod::command::Proximity));
}

TEST_F(IodChannel, AProtocolWithoutItsDataTypeFailsWhenItsTurnComes) {
    // The channel appends its built-in additions to a unit's list, so what
    // follows A100 here is an application record: as missing as the end.
    Plug("P000 L001 A010 A400 D100 A100");
    iod::Channel_t channel(link);
    // A400 has its D100, but A100 is the last entry of the list and has no data type of its own,
    // which is what makes the receive fail.
    EXPECT_THROW(channel.ReceiveWaypoints(Fresh(), progress), ioa::Exception_t);

    // Sending fails only when there are waypoints of class 0 to send.
    wdb::Database_t& others = Fresh();
    others.InsertWaypoint(iodtest::Key(L"AIRPT", wdb::WaypointType_t::Airport), iodtest::Record());
    // An airport is not of class 0, so no waypoint record is needed and the missing data type goes
    // unnoticed. Adding HOME is enough to turn the same call into a failure.
    EXPECT_NO_THROW(channel.SendWaypoints(others, progress));
    others.InsertWaypoint(iodtest::Key(L"HOME"), iodtest::Record());
    EXPECT_THROW(channel.SendWaypoints(others, progress), ioa::Exception_t);
    EXPECT_FALSE(gpssim::GetRecords("unit", iod::command::Waypoints));

    Plug("P000 L001 A010 A101 D121");
    // A new channel, because the one above was built for the earlier protocol list.
    iod::Channel_t wrongCategories(link);
    // Fails even for an empty database: category names are sent whether or not there are
    // waypoints, so the unsuitable D121 is met at once.
    EXPECT_THROW(wrongCategories.SendWaypoints(Fresh(), progress), ioa::DataTypeNotFound_t);
}

// A progress whose first step asks to cancel, as the user's button would.
class CancelOnFirstStep_t : public iod::Channel_t::Progress_t {
public:
    explicit CancelOnFirstStep_t(win::Event_t& abort)
        : iod::Channel_t::Progress_t(0, ioa::Phase_t::Initializing), m_abort(abort) {}
    // The base class counts the step first, then the event is set, so the step that asks for the
    // cancel is still recorded. Later steps would set the event again.
    void Advance(std::uint32_t delta) override {
        iod::Channel_t::Progress_t::Advance(delta);
        m_abort.Set();
    }

private:
    // A reference to the fixture's event, the same one the link was built on, so setting it here
    // reaches the transfer that is running.
    win::Event_t& m_abort;
};

TEST_F(IodChannel, ACancelledUploadTellsTheUnitWhichKeepsNothing) {
    wdb::Database_t& database = Fresh();
    database.InsertWaypoint(iodtest::Key(L"ONE"), iodtest::Record());
    database.InsertWaypoint(iodtest::Key(L"TWO"), iodtest::Record());
    iod::Channel_t channel(link);
    CancelOnFirstStep_t cancelling(abort);
    EXPECT_THROW(channel.SendWaypoints(database, cancelling), glo::Terminate_t);
    EXPECT_TRUE(channel.IsCancelRequested());
    // The abort command reached the unit: the upload it had begun is dropped.
    EXPECT_FALSE(gpssim::GetRecords("unit", iod::command::Waypoints));

    // And a download stops where it is; what was stored stays.
    gpssim::PutRecords("unit", iod::command::Waypoints,
                       gpssim::Records_t{2, {D108("ONE", 35), D108("TWO", 35)}});
    // The upload left the event set. It is cleared so that the download starts normally and is
    // cancelled by its own first step.
    abort.Reset();
    wdb::Database_t& received = Fresh();
    CancelOnFirstStep_t again(abort);
    EXPECT_THROW(channel.ReceiveWaypoints(received, again), glo::Terminate_t);
    // ONE is stored before the cancel takes effect and TWO is not, which gives one of two.
    EXPECT_EQ(received.GetWaypoints().size(), 1u);
}

TEST_F(IodChannel, AUnitWithoutUserDataEndsTheFetchComplete) {
    const fs::path target = folder.GetPath() / "user.cbx";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the fetch starts.
    std::ofstream(target) << "old";
    progress.SetPhase(ioa::Phase_t::UserDataTransfer, 100);
    iod::Channel_t channel(link);
    channel.ReceiveUserDataFile(target.wstring(), progress);
    // The position equals the total of 100 set above: having nothing to fetch counts as finished,
    // and the local file is left as it was.
    EXPECT_EQ(progress.GetPosition(), 100u);
    std::string content;
    std::ifstream(target) >> content;
    EXPECT_EQ(content, "old");
}

// The unit's user-data file of some packets, and a local file of the same
// name that holds an earlier fetch.
class IodUserDataFile : public IodChannel {
protected:
    // Changes the unit that the base fixture has created instead of creating another, so its
    // protocols stay. The trace must be switched on before the transfer, since SentByPc reads it
    // afterwards.
    void SetUp() override {
        IodChannel::SetUp();
        gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
        entry.trace = true;
        gpssim::SetUnit("unit", entry);
        const fs::path source = folder.GetPath() / "source.cbx";
        // Six full packets and a last one of 17 bytes, seven in all, so that stopping at the third
        // is well inside the file and a short final packet is covered too.
        std::ofstream(source, std::ios::binary) << std::string(6 * gpssim::FileDataSize + 17, 'u');
        gpssim::PutFile("unit", source, "CHARTBAY.CBX");
        std::ofstream(target) << "old";
    }

    // Opens the file anew on each call and reads it whole, so it shows what is on disk at that
    // moment.
    std::string Target() const {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Only the target stays in its folder: no part of a fetch is left.
    std::vector<fs::path> Fetched() const {
        std::vector<fs::path> files;
        for (const auto& file : fs::directory_iterator(target.parent_path())) {
            files.push_back(file.path().filename());
        }
        return files;
    }
    // What the PC sent, from the unit's trace.
    std::vector<std::string> SentByPc() const {
        std::ifstream in(gpssim::TracePath(gpssim::EntryPath("unit")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // Searching backwards from position 0 can match nowhere but at the start, which makes
            // this a test for the prefix.
            if (line.rfind("pc ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The folder from the base fixture exists by the time this runs. The target gets a subfolder
    // of its own, so that source.cbx and the unit's files do not appear in what Fetched lists.
    const fs::path target = [this] {
        fs::create_directories(folder.GetPath() / "fetch");
        return folder.GetPath() / "fetch" / "user.cbx";
    }();
};

TEST_F(IodUserDataFile, AFetchTheUnitEndsMidwayLeavesTheEarlierFile) {
    gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    // The unit gives up after three of the seven packets.
    entry.faults.fileAbortAfter = 3;
    gpssim::SetUnit("unit", entry);
    iod::Channel_t channel(link);
    try {
        channel.ReceiveUserDataFile(target.wstring(), progress);
        ADD_FAILURE() << "the fetch the unit ended succeeded";
    } catch (const ioa::VftpTransferError_t& error) {
        EXPECT_EQ(gpssim::TransferAbortedCode, error.GetCode());
    }
    EXPECT_EQ("old", Target());
    // A partly received file must not stay beside the target under any name.
    EXPECT_EQ(std::vector<fs::path>{"user.cbx"}, Fetched());

    // Whole, the file takes the earlier one's place.
    entry.faults.fileAbortAfter.reset();
    gpssim::SetUnit("unit", entry);
    channel.ReceiveUserDataFile(target.wstring(), progress);
    EXPECT_EQ(std::string(6 * gpssim::FileDataSize + 17, 'u'), Target());
    EXPECT_EQ(std::vector<fs::path>{"user.cbx"}, Fetched());
}

TEST_F(IodUserDataFile, AFetchCancelledMidwayTellsTheUnitAndLeavesTheEarlierFile) {
    // The user cancels as the third data packet is awaited.
    link.OnGetFrame([this](unsigned calls) {
        if (calls == 3) {
            abort.Set();
        }
    });
    iod::Channel_t channel(link);
    EXPECT_THROW(channel.ReceiveUserDataFile(target.wstring(), progress), glo::Terminate_t);
    EXPECT_EQ("old", Target());
    EXPECT_EQ(std::vector<fs::path>{"user.cbx"}, Fetched());
    // The unit heard the abort command (10 carrying 0) and sends no more of
    // the file: the next exchange is answered as if none had been cut.
    const std::vector<std::string> sent = SentByPc();
    ASSERT_FALSE(sent.empty());
    // Being the last line, it also shows that the PC sent nothing more after the abort command.
    EXPECT_EQ("pc   10: 00 00", sent.back());
    // Removed so that the hook cannot cancel the exchange that follows.
    link.OnGetFrame(nullptr);
    gpssim::PutRecords("unit", iod::command::Waypoints, gpssim::Records_t{1, {D108("ONE", 35)}});
    wdb::Database_t& received = Fresh();
    // The same channel and link go on. A file packet still on its way would be taken for an answer
    // here and spoil the count.
    channel.ReceiveWaypoints(received, progress);
    EXPECT_EQ(1u, received.GetWaypoints().size());
}

}  // namespace
