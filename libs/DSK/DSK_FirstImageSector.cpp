/*
 * Turns the 512 bytes of sector 0 into header, boot record and partition table, and back. Read
 * fetches the bytes and hands them to Parse, which finds the key from the signature, unscrambles a
 * copy and cross-checks the parts against each other. The key is kept beside the parts, but
 * Serialise does not apply it.
 */
#include "DSK_FirstImageSector.h"

#include "DSK_Exception.h"
#include "DSK_Signature.h"
#include "impl/DSK_Bytes.h"

namespace dsk {

FirstImageSector_t::FirstImageSector_t(const Geometry_t& geometry, bool dsdSignature)
    : m_header(geometry, dsdSignature) {}

FirstImageSector_t::FirstImageSector_t(const ImageHeader_t& header, std::uint8_t key) : m_header(header), m_key(key) {}

FirstImageSector_t FirstImageSector_t::Read(Media_t& medium) {
    // The signature decides the key before the rest of the sector is read.
    std::uint8_t signature[6] = {};
    medium.Seek(16);
    if (medium.Read(signature, sizeof signature) != sizeof signature || !FindScramblingKey(signature).IsSet()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    Sector_t stored{};
    medium.Seek(0);
    // Read returns fewer bytes near the end of the medium, so a short count means there is no
    // complete sector.
    if (medium.Read(stored.data(), static_cast<std::uint32_t>(stored.size())) != stored.size()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return Parse(stored);
}

FirstImageSector_t FirstImageSector_t::Parse(const Sector_t& stored) {
    const glo::Optional_t<std::uint8_t> key = FindScramblingKey(stored.data() + 16);
    if (!key.IsSet()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    Sector_t sector = stored;
    // The signature was matched in its stored form, but the parsers below need plain bytes, so the
    // whole copy is unscrambled first.
    impl::Scramble(sector.data(), sector.size(), key.Get());
    FirstImageSector_t first(ImageHeader_t::Parse(sector.data()), key.Get());
    first.m_bootRecord = BootRecord_t::Parse(sector.data());
    // The header's geometry comes before the partition table, whose parser needs it, and the boot
    // record must agree with it.
    const Geometry_t& geometry = first.m_header.GetGeometry();
    first.m_descriptor = PartitionDescriptor_t::Parse(sector.data(), geometry);
    if (first.m_bootRecord.GetHeads() != geometry.GetHeads() ||
        first.m_bootRecord.GetSectorsPerTrack() != geometry.GetSectorsPerTrack()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    // Partition 0's block count and E2 must give its sectors in the table.
    if (first.m_descriptor.GetCount() != 0 &&
        first.m_descriptor.Get(0).GetSectorCount() != first.m_bootRecord.GetSectorCount()) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return first;
}

Sector_t FirstImageSector_t::Serialise() const {
    Sector_t sector{};
    // The header goes first because it clears bytes 0 to 63 and would wipe anything written there
    // before it.
    m_header.Serialise(sector.data());
    m_bootRecord.Serialise(sector.data());
    m_descriptor.Serialise(sector.data());
    return sector;
}

}  // namespace dsk
