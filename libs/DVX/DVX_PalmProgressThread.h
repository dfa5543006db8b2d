#pragma once
// The progress worker of the Palm transfer dialog: a text per phase, the bar
// and the percentage with the time remaining once steady, and the completion
// texts of the transfer kind when the transfer thread sets phase 5.

#include "DVX_XferProgress.h"
#include "THR_PhasedProgress.h"
#include "TUI_ProgressDlgIntf.h"

#include <cstdint>
#include <memory>

namespace thr {
class UIThreadContext_t;
}

namespace dvx {

class PalmProgressThread_t {
public:
    enum class Phase_t : std::int32_t {
        Initializing = 0,
        BuildingIndexFiles = 1,
        BuildingTrafficFiles = 2,
        BuildingMapSet = 3,
        Sending = 4,
        Finished = 5,
    };
    using Progress_t = thr::PhasedProgress_t<Phase_t>;

    // Handed over by the transfer thread; the progress is shared so that it
    // outlives a progress worker that is slow to stop.
    struct Start_t {
        std::shared_ptr<Progress_t> progress;
        std::int32_t kind = 0;  // 0 queued for HotSync, 1 received, 2 erased
        // Set by a transfer that ends early (ProgressWorker_t); may be empty.
        std::shared_ptr<win::Event_t> release;
    };

    PalmProgressThread_t(Progress_t& progress, tui::ProgressDlgIntf_t& dialog, std::int32_t kind);

    // The loop until phase 5, then the completion of the kind (glo::Assert_t
    // for another kind): title, items 5882 and 5883, ShowComplete,
    // HideProgressBar, EnableCancel. The stop event: glo::Terminate_t.
    void Run(const win::Event_t& stop, std::uint32_t interval = 1000, const win::Event_t* release = nullptr);
    // Phase 4 also hides the bar and disables Cancel.
    void ShowPhase();
    void ShowPercentage();

    // The worker entry (a Start_t as the job).
    static std::uint32_t Entry(thr::UIThreadContext_t& context);

private:
    Progress_t& m_progress;
    tui::ProgressDlgIntf_t& m_dialog;
    std::int32_t m_kind;
    PercentLine_t m_line;
};

}  // namespace dvx
