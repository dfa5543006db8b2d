#pragma once
// The phases of the storage transfers (removable drives and mass-storage
// style devices) that their progress threads turn into the dialog's texts.

#include "THR_PhasedProgress.h"

#include <cstdint>

namespace dvx {

enum class StoragePhase_t : std::int32_t {
    Initializing = 0,
    BuildingMapSet = 1,
    BuildingIndexFiles = 2,
    BuildingTrafficFiles = 3,
    TransferringMapSet = 4,
    TransferringUserData = 5,
    Finalizing = 6,
    Finished = 7,
};

using StorageProgress_t = thr::PhasedProgress_t<StoragePhase_t>;

}  // namespace dvx
