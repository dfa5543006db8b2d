/*
 * Starts a worker thread and steers it through events. The constructors build the shared context,
 * then Start launches Run, which waits for resumed or the stop event before it calls the
 * procedure. Run signals ended on its way out, and Stop and GetHandle rely on that event instead
 * of the std::thread. Run holds its own shared_ptr copies of the context and the events, so a
 * detached worker keeps them alive.
 */
#include "THR_UIThread.h"

#include "DIO_UIAccessPoint.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_StructuredException.h"
#include "WIN_Wait.h"

#include <system_error>
#include <utility>

namespace thr {

UIThreadContext_t::UIThreadContext_t(std::shared_ptr<void> job, std::shared_ptr<dio::AccessPointIntf_t> accessPoint,
                                     win::Handle_t stopEvent)
    : m_job(std::move(job)), m_accessPoint(std::move(accessPoint)), m_stopEvent(std::move(stopEvent)) {}

const std::shared_ptr<dio::AccessPointIntf_t>& UIThreadContext_t::GetAccessPoint() const {
    GLO_ASSERT(m_accessPoint != nullptr);
    return m_accessPoint;
}

bool UIThreadContext_t::IsStopRequested() const {
    // A zero timeout makes this a poll; a failed wait throws instead of passing for an answer.
    switch (win::WaitForSingle(m_stopEvent, 0)) {
    case win::WaitObject0: return true;
    case win::WaitTimeout: return false;
    default: throw win::Error_t(__FILE__, __LINE__);
    }
}

// What the thread object and the running thread share besides the context.
struct impl::UIThreadRun_t {
    win::Event_t resumed{true, false};
    win::Event_t ended{true, false};
};

namespace {

using Run_t = impl::UIThreadRun_t;

std::shared_ptr<dio::AccessPointIntf_t> Share(glo::AutoPtr_t<dio::AccessPointIntf_t> accessPoint) {
    return std::shared_ptr<dio::AccessPointIntf_t>(accessPoint.Release());
}

void Run(UIThread_t::Procedure_t procedure, std::shared_ptr<UIThreadContext_t> context,
         std::shared_ptr<Run_t> run) {
    // Declared before the wait, so the early return signals ended too. Run's parameters are
    // destroyed after it: the worker may still hold its job for a moment once ended is set.
    struct Ended_t {
        Run_t& run;
        ~Ended_t() {
            try {
                run.ended.Set();
            } catch (...) {
            }
        }
    } ended{*run};
    // A stack overflow of the worker is reported, not an end untold.
    win::StructuredException_t::InstallSignalStack();
    // A thread stopped before it was resumed never runs its procedure.
    if (win::WaitForMultiple({run->resumed, context->GetStopEvent()}, false, win::Infinite) != win::WaitObject0) {
        return;
    }
    // An exception of another type would leave the thread function and end the process through
    // std::terminate.
    try {
        procedure(*context);
    } catch (const glo::ExitThread_t&) {
    } catch (const glo::Terminate_t&) {
    }
}

}  // namespace

UIThread_t::UIThread_t(Procedure_t procedure, dio::WindowHandle_t window, std::uint32_t message,
                       std::shared_ptr<void> job, bool startSuspended) {
    win::Event_t stopEvent(true, false);
    dio::UIAccessPoint_t accessPoint(std::move(window), message);
    // Must come before Clone: the worker gets the clone, not this local.
    accessPoint.SetStopEvent(stopEvent.GetHandle());
    m_context = std::make_shared<UIThreadContext_t>(std::move(job), Share(accessPoint.Clone()),
                                                    stopEvent.GetHandle().Duplicate());
    Start(procedure, startSuspended);
}

UIThread_t::UIThread_t(Procedure_t procedure, const dio::AccessPointIntf_t& accessPoint,
                       const win::Handle_t& stopEvent, std::shared_ptr<void> job, bool startSuspended) {
    std::shared_ptr<dio::AccessPointIntf_t> clone = Share(accessPoint.Clone());
    if (auto* ui = dynamic_cast<dio::UIAccessPoint_t*>(clone.get())) {
        ui->SetStopEvent(stopEvent);
    }
    m_context = std::make_shared<UIThreadContext_t>(std::move(job), std::move(clone), stopEvent.Duplicate());
    Start(procedure, startSuspended);
}

void UIThread_t::Start(Procedure_t procedure, bool startSuspended) {
    GLO_ASSERT(procedure != nullptr);
    m_run = std::make_shared<Run_t>();
    try {
        m_thread = std::thread(Run, procedure, m_context, m_run);
    } catch (const std::system_error& e) {
        // Error_t is given no code here, so the errno value goes into the last error first.
        win::SetLastErrorFromErrno(e.code().value());
        throw win::Error_t(__FILE__, __LINE__);
    }
    // Suspended means blocked inside Run: the system thread already exists and waits there.
    if (startSuspended) {
        return;
    }
    try {
        Resume();
    } catch (...) {
        // The thread waits for its resume or its stop; it must end before
        // the exception takes its object away.
        win::SetEvent(m_context->GetStopEvent());
        // The constructor is about to throw, so the destructor will not run, and destroying a
        // joinable std::thread calls std::terminate.
        m_thread.join();
        throw;
    }
}

UIThread_t::~UIThread_t() {
    bool ended = false;
    try {
        ended = Stop(StopTimeout);
    } catch (...) {
    }
    // After ended is set, the join waits just for the tail of Run. If Stop threw, ended is still
    // false and the thread is detached.
    if (ended) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

void UIThread_t::Resume() { m_run->resumed.Set(); }

bool UIThread_t::Stop(std::uint32_t milliseconds) {
    // Checked before signalling because the stop event may be shared: destroying a finished helper
    // thread must not stop the thread it was started from.
    if (m_run->ended.Wait(0)) {
        return true;
    }
    win::SetEvent(m_context->GetStopEvent());
    return m_run->ended.Wait(milliseconds);
}

const win::Handle_t& UIThread_t::GetHandle() const { return m_run->ended.GetHandle(); }

}  // namespace thr
