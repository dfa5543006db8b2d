#include "WIN_Thread.h"

#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_StructuredException.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

namespace win {

struct Thread_t::End_t {
    Event_t ended{true, false};
};

namespace {

void Run(Thread_t::Procedure_t procedure, Thread_t* thread, std::shared_ptr<Event_t> ended) {
    // A stack overflow of the thread is reported, not an end untold.
    StructuredException_t::InstallSignalStack();
    try {
        procedure(*thread);
    } catch (const glo::ExitThread_t&) {
        // The body's outermost handler ends the thread quietly; this is the
        // same for a body that lets it through.
    }
    ended->Set();
}

}  // namespace

Thread_t::Thread_t(Procedure_t procedure, void* argument)
    : m_stopEvent(true, false), m_argument(argument), m_end(std::make_shared<End_t>()) {
    // The thread keeps its own reference to the end event only.
    std::shared_ptr<Event_t> ended(m_end, &m_end->ended);
    try {
        m_thread = std::thread(Run, procedure, this, ended);
    } catch (const std::system_error& e) {
        SetLastErrorFromErrno(e.code().value());
        throw Error_t(__FILE__, __LINE__);
    }
}

Thread_t::~Thread_t() {
    bool ended = false;
    try {
        ended = Stop(3000);
    } catch (...) {
    }
    if (ended) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

bool Thread_t::Stop(std::uint32_t milliseconds) {
    if (m_end->ended.Wait(0)) {
        return true;
    }
    m_stopEvent.Set();
    return m_end->ended.Wait(milliseconds);
}

void Thread_t::SetPriority(int priority) {
    constexpr int TimeCritical = 15;
    constexpr int Idle = -15;
    sched_param parameter{};
    int policy = SCHED_OTHER;
    if (priority >= TimeCritical) {
        policy = SCHED_FIFO;
        parameter.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
    } else if (priority <= Idle) {
        policy = SCHED_IDLE;
    }
    if (const int error = ::pthread_setschedparam(m_thread.native_handle(), policy, &parameter); error != 0) {
        SetLastErrorFromErrno(error);
        throw Error_t(__FILE__, __LINE__);
    }
}

const Handle_t& Thread_t::GetHandle() const { return m_end->ended.GetHandle(); }

}  // namespace win
