#include "GEO_Leg.h"
#include "GLO_Exception.h"
#include "WDB_Database.h"
#include "WDB_Route.h"

#include <utility>

namespace wdb {

namespace {

const geo::Position_t& PositionOf(const WaypointId_t& key, const Database_t& database) {
    const auto found = database.FindWaypoint(key.GetName());
    GLO_ASSERT(found != database.GetWaypoints().end());
    return found->second.GetPosition();
}

}  // namespace

Path_t::Path_t(const WaypointId_t& from, const WaypointId_t& to, const Database_t& database)
    : Path_t(PositionOf(from, database), PositionOf(to, database)) {}

Path_t::Path_t(const geo::Position_t& from, const geo::Position_t& to) {
    Positions_t points;
    geo::DensifyGreatCircle(geo::PositionPair_t(from, to), points);
    m_points = std::move(points);
    m_box = geo::Box_t(m_points);
}

Path_t::Path_t(const WaypointId_t& from, const WaypointId_t& to, const Database_t& database,
               const Positions_t& positions)
    : m_type(TypeThroughPositions), m_direction(DirectionThroughPositions) {
    const geo::Position_t& start = PositionOf(from, database);
    const geo::Position_t& end = PositionOf(to, database);
    Positions_t points;
    points.reserve(positions.size() + 2);
    points.push_back(start);
    points.insert(points.end(), positions.begin(), positions.end());
    points.push_back(end);
    m_points = std::move(points);
    m_box = geo::Box_t(m_points);
}

void Path_t::SetPoints(const Positions_t& points) {
    m_points = points;
    m_box = geo::Box_t(m_points);
}

}  // namespace wdb
