#pragma once
// Cylinders, heads and sectors per track of a disk image: the capacity it
// declares and the addresses its partition table is written in.

#include <cstdint>

namespace dsk {

class Geometry_t {
public:
    // All three at least 1 (glo::Assert_t otherwise).
    Geometry_t(std::uint8_t sectorsPerTrack, std::uint16_t heads, std::uint16_t cylinders);
    // The largest geometry of the growth sequence (cylinders up to 1024, then
    // sectors per track doubled up to 32, then heads doubled up to 256) that
    // holds no more than size / 512 sectors. glo::OutOfRange_t below 512 bytes.
    explicit Geometry_t(std::uint32_t size);

    std::uint8_t GetSectorsPerTrack() const { return m_sectorsPerTrack; }
    std::uint16_t GetHeads() const { return m_heads; }
    std::uint16_t GetCylinders() const { return m_cylinders; }
    // Sectors per track × heads, taken modulo 65,536 as the format stores it.
    std::uint32_t GetSectorsPerCylinder() const;
    // Cylinders × sectors per cylinder, in sectors.
    std::uint32_t GetCapacity() const;

    friend bool operator==(const Geometry_t&, const Geometry_t&) = default;

private:
    std::uint8_t m_sectorsPerTrack;
    std::uint16_t m_heads;
    std::uint16_t m_cylinders;
};

}  // namespace dsk
