#include "DIO_UIAccessPoint.h"

#include "DIO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Wait.h"
#include "impl/DIO_PostedCall.h"

#include <utility>
#include <vector>

namespace dio {

UIAccessPoint_t::UIAccessPoint_t(WindowHandle_t window, std::uint32_t message)
    : m_window(std::move(window)), m_message(message) {}

UIAccessPoint_t::UIAccessPoint_t(const UIAccessPoint_t& other)
    : AccessPointIntf_t(other), m_window(other.m_window), m_message(other.m_message) {
    if (other.m_stopEvent.IsValid()) {
        m_stopEvent.DuplicateFrom(other.m_stopEvent);
    }
}

glo::AutoPtr_t<AccessPointIntf_t> UIAccessPoint_t::Clone() const {
    return glo::AutoPtr_t<AccessPointIntf_t>(new UIAccessPoint_t(*this));
}

void UIAccessPoint_t::SetStopEvent(const win::Handle_t& stopEvent) { m_stopEvent.DuplicateFrom(stopEvent); }

namespace {

[[noreturn]] void RaiseWindowGone() {
    win::SetLastError(ErrorInvalidWindowHandle);
    throw WindowsError_t(__FILE__, __LINE__);
}

}  // namespace

void UIAccessPoint_t::Call(Stack_t& stack) {
    // A stopping worker asks for nothing more: the window could still begin
    // the call (show a box, say) after the worker has left.
    if (m_stopEvent.IsValid() && win::WaitForSingle(m_stopEvent, 0) == win::WaitObject0) {
        throw glo::ExitThread_t();
    }
    if (m_window == nullptr || !m_window->IsOpen()) {
        RaiseWindowGone();
    }
    // The window's own thread would wait for itself for ever.
    DIO_VERIFY(stack.IsOneWay() || !m_window->IsOwningThread());
    const auto call = std::make_shared<impl::PostedCall_t>(m_message, std::move(stack));
    stack = Stack_t();
    if (!m_window->Post(call)) {
        RaiseWindowGone();
    }
    if (call->IsOneWay()) {
        return;  // the call owns its stack; nothing comes back
    }
    std::vector<win::Waitable_t> objects{call->GetReplyEvent()};
    if (m_stopEvent.IsValid()) {
        objects.push_back(m_stopEvent);
    }
    // The reply comes first, so a reply and a stop arriving together count as
    // the reply.
    switch (win::WaitForMultiple(objects, false, win::Infinite)) {
    case win::WaitObject0:
        if (const std::exception_ptr failure = call->TakeReply(stack)) {
            std::rethrow_exception(failure);
        }
        return;
    case win::WaitObject0 + 1:
        call->Abandon();
        throw glo::ExitThread_t();
    default: {
        WindowsError_t failed(__FILE__, __LINE__);
        call->Abandon();
        throw failed;
    }
    }
}

}  // namespace dio
