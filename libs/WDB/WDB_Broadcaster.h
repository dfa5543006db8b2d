#pragma once
// The database's change announcements: listeners implement Listener_t, the
// broadcaster calls them one after the other in address order. A
// notification that starts while another runs is refused (glo::Assert_t);
// listeners added or removed during a notification take effect when it ends.
// The broadcaster does not own its listeners; a listener must be removed
// before it is destroyed.

#include "WDB_Key.h"

#include <cstdint>
#include <set>

namespace wdb {

class Route_t;
class Track_t;
class Waypoint_t;

// A volume description: its name and whether the name is made from the maps.
struct Volume_t {
    std::wstring name;
    bool autoName = true;

    friend bool operator==(const Volume_t&, const Volume_t&) = default;
};

// Every operation does nothing unless overridden.
class Listener_t {
public:
    virtual ~Listener_t() = default;

    virtual void MapInserted(const Map_t& map);
    virtual void MapErased(const Map_t& map);
    virtual void MapsCleared();
    virtual void Route0Cleared();
    virtual void Route0Erased();
    virtual void Route0Inserted(const Route0Entry_t& entry);
    // Nothing sends the unnamed operations but the reserved notification.
    virtual void Reserved7(const std::uint32_t& value);
    virtual void RouteKeyChanged(const RouteId_t& oldKey, const RouteId_t& newKey);
    virtual void RoutesCleared();
    virtual void RouteErased(const RouteId_t& key);
    virtual void RouteInserted(const RouteId_t& key, const Route_t& route);
    virtual void RouteUpdated(const RouteId_t& key, const Route_t& route);
    virtual void Reserved13();
    virtual void Reserved14();
    virtual void TracksCleared();
    virtual void TrackErased(const TrackId_t& key);
    virtual void TrackInserted(const TrackId_t& key, const Track_t& track);
    virtual void Reserved18();
    virtual void Reserved19();
    virtual void WaypointKeyChanged(const WaypointId_t& oldKey, const WaypointId_t& newKey);
    virtual void WaypointsCleared();
    virtual void WaypointErased(const WaypointId_t& key);
    virtual void WaypointInserted(const WaypointId_t& key, const Waypoint_t& waypoint);
    virtual void WaypointUpdated(const WaypointId_t& key, const Waypoint_t& waypoint);
    virtual void VolumeNameRefreshed();
    virtual void VolumeUpdated(const Volume_t& volume);
    virtual void TransactionStarted();
    // The bits are the database's own word, cleared when this returns.
    virtual void TransactionCompleted(const std::uint32_t& changeBits);
};

class Broadcaster_t {
public:
    Broadcaster_t() = default;
    Broadcaster_t(const Broadcaster_t&) = delete;
    Broadcaster_t& operator=(const Broadcaster_t&) = delete;
    virtual ~Broadcaster_t() = default;

    virtual void NotifyMapInserted(const Map_t& map);
    virtual void NotifyMapErased(const Map_t& map);
    virtual void NotifyMapsCleared();
    virtual void NotifyReserved7(const std::uint32_t& value);

    void NotifyRoute0Cleared();
    void NotifyRoute0Erased();
    void NotifyRoute0Inserted(const Route0Entry_t& entry);
    void NotifyRouteKeyChanged(const RouteId_t& oldKey, const RouteId_t& newKey);
    void NotifyRoutesCleared();
    void NotifyRouteErased(const RouteId_t& key);
    void NotifyRouteInserted(const RouteId_t& key, const Route_t& route);
    void NotifyRouteUpdated(const RouteId_t& key, const Route_t& route);
    void NotifyTracksCleared();
    void NotifyTrackErased(const TrackId_t& key);
    void NotifyTrackInserted(const TrackId_t& key, const Track_t& track);
    void NotifyWaypointKeyChanged(const WaypointId_t& oldKey, const WaypointId_t& newKey);
    void NotifyWaypointsCleared();
    void NotifyWaypointErased(const WaypointId_t& key);
    void NotifyWaypointInserted(const WaypointId_t& key, const Waypoint_t& waypoint);
    void NotifyWaypointUpdated(const WaypointId_t& key, const Waypoint_t& waypoint);
    void NotifyVolumeNameRefreshed();
    void NotifyVolumeUpdated(const Volume_t& volume);
    void NotifyTransactionStarted();
    void NotifyTransactionCompleted(const std::uint32_t& changeBits);

    // Directly while idle; during a notification when it ends.
    void AddListener(Listener_t& listener);
    void RemoveListener(Listener_t& listener);

    bool IsBroadcasting() const { return m_broadcasting; }
    std::size_t GetListenerCount() const { return m_listeners.size(); }

private:
    template <typename... Parameters, typename... Arguments>
    void Broadcast(void (Listener_t::*operation)(Parameters...), const Arguments&... arguments);
    void Begin();
    void End();

    bool m_broadcasting = false;
    std::set<Listener_t*> m_listeners;
    std::set<Listener_t*> m_pendingAdditions;
    std::set<Listener_t*> m_pendingRemovals;
};

}  // namespace wdb
