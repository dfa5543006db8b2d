// unity: alone (file-local names that another source of its target defines too)
// GPX 1.1 documents: the factory and Read, the database written as GPX 1.1
// (into a stream and into a file) and read back into an empty database, and
// the import rules for what units write.

#include "GPXEX_Document11.h"
#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Namespaces.h"
#include "impl/GPXEX_Vocabulary.h"

#include "GPXEX_TestSupport.h"
#include "FIL_FileError.h"
#include "THR_CancelRequested.h"
#include "WDB_Database.h"
#include "XML_Exception.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace gpxex {
namespace {

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Binds gpxx to version 3 of the extensions for the whole file. Bodies that need version 2 under
// the same prefix bind it anew on the element. The root is left open for the callers to close.
const std::string kGpxOpen = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"unit\" "
                             "xmlns:gpxx=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\" "
                             "xmlns:gpxx2=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v2\">";

geo::Position_t Degrees(double latitude, double longitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    return position;
}

// A waypoint with a position, a comment and a symbol, the rest empty or default, so that a test
// sets just the fields it is about.
wdb::Waypoint_t Point(const geo::Position_t& position, const std::wstring& comment = L"",
                      wdb::Symbol_t symbol = wdb::SymbolWaypoint) {
    return wdb::Waypoint_t(position, comment, glo::Optional_t<double>(), wdb::DisplaySymbolAndName, wdb::ColorDefault,
                           symbol, L"", L"", L"", 0, glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
}

// A map point key whose subclass marks it as an autoroute item (first block
// byte 31) or not.
wdb::WaypointId_t MapKey(const std::wstring& name, bool autoroute) {
    wdb::WaypointId_t key(name);
    key.SetType(wdb::WaypointType_t::MapPoint);
    // The values differ from each other byte by byte, so a swapped field or a wrong byte order in
    // the subclass shows up in the comparison after import.
    key.SetSubclassA(0x01020304);
    // With the last number at -1 the subclass carries the second 32-bit value in its place, so
    // 0x0A0B0C0D is what the import finds as last number.
    key.SetLastNumber(0xFFFFFFFF);
    key.SetSubclassB(0x0A0B0C0D);
    key.SetSubclassShort(0x123);
    key.SetSubclassBytes({static_cast<std::uint8_t>(autoroute ? 31 : 7), 1, 2, 3, 4, 5, 6, 7});
    return key;
}

std::unique_ptr<wdb::Database_t> NewDatabase() { return std::make_unique<wdb::Database_t>(L"WPT", 10); }

DocumentPtr_t FromText(const std::string& text) {
    const xml::IStringStream_t stream(text, xml::SchemaMap_t());
    return CreateDocument(stream);
}

// Wraps the body in the header and the root, and adds to the database given, so a test can import
// twice into the same one.
void Import(const std::string& body, wdb::Database_t& database) {
    DocumentPtr_t document = FromText(kHeader + kGpxOpen + body + "</gpx>");
    document->ToDatabase(database);
}

// A database of every kind of item the export writes.
std::unique_ptr<wdb::Database_t> SampleDatabase() {
    auto database = NewDatabase();
    geo::Position_t home = Degrees(47.3769, 8.5417);
    home.AssignAltitude(408.25);
    // The comment holds CR LF, the form the import gives line ends, so it can be compared
    // unchanged after the round trip.
    wdb::Waypoint_t first = Point(home, L"line one\r\nline two", wdb::SymbolFlagBlue);
    first.SetTime(glo::Time_t(1200000000));
    first.SetProximityDistance(25.0);
    first.SetDepth(3.5);
    first.SetTemperature(-4.0);
    // Three lines, where the extension keeps two: the third travels inside the second, line feed
    // included.
    first.SetStreetAddress(L"Main 1\nFloor 2\nDoor 3");
    first.SetCity(L"Zurich");
    first.SetPostalCode(L"8001");
    first.SetPhoneNumbers({{L"+41 44 000", std::wstring(L"Work")}, {L"+41 79 000", {}}});
    // A mode without an extension token, to show what the export writes instead.
    first.SetDisplayMode(wdb::DisplayMode3);
    // Bits 0 and 2, so two categories with a gap between them.
    first.SetCategories(0x5);
    // A local path that needs escaping in a URI, for its blank and its non-ASCII letter, next to a
    // web address that has to pass through as it stands.
    first.SetLinks({L"/data/photos/a b/\u00E4.jpg", L"http://example.com/x?y=1"});
    wdb::GeocacheData_t cache;
    cache.name = std::wstring(L"Cache");
    cache.identifier = L"GC1";
    cache.available = L"True";
    cache.archived = L"False";
    // Logs are a list of lists: the test reads the first entry of the first list as logs[0][0].
    cache.logs.push_back({wdb::GeocacheLog_t{std::wstring(L"2008-01-01"), {}, {{L"7", L"Ann"}}, {{L"found", L"False"}},
                                             {Degrees(38.853512, -94.798533)}, std::wstring(L"9")}});
    first.GetGeocache() = cache;
    database->InsertWaypoint(wdb::WaypointId_t(L"HOME"), first);
    database->InsertWaypoint(wdb::WaypointId_t(L"BARE"), Point(Degrees(-33.8688, 151.2093)));
    // The two map points differ in the first byte of their block, 7 against 31. That byte alone
    // decides whether the export makes an ordinary route point or an item inside the extension of
    // the point before.
    database->InsertWaypoint(MapKey(L"MAP", false), Point(Degrees(47.5, 8.6)));
    database->InsertWaypoint(MapKey(L"AUTO", true), Point(Degrees(47.45, 8.58)));

    wdb::Route_t route;
    // A user waypoint without extension data folds back into itself.
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"BARE"), wdb::Path_t()), wdb::Path_t());
    // The paths are made from the two keys and the database, so both ends are inserted before the
    // route is put together.
    const wdb::WaypointId_t autoKey = MapKey(L"AUTO", true);
    route.AppendPoint(wdb::RoutePoint_t(autoKey, wdb::Path_t()),
                      wdb::Path_t(wdb::WaypointId_t(L"BARE"), autoKey, *database));
    // The leg from AUTO to MAP has two shape points. They lie behind an autoroute item, so the
    // file has to keep them in order after that item in the extension.
    route.AppendPoint(wdb::RoutePoint_t(MapKey(L"MAP", false), wdb::Path_t()),
                      wdb::Path_t(autoKey, MapKey(L"MAP", false), *database,
                                  {Degrees(47.46, 8.59), Degrees(47.47, 8.595)}));
    route.SetColor(wdb::ColorRed);
    route.SetDescription(L"to the map");
    wdb::RouteId_t routeKey(L"TRIP", false);
    database->InsertRoute(routeKey, route);

    wdb::Track_t track;
    // Points one second apart. Only point 3 has a depth and only point 4 a temperature, so the
    // import can show that such values stay with their own point and that the others get none.
    for (int i = 0; i < 150; ++i) {
        geo::Position_t position = Degrees(46.0 + i * 0.001, 7.0 - i * 0.001);
        position.AssignAltitude(500.0 + i);
        track.AppendTrackpoint(wdb::Trackpoint_t(position, glo::Time_t(1300000000 + i),
                                                 i == 3 ? glo::Optional_t<double>(2.5) : glo::Optional_t<double>(),
                                                 i == 4 ? glo::Optional_t<double>(11.0) : glo::Optional_t<double>()));
    }
    database->InsertTrack(wdb::TrackId_t(L"WALK"), track);
    return database;
}

std::string Written(const wdb::Database_t& database) {
    std::ostringstream out;
    WriteDatabase(out, database);
    return out.str();
}

TEST(Gpx11Document, TheDatabaseComesBackFromItsOwnFile) {
    const auto source = SampleDatabase();
    const std::string text = Written(*source);
    // Only the user waypoints are "wpt"; the map point is a route point and
    // the autoroute item lies inside the route point extension.
    EXPECT_EQ(std::string::npos, text.find("<name>MAP</name>\n    <cmt>")) << text;
    // AUTO, at 47.45 and 8.58, is written as an rpt of the preceding route point and not as an
    // rtept.
    EXPECT_NE(std::string::npos, text.find("<gpxx:rpt lat=\"47.4500000\" lon=\"8.5800000\">")) << text;
    // HOME's mode 3 falls back to this token.
    EXPECT_NE(std::string::npos, text.find("<gpxx:DisplayMode>SymbolAndName</gpxx:DisplayMode>")) << text;
    EXPECT_NE(std::string::npos, text.find("<stashfinder:log_wpt lat=\"38.8535120\" lon=\"-94.7985330\"/>")) << text;
    EXPECT_NE(std::string::npos, text.find("xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                                           "http://www.topografix.com/GPX/1/1/gpx.xsd\""));

    // The text goes through the factory, so the export's extensions are validated as well as its
    // GPX content.
    DocumentPtr_t document = FromText(text);
    ASSERT_NE(nullptr, dynamic_cast<Document11_t*>(document.GetUnchecked()));
    auto target = NewDatabase();
    document->ToDatabase(*target);

    // HOME and BARE come from wpt elements, AUTO and MAP from the route.
    ASSERT_EQ(4u, target->GetWaypoints().size());
    const auto home = target->FindWaypoint(L"HOME");
    ASSERT_NE(target->GetWaypoints().end(), home);
    const wdb::Waypoint_t& original = source->FindWaypoint(L"HOME")->second;
    EXPECT_EQ(wdb::WaypointType_t::User, home->first.GetType());
    // Compared exactly, in semicircles. Seven decimals step by 1e-7 degrees and a semicircle is
    // about 8.4e-8, so two neighbouring positions can share one text: another sample position
    // might come back one semicircle off and fail here.
    EXPECT_EQ(original.GetPosition().GetLatitude(), home->second.GetPosition().GetLatitude());
    EXPECT_EQ(original.GetPosition().GetLongitude(), home->second.GetPosition().GetLongitude());
    EXPECT_NEAR(408.25, home->second.GetPosition().GetAltitude().Get(), 1e-6);
    EXPECT_EQ(1200000000, home->second.GetTime().Get().GetTime());
    EXPECT_EQ(L"line one\r\nline two", home->second.GetComment());
    EXPECT_EQ(wdb::SymbolFlagBlue, home->second.GetSymbol());
    EXPECT_EQ(25.0, home->second.GetProximityDistance().Get());
    EXPECT_EQ(3.5, home->second.GetDepth().Get());
    EXPECT_EQ(-4.0, home->second.GetTemperature().Get());
    // The address lines are tokens: the validating reader folds the line
    // feed kept inside the second line into a blank.
    EXPECT_EQ(L"Main 1\nFloor 2 Door 3", home->second.GetStreetAddress());
    EXPECT_EQ(L"Zurich", home->second.GetCity());
    EXPECT_EQ(L"8001", home->second.GetPostalCode());
    EXPECT_EQ(original.GetPhoneNumbers(), home->second.GetPhoneNumbers());
    EXPECT_EQ(0x5u, home->second.GetCategories());
    // A path with a blank and a non-ASCII letter comes back as it was.
    EXPECT_EQ(original.GetLinks(), home->second.GetLinks());
    EXPECT_EQ(wdb::DisplaySymbolAndName, home->second.GetDisplayMode());  // 3 has no token
    ASSERT_TRUE(home->second.GetGeocache().IsSet());
    const wdb::GeocacheData_t& cache = home->second.GetGeocache().Get();
    EXPECT_EQ(L"GC1", cache.identifier);
    ASSERT_EQ(1u, cache.logs.size());
    ASSERT_EQ(1u, cache.logs[0][0].positions.size());
    // The log's position passes through seven decimals too. They can miss by 5e-8 degrees, more
    // than half a semicircle, and so the comparison allows a difference of two.
    EXPECT_NEAR(original.GetGeocache().Get().logs[0][0].positions[0].GetLatitude(),
                cache.logs[0][0].positions[0].GetLatitude(), 2);

    ASSERT_EQ(1u, target->GetRoutes().size());
    const auto& [routeKey, route] = *target->GetRoutes().begin();
    EXPECT_EQ(L"TRIP", routeKey.GetName());
    EXPECT_FALSE(routeKey.IsAutoName());
    EXPECT_EQ(wdb::ColorRed, route.GetColor());
    EXPECT_EQ(L"to the map", route.GetDescription());
    // The file has two rtept elements; the third point is made from the rpt between them.
    ASSERT_EQ(3u, route.GetPoints().size());
    auto point = route.GetPoints().begin();
    EXPECT_EQ(L"BARE", point->GetKey().GetName());
    // BARE was imported as a wpt before the routes. The route point equals it and refers to the
    // user waypoint instead of making a map point of the same name.
    EXPECT_EQ(wdb::WaypointType_t::User, point->GetKey().GetType());
    ++point;
    // The autoroute item comes back as a map point of its own name with its
    // map identity; its leg to the next point keeps the shape points.
    EXPECT_TRUE(wdb::IsSkippedRouteItem(point->GetKey()));
    EXPECT_EQ(wdb::WaypointType_t::MapPoint, point->GetKey().GetType());
    EXPECT_EQ(0x01020304u, point->GetKey().GetSubclassA());
    // The key had -1 here and this number as its second 32-bit value. The subclass has one place
    // for the two, and reading it back fills the last number.
    EXPECT_EQ(0x0A0B0C0Du, point->GetKey().GetLastNumber());
    EXPECT_EQ(0x123, point->GetKey().GetSubclassShort());
    ++point;
    EXPECT_EQ(L"MAP", point->GetKey().GetName());
    EXPECT_EQ(wdb::WaypointType_t::MapPoint, point->GetKey().GetType());
    // The whole block has to survive, not just the first byte that tells the two kinds of point
    // apart.
    EXPECT_EQ(MapKey(L"MAP", false).GetSubclassBytes(), point->GetKey().GetSubclassBytes());
    const auto map = target->FindWaypoint(L"MAP");
    // The sample stored MAP as symbol and name. Its route point does not carry the mode, and an
    // imported map point is shown by symbol only.
    EXPECT_EQ(wdb::DisplaySymbolOnly, map->second.GetDisplayMode());

    ASSERT_EQ(1u, target->GetTracks().size());
    const wdb::Track_t& track = target->GetTracks().begin()->second;
    EXPECT_EQ(150u, track.GetPointCount());
    EXPECT_EQ(wdb::ColorWhite, track.GetColor());  // colour 0 is written as White
    int index = 0;
    for (const wdb::Trackpoint_t& p : track) {
        EXPECT_EQ(1300000000 + index, p.GetTime().Get().GetTime());
        // Both ways round: the value is there on its own point and absent on the other 149.
        EXPECT_EQ(index == 3, p.GetDepth().IsSet());
        EXPECT_EQ(index == 4, p.GetTemperature().IsSet());
        ++index;
    }
}

// The canonical form of a document (attributes in order, no indentation),
// by xmllint.
std::string Canonical(const std::string& text, const std::string& name) {
    // Needs xmllint on the machine that runs the tests. A failed run is reported with its output,
    // and the output is still returned, so the comparison that follows fails too.
    const auto file = test::ScratchFolder() / name;
    test::WriteFile(file, text);
    const test::Run_t run = test::RunCommand("xmllint --nonet --noblanks --c14n " + test::Quoted(file.string()));
    EXPECT_EQ(0, run.status) << run.output;
    return run.output;
}

// The document's own writer gives the document the binding's serialiser
// gives, for what the export writes and for every element a file may hold.
TEST(Gpx11Document, TheWriterWritesWhatTheBindingsSerialiserWrites) {
    const auto database = SampleDatabase();
    Document11_t exported;
    exported.FromDatabase(*database);
    const std::string every =
        kHeader + kGpxOpen +
        "<metadata><name>N &amp; &lt;M&gt;</name><desc>d</desc><author><name>A</name>"
        "<email id=\"x\" domain=\"y.z\"/><link href=\"http://a/b\"><text>t</text><type>y</type></link></author>"
        "<copyright author=\"C\"><year>2008</year><license>http://l/</license></copyright>"
        "<link href=\"http://m/\"/><time>2008-03-01T12:00:05.5+02:00</time><keywords>k</keywords>"
        "<bounds minlat=\"1\" minlon=\"2\" maxlat=\"3\" maxlon=\"4\"/>"
        "<extensions><o:x xmlns:o=\"urn:o\" o:a=\"1\" o:xmlns=\"2\">v<?p d?><o:y><?q?></o:y></o:x></extensions>"
        "</metadata>"
        "<wpt lat=\"-1.5\" lon=\"179.9999999\"><ele>-3.25</ele><time>2008-03-01T12:00:05</time>"
        "<magvar>359.5</magvar><geoidheight>1</geoidheight><name>W \"q\"</name><cmt>a\tb</cmt><desc>x</desc>"
        "<src>s</src><link href=\"h\"/><sym>Flag, Blue</sym><type>t</type><fix>3d</fix><sat>12</sat>"
        "<hdop>1.5</hdop><vdop>2</vdop><pdop>3</pdop><ageofdgpsdata>4</ageofdgpsdata><dgpsid>1023</dgpsid>"
        "<extensions><gpxx:WaypointExtension><gpxx:Depth>5</gpxx:Depth></gpxx:WaypointExtension></extensions>"
        "</wpt><wpt lat=\"0\" lon=\"0\"/>"
        "<rte><name>R</name><cmt>c</cmt><number>7</number><rtept lat=\"1\" lon=\"1\"/></rte><rte/>"
        "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2020-01-01T00:00:00Z</time></trkpt>"
        "<extensions><o:s xmlns:o=\"urn:o\"/></extensions></trkseg><trkseg/></trk>"
        "<extensions><o:r xmlns:o=\"urn:o\"/></extensions></gpx>";
    const DocumentPtr_t read = FromText(every);
    // Points into the document that read owns, so read has to stay alive for the whole loop.
    const auto* document = dynamic_cast<const Document11_t*>(read.GetUnchecked());
    ASSERT_NE(nullptr, document);
    int index = 0;
    // The cast gives both entries one type: a braced list of a Document11_t pointer and a pointer
    // to const would not compile.
    for (const Document11_t* source : {static_cast<const Document11_t*>(&exported), document}) {
        SCOPED_TRACE(index);
        std::ostringstream ours;
        source->Write(ours);
        std::ostringstream bindings;
        // The empty prefix makes the GPX namespace the default one, as the document's own writer
        // does.
        xml_schema::namespace_infomap map;
        map[L""].name = Gpx11Namespace;
        map[L""].schema = Gpx11SchemaLocation;
        gpx11::WriteGpx(bindings, source->GetRoot(), map, L"UTF-8");
        // Counts up here, after the trace has used the old value, and gives both files of a round
        // the same number.
        const std::string name = std::to_string(index++);
        // Compared in canonical form because the two writers may differ in indentation and in the
        // order of attributes, which mean nothing in XML.
        EXPECT_EQ(Canonical(bindings.str(), "bindings" + name + ".gpx"), Canonical(ours.str(), "ours" + name + ".gpx"));
    }
}

// A cancel request that answers no a given number of times and yes from then on. With 3, questions
// one to three get no and the fourth gets yes. It counts its questions, so a test can also tell
// how often an export asked.
class CancelAfter_t : public thr::CancelRequested_t {
public:
    explicit CancelAfter_t(int answers) : m_answers(answers) {}
    // The copy takes the count reached so far and then counts by itself; questions put to a clone
    // do not show in the original's Asked().
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new CancelAfter_t(*this));
    }
    // The count goes up after the comparison, so zero answers means a cancel at the first
    // question. The method is const, hence the mutable counter.
    bool IsCancelRequested() const override { return m_asked++ >= m_answers; }
    int Asked() const { return m_asked; }

private:
    int m_answers;
    mutable int m_asked = 0;
};

// The text without the time of its metadata.
std::string WithoutMetadataTime(std::string text) {
    // Each search starts where the one before ended. When one finds nothing it yields npos, a
    // search from npos finds nothing either, and the text is returned unchanged.
    const std::size_t metadata = text.find("<metadata>");
    const std::size_t begin = text.find("<time>", metadata);
    const std::size_t end = text.find("</time>", begin);
    if (metadata != std::string::npos && begin != std::string::npos && end != std::string::npos) {
        // Removes the start tag and the value but leaves the end tag. That is enough, since both
        // texts compared are cut in the same way.
        text.erase(begin, end - begin);
    }
    return text;
}

// The database is written item by item as the document made from it would
// write it (but for the metadata's time), special values and cancels too.
TEST(Gpx11Document, TheDatabaseIsWrittenAsItsDocumentWouldWriteIt) {
    const auto database = SampleDatabase();
    wdb::Track_t values;
    // Values at the edges of number writing: negative zero, a very small one, one with many
    // digits, and the infinities and NaN, for which no number can be written. Both ways of export
    // must treat them alike.
    const double special[] = {-0.0, 1e-9, 123456.123456789, -40.25, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (const double value : special) {
        // Each value is used as depth and, negated, as temperature on a point without time, then
        // as temperature alone on a point at time 0. Time 0 is a time that is set and must not be
        // taken for a missing one.
        values.AppendTrackpoint(wdb::Trackpoint_t(Degrees(1, 2), glo::Optional_t<glo::Time_t>(), value, -value));
        values.AppendTrackpoint(wdb::Trackpoint_t(Degrees(-1, -2), glo::Time_t(0), glo::Optional_t<double>(), value));
    }
    database->InsertTrack(wdb::TrackId_t(L"VALUES"), values);
    database->InsertTrack(wdb::TrackId_t(L"EMPTY"), wdb::Track_t());
    // 1000 lets the whole database through. 3 cancels at the fourth waypoint. 5 passes the four
    // waypoints and the route and cancels at the first track, so a break between kinds of items is
    // covered too.
    for (const int answers : {1000, 3, 5}) {
        SCOPED_TRACE(answers);
        Document11_t document;
        // Each export gets a new object: the count moves with every question, and a shared one
        // would cancel the second export earlier than the first.
        document.FromDatabaseCancellable(*database, CancelAfter_t(answers));
        std::ostringstream tree;
        document.Write(tree);
        std::ostringstream streamed;
        WriteDatabase(streamed, *database, CancelAfter_t(answers));
        EXPECT_EQ(WithoutMetadataTime(tree.str()), WithoutMetadataTime(streamed.str()));
    }
}

TEST(Gpx11Document, WrittenFilesUseCrLfAndReplaceTheTargetWhole) {
    const auto folder = test::ScratchFolder();
    const auto path = folder / "out.gpx";
    // The target exists beforehand, so the export has to replace it and not merely create it.
    test::WriteFile(path, "old content");
    const auto database = SampleDatabase();
    WriteDatabaseFile(test::Wide(path.string()), *database);
    const std::string text = test::ReadFile(path);
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"UTF-8\""));
    std::size_t feeds = 0;
    // Checks that each line feed has a carriage return before it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++feeds;
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    // Without this a text with no line feed at all would pass the loop.
    EXPECT_GT(feeds, 100u);
    // One entry in the folder: the export leaves no helper file beside its target.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));

    // An export that fails leaves the file as it was.
    auto bad = NewDatabase();
    // 300 is no symbol the export can name, so it fails while the content is being made.
    bad->InsertWaypoint(wdb::WaypointId_t(L"BAD"), Point(Degrees(1, 2), L"", static_cast<wdb::Symbol_t>(300)));
    EXPECT_THROW(WriteDatabaseFile(test::Wide(path.string()), *bad), glo::OutOfRange_t);
    // The target still holds the earlier export, so a failed one neither empties it nor leaves it
    // half written.
    EXPECT_EQ(text, test::ReadFile(path));

    // A folder that does not exist: an error, and nothing is left behind.
    EXPECT_THROW(WriteDatabaseFile(test::Wide((folder / "missing" / "out.gpx").string()), *database),
                 fil::FileError_t);
    // The export does not create the folder on its own.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(Gpx11Document, AnEmptyDatabaseIsWrittenWithoutBounds) {
    const auto database = NewDatabase();
    const std::string text = Written(*database);
    // With no item there is no area to give, while the metadata element is written all the same.
    EXPECT_EQ(std::string::npos, text.find("<bounds"));
    EXPECT_NE(std::string::npos, text.find("<metadata>"));
    DocumentPtr_t document = FromText(text);
    // A document counts as empty when it has no root, not when its root has no items; a
    // default-made one, further down, is empty.
    EXPECT_FALSE(document->IsEmpty());
}


TEST(Gpx11Document, ACancelledExportKeepsWhatWasTaken) {
    const auto database = SampleDatabase();  // AUTO, BARE, HOME, MAP in name order
    const CancelAfter_t cancel(3);
    Document11_t document;
    document.FromDatabaseCancellable(*database, cancel);
    // AUTO (a map point) and BARE and HOME asked, then the cancel.
    EXPECT_EQ(2u, document.GetRoot().wpt().size());
    EXPECT_TRUE(document.GetRoot().rte().empty());
    EXPECT_TRUE(document.GetRoot().trk().empty());
    // The metadata is set even when the export is cut short, so what was taken still makes a
    // complete document.
    EXPECT_TRUE(document.GetRoot().metadata().present());
    // Four questions for the waypoints, the fourth answered yes. The routes and the tracks then
    // ask once each, get yes and stop before their first item. The count shows on this object
    // because the export asks it and not a clone.
    EXPECT_EQ(6, cancel.Asked());

    const CancelAfter_t never(1000);
    Document11_t whole;
    whole.FromDatabaseCancellable(*database, never);
    EXPECT_EQ(6, never.Asked());  // four waypoints, one route, one track
    EXPECT_EQ(1u, whole.GetRoot().trk().size());
}

TEST(Gpx11Document, TheFactoryAndReadTellTheVersions) {
    // A root of the extension schema validates but is no GPX.
    EXPECT_EQ(nullptr, FromText(kHeader + "<gpxx:TrackExtension xmlns:gpxx=\"" +
                                test::Narrow(GpxExtensionsV3Namespace) + "\"/>")
                           .GetUnchecked());
    // No namespace: refused by the validating reader.
    EXPECT_THROW(FromText(kHeader + "<gpx version=\"1.1\" creator=\"c\"/>"), xml::Exception_t);
    // Content in the maker's namespace that does not fit its schema is refused
    // by the factory; Read knows only the GPX schema and takes it.
    const std::string badExtension = kHeader + kGpxOpen +
                                     "<wpt lat=\"1\" lon=\"2\"><extensions><gpxx:WaypointExtension>"
                                     "<gpxx:Nonsense/></gpxx:WaypointExtension></extensions></wpt></gpx>";
    // The factory's schemas include the extensions, which is why the same text fails here and
    // passes in Read.
    EXPECT_THROW(FromText(badExtension), xml::Exception_t);
    Document11_t document;
    document.Read(xml::IStringStream_t(badExtension, xml::SchemaMap_t()));
    EXPECT_EQ(1u, document.GetRoot().wpt().size());
    // 65001 is the UTF-8 code page, as the header of the text declares.
    EXPECT_EQ(65001, document.GetCodePage());

    const std::string latin = "<?xml version=\"1.0\" encoding=\"WINDOWS-1252\"?>\n" + kGpxOpen +
                              "<wpt lat=\"1\" lon=\"2\"><name>Caf\xE9</name></wpt></gpx>";
    document.Read(xml::IStringStream_t(latin, xml::SchemaMap_t()));
    // Read keeps the code page the file declares. The byte E9 is decoded by it to U+00E9, and the
    // second Read has replaced the root of the first.
    EXPECT_EQ(1252, document.GetCodePage());
    EXPECT_EQ(L"Caf\u00E9", *document.GetRoot().wpt()[0].name());
    // The same text through the factory gives 65001: the declared encoding serves to decode the
    // file but is not kept as the document's code page.
    EXPECT_EQ(65001, dynamic_cast<Document_t&>(*FromText(latin)).GetCodePage());

    // Made without a root. Writing it or importing from it is a breach of the caller's duty and
    // ends in an assertion exception, not in an empty file or an unchanged database.
    Document11_t empty;
    EXPECT_TRUE(empty.IsEmpty());
    std::ostringstream out;
    EXPECT_THROW(empty.Write(out), glo::Assert_t);
    auto database = NewDatabase();
    EXPECT_THROW(empty.ToDatabase(*database), glo::Assert_t);
}

TEST(Gpx11Import, WaypointFieldsDefaultsAndExtensionVersions) {
    auto database = NewDatabase();
    Import("<wpt lat=\"10\" lon=\"-180\"><cmt></cmt><desc>ignored</desc><sym>no such symbol</sym></wpt>"
           "<wpt lat=\"11\" lon=\"20\"><name>DESC  </name><desc>a\nb  </desc><sym>flag, blue</sym></wpt>"
           "<wpt lat=\"12\" lon=\"20\"><name>PLAIN</name></wpt>"
           "<wpt lat=\"13\" lon=\"20\"><name>BOTH</name><extensions>"
           "<gpxx:WaypointExtension xmlns:gpxx=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v2\">"
           "<gpxx:Depth>5</gpxx:Depth></gpxx:WaypointExtension>"
           "<gpxx:WaypointExtension><gpxx:Depth>7</gpxx:Depth><gpxx:DisplayMode>SymbolOnly</gpxx:DisplayMode>"
           "<gpxx:Address><gpxx:City>X</gpxx:City></gpxx:Address></gpxx:WaypointExtension>"
           "</extensions></wpt>"
           "<wpt lat=\"14\" lon=\"20\"><name>PREFIX</name><extensions>"
           "<other:WaypointExtension xmlns:other=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\">"
           "<other:Depth>9</other:Depth></other:WaypointExtension></extensions></wpt>"
           "<wpt lat=\"15\" lon=\"20\"><name>V3</name><extensions><gpxx:WaypointExtension>"
           "<gpxx:DisplayMode>SymbolAndDescription</gpxx:DisplayMode>"
           "<gpxx:Address><gpxx:StreetAddress>A</gpxx:StreetAddress><gpxx:StreetAddress>B</gpxx:StreetAddress>"
           "</gpxx:Address><gpxx:PhoneNumber Category=\"Home\">1</gpxx:PhoneNumber></gpxx:WaypointExtension>"
           "</extensions></wpt>",
           *database);
    // WPT001, DESC, PLAIN, BOTH, PREFIX and V3.
    ASSERT_EQ(6u, database->GetWaypoints().size());
    const auto created = database->FindWaypoint(L"WPT001");
    ASSERT_NE(database->GetWaypoints().end(), created);
    // An empty cmt is still a comment and keeps desc from being used. DESC has no cmt, and there
    // desc becomes the comment.
    EXPECT_EQ(L"", created->second.GetComment());
    EXPECT_EQ(wdb::SymbolWaypoint, created->second.GetSymbol());
    // -180 degrees is -2^31 semicircles, the lowest 32-bit value.
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), created->second.GetPosition().GetLongitude());

    const auto desc = database->FindWaypoint(L"DESC");
    ASSERT_NE(database->GetWaypoints().end(), desc);
    EXPECT_EQ(L"DESC", desc->first.GetName());
    // Line ends become CR LF and the trailing blanks go, as they do in the name.
    EXPECT_EQ(L"a\r\nb", desc->second.GetComment());
    EXPECT_EQ(wdb::SymbolFlagBlue, desc->second.GetSymbol());

    const auto plain = database->FindWaypoint(L"PLAIN")->second;
    // Without a sym element the symbol stays that of the default record. A sym with an unknown
    // name, as in WPT001, gives SymbolWaypoint instead.
    EXPECT_EQ(wdb::SymbolFlagBlue, plain.GetSymbol());
    EXPECT_EQ(wdb::DisplaySymbolAndName, plain.GetDisplayMode());
    EXPECT_FALSE(plain.GetPosition().GetAltitude().IsSet());
    EXPECT_FALSE(plain.GetTime().IsSet());

    const auto both = database->FindWaypoint(L"BOTH")->second;
    // BOTH has a version 2 and a version 3 extension. Version 2 is taken whole: depth 5 and not 7,
    // and neither the city nor the display mode that only version 3 holds. The two are not merged.
    EXPECT_EQ(5.0, both.GetDepth().Get());
    EXPECT_EQ(L"", both.GetCity());
    EXPECT_EQ(wdb::DisplaySymbolAndName, both.GetDisplayMode());

    // The namespace decides, not the prefix the file chose.
    EXPECT_EQ(9.0, database->FindWaypoint(L"PREFIX")->second.GetDepth().Get());

    const auto v3 = database->FindWaypoint(L"V3")->second;
    // The extension calls the mode SymbolAndDescription where the database speaks of the comment.
    EXPECT_EQ(wdb::DisplaySymbolAndComment, v3.GetDisplayMode());
    // The separate address lines are joined with a plain line feed, not with the CR LF of
    // comments.
    EXPECT_EQ(L"A\nB", v3.GetStreetAddress());
    ASSERT_EQ(1u, v3.GetPhoneNumbers().size());
    EXPECT_EQ(L"Home", v3.GetPhoneNumbers()[0].category.Get());

    // The same file again: equal user waypoints are not added twice.
    Import("<wpt lat=\"12\" lon=\"20\"><name>plain</name></wpt>", *database);
    // The name differs from PLAIN only in letter case and the data is equal, so the stored
    // waypoint is used again.
    EXPECT_EQ(6u, database->GetWaypoints().size());
}

TEST(Gpx11Import, RoutesWithAutoroutePointsAndNames) {
    auto database = NewDatabase();
    // Equal in position, name and symbol to the route's first point, so that point can fold into
    // it.
    database->InsertWaypoint(wdb::WaypointId_t(L"P"), Point(Degrees(1, 1), L"", wdb::SymbolFlagBlue));
    // 18 bytes in hex. The block of eight starts at the eleventh byte, after 2 + 4 + 4, and begins
    // with 1F, which is 31, the mark of an autoroute item.
    const std::string subclass = "<gpxx:Subclass>1F0000000000000000001F01020304050607</gpxx:Subclass>";
    Import("<rte><name>R</name>"
           "<extensions><gpxx:RouteExtension><gpxx:IsAutoNamed>false</gpxx:IsAutoNamed>"
           "<gpxx:DisplayColor>Blue</gpxx:DisplayColor></gpxx:RouteExtension></extensions>"
           "<rtept lat=\"1\" lon=\"1\"><name>P</name><sym>Flag, Blue</sym><extensions><gpxx:RoutePointExtension>"
           "<gpxx:rpt lat=\"1.1\" lon=\"1.1\"/><gpxx:rpt lat=\"1.2\" lon=\"1.2\"/>"
           "<gpxx:rpt lat=\"1.3\" lon=\"1.3\">" + subclass + "</gpxx:rpt>"
           "<gpxx:rpt lat=\"1.4\" lon=\"1.4\"/>"
           "<gpxx:rpt lat=\"1.5\" lon=\"1.5\">" + subclass + "</gpxx:rpt>"
           "<gpxx:rpt lat=\"1.6\" lon=\"1.6\"/>"
           "</gpxx:RoutePointExtension></extensions></rtept>"
           "<rtept lat=\"2\" lon=\"2\"><name>Q</name></rtept></rte>"
           "<rte><name>R</name><rtept lat=\"3\" lon=\"3\"><name>S</name></rtept></rte>"
           "<rte><name>IGNORED</name><extensions><gpxx:RouteExtension><gpxx:IsAutoNamed>true</gpxx:IsAutoNamed>"
           "</gpxx:RouteExtension></extensions><rtept lat=\"3\" lon=\"3\"><name>S</name></rtept></rte>"
           "<rte><name>EMPTY</name></rte>",
           *database);
    // The first R, the second R under another name, and the one marked as automatically named.
    // EMPTY has no points and is not stored.
    ASSERT_EQ(3u, database->GetRoutes().size());
    EXPECT_FALSE(database->HasRoute(L"EMPTY"));
    // With IsAutoNamed true the name in the file is not used; the database makes one.
    EXPECT_FALSE(database->HasRoute(L"IGNORED"));
    const auto found = database->FindRoute(L"R");
    ASSERT_NE(database->GetRoutes().end(), found);
    const wdb::Route_t& route = found->second;
    EXPECT_EQ(wdb::ColorBlue, route.GetColor());
    // P, the two rpt elements with a subclass (called A and B below) and Q. The four rpt elements
    // without a subclass are shape points of the legs, not route points.
    ASSERT_EQ(4u, route.GetPoints().size());
    auto point = route.GetPoints().begin();
    // P folded into the stored user waypoint of equal data.
    EXPECT_EQ(wdb::WaypointType_t::User, point->GetKey().GetType());
    // The path of a point leads to the next one and includes both ends: P, 1.1, 1.2 and A at 1.3.
    ASSERT_EQ(4u, point->GetPath().GetPoints().size());  // P, two shape points, A
    ++point;
    EXPECT_TRUE(wdb::IsSkippedRouteItem(point->GetKey()));
    EXPECT_EQ(3u, point->GetPath().GetPoints().size());  // A, one shape point, B
    ++point;
    EXPECT_TRUE(wdb::IsSkippedRouteItem(point->GetKey()));
    // The shape point at 1.6 follows B, the last autoroute item, and the leg from B to Q is stored
    // as a direct one.
    EXPECT_EQ(wdb::Path_t::TypeDirect, point->GetPath().GetType());  // the last shape point is lost
    ++point;
    EXPECT_EQ(L"Q", point->GetKey().GetName());
    // Q has no subclass and matches no stored user waypoint, so the import makes a map point of
    // it.
    EXPECT_EQ(wdb::WaypointType_t::MapPoint, point->GetKey().GetType());
    EXPECT_EQ(wdb::DisplaySymbolOnly, database->FindWaypoint(L"Q")->second.GetDisplayMode());
    // The second "R" got a free name; the third was named automatically.
    int autoNamed = 0;
    for (const auto& [key, r] : database->GetRoutes()) {
        autoNamed += key.IsAutoName() ? 1 : 0;
    }
    // Only the third route. The second R counts as named by the user even though its name had to
    // change.
    EXPECT_EQ(1, autoNamed);
}

// A time the database cannot hold (before 1970, after 2038-01-19T03:14:07Z,
// a year beyond 16 bits) leaves the item without time; the rest of the file
// still comes.
TEST(Gpx11Import, TimesTheDatabaseCannotHoldAreLeftOut) {
    // The times next to the limits are one second outside: 1969-12-31T23:59:59Z is -1 and
    // 2038-01-19T03:14:08Z is 2^31. The year 67506 is 65536 + 1970 and would pass for 1970 if cut
    // to 16 bits.
    for (const std::string time : {"2040-05-01T10:00:00Z", "0001-01-01T00:00:00Z", "1969-12-31T23:59:59Z",
                                   "2038-01-19T03:14:08Z", "67506-01-01T00:00:00Z"}) {
        SCOPED_TRACE(time);
        auto database = NewDatabase();
        // The second time is the last one that fits, 2^31 - 1 seconds, so the limit is tested from
        // both sides.
        Import(test::ItemsAtTime(time, "2038-01-19T03:14:07Z"), *database);
        test::ExpectItemsWithoutTime(*database, std::numeric_limits<std::int32_t>::max());
    }
}

// A route that starts with an autoroute point (as another program may write
// it) keeps that point as an ordinary one; the route and the rest of the
// file are imported.
TEST(Gpx11Import, ARouteStartingWithAnAutoroutePointIsKept) {
    auto database = NewDatabase();
    // The same layout as in the test above: the block begins with 1F here and with 07 in the map
    // point's subclass below.
    const std::string autoroute = "<gpxx:Subclass>1F0000000000000000001F01020304050607</gpxx:Subclass>";
    const std::string mapPoint = "<gpxx:Subclass>0000000000000000000007010203040506FF</gpxx:Subclass>";
    Import("<rte><name>R</name>"
           "<rtept lat=\"1\" lon=\"1\"><name>A</name><extensions><gpxx:RoutePointExtension>" + autoroute +
           "</gpxx:RoutePointExtension></extensions></rtept>"
           "<rtept lat=\"2\" lon=\"2\"><name>B</name><extensions><gpxx:RoutePointExtension>" + autoroute +
           "</gpxx:RoutePointExtension></extensions></rtept>"
           "<rtept lat=\"3\" lon=\"3\"><name>C</name><extensions><gpxx:RoutePointExtension>" + mapPoint +
           "</gpxx:RoutePointExtension></extensions></rtept></rte>"
           "<trk><name>T</name><trkseg><trkpt lat=\"3\" lon=\"3\"/></trkseg></trk>",
           *database);
    // Ends the test if the route is missing, because the next line reads through the iterator that
    // FindRoute returns.
    ASSERT_TRUE(database->HasRoute(L"R"));
    const wdb::Route_t& route = database->FindRoute(L"R")->second;
    ASSERT_EQ(3u, route.GetPoints().size());
    const wdb::WaypointId_t& first = route.GetPoints().front().GetKey();
    EXPECT_EQ(L"A", first.GetName());
    // The first point loses the autoroute mark but stays a map point. An autoroute item belongs
    // inside the extension of a point before it, and the first point has none.
    EXPECT_FALSE(wdb::IsSkippedRouteItem(first));
    EXPECT_EQ(wdb::WaypointType_t::MapPoint, first.GetType());
    // The stored waypoint has the same changed key as the route point, so that the two still refer
    // to each other.
    EXPECT_FALSE(wdb::IsSkippedRouteItem(database->FindWaypoint(L"A")->first));
    // Later autoroute points keep their subclass.
    EXPECT_TRUE(wdb::IsSkippedRouteItem(std::next(route.GetPoints().begin())->GetKey()));
    EXPECT_EQ(7, route.GetPoints().back().GetKey().GetSubclassBytes().front());
    // The track comes after the route in the file; finding it shows that the import did not stop
    // at the route.
    EXPECT_TRUE(database->HasTrack(L"T"));
}

TEST(Gpx11Import, TracksJoinTheirSegments) {
    auto database = NewDatabase();
    Import("<trk><extensions><gpxx:TrackExtension><gpxx:DisplayColor>DarkCyan</gpxx:DisplayColor>"
           "</gpxx:TrackExtension></extensions>"
           "<trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" lon=\"3\"/></trkseg>"
           "<trkseg><trkpt lat=\"2\" lon=\"1\"><ele>5</ele><time>2020-01-01T00:00:00Z</time><extensions>"
           "<gpxx:TrackPointExtension><gpxx:Temperature>3</gpxx:Temperature></gpxx:TrackPointExtension>"
           "<gpxx:TrackPointExtension xmlns:gpxx=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v2\">"
           "<gpxx:Depth>4</gpxx:Depth></gpxx:TrackPointExtension>"
           "</extensions></trkpt>"
           "<trkpt lat=\"2\" lon=\"2\"/><trkpt lat=\"2\" lon=\"3\"/><trkpt lat=\"2\" lon=\"4\"/></trkseg></trk>"
           "<trk><name>none</name><trkseg/></trk>"
           "<trk><trkseg><trkpt lat=\"0\" lon=\"0\"/></trkseg></trk>",
           *database);
    // The joined track and the one with a single point; "none" has only an empty segment and is
    // dropped.
    ASSERT_EQ(2u, database->GetTracks().size());
    const auto first = database->FindTrack(L"Track");
    ASSERT_NE(database->GetTracks().end(), first);
    EXPECT_FALSE(database->HasTrack(L"none"));
    // Both tracks kept are without a name in the file, so one of them is not called "Track". The
    // point count tells them apart: three and four points joined make seven.
    const wdb::Track_t* seven = nullptr;
    for (const auto& [key, track] : database->GetTracks()) {
        if (track.GetPointCount() == 7) {
            seven = &track;
        }
    }
    ASSERT_NE(nullptr, seven);
    EXPECT_EQ(wdb::ColorDarkCyan, seven->GetColor());
    auto point = seven->begin();
    // Index 3 is the first point of the second segment, the one with the altitude and the two
    // extensions.
    std::advance(point, 3);
    // The version 2 extension wins whole: its depth, not the version 3 temperature.
    EXPECT_EQ(4.0, point->GetDepth().Get());
    EXPECT_FALSE(point->GetTemperature().IsSet());
    EXPECT_EQ(5.0, point->GetPosition().GetAltitude().Get());
}

}  // namespace
}  // namespace gpxex
