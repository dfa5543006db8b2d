#pragma once
// Progress in phases named by an enumeration: each phase change resets the
// position, sets the phase's total, restarts the phase clock and signals the
// phase event (auto-reset: a display thread waiting on it wakes once however
// many changes came, and reads the current state).

#include "THR_Progress.h"
#include "WIN_Event.h"

#include <cstdint>
#include <functional>
#include <string>

namespace thr {

// The rest of a phase in whole seconds, from the time it has run and the
// percentage done: elapsed / (percent / 100) - elapsed, cut toward zero. At
// 0 % there is no estimate and the answer is 0; an estimate beyond the 32-bit
// millisecond range is held at its top instead of wrapping.
std::uint32_t EstimateSecondsRemaining(std::uint32_t elapsedMilliseconds, double percent);

// What every instantiation shares; the phase is kept as its 32-bit value.
class PhasedProgressBase_t : public Progress_t {
public:
    // Milliseconds of a monotonic clock; the phase clock reads it.
    using TickSource_t = std::function<std::uint32_t()>;

    const win::Event_t& GetPhaseEvent() const { return m_phaseEvent; }
    // The estimated rest of the current phase as a duration text.
    std::wstring GetTimeRemaining() const;
    std::uint32_t GetSecondsRemaining() const;

protected:
    PhasedProgressBase_t(std::uint32_t total, std::int32_t phase, std::uint32_t position, TickSource_t ticks);

    // In this order: position 0 and the new total (no notification), the
    // phase clock restarted, the phase event signalled (a failure raises
    // win::Error_t and leaves the phase unchanged, with no notification), the
    // phase stored, one notification.
    void ChangePhase(std::int32_t phase, std::uint32_t total);
    std::int32_t GetPhaseValue() const;

private:
    win::Event_t m_phaseEvent{false, false};
    TickSource_t m_ticks;
    std::uint32_t m_phaseStart;
    std::int32_t m_phase;
};

template <typename Phase>
class PhasedProgress_t : public PhasedProgressBase_t {
public:
    explicit PhasedProgress_t(std::uint32_t total, Phase phase, std::uint32_t position = 0,
                              TickSource_t ticks = TickSource_t())
        : PhasedProgressBase_t(total, static_cast<std::int32_t>(phase), position, std::move(ticks)) {}

    virtual void SetPhase(Phase phase, std::uint32_t total) { ChangePhase(static_cast<std::int32_t>(phase), total); }
    Phase GetPhase() const { return static_cast<Phase>(GetPhaseValue()); }
};

}  // namespace thr
