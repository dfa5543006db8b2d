#pragma once
// One call on its way to a window and back. Shared by the caller and the
// window, so that neither side's frame is touched after it has gone: a caller
// released by its stop event leaves the call behind, and the owning thread
// skips it or finishes it on its own copy of the stack.

#include "DIO_Stack.h"
#include "GLO_NonCopyable.h"
#include "WIN_Event.h"

#include <cstdint>
#include <exception>
#include <mutex>

namespace dio::impl {

class PostedCall_t : public glo::NonCopyable_t {
public:
    PostedCall_t(std::uint32_t message, Stack_t&& stack);

    std::uint32_t GetMessage() const { return m_message; }
    bool IsOneWay() const { return m_oneWay; }

    // Owning thread. False when the call must not be served (its caller gave
    // up, or the window failed it on closing).
    bool BeginServe();
    Stack_t* GetStack() { return &m_stack; }
    // The event the server signals once the reply is on the stack.
    const win::Handle_t* GetServedEvent() const { return &m_served.GetHandle(); }
    // Ends the serving: with a failure, or with the reply the server signalled
    // (a call that wanted a reply and was not signalled fails). Releases a
    // waiting caller.
    void EndServe(std::exception_ptr failure);
    // Fails a call that no one has begun to serve.
    void FailIfPosted(std::exception_ptr failure);

    // Caller. Signalled when the call has ended, one way or the other.
    const win::Event_t& GetReplyEvent() const { return m_reply; }
    // After the reply event: the failure, or null with the reply moved to stack.
    std::exception_ptr TakeReply(Stack_t& stack);
    // The caller stops waiting; the owning thread will not begin the call.
    void Abandon();

private:
    enum class State_t { Posted, Serving, Finished, Abandoned };

    void Finish(std::exception_ptr failure);

    std::mutex m_mutex;
    State_t m_state = State_t::Posted;
    const std::uint32_t m_message;
    const bool m_oneWay;
    Stack_t m_stack;
    win::Event_t m_served{true, false};
    win::Event_t m_reply{true, false};
    std::exception_ptr m_failure;
};

}  // namespace dio::impl
