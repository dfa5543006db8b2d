#include "GPXEX_Document.h"

#include "WDB_Database.h"
#include "impl/GPXEX_ImportSteps.h"

#include <utility>

namespace gpxex {

namespace {

bool IsUser(const wdb::WaypointId_t& key) { return key.GetType() == wdb::WaypointType_t::User; }

bool IsMapPoint(const wdb::WaypointId_t& key) {
    return key.GetType() >= wdb::WaypointType_t::MapPoint && key.GetType() <= wdb::WaypointType_t::MapLine;
}

// Gives the stored waypoint the key. The database leaves a key alone whose new
// name is the old one character for character, whatever else differs, so a
// map point taken over under its very name goes by way of a free name.
void ReplaceKey(wdb::Database_t& database, const wdb::WaypointId_t& stored, const wdb::WaypointId_t& key) {
    if (stored.GetName() != key.GetName()) {
        database.ChangeWaypointKey(stored, key);
        return;
    }
    wdb::WaypointId_t passing = stored;
    database.MakeUniqueWaypointId(passing);
    database.ChangeWaypointKey(stored, passing);
    database.ChangeWaypointKey(passing, key);
}

// Merges the record; Insert_t stores it (place hint, key, data) when it is to
// be stored. The hint is where the name would go when the caller guesses
// right. Returns the entry the record is stored under.
template <typename Insert_t>
wdb::Database_t::Waypoints_t::const_iterator Merge(wdb::Database_t& database, Document_t::KeyedWaypoint_t& waypoint,
                                                   wdb::Database_t::Waypoints_t::const_iterator hint,
                                                   const Insert_t& insert) {
    wdb::WaypointId_t& key = waypoint.first;
    const auto end = database.GetWaypoints().end();
    const auto found = database.LowerBoundWaypoint(key.GetName(), hint);
    if (found == end || wdb::KeyNameLess(key.GetName(), found->first.GetName())) {
        return insert(found, key, waypoint.second);
    }
    // Copies: the operations below change the database's map.
    const wdb::WaypointId_t stored = found->first;
    const bool equal = found->second == waypoint.second;
    if (equal) {
        if (IsUser(key) && IsMapPoint(stored)) {
            ReplaceKey(database, stored, key);
            return database.FindWaypoint(key.GetName());
        }
        if (IsMapPoint(key) && IsUser(stored)) {
            key = stored;
        }
        return found;
    }
    if (IsUser(key) && IsMapPoint(stored)) {
        wdb::WaypointId_t moved = stored;
        database.MakeUniqueWaypointId(moved);
        database.ChangeWaypointKey(stored, moved);
    } else {
        database.MakeUniqueWaypointId(key);
    }
    return insert(end, key, waypoint.second);
}

}  // namespace

void Document_t::MergeWaypoint(wdb::Database_t& database, KeyedWaypoint_t& waypoint) {
    impl::MergeWaypoint(database, waypoint, database.GetWaypoints().end());
}

void Document_t::MergeWaypoint(wdb::Database_t& database, KeyedWaypoint_t&& waypoint) {
    Merge(database, waypoint, database.GetWaypoints().end(),
          [&database](wdb::Database_t::Waypoints_t::const_iterator place, const wdb::WaypointId_t& key,
                      wdb::Waypoint_t& data) { return database.InsertWaypoint(place, key, std::move(data)); });
}

wdb::Database_t::Waypoints_t::const_iterator impl::MergeWaypoint(wdb::Database_t& database,
                                                                 Document_t::KeyedWaypoint_t& waypoint,
                                                                 wdb::Database_t::Waypoints_t::const_iterator hint) {
    return Merge(database, waypoint, hint,
                 [&database](wdb::Database_t::Waypoints_t::const_iterator place, const wdb::WaypointId_t& key,
                             const wdb::Waypoint_t& data) {
                     return database.InsertWaypoint(place, key, wdb::Waypoint_t(data));
                 });
}

}  // namespace gpxex
