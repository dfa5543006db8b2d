// A database's waypoints, routes and tracks sent to the simulated unit and
// received back over the real USB and serial links.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_LossyLine.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOA_Exception.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOD_TestSupport.h"
#include "IOS_SerialLink.h"
#include "IOU_UsbLink.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace iodtest;

class IodChannelLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        gpssim::CreateUnit("unit", gpssim::DefaultUnit(), false);
        sent.InsertWaypoint(Key(L"A"), Record(0, 0));
        sent.InsertWaypoint(Key(L"B"), Record(0x00800000, 0x00100000));
        wdb::Route_t route;
        for (const wchar_t* name : {L"A", L"B"}) {
            route.AppendPoint(wdb::RoutePoint_t(sent.FindWaypoint(name)->first, wdb::Path_t()), wdb::Path_t());
        }
        wdb::RouteId_t routeKey(L"Trip", false);
        sent.InsertRoute(routeKey, route);
        wdb::Track_t track;
        for (std::int32_t at : {10, 20, 30}) {
            track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(at, at)));
        }
        sent.InsertTrack(wdb::TrackId_t(L"Walk"), track);
    }

    void RoundTrip(iol::Link_t& link) {
        iod::Channel_t channel(link);
        channel.SendWaypoints(sent, progress);
        channel.SendRoutes(sent, progress);
        channel.SendTracks(sent, progress);
        Receive(channel, received);
    }

    // The waypoints, the route and the track that were sent, from the unit.
    void Receive(iod::Channel_t& channel, wdb::Database_t& into) {
        channel.ReceiveWaypoints(into, progress);
        channel.ReceiveRoutes(into, progress);
        channel.ReceiveTracks(into, progress);

        ASSERT_EQ(into.GetWaypoints().size(), 2u);
        EXPECT_EQ(into.FindWaypoint(L"B")->second.GetPosition(), sent.FindWaypoint(L"B")->second.GetPosition());
        ASSERT_EQ(into.GetRoutes().size(), 1u);
        EXPECT_EQ(into.GetRoutes().begin()->second.GetPoints().size(), 2u);
        ASSERT_EQ(into.GetTracks().size(), 1u);
        EXPECT_EQ(into.FindTrack(L"Walk")->second.GetPointCount(), 3u);
    }

    // The database's waypoints, route and track sent to the unit over USB.
    void Upload() {
        iou::UsbLink_t usb(abort, L"\\\\.\\unit");
        iod::Channel_t channel(usb);
        channel.SendWaypoints(sent, progress);
        channel.SendRoutes(sent, progress);
        channel.SendTracks(sent, progress);
    }

    // The unit over USB, or over a serial line of a pty made for it.
    std::unique_ptr<iol::Link_t> Open(bool serial) {
        if (!serial) {
            return std::make_unique<iou::UsbLink_t>(abort, L"\\\\.\\unit");
        }
        port = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        const std::string& path = port->GetPortPath();
        return std::make_unique<ios::SerialLink_t>(abort, std::wstring(path.begin(), path.end()), 9600);
    }

    // What the unit keeps of the upload of that kind, once it has kept it:
    // it reads our completion after its ACK of it has gone, so that a send
    // may be over before then. The unit held none of that kind before (a
    // unit made anew after RemoveUnit); none after a ceiling for a hang.
    static std::optional<gpssim::Records_t> AwaitKept(std::uint16_t command) {
        for (int i = 0; i < 300; ++i) {
            if (std::optional<gpssim::Records_t> kept = gpssim::GetRecords("unit", command)) {
                return kept;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return gpssim::GetRecords("unit", command);
    }

    devsim::ScopedDeviceFolder_t folder;
    std::unique_ptr<gpssim::SerialUnit_t> port;
    win::Event_t abort{true, false};
    iod::Channel_t::Progress_t progress{0, ioa::Phase_t::Initializing};
    wdb::Database_t sent{L"WPT", 10};
    wdb::Database_t received{L"WPT", 10};
};

TEST_F(IodChannelLinks, OverUsb) {
    iou::UsbLink_t link(abort, L"\\\\.\\unit");
    RoundTrip(link);
}

// A progress that asks to cancel at its given step, as the user's button would.
class CancelAtStep_t : public iod::Channel_t::Progress_t {
public:
    CancelAtStep_t(win::Event_t& abort, std::uint32_t step)
        : iod::Channel_t::Progress_t(0, ioa::Phase_t::Initializing), m_abort(abort), m_step(step) {}
    void Advance(std::uint32_t delta) override {
        iod::Channel_t::Progress_t::Advance(delta);
        if (GetPosition() == m_step) {
            m_abort.Set();
        }
    }

private:
    win::Event_t& m_abort;
    std::uint32_t m_step;
};

// The unit sends faster than the points are stored, so they wait in the
// link's queue when the cancel comes.
TEST_F(IodChannelLinks, ACancelEndsAReceiveOverUsb) {
    constexpr std::uint16_t Points = 1000;
    gpssim::Records_t track;
    track.count = static_cast<std::uint16_t>(Points + 1);
    track.frames.push_back(gpssim::Frame_t{99, Join({U8(1), U8(0), Z("WALK")})});  // D312
    for (std::int32_t i = 0; i < Points; ++i) {
        track.frames.push_back(gpssim::Frame_t{  // D302
            34, Join({S32(i * 100), S32(i * 100), U32(0), Absent(), Absent(), Absent(), U8(i == 0 ? 1 : 0)})});
    }
    gpssim::PutRecords("unit", iod::command::Tracks, track);
    iou::UsbLink_t link(abort, L"\\\\.\\unit");
    iod::Channel_t channel(link);
    CancelAtStep_t cancelling(abort, 100);
    EXPECT_THROW(channel.ReceiveTracks(received, cancelling), glo::Terminate_t);
    EXPECT_EQ(cancelling.GetPosition(), 100u);
    EXPECT_TRUE(received.GetTracks().empty());
}

// ACKs that go astray either way cost nothing of the data. The unit's: its
// answer stands for the ACK. Ours: the unit sends its record again, which is
// acknowledged once more and never counted twice (it was taken for one more
// record than announced).
TEST_F(IodChannelLinks, AReceiveOverSerialComesWholeWhenAcksGetLost) {
    Upload();
    gpssim::SerialUnit_t unit(gpssim::EntryPath("unit"));
    const std::string& path = unit.GetPortPath();
    struct Case_t {
        const char* what;
        std::optional<std::uint32_t> unitAcks;
        std::optional<std::uint32_t> ourAcks;
    };
    const Case_t cases[] = {
        {"every 3rd ACK of the unit lost", 3, std::nullopt},
        {"every 4th ACK of the unit lost", 4, std::nullopt},
        {"every 2nd ACK of ours lost", std::nullopt, 2},
        {"every 3rd ACK of ours lost", std::nullopt, 3},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
        entry.faults.lostAckEvery = c.unitAcks;
        entry.faults.lostPcAckEvery = c.ourAcks;
        gpssim::SetUnit("unit", entry);
        ios::SerialLink_t link(abort, std::wstring(path.begin(), path.end()), 9600);
        iod::Channel_t channel(link);
        wdb::Database_t back(L"WPT", 10);
        Receive(channel, back);
    }
    EXPECT_GT(unit.GetCounters().acksLost, 2u);
    EXPECT_GT(unit.GetCounters().pcAcksLost, 4u);
}

// A record after the count the unit announced ends the receive as a failure
// of its own: passed over on the way to the completion it would be lost
// while the receive looked whole.
TEST_F(IodChannelLinks, ARecordBeyondTheAnnouncedCountEndsTheReceive) {
    Upload();
    using Receive_t = void (iod::Channel_t::*)(wdb::Database_t&, iod::Channel_t::Progress_t&);
    struct Case_t {
        const char* what;
        std::uint16_t command;
        Receive_t receive;
    };
    const Case_t cases[] = {
        {"waypoints", iod::command::Waypoints, &iod::Channel_t::ReceiveWaypoints},
        {"a route", iod::command::Routes, &iod::Channel_t::ReceiveRoutes},
        {"a track", iod::command::Tracks, &iod::Channel_t::ReceiveTracks},
    };
    std::map<std::uint16_t, gpssim::Records_t> kept;
    for (const Case_t& c : cases) {
        kept[c.command] = gpssim::GetRecords("unit", c.command).value();
        ASSERT_GT(kept[c.command].frames.size(), 1u);
    }
    for (const bool serial : {false, true}) {
        for (const Case_t& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (serial ? " over serial" : " over USB"));
            gpssim::CreateUnit("unit", gpssim::DefaultUnit(), true);  // nothing left of the case before
            gpssim::Records_t announced = kept[c.command];
            announced.count = 1;
            gpssim::PutRecords("unit", c.command, announced);
            const std::unique_ptr<iol::Link_t> link = Open(serial);
            iod::Channel_t channel(*link);
            wdb::Database_t back(L"WPT", 10);
            try {
                (channel.*c.receive)(back, progress);
                ADD_FAILURE() << "the receive ended as whole";
            } catch (const ioa::UnannouncedRecord_t& extra) {
                EXPECT_EQ(extra.GetCommand(), c.command);
            }
        }
    }
}

// A D152 waypoint written by hand: a user waypoint (class 4) unless told.
gpssim::Frame_t D152(const std::string& name, std::int32_t latitude, std::int32_t longitude,
                     std::uint8_t type = 4) {
    return gpssim::Frame_t{35, Join({Padded(name, 6), S32(latitude), S32(longitude), U32(0), Padded("", 40), F32(0),
                                     Padded("", 30), Padded("", 24), Padded("", 2), S16(0), Padded("", 2), U8(0),
                                     U8(type)})};
}

// An older unit's waypoints over USB and serial: a locked one (class 5) is
// passed over (counted among the waypoints, left out of a route); two names that differ only in letter case both
// come, the second under a free name, unless they are one point; and a
// waypoint whose position cannot be is named when it ends the receive.
TEST_F(IodChannelLinks, AnOlderUnitsWaypointsComeAllOrAreTold) {
    constexpr std::int32_t Ten = 119304647;  // 10 degrees in semicircles
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.protocols = "P000 L001 A010 A100 D152 A200 D201 D152";
    gpssim::CreateUnit("unit", entry, true);
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "USB");
        gpssim::PutRecords("unit", iod::command::Waypoints,
                           {4, {D152("HOME", Ten, Ten), D152("home", 2 * Ten, 2 * Ten), D152("Home", Ten, Ten),
                                D152("LOCKED", 0, 0, 5)}});
        // A route over the locked waypoint: a D201 header (number, comment),
        // the points as route waypoints (packet 30).
        gpssim::Records_t route{4, {gpssim::Frame_t{29, Join({U8(1), Padded("TRIP", 20)})}}};
        for (const gpssim::Frame_t& point : {D152("HOME", Ten, Ten), D152("LOCKED", 0, 0, 5), D152("FAR", Ten, 0)}) {
            route.frames.push_back(gpssim::Frame_t{30, point.data});
        }
        gpssim::PutRecords("unit", iod::command::Routes, route);
        const std::unique_ptr<iol::Link_t> link = Open(serial);
        iod::Channel_t channel(*link);
        wdb::Database_t back(L"WPT", 10);
        channel.ReceiveWaypoints(back, progress);
        EXPECT_EQ(channel.GetLockedWaypoints(), 1u);
        ASSERT_EQ(back.GetWaypoints().size(), 2u);
        const auto home = back.FindWaypoint(L"HOME");
        EXPECT_EQ(home->first.GetName(), L"HOME");
        EXPECT_EQ(home->second.GetPosition(), Record(Ten, Ten).GetPosition());
        const auto other = home == back.GetWaypoints().begin() ? std::next(home) : back.GetWaypoints().begin();
        EXPECT_EQ(other->second.GetPosition(), Record(2 * Ten, 2 * Ten).GetPosition());
        EXPECT_FALSE(wdb::KeyNameEqual(other->first.GetName(), L"HOME")) << other->first.Describe();
        wdb::Database_t routes(L"WPT", 10);
        channel.ReceiveRoutes(routes, progress);
        ASSERT_EQ(routes.GetRoutes().size(), 1u);
        EXPECT_EQ(routes.GetRoutes().begin()->second.GetPoints().size(), 2u);

        gpssim::PutRecords("unit", iod::command::Waypoints,
                           {2, {D152("GOOD", Ten, Ten), D152("BAD", -0x7FFFFFFF, 0)}});
        try {
            channel.ReceiveWaypoints(back, progress);
            ADD_FAILURE() << "no failure";
        } catch (const iod::InvalidUserData_t& invalid) {
            EXPECT_EQ(invalid.GetKind(), iod::InvalidUserData_t::Waypoint);
            EXPECT_EQ(invalid.GetRawName(), "BAD");
        }
    }
}

// What the unit kept of a send against what a clean line brings it: the
// same count and frames in order, but that a frame may be kept again right
// behind itself as often as the unit got a copy of it before its answer to
// it went out (our resend of a frame the unit answered later than our ACK
// wait: a unit that keeps every frame keeps that copy too). Nothing, or
// what differs.
std::optional<std::string> KeptAsSent(const gpssim::Records_t& kept, const gpssim::Records_t& sent,
                                      std::vector<gpssim::Frame_t> copies) {
    if (kept.count != sent.count) {
        return "a count of " + std::to_string(kept.count) + " kept, " + std::to_string(sent.count) + " sent";
    }
    const std::vector<gpssim::Frame_t>& got = kept.frames;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < got.size() || j < sent.frames.size()) {
        if (i < got.size() && j < sent.frames.size() && got[i] == sent.frames[j]) {
            ++i;
            ++j;
        } else if (i > 0 && i < got.size() && got[i] == got[i - 1]) {
            const auto copy = std::find(copies.begin(), copies.end(), got[i]);
            if (copy == copies.end()) {
                return "frame " + std::to_string(i) + " kept twice, though the unit got no copy of it before its answer";
            }
            copies.erase(copy);
            ++i;
        } else {
            return std::to_string(got.size()) + " frames kept of " + std::to_string(sent.frames.size()) +
                   ", the first other at " + std::to_string(i);
        }
    }
    return std::nullopt;
}

// The track header's packet (D312).
constexpr std::uint16_t TrackHeader = 99;
// Longer than our ACK wait: the unit's answer to a frame it reads so late
// comes after our resend of that frame.
constexpr std::uint32_t HeldUp = 1800;

// Equal records in a row go and come whole over a clean serial line, with
// a unit that takes an exact repeat of our last frame for a resend and with
// one that keeps every frame it acknowledges: a route through one point
// twice, a track standing still (points without time), and two equal
// waypoint records of the unit, also with a frame the receive passes over
// right behind an equal one. What the unit keeps is what it keeps over USB,
// where no frame is acknowledged, but for our resends that came before its
// answer where it reads the track's header later than our ACK wait (a
// machine held up does that to it): a unit that keeps every frame keeps
// one, and what it holds then is no track a receiver can read back.
TEST_F(IodChannelLinks, EqualRecordsInARowGoAndComeWholeOverSerial) {
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.protocols = "P000 L001 A010 T001 A100 D110 A200 D201 D110 A301 D312 D302";
    wdb::Database_t equal(L"WPT", 10);
    equal.InsertWaypoint(Key(L"A"), Record(0, 0));
    equal.InsertWaypoint(Key(L"B"), Record(0x00800000, 0x00100000));
    wdb::Route_t route;
    for (const wchar_t* name : {L"A", L"A", L"B", L"B", L"B"}) {
        route.AppendPoint(wdb::RoutePoint_t(equal.FindWaypoint(name)->first, wdb::Path_t()), wdb::Path_t());
    }
    wdb::RouteId_t routeKey(L"Back", false);
    equal.InsertRoute(routeKey, route);
    wdb::Track_t track;
    for (std::int32_t at : {10, 10, 20, 20, 20}) {
        track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(at, at)));
    }
    equal.InsertTrack(wdb::TrackId_t(L"Still"), track);
    const auto send = [&](iol::Link_t& link) {
        iod::Channel_t channel(link);
        channel.SendWaypoints(equal, progress);
        channel.SendRoutes(equal, progress);
        channel.SendTracks(equal, progress);
    };
    gpssim::CreateUnit("unit", entry, true);
    {
        iou::UsbLink_t usb(abort, L"\\\\.\\unit");
        send(usb);
    }
    const gpssim::Records_t routes = gpssim::GetRecords("unit", iod::command::Routes).value();
    const gpssim::Records_t tracks = gpssim::GetRecords("unit", iod::command::Tracks).value();
    ASSERT_EQ(routes.frames.size(), 6u);
    ASSERT_EQ(tracks.frames.size(), 6u);
    const gpssim::Frame_t waypoint = gpssim::GetRecords("unit", iod::command::Waypoints).value().frames.at(0);
    ASSERT_EQ(tracks.frames.front().id, TrackHeader);
    using Repeats_t = gpssim::SerialUnit_t::Repeats_t;
    struct Case_t {
        const char* what;
        Repeats_t repeats;
        bool lateHeader;
    };
    const Case_t cases[] = {
        {"a unit that drops a repeat", Repeats_t::Dropped, false},
        {"a unit that keeps every frame", Repeats_t::Kept, false},
        {"a unit that drops a repeat, late with the track's header", Repeats_t::Dropped, true},
        {"a unit that keeps every frame, late with the track's header", Repeats_t::Kept, true},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        gpssim::UnitEntry_t unitEntry = entry;
        if (c.lateHeader) {
            unitEntry.faults.lateAck = gpssim::LateFrame_t{TrackHeader, HeldUp};
        }
        gpssim::RemoveUnit("unit");  // nothing kept of the case before
        gpssim::CreateUnit("unit", unitEntry, false);
        gpssim::SerialUnit_t unit(gpssim::EntryPath("unit"), c.repeats);
        const std::string& path = unit.GetPortPath();
        ios::SerialLink_t link(abort, std::wstring(path.begin(), path.end()), 9600);
        send(link);
        const std::vector<gpssim::Frame_t> copies = unit.GetCopiesBeforeAnswer();
        if (c.lateHeader) {
            EXPECT_GE(copies.size(), 1u) << "no resend of ours came before the unit's answer";
        }
        for (const auto& [command, expected] : {std::pair{iod::command::Routes, routes}, {iod::command::Tracks, tracks}}) {
            const gpssim::Records_t kept = AwaitKept(command).value_or(gpssim::Records_t());
            const std::optional<std::string> wrong = KeptAsSent(kept, expected, copies);
            EXPECT_FALSE(wrong) << "command " << command << ": " << wrong.value_or("");
        }
        if (c.lateHeader && c.repeats == Repeats_t::Kept) {
            // The count one short of the records that come, and the header,
            // a point of either run or none of them the one too many: the
            // receive is told as the line's failure, never as done.
            const gpssim::Records_t kept = gpssim::GetRecords("unit", iod::command::Tracks).value_or(gpssim::Records_t());
            EXPECT_GT(kept.frames.size(), tracks.frames.size());
            iod::Channel_t channel(link);
            wdb::Database_t back(L"WPT", 10);
            try {
                channel.ReceiveTracks(back, progress);
                ADD_FAILURE() << "told done with " << back.GetTracks().size() << " tracks";
            } catch (const glo::CommunicationsError_t&) {
            }
        }
        // The receives read what a clean line brings the unit.
        gpssim::PutRecords("unit", iod::command::Routes, routes);
        gpssim::PutRecords("unit", iod::command::Tracks, tracks);

        gpssim::PutRecords("unit", iod::command::Waypoints, {3, {waypoint, waypoint, waypoint}});
        iod::Channel_t channel(link);
        wdb::Database_t back(L"WPT", 10);
        channel.ReceiveWaypoints(back, progress);  // three records, one point
        EXPECT_EQ(back.GetWaypoints().size(), 1u);
        channel.ReceiveRoutes(back, progress);
        channel.ReceiveTracks(back, progress);
        ASSERT_EQ(back.GetRoutes().size(), 1u);
        EXPECT_EQ(back.GetRoutes().begin()->second.GetPoints().size(), 5u);
        ASSERT_EQ(back.GetTracks().size(), 1u);
        EXPECT_EQ(back.GetTracks().begin()->second.GetPointCount(), 5u);

        // A frame of an id no receive takes, right behind an equal record:
        // passed over, and none of the records the count holds.
        const auto behindEqual = [](gpssim::Records_t records) {
            for (std::size_t i = 1; i < records.frames.size(); ++i) {
                if (records.frames[i] == records.frames[i - 1]) {
                    records.frames.insert(records.frames.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          gpssim::Frame_t{200, {1, 2, 3}});
                    break;
                }
            }
            return records;
        };
        gpssim::PutRecords("unit", iod::command::Waypoints, behindEqual({2, {waypoint, waypoint}}));
        gpssim::PutRecords("unit", iod::command::Routes, behindEqual(routes));
        gpssim::PutRecords("unit", iod::command::Tracks, behindEqual(tracks));
        wdb::Database_t other(L"WPT", 10);
        channel.ReceiveWaypoints(other, progress);
        EXPECT_EQ(other.GetWaypoints().size(), 1u);
        channel.ReceiveRoutes(other, progress);
        channel.ReceiveTracks(other, progress);
        ASSERT_EQ(other.GetRoutes().size(), 1u);
        EXPECT_EQ(other.GetRoutes().begin()->second.GetPoints().size(), 5u);
        ASSERT_EQ(other.GetTracks().size(), 1u);
        EXPECT_EQ(other.GetTracks().begin()->second.GetPointCount(), 5u);
        EXPECT_EQ(unit.GetCounters().resends, 0u) << "a clean line needs nothing twice";
    }
}

// A record of ours lost on the line costs its own resend and nothing more:
// a unit that keeps every frame it acknowledges holds each record once,
// as it does after a clean upload.
TEST_F(IodChannelLinks, ARecordLostOnTheLineReachesAUnitThatKeepsEveryFrameOnce) {
    sent.InsertWaypoint(Key(L"C"), Record(0x00100000, 0x00200000));
    sent.InsertWaypoint(Key(L"D"), Record(0x00200000, 0x00300000));
    Upload();
    const gpssim::Records_t expected = gpssim::GetRecords("unit", iod::command::Waypoints).value();
    ASSERT_EQ(expected.frames.size(), 4u);
    gpssim::RemoveUnit("unit");  // nothing kept of the upload over USB
    gpssim::CreateUnit("unit", gpssim::DefaultUnit(), false);
    gpssim::SerialUnit_t unit(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Kept);
    const std::string& path = unit.GetPortPath();
    ios::SerialLink_t link(abort, std::wstring(path.begin(), path.end()), 9600);
    iod::Channel_t channel(link);
    gpssim::LineFaults_t faults;
    faults.lose[gpssim::LossyLine_t::ToUnit] = {3};  // the count, the first record, then this: the second
    const auto line = std::make_shared<gpssim::LossyLine_t>(1, faults);
    unit.SetLine(line);
    channel.SendWaypoints(sent, progress);
    unit.SetLine(nullptr);
    EXPECT_EQ(line->GetCounts(gpssim::LossyLine_t::ToUnit).dropped, 1u);
    const gpssim::Records_t kept = AwaitKept(iod::command::Waypoints).value_or(gpssim::Records_t());
    const std::optional<std::string> wrong = KeptAsSent(kept, expected, unit.GetCopiesBeforeAnswer());
    EXPECT_FALSE(wrong) << wrong.value_or("");
    EXPECT_LE(unit.GetCounters().keptTwice, unit.GetCounters().copiesBeforeAnswer);
}

// A copy of ours that came after the unit's answer is no resend of a frame
// answered late: a frame of ours sent again unasked, which a unit that
// keeps every frame keeps, is told by the judge of what the unit kept.
TEST_F(IodChannelLinks, AFrameSentAgainUnaskedIsToldByTheJudgeOfWhatTheUnitKept) {
    gpssim::SerialUnit_t unit(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Kept);
    const std::string& path = unit.GetPortPath();
    ios::SerialLink_t link(abort, std::wstring(path.begin(), path.end()), 9600);
    const gpssim::Records_t sent{2, {gpssim::Frame_t{35, {1, 2, 3}}, gpssim::Frame_t{35, {4, 5, 6}}}};
    link.SendFrame(iol::Frame_t(27, {2, 0}), link.GetTimeout());
    for (const gpssim::Frame_t& record : sent.frames) {
        link.SendFrame(iol::Frame_t(record.id, record.data), link.GetTimeout());
        if (&record == &sent.frames.front()) {
            link.Transmit(iol::Frame_t(record.id, record.data));  // the fault: once more, unasked
        }
    }
    link.SendFrame(iol::Frame_t(12, {iod::command::Waypoints, 0}), link.GetTimeout());
    const std::optional<gpssim::Records_t> kept = AwaitKept(iod::command::Waypoints);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->frames.size(), 3u);
    EXPECT_EQ(unit.GetCounters().copiesBeforeAnswer, 0u);
    const std::optional<std::string> wrong = KeptAsSent(*kept, sent, unit.GetCopiesBeforeAnswer());
    ASSERT_TRUE(wrong) << "the copy passed as a resend";
    EXPECT_EQ(*wrong, "frame 1 kept twice, though the unit got no copy of it before its answer");
}

TEST_F(IodChannelLinks, OverSerial) {
    gpssim::SerialUnit_t unit(gpssim::EntryPath("unit"));
    const std::string& path = unit.GetPortPath();
    ios::SerialLink_t link(abort, std::wstring(path.begin(), path.end()), 9600);
    RoundTrip(link);
}

}  // namespace
