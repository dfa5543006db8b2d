#pragma once

namespace usb {

// The phases that the card driver reports through its phased progress; each
// phase starts again at position 0 with a total of its own. The data card
// transfers of the storage devices report the card's phases and their own
// (map set, waypoints and the rest) through the same progress.
enum class Phase_t {
    Initialising = 0,
    MapSet = 1,
    IndexFiles = 2,
    TrafficFiles = 3,
    Erase = 5,
    ProximityWaypoints = 6,
    Waypoints = 7,
    Routes = 8,
    Tracks = 9,
    Write = 10,
    ReadAll = 11,
    BlankTest = 12,
    Verify = 13,
    Finished = 15,
};

}  // namespace usb
