/*
 * Runs beside the transfer thread and turns the phase and percentage it sets in a shared progress
 * object into dialog texts. Entry takes the start block and hands Run the dialog and stop event of
 * its XferWorker_t. Run loops, calling back into ShowPhase and ShowPercentage, until the phase is
 * Finished, and then writes the closing texts for the transfer's kind.
 */
#include "DVX_PalmProgressThread.h"

#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "THR_UIThread.h"
#include "WIN_Utilities.h"

namespace dvx {

PalmProgressThread_t::PalmProgressThread_t(Progress_t& progress, tui::ProgressDlgIntf_t& dialog, std::int32_t kind)
    : m_progress(progress), m_dialog(dialog), m_kind(kind) {}

void PalmProgressThread_t::ShowPhase() {
    switch (m_progress.GetPhase()) {
    case Phase_t::Initializing: m_dialog.SetItemText(PhaseItem, win::ResourceText(5714)); break;
    // From here on each working phase blanks the status line, so that no text of an earlier step
    // stays beside the new phase text.
    case Phase_t::BuildingIndexFiles:
        m_dialog.SetItemText(PhaseItem, win::ResourceText(5716));
        m_dialog.SetItemText(StatusItem, std::wstring());
        break;
    case Phase_t::BuildingTrafficFiles:
        m_dialog.SetItemText(PhaseItem, win::ResourceText(8431));
        m_dialog.SetItemText(StatusItem, std::wstring());
        break;
    case Phase_t::BuildingMapSet:
        m_dialog.SetItemText(PhaseItem, win::ResourceText(5717));
        m_dialog.SetItemText(StatusItem, std::wstring());
        break;
    // Cancel stays disabled from here until the end of Run enables it again.
    case Phase_t::Sending:
        m_dialog.SetItemText(PhaseItem, win::ResourceText(5718));
        m_dialog.SetItemText(StatusItem, std::wstring());
        m_dialog.HideProgressBar();
        m_dialog.DisableCancel();
        break;
    // Nothing to show: Run writes the completion texts itself once the loop has returned.
    case Phase_t::Finished: break;
    default: GLO_ASSERT(false && "no phase of a Palm transfer");
    }
}

void PalmProgressThread_t::ShowPercentage() {
    // Read once, so that the bar and the text show the same value even if the transfer thread
    // moves on in between.
    const double percent = m_progress.GetPercent();
    m_dialog.SetPosition(PercentLine_t::Round(percent));
    m_dialog.SetItemText(PercentItem, m_line.Next(percent, m_progress.GetPhase() == Phase_t::Sending,
                                                  [this] { return m_progress.GetTimeRemaining(); }));
}

void PalmProgressThread_t::Run(const win::Event_t& stop, std::uint32_t interval, const win::Event_t* release) {
    RunProgressLoop(
        stop, release, m_progress.GetPhaseEvent(), [this] { return m_progress.GetPhase() == Phase_t::Finished; },
        [this] { ShowPhase(); }, [this] { ShowPercentage(); }, interval);
    m_dialog.SetItemText(PhaseItem, std::wstring());
    std::uint32_t title = 0;
    std::uint32_t status = 0;
    // Only kind 0 fills this; for kinds 1 and 2 it stays empty and wipes the last percentage
    // shown.
    std::wstring percentLine;
    switch (m_kind) {
    case 0:
        title = 5775;
        status = 5712;
        percentLine = win::ResourceText(5774);
        break;
    case 1:
        title = 5711;
        status = 5713;
        break;
    case 2:
        title = 5758;
        status = 5759;
        break;
    default: GLO_ASSERT(false && "no kind of a Palm transfer");
    }
    m_dialog.SetTitle(win::ResourceText(title));
    m_dialog.SetItemText(StatusItem, win::ResourceText(status));
    m_dialog.SetItemText(PercentItem, percentLine);
    m_dialog.ShowComplete();
    m_dialog.HideProgressBar();
    // Undoes the DisableCancel of the Sending phase.
    m_dialog.EnableCancel();
}

std::uint32_t PalmProgressThread_t::Entry(thr::UIThreadContext_t& context) {
    const std::shared_ptr<Start_t> start = context.GetJob<Start_t>();
    GLO_ASSERT(start != nullptr && start->progress != nullptr);
    // The copy shares ownership of the progress and the release event, so the reference and raw
    // pointer passed below stay valid until the worker is done, even if the transfer thread lets
    // go first.
    const Start_t copy = *start;
    XferWorker_t worker(context, XferWorker_t::Progress);
    worker.Run([&] {
        PalmProgressThread_t(*copy.progress, worker.Dialog(), copy.kind)
            .Run(worker.StopEvent(), 1000, copy.release.get());
    });
    return 0;
}

}  // namespace dvx
