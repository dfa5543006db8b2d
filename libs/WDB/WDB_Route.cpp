/*
 * Keeps a route's points, the legs between them and the bounds in step, and walks the points while
 * passing over the skipped ones. Appending a point, reading the bounds and handing out the point
 * list share one mark that tells whether the bounds still match the paths.
 */
#include "WDB_Route.h"

#include "GLO_Exception.h"
#include "WDB_Database.h"

namespace wdb {

bool IsSkippedRouteItem(const WaypointId_t& key) {
    const WaypointId_t::SubclassBytes_t& bytes = key.GetSubclassBytes();
    GLO_ASSERT(!bytes.empty());
    return bytes.front() == 31 || bytes.front() == 33;
}

bool RoutePoint_t::operator==(const RoutePoint_t& other) const {
    return IsSkippedRouteItem(m_key) == IsSkippedRouteItem(other.m_key) &&
           KeyNameEqual(m_key.GetName(), other.m_key.GetName()) && GetFirstTime() == other.GetFirstTime() &&
           GetSecondTime() == other.GetSecondTime();
}

Route_t::visible_iterator::visible_iterator(const Route_t& route, Points_t::const_iterator position)
    : m_position(position), m_end(route.m_points.end()) {
    GLO_ASSERT(m_position == m_end || !IsSkippedRouteItem(m_position->GetKey()));
}

Route_t::visible_iterator& Route_t::visible_iterator::operator++() {
    GLO_ASSERT(m_position != m_end && !IsSkippedRouteItem(m_position->GetKey()));
    ++m_position;
    // Runs over several skipped points in a row and stops at the end, so the iterator again rests
    // on a visible point or the end, as the next step asserts.
    while (m_position != m_end && IsSkippedRouteItem(m_position->GetKey())) {
        ++m_position;
    }
    return *this;
}

Route_t::visible_iterator Route_t::visible_iterator::operator++(int) {
    visible_iterator before = *this;
    ++*this;
    return before;
}

void Route_t::AppendPoint(const RoutePoint_t& point, const Path_t& path) {
    // While the last point's path adds nothing to the bounds (builders append
    // points with a default path), extending them by the new leg and the new
    // point gives what a recomputation in list order gives, without walking
    // every point again: building a long route stays linear.
    const bool extend = m_boundsComputed && !m_points.empty() && m_points.back().GetPath().GetBox().IsEmpty();
    // Comes after extend is worked out, because that test needs the box of the path replaced here.
    if (!m_points.empty()) {
        m_points.back().SetPath(path);
    }
    m_points.push_back(point);
    if (extend) {
        m_bounds.Extend(path.GetBox());
        m_bounds.Extend(point.GetPath().GetBox());
    } else {
        // A box can be added to the bounds but not taken out, so replacing a path that had one
        // needs the full walk. The first point of a route comes this way too.
        Recompute();
    }
}

void Route_t::Recompute() {
    // Starts from an empty box, so nothing of the earlier or stored bounds remains.
    m_bounds = geo::Box_t();
    for (const RoutePoint_t& point : m_points) {
        m_bounds.Extend(point.GetPath().GetBox());
    }
    m_boundsComputed = true;
}

Waypoint_t Route_t::GetPointWaypoint(Points_t::const_iterator point, const Database_t& database) const {
    GLO_ASSERT(point != m_points.end());
    // The waypoint is found by name alone; the rest of the key serves only the exception.
    const auto found = database.FindWaypoint(point->GetKey().GetName());
    if (found == database.GetWaypoints().end()) {
        throw KeyNotFound_t(point->GetKey(), __FILE__, __LINE__);
    }
    return found->second;
}

bool Route_t::operator==(const Route_t& other) const {
    return m_points == other.m_points && m_links == other.m_links && m_color == other.m_color;
}

}  // namespace wdb
