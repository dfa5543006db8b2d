/*
 * Keeps the progress of one call under a mutex, so that the caller and the owning thread agree on
 * who ends it. A call starts as Posted, becomes Serving and then Finished; closing the window
 * takes it from Posted straight to Finished. Abandon can take it out of Posted or Serving. Once it
 * is Finished or Abandoned, its state stays as it is.
 */
#include "impl/DIO_PostedCall.h"

#include <utility>

namespace dio::impl {

// m_oneWay is declared before m_stack, so the flag is read before the stack is moved from.
PostedCall_t::PostedCall_t(std::uint32_t message, Stack_t&& stack)
    : m_message(message), m_oneWay(stack.IsOneWay()), m_stack(std::move(stack)) {}

bool PostedCall_t::BeginServe() {
    const std::lock_guard lock(m_mutex);
    if (m_state != State_t::Posted) {
        return false;
    }
    m_state = State_t::Serving;
    return true;
}

void PostedCall_t::EndServe(std::exception_ptr failure) {
    const std::lock_guard lock(m_mutex);
    if (m_state != State_t::Serving) {
        return;  // abandoned meanwhile: no one waits for the result
    }
    if (!failure && !m_oneWay && !m_served.Wait(0)) {
        // The window did not hand the call to a server.
        failure = std::make_exception_ptr(Exception_t(__FILE__, __LINE__));
    }
    Finish(failure);
}

void PostedCall_t::FailIfPosted(std::exception_ptr failure) {
    const std::lock_guard lock(m_mutex);
    if (m_state == State_t::Posted) {
        Finish(failure);
    }
}

// Expects m_mutex to be held.
void PostedCall_t::Finish(std::exception_ptr failure) {
    m_state = State_t::Finished;
    if (!m_oneWay) {
        m_failure = failure;
        m_reply.Set();
    }
}

std::exception_ptr PostedCall_t::TakeReply(Stack_t& stack) {
    const std::lock_guard lock(m_mutex);
    if (!m_failure) {
        stack = std::move(m_stack);
    }
    return m_failure;
}

void PostedCall_t::Abandon() {
    const std::lock_guard lock(m_mutex);
    if (m_state == State_t::Posted || m_state == State_t::Serving) {
        m_state = State_t::Abandoned;
    }
}

}  // namespace dio::impl
