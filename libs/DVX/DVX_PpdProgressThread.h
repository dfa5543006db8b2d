#pragma once
// The progress worker of the Pocket PC transfer dialog: the text of the
// transfer's phase, the bar, the percentage and, once steady, the time left,
// and at phase 14 the completion texts of the direction (send, receive,
// erase). It only reads the phased progress the transfer worker writes and
// reaches the dialog through the cross-thread proxies.

#include "DVX_GpsProgressThread.h"
#include "DVX_XferProgress.h"
#include "TUI_ProgressDlgIntf.h"

#include <cstdint>

namespace thr {
class UIThreadContext_t;
}

namespace dvx {

// The start block: the transfer's progress, the direction (0 send, 1
// receive, 2 erase) and the release event of an early end.
using PpdProgressStart_t = GpsProgressStart_t;

class PpdProgressThread_t {
public:
    PpdProgressThread_t(GpsProgress_t& progress, tui::ProgressDlgIntf_t& dialog, int direction);

    // The loop until phase 14, then the completion texts (glo::Assert_t for
    // a direction other than 0, 1 and 2), ShowComplete and HideProgressBar.
    // The stop event: glo::Terminate_t, the dialog untouched.
    void Run(const win::Event_t& stop, std::uint32_t interval = 1000, const win::Event_t* release = nullptr);
    // Item 5881 from the current phase: the send texts for direction 0, the
    // receive texts for any other; phases 10, 11, 13 and above 14 are
    // glo::Assert_t.
    void ShowPhase();
    // The bar and item 5883.
    void ShowPercentage();

    // The worker entry (a PpdProgressStart_t as the job); reports its own
    // failures without closing the dialog.
    static std::uint32_t Entry(thr::UIThreadContext_t& context);

private:
    GpsProgress_t& m_progress;
    tui::ProgressDlgIntf_t& m_dialog;
    int m_direction;
    PercentLine_t m_line;
};

}  // namespace dvx
