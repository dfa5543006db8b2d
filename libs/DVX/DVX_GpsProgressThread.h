#pragma once
// The progress worker of the GPS transfer dialog: names the transfer's phase,
// moves the bar, shows the percentage and, once steady, the time remaining,
// and turns the dialog into its completed state when the transfer thread sets
// phase 14. It learns of the transfer only through the shared phased
// progress, waking on its phase event or once a second.

#include "DVX_XferProgress.h"
#include "IOA_Phase.h"
#include "THR_PhasedProgress.h"
#include "TUI_ProgressDlgIntf.h"

#include <cstdint>
#include <memory>

namespace thr {
class UIThreadContext_t;
}

namespace dvx {

using GpsProgress_t = thr::PhasedProgress_t<ioa::Phase_t>;

// Handed over by the transfer thread; the progress is shared so that it
// outlives a progress worker that is slow to stop.
struct GpsProgressStart_t {
    std::shared_ptr<GpsProgress_t> progress;
    int direction = 0;  // 0 send, 1 receive
    // Set by a transfer that ends early (ProgressWorker_t); may be empty.
    std::shared_ptr<win::Event_t> release;
};

class GpsProgressThread_t {
public:
    GpsProgressThread_t(GpsProgress_t& progress, tui::ProgressDlgIntf_t& dialog, int direction);

    // The loop until phase 14, then the completion texts, ShowComplete and
    // HideProgressBar. The stop event: glo::Terminate_t, the dialog untouched.
    void Run(const win::Event_t& stop, std::uint32_t interval = 1000, const win::Event_t* release = nullptr);
    // Item 5881 from the current phase; phases 10, 11, 13 and above 14 are
    // no GPS phases (glo::Assert_t).
    void ShowPhase();
    void ShowProgress();

private:
    GpsProgress_t& m_progress;
    tui::ProgressDlgIntf_t& m_dialog;
    int m_direction;
    PercentLine_t m_line;
};

// The phase line's text by phase and direction (1 receives, any other
// sends); 0 for phase 14, glo::Assert_t for 10, 11, 13 and above 14. The
// Pocket PC's progress worker shares it.
std::uint32_t GpsPhaseText(std::int32_t phase, int direction);

// The worker entry (a GpsProgressStart_t as the job); reports its own
// failures without closing the dialog.
std::uint32_t GpsProgressThreadProc(thr::UIThreadContext_t& context);

}  // namespace dvx
