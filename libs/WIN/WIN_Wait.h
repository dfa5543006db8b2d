#pragma once
// Waiting for one or several waitables with a time-out: events, pipes, serial
// ports, sockets and child processes alike (WIN_Handle.h), through poll.
//
//   std::uint32_t r = win::WaitForMultiple({stopEvent, port}, false, 1000);
//   r == 0: the stop event; r == 1: the port has data; r == win::WaitTimeout.
//
// The answers are those of the Windows wait: the index of the signalled object,
// WaitTimeout, or WaitFailed with the thread's last error set (an invalid
// descriptor is ErrorInvalidHandle). Each caller turns WaitFailed into the
// exception its own contract names.

#include "WIN_Handle.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace win {

inline constexpr std::uint32_t Infinite = 0xFFFFFFFF;
inline constexpr std::uint32_t WaitObject0 = 0;
inline constexpr std::uint32_t WaitTimeout = 258;
inline constexpr std::uint32_t WaitFailed = 0xFFFFFFFF;

// Wait for any (waitAll false): the index of the lowest-numbered object found
// signalled; an auto-reset event is reset by the wait that reports it.
// Wait for all (waitAll true): WaitObject0 once every object is signalled at
// the same moment; then every auto-reset event among them is reset.
// An empty list fails (ErrorInvalidParameter).
std::uint32_t WaitForMultiple(std::span<const Waitable_t> objects, bool waitAll, std::uint32_t milliseconds);
std::uint32_t WaitForMultiple(std::initializer_list<Waitable_t> objects, bool waitAll, std::uint32_t milliseconds);

// WaitObject0, WaitTimeout or WaitFailed.
std::uint32_t WaitForSingle(Waitable_t object, std::uint32_t milliseconds);

}  // namespace win
