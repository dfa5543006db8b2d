#pragma once
// The progress threads of the storage transfers (removable drives,
// mass-storage style devices, the data card programmer): a thread beside the
// transfer that watches its phased progress and writes into the dialog what
// the user sees - a text for the phase, the percentage with an estimate of
// the time left, and the completion texts at the end.
//
// One template serves the three; each member (DVX_RemovableMediaProgressThread,
// DVX_MSTORProgressThread, DVX_DcpProgressThread) instantiates it in a source
// file of its own, so reports name the member. The transfer thread shares the
// progress object with its progress thread (shared ownership): a transfer
// thread that gave up waiting leaves nothing freed behind.

#include "DIO_ReferenceIntf.h"
#include "THR_PhasedProgress.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dvx {

// Dialog controls: the three text lines of the progress dialog.
inline constexpr std::uint32_t kProgressLine1 = 5881;
inline constexpr std::uint32_t kProgressLine2 = 5882;
inline constexpr std::uint32_t kProgressLine3 = 5883;

// What a member tells the template: its phase enumeration and finished
// phase, its phase texts, the directions it knows, whether its finalizing
// phase shows the "may take a few minutes" note, and its source file.
//
//   struct Member_t {
//       using Phase_t = ...;
//       static constexpr Phase_t Finished = ...;
//       static std::uint32_t PhaseText(Phase_t phase, int direction);  // 0: none
//       static bool IsFinalizing(Phase_t phase);
//       static bool KnowsDirection(int direction);
//       static const char* File();
//   };
//
// A stop request ends every member the same way, quietly: nothing is opened
// or touched on the way out.
template <typename Member>
class ProgressWatcher_t {
public:
    using Phase_t = typename Member::Phase_t;
    using Progress_t = thr::PhasedProgress_t<Phase_t>;

    // Direction 0 send, 1 receive, 2 erase.
    ProgressWatcher_t(tui::ProgressDlgIntf_t& dialog, Progress_t& progress, int direction);

    // Until the finished phase (its completion shown, then a return), the
    // stop event (glo::Terminate_t) or the quit event (a return: the transfer
    // failed and reports itself); the dialog is refreshed at each phase
    // change and otherwise every pollMilliseconds.
    void Watch(const win::Event_t& stop, const win::Event_t& quit, std::uint32_t pollMilliseconds = 1000);

    // The phase's text into line 2; an unknown phase is glo::Assert_t.
    void ShowPhaseText();
    // The bar and line 3 from the percentage (rounded half away from zero):
    // the estimate of the time left from the seventh update at 1 % or more.
    void ShowPercent();
    // Lines 1 and 3 emptied, the title and line 2 by direction, the dialog
    // completed and its bar hidden.
    void ShowCompletion();

    std::uint32_t GetUpdateCount() const { return m_updates; }

private:
    tui::ProgressDlgIntf_t& m_dialog;
    Progress_t& m_progress;
    int m_direction;
    std::uint32_t m_updates = 0;
};

// The start block of a progress thread. The quit event ends the watch
// without touching the stop event that the transfer thread shares with its
// dialog: after a failure the transfer still reports through the dialog.
template <typename Phase>
struct ProgressThreadParams_t {
    std::shared_ptr<thr::PhasedProgress_t<Phase>> progress;
    int direction = 0;
    std::shared_ptr<win::Event_t> quit = std::make_shared<win::Event_t>(true, false);
};

// Runs a transfer with the member's progress thread (ProgressThread, whose
// ThreadProc takes watch as its job) beside it, on the transfer's access
// point and stop event. The transfer gets the progress and a finish step;
// finish sets the finished phase and waits until the progress thread has
// shown the completion and ended. It is taken once the transfer returns, or
// earlier when the transfer calls it (what it still holds is then released
// after the completion shows). On a failure the progress thread goes first,
// through the quit event, so that it has stopped before the failure, passed
// on, is reported; the stop event stays as the dialog left it.
template <typename ProgressThread, typename Transfer>
void RunWithProgressThread(const dio::AccessPointIntf_t& accessPoint, const win::Handle_t& stopEvent,
                           const std::shared_ptr<typename ProgressThread::Params_t>& watch, const Transfer& transfer) {
    auto watcher = std::make_unique<thr::UIThread_t>(&ProgressThread::ThreadProc, accessPoint, stopEvent, watch);
    bool finished = false;
    const auto finish = [&watch, &watcher, &finished] {
        if (!finished) {
            finished = true;
            watch->progress->SetPhase(ProgressThread::Member_t::Finished, 0);
            win::WaitForSingle(watcher->GetHandle(), win::Infinite);
        }
    };
    try {
        transfer(*watch->progress, finish);
        finish();
    } catch (...) {
        watch->quit->Set();
        win::WaitForSingle(watcher->GetHandle(), thr::UIThread_t::StopTimeout);
        watcher.reset();
        throw;
    }
}

// Reports the exception in flight the way every storage thread does: a stop
// or a worker's end quietly, a failure of the cross-thread calls on this
// thread, anything else through the fatal-error proxy; a failure while
// reporting is dropped. file and line name the member's catch site.
void ReportStorageThreadFailure(const std::shared_ptr<dio::AccessPointIntf_t>& accessPoint, const char* file,
                                unsigned line) noexcept;

// Reports the exception in flight the way the storage transfer workers do,
// then closes their dialog: the worker's end closes it without a word; a stop
// leaves it open, and so does a failure of the cross-thread calls, reported on
// this thread. The worker's own failures come next: told rethrows the
// exception in flight and answers whether it told the user (it may clear
// close). Then the system errors, reported on this thread, and every other
// failure through the fatal-error proxy. A failure while reporting is
// dropped. file and line name the worker's catch site.
void ReportTransferWorkerFailure(const std::shared_ptr<dio::AccessPointIntf_t>& accessPoint,
                                 tui::ProgressDlgIntf_t& dialog, const std::function<bool(bool& close)>& told,
                                 const char* file, unsigned line) noexcept;

}  // namespace dvx
