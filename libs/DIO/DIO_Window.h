#pragma once
// A window as cross-thread calls see it: calls posted to it from any thread are
// served one after another on the thread that owns it, by its procedure (the
// handler of the window message: the message number, the stack as wParam and
// the reply event as lParam). How work reaches the owning thread is the
// dispatcher's business: the Qt event loop (tui::CallWindow_t) or a headless
// loop (dio::ServerLoop_t).
//
// A window is built on the thread that serves it.
//
// Windows are shared-owned: a worker may keep the handle longer than the window
// lives. Once the owner has closed it, posts fail, and calls that were posted
// but not yet served end with dio::WindowsError_t, so no caller waits for a
// window that has gone.

#include "DIO_Stack.h"
#include "GLO_NonCopyable.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dio {

namespace impl {
class PostedCall_t;
}

class Window_t : public glo::NonCopyable_t, public std::enable_shared_from_this<Window_t> {
public:
    using Procedure_t = std::function<void(std::uint32_t message, Stack_t* stack, const win::Handle_t* event)>;
    // Queues a piece of work for the owning thread; called from any thread.
    using Dispatcher_t = std::function<void(std::function<void()> work)>;

    static std::shared_ptr<Window_t> Create(Dispatcher_t dispatcher, Procedure_t procedure);

    // Any thread. False once the window is closed. A failure of the serving
    // (an exception from the procedure) ends the call with that exception.
    bool Post(const std::shared_ptr<impl::PostedCall_t>& call);
    // Owning thread: refuses further posts, drops the procedure and fails the
    // calls posted and not yet served.
    void Close();
    bool IsOpen() const;
    // True on the thread that built the window, which serves its calls.
    bool IsOwningThread() const { return std::this_thread::get_id() == m_owner; }

private:
    Window_t(Dispatcher_t dispatcher, Procedure_t procedure);
    void Serve(const std::shared_ptr<impl::PostedCall_t>& call);

    const std::thread::id m_owner = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    bool m_open = true;
    Dispatcher_t m_dispatcher;
    Procedure_t m_procedure;
    std::vector<std::weak_ptr<impl::PostedCall_t>> m_posted;
};

using WindowHandle_t = std::shared_ptr<Window_t>;

}  // namespace dio
