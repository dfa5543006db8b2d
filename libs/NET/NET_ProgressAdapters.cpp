/*
 * Turns the notifications of a transfer's progress object into the texts, bar and title of its
 * dialog. Each notification reaches OnChanged, which refreshes the phase line if the phase event
 * is set and then goes to ShowCompletion in the Done phase, otherwise to ShowPosition. The text
 * transfer leaves ShowPosition empty; the download fills it with the percentage, a time estimate
 * or a waiting notice. Both rely on the tick source and the start of the phase, and the download
 * also on a stop watch that limits how often its line is rewritten.
 */
#include "NET_ProgressAdapters.h"

#include "GLO_TimeSpan.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <cmath>

namespace net {

namespace {

constexpr std::uint32_t FirstLine = 5881;
constexpr std::uint32_t PhaseLine = 5882;
constexpr std::uint32_t DetailLine = 5883;

thr::PhasedProgressBase_t::TickSource_t OrTickCount(thr::PhasedProgressBase_t::TickSource_t ticks) {
    return ticks ? ticks : thr::PhasedProgressBase_t::TickSource_t(&win::GetTickCount);
}

}  // namespace

// Initialise makes virtual calls, and inside a constructor those go no further than the class
// under construction. This body therefore calls it for a plain text adapter only; the protected
// constructor leaves the call to the derived class, whose ShowPosition would otherwise be missed.
TextHttpProgressAdapter_t::TextHttpProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, std::uint32_t interval,
                                                     TickSource_t ticks)
    : TextHttpProgressAdapter_t(dialog, interval, ticks, Uninitialised_t()) {
    Initialise();
}

TextHttpProgressAdapter_t::TextHttpProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, std::uint32_t interval,
                                                     TickSource_t ticks, Uninitialised_t)
    : net::Progress_t(0, Phase_t::Initialising, 0, OrTickCount(ticks)),
      m_dialog(dialog),
      m_interval(interval),
      m_ticks(OrTickCount(ticks)),
      m_phaseStart(m_ticks()) {}

void TextHttpProgressAdapter_t::Initialise() {
    m_dialog.ShowProgressBar();
    m_dialog.EnableCancel();
    m_dialog.ShowItem(FirstLine, 5);
    m_dialog.ShowItem(DetailLine, 5);
    m_dialog.SetItemText(FirstLine, L"");
    m_dialog.SetItemText(PhaseLine, L"");
    m_dialog.SetItemText(DetailLine, L"");
    OnChanged();
    if (m_interval != 0) {
        m_stopWatch.Start();
    }
}

void TextHttpProgressAdapter_t::OnChanged() {
    // A wait of 0 only polls, so with the event unset the notification goes straight on. The phase
    // clock is reset before the position is shown, because ShowPosition reads the phase's elapsed
    // time.
    if (GetPhaseEvent().Wait(0)) {
        m_phaseStart = m_ticks();
        ShowPhaseLine();
    }
    if (GetPhase() == Phase_t::Done) {
        ShowCompletion();
    } else {
        ShowPosition();
    }
}

void TextHttpProgressAdapter_t::ShowPhaseLine() {
    switch (GetPhase()) {
        case Phase_t::Initialising:
            m_dialog.SetItemText(PhaseLine, win::ResourceText(7706));
            break;
        case Phase_t::Connecting:
            m_dialog.SetItemText(PhaseLine, win::ResourceText(7707));
            break;
        case Phase_t::Downloading:
            m_dialog.SetItemText(PhaseLine, win::ResourceText(7708));
            break;
        case Phase_t::Done:
            break;
        default:
            GLO_ASSERT(false);
    }
}

void TextHttpProgressAdapter_t::ShowCompletion() {
    m_dialog.SetItemText(FirstLine, L"");
    m_dialog.SetTitle(L"");
    m_dialog.SetItemText(PhaseLine, win::ResourceText(7711));
    m_dialog.SetItemText(DetailLine, L"");
    m_dialog.ShowComplete();
    m_dialog.HideProgressBar();
}

HttpProgressAdapter_t::HttpProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, std::uint32_t interval,
                                             TickSource_t ticks)
    : TextHttpProgressAdapter_t(dialog, interval, ticks, Uninitialised_t()) {
    Initialise();
}

void HttpProgressAdapter_t::ShowPosition() {
    // m_lastMove starts at 0, so until the position moves the phase's own elapsed time is the
    // smaller value below: at tick 100000, 2000 ms into the phase, still is 2000 and not 100000.
    const std::uint32_t now = GetTicks();
    if (GetPosition() != m_lastPosition) {
        // Noted before the throttle can return, so a move that is not shown still ends a stall.
        m_lastPosition = GetPosition();
        m_lastMove = now;
    }
    // Since the last byte came, or the phase began.
    const std::uint32_t still = std::min(now - m_lastMove, GetPhaseElapsed());
    const long percent = std::lround(GetPercent());
    win::StopWatch_t& watch = GetStopWatch();
    // The throttle never holds back the last step.
    if (percent < 100 && watch.IsRunning() && watch.GetElapsed() < GetInterval()) {
        // With an interval of 500, 40 percent reported 200 ms after the watch started is dropped,
        // while 99.6 rounds to 100 and is shown.
        return;
    }
    GetDialog().SetPosition(static_cast<std::uint32_t>(percent));
    static const win::ResourceString_t percentOnly(5888, __FILE__, __LINE__);
    static const win::ResourceString_t withRemaining(5889, __FILE__, __LINE__);
    static const win::ResourceString_t waiting(7718, __FILE__, __LINE__);
    const std::wstring number = std::to_wstring(percent);
    if (GetPhase() == Phase_t::Downloading && percent < 100 && still >= StallTime) {
        GetDialog().SetItemText(DetailLine,
                                waiting.Format({number, glo::TimeSpan_t(still / 1000.0).ToText()}, __FILE__, __LINE__));
    } else if (percent < 1 || GetPhaseElapsed() <= 5000) {
        // The estimate needs at least 1 percent and more than 5 seconds of the phase: 12 percent
        // stands alone at 3000 ms and gets the time remaining at 6000 ms, if bytes still come.
        GetDialog().SetItemText(DetailLine, percentOnly.Format1(number, __FILE__, __LINE__));
    } else {
        GetDialog().SetItemText(DetailLine,
                                withRemaining.Format({number, GetTimeRemaining()}, __FILE__, __LINE__));
    }
    watch.Start();
}

void HttpProgressAdapter_t::ShowCompletion() {
    GetDialog().SetItemText(FirstLine, L"");
    GetDialog().SetTitle(win::ResourceText(7703));
    GetDialog().SetItemText(PhaseLine, win::ResourceText(7704));
    GetDialog().SetItemText(DetailLine, L"");
    GetDialog().HideProgressBar();
    GetDialog().ShowComplete();
}

}  // namespace net
