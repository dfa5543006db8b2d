#pragma once
// Sector 0 of a disk image in memory: the image header, the boot record of
// partition 0, the partition table and the scrambling key found on reading.

#include "DSK_BootRecord.h"
#include "DSK_ImageHeader.h"
#include "DSK_Media.h"
#include "DSK_PartitionDescriptor.h"

#include <array>
#include <cstdint>

namespace dsk {

using Sector_t = std::array<std::uint8_t, 512>;

class FirstImageSector_t {
public:
    // A new image's: no partitions, key 0, an empty boot record.
    FirstImageSector_t(const Geometry_t& geometry, bool dsdSignature);

    // Reads and checks sector 0 of the medium (the signature first, plain or
    // scrambled); dsk::BadStream_t for anything malformed, glo::OutOfRange_t
    // for a time that is no time.
    static FirstImageSector_t Read(Media_t& medium);
    // The same over the 512 bytes as they lie on the medium.
    static FirstImageSector_t Parse(const Sector_t& stored);

    // The 512 bytes, unscrambled.
    Sector_t Serialise() const;

    ImageHeader_t& GetHeader() { return m_header; }
    const ImageHeader_t& GetHeader() const { return m_header; }
    BootRecord_t& GetBootRecord() { return m_bootRecord; }
    const BootRecord_t& GetBootRecord() const { return m_bootRecord; }
    PartitionDescriptor_t& GetDescriptor() { return m_descriptor; }
    const PartitionDescriptor_t& GetDescriptor() const { return m_descriptor; }
    std::uint8_t GetKey() const { return m_key; }

private:
    FirstImageSector_t(const ImageHeader_t& header, std::uint8_t key);

    ImageHeader_t m_header;
    BootRecord_t m_bootRecord;
    PartitionDescriptor_t m_descriptor;
    std::uint8_t m_key = 0;
};

}  // namespace dsk
