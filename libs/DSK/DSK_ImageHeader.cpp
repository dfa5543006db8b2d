/*
 * Converts the first 64 bytes of the image's first sector to a header object and back. Parse
 * checks signature and geometry before it takes over the remaining fields, and Serialise puts them
 * back at the same offsets. The part number has its own packed form, handled by a pair of
 * functions that undo each other.
 */
#include "DSK_ImageHeader.h"

#include "DSK_Exception.h"
#include "DSK_Signature.h"
#include "impl/DSK_Bytes.h"

#include <cstring>

namespace dsk {

namespace {

// Twelve characters of 6 bits make 72 bits, the 9 bytes of the field. The loops below split them
// into three words of four characters.
constexpr std::size_t PartNumberLength = 12;

Geometry_t ParseGeometry(const std::uint8_t* sector) {
    const std::uint16_t sectorSize = impl::GetU16(sector + 22);
    const std::uint16_t sectorsPerTrack = impl::GetU16(sector + 24);
    const std::uint16_t heads = impl::GetU16(sector + 26);
    const std::uint16_t cylinders = impl::GetU16(sector + 28);
    // Geometry_t keeps sectors per track in 8 bits and asserts that no count is zero, so bad
    // values are turned away here as a malformed stream.
    if (sectorSize != 512 || sectorsPerTrack == 0 || sectorsPerTrack > 255 || heads == 0 || cylinders == 0) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return Geometry_t(static_cast<std::uint8_t>(sectorsPerTrack), heads, cylinders);
}

}  // namespace

ImageHeader_t::ImageHeader_t(const Geometry_t& geometry, bool dsdSignature)
    : m_dsdSignature(dsdSignature), m_time(), m_geometry(geometry) {}

ImageHeader_t::ImageHeader_t(const Geometry_t& geometry, const glo::Time_t& time)
    : m_time(time), m_geometry(geometry) {}

ImageHeader_t ImageHeader_t::Parse(const std::uint8_t* sector) {
    bool dsd = false;
    if (!IsSignature(sector + 16, dsd)) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    const Geometry_t geometry = ParseGeometry(sector);
    const glo::Time_t time(impl::GetU16(sector + 57), sector[59], sector[60], sector[61], sector[62], sector[63]);
    ImageHeader_t header(geometry, time);
    // Bytes 8 and 9 hold hundreds and remainder: 2 and 5 give version 205, which Serialise splits
    // again.
    header.m_version = static_cast<std::uint16_t>(sector[8] * 100 + sector[9]);
    header.m_flags = sector[14];
    header.m_checksum = sector[15];
    header.m_dsdSignature = dsd;
    header.m_partNumber = UnpackPartNumber(sector + 48);
    return header;
}

void ImageHeader_t::Serialise(std::uint8_t* sector) const {
    const std::tm fields = m_time.ToBrokenDownTime();
    // Bytes that have no field of their own are written as zero.
    std::memset(sector, 0, 64);
    sector[8] = static_cast<std::uint8_t>(m_version / 100);
    sector[9] = static_cast<std::uint8_t>(m_version % 100);
    sector[10] = static_cast<std::uint8_t>(fields.tm_mon + 1);
    // tm_mon counts from 0 and tm_year from 1900, so March 2024 is stored as 3 and 124. Parse does
    // not read these two bytes; it takes the time from bytes 57 to 63, where the year is stored in
    // full.
    sector[11] = static_cast<std::uint8_t>(fields.tm_year);
    sector[14] = m_flags;
    sector[15] = m_checksum;
    WriteSignature(sector + 16, m_dsdSignature);
    impl::PutU16(sector + 22, 512);
    impl::PutU16(sector + 24, m_geometry.GetSectorsPerTrack());
    impl::PutU16(sector + 26, m_geometry.GetHeads());
    impl::PutU16(sector + 28, m_geometry.GetCylinders());
    PackPartNumber(m_partNumber, sector + 48);
    impl::PutU16(sector + 57, static_cast<std::uint16_t>(fields.tm_year + 1900));
    sector[59] = static_cast<std::uint8_t>(fields.tm_mon + 1);
    sector[60] = static_cast<std::uint8_t>(fields.tm_mday);
    sector[61] = static_cast<std::uint8_t>(fields.tm_hour);
    sector[62] = static_cast<std::uint8_t>(fields.tm_min);
    sector[63] = static_cast<std::uint8_t>(fields.tm_sec);
}

void ImageHeader_t::PackPartNumber(const std::wstring& partNumber, std::uint8_t* field) {
    if (partNumber.size() != PartNumberLength) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, partNumber);
    }
    for (int k = 0; k < 3; ++k) {
        std::uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            const wchar_t c = partNumber[static_cast<std::size_t>(4 * k + j)];
            // The accepted range is exactly the 64 values that fit in 6 bits after subtracting 32.
            // Lower-case letters lie outside it.
            if (c < 32 || c > 95) {
                throw glo::OutOfRange_t(__FILE__, __LINE__, partNumber);
            }
            word = (word << 6) | static_cast<std::uint32_t>(c - 32);
        }
        // The first four characters go to bytes 8 to 6, the last four to bytes 2 to 0. For "000-"
        // the values 16, 16, 16 and 13 make the word 0x41040D, stored as 0x41 in byte 8, 0x04 in
        // byte 7 and 0x0D in byte 6.
        field[8 - 3 * k] = static_cast<std::uint8_t>(word >> 16);
        field[7 - 3 * k] = static_cast<std::uint8_t>(word >> 8);
        field[6 - 3 * k] = static_cast<std::uint8_t>(word);
    }
}

std::wstring ImageHeader_t::UnpackPartNumber(const std::uint8_t* field) {
    std::wstring text;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t word = (static_cast<std::uint32_t>(field[8 - 3 * k]) << 16) |
                                   (static_cast<std::uint32_t>(field[7 - 3 * k]) << 8) | field[6 - 3 * k];
        // Takes the characters from the high bits down, the order in which they were packed. Each
        // 6-bit value maps to a character from 32 to 95, so no field content is refused; nine zero
        // bytes give twelve spaces.
        for (int shift = 18; shift >= 0; shift -= 6) {
            text += static_cast<wchar_t>(((word >> shift) & 0x3F) + 32);
        }
    }
    return text;
}

}  // namespace dsk
