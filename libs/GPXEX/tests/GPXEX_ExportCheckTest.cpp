// unity: alone (file-local names that another source of its target defines too)
// Our exports checked by tools that share no code with ours: xmllint
// validates them against the published GPX 1.1 and 1.0 schemas (1.1 also with
// every extension schema), and gpsbabel reads our GPX 1.1 and writes GPX 1.0
// and 1.1, which our import takes back into an empty database.

#include "GPXEX_Document10.h"
#include "GPXEX_Gpx10.h"
#include "GPXEX_DocumentIntf.h"

#include "GPXEX_TestSupport.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace gpxex {
namespace {

// Builds one fixed sample database and puts it through two checks. The first test writes it as GPX
// 1.1 and GPX 1.0 and has xmllint judge each file against a schema. The second, run once per GPX
// version, writes it as 1.1, lets gpsbabel rewrite it in the wanted version, reads that file into
// a second database and compares the two item by item. Both rest on Sample, whose items carry
// distinct names, so that an item can be looked up by name after the trip.
geo::Position_t Degrees(double latitude, double longitude, double altitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    position.AssignAltitude(altitude);
    return position;
}

// Only position, comment and symbol vary; the other texts stay empty and the optional numbers
// unset. The time is not set here either, so Sample adds it afterwards.
wdb::Waypoint_t Point(const geo::Position_t& position, const std::wstring& comment, wdb::Symbol_t symbol) {
    return wdb::Waypoint_t(position, comment, glo::Optional_t<double>(), wdb::DisplaySymbolAndName, wdb::ColorDefault,
                           symbol, L"", L"", L"", 0, glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
}

// Waypoints, two routes over them and two tracks: what a GPX file of any
// writer carries. Every waypoint has a comment: the peer writes the name in
// place of a missing one.
wdb::Database_t& Sample(wdb::Database_t& database) {
    // With i % 4 each symbol lands on three of the twelve waypoints: the first goes to WP100,
    // WP104 and WP108.
    const wdb::Symbol_t symbols[] = {wdb::SymbolFlagBlue, wdb::SymbolWaypoint, static_cast<wdb::Symbol_t>(8),
                                     static_cast<wdb::Symbol_t>(150)};
    for (int i = 0; i < 12; ++i) {
        // Each index gives its own position, so swapped waypoints would show up: i = 11 yields
        // latitude 47.1358016, longitude 7.7419763 and altitude 411.125.
        wdb::Waypoint_t waypoint = Point(Degrees(47.0 + i * 0.0123456, 8.0 - i * 0.0234567, 400.125 + i),
                                         L"Note " + std::to_wstring(i), symbols[i % 4]);
        waypoint.SetTime(glo::Time_t(1400000000 + i * 61));
        database.InsertWaypoint(wdb::WaypointId_t(L"WP" + std::to_wstring(100 + i)), waypoint);
    }
    // Routes come after the waypoints because they name them by key, and each leg is built from
    // two keys and the database.
    for (int r = 0; r < 2; ++r) {
        wdb::Route_t route;
        for (int i = 0; i < 4; ++i) {
            // Route 0 visits WP100, WP102, WP104 and WP106, route 1 visits WP105, WP107, WP109 and
            // WP111. A change to these factors must stay within WP100 to WP111, the waypoints
            // inserted above.
            const wdb::WaypointId_t key(L"WP" + std::to_wstring(100 + r * 5 + i * 2));
            wdb::Path_t leg;
            // The first point has no predecessor, so its leg stays default; back() on an empty
            // list would be undefined.
            if (!route.GetPoints().empty()) {
                leg = wdb::Path_t(route.GetPoints().back().GetKey(), key, database);
            }
            route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
        }
        wdb::RouteId_t key(L"ROUTE " + std::to_wstring(r), false);
        database.InsertRoute(key, route);
    }
    for (int t = 0; t < 2; ++t) {
        wdb::Track_t track;
        for (int i = 0; i < 300; ++i) {
            // Points are 5 seconds apart, so a track lasts 299 * 5 = 1495 seconds. The second
            // starts 100000 seconds later and one degree further north, so the two overlap in
            // neither time nor place.
            track.AppendTrackpoint(wdb::Trackpoint_t(Degrees(46.0 + t + i * 0.00011, 7.0 + i * 0.00013, 500.5 + i * 0.25),
                                                     glo::Time_t(1500000000 + t * 100000 + i * 5)));
        }
        database.InsertTrack(wdb::TrackId_t(L"TRACK " + std::to_wstring(t)), track);
    }
    return database;
}

std::string Schema(const char* name) { return std::string(SKYFERRY_SCHEMA_DIR) + "/check/" + name; }

// A non-zero exit status of xmllint is the failure signal, and its output goes into the message.
// --nonet forbids network fetches, so whatever a schema imports has to be found locally. EXPECT
// rather than ASSERT lets the caller go on to its next schema.
void ExpectValid(const std::filesystem::path& file, const std::string& schema) {
    const test::Run_t run = test::RunCommand("xmllint --noout --nonet --schema " + test::Quoted(schema) + " " +
                                             test::Quoted(file.string()));
    EXPECT_EQ(0, run.status) << schema << "\n" << run.output;
}

TEST(GpxExportCheck, XmllintValidatesBothVersionsAgainstThePublishedSchemas) {
    const auto folder = test::ScratchFolder();
    wdb::Database_t database(L"WPT", 10);
    Sample(database);
    const auto gpx11 = folder / "out11.gpx";
    WriteDatabaseFile(test::Wide(gpx11.string()), database);
    ExpectValid(gpx11, Schema("gpx11.xsd"));
    ExpectValid(gpx11, GPXEX_CHECK_SCHEMA);

    Document10_t document((gpx10::Gpx_t(L"x")));
    document.FromDatabase(database);
    const auto gpx10 = folder / "out10.gpx";
    {
        // The inner scope closes the stream, and so flushes it, before xmllint opens the file.
        std::ofstream out(gpx10, std::ios::binary);
        document.Write(out);
    }
    ExpectValid(gpx10, Schema("gpx10.xsd"));
}

class GpxRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(GpxRoundTrip, ThroughThePeerEveryWaypointRouteAndTrackComesBack) {
    // A missing gpsbabel fails the test instead of skipping it, so the check can't silently drop
    // out.
    ASSERT_EQ(0, test::RunCommand("command -v gpsbabel").status) << "gpsbabel is missing (scripts/setup)";
    const auto folder = test::ScratchFolder();
    wdb::Database_t source(L"WPT", 10);
    Sample(source);
    const auto ours = folder / "ours.gpx";
    const auto theirs = folder / "theirs.gpx";
    WriteDatabaseFile(test::Wide(ours.string()), source);
    const test::Run_t run = test::RunCommand("gpsbabel -i gpx -f " + test::Quoted(ours.string()) + " -o gpx,gpxver=" +
                                             GetParam() + " -F " + test::Quoted(theirs.string()));
    ASSERT_EQ(0, run.status) << run.output;
    // The std::string makes this a comparison of text, not of pointers. In the script, n[1:-1]
    // drops the braces to get the bare namespace, which is registered as the default so that
    // elements are written without a prefix. list(p) copies the children, as removing from the
    // sequence being looped over would skip siblings.
    if (std::string(GetParam()) == "1.0") {
        // The peer copies the "extensions" elements it read into its GPX 1.0
        // output, where the GPX 1.0 schema has no such element and our
        // validating reader rightly refuses the file: they are taken out.
        const test::Run_t strip = test::RunCommand(
            "/usr/bin/python3 -c " +
            test::Quoted("import sys, xml.etree.ElementTree as E\n"
                         "n = '{http://www.topografix.com/GPX/1/0}'\n"
                         "E.register_namespace('', n[1:-1])\n"
                         "t = E.parse(sys.argv[1])\n"
                         "for p in t.iter():\n"
                         "    for c in list(p):\n"
                         "        if c.tag == n + 'extensions': p.remove(c)\n"
                         "t.write(sys.argv[1], encoding='UTF-8', xml_declaration=True)\n") +
            " " + test::Quoted(theirs.string()));
        ASSERT_EQ(0, strip.status) << strip.output;
    }

    wdb::Database_t target(L"WPT", 10);
    DocumentPtr_t document = CreateDocument(test::Wide(theirs.string()));
    document->ToDatabase(target);

    // Route points are user waypoints of equal data: no copies.
    ASSERT_EQ(source.GetWaypoints().size(), target.GetWaypoints().size());
    // Equal counts plus every source name being found also rule out extra waypoints in the target.
    for (const auto& [key, waypoint] : source.GetWaypoints()) {
        const auto found = target.FindWaypoint(key.GetName());
        ASSERT_NE(target.GetWaypoints().end(), found) << test::Narrow(key.GetName());
        const wdb::Waypoint_t& back = found->second;
        EXPECT_EQ(wdb::WaypointType_t::User, found->first.GetType());
        // Tolerances are absolute: 1 in the unit the latitude and longitude getters return, 0.001
        // for altitude. Time, comment and symbol must match exactly.
        EXPECT_NEAR(waypoint.GetPosition().GetLatitude(), back.GetPosition().GetLatitude(), 1);
        EXPECT_NEAR(waypoint.GetPosition().GetLongitude(), back.GetPosition().GetLongitude(), 1);
        EXPECT_NEAR(waypoint.GetPosition().GetAltitude().Get(), back.GetPosition().GetAltitude().Get(), 0.001);
        EXPECT_EQ(waypoint.GetTime().Get().GetTime(), back.GetTime().Get().GetTime());
        EXPECT_EQ(waypoint.GetComment(), back.GetComment());
        EXPECT_EQ(waypoint.GetSymbol(), back.GetSymbol());
    }
    ASSERT_EQ(source.GetRoutes().size(), target.GetRoutes().size());
    for (const auto& [key, route] : source.GetRoutes()) {
        const auto found = target.FindRoute(key.GetName());
        ASSERT_NE(target.GetRoutes().end(), found) << test::Narrow(key.GetName());
        // Comparing whole name lists checks number and order of the points at once, and a failure
        // prints both lists.
        std::vector<std::wstring> expected;
        std::vector<std::wstring> actual;
        for (const wdb::RoutePoint_t& point : route.GetPoints()) {
            expected.push_back(point.GetKey().GetName());
        }
        for (const wdb::RoutePoint_t& point : found->second.GetPoints()) {
            actual.push_back(point.GetKey().GetName());
        }
        EXPECT_EQ(expected, actual);
    }
    ASSERT_EQ(source.GetTracks().size(), target.GetTracks().size());
    for (const auto& [key, track] : source.GetTracks()) {
        const auto found = target.FindTrack(key.GetName());
        ASSERT_NE(target.GetTracks().end(), found) << test::Narrow(key.GetName());
        // This has to be fatal: the loop below advances back in step with the source track and has
        // no end check of its own.
        ASSERT_EQ(track.GetPointCount(), found->second.GetPointCount());
        auto back = found->second.begin();
        for (const wdb::Trackpoint_t& point : track) {
            EXPECT_NEAR(point.GetPosition().GetLatitude(), back->GetPosition().GetLatitude(), 1);
            EXPECT_NEAR(point.GetPosition().GetLongitude(), back->GetPosition().GetLongitude(), 1);
            EXPECT_EQ(point.GetTime().Get().GetTime(), back->GetTime().Get().GetTime());
            ++back;
        }
    }
}

// The strings are pasted as they stand into gpsbabel's gpxver option, and "1.0" also selects the
// branch that strips extensions, so its spelling must match there.
INSTANTIATE_TEST_SUITE_P(Versions, GpxRoundTrip, ::testing::Values("1.0", "1.1"));

}  // namespace
}  // namespace gpxex
