#pragma once
// The progress thread of the removable drive transfer (DVX_ProgressWatcher.h).

#include "DVX_ProgressWatcher.h"
#include "DVX_StoragePhases.h"

#include <cstdint>

namespace dvx {

class RemovableMediaProgressThread_t {
public:
    using Phase_t = StoragePhase_t;
    using Params_t = ProgressThreadParams_t<Phase_t>;

    struct Member_t {
        using Phase_t = StoragePhase_t;
        static constexpr Phase_t Finished = StoragePhase_t::Finished;
        static std::uint32_t PhaseText(Phase_t phase, int direction);
        static bool IsFinalizing(Phase_t phase) { return phase == StoragePhase_t::Finalizing; }
        static bool KnowsDirection(int direction) { return direction >= 0 && direction <= 2; }
        static const char* File();
    };
    using Watcher_t = ProgressWatcher_t<Member_t>;

    // The thread's procedure; its job is a Params_t.
    static std::uint32_t ThreadProc(thr::UIThreadContext_t& context);
};

// The phase texts of the removable-drive and mass-storage members.
std::uint32_t StoragePhaseText(StoragePhase_t phase);

extern template class ProgressWatcher_t<RemovableMediaProgressThread_t::Member_t>;

}  // namespace dvx
