/*
 * Converts between a file buffer's block list and the records that describe it in a directory.
 * RecordsNeeded tells how many parts a file takes, the constructor cuts out one part, and
 * Serialise or Write turns that part into bytes. Parse and Read go the other way and handle one
 * record at a time. The byte positions in Parse and Serialise must stay in step: 0 marks a used
 * record, 1 to 8 hold the name, 9 to 11 the extension, 12 the size, 16 the flags, 17 the part and
 * 32 to 511 the blocks.
 */
#include "DSK_DirectoryRecord.h"

#include "DSK_Exception.h"
#include "DSK_FileBuffer.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "impl/DSK_Bytes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace dsk {

namespace {

constexpr std::size_t NameLength = 8;
constexpr std::size_t ExtensionLength = 3;
constexpr std::uint8_t DirectoryFlag = 1;
constexpr std::uint8_t ReadOnlyFlag = 2;

// The field up to its first space.
std::string FieldText(const std::uint8_t* field, std::size_t length) {
    // A field without a space counts at its full length, so an 8-character name needs no
    // terminator.
    std::string text(reinterpret_cast<const char*>(field), length);
    const std::size_t space = text.find(' ');
    return space == std::string::npos ? text : text.substr(0, space);
}

bool IsBadNameByte(char c, bool inName) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':' || (inName && c == '.');
}

void PutField(std::uint8_t* field, const std::wstring& text, std::size_t length) {
    const std::string narrow = glo::WideToNarrow(text, win::AsciiCodePage());
    std::memset(field, ' ', length);
    std::memcpy(field, narrow.data(), std::min(narrow.size(), length));
}

}  // namespace

// Part 1 of a file with 300 blocks starts at block 240 and takes the last 60. Size and flags keep
// their defaults in later parts, so they must be taken from part 0.
DirectoryRecord_t::DirectoryRecord_t(const FileBuffer_t& buffer, std::uint8_t part,
                                     const glo::Optional_t<bool>& readOnlyOverride)
    : m_name(buffer.GetName()), m_part(part) {
    const std::vector<std::uint16_t>& blocks = buffer.GetBlocks();
    const std::size_t first = static_cast<std::size_t>(part) * BlocksPerRecord;
    GLO_ASSERT(first <= blocks.size());
    if (part == 0) {
        m_size = buffer.GetSize();
        m_directory = buffer.IsDirectory();
        m_readOnly = readOnlyOverride.IsSet() ? readOnlyOverride.Get() : buffer.IsReadOnly();
    }
    m_blocks.assign(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                    blocks.begin() + static_cast<std::ptrdiff_t>(std::min(blocks.size(), first + BlocksPerRecord)));
}

void DirectoryRecord_t::Parse(const std::uint8_t* bytes) {
    *this = DirectoryRecord_t();
    if (bytes[0] == 0) {
        return;
    }
    for (std::size_t i = 0; i < BlocksPerRecord; ++i) {
        const std::uint16_t block = impl::GetU16(bytes + 32 + 2 * i);
        if (block == 0xFFFF) {
            break;
        }
        m_blocks.push_back(block);
    }
    const std::string name = FieldText(bytes + 1, NameLength);
    const std::string extension = FieldText(bytes + 1 + NameLength, ExtensionLength);
    // The name is checked only when the record lists blocks.
    if (!m_blocks.empty() &&
        (std::any_of(name.begin(), name.end(), [](char c) { return IsBadNameByte(c, true); }) ||
         std::any_of(extension.begin(), extension.end(), [](char c) { return IsBadNameByte(c, false); }))) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    m_name = glo::NarrowToWide(name, win::AsciiCodePage(), true);
    // A space in the first extension byte means there is no extension, and the dot is then left
    // off.
    if (bytes[1 + NameLength] != ' ') {
        m_name += L'.' + glo::NarrowToWide(extension, win::AsciiCodePage(), true);
    }
    m_size = impl::GetU32(bytes + 12);
    m_directory = (bytes[16] & DirectoryFlag) != 0;
    m_readOnly = (bytes[16] & ReadOnlyFlag) != 0;
    m_part = bytes[17];
}

void DirectoryRecord_t::Serialise(std::uint8_t* bytes) const {
    // Filling with 0xFF first is what ends the block list: three blocks take bytes 32 to 37, and
    // the 0xFFFF at 38 stops Parse. A full list of 240 runs to byte 511, and Parse then stops by
    // its count.
    std::memset(bytes, 0xFF, Size);
    bytes[0] = m_blocks.empty() ? 0 : 1;
    if (m_blocks.empty()) {
        return;  // an empty record: 0 and 511 × 0xFF
    }
    const std::size_t dot = m_name.find(L'.');
    PutField(bytes + 1, m_name.substr(0, dot), NameLength);
    PutField(bytes + 1 + NameLength, dot == std::wstring::npos ? std::wstring() : m_name.substr(dot + 1),
             ExtensionLength);
    impl::PutU32(bytes + 12, m_size);
    bytes[16] = static_cast<std::uint8_t>((m_directory ? DirectoryFlag : 0) | (m_readOnly ? ReadOnlyFlag : 0));
    bytes[17] = m_part;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        impl::PutU16(bytes + 32 + 2 * i, m_blocks[i]);
    }
}

void DirectoryRecord_t::Read(bin::istream& in) {
    std::uint8_t bytes[Size];
    in.read(bytes, Size);
    if (!in) {
        *this = DirectoryRecord_t();
        return;
    }
    Parse(bytes);
}

void DirectoryRecord_t::Write(bin::ostream& out) const {
    std::uint8_t bytes[Size];
    Serialise(bytes);
    out.write(bytes, Size);
}

std::uint8_t DirectoryRecord_t::RecordsNeeded(const FileBuffer_t& buffer) {
    return RecordsNeeded(buffer.GetBlocks().size());
}

// Rounds up: 240 blocks give 479 / 240 = 1 record, 241 give 480 / 240 = 2. The limit keeps the
// result within its 8-bit type, so 61200 blocks are the most a file can list.
std::uint8_t DirectoryRecord_t::RecordsNeeded(std::size_t blockCount) {
    const std::size_t records = blockCount == 0 ? 1 : (blockCount + BlocksPerRecord - 1) / BlocksPerRecord;
    if (records > 255) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return static_cast<std::uint8_t>(records);
}

}  // namespace dsk
