#pragma once
// Elapsed milliseconds on the monotonic clock.

#include <cstdint>

namespace win {

// Milliseconds of the monotonic clock, in 32 bits: it wraps after 49.7 days,
// which differences taken in unsigned 32-bit arithmetic do not notice.
std::uint32_t GetTickCount();

class StopWatch_t {
public:
    StopWatch_t() { Start(); }

    void Start();
    void Stop();
    // From the start to now while running, to the stop otherwise.
    std::uint32_t GetElapsed() const;
    bool IsRunning() const { return m_running; }

private:
    std::uint32_t m_start = 0;
    std::uint32_t m_stop = 0;
    bool m_running = false;
};

}  // namespace win
