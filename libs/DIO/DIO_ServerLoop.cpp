/*
 * Turns calls posted to a window into a queue that is served by whichever thread runs RunUntil or
 * ServeOne. Queue and TakeAndServe share the deque and its event under one mutex, which keeps the
 * event set exactly while work is waiting.
 */
#include "DIO_ServerLoop.h"

#include "DIO_Exception.h"
#include "WIN_Wait.h"

#include <utility>

namespace dio {

ServerLoop_t::ServerLoop_t(Window_t::Procedure_t procedure)
    : m_window(Window_t::Create([this](std::function<void()> work) { Queue(std::move(work)); },
                                std::move(procedure))) {}

ServerLoop_t::~ServerLoop_t() {
    try {
        m_window->Close();
    } catch (...) {
    }
}

void ServerLoop_t::Queue(std::function<void()> work) {
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
    m_queued.Set();
}

bool ServerLoop_t::TakeAndServe() {
    std::function<void()> work;
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            return false;
        }
        work = std::move(m_queue.front());
        m_queue.pop_front();
        // Resetting under the same lock as the pop matters: otherwise a Set from Queue could fall
        // in between and be wiped out, leaving work that wakes nobody.
        if (m_queue.empty()) {
            m_queued.Reset();
        }
    }
    // Runs without the lock, so other calls can be queued meanwhile.
    work();
    return true;
}

void ServerLoop_t::RunUntil(win::Waitable_t until) {
    for (;;) {
        // With both signalled the lower index wins, so the loop ends even if calls are still
        // queued.
        switch (win::WaitForMultiple({until, m_queued}, false, win::Infinite)) {
        case win::WaitObject0: return;
        case win::WaitObject0 + 1: TakeAndServe(); break;
        default: throw WindowsError_t(__FILE__, __LINE__);
        }
    }
}

bool ServerLoop_t::ServeOne(std::uint32_t milliseconds) {
    return WaitForPosted(milliseconds) && TakeAndServe();
}

bool ServerLoop_t::WaitForPosted(std::uint32_t milliseconds) const { return m_queued.Wait(milliseconds); }

std::size_t ServerLoop_t::GetQueuedCount() const {
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

}  // namespace dio
