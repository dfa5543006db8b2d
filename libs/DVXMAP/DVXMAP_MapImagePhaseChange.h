#pragma once
// How the map set build tells its caller which of its steps it has reached.
// The transfer threads of the device kinds implement it over their own phased
// progress, so the weight of each step is theirs to choose.

namespace dvx {

class MapImagePhaseChangeIntf_t {
public:
    virtual ~MapImagePhaseChangeIntf_t() = default;

    // The build starts on the index files, the traffic files and the map set
    // image itself, in the order the build chooses.
    virtual void BeginIndexPhase() = 0;
    virtual void BeginTrafficPhase() = 0;
    virtual void BeginImagePhase() = 0;

protected:
    MapImagePhaseChangeIntf_t() = default;
    MapImagePhaseChangeIntf_t(const MapImagePhaseChangeIntf_t&) = default;
    MapImagePhaseChangeIntf_t& operator=(const MapImagePhaseChangeIntf_t&) = default;
};

}  // namespace dvx
