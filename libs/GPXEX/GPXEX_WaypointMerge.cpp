#include "GPXEX_Document.h"

#include "WDB_Database.h"
#include "impl/GPXEX_ImportSteps.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The same log: by its identifier where both have one, else by what it
// says.
bool IsSameLog(const wdb::GeocacheLog_t& a, const wdb::GeocacheLog_t& b) {
    if (a.identifier.IsSet() || b.identifier.IsSet()) {
        return a.identifier.IsSet() && b.identifier.IsSet() && a.identifier.Get() == b.identifier.Get();
    }
    const auto text = [](const glo::Optional_t<std::wstring>& value) {
        return value.IsSet() ? std::optional<std::wstring>(value.Get()) : std::nullopt;
    };
    return text(a.date) == text(b.date) && text(a.type) == text(b.type) && a.finders == b.finders &&
           a.texts == b.texts;
}

// Equal waypoints say nothing of their geocache data, which the comparison
// leaves out: an incoming cache (a newer state, newer logs) replaces the
// stored one, and the stored logs it does not list are kept after its own.
void TakeGeocache(wdb::Database_t& database, wdb::Database_t::Waypoints_t::const_iterator stored,
                  const wdb::Waypoint_t& incoming) {
    if (!incoming.GetGeocache().IsSet()) {
        return;
    }
    wdb::GeocacheData_t cache = incoming.GetGeocache().Get();
    if (stored->second.GetGeocache().IsSet()) {
        std::vector<wdb::GeocacheLog_t> kept;
        for (const auto& group : stored->second.GetGeocache().Get().logs) {
            for (const wdb::GeocacheLog_t& log : group) {
                const bool listed = std::any_of(cache.logs.begin(), cache.logs.end(), [&log](const auto& newGroup) {
                    return std::any_of(newGroup.begin(), newGroup.end(),
                                       [&log](const wdb::GeocacheLog_t& other) { return IsSameLog(log, other); });
                });
                if (!listed) {
                    kept.push_back(log);
                }
            }
        }
        if (!kept.empty()) {
            if (cache.logs.empty()) {
                cache.logs.emplace_back();
            }
            cache.logs.back().insert(cache.logs.back().end(), kept.begin(), kept.end());
        }
    }
    wdb::Waypoint_t updated = stored->second;
    updated.GetGeocache() = std::move(cache);
    database.UpdateWaypoint(stored, stored->first, updated);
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
        TakeGeocache(database, found, waypoint.second);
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
