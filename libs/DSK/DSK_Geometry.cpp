/*
 * Holds a disk's cylinder, head and sector counts and derives its capacity from them. Given only a
 * size, it grows a geometry until the capacity reaches the target and steps back once if that
 * overshot.
 */
#include "DSK_Geometry.h"

#include "GLO_Exception.h"

#include <string>

namespace dsk {

Geometry_t::Geometry_t(std::uint8_t sectorsPerTrack, std::uint16_t heads, std::uint16_t cylinders)
    : m_sectorsPerTrack(sectorsPerTrack), m_heads(heads), m_cylinders(cylinders) {
    GLO_ASSERT(sectorsPerTrack != 0 && heads != 0 && cylinders != 0);
}

Geometry_t::Geometry_t(std::uint32_t size) : m_sectorsPerTrack(1), m_heads(1), m_cylinders(1) {
    const std::uint32_t target = size / 512;
    while (GetCapacity() < target) {
        if (m_cylinders < 1024) {
            ++m_cylinders;
        } else if (m_sectorsPerTrack < 32) {
            m_sectorsPerTrack = static_cast<std::uint8_t>(m_sectorsPerTrack * 2);
            // Doubling the sectors makes 512 cylinders equal to the previous 1,024, so 513 is the
            // next larger step. For 1,025 sectors, 1,024 x 1 is too small and 513 x 2 gives 1,026;
            // the step back below then yields 512 x 2, or 1,024.
            m_cylinders = 513;
        } else if (m_heads < 256) {
            m_heads = static_cast<std::uint16_t>(m_heads * 2);
            m_cylinders = 513;
        } else {
            throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
        }
    }
    if (GetCapacity() > target) {
        if (m_cylinders >= 2) {
            --m_cylinders;
        } else if (m_sectorsPerTrack >= 2) {
            m_sectorsPerTrack = static_cast<std::uint8_t>(m_sectorsPerTrack / 2);
            m_cylinders = 1024;
        } else if (m_heads >= 2) {
            m_heads = static_cast<std::uint16_t>(m_heads / 2);
            m_cylinders = 1024;
        } else {
            throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
        }
    }
}

std::uint32_t Geometry_t::GetSectorsPerCylinder() const {
    return (static_cast<std::uint32_t>(m_sectorsPerTrack) * m_heads) % 65536;
}

// Both factors are at most 65,535, so the product fits in 32 bits.
std::uint32_t Geometry_t::GetCapacity() const { return m_cylinders * GetSectorsPerCylinder(); }

}  // namespace dsk
