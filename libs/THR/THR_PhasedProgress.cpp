/*
 * Tracks the current phase and estimates its remaining time. Phase changes and getters take the
 * value lock, so readers never see a half-made change; the change lock is held until OnChanged
 * returns, which runs after the value lock is released.
 */
#include "THR_PhasedProgress.h"

#include "GLO_TimeSpan.h"
#include "WIN_StopWatch.h"

#include <cmath>
#include <limits>
#include <utility>

namespace thr {

std::uint32_t EstimateSecondsRemaining(std::uint32_t elapsedMilliseconds, double percent) {
    // Written as a negation so that NaN also gives 0.
    if (!(percent > 0.0)) {
        return 0;
    }
    const double elapsed = elapsedMilliseconds;
    // For example, 30000 ms at 25 % gives 30000 / 0.25 - 30000 = 90000 ms, or 90 seconds.
    const double rest = std::trunc(elapsed / (percent / 100.0) - elapsed);
    constexpr double top = std::numeric_limits<std::uint32_t>::max();
    if (!(rest > 0.0)) {
        return 0;
    }
    // The limit is tested before the cast, because converting an out-of-range double is undefined.
    const std::uint32_t milliseconds = rest >= top ? std::numeric_limits<std::uint32_t>::max()
                                                   : static_cast<std::uint32_t>(rest);
    return milliseconds / 1000;
}

PhasedProgressBase_t::PhasedProgressBase_t(std::uint32_t total, std::int32_t phase, std::uint32_t position,
                                           TickSource_t ticks)
    : Progress_t(total, position),
      m_ticks(ticks ? std::move(ticks) : TickSource_t(&win::GetTickCount)),
      m_phaseStart(m_ticks()),
      m_phase(phase) {}

void PhasedProgressBase_t::ChangePhase(std::int32_t phase, std::uint32_t total) {
    const win::CriticalSectionLock_t change(GetChangeLock());
    {
        const win::CriticalSectionLock_t lock(GetValueLock());
        StorePosition(0);
        SetRange(total, false);
        m_phaseStart = m_ticks();
        m_phaseEvent.Set();
        m_phase = phase;
    }
    OnChanged();
}

std::int32_t PhasedProgressBase_t::GetPhaseValue() const {
    const win::CriticalSectionLock_t lock(GetValueLock());
    return m_phase;
}

std::uint32_t PhasedProgressBase_t::GetSecondsRemaining() const {
    const win::CriticalSectionLock_t lock(GetValueLock());
    // The unsigned difference stays right when the tick count wraps once.
    return EstimateSecondsRemaining(m_ticks() - m_phaseStart, GetPercent());
}

std::wstring PhasedProgressBase_t::GetTimeRemaining() const {
    return glo::TimeSpan_t(GetSecondsRemaining()).ToText();
}

}  // namespace thr
