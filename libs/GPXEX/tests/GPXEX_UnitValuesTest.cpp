// unity: alone (file-local names that another source of its target defines too)
// What units send and other programs write, exported and read back: numbers
// that are not finite, characters XML cannot carry, line ends, bounds across
// the date line, extensions under prefixes of the file's own. Every file the
// export writes must pass xmllint against the published schemas.

#include "GPXEX_DocumentIntf.h"

#include "GPXEX_TestSupport.h"
#include "WDB_Database.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace gpxex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

geo::Position_t Degrees(double latitude, double longitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    return position;
}

wdb::Waypoint_t Point(const geo::Position_t& position, const std::wstring& comment = L"") {
    return wdb::Waypoint_t(position, comment, glo::Optional_t<double>(), wdb::DisplaySymbolAndName, wdb::ColorDefault,
                           wdb::SymbolWaypoint, L"", L"", L"", 0, glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
}

std::unique_ptr<wdb::Database_t> NewDatabase() { return std::make_unique<wdb::Database_t>(L"WPT", 10); }

// The database written as the program writes a file, checked by xmllint
// against the published schemas with every extension, and its text.
std::string ExportChecked(const wdb::Database_t& database, const std::filesystem::path& file) {
    WriteDatabaseFile(test::Wide(file.string()), database);
    const test::Run_t run = test::RunCommand("xmllint --noout --nonet --schema " + test::Quoted(GPXEX_CHECK_SCHEMA) +
                                             " " + test::Quoted(file.string()));
    EXPECT_EQ(0, run.status) << run.output;
    return test::ReadFile(file);
}

std::unique_ptr<wdb::Database_t> ImportFile(const std::filesystem::path& file) {
    auto database = NewDatabase();
    CreateDocument(test::Wide(file.string()))->ToDatabase(*database);
    return database;
}

// A unit's float can be NaN or an infinity; none has a GPX form, so each is
// left out as an unknown value is, and the file stays valid and readable.
TEST(GpxUnitValues, NumbersThatAreNotFiniteAreLeftOut) {
    const auto file = test::ScratchFolder() / "numbers.gpx";
    auto database = NewDatabase();
    for (const double odd : {kNaN, kInfinity, -kInfinity}) {
        geo::Position_t position = Degrees(47.5, 8.25);
        position.AssignAltitude(odd);
        wdb::Waypoint_t waypoint = Point(position);
        waypoint.SetProximityDistance(odd);
        waypoint.SetTemperature(odd);
        waypoint.SetDepth(odd);
        database->InsertWaypoint(wdb::WaypointId_t(L"W" + std::to_wstring(database->GetWaypoints().size())),
                                 waypoint);
    }
    wdb::Track_t track;
    geo::Position_t high = Degrees(46.0, 7.0);
    high.AssignAltitude(kInfinity);
    track.AppendTrackpoint(wdb::Trackpoint_t(high, glo::Time_t(1215000000), kNaN, -kInfinity));
    geo::Position_t plain = Degrees(46.5, 7.5);
    plain.AssignAltitude(12.5);
    track.AppendTrackpoint(wdb::Trackpoint_t(plain, glo::Time_t(1215000060), 3.0, 20.0));
    database->InsertTrack(wdb::TrackId_t(L"T"), track);

    const std::string text = ExportChecked(*database, file);
    for (const char* special : {"NaN", "INF"}) {
        EXPECT_EQ(std::string::npos, text.find(special)) << special;
    }
    const auto back = ImportFile(file);
    ASSERT_EQ(3u, back->GetWaypoints().size());
    for (const auto& [key, waypoint] : back->GetWaypoints()) {
        EXPECT_FALSE(waypoint.GetPosition().GetAltitude().IsSet()) << test::Narrow(key.GetName());
        EXPECT_FALSE(waypoint.GetProximityDistance().IsSet());
        EXPECT_FALSE(waypoint.GetTemperature().IsSet());
        EXPECT_FALSE(waypoint.GetDepth().IsSet());
    }
    const wdb::Track_t& points = back->FindTrack(L"T")->second;
    ASSERT_EQ(2u, points.GetPointCount());
    EXPECT_FALSE(points.begin()->GetPosition().GetAltitude().IsSet());
    EXPECT_FALSE(points.begin()->GetDepth().IsSet());
    EXPECT_FALSE(points.begin()->GetTemperature().IsSet());
    const wdb::Trackpoint_t& second = *std::next(points.begin());
    EXPECT_DOUBLE_EQ(12.5, second.GetPosition().GetAltitude().Get());
    EXPECT_DOUBLE_EQ(3.0, second.GetDepth().Get());
    EXPECT_DOUBLE_EQ(20.0, second.GetTemperature().Get());
}

// Characters no XML document may hold, as units send them in names and
// comments, come out as U+FFFD; the rest of the text and the file stay whole.
TEST(GpxUnitValues, CharactersXmlCannotCarryAreReplaced) {
    struct Case_t {
        std::wstring sent;
        std::wstring read;
    };
    const std::wstring r(1, L'\uFFFD');
    const Case_t cases[] = {
        {std::wstring(L"A") + L'\x01' + L"B", L"A" + r + L"B"},
        {std::wstring(L"C") + L'\x0B' + L'\x1F', L"C" + r + r},
        {std::wstring(L"D") + L'\0' + L"E", L"D" + r + L"E"},
        {std::wstring(L"F") + static_cast<wchar_t>(0xFFFE), L"F" + r},
        {std::wstring(L"G") + static_cast<wchar_t>(0xD800) + L"H", L"G" + r + L"H"},
        {std::wstring(L"I") + static_cast<wchar_t>(0xDFFF), L"I" + r},
        {L"J\tK", L"J\tK"},
    };
    const auto file = test::ScratchFolder() / "texts.gpx";
    auto database = NewDatabase();
    for (const Case_t& c : cases) {
        database->InsertWaypoint(wdb::WaypointId_t(c.sent), Point(Degrees(1, 2), c.sent));
    }
    wdb::Route_t route;
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(cases[0].sent), wdb::Path_t()), wdb::Path_t());
    route.SetDescription(cases[1].sent);
    wdb::RouteId_t routeKey(cases[2].sent, false);
    database->InsertRoute(routeKey, route);
    wdb::Track_t track;
    track.AppendTrackpoint(wdb::Trackpoint_t(Degrees(3, 4), glo::Optional_t<glo::Time_t>()));
    database->InsertTrack(wdb::TrackId_t(cases[4].sent), track);

    ExportChecked(*database, file);
    const auto back = ImportFile(file);
    for (const Case_t& c : cases) {
        const auto found = back->FindWaypoint(c.read);
        ASSERT_NE(back->GetWaypoints().end(), found) << test::Narrow(c.read);
        EXPECT_EQ(c.read, found->second.GetComment());
    }
    const auto routeBack = back->FindRoute(cases[2].read);
    ASSERT_NE(back->GetRoutes().end(), routeBack);
    EXPECT_EQ(cases[1].read, routeBack->second.GetDescription());
    EXPECT_TRUE(back->HasTrack(cases[4].read));
}

// The database keeps CR LF in comments; other readers must see one line end,
// not "\r\n", and the program reads its own file back as it was.
TEST(GpxUnitValues, LineEndsOfCommentsAreLineFeedsInTheFile) {
    const auto folder = test::ScratchFolder();
    const auto file = folder / "lines.gpx";
    auto database = NewDatabase();
    database->InsertWaypoint(wdb::WaypointId_t(L"W"), Point(Degrees(1, 2), L"one\r\ntwo\rthree"));
    wdb::Route_t route;
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"W"), wdb::Path_t()), wdb::Path_t());
    route.SetDescription(L"four\r\nfive");
    wdb::RouteId_t routeKey(L"R", false);
    database->InsertRoute(routeKey, route);

    const std::string text = ExportChecked(*database, file);
    EXPECT_EQ(std::string::npos, text.find("one&#xD;")) << text;
    const auto script = folder / "read.py";
    test::WriteFile(script,
                    "import sys, gpxpy\n"
                    "g = gpxpy.parse(open(sys.argv[1], encoding='utf-8', newline=''))\n"
                    "print(repr(g.waypoints[0].comment), repr(g.routes[0].description))\n");
    const test::Run_t run =
        test::RunCommand("/usr/bin/python3 " + test::Quoted(script.string()) + " " + test::Quoted(file.string()));
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_EQ("'one\\ntwo\\rthree' 'four\\nfive'\n", run.output);

    const auto back = ImportFile(file);
    EXPECT_EQ(L"one\r\ntwo\rthree", back->FindWaypoint(L"W")->second.GetComment());
    EXPECT_EQ(L"four\r\nfive", back->FindRoute(L"R")->second.GetDescription());
}

// GPX bounds have no way to cross the date line: data on both sides of it
// spans every longitude, so that a reader taking minlon and maxlon as they
// are named finds every point inside.
TEST(GpxUnitValues, BoundsAcrossTheDateLineSpanEveryLongitude) {
    const auto file = test::ScratchFolder() / "dateline.gpx";
    auto database = NewDatabase();
    database->InsertWaypoint(wdb::WaypointId_t(L"East"), Point(Degrees(10, 179.5)));
    database->InsertWaypoint(wdb::WaypointId_t(L"West"), Point(Degrees(11, -179.5)));
    const std::string text = ExportChecked(*database, file);
    EXPECT_NE(std::string::npos,
              text.find("<bounds minlat=\"10.0000000\" minlon=\"-180.0000000\" maxlat=\"11.0000000\" "
                        "maxlon=\"179.9999999\"/>"))
        << text;

    auto near = NewDatabase();
    near->InsertWaypoint(wdb::WaypointId_t(L"A"), Point(Degrees(10, 170.5)));
    near->InsertWaypoint(wdb::WaypointId_t(L"B"), Point(Degrees(11, 179.5)));
    EXPECT_NE(std::string::npos, ExportChecked(*near, file).find("minlon=\"170.5000000\"") );
}

// A schema-valid file may bind the extension namespaces to any prefix, or
// make one the default: what it says is read all the same.
TEST(GpxUnitValues, ExtensionsAreFoundByNamespaceWhateverTheirPrefix) {
    const std::string v3 = "http://www.vorlix.com/xmlschemas/GpxExtensions/v3";
    const std::string cache = "http://www.stashfinder.com/cache/1/0";
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"other\" xmlns:ns3=\"" + v3 +
        "\" xmlns:gc=\"" + cache + "\">"
        "<wpt lat=\"1\" lon=\"2\"><name>W</name><extensions>"
        "<ns3:WaypointExtension><ns3:Temperature>-3.5</ns3:Temperature><ns3:Depth>1.25</ns3:Depth>"
        "<ns3:DisplayMode>SymbolOnly</ns3:DisplayMode></ns3:WaypointExtension>"
        "<gc:cache id=\"GC1\" available=\"True\" archived=\"True\"><gc:name>Mill</gc:name></gc:cache>"
        "</extensions></wpt>"
        "<trk><name>T</name><trkseg><trkpt lat=\"3\" lon=\"4\"><extensions>"
        "<TrackPointExtension xmlns=\"" + v3 + "\"><Temperature>7</Temperature><Depth>2</Depth>"
        "</TrackPointExtension></extensions></trkpt></trkseg></trk></gpx>\n";
    const xml::IStringStream_t stream(text, xml::SchemaMap_t());
    auto database = NewDatabase();
    CreateDocument(stream)->ToDatabase(*database);

    const wdb::Waypoint_t& waypoint = database->FindWaypoint(L"W")->second;
    ASSERT_TRUE(waypoint.GetTemperature().IsSet());
    EXPECT_DOUBLE_EQ(-3.5, waypoint.GetTemperature().Get());
    ASSERT_TRUE(waypoint.GetDepth().IsSet());
    EXPECT_DOUBLE_EQ(1.25, waypoint.GetDepth().Get());
    EXPECT_EQ(wdb::DisplaySymbolOnly, waypoint.GetDisplayMode());
    ASSERT_TRUE(waypoint.GetGeocache().IsSet());
    EXPECT_EQ(L"GC1", waypoint.GetGeocache().Get().identifier);
    EXPECT_EQ(L"True", waypoint.GetGeocache().Get().archived);
    const wdb::Trackpoint_t& point = *database->FindTrack(L"T")->second.begin();
    ASSERT_TRUE(point.GetTemperature().IsSet());
    EXPECT_DOUBLE_EQ(7.0, point.GetTemperature().Get());
    ASSERT_TRUE(point.GetDepth().IsSet());
    EXPECT_DOUBLE_EQ(2.0, point.GetDepth().Get());
}

}  // namespace
}  // namespace gpxex
