/*
 * Drives a progress dialog through callbacks and builds the text of its percentage line. The loop
 * knows nothing of the dialog or the transfer: it turns event signals and quiet intervals into
 * calls. The worker object ties a thread to its release event, and the line object carries the
 * count of steady updates from one call to the next.
 */
#include "DVX_XferProgress.h"

#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"

#include <cmath>

namespace dvx {

namespace {

// Steady updates before the time remaining is shown.
constexpr std::uint32_t SteadyUpdates = 6;

// The two formats are loaded once per process.
const win::ResourceString_t& PercentText() {
    static const win::ResourceString_t text(5888, __FILE__, __LINE__);
    return text;
}

const win::ResourceString_t& RemainingText() {
    static const win::ResourceString_t text(5889, __FILE__, __LINE__);
    return text;
}

}  // namespace

void RunProgressLoop(const win::Event_t& stop, const win::Event_t* release, const win::Event_t& phaseEvent,
                     const std::function<bool()>& finished, const std::function<void()>& onPhase,
                     const std::function<void()>& onTick, std::uint32_t interval) {
    // Tested only between waits: if onPhase makes it true, onTick still runs once for that phase
    // before the loop ends.
    while (!finished()) {
        // The stop first, the phase event last: a stop beats a phase change.
        const std::uint32_t result = release != nullptr
                                         ? win::WaitForMultiple({stop, *release, phaseEvent}, false, interval)
                                         : win::WaitForMultiple({stop, phaseEvent}, false, interval);
        // With a release event the handles are stop 0, release 1, phase 2; without one, stop 0,
        // phase 1. An index below phaseIndex therefore means an end request.
        const std::uint32_t phaseIndex = release != nullptr ? 2 : 1;
        if (result == win::WaitTimeout) {
            onTick();
        } else if (result == win::WaitObject0 + phaseIndex) {
            onPhase();
            onTick();
        } else if (result < phaseIndex) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        } else {
            throw win::Error_t(__FILE__, __LINE__);
        }
    }
}

ProgressWorker_t::ProgressWorker_t(thr::UIThread_t::Procedure_t procedure, const dio::AccessPointIntf_t& accessPoint,
                                   const win::Handle_t& stopEvent, std::shared_ptr<void> start,
                                   std::shared_ptr<win::Event_t> release)
    : m_release(std::move(release)), m_thread(procedure, accessPoint, stopEvent, std::move(start)) {}

// The event is set while m_thread still exists, since members are destroyed after this body. The
// result of the wait is ignored, so a time-out passes silently.
ProgressWorker_t::~ProgressWorker_t() {
    try {
        m_release->Set();
        win::WaitForSingle(m_thread.GetHandle(), thr::UIThread_t::StopTimeout);
    } catch (...) {
    }
}

void ProgressWorker_t::WaitForEnd() const {
    if (win::WaitForSingle(m_thread.GetHandle(), win::Infinite) != win::WaitObject0) {
        throw win::Error_t(__FILE__, __LINE__);
    }
}

std::uint32_t PercentLine_t::Round(double percent) {
    return percent <= 0 ? 0 : static_cast<std::uint32_t>(std::lround(percent));
}

// Counts on the rounded value: 0.5 gives 1 and counts, 0.4 gives 0 and resets. Six such updates
// raise m_steady to 6; the seventh calls timeRemaining, which is not called before.
std::wstring PercentLine_t::Next(double percent, bool waitingPhase,
                                 const std::function<std::wstring()>& timeRemaining) {
    if (waitingPhase) {
        return win::ResourceString_t(5730, __FILE__, __LINE__).GetText();
    }
    const std::wstring number = std::to_wstring(Round(percent));
    if (Round(percent) < 1) {
        m_steady = 0;
    } else if (m_steady < SteadyUpdates) {
        ++m_steady;
    } else {
        return RemainingText().Format({number, timeRemaining()}, __FILE__, __LINE__);
    }
    return PercentText().Format1(number, __FILE__, __LINE__);
}

}  // namespace dvx
