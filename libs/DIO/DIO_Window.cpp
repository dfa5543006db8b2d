#include "DIO_Window.h"

#include "DIO_Exception.h"
#include "WIN_Error.h"
#include "impl/DIO_PostedCall.h"

#include <algorithm>
#include <utility>

namespace dio {

std::shared_ptr<Window_t> Window_t::Create(Dispatcher_t dispatcher, Procedure_t procedure) {
    return std::shared_ptr<Window_t>(new Window_t(std::move(dispatcher), std::move(procedure)));
}

Window_t::Window_t(Dispatcher_t dispatcher, Procedure_t procedure)
    : m_dispatcher(std::move(dispatcher)), m_procedure(std::move(procedure)) {}

bool Window_t::Post(const std::shared_ptr<impl::PostedCall_t>& call) {
    // Under the lock, so that Close cannot tear down what the dispatcher
    // posts to while a post is under way.
    const std::lock_guard lock(m_mutex);
    if (!m_open) {
        return false;
    }
    std::erase_if(m_posted, [](const auto& posted) { return posted.expired(); });
    m_posted.push_back(call);
    m_dispatcher([self = shared_from_this(), call] { self->Serve(call); });
    return true;
}

void Window_t::Close() {
    std::vector<std::weak_ptr<impl::PostedCall_t>> posted;
    Dispatcher_t dispatcher;
    Procedure_t procedure;
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
        posted.swap(m_posted);
        dispatcher.swap(m_dispatcher);
        procedure.swap(m_procedure);
    }
    std::exception_ptr gone;
    for (const auto& weak : posted) {
        if (const auto call = weak.lock()) {
            if (!gone) {
                win::SetLastError(ErrorInvalidWindowHandle);
                gone = std::make_exception_ptr(WindowsError_t(__FILE__, __LINE__));
            }
            call->FailIfPosted(gone);
        }
    }
}

bool Window_t::IsOpen() const {
    const std::lock_guard lock(m_mutex);
    return m_open;
}

void Window_t::Serve(const std::shared_ptr<impl::PostedCall_t>& call) {
    Procedure_t procedure;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_open) {
            return;  // Close has failed the call already
        }
        procedure = m_procedure;
    }
    if (!call->BeginServe()) {
        return;
    }
    // Nothing may leave the window's event loop; the failure goes back to the
    // caller instead, who raises it on its own thread.
    std::exception_ptr failure;
    try {
        procedure(call->GetMessage(), call->GetStack(), call->GetServedEvent());
    } catch (...) {
        failure = std::current_exception();
    }
    call->EndServe(failure);
}

}  // namespace dio
