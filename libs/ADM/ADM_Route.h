#pragma once
// The route record of the ADM files: a header record (name, number of
// points, offset of the first point) and a full waypoint record for each
// point, so that a file can be read into a database that lacks the points.

#include "ADM_Descriptor.h"
#include "ADM_Waypoint.h"
#include "FIL_FileIntf.h"
#include "WDB_Key.h"
#include "WDB_Route.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wdb {
class Database_t;
}

namespace adm {

class Route_t {
public:
    Route_t() = default;
    // The visible points of a database route, each with its waypoint and
    // eight 0xFF subclass bytes; wdb::KeyNotFound_t for a point whose
    // waypoint the database lacks, glo::Assert_t for a class-13 point.
    Route_t(const wdb::Database_t& database, const wdb::RouteId_t& key, const wdb::Route_t& route);

    // Reads one route record at the file's position and leaves the file
    // after its last point. A point of an impossible latitude is dropped.
    void Read(fil::FileIntf_t& file, const DescriptorTable_t& headerTable, const DescriptorTable_t& pointTable);
    void Write(fil::FileIntf_t& file, const DescriptorTable_t& headerTable, const DescriptorTable_t& pointTable) const;
    void WidenDescriptors(DescriptorTable_t& headerTable, DescriptorTable_t& pointTable) const;

    // The name without trailing blanks, not to be named automatically.
    wdb::RouteId_t GetKey() const;

    std::wstring name;
    std::vector<Waypoint_t> points;
    // Whether the point table read holds the proximity distance (the
    // writer's does not).
    bool pointsHoldProximity = false;
};

// Enters a route point's waypoint read from a file: an identical waypoint of
// the name is used as it is; otherwise the read one gets a free name, except
// that a user waypoint takes the name from a map point, which moves to a
// free name. The key ends with the name the route point must use; a map
// point moved away is answered with its old and new key. A record that
// cannot hold a proximity distance does not differ from a waypoint by it.
std::optional<std::pair<wdb::WaypointId_t, wdb::WaypointId_t>> EnterRouteWaypoint(wdb::Database_t& database,
                                                                                  wdb::WaypointId_t& key,
                                                                                  const wdb::Waypoint_t& waypoint,
                                                                                  bool holdsProximity);

}  // namespace adm
