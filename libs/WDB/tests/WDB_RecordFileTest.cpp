// The database record file: its header, every record type at every data and
// file version that changes what a record holds, damaged records, and the
// loading rules (pending waypoints, key changes, no journal or notification).
// The fixtures come from the test support's own writer.
#include "BIN_StringStream.h"
#include "DOC_FileHeader.h"
#include "WDB_Database.h"
#include "WDB_RecordFileWriter.h"
#include "WDB_RecordReaders.h"
#include "WDB_TestSupport.h"
#include "WIN_Encoding.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace {

using wdb::Database_t;
using wdb::RouteId_t;
using wdb::WaypointId_t;
using wdb::testsupport::ByteVector_t;
using wdb::testsupport::RecordFileWriter_t;
using wdb::test::Key;
using wdb::test::MakeWaypoint;

// Reads the bytes as a record file into the database.
Database_t::KeyChanges_t Read(Database_t& database, const ByteVector_t& bytes) {
    bin::stringstream stream(bytes);
    // Constructing the record stream reads the file header and leaves the position at the first
    // record, where ReadRecords goes on.
    wdb::RecordStream_t in(stream);
    return database.ReadRecords(in);
}

// Encodes a plain picture through Qt, so the fixtures hold real PNG data of a chosen size. The
// tests look at the dimensions or at the byte count, not at the colour.
ByteVector_t PngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ByteVector_t(bytes.begin(), bytes.end());
}

// The number fields differ from a default key's, so one that is not read shows up. The first
// subclass byte is 7, which keeps this key clear of the word swap that data version 102 applies
// for some values of that byte.
WaypointId_t RichKey() {
    return WaypointId_t(L"Harbour", wdb::WaypointType_t::AirportNdb, L"DE", 0x11223344, 0x55667788,
                        {7, 1, 2, 3, 4, 5, 6, 8}, 0x1234, 0x9ABCDEF0);
}

// Fills the optional parts of a waypoint so that each version threshold has something to keep or
// to drop. The city holds a letter outside ASCII, which makes the code page of the texts visible.
wdb::Waypoint_t RichWaypoint() {
    wdb::Waypoint_t waypoint(geo::Position_t(123456, -654321, 42.5), L"", 250.0, wdb::DisplaySymbolAndComment,
                             wdb::ColorDarkCyan, static_cast<wdb::Symbol_t>(520), L"Köln", L"NRW", L"Pier 4", 0x1F,
                             12.5, L"Am Hafen 1\nHinterhaus", L"Ring", 3600.0, {L"http://a.example/x", L"b.txt"},
                             {{L"+49 221 1", glo::Optional_t<std::wstring>(L"work")}, {L"0800", {}}});
    // The blanks inside must survive while those at the end are cut on reading, so the expected
    // text is "Wet  Dock".
    waypoint.SetComment(L"Wet  Dock  ");
    waypoint.SetTemperature(-3.5);
    waypoint.SetTime(glo::Time_t(2008, 5, 17, 12, 0, 0));
    waypoint.SetNote(L"note text");
    waypoint.SetCategories(0x8005);
    waypoint.SetCountry(L"Deutschland");
    waypoint.SetPostalCode(L"50667");
    waypoint.SetManeuver(mpl::Maneuver_t(9));
    // The placer and the difficulty are left unset on purpose: the reading test checks that absent
    // texts stay absent and do not pick up a neighbour's value.
    wdb::GeocacheData_t cache;
    cache.name = std::wstring(L"Hidden");
    cache.owners = {{L"o1", L"Owner"}};
    cache.type = std::wstring(L"Traditional");
    cache.terrain = std::wstring(L"2");
    cache.state = std::wstring(L"NRW");
    cache.shortDescriptions = {{L"short", true}};
    cache.longDescriptions = {{L"long", false}, {L"longer", true}};
    wdb::GeocacheLog_t log;
    log.date = std::wstring(L"2008-05-17");
    log.finders = {{L"f1", L"Finder"}};
    log.texts = {{L"Found it", L"false"}};
    // One position without a third value and one with it, so both stored shapes are read in
    // sequence.
    log.positions = {geo::Position_t(1, 2), geo::Position_t(3, 4, 5.0)};
    // Two groups of logs, the second empty. The reader has to keep the empty one, which is why the
    // test expects a size of 2.
    cache.logs = {{log}, {}};
    cache.travelBugs = {{wdb::GeocacheTravelBug_t{std::wstring(L"Bug"), L"TB1", L"ref"}}};
    cache.identifier = L"17";
    cache.available = L"True";
    cache.archived = L"False";
    waypoint.GetGeocache() = cache;
    return waypoint;
}

// Builds a route with one point per key, each carrying the same fully filled path. The waypoints
// of these keys must stand earlier in the file than the route.
wdb::Route_t RichRoute(const std::vector<WaypointId_t>& points) {
    // The argument comes back as the route's flag, which is stored from data version 113; older
    // files yield false.
    wdb::Route_t route(true);
    for (const WaypointId_t& key : points) {
        wdb::Path_t path;
        path.SetText(L"leg to next");
        path.SetType(wdb::Path_t::TypeThroughPositions);
        path.SetFirstNumber(11);
        path.SetSecondNumber(22);
        // Two different bytes, so a file before data version 101, which keeps one byte, gives 0x02
        // instead of 0x0102.
        path.SetValue16(0x0102);
        path.SetDirection(wdb::Path_t::DirectionThroughPositions);
        // The path's box follows from these points: their second values are 20 and 40, so its east
        // edge is 40.
        path.SetPoints({geo::Position_t(10, 20), geo::Position_t(30, 40, 7.0)});
        path.SetBlock({1, 2, 3, 4, 5, 6, 7, 8});
        path.SetSecondPoints({geo::Position_t(50, 60)});
        path.SetSecondBox(geo::Box_t(geo::Position_t(60, 70), geo::Position_t(50, 60)));
        wdb::RoutePoint_t point(key, path);
        point.SetFirstTime(glo::Time_t(2010, 1, 1, 0, 0, 0));
        route.GetPoints().push_back(point);
    }
    // Chosen not to fit the waypoints. Harbour lies at 123456, so bounds worked out from the
    // points would not have 1000 as their north edge, and reading 1000 proves that the stored box
    // was used.
    route.SetBounds(geo::Box_t(geo::Position_t(1000, 1000), geo::Position_t(-1000, -1000)));
    route.SetLinks({L"route link"});
    route.SetColor(wdb::ColorRed);
    route.SetDescription(L"scenic");
    // Values are set at particular indexes, such as factor 4 and the third number of an avoidance
    // item, so a reader that is off by one place is noticed.
    wdb::RoutePreferences_t preferences;
    preferences.SetFlag3(true);
    preferences.SetNumber1(5);
    preferences.SetByteValue(9);
    preferences.SetFactor(4, 2.5);
    preferences.SetNumber3(33);
    preferences.SetExtraValue(1.25);
    preferences.GetAreaAvoidances().Add(L"Centre", geo::Box_t(geo::Position_t(5, 5), geo::Position_t(1, 1)));
    wdb::RouteAvoidance_t item;
    item.numbers[2] = 7;
    preferences.GetRoadAvoidances().Add(L"A1", 4, geo::Position_t(1, 1), geo::Position_t(2, 2),
                                        {geo::Position_t(1, 2)}, {item});
    route.GetPreferences() = preferences;
    return route;
}

// The track is hidden and has a colour, links and a note, so its settings can be told from those
// of an untouched track.
wdb::Track_t RichTrack() {
    wdb::Track_t track;
    track.SetDisplayed(false);
    track.SetColor(wdb::ColorBlue);
    // The first point carries a time, a depth and a temperature, the second a position alone. That
    // covers both the presence and the absence of the optional values.
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(1, 1), glo::Time_t(100), 3.0, 15.0));
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(2, 2, 99.0)));
    track.SetLinks({L"track link"});
    track.SetNote(L"track note");
    return track;
}

// A file of every record type at the versions.
RecordFileWriter_t RichFile(std::uint16_t dataVersion, std::uint16_t fileVersion) {
    // The order of the records matters: a route comes after its waypoints and the active route
    // after the route it names, because the loader refuses a reference to something it has not
    // read yet.
    RecordFileWriter_t file(dataVersion, fileVersion);
    file.Waypoint(RichKey(), RichWaypoint(), PngBytes(200, 100));
    file.Waypoint(Key(L"Plain"), MakeWaypoint(5, 6));
    // The trailing blanks are cut on reading, so the key becomes "Voyage". The active route below
    // names it with a different automatic flag and is still matched, since the name decides.
    const RouteId_t route(L"Voyage  ", true);
    file.Route(route, RichRoute({RichKey(), Key(L"Plain")}));
    file.Track(wdb::TrackId_t(L"Log"), RichTrack());
    file.ActiveRoute(wdb::Route0Entry_t(RouteId_t(L"Voyage", false), true));
    wdb::Map_t numbered(3, L"Coast", 17, L"t2", L"t3");
    // This map has numbers and the next one has none, so a list that is empty from the start is
    // read as well.
    numbered.SetNumbers({4, 5});
    file.Map(numbered);
    file.Map(wdb::Map_t(1, L"Hills", 17, L"", L""));
    // The name is empty and marked automatic, so the expected name can come only from the maps.
    file.Volume(wdb::Volume_t{L"", true});
    return file;
}

// Compares with the written value where the version stores the field, and otherwise with the value
// a record has when the field is missing. All three values share one type, which is why callers
// spell out types such as std::wstring and std::size_t.
template <typename T>
void ExpectStored(bool stored, const T& actual, const T& written, const T& absent, const std::string& what) {
    if (stored) {
        EXPECT_TRUE(actual == written) << what;
    } else {
        EXPECT_TRUE(actual == absent) << what;
    }
}

}  // namespace

TEST(RecordFileHeader, ReadWithAndWithoutTheApplicationName) {
    // The application name is present from file version 101, so 100 is the one version here
    // without it.
    for (std::uint16_t fileVersion : {100, 101, 102}) {
        wdb::testsupport::HeaderFields_t fields;
        fields.fileVersion = fileVersion;
        fields.dataVersion = 111;
        fields.buildVersion = 203;
        const ByteVector_t bytes = RecordFileWriter_t(fields).HeaderBytes();
        bin::stringstream stream(bytes);
        const wdb::RecordStream_t in(stream);
        ASSERT_FALSE(stream.fail()) << fileVersion;
        const doc::FileHeader_t& header = in.GetHeader();
        EXPECT_EQ(doc::FileHeader_t::Magic, header.magic);
        EXPECT_EQ(fileVersion, in.GetFileVersion());
        EXPECT_EQ(111, in.GetDataVersion());
        EXPECT_EQ(203, header.buildInfo.version);
        EXPECT_EQ(L"tester", header.buildInfo.builder);
        EXPECT_EQ(L"Jan  1 2024", header.buildInfo.buildDate);
        EXPECT_EQ(L"12:00:00", header.buildInfo.buildTime);
        EXPECT_EQ(fileVersion >= 101, header.appName.IsSet());
        // The header must be consumed to its last byte and no further, or the first record would
        // be read from the wrong place.
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(stream.tellg()));
        // The stream is left on the ASCII code page of the header texts. Record texts use another
        // one, chosen by the data version.
        EXPECT_EQ(win::AsciiCodePage(), stream.input_codepage().Get());
    }
    // The program's own header stands at data version 109, while the fixtures in this file go up
    // to 113, so the reader has to cope with newer data than that.
    const doc::FileHeader_t& current = doc::CurrentFileHeader();
    EXPECT_EQ(doc::FileHeader_t::Magic, current.magic);
    EXPECT_EQ(109, current.dataVersion);
    EXPECT_EQ(102, current.fileVersion);
    EXPECT_EQ(L"Skyferry", current.appName.Get());
}

TEST(RecordFileHeader, AShortHeaderKeepsTheDefault) {
    const ByteVector_t bytes = RecordFileWriter_t(110, 102).HeaderBytes();
    // With four bytes of magic and two of file version, a cut at 5 ends inside the file version.
    // The length and type of the first record take five more, so a cut at 12 leaves one byte of
    // the two-byte data version.
    for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(12), bytes.size() - 1}) {
        bin::stringstream stream(ByteVector_t(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        const wdb::RecordStream_t in(stream);
        EXPECT_TRUE(stream.fail()) << cut;
        // A header that breaks off is not kept in part: even a complete magic number is dropped,
        // and all fields show their defaults.
        EXPECT_EQ(0u, in.GetHeader().magic) << cut;
        EXPECT_EQ(0, in.GetDataVersion()) << cut;
        EXPECT_EQ(102, in.GetFileVersion()) << cut;
        Database_t database(L"", 10);
        // This constructor takes a header that is already there instead of reading one, so the
        // failure must come from ReadRecords finding the stream unusable.
        wdb::RecordStream_t again(stream, in.GetHeader());
        EXPECT_THROW(database.ReadRecords(again), wdb::BadStream_t) << cut;
    }
}

TEST(RecordFileHeader, WrongHeaderRecordTypesAreNamed) {
    // Magic and file version, then a record of type 7 where 'D' belongs.
    wdb::testsupport::Bytes_t wrongD;
    // The length of 2 covers the body alone; the type byte after it is not counted. Type 7 is not
    // printable, so the message has to give it as a hex value, while the B in the second half
    // appears as a letter.
    wrongD.U32(doc::FileHeader_t::Magic).U16(102).U32(2).U8(7).U16(109);
    bin::stringstream first(wrongD.Get());
    try {
        // The constructor reads the header, so the exception arises here. A wrong record type
        // throws, unlike a header that is merely too short, which just leaves the stream failed.
        wdb::RecordStream_t in(first);
        FAIL() << "no exception";
    } catch (const doc::InvalidRecordTypeException_t& e) {
        EXPECT_EQ(L"Encountered an invalid record type. \nEncountered Type: Control Character hex value = 7\n"
                  L"Expected Type: D\nDid not read an Application Data Version Record from the Binary Stream.",
                  e.GetMessage());
    }
    wdb::testsupport::Bytes_t wrongA;
    // The data version record is valid this time, so reading gets as far as the application
    // version record before it meets the wrong type.
    wrongA.U32(doc::FileHeader_t::Magic).U16(102).U32(2).U8('D').U16(109).U32(2).U8('B').U16(1);
    bin::stringstream second(wrongA.Get());
    try {
        wdb::RecordStream_t in(second);
        FAIL() << "no exception";
    } catch (const doc::InvalidRecordTypeException_t& e) {
        EXPECT_EQ(L"Encountered an invalid record type. \nEncountered Type: B\nExpected Type: A\n"
                  L"Did not read an Application Version Record from the Binary Stream.",
                  e.GetMessage());
    }
}

TEST(RecordFileHeader, FixturesStartWithTheMagicAsXxdShowsIt) {
    const std::filesystem::path path =
        std::filesystem::path(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") / "fixture.records";
    RichFile(113, 102).WriteFile(path.string());
    // An outside program shows the bytes as they lie on disk. The fixtures' writer and the reader
    // could agree with each other on a wrong byte order, and the other tests would not notice.
    const std::string command = std::string(WDB_XXD_PROGRAM) + " -l 4 " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[128] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, pipe));
    ::pclose(pipe);
    // A search that is allowed to match at position 0 alone works as a check for the start of the
    // line, so the text column that follows does not matter.
    EXPECT_EQ(0, std::string(line).rfind("00000000: 4362 5263", 0)) << line;
    std::filesystem::remove(path);
}

TEST(RecordFile, EveryRecordTypeAtEveryVersionThreshold) {
    // Each version at which an expectation below switches is listed together with an older one, so
    // both sides of every switch are read. A new threshold needs its version added here.
    const std::vector<std::uint16_t> dataVersions = {100, 101, 102, 103, 106, 108, 109, 110, 111, 112, 113};
    // The two file versions differ in the header, and the records must read the same after either.
    // That is why the expectations depend on the data version alone.
    for (std::uint16_t fileVersion : {100, 102}) {
        for (std::uint16_t version : dataVersions) {
            const std::string at = "data " + std::to_string(version) + " file " + std::to_string(fileVersion);
            Database_t database(L"", 10);
            Read(database, RichFile(version, fileVersion).Bytes());
            // An assertion, because the lines below dereference lookups that need both waypoints
            // to be there.
            ASSERT_EQ(2u, database.GetWaypoints().size()) << at;

            // The waypoint key: the short is one byte up to 100, the last
            // number is there from 103.
            const WaypointId_t key = database.FindWaypoint(L"Harbour")->first;
            EXPECT_EQ(wdb::WaypointType_t::AirportNdb, key.GetType()) << at;
            EXPECT_EQ(L"DE", key.GetCountryCode()) << at;
            EXPECT_EQ(0x11223344u, key.GetSubclassA()) << at;
            EXPECT_EQ(0x55667788u, key.GetSubclassB()) << at;
            EXPECT_EQ((WaypointId_t::SubclassBytes_t{7, 1, 2, 3, 4, 5, 6, 8}), key.GetSubclassBytes()) << at;
            // The low byte is the one that survives: 0x1234 is read back as 0x34 from a file of
            // version 100.
            EXPECT_EQ(version <= 100 ? 0x34 : 0x1234, key.GetSubclassShort()) << at;
            EXPECT_EQ(version >= 103 ? 0x9ABCDEF0u : 0xFFFFFFFFu, key.GetLastNumber()) << at;

            const wdb::Waypoint_t written = RichWaypoint();
            const wdb::Waypoint_t& read = database.FindWaypoint(L"Harbour")->second;
            EXPECT_EQ(written.GetPosition(), read.GetPosition()) << at;
            EXPECT_EQ(L"Wet  Dock", read.GetComment()) << at;
            EXPECT_EQ(250.0, read.GetProximityDistance().Get()) << at;
            EXPECT_EQ(written.GetDisplayMode(), read.GetDisplayMode()) << at;
            EXPECT_EQ(written.GetColor(), read.GetColor()) << at;
            EXPECT_EQ(written.GetSymbol(), read.GetSymbol()) << at;
            // Texts are in the user's ANSI code page before 109, UTF-8 from it.
            const glo::CodePage_t codePage = version < 109 ? win::UserAnsiCodePage() : glo::Utf8CodePage;
            // The expected text goes through the same code page and back. On a system whose ANSI
            // code page lacks the umlaut, the stored city is not the original either, and a plain
            // literal would fail there.
            EXPECT_EQ(glo::NarrowToWide(glo::WideToNarrow(L"Köln", codePage), codePage, true), read.GetCity()) << at;
            EXPECT_EQ(0x1F, read.GetDeviceAttribute()) << at;
            EXPECT_EQ(12.5, read.GetDepth().Get()) << at;
            EXPECT_EQ(L"Am Hafen 1\nHinterhaus", read.GetStreetAddress()) << at;
            ExpectStored(version >= 102, read.GetEstimatedTimeEnRoute(), 3600.0, 0.0, at + " ete");
            ExpectStored(version >= 102, read.GetNote(), std::wstring(L"note text"), std::wstring(), at + " note");
            // Links: none before 106, the first alone up to 108, all from 109.
            const wdb::Waypoint_t::Links_t allLinks = written.GetLinks();
            const wdb::Waypoint_t::Links_t links = version < 106   ? wdb::Waypoint_t::Links_t()
                                                   : version < 109 ? wdb::Waypoint_t::Links_t{allLinks.front()}
                                                                   : allLinks;
            EXPECT_EQ(links, read.GetLinks()) << at;
            ExpectStored(version >= 106, read.GetCategories(), 0x8005u, 0u, at + " categories");
            ExpectStored(version >= 106, read.GetTemperature(), glo::Optional_t<double>(-3.5),
                         glo::Optional_t<double>(), at + " temperature");
            ExpectStored(version >= 106, read.GetTime(), written.GetTime(), glo::Optional_t<glo::Time_t>(),
                         at + " time");
            ExpectStored(version >= 109, read.GetPhoneNumbers(), written.GetPhoneNumbers(),
                         wdb::Waypoint_t::PhoneNumbers_t(), at + " phones");
            ExpectStored(version >= 109, read.GetPostalCode(), std::wstring(L"50667"), std::wstring(), at + " code");
            ExpectStored(version >= 110, read.GetManeuver().IsSet(), true, false, at + " maneuver");
            if (version >= 110) {
                EXPECT_EQ(9, read.GetManeuver().Get().GetValue()) << at;
            }
            // The presence is asserted because Get is called on the value next.
            ASSERT_EQ(version >= 111, read.GetGeocache().IsSet()) << at;
            if (version >= 111) {
                const wdb::GeocacheData_t& cache = read.GetGeocache().Get();
                EXPECT_EQ(L"Hidden", cache.name.Get()) << at;
                EXPECT_FALSE(cache.placedBy.IsSet()) << at;
                EXPECT_FALSE(cache.difficulty.IsSet()) << at;  // the dropped text is no difficulty
                EXPECT_EQ(L"2", cache.terrain.Get()) << at;
                EXPECT_EQ(2u, cache.longDescriptions.size()) << at;
                ASSERT_EQ(2u, cache.logs.size()) << at;
                EXPECT_EQ(geo::Position_t(3, 4, 5.0), cache.logs[0][0].positions[1]) << at;
                EXPECT_EQ(L"ref", cache.travelBugs[0][0].reference) << at;
                EXPECT_EQ(L"False", cache.archived) << at;
            }
            ASSERT_EQ(version >= 112, read.GetThumbnail() != nullptr) << at;
            if (version >= 112) {
                // The stored picture is 200 by 100. It is reduced to a width of 128 with its
                // proportions kept, and 100 * 128 / 200 gives the height of 64.
                EXPECT_EQ(128, read.GetThumbnail()->GetWidth()) << at;
                EXPECT_EQ(64, read.GetThumbnail()->GetHeight()) << at;
            }

            // The route: stored as read, bounds included.
            ASSERT_EQ(1u, database.GetRoutes().size()) << at;
            const auto& [routeKey, route] = *database.GetRoutes().begin();
            EXPECT_EQ(L"Voyage", routeKey.GetName()) << at;
            EXPECT_TRUE(routeKey.IsAutoName()) << at;
            EXPECT_EQ(1000, route.GetBounds().GetNorth()) << at;
            ASSERT_EQ(2u, route.GetPoints().size()) << at;
            const wdb::Path_t& path = route.GetPoints().front().GetPath();
            EXPECT_EQ(L"leg to next", path.GetText()) << at;
            // Stored in another order than the members: the numbers before the 16-bit value.
            EXPECT_EQ(11u, path.GetFirstNumber()) << at;
            EXPECT_EQ(22u, path.GetSecondNumber()) << at;
            EXPECT_EQ(wdb::Path_t::DirectionThroughPositions, path.GetDirection()) << at;
            EXPECT_EQ(version < 101 ? 0x02 : 0x0102, path.GetValue16()) << at;
            EXPECT_EQ(2u, path.GetPoints().size()) << at;
            EXPECT_EQ(40, path.GetBox().GetEast()) << at;
            // A file too old to hold the block yields eight bytes of 0xFF, not zeros and not an
            // empty block.
            ExpectStored(version >= 108, path.GetBlock(), wdb::Path_t::Bytes_t{1, 2, 3, 4, 5, 6, 7, 8},
                         wdb::Path_t::Bytes_t(8, 0xFF), at + " block");
            ExpectStored(version >= 112, path.GetSecondPoints().size(), std::size_t(1), std::size_t(0),
                         at + " second points");
            ExpectStored(version >= 109, route.GetPoints().front().GetFirstTime().IsSet(), true, false,
                         at + " point time");
            ExpectStored(version >= 109, route.GetColor(), wdb::ColorRed, wdb::ColorMagenta, at + " colour");
            ExpectStored(version >= 109, route.GetPreferences().IsSet(), true, false, at + " preferences");
            if (version >= 109) {
                const wdb::RoutePreferences_t& preferences = route.GetPreferences().Get();
                EXPECT_TRUE(preferences.GetFlag3()) << at;
                EXPECT_EQ(2.5, preferences.GetFactor(4)) << at;
                EXPECT_EQ(1u, preferences.GetAreaAvoidances().Count()) << at;
                ASSERT_EQ(1u, preferences.GetRoadAvoidances().Count()) << at;
                EXPECT_EQ(7u, preferences.GetRoadAvoidances().Get(0).items[0].numbers[2]) << at;
                // A threshold inside another: the preferences exist from 109, but this number
                // joined them at 112, so for 109 to 111 the rest is read and this stays 0.
                ExpectStored(version >= 112, preferences.GetNumber3(), 33u, 0u, at + " number 3");
                EXPECT_EQ(L"scenic", route.GetDescription()) << at;
            }
            ExpectStored(version >= 113, route.GetFlag(), true, false, at + " route flag");

            const wdb::Track_t& track = database.FindTrack(L"Log")->second;
            EXPECT_FALSE(track.IsDisplayed()) << at;
            EXPECT_EQ(wdb::ColorBlue, track.GetColor()) << at;
            EXPECT_EQ(2u, track.GetPointCount()) << at;
            EXPECT_EQ(3.0, track.begin()->GetDepth().Get()) << at;
            ExpectStored(version >= 106, track.begin()->GetTemperature().IsSet(), true, false, at + " temp");
            ExpectStored(version >= 112, track.GetNote(), std::wstring(L"track note"), std::wstring(), at + " note");

            EXPECT_EQ(L"Voyage", database.GetRoute0List().front().GetRoute().GetName()) << at;
            EXPECT_TRUE(database.GetRoute0List().front().IsAlsoStored()) << at;
            ASSERT_EQ(2u, database.GetMaps().size()) << at;
            // Coast was written first, but the set is ordered by number. Both maps share 17, so
            // the first numbers decide, and 1 comes before 3.
            EXPECT_EQ(L"Hills", database.GetMaps().begin()->GetName()) << at;
            EXPECT_TRUE(database.GetMaps().begin()->GetNumbers().empty()) << at;
            EXPECT_EQ((wdb::Map_t::Numbers_t{4, 5}), database.GetMaps().rbegin()->GetNumbers()) << at;
            EXPECT_EQ(L"t2", database.GetMaps().rbegin()->GetText2()) << at;
            // The automatic volume name is rebuilt from the maps read.
            EXPECT_EQ(L"Hills, Coast", database.GetVolumes().front().name) << at;
            // The bits are still set because reading does not complete the transaction; that is
            // left to the caller.
            EXPECT_EQ(wdb::ChangedWaypoints | wdb::ChangedRoutes | wdb::ChangedTracks | wdb::ChangedRoute0 |
                          wdb::ChangedMaps | wdb::ChangedVolume,
                      database.GetChangeBits())
                << at;
        }
    }
}

TEST(RecordFile, TextsChangeTheirCodePageAtDataVersion109) {
    // The same UTF-8 bytes, read as a record of 108 and of 109.
    for (std::uint16_t version : {108, 109}) {
        RecordFileWriter_t file(version, 102);
        wdb::testsupport::Bytes_t body = file.Body();
        // The two bytes 0xC3 0xB6 are one letter in UTF-8, but a single-byte ANSI code page makes
        // two characters of them. The false after the name marks it as not automatic, so it is
        // kept as read and not rebuilt.
        body.Raw({'K', 0xC3, 0xB6, 'l', 'n', 0}).Bool(false);
        file.Record('V', body.Get());
        Database_t database(L"", 10);
        Read(database, file.Bytes());
        const glo::CodePage_t codePage = version < 109 ? win::UserAnsiCodePage() : glo::Utf8CodePage;
        EXPECT_EQ(glo::NarrowToWide("K\xC3\xB6ln", codePage, true), database.GetVolumes().front().name) << version;
    }
}

TEST(RecordFile, ReadingNeitherJournalsNorNotifies) {
    Database_t database(L"", 10);
    wdb::test::RecordingJournal_t journal;
    wdb::test::RecordingListener_t listener;
    database.SetJournal(&journal);
    database.GetBroadcaster().AddListener(listener);
    Read(database, RichFile(113, 102).Bytes());
    database.GetBroadcaster().RemoveListener(listener);
    // The file holds every kind of record, so an insertion that took the normal, recorded path
    // would leave a line here.
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(listener.lines.empty());
    // Shows that the records did arrive, so the empty lists above do not come from a read that did
    // nothing.
    EXPECT_EQ(2u, database.GetWaypoints().size());
    EXPECT_EQ(1u, database.GetRoute0List().size());
}

TEST(RecordFile, WhatTheRecordsHoldAloneIsRefused) {
    Database_t database(L"", 10);
    // A header without any records is refused, and so is a file whose one record has an unknown
    // type. At least one record of a known type is needed.
    EXPECT_THROW(Read(database, RecordFileWriter_t(109, 102).Bytes()), wdb::BadStream_t);

    RecordFileWriter_t unknown(109, 102);
    unknown.Record('Q', {1, 2, 3});
    EXPECT_THROW(Read(database, unknown.Bytes()), wdb::BadStream_t);

    // Between known records an unknown one is passed over, and bytes left at
    // the end of a body are ignored.
    RecordFileWriter_t mixed(109, 102);
    mixed.Record('Q', {1, 2, 3});
    mixed.Volume(wdb::Volume_t{L"Mine", false});
    // An unknown record with an empty body must be skipped too, leaving the position at the start
    // of the next record.
    mixed.Record('z', {});
    wdb::testsupport::Bytes_t longer = mixed.Body();
    // The name and the flag are the whole volume body; the 77 is surplus. The reader has to move
    // on by the record's length and not by what it used.
    longer.Text(L"Other").Bool(false).U32(77);
    mixed.Record('V', longer.Get());
    Read(database, mixed.Bytes());
    // The later of two volume records wins: "Mine" was read first and is replaced.
    EXPECT_EQ(L"Other", database.GetVolumes().front().name);
    EXPECT_FALSE(database.GetVolumes().front().autoName);
    // A volume record with a fixed name sets no change bit, unlike the file of every record type,
    // where all six kinds are marked.
    EXPECT_EQ(0u, database.GetChangeBits());
}

TEST(RecordFile, TheSubclassWordsSwapAtDataVersion102Only) {
    struct Case_t {
        std::uint16_t version;
        std::uint8_t firstByte;
        std::uint32_t subclassB;
        std::uint32_t lastNumber;
    };
    // The file holds 0xBEEF as word B and, at 102, no last number, which therefore starts as
    // 0xFFFFFFFF. With a first byte of 31 or 33 the two change places: B becomes 0xFFFFFFFF and
    // the last number 0xBEEF. A first byte of 30, or version 101 or 103, leaves them alone.
    const std::vector<Case_t> cases = {
        {102, 31, 0xFFFFFFFF, 0x0000BEEF}, {102, 33, 0xFFFFFFFF, 0x0000BEEF}, {102, 30, 0x0000BEEF, 0xFFFFFFFF},
        {101, 31, 0x0000BEEF, 0xFFFFFFFF}, {103, 31, 0x0000BEEF, 0x00000099},
    };
    for (const Case_t& c : cases) {
        RecordFileWriter_t file(c.version, 102);
        // The last number 0x99 reaches the file from version 103 on, so the final case alone
        // expects it back.
        file.Waypoint(WaypointId_t(L"Skip", wdb::WaypointType_t::User, L"", 1, 0xBEEF, {c.firstByte, 0, 0, 0, 0, 0, 0, 0},
                                   2, 0x99),
                      MakeWaypoint());
        Database_t database(L"", 10);
        Read(database, file.Bytes());
        const WaypointId_t& key = database.GetWaypoints().begin()->first;
        EXPECT_EQ(c.subclassB, key.GetSubclassB()) << c.version << " " << int(c.firstByte);
        EXPECT_EQ(c.lastNumber, key.GetLastNumber()) << c.version << " " << int(c.firstByte);
    }
}

// The bytes with one little-endian u32 replaced (it must be there once).
ByteVector_t Patched(ByteVector_t bytes, std::uint32_t from, std::uint32_t to) {
    // Lowest byte first, as the file stores its numbers.
    const std::uint8_t pattern[4] = {std::uint8_t(from), std::uint8_t(from >> 8), std::uint8_t(from >> 16),
                                     std::uint8_t(from >> 24)};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    EXPECT_NE(bytes.end(), found);
    // The second search starts one byte after the match, so even an overlapping occurrence is
    // found. With two matches it would be unclear which field is being damaged.
    EXPECT_EQ(bytes.end(), std::search(found + 1, bytes.end(), std::begin(pattern), std::end(pattern)));
    // Overwrites four bytes in place, so record lengths stay valid and the changed value is the
    // only damage. The vector was passed by value, so the caller's bytes are untouched.
    for (int i = 0; i < 4; ++i) {
        found[i] = std::uint8_t(to >> (8 * i));
    }
    return bytes;
}

TEST(RecordFile, DamagedRecordsAreBadStreams) {
    // Each value once at the edge of its range (read) and once past it (refused).
    struct Case_t {
        const char* what;
        std::function<ByteVector_t(bool damaged)> file;
    };
    // Writes a file with a single waypoint after the callback has altered its key or record, so a
    // case differs from a good file in one field.
    const auto waypoint = [](const std::function<void(WaypointId_t&, wdb::Waypoint_t&)>& change) {
        RecordFileWriter_t file(113, 102);
        WaypointId_t key = Key(L"W");
        // The latitude serves as a marker: it is below the limit of 1 << 30, so the file is valid
        // as it stands, and it is unusual enough to occur once in the bytes.
        wdb::Waypoint_t record = MakeWaypoint(0x3ABCDEF1, 0);
        change(key, record);
        file.Waypoint(key, record);
        return file.Bytes();
    };
    // The waypoint is written first, because otherwise the route would be refused for its missing
    // point and not for the damaged path.
    const auto route = [](const std::function<void(wdb::Path_t&)>& change) {
        RecordFileWriter_t file(113, 102);
        file.Waypoint(Key(L"W"), MakeWaypoint());
        wdb::Path_t path;
        change(path);
        wdb::Route_t route(false);
        route.GetPoints().push_back(wdb::RoutePoint_t(Key(L"W"), path));
        file.Route(RouteId_t(L"R", false), route);
        return file.Bytes();
    };
    // Most cases put an out-of-range value into the record before it is written, by casting a
    // number to the enumeration. The latitude, the time and the picture count are changed
    // afterwards in the finished bytes.
    const std::vector<Case_t> cases = {
        {"class", [&](bool bad) { return waypoint([&](auto& k, auto&) { k.SetType(wdb::WaypointType_t::Type_t(bad ? 14 : 13)); }); }},
        {"latitude", [&](bool bad) {
             // The limit itself, 1 << 30, is accepted, and the next larger number is refused.
             const ByteVector_t bytes = waypoint([](auto&, auto&) {});
             return bad ? Patched(bytes, 0x3ABCDEF1, (1u << 30) + 1) : Patched(bytes, 0x3ABCDEF1, 1u << 30);
         }},
        {"display mode", [&](bool bad) { return waypoint([&](auto&, auto& w) { w.SetDisplayMode(wdb::DisplayMode_t(bad ? 5 : 4)); }); }},
        {"colour", [&](bool bad) { return waypoint([&](auto&, auto& w) { w.SetColor(wdb::Color_t(bad ? 18 : 17)); }); }},
        {"symbol", [&](bool bad) { return waypoint([&](auto&, auto& w) { w.SetSymbol(wdb::Symbol_t(bad ? 249 : 248)); }); }},
        {"custom symbol", [&](bool bad) { return waypoint([&](auto&, auto& w) { w.SetSymbol(wdb::Symbol_t(bad ? 564 : 563)); }); }},
        {"time", [&](bool bad) {
             // 0x8ABCDEF0 differs from the good value in its top byte alone and lies above
             // 0x7FFFFFFF, so it is negative when taken as a signed number.
             RecordFileWriter_t file(113, 102);
             wdb::Track_t track;
             track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(1, 1), glo::Time_t(0x7ABCDEF0)));
             file.Track(wdb::TrackId_t(L"T"), track);
             return bad ? Patched(file.Bytes(), 0x7ABCDEF0, 0x8ABCDEF0) : file.Bytes();
         }},
        {"path type", [&](bool bad) { return route([&](auto& p) { p.SetType(wdb::Path_t::Type_t(bad ? 4 : 3)); }); }},
        {"direction", [&](bool bad) { return route([&](auto& p) { p.SetDirection(wdb::Path_t::Direction_t(bad ? 3 : 2)); }); }},
        {"picture", [&](bool bad) {
             RecordFileWriter_t file(113, 102);
             file.Waypoint(Key(L"W"), MakeWaypoint(), bad ? ByteVector_t{'n', 'o', 't', ' ', 'a', 'n', 'y'} : PngBytes(3, 3));
             return file.Bytes();
         }},
        {"picture count", [&](bool bad) {
             RecordFileWriter_t file(113, 102);
             const ByteVector_t picture = PngBytes(3, 3);
             file.Waypoint(Key(L"W"), MakeWaypoint(), picture);
             // The stored count is found by its value and raised by one, so it claims a byte that
             // does not belong to the picture. The size must not occur a second time as four such
             // bytes in the file.
             const auto size = static_cast<std::uint32_t>(picture.size());
             return bad ? Patched(file.Bytes(), size, size + 1) : file.Bytes();
         }},
    };
    // The undamaged variant must load first. Otherwise a refusal of the damaged one could have a
    // cause that has nothing to do with the damaged field.
    for (const Case_t& c : cases) {
        Database_t good(L"", 10);
        EXPECT_NO_THROW(Read(good, c.file(false))) << c.what;
        Database_t damaged(L"", 10);
        EXPECT_THROW(Read(damaged, c.file(true)), wdb::BadStream_t) << c.what;
    }

    // Counts and bodies that run past the data.
    RecordFileWriter_t base(113, 102);
    std::vector<ByteVector_t> bodies;
    // The count claims 0xFFFFFFFF points with no data behind it. Reading must end as a bad stream
    // when the body runs out.
    bodies.push_back(base.Body().Text(L"R").Bool(false).Bool(true).U32(0xFFFFFFFF).Get());  // points announced
    // A map's numbers run until a 0, so the reader reaches the end of the body while still looking
    // for it.
    bodies.push_back(base.Body().U32(1).U32(2).Text(L"").Text(L"Map").Text(L"").U32(5).U32(6).Get());  // no 0
    {
        wdb::testsupport::Bytes_t body = base.Body();
        base.WaypointKeyBody(body, Key(L"W"));
        body.I32(0).I32(0).Bool(false).Text(L"");  // ends after the comment
        bodies.push_back(body.Get());
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        RecordFileWriter_t file(113, 102);
        // The letters follow the order in which the bodies were added: route, map, waypoint. A
        // further body needs its own letter here.
        file.Record(i == 1 ? 'L' : i == 0 ? 'R' : 'W', bodies[i]);
        Database_t database(L"", 10);
        EXPECT_THROW(Read(database, file.Bytes()), wdb::BadStream_t) << i;
    }
    // A file that ends inside a record's body.
    ByteVector_t cut = RichFile(113, 102).Bytes();
    cut.resize(cut.size() - 3);
    Database_t database(L"", 10);
    EXPECT_THROW(Read(database, cut), wdb::BadStream_t);

    // One that ends inside the second record's length: only a cut before it
    // is the end of the file.
    RecordFileWriter_t two(113, 102);
    two.Waypoint(Key(L"First"), MakeWaypoint(1, 1));
    // The length of the file with one record marks where the second record's four-byte length
    // begins.
    const std::size_t firstEnd = two.Bytes().size();
    two.Waypoint(Key(L"Second"), MakeWaypoint(2, 2));
    // With 0 extra bytes the file ends cleanly after the first record and loads. With 1, 2 or 3
    // the length field is incomplete, which must not pass for the end of the file.
    for (std::size_t into = 0; into < 4; ++into) {
        ByteVector_t bytes = two.Bytes();
        bytes.resize(firstEnd + into);
        Database_t shortened(L"", 10);
        if (into == 0) {
            EXPECT_NO_THROW(Read(shortened, bytes));
        } else {
            EXPECT_THROW(Read(shortened, bytes), wdb::BadStream_t) << into;
        }
    }
}

TEST(RecordFile, RecordsThatContradictTheDatabaseAreBadStreams) {
    // Returns true for a BadStream_t alone. Any other exception leaves the lambda and fails the
    // test, so an internal error such as a duplicate key must have been turned into a bad stream
    // by the reader.
    const auto refused = [](const std::function<void(RecordFileWriter_t&)>& fill) {
        RecordFileWriter_t file(109, 102);
        fill(file);
        // Starts empty, so a contradiction can come only from the records of the file itself.
        Database_t database(L"", 10);
        try {
            Read(database, file.Bytes());
        } catch (const wdb::BadStream_t&) {
            return true;
        }
        return false;
    };
    // A route through A, shared by the cases below. They store A first unless its absence is the
    // point of the case.
    wdb::Route_t route(false);
    route.GetPoints().push_back(wdb::RoutePoint_t(Key(L"A"), wdb::Path_t()));
    EXPECT_TRUE(refused([&](auto& f) {
        f.Waypoint(Key(L"A"), MakeWaypoint());
        f.ActiveRoute(wdb::Route0Entry_t(RouteId_t(L"Trip", false), false));
        f.Route(RouteId_t(L"Trip", false), route);
    })) << "active route before its route";
    EXPECT_TRUE(refused([&](auto& f) {
        f.Waypoint(Key(L"A"), MakeWaypoint());
        f.Route(RouteId_t(L"Trip", false), route);
        f.ActiveRoute(wdb::Route0Entry_t(RouteId_t(L"Trip", false), false));
        f.ActiveRoute(wdb::Route0Entry_t(RouteId_t(L"Trip", false), false));
    })) << "second active route";
    EXPECT_TRUE(refused([&](auto& f) {
        // The names differ in case alone and the class is the same, so this is one waypoint given
        // twice. The same name with another class is no error: such a waypoint waits and gets a
        // new name, as the next test shows.
        f.Waypoint(Key(L"A"), MakeWaypoint(1, 1));
        f.Waypoint(Key(L"a"), MakeWaypoint(2, 2));
    })) << "same waypoint twice";
    EXPECT_TRUE(refused([&](auto& f) {
        f.Track(wdb::TrackId_t(L"Log"), wdb::Track_t());
        f.Track(wdb::TrackId_t(L"LOG"), wdb::Track_t());
    })) << "track twice";
    EXPECT_TRUE(refused([&](auto& f) {
        // The names differ, but the numbers 1 and 2 identify the map, so the second one is a
        // duplicate.
        f.Map(wdb::Map_t(1, L"A", 2, L"", L""));
        f.Map(wdb::Map_t(1, L"B", 2, L"", L""));
    })) << "map twice";
    EXPECT_TRUE(refused([&](auto& f) { f.Route(RouteId_t(L"Trip", false), route); })) << "missing waypoint";
    EXPECT_TRUE(refused([&](auto& f) {
        WaypointId_t skipped = Key(L"A");
        // A first byte of 31 marks the point as a skipped item. Its waypoint is in the file, so
        // the refusal is due to its place at the start of the route.
        skipped.SetSubclassBytes({31, 0, 0, 0, 0, 0, 0, 0});
        f.Waypoint(skipped, MakeWaypoint());
        wdb::Route_t first(false);
        first.GetPoints().push_back(wdb::RoutePoint_t(skipped, wdb::Path_t()));
        f.Route(RouteId_t(L"Trip", false), first);
    })) << "first point a skipped route item";
    EXPECT_TRUE(refused([&](auto& f) {
        f.Waypoint(Key(L"A"), MakeWaypoint());
        f.Route(RouteId_t(L"Trip", false), wdb::Route_t(false));
    })) << "route without points";
    EXPECT_TRUE(refused([&](auto& f) {
        f.Waypoint(Key(L"A"), MakeWaypoint());
        f.Route(RouteId_t(L"Trip", false), route);
        f.Route(RouteId_t(L"TRIP", false), route);
    })) << "route twice";
}

TEST(RecordFile, WaypointsOfATakenNameWaitAndRoutesFollowThem) {
    // A stored waypoint and one of the same name but another class in the
    // file; then a route over the file's one, then more such waypoints after
    // the route, used by a second route.
    Database_t database(L"", 10);
    database.InsertWaypoint(Key(L"Elm"), MakeWaypoint(1, 1));
    database.CompleteTransaction();

    const WaypointId_t elmNdb = Key(L"Elm", wdb::WaypointType_t::Ndb);
    const WaypointId_t oakVor = Key(L"Oak", wdb::WaypointType_t::Vor);
    RecordFileWriter_t file(109, 102);
    // The database already holds an Elm of another class, so this waypoint cannot be stored under
    // its own name at once.
    file.Waypoint(elmNdb, MakeWaypoint(2, 2));
    file.Waypoint(Key(L"Ash"), MakeWaypoint(3, 3));
    wdb::Route_t first(false);
    first.GetPoints().push_back(wdb::RoutePoint_t(Key(L"Ash"), wdb::Path_t()));
    first.GetPoints().push_back(wdb::RoutePoint_t(elmNdb, wdb::Path_t()));
    file.Route(RouteId_t(L"First", false), first);
    // Here the name is taken by a waypoint of the same file: the second Oak has another class and
    // has to give way to the first.
    file.Waypoint(Key(L"Oak"), MakeWaypoint(4, 4));
    file.Waypoint(oakVor, MakeWaypoint(5, 5));
    wdb::Route_t second(false);
    second.GetPoints().push_back(wdb::RoutePoint_t(oakVor, wdb::Path_t()));
    second.GetPoints().push_back(wdb::RoutePoint_t(elmNdb, wdb::Path_t()));
    file.Route(RouteId_t(L"Second", false), second);

    // The result maps each key as it stands in the file to the key it was stored under. Ash and
    // the first Oak kept their names and do not appear, hence two entries.
    const Database_t::KeyChanges_t changes = Read(database, file.Bytes());
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(L"Elm1", changes.at(elmNdb).GetName());
    EXPECT_EQ(L"Oak1", changes.at(oakVor).GetName());
    EXPECT_EQ(wdb::WaypointType_t::Ndb, database.FindWaypoint(L"Elm1")->first.GetType());
    // The waypoint that was there before keeps both its name and its position; the one from the
    // file is the one renamed.
    EXPECT_EQ(geo::Position_t(1, 1), database.FindWaypoint(L"Elm")->second.GetPosition());
    // The lambda is called on the spot and picks the route lines out of the snapshot. Both routes
    // must show the new names, including the second, which uses a waypoint renamed before the
    // first route was read.
    EXPECT_EQ((std::vector<std::string>{"R First: Ash Elm1", "R Second: Oak1 Elm1"}), [&] {
        std::vector<std::string> routes;
        for (const std::string& line : wdb::test::Snapshot(database)) {
            if (line.rfind("R ", 0) == 0) {
                routes.push_back(line);
            }
        }
        return routes;
    }());
    EXPECT_EQ(2u, database.GetRoutesOfWaypoint(Key(L"elm1")).size());

    // Waypoints still waiting at the end are stored under free names too.
    Database_t late(L"", 10);
    late.InsertWaypoint(Key(L"Elm"), MakeWaypoint(1, 1));
    RecordFileWriter_t tail(109, 102);
    // No route follows this waypoint, so nothing but the end of the file can cause it to be
    // stored.
    tail.Waypoint(elmNdb, MakeWaypoint(2, 2));
    // The lookup by at throws if no change was reported for the key, so a waypoint that was
    // dropped silently fails the test as well.
    EXPECT_EQ(L"Elm1", Read(late, tail.Bytes()).at(elmNdb).GetName());
}

TEST(RecordFile, FilesOfAnIndependentWriterRead) {
    // The fuzz seeds, written by a python script from the file's layout.
    const std::filesystem::path folder = WDB_RECORD_SEEDS;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The search is limited to position 0, so names that merely contain the prefix are passed
        // over as well.
        if (entry.path().filename().string().rfind("file_", 0) != 0) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const ByteVector_t bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Database_t database(L"", 10);
        const Database_t::KeyChanges_t changes = Read(database, bytes);
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(3u, database.GetWaypoints().size()) << name;
        // The one change is the second Gate, stored as Gate1 because its name was already taken
        // when it was read.
        EXPECT_EQ(1u, changes.size()) << name;
        EXPECT_EQ(wdb::WaypointType_t::Ndb, database.FindWaypoint(L"Gate1")->first.GetType()) << name;
        EXPECT_EQ(L"comment", database.FindWaypoint(L"Harbour")->second.GetComment()) << name;
        EXPECT_EQ(1u, database.GetRoutes().size()) << name;
        EXPECT_EQ(2u, database.FindTrack(L"Log")->second.GetPointCount()) << name;
        EXPECT_EQ(1u, database.GetRoute0List().size()) << name;
        EXPECT_EQ(L"Hills", database.GetVolumes().front().name) << name;
        ++files;
    }
    // Without a fixed count the test would pass on a folder with no matching files. A seed that is
    // added or removed needs this number changed.
    EXPECT_EQ(5, files);
}
