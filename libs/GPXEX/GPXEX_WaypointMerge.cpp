#include "GPXEX_Document.h"

#include "WDB_Database.h"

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

// Merges the record; Insert_t stores it (key, data) when it is to be
// stored.
template <typename Insert_t>
void Merge(wdb::Database_t& database, Document_t::KeyedWaypoint_t& waypoint, const Insert_t& insert) {
    wdb::WaypointId_t& key = waypoint.first;
    const auto found = database.FindWaypoint(key.GetName());
    if (found == database.GetWaypoints().end()) {
        insert(key, waypoint.second);
        return;
    }
    // Copies: the operations below change the database's map.
    const wdb::WaypointId_t stored = found->first;
    const bool equal = found->second == waypoint.second;
    if (equal) {
        if (IsUser(key) && IsMapPoint(stored)) {
            ReplaceKey(database, stored, key);
        } else if (IsMapPoint(key) && IsUser(stored)) {
            key = stored;
        }
        return;
    }
    if (IsUser(key) && IsMapPoint(stored)) {
        wdb::WaypointId_t moved = stored;
        database.MakeUniqueWaypointId(moved);
        database.ChangeWaypointKey(stored, moved);
    } else {
        database.MakeUniqueWaypointId(key);
    }
    insert(key, waypoint.second);
}

}  // namespace

void Document_t::MergeWaypoint(wdb::Database_t& database, KeyedWaypoint_t& waypoint) {
    Merge(database, waypoint, [&database](const wdb::WaypointId_t& key, const wdb::Waypoint_t& data) {
        database.InsertWaypoint(key, data);
    });
}

void Document_t::MergeWaypoint(wdb::Database_t& database, KeyedWaypoint_t&& waypoint) {
    Merge(database, waypoint, [&database](const wdb::WaypointId_t& key, wdb::Waypoint_t& data) {
        database.InsertWaypoint(key, std::move(data));
    });
}

}  // namespace gpxex
