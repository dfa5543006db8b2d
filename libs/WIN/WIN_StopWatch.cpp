/*
 * Measures elapsed time as the difference of two readings of a millisecond counter.
 */
#include "WIN_StopWatch.h"

#include <ctime>

namespace win {

std::uint32_t GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void StopWatch_t::Start() {
    m_start = GetTickCount();
    m_stop = m_start;
    m_running = true;
}

void StopWatch_t::Stop() {
    m_stop = GetTickCount();
    m_running = false;
}

std::uint32_t StopWatch_t::GetElapsed() const {
    const std::uint32_t end = m_running ? GetTickCount() : m_stop;
    // Right across a wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, 32 ms.
    return end - m_start;
}

}  // namespace win
