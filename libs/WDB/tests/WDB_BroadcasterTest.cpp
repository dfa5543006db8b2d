// The change broadcaster: each notification reaches its listener operation,
// listeners come and go during a broadcast through the pending sets, and a
// notification inside a notification is refused.
#include "WDB_Broadcaster.h"
#include "WDB_Database.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using wdb::Broadcaster_t;

// Writes down the name of every operation called.
class NamingListener_t : public wdb::Listener_t {
public:
    // The overrides drop their arguments and append a fixed string, so comparing the list with one
    // expected name catches a notification that reaches the wrong operation, reaches none, or
    // arrives twice.
    void MapInserted(const wdb::Map_t&) override { names.push_back("MapInserted"); }
    void MapErased(const wdb::Map_t&) override { names.push_back("MapErased"); }
    void MapsCleared() override { names.push_back("MapsCleared"); }
    void Route0Cleared() override { names.push_back("Route0Cleared"); }
    void Route0Erased() override { names.push_back("Route0Erased"); }
    void Route0Inserted(const wdb::Route0Entry_t&) override { names.push_back("Route0Inserted"); }
    void Reserved7(const std::uint32_t&) override { names.push_back("Reserved7"); }
    void RouteKeyChanged(const wdb::RouteId_t&, const wdb::RouteId_t&) override { names.push_back("RouteKeyChanged"); }
    void RoutesCleared() override { names.push_back("RoutesCleared"); }
    void RouteErased(const wdb::RouteId_t&) override { names.push_back("RouteErased"); }
    void RouteInserted(const wdb::RouteId_t&, const wdb::Route_t&) override { names.push_back("RouteInserted"); }
    void RouteUpdated(const wdb::RouteId_t&, const wdb::Route_t&) override { names.push_back("RouteUpdated"); }
    void TracksCleared() override { names.push_back("TracksCleared"); }
    void TrackErased(const wdb::TrackId_t&) override { names.push_back("TrackErased"); }
    void TrackInserted(const wdb::TrackId_t&, const wdb::Track_t&) override { names.push_back("TrackInserted"); }
    void WaypointKeyChanged(const wdb::WaypointId_t&, const wdb::WaypointId_t&) override {
        names.push_back("WaypointKeyChanged");
    }
    void WaypointsCleared() override { names.push_back("WaypointsCleared"); }
    void WaypointErased(const wdb::WaypointId_t&) override { names.push_back("WaypointErased"); }
    void WaypointInserted(const wdb::WaypointId_t&, const wdb::Waypoint_t&) override {
        names.push_back("WaypointInserted");
    }
    void WaypointUpdated(const wdb::WaypointId_t&, const wdb::Waypoint_t&) override {
        names.push_back("WaypointUpdated");
    }
    void VolumeNameRefreshed() override { names.push_back("VolumeNameRefreshed"); }
    void VolumeUpdated(const wdb::Volume_t&) override { names.push_back("VolumeUpdated"); }
    void TransactionStarted() override { names.push_back("TransactionStarted"); }
    void TransactionCompleted(const std::uint32_t&) override { names.push_back("TransactionCompleted"); }

    // Grows in call order and isn't emptied by the listener itself; a test that wants one
    // notification's effect must clear it first.
    std::vector<std::string> names;
};

// Runs an action on every notification.
class ActingListener_t : public wdb::Listener_t {
public:
    // The action is kept for the listener's whole life. The tests pass lambdas that capture locals
    // by reference, so those locals must still exist whenever a broadcast runs.
    explicit ActingListener_t(std::function<void()> action) : m_action(std::move(action)) {}
    // The other operations are inherited from Listener_t, so an action runs on
    // NotifyTransactionStarted alone; the tests use that notification to get code executed in the
    // middle of a broadcast.
    void TransactionStarted() override {
        // Counted before the action runs, so a call whose action throws is still counted. The test
        // of the throwing listener relies on this when it expects 1 for the listener that threw.
        ++calls;
        m_action();
    }
    int calls = 0;

private:
    std::function<void()> m_action;
};

}  // namespace

TEST(Broadcaster, EachNotificationCallsItsOperation) {
    Broadcaster_t broadcaster;
    NamingListener_t listener;
    broadcaster.AddListener(listener);
    const wdb::Map_t map;
    const wdb::RouteId_t route;
    const wdb::TrackId_t track(L"T");
    const wdb::WaypointId_t waypoint(L"W");
    const wdb::Route_t routeRecord;
    const wdb::Track_t trackRecord;
    const wdb::Waypoint_t waypointRecord = wdb::test::MakeWaypoint();
    const std::uint32_t bits = 3;
    // Pairs the expected operation name with a call that should cause it. The lambdas capture the
    // broadcaster and the records by reference, so the same table can be run twice, first with the
    // listener registered and then without it.
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"MapInserted", [&] { broadcaster.NotifyMapInserted(map); }},
        {"MapErased", [&] { broadcaster.NotifyMapErased(map); }},
        {"MapsCleared", [&] { broadcaster.NotifyMapsCleared(); }},
        {"Route0Cleared", [&] { broadcaster.NotifyRoute0Cleared(); }},
        {"Route0Erased", [&] { broadcaster.NotifyRoute0Erased(); }},
        {"Route0Inserted", [&] { broadcaster.NotifyRoute0Inserted(wdb::Route0Entry_t()); }},
        {"Reserved7", [&] { broadcaster.NotifyReserved7(bits); }},
        {"RouteKeyChanged", [&] { broadcaster.NotifyRouteKeyChanged(route, route); }},
        {"RoutesCleared", [&] { broadcaster.NotifyRoutesCleared(); }},
        {"RouteErased", [&] { broadcaster.NotifyRouteErased(route); }},
        {"RouteInserted", [&] { broadcaster.NotifyRouteInserted(route, routeRecord); }},
        {"RouteUpdated", [&] { broadcaster.NotifyRouteUpdated(route, routeRecord); }},
        {"TracksCleared", [&] { broadcaster.NotifyTracksCleared(); }},
        {"TrackErased", [&] { broadcaster.NotifyTrackErased(track); }},
        {"TrackInserted", [&] { broadcaster.NotifyTrackInserted(track, trackRecord); }},
        {"WaypointKeyChanged", [&] { broadcaster.NotifyWaypointKeyChanged(waypoint, waypoint); }},
        {"WaypointsCleared", [&] { broadcaster.NotifyWaypointsCleared(); }},
        {"WaypointErased", [&] { broadcaster.NotifyWaypointErased(waypoint); }},
        {"WaypointInserted", [&] { broadcaster.NotifyWaypointInserted(waypoint, waypointRecord); }},
        {"WaypointUpdated", [&] { broadcaster.NotifyWaypointUpdated(waypoint, waypointRecord); }},
        {"VolumeNameRefreshed", [&] { broadcaster.NotifyVolumeNameRefreshed(); }},
        {"VolumeUpdated", [&] { broadcaster.NotifyVolumeUpdated(wdb::Volume_t()); }},
        {"TransactionStarted", [&] { broadcaster.NotifyTransactionStarted(); }},
        {"TransactionCompleted", [&] { broadcaster.NotifyTransactionCompleted(bits); }},
    };
    for (const auto& [name, notify] : cases) {
        // Without this the names of earlier cases would pile up and the comparison with a
        // one-element list would fail from the second case on.
        listener.names.clear();
        notify();
        EXPECT_EQ(std::vector<std::string>{name}, listener.names);
    }
    // Without listeners nothing happens.
    broadcaster.RemoveListener(listener);
    for (const auto& [name, notify] : cases) {
        notify();
    }
    // The list still holds the single name left by the last case of the first loop. Any
    // notification delivered after the removal would have made it longer.
    EXPECT_EQ(1u, listener.names.size());
}

TEST(Broadcaster, ListenersLeavingAndJoiningDuringABroadcast) {
    Broadcaster_t broadcaster;
    NamingListener_t late;
    // The leaver's action has to name the leaver, which doesn't exist yet while its constructor
    // argument is built. The lambda captures this pointer by reference, so it sees the address
    // assigned below, before the first broadcast.
    ActingListener_t* self = nullptr;
    ActingListener_t leaver([&] { broadcaster.RemoveListener(*self); });
    self = &leaver;
    ActingListener_t joiner([&] { broadcaster.AddListener(late); });
    broadcaster.AddListener(leaver);
    broadcaster.AddListener(joiner);

    broadcaster.NotifyTransactionStarted();
    // The leaver took itself out while its own call was running, and the joiner was still reached:
    // a removal must not upset the walk over the listeners, whichever of the two is called first.
    EXPECT_EQ(1, leaver.calls);
    EXPECT_EQ(1, joiner.calls);
    EXPECT_TRUE(late.names.empty());  // added during this one

    broadcaster.NotifyTransactionStarted();
    // The removal has taken effect by the second broadcast, so the count stays at 1.
    EXPECT_EQ(1, leaver.calls);
    EXPECT_EQ(2, joiner.calls);
    // One entry, although the joiner adds this listener again during the second broadcast: a
    // repeated addition doesn't lead to a second call.
    EXPECT_EQ(std::vector<std::string>{"TransactionStarted"}, late.names);
    // The joiner and the late listener remain. Two registrations of the late one still count once,
    // and the leaver is gone.
    EXPECT_EQ(2u, broadcaster.GetListenerCount());

    // Added and removed within one broadcast: not a listener afterwards.
    NamingListener_t brief;
    ActingListener_t both([&] {
        broadcaster.AddListener(brief);
        broadcaster.RemoveListener(brief);
    });
    Broadcaster_t other;
    other.AddListener(both);
    other.NotifyTransactionStarted();
    // Just the acting listener is left; the removal cancels the addition made moments earlier in
    // the same call.
    EXPECT_EQ(1u, other.GetListenerCount());
}

TEST(Broadcaster, ReentryIsRefusedAndLeavesTheBroadcasterIdle) {
    Broadcaster_t broadcaster;
    ActingListener_t reentrant([&] { broadcaster.NotifyTracksCleared(); });
    broadcaster.AddListener(reentrant);
    // The inner notification asserts because the outer one is still running. The exception then
    // passes through the listener's action and comes out of the outer call, which is where the
    // test catches it.
    EXPECT_THROW(broadcaster.NotifyTransactionStarted(), glo::Assert_t);
    // The broadcasting state must be reset on the way out of an exception too; if it stayed set,
    // later notifications would be refused as nested ones.
    EXPECT_FALSE(broadcaster.IsBroadcasting());

    // A database changed from inside a notification: the inner change is made
    // and its notification refused.
    wdb::Database_t database(L"", 10);
    // The check for the name limits the nested insertion to the time when Inner is not yet stored,
    // so the action doesn't insert again on every transaction start.
    ActingListener_t changer([&] {
        if (!database.HasWaypoint(L"Inner")) {
            database.InsertWaypoint(wdb::WaypointId_t(L"Inner"), wdb::test::MakeWaypoint());
        }
    });
    database.GetBroadcaster().AddListener(changer);
    // Inserting Outer announces the start of a transaction, the listener inserts Inner from there,
    // and the refusal of that second announcement surfaces from the outer insertion.
    EXPECT_THROW(database.InsertWaypoint(wdb::WaypointId_t(L"Outer"), wdb::test::MakeWaypoint()), glo::Assert_t);
    EXPECT_FALSE(database.GetBroadcaster().IsBroadcasting());
    database.GetBroadcaster().RemoveListener(changer);
    // Shows that the database and its broadcaster work normally again after the refused
    // notification.
    EXPECT_NO_THROW(database.InsertWaypoint(wdb::WaypointId_t(L"Later"), wdb::test::MakeWaypoint()));
}

TEST(Broadcaster, AThrowingListenerStopsTheWalkAndIsRethrown) {
    Broadcaster_t broadcaster;
    // Listeners are called in address order: the first of the array first.
    ActingListener_t listeners[3] = {ActingListener_t([] {}), ActingListener_t([] { throw std::runtime_error("x"); }),
                                     ActingListener_t([] {})};
    for (ActingListener_t& listener : listeners) {
        broadcaster.AddListener(listener);
    }
    // The listener's own exception type reaches the caller, not a wrapper or an assertion.
    EXPECT_THROW(broadcaster.NotifyTransactionStarted(), std::runtime_error);
    EXPECT_EQ(1, listeners[0].calls);
    EXPECT_EQ(1, listeners[1].calls);
    // The walk ended at the second listener, so the third was not told about the transaction.
    EXPECT_EQ(0, listeners[2].calls);
    EXPECT_FALSE(broadcaster.IsBroadcasting());

    // Pending additions still take effect when a listener throws.
    Broadcaster_t second;
    NamingListener_t added;
    // The addition comes before the throw, so at the moment the broadcast is abandoned the new
    // listener is still waiting in the pending set.
    ActingListener_t throwing([&] {
        second.AddListener(added);
        throw std::runtime_error("y");
    });
    second.AddListener(throwing);
    EXPECT_THROW(second.NotifyTransactionStarted(), std::runtime_error);
    // The throwing listener plus the added one: pending changes are applied on the exception path
    // as well as after a complete walk.
    EXPECT_EQ(2u, second.GetListenerCount());
}
