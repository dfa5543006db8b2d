/*
 * Reads and writes the partition table in the first image sector as a list of used records. Parse
 * passes each record the end of the one before, so the list it returns is contiguous from sector
 * 0, and Serialise packs the list back in front of the mark.
 */
#include "DSK_PartitionDescriptor.h"

#include "DSK_Exception.h"
#include "GLO_Exception.h"
#include "impl/DSK_Bytes.h"

#include <cstring>

namespace dsk {

namespace {

constexpr std::size_t TableOffset = 446;
constexpr std::size_t EntrySize = 16;

}  // namespace

PartitionDescriptor_t PartitionDescriptor_t::Parse(const std::uint8_t* sector, const Geometry_t& geometry) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    PartitionDescriptor_t descriptor;
    std::uint32_t running = 0;
    for (std::size_t i = 0; i < MaxPartitions; ++i) {
        // The four entries fill bytes 446 to 509, right up to the mark; entry 2 starts at 446 + 32
        // = 478.
        const std::uint8_t* entry = sector + TableOffset + i * EntrySize;
        if (impl::GetU32(entry + 12) == 0) {
            continue;
        }
        descriptor.m_records.push_back(PartitionRecord_t::Parse(entry, geometry, running));
        running = descriptor.m_records.back().GetEndSector();
    }
    return descriptor;
}

void PartitionDescriptor_t::Serialise(std::uint8_t* sector) const {
    std::memset(sector + TableOffset, 0, MaxPartitions * EntrySize);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        m_records[i].Serialise(sector + TableOffset + i * EntrySize);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

const PartitionRecord_t& PartitionDescriptor_t::Get(std::size_t index) const {
    GLO_ASSERT(index < m_records.size());
    return m_records[index];
}

PartitionRecord_t& PartitionDescriptor_t::Get(std::size_t index) {
    GLO_ASSERT(index < m_records.size());
    return m_records[index];
}

std::uint32_t PartitionDescriptor_t::GetEndSector() const {
    return m_records.empty() ? 0 : m_records.back().GetEndSector();
}

// The record must start at GetEndSector(): after records that end at sector 1000, Parse accepts
// only one that starts at 1000.
void PartitionDescriptor_t::Append(const PartitionRecord_t& record) {
    GLO_ASSERT(m_records.size() < MaxPartitions && record.GetSectorCount() != 0);
    m_records.push_back(record);
}

}  // namespace dsk
