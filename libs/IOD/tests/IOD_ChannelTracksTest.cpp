// Tracks through the user-data channel and the simulated unit: named tracks
// (A301) up and back, track logs (A300) cut into numbered tracks whose names
// are made free, segments of one header stored apart, points that do not
// convert, and the choice of protocol.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOD_TestSupport.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace iodtest;

// The same arrangement as for waypoints: the folder is built first, the link takes its path from
// it, and a unit named "unit" is plugged in before each test. The standard unit speaks A301, with
// D312 for the headers and D301 for the points.
class IodChannelTracks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        Plug("P000 L001 A010 A301 D312 D301");
    }

    void Plug(const std::string& protocols) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = protocols;
        gpssim::CreateUnit("unit", entry, true);
    }

    // Held by pointer, so that references to earlier databases survive when the vector grows.
    wdb::Database_t& Fresh() {
        databases.push_back(std::make_unique<wdb::Database_t>(L"WPT", 10));
        return *databases.back();
    }

    // The longitude is the negated latitude, so if the two were swapped Latitudes would return
    // negative numbers.
    static wdb::Trackpoint_t Point(std::int32_t at) { return wdb::Trackpoint_t(geo::Position_t(at, -at)); }

    static void Add(wdb::Database_t& database, const std::wstring& name, std::vector<std::int32_t> points) {
        wdb::Track_t track;
        for (const std::int32_t at : points) {
            track.AppendTrackpoint(Point(at));
        }
        database.InsertTrack(wdb::TrackId_t(name), track);
    }

    // Returns an empty list both for a track without points and for a name that isn't there. Where
    // the difference matters, the test asks FindTrack itself.
    static std::vector<std::int32_t> Latitudes(const wdb::Database_t& database, const std::wstring& name) {
        std::vector<std::int32_t> out;
        const auto found = database.FindTrack(name);
        if (found != database.GetTracks().end()) {
            for (const wdb::Trackpoint_t& point : found->second) {
                out.push_back(point.GetPosition().GetLatitude());
            }
        }
        return out;
    }

    // D301: position, time, altitude, depth, new-track flag.
    static gpssim::Frame_t D301(std::int32_t at, bool newTrack) {
        // Packet 34 marks a point and packet 99, below, a header. Time is 0, and altitude and
        // depth are sent as absent, so the position and the flag are all that vary.
        return gpssim::Frame_t{34, Join({S32(at), S32(-at), U32(0), Absent(), Absent(), U8(newTrack ? 1 : 0)})};
    }
    // D312: display flag, colour, name.
    static gpssim::Frame_t D312(const std::string& name) { return gpssim::Frame_t{99, Join({U8(1), U8(0), Z(name)})}; }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    iod::Channel_t::Progress_t progress{0, ioa::Phase_t::Initializing};
    std::vector<std::unique_ptr<wdb::Database_t>> databases;
};

TEST_F(IodChannelTracks, NamedTracksGoToTheUnitAndComeBackEqual) {
    wdb::Database_t& sent = Fresh();
    Add(sent, L"Walk", {100, 200, 300});
    Add(sent, L"Ride", {400, 500});
    Add(sent, L"Empty", {});
    iod::Channel_t channel(link);
    channel.SendTracks(sent, progress);
    // Three headers and five points; the empty track goes as its header.
    EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Tracks)->count, 8);

    wdb::Database_t& received = Fresh();
    channel.ReceiveTracks(received, progress);
    // The header of "Empty" did reach the unit, but a header without points stores no track on the
    // way back, so two of the three return.
    EXPECT_EQ(received.GetTracks().size(), 2u);
    EXPECT_EQ(Latitudes(received, L"Walk"), (std::vector<std::int32_t>{100, 200, 300}));
    EXPECT_EQ(Latitudes(received, L"Ride"), (std::vector<std::int32_t>{400, 500}));
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Tracks);
}

TEST_F(IodChannelTracks, ATrackLogBecomesNumberedTracksUnderFreeNames) {
    Plug("P000 L001 A010 A300 D301 A301 D312 D301");
    // The flag cuts the five points into 1 and 2, then 3, then 4 and 5. The first point starts a
    // track although its flag is not set.
    gpssim::PutRecords("unit", iod::command::Tracks,
                       gpssim::Records_t{5, {D301(1, false), D301(2, false), D301(3, true), D301(4, true),
                                             D301(5, false)}});
    wdb::Database_t& database = Fresh();
    // Occupies the second number, so the second track has to move on to 003 and the third to 004,
    // while this one keeps its single point.
    Add(database, L"Track 002", {9});
    iod::Channel_t channel(link);
    channel.ReceiveTracks(database, progress);
    EXPECT_EQ(Latitudes(database, L"Track 001"), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Latitudes(database, L"Track 002"), (std::vector<std::int32_t>{9}));
    EXPECT_EQ(Latitudes(database, L"Track 003"), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(Latitudes(database, L"Track 004"), (std::vector<std::int32_t>{4, 5}));

    // With A300 listed the tracks go as one log: points only.
    channel.SendTracks(database, progress);
    const auto records = gpssim::GetRecords("unit", iod::command::Tracks);
    // The four tracks hold 2 + 1 + 1 + 2 points. Six records in all means that no header went with
    // them.
    EXPECT_EQ(records->count, 6);
    EXPECT_EQ(records->frames.size(), 6u);
}

TEST_F(IodChannelTracks, SegmentsOfOneHeaderAreTracksOfTheirOwn) {
    // Walk has two segments; a header followed by a header stores nothing.
    gpssim::PutRecords("unit", iod::command::Tracks,
                       gpssim::Records_t{6, {D312("Bare"), D312("Walk"), D301(1, true), D301(2, false),
                                             D301(3, true), D301(4, false)}});
    wdb::Database_t& database = Fresh();
    // Takes the bare name, so both segments must be numbered: points 1 and 2 become "Walk 001",
    // points 3 and 4 "Walk 002".
    Add(database, L"Walk", {9});
    iod::Channel_t channel(link);
    channel.ReceiveTracks(database, progress);
    EXPECT_EQ(database.FindTrack(L"Bare"), database.GetTracks().end());
    EXPECT_EQ(Latitudes(database, L"Walk"), (std::vector<std::int32_t>{9}));
    EXPECT_EQ(Latitudes(database, L"Walk 001"), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Latitudes(database, L"Walk 002"), (std::vector<std::int32_t>{3, 4}));

    // A point of D301 that does not convert ends the receive naming its track.
    gpssim::Frame_t unknown = D301(0, false);
    // The latitude is the first four bytes, low byte first, so this sets its highest byte and
    // gives 0x80000000, the most negative value.
    unknown.data[3] = 0x80;  // a latitude beyond the pole
    gpssim::PutRecords("unit", iod::command::Tracks, gpssim::Records_t{3, {D312("Run"), D301(1, true), unknown}});
    try {
        channel.ReceiveTracks(database, progress);
        ADD_FAILURE();
    } catch (const iod::InvalidUserData_t& error) {
        EXPECT_EQ(error.GetKind(), iod::InvalidUserData_t::Track);
        // The name comes from the header before the bad point and is reported as the unit sent it.
        EXPECT_EQ(error.GetRawName(), "Run");
    }
}

TEST_F(IodChannelTracks, OnlyA302ReceivesButNeverSends) {
    Plug("P000 L001 A010 A302 D312 D301");
    wdb::Database_t& database = Fresh();
    Add(database, L"Walk", {1});
    iod::Channel_t channel(link);
    channel.SendTracks(database, progress);
    // A302 is enough to receive tracks but not to send them, and the call returns without an
    // error.
    EXPECT_FALSE(gpssim::GetRecords("unit", iod::command::Tracks));

    // A name the database has is made free instead of ending the receive.
    gpssim::PutRecords("unit", iod::command::Tracks, gpssim::Records_t{2, {D312("Walk"), D301(7, true)}});
    channel.ReceiveTracks(database, progress);
    // The incoming track is stored beside the old one under another name. That name is not
    // checked, only that there are two tracks and that the old one keeps its point.
    EXPECT_EQ(database.GetTracks().size(), 2u);
    EXPECT_EQ(Latitudes(database, L"Walk"), (std::vector<std::int32_t>{1}));
}

TEST(IodFreeTrackName, TheBareNameFirstThenNumbered) {
    wdb::Database_t database(L"WPT", 10);
    // Stored in lower case to show that case is ignored: it blocks "Walk" just as an equal
    // spelling would.
    database.InsertTrack(wdb::TrackId_t(L"walk"), wdb::Track_t());
    database.InsertTrack(wdb::TrackId_t(L"Walk 002"), wdb::Track_t());
    // The counter is the next number to try and is moved on by the call; 0 stands for the bare
    // name. Nothing is inserted between the calls, so it is the counter alone that takes the
    // second one past 001, and then the stored "Walk 002" makes it 003.
    std::uint32_t counter = 0;
    EXPECT_EQ(iod::MakeFreeTrackName(wdb::TrackId_t(L"Walk"), counter, database).GetName(), L"Walk 001");
    EXPECT_EQ(iod::MakeFreeTrackName(wdb::TrackId_t(L"Walk"), counter, database).GetName(), L"Walk 003");
    // Three digits are the least width and not a limit: 1234 is written in full.
    counter = 1234;
    EXPECT_EQ(iod::MakeFreeTrackName(wdb::TrackId_t(L"Walk"), counter, database).GetName(), L"Walk 1234");
    counter = 0;
    EXPECT_EQ(iod::MakeFreeTrackName(wdb::TrackId_t(L"Ride"), counter, database).GetName(), L"Ride");
}

}  // namespace
