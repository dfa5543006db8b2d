/*
 * Converts one partition table entry between its 16 bytes and a first sector with a count. The
 * sectors are stored twice, as plain numbers and as CHS addresses, and Parse accepts an entry only
 * if both agree in the given geometry. EncodeChs is the inverse of DecodeChs.
 */
#include "DSK_PartitionRecord.h"

#include "DSK_Exception.h"
#include "impl/DSK_Bytes.h"

#include <cstring>

namespace dsk {

namespace {

// The sector number plus one that a CHS triple stands for.
std::uint64_t DecodeChs(const std::uint8_t* chs, const Geometry_t& geometry) {
    const std::uint64_t head = chs[0];
    const std::uint64_t sector = chs[1] & 0x3F;
    const std::uint64_t cylinder = chs[2] | (static_cast<std::uint64_t>(chs[1] & 0xC0) << 2);
    // CHS sectors count from 1, hence the extra one: with 63 sectors per track and 1,008 per
    // cylinder, cylinder 1, head 0, sector 1 gives 1,009 for sector 1,008.
    return cylinder * geometry.GetSectorsPerCylinder() + geometry.GetSectorsPerTrack() * head + sector;
}

}  // namespace

PartitionRecord_t::PartitionRecord_t(std::uint32_t firstSector, std::uint32_t sectorCount, const Geometry_t& geometry)
    : m_firstSector(firstSector), m_sectorCount(sectorCount), m_geometry(geometry) {}

PartitionRecord_t PartitionRecord_t::Parse(const std::uint8_t* entry, const Geometry_t& geometry,
                                           std::uint32_t expectedFirst) {
    const std::uint32_t first = impl::GetU32(entry + 8);
    const std::uint32_t count = impl::GetU32(entry + 12);
    // Added in 64 bits so that a huge count cannot wrap to below the limit. The last sector is end
    // - 1, so its address decodes to end.
    const std::uint64_t end = static_cast<std::uint64_t>(first) + count;
    if (entry[0] != 0 || entry[4] != 0 || first != expectedFirst || end > SectorLimit ||
        DecodeChs(entry + 1, geometry) != static_cast<std::uint64_t>(first) + 1 ||
        DecodeChs(entry + 5, geometry) != end) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return PartitionRecord_t(first, count, geometry);
}

void PartitionRecord_t::EncodeChs(std::uint32_t sector, std::uint8_t* chs) const {
    const std::uint32_t perCylinder = m_geometry.GetSectorsPerCylinder();
    if (sector >= SectorLimit || perCylinder == 0) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    const std::uint32_t cylinder = sector / perCylinder;
    const std::uint32_t rest = sector % perCylinder;
    const std::uint32_t head = rest / m_geometry.GetSectorsPerTrack();
    const std::uint32_t number = rest % m_geometry.GetSectorsPerTrack() + 1;
    if (cylinder >= m_geometry.GetCylinders() || cylinder > 1023 || number > 63 || head > 255) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    chs[0] = static_cast<std::uint8_t>(head);
    // Cylinder bits 8 and 9 go above the six sector bits: cylinder 300 puts 0x40 here and 44 in
    // the next byte.
    chs[1] = static_cast<std::uint8_t>(number | ((cylinder >> 2) & 0xC0));
    chs[2] = static_cast<std::uint8_t>(cylinder);
}

void PartitionRecord_t::Serialise(std::uint8_t* entry) const {
    std::memset(entry, 0, 16);
    // Without sectors there is no last sector to encode, so the entry stays zero and the table
    // parser skips it.
    if (m_sectorCount == 0) {
        return;
    }
    EncodeChs(m_firstSector, entry + 1);
    EncodeChs(m_firstSector + m_sectorCount - 1, entry + 5);
    impl::PutU32(entry + 8, m_firstSector);
    impl::PutU32(entry + 12, m_sectorCount);
}

}  // namespace dsk
