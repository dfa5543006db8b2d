#pragma once
// The image header: the first 64 bytes of the first image sector.

#include "DSK_Geometry.h"
#include "GLO_Time.h"

#include <cstdint>
#include <string>

namespace dsk {

class ImageHeader_t {
public:
    // Header byte 14, bit 0: the image was written by this system.
    static constexpr std::uint8_t WrittenFlag = 1;

    // A new header: version 0, flags 1, checksum 0, part number
    // "000-00000-00", the current time.
    ImageHeader_t(const Geometry_t& geometry, bool dsdSignature);

    // Parses bytes 0 to 63 of an unscrambled first image sector.
    // dsk::BadStream_t for a wrong signature, sector size or geometry;
    // glo::OutOfRange_t for a time that is no time.
    static ImageHeader_t Parse(const std::uint8_t* sector);
    // Writes bytes 0 to 63.
    void Serialise(std::uint8_t* sector) const;

    std::uint16_t GetVersion() const { return m_version; }
    std::uint8_t GetFlags() const { return m_flags; }
    std::uint8_t GetChecksum() const { return m_checksum; }
    bool HasDsdSignature() const { return m_dsdSignature; }
    const std::wstring& GetPartNumber() const { return m_partNumber; }
    const glo::Time_t& GetTime() const { return m_time; }
    const Geometry_t& GetGeometry() const { return m_geometry; }

    void SetFlags(std::uint8_t flags) { m_flags = flags; }
    void SetChecksum(std::uint8_t checksum) { m_checksum = checksum; }

    // The 12 characters of a part number in 9 bytes (6 bits each, from byte 8
    // of the field down); glo::OutOfRange_t for a character outside 32 to 95
    // or a length other than 12.
    static void PackPartNumber(const std::wstring& partNumber, std::uint8_t* field);
    static std::wstring UnpackPartNumber(const std::uint8_t* field);

private:
    ImageHeader_t(const Geometry_t& geometry, const glo::Time_t& time);

    std::uint16_t m_version = 0;
    std::uint8_t m_flags = WrittenFlag;
    std::uint8_t m_checksum = 0;
    bool m_dsdSignature = false;
    std::wstring m_partNumber = L"000-00000-00";
    glo::Time_t m_time;
    Geometry_t m_geometry;
};

}  // namespace dsk
