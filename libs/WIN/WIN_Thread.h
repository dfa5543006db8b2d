#pragma once
// A worker thread with a stop event. The procedure receives the Thread_t; it
// should take what it needs at once (GetArgument, a duplicate of the stop
// event), because a Thread_t destroyed while the thread still runs stops
// waiting for it after 3000 ms and the thread must not touch it afterwards.

#include "GLO_NonCopyable.h"
#include "WIN_Event.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace win {

class Thread_t : public glo::NonCopyable_t {
public:
    using Procedure_t = std::uint32_t (*)(Thread_t& thread);

    // Starts the thread at once; failure: win::Error_t.
    Thread_t(Procedure_t procedure, void* argument);
    // Stop(3000), errors swallowed, then releases everything; a thread that
    // has not ended by then keeps running on its own.
    ~Thread_t();

    // True when the thread has ended: if it still runs, sets the stop event and
    // waits up to the given time for it to end.
    bool Stop(std::uint32_t milliseconds);

    // A Windows thread priority: 15 (time critical) runs the thread first-in,
    // first-out at the highest real-time priority, -15 (idle) only when
    // nothing else wants the processor, anything between by the ordinary
    // time-sharing rule. Failure, a refused real-time priority included
    // (ErrorAccessDenied without the right to it): win::Error_t.
    void SetPriority(int priority);

    void* GetArgument() const { return m_argument; }
    // Manual reset, created unsignalled.
    const Event_t& GetStopEvent() const { return m_stopEvent; }
    // Signalled once the procedure has returned, so the end of a thread can be
    // waited for together with other things (WaitForMultiple).
    const Handle_t& GetHandle() const;

private:
    struct End_t;

    Event_t m_stopEvent;
    void* m_argument;
    std::shared_ptr<End_t> m_end;  // shared with the thread, which outlives us when it does not stop
    std::thread m_thread;
};

}  // namespace win
