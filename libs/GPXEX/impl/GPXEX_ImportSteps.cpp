/*
 * Turns imported points into database waypoints and a route joined by direct legs, then stores the
 * route. The appender carries the last point's database entry from one append to the next, as leg
 * start and search hint.
 */
#include "impl/GPXEX_ImportSteps.h"

#include "WIN_Utilities.h"

#include <utility>

namespace gpxex::impl {

RouteAppender_t::RouteAppender_t(wdb::Database_t& database, wdb::Route_t& route)
    : m_database(database), m_route(route), m_last(database.GetWaypoints().end()) {}

void RouteAppender_t::Append(Document_t::KeyedWaypoint_t& record) {
    const auto end = m_database.GetWaypoints().end();
    // Read only: the points asked for to be changed would cost the next
    // append a walk over all of them (the route's bounds made again).
    const wdb::Route_t::Points_t& points = std::as_const(m_route).GetPoints();
    // Needed only for a route that already had points at the first append, or after Forget;
    // otherwise the entry is carried over.
    if (!points.empty() && m_last == end) {
        m_last = m_database.FindWaypoint(points.back().GetKey().GetName());
        GLO_ASSERT(m_last != end);
    }
    record.first.SetType(wdb::WaypointType_t::MapPoint);
    auto stored = MergeWaypoint(m_database, record, m_last == end ? end : std::next(m_last));
    // The type is tested again because the merge may have changed the record's key.
    if (record.first.GetType() == wdb::WaypointType_t::MapPoint) {
        record.second.SetDisplayMode(wdb::DisplaySymbolOnly);
        stored = m_database.UpdateWaypoint(stored, record.first, record.second);
    }
    wdb::Path_t leg;
    // The first point has no predecessor, so its leg stays empty.
    if (!points.empty()) {
        leg = wdb::Path_t(m_last->second.GetPosition(), record.second.GetPosition());
    }
    m_route.AppendPoint(wdb::RoutePoint_t(record.first, wdb::Path_t()), leg);
    m_last = stored;
}

void StoreRoute(wdb::Database_t& database, wdb::RouteId_t key, wdb::Route_t&& route) {
    // The key is a copy, so a new name does not reach the caller.
    if (!key.IsAutoName() && database.HasRoute(key.GetName())) {
        database.MakeUniqueRouteId(key);
    }
    database.InsertRoute(key, std::move(route));
}

const std::wstring& TrackBaseName() {
    static const std::wstring name = win::ResourceString_t(7576, __FILE__, __LINE__).GetText();
    return name;
}

}  // namespace gpxex::impl
