#include "WIN_Event.h"

#include "WIN_Error.h"
#include "WIN_Wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace win {

namespace {

Handle_t CreateEventHandle(bool manualReset, bool initiallySignalled) {
    // Non-blocking, so that a reset of an unsignalled event and the losing one
    // of two waiters on an auto-reset event return at once.
    const int fd = ::eventfd(initiallySignalled ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
    return Handle_t(fd, manualReset ? WaitKind_t::Readable : WaitKind_t::AutoReset);
}

}  // namespace

Event_t::Event_t(bool manualReset, bool initiallySignalled)
    : m_handle(CreateEventHandle(manualReset, initiallySignalled)) {}

Event_t::Event_t(Handle_t event) : m_handle(std::move(event)) {
    if (!m_handle.IsValid()) {
        SetLastErrorFromErrno(EBADF);
        throw Error_t(__FILE__, __LINE__);
    }
}

void Event_t::Set() { SetEvent(m_handle); }

void Event_t::Reset() { ResetEvent(m_handle); }

bool Event_t::Wait(std::uint32_t milliseconds) const {
    switch (WaitForSingle(m_handle, milliseconds)) {
    case WaitObject0: return true;
    case WaitTimeout: return false;
    default: throw Error_t(__FILE__, __LINE__);
    }
}

void SetEvent(const Handle_t& event) {
    // The counter only grows; it cannot reach its limit in practice, so a
    // signalled event stays signalled once however often it is set.
    const std::uint64_t one = 1;
    if (::write(event.Get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
}

void ResetEvent(const Handle_t& event) {
    std::uint64_t count = 0;
    if (::read(event.Get(), &count, sizeof count) < 0 && errno != EAGAIN) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
}

}  // namespace win
