// unity: alone (file-local names that another source of its target defines too)
// The transfers of the common GPS unit against the simulated unit of the
// device folder: waypoints, routes and tracks both ways, the unit's map list,
// and what ends a transfer before anything moves.
#include "DEVSIM_ScopedFolder.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_GpsTransfers.h"
#include "DVX_UsbGps.h"
#include "GLO_Exception.h"
#include "GPSSIM_Units.h"
#include "IOD_Channel.h"
#include "IOD_Waypoint.h"
#include "THR_CancelRequested.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs sends and receives of the common GPS unit object against a simulated unit and judges them
// by three things: the records or files left at the unit, the database that comes back, and the
// messages shown. The fixture plugs in a default unit before each test, and a test that needs
// another one calls Plug again with a change to its entry. The unit object is given only a device
// path and the finder list, so one object can go on working while the simulated unit behind that
// path is replaced or removed. The message boxes and the dialog record their calls instead of
// showing anything. A transfer that is refused leaves by an exception, while an empty receive
// returns a database and one message.
const std::wstring UnitPath = L"\\\\.\\unit";

// Characters that are not hex digits are skipped, so blanks can group the bytes freely. A last
// digit without a partner is dropped: "4C 2" gives the single byte 0x4C.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A map list by hand: map 0x1234 "Alpha" of product 0x00070001 ("Prod",
// description "D", ids 5 and 6), then the volume "My Set".
const char* const MapList = "4C 21 00  01 00 07 00  34 12 00 00  50 72 6F 64 00  41 6C 70 68 61 00  44 00"
                            "  05 00 00 00  06 00 00 00  00 00 00 00"
                            "56 08 00  4D 79 20 53 65 74 00  00";

using Clock_t = std::chrono::steady_clock;

// The fixture's members are built before SetUp runs, so the device folder exists by the time the
// first unit is created in it.
class DvxGpsUnitTransfers : public ::testing::Test {
protected:
    void SetUp() override { Plug([](gpssim::UnitEntry_t&) {}); }

    // The change is applied to a fresh default entry each time, not to the entry of the unit
    // plugged in before. A test that replaces its unit must therefore repeat every setting it
    // still needs.
    void Plug(const std::function<void(gpssim::UnitEntry_t&)>& change) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        change(entry);
        gpssim::CreateUnit("unit", entry, true);
    }

    // The stream is a temporary that closes at the end of its statement, so the whole list is on
    // disk before PutFile is given the path.
    void PutMapList() {
        const std::filesystem::path source = folder.GetPath() / "list.cbx";
        const std::vector<std::uint8_t> bytes = Hex(MapList);
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        gpssim::PutFile("unit", source, "CHARTBAY.CBX");
    }

    // The longitude is the negated latitude, so one number gives a distinct position: 0x1000
    // becomes (0x1000, -0x1000).
    static wdb::Waypoint_t At(std::int32_t latitude) {
        wdb::Waypoint_t record = iod::DefaultWaypointRecord();
        record.SetPosition(geo::Position_t(latitude, -latitude));
        return record;
    }

    // Two waypoints, a route through both and a track of three points.
    static void Fill(wdb::Database_t& database) {
        // The waypoints have to go in before the route, because the route's points take their keys
        // from FindWaypoint and dereference the result without a check.
        database.InsertWaypoint(wdb::WaypointId_t(L"HOME"), At(0x100000));
        database.InsertWaypoint(wdb::WaypointId_t(L"NEAR"), At(0x200000));
        wdb::Route_t route;
        for (const wchar_t* name : {L"HOME", L"NEAR"}) {
            route.AppendPoint(wdb::RoutePoint_t(database.FindWaypoint(name)->first, wdb::Path_t()), wdb::Path_t());
        }
        wdb::RouteId_t key(L"Trip", false);
        database.InsertRoute(key, route);
        wdb::Track_t track;
        for (const std::int32_t at : {0x1000, 0x2000, 0x3000}) {
            track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(at, -at)));
        }
        database.InsertTrack(wdb::TrackId_t(L"Walk"), track);
    }

    // Collects only the texts, in the order they were asked, so that one comparison covers the
    // number, the order and the wording of the messages.
    std::vector<std::wstring> Shown() const {
        std::vector<std::wstring> texts;
        for (const auto& asked : box.GetAsked()) {
            texts.push_back(asked.text);
        }
        return texts;
    }

    devsim::ScopedDeviceFolder_t folder;
    tui::test::RecordingMessageBox_t box;
    tui::test::RecordingProgressDlg_t dialog;
    // Passed to every transfer of the dialog form. Only the last step of the failures test sets
    // it, so elsewhere no transfer ends through it.
    win::Event_t abort{true, false};
    wdb::Database_t database{L"WPT", 10};
};

TEST_F(DvxGpsUnitTransfers, WaypointsRoutesAndTracksGoToTheUnitAndComeBack) {
    Fill(database);
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    // A steady clock is not moved by changes of the system time. Only a lower bound is checked
    // below, so a slow machine cannot fail the test.
    const Clock_t::time_point start = Clock_t::now();
    unit.Send(database, {dvx::GpsWaypoints, dvx::GpsRoutes, dvx::GpsTracks}, dialog, box, abort);
    // A pause before the routes and one before the tracks.
    EXPECT_GE(Clock_t::now() - start, std::chrono::milliseconds(400));
    EXPECT_TRUE(box.GetAsked().empty()) << testing::PrintToString(Shown());
    for (const std::uint16_t kind : {gpssim::command::Waypoints, gpssim::command::Routes, gpssim::command::Tracks}) {
        SCOPED_TRACE(kind);
        // The simulated unit keeps records under the command that transfers them. The value is
        // asserted before it is dereferenced, and a kind that never arrived ends the test here.
        const auto kept = gpssim::GetRecords("unit", kind);
        ASSERT_TRUE(kept.has_value());
        EXPECT_GT(kept->count, 0u);
    }

    // The receive makes a database of its own, so what is found in it came from the unit and not
    // from the database that was sent.
    const glo::AutoPtr_t<wdb::Database_t> received =
        unit.Receive({dvx::GpsWaypoints, dvx::GpsRoutes, dvx::GpsTracks}, dialog, box, abort);
    EXPECT_TRUE(box.GetAsked().empty()) << testing::PrintToString(Shown());
    ASSERT_NE(received.GetUnchecked(), nullptr);
    EXPECT_NE(received->FindWaypoint(L"HOME"), received->GetWaypoints().end());
    EXPECT_NE(received->FindWaypoint(L"NEAR"), received->GetWaypoints().end());
    // This must be an assertion that ends the test, since the next line dereferences the same
    // search result.
    ASSERT_NE(received->FindRoute(L"Trip"), received->GetRoutes().end());
    EXPECT_EQ(received->FindRoute(L"Trip")->second.GetPoints().size(), 2u);
    EXPECT_EQ(received->GetTracks().size(), 1u);
    // The dialog heard from the transfer under the unit's name.
    const std::vector<std::wstring> calls = dialog.GetCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"SetTitle Receiving From GPS Unit 100"), calls.end())
        << testing::PrintToString(calls);
}

TEST_F(DvxGpsUnitTransfers, ThePhasedFormsReportIntoTheCallersProgress) {
    Fill(database);
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    // Watches the fixture's event through its handle. Nothing in this test sets that event, so
    // both transfers run to their end.
    const thr::AbortSignaledFunctor_t never(abort.GetHandle());
    dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
    unit.Send(database, {dvx::GpsWaypoints}, never, progress, box);
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::Complete);

    wdb::Database_t received(L"WPT", 10);
    dvx::TransferProgress_t back(0, ioa::Phase_t::Initializing);
    // Tracks are asked for although only waypoints were sent above, which gives this receive one
    // kind with data and one without.
    unit.Receive(received, {dvx::GpsWaypoints, dvx::GpsTracks}, never, back, box);
    EXPECT_EQ(back.GetPhase(), ioa::Phase_t::Complete);
    EXPECT_EQ(received.GetWaypoints().size(), 2u);
    // The phased form never tells the user of an empty kind.
    EXPECT_TRUE(received.GetTracks().empty());
    EXPECT_TRUE(box.GetAsked().empty()) << testing::PrintToString(Shown());
}

TEST_F(DvxGpsUnitTransfers, KindsTheUnitLacksAreListedOnceAndNothingMoves) {
    // This protocol list leaves the unit without waypoints and routes, the two kinds sent below.
    // With nothing left to transfer, the send shows its list and then throws.
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 T001 A400 D110"; });
    Fill(database);
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_THROW(unit.Send(database, {dvx::GpsWaypoints, dvx::GpsRoutes}, dialog, box, abort), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    // A reverse search from position 0 can match only at the start, so this is a test for a
    // prefix. The wording after the list is left open.
    EXPECT_EQ(box.GetAsked()[0].text.rfind(L"The following items cannot be transferred:\n\n1. Waypoints\n2. Routes\n", 0),
              0u);
    EXPECT_FALSE(gpssim::GetRecords("unit", gpssim::command::Waypoints).has_value());

    // Proximity waypoints are never named on a receive: a quiet end.
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 T001 A100 D110"; });
    // The fixture's box already holds the message of the refused send, so silence can be proved
    // only with a new one.
    tui::test::RecordingMessageBox_t quiet;
    dvx::UsbGps_t other(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_THROW(other.Receive({dvx::GpsProximityWaypoints}, dialog, quiet, abort), glo::ExitThread_t);
    EXPECT_TRUE(quiet.GetAsked().empty());
}

TEST_F(DvxGpsUnitTransfers, AnEmptyReceiveNamesTheKindsChosen) {
    // No records are put into the unit in this test, so the waypoints, routes and tracks asked for
    // below are all absent.
    PutMapList();
    struct Case {
        const char* name;
        dvx::DataTypes_t kinds;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"one kind", {dvx::GpsWaypoints}, L"The selected device has no waypoints on it."},
        {"two kinds", {dvx::GpsRoutes, dvx::GpsTracks}, L"The selected device has no routes or tracks on it."},
        {"three kinds",
         {dvx::GpsWaypoints, dvx::GpsRoutes, dvx::GpsTracks},
         L"The selected device has no waypoints, routes, or tracks on it."},
        // Nothing moves proximity waypoints: a message of its own, not an
        // assertion.
        {"none to name", {dvx::GpsProximityWaypoints}, L"The selected device has nothing to receive."},
    };
    // One unit object serves all four cases, while each case gets its own message box so that
    // exactly one message can be expected.
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tui::test::RecordingMessageBox_t shown;
        // Finding nothing is not a failure here: the call returns a database, unlike the refused
        // transfers, which throw.
        const glo::AutoPtr_t<wdb::Database_t> received = unit.Receive(c.kinds, dialog, shown, abort);
        ASSERT_NE(received.GetUnchecked(), nullptr);
        ASSERT_EQ(shown.GetAsked().size(), 1u);
        EXPECT_EQ(shown.GetAsked()[0].text, c.shown);
        EXPECT_EQ(shown.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOk);
    }
    // Called directly to cover a list of four names. Two names are joined by "or" alone, while
    // three or more take commas, with one before the "or" as well.
    EXPECT_EQ(dvx::NoDataText({0, 1, 3, 4}), L"The selected device has no maps, waypoints, routes, or tracks on it.");
}

TEST_F(DvxGpsUnitTransfers, TheUnitsMapListComesThroughItsMapListFile) {
    // In this entry 3 is the map region, 100 the number of items it takes, 1 << 24 (16777216) its
    // memory, and the last value its status, where 0 lets map transfers through.
    Plug([](gpssim::UnitEntry_t& e) { e.regionInfo = gpssim::RegionInfo_t{3, 100, 1u << 24, 0}; });
    PutMapList();
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    const glo::AutoPtr_t<wdb::Database_t> received = unit.Receive({dvx::GpsMaps}, dialog, box, abort);
    EXPECT_TRUE(box.GetAsked().empty()) << testing::PrintToString(Shown());
    ASSERT_EQ(received->GetMaps().size(), 1u);
    const wdb::Map_t& map = *received->GetMaps().begin();
    EXPECT_EQ(map.GetNumbers(), (wdb::Map_t::Numbers_t{5, 6}));
    // The volume list must not be empty when front() is called on it, so an empty one ends the
    // test here.
    ASSERT_FALSE(received->GetVolumes().empty());
    EXPECT_EQ(received->GetVolumes().front(), (wdb::Volume_t{L"My Set", false}));

    // Without a map list the unit has no maps to tell of.
    Plug([](gpssim::UnitEntry_t& e) { e.regionInfo = gpssim::RegionInfo_t{3, 100, 1u << 24, 0}; });
    // Taking the file away makes sure that the replaced unit has no list, whatever was put there
    // earlier in the test.
    std::filesystem::remove_all(gpssim::FilesFolder(gpssim::EntryPath("unit")) / "CHARTBAY.CBX");
    tui::test::RecordingMessageBox_t empty;
    // The returned pointer is a temporary that owns the database until the end of the statement,
    // so its maps may be looked at only within the same expression.
    EXPECT_TRUE(unit.Receive({dvx::GpsMaps}, dialog, empty, abort)->GetMaps().empty());
    ASSERT_EQ(empty.GetAsked().size(), 1u);
    EXPECT_EQ(empty.GetAsked()[0].text, L"The selected device has no maps on it.");

    // A list cut inside its volume record: the damage is told and the map
    // before it stays.
    std::vector<std::uint8_t> cut = Hex(MapList);
    // The whole list has 47 bytes and 44 remain. The map's record at the front is untouched, and
    // the volume's record at the end is three bytes short.
    cut.resize(cut.size() - 3);
    const std::filesystem::path source = folder.GetPath() / "cut.cbx";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    gpssim::PutFile("unit", source, "CHARTBAY.CBX");
    tui::test::RecordingMessageBox_t damaged;
    EXPECT_EQ(unit.Receive({dvx::GpsMaps}, dialog, damaged, abort)->GetMaps().size(), 1u);
    ASSERT_EQ(damaged.GetAsked().size(), 1u);
    EXPECT_EQ(damaged.GetAsked()[0].text,
              L"The map list on the GPS is damaged.\nOnly the maps that could be read from it are listed.");

    // Cut inside its only map: told once, and not as a unit without maps.
    cut.resize(20);
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    gpssim::PutFile("unit", source, "CHARTBAY.CBX");
    tui::test::RecordingMessageBox_t none;
    EXPECT_TRUE(unit.Receive({dvx::GpsMaps}, dialog, none, abort)->GetMaps().empty());
    ASSERT_EQ(none.GetAsked().size(), 1u);
    EXPECT_EQ(none.GetAsked()[0].text, L"The map list on the GPS is damaged.\nNo map could be read from it.");
}

TEST_F(DvxGpsUnitTransfers, ARefusedMapListStillPausesBeforeTheWaypoints) {
    // Status 1 makes the unit refuse map transfer. On a receive this costs only the maps: the
    // waypoints are still asked for afterwards.
    Plug([](gpssim::UnitEntry_t& e) { e.regionInfo = gpssim::RegionInfo_t{3, 100, 1u << 24, 1}; });
    PutMapList();
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    const Clock_t::time_point start = Clock_t::now();
    const glo::AutoPtr_t<wdb::Database_t> received =
        unit.Receive({dvx::GpsMaps, dvx::GpsWaypoints}, dialog, box, abort);
    EXPECT_GE(Clock_t::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(received->GetMaps().empty());
    // The order counts: the refusal comes while the maps are tried, and the message about the
    // empty result comes last and names the maps as well.
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"Your GPS does not support map transfer.",
                                                  L"The selected device has no maps or waypoints on it."}));
}

TEST_F(DvxGpsUnitTransfers, AMapSendTheUnitCannotTakeEndsBeforeAnyImageIsBuilt) {
    // The answers are given to the message box, and the expected texts are beginnings only, one
    // for each message in the order shown.
    struct Case {
        const char* name;
        gpssim::RegionInfo_t info;
        std::vector<std::uint32_t> answers;
        std::vector<std::wstring> shownStarts;
    };
    const Case cases[] = {
        {"pre-programmed, answered No", {3, 100, 1u << 24, 4}, {tui::IdNo}, {L"You are about to erase map data"}},
        {"no map memory", {3, 100, 1u << 24, 3}, {}, {L"The required memory for storing maps is missing"}},
        {"two maps too many", {3, 10, 1u << 24, 0}, {}, {L"The map set contains 2 too many items to fit in the GPS."}},
        {"pre-programmed and too many", {3, 10, 1u << 24, 4}, {tui::IdYes},
         {L"You are about to erase map data", L"The map set contains 2 too many items"}},
    };
    // Twelve maps fit the limit of 100 but exceed the limit of 10 by 2, which is the number in the
    // expected message. In the last case the limit is reached only because the question about
    // erasing is answered with Yes.
    for (std::uint32_t id = 1; id <= 12; ++id) {
        database.InsertMap(wdb::Map_t(id, L"Map " + std::to_wstring(id), 0x00070001, L"Coast", L""));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug([&c](gpssim::UnitEntry_t& e) { e.regionInfo = c.info; });
        dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
        tui::test::RecordingMessageBox_t shown(c.answers);
        // Waypoints are chosen too, to show that a refused map set ends the whole send and not
        // just its map part, unlike the receive in the test before.
        EXPECT_THROW(unit.Send(database, {dvx::GpsMaps, dvx::GpsWaypoints}, dialog, shown, abort),
                     glo::ExitThread_t);
        // The counts must agree before the loop, which indexes the recorded messages by the
        // expected ones.
        ASSERT_EQ(shown.GetAsked().size(), c.shownStarts.size());
        for (std::size_t i = 0; i < c.shownStarts.size(); ++i) {
            EXPECT_EQ(shown.GetAsked()[i].text.rfind(c.shownStarts[i], 0), 0u) << shown.GetAsked()[i].text;
        }
        // The simulated unit stores an uploaded region as a file, so its absence shows that no
        // image reached region 3.
        EXPECT_FALSE(std::filesystem::exists(gpssim::RegionPath(gpssim::EntryPath("unit"), 3)));
        EXPECT_FALSE(gpssim::GetRecords("unit", gpssim::command::Waypoints).has_value());
    }
}

TEST_F(DvxGpsUnitTransfers, FailuresAtTheUnitEndWithTheirMessage) {
    Fill(database);
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    // Unplugged: no link opens, a communication error.
    ASSERT_TRUE(gpssim::RemoveUnit("unit"));
    EXPECT_THROW(unit.Send(database, {dvx::GpsMaps}, dialog, box, abort), glo::ExitThread_t);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{
                           L"There was an error communicating with your device.\nPlease make sure your device is "
                           L"plugged in and turned on.\nIf errors continue to occur, you may need to restart your "
                           L"device."}));

    // The Abort button's event reaches the link: the transfer ends as
    // cancelled, with no message.
    tui::test::RecordingMessageBox_t cancelled;
    // A working unit is put back first, so that the event set next is the only thing that can end
    // this send.
    Plug([](gpssim::UnitEntry_t&) {});
    abort.Set();
    // The exception type tells the two ends apart: ExitThread_t follows a failure the user has
    // been told of, Terminate_t a cancel.
    EXPECT_THROW(unit.Send(database, {dvx::GpsWaypoints}, dialog, cancelled, abort), glo::Terminate_t);
    EXPECT_TRUE(cancelled.GetAsked().empty());
}

TEST_F(DvxGpsUnitTransfers, AnImageBeyondFourGigabytesIsRefusedBeforeAnyByteIsSent) {
    const std::filesystem::path image = folder.GetPath() / "big.img";
    std::ofstream(image, std::ios::binary).put('x');
    EXPECT_EQ(dvx::MapImageFileSize(image.wstring()), 1u);
    // 0x100000000 is 4294967296, one more than the largest 32-bit value, so it is the smallest
    // size that must be refused. Growing the file this way avoids writing its content.
    std::filesystem::resize_file(image, 0x100000000ull);
    EXPECT_THROW(dvx::MapImageFileSize(image.wstring()), glo::OutOfRange_t);
    EXPECT_THROW(dvx::MapImageFileSize((folder.GetPath() / "none.img").wstring()), glo::Exception_t);
}

}  // namespace
