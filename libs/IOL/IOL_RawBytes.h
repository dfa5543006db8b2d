#pragma once
// One received USB packet while it is read: a byte buffer that the reads
// fill from its free space and that grows by a factor of four whenever less
// than one read's worth (the growth step) is free.

#include "GLO_SmartPtr.h"

#include <cstdint>
#include <vector>

namespace iol {

class RawBytes_t : public glo::RefCounter_t {
public:
    // The growth step is also the size of each read.
    RawBytes_t(std::uint32_t growthStep, std::uint32_t capacity) : m_step(growthStep), m_bytes(capacity) {}

    std::uint32_t GetGrowthStep() const { return m_step; }
    std::uint32_t GetUsed() const { return m_used; }
    std::uint32_t GetCapacity() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    const std::uint8_t* GetBytes() const { return m_bytes.data(); }

    // Room for the next read: the capacity times four (the bytes used kept)
    // while less than a growth step is free.
    std::uint8_t* PrepareRead() {
        while (GetCapacity() - m_used < m_step) {
            m_bytes.resize(m_bytes.size() * 4 + (m_bytes.empty() ? m_step : 0));
        }
        return m_bytes.data() + m_used;
    }
    // The bytes a read put into the free space.
    void AddUsed(std::uint32_t count) { m_used += count; }

private:
    std::uint32_t m_step;
    std::uint32_t m_used = 0;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace iol
