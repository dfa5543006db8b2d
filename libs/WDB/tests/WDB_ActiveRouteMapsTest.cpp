// The active route, the maps and the volume description: checks, journal
// entries and notifications, the automatic volume name, and what goes with a
// route when it is erased, renamed or cleared.
#include "WDB_Database.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines_t = std::vector<std::string>;
using wdb::Database_t;
using wdb::Map_t;
using wdb::RouteId_t;
using wdb::test::Key;
using wdb::test::MakeRoute;
using wdb::test::MessageOf;

// Each test starts from two waypoints and two routes that are already stored, with a journal and a
// listener that write down what follows as lines of text. The tests compare those lines in full,
// so the order of entries and messages is checked as well as their content.
class ActiveRouteAndMaps : public testing::Test {
protected:
    ActiveRouteAndMaps() : m_db(new Database_t(L"", 10)), db(*m_db) {
        wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
        db.InsertRoute(trip, MakeRoute({Key(L"A"), Key(L"B")}));
        db.InsertRoute(tour, MakeRoute({Key(L"B"), Key(L"A")}));
        // Attached after the routes are in, so the setup leaves no lines of its own.
        db.SetJournal(&journal);
        db.GetBroadcaster().AddListener(listener);
        Reset();
    }
    // The listener is declared after the database and so is destroyed before it; it must leave the
    // broadcaster first.
    ~ActiveRouteAndMaps() override { db.GetBroadcaster().RemoveListener(listener); }

    // Ends the open transaction, so the next recorded change begins with a new "Start" and the
    // change bits cover just what comes after. The lines are cleared last, which also drops
    // anything written while completing.
    void Reset() {
        db.CompleteTransaction();
        journal.lines.clear();
        listener.lines.clear();
    }

    RouteId_t trip{L"Trip", false};
    RouteId_t tour{L"Tour", false};
    // Must stay ahead of the reference below, which the constructor binds to the object held here.
    glo::SmartPtr_t<Database_t> m_db;
    Database_t& db;
    wdb::test::RecordingJournal_t journal;
    wdb::test::RecordingListener_t listener;
};

}  // namespace

TEST_F(ActiveRouteAndMaps, OneActiveRouteOfAStoredRoute) {
    EXPECT_EQ(L"Route: Ghost does not exist.", MessageOf<wdb::KeyNotFound_t>([&] {
                  db.InsertRoute0(wdb::Route0Entry_t(RouteId_t(L"Ghost", false), false));
              }));
    EXPECT_TRUE(db.GetRoute0List().empty());
    // A refused insert must not even open a transaction, so there is no "Start" either.
    EXPECT_TRUE(journal.lines.empty());

    // The stored route is "Trip": it is found without regard to letter case, while the listener
    // gets the name as it was offered.
    db.InsertRoute0(wdb::Route0Entry_t(RouteId_t(L"TRIP", false), true));
    EXPECT_EQ((Lines_t{"Start", "Rt0Insert"}), journal.lines);
    EXPECT_EQ((Lines_t{"Route0Inserted TRIP"}), listener.Changes());
    EXPECT_EQ(unsigned(wdb::ChangedRoute0), db.GetChangeBits());

    // The message names the route already active, not the one offered.
    EXPECT_EQ(L"Route: TRIP already exists.", MessageOf<wdb::KeyExists_t>([&] {
                  db.InsertRoute0(wdb::Route0Entry_t(tour, false));
              }));

    Reset();
    db.EraseRoute0();
    EXPECT_EQ((Lines_t{"Start", "Rt0Erase TRIP"}), journal.lines);
    EXPECT_EQ((Lines_t{"Route0Erased"}), listener.Changes());
    db.EraseRoute0();  // nothing left to erase
    db.ClearRoute0();
    // There was no Reset since the first erase, so its line standing alone shows that both calls
    // on an empty list said nothing.
    EXPECT_EQ((Lines_t{"Route0Erased"}), listener.Changes());

    db.InsertRoute0(wdb::Route0Entry_t(tour, false));
    Reset();
    // Unlike EraseRoute0, this leaves no entry that an undo could use, yet it still opens a
    // transaction, sets the change bit and sends a message of its own.
    db.ClearRoute0();
    EXPECT_EQ(Lines_t{"Start"}, journal.lines);  // not journalled
    EXPECT_EQ((Lines_t{"Route0Cleared"}), listener.Changes());
    EXPECT_EQ(unsigned(wdb::ChangedRoute0), db.GetChangeBits());
}

TEST_F(ActiveRouteAndMaps, TheActiveRouteGoesWithItsRouteAndComesBackWithIt) {
    db.InsertRoute0(wdb::Route0Entry_t(trip, true));
    Reset();
    db.EraseRoute(trip);
    EXPECT_TRUE(db.GetRoute0List().empty());
    EXPECT_EQ((Lines_t{"Route0Cleared", "RouteErased Trip"}), listener.Changes());
    // The active entry is journalled ahead of its route. Taken from last to first, the entries
    // bring the route back before the active entry, which cannot be inserted without it.
    EXPECT_EQ((Lines_t{"Start", "Rt0Erase Trip", "RteErase Trip"}), journal.lines);
    EXPECT_EQ(wdb::ChangedRoutes | wdb::ChangedRoute0, db.GetChangeBits());
    db.CompleteTransaction();

    // Detached during the undo, so that the changes the undo makes are not recorded in the journal
    // it is reading.
    db.SetJournal(nullptr);
    db.Undo(journal);
    ASSERT_EQ(1u, db.GetRoute0List().size());
    EXPECT_EQ(L"Trip", db.GetRoute0List().front().GetRoute().GetName());
    EXPECT_TRUE(db.GetRoute0List().front().IsAlsoStored());
    db.SetJournal(&journal);

    // A renamed active route is dropped too, and an undo restores both.
    Reset();
    RouteId_t voyage(L"Voyage", false);
    db.ChangeRouteKey(trip, voyage);
    EXPECT_TRUE(db.GetRoute0List().empty());
    EXPECT_EQ((Lines_t{"Start", "Rt0Erase Trip", "RteChangeKey Trip > Voyage"}), journal.lines);
    db.CompleteTransaction();
    db.SetJournal(nullptr);
    db.Undo(journal);
    EXPECT_EQ(L"Trip", db.GetRoute0List().front().GetRoute().GetName());
    db.SetJournal(&journal);

    // A route that keeps its name under a new letter case stays active.
    Reset();
    RouteId_t recased(L"TRIP", false);
    db.ChangeRouteKey(trip, recased);
    EXPECT_EQ(1u, db.GetRoute0List().size());
    // With just the letter case changed there is no "Rt0Erase" line, unlike the rename to Voyage
    // above.
    EXPECT_EQ((Lines_t{"Start", "RteChangeKey Trip > TRIP"}), journal.lines);
}

TEST_F(ActiveRouteAndMaps, ClearingTheRoutesDropsTheActiveRouteAndSaysSo) {
    db.InsertRoute0(wdb::Route0Entry_t(trip, false));
    Reset();
    db.ClearRoutes();
    EXPECT_TRUE(db.GetRoute0List().empty());
    // The order is the reverse of EraseRoute: here the routes are reported first and the active
    // route after them.
    EXPECT_EQ((Lines_t{"RoutesCleared", "Route0Cleared"}), listener.Changes());
    EXPECT_EQ(wdb::ChangedRoutes | wdb::ChangedRoute0, db.GetChangeBits());
    EXPECT_EQ(Lines_t{"Start"}, journal.lines);
}

TEST_F(ActiveRouteAndMaps, TheAutomaticVolumeNameJoinsTheMapNames) {
    // Set order: by product, then region; the names play no part.
    db.InsertMap(Map_t(2, L"Coast", 10, L"", L""));
    // The third argument is the product and the first the region. Hills has product 2 and leads;
    // Lakes and Coast share product 10, so region 0 puts Lakes before Coast with region 2.
    db.InsertMap(Map_t(1, L"Hills", 2, L"", L""));
    EXPECT_EQ(L"Hills, Coast", db.GetVolumes().front().name);
    db.InsertMap(Map_t(0, L"Lakes", 10, L"", L""));
    EXPECT_EQ(L"Hills, Lakes, Coast", db.GetVolumes().front().name);
    // "VolUpdate" carries the name before the change, which an undo needs, so the first one is
    // empty. The listener gets the new name instead, and hears of the volume before the map.
    EXPECT_EQ((Lines_t{"Start", "MapInsert Coast", "VolUpdate ", "MapInsert Hills", "VolUpdate Coast",
                       "MapInsert Lakes", "VolUpdate Hills, Coast"}),
              journal.lines);
    EXPECT_EQ((Lines_t{"VolumeUpdated Coast", "MapInserted Coast", "VolumeUpdated Hills, Coast", "MapInserted Hills",
                       "VolumeUpdated Hills, Lakes, Coast", "MapInserted Lakes"}),
              listener.Changes());
    EXPECT_EQ(wdb::ChangedMaps | wdb::ChangedVolume, db.GetChangeBits());
    EXPECT_EQ(L"Map: Lakes already exists.",
              MessageOf<wdb::KeyExists_t>([&] { db.InsertMap(Map_t(0, L"Lakes", 10, L"", L"")); }));
    // Product and region alone make the key, so another name does not help. The message names the
    // map offered, not the stored Lakes.
    EXPECT_EQ(L"Map: Other already exists.",
              MessageOf<wdb::KeyExists_t>([&] { db.InsertMap(Map_t(0, L"Other", 10, L"", L"")); }));

    // Many maps: the name stops growing after the map that takes it past 49
    // characters, and is cut to 50.
    Database_t many(L"", 10);
    // Each name has 20 characters. Two with their separator make 42, so a third is added and gives
    // 64; the cut to 50 keeps its first six letters, "Region".
    for (std::uint32_t region = 0; region < 8; ++region) {
        many.InsertMap(Map_t(region, L"Region " + std::to_wstring(region) + L" of the west", 1, L"", L""));
    }
    const std::wstring name = many.GetVolumes().front().name;
    EXPECT_EQ(50u, name.size());
    EXPECT_EQ(L"Region 0 of the west, Region 1 of the west, Region", name);
    // Exactly 50 characters before a map: it is no longer appended.
    Database_t fifty(L"", 10);
    fifty.InsertMap(Map_t(0, std::wstring(50, L'x'), 1, L"", L""));
    fifty.InsertMap(Map_t(1, L"y", 1, L"", L""));
    EXPECT_EQ(std::wstring(50, L'x'), fifty.GetVolumes().front().name);
    Database_t fortyNine(L"", 10);
    // One character short of the limit, so ", y" is still appended. That makes 52, and the cut
    // leaves the comma as the last character.
    fortyNine.InsertMap(Map_t(0, std::wstring(49, L'x'), 1, L"", L""));
    fortyNine.InsertMap(Map_t(1, L"y", 1, L"", L""));
    EXPECT_EQ(std::wstring(49, L'x') + L",", fortyNine.GetVolumes().front().name);
}

TEST_F(ActiveRouteAndMaps, AMapThatLeavesTheNameAloneRecordsNoVolumeUpdate) {
    db.UpdateVolume(wdb::Volume_t{L"Fixed", false});
    Reset();
    // A name set by hand is not rebuilt from the maps, so the insert brings no "VolUpdate".
    db.InsertMap(Map_t(1, L"Hills", 2, L"", L""));
    EXPECT_EQ(L"Fixed", db.GetVolumes().front().name);
    EXPECT_EQ((Lines_t{"Start", "MapInsert Hills"}), journal.lines);

    // Automatic again, with a name already at its length: a map sorting last
    // changes nothing of it.
    db.UpdateVolume(wdb::Volume_t{L"", true});
    // Product 1 sorts ahead of Hills, so these sixty letters come first and fill the 50 characters
    // alone. Late, with product 9, sorts behind both and cannot alter the name.
    db.InsertMap(Map_t(0, std::wstring(60, L'z'), 1, L"", L""));
    Reset();
    db.InsertMap(Map_t(9, L"Late", 9, L"", L""));
    EXPECT_EQ((Lines_t{"Start", "MapInsert Late"}), journal.lines);
    EXPECT_EQ((Lines_t{"MapInserted Late"}), listener.Changes());
}

TEST_F(ActiveRouteAndMaps, ErasingAndClearingMapsRenameTheVolume) {
    db.InsertMap(Map_t(1, L"Hills", 2, L"", L""));
    db.InsertMap(Map_t(2, L"Coast", 2, L"", L""));
    Reset();
    // Maps are matched by product and region, so the name may be left empty. The result is the
    // number erased: region 3 is not stored, region 1 is Hills.
    EXPECT_EQ(0u, db.EraseMap(Map_t(3, L"", 2, L"", L"")));
    EXPECT_EQ(1u, db.EraseMap(Map_t(1, L"", 2, L"", L"")));
    EXPECT_EQ(L"Coast", db.GetVolumes().front().name);
    // The stored map, with its name, is what the journal keeps.
    EXPECT_EQ((Lines_t{"Start", "MapErase Hills", "VolUpdate Hills, Coast"}), journal.lines);
    EXPECT_EQ((Lines_t{"VolumeUpdated Coast", "MapErased Hills"}), listener.Changes());

    Reset();
    db.ClearMaps();
    EXPECT_TRUE(db.GetMaps().empty());
    EXPECT_EQ(L"", db.GetVolumes().front().name);
    // The maps themselves are not journalled when cleared, but the change of name is, with the old
    // name.
    EXPECT_EQ((Lines_t{"Start", "VolUpdate Coast"}), journal.lines);
    EXPECT_EQ((Lines_t{"VolumeUpdated ", "MapsCleared"}), listener.Changes());
    Reset();
    db.ClearMaps();
    // With no maps left and the name already empty, a second clearing sends no message.
    EXPECT_TRUE(listener.lines.empty());
}

TEST_F(ActiveRouteAndMaps, RefreshMakesTheNameAutomaticWithoutJournal) {
    db.RefreshVolumeName();  // empty, automatic, no maps: nothing changes
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_EQ(0u, db.GetChangeBits());

    db.InsertMap(Map_t(1, L"Hills", 2, L"", L""));
    db.UpdateVolume(wdb::Volume_t{L"Mine", false});
    Reset();
    // Replaces the name set by hand. The change has its own message, "VolumeNameRefreshed", and
    // the journal gets no "VolUpdate", so it holds nothing to restore "Mine" from.
    db.RefreshVolumeName();
    EXPECT_EQ(L"Hills", db.GetVolumes().front().name);
    EXPECT_TRUE(db.GetVolumes().front().autoName);
    EXPECT_EQ(Lines_t{"Start"}, journal.lines);
    EXPECT_EQ((Lines_t{"VolumeNameRefreshed"}), listener.Changes());
    EXPECT_EQ(unsigned(wdb::ChangedVolume), db.GetChangeBits());

    // A description given as the stored one is safe, and an unchanged one
    // starts no transaction.
    Reset();
    db.UpdateVolume(db.GetVolumes().front());
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(ActiveRouteAndMaps, ClearEmptiesEverythingInItsOrder) {
    // One record of each further kind joins the fixture's waypoints and routes, so that each step
    // of Clear has something to remove and report.
    db.InsertRoute0(wdb::Route0Entry_t(trip, false));
    db.InsertTrack(wdb::TrackId_t(L"Log"), wdb::Track_t());
    db.InsertMap(Map_t(1, L"Hills", 2, L"", L""));
    db.UpdateVolume(wdb::Volume_t{L"Mine", false});
    Reset();
    db.Clear();
    // The volume named by hand keeps its name through ClearMaps; the refresh
    // at the end makes it automatic.
    EXPECT_EQ((Lines_t{"RoutesCleared", "Route0Cleared", "WaypointsCleared", "TracksCleared", "MapsCleared",
                       "VolumeNameRefreshed"}),
              listener.Changes());
    EXPECT_TRUE(journal.IsEmpty());
    // Just the volume line remains, automatic and empty because no map is left to name it.
    EXPECT_EQ((Lines_t{"V '' auto"}), wdb::test::Snapshot(db));
}
