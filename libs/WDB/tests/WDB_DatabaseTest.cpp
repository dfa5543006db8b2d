// The database: checks before changes, change bits and transactions, the
// order of journal entries and notifications, the route index with waypoint
// and route renames, erasures and clears, and new waypoint names.
#include "WDB_Actions.h"
#include "WDB_Database.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines_t = std::vector<std::string>;
using wdb::Database_t;
using wdb::RouteId_t;
using wdb::test::Key;
using wdb::test::MakeRoute;
using wdb::test::MakeWaypoint;

// Gives each test an empty database with both of its outlets recorded: what it appends to the
// journal and what it tells its listeners. Comparing the two shows which changes are journalled,
// which are only announced, and in what order.
class Database : public testing::Test {
protected:
    // The reference is bound to what the pointer holds, so the pointer has to be declared before
    // the reference; members are initialised in the order of declaration, not in that of this
    // list.
    Database() : m_db(new Database_t(L"WPT", 10)), db(*m_db) {
        db.SetJournal(&journal);
        db.GetBroadcaster().AddListener(listener);
    }
    // The listener member is declared after the database pointer and so is destroyed before it. It
    // must be taken out here, while both still exist, or the broadcaster would be left with a
    // dangling listener.
    ~Database() override { db.GetBroadcaster().RemoveListener(listener); }

    // Forgets what was recorded so far.
    void Reset() {
        // Completing comes first because it adds closing lines of its own to both recordings;
        // clearing afterwards drops those too. The change bits are then 0, and the next change
        // starts a new transaction with its own Start line.
        db.CompleteTransaction();
        journal.lines.clear();
        listener.lines.clear();
    }

    // An empty name asks for an automatic one. InsertRoute writes the name it settled on back into
    // the key, so the caller gets the key as stored, for example "Home to Lake" for an empty name.
    RouteId_t Insert(const std::wstring& name, const std::vector<wdb::WaypointId_t>& points) {
        RouteId_t key(name, name.empty());
        db.InsertRoute(key, MakeRoute(points));
        return key;
    }

    // Held through the shared pointer: a database's destructor may throw, a
    // fixture's may not.
    glo::SmartPtr_t<Database_t> m_db;
    Database_t& db;
    wdb::test::RecordingJournal_t journal;
    wdb::test::RecordingListener_t listener;
};

using wdb::test::MessageOf;

}  // namespace

TEST(DatabaseConstruction, LengthAboveTwoAndOneVolume) {
    // The length must leave room for three digits of a made name: 2 is refused, while 3 is
    // accepted and leaves no place for the prefix.
    EXPECT_THROW(Database_t(L"", 2), glo::Assert_t);
    EXPECT_THROW(Database_t(L"", 0), glo::Assert_t);
    const Database_t db(L"Pre", 3);
    EXPECT_EQ(1u, db.GetVolumes().size());
    EXPECT_EQ(L"", db.GetVolumes()[0].name);
    EXPECT_TRUE(db.GetVolumes()[0].autoName);
    EXPECT_EQ(0u, db.GetChangeBits());
    EXPECT_EQ(1, db.GetNameCounter());
    EXPECT_EQ(nullptr, db.GetJournal());
}

TEST_F(Database, FailuresNameTheKeyAndChangeNothing) {
    wdb::test::AddWaypoints(db, {Key(L"Lake")});
    db.InsertTrack(wdb::TrackId_t(L"Log"), wdb::Track_t());
    Insert(L"Trip", {Key(L"Lake")});
    // The setup has left lines and change bits behind; the loop below expects both to be empty
    // after a refused call.
    Reset();

    struct Case_t {
        const char* what;
        // A function rather than a ready text, so that the failing call runs when the loop reaches
        // its case. The cases share one database and one of them adds to it, so their order
        // matters.
        std::function<std::wstring()> message;
        const wchar_t* expected;
    };
    const Case_t cases[] = {
        {"waypoint in other letter case",
         [&] { return MessageOf<wdb::KeyExists_t>([&] { db.InsertWaypoint(Key(L"lake"), MakeWaypoint()); }); },
         L"Waypoint: lake already exists."},
        {"update of a missing waypoint",
         [&] { return MessageOf<wdb::KeyNotFound_t>([&] { db.UpdateWaypoint(Key(L"Sea"), MakeWaypoint()); }); },
         L"Waypoint: Sea does not exist."},
        {"rename onto a stored name",
         [&] {
             // Sea is added only now, because the case before this one needs it to be missing.
             // This is also why two waypoints are counted at the end.
             wdb::test::AddWaypoints(db, {Key(L"Sea")});
             // Drops the traces of adding Sea, so that the checks after the case see nothing but
             // the refused rename.
             Reset();
             return MessageOf<wdb::KeyExists_t>([&] { db.ChangeWaypointKey(Key(L"Sea"), Key(L"LAKE")); });
         },
         L"Waypoint: LAKE already exists."},
        {"rename of a missing waypoint",
         [&] { return MessageOf<wdb::KeyNotFound_t>([&] { db.ChangeWaypointKey(Key(L"Pond"), Key(L"Pool")); }); },
         L"Waypoint: Pond does not exist."},
        {"route without points",
         [&] {
             // InsertRoute may rewrite the key it is given, so it needs a named variable and can't
             // take a temporary.
             RouteId_t key(L"Empty", false);
             return MessageOf<wdb::InvalidRoute_t>([&] { db.InsertRoute(key, wdb::Route_t()); });
         },
         L"Route: Empty is invalid"},
        {"route through a missing waypoint",
         [&] {
             RouteId_t key(L"R", false);
             // Two of the three waypoints are missing, and the message names Nowhere, the first
             // missing one in the order of the route.
             return MessageOf<wdb::KeyNotFound_t>(
                 [&] { db.InsertRoute(key, MakeRoute({Key(L"Lake"), Key(L"Nowhere"), Key(L"Gone")})); });
         },
         L"Waypoint: Nowhere does not exist."},
        {"route name taken",
         [&] {
             RouteId_t key(L"TRIP", false);
             return MessageOf<wdb::KeyExists_t>([&] { db.InsertRoute(key, MakeRoute({Key(L"Lake")})); });
         },
         L"Route: TRIP already exists."},
        {"rename of a missing route",
         [&] {
             RouteId_t key(L"New", false);
             return MessageOf<wdb::KeyNotFound_t>([&] { db.ChangeRouteKey(RouteId_t(L"Old", false), key); });
         },
         L"Route: Old does not exist."},
        {"track name taken",
         [&] { return MessageOf<wdb::KeyExists_t>([&] { db.InsertTrack(wdb::TrackId_t(L"LOG"), wdb::Track_t()); }); },
         L"Track: LOG already exists."},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.message());
        EXPECT_EQ(0u, db.GetChangeBits());
        // Not even the Start marker may appear: the checks have to run before the transaction is
        // opened, or a refused call would leave an empty transaction in the journal.
        EXPECT_TRUE(journal.lines.empty());
        EXPECT_TRUE(listener.lines.empty());
    }
    EXPECT_EQ(2u, db.GetWaypoints().size());
    EXPECT_EQ(1u, db.GetRoutes().size());
}

TEST_F(Database, TransactionsGatherBitsUnderOneMarker) {
    db.InsertWaypoint(Key(L"A"), MakeWaypoint());
    db.InsertTrack(wdb::TrackId_t(L"T"), wdb::Track_t());
    EXPECT_EQ((Lines_t{"Start", "WptInsert A", "TrkInsert T"}), journal.lines);
    // Listeners hear a start before each change, while the journal gets one marker for the whole
    // batch. Code that counts starts in a listener is therefore not counting journal transactions.
    EXPECT_EQ((Lines_t{"Started", "WaypointInserted A", "Started", "TrackInserted T"}), listener.lines);
    EXPECT_EQ(wdb::ChangedWaypoints | wdb::ChangedTracks, db.GetChangeBits());

    db.CompleteTransaction();
    EXPECT_EQ("Complete", journal.lines.back());
    // The gathered bits are handed to the listeners before they are reset: waypoints and tracks
    // together make 5, and afterwards the database reports 0.
    EXPECT_EQ("Completed 5", listener.lines.back());
    EXPECT_EQ(0u, db.GetChangeBits());

    // Nothing open: no second closing marker, but the listeners hear it.
    db.CompleteTransaction();
    // Start, two insertions and Complete from the first batch. The second completion finds the
    // transaction closed already and adds no line.
    EXPECT_EQ(4u, journal.lines.size());
    EXPECT_EQ("Completed 0", listener.lines.back());

    // With an empty journal nothing is appended either.
    journal.lines.clear();
    db.CompleteTransaction();
    EXPECT_TRUE(journal.lines.empty());

    // A new batch opens a new transaction.
    db.UpdateWaypoint(Key(L"a"), MakeWaypoint(5, 5));
    // The lookup ignores letter case, so "a" updates the record stored as "A". The journal line
    // carries the key as the caller wrote it.
    EXPECT_EQ((Lines_t{"Start", "WptUpdate a"}), journal.lines);
    EXPECT_EQ(L"A", db.GetWaypoints().begin()->first.GetName());  // the stored key stays
    EXPECT_EQ(5, db.GetWaypoints().begin()->second.GetPosition().GetLatitude());
}

// A waypoint built for the database is handed over whole: its comment, set
// from a text the caller no longer needs, and the waypoint itself are moved,
// not copied (a long text would cost its size once more each time); the
// listeners hear the stored waypoint; a name that is taken leaves the
// waypoint as it was.
TEST_F(Database, AWaypointHandedOverKeepsItsText) {
    std::wstring text(1000, L'x');
    text += L"  ";
    // The address of the characters serves as proof of moving. A text of this length lies in the
    // string's own allocation, which a move hands on unchanged, whereas a copy would have a
    // different address.
    const wchar_t* const buffer = text.data();
    wdb::Waypoint_t waypoint = MakeWaypoint();
    waypoint.SetComment(std::move(text));
    // The two blanks at the end are gone, and the next check shows that they were cut within the
    // same buffer, without building a new string.
    EXPECT_EQ(std::wstring(1000, L'x'), waypoint.GetComment());
    EXPECT_EQ(buffer, waypoint.GetComment().data());

    // Keeps the comment length of the waypoint last announced. A listener given the source after
    // the move, instead of the stored record, would not see the full 1000 characters.
    struct Heard_t : wdb::Listener_t {
        std::size_t length = 0;
        void WaypointInserted(const wdb::WaypointId_t&, const wdb::Waypoint_t& inserted) override {
            length = inserted.GetComment().size();
        }
    } heard;
    db.GetBroadcaster().AddListener(heard);
    db.InsertWaypoint(Key(L"A"), MakeWaypoint());
    // std::move only permits the move, it doesn't carry it out. The name clash has to be found
    // before the contents are taken, so the same waypoint can be inserted under another name
    // below.
    EXPECT_THROW(db.InsertWaypoint(Key(L"a"), std::move(waypoint)), wdb::KeyExists_t);
    EXPECT_EQ(buffer, waypoint.GetComment().data());
    const auto stored = db.InsertWaypoint(Key(L"B"), std::move(waypoint));
    // This listener is local to the test and ends before the fixture's database does, so it must
    // be removed here.
    db.GetBroadcaster().RemoveListener(heard);
    EXPECT_EQ(buffer, stored->second.GetComment().data());
    EXPECT_EQ(1000u, heard.length);
}

// A place hint only spares a search: a wrong one finds the place all the
// same, and a name already stored is refused whatever the hint.
TEST_F(Database, WaypointPlaceHintsOnlySpareTheSearch) {
    wdb::test::AddWaypoints(db, {Key(L"b"), Key(L"D"), Key(L"f")});
    const Database_t::Waypoints_t& stored = db.GetWaypoints();
    std::vector<Database_t::Waypoints_t::const_iterator> hints;
    // Gathers every position, with the end added below, so that each name is looked up with right
    // and wrong hints alike: four hints times seven names.
    for (auto hint = stored.begin(); hint != stored.end(); ++hint) {
        hints.push_back(hint);
    }
    hints.push_back(stored.end());
    for (const auto hint : hints) {
        // The names fall before the first key, on each stored key in the other letter case,
        // between neighbours and after the last key. The container's own lower_bound gives the
        // expected place.
        for (const wchar_t* name : {L"a", L"B", L"c", L"d", L"E", L"F", L"g"}) {
            SCOPED_TRACE(testing::Message() << std::distance(stored.begin(), hint) << " " << name);
            EXPECT_EQ(stored.lower_bound(name), db.LowerBoundWaypoint(name, hint));
        }
        // D is stored, so "d" is refused at each hint. As nothing is inserted in this loop, the
        // collected iterators stay usable throughout.
        EXPECT_THROW(db.InsertWaypoint(hint, Key(L"d"), MakeWaypoint()), wdb::KeyExists_t);
    }
    // Both hints are wrong: "e" belongs between D and f, not at the front, and "A" belongs at the
    // front, not at the end.
    db.InsertWaypoint(stored.begin(), Key(L"e"), MakeWaypoint());
    db.InsertWaypoint(stored.end(), Key(L"A"), MakeWaypoint());
    std::wstring order;
    for (const auto& [key, waypoint] : stored) {
        order += key.GetName();
    }
    // Sorted without regard to letter case, while each key keeps its spelling. Ordering by
    // character code would have put the capitals first.
    EXPECT_EQ(L"AbDef", order);
}

// A route or track built for the database alone is moved in, not copied:
// a long one would be held twice while it is stored. Refused, it stays as
// it was.
TEST_F(Database, RoutesAndTracksHandedOverAreMovedIn) {
    db.InsertWaypoint(Key(L"A"), MakeWaypoint(0, 0));
    db.InsertWaypoint(Key(L"B"), MakeWaypoint(100, 100));
    wdb::Route_t route = MakeRoute({Key(L"A"), Key(L"B")});
    // As with the comment text, an unchanged address of the first element shows that the whole
    // sequence of points was handed over and not copied.
    const wdb::RoutePoint_t* const firstPoint = &route.GetPoints().front();
    RouteId_t taken(L"Taken", false);
    db.InsertRoute(taken, MakeRoute({Key(L"A")}));
    // The name is already taken, so the route must come out of this call intact; the next
    // insertion uses it again.
    EXPECT_THROW(db.InsertRoute(taken, std::move(route)), wdb::KeyExists_t);
    EXPECT_EQ(firstPoint, &route.GetPoints().front());
    RouteId_t key(L"R", false);
    const auto storedRoute = db.InsertRoute(key, std::move(route));
    EXPECT_EQ(firstPoint, &storedRoute->second.GetPoints().front());

    wdb::Track_t track;
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(1, 2), glo::Optional_t<glo::Time_t>()));
    const wdb::Trackpoint_t* const firstTrackpoint = &*track.begin();
    const auto storedTrack = db.InsertTrack(wdb::TrackId_t(L"T"), std::move(track));
    EXPECT_EQ(firstTrackpoint, &*storedTrack->second.begin());
}

TEST_F(Database, WaypointsUsedByRoutesStay) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B"), Key(L"C")});
    const RouteId_t trip = Insert(L"Trip", {Key(L"A"), Key(L"B")});
    Reset();

    // Erasing returns the number of records removed. A waypoint used by a route and a name that
    // isn't stored both give 0, without an exception and without opening a transaction.
    EXPECT_EQ(0u, db.EraseWaypoint(Key(L"a")));
    EXPECT_EQ(0u, db.EraseWaypoint(Key(L"Nothing")));
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_EQ(0u, db.GetChangeBits());

    EXPECT_EQ(1u, db.EraseRoute(trip));
    EXPECT_EQ(0u, db.EraseRoute(trip));
    EXPECT_EQ(1u, db.EraseWaypoint(Key(L"a")));
    // The call said "a", but the journal records the stored key "A". Erasing the route first is
    // what freed the waypoint.
    EXPECT_EQ((Lines_t{"Start", "RteErase Trip", "WptErase A"}), journal.lines);
    // Changes() gives the recorded lines without the transaction markers, so just the record
    // changes are compared.
    EXPECT_EQ((Lines_t{"RouteErased Trip", "WaypointErased A"}), listener.Changes());
    EXPECT_TRUE(db.GetRouteIndex().empty());
}

TEST_F(Database, RouteErasureTakesItsClassedWaypointsAlong) {
    wdb::test::AddWaypoints(db, {Key(L"Home"), Key(L"Ndb", wdb::WaypointType_t::Ndb),
                                 Key(L"Vor", wdb::WaypointType_t::Vor), Key(L"Shared", wdb::WaypointType_t::Airport)});
    // First uses Home, Ndb and Shared, Second uses Vor and Shared. Erasing First therefore leaves
    // Home and Ndb without a route, and Shared with one.
    const RouteId_t first = Insert(L"First", {Key(L"Home"), Key(L"Ndb", wdb::WaypointType_t::Ndb),
                                              Key(L"Shared", wdb::WaypointType_t::Airport)});
    Insert(L"Second", {Key(L"Vor", wdb::WaypointType_t::Vor), Key(L"Shared", wdb::WaypointType_t::Airport)});
    Reset();

    db.EraseRoute(first);
    EXPECT_TRUE(db.HasWaypoint(L"Home"));     // class 0 stays
    EXPECT_FALSE(db.HasWaypoint(L"Ndb"));     // used by no other route
    EXPECT_TRUE(db.HasWaypoint(L"Shared"));   // still used
    // The route goes before its waypoint, because a waypoint still listed for a route can't be
    // erased.
    EXPECT_EQ((Lines_t{"Start", "RteErase First", "WptErase Ndb"}), journal.lines);
    EXPECT_EQ(1u, db.GetRouteIndex().find(L"Shared")->second.size());
    EXPECT_EQ(db.GetRouteIndex().end(), db.GetRouteIndex().find(L"Home"));

    // Clearing routes does the same for all of them, without journal but for
    // the waypoints' erasures.
    Reset();
    db.ClearRoutes();
    EXPECT_TRUE(db.GetRoutes().empty());
    EXPECT_TRUE(db.GetRouteIndex().empty());
    EXPECT_TRUE(db.HasWaypoint(L"Home"));
    EXPECT_FALSE(db.HasWaypoint(L"Vor"));
    EXPECT_FALSE(db.HasWaypoint(L"Shared"));
    // No RteErase line appears for Second, so the journal alone can't bring back cleared routes.
    // The waypoints follow in name order.
    EXPECT_EQ((Lines_t{"Start", "WptErase Shared", "WptErase Vor"}), journal.lines);
    EXPECT_EQ((Lines_t{"RoutesCleared", "WaypointErased Shared", "WaypointErased Vor"}), listener.Changes());
    EXPECT_EQ(wdb::ChangedRoutes | wdb::ChangedWaypoints, db.GetChangeBits());
}

TEST_F(Database, TheIndexListsEachRouteOfAWaypointOnceInNameOrderAsRoutesComeAndGo) {
    wdb::test::AddWaypoints(db, {Key(L"Home"), Key(L"Lake"), Key(L"Mill")});
    // As the index lists them.
    const auto routesOf = [this](const wchar_t* name) {
        std::vector<std::wstring> names;
        const auto listed = db.GetRouteIndex().find(std::wstring(name));
        if (listed != db.GetRouteIndex().end()) {
            for (const RouteId_t* route : listed->second) {
                names.push_back(route->GetName());
            }
        }
        return names;
    };
    using Names_t = std::vector<std::wstring>;
    // Starts and ends at Home. The route must be listed once for it, not once per visit, or
    // erasing the route could leave an entry behind.
    const RouteId_t loop = Insert(L"Loop", {Key(L"Home"), Key(L"Lake"), Key(L"Home")});
    EXPECT_EQ(Names_t{L"Loop"}, routesOf(L"Home"));
    const RouteId_t walk = Insert(L"Walk", {Key(L"Home"), Key(L"Mill")});
    const RouteId_t drive = Insert(L"Drive", {Key(L"Mill"), Key(L"Home")});
    // Inserted as Loop, Walk, Drive but listed by name, so the result doesn't depend on the order
    // of insertion.
    EXPECT_EQ((Names_t{L"Drive", L"Loop", L"Walk"}), routesOf(L"Home"));

    db.EraseRoute(loop);
    EXPECT_EQ((Names_t{L"Drive", L"Walk"}), routesOf(L"Home"));
    // Loop was Lake's last route, so its entry vanished with it, while Home keeps its entry for
    // the other two.
    EXPECT_TRUE(routesOf(L"Lake").empty());
    db.EraseRoute(drive);
    EXPECT_EQ(Names_t{L"Walk"}, routesOf(L"Home"));
    EXPECT_EQ(Names_t{L"Walk"}, routesOf(L"Mill"));
    EXPECT_EQ(0u, db.EraseWaypoint(Key(L"Home")));
    db.EraseRoute(walk);
    EXPECT_TRUE(db.GetRouteIndex().empty());
    EXPECT_EQ(1u, db.EraseWaypoint(Key(L"Home")));
}

TEST_F(Database, RenamingAnEndPointRenamesTheAutoNamedRoute) {
    wdb::test::AddWaypoints(db, {Key(L"Home"), Key(L"Lake"), Key(L"Mill")});
    // The automatic name is made from the first and the last point; Mill, in the middle, has no
    // part in it.
    const RouteId_t autoNamed = Insert(L"", {Key(L"Home"), Key(L"Mill"), Key(L"Lake")});
    EXPECT_EQ(L"Home to Lake", autoNamed.GetName());
    EXPECT_TRUE(autoNamed.IsAutoName());
    // Refers to the waypoint as "lake", so the rename below must find this point although its
    // spelling differs from the stored key.
    Insert(L"Walk", {Key(L"Mill"), Key(L"lake")});
    Reset();

    db.ChangeWaypointKey(Key(L"Lake"), Key(L"Pond"));
    // Only the automatically named route gets a line of its own, as its key changes. The new point
    // in Walk follows from the waypoint's rename and isn't journalled separately.
    EXPECT_EQ((Lines_t{"Start", "WptChangeKey Lake > Pond", "RteChangeKey Home to Lake > Home to Pond"}),
              journal.lines);
    // The routes are announced before the waypoint, so a listener hearing WaypointKeyChanged has
    // already been told about the affected routes.
    EXPECT_EQ((Lines_t{"RouteUpdated Walk", "RouteKeyChanged Home to Lake > Home to Pond",
                       "WaypointKeyChanged Lake > Pond"}),
              listener.Changes());
    EXPECT_FALSE(db.HasRoute(L"Home to Lake"));
    ASSERT_TRUE(db.HasRoute(L"Home to Pond"));
    EXPECT_EQ(L"Pond", db.FindRoute(L"Walk")->second.GetPoints().back().GetKey().GetName());
    EXPECT_EQ(2u, db.GetRouteIndex().find(L"Pond")->second.size());
    EXPECT_EQ(db.GetRouteIndex().end(), db.GetRouteIndex().find(L"Lake"));

    // The renamed waypoint is still in use.
    EXPECT_EQ(0u, db.EraseWaypoint(Key(L"Pond")));
    // A middle point only updates the route.
    Reset();
    // Mill is the first point of Walk, but Walk's name was given by the caller and so is kept. In
    // the other route Mill is a middle point, so neither key changes.
    db.ChangeWaypointKey(Key(L"Mill"), Key(L"Barn"));
    EXPECT_EQ((Lines_t{"RouteUpdated Home to Pond", "RouteUpdated Walk", "WaypointKeyChanged Mill > Barn"}),
              listener.Changes());
}

TEST_F(Database, WaypointKeyChangesOfTheSameName) {
    wdb::test::AddWaypoints(db, {Key(L"Lake")});
    Insert(L"", {Key(L"Lake")});
    Reset();

    // The same name with another class: nothing at all.
    db.ChangeWaypointKey(Key(L"Lake"), Key(L"Lake", wdb::WaypointType_t::Ndb));
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_EQ(wdb::WaypointType_t::User, db.GetWaypoints().begin()->first.GetType());

    // Other letter case: allowed although the name is held (by itself).
    db.ChangeWaypointKey(Key(L"Lake"), Key(L"LAKE"));
    EXPECT_EQ(L"LAKE", db.GetWaypoints().begin()->first.GetName());
    // A route with a single point uses it as both ends, so its automatic name repeats the waypoint
    // and follows the new spelling twice.
    EXPECT_EQ(L"LAKE to LAKE", db.GetRoutes().begin()->first.GetName());
    EXPECT_EQ(1u, db.GetRouteIndex().size());
    // The index refers to waypoint keys by pointer. One entry showing the new spelling means that
    // the old entry was replaced, not left beside a new one.
    EXPECT_EQ(L"LAKE", db.GetRouteIndex().begin()->first->GetName());
}

TEST_F(Database, AutomaticRouteNamesAreMadeFree) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
    EXPECT_EQ(L"A to B", Insert(L"", {Key(L"A"), Key(L"B")}).GetName());
    // The plain name is held by the route inserted just before, so a number is added, starting at
    // 1.
    EXPECT_EQ(L"A to B 1", Insert(L"", {Key(L"A"), Key(L"B")}).GetName());
    EXPECT_EQ(L"B to A", Insert(L"", {Key(L"B"), Key(L"A")}).GetName());

    // A replayed insertion keeps the name it had.
    jrnl::Journal_t undone;
    undone.Record(wdb::StartTransaction_t(db));
    // Undoing an erasure inserts the route again. Its key is marked automatic, yet the name must
    // be the recorded "A to B 7", since later steps of a replay may refer to the route by it.
    undone.Record(wdb::RteErase_t(db, RouteId_t(L"A to B 7", true), MakeRoute({Key(L"A"), Key(L"B")})));
    db.Undo(undone);
    EXPECT_TRUE(db.HasRoute(L"A to B 7"));
    // The pointer is set just for the length of the replay. If it stayed set, later insertions
    // would be taken for replayed ones and keep their automatic names unchecked.
    EXPECT_EQ(nullptr, db.GetJournalBeingUndone());
    // Outside a replay the automatic name is made again.
    RouteId_t named(L"A to B 7", true);
    db.InsertRoute(named, MakeRoute({Key(L"A"), Key(L"B")}));
    // "A to B" and "A to B 1" are taken, so 2 is the first free number; the 7 passed in is ignored
    // and written over in the caller's key.
    EXPECT_EQ(L"A to B 2", named.GetName());

    // A route whose first point is a skipped route item is invalid.
    wdb::WaypointId_t skipped = Key(L"A");
    skipped.SetSubclassBytes({31, 0, 0, 0, 0, 0, 0, 0});
    RouteId_t key(L"S", false);
    EXPECT_THROW(db.InsertRoute(key, MakeRoute({skipped, Key(L"B")})), wdb::InvalidRoute_t);
}

TEST_F(Database, RouteRenamesKeepNamesApart) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
    const RouteId_t trip = Insert(L"Trip", {Key(L"A"), Key(L"B")});
    Insert(L"Tour", {Key(L"B"), Key(L"A")});
    Reset();

    // Onto another route's name: refused before anything changes.
    RouteId_t clash(L"TOUR", false);
    // The check ignores letter case: "TOUR" clashes with the stored Tour.
    EXPECT_THROW(db.ChangeRouteKey(trip, clash), wdb::KeyExists_t);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(listener.lines.empty());
    EXPECT_EQ(0u, db.GetChangeBits());
    EXPECT_EQ(2u, db.GetRoutes().size());

    // An automatic name that another route holds is numbered ...
    Insert(L"A to B", {Key(L"B")});
    Reset();
    RouteId_t automatic(L"", true);
    // The empty automatic key is filled from the route's points. "A to B" now belongs to the route
    // just inserted, so the result is "A to B 1".
    db.ChangeRouteKey(trip, automatic);
    EXPECT_EQ(L"A to B 1", automatic.GetName());
    // The line holds the name finally chosen, not the empty one passed in, so the journal entry
    // names the real key.
    EXPECT_EQ((Lines_t{"Start", "RteChangeKey Trip > A to B 1"}), journal.lines);
    // ... but a current key of that name keeps it, which another route's name
    // must not be.
    RouteId_t kept(L"A TO B", true);
    EXPECT_THROW(db.ChangeRouteKey(automatic, kept), wdb::KeyExists_t);

    // Its own name in other letter case is no clash.
    RouteId_t recased(L"TRIP", false);
    RouteId_t current(L"a to b 1", true);
    // The current key is found by "a to b 1" in lower case, and the new key replaces an automatic
    // name by a given one.
    db.ChangeRouteKey(current, recased);
    EXPECT_TRUE(db.HasRoute(L"TRIP"));
    EXPECT_EQ(L"TRIP", db.FindRoute(L"trip")->first.GetName());

    // Same name, same flags: nothing happens.
    Reset();
    RouteId_t same(L"TRIP", false);
    db.ChangeRouteKey(RouteId_t(L"TRIP", false), same);
    EXPECT_TRUE(journal.lines.empty());
    // The returned keys compare without regard to letter case, so "Trip" finds the route now
    // spelled "TRIP".
    EXPECT_EQ(1u, db.GetRoutesOfWaypoint(Key(L"A")).count(RouteId_t(L"Trip", false)));
    // The old and the new key must be two separate objects, because the new one may be rewritten
    // during the call. Equal values in two objects, as above, are accepted.
    EXPECT_THROW(db.ChangeRouteKey(same, same), glo::Assert_t);
}

TEST_F(Database, AThrowingListenerCannotCostTheJournalAChange) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
    const RouteId_t trip = Insert(L"Trip", {Key(L"A"), Key(L"B")});
    db.InsertTrack(wdb::TrackId_t(L"T"), wdb::Track_t());
    Reset();

    // Overrides just the three erasure operations, so the transaction start passes quietly and the
    // exception comes after the record has been erased.
    class Thrower_t : public wdb::Listener_t {
    public:
        void WaypointErased(const wdb::WaypointId_t&) override { throw std::runtime_error("listener"); }
        void RouteErased(const RouteId_t&) override { throw std::runtime_error("listener"); }
        void TrackErased(const wdb::TrackId_t&) override { throw std::runtime_error("listener"); }
    } thrower;
    db.GetBroadcaster().AddListener(thrower);
    EXPECT_THROW(db.EraseRoute(trip), std::runtime_error);
    // This reaches the listener only because Trip is gone from the index as well: had the throw
    // above interrupted that work, the waypoint would count as used and the call would return 0.
    EXPECT_THROW(db.EraseWaypoint(Key(L"A")), std::runtime_error);
    EXPECT_THROW(db.EraseTrack(wdb::TrackId_t(L"T")), std::runtime_error);
    db.GetBroadcaster().RemoveListener(thrower);

    EXPECT_FALSE(db.HasRoute(L"Trip"));
    EXPECT_FALSE(db.HasWaypoint(L"A"));
    EXPECT_FALSE(db.HasTrack(L"T"));
    // All three erasures are recorded under one Start, so each entry was written before the
    // listener had a chance to throw.
    EXPECT_EQ((Lines_t{"Start", "RteErase Trip", "WptErase A", "TrkErase T"}), journal.lines);
}

TEST_F(Database, ClearsAreNotJournalled) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
    Insert(L"Trip", {Key(L"A"), Key(L"B")});
    db.InsertTrack(wdb::TrackId_t(L"T"), wdb::Track_t());
    wdb::WaypointId_t named;
    // Moves the name counter from 1 to 2, so that the reset by ClearWaypoints can be seen further
    // down.
    db.CreateWaypointName(named);
    EXPECT_EQ(2, db.GetNameCounter());
    Reset();

    db.ClearTracks();
    db.ClearWaypoints();
    EXPECT_EQ(Lines_t{"Start"}, journal.lines);  // the opening marker, no action
    // Clearing the waypoints takes the routes first, since no route may refer to a waypoint that
    // is gone.
    EXPECT_EQ((Lines_t{"TracksCleared", "RoutesCleared", "WaypointsCleared"}), listener.Changes());
    EXPECT_TRUE(db.GetWaypoints().empty());
    EXPECT_TRUE(db.GetRoutes().empty());
    EXPECT_TRUE(db.GetRouteIndex().empty());
    EXPECT_EQ(1, db.GetNameCounter());
    EXPECT_EQ(wdb::ChangedWaypoints | wdb::ChangedRoutes | wdb::ChangedTracks, db.GetChangeBits());

    // Clearing what is empty does nothing (but the counter).
    Reset();
    db.ClearWaypoints();
    db.ClearRoutes();
    db.ClearTracks();
    // The recording would also hold a Started line if a transaction had been opened, so clearing
    // empty collections opens none.
    EXPECT_TRUE(listener.lines.empty());
}

TEST_F(Database, WaypointsOutsideRoutesAreErased) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B"), Key(L"C"), Key(L"D")});
    // Written with a small "b" to check that a route's reference protects the stored waypoint "B"
    // in whatever letter case it was made.
    Insert(L"Trip", {Key(L"b"), Key(L"D")});
    Reset();
    db.EraseWaypointsNotInRoutes();
    EXPECT_EQ((Lines_t{"Start", "WptErase A", "WptErase C"}), journal.lines);
    EXPECT_EQ(2u, db.GetWaypoints().size());
}

TEST_F(Database, CopiesCarryRecordsNotJournalOrListeners) {
    wdb::test::AddWaypoints(db, {Key(L"A"), Key(L"B")});
    Insert(L"Trip", {Key(L"A"), Key(L"B")});
    db.InsertTrack(wdb::TrackId_t(L"T"), wdb::Track_t());
    wdb::WaypointId_t named;
    // Raises the original's counter to 2; the copy must nevertheless start again at 1.
    db.CreateWaypointName(named);

    Database_t copy(db);
    EXPECT_EQ(nullptr, copy.GetJournal());
    EXPECT_EQ(0u, copy.GetBroadcaster().GetListenerCount());
    // The original has a transaction open at this point with bits set. The copy takes over the
    // records but not the pending changes.
    EXPECT_EQ(0u, copy.GetChangeBits());
    EXPECT_EQ(1, copy.GetNameCounter());
    EXPECT_EQ(L"WPT", copy.GetNamePrefix());
    EXPECT_EQ(10u, copy.GetMaxNameLength());
    EXPECT_EQ(2u, copy.GetWaypoints().size());
    EXPECT_EQ(1u, copy.GetTracks().size());
    EXPECT_EQ(2u, copy.GetRouteIndex().size());
    EXPECT_EQ(0u, copy.EraseWaypoint(Key(L"A")));  // the copy's index knows the route
    // The copy's index lists the copy's own records: the original's going
    // leaves it whole.
    db.ClearWaypoints();
    // A rename walks from the waypoint through the index to its routes. Index pointers still aimed
    // at the original's records would dangle after the clear above, so the copy has to build its
    // own.
    copy.ChangeWaypointKey(Key(L"B"), Key(L"Bay"));
    EXPECT_EQ(1u, copy.GetRoutesOfWaypoint(Key(L"BAY")).count(RouteId_t(L"Trip", false)));
    EXPECT_EQ(0u, copy.EraseWaypoint(Key(L"bay")));

    glo::SmartPtr_t<Database_t> shared(new Database_t(L"", 5));
    glo::SmartPtr_t<Database_t> other = shared;
    // The count is kept in the database object itself, and the two pointers share it.
    EXPECT_EQ(2, shared->GetRefCount());
}

TEST(DatabaseNames, CreateWaypointNameCountsOnFromFreeNames) {
    Database_t plain(L"", 10);
    wdb::WaypointId_t key(L"x", wdb::WaypointType_t::Ndb, L"DE", 1, 2, {3}, 4, 5);
    plain.CreateWaypointName(key);
    // The number is filled with zeros to three digits, which together with an empty prefix gives
    // "001".
    EXPECT_EQ(L"001", key.GetName());
    EXPECT_EQ(wdb::WaypointType_t::Ndb, key.GetType());  // only the name changes
    EXPECT_EQ(2, plain.GetNameCounter());

    // Used names are skipped; the counter ends one past the name made.
    wdb::test::AddWaypoints(plain, {Key(L"002"), Key(L"003")});
    // The counter stands at 2; 002 and 003 are taken, so 004 is used and the counter moves on to
    // 5.
    plain.CreateWaypointName(key);
    EXPECT_EQ(L"004", key.GetName());
    EXPECT_EQ(5, plain.GetNameCounter());

    Database_t counted(L"", 10);
    // Uses up all the three-digit names. Three digits are a minimum width, so the next name grows
    // to "1000".
    for (int i = 1; i <= 999; ++i) {
        wdb::WaypointId_t next;
        counted.CreateWaypointName(next);
        counted.InsertWaypoint(next, wdb::test::MakeWaypoint());
    }
    counted.CreateWaypointName(key);
    EXPECT_EQ(L"1000", key.GetName());

    // The prefix is cut to the maximum length less three, in mixed case.
    Database_t prefixed(L"WAYPOINT", 6);
    prefixed.CreateWaypointName(key);
    // A maximum of 6 less three digits leaves three characters of the prefix: "WAY", written as
    // "Way".
    EXPECT_EQ(L"Way001", key.GetName());
    Database_t blanks(L"A B  ", 10);
    blanks.CreateWaypointName(key);
    // Seven characters are available and the prefix has five, so nothing is cut and the blanks at
    // its end are kept.
    EXPECT_EQ(L"A B  001", key.GetName());
}

TEST(DatabaseQueries, BoundsProximityAndRoutesOfAWaypoint) {
    Database_t db(L"", 10);
    EXPECT_TRUE(db.GetBounds().IsEmpty());
    EXPECT_TRUE(db.HasNoProximityWaypoints());

    db.InsertWaypoint(Key(L"A"), MakeWaypoint(500, -700));
    // With one waypoint the box has no extent: north equals south and east equals west, yet it
    // doesn't count as empty.
    const geo::Box_t single = db.GetBounds();
    ASSERT_FALSE(single.IsEmpty());
    EXPECT_EQ(500, single.GetNorth());
    EXPECT_EQ(500, single.GetSouth());
    EXPECT_EQ(-700, single.GetEast());
    EXPECT_EQ(-700, single.GetWest());

    wdb::Waypoint_t near = MakeWaypoint(900, 100);
    near.SetProximityDistance(25.0);
    db.InsertWaypoint(Key(L"B"), near);
    EXPECT_FALSE(db.HasNoProximityWaypoints());
    EXPECT_EQ(900, db.GetBounds().GetNorth());

    wdb::Track_t track;
    // South of both waypoints, so the southern edge moves to -300: tracks count towards the bounds
    // too. The second point, at -200, lies inside and changes nothing.
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(-300, 50)));
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(-200, 60)));
    db.InsertTrack(wdb::TrackId_t(L"T"), track);
    EXPECT_EQ(-300, db.GetBounds().GetSouth());

    RouteId_t trip(L"Trip", false);
    db.InsertRoute(trip, MakeRoute({Key(L"A"), Key(L"B")}));
    EXPECT_EQ(1u, db.GetRoutesOfWaypoint(Key(L"b")).size());
    EXPECT_TRUE(db.GetRoutesOfWaypoint(Key(L"Z")).empty());
}

TEST(DatabaseNames, UniqueKeysAmongThisDatabasesRecords) {
    Database_t db(L"", 6);
    db.InsertWaypoint(Key(L"Lake"), MakeWaypoint(1, 1));
    db.InsertTrack(wdb::TrackId_t(L"Log"), wdb::Track_t());
    wdb::WaypointId_t waypoint = Key(L"LAKE");
    db.MakeUniqueWaypointId(waypoint);
    // Waypoint names take the number directly, without a blank, and the result "Lake1" comes in
    // mixed case although the request was "LAKE".
    EXPECT_EQ(L"Lake1", waypoint.GetName());
    wdb::TrackId_t track(L"log");
    db.MakeUniqueTrackId(track);
    // Tracks get a blank and three digits and keep the requested spelling. With seven characters
    // the name is longer than this database's limit of 6, which therefore doesn't bind track
    // names.
    EXPECT_EQ(L"log 001", track.GetName());
    // Blanks at the end are cut before the name is compared, so this clashes with Log. "001" is
    // free again because MakeUniqueTrackId changed only the key and stored nothing.
    EXPECT_EQ(L"Log 001", db.CreateTrackId(L"Log   ").GetName());
    EXPECT_EQ(L"New", db.CreateTrackId(L"New ").GetName());
    wdb::test::AddWaypoints(db, {Key(L"A")});
    RouteId_t trip(L"Trip", false);
    db.InsertRoute(trip, MakeRoute({Key(L"A")}));
    RouteId_t other(L"TRIP", true);
    db.MakeUniqueRouteId(other);
    // Routes get a blank and a plain number, not padded, and the automatic flag survives the
    // change of name.
    EXPECT_EQ(L"TRIP 1", other.GetName());
    EXPECT_TRUE(other.IsAutoName());
}
