#pragma once
// The phases of the storage transfers (removable drives and mass-storage
// style devices) that their progress threads turn into the dialog's texts.

#include "THR_PhasedProgress.h"

#include <cstdint>
#include <functional>
#include <utility>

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

// Told on the worker's thread of each phase as the worker enters it, before
// any of the phase's work: a test gives its Stop there, at a known step,
// instead of waiting to see a phase text the progress thread only samples.
using StoragePhaseHook_t = std::function<void(StoragePhase_t)>;

// A storage worker's progress, which tells its hook (if any) of each phase.
class HookedStorageProgress_t final : public StorageProgress_t {
public:
    explicit HookedStorageProgress_t(StoragePhaseHook_t hook)
        : StorageProgress_t(0, StoragePhase_t::Initializing), m_hook(std::move(hook)) {}

    void SetPhase(StoragePhase_t phase, std::uint32_t total) override {
        StorageProgress_t::SetPhase(phase, total);
        if (m_hook) {
            m_hook(phase);
        }
    }

private:
    StoragePhaseHook_t m_hook;
};

}  // namespace dvx
