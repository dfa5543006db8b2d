#pragma once
// The window through which a dialog serves its workers' calls under Qt: a call
// posted to it (dio::UIAccessPoint_t) travels as a Qt event to the thread that
// built the window (the GUI thread) and is handed to the procedure there - the
// counterpart of the window message 0x8001 and its handler. Calls are served
// one after another, also inside modal loops (a message box's, for example).
//
//   tui::CallWindow_t window([this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
//       if (message == dio::CallMessage) {
//           m_server.ServeCall(stack, event);
//       }
//   });
//   thr::UIThread_t thread(&Work, window.GetHandle(), dio::CallMessage, job);
//
// A failure raised while a call is served goes back to the calling worker and
// never leaves through the Qt event loop.

#include "DIO_Window.h"
#include "GLO_NonCopyable.h"

#include <memory>

namespace tui {

namespace impl {
class CallReceiver_t;
}

class CallWindow_t : public glo::NonCopyable_t {
public:
    // Built on the thread that serves the calls; it needs a Qt event loop.
    explicit CallWindow_t(dio::Window_t::Procedure_t procedure);
    // Closes the window: calls that have not been served fail in their callers.
    ~CallWindow_t();

    const dio::WindowHandle_t& GetHandle() const { return m_window; }

private:
    std::unique_ptr<impl::CallReceiver_t> m_receiver;
    dio::WindowHandle_t m_window;
};

}  // namespace tui
