/*
 * Builds binary images: bytes through ByteWriter_t, bit fields through BitPacker_t, and from bytes
 * the subfiles and whole packages. ByteWriter_t appends little-endian numbers, while BitPacker_t
 * collects single bits and settles their places in bytes only in Bytes(). A package is a common
 * header, flags, a table of section positions and the sections themselves. Layout computes the
 * positions for both SectionPosition and BuildPackage, so the two agree.
 */
#include "MPL_Fixture.h"

#include <algorithm>
#include <stdexcept>

namespace mpl::test {

// ---------------------------------------------------------------- ByteWriter_t

ByteWriter_t& ByteWriter_t::U8(std::uint32_t value) {
    m_bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    return *this;
}

// U8 keeps only the low byte, so the wider writers pass their value on unmasked; U24 of 0x2D0001
// gives 01 00 2D.
ByteWriter_t& ByteWriter_t::U16(std::uint32_t value) { return U8(value).U8(value >> 8); }

ByteWriter_t& ByteWriter_t::U24(std::uint32_t value) { return U16(value).U8(value >> 16); }

ByteWriter_t& ByteWriter_t::U32(std::uint32_t value) { return U16(value).U16(value >> 16); }

ByteWriter_t& ByteWriter_t::Append(const Bytes_t& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// Adds exactly width bytes: a longer text is cut, and one that fills the width gets no terminating
// zero.
ByteWriter_t& ByteWriter_t::Text(const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        U8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    return *this;
}

ByteWriter_t& ByteWriter_t::Zeros(std::size_t count) {
    m_bytes.resize(m_bytes.size() + count, 0);
    return *this;
}

// Patches bytes already written and never extends the buffer; an offset past the end throws
// std::out_of_range.
void ByteWriter_t::PutU16At(std::size_t offset, std::uint32_t value) {
    m_bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    m_bytes.at(offset + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void ByteWriter_t::PutU32At(std::size_t offset, std::uint32_t value) {
    PutU16At(offset, value & 0xFFFF);
    PutU16At(offset + 2, value >> 16);
}

// ----------------------------------------------------------------- BitPacker_t

BitPacker_t& BitPacker_t::Put(std::uint32_t value, unsigned n) {
    if (n > 32) {
        throw std::invalid_argument("a field has at most 32 bits");
    }
    for (unsigned i = 0; i < n; ++i) {
        // Least significant first, or from the field's top bit down.
        const unsigned bit = m_order == BitOrder_t::LsbFirst ? i : n - 1 - i;
        m_bits.push_back(((value >> bit) & 1u) != 0);
    }
    return *this;
}

BitPacker_t& BitPacker_t::Align() {
    while (m_bits.size() % 8 != 0) {
        m_bits.push_back(false);
    }
    return *this;
}

BitPacker_t& BitPacker_t::PutBytes(const Bytes_t& bytes) {
    for (std::uint8_t byte : bytes) {
        Put(byte, 8);
    }
    return *this;
}

BitPacker_t& BitPacker_t::Varnum(std::uint32_t value, unsigned bytes) {
    // Value bits of each form: 7, 14, 21, 29.
    static const unsigned capacity[] = {7, 14, 21, 29};
    // 0 asks for the shortest form; from 2^21 on that is 4 bytes, and the check below limits the
    // value to 29 bits.
    if (bytes == 0) {
        bytes = value < (1u << 7) ? 1 : value < (1u << 14) ? 2 : value < (1u << 21) ? 3 : 4;
    }
    if (bytes > 4 || value >= (1u << capacity[bytes - 1])) {
        throw std::invalid_argument("the prefix-length number does not fit its form");
    }
    switch (bytes) {
    case 1: return PutBytes({static_cast<std::uint8_t>((value << 1) | 1)});
    case 2: return PutBytes({static_cast<std::uint8_t>(((value & 0x3F) << 2) | 2), static_cast<std::uint8_t>(value >> 6)});
    default: {
        // Both longer forms keep five value bits in the first byte, above the mark 100 or 000;
        // 20000 becomes 04 71 02.
        const std::uint32_t rest = value >> 5;
        Bytes_t out = {static_cast<std::uint8_t>(((value & 0x1F) << 3) | (bytes == 3 ? 4 : 0))};
        for (unsigned i = 0; i + 1 < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(rest >> (8 * i)));
        }
        return PutBytes(out);
    }
    }
}

// Picks the shortest of three forms, told apart by the low bits of the first byte: 0, 01 or 11.
BitPacker_t& BitPacker_t::Pair(std::uint32_t kind, std::uint32_t value) {
    if (kind < 4 && value < 32) {
        return PutBytes({static_cast<std::uint8_t>((value << 3) | (kind << 1))});
    }
    if (kind < 64 && value < 256) {
        return PutBytes({static_cast<std::uint8_t>((kind << 2) | 1), static_cast<std::uint8_t>(value)});
    }
    if (kind >= 1024 || value >= 4096) {
        throw std::invalid_argument("a pair has a 10-bit kind and a 12-bit value");
    }
    // The kind is split: its low six bits go in the first byte, its high four below the value.
    // Kind 100 with value 300 gives 93 C1 12.
    const std::uint32_t word = (value << 4) | (kind >> 6);
    return PutBytes({static_cast<std::uint8_t>(((kind & 0x3F) << 2) | 3), static_cast<std::uint8_t>(word),
                     static_cast<std::uint8_t>(word >> 8)});
}

Bytes_t BitPacker_t::Bytes() const {
    Bytes_t bytes((m_bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < m_bits.size(); ++i) {
        if (!m_bits[i]) {
            continue;
        }
        // Backward fills its bytes like MsbFirst and is reversed afterwards, so the first bits put
        // end up in the last byte.
        const unsigned bit = m_order == BitOrder_t::LsbFirst ? i % 8 : 7 - i % 8;
        bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (1u << bit));
    }
    if (m_order == BitOrder_t::Backward) {
        std::reverse(bytes.begin(), bytes.end());
    }
    return bytes;
}

// -------------------------------------------------------------------- subfiles

void WriteCommonHeader(ByteWriter_t& out, const CommonHeader_t& header) {
    // These fields come to 21 bytes, the figure Subfile adds to its length; the package flags
    // follow, so the slots start at 25.
    out.U16(header.length).Text(header.type, 10).U16(header.format).U16(header.year);
    out.U8(header.month).U8(header.day).U8(header.hour).U8(header.minute).U8(0);
}

Bytes_t Subfile(const CommonHeader_t& header, const Bytes_t& rest) {
    ByteWriter_t out;
    WriteCommonHeader(out, header);
    out.Append(rest);
    return out.Get();
}

Bytes_t Subfile(const std::string& type, const Bytes_t& rest) {
    CommonHeader_t header;
    header.type = type;
    // The length field has 16 bits, so it wraps once rest exceeds 65514 bytes.
    header.length = static_cast<std::uint16_t>(21 + rest.size());
    return Subfile(header, rest);
}

std::uint32_t SlotOffset(Section_t section) { return 25 + 4 * static_cast<std::uint32_t>(section); }

const char* Extension(Section_t section) {
    static const char* const extensions[] = {".TRE", ".RGN", ".LBL", ".NET", ".NOD", ".DEM", ".MAR"};
    return extensions[static_cast<int>(section)];
}

const char* TypeString(Section_t section) {
    static const char* const types[] = {"VORLIX TRE", "VORLIX RGN", "VORLIX LBL", "VORLIX NET",
                                        "VORLIX NOD", "VORLIX DEM", "VORLIX MAR"};
    return types[static_cast<int>(section)];
}

namespace {

std::size_t RoundUp16(std::size_t value) { return (value + 15) / 16 * 16; }

std::map<Section_t, std::uint32_t> Layout(const Package_t& package) {
    std::map<Section_t, std::uint32_t> positions;
    // 53 is the end of seven 4-byte slots from offset 25; the first section then starts at 64, or
    // later if the header states more than 64 bytes.
    std::size_t at = RoundUp16(std::max<std::size_t>(53, package.header.length));
    for (const auto& [section, bytes] : package.sections) {
        positions[section] = static_cast<std::uint32_t>(at);
        at = RoundUp16(at + bytes.size());
    }
    return positions;
}

}  // namespace

// Gives the computed place, not an override from slots; 0 means absent, as no section starts below
// 64.
std::uint32_t SectionPosition(const Package_t& package, Section_t section) {
    const auto positions = Layout(package);
    const auto found = positions.find(section);
    return found == positions.end() ? 0 : found->second;
}

Bytes_t BuildPackage(const Package_t& package) {
    ByteWriter_t out;
    WriteCommonHeader(out, package.header);
    out.U32(package.flags);
    const auto positions = Layout(package);
    for (Section_t section : AllSections) {
        const auto given = package.slots.find(section);
        const auto placed = positions.find(section);
        // An entry in slots replaces the number written but does not move the section's bytes; a
        // section with neither gets 0.
        out.U32(given != package.slots.end() ? given->second : placed != positions.end() ? placed->second : 0);
    }
    for (const auto& [section, bytes] : package.sections) {
        // Layout walks the same sections and starts each at or after the end of the one before, so
        // this difference does not go negative.
        out.Zeros(positions.at(section) - out.Size());
        out.Append(bytes);
    }
    return out.Get();
}

Package_t FullPackage(std::size_t restBytes) {
    Package_t package;
    for (Section_t section : AllSections) {
        Bytes_t rest(restBytes);
        for (std::size_t i = 0; i < restBytes; ++i) {
            // The start value tells sections apart: section value 1 begins at 0x50. Beyond 16
            // bytes a run enters the next section's values.
            rest[i] = static_cast<std::uint8_t>(0x40 + 16 * static_cast<int>(section) + i);
        }
        package.sections[section] = Subfile(TypeString(section), rest);
    }
    return package;
}

}  // namespace mpl::test
