#pragma once
// A window without a screen: calls posted to it queue up until the owning
// thread serves them. Programs and tests that run without Qt serve their
// workers' calls with it.

#include "DIO_Window.h"
#include "GLO_NonCopyable.h"
#include "WIN_Event.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace dio {

class ServerLoop_t : public glo::NonCopyable_t {
public:
    // The procedure serves each posted call (usually: hand message
    // dio::CallMessage to a dio::Server_t).
    explicit ServerLoop_t(Window_t::Procedure_t procedure);
    // Closes the window: calls still queued fail in their callers.
    ~ServerLoop_t();

    const WindowHandle_t& GetWindow() const { return m_window; }

    // Serves queued calls, one after another, until the waitable is signalled
    // (for example a thread's end handle); returns then.
    void RunUntil(win::Waitable_t until);
    // Serves one queued call, waiting up to the given time for one; false
    // when none came.
    bool ServeOne(std::uint32_t milliseconds);
    // Waits up to the given time until a call is queued, without serving it.
    bool WaitForPosted(std::uint32_t milliseconds) const;
    std::size_t GetQueuedCount() const;

private:
    void Queue(std::function<void()> work);
    bool TakeAndServe();

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    win::Event_t m_queued{true, false};  // set while the queue holds work
    WindowHandle_t m_window;
};

}  // namespace dio
