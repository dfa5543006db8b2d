#pragma once
// The worker's access point to a window: posts each call to the window with
// its message number and waits until the window's thread has served it.
//
// Each call carries its own reply event, so clones used by several threads at
// once never take each other's replies. The wait also ends on the thread's
// stop event (when one is set): the call is then left to the window, which
// skips it if it has not begun, and glo::ExitThread_t ends the worker. A
// failure raised while the call was served is raised again in the caller. A
// one-way call returns once it is posted.

#include "DIO_ReferenceIntf.h"
#include "DIO_Window.h"
#include "WIN_Handle.h"

#include <cstdint>

namespace dio {

class UIAccessPoint_t : public AccessPointIntf_t {
public:
    UIAccessPoint_t(WindowHandle_t window, std::uint32_t message);

    glo::AutoPtr_t<AccessPointIntf_t> Clone() const override;
    // A window that has gone, or a failed wait: dio::WindowsError_t. A call
    // that wants a reply from the window's own thread: dio::Exception_t.
    void Call(Stack_t& stack) override;

    // Keeps a duplicate of the (manual-reset) stop event; clones keep theirs.
    void SetStopEvent(const win::Handle_t& stopEvent);

private:
    UIAccessPoint_t(const UIAccessPoint_t& other);

    WindowHandle_t m_window;
    std::uint32_t m_message;
    win::Handle_t m_stopEvent;
};

}  // namespace dio
