// The undo journal on a real database: every action undoes its change, undo
// takes back one transaction, an undo journal rolls a failed read back and
// hands a finished one to the journal attached before it.
#include "JNL_Journal.h"
#include "WDB_Actions.h"
#include "WDB_Database.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines_t = std::vector<std::string>;
using wdb::Database_t;
using wdb::RouteId_t;
using wdb::test::Key;
using wdb::test::MakeRoute;
using wdb::test::MakeWaypoint;
using wdb::test::Snapshot;

// Gives one line per recorded action in the order GetActions holds them, oldest first, with the
// Start and Complete markers as lines of their own. The tests compare whole lists, so a missing,
// extra or misplaced marker fails them too.
Lines_t Describe(const jrnl::Journal_t& journal) {
    Lines_t lines;
    for (const auto& action : journal.GetActions()) {
        lines.push_back(wdb::test::DescribeAction(*action));
    }
    return lines;
}

// Each test gets a fresh database with five waypoints, the named route Trip, an automatic route
// from B to C, one track, an active route and one map. The change cases below name these records
// directly, so altering the setup alters what they test.
class Journal : public testing::Test {
protected:
    Journal() : m_db(new Database_t(L"WPT", 10)), db(*m_db) {
        wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B"), Key(L"C"), Key(L"F"), Key(L"N", wdb::WaypointType_t::Ndb)});
        RouteId_t trip(L"Trip", false);
        db.InsertRoute(trip, MakeRoute({Key(L"A"), Key(L"N"), Key(L"B")}));
        RouteId_t automatic;
        db.InsertRoute(automatic, MakeRoute({Key(L"B"), Key(L"C")}));
        db.InsertTrack(wdb::TrackId_t(L"Log"), wdb::Track_t());
        db.InsertRoute0(wdb::Route0Entry_t(trip, true));
        db.InsertMap(wdb::Map_t(1, L"North", 7, L"", L""));
        db.CompleteTransaction();
        // Attached after the setup's transaction is complete, so the journal starts empty and a
        // test's first action opens with its own Start marker.
        db.SetJournal(&journal);
        db.GetBroadcaster().AddListener(listener);
    }
    ~Journal() override {
        // Members are destroyed after this body runs, the listener and the journal before m_db.
        // Both are detached here so that the database does not keep pointers to them while it is
        // torn down.
        db.GetBroadcaster().RemoveListener(listener);
        db.SetJournal(nullptr);
    }

    // Declared before db, which is bound to *m_db in the initialiser list, and before the journal
    // and listener, so the database is the last of them to go.
    glo::SmartPtr_t<Database_t> m_db;
    Database_t& db;
    jrnl::Journal_t journal;
    wdb::test::RecordingListener_t listener;
};

}  // namespace

TEST_F(Journal, EveryChangeIsUndoneByItsAction) {
    using Change_t = std::function<void(Database_t&)>;
    const std::vector<std::pair<const char*, Change_t>> changes = {
        {"insert waypoint", [](Database_t& d) { d.InsertWaypoint(Key(L"D"), MakeWaypoint(5, 5)); }},
        {"update waypoint",
         [](Database_t& d) {
             wdb::Waypoint_t moved = MakeWaypoint(9, 9);
             moved.SetComment(L"moved");
             d.UpdateWaypoint(Key(L"C"), moved);
         }},
        {"erase waypoint", [](Database_t& d) { d.EraseWaypoint(Key(L"F")); }},
        {"rename waypoint", [](Database_t& d) { d.ChangeWaypointKey(Key(L"A"), Key(L"Ash")); }},
        {"insert route",
         [](Database_t& d) {
             RouteId_t key(L"New", false);
             d.InsertRoute(key, MakeRoute({Key(L"C"), Key(L"A")}));
         }},
        {"erase route with its NDB and the active route", [](Database_t& d) { d.EraseRoute(RouteId_t(L"Trip", false)); }},
        {"rename route",
         [](Database_t& d) {
             RouteId_t key(L"Voyage", false);
             d.ChangeRouteKey(RouteId_t(L"Trip", false), key);
         }},
        {"insert track", [](Database_t& d) { d.InsertTrack(wdb::TrackId_t(L"Other"), wdb::Track_t()); }},
        {"erase track", [](Database_t& d) { d.EraseTrack(wdb::TrackId_t(L"Log")); }},
        {"erase active route", [](Database_t& d) { d.EraseRoute0(); }},
        {"insert map", [](Database_t& d) { d.InsertMap(wdb::Map_t(2, L"South", 7, L"", L"")); }},
        {"erase map", [](Database_t& d) { d.EraseMap(wdb::Map_t(1, L"", 7, L"", L"")); }},
        {"update volume", [](Database_t& d) { d.UpdateVolume(wdb::Volume_t{L"Mine", false}); }},
        {"renamed end point renames the automatic route",
         [](Database_t& d) { d.ChangeWaypointKey(Key(L"C"), Key(L"Cape")); }},
    };
    // The cases run one after another on the same database and rely on each undo restoring the
    // fixture. Trip, for instance, is erased by one case and renamed by the next.
    for (const auto& [what, change] : changes) {
        const Lines_t before = Snapshot(db);
        change(db);
        db.CompleteTransaction();
        // Without this check a change that did nothing would pass, since the comparison after the
        // undo would then hold trivially.
        ASSERT_NE(before, Snapshot(db)) << what;
        // The reversing operations must not record into the journal they replay.
        db.SetJournal(nullptr);
        db.Undo(journal);
        db.SetJournal(&journal);
        EXPECT_EQ(before, Snapshot(db)) << what;
        EXPECT_TRUE(journal.IsEmpty()) << what;
        // Zero here means that the reversal also completed its transaction and left no change
        // pending for the next case.
        EXPECT_EQ(0u, db.GetChangeBits()) << what;
    }
}

TEST_F(Journal, UndoTakesBackTheNewestTransactionOnly) {
    // This local journal stands in for the fixture's one and must be detached before it goes out
    // of scope. The SetJournal(nullptr) ahead of the second undo takes care of that.
    jrnl::Journal_t empty;
    db.SetJournal(&empty);
    const Lines_t before = Snapshot(db);
    db.Undo(empty);  // nothing to undo
    EXPECT_EQ(before, Snapshot(db));

    db.InsertWaypoint(Key(L"First"), MakeWaypoint(1, 2));
    db.CompleteTransaction();
    // Taken between the two transactions, this is the state that one undo has to return to.
    const Lines_t afterFirst = Snapshot(db);
    db.InsertWaypoint(Key(L"Second"), MakeWaypoint(3, 4));
    db.InsertTrack(wdb::TrackId_t(L"T2"), wdb::Track_t());
    db.CompleteTransaction();
    // The waypoint and the track share one Start and Complete pair because no CompleteTransaction
    // lies between them. Undo takes the last four of these seven lines and leaves the first three.
    ASSERT_EQ((Lines_t{"Start", "WptInsert First", "Complete", "Start", "WptInsert Second", "TrkInsert T2", "Complete"}),
              Describe(empty));

    // The reversing operations run with no journal attached: nothing recorded.
    db.SetJournal(nullptr);
    // Cleared so that the last line checked below comes from the undo and not from the
    // transactions completed above.
    listener.lines.clear();
    db.Undo(empty);
    EXPECT_EQ(afterFirst, Snapshot(db));
    EXPECT_EQ((Lines_t{"Start", "WptInsert First", "Complete"}), Describe(empty));
    // The opening marker's undo completes the reversal's own transaction.
    EXPECT_EQ("Completed " + std::to_string(wdb::ChangedWaypoints | wdb::ChangedTracks), listener.lines.back());
}

TEST_F(Journal, RollBackUndoesAnOpenReadNewestFirst) {
    const Lines_t before = Snapshot(db);
    const std::size_t recordedBefore = journal.GetSize();
    {
        // The constructor attaches the new journal to the database, and its destructor puts the
        // previous one back. The inner block makes that happen before the final checks.
        jrnl::UndoJournal_t read(db, nullptr);
        EXPECT_EQ(&read, db.GetJournal());
        db.InsertWaypoint(Key(L"R1"), MakeWaypoint(1, 1));
        db.InsertWaypoint(Key(L"R2"), MakeWaypoint(2, 2));
        db.InsertWaypoint(Key(L"R3"), MakeWaypoint(3, 3));
        listener.lines.clear();
        read.RollBack();
        EXPECT_EQ(before, Snapshot(db));
        EXPECT_TRUE(read.IsEmpty());
        EXPECT_EQ(&read, db.GetJournal());  // attached again
        // Each reversal announces a start of its own, yet there is a single completion at the end.
        // Its number is the mask of changes, here for waypoints alone.
        EXPECT_EQ((Lines_t{"Started", "WaypointErased R3", "Started", "WaypointErased R2", "Started",
                           "WaypointErased R1", "Completed 1"}),
                  listener.lines);
    }
    // Nothing was handed to the journal attached before.
    EXPECT_EQ(&journal, db.GetJournal());
    // RollBack left the read journal empty, so its destructor had nothing to add to the outer one.
    EXPECT_EQ(recordedBefore, journal.GetSize());
    EXPECT_EQ(0u, db.GetChangeBits());
}

TEST_F(Journal, RollBackLeavesACompletedReadAlone) {
    jrnl::UndoJournal_t read(db, nullptr);
    db.InsertWaypoint(Key(L"R1"), MakeWaypoint(1, 1));
    db.CompleteTransaction();
    const Lines_t after = Snapshot(db);
    // The last recorded action is a Complete, so no open transaction is left to take back and the
    // waypoint stays.
    read.RollBack();
    EXPECT_EQ(after, Snapshot(db));
    EXPECT_EQ((Lines_t{"Start", "WptInsert R1", "Complete"}), Describe(read));

    // Stacked on top of read and destroyed before it, so the attachment goes back first to read
    // and then to the fixture's journal.
    jrnl::UndoJournal_t empty(db, nullptr);
    empty.RollBack();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(Journal, AFinishedReadBecomesOneTransactionOfThePreviousJournal) {
    {
        jrnl::UndoJournal_t read(db, nullptr);
        EXPECT_EQ(&journal, read.GetPreviousJournal());
        db.InsertWaypoint(Key(L"R1"), MakeWaypoint(1, 1));
        db.CompleteTransaction();
        db.InsertWaypoint(Key(L"R2"), MakeWaypoint(2, 2));
        db.EraseTrack(wdb::TrackId_t(L"Log"));
        db.CompleteTransaction();
    }
    EXPECT_EQ(&journal, db.GetJournal());
    // Two transactions were recorded, but the Start of the second is dropped on handover while the
    // inner Complete stays. With one Start left, an undo runs back past the middle Complete to the
    // beginning.
    EXPECT_EQ((Lines_t{"Start", "WptInsert R1", "Complete", "WptInsert R2", "TrkErase Log", "Complete"}),
              Describe(journal));

    // One undo there takes back the whole read.
    db.SetJournal(nullptr);
    db.Undo(journal);
    EXPECT_TRUE(journal.IsEmpty());
    EXPECT_FALSE(db.HasWaypoint(L"R1"));
    EXPECT_FALSE(db.HasWaypoint(L"R2"));
    EXPECT_TRUE(db.HasTrack(L"Log"));

    // Without a journal before, the read's actions are discarded.
    db.SetJournal(nullptr);
    {
        jrnl::UndoJournal_t read(db, nullptr);
        db.InsertWaypoint(Key(L"R3"), MakeWaypoint(1, 1));
    }
    EXPECT_EQ(nullptr, db.GetJournal());
    // Discarding the actions is not the same as reversing them: the waypoint stays although its
    // transaction was never completed.
    EXPECT_TRUE(db.HasWaypoint(L"R3"));
}

TEST_F(Journal, RollBackReattachesWhenAReversalFails) {
    jrnl::UndoJournal_t read(db, nullptr);
    db.InsertWaypoint(Key(L"R1"), MakeWaypoint(1, 1));
    // A record that cannot be reversed: its waypoint name is taken meanwhile
    // by a change that bypassed the journal.
    read.Record(wdb::WptErase_t(db, Key(L"A"), MakeWaypoint()));
    // Reversing the recorded erase means inserting A again, which the fixture already holds. As
    // the newest record it is tried first.
    EXPECT_THROW(read.RollBack(), wdb::KeyExists_t);
    EXPECT_EQ(&read, db.GetJournal());
    // The mark for the journal being undone must be cleared on the exception path as well, not
    // just after a successful reversal.
    EXPECT_EQ(nullptr, db.GetJournalBeingUndone());
}

TEST_F(Journal, ClearDiscardsEverythingTheClearingRecorded) {
    db.Clear();
    EXPECT_TRUE(journal.IsEmpty());
    EXPECT_TRUE(db.GetWaypoints().empty());
    EXPECT_TRUE(db.GetTracks().empty());
    EXPECT_TRUE(db.GetRoute0List().empty());
    EXPECT_TRUE(db.GetMaps().empty());
    // What is left is the volume line, with an empty name that is set automatically.
    EXPECT_EQ((Lines_t{"V '' auto"}), Snapshot(db));
    // Clear does not complete the transaction, so the bits of all six kinds of record are still
    // pending.
    EXPECT_EQ(wdb::ChangedWaypoints | wdb::ChangedRoutes | wdb::ChangedTracks | wdb::ChangedRoute0 | wdb::ChangedMaps |
                  wdb::ChangedVolume,
              db.GetChangeBits());
}
