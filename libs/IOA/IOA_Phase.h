#pragma once
// The phases of application-protocol transfers. The transfers of the device
// kinds set them on their phased progress; the device framework's progress
// adapter turns them into texts.

#include <cstdint>

namespace ioa {

enum class Phase_t : std::int32_t {
    Initializing = 0,
    BuildingMapSet = 1,
    BuildingIndexFiles = 2,
    BuildingTrafficFiles = 3,
    UserData = 4,  // also: waiting for the unit
    WaypointCategories = 5,
    ProximityWaypoints = 6,
    Waypoints = 7,
    Routes = 8,
    Tracks = 9,
    Finishing = 10,
    Finishing2 = 11,
    UserDataTransfer = 12,  // user data or a file, total in bytes
    Finishing3 = 13,
    Complete = 14,
    // A region of a region update file asks the unit for time; announced
    // only, nobody waits.
    RegionDelay = 15,
};

}  // namespace ioa
