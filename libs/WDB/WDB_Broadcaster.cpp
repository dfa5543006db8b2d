/*
 * Delivers each database change to all registered listeners through one template, Broadcast, which
 * the Notify functions call with the matching Listener_t operation. Begin and End bracket a
 * delivery: while the flag is set, the listener set stays fixed and additions and removals are
 * collected in two pending sets, which End then applies. The empty Listener_t operations let a
 * listener override only what it wants to hear.
 */
#include "WDB_Broadcaster.h"

#include "GLO_Exception.h"

namespace wdb {

void Listener_t::MapInserted(const Map_t&) {}
void Listener_t::MapErased(const Map_t&) {}
void Listener_t::MapsCleared() {}
void Listener_t::Route0Cleared() {}
void Listener_t::Route0Erased() {}
void Listener_t::Route0Inserted(const Route0Entry_t&) {}
void Listener_t::Reserved7(const std::uint32_t&) {}
void Listener_t::RouteKeyChanged(const RouteId_t&, const RouteId_t&) {}
void Listener_t::RoutesCleared() {}
void Listener_t::RouteErased(const RouteId_t&) {}
void Listener_t::RouteInserted(const RouteId_t&, const Route_t&) {}
void Listener_t::RouteUpdated(const RouteId_t&, const Route_t&) {}
void Listener_t::Reserved13() {}
void Listener_t::Reserved14() {}
void Listener_t::TracksCleared() {}
void Listener_t::TrackErased(const TrackId_t&) {}
void Listener_t::TrackInserted(const TrackId_t&, const Track_t&) {}
void Listener_t::Reserved18() {}
void Listener_t::Reserved19() {}
void Listener_t::WaypointKeyChanged(const WaypointId_t&, const WaypointId_t&) {}
void Listener_t::WaypointsCleared() {}
void Listener_t::WaypointErased(const WaypointId_t&) {}
void Listener_t::WaypointInserted(const WaypointId_t&, const Waypoint_t&) {}
void Listener_t::WaypointUpdated(const WaypointId_t&, const Waypoint_t&) {}
void Listener_t::VolumeNameRefreshed() {}
void Listener_t::VolumeUpdated(const Volume_t&) {}
void Listener_t::TransactionStarted() {}
void Listener_t::TransactionCompleted(const std::uint32_t&) {}

void Broadcaster_t::Begin() {
    // Checked before anything is touched, so a refused nested notification leaves the running
    // one's flag and pending sets as they were.
    GLO_ASSERT(!m_broadcasting);
    m_broadcasting = true;
    m_pendingAdditions.clear();
    m_pendingRemovals.clear();
}

void Broadcaster_t::End() {
    m_broadcasting = false;
    // Additions go in before removals come out, so a listener that was both added and removed
    // during one notification ends up removed, whichever came first.
    m_listeners.insert(m_pendingAdditions.begin(), m_pendingAdditions.end());
    for (Listener_t* removed : m_pendingRemovals) {
        m_listeners.erase(removed);
    }
    m_pendingAdditions.clear();
    m_pendingRemovals.clear();
}

// The two parameter packs are deduced apart: the operation's parameters are const references,
// while the arguments are deduced as plain types. One shared pack would get two conflicting
// deductions.
template <typename... Parameters, typename... Arguments>
void Broadcaster_t::Broadcast(void (Listener_t::*operation)(Parameters...), const Arguments&... arguments) {
    // Stays outside the try block: if Begin refuses a nested call, End must not run, as it would
    // clear the flag of the notification still in progress.
    Begin();
    try {
        // The set is not changed during the loop, which keeps the iterator valid. A listener
        // removed meanwhile is still in the set and may yet be called, so it must live until the
        // notification ends.
        for (Listener_t* listener : m_listeners) {
            (listener->*operation)(arguments...);
        }
    } catch (...) {
        // A throwing listener ends the delivery, and those after it are not called. End still
        // runs, or the flag would stay set and later notifications would be refused.
        End();
        throw;
    }
    End();
}

void Broadcaster_t::AddListener(Listener_t& listener) {
    if (m_broadcasting) {
        m_pendingAdditions.insert(&listener);
    } else {
        m_listeners.insert(&listener);
    }
}

void Broadcaster_t::RemoveListener(Listener_t& listener) {
    if (m_broadcasting) {
        m_pendingRemovals.insert(&listener);
    } else {
        // Erasing by address does nothing if the listener is not registered.
        m_listeners.erase(&listener);
    }
}

void Broadcaster_t::NotifyMapInserted(const Map_t& map) { Broadcast(&Listener_t::MapInserted, map); }
void Broadcaster_t::NotifyMapErased(const Map_t& map) { Broadcast(&Listener_t::MapErased, map); }
void Broadcaster_t::NotifyMapsCleared() { Broadcast(&Listener_t::MapsCleared); }
void Broadcaster_t::NotifyReserved7(const std::uint32_t& value) { Broadcast(&Listener_t::Reserved7, value); }
void Broadcaster_t::NotifyRoute0Cleared() { Broadcast(&Listener_t::Route0Cleared); }
void Broadcaster_t::NotifyRoute0Erased() { Broadcast(&Listener_t::Route0Erased); }
void Broadcaster_t::NotifyRoute0Inserted(const Route0Entry_t& entry) { Broadcast(&Listener_t::Route0Inserted, entry); }
void Broadcaster_t::NotifyRouteKeyChanged(const RouteId_t& oldKey, const RouteId_t& newKey) {
    Broadcast(&Listener_t::RouteKeyChanged, oldKey, newKey);
}
void Broadcaster_t::NotifyRoutesCleared() { Broadcast(&Listener_t::RoutesCleared); }
void Broadcaster_t::NotifyRouteErased(const RouteId_t& key) { Broadcast(&Listener_t::RouteErased, key); }
void Broadcaster_t::NotifyRouteInserted(const RouteId_t& key, const Route_t& route) {
    Broadcast(&Listener_t::RouteInserted, key, route);
}
void Broadcaster_t::NotifyRouteUpdated(const RouteId_t& key, const Route_t& route) {
    Broadcast(&Listener_t::RouteUpdated, key, route);
}
void Broadcaster_t::NotifyTracksCleared() { Broadcast(&Listener_t::TracksCleared); }
void Broadcaster_t::NotifyTrackErased(const TrackId_t& key) { Broadcast(&Listener_t::TrackErased, key); }
void Broadcaster_t::NotifyTrackInserted(const TrackId_t& key, const Track_t& track) {
    Broadcast(&Listener_t::TrackInserted, key, track);
}
void Broadcaster_t::NotifyWaypointKeyChanged(const WaypointId_t& oldKey, const WaypointId_t& newKey) {
    Broadcast(&Listener_t::WaypointKeyChanged, oldKey, newKey);
}
void Broadcaster_t::NotifyWaypointsCleared() { Broadcast(&Listener_t::WaypointsCleared); }
void Broadcaster_t::NotifyWaypointErased(const WaypointId_t& key) { Broadcast(&Listener_t::WaypointErased, key); }
void Broadcaster_t::NotifyWaypointInserted(const WaypointId_t& key, const Waypoint_t& waypoint) {
    Broadcast(&Listener_t::WaypointInserted, key, waypoint);
}
void Broadcaster_t::NotifyWaypointUpdated(const WaypointId_t& key, const Waypoint_t& waypoint) {
    Broadcast(&Listener_t::WaypointUpdated, key, waypoint);
}
void Broadcaster_t::NotifyVolumeNameRefreshed() { Broadcast(&Listener_t::VolumeNameRefreshed); }
void Broadcaster_t::NotifyVolumeUpdated(const Volume_t& volume) { Broadcast(&Listener_t::VolumeUpdated, volume); }
void Broadcaster_t::NotifyTransactionStarted() { Broadcast(&Listener_t::TransactionStarted); }
// The word goes through by reference, not as a copy, so listeners read the caller's variable
// itself while the call lasts.
void Broadcaster_t::NotifyTransactionCompleted(const std::uint32_t& changeBits) {
    Broadcast(&Listener_t::TransactionCompleted, changeBits);
}

}  // namespace wdb
