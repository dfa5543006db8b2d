#pragma once
// Transfer data types: what a device can take part in and what a caller asks
// of it are both ordered sets of these numbers.

#include <set>

namespace dvx {

using DataTypes_t = std::set<int>;

// The numbers the system uses. Those without a name of their own in the
// user's eyes are named by who declares them.
enum DataType_t : int {
    DataMaps = 0,
    DataWaypoints = 1,
    DataProximityWaypoints = 2,
    DataRoutes = 3,
    DataTracks = 4,
    DataMapsFromUnit = 5,
    DataProximityWaypointsFromUnit = 6,
    DataRoutesFromUnit = 7,
    DataTracksFromUnit = 8,
    DataUnitId = 9,  // the device answers GetUnitId
    DataProxyStatus = 10,
    DataA600 = 11,
    DataA907 = 12,
    DataProductTable13 = 13,
    DataA601 = 14,
    DataA650 = 15,
    DataAviationDatabase = 16,
    DataAviationDatabaseD902 = 17,
    DataA913First = 21,
    DataA913Second = 22,
    DataMapFiles = 23,
    DataCustomPoi = 24,
    DataUnitSoftware = 26,
    DataMassStorageMode = 27,
    DataAudibleBooksFromUnit = 32,
    DataAudibleBooksToUnit = 33,
    DataPreProgrammedMaps = 34,
    DataA921 = 36,
    DataFlightPlanCard = 42,  // the card image of the flight plan wizard
    DataUserDataSync = 43,
    DataAsr = 44,
};

// The user-data group that the wizard page hands to UpdateSettingsPane.
const DataTypes_t& GetUserDataTypes();

// True when the set holds 0, 1, 3 or 4 respectively.
bool HasMaps(const DataTypes_t& types);
bool HasWaypoints(const DataTypes_t& types);
bool HasRoutes(const DataTypes_t& types);
bool HasTracks(const DataTypes_t& types);
// True when the set asks for user data: waypoints, routes or tracks (1, 3 or
// 4). Maps and proximity waypoints do not count, unlike the settings pane's
// group of GetUserDataTypes.
bool HasUserData(const DataTypes_t& types);

// True when the set holds the type.
inline bool HasDataType(const DataTypes_t& types, int type) { return types.count(type) != 0; }

}  // namespace dvx
