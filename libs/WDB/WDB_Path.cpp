/*
 * Builds the points of a path between two ends and decides which bounding box it reports. The
 * points follow the great circle or run through given positions; ends named by key are looked up
 * in the database. The box is computed from the points on demand, and a separate one is kept only
 * while it differs from that result.
 */
#include "GEO_Leg.h"
#include "GLO_Exception.h"
#include "WDB_Database.h"
#include "WDB_Route.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace wdb {

namespace {

// Only the key's name is looked up; its type and map fields play no part. The waypoint must exist.
const geo::Position_t& PositionOf(const WaypointId_t& key, const Database_t& database) {
    const auto found = database.FindWaypoint(key.GetName());
    GLO_ASSERT(found != database.GetWaypoints().end());
    return found->second.GetPosition();
}

// Equal to the last bit: a box kept apart must come back as it was stored.
bool SameAltitude(const geo::Altitude_t& a, const geo::Altitude_t& b) {
    // Comparing bits tells 0.0 from -0.0, which == would treat as equal, and lets a NaN match
    // itself.
    return a.IsSet() == b.IsSet() && (!a.IsSet() || std::bit_cast<std::uint64_t>(a.Get()) ==
                                                         std::bit_cast<std::uint64_t>(b.Get()));
}

bool SameCorner(const geo::Position_t& a, const geo::Position_t& b) {
    return a.GetLatitude() == b.GetLatitude() && a.GetLongitude() == b.GetLongitude() &&
           SameAltitude(a.GetAltitude(), b.GetAltitude());
}

bool SameBox(const geo::Box_t& a, const geo::Box_t& b) {
    if (a.IsEmpty() || b.IsEmpty()) {
        return a.IsEmpty() == b.IsEmpty();
    }
    return SameCorner(a.GetNorthEast(), b.GetNorthEast()) && SameCorner(a.GetSouthWest(), b.GetSouthWest());
}

}  // namespace

Path_t::Path_t(const WaypointId_t& from, const WaypointId_t& to, const Database_t& database)
    : Path_t(PositionOf(from, database), PositionOf(to, database)) {}

Path_t::Path_t(const geo::Position_t& from, const geo::Position_t& to) {
    Positions_t points;
    geo::DensifyGreatCircle(geo::PositionPair_t(from, to), points);
    m_points = std::move(points);
}

Path_t::Path_t(const WaypointId_t& from, const WaypointId_t& to, const Database_t& database,
               const Positions_t& positions)
    : m_type(TypeThroughPositions), m_direction(DirectionThroughPositions) {
    const geo::Position_t& start = PositionOf(from, database);
    const geo::Position_t& end = PositionOf(to, database);
    Positions_t points;
    // Room for both ends as well: three positions make five points.
    points.reserve(positions.size() + 2);
    points.push_back(start);
    points.insert(points.end(), positions.begin(), positions.end());
    points.push_back(end);
    m_points = std::move(points);
}

void Path_t::SetPoints(const Positions_t& points) {
    m_points = points;
    // A box kept for the old points would otherwise still be returned by GetBox. Callers that need
    // their own box must therefore call SetBox after SetPoints.
    m_device.Set(&Device_t::box, std::nullopt, true);
}

geo::Box_t Path_t::GetBox() const {
    const std::optional<geo::Box_t>& stored = m_device.Read().box;
    return stored ? *stored : geo::Box_t(m_points);
}

void Path_t::SetBox(const geo::Box_t& box) {
    // A box equal to the computed one is not stored, since GetBox derives the same corners again.
    const bool own = SameBox(box, geo::Box_t(m_points));
    m_device.Set(&Device_t::box, own ? std::nullopt : std::optional<geo::Box_t>(box), own);
}

}  // namespace wdb
