#include "DVX_GpsProgressThread.h"

#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "THR_UIThread.h"
#include "WIN_Utilities.h"

namespace dvx {

// The transfer dialogs of GPS units and Pocket PCs keep a table of their own,
// apart from the progress adapter's (DVX_IOAProgressAdapter.cpp), which
// serves every device kind's transfer. Theirs names phase 4 the erase of the
// map set already on the unit (5715) and phase 12 the map set moving (5718,
// 5719), where the adapter says user data (8434) for both; and their
// transfers set no finishing phase (10, 11, 13: 8424 there), so meeting one
// is a fault of ours.
std::uint32_t GpsPhaseText(std::int32_t phase, int direction) {
    const bool receive = direction == 1;
    switch (phase) {
    case 0: return 5714;
    case 1: return 5717;
    case 2: return 5716;
    case 3: return 8431;
    case 4: return 5715;
    case 5: return receive ? 5779 : 5778;
    case 6: return receive ? 5727 : 5726;
    case 7: return receive ? 5725 : 5724;
    case 8: return receive ? 5721 : 5720;
    case 9: return receive ? 5723 : 5722;
    case 12: return receive ? 5719 : 5718;
    case 14: return 0;
    default: GLO_ASSERT(false && "no phase of a GPS transfer"); return 0;
    }
}

namespace {

constexpr std::int32_t ErasePhase = 4;
constexpr std::int32_t FinishedPhase = 14;

}  // namespace

GpsProgressThread_t::GpsProgressThread_t(GpsProgress_t& progress, tui::ProgressDlgIntf_t& dialog, int direction)
    : m_progress(progress), m_dialog(dialog), m_direction(direction) {}

void GpsProgressThread_t::ShowPhase() {
    const std::uint32_t text = GpsPhaseText(static_cast<std::int32_t>(m_progress.GetPhase()), m_direction);
    if (text != 0) {
        m_dialog.SetItemText(PhaseItem, win::ResourceText(text));
    }
}

void GpsProgressThread_t::ShowProgress() {
    const double percent = m_progress.GetPercent();
    m_dialog.SetPosition(PercentLine_t::Round(percent));
    const bool erasing = static_cast<std::int32_t>(m_progress.GetPhase()) == ErasePhase;
    m_dialog.SetItemText(PercentItem,
                         m_line.Next(percent, erasing, [this] { return m_progress.GetTimeRemaining(); }));
}

void GpsProgressThread_t::Run(const win::Event_t& stop, std::uint32_t interval, const win::Event_t* release) {
    RunProgressLoop(
        stop, release, m_progress.GetPhaseEvent(),
        [this] { return static_cast<std::int32_t>(m_progress.GetPhase()) == FinishedPhase; },
        [this] { ShowPhase(); }, [this] { ShowProgress(); }, interval);
    m_dialog.SetItemText(PhaseItem, std::wstring());
    m_dialog.SetTitle(win::ResourceText(5711));
    m_dialog.SetItemText(StatusItem, win::ResourceText(m_direction == 1 ? 5713 : 5712));
    m_dialog.SetItemText(PercentItem, std::wstring());
    m_dialog.ShowComplete();
    m_dialog.HideProgressBar();
}

std::uint32_t GpsProgressThreadProc(thr::UIThreadContext_t& context) {
    const std::shared_ptr<GpsProgressStart_t> start = context.GetJob<GpsProgressStart_t>();
    GLO_ASSERT(start != nullptr && start->progress != nullptr);
    const GpsProgressStart_t copy = *start;
    XferWorker_t worker(context, XferWorker_t::Progress);
    worker.Run([&] {
        GpsProgressThread_t(*copy.progress, worker.Dialog(), copy.direction)
            .Run(worker.StopEvent(), 1000, copy.release.get());
    });
    return 0;
}

}  // namespace dvx
