#pragma once
// The user-data database (waypoints, routes, tracks, maps) that device
// transfers, files and imports read and fill. Databases are shared through
// glo::SmartPtr_t.
//
// Records are kept by name, letter case ignored: at most one waypoint, route
// and track of a name. Every change runs in one order: the checks (each
// failure is raised before anything changes), StartTransaction, the change
// bit, the change itself with its journal entry, the listeners' notification.
// A caller ends a batch with CompleteTransaction, which reports the bits
// gathered since the last one. Clearing is never journalled. The loading
// operations of the record file reader insert directly: no transaction, no
// journal, no notification, only the change bits.

#include "GEO_Box.h"
#include "GLO_Exception.h"
#include "GLO_SmartPtr.h"
#include "JNL_Journal.h"
#include "WDB_Broadcaster.h"
#include "WDB_Key.h"
#include "WDB_RecordStream.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace wdb {

namespace impl {
struct NamingHints_t;
}

enum ChangeBits_t : std::uint32_t {
    ChangedWaypoints = 0x01,
    ChangedRoutes = 0x02,
    ChangedTracks = 0x04,
    ChangedRoute0 = 0x08,
    ChangedMaps = 0x10,
    ChangedVolume = 0x20,
};

// The failures of the database name the key: its description and a fixed text.
class KeyExists_t : public glo::Exception_t {
public:
    KeyExists_t(const Key_t& key, const char* file, unsigned line);
};

class KeyNotFound_t : public glo::Exception_t {
public:
    KeyNotFound_t(const Key_t& key, const char* file, unsigned line);
};

class InvalidRoute_t : public glo::Exception_t {
public:
    InvalidRoute_t(const Key_t& key, const char* file, unsigned line);
};

// A malformed record file or record; no message.
class BadStream_t : public glo::Exception_t {
public:
    BadStream_t(const char* file, unsigned line);
};

// The journal side (jrnl::Database_t) holds the attached journal, which the
// database does not own, and the journal whose newest transaction is being
// undone: while one is, routes inserted by the replay keep their names.
class Database_t : public jrnl::Database_t, public glo::RefCounter_t {
public:
    using Waypoints_t = std::map<WaypointId_t, Waypoint_t, WaypointNameLess_t>;
    using Routes_t = std::map<RouteId_t, Route_t, RouteNameLess_t>;
    using Tracks_t = std::map<TrackId_t, Track_t, TrackNameLess_t>;
    using RouteSet_t = std::set<RouteId_t, RouteNameLess_t>;
    // Stored keys by their names; a name looks one up.
    struct StoredKeyLess_t {
        using is_transparent = void;
        template <typename A_t, typename B_t>
        bool operator()(const A_t& a, const B_t& b) const {
            return KeyNameLess(NameOf(a), NameOf(b));
        }
        static const std::wstring& NameOf(const WaypointId_t* key) { return key->GetName(); }
        static const std::wstring& NameOf(const RouteId_t* key) { return key->GetName(); }
        static const std::wstring& NameOf(const WaypointId_t& key) { return key.GetName(); }
        static const std::wstring& NameOf(const std::wstring& name) { return name; }
    };
    // The stored keys of the routes using a waypoint name, by route name.
    // Most names are used by one route: that key is held in place, and a
    // list is made only for a second one.
    class IndexedRoutes_t {
    public:
        using Keys_t = std::span<const RouteId_t* const>;
        Keys_t Keys() const { return m_more ? Keys_t(*m_more) : Keys_t(&m_one, m_one != nullptr ? 1 : 0); }
        auto begin() const { return Keys().begin(); }
        auto end() const { return Keys().end(); }
        std::size_t size() const { return Keys().size(); }
        bool empty() const { return m_one == nullptr && !m_more; }
        // Once, in order.
        void Add(const RouteId_t* key);
        void Remove(const RouteId_t* key);

    private:
        // The one key, while there is no list.
        const RouteId_t* m_one = nullptr;
        // Every key, once there are two.
        std::unique_ptr<std::vector<const RouteId_t*>> m_more;
    };
    // For each waypoint name that route points use, the routes using it. The
    // keys are those the waypoints and routes are stored under (an entry
    // leaves the index before its waypoint or route goes), so a route point
    // costs the index no copy of a name.
    using RouteIndex_t = std::map<const WaypointId_t*, IndexedRoutes_t, StoredKeyLess_t>;
    using Route0List_t = std::vector<Route0Entry_t>;
    using Maps_t = std::set<Map_t, MapLess_t>;
    using Volumes_t = std::vector<Volume_t>;
    // Keyed by the full waypoint key order: the loading of a record file.
    using PendingWaypoints_t = std::map<WaypointId_t, Waypoint_t>;
    using KeyChanges_t = std::map<WaypointId_t, WaypointId_t>;

    // New waypoint names are the prefix and a counter, at most maxNameLength
    // characters long; the length must be above 2 (glo::Assert_t).
    Database_t(const std::wstring& namePrefix, std::uint32_t maxNameLength);
    // The records, the active route, maps, volume, prefix and length; no
    // journal, no listeners, no change bits, the name counter at 1.
    Database_t(const Database_t& other);
    Database_t& operator=(const Database_t&) = delete;
    ~Database_t() noexcept override;

    Broadcaster_t& GetBroadcaster() { return m_broadcaster; }

    void StartTransaction();
    void CompleteTransaction();
    std::uint32_t GetChangeBits() const { return m_changeBits; }

    // wdb::KeyExists_t when a waypoint of the name exists.
    Waypoints_t::const_iterator InsertWaypoint(const WaypointId_t& key, const Waypoint_t& waypoint);
    // The same, the waypoint moved in (left as it was when the key exists):
    // a record built for the database alone is not copied.
    Waypoints_t::const_iterator InsertWaypoint(const WaypointId_t& key, Waypoint_t&& waypoint);
    // The same, the hint being where the name would go (LowerBoundWaypoint):
    // a right one spares the search.
    Waypoints_t::const_iterator InsertWaypoint(Waypoints_t::const_iterator hint, const WaypointId_t& key,
                                               Waypoint_t&& waypoint);
    // wdb::KeyNotFound_t when none does; the stored key stays.
    Waypoints_t::const_iterator UpdateWaypoint(const WaypointId_t& key, const Waypoint_t& waypoint);
    // The same for the stored entry of the key's name, which the caller holds.
    Waypoints_t::const_iterator UpdateWaypoint(Waypoints_t::const_iterator stored, const WaypointId_t& key,
                                               const Waypoint_t& waypoint);
    // 0 when there is no such waypoint or a route uses its name.
    std::size_t EraseWaypoint(const WaypointId_t& key);
    // Renames the waypoint and the route points that use it; auto-named
    // routes that start or end there are renamed too.
    void ChangeWaypointKey(WaypointId_t oldKey, const WaypointId_t& newKey);

    // An auto-named key first receives the route's automatic name (the
    // caller's key changes). Raises wdb::KeyExists_t, wdb::InvalidRoute_t (no
    // points, or the first a skipped route item) and wdb::KeyNotFound_t (a
    // point's waypoint is missing).
    Routes_t::const_iterator InsertRoute(RouteId_t& key, const Route_t& route);
    // The same, the route moved in (left as it was when it is refused): the
    // points of a route built for the database alone are not copied.
    Routes_t::const_iterator InsertRoute(RouteId_t& key, Route_t&& route);
    // Also erases the route's waypoints of a class other than 0 that no
    // other route uses.
    std::size_t EraseRoute(const RouteId_t& key);
    // The new key receives the automatic name when it asks for one.
    // wdb::KeyNotFound_t without the old route, wdb::KeyExists_t when another
    // route holds the new name.
    void ChangeRouteKey(const RouteId_t& oldKey, RouteId_t& newKey);

    // wdb::KeyExists_t when a track of the name exists.
    Tracks_t::const_iterator InsertTrack(const TrackId_t& key, const Track_t& track);
    // The same, the track moved in (left as it was when the key exists).
    Tracks_t::const_iterator InsertTrack(const TrackId_t& key, Track_t&& track);
    std::size_t EraseTrack(const TrackId_t& key);

    void ClearWaypoints();
    // Also drops the active route (bit 0x08 and Route0Cleared when there was one).
    void ClearRoutes();
    void ClearTracks();
    void EraseWaypointsNotInRoutes();

    // ------------------------------------------ active route, maps and volume
    // wdb::KeyExists_t (naming the active route) when one is set,
    // wdb::KeyNotFound_t when no route has the entry's name.
    Route0List_t::const_iterator InsertRoute0(const Route0Entry_t& entry);
    // Journalled; nothing without an active route.
    void EraseRoute0();
    // Not journalled.
    void ClearRoute0();
    // wdb::KeyExists_t for a map of the same product and region; the volume
    // name follows the maps when it is automatic.
    Maps_t::const_iterator InsertMap(const Map_t& map);
    std::size_t EraseMap(const Map_t& map);
    // Not journalled (the volume's update inside it is).
    void ClearMaps();
    // Stores the description (it may be the stored one) and, when automatic,
    // rebuilds the name from the maps; a change is journalled and notified.
    Volumes_t::const_iterator UpdateVolume(const Volume_t& volume);
    // Makes the description automatic again with the name of the maps; not
    // journalled.
    void RefreshVolumeName();
    // Waypoints, routes, tracks, active route and maps, then the volume name,
    // and the journal's actions; the change bits stay for CompleteTransaction.
    void Clear();

    // ------------------------------------------------------------ naming
    // Gives the key the first free name of the prefix and the counter (three
    // digits at least); the counter goes on from there.
    void CreateWaypointName(WaypointId_t& key);
    // The key's name made free among this database's records of the kind.
    void MakeUniqueWaypointId(WaypointId_t& key);
    void MakeUniqueRouteId(RouteId_t& key);
    void MakeUniqueTrackId(TrackId_t& key);
    // A free track key of the name without its trailing blanks.
    TrackId_t CreateTrackId(const std::wstring& name);

    // ------------------------------------------------------------ queries
    // The union of the routes', the tracks' and the waypoints' boxes.
    geo::Box_t GetBounds() const;
    bool HasNoProximityWaypoints() const;
    RouteSet_t GetRoutesOfWaypoint(const WaypointId_t& key) const;

    // ------------------------------------------------------------ loading
    // Stores a waypoint read from a file; one whose name is taken by another
    // key waits among the pending waypoints. wdb::BadStream_t for the same
    // waypoint twice.
    void LoadWaypoint(const WaypointId_t& key, Waypoint_t waypoint, PendingWaypoints_t& pending);
    // Stores the pending waypoints under free names and notes each key change.
    // A second merge in one file adds to the changes of the first.
    void MergePendingWaypoints(PendingWaypoints_t& pending, KeyChanges_t& keyChanges);
    // Points whose key was changed get the new key (the changes must not be empty).
    void RekeyRoutePoints(const KeyChanges_t& keyChanges, Route_t& route) const;
    // Merges the pending waypoints, follows the key changes and stores the
    // route under its key as given; a route the database refuses is
    // wdb::BadStream_t.
    void LoadRoute(PendingWaypoints_t& pending, KeyChanges_t& keyChanges, const RouteId_t& key, Route_t route);
    // Reads every record of a record file (after its header) into the
    // database and answers the key changes of the waypoints stored under
    // other names. wdb::BadStream_t for a malformed file; what was read before
    // stays.
    KeyChanges_t ReadRecords(RecordStream_t& in);

    const Waypoints_t& GetWaypoints() const { return m_waypoints; }
    const Routes_t& GetRoutes() const { return m_routes; }
    const Tracks_t& GetTracks() const { return m_tracks; }
    const RouteIndex_t& GetRouteIndex() const { return m_routeIndex; }
    const Route0List_t& GetRoute0List() const { return m_route0; }
    const Maps_t& GetMaps() const { return m_maps; }
    const Volumes_t& GetVolumes() const { return m_volumes; }

    // By name, letter case ignored; the end when there is none.
    Waypoints_t::const_iterator FindWaypoint(const std::wstring& name) const { return m_waypoints.find(name); }
    Routes_t::const_iterator FindRoute(const std::wstring& name) const { return m_routes.find(name); }
    Tracks_t::const_iterator FindTrack(const std::wstring& name) const { return m_tracks.find(name); }
    bool HasWaypoint(const std::wstring& name) const { return FindWaypoint(name) != m_waypoints.end(); }
    // The first waypoint whose name is not before the name; the hint, when it
    // is that place, spares the search (importers storing points named in
    // order pass the place after the last one).
    Waypoints_t::const_iterator LowerBoundWaypoint(const std::wstring& name, Waypoints_t::const_iterator hint) const;
    bool HasRoute(const std::wstring& name) const { return FindRoute(name) != m_routes.end(); }
    bool HasTrack(const std::wstring& name) const { return FindTrack(name) != m_tracks.end(); }

    const std::wstring& GetNamePrefix() const { return m_namePrefix; }
    std::uint32_t GetMaxNameLength() const { return m_maxNameLength; }
    std::int32_t GetNameCounter() const { return m_nameCounter; }
    // Where the numbering of free names stopped, per kind (the naming
    // utilities'); every operation that takes a name out forgets its kind's.
    impl::NamingHints_t& GetNamingHints() const { return *m_namingHints; }

private:
    bool IsReplayingUndo() const;
    // Inserts at the place LowerBoundWaypoint found for the key's name.
    Waypoints_t::const_iterator InsertWaypointAt(Waypoints_t::const_iterator place, const WaypointId_t& key,
                                                 Waypoint_t&& waypoint);
    void RecordAction(const jrnl::Action_t& action);
    // Drops the active route when no route has its name any more; true then
    // (the caller tells the listeners).
    bool DropStaleRoute0();
    std::wstring AutomaticVolumeName() const;
    void CheckLoadedRoute(const RouteId_t& key, const Route_t& route) const;
    // False for a type that is not known.
    bool ReadRecord(std::uint8_t type, RecordStream_t& body, PendingWaypoints_t& pending,
                    KeyChanges_t& keyChanges);
    // The key as the route will be stored: with its automatic name when it
    // asks for one (the name of the route being renamed counts as free).
    RouteId_t FinalRouteKey(const RouteId_t& key, const Route_t& route, const std::wstring* renamedFrom) const;
    void CheckRouteInsertion(const RouteId_t& key, const Route_t& route) const;
    // Stores the route and lists it under its points' waypoint names.
    Routes_t::const_iterator StoreRoute(const RouteId_t& key, Route_t route);
    // Takes the route out of the index and the routes.
    void RemoveRoute(Routes_t::iterator route);
    // The key must be the one the route is stored under.
    void IndexRoute(const RouteId_t& key, const Route_t& route);
    void UnindexRoute(const RouteId_t& key, const Route_t& route);
    // Renames the points of the routes listed under the old name (the index
    // entry, taken out), lists them under the new stored key, then tells the
    // listeners of the updated routes and renames the auto-named ones.
    void RenameRoutePoints(const WaypointId_t& oldKey, const WaypointId_t& newKey, RouteIndex_t::node_type listed,
                           const WaypointId_t& storedKey);

    Waypoints_t m_waypoints;
    Routes_t m_routes;
    Tracks_t m_tracks;
    Route0List_t m_route0;
    Maps_t m_maps;
    Volumes_t m_volumes;
    RouteIndex_t m_routeIndex;
    std::uint32_t m_changeBits = 0;
    Broadcaster_t m_broadcaster;
    std::int32_t m_nameCounter = 1;
    std::wstring m_namePrefix;
    std::uint32_t m_maxNameLength;
    std::unique_ptr<impl::NamingHints_t> m_namingHints;
};

using DatabasePtr_t = glo::SmartPtr_t<Database_t>;

}  // namespace wdb
