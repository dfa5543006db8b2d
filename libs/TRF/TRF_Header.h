#pragma once
// The 73 header bytes of a traffic subfile as the trimmer copies them from
// the source and fills them in for the new file.

#include <array>
#include <cstddef>
#include <cstdint>

namespace trf {

inline constexpr std::size_t HeaderSize = 73;
using Header_t = std::array<std::uint8_t, HeaderSize>;

// Where the header keeps its fields.
enum HeaderField_t : std::size_t {
    HeaderLength = 0,
    HeaderCountryBoxWidth = 21,
    HeaderLinkIdWidth = 22,
    HeaderLocationOffset = 23,
    HeaderLocationSize = 27,
    HeaderLabelOffset = 31,
    HeaderLabelSize = 35,
    HeaderWord39 = 39,
    HeaderInfoOffset = 41,
    HeaderInfoSize = 45,
    HeaderCountryTableOffset = 49,
    HeaderCountryRecordSize = 53,
    HeaderCountryTableSize = 55,
    HeaderMapTableOffset = 59,
    HeaderMapRecordSize = 63,
    HeaderMapTableSize = 65,
    HeaderFlags = 69,
};

inline std::uint32_t HeaderU16(const Header_t& header, std::size_t offset) {
    return std::uint32_t(header[offset]) | (std::uint32_t(header[offset + 1]) << 8);
}

inline std::uint32_t HeaderU32(const Header_t& header, std::size_t offset) {
    return HeaderU16(header, offset) | (HeaderU16(header, offset + 2) << 16);
}

inline void SetHeaderU16(Header_t& header, std::size_t offset, std::uint32_t value) {
    header[offset] = static_cast<std::uint8_t>(value);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void SetHeaderU32(Header_t& header, std::size_t offset, std::uint32_t value) {
    SetHeaderU16(header, offset, value & 0xFFFF);
    SetHeaderU16(header, offset + 2, value >> 16);
}

}  // namespace trf
