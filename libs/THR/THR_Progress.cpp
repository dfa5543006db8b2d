/*
 * Holds a position and a total behind two locks taken in a fixed order: the change lock first, the
 * value lock inside it. Each changing method clamps its new value against the other field, so
 * position <= total holds whenever the value lock is free. The getters need the value lock alone,
 * which lets an OnChanged override call them.
 */
#include "THR_Progress.h"

#include <algorithm>

namespace thr {

Progress_t::Progress_t(std::uint32_t total, std::uint32_t position)
    : m_total(total), m_position(std::min(position, total)) {}

void Progress_t::SetPosition(std::uint32_t position) {
    const win::CriticalSectionLock_t change(m_changeLock);
    StorePosition(position);
    OnChanged();
}

void Progress_t::StorePosition(std::uint32_t position) {
    const win::CriticalSectionLock_t lock(m_valueLock);
    m_position = std::min(position, m_total);
}

void Progress_t::SetRange(std::uint32_t total, bool notify) {
    const win::CriticalSectionLock_t change(m_changeLock);
    {
        const win::CriticalSectionLock_t lock(m_valueLock);
        // With position 80, a request for 50 stores 80: the total gives way, not the position.
        m_total = std::max(total, m_position);
    }
    if (notify) {
        OnChanged();
    }
}

void Progress_t::Advance(std::uint32_t delta) {
    const win::CriticalSectionLock_t change(m_changeLock);
    {
        const win::CriticalSectionLock_t lock(m_valueLock);
        // In 64 bits, so that a large step cannot wrap below the total.
        const std::uint64_t sum = std::uint64_t{m_position} + delta;
        m_position = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, m_total));
    }
    OnChanged();
}

std::uint32_t Progress_t::GetPosition() const {
    const win::CriticalSectionLock_t lock(m_valueLock);
    return m_position;
}

std::uint32_t Progress_t::GetTotal() const {
    const win::CriticalSectionLock_t lock(m_valueLock);
    return m_total;
}

double Progress_t::GetPercent() const {
    const win::CriticalSectionLock_t lock(m_valueLock);
    // 0 / 0 in floating point would give NaN.
    if (m_total == 0) {
        return 0.0;
    }
    return static_cast<double>(m_position) * 100.0 / static_cast<double>(m_total);
}

}  // namespace thr
