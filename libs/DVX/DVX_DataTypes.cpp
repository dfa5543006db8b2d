/*
 * Tests sets of transfer data types for single numbers; the user-data test is built from the
 * waypoint, route and track tests.
 */
#include "DVX_DataTypes.h"

namespace dvx {

const DataTypes_t& GetUserDataTypes() {
    // Built on the first call; later calls return the same set.
    static const DataTypes_t types{DataMaps, DataWaypoints, DataProximityWaypoints, DataRoutes, DataTracks};
    return types;
}

bool HasMaps(const DataTypes_t& types) { return types.count(DataMaps) != 0; }

bool HasWaypoints(const DataTypes_t& types) { return types.count(DataWaypoints) != 0; }

bool HasRoutes(const DataTypes_t& types) { return types.count(DataRoutes) != 0; }

bool HasTracks(const DataTypes_t& types) { return types.count(DataTracks) != 0; }

bool HasUserData(const DataTypes_t& types) { return HasWaypoints(types) || HasRoutes(types) || HasTracks(types); }

}  // namespace dvx
