// Naming of new records: numbered waypoint, route and track names that no
// listed database holds, and automatic route names.
#include "WDB_Database.h"
#include "WDB_TestSupport.h"
#include "WDB_Utilities.h"
#include "impl/WDB_Naming.h"

#include "GLO_MixedCase.h"
#include "GLO_String.h"
#include "WIN_Locale.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// The naming rule as written, searched from the start every time, for the
// database alone.
std::wstring RuleWaypointName(const Database_t& db, const std::wstring& name) {
    const std::uint32_t length = db.GetMaxNameLength();
    std::wstring cut = name.substr(0, length);
    glo::ToMixedCase(cut, win::UserDefaultLcid());
    WaypointId_t candidate(glo::TrimRight(cut));
    for (std::int32_t n = 1; db.HasWaypoint(candidate.GetName()); ++n) {
        candidate = wdb::NumberedWaypointId(WaypointId_t(name), n, length);
    }
    return candidate.GetName();
}

std::wstring RuleRouteName(const Database_t& db, const RouteId_t& key) {
    RouteId_t candidate(key);
    for (std::int32_t n = 1; db.HasRoute(candidate.GetName()); ++n) {
        candidate = wdb::NumberedRouteId(key, n);
    }
    return candidate.GetName();
}

std::wstring RuleTrackName(const Database_t& db, const TrackId_t& key) {
    TrackId_t candidate(key);
    for (std::int32_t n = 1; db.HasTrack(candidate.GetName()); ++n) {
        candidate = wdb::NumberedTrackId(key, n);
    }
    return candidate.GetName();
}

// Gives the name the database makes free, checked against the rule, and
// stores a waypoint under it.
std::wstring AddDistinctWaypoint(Database_t& db, const std::wstring& name) {
    const std::wstring expected = RuleWaypointName(db, name);
    WaypointId_t key(name);
    db.MakeUniqueWaypointId(key);
    EXPECT_EQ(expected, key.GetName()) << "for " << std::string(name.begin(), name.end());
    db.InsertWaypoint(key, wdb::test::MakeWaypoint(static_cast<std::int32_t>(db.GetWaypoints().size()), 0));
    return key.GetName();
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

// Names that clash again and again, with records taken out, renamed and
// cleared between them: each free name is the one the rule gives, found from
// where the last search stopped (or afresh once a name has left).
TEST(Naming, FreeNamesAreTheRulesWhateverCameAndWentBefore) {
    Database_t db(L"", 6);
    // Point, Point1 .. Point9, Poin10 .. Poin99, Poi100 ...: the cut moves
    // as the numbers grow.
    for (int i = 0; i < 120; ++i) {
        AddDistinctWaypoint(db, i % 3 == 0 ? L"POINT" : (i % 3 == 1 ? L"point" : L"Point"));
    }
    EXPECT_TRUE(db.HasWaypoint(L"Poi119"));
    // A name stored directly is passed over; names taken out come back first.
    db.InsertWaypoint(WaypointId_t(L"Poi120"), wdb::test::MakeWaypoint(1, 1));
    EXPECT_EQ(L"Poi121", AddDistinctWaypoint(db, L"POINT"));
    db.EraseWaypoint(WaypointId_t(L"Point7"));
    db.EraseWaypoint(WaypointId_t(L"Point3"));
    EXPECT_EQ(L"Point3", AddDistinctWaypoint(db, L"POINT"));
    EXPECT_EQ(L"Point7", AddDistinctWaypoint(db, L"POINT"));
    db.ChangeWaypointKey(WaypointId_t(L"Poin42"), WaypointId_t(L"Other"));
    EXPECT_EQ(L"Poin42", AddDistinctWaypoint(db, L"POINT"));
    EXPECT_EQ(L"Poi122", AddDistinctWaypoint(db, L"POINT"));
    // Another base name has its own numbering; a longer name is cut first,
    // and its numbered names are those of "Point" (the same cut).
    EXPECT_EQ(L"Pointe", AddDistinctWaypoint(db, L"POINTER"));
    EXPECT_EQ(L"Poi123", AddDistinctWaypoint(db, L"POINTER"));
    EXPECT_EQ(L"Poi124", AddDistinctWaypoint(db, L"POINT"));
    db.ClearWaypoints();
    EXPECT_EQ(L"Point", AddDistinctWaypoint(db, L"POINT"));
}

TEST(Naming, FreeRouteAndTrackNamesAreTheRules) {
    Database_t db(L"", 10);
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
    const auto addRoute = [&db](RouteId_t key) {
        const std::wstring expected = RuleRouteName(db, key);
        db.MakeUniqueRouteId(key);
        EXPECT_EQ(expected, key.GetName());
        db.InsertRoute(key, MakeRoute({Key(L"A"), Key(L"B")}));
        return key.GetName();
    };
    for (int i = 0; i < 30; ++i) {
        addRoute(RouteId_t(i % 2 == 0 ? L"TURN" : L"turn", false));
    }
    db.EraseRoute(RouteId_t(L"TURN 4", false));
    EXPECT_EQ(L"TURN 4", addRoute(RouteId_t(L"TURN", false)));
    EXPECT_EQ(L"TURN 30", addRoute(RouteId_t(L"TURN", false)));
    // Automatic names: "A to B", then numbered; a renamed route frees its name.
    std::vector<std::wstring> automatic;
    for (int i = 0; i < 5; ++i) {
        RouteId_t key;
        db.InsertRoute(key, MakeRoute({Key(L"A"), Key(L"B")}));
        automatic.push_back(key.GetName());
    }
    EXPECT_EQ((std::vector<std::wstring>{L"A to B", L"A to B 1", L"A to B 2", L"A to B 3", L"A to B 4"}), automatic);
    RouteId_t renamed(L"Kept", false);
    db.ChangeRouteKey(RouteId_t(L"A to B 2", true), renamed);
    RouteId_t again;
    db.InsertRoute(again, MakeRoute({Key(L"A"), Key(L"B")}));
    EXPECT_EQ(L"A to B 2", again.GetName());
    EXPECT_EQ(L"TURN 31", addRoute(RouteId_t(L"TURN", false)));

    const auto addTrack = [&db](const std::wstring& name) {
        TrackId_t key(name);
        const std::wstring expected = RuleTrackName(db, key);
        db.MakeUniqueTrackId(key);
        EXPECT_EQ(expected, key.GetName());
        db.InsertTrack(key, wdb::Track_t());
        return key.GetName();
    };
    for (int i = 0; i < 30; ++i) {
        addTrack(L"ACTIVE LOG");
    }
    db.EraseTrack(TrackId_t(L"ACTIVE LOG 009"));
    EXPECT_EQ(L"active log 009", addTrack(L"active log"));
    EXPECT_EQ(L"ACTIVE LOG 030", addTrack(L"ACTIVE LOG"));
    db.ClearTracks();
    EXPECT_EQ(L"ACTIVE LOG", addTrack(L"ACTIVE LOG"));
}

// The n-th name of a base that clashes n times is found with a bounded number
// of tries, not by trying the taken names again.
TEST(Naming, ClashingNamesAreNotTriedAgain) {
    std::set<std::wstring> held;
    std::size_t tries = 0;
    wdb::impl::NumberingHints_t hints;
    const auto isHeld = [&](const std::wstring& name) {
        ++tries;
        return held.count(name) != 0;
    };
    const RouteId_t base(L"TURN", false);
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
        const RouteId_t free = wdb::impl::FirstFreeCandidate<RouteId_t>(
            &hints, base.GetName(), [&](std::int32_t n) { return n > 0 ? wdb::NumberedRouteId(base, n) : base; },
            isHeld);
        EXPECT_TRUE(held.insert(free.GetName()).second);
    }
    EXPECT_TRUE(held.count(L"TURN 1999") != 0);
    EXPECT_LE(tries, 2u * kCount);
    // Forgotten (a name left), the search starts over and finds the hole.
    held.erase(L"TURN 5");
    hints.Forget();
    EXPECT_EQ(L"TURN 5", (wdb::impl::FirstFreeCandidate<RouteId_t>(
                              &hints, base.GetName(),
                              [&](std::int32_t n) { return n > 0 ? wdb::NumberedRouteId(base, n) : base; }, isHeld))
                             .GetName());
}
