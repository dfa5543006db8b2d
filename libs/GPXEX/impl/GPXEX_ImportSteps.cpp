#include "impl/GPXEX_ImportSteps.h"

#include "WIN_Utilities.h"

#include <utility>

namespace gpxex::impl {

wdb::WaypointId_t StoreRoutePoint(wdb::Database_t& database, Document_t::KeyedWaypoint_t& record) {
    record.first.SetType(wdb::WaypointType_t::MapPoint);
    Document_t::MergeWaypoint(database, record);
    if (record.first.GetType() == wdb::WaypointType_t::MapPoint) {
        record.second.SetDisplayMode(wdb::DisplaySymbolOnly);
        database.UpdateWaypoint(record.first, record.second);
    }
    return record.first;
}

void AppendRoutePoint(wdb::Database_t& database, wdb::Route_t& route, const wdb::WaypointId_t& key,
                      const geo::Position_t& position) {
    // Read only: the points asked for to be changed would cost the next
    // append a walk over all of them (the route's bounds made again).
    const wdb::Route_t::Points_t& points = std::as_const(route).GetPoints();
    wdb::Path_t leg;
    if (!points.empty()) {
        const auto from = database.FindWaypoint(points.back().GetKey().GetName());
        GLO_ASSERT(from != database.GetWaypoints().end());
        leg = wdb::Path_t(from->second.GetPosition(), position);
    }
    route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
}

void StoreRoute(wdb::Database_t& database, wdb::RouteId_t key, wdb::Route_t&& route) {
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
