#include "WDB_Database.h"

#include "GLO_MixedCase.h"
#include "GLO_String.h"
#include "WDB_Utilities.h"
#include "WIN_Locale.h"
#include "impl/WDB_Naming.h"

#include <utility>

// A listener that throws must not cost the journal a change that was made:
// every operation records its journal entry before it notifies the listeners
// (the erasures too, which would otherwise journal last).

namespace wdb {

namespace {

using WaypointKeys_t = std::set<WaypointId_t, WaypointNameLess_t>;

// The route points' waypoint keys of a class other than 0, one per name (the
// first point's key of a name).
void CollectClassedWaypoints(const Route_t& route, WaypointKeys_t& keys) {
    WaypointKeys_t seen;
    for (const RoutePoint_t& point : route.GetPoints()) {
        if (seen.insert(point.GetKey()).second && point.GetKey().GetType() != WaypointType_t::User) {
            keys.insert(point.GetKey());
        }
    }
}

}  // namespace

KeyExists_t::KeyExists_t(const Key_t& key, const char* file, unsigned line)
    : glo::Exception_t(file, line, key.Describe() + L" already exists.") {}

KeyNotFound_t::KeyNotFound_t(const Key_t& key, const char* file, unsigned line)
    : glo::Exception_t(file, line, key.Describe() + L" does not exist.") {}

InvalidRoute_t::InvalidRoute_t(const Key_t& key, const char* file, unsigned line)
    : glo::Exception_t(file, line, key.Describe() + L" is invalid") {}

Database_t::Database_t(const std::wstring& namePrefix, std::uint32_t maxNameLength)
    : m_volumes(1), m_namePrefix(namePrefix), m_maxNameLength(maxNameLength) {
    GLO_ASSERT(maxNameLength > 2);
    m_route0.reserve(1);
}

Database_t::Database_t(const Database_t& other)
    : glo::RefCounter_t(),
      m_waypoints(other.m_waypoints),
      m_routes(other.m_routes),
      m_tracks(other.m_tracks),
      m_route0(other.m_route0),
      m_maps(other.m_maps),
      m_volumes(other.m_volumes),
      m_namePrefix(other.m_namePrefix),
      m_maxNameLength(other.m_maxNameLength) {
    m_route0.reserve(1);
    for (const auto& [key, route] : m_routes) {
        IndexRoute(key, route);
    }
}

Database_t::~Database_t() = default;

const JournalIntf_t* Database_t::SetJournalBeingUndone(const JournalIntf_t* journal) {
    return std::exchange(m_journalBeingUndone, journal);
}

bool Database_t::IsReplayingUndo() const {
    return m_journalBeingUndone != nullptr && m_journalBeingUndone->IsTransactionOpen();
}

void Database_t::StartTransaction() {
    m_broadcaster.NotifyTransactionStarted();
    if (m_journal != nullptr && !m_journal->IsTransactionOpen()) {
        m_journal->RecordStartTransaction(*this);
    }
}

void Database_t::CompleteTransaction() {
    if (m_journal != nullptr && m_journal->IsTransactionOpen()) {
        m_journal->RecordTransactionComplete();
    }
    struct ClearBits_t {
        std::uint32_t& bits;
        ~ClearBits_t() { bits = 0; }
    } clearBits{m_changeBits};
    m_broadcaster.NotifyTransactionCompleted(m_changeBits);
}

// ------------------------------------------------------------------ waypoints

Database_t::Waypoints_t::const_iterator Database_t::InsertWaypoint(const WaypointId_t& key,
                                                                   const Waypoint_t& waypoint) {
    // One search finds both a clash and the place of the new entry.
    const auto place = m_waypoints.lower_bound(key.GetName());
    if (place != m_waypoints.end() && !KeyNameLess(key.GetName(), place->first.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    if (m_journal != nullptr) {
        m_journal->RecordWaypointInserted(*this, key);
    }
    const std::size_t before = m_waypoints.size();
    const auto stored = m_waypoints.emplace_hint(place, key, waypoint);
    GLO_ASSERT(m_waypoints.size() == before + 1);
    m_broadcaster.NotifyWaypointInserted(key, waypoint);
    return stored;
}

Database_t::Waypoints_t::const_iterator Database_t::UpdateWaypoint(const WaypointId_t& key,
                                                                   const Waypoint_t& waypoint) {
    const auto stored = m_waypoints.find(key.GetName());
    if (stored == m_waypoints.end()) {
        throw KeyNotFound_t(key, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    if (m_journal != nullptr) {
        m_journal->RecordWaypointUpdated(*this, key, stored->second);
    }
    stored->second = waypoint;
    m_broadcaster.NotifyWaypointUpdated(key, waypoint);
    return stored;
}

std::size_t Database_t::EraseWaypoint(const WaypointId_t& key) {
    const auto used = m_routeIndex.find(key.GetName());
    // The index keeps no empty entries: an entry means a route uses the name.
    if (used != m_routeIndex.end()) {
        return 0;
    }
    const auto stored = m_waypoints.find(key.GetName());
    if (stored == m_waypoints.end()) {
        return 0;
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    const WaypointId_t erasedKey = stored->first;
    const Waypoint_t erased = stored->second;
    m_waypoints.erase(stored);
    if (m_journal != nullptr) {
        m_journal->RecordWaypointErased(*this, erasedKey, erased);
    }
    m_broadcaster.NotifyWaypointErased(erasedKey);
    return 1;
}

void Database_t::ChangeWaypointKey(WaypointId_t oldKey, const WaypointId_t& newKey) {
    if (oldKey.GetName() == newKey.GetName()) {
        return;
    }
    if (!KeyNameEqual(oldKey.GetName(), newKey.GetName()) && HasWaypoint(newKey.GetName())) {
        throw KeyExists_t(newKey, __FILE__, __LINE__);
    }
    const auto stored = m_waypoints.find(oldKey.GetName());
    if (stored == m_waypoints.end()) {
        throw KeyNotFound_t(oldKey, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    if (m_journal != nullptr) {
        m_journal->RecordWaypointKeyChanged(*this, oldKey, newKey);
    }
    const Waypoint_t waypoint = stored->second;
    m_waypoints.erase(stored);
    const bool inserted = m_waypoints.emplace(newKey, waypoint).second;
    GLO_ASSERT(inserted);
    RenameRoutePoints(oldKey, newKey);
    m_broadcaster.NotifyWaypointKeyChanged(oldKey, newKey);
}

void Database_t::RenameRoutePoints(const WaypointId_t& oldKey, const WaypointId_t& newKey) {
    const auto listed = m_routeIndex.find(oldKey.GetName());
    if (listed == m_routeIndex.end()) {
        return;
    }
    const RouteSet_t routes = listed->second;
    m_routeIndex.erase(listed);
    std::vector<RouteId_t> updated;
    std::vector<RouteId_t> renamed;
    for (const RouteId_t& routeKey : routes) {
        const auto route = m_routes.find(routeKey.GetName());
        GLO_ASSERT(route != m_routes.end());
        Route_t::Points_t& points = route->second.GetPoints();
        for (RoutePoint_t& point : points) {
            if (KeyNameEqual(point.GetKey().GetName(), oldKey.GetName())) {
                point.SetKey(newKey);
            }
        }
        const bool endsHere = KeyNameEqual(points.front().GetKey().GetName(), newKey.GetName()) ||
                              KeyNameEqual(points.back().GetKey().GetName(), newKey.GetName());
        (route->first.IsAutoName() && endsHere ? renamed : updated).push_back(route->first);
    }
    m_routeIndex.emplace(newKey, routes);
    for (const RouteId_t& routeKey : updated) {
        const auto route = m_routes.find(routeKey.GetName());
        GLO_ASSERT(route != m_routes.end());
        m_broadcaster.NotifyRouteUpdated(route->first, route->second);
    }
    for (const RouteId_t& routeKey : renamed) {
        RouteId_t newRouteKey(routeKey);
        ChangeRouteKey(routeKey, newRouteKey);
    }
}

// --------------------------------------------------------------------- routes

RouteId_t Database_t::FinalRouteKey(const RouteId_t& key, const Route_t& route, const std::wstring* renamedFrom) const {
    if (!key.IsAutoName() || IsReplayingUndo()) {
        return key;
    }
    return impl::AutomaticRouteId(route, &key, [&](const std::wstring& name) {
        return HasRoute(name) && (renamedFrom == nullptr || !KeyNameEqual(name, *renamedFrom));
    });
}

void Database_t::CheckRouteInsertion(const RouteId_t& key, const Route_t& route) const {
    if (HasRoute(key.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    if (route.GetPoints().empty() || IsSkippedRouteItem(route.GetPoints().front().GetKey())) {
        throw InvalidRoute_t(key, __FILE__, __LINE__);
    }
    for (const RoutePoint_t& point : route.GetPoints()) {
        if (!HasWaypoint(point.GetKey().GetName())) {
            throw KeyNotFound_t(point.GetKey(), __FILE__, __LINE__);
        }
    }
}

void Database_t::IndexRoute(const RouteId_t& key, const Route_t& route) {
    for (const RoutePoint_t& point : route.GetPoints()) {
        m_routeIndex[point.GetKey()].insert(key);
    }
}

void Database_t::UnindexRoute(const RouteId_t& key, const Route_t& route) {
    for (const RoutePoint_t& point : route.GetPoints()) {
        const auto listed = m_routeIndex.find(point.GetKey().GetName());
        if (listed != m_routeIndex.end()) {
            const auto entry = listed->second.find(key.GetName());
            if (entry != listed->second.end()) {
                listed->second.erase(entry);
            }
            if (listed->second.empty()) {
                m_routeIndex.erase(listed);
            }
        }
    }
}

Database_t::Routes_t::const_iterator Database_t::StoreRoute(const RouteId_t& key, const Route_t& route) {
    const auto [stored, inserted] = m_routes.emplace(key, route);
    GLO_ASSERT(inserted);
    IndexRoute(key, route);
    return stored;
}

bool Database_t::RemoveRoute(Routes_t::iterator route) {
    UnindexRoute(route->first, route->second);
    m_routes.erase(route);
    if (!m_route0.empty() && !HasRoute(m_route0.front().GetRoute().GetName())) {
        m_route0.clear();
        m_changeBits |= ChangedRoute0;
        return true;
    }
    return false;
}

Database_t::Routes_t::const_iterator Database_t::InsertRoute(RouteId_t& key, const Route_t& route) {
    key = FinalRouteKey(key, route, nullptr);
    CheckRouteInsertion(key, route);
    StartTransaction();
    m_changeBits |= ChangedRoutes;
    const auto stored = StoreRoute(key, route);
    if (m_journal != nullptr) {
        m_journal->RecordRouteInserted(*this, key);
    }
    m_broadcaster.NotifyRouteInserted(key, route);
    return stored;
}

std::size_t Database_t::EraseRoute(const RouteId_t& key) {
    const auto stored = m_routes.find(key.GetName());
    if (stored == m_routes.end()) {
        return 0;
    }
    WaypointKeys_t classed;
    CollectClassedWaypoints(stored->second, classed);
    StartTransaction();
    m_changeBits |= ChangedRoutes;
    const RouteId_t erasedKey = stored->first;
    const Route_t erased = stored->second;
    const bool route0Dropped = RemoveRoute(stored);
    if (m_journal != nullptr) {
        m_journal->RecordRouteErased(*this, erasedKey, erased);
    }
    if (route0Dropped) {
        m_broadcaster.NotifyRoute0Cleared();
    }
    m_broadcaster.NotifyRouteErased(erasedKey);
    for (const WaypointId_t& waypoint : classed) {
        EraseWaypoint(waypoint);
    }
    return 1;
}

void Database_t::ChangeRouteKey(const RouteId_t& oldKey, RouteId_t& newKey) {
    GLO_ASSERT(&oldKey != &newKey);
    if (!oldKey.IsAutoName() && !newKey.IsAutoName() && oldKey.GetName() == newKey.GetName()) {
        return;
    }
    const auto stored = m_routes.find(oldKey.GetName());
    if (stored == m_routes.end()) {
        throw KeyNotFound_t(oldKey, __FILE__, __LINE__);
    }
    // Another route's name is refused before anything changes.
    const RouteId_t finalKey = FinalRouteKey(newKey, stored->second, &stored->first.GetName());
    if (!KeyNameEqual(finalKey.GetName(), stored->first.GetName()) && HasRoute(finalKey.GetName())) {
        throw KeyExists_t(finalKey, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedRoutes;
    const Route_t route = stored->second;
    const bool route0Dropped = RemoveRoute(stored);
    newKey = finalKey;
    StoreRoute(newKey, route);
    const bool unchanged = newKey.GetName() == oldKey.GetName() && newKey.IsAutoName() == oldKey.IsAutoName();
    if (!unchanged && m_journal != nullptr) {
        m_journal->RecordRouteKeyChanged(*this, oldKey, newKey);
    }
    if (route0Dropped) {
        m_broadcaster.NotifyRoute0Cleared();
    }
    if (!unchanged) {
        m_broadcaster.NotifyRouteKeyChanged(oldKey, newKey);
    }
}

// --------------------------------------------------------------------- tracks

Database_t::Tracks_t::const_iterator Database_t::InsertTrack(const TrackId_t& key, const Track_t& track) {
    if (HasTrack(key.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedTracks;
    if (m_journal != nullptr) {
        m_journal->RecordTrackInserted(*this, key);
    }
    const auto [stored, inserted] = m_tracks.emplace(key, track);
    GLO_ASSERT(inserted);
    m_broadcaster.NotifyTrackInserted(key, track);
    return stored;
}

std::size_t Database_t::EraseTrack(const TrackId_t& key) {
    const auto stored = m_tracks.find(key.GetName());
    if (stored == m_tracks.end()) {
        return 0;
    }
    StartTransaction();
    m_changeBits |= ChangedTracks;
    const TrackId_t erasedKey = stored->first;
    const Track_t erased = stored->second;
    m_tracks.erase(stored);
    if (m_journal != nullptr) {
        m_journal->RecordTrackErased(*this, erasedKey, erased);
    }
    m_broadcaster.NotifyTrackErased(erasedKey);
    return 1;
}

// ------------------------------------------------------------------- clearing

void Database_t::ClearWaypoints() {
    m_nameCounter = 1;
    if (m_waypoints.empty()) {
        return;
    }
    if (!m_routes.empty()) {
        ClearRoutes();
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    m_waypoints.clear();
    m_routeIndex.clear();
    m_broadcaster.NotifyWaypointsCleared();
}

void Database_t::ClearRoutes() {
    if (m_routes.empty()) {
        return;
    }
    StartTransaction();
    m_changeBits |= ChangedRoutes;
    WaypointKeys_t classed;
    for (const auto& [key, route] : m_routes) {
        CollectClassedWaypoints(route, classed);
    }
    m_routes.clear();
    m_routeIndex.clear();
    m_broadcaster.NotifyRoutesCleared();
    m_route0.clear();
    for (const WaypointId_t& waypoint : classed) {
        EraseWaypoint(waypoint);
    }
}

void Database_t::ClearTracks() {
    if (m_tracks.empty()) {
        return;
    }
    StartTransaction();
    m_changeBits |= ChangedTracks;
    m_tracks.clear();
    m_broadcaster.NotifyTracksCleared();
}

void Database_t::EraseWaypointsNotInRoutes() {
    if (m_waypoints.empty()) {
        return;
    }
    WaypointKeys_t used;
    for (const auto& [key, route] : m_routes) {
        for (const RoutePoint_t& point : route.GetPoints()) {
            used.insert(point.GetKey());
        }
    }
    std::vector<WaypointId_t> unused;
    for (const auto& [key, waypoint] : m_waypoints) {
        if (used.find(key.GetName()) == used.end()) {
            unused.push_back(key);
        }
    }
    for (const WaypointId_t& key : unused) {
        EraseWaypoint(key);
    }
}

// --------------------------------------------------------------------- naming

void Database_t::CreateWaypointName(WaypointId_t& key) {
    std::wstring prefix;
    if (!m_namePrefix.empty()) {
        prefix = m_namePrefix.substr(0, m_maxNameLength - 3);
        glo::ToMixedCase(prefix, win::UserDefaultLcid());
    }
    do {
        std::wstring digits = std::to_wstring(m_nameCounter);
        if (m_nameCounter >= 0 && digits.size() < 3) {
            digits.insert(0, 3 - digits.size(), L'0');
        }
        key.SetName(glo::TrimRight(prefix + digits));
        m_nameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nameCounter) + 1u);
    } while (HasWaypoint(key.GetName()));
}

}  // namespace wdb
