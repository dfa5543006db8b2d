#pragma once
// What the progress workers of the GPS and Palm transfers share: the wait for
// the next phase or second, and the percentage line with its steady counter.

#include "THR_UIThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {
class Event_t;
}

namespace dvx {

// Items of the transfer dialogs.
inline constexpr std::uint32_t PhaseItem = 5881;
inline constexpr std::uint32_t StatusItem = 5882;
inline constexpr std::uint32_t PercentItem = 5883;

// Until finished() answers true: waits for the stop event or the release
// event (when there is one; both glo::Terminate_t) or the phase event, at
// most the interval; a phase change calls onPhase and then onTick, a quiet
// interval onTick alone. A failed wait: win::Error_t.
void RunProgressLoop(const win::Event_t& stop, const win::Event_t* release, const win::Event_t& phaseEvent,
                     const std::function<bool()>& finished, const std::function<void()>& onPhase,
                     const std::function<void()>& onTick, std::uint32_t interval = 1000);

// The progress worker beside a transfer worker, on the transfer's access
// point and shared stop event. A transfer that leaves early ends it through
// the release event instead: setting the shared stop event would also end the
// transfer worker's own calls to the dialog, and with them the report of its
// failure.
class ProgressWorker_t {
public:
    ProgressWorker_t(thr::UIThread_t::Procedure_t procedure, const dio::AccessPointIntf_t& accessPoint,
                     const win::Handle_t& stopEvent, std::shared_ptr<void> start,
                     std::shared_ptr<win::Event_t> release);
    // Releases the worker and waits for it as long as a stop would.
    ~ProgressWorker_t();
    // Waits without a time-out for the worker's end (after the final phase).
    void WaitForEnd() const;

private:
    std::shared_ptr<win::Event_t> m_release;
    thr::UIThread_t m_thread;
};

// The percentage line: "<p>% complete" until the seventh update in a row at
// 1 % or more, then "<p>% complete, <time> remaining"; an update below 1 %
// starts the count again. In the waiting phase the line is "(this may take a
// few minutes)" and the count is left as it is.
class PercentLine_t {
public:
    // The bar position: the percentage rounded, halves away from zero.
    static std::uint32_t Round(double percent);
    // The text for this update.
    std::wstring Next(double percent, bool waitingPhase, const std::function<std::wstring()>& timeRemaining);
    std::uint32_t GetSteadyCount() const { return m_steady; }

private:
    std::uint32_t m_steady = 0;
};

}  // namespace dvx
