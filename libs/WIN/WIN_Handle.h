#pragma once
// Handles: file descriptors, each owned and closed by one holder. Everything a
// thread waits for is a descriptor (events are eventfds, child processes are
// pidfds, pipes, sockets and serial ports are what they are), so one poll can
// wait for all of them together (WIN_Wait.h).

#include <cstdint>
#include <sys/types.h>

namespace win {

// What a wait on a descriptor looks for. Readable and Writable are states the
// wait only observes (a manual-reset event, a pipe or serial port with data, a
// socket, a process descriptor whose process has ended). AutoReset is an
// auto-reset event: the one wait that sees it signalled also resets it.
enum class WaitKind_t : std::uint8_t { Readable, Writable, AutoReset };

// A descriptor as a wait sees it; owns nothing.
struct Waitable_t {
    int fd = -1;
    WaitKind_t kind = WaitKind_t::Readable;
};

class Handle_t {
public:
    static constexpr int Invalid = -1;

    Handle_t() = default;
    // Takes ownership of the descriptor.
    explicit Handle_t(int fd, WaitKind_t kind = WaitKind_t::Readable) noexcept : m_fd(fd), m_kind(kind) {}
    // Starts invalid and duplicates the other handle.
    Handle_t(const Handle_t& other);
    Handle_t(Handle_t&& other) noexcept;
    Handle_t& operator=(const Handle_t& other);
    Handle_t& operator=(Handle_t&& other) noexcept;
    // Closes a valid handle; failures are swallowed.
    ~Handle_t();

    // Closes a valid handle and marks it invalid; nothing for an invalid one.
    void Close();
    // Owns a duplicate of the other's descriptor from now on. Duplicates are
    // close-on-exec: a child process never inherits them by accident.
    void DuplicateFrom(const Handle_t& other);
    Handle_t Duplicate() const;

    bool IsValid() const { return m_fd != Invalid; }
    int Get() const { return m_fd; }
    WaitKind_t GetWaitKind() const { return m_kind; }
    Waitable_t GetWaitable() const { return Waitable_t{m_fd, m_kind}; }
    operator Waitable_t() const { return GetWaitable(); }

private:
    int m_fd = Invalid;
    WaitKind_t m_kind = WaitKind_t::Readable;
};

// A handle that becomes signalled when the process ends (a pidfd). The caller
// still reaps the child (waitpid) as usual.
Handle_t OpenProcessHandle(pid_t pid);

}  // namespace win
