/*
 * Keeps the transfer dialog's texts and bar in step with a progress object that the transfer
 * writes. Entry runs the display inside an XferWorker_t, which supplies the dialog and the stop
 * event. Run leaves the waiting to RunProgressLoop, giving it the phase and percentage displays as
 * callbacks, and puts up the completion texts after it returns.
 */
#include "DVX_PpdProgressThread.h"

#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "THR_UIThread.h"
#include "WIN_Utilities.h"

namespace dvx {

PpdProgressThread_t::PpdProgressThread_t(GpsProgress_t& progress, tui::ProgressDlgIntf_t& dialog, int direction)
    : m_progress(progress), m_dialog(dialog), m_direction(direction) {}

void PpdProgressThread_t::ShowPhase() {
    const std::uint32_t text = GpsPhaseText(static_cast<std::int32_t>(m_progress.GetPhase()), m_direction == 0 ? 0 : 1);
    // A text number of 0 means the phase has no text, and the item keeps what it shows.
    if (text != 0) {
        m_dialog.SetItemText(PhaseItem, win::ResourceText(text));
    }
}

void PpdProgressThread_t::ShowPercentage() {
    const double percent = m_progress.GetPercent();
    m_dialog.SetPosition(PercentLine_t::Round(percent));
    // The time left is passed as a function, so it is worked out only if the line asks for it.
    m_dialog.SetItemText(PercentItem, m_line.Next(percent, false, [this] { return m_progress.GetTimeRemaining(); }));
}

void PpdProgressThread_t::Run(const win::Event_t& stop, std::uint32_t interval, const win::Event_t* release) {
    RunProgressLoop(
        stop, release, m_progress.GetPhaseEvent(), [this] { return m_progress.GetPhase() == ioa::Phase_t::Complete; },
        [this] { ShowPhase(); }, [this] { ShowPercentage(); }, interval);
    // Reached only when the loop returns normally; a stop leaves it by exception and skips the
    // completion texts.
    m_dialog.SetItemText(PhaseItem, std::wstring());
    GLO_ASSERT(m_direction >= 0 && m_direction <= 2);
    const bool erase = m_direction == 2;
    m_dialog.SetTitle(win::ResourceText(erase ? 5758 : 5711));
    m_dialog.SetItemText(StatusItem, win::ResourceText(erase ? 5759 : m_direction == 1 ? 5713 : 5712));
    m_dialog.SetItemText(PercentItem, std::wstring());
    m_dialog.ShowComplete();
    m_dialog.HideProgressBar();
}

std::uint32_t PpdProgressThread_t::Entry(thr::UIThreadContext_t& context) {
    const std::shared_ptr<PpdProgressStart_t> start = context.GetJob<PpdProgressStart_t>();
    GLO_ASSERT(start != nullptr && start->progress != nullptr);
    const PpdProgressStart_t copy = *start;
    XferWorker_t worker(context, XferWorker_t::Progress);
    worker.Run([&] {
        PpdProgressThread_t(*copy.progress, worker.Dialog(), copy.direction)
            .Run(worker.StopEvent(), 1000, copy.release.get());
    });
    return 0;
}

}  // namespace dvx
