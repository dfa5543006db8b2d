/*
 * Keeps waypoints, routes, tracks, maps, the active route and the volume description consistent
 * with one another while they change. An operation typically checks its input, starts a
 * transaction, sets its change bit, records the reversing action and notifies the listeners;
 * CompleteTransaction then reports the collected bits and resets them. Routes refer to waypoints
 * by name, and m_routeIndex lists the routes that use each waypoint through pointers to keys
 * stored in the maps, so maps and index must change together. The Load functions fill the same
 * containers without journal or listeners.
 */
#include "WDB_Database.h"

#include "GEO_Leg.h"
#include "GLO_MixedCase.h"
#include "GLO_String.h"
#include "WDB_Actions.h"
#include "WDB_Utilities.h"
#include "WIN_Locale.h"
#include "impl/WDB_Naming.h"

#include <algorithm>
#include <iterator>
#include <utility>

// A listener that throws must not cost the journal a change that was made:
// every operation records its journal entry before it notifies the listeners
// (the erasures too, which would otherwise journal last).
//
// An active route that goes with its route (erased or renamed) is journalled
// before the route's own action, so that undoing the two restores the route
// first and then the active route.

namespace wdb {

namespace {

using WaypointKeys_t = std::set<WaypointId_t, WaypointNameLess_t>;

// The route points' waypoint keys of a class other than 0, one per name (the
// first point's key of a name).
void CollectClassedWaypoints(const Route_t& route, WaypointKeys_t& keys) {
    WaypointKeys_t seen;
    for (const RoutePoint_t& point : route.GetPoints()) {
        // The first point with a name decides for it: if that key is of type User, a later point
        // of the same name with another type is not collected.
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

// Carries no text, only the place where it was thrown.
BadStream_t::BadStream_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

Database_t::Database_t(const std::wstring& namePrefix, std::uint32_t maxNameLength)
    : m_volumes(1),
      m_namePrefix(namePrefix),
      m_maxNameLength(maxNameLength),
      m_namingHints(std::make_unique<impl::NamingHints_t>()) {
    // CreateWaypointName subtracts 3 from this unsigned length to leave room for three digits; a
    // length of 2 would wrap round to a huge value.
    GLO_ASSERT(maxNameLength > 2);
    m_route0.reserve(1);
}

// Contents are copied, while the reference count, the listeners and the naming hints start afresh
// for the new object.
Database_t::Database_t(const Database_t& other)
    : jrnl::Database_t(other),
      glo::RefCounter_t(),
      m_waypoints(other.m_waypoints),
      m_routes(other.m_routes),
      m_tracks(other.m_tracks),
      m_route0(other.m_route0),
      m_maps(other.m_maps),
      m_volumes(other.m_volumes),
      m_namePrefix(other.m_namePrefix),
      m_maxNameLength(other.m_maxNameLength),
      m_namingHints(std::make_unique<impl::NamingHints_t>()) {
    // Copying a vector need not copy its capacity, so room for the single entry is reserved again.
    m_route0.reserve(1);
    // The index holds addresses of keys in the database's own maps. Copying it would point into
    // the other database, so it is built anew from the copied routes.
    for (const auto& [key, route] : m_routes) {
        IndexRoute(key, route);
    }
}

// Defined here, where impl/WDB_Naming.h is included, because unique_ptr needs the complete
// NamingHints_t to delete it.
Database_t::~Database_t() noexcept = default;

// While this holds, FinalRouteKey takes route keys as they are given.
bool Database_t::IsReplayingUndo() const {
    return GetJournalBeingUndone() != nullptr && GetJournalBeingUndone()->IsTransactionOpen();
}

// Callers pass temporaries that end with the statement, so a journal has to copy what it keeps.
// Without a journal nothing is recorded.
void Database_t::RecordAction(const jrnl::Action_t& action) {
    if (GetJournal() != nullptr) {
        GetJournal()->Record(action);
    }
}

// Operations call this every time, and listeners hear it every time, but the opening marker is
// recorded only if no transaction is open. One that runs inside another therefore joins the open
// transaction.
void Database_t::StartTransaction() {
    m_broadcaster.NotifyTransactionStarted();
    if (GetJournal() != nullptr && !GetJournal()->IsTransactionOpen()) {
        RecordAction(StartTransaction_t(*this));
    }
}

void Database_t::CompleteTransaction() {
    if (GetJournal() != nullptr && GetJournal()->IsTransactionOpen()) {
        RecordAction(TransactionComplete_t());
    }
    // Resets the bits on leaving the function, also when a listener throws. It cannot be done
    // before the notification, because the listeners are given a reference to this very word.
    struct ClearBits_t {
        std::uint32_t& bits;
        ~ClearBits_t() { bits = 0; }
    } clearBits{m_changeBits};
    m_broadcaster.NotifyTransactionCompleted(m_changeBits);
}

// ------------------------------------------------------------------ waypoints

Database_t::Waypoints_t::const_iterator Database_t::InsertWaypoint(const WaypointId_t& key,
                                                                   const Waypoint_t& waypoint) {
    return InsertWaypoint(key, Waypoint_t(waypoint));
}

Database_t::Waypoints_t::const_iterator Database_t::InsertWaypoint(const WaypointId_t& key, Waypoint_t&& waypoint) {
    // One search finds both a clash and the place of the new entry.
    return InsertWaypointAt(m_waypoints.lower_bound(key.GetName()), key, std::move(waypoint));
}

Database_t::Waypoints_t::const_iterator Database_t::InsertWaypoint(Waypoints_t::const_iterator hint,
                                                                   const WaypointId_t& key, Waypoint_t&& waypoint) {
    // The hint may be any valid iterator of m_waypoints; LowerBoundWaypoint checks it and searches
    // only if it is wrong.
    return InsertWaypointAt(LowerBoundWaypoint(key.GetName(), hint), key, std::move(waypoint));
}

Database_t::Waypoints_t::const_iterator Database_t::InsertWaypointAt(Waypoints_t::const_iterator place,
                                                                     const WaypointId_t& key, Waypoint_t&& waypoint) {
    // The place must be the lower bound of the name, so one comparison is enough. With A and C
    // stored, B gets the place of C and is less than C, so it is free; C gets its own place, is
    // not less, and is refused.
    if (place != m_waypoints.end() && !KeyNameLess(key.GetName(), place->first.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    RecordAction(WptInsert_t(*this, key));
    // emplace_hint returns an iterator whether or not it inserted, so the size is what shows that
    // a new entry was made.
    const std::size_t before = m_waypoints.size();
    const auto stored = m_waypoints.emplace_hint(place, key, std::move(waypoint));
    GLO_ASSERT(m_waypoints.size() == before + 1);
    m_broadcaster.NotifyWaypointInserted(key, stored->second);
    return stored;
}

Database_t::Waypoints_t::const_iterator Database_t::LowerBoundWaypoint(const std::wstring& name,
                                                                       Waypoints_t::const_iterator hint) const {
    // A hint is the lower bound if the entry before it is less than the name and the entry at it
    // is not. The begin and end tests come first because there is no entry to look at there.
    const bool afterPrevious = hint == m_waypoints.begin() || KeyNameLess(std::prev(hint)->first.GetName(), name);
    if (afterPrevious && (hint == m_waypoints.end() || !KeyNameLess(hint->first.GetName(), name))) {
        return hint;
    }
    return m_waypoints.lower_bound(name);
}

Database_t::Waypoints_t::const_iterator Database_t::UpdateWaypoint(const WaypointId_t& key,
                                                                   const Waypoint_t& waypoint) {
    const auto stored = m_waypoints.find(key.GetName());
    if (stored == m_waypoints.end()) {
        throw KeyNotFound_t(key, __FILE__, __LINE__);
    }
    return UpdateWaypoint(stored, key, waypoint);
}

Database_t::Waypoints_t::const_iterator Database_t::UpdateWaypoint(Waypoints_t::const_iterator stored,
                                                                   const WaypointId_t& key,
                                                                   const Waypoint_t& waypoint) {
    // The one entry to change, writable: an empty erase hands it back.
    const auto entry = m_waypoints.erase(stored, stored);
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    // Must come before the assignment below: the action copies the old record, and after the
    // assignment undo would restore the new one.
    RecordAction(WptUpdate_t(*this, key, entry->second));
    entry->second = waypoint;
    m_broadcaster.NotifyWaypointUpdated(key, waypoint);
    return entry;
}

// Returns the number erased. A waypoint that a route still uses is left alone and gives 0, just as
// a missing one does; callers such as EraseRoute rely on this.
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
    // Copied before the erase, for the journal and the listeners. The caller's key may itself
    // refer to the stored key and must not be read afterwards.
    const WaypointId_t erasedKey = stored->first;
    const Waypoint_t erased = stored->second;
    m_waypoints.erase(stored);
    // Hints about taken names may no longer fit once a name is free, so each path that frees a
    // waypoint name drops them.
    m_namingHints->waypoints.Forget();
    RecordAction(WptErase_t(*this, erasedKey, erased));
    m_broadcaster.NotifyWaypointErased(erasedKey);
    return 1;
}

// The old key is taken by value, since a reference could point at the stored key, which is erased
// halfway through while the old name is still needed.
void Database_t::ChangeWaypointKey(WaypointId_t oldKey, const WaypointId_t& newKey) {
    if (oldKey.GetName() == newKey.GetName()) {
        return;
    }
    // Two spellings that KeyNameEqual takes for one name pass this test: the waypoint found would
    // be the one being renamed, not a clash.
    if (!KeyNameEqual(oldKey.GetName(), newKey.GetName()) && HasWaypoint(newKey.GetName())) {
        throw KeyExists_t(newKey, __FILE__, __LINE__);
    }
    const auto stored = m_waypoints.find(oldKey.GetName());
    if (stored == m_waypoints.end()) {
        throw KeyNotFound_t(oldKey, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    RecordAction(WptChangeKey_t(*this, oldKey, newKey));
    // Out of the index while the key it is listed under goes.
    const auto listed = m_routeIndex.find(oldKey.GetName());
    // The index is ordered by the names its key pointers lead to, so an entry left in place would
    // be compared through a dangling pointer after the erase. The extracted node keeps its list of
    // routes and goes back under the new key in RenameRoutePoints.
    RouteIndex_t::node_type routes =
        listed == m_routeIndex.end() ? RouteIndex_t::node_type() : m_routeIndex.extract(listed);
    const Waypoint_t waypoint = stored->second;
    m_waypoints.erase(stored);
    m_namingHints->waypoints.Forget();
    const auto [renamed, inserted] = m_waypoints.emplace(newKey, waypoint);
    GLO_ASSERT(inserted);
    RenameRoutePoints(oldKey, newKey, std::move(routes), renamed->first);
    m_broadcaster.NotifyWaypointKeyChanged(oldKey, newKey);
}

// Works in three steps: rewrite the points of all routes concerned, put the index entry back, then
// notify and rename. Listeners and ChangeRouteKey thus meet points and index that already agree on
// the new name.
void Database_t::RenameRoutePoints(const WaypointId_t& oldKey, const WaypointId_t& newKey,
                                   RouteIndex_t::node_type listed, const WaypointId_t& storedKey) {
    if (listed.empty()) {
        return;
    }
    const IndexedRoutes_t& routes = listed.mapped();
    // Keys are copied out, not kept as pointers, because ChangeRouteKey removes and stores routes
    // again and changes the very list that is being walked here.
    std::vector<RouteId_t> updated;
    std::vector<RouteId_t> renamed;
    for (const RouteId_t* routeKey : routes) {
        const auto route = m_routes.find(routeKey->GetName());
        GLO_ASSERT(route != m_routes.end());
        Route_t::Points_t& points = route->second.GetPoints();
        for (RoutePoint_t& point : points) {
            if (KeyNameEqual(point.GetKey().GetName(), oldKey.GetName())) {
                point.SetKey(newKey);
            }
        }
        // The points already carry the new name, so that is what is compared. An automatically
        // named route that starts or ends at the waypoint gets its name made anew; the others are
        // only reported as updated. Stored routes have at least one point, which front and back
        // rely on.
        const bool endsHere = KeyNameEqual(points.front().GetKey().GetName(), newKey.GetName()) ||
                              KeyNameEqual(points.back().GetKey().GetName(), newKey.GetName());
        (route->first.IsAutoName() && endsHere ? renamed : updated).push_back(route->first);
    }
    // The key still points at the erased waypoint's key and must be replaced before the node goes
    // back into the ordered index.
    listed.key() = &storedKey;
    m_routeIndex.insert(std::move(listed));
    for (const RouteId_t& routeKey : updated) {
        const auto route = m_routes.find(routeKey.GetName());
        GLO_ASSERT(route != m_routes.end());
        m_broadcaster.NotifyRouteUpdated(route->first, route->second);
    }
    for (const RouteId_t& routeKey : renamed) {
        // ChangeRouteKey needs two distinct objects and writes the new name into the second. The
        // copy keeps the automatic flag, which is what makes the name be worked out again.
        RouteId_t newRouteKey(routeKey);
        ChangeRouteKey(routeKey, newRouteKey);
    }
}

// --------------------------------------------------------------------- routes

RouteId_t Database_t::FinalRouteKey(const RouteId_t& key, const Route_t& route, const std::wstring* renamedFrom) const {
    // Recorded keys are already final. Naming them again during an undo could give another name,
    // and actions still to be undone would not find the route.
    if (!key.IsAutoName() || IsReplayingUndo()) {
        return key;
    }
    // The hints hold for the stored routes as they are, not for them less
    // the route being renamed.
    return impl::AutomaticRouteId(
        route, &key,
        [&](const std::wstring& name) {
            // A route being renamed does not block its own present name; otherwise it would clash
            // with itself and lose a name that still fits.
            return HasRoute(name) && (renamedFrom == nullptr || !KeyNameEqual(name, *renamedFrom));
        },
        renamedFrom == nullptr ? &m_namingHints->routes : nullptr);
}

// Throws before anything is changed: for a taken name, for a route that is empty or starts with a
// skipped item, and for a point whose waypoint is not stored.
void Database_t::CheckRouteInsertion(const RouteId_t& key, const Route_t& route) const {
    if (HasRoute(key.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    if (route.GetPoints().empty() || IsSkippedRouteItem(route.GetPoints().front().GetKey())) {
        throw InvalidRoute_t(key, __FILE__, __LINE__);
    }
    // Points named in order are found just after the previous point's entry:
    // a name equal character for character is that waypoint's.
    auto previous = m_waypoints.end();
    for (const RoutePoint_t& point : route.GetPoints()) {
        const std::wstring& name = point.GetKey().GetName();
        // Before the first match there is no next entry to step to, so the end iterator is kept
        // and the search below runs. With RP001 just found, a following RP002 is matched by one
        // step.
        auto found = previous == m_waypoints.end() ? previous : std::next(previous);
        if (found == m_waypoints.end() || found->first.GetName() != name) {
            found = m_waypoints.find(name);
        }
        if (found == m_waypoints.end()) {
            throw KeyNotFound_t(point.GetKey(), __FILE__, __LINE__);
        }
        previous = found;
    }
}

// A small ordered set of key pointers: a single one sits in m_one, two or more sit sorted in
// m_more. Adding a gives m_one = a; adding b moves both to m_more; adding either again changes
// nothing, which matters for routes that pass a waypoint twice.
void Database_t::IndexedRoutes_t::Add(const RouteId_t* key) {
    if (empty()) {
        m_one = key;
        return;
    }
    if (!m_more) {
        if (m_one == key) {
            return;
        }
        m_more = std::make_unique<std::vector<const RouteId_t*>>(1, m_one);
        m_one = nullptr;
    }
    const auto at = std::lower_bound(m_more->begin(), m_more->end(), key, StoredKeyLess_t());
    if (at == m_more->end() || *at != key) {
        m_more->insert(at, key);
    }
}

// Goes back to m_one when one pointer is left, so m_more holds at least two whenever it exists. A
// pointer that is not listed changes nothing.
void Database_t::IndexedRoutes_t::Remove(const RouteId_t* key) {
    if (!m_more) {
        m_one = m_one == key ? nullptr : m_one;
        return;
    }
    std::erase(*m_more, key);
    if (m_more->size() == 1) {
        m_one = m_more->front();
        m_more.reset();
    }
}

// The key must be the one stored in m_routes, because its address is kept in the index until
// UnindexRoute removes it.
void Database_t::IndexRoute(const RouteId_t& key, const Route_t& route) {
    // Tried first just after the last point's entries: routes often name
    // their points in order (RP001, RP002 ...), and a right place spares the
    // search; a name equal character for character is the same name.
    auto waypoint = m_waypoints.end();
    auto place = m_routeIndex.end();
    for (const RoutePoint_t& point : route.GetPoints()) {
        const std::wstring& name = point.GetKey().GetName();
        // The same test as in LowerBoundWaypoint: true if the place is already the lower bound of
        // the name, so that no search is needed.
        const bool placeFits =
            (place == m_routeIndex.begin() || KeyNameLess(std::prev(place)->first->GetName(), name)) &&
            (place == m_routeIndex.end() || !KeyNameLess(place->first->GetName(), name));
        if (!placeFits) {
            place = m_routeIndex.lower_bound(name);
        }
        // No route uses this name yet. The new entry is keyed by the address of the waypoint's
        // stored key, not of the point's key, so it lasts as long as the waypoint does.
        if (place == m_routeIndex.end() || KeyNameLess(name, place->first->GetName())) {
            waypoint = waypoint == m_waypoints.end() ? waypoint : std::next(waypoint);
            if (waypoint == m_waypoints.end() || waypoint->first.GetName() != name) {
                waypoint = m_waypoints.find(name);
            }
            // CheckRouteInsertion has made sure of this for inserted and loaded routes.
            GLO_ASSERT(waypoint != m_waypoints.end());
            place = m_routeIndex.emplace_hint(place, &waypoint->first, IndexedRoutes_t());
        }
        place->second.Add(&key);
        // Steps past the entry just used, which is where the next name in order belongs.
        ++place;
    }
}

// A route that passes a waypoint twice meets it again after its pointer is gone; the entry is then
// missing or no longer lists the route, and nothing more happens.
void Database_t::UnindexRoute(const RouteId_t& key, const Route_t& route) {
    for (const RoutePoint_t& point : route.GetPoints()) {
        const auto listed = m_routeIndex.find(point.GetKey().GetName());
        if (listed != m_routeIndex.end()) {
            IndexedRoutes_t& routes = listed->second;
            routes.Remove(&key);
            // EraseWaypoint takes the mere presence of an entry as use, so an empty one would keep
            // the waypoint from ever being erased.
            if (routes.empty()) {
                m_routeIndex.erase(listed);
            }
        }
    }
}

Database_t::Routes_t::const_iterator Database_t::StoreRoute(const RouteId_t& key, Route_t route) {
    const auto [stored, inserted] = m_routes.emplace(key, std::move(route));
    GLO_ASSERT(inserted);
    IndexRoute(stored->first, stored->second);
    return stored;
}

void Database_t::RemoveRoute(Routes_t::iterator route) {
    // Comes before the erase, since the index holds the address of the key that the erase
    // destroys.
    UnindexRoute(route->first, route->second);
    m_routes.erase(route);
    m_namingHints->routes.Forget();
}

// Removes the active route if its route is no longer stored, and tells the caller so. The caller
// sends the notification itself, once its own action is in the journal too.
bool Database_t::DropStaleRoute0() {
    if (m_route0.empty() || HasRoute(m_route0.front().GetRoute().GetName())) {
        return false;
    }
    RecordAction(Rt0Erase_t(*this, m_route0.front()));
    m_route0.clear();
    m_changeBits |= ChangedRoute0;
    return true;
}

Database_t::Routes_t::const_iterator Database_t::InsertRoute(RouteId_t& key, const Route_t& route) {
    return InsertRoute(key, Route_t(route));
}

Database_t::Routes_t::const_iterator Database_t::InsertRoute(RouteId_t& key, Route_t&& route) {
    // The key is in and out: the caller gets back the name the route is stored under. It has to be
    // settled before the check, which looks for a clash with that name.
    key = FinalRouteKey(key, route, nullptr);
    CheckRouteInsertion(key, route);
    StartTransaction();
    m_changeBits |= ChangedRoutes;
    const auto stored = StoreRoute(key, std::move(route));
    RecordAction(RteInsert_t(*this, key));
    m_broadcaster.NotifyRouteInserted(key, stored->second);
    return stored;
}

// Erases the route, then the active route if it was this one, then the waypoints of a type other
// than User that no other route uses. Returns 0 if there is no such route.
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
    RemoveRoute(stored);
    const bool route0Dropped = DropStaleRoute0();
    RecordAction(RteErase_t(*this, erasedKey, erased));
    if (route0Dropped) {
        m_broadcaster.NotifyRoute0Cleared();
    }
    m_broadcaster.NotifyRouteErased(erasedKey);
    // Runs after the route has left the index, or its own waypoints would still count as used.
    // Their actions follow the route's in the journal, so undo restores them before the route that
    // needs them.
    for (const WaypointId_t& waypoint : classed) {
        EraseWaypoint(waypoint);
    }
    return 1;
}

void Database_t::ChangeRouteKey(const RouteId_t& oldKey, RouteId_t& newKey) {
    // The second key is overwritten below while the old one is still needed for the journal and
    // the listeners.
    GLO_ASSERT(&oldKey != &newKey);
    // Only fixed names can be compared this early; an automatic one is not known until
    // FinalRouteKey has worked it out from the points.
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
    // Copied because RemoveRoute destroys the stored route. Removing and storing again is needed
    // since the key of a map entry cannot be changed in place.
    const Route_t route = stored->second;
    RemoveRoute(stored);
    newKey = finalKey;
    StoreRoute(newKey, route);
    // Checked once the route is back, so one that keeps its name stays active.
    const bool route0Dropped = DropStaleRoute0();
    // An automatic name may come out as it was. The route has then been stored again, but no key
    // change is journalled or announced.
    const bool unchanged = newKey.GetName() == oldKey.GetName() && newKey.IsAutoName() == oldKey.IsAutoName();
    if (!unchanged) {
        RecordAction(RteChangeKey_t(*this, oldKey, newKey));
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
    // Also checked here so that a clash throws before the whole track is copied; the overload
    // below checks for its own callers.
    if (HasTrack(key.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    return InsertTrack(key, Track_t(track));
}

Database_t::Tracks_t::const_iterator Database_t::InsertTrack(const TrackId_t& key, Track_t&& track) {
    if (HasTrack(key.GetName())) {
        throw KeyExists_t(key, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedTracks;
    RecordAction(TrkInsert_t(*this, key));
    const auto [stored, inserted] = m_tracks.emplace(key, std::move(track));
    GLO_ASSERT(inserted);
    // The parameter has been moved from by now, so listeners are given the stored track.
    m_broadcaster.NotifyTrackInserted(key, stored->second);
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
    m_namingHints->tracks.Forget();
    RecordAction(TrkErase_t(*this, erasedKey, erased));
    m_broadcaster.NotifyTrackErased(erasedKey);
    return 1;
}

// ------------------------------------------------------------------- clearing

void Database_t::ClearWaypoints() {
    // The counter for new names starts again at 1 even if there are no waypoints to clear.
    m_nameCounter = 1;
    if (m_waypoints.empty()) {
        return;
    }
    // Routes go first, as they cannot exist without their waypoints and the index points at the
    // waypoints' keys.
    if (!m_routes.empty()) {
        ClearRoutes();
    }
    StartTransaction();
    m_changeBits |= ChangedWaypoints;
    m_waypoints.clear();
    m_namingHints->waypoints.Forget();
    m_routeIndex.clear();
    m_broadcaster.NotifyWaypointsCleared();
}

void Database_t::ClearRoutes() {
    if (m_routes.empty()) {
        return;
    }
    StartTransaction();
    m_changeBits |= ChangedRoutes;
    // Collected over all routes before they are cleared, because the types are read from the route
    // points.
    WaypointKeys_t classed;
    for (const auto& [key, route] : m_routes) {
        CollectClassedWaypoints(route, classed);
    }
    m_routes.clear();
    m_namingHints->routes.Forget();
    // Has to be empty before the EraseWaypoint calls below, which leave any waypoint that is still
    // listed.
    m_routeIndex.clear();
    m_broadcaster.NotifyRoutesCleared();
    // The active route goes with its routes, and its listeners hear it.
    if (!m_route0.empty()) {
        m_route0.clear();
        m_changeBits |= ChangedRoute0;
        m_broadcaster.NotifyRoute0Cleared();
    }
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
    m_namingHints->tracks.Forget();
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
    // The keys are gathered first because EraseWaypoint removes entries from the map that this
    // loop walks.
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

// ------------------------------------------------------------- active route

Database_t::Route0List_t::const_iterator Database_t::InsertRoute0(const Route0Entry_t& entry) {
    // There is room for one active route. The exception names the route that is already active,
    // not the one given.
    if (!m_route0.empty()) {
        throw KeyExists_t(m_route0.front().GetRoute(), __FILE__, __LINE__);
    }
    if (!HasRoute(entry.GetRoute().GetName())) {
        throw KeyNotFound_t(entry.GetRoute(), __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedRoute0;
    RecordAction(Rt0Insert_t(*this));
    m_route0.push_back(entry);
    m_broadcaster.NotifyRoute0Inserted(entry);
    return m_route0.begin();
}

void Database_t::EraseRoute0() {
    if (m_route0.empty()) {
        return;
    }
    StartTransaction();
    m_changeBits |= ChangedRoute0;
    RecordAction(Rt0Erase_t(*this, m_route0.front()));
    m_route0.clear();
    m_broadcaster.NotifyRoute0Erased();
}

// Unlike EraseRoute0, this records no action for the entry and sends Route0Cleared instead of
// Route0Erased.
void Database_t::ClearRoute0() {
    if (m_route0.empty()) {
        return;
    }
    StartTransaction();
    m_changeBits |= ChangedRoute0;
    m_route0.clear();
    m_broadcaster.NotifyRoute0Cleared();
}

// ----------------------------------------------------------------------- maps

Database_t::Maps_t::const_iterator Database_t::InsertMap(const Map_t& map) {
    if (m_maps.find(map) != m_maps.end()) {
        throw KeyExists_t(map, __FILE__, __LINE__);
    }
    StartTransaction();
    m_changeBits |= ChangedMaps;
    RecordAction(MapInsert_t(*this, map));
    const auto [stored, inserted] = m_maps.insert(map);
    GLO_ASSERT(inserted);
    // Passing the present description back makes an automatic name be worked out again from the
    // changed maps; a name with autoName off stays. It therefore has to follow the insertion.
    UpdateVolume(Volume_t(m_volumes.front()));
    m_broadcaster.NotifyMapInserted(map);
    return stored;
}

std::size_t Database_t::EraseMap(const Map_t& map) {
    const auto stored = m_maps.find(map);
    if (stored == m_maps.end()) {
        return 0;
    }
    // The stored record, with its name and texts, is what undo puts back.
    const Map_t erased = *stored;
    StartTransaction();
    m_changeBits |= ChangedMaps;
    RecordAction(MapErase_t(*this, erased));
    m_maps.erase(stored);
    UpdateVolume(Volume_t(m_volumes.front()));
    m_broadcaster.NotifyMapErased(erased);
    return 1;
}

void Database_t::ClearMaps() {
    if (m_maps.empty()) {
        return;
    }
    StartTransaction();
    m_changeBits |= ChangedMaps;
    m_maps.clear();
    UpdateVolume(Volume_t(m_volumes.front()));
    m_broadcaster.NotifyMapsCleared();
}

// --------------------------------------------------------------------- volume

std::wstring Database_t::AutomaticVolumeName() const {
    // Map names are joined with ", " and cut at 50 characters. Names of 30 and 25 characters make
    // 30 + 2 + 25 = 57, so the loop stops before a third map and the result is cut to 50. Without
    // maps the name is empty.
    constexpr std::size_t kLongest = 50;
    std::wstring name;
    bool first = true;
    for (const Map_t& map : m_maps) {
        if (name.size() > kLongest - 1) {
            break;
        }
        if (!first) {
            name += L", ";
        }
        name += map.GetName();
        first = false;
    }
    return name.substr(0, kLongest);
}

Database_t::Volumes_t::const_iterator Database_t::UpdateVolume(const Volume_t& volume) {
    GLO_ASSERT(m_volumes.size() == 1);
    const Volume_t given = volume;  // may be the stored description itself
    const Volume_t before = m_volumes.front();
    Volume_t& stored = m_volumes.front();
    stored = given;
    // With autoName set, the name passed in is replaced, whatever it was.
    if (stored.autoName) {
        stored.name = AutomaticVolumeName();
    }
    // Compared after the name is worked out, so a call that changes nothing starts no transaction
    // and notifies nobody.
    if (stored != before) {
        StartTransaction();
        m_changeBits |= ChangedVolume;
        RecordAction(VolUpdate_t(*this, before));
        m_broadcaster.NotifyVolumeUpdated(stored);
    }
    return m_volumes.begin();
}

void Database_t::RefreshVolumeName() {
    GLO_ASSERT(m_volumes.size() == 1);
    const Volume_t before = m_volumes.front();
    Volume_t& stored = m_volumes.front();
    // A default description has autoName set, so a name given by hand is dropped too. Unlike
    // UpdateVolume, this records no action.
    stored = Volume_t();
    stored.name = AutomaticVolumeName();
    if (stored != before) {
        StartTransaction();
        m_changeBits |= ChangedVolume;
        m_broadcaster.NotifyVolumeNameRefreshed();
    }
}

// The waypoints take the routes and the active route with them. The volume name is refreshed after
// the maps are gone, so it comes out empty.
void Database_t::Clear() {
    ClearWaypoints();
    ClearTracks();
    ClearRoute0();
    ClearMaps();
    RefreshVolumeName();
    // Comes last, as the steps above start a transaction and may record actions. Undoing earlier
    // actions would make no sense on contents that were cleared without a record.
    if (GetJournal() != nullptr) {
        GetJournal()->Clear();
    }
}

// --------------------------------------------------------------------- naming

void Database_t::CreateWaypointName(WaypointId_t& key) {
    std::wstring prefix;
    if (!m_namePrefix.empty()) {
        // Leaves room for three digits: with a maximum of 6 the prefix is cut to 3 characters,
        // with 3 it is empty.
        prefix = m_namePrefix.substr(0, m_maxNameLength - 3);
        glo::ToMixedCase(prefix, win::UserDefaultLcid());
    }
    // The counter lives on between calls, so numbers already tried are not tried again; taken
    // names are skipped until a free one is found.
    do {
        std::wstring digits = std::to_wstring(m_nameCounter);
        // Pads to three digits, 7 to 007 and 42 to 042. Larger numbers and negative ones are left
        // as they are.
        if (m_nameCounter >= 0 && digits.size() < 3) {
            digits.insert(0, 3 - digits.size(), L'0');
        }
        key.SetName(glo::TrimRight(prefix + digits));
        // Counted up as unsigned, because signed overflow is undefined; after 2147483647 the
        // counter goes on at -2147483648.
        m_nameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nameCounter) + 1u);
    } while (HasWaypoint(key.GetName()));
}

void Database_t::MakeUniqueWaypointId(WaypointId_t& key) { MakeWaypointIdDistinct(key, DatabaseList_t{this}); }

void Database_t::MakeUniqueRouteId(RouteId_t& key) { MakeRouteIdDistinct(key, DatabaseList_t{this}); }

void Database_t::MakeUniqueTrackId(TrackId_t& key) { MakeTrackIdDistinct(key, DatabaseList_t{this}); }

// Only makes a free id from the trimmed name; nothing is stored, so the name is not reserved until
// the track is inserted.
TrackId_t Database_t::CreateTrackId(const std::wstring& name) {
    TrackId_t key(glo::TrimRight(name));
    MakeUniqueTrackId(key);
    return key;
}

// -------------------------------------------------------------------- queries

geo::Box_t Database_t::GetBounds() const {
    geo::Box_t bounds;
    for (const auto& [key, route] : m_routes) {
        bounds.Extend(route.GetBounds());
    }
    for (const auto& [key, track] : m_tracks) {
        bounds.Extend(track.GetBounds());
    }
    for (const auto& [key, waypoint] : m_waypoints) {
        // A single position becomes a box whose two corners are the same point.
        bounds.Extend(geo::Box_t(geo::PositionPair_t(waypoint.GetPosition(), waypoint.GetPosition())));
    }
    return bounds;
}

// Also true for a database without waypoints.
bool Database_t::HasNoProximityWaypoints() const {
    for (const auto& [key, waypoint] : m_waypoints) {
        if (waypoint.GetProximityDistance().IsSet()) {
            return false;
        }
    }
    return true;
}

Database_t::RouteSet_t Database_t::GetRoutesOfWaypoint(const WaypointId_t& key) const {
    RouteSet_t routes;
    const auto listed = m_routeIndex.find(key.GetName());
    if (listed != m_routeIndex.end()) {
        for (const RouteId_t* route : listed->second) {
            // The end is only a hint for where to insert; a wrong one costs a search, not the
            // order of the set.
            routes.insert(routes.end(), *route);
        }
    }
    return routes;
}

// -------------------------------------------------------------------- loading

void Database_t::LoadWaypoint(const WaypointId_t& key, Waypoint_t waypoint, PendingWaypoints_t& pending) {
    // A free name is stored at once. The same key twice means a bad stream. The same name under a
    // different key has to wait in pending until MergePendingWaypoints finds it another name.
    const auto place = m_waypoints.lower_bound(key.GetName());
    if (place == m_waypoints.end() || KeyNameLess(key.GetName(), place->first.GetName())) {
        m_changeBits |= ChangedWaypoints;
        const std::size_t before = m_waypoints.size();
        m_waypoints.emplace_hint(place, key, std::move(waypoint));
        if (m_waypoints.size() != before + 1) {
            throw BadStream_t(__FILE__, __LINE__);
        }
        return;
    }
    // The file holds the same waypoint twice.
    if (!(place->first < key) && !(key < place->first)) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    if (!pending.emplace(key, std::move(waypoint)).second) {
        throw BadStream_t(__FILE__, __LINE__);
    }
}

void Database_t::MergePendingWaypoints(PendingWaypoints_t& pending, KeyChanges_t& keyChanges) {
    GLO_ASSERT(!pending.empty());
    // Changes of an earlier merge in the same file stay: routes read later
    // may still name those waypoints.
    while (!pending.empty()) {
        const auto next = pending.begin();
        // A copy to be renamed: the original key is still needed below to note which key became
        // which.
        WaypointId_t stored = next->first;
        MakeUniqueWaypointId(stored);
        m_changeBits |= ChangedWaypoints;
        if (!m_waypoints.emplace(stored, next->second).second) {
            throw BadStream_t(__FILE__, __LINE__);
        }
        // LoadRoute uses this to lead points that name the original key to the waypoint's new one.
        keyChanges[next->first] = stored;
        pending.erase(next);
    }
}

void Database_t::RekeyRoutePoints(const KeyChanges_t& keyChanges, Route_t& route) const {
    GLO_ASSERT(!keyChanges.empty());
    for (RoutePoint_t& point : route.GetPoints()) {
        const auto change = keyChanges.find(point.GetKey());
        if (change != keyChanges.end()) {
            point.SetKey(change->second);
        }
    }
}

void Database_t::LoadRoute(PendingWaypoints_t& pending, KeyChanges_t& keyChanges, const RouteId_t& key,
                           Route_t route) {
    try {
        // Waiting waypoints are stored and the points rekeyed before the check, which needs each
        // point's waypoint under its final name.
        if (!pending.empty()) {
            MergePendingWaypoints(pending, keyChanges);
        }
        if (!keyChanges.empty()) {
            RekeyRoutePoints(keyChanges, route);
        }
        CheckRouteInsertion(key, route);
    } catch (const KeyExists_t&) {
        // The checks are shared with normal insertion; during loading their refusals all mean that
        // the stream's contents do not fit together, so they become one exception type.
        throw BadStream_t(__FILE__, __LINE__);
    } catch (const InvalidRoute_t&) {
        throw BadStream_t(__FILE__, __LINE__);
    } catch (const KeyNotFound_t&) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    // The key is stored as it was read; automatic names are not worked out again here.
    m_changeBits |= ChangedRoutes;
    const auto [stored, inserted] = m_routes.emplace(key, std::move(route));
    if (!inserted) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    IndexRoute(stored->first, stored->second);
}

}  // namespace wdb
