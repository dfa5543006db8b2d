#pragma once
// Progress of the HTTP workers shown on their transfer dialog (through its
// cross-thread proxy): the text transfer shows the phase over an indefinite
// bar, the download also the percentage and the time remaining.

#include "NET_Phase.h"

#include "WIN_StopWatch.h"

#include <cstdint>

namespace tui {
class ProgressDlgIntf_t;
}

namespace net {

class TextHttpProgressAdapter_t : public Progress_t {
public:
    // The interval (ms) keeps the dialog from being flooded; the workers give
    // 500. The ticks are the phase clock's (tests give their own).
    TextHttpProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, std::uint32_t interval,
                              TickSource_t ticks = TickSource_t());

protected:
    struct Uninitialised_t {};
    // For a derived adapter, which calls Initialise itself once it is whole.
    TextHttpProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, std::uint32_t interval, TickSource_t ticks,
                              Uninitialised_t);

    void OnChanged() override;
    virtual void ShowPosition() {}
    virtual void ShowCompletion();
    // The dialog set up; then the first notification.
    void Initialise();

    tui::ProgressDlgIntf_t& GetDialog() const { return m_dialog; }
    std::uint32_t GetInterval() const { return m_interval; }
    win::StopWatch_t& GetStopWatch() { return m_stopWatch; }
    // Milliseconds since the current phase began.
    std::uint32_t GetPhaseElapsed() const { return m_ticks() - m_phaseStart; }
    std::uint32_t GetTicks() const { return m_ticks(); }

private:
    void ShowPhaseLine();

    tui::ProgressDlgIntf_t& m_dialog;
    std::uint32_t m_interval;
    win::StopWatch_t m_stopWatch;
    TickSource_t m_ticks;
    std::uint32_t m_phaseStart;
};

// The download's line says that it waits for the server once no byte has
// come for StallTime, and for how long; the download notifies while it waits.
class HttpProgressAdapter_t : public TextHttpProgressAdapter_t {
public:
    HttpProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, std::uint32_t interval,
                          TickSource_t ticks = TickSource_t());

    static constexpr std::uint32_t StallTime = 5000;  // milliseconds

protected:
    void ShowPosition() override;
    void ShowCompletion() override;

private:
    // The position last seen, and when it was first seen there.
    std::uint32_t m_lastPosition = 0;
    std::uint32_t m_lastMove = 0;
};

}  // namespace net
