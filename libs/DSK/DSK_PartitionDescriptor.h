#pragma once
// The partition table of the first image sector: up to four used entries,
// contiguous from sector 0, followed by the 0xAA55 mark.

#include "DSK_PartitionRecord.h"

#include <cstdint>
#include <vector>

namespace dsk {

class PartitionDescriptor_t {
public:
    static constexpr std::size_t MaxPartitions = 4;

    PartitionDescriptor_t() = default;

    // Parses bytes 446 to 511 of the first image sector; entries with no
    // sectors are skipped. dsk::BadStream_t for a bad entry or mark.
    static PartitionDescriptor_t Parse(const std::uint8_t* sector, const Geometry_t& geometry);
    // Writes bytes 446 to 511: the used entries first, then zeros, then the mark.
    void Serialise(std::uint8_t* sector) const;

    std::size_t GetCount() const { return m_records.size(); }
    const PartitionRecord_t& Get(std::size_t index) const;
    PartitionRecord_t& Get(std::size_t index);
    // The sector after the last partition (0 without partitions).
    std::uint32_t GetEndSector() const;
    void Append(const PartitionRecord_t& record);

private:
    std::vector<PartitionRecord_t> m_records;
};

}  // namespace dsk
