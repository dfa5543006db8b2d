/*
 * Keeps a progress dialog current until the work finishes, is stopped or is told to quit. Watch
 * sleeps on events with a poll timeout and turns the wake-ups into calls of ShowPhaseText and
 * ShowPercent, which read the progress object afresh. Member supplies the phases, the text ids and
 * the source file named in errors.
 */
#pragma once
// The body of the progress thread template; included by the members' own
// source files only, which instantiate it.

#include "DVX_ProgressWatcher.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"

#include <cmath>

namespace dvx {

template <typename Member>
ProgressWatcher_t<Member>::ProgressWatcher_t(tui::ProgressDlgIntf_t& dialog, Progress_t& progress, int direction)
    : m_dialog(dialog), m_progress(progress), m_direction(direction) {}

template <typename Member>
void ProgressWatcher_t<Member>::Watch(const win::Event_t& stop, const win::Event_t& quit,
                                      std::uint32_t pollMilliseconds) {
    for (;;) {
        // Tested before each wait, so a finished transfer shows its completion even when stop or
        // quit is already signalled. A phase event that announces Finished is handled here on the
        // next turn.
        if (m_progress.GetPhase() == Member::Finished) {
            ShowCompletion();
            return;
        }
        const std::uint32_t woken =
            win::WaitForMultiple({stop, m_progress.GetPhaseEvent(), quit}, false, pollMilliseconds);
        if (woken == win::WaitObject0) {
            // Stop leaves by exception and quit by a plain return; neither shows the completion
            // text.
            throw glo::Terminate_t(Member::File(), __LINE__);
        }
        if (woken == win::WaitObject0 + 2) {
            return;
        }
        if (woken == win::WaitObject0 + 1) {
            ShowPhaseText();
            ShowPercent();
        } else if (woken == win::WaitTimeout) {
            ShowPercent();
        } else {
            throw win::Error_t(Member::File(), __LINE__);
        }
    }
}

template <typename Member>
void ProgressWatcher_t<Member>::ShowPhaseText() {
    // The phase may have become Finished since Watch tested it; ShowCompletion then sets the text
    // on the next turn.
    const Phase_t phase = m_progress.GetPhase();
    if (phase == Member::Finished) {
        return;
    }
    const std::uint32_t text = Member::PhaseText(phase, m_direction);
    glo::Assert(text != 0, Member::File(), __LINE__);
    m_dialog.SetItemText(kProgressLine2, win::ResourceString_t(text, Member::File(), __LINE__).GetText());
}

template <typename Member>
void ProgressWatcher_t<Member>::ShowPercent() {
    const double exact = m_progress.GetPercent();
    // Rounds to the nearest whole number: 0.4 gives 0, 0.5 gives 1.
    const auto percent = static_cast<std::uint32_t>(std::lround(exact));
    m_dialog.SetPosition(percent);
    const std::wstring digits = std::to_wstring(percent);
    std::wstring text;
    if (Member::IsFinalizing(m_progress.GetPhase())) {
        text = win::ResourceString_t(5730, Member::File(), __LINE__).GetText();
    } else if (percent < 1) {
        // Restarts the count. From 1 percent on, six updates (m_updates 0 to 5) show the
        // percentage alone; the seventh finds 6 and adds the remaining time.
        m_updates = 0;
        text = win::ResourceString_t(5888, Member::File(), __LINE__).Format1(digits, Member::File(), __LINE__);
    } else if (m_updates > 5) {
        text = win::ResourceString_t(5889, Member::File(), __LINE__)
                   .Format({digits, m_progress.GetTimeRemaining()}, Member::File(), __LINE__);
    } else {
        ++m_updates;
        text = win::ResourceString_t(5888, Member::File(), __LINE__).Format1(digits, Member::File(), __LINE__);
    }
    m_dialog.SetItemText(kProgressLine3, text);
}

template <typename Member>
void ProgressWatcher_t<Member>::ShowCompletion() {
    m_dialog.SetItemText(kProgressLine1, std::wstring());
    // The text choice below takes whatever is neither 0 nor 1 as direction 2, so an unknown
    // direction has to fail here.
    glo::Assert(Member::KnowsDirection(m_direction), Member::File(), __LINE__);
    const std::uint32_t title = m_direction == 2 ? 5758 : 5711;
    const std::uint32_t text = m_direction == 0 ? 5712 : m_direction == 1 ? 5713 : 5759;
    m_dialog.SetTitle(win::ResourceString_t(title, Member::File(), __LINE__).GetText());
    m_dialog.SetItemText(kProgressLine2, win::ResourceString_t(text, Member::File(), __LINE__).GetText());
    m_dialog.SetItemText(kProgressLine3, std::wstring());
    m_dialog.ShowComplete();
    m_dialog.HideProgressBar();
}

}  // namespace dvx
