// Naming of new records: numbered waypoint, route and track names that no
// listed database holds, and automatic route names.
#include "WDB_Database.h"
#include "WDB_TestSupport.h"
#include "WDB_Utilities.h"

#include <gtest/gtest.h>

namespace {

using wdb::Database_t;
using wdb::RouteId_t;
using wdb::TrackId_t;
using wdb::WaypointId_t;
using wdb::test::Key;
using wdb::test::MakeRoute;

std::wstring Distinct(const std::wstring& name, const wdb::DatabaseList_t& databases) {
    WaypointId_t key = Key(name, wdb::WaypointType_t::Vor);
    wdb::MakeWaypointIdDistinct(key, databases);
    EXPECT_EQ(wdb::WaypointType_t::Vor, key.GetType());
    return key.GetName();
}

void AddRoute(Database_t& database, const std::wstring& name, const std::vector<WaypointId_t>& points) {
    RouteId_t key(name, false);
    database.InsertRoute(key, MakeRoute(points));
}

}  // namespace

TEST(Naming, NumberedNames) {
    struct Case_t {
        const wchar_t* name;
        std::int32_t n;
        std::uint32_t length;
        const wchar_t* expected;
    };
    const Case_t waypoints[] = {
        {L"LAKE", 2, 6, L"Lake2"},      {L"LAKE", 1, 4, L"Lak1"},     {L"LAKE SHORE", 12, 8, L"Lake S12"},
        {L"ABC", 123, 2, L"123"},       {L"AB  ", 1, 4, L"Ab 1"},      {L"", 7, 5, L"7"},
        {L"lake", 10000, 6, L"l10000"},
    };
    for (const Case_t& c : waypoints) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.length);
        const WaypointId_t key(c.name, wdb::WaypointType_t::Ndb, L"DE", 1, 2, {3}, 4, 5);
        const WaypointId_t numbered = wdb::NumberedWaypointId(key, c.n, c.length);
        EXPECT_EQ(c.expected, numbered.GetName());
        EXPECT_EQ(L"DE", numbered.GetCountryCode());
        EXPECT_EQ(5u, numbered.GetLastNumber());
    }

    const RouteId_t route = wdb::NumberedRouteId(RouteId_t(L"Trip", true), 3);
    EXPECT_EQ(L"Trip 3", route.GetName());
    EXPECT_TRUE(route.IsAutoName());
    EXPECT_EQ(L"Log 001", wdb::NumberedTrackId(TrackId_t(L"Log"), 1).GetName());
    EXPECT_EQ(L"Log 042", wdb::NumberedTrackId(TrackId_t(L"Log"), 42).GetName());
    EXPECT_EQ(L"Log 1000", wdb::NumberedTrackId(TrackId_t(L"Log"), 1000).GetName());
}

TEST(Naming, WaypointNamesAreCutMixedCasedAndNumbered) {
    Database_t db(L"", 6);
    wdb::test::AddWaypoints(db, {Key(L"Lake"), Key(L"Lake1")});
    EXPECT_EQ(L"Lake2", Distinct(L"LAKE", {&db}));
    EXPECT_EQ(L"Pond", Distinct(L"POND", {&db}));
    // Cut even when the cut name is free.
    EXPECT_EQ(L"Longna", Distinct(L"LONGNAME", {&db}));

    // The smallest length of the listed databases rules, and a name held in
    // any of them counts.
    Database_t narrow(L"", 4);
    wdb::test::AddWaypoints(narrow, {Key(L"Lak1")});
    EXPECT_EQ(L"Lak2", Distinct(L"LAKE", {&db, &narrow}));

    // An empty name is first made by the first database.
    Database_t prefixed(L"WPT", 10);
    EXPECT_EQ(L"Wpt001", Distinct(L"", {&prefixed, &db}));
    EXPECT_EQ(2, prefixed.GetNameCounter());

    WaypointId_t key = Key(L"X");
    EXPECT_THROW(wdb::MakeWaypointIdDistinct(key, {}), glo::Assert_t);
    EXPECT_THROW(wdb::MakeWaypointIdDistinct(key, {&db, nullptr}), glo::Assert_t);
}

TEST(Naming, RouteAndTrackNamesAreNumberedWithABlank) {
    Database_t db(L"", 10);
    wdb::test::AddWaypoints(db, {Key(L"A")});
    AddRoute(db, L"Trip", {Key(L"A")});
    AddRoute(db, L"Trip 1", {Key(L"A")});
    RouteId_t route(L"Trip", true);
    wdb::MakeRouteIdDistinct(route, {&db});
    EXPECT_EQ(L"Trip 2", route.GetName());
    EXPECT_TRUE(route.IsAutoName());
    RouteId_t free(L"TRIP 3", false);
    wdb::MakeRouteIdDistinct(free, {&db});
    EXPECT_EQ(L"TRIP 3", free.GetName());  // not cut or re-cased

    db.InsertTrack(TrackId_t(L"Log"), wdb::Track_t());
    for (const wchar_t* name : {L"Log", L"log"}) {
        TrackId_t track(name);
        wdb::MakeTrackIdDistinct(track, {&db});
        EXPECT_EQ(std::wstring(name) + L" 001", track.GetName());
    }
    EXPECT_THROW(wdb::MakeRouteIdDistinct(route, {}), glo::Assert_t);
    TrackId_t track(L"Log");
    EXPECT_THROW(wdb::MakeTrackIdDistinct(track, {}), glo::Assert_t);
}

TEST(Naming, AutomaticRouteNames) {
    Database_t db(L"", 10);
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B  "), Key(L"C")});
    const wdb::Route_t ab = MakeRoute({Key(L"A"), Key(L"C"), Key(L"B  ")});

    const RouteId_t first = wdb::AutomaticRouteId(ab, nullptr, {&db});
    EXPECT_EQ(L"A to B", first.GetName());  // trailing blanks cut
    EXPECT_TRUE(first.IsAutoName());

    AddRoute(db, L"A to B", {Key(L"A")});
    const RouteId_t other(L"Something", true);
    EXPECT_EQ(L"A to B 1", wdb::AutomaticRouteId(ab, &other, {&db}).GetName());
    // A current key of that name keeps it without a check.
    const RouteId_t current(L"a TO b", false);
    EXPECT_EQ(L"A to B", wdb::AutomaticRouteId(ab, &current, {&db}).GetName());
    // No database to ask: the name as made.
    EXPECT_EQ(L"A to B", wdb::AutomaticRouteId(ab, nullptr, {}).GetName());

    const wdb::Route_t empty;
    EXPECT_EQ(L"Empty", wdb::AutomaticRouteId(empty, nullptr, {&db}).GetName());
    AddRoute(db, L"Empty", {Key(L"C")});
    EXPECT_EQ(L"Empty 1", wdb::AutomaticRouteId(empty, nullptr, {&db}).GetName());
}
