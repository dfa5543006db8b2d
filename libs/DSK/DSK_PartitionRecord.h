#pragma once
// One entry of the partition table: 16 bytes in the layout of a PC master
// boot record entry, with the CHS addresses of its first and last sectors.

#include "DSK_Geometry.h"

#include <cstdint>

namespace dsk {

class PartitionRecord_t {
public:
    // Every sector number of an image lies below 2^23.
    static constexpr std::uint32_t SectorLimit = std::uint32_t{1} << 23;

    PartitionRecord_t(std::uint32_t firstSector, std::uint32_t sectorCount, const Geometry_t& geometry);

    // Parses a used entry; dsk::BadStream_t when its boot indicator or type
    // is not 0, it does not start at expectedFirst, it reaches beyond sector
    // 2^23 or its CHS addresses do not match its sectors in the geometry.
    static PartitionRecord_t Parse(const std::uint8_t* entry, const Geometry_t& geometry, std::uint32_t expectedFirst);
    // Writes the 16 bytes; dsk::BadStream_t when the geometry cannot address
    // the sectors (a sector number of 2^23 or more, a cylinder beyond the
    // geometry, a sector above 63, or no sectors per cylinder at all).
    void Serialise(std::uint8_t* entry) const;

    std::uint32_t GetFirstSector() const { return m_firstSector; }
    std::uint32_t GetSectorCount() const { return m_sectorCount; }
    std::uint32_t GetEndSector() const { return m_firstSector + m_sectorCount; }
    void SetSectorCount(std::uint32_t count) { m_sectorCount = count; }

private:
    void EncodeChs(std::uint32_t sector, std::uint8_t* chs) const;

    std::uint32_t m_firstSector;
    std::uint32_t m_sectorCount;
    Geometry_t m_geometry;
};

}  // namespace dsk
