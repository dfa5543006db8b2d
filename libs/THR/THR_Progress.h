#pragma once
// A progress value shared between a worker that advances it and a thread that
// shows it: a position and a total, the position never above the total.
//
// Each change takes the change lock, updates the values under the value lock,
// releases the value lock and then calls OnChanged, still under the change
// lock. So notifications come one at a time and in the order of the changes,
// while a thread that only reads the values (GetPercent, GetPosition - the
// display, the UI thread serving a call that OnChanged made) never waits for a
// notification to finish. The UI thread must not change a progress object
// whose notification may be waiting for it.

#include "GLO_NonCopyable.h"
#include "WIN_CriticalSection.h"

#include <cstdint>

namespace thr {

class Progress_t : public glo::NonCopyable_t {
public:
    // Stores the total and the smaller of position and total.
    explicit Progress_t(std::uint32_t total, std::uint32_t position = 0);
    virtual ~Progress_t() = default;

    // The position, capped at the total; notifies.
    virtual void SetPosition(std::uint32_t position);
    // The total, raised to the current position if below it; notifies only
    // when asked to.
    virtual void SetRange(std::uint32_t total, bool notify);
    // Adds delta, capped at the total; always notifies.
    virtual void Advance(std::uint32_t delta);

    std::uint32_t GetPosition() const;
    std::uint32_t GetTotal() const;
    // position * 100 / total in floating point; 0 when the total is 0.
    double GetPercent() const;

protected:
    // Called on the changing thread after each change that notifies, outside
    // the value lock; derived classes push the new state to a display here.
    virtual void OnChanged() {}

    // Sets the position (capped at the total) without a notification.
    void StorePosition(std::uint32_t position);

    // Held while values change and are read.
    win::CriticalSection_t& GetValueLock() const { return m_valueLock; }
    // Held for a change and its notification.
    win::CriticalSection_t& GetChangeLock() { return m_changeLock; }

private:
    mutable win::CriticalSection_t m_valueLock;
    win::CriticalSection_t m_changeLock;
    std::uint32_t m_total;
    std::uint32_t m_position;
};

}  // namespace thr
