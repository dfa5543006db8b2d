#pragma once
// The worker thread a window starts for a job. The worker reaches the window
// through cross-thread calls over its access point and ends when asked through
// its stop event; destroying the thread object asks it to stop and waits up to
// 3000 ms.
//
// What the worker uses - the job data, the access point, the stop event -
// lives in a context that the thread object and the running thread share, so
// a worker still running after its thread object has given up waiting never
// touches freed memory. The access point's calls end with glo::ExitThread_t
// once the stop event is set, so a worker blocked in a call to a window that
// no longer answers is released by the stop request too.
//
//   std::uint32_t Work(thr::UIThreadContext_t& context) {
//       auto job = context.GetJob<MyJob_t>();
//       tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
//       ...
//   }
//   thr::UIThread_t thread(&Work, window, dio::CallMessage, job);

#include "DIO_ReferenceIntf.h"
#include "DIO_Window.h"
#include "GLO_NonCopyable.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace thr {

namespace impl {
struct UIThreadRun_t;
}

class UIThreadContext_t : public glo::NonCopyable_t {
public:
    UIThreadContext_t(std::shared_ptr<void> job, std::shared_ptr<dio::AccessPointIntf_t> accessPoint,
                      win::Handle_t stopEvent);

    const std::shared_ptr<void>& GetJobData() const { return m_job; }
    template <typename Job>
    std::shared_ptr<Job> GetJob() const {
        return std::static_pointer_cast<Job>(m_job);
    }
    // The access point to the window that started the thread (checked to be set).
    const std::shared_ptr<dio::AccessPointIntf_t>& GetAccessPoint() const;
    // The stop event: manual reset, only ever signalled.
    const win::Handle_t& GetStopEvent() const { return m_stopEvent; }
    win::Handle_t DuplicateStopEvent() const { return m_stopEvent.Duplicate(); }
    bool IsStopRequested() const;

private:
    std::shared_ptr<void> m_job;
    std::shared_ptr<dio::AccessPointIntf_t> m_accessPoint;
    win::Handle_t m_stopEvent;
};

class UIThread_t : public glo::NonCopyable_t {
public:
    // The procedure's glo::ExitThread_t and glo::Terminate_t end the thread
    // quietly; other failures it reports itself (err::ProxyFatalDialog_t).
    using Procedure_t = std::uint32_t (*)(UIThreadContext_t& context);

    // A thread for the window: its access point is a dio::UIAccessPoint_t for
    // the window and message (every caller passes dio::CallMessage), its stop
    // event a new one. Failure to start: win::Error_t.
    UIThread_t(Procedure_t procedure, dio::WindowHandle_t window, std::uint32_t message, std::shared_ptr<void> job,
               bool startSuspended = false);
    // A thread that reports to the same window and stops at the same request
    // as another: a clone of its access point, a duplicate of its stop event.
    UIThread_t(Procedure_t procedure, const dio::AccessPointIntf_t& accessPoint, const win::Handle_t& stopEvent,
               std::shared_ptr<void> job, bool startSuspended = false);
    // Stop(3000), failures swallowed; a thread that has not ended by then runs
    // on by itself.
    ~UIThread_t();

    // Lets a thread started suspended run.
    void Resume();
    // True when the thread has ended: if it still runs, signals the stop event
    // and waits up to the given time for its end.
    bool Stop(std::uint32_t milliseconds);

    // Signalled once the procedure has returned.
    const win::Handle_t& GetHandle() const;
    const UIThreadContext_t& GetContext() const { return *m_context; }

    static constexpr std::uint32_t StopTimeout = 3000;

private:
    void Start(Procedure_t procedure, bool startSuspended);

    std::shared_ptr<UIThreadContext_t> m_context;
    std::shared_ptr<impl::UIThreadRun_t> m_run;
    std::thread m_thread;
};

}  // namespace thr
