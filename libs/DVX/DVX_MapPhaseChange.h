#pragma once
// The map set build's steps as phases of a transfer's phased progress, each
// without a total: the index files, the traffic files and the image itself.
// Most progress kinds name these phases alike; the others give theirs.

#include "DVXMAP_MapImagePhaseChange.h"
#include "THR_PhasedProgress.h"

namespace dvx {

template <typename Phase>
class MapPhaseChange_t final : public MapImagePhaseChangeIntf_t {
public:
    explicit MapPhaseChange_t(thr::PhasedProgress_t<Phase>& progress)
        : MapPhaseChange_t(progress, Phase::BuildingIndexFiles, Phase::BuildingTrafficFiles, Phase::BuildingMapSet) {}
    MapPhaseChange_t(thr::PhasedProgress_t<Phase>& progress, Phase index, Phase traffic, Phase image)
        : m_progress(progress), m_index(index), m_traffic(traffic), m_image(image) {}

    void BeginIndexPhase() override { m_progress.SetPhase(m_index, 0); }
    void BeginTrafficPhase() override { m_progress.SetPhase(m_traffic, 0); }
    void BeginImagePhase() override { m_progress.SetPhase(m_image, 0); }

private:
    thr::PhasedProgress_t<Phase>& m_progress;
    Phase m_index;
    Phase m_traffic;
    Phase m_image;
};

}  // namespace dvx
