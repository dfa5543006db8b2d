// Routes through the user-data channel and the simulated unit (A201): up and
// back with their waypoints and great-circle legs, and the rules by which a
// received route waypoint meets a stored waypoint of its name, also when a
// map point already received moves away for a later user waypoint.
#include "DEVSIM_ScopedFolder.h"
#include "GLO_String.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOD_Channel.h"
#include "IOD_TestSupport.h"
#include "IOS_SerialLink.h"
#include "WDB_GeodCheck.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace iodtest;
using T = wdb::WaypointType_t;

// The leg follows the great circle, by geod.
void ExpectGreatCircle(const wdb::Path_t& path, const geo::Position_t& from, const geo::Position_t& to) {
    EXPECT_EQ("", wdb::testsupport::GreatCircleMismatch(path, from, to));
}

class IodChannelRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = "P000 L001 A010 A201 D202 D108 D210";
        gpssim::CreateUnit("unit", entry, true);
    }

    wdb::Database_t& Fresh() {
        databases.push_back(std::make_unique<wdb::Database_t>(L"WPT", 10));
        return *databases.back();
    }

    static void AddRoute(wdb::Database_t& database, const std::wstring& name, const std::vector<std::wstring>& points) {
        wdb::Route_t route;
        for (const std::wstring& point : points) {
            route.AppendPoint(wdb::RoutePoint_t(database.FindWaypoint(point)->first, wdb::Path_t()), wdb::Path_t());
        }
        wdb::RouteId_t key(name, false);
        database.InsertRoute(key, route);
    }

    static std::vector<std::wstring> PointNames(const wdb::Database_t& database, const std::wstring& route) {
        std::vector<std::wstring> names;
        for (const wdb::RoutePoint_t& point : database.FindRoute(route)->second.GetPoints()) {
            names.push_back(point.GetKey().GetName());
        }
        return names;
    }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    iod::Channel_t::Progress_t progress{0, ioa::Phase_t::Initializing};
    std::vector<std::unique_ptr<wdb::Database_t>> databases;
};

TEST_F(IodChannelRoutes, RoutesGoToTheUnitAndComeBackWithGreatCircleLegs) {
    wdb::Database_t& sent = Fresh();
    sent.InsertWaypoint(Key(L"A"), Record(0, 0));
    sent.InsertWaypoint(Key(L"B"), Record(0x08000000, 0x08000000));  // about 11 degrees away
    sent.InsertWaypoint(Key(L"C"), Record(0x08000000, 0));
    AddRoute(sent, L"Trip", {L"A", L"B", L"C"});
    AddRoute(sent, L"Solo", {L"A"});
    iod::Channel_t channel(link);
    channel.SendRoutes(sent, progress);
    // Headers 2, waypoints 4, links 2.
    EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Routes)->count, 8);

    wdb::Database_t& received = Fresh();
    channel.ReceiveRoutes(received, progress);
    ASSERT_EQ(received.GetRoutes().size(), 2u);
    EXPECT_EQ(PointNames(received, L"Trip"), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    EXPECT_EQ(PointNames(received, L"Solo"), (std::vector<std::wstring>{L"A"}));
    EXPECT_EQ(received.GetWaypoints().size(), 3u);
    const wdb::Route_t& trip = received.FindRoute(L"Trip")->second;
    auto point = trip.GetPoints().begin();
    const auto at = [&](const wchar_t* name) { return received.FindWaypoint(name)->second.GetPosition(); };
    ExpectGreatCircle((point++)->GetPath(), at(L"A"), at(L"B"));
    ExpectGreatCircle((point++)->GetPath(), at(L"B"), at(L"C"));
    EXPECT_TRUE(point->GetPath().GetPoints().empty());
}

TEST_F(IodChannelRoutes, TheActiveRouteComesBackOnceAndGoesAsOftenAsTheUnitHeldIt) {
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.protocols = "P000 L001 A010 A200 D201 D108";
    gpssim::CreateUnit("unit", entry, true);
    for (const bool alsoStored : {true, false}) {
        SCOPED_TRACE(alsoStored ? "also stored" : "active only");
        wdb::Database_t& sent = Fresh();
        sent.InsertWaypoint(Key(L"A"), Record(0, 0));
        sent.InsertWaypoint(Key(L"B"), Record(0x01000000, 0));
        AddRoute(sent, L"Trip", {L"A", L"B"});
        sent.InsertRoute0(wdb::Route0Entry_t(wdb::RouteId_t(L"Trip", false), alsoStored));
        iod::Channel_t channel(link);
        channel.SendRoutes(sent, progress);
        const std::uint16_t expected = alsoStored ? 6 : 3;
        EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Routes)->count, expected);
        EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Routes)->frames.size(), expected);

        wdb::Database_t& received = Fresh();
        channel.ReceiveRoutes(received, progress);
        ASSERT_EQ(received.GetRoutes().size(), 1u);
        EXPECT_EQ(PointNames(received, L"Trip"), (std::vector<std::wstring>{L"A", L"B"}));
        ASSERT_EQ(received.GetRoute0List().size(), 1u);
        // The one stored route is the active one (D201 writes names in capitals).
        EXPECT_EQ(received.GetRoute0List().front().GetRoute().GetName(), received.GetRoutes().begin()->first.GetName());
        EXPECT_EQ(received.GetRoute0List().front().IsAlsoStored(), alsoStored);

        channel.SendRoutes(received, progress);
        EXPECT_EQ(gpssim::GetRecords("unit", iod::command::Routes)->count, expected);
    }
}

TEST_F(IodChannelRoutes, AnA200RouteWhoseNumberTheHeaderCannotHoldIsNotCounted) {
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.protocols = "P000 L001 A010 A200 D200 D108";
    gpssim::CreateUnit("unit", entry, true);
    wdb::Database_t& sent = Fresh();
    sent.InsertWaypoint(Key(L"A"), Record(0, 0));
    for (int i = 0; i < 256; ++i) {
        AddRoute(sent, L"R" + std::to_wstring(1000 + i), {L"A"});
    }
    iod::Channel_t channel(link);
    channel.SendRoutes(sent, progress);
    // Numbers 1 to 255 fit a byte; the 256th route is left out of both.
    const auto records = gpssim::GetRecords("unit", iod::command::Routes);
    EXPECT_EQ(records->count, 255 * 2);
    EXPECT_EQ(records->frames.size(), 255u * 2);
}

TEST(IodStoreRouteWaypoint, AStoredWaypointOfTheNameMeetsTheReceivedOne) {
    struct Case_t {
        const char* what;
        T::Type_t storedClass;
        bool sameData;
        T::Type_t receivedClass;
        bool storable;
        bool receivedUnderItsName;  // else under a free name
        bool storedMoved;
    };
    const Case_t cases[] = {
        {"identical data: the stored one serves", T::User, true, T::User, true, true, false},
        {"other data, user waypoint: a free name", T::User, false, T::User, true, false, false},
        {"other data, map waypoint: it moves away", T::MapPoint, false, T::User, true, true, true},
        {"not storable: a free name", T::MapPoint, false, T::User, false, false, false},
        {"received map class: a free name", T::MapPoint, false, T::MapArea, true, false, false},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        wdb::Database_t database(L"WPT", 10);
        database.InsertWaypoint(Key(L"Here", c.storedClass), Record(1, 1));
        const wdb::WaypointId_t key = Key(L"Here", c.receivedClass);
        const wdb::Waypoint_t record = c.sameData ? Record(1, 1) : Record(2, 2);
        const wdb::WaypointId_t used = iod::StoreRouteWaypoint(database, key, record, c.storable);
        EXPECT_EQ(used.GetName() == L"Here", c.receivedUnderItsName);
        // The route refers to a waypoint that holds the received data.
        EXPECT_EQ(database.FindWaypoint(used.GetName())->second.GetPosition(), record.GetPosition());
        EXPECT_EQ(database.GetWaypoints().size(), c.sameData ? 1u : 2u);
        if (c.storedMoved) {
            bool found = false;
            for (const auto& [k, r] : database.GetWaypoints()) {
                found |= k.GetName() != L"Here" && k.GetType() == c.storedClass;
            }
            EXPECT_TRUE(found);
        }
    }
}

// A download whose routes visit a map point before a user waypoint of the
// same name comes: the map point moves to a free name, and every route must
// still visit what the unit's records say, wherever the route stood in the
// download (already complete or being read), also a route that visits the map
// point again after it moved. The map point's name converts only leniently,
// so the channel finds it again by its raw name.
struct RoutePoint_t {
    std::string name;
    std::uint8_t classCode;  // 0 user, 128 map point
    std::int32_t latitude;
    std::int32_t longitude;
};
struct UnitRoute_t {
    std::string name;
    std::vector<RoutePoint_t> points;
};

struct DownloadCase_t {
    const char* protocols;
    bool links;   // A201: a route link between two waypoints
    bool serial;  // else the loopback link
};
void PrintTo(const DownloadCase_t& c, std::ostream* out) {
    *out << c.protocols << (c.serial ? " over serial" : " over loopback");
}

class IodRouteDownloads : public ::testing::TestWithParam<DownloadCase_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = GetParam().protocols;
        gpssim::CreateUnit("unit", entry, true);
    }

    // The unit's D108 route waypoint record, written from the protocol table.
    static gpssim::Frame_t Waypoint(const RoutePoint_t& point) {
        return gpssim::Frame_t{30, Join({{point.classCode, 255, 0, 0x60}, U16(18), {0, 0}, U32(0),
                                         U32(0xFFFFFFFF), Repeat(0xFF, 8), S32(point.latitude),
                                         S32(point.longitude), Absent(), Absent(), Absent(), Padded("", 2),
                                         Padded("", 2), Z(point.name), Z(""), Z(""), Z(""), Z(""), Z("")})};
    }
    // D202 header and D210 link (class 3, the default path).
    static gpssim::Frame_t Header(const std::string& name) { return gpssim::Frame_t{29, Z(name)}; }
    static gpssim::Frame_t Link() {
        return gpssim::Frame_t{98, Join({U16(3), {0, 0}, U32(0), U32(0xFFFFFFFF), Repeat(0xFF, 8), Z("")})};
    }

    static gpssim::Records_t Records(const std::vector<UnitRoute_t>& routes, bool links) {
        gpssim::Records_t records;
        for (const UnitRoute_t& route : routes) {
            records.frames.push_back(Header(route.name));
            for (std::size_t i = 0; i < route.points.size(); ++i) {
                if (links && i > 0) {
                    records.frames.push_back(Link());
                }
                records.frames.push_back(Waypoint(route.points[i]));
            }
        }
        records.count = static_cast<std::uint16_t>(records.frames.size());
        return records;
    }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    iod::Channel_t::Progress_t progress{0, ioa::Phase_t::Initializing};
};

TEST_P(IodRouteDownloads, RoutesVisitTheUnitsWaypointsWhenAMapPointMovesForAUserWaypoint) {
    // The unit's map point name is no text of the user's code page; the user
    // waypoint's name is what that name becomes when converted leniently.
    const std::string mapName = "MI\x81L";
    const std::wstring taken = glo::NarrowToWide(mapName, win::UserAnsiCodePage(), true);
    const std::string userName = glo::WideToNarrow(taken, win::UserAnsiCodePage());
    ASSERT_EQ(glo::NarrowToWide(userName, win::UserAnsiCodePage(), false), taken);

    const RoutePoint_t a{"A", 0, 0, 0}, b{"B", 0, 0x00400000, 0}, e{"E", 0, 0x00800000, 0x00800000};
    const RoutePoint_t map{mapName, 128, 0x01000000, 0x01000000}, user{userName, 0, 0x02000000, 0x02000000};
    const RoutePoint_t c{"C", 0, 0x03000000, 0}, d{"D", 0, 0x03000000, 0x00400000};
    // The map point moves while the second route is being read: the first is
    // complete by then, the third refers to the user waypoint, the fourth to
    // the map point again.
    const std::vector<UnitRoute_t> routes = {
        {"FIRST", {a, map, b}},
        {"LOOP", {map, e, user}},
        {"SECOND", {c, user, d}},
        {"AGAIN", {map, a}},
    };
    gpssim::PutRecords("unit", iod::command::Routes, Records(routes, GetParam().links));

    wdb::Database_t received(L"WPT", 10);
    auto download = [&](iol::Link_t& link) {
        iod::Channel_t channel(link);
        channel.ReceiveRoutes(received, progress);
    };
    if (GetParam().serial) {
        gpssim::SerialUnit_t unit(gpssim::EntryPath("unit"));
        const std::string& path = unit.GetPortPath();
        ios::SerialLink_t link(abort, std::wstring(path.begin(), path.end()), 9600);
        download(link);
    } else {
        gpssim::LoopbackLink_t link(abort, gpssim::EntryPath("unit"));
        download(link);
    }

    ASSERT_EQ(received.GetRoutes().size(), routes.size());
    for (const UnitRoute_t& expected : routes) {
        SCOPED_TRACE(expected.name);
        const auto route = received.FindRoute(std::wstring(expected.name.begin(), expected.name.end()));
        ASSERT_NE(route, received.GetRoutes().end());
        const wdb::Route_t::Points_t& points = route->second.GetPoints();
        ASSERT_EQ(points.size(), expected.points.size());
        std::size_t i = 0;
        for (auto point = points.begin(); point != points.end(); ++point, ++i) {
            const auto stored = received.FindWaypoint(point->GetKey().GetName());
            ASSERT_NE(stored, received.GetWaypoints().end()) << i;
            const geo::Position_t at(expected.points[i].latitude, expected.points[i].longitude);
            EXPECT_EQ(std::make_pair(stored->second.GetPosition().GetLatitude(),
                                     stored->second.GetPosition().GetLongitude()),
                      std::make_pair(at.GetLatitude(), at.GetLongitude()))
                << "point " << i;
            EXPECT_EQ(stored->first.GetType(), expected.points[i].classCode == 0 ? T::User : T::MapPoint) << i;
            if (i + 1 < expected.points.size()) {
                const RoutePoint_t& next = expected.points[i + 1];
                ExpectGreatCircle(point->GetPath(), at, geo::Position_t(next.latitude, next.longitude));
            }
        }
    }
    // The user waypoint took the name; the map point lives on under another,
    // once.
    EXPECT_EQ(received.FindWaypoint(taken)->first.GetType(), T::User);
    EXPECT_EQ(received.GetWaypoints().size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(
    LinksAndProtocols, IodRouteDownloads,
    ::testing::Values(DownloadCase_t{"P000 L001 A010 A200 D202 D108", false, false},
                      DownloadCase_t{"P000 L001 A010 A201 D202 D108 D210", true, false},
                      DownloadCase_t{"P000 L001 A010 A200 D202 D108", false, true},
                      DownloadCase_t{"P000 L001 A010 A201 D202 D108 D210", true, true}),
    [](const ::testing::TestParamInfo<DownloadCase_t>& info) {
        return std::string(info.param.links ? "A201" : "A200") + (info.param.serial ? "OverSerial" : "OverLoopback");
    });

}  // namespace
