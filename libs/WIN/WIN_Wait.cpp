#include "WIN_Wait.h"

#include "WIN_Error.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace win {

namespace {

using Clock_t = std::chrono::steady_clock;

class Deadline_t {
public:
    explicit Deadline_t(std::uint32_t milliseconds)
        : m_infinite(milliseconds == Infinite), m_end(Clock_t::now() + std::chrono::milliseconds(milliseconds)) {}

    // The poll time-out for what is left: -1 for no limit, 0 when the time is up.
    int Remaining() const {
        if (m_infinite) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock_t::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    }

private:
    bool m_infinite;
    Clock_t::time_point m_end;
};

short EventsOf(WaitKind_t kind) { return kind == WaitKind_t::Writable ? POLLOUT : POLLIN; }

bool Signalled(const pollfd& entry, WaitKind_t kind) {
    // A hang-up or an error also ends a wait: the reader then learns of it from
    // its read, as it would learn of the data.
    return (entry.revents & (EventsOf(kind) | POLLHUP | POLLERR)) != 0;
}

// Takes the signal of an auto-reset event; false when another waiter was first.
bool Consume(int fd) {
    std::uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

void GiveBack(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
}

// Polls the entries; false on failure (last error set). EINTR is retried
// within the deadline.
bool Poll(std::vector<pollfd>& entries, const Deadline_t& deadline, int& ready) {
    for (;;) {
        for (pollfd& entry : entries) {
            entry.revents = 0;
        }
        ready = ::poll(entries.data(), entries.size(), deadline.Remaining());
        if (ready >= 0) {
            for (const pollfd& entry : entries) {
                if ((entry.revents & POLLNVAL) != 0) {
                    SetLastError(ErrorInvalidHandle);
                    return false;
                }
            }
            return true;
        }
        if (errno != EINTR) {
            SetLastErrorFromErrno(errno);
            return false;
        }
    }
}

std::vector<pollfd> Entries(std::span<const Waitable_t> objects) {
    std::vector<pollfd> entries;
    entries.reserve(objects.size());
    for (const Waitable_t& object : objects) {
        entries.push_back(pollfd{object.fd, EventsOf(object.kind), 0});
    }
    return entries;
}

std::uint32_t WaitAny(std::span<const Waitable_t> objects, const Deadline_t& deadline) {
    std::vector<pollfd> entries = Entries(objects);
    for (;;) {
        int ready = 0;
        if (!Poll(entries, deadline, ready)) {
            return WaitFailed;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!Signalled(entries[i], objects[i].kind)) {
                continue;
            }
            if (objects[i].kind != WaitKind_t::AutoReset || Consume(objects[i].fd)) {
                return static_cast<std::uint32_t>(i);
            }
        }
        if (ready == 0 || deadline.Remaining() == 0) {
            return WaitTimeout;
        }
    }
}

// Resets the auto-reset events of a complete set; when another waiter took one
// first, the ones already taken are given back and the set is incomplete again.
bool TakeAll(std::span<const Waitable_t> objects) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].kind == WaitKind_t::AutoReset && !Consume(objects[i].fd)) {
            for (std::size_t k = 0; k < i; ++k) {
                if (objects[k].kind == WaitKind_t::AutoReset) {
                    GiveBack(objects[k].fd);
                }
            }
            return false;
        }
    }
    return true;
}

std::uint32_t WaitAll(std::span<const Waitable_t> objects, const Deadline_t& deadline) {
    const Deadline_t now(0);
    for (;;) {
        // Which objects are signalled at this moment?
        std::vector<pollfd> all = Entries(objects);
        int ready = 0;
        if (!Poll(all, now, ready)) {
            return WaitFailed;
        }
        std::vector<pollfd> missing;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!Signalled(all[i], objects[i].kind)) {
                missing.push_back(all[i]);
            }
        }
        if (missing.empty() && TakeAll(objects)) {
            return WaitObject0;
        }
        // Sleep until one of the missing ones comes, then look at the whole set
        // again: one that was signalled may have been reset meanwhile.
        if (missing.empty()) {
            missing = Entries(objects);
        }
        if (!Poll(missing, deadline, ready)) {
            return WaitFailed;
        }
        if (ready == 0 && deadline.Remaining() == 0) {
            return WaitTimeout;
        }
    }
}

}  // namespace

std::uint32_t WaitForMultiple(std::span<const Waitable_t> objects, bool waitAll, std::uint32_t milliseconds) {
    if (objects.empty()) {
        SetLastError(ErrorInvalidParameter);
        return WaitFailed;
    }
    for (const Waitable_t& object : objects) {
        // poll would skip a negative descriptor and wait on without it.
        if (object.fd < 0) {
            SetLastError(ErrorInvalidHandle);
            return WaitFailed;
        }
    }
    const Deadline_t deadline(milliseconds);
    return waitAll ? WaitAll(objects, deadline) : WaitAny(objects, deadline);
}

std::uint32_t WaitForMultiple(std::initializer_list<Waitable_t> objects, bool waitAll, std::uint32_t milliseconds) {
    return WaitForMultiple(std::span<const Waitable_t>(objects.begin(), objects.size()), waitAll, milliseconds);
}

std::uint32_t WaitForSingle(Waitable_t object, std::uint32_t milliseconds) {
    return WaitForMultiple(std::span<const Waitable_t>(&object, 1), false, milliseconds);
}

}  // namespace win
