// The route record: appending legs, bounds, equality, the walk over the
// visible points, leg paths (checked against geod's great circle) and the
// route preferences with their avoidances.
#include "GEO_Leg.h"
#include "WDB_Database.h"
#include "WDB_GeodCheck.h"
#include "WDB_Route.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wdb::Path_t;
using wdb::Route_t;
using wdb::RoutePoint_t;
using wdb::test::Key;

// Sets the positions directly, without a database, so a test can choose the numbers it later
// expects in the bounds.
Path_t PathThrough(std::vector<geo::Position_t> points) {
    Path_t path;
    path.SetPoints(points);
    return path;
}

// Makes a key whose subclass block holds the marker in its first byte and 0xFF in the other seven.
// The marker decides whether the route item is skipped: the tests below expect 31 and 33 to be
// skipped, and 32 not.
wdb::WaypointId_t Skipped(const std::wstring& name, std::uint8_t marker) {
    wdb::WaypointId_t key = Key(name);
    wdb::WaypointId_t::SubclassBytes_t bytes(8, 0xFF);
    bytes[0] = marker;
    key.SetSubclassBytes(bytes);
    return key;
}

// Goes through visible_begin and visible_end rather than GetPoints, so the names come in route
// order with the skipped items left out.
std::vector<std::wstring> VisibleNames(const Route_t& route) {
    std::vector<std::wstring> names;
    for (auto it = route.visible_begin(); it != route.visible_end(); ++it) {
        names.push_back(it->GetKey().GetName());
    }
    return names;
}

}  // namespace

TEST(Route, AppendPointGivesEachLegToThePointBefore) {
    const Path_t l1 = PathThrough({{0, 0}, {100, 100}});
    const Path_t l2 = PathThrough({{100, 100}, {-50, 300}});
    Route_t route;
    EXPECT_EQ(wdb::ColorMagenta, route.GetColor());
    // The last argument is the leg leading to the new point. The first point has none before it to
    // take a leg, so an empty path is passed.
    route.AppendPoint(RoutePoint_t(Key(L"A"), Path_t()), Path_t());
    EXPECT_TRUE(route.GetBounds().IsEmpty());  // one point, a default path
    // l1 is passed along with B but ends up on A, and l2, passed with C, ends up on B.
    route.AppendPoint(RoutePoint_t(Key(L"B"), Path_t()), l1);
    route.AppendPoint(RoutePoint_t(Key(L"C"), Path_t()), l2);

    ASSERT_EQ(3u, route.GetPoints().size());
    auto point = route.GetPoints().begin();
    EXPECT_EQ(2u, point->GetPath().GetPoints().size());
    EXPECT_EQ(100, point->GetPath().GetPoints()[1].GetLatitude());
    ++point;
    EXPECT_EQ(300, point->GetPath().GetPoints()[1].GetLongitude());
    ++point;
    // The last point keeps the path it came with, here an empty one, as no leg leaves it yet.
    EXPECT_TRUE(point->GetPath().GetPoints().empty());

    // The two legs run through latitudes 0, 100 and -50 and longitudes 0, 100 and 300, which gives
    // north 100, south -50, east 300 and west 0.
    EXPECT_EQ(100, route.GetBounds().GetNorth());
    EXPECT_EQ(-50, route.GetBounds().GetSouth());
    EXPECT_EQ(300, route.GetBounds().GetEast());
    EXPECT_EQ(0, route.GetBounds().GetWest());

    // The new point's own path counts too.
    route.AppendPoint(RoutePoint_t(Key(L"D"), PathThrough({{500, 0}, {400, 0}})), PathThrough({{-50, 300}, {0, 0}}));
    // Only D's own path reaches 500; the leg leading to D goes no further north than 0.
    EXPECT_EQ(500, route.GetBounds().GetNorth());
}

TEST(Route, AppendedBoundsAreThoseARecomputationGives) {
    // Legs across the date line, points whose own path is not empty, and
    // bounds set by hand in between: after every append the bounds are what
    // Recompute makes of the points.
    const auto leg = [](std::int32_t a, std::int32_t b) {
        wdb::Path_t path;
        // For i = 1 the call leg(1000, 700) runs from longitude 1999999300 to -1999999000, so the
        // sign flips within the leg. Even at i = 299 the sums stay inside 32 bits.
        path.SetPoints({geo::Position_t(a, 2000000000 - b), geo::Position_t(b, -2000000000 + a)});
        return path;
    };
    wdb::Route_t route(false);
    for (std::int32_t i = 0; i < 300; ++i) {
        // Append 120 brings an empty leg and a point with an empty path, so it adds no positions
        // at all. The bounds must still go back to those of the points, which merely widening the
        // box set here would not achieve.
        if (i == 120) {
            route.SetBounds(geo::Box_t(geo::Position_t(5, 5), geo::Position_t(1, 1)));
        }
        // Points 7, 57, 107 and so on carry a path of their own, while every third append has an
        // empty leg. At 57 the two meet: an empty leg and a point with its own path.
        wdb::RoutePoint_t point(wdb::WaypointId_t(L"P"), i % 50 == 7 ? leg(i, -i) : wdb::Path_t());
        route.AppendPoint(point, i % 3 == 0 ? wdb::Path_t() : leg(i * 1000, i * 700));
        // Recompute runs on a copy, so the route keeps the bounds built by appending alone.
        // Recomputing the route itself would wipe out any drift before the next append could show
        // it.
        wdb::Route_t recomputed(route);
        recomputed.Recompute();
        ASSERT_EQ(recomputed.GetBounds().IsEmpty(), route.GetBounds().IsEmpty()) << i;
        // Corners are compared only when there is a box; that both are empty or both are not has
        // been checked just above.
        if (!route.GetBounds().IsEmpty()) {
            ASSERT_EQ(recomputed.GetBounds().GetNorthEast(), route.GetBounds().GetNorthEast()) << i;
            ASSERT_EQ(recomputed.GetBounds().GetSouthWest(), route.GetBounds().GetSouthWest()) << i;
        }
    }
}

TEST(Route, EqualityLooksAtPointsLinksAndColour) {
    const Route_t base = wdb::test::MakeRoute({Key(L"A"), Key(L"B")});
    using Change_t = void (*)(Route_t&);
    struct Case_t {
        const char* what;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything.
        Change_t change;
        bool equal;
    };
    // The first six changes must leave the routes equal, the last six must not. So a leg's
    // geometry does not count, while a point's time does. The skipped item keeps the name B and
    // differs only in its subclass bytes, and that is enough to make the routes unequal.
    const Case_t cases[] = {
        {"description", [](Route_t& r) { r.SetDescription(L"d"); }, true},
        {"flag", [](Route_t& r) { r.SetFlag(true); }, true},
        {"preferences", [](Route_t& r) { r.GetPreferences().Assign(wdb::RoutePreferences_t()); }, true},
        {"extra words", [](Route_t& r) { r.SetExtraWords(1, 2); }, true},
        {"a name's case", [](Route_t& r) { r.GetPoints().back().SetKey(Key(L"b", wdb::WaypointType_t::Ndb)); },
         true},
        {"a leg", [](Route_t& r) { r.GetPoints().front().SetPath(PathThrough({{1, 1}, {2, 2}})); }, true},
        {"colour", [](Route_t& r) { r.SetColor(wdb::ColorDefault); }, false},
        {"links", [](Route_t& r) { r.SetLinks({L"x"}); }, false},
        {"a point more", [](Route_t& r) { r.AppendPoint(RoutePoint_t(Key(L"C"), Path_t()), Path_t()); }, false},
        {"a name", [](Route_t& r) { r.GetPoints().back().SetKey(Key(L"C")); }, false},
        {"a time", [](Route_t& r) { r.GetPoints().back().SetFirstTime(glo::Time_t(5)); }, false},
        {"a skipped item", [](Route_t& r) { r.GetPoints().back().SetKey(Skipped(L"B", 31)); }, false},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of base, so changes do not add up from one case to
        // the next.
        Route_t changed = base;
        c.change(changed);
        EXPECT_EQ(c.equal, changed == base);
    }
}

TEST(Route, VisibleIterationPassesOverSkippedItems) {
    const Route_t route =
        wdb::test::MakeRoute({Key(L"A"), Skipped(L"B", 33), Key(L"C"), Skipped(L"D", 31), Skipped(L"E", 33)});
    // D and E are both skipped and stand last, so the step from C has to pass two items in a row
    // and stop at the end.
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"C"}), VisibleNames(route));
    // This is the skipped B. A visible iterator may not be placed on a skipped item; it asserts
    // instead of moving on to C.
    auto b = std::next(route.GetPoints().begin());
    EXPECT_THROW(Route_t::visible_iterator(route, b), glo::Assert_t);
    auto end = route.visible_end();
    EXPECT_THROW(++end, glo::Assert_t);

    EXPECT_TRUE(wdb::IsSkippedRouteItem(Skipped(L"x", 31)));
    EXPECT_FALSE(wdb::IsSkippedRouteItem(Skipped(L"x", 32)));
    wdb::WaypointId_t bare = Key(L"x");
    // Without subclass bytes there is no marker to judge by, and the test asserts rather than
    // answering false.
    bare.SetSubclassBytes({});
    EXPECT_THROW(wdb::IsSkippedRouteItem(bare), glo::Assert_t);
}

TEST(Route, PointWaypointComesFromTheDatabase) {
    wdb::Database_t database(L"", 10);
    wdb::test::AddWaypoints(database, {Key(L"A")});
    // The route spells the name "a" while the database holds "A"; the lookup still has to find it.
    const Route_t route = wdb::test::MakeRoute({Key(L"a"), Key(L"Gone")});
    EXPECT_EQ(database.GetWaypoints().begin()->second, route.GetPointWaypoint(route.GetPoints().begin(), database));
    // Caught by hand because the message is checked as well as the type; FAIL covers the case
    // where nothing is thrown.
    try {
        route.GetPointWaypoint(std::next(route.GetPoints().begin()), database);
        FAIL() << "no exception";
    } catch (const wdb::KeyNotFound_t& e) {
        EXPECT_EQ(L"Waypoint: Gone does not exist.", e.GetMessage());
    }
    // The end iterator is a caller's mistake and asserts, unlike a missing waypoint, which raises
    // KeyNotFound_t.
    EXPECT_THROW(route.GetPointWaypoint(route.GetPoints().end(), database), glo::Assert_t);
}

TEST(Path, DefaultsAndLegsBetweenWaypoints) {
    const Path_t plain;
    EXPECT_EQ(Path_t::TypeDirect, plain.GetType());
    EXPECT_EQ(0xFFFFFFFFu, plain.GetFirstNumber());
    EXPECT_EQ(0u, plain.GetSecondNumber());
    EXPECT_EQ(Path_t::Bytes_t(8, 0xFF), plain.GetBlock());
    EXPECT_EQ(Path_t::DirectionDefault, plain.GetDirection());
    EXPECT_TRUE(plain.GetBox().IsEmpty());

    wdb::Database_t database(L"", 10);
    database.InsertWaypoint(Key(L"A"), wdb::test::MakeWaypoint(1000, 2000));
    database.InsertWaypoint(Key(L"Same"), wdb::test::MakeWaypoint(1000, 2000));
    database.InsertWaypoint(Key(L"B"), wdb::test::MakeWaypoint(-3000, 9000));

    // Both waypoints lie at the same position, so the leg shrinks to a single point and its box
    // stays empty.
    const Path_t same(Key(L"A"), Key(L"Same"), database);
    EXPECT_EQ(1u, same.GetPoints().size());
    EXPECT_TRUE(same.GetBox().IsEmpty());

    // The given positions go between the two waypoints in their order: A, 5000/5000, 6000/7000, B.
    // Index 2 is therefore the second given position and index 3 is B.
    const Path_t through(Key(L"A"), Key(L"B"), database, {{5000, 5000}, {6000, 7000}});
    EXPECT_EQ(Path_t::TypeThroughPositions, through.GetType());
    EXPECT_EQ(Path_t::DirectionThroughPositions, through.GetDirection());
    ASSERT_EQ(4u, through.GetPoints().size());
    EXPECT_EQ(6000, through.GetPoints()[2].GetLatitude());
    EXPECT_EQ(-3000, through.GetPoints()[3].GetLatitude());
    EXPECT_EQ(6000, through.GetBox().GetNorth());
    EXPECT_EQ(9000, through.GetBox().GetEast());

    // A stored box stands as stored, a bottom altitude only it has included,
    // until the points are given again; a copy keeps it.
    Path_t stored = through;
    // This box is wider than the points on purpose: its north of 7000 against their 6000 shows
    // which of the two a later read returns.
    stored.SetBox(geo::Box_t(7000, -4000, 9500, 1000, glo::Optional_t<double>(), 12.5));
    const Path_t copied = stored;
    EXPECT_EQ(7000, copied.GetBox().GetNorth());
    EXPECT_EQ(12.5, copied.GetBox().GetBottomAltitude().Get());
    EXPECT_EQ(6000, through.GetBox().GetNorth());
    stored.SetPoints(through.GetPoints());
    EXPECT_EQ(6000, stored.GetBox().GetNorth());
    EXPECT_FALSE(stored.GetBox().GetBottomAltitude().IsSet());

    // A missing waypoint at either end of the leg asserts, with or without a list of positions
    // between.
    EXPECT_THROW(Path_t(Key(L"A"), Key(L"Gone"), database), glo::Assert_t);
    EXPECT_THROW(Path_t(Key(L"Gone"), Key(L"A"), database, {}), glo::Assert_t);
}

TEST(Path, GreatCircleLegMatchesGeod) {
    struct Case_t {
        double lat1, lon1, lat2, lon2;
    };
    const Case_t legs[] = {{10.0, 20.0, 40.0, 60.0}, {-33.9, 151.2, -37.8, 144.9}, {51.5, -0.1, 40.7, -74.0}};
    for (const Case_t& leg : legs) {
        SCOPED_TRACE(testing::Message() << leg.lat1 << "," << leg.lon1 << " to " << leg.lat2 << "," << leg.lon2);
        // Each leg uses the names From and To again, so each needs a database of its own.
        wdb::Database_t database(L"", 10);
        geo::Position_t from;
        from.SetLatitudeDegrees(leg.lat1);
        from.SetLongitudeDegrees(leg.lon1);
        geo::Position_t to;
        to.SetLatitudeDegrees(leg.lat2);
        to.SetLongitudeDegrees(leg.lon2);
        database.InsertWaypoint(Key(L"From"), wdb::test::MakeWaypoint(from.GetLatitude(), from.GetLongitude()));
        database.InsertWaypoint(Key(L"To"), wdb::test::MakeWaypoint(to.GetLatitude(), to.GetLongitude()));
        const Path_t path(Key(L"From"), Key(L"To"), database);
        const auto& points = path.GetPoints();
        // More than three points shows that positions were put in between the two ends.
        ASSERT_GT(points.size(), 3u);
        EXPECT_EQ(from.GetLatitude(), points.front().GetLatitude());
        EXPECT_EQ(to.GetLatitude(), points.back().GetLatitude());
        EXPECT_EQ(to.GetLongitude(), points.back().GetLongitude());
        EXPECT_EQ(geo::Box_t(points).GetNorth(), path.GetBox().GetNorth());

        EXPECT_EQ("", wdb::testsupport::GreatCircleMismatch(path, from, to));
        // The check sees a position a metre off the circle.
        Path_t bent = path;
        auto positions = points;
        // Only the middle position moves, and only in latitude. The ends still match, so the check
        // has to look at the points between them.
        positions[positions.size() / 2] = geo::Position_t(positions[positions.size() / 2].GetLatitude() + 100,
                                                          positions[positions.size() / 2].GetLongitude());
        bent.SetPoints(positions);
        EXPECT_NE("", wdb::testsupport::GreatCircleMismatch(bent, from, to));
    }
}

TEST(RoutePreferences, FactorsAndCopies) {
    wdb::RoutePreferences_t preferences;
    EXPECT_FALSE(preferences.GetFlag7());
    EXPECT_EQ(0.0, preferences.GetFactor(4));
    preferences.SetFactor(4, 2.5);
    EXPECT_EQ(2.5, preferences.GetFactor(4));
    // Factor 4 is the last valid index; reading or writing 5 asserts.
    EXPECT_THROW(preferences.GetFactor(5), glo::Assert_t);
    EXPECT_THROW(preferences.SetFactor(5, 1.0), glo::Assert_t);

    preferences.SetFlag3(true);
    preferences.SetNumber5(55);
    preferences.GetAreaAvoidances().Add(L"Centre", geo::Box_t(10, 0, 10, 0));
    preferences.GetRoadAvoidances().Add(L"Toll", 7, {1, 2}, {3, 4}, {{5, 6}}, {wdb::RouteAvoidance_t()});

    Route_t route;
    route.GetPreferences().Assign(preferences);
    const Route_t copy = route;
    const wdb::RoutePreferences_t& copied = copy.GetPreferences().Get();
    EXPECT_TRUE(copied.GetFlag3());
    EXPECT_EQ(55u, copied.GetNumber5());
    EXPECT_EQ(2.5, copied.GetFactor(4));
    ASSERT_EQ(1u, copied.GetAreaAvoidances().Count());
    EXPECT_EQ(L"Centre", copied.GetAreaAvoidances().Get(0).first);
    const wdb::NamedAvoidance_t road = copied.GetRoadAvoidances().Get(0);
    EXPECT_EQ(7u, road.number);
    // The item was default constructed, so this number still has its unset value, 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, road.items.at(0).numbers[3]);

    // A copy owns its preferences.
    route.GetPreferences().Get().GetRoadAvoidances().Clear();
    EXPECT_FALSE(copy.GetPreferences().Get().GetRoadAvoidances().IsEmpty());
    // Assigning a route without preferences over one that has them must drop the old ones, not
    // keep them.
    Route_t emptied = copy;
    emptied = Route_t();
    EXPECT_FALSE(emptied.GetPreferences().IsSet());
}

TEST(RoutePreferences, RoadAvoidancesMatchNamesWithoutCase) {
    wdb::RouteAvoidances_t roads;
    roads.Add(L"Toll road", 1, {}, {}, {}, {});
    // Names that differ only in case may stand side by side; adding the second neither replaces
    // nor rejects anything.
    roads.Add(L"TOLL ROAD", 2, {}, {}, {}, {});
    EXPECT_TRUE(roads.Contains(L"TOLL road"));
    EXPECT_FALSE(roads.Contains(L"Toll"));

    // Rename changes only the first match, so entry 1 keeps its name until the second call reaches
    // it. By the third call no match is left and it returns false.
    EXPECT_TRUE(roads.Rename(L"toll ROAD", L"Ferry"));
    EXPECT_EQ(L"Ferry", roads.GetName(0));
    EXPECT_EQ(L"TOLL ROAD", roads.GetName(1));
    EXPECT_TRUE(roads.Rename(L"Toll Road", L"Bridge"));
    EXPECT_EQ(L"Bridge", roads.GetName(1));
    EXPECT_FALSE(roads.Rename(L"Toll road", L"x"));

    // The list is now Ferry, Bridge, bridge. Remove takes out only the first match, number 2, and
    // number 3 moves up to index 1.
    roads.Add(L"bridge", 3, {}, {}, {}, {});
    EXPECT_TRUE(roads.Remove(L"BRIDGE"));
    ASSERT_EQ(2u, roads.Count());
    EXPECT_EQ(3u, roads.Get(1).number);
    EXPECT_FALSE(roads.Remove(L"nothing"));
    EXPECT_THROW(roads.GetName(2), glo::Assert_t);
    EXPECT_THROW(roads.Get(2), glo::Assert_t);
}
