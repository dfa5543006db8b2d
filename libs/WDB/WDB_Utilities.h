#pragma once
// Names for new records that no record of their kind in the given databases
// has yet (letter case ignored), and the automatic names of routes ("A to B",
// or "Empty" for a route without points).

#include "WDB_Key.h"

#include <cstdint>
#include <vector>

namespace wdb {

class Database_t;
class Route_t;

using DatabaseList_t = std::vector<Database_t*>;

// The name cut so that the digits of n fit into maxLength characters, in
// mixed case, followed by n (no separator); trailing blanks cut.
WaypointId_t NumberedWaypointId(const WaypointId_t& key, std::int32_t n, std::uint32_t maxLength);
// "name n".
RouteId_t NumberedRouteId(const RouteId_t& key, std::int32_t n);
// "name 001": three digits at least.
TrackId_t NumberedTrackId(const TrackId_t& key, std::int32_t n);

// The list must hold at least one database, and no null entry (glo::Assert_t).
// A waypoint without a name is first named by the first database; the name is
// cut to the smallest maximum length of the databases and mixed-cased, then
// numbered from 1 until it is free.
void MakeWaypointIdDistinct(WaypointId_t& key, const DatabaseList_t& databases);
// Numbered from 1 until free; nothing is cut or re-cased.
void MakeRouteIdDistinct(RouteId_t& key, const DatabaseList_t& databases);
void MakeTrackIdDistinct(TrackId_t& key, const DatabaseList_t& databases);

// Strings 5090 ("%1$@ to %2$@", the first and last points' names) or 5089
// ("Empty"), auto-named. A current key of that name keeps it unchecked;
// otherwise it is numbered until no listed database holds it.
RouteId_t AutomaticRouteId(const Route_t& route, const RouteId_t* currentKey, const DatabaseList_t& databases);

}  // namespace wdb
