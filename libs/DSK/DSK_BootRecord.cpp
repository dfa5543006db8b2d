/*
 * Converts the boot record between its bytes in a sector and its fields. Parse and Serialise use
 * the same fixed offsets, so a change to one needs the same change in the other. The description
 * is split around the numeric fields: 20 bytes at offset 73 and the remaining 30 at offset 101.
 */
#include "DSK_BootRecord.h"

#include "DSK_Exception.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "impl/DSK_Bytes.h"

#include <algorithm>
#include <cstring>

namespace dsk {

namespace {

constexpr std::size_t DescriptionLength = 50;
constexpr std::size_t FirstDescriptionPart = 20;
// Six single characters without a closing zero, so sizeof gives exactly the length to compare and
// copy.
const char Marker[6] = {'V', 'O', 'R', 'L', 'I', 'X'};

}  // namespace

BootRecord_t::BootRecord_t(const std::wstring& description, const Geometry_t& geometry, std::uint8_t e2,
                           std::uint16_t blockCount)
    : m_description(description.substr(0, DescriptionLength)),
      m_heads(geometry.GetHeads()),
      m_sectorsPerTrack(geometry.GetSectorsPerTrack()),
      m_e2(e2),
      m_blockCount(blockCount) {
    GLO_ASSERT(e2 <= MaxE2);
}

BootRecord_t BootRecord_t::Parse(const std::uint8_t* sector) {
    // E2 is bounded before it is stored because GetBlockSize shifts a 32-bit one by 9 + E2: 22
    // gives a shift of 31, the last that fits.
    if (std::memcmp(sector + 65, Marker, sizeof Marker) != 0 || sector[97] != 9 || sector[98] > MaxE2) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    BootRecord_t record;
    record.m_firstDirectorySector = sector[64];
    std::string text(reinterpret_cast<const char*>(sector + 73), FirstDescriptionPart);
    text.append(reinterpret_cast<const char*>(sector + 101), DescriptionLength - FirstDescriptionPart);
    // For a text of spaces alone the search yields npos, and npos + 1 wraps to 0, so everything is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    record.m_description = glo::NarrowToWide(text, win::UserAnsiCodePage(), true);
    record.m_heads = impl::GetU16(sector + 93);
    record.m_sectorsPerTrack = impl::GetU16(sector + 95);
    record.m_e2 = sector[98];
    record.m_blockCount = impl::GetU16(sector + 99);
    return record;
}

void BootRecord_t::Serialise(std::uint8_t* sector) const {
    std::string text = glo::WideToNarrow(m_description, win::UserAnsiCodePage());
    // A character of several bytes may not fit whole; the field never grows.
    text.resize(DescriptionLength, ' ');
    sector[64] = m_firstDirectorySector;
    std::memcpy(sector + 65, Marker, sizeof Marker);
    sector[71] = 0;
    sector[72] = 0;
    std::memcpy(sector + 73, text.data(), FirstDescriptionPart);
    impl::PutU16(sector + 93, m_heads);
    impl::PutU16(sector + 95, m_sectorsPerTrack);
    sector[97] = 9;
    sector[98] = m_e2;
    impl::PutU16(sector + 99, m_blockCount);
    std::memcpy(sector + 101, text.data() + FirstDescriptionPart, DescriptionLength - FirstDescriptionPart);
}

}  // namespace dsk
