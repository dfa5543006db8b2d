// GPX 1.0 documents: the factory and Read, the import rules and the export of
// a database as GPX 1.0, read back through the validating factory.

#include "GPXEX_Document10.h"
#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Gpx10.h"

#include "GPXEX_TestSupport.h"
#include "WDB_Database.h"
#include "XML_Exception.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace gpxex {
namespace {

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Left open, so that the callers add the items and the closing tag.
const std::string kGpxOpen = "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\" version=\"1.0\" creator=\"unit\">";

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

DocumentPtr_t FromText(const std::string& text) {
    const xml::IStringStream_t stream(text, xml::SchemaMap_t());
    return CreateDocument(stream);
}

// Carries one GPX 1.0 body through the factory into a fresh database. The type check is an EXPECT
// because gtest's ASSERT macros return without a value, which a function that returns the database
// cannot do.
std::unique_ptr<wdb::Database_t> Imported(const std::string& body) {
    auto database = std::make_unique<wdb::Database_t>(L"WPT", 10);
    DocumentPtr_t document = FromText(kHeader + kGpxOpen + body + "</gpx>");
    EXPECT_NE(nullptr, dynamic_cast<Document10_t*>(document.GetUnchecked()));
    document->ToDatabase(*database);
    return database;
}

TEST(Gpx10Import, WaypointsRoutesAndTracks) {
    const auto folder = test::ScratchFolder();
    const auto picture = folder / "a b.png";
    // The url elements below name this file with its blank as %20, so the link has to come back as
    // the decoded path of a file that exists.
    test::WriteFile(picture, std::string("\x89PNG\r\n\x1a\n", 8));
    const auto database = Imported(
        "<wpt lat=\"90\" lon=\"180\"><cmt></cmt><desc>lost</desc><sym>nothing like it</sym></wpt>"
        "<wpt lat=\"1\" lon=\"2\"><ele>12.5</ele><name>TWO  </name><desc>x\ny</desc>"
        "<url>file://" + test::Narrow(test::Wide(folder.string())) + "/a%20b.png</url><sym>FLAG, BLUE</sym>"
        "<stashfinder:cache xmlns:stashfinder=\"http://www.stashfinder.com/cache/1/0\" id=\"GC9\"/></wpt>"
        "<wpt lat=\"3\" lon=\"4\"><name>OTHER</name>"
        "<gc:cache xmlns:gc=\"http://www.stashfinder.com/cache/1/0\" id=\"GC8\"/></wpt>"
        "<rte><rtept lat=\"1\" lon=\"2\"><ele>12.5</ele><name>TWO</name><desc>x\ny</desc>"
        "<url>file://" + test::Narrow(test::Wide(folder.string())) + "/a%20b.png</url><sym>Flag, Blue</sym></rtept>"
        "<rtept lat=\"5\" lon=\"6\"><name>FIVE</name></rtept></rte>"
        "<rte><name>EMPTY</name></rte>"
        "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"1\" lon=\"2\"/></trkseg><trkseg/>"
        "<trkseg><trkpt lat=\"2\" lon=\"1\"><time>2001-02-03T04:05:06Z</time></trkpt><trkpt lat=\"2\" lon=\"2\"/>"
        "<trkpt lat=\"2\" lon=\"3\"/></trkseg></trk>"
        "<trk><name>ALL EMPTY</name><trkseg/><trkseg/></trk>");

    // A wpt without a name gets one made from the database's prefix: WPT gives WPT001.
    const auto created = database->FindWaypoint(L"WPT001");
    ASSERT_NE(database->GetWaypoints().end(), created);
    // The cmt element is there, though empty, so it wins and desc is not used in its place. TWO
    // has no cmt and takes its comment from desc.
    EXPECT_EQ(L"", created->second.GetComment());
    EXPECT_EQ(wdb::SymbolWaypoint, created->second.GetSymbol());
    // A semicircle is 180/2^31 degrees, so longitude 180 is 2^31, one more than a signed 32-bit
    // value holds; it becomes -2^31, which is the same meridian. Latitude 90 is 2^30 and fits.
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), created->second.GetPosition().GetLongitude());
    EXPECT_EQ(1 << 30, created->second.GetPosition().GetLatitude());

    // The name ends in two blanks in the file; the import strips them.
    const auto two = database->FindWaypoint(L"TWO");
    ASSERT_NE(database->GetWaypoints().end(), two);
    EXPECT_EQ(wdb::WaypointType_t::User, two->first.GetType());
    // The single line feed of the file becomes CR LF in the record.
    EXPECT_EQ(L"x\r\ny", two->second.GetComment());
    EXPECT_EQ(wdb::SymbolFlagBlue, two->second.GetSymbol());
    ASSERT_EQ(1u, two->second.GetLinks().size());
    EXPECT_EQ(test::Wide(picture.string()), two->second.GetLinks()[0]);
    EXPECT_EQ(wdb::DisplayPicture, two->second.GetDisplayMode());
    ASSERT_TRUE(two->second.GetGeocache().IsSet());
    EXPECT_EQ(L"GC9", two->second.GetGeocache().Get().identifier);
    // The namespace decides, not the prefix the file chose.
    ASSERT_TRUE(database->FindWaypoint(L"OTHER")->second.GetGeocache().IsSet());
    EXPECT_EQ(L"GC8", database->FindWaypoint(L"OTHER")->second.GetGeocache().Get().identifier);

    // The unnamed route is named by the database; its first point is the
    // user waypoint of equal data, the second a map point.
    ASSERT_EQ(1u, database->GetRoutes().size());
    const auto& [routeKey, route] = *database->GetRoutes().begin();
    EXPECT_TRUE(routeKey.IsAutoName());
    EXPECT_FALSE(routeKey.GetName().empty());
    ASSERT_EQ(2u, route.GetPoints().size());
    // This route point repeats TWO's position, altitude, name, comment, link and symbol. It writes
    // the symbol in another letter case and has no cache element, and still it is taken for the
    // stored waypoint.
    EXPECT_EQ(wdb::WaypointType_t::User, route.GetPoints().front().GetKey().GetType());
    EXPECT_EQ(wdb::WaypointType_t::MapPoint, route.GetPoints().back().GetKey().GetType());
    EXPECT_EQ(wdb::DisplaySymbolOnly, database->FindWaypoint(L"FIVE")->second.GetDisplayMode());
    // WPT001, TWO, OTHER and FIVE: the route point TWO adds no record of its own.
    EXPECT_EQ(4u, database->GetWaypoints().size());

    // ALL EMPTY has no point in either segment and is dropped. The other track has no name and is
    // stored as "Track".
    ASSERT_EQ(1u, database->GetTracks().size());
    EXPECT_EQ(L"Track", database->GetTracks().begin()->first.GetName());
    // Segments are joined: two points, none from the empty segment, then three.
    EXPECT_EQ(5u, database->GetTracks().begin()->second.GetPointCount());
}

// A time the database cannot hold leaves the item without time; the rest of
// the file still comes.
TEST(Gpx10Import, TimesTheDatabaseCannotHoldAreLeftOut) {
    // 1901-12-13T20:45:52Z is -2^31 seconds from 1970, the lowest value of a signed 32-bit time,
    // and is left out too. The year 67506 is 65536 + 1970, so a year cut to 16 bits would pass for
    // 1970.
    for (const std::string time :
         {"2040-05-01T10:00:00Z", "0001-01-01T00:00:00Z", "1901-12-13T20:45:52Z", "67506-01-01T00:00:00Z"}) {
        SCOPED_TRACE(time);
        // The second time is one the database can hold: 2008-03-01T00:00:05Z is 1204329605 seconds
        // after 1970.
        test::ExpectItemsWithoutTime(*Imported(test::ItemsAtTime(time, "2008-03-01T00:00:05Z")), 1204329605);
    }
}

TEST(Gpx10Document, TheFactoryReadAndWriteKeepTheVersionApart) {
    const std::string gpx11 = kHeader +
                              "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"c\"/>";
    const std::string gpx10 = kHeader + kGpxOpen + "<wpt lat=\"1\" lon=\"2\"/></gpx>";
    EXPECT_NE(nullptr, dynamic_cast<Document10_t*>(FromText(gpx10).GetUnchecked()));
    Document10_t document((gpx10::Gpx_t(L"x")));
    // Read on a GPX 1.0 document does not switch versions as the factory does: it refuses the 1.1
    // root. The same object can read again afterwards, and the new root replaces the one it was
    // made with.
    EXPECT_THROW(document.Read(xml::IStringStream_t(gpx11, xml::SchemaMap_t())), xml::Exception_t);
    document.Read(xml::IStringStream_t(gpx10, xml::SchemaMap_t()));
    EXPECT_EQ(1u, document.GetRoot().wpt().size());
}

TEST(Gpx10Export, TheDatabaseAsGpx10) {
    wdb::Database_t database(L"WPT", 10);
    // 2^30 semicircles, which the export has to write as latitude 90.
    geo::Position_t position(1 << 30, 0);
    position.AssignAltitude(12.5);
    wdb::Waypoint_t user = Point(position, L"note");
    // A GPX 1.0 waypoint has room for one url, so the checks below expect the first link and no
    // trace of the second.
    user.SetLinks({L"http://example.com/1", L"http://example.com/2", L"http://example.com/3"});
    database.InsertWaypoint(wdb::WaypointId_t(L"USER"), user);
    wdb::WaypointId_t mapKey(L"MAP");
    mapKey.SetType(wdb::WaypointType_t::MapPoint);
    database.InsertWaypoint(mapKey, Point(Degrees(-33.8688, 151.2093)));
    wdb::Route_t route;
    // A route's first point has no leg before it and is appended with an empty path; the second
    // brings the path that leads to it from USER.
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"USER"), wdb::Path_t()), wdb::Path_t());
    route.AppendPoint(wdb::RoutePoint_t(mapKey, wdb::Path_t()), wdb::Path_t(wdb::WaypointId_t(L"USER"), mapKey, database));
    wdb::RouteId_t routeKey(L"R", false);
    database.InsertRoute(routeKey, route);
    wdb::Track_t track;
    for (int i = 0; i < 250; ++i) {
        track.AppendTrackpoint(wdb::Trackpoint_t(Degrees(10.0 + i * 0.0001, 20.0)));
    }
    database.InsertTrack(wdb::TrackId_t(L"T"), track);
    // A track without points, to show that the export keeps it although the import drops it.
    database.InsertTrack(wdb::TrackId_t(L"U"), wdb::Track_t());

    Document10_t document((gpx10::Gpx_t(L"old")));
    document.FromDatabase(database);
    std::ostringstream out;
    document.Write(out);
    const std::string text = out.str();
    EXPECT_NE(std::string::npos, text.find("<ele>12.5000000</ele>")) << text;
    EXPECT_NE(std::string::npos, text.find("lat=\"90.0000000\"")) << text;
    EXPECT_NE(std::string::npos, text.find("lat=\"-33.8688000\"")) << text;
    // The comment is written twice, as cmt and as desc.
    EXPECT_NE(std::string::npos, text.find("<cmt>note</cmt>\n    <desc>note</desc>")) << text;
    EXPECT_NE(std::string::npos, text.find("<url>http://example.com/1</url>")) << text;
    EXPECT_EQ(std::string::npos, text.find("example.com/2")) << text;
    EXPECT_NE(std::string::npos, text.find("xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
                                           "http://www.topografix.com/GPX/1/0/gpx.xsd\""));

    const gpx10::Gpx_t& root = document.GetRoot();
    EXPECT_EQ(L"1.0", root.version());
    // Only USER is a wpt; the map point MAP appears as a route point alone.
    ASSERT_EQ(1u, root.wpt().size());
    ASSERT_EQ(1u, root.rte().size());
    ASSERT_EQ(2u, root.rte()[0].rtept().size());
    EXPECT_EQ(L"MAP", *root.rte()[0].rtept()[1].name());
    EXPECT_EQ(L"Waypoint", *root.rte()[0].rtept()[1].sym());
    // Unknown altitude and empty comment leave their elements out instead of writing a zero or an
    // empty text.
    EXPECT_FALSE(root.rte()[0].rtept()[1].ele().present());
    EXPECT_FALSE(root.rte()[0].rtept()[1].cmt().present());
    ASSERT_EQ(2u, root.trk().size());
    ASSERT_EQ(1u, root.trk()[0].trkseg().size());
    EXPECT_EQ(250u, root.trk()[0].trkseg()[0].trkpt().size());
    // The empty track is written with one segment that has no points.
    ASSERT_EQ(1u, root.trk()[1].trkseg().size());
    EXPECT_TRUE(root.trk()[1].trkseg()[0].trkpt().empty());
    EXPECT_TRUE(root.bounds().present());

    // The written file passes the validating factory and reads back.
    wdb::Database_t back(L"WPT", 10);
    FromText(text)->ToDatabase(back);
    // USER comes back from its wpt and MAP from the route point.
    EXPECT_EQ(2u, back.GetWaypoints().size());
    EXPECT_EQ(1u, back.GetTracks().size());  // the empty track is not imported
    EXPECT_EQ(1u, back.GetRoutes().size());
}

}  // namespace
}  // namespace gpxex
