#include "DVX_IOAProgressAdapter.h"

#include "TUI_ProgressDlgIntf.h"
#include "WIN_Error.h"
#include "WIN_StopWatch.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"

#include <cmath>
#include <utility>

namespace dvx {

namespace {

// Within this time after a phase change the estimate of the time left is not
// shown yet: it would swing too much.
constexpr std::uint32_t SteadyAfterMilliseconds = 5000;

// The text of a phase, or 0 when the phase changes no text. The GPS and
// Pocket PC transfer dialogs name phases 4 and 12 for their map sets and know
// no finishing phase: they keep a table of their own (GpsPhaseText,
// DVX_GpsProgressThread.cpp), which differs from this one in 4 and 10 to 13.
std::uint32_t PhaseTextNumber(ioa::Phase_t phase, bool sending) {
    switch (phase) {
    case ioa::Phase_t::Initializing: return 5714;
    case ioa::Phase_t::BuildingMapSet: return 5717;
    case ioa::Phase_t::BuildingIndexFiles: return 5716;
    case ioa::Phase_t::BuildingTrafficFiles: return 8431;
    case ioa::Phase_t::UserData: return 8434;
    case ioa::Phase_t::WaypointCategories: return sending ? 5778 : 5779;
    case ioa::Phase_t::ProximityWaypoints: return sending ? 5726 : 5727;
    case ioa::Phase_t::Waypoints: return sending ? 5724 : 5725;
    case ioa::Phase_t::Routes: return sending ? 5720 : 5721;
    case ioa::Phase_t::Tracks: return sending ? 5722 : 5723;
    case ioa::Phase_t::Finishing:
    case ioa::Phase_t::Finishing2:
    case ioa::Phase_t::Finishing3: return 8424;
    case ioa::Phase_t::UserDataTransfer: return 8434;
    default: return 0;
    }
}

bool IsFinishing(ioa::Phase_t phase) {
    return phase == ioa::Phase_t::Finishing || phase == ioa::Phase_t::Finishing2 || phase == ioa::Phase_t::Finishing3;
}

// The phases without a known amount, shown with the moving bar.
bool IsIndefinite(ioa::Phase_t phase) { return phase == ioa::Phase_t::UserData || IsFinishing(phase); }

}  // namespace

IOAProgressAdapter_t::IOAProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, int direction,
                                           const std::wstring& deviceName, TickSource_t ticks)
    : TransferProgress_t(0, ioa::Phase_t::Initializing, 0, ticks),
      m_dialog(dialog),
      m_direction(direction),
      m_ticks(ticks ? std::move(ticks) : TickSource_t(&win::GetTickCount)),
      m_phaseStart(m_ticks()) {
    m_dialog.ShowProgressBar();
    if (m_direction == DirectionToUnit) {
        m_dialog.SetTitle(win::ResourceString_t(5781, __FILE__, __LINE__).Format1(deviceName, __FILE__, __LINE__));
    } else if (m_direction == DirectionFromUnit) {
        m_dialog.SetTitle(win::ResourceString_t(5782, __FILE__, __LINE__).Format1(deviceName, __FILE__, __LINE__));
    }
    m_dialog.SetItemText(PhaseLine, std::wstring());
    m_dialog.SetItemText(MiddleLine, std::wstring());
    m_dialog.SetItemText(PercentLine, std::wstring());
    const win::CriticalSectionLock_t change(GetChangeLock());
    OnChanged();
}

void IOAProgressAdapter_t::OnChanged() {
    // The phase event tells a change of phase that the dialog has not shown
    // yet; the first change after SetPhase finds it signalled.
    const win::Handle_t event = GetPhaseEvent().GetHandle().Duplicate();
    const std::uint32_t result = win::WaitForSingle(event, 0);
    if (result == win::WaitObject0) {
        // The phase clock of the base restarted with this change.
        m_phaseStart = m_ticks();
        ShowPhase(GetPhase());
        win::ResetEvent(event);
    } else if (result != win::WaitTimeout) {
        throw win::Error_t(__FILE__, __LINE__);
    }
    const ioa::Phase_t phase = GetPhase();
    if (phase == ioa::Phase_t::Complete) {
        ShowCompletion();
    } else {
        ShowPosition(phase);
    }
}

void IOAProgressAdapter_t::ShowPhase(ioa::Phase_t phase) {
    const std::uint32_t number = PhaseTextNumber(phase, m_direction == DirectionToUnit);
    if (number == 0) {
        return;
    }
    if (IsFinishing(phase)) {
        m_dialog.StartIndefinite();
    }
    m_dialog.SetItemText(PhaseLine, win::ResourceText(number));
    if (phase == ioa::Phase_t::UserData) {
        m_dialog.StartIndefinite();
    }
}

void IOAProgressAdapter_t::ShowPosition(ioa::Phase_t phase) {
    // Halves away from zero.
    const auto percent = static_cast<std::uint32_t>(std::lround(GetPercent()));
    if (!IsIndefinite(phase)) {
        m_dialog.SetPosition(percent);
    }
    static const win::ResourceString_t complete(8442, __FILE__, __LINE__);
    static const win::ResourceString_t completeRemaining(8443, __FILE__, __LINE__);
    std::wstring text;
    if (phase == ioa::Phase_t::UserData) {
        text = win::ResourceText(5730);
    } else if (phase == ioa::Phase_t::Finishing3) {
        text.clear();
    } else if (percent < 1 || m_ticks() - m_phaseStart <= SteadyAfterMilliseconds) {
        text = complete.Format1(std::to_wstring(percent), __FILE__, __LINE__);
    } else {
        text = completeRemaining.Format({std::to_wstring(percent), GetTimeRemaining()}, __FILE__, __LINE__);
    }
    m_dialog.SetItemText(PercentLine, text);
}

void IOAProgressAdapter_t::ShowCompletion() {
    m_dialog.SetItemText(PhaseLine, std::wstring());
    std::uint32_t title = 0;
    std::uint32_t text = 0;
    switch (m_direction) {
    case DirectionToUnit: title = 5711, text = 5712; break;
    case DirectionFromUnit: title = 5711, text = 5713; break;
    case DirectionErase: title = 5758, text = 5759; break;
    default: throw glo::Assert_t(__FILE__, __LINE__);
    }
    m_dialog.SetTitle(win::ResourceText(title));
    m_dialog.SetItemText(MiddleLine, win::ResourceText(text));
    m_dialog.SetItemText(PercentLine, std::wstring());
    // A finishing phase may have left the bar moving; the work is done.
    m_dialog.StopIndefinite();
    m_dialog.ShowComplete();
}

}  // namespace dvx
