// unity: alone (file-local names that another source of its target defines too)
// The record families of the ADM files: waypoints, proximity waypoints,
// routes and tracks read from files of an independent writer (the python
// seeds of the fuzz target), written through real files whose checksums
// python confirms, and read back; route legs checked against geod.
#include "ADM_Checksums.h"
#include "ADM_Exception.h"
#include "ADM_FileReader.h"
#include "ADM_FileWriter.h"
#include "ADM_ListFamily.h"
#include "ADM_MemoryFile.h"
#include "ADM_Route.h"
#include "FIL_File.h"
#include "IOA_TimeData.h"
#include "IOD_CodeTables.h"
#include "WDB_Database.h"
#include "WDB_GeodCheck.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;
using wdb::WaypointType_t;

// Reads four bytes with the lowest first, so 01 02 00 00 gives 513. The top byte is cast before
// its shift because a promoted int would overflow from 0x80 upwards; the other three fit. There is
// no bounds check, so offset + 3 must lie inside the vector.
std::uint32_t U32At(const Bytes_t& bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// The little-endian pair is put together as an int, at most 65535, so the narrowing cast loses
// nothing.
std::uint16_t U16At(const Bytes_t& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Rounds to the nearest unit instead of cutting off, so that the tests can compare coordinates as
// exact integers.
std::int32_t Semicircles(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * geo::SemicirclesPerDegree)); }

// Takes raw semicircles, not degrees. Tests that just need distinct places pass small numbers such
// as 1 or 5; those that check real coordinates or legs pass the result of Semicircles.
wdb::Waypoint_t At(std::int32_t latitude, std::int32_t longitude, const std::wstring& comment = L"") {
    wdb::Waypoint_t waypoint(geo::Position_t(latitude, longitude), L"", glo::Optional_t<double>(),
                             wdb::DisplaySymbolAndName, wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0,
                             glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
    waypoint.SetComment(comment);
    return waypoint;
}

// Builds a key whose eight subclass bytes are 0xFF except for the first, which the caller may
// choose to make the key recognisable. A route point must be given a key built with the same
// arguments as the one its waypoint was inserted under.
wdb::WaypointId_t KeyOf(const std::wstring& name, WaypointType_t::Type_t type, std::uint8_t firstByte = 0xFF) {
    std::vector<std::uint8_t> bytes(8, 0xFF);
    bytes[0] = firstByte;
    return wdb::WaypointId_t(name, type, L"", 0, 0xFFFFFFFF, bytes, 0, 0xFFFFFFFF);
}

// The lookup result is dereferenced at once, so pass codes the table is known to hold, such as 8
// and 18.
wdb::Symbol_t SymbolOf(std::uint16_t code) { return *iod::SymbolTable102().FindValue(code); }

// Get needs a set value, so pass seconds that stand for a real time. The tests expect 0 and
// 0x7FFFFFFF in a file to read as no time.
glo::Time_t DeviceTime(std::uint32_t seconds) { return ioa::ToOptionalTime(seconds).Get(); }

// A seed of the fuzz target without its selector byte.
Bytes_t Seed(const char* name) {
    // ADM_RECORD_SEEDS is a folder supplied by the build. A seed that cannot be opened gives an
    // empty vector here, which Read then reports.
    std::ifstream in(std::filesystem::path(ADM_RECORD_SEEDS) / name, std::ios::binary);
    Bytes_t bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Erasing the begin of an empty vector is undefined, so a missing seed has to skip the removal
    // of the selector byte.
    if (!bytes.empty()) {
        bytes.erase(bytes.begin());
    }
    return bytes;
}

// Each call uses a new reader, so nothing but the database carries over from one call to the next.
// Exceptions of the reader pass through to the caller, which the tests of damaged lists rely on.
void Read(wdb::Database_t& database, const Bytes_t& bytes) {
    EXPECT_FALSE(bytes.empty());
    adm::FileReader_t reader(database);
    adm::testsupport::MemoryFile_t file(bytes);
    thr::Progress_t progress(0);
    reader.Read(file, progress);
}

// Returns a reference to the database's own waypoint, so use it before that waypoint is removed or
// moved. An absent name throws, which ends the test as failed instead of dereferencing the end
// iterator.
const wdb::Waypoint_t& WaypointOf(const wdb::Database_t& database, const std::wstring& name) {
    const auto found = database.FindWaypoint(name);
    if (found == database.GetWaypoints().end()) {
        throw std::runtime_error("no waypoint named in the test");
    }
    return found->second;
}

// Gives the key as it is stored, not as it was asked for: looking up "HARBOUR" returns the key
// "Harbour". That lets a test see which spelling, class and subclass won.
const wdb::WaypointId_t& KeyIn(const wdb::Database_t& database, const std::wstring& name) {
    const auto found = database.FindWaypoint(name);
    if (found == database.GetWaypoints().end()) {
        throw std::runtime_error("no waypoint named in the test");
    }
    return found->first;
}

// The names are copied in travelling order, so the list stays comparable after the database has
// changed.
std::vector<std::wstring> PointNames(const wdb::Route_t& route) {
    std::vector<std::wstring> names;
    for (const wdb::RoutePoint_t& point : route.GetPoints()) {
        names.push_back(point.GetKey().GetName());
    }
    return names;
}

// The leg follows the great circle, by geod.
void ExpectGreatCircle(const wdb::Path_t& path, const geo::Position_t& from, const geo::Position_t& to) {
    // The helper gives its finding as text, so a failure prints what is wrong with the leg and not
    // merely that something is.
    EXPECT_EQ("", wdb::testsupport::GreatCircleMismatch(path, from, to));
}

// Writes through real files, each kept until python has confirmed its
// checksum at the end of the test.
class AdmRecords : public testing::Test {
protected:
    // source is a shorthand for the database that m_source owns. Members are initialised in the
    // order of their declaration, so m_source has to stay declared before source.
    AdmRecords() : m_source(new wdb::Database_t(L"", 20)), source(*m_source) {}

    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // The test's name is part of the folder, so different tests of this fixture running at the
        // same time do not share files.
        m_folder = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
                   ("adm-records-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An earlier run that broke off may have left its files behind; they must not mix with
        // those of this run.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    // The checksums are confirmed before the folder goes, as python reads the files themselves. A
    // test that wrote nothing through Write skips this step.
    void TearDown() override {
        if (!m_written.empty()) {
            EXPECT_TRUE(adm::testsupport::PythonConfirmsChecksums(m_written))
                << "python finds a checksum wrong in " << m_folder;
        }
        std::filesystem::remove_all(m_folder);
    }

    using WriteCall_t = void (adm::FileWriter_t::*)(fil::FileIntf_t&, thr::Progress_t&);

    // The file's path; its bytes through Bytes.
    std::filesystem::path Write(WriteCall_t call, const std::string& name) {
        // The call is a pointer to a member of the writer, so one helper serves the four file
        // kinds. A new writer on source is made for each file.
        const std::filesystem::path path = m_folder / name;
        fil::File_t file(path.wstring(), 4, fil::File_t::ShareDenyNone);
        thr::Progress_t progress(0);
        adm::FileWriter_t writer(source);
        (writer.*call)(file, progress);
        // The writer must stop at the very end of the file; a larger size would mean bytes lying
        // beyond its last position.
        EXPECT_EQ(file.GetSize(), file.Tell());
        // Closed before the path is handed out, because the tests and python open the file again
        // by its name.
        file.Close();
        // Reached when the write has not thrown, so TearDown never asks python about a file that
        // was broken off.
        m_written.push_back(path);
        return path;
    }
    static Bytes_t Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes_t{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The reader comes from the caller, unlike in Read, so that several files can pass through one
    // reader in turn.
    static void ReadFile(adm::FileReader_t& reader, const std::filesystem::path& path) {
        fil::File_t file(path.wstring(), 0, fil::File_t::ShareDenyNone);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    }

    std::filesystem::path m_folder;
    // The paths that Write has finished, which TearDown gives to python for checking.
    std::vector<std::filesystem::path> m_written;
    glo::SmartPtr_t<wdb::Database_t> m_source;
    wdb::Database_t& source;
};

}  // namespace

// Each waypoint of the seed carries other edge values: the marks for absent depth, temperature and
// time, a symbol code outside the set, and display bits of which more than one test may hold.
TEST(AdmWaypointRecords, FieldsOfTheWaypointFile) {
    wdb::Database_t database(L"", 20);
    Read(database, Seed("waypoints"));
    // "HARBOUR" is dropped: "Harbour" holds the name already.
    ASSERT_EQ(3u, database.GetWaypoints().size());

    const wdb::Waypoint_t& harbour = WaypointOf(database, L"Harbour");
    // Looked up in the spelling of the dropped waypoint: names are matched without regard to case,
    // and the first one read keeps its own.
    EXPECT_EQ(L"Harbour", KeyIn(database, L"HARBOUR").GetName());
    EXPECT_EQ(Semicircles(47.5), harbour.GetPosition().GetLatitude());
    EXPECT_EQ(Semicircles(8.25), harbour.GetPosition().GetLongitude());
    EXPECT_EQ(L"Pier", harbour.GetComment());
    EXPECT_EQ(wdb::DisplaySymbolAndName, harbour.GetDisplayMode());  // 0x07: both tests hold, the first wins
    EXPECT_EQ(12.5, harbour.GetDepth().Get());
    EXPECT_FALSE(harbour.GetTemperature().IsSet());  // 1.0e25
    EXPECT_FALSE(harbour.GetTime().IsSet());         // 0
    EXPECT_EQ(SymbolOf(18), harbour.GetSymbol());
    EXPECT_EQ(wdb::ColorDefault, harbour.GetColor());

    const wdb::Waypoint_t& gate = WaypointOf(database, L"Gate");
    EXPECT_EQ(wdb::DisplaySymbolAndComment, gate.GetDisplayMode());  // 0x05
    EXPECT_EQ(21.5, gate.GetTemperature().Get());
    EXPECT_FALSE(gate.GetDepth().IsSet());
    EXPECT_FALSE(gate.GetTime().IsSet());            // 0x7FFFFFFF
    EXPECT_EQ(SymbolOf(18), gate.GetSymbol());       // a code the set lacks

    const wdb::Waypoint_t& beacon = WaypointOf(database, L"Beacon");
    EXPECT_EQ(wdb::DisplaySymbolOnly, beacon.GetDisplayMode());  // 0x02
    EXPECT_EQ(DeviceTime(946771200), beacon.GetTime().Get());
    EXPECT_EQ(SymbolOf(8), beacon.GetSymbol());
    // The waypoint file has no say in class or alarm, so what it brings in is of the user class
    // and without a proximity distance.
    for (const auto& [key, waypoint] : database.GetWaypoints()) {
        EXPECT_EQ(WaypointType_t::User, key.GetType());
        EXPECT_FALSE(waypoint.GetProximityDistance().IsSet());
    }

    wdb::Database_t other(L"", 20);
    // The position has to come out right although the seed's table holds a field the reader does
    // not know.
    Read(other, Seed("waypoints_unknown_field"));
    EXPECT_EQ(Semicircles(5.0), WaypointOf(other, L"Far").GetPosition().GetLatitude());
}

// The class code decides which field names a waypoint, and field 0 decides where its subclass is
// read from. The seed gives the competing fields different values, so taking the wrong one shows
// at once.
TEST(AdmWaypointRecords, ClassesNamesAndSubclassesOfTheProximityFile) {
    wdb::Database_t database(L"", 20);
    Read(database, Seed("proximity"));
    ASSERT_EQ(5u, database.GetWaypoints().size());

    // Class code 1: a map point named by field 40, with its address fields.
    const wdb::WaypointId_t& mill = KeyIn(database, L"Mill");
    EXPECT_EQ(WaypointType_t::MapPoint, mill.GetType());
    EXPECT_EQ(7, mill.GetSubclassShort());
    EXPECT_EQ(11u, mill.GetSubclassA());
    EXPECT_EQ(12u, mill.GetSubclassB());
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}), mill.GetSubclassBytes());
    EXPECT_EQ(L"1 Main St", WaypointOf(database, L"Mill").GetStreetAddress());
    EXPECT_EQ(L"Oak Ave", WaypointOf(database, L"Mill").GetCrossRoad());
    EXPECT_EQ(3, WaypointOf(database, L"Mill").GetDeviceAttribute());
    EXPECT_EQ(150.0, WaypointOf(database, L"Mill").GetProximityDistance().Get());
    // The name given by the field that a map point does not use must not have made a waypoint as
    // well.
    EXPECT_FALSE(database.HasWaypoint(L"not the name"));

    // Field 0 other than 2: the subclass from field 45, not 60 to 62.
    const wdb::WaypointId_t& crossing = KeyIn(database, L"Crossing");
    EXPECT_EQ(WaypointType_t::MapIntersection, crossing.GetType());
    EXPECT_EQ(21u, crossing.GetSubclassA());
    EXPECT_EQ(22u, crossing.GetSubclassB());
    EXPECT_EQ((std::vector<std::uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}), crossing.GetSubclassBytes());

    // Class code 6 (an airport) is named by field 20; field 0 is 2.
    const wdb::WaypointId_t& field = KeyIn(database, L"Field");
    EXPECT_EQ(WaypointType_t::Airport, field.GetType());
    EXPECT_EQ(51u, field.GetSubclassA());
    EXPECT_EQ(52u, field.GetSubclassB());
    EXPECT_EQ(50, field.GetSubclassBytes()[0]);

    // Class 0 looks at none of the fields 40 to 62; an unknown class is 0.
    const wdb::WaypointId_t& home = KeyIn(database, L"Home");
    EXPECT_EQ(WaypointType_t::User, home.GetType());
    EXPECT_EQ(0, home.GetSubclassShort());
    EXPECT_EQ(0u, home.GetSubclassA());
    EXPECT_EQ(std::vector<std::uint8_t>(8, 0xFF), home.GetSubclassBytes());
    EXPECT_EQ(L"", WaypointOf(database, L"Home").GetStreetAddress());
    EXPECT_EQ(50.0, WaypointOf(database, L"Home").GetProximityDistance().Get());
    EXPECT_EQ(WaypointType_t::User, KeyIn(database, L"Odd").GetType());
}

// Reading a file is all or nothing. The two seeds fail in different ways, one by a value out of
// range and one by a field of the wrong shape, and neither may leave a trace.
TEST(AdmWaypointRecords, DamagedListsLeaveTheDatabaseAsItWas) {
    struct Case_t {
        const char* seed;
        // EXPECT_THROW needs the exception's type at compile time, so a case carries a function
        // with the check inside it instead of the type.
        std::function<void(wdb::Database_t&, const Bytes_t&)> expectFailure;
    };
    const Case_t cases[] = {
        {"waypoints_bad_latitude",
         [](wdb::Database_t& db, const Bytes_t& bytes) { EXPECT_THROW(Read(db, bytes), glo::OutOfRange_t); }},
        {"waypoints_short_latitude",
         [](wdb::Database_t& db, const Bytes_t& bytes) { EXPECT_THROW(Read(db, bytes), adm::InvalidFileFormat_t); }},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.seed);
        wdb::Database_t database(L"", 20);
        database.InsertWaypoint(wdb::WaypointId_t(L"Before"), At(1, 1));
        // Completing the transaction makes "Before" part of the settled state, so that undoing the
        // failed read has something it must not take away.
        database.CompleteTransaction();
        c.expectFailure(database, Seed(c.seed));
        // One waypoint shows that nothing of the damaged list stayed; its name, checked next,
        // shows that the undoing did not go too far.
        ASSERT_EQ(1u, database.GetWaypoints().size());
        EXPECT_TRUE(database.HasWaypoint(L"Before"));
    }
}

TEST(AdmRouteRecords, RoutesOfTheRouteFile) {
    wdb::Database_t database(L"", 20);
    Read(database, Seed("routes"));
    // "Empty" announces no point, every point of "Lost" is impossible.
    ASSERT_EQ(2u, database.GetRoutes().size());
    EXPECT_FALSE(database.HasRoute(L"Empty"));
    EXPECT_FALSE(database.HasRoute(L"Lost"));
    EXPECT_EQ(3u, database.GetWaypoints().size());
    EXPECT_FALSE(database.HasWaypoint(L"Nowhere"));

    // This reference and hop are used again after the second Read, so inserting routes must leave
    // the ones already stored in place.
    const wdb::Route_t& trip = database.FindRoute(L"Trip")->second;
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie"}), PointNames(trip));
    // A point holds the leg that leads on from it to the next one. Three points thus have two
    // legs, Alpha to Bravo and Bravo to Charlie, and the last point's path is empty.
    auto point = trip.GetPoints().begin();
    const geo::Position_t a = WaypointOf(database, L"Alpha").GetPosition();
    const geo::Position_t b = WaypointOf(database, L"Bravo").GetPosition();
    const geo::Position_t c = WaypointOf(database, L"Charlie").GetPosition();
    ExpectGreatCircle((point++)->GetPath(), a, b);
    ExpectGreatCircle((point++)->GetPath(), b, c);
    EXPECT_TRUE(point->GetPath().GetPoints().empty());
    EXPECT_FALSE(database.FindRoute(L"Trip")->first.IsAutoName());

    // Trailing blanks leave the name; the dropped middle point leaves a leg
    // from C to A.
    const wdb::Route_t& hop = database.FindRoute(L"Hop")->second;
    EXPECT_EQ((std::vector<std::wstring>{L"Charlie", L"Alpha"}), PointNames(hop));
    ExpectGreatCircle(hop.GetPoints().front().GetPath(), c, a);

    // Read again: every waypoint is found identical, the routes come again
    // under new names.
    Read(database, Seed("routes"));
    EXPECT_EQ(3u, database.GetWaypoints().size());
    ASSERT_EQ(4u, database.GetRoutes().size());
    for (const auto& [key, route] : database.GetRoutes()) {
        // The test does not know the new names, so it tells the routes apart by length: three
        // points must match Trip, any other number must match Hop.
        EXPECT_EQ(PointNames(route).size() == 3 ? PointNames(trip) : PointNames(hop), PointNames(route))
            << key.GetName();
    }
}

// Two clashes of names with opposite outcomes: against a user waypoint the file's waypoint gives
// way, against a map point the database's does. In both, the routes must go on pointing at the
// places they meant.
TEST(AdmRouteRecords, RouteWaypointsMergeWithTheDatabase) {
    wdb::Database_t database(L"", 20);
    // A user waypoint of the name at another place stays; the file's goes
    // under a new name. A map point gives its name to the file's user
    // waypoint and moves, with the route that uses it.
    database.InsertWaypoint(wdb::WaypointId_t(L"alpha"), At(5, 5));
    database.InsertWaypoint(KeyOf(L"Bravo", WaypointType_t::MapPoint), At(7, 7));
    wdb::Route_t existing(false);
    // The legs are left empty, as this route serves to show which waypoint its points name after
    // the read.
    existing.AppendPoint(wdb::RoutePoint_t(KeyOf(L"Bravo", WaypointType_t::MapPoint), wdb::Path_t()), wdb::Path_t());
    existing.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"alpha"), wdb::Path_t()), wdb::Path_t());
    wdb::RouteId_t existingKey(L"Old", false);
    database.InsertRoute(existingKey, existing);
    database.CompleteTransaction();

    Read(database, Seed("routes"));
    EXPECT_EQ(At(5, 5), WaypointOf(database, L"alpha"));
    // Asking for "Alpha" still finds the database's "alpha", so the file's waypoint did not take
    // over the name in its own spelling.
    EXPECT_EQ(L"alpha", KeyIn(database, L"Alpha").GetName());
    const std::vector<std::wstring> trip = PointNames(database.FindRoute(L"Trip")->second);
    ASSERT_EQ(3u, trip.size());
    // The new name is not fixed by the test; what counts is that it differs and leads to the
    // file's position at 10 degrees, not to the 5 semicircles of "alpha".
    EXPECT_NE(L"alpha", trip[0]);
    EXPECT_EQ(Semicircles(10.0), WaypointOf(database, trip[0]).GetPosition().GetLatitude());
    // Hop's Alpha meets the database's "alpha" again and gets a name of
    // its own.
    const std::wstring hopAlpha = PointNames(database.FindRoute(L"Hop")->second)[1];
    EXPECT_NE(L"alpha", hopAlpha);
    EXPECT_EQ(Semicircles(10.0), WaypointOf(database, hopAlpha).GetPosition().GetLatitude());

    EXPECT_EQ(L"Bravo", trip[1]);
    EXPECT_EQ(WaypointType_t::User, KeyIn(database, L"Bravo").GetType());
    // "Old" was built with Bravo as its first point. After the read that point must bear the map
    // point's new name, or the route would have jumped to the file's user waypoint.
    const std::wstring moved = PointNames(database.FindRoute(L"Old")->second)[0];
    EXPECT_NE(L"Bravo", moved);
    EXPECT_EQ(WaypointType_t::MapPoint, KeyIn(database, moved).GetType());
    EXPECT_EQ(At(7, 7), WaypointOf(database, moved));
}

TEST(AdmRouteRecords, AMapPointMovedByALaterPointLeavesTheRouteOnIt) {
    // The file's route visits a map point and then a user waypoint of the
    // same name: the map point moves away, and the route being read must go
    // on referring to it, not to the user waypoint that takes its name.
    wdb::Database_t maps(L"", 20);
    maps.InsertWaypoint(KeyOf(L"Mill", WaypointType_t::MapPoint), At(Semicircles(10.0), Semicircles(10.0)));
    wdb::Database_t users(L"", 20);
    users.InsertWaypoint(wdb::WaypointId_t(L"Mill"), At(Semicircles(20.0), Semicircles(10.0)));
    wdb::Route_t mapRoute(false);
    mapRoute.AppendPoint(wdb::RoutePoint_t(KeyOf(L"Mill", WaypointType_t::MapPoint), wdb::Path_t()), wdb::Path_t());
    wdb::Route_t userRoute(false);
    userRoute.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"Mill"), wdb::Path_t()), wdb::Path_t());
    adm::Route_t loop(maps, wdb::RouteId_t(L"Loop", false), mapRoute);
    // Builds a second route of one point from the users database and takes that point over, which
    // gives Loop the map point first and the user waypoint second.
    loop.points.push_back(adm::Route_t(users, wdb::RouteId_t(L"Loop", false), userRoute).points.front());

    adm::testsupport::MemoryFile_t file;
    thr::Progress_t progress(0);
    // The list is written directly, since a writer made on one database could not produce this
    // mixture of points.
    adm::FileWriter_t::WriteList(
        file, adm::RouteFile, adm::PointListContent_t<adm::Route_t>(adm::RouteHeaderTable, adm::RoutePointTable, {loop}),
        progress);
    wdb::Database_t database(L"", 20);
    Read(database, file.GetBytes());

    const std::vector<std::wstring> names = PointNames(database.FindRoute(L"Loop")->second);
    ASSERT_EQ(2u, names.size());
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(WaypointType_t::MapPoint, KeyIn(database, names[0]).GetType());
    EXPECT_EQ(L"Mill", names[1]);
    EXPECT_EQ(WaypointType_t::User, KeyIn(database, L"Mill").GetType());
    // The leg has to run from the moved map point at 10 degrees north to the user waypoint at 20.
    // A route that followed the name would start and end at the same place.
    ExpectGreatCircle(database.FindRoute(L"Loop")->second.GetPoints().front().GetPath(),
                      WaypointOf(database, names[0]).GetPosition(), WaypointOf(database, L"Mill").GetPosition());
}

// Covers how a track in the file becomes tracks in the database: splitting, naming, colours,
// visibility and the values a point may lack.
TEST(AdmTrackRecords, TracksOfTheTrackFile) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));  // "Track" names a track without a name
    wdb::Database_t database(L"", 20);
    Read(database, Seed("tracks"));
    // "Walk" splits at its 101st point; "Nothing" has no point.
    ASSERT_EQ(4u, database.GetTracks().size());
    EXPECT_FALSE(database.HasTrack(L"Nothing"));
    const wdb::Track_t& walk = database.FindTrack(L"Walk")->second;
    EXPECT_EQ(100u, walk.GetPointCount());
    EXPECT_FALSE(walk.IsDisplayed());
    EXPECT_EQ(iod::Color110_t::ToDatabase(4), walk.GetColor());
    const wdb::Trackpoint_t& first = *walk.begin();
    EXPECT_EQ(Semicircles(47.0), first.GetPosition().GetLatitude());
    EXPECT_EQ(DeviceTime(946771200), first.GetTime().Get());
    EXPECT_EQ(3.5, first.GetDepth().Get());
    EXPECT_FALSE(first.GetTemperature().IsSet());
    EXPECT_EQ(18.25, std::next(walk.begin())->GetTemperature().Get());
    bool foundSecond = false;
    for (const auto& [key, track] : database.GetTracks()) {
        // The second half gets a name the test does not know, so it is found by its length. Walk's
        // points are cut into 100 and 150, and the second part has to begin at 47.1 degrees and
        // stay hidden like the first.
        if (key.GetName() != L"Walk" && track.GetPointCount() == 150) {
            foundSecond = true;
            EXPECT_EQ(Semicircles(47.1), track.begin()->GetPosition().GetLatitude()) << key.GetName();
            EXPECT_FALSE(track.IsDisplayed());
        }
    }
    EXPECT_TRUE(foundSecond);

    // No name: "Track"; colour 255 is the database's 0, 200 the unit's 0.
    ASSERT_TRUE(database.HasTrack(L"Track"));
    EXPECT_EQ(3u, database.FindTrack(L"Track")->second.GetPointCount());
    EXPECT_EQ(wdb::ColorDefault, database.FindTrack(L"Track")->second.GetColor());
    EXPECT_EQ(wdb::ColorBlack, database.FindTrack(L"Odd colour")->second.GetColor());

    // Without fields 302 and 303: shown, colour 1.
    Read(database, Seed("tracks_plain_header"));
    EXPECT_TRUE(database.FindTrack(L"Plain")->second.IsDisplayed());
    EXPECT_EQ(wdb::ColorBlack, database.FindTrack(L"Plain")->second.GetColor());
    // Read again, "Track" is taken: the track gets a new name.
    Read(database, Seed("tracks"));
    // Four tracks from the first read, one from the plain header and four more from the repeat
    // make nine; none is merged with its twin.
    EXPECT_EQ(9u, database.GetTracks().size());
}

// Fills one database with cases that differ in class, optional values and alarm distance, sends it
// through the four file kinds and compares the result with the source piece by piece.
TEST_F(AdmRecords, ADatabaseWrittenAndReadBackIsTheSame) {
    wdb::Waypoint_t harbour = At(Semicircles(47.5), Semicircles(8.25), L"Pier");
    // 12.5 and -3.25 are exact in binary floating point, so comparing them for equality holds in
    // single precision too.
    harbour.SetDepth(12.5);
    harbour.SetTemperature(-3.25);
    harbour.SetTime(DeviceTime(946771200));
    harbour.SetSymbol(SymbolOf(8));
    harbour.SetDisplayMode(wdb::DisplaySymbolAndComment);
    source.InsertWaypoint(wdb::WaypointId_t(L"Harbour"), harbour);
    wdb::Waypoint_t alarm = At(Semicircles(-33.9), Semicircles(151.2));
    alarm.SetProximityDistance(250.0);
    alarm.SetDisplayMode(wdb::DisplaySymbolOnly);
    source.InsertWaypoint(wdb::WaypointId_t(L"Alarm"), alarm);
    wdb::Waypoint_t mill = At(Semicircles(51.5), Semicircles(-0.1));
    mill.SetProximityDistance(1500.0);
    mill.SetStreetAddress(L"1 Main St");
    mill.SetCrossRoad(L"Oak Ave");
    mill.SetDeviceAttribute(5);
    // The subclass values all differ from one another, so that a field written or read in
    // another's place changes the key.
    wdb::WaypointId_t millKey(L"Mill", WaypointType_t::MapAddress, L"", 77, 88, {1, 2, 3, 4, 5, 6, 7, 8}, 9,
                              0xFFFFFFFF);
    source.InsertWaypoint(millKey, mill);
    source.InsertWaypoint(wdb::WaypointId_t(L"Gate"), At(Semicircles(40.0), Semicircles(60.0)));

    wdb::Route_t route(false);
    for (const wchar_t* name : {L"Harbour", L"Gate", L"Alarm"}) {
        const wdb::WaypointId_t key(name);
        wdb::Path_t leg;
        // The leg given to AppendPoint ends at the point being added, so the first point gets an
        // empty one. The others are computed from the positions in source, which is why the
        // waypoints are inserted before this loop.
        if (!route.GetPoints().empty()) {
            leg = wdb::Path_t(route.GetPoints().back().GetKey(), key, source);
        }
        route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
    }
    wdb::RouteId_t routeKey(L"Trip", false);
    source.InsertRoute(routeKey, route);

    wdb::Track_t track;
    track.SetColor(wdb::ColorRed);
    track.SetDisplayed(false);
    for (int k = 0; k < 5; ++k) {
        // Optional values come and go along the track: the point k = 2 has no time, and depth is
        // set at k = 0 alone. A value that slipped to a neighbouring point would show up in the
        // comparison below.
        track.AppendTrackpoint(wdb::Trackpoint_t(
            geo::Position_t(Semicircles(10.0 + k * 0.01), Semicircles(20.0), geo::Altitude_t(100.0 + k)),
            k == 2 ? glo::Optional_t<glo::Time_t>() : glo::Optional_t<glo::Time_t>(DeviceTime(946771200 + k)),
            k == 0 ? glo::Optional_t<double>(4.5) : glo::Optional_t<double>(),
            glo::Optional_t<double>(20.0 + k)));
    }
    source.InsertTrack(wdb::TrackId_t(L"Walk"), track);

    const auto proximityFile = Write(&adm::FileWriter_t::WriteProximityWaypoints, "USERDATA.PRX");
    const auto waypointFile = Write(&adm::FileWriter_t::WriteWaypoints, "USERDATA.WPT");
    const auto routeFile = Write(&adm::FileWriter_t::WriteRoutes, "USERDATA.RTE");
    const auto trackFile = Write(&adm::FileWriter_t::WriteTracks, "USERDATA.TRK");

    // The waypoint file lists the user waypoints with the ten fields of its
    // table; the proximity file every waypoint with a distance, Mill too.
    const Bytes_t waypoints = Bytes(waypointFile);
    // The body starts at byte 15. In a waypoint list the field count stands at 10 and the item
    // count at 18 from there. Lists with points hold the field count of the point table at 18, and
    // their item count follows at 26.
    EXPECT_EQ(10u, U32At(waypoints, 15 + 10));
    // Harbour, Alarm and Gate; Mill is a map address and stays out.
    EXPECT_EQ(3u, U32At(waypoints, 15 + 18));
    const Bytes_t proximity = Bytes(proximityFile);
    EXPECT_EQ(20u, U32At(proximity, 15 + 10));
    // Alarm and Mill are the two with a distance, so Alarm goes out in both files.
    EXPECT_EQ(2u, U32At(proximity, 15 + 18));
    EXPECT_EQ(100u, U32At(proximity, 11));

    wdb::Database_t database(L"", 20);
    {
        adm::FileReader_t reader(database);
        // The proximity file comes first, so Alarm already has its distance when later files name
        // it again. They must recognise it and not replace it or add another.
        for (const auto& path : {proximityFile, waypointFile, routeFile, trackFile}) {
            ReadFile(reader, path);
        }
    }
    // The route's "Alarm" comes without its proximity distance (route points
    // cannot hold one) and is still found identical: no second "Alarm".
    ASSERT_EQ(source.GetWaypoints().size(), database.GetWaypoints().size());
    for (const auto& [key, waypoint] : source.GetWaypoints()) {
        SCOPED_TRACE(testing::Message() << std::string(key.GetName().begin(), key.GetName().end()));
        const wdb::WaypointId_t& read = KeyIn(database, key.GetName());
        // Keys are compared through their ordering: if neither comes before the other, they are
        // equivalent, which takes in more than the name.
        EXPECT_FALSE(read < key || key < read);
        EXPECT_EQ(waypoint, WaypointOf(database, key.GetName()));
        EXPECT_EQ(waypoint.GetTime().IsSet(), WaypointOf(database, key.GetName()).GetTime().IsSet());
    }
    EXPECT_EQ(DeviceTime(946771200), WaypointOf(database, L"Harbour").GetTime().Get());

    ASSERT_EQ(1u, database.GetRoutes().size());
    const wdb::Route_t& trip = database.FindRoute(L"Trip")->second;
    EXPECT_EQ(PointNames(route), PointNames(trip));
    EXPECT_TRUE(route == trip);

    ASSERT_EQ(1u, database.GetTracks().size());
    const wdb::Track_t& walk = database.FindTrack(L"Walk")->second;
    EXPECT_FALSE(walk.IsDisplayed());
    EXPECT_EQ(wdb::ColorRed, walk.GetColor());
    // This has to stop the test on a wrong count, because the loop below moves an iterator over
    // the source track in step and would otherwise run past its end.
    ASSERT_EQ(5u, walk.GetPointCount());
    auto written = track.begin();
    for (const wdb::Trackpoint_t& point : walk) {
        EXPECT_EQ(written->GetPosition().GetLatitude(), point.GetPosition().GetLatitude());
        EXPECT_FALSE(point.GetPosition().GetAltitude().IsSet());  // no field holds it
        EXPECT_EQ(written->GetTime().IsSet(), point.GetTime().IsSet());
        EXPECT_EQ(written->GetDepth().IsSet(), point.GetDepth().IsSet());
        EXPECT_EQ(written->GetTemperature().Get(), point.GetTemperature().Get());
        ++written;
    }
}

// The first bytes 31 and 7 are given to the keys so that a writer copying the subclass bytes would
// be caught. Of the three points, the map line is left out, which leaves A and Shop.
TEST_F(AdmRecords, RoutePointsGoOutVisibleWithEightFFSubclassBytes) {
    source.InsertWaypoint(wdb::WaypointId_t(L"A"), At(0, 0));
    source.InsertWaypoint(KeyOf(L"Turn", WaypointType_t::MapLine, 31), At(100, 100));
    source.InsertWaypoint(KeyOf(L"Shop", WaypointType_t::MapPoint, 7), At(200, 200));
    wdb::Route_t route(false);
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"A"), wdb::Path_t()), wdb::Path_t());
    route.AppendPoint(wdb::RoutePoint_t(KeyOf(L"Turn", WaypointType_t::MapLine, 31), wdb::Path_t()), wdb::Path_t());
    route.AppendPoint(wdb::RoutePoint_t(KeyOf(L"Shop", WaypointType_t::MapPoint, 7), wdb::Path_t()), wdb::Path_t());
    wdb::RouteId_t key(L"R", false);
    source.InsertRoute(key, route);

    const Bytes_t bytes = Bytes(Write(&adm::FileWriter_t::WriteRoutes, "USERDATA.RTE"));
    // One route; its header (name of one byte, count, offset) and the point
    // table's field 62 found through the file's own tables.
    ASSERT_EQ(1u, U32At(bytes, 15 + 26));
    const std::uint32_t pointTable = U32At(bytes, 15 + 14);
    const std::uint32_t pointFields = U32At(bytes, 15 + 18);
    std::uint32_t offset62 = 0;
    std::uint32_t pointLength = 0;
    // A table entry takes four bytes, the id and then the length of the field. Adding up the
    // lengths gives the place of field 62 within a point, the sum before its own length is added,
    // and after the loop the length of a whole point. Fields of 4 and 2 bytes ahead of it would
    // put it at 6.
    for (std::uint32_t i = 0; i < pointFields; ++i) {
        const std::uint16_t id = U16At(bytes, pointTable + 4 * i);
        if (id == 62) {
            offset62 = pointLength;
        }
        pointLength += U16At(bytes, pointTable + 4 * i + 2);
    }
    const std::uint32_t header = U32At(bytes, 15 + 22);
    // The name "R" takes one byte, so the count follows at header + 1 and the offset of the points
    // at header + 5. The header ends after 1 + 4 + 4 = 9 bytes.
    ASSERT_EQ(2u, U32At(bytes, header + 1));  // the skipped item is left out
    const std::uint32_t firstPoint = U32At(bytes, header + 5);
    EXPECT_EQ(header + 9, firstPoint);
    for (std::uint32_t p = 0; p < 2; ++p) {
        const std::size_t at = firstPoint + p * pointLength + offset62;
        EXPECT_EQ(Bytes_t(8, 0xFF), Bytes_t(bytes.begin() + at, bytes.begin() + at + 8)) << p;
    }
    // Byte 2 of the file header holds the offset of the footer. If it equals the end of the second
    // point, no third point was written after it.
    EXPECT_EQ(firstPoint + 2 * pointLength, U32At(bytes, 2));  // the footer follows
}

TEST_F(AdmRecords, WhatARecordCannotHoldIsSettledBeforeTheFirstByte) {
    // A track of more points than a record can count goes out as records of
    // at most 65535 points and comes back whole.
    wdb::Track_t longTrack;
    // 66535 points: the first record takes 65535, the most a 16-bit count can hold, and the second
    // the remaining 1000.
    const std::uint32_t total = 65535 + 1000;
    for (std::uint32_t k = 0; k < total; ++k) {
        // The running number serves as the latitude, which gives each point a place of its own.
        longTrack.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(static_cast<std::int32_t>(k), 0)));
    }
    source.InsertTrack(wdb::TrackId_t(L"Long"), longTrack);
    const auto trackFile = Write(&adm::FileWriter_t::WriteTracks, "USERDATA.TRK");
    EXPECT_EQ(2u, U32At(Bytes(trackFile), 15 + 26));
    wdb::Database_t database(L"", 20);
    {
        adm::FileReader_t reader(database);
        ReadFile(reader, trackFile);
    }
    ASSERT_EQ(2u, database.GetTracks().size());
    EXPECT_EQ(65535u, database.FindTrack(L"Long")->second.GetPointCount());
    std::uint32_t read = 0;
    for (const auto& [key, track] : database.GetTracks()) {
        // The second track comes back under a name the test does not know, so the lengths are
        // added up over the database: 65535 + 1000 must give the total again.
        read += track.GetPointCount();
    }
    EXPECT_EQ(total, read);

    // A route through a waypoint of a class the files have no code for is
    // refused, and the file stays empty.
    wdb::Waypoint_t odd = At(0, 0);
    // The distance puts this waypoint into the proximity list too, so both writers meet the class
    // they cannot express.
    odd.SetProximityDistance(10.0);
    source.InsertWaypoint(KeyOf(L"Odd", WaypointType_t::Class13), odd);
    wdb::Route_t route(false);
    route.AppendPoint(wdb::RoutePoint_t(KeyOf(L"Odd", WaypointType_t::Class13), wdb::Path_t()), wdb::Path_t());
    wdb::RouteId_t key(L"R", false);
    source.InsertRoute(key, route);
    const std::filesystem::path path = m_folder / "refused.RTE";
    // Opened here and not through Write, which expects success and would hand the empty file to
    // python.
    fil::File_t file(path.wstring(), 4, fil::File_t::ShareDenyNone);
    thr::Progress_t progress(0);
    adm::FileWriter_t writer(source);
    EXPECT_THROW(writer.WriteRoutes(file, progress), glo::Assert_t);
    // An empty file proves that the refusal came before any output. It also lets the same file
    // object serve for the second attempt.
    EXPECT_EQ(0u, file.GetSize());
    EXPECT_THROW(writer.WriteProximityWaypoints(file, progress), glo::Assert_t);
    EXPECT_EQ(0u, file.GetSize());
}

namespace {

// A progress whose n-th step is cancelled, as the user's button would.
class CancelAt_t : public thr::Progress_t {
public:
    // Steps count from 1, so CancelAt_t(1) throws on the first Advance.
    explicit CancelAt_t(std::uint32_t step) : thr::Progress_t(0), m_step(step) {}
    void Advance(std::uint32_t delta) override {
        // The base class counts the step before the cancellation, so the step that is cancelled
        // has been reported as done.
        thr::Progress_t::Advance(delta);
        // Counts calls, not the delta they bring. After the one throw the counter has passed
        // m_step, and further calls go through.
        if (++m_steps == m_step) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }

private:
    std::uint32_t m_step;
    std::uint32_t m_steps = 0;
};

}  // namespace

TEST_F(AdmRecords, ATransferStoppedMidwayLeavesNothingHalfDone) {
    // A read cancelled after its first route takes back that route and its
    // waypoints; the file read before stays.
    wdb::Database_t database(L"", 20);
    // One reader serves the whole test, so it must also be fit for use again after a read that was
    // cancelled.
    adm::FileReader_t reader(database);
    {
        adm::testsupport::MemoryFile_t file(Seed("waypoints"));
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    }
    // Remembered after the first file has been read; both failed reads below must lead back to
    // this number.
    const std::size_t before = database.GetWaypoints().size();
    adm::testsupport::MemoryFile_t routes(Seed("routes"));
    CancelAt_t cancelling(1);
    EXPECT_THROW(reader.Read(routes, cancelling), glo::Terminate_t);
    EXPECT_EQ(before, database.GetWaypoints().size());
    EXPECT_TRUE(database.GetRoutes().empty());

    // A write cancelled after its first waypoint leaves a file whose header
    // still points at no footer: a reader refuses it as a whole.
    source.InsertWaypoint(wdb::WaypointId_t(L"One"), At(1, 1));
    source.InsertWaypoint(wdb::WaypointId_t(L"Two"), At(2, 2));
    adm::testsupport::MemoryFile_t written;
    {
        adm::FileWriter_t writer(source);
        CancelAt_t cancelWrite(1);
        EXPECT_THROW(writer.WriteWaypoints(written, cancelWrite), glo::Terminate_t);
    }
    // More than the 15 bytes ahead of the body shows that the write had really begun, so the
    // refusal below is not just that of an empty file.
    ASSERT_GT(written.GetSize(), 15u);
    // The broken-off write left the position behind its last byte, and the reader has to start at
    // the header.
    written.Seek(0);
    thr::Progress_t progress(0);
    EXPECT_THROW(reader.Read(written, progress), adm::InvalidFileFormat_t);
    EXPECT_EQ(before, database.GetWaypoints().size());
}
