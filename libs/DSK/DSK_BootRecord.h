#pragma once
// The boot record of a partition: 67 bytes at offset 64 of the partition's
// first sector (the first image sector for partition 0).

#include "DSK_Geometry.h"

#include <cstdint>
#include <string>

namespace dsk {

class BootRecord_t {
public:
    // The sector of the root directory at which its records begin.
    static constexpr std::uint8_t DefaultFirstDirectorySector = 8;
    // The largest block-size exponent: 2^(9 + 22) bytes, a 2 GiB block.
    static constexpr std::uint8_t MaxE2 = 22;

    BootRecord_t() = default;
    // A new partition's record: first directory sector 8, the geometry's heads
    // and sectors per track. The description keeps its first 50 characters.
    BootRecord_t(const std::wstring& description, const Geometry_t& geometry, std::uint8_t e2,
                 std::uint16_t blockCount);

    // Parses bytes 64 to 130 of a 512-byte sector; dsk::BadStream_t when the
    // marker is not "VORLIX", E1 is not 9 or the block size is out of range.
    static BootRecord_t Parse(const std::uint8_t* sector);
    // Writes bytes 64 to 130 of a 512-byte sector.
    void Serialise(std::uint8_t* sector) const;

    std::uint8_t GetFirstDirectorySector() const { return m_firstDirectorySector; }
    const std::wstring& GetDescription() const { return m_description; }
    std::uint16_t GetHeads() const { return m_heads; }
    std::uint16_t GetSectorsPerTrack() const { return m_sectorsPerTrack; }
    std::uint8_t GetBlockShift() const { return static_cast<std::uint8_t>(9 + m_e2); }
    std::uint8_t GetE2() const { return m_e2; }
    std::uint16_t GetBlockCount() const { return m_blockCount; }
    std::uint32_t GetBlockSize() const { return std::uint32_t{1} << GetBlockShift(); }
    // Block count × 2^E2.
    std::uint64_t GetSectorCount() const { return static_cast<std::uint64_t>(m_blockCount) << m_e2; }

    void SetBlockCount(std::uint16_t count) { m_blockCount = count; }

private:
    std::uint8_t m_firstDirectorySector = DefaultFirstDirectorySector;
    std::wstring m_description;
    std::uint16_t m_heads = 1;
    std::uint16_t m_sectorsPerTrack = 1;
    std::uint8_t m_e2 = 0;
    std::uint16_t m_blockCount = 0;
};

}  // namespace dsk
