/*
 * Converts single records between file bytes and typed values, with the descriptor table as the
 * sole source of the layout. On reading, Record_t loads the whole record into one buffer and its
 * fields are views that decode on request. On writing, RecordBuilder_t appends each value to its
 * own buffer, which goes to the file in one WriteTo call. The builder keeps no offsets, so callers
 * must add the fields in the order of the table.
 */
#include "ADM_Record.h"

#include "ADM_Exception.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "impl/ADM_Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace adm {

// Runs before a fixed-size getter touches the bytes, so a short field cannot make it read on into
// the next one.
void Field_t::RequireLength(std::uint16_t size) const {
    if (m_descriptor.length != size) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
}

std::uint8_t Field_t::U8() const {
    RequireLength(1);
    return m_bytes[0];
}

std::uint16_t Field_t::U16() const {
    RequireLength(2);
    return impl::GetU16(m_bytes);
}

std::uint32_t Field_t::U32() const {
    RequireLength(4);
    return impl::GetU32(m_bytes);
}

float Field_t::Float() const {
    RequireLength(4);
    return std::bit_cast<float>(impl::GetU32(m_bytes));
}

std::vector<std::uint8_t> Field_t::Bytes(std::uint16_t size) const {
    RequireLength(size);
    return std::vector<std::uint8_t>(m_bytes, m_bytes + size);
}

std::wstring Field_t::Text() const {
    // The search stops at the field's end, since a full field has no zero byte: in a field of
    // four, "AB" plus two zeros gives two characters, while "ABCD" gives all four.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(m_bytes, 0, m_descriptor.length));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - m_bytes) : m_descriptor.length;
    return glo::NarrowToWide(std::string_view(reinterpret_cast<const char*>(m_bytes), length),
                             win::UserAnsiCodePage(), true);
}

Record_t::Record_t(fil::FileIntf_t& file, const DescriptorTable_t& table) : m_table(table) {
    const std::uint64_t length = GetRecordLength(table);
    // Checked before the buffer is sized, so lengths the file cannot satisfy fail here and not
    // after a large allocation.
    impl::RequireBytes(file, file.Tell(), length);
    m_offsets.reserve(table.size());
    // Running sum of the lengths: fields of 4, 2 and 8 bytes start at 0, 4 and 6.
    std::size_t offset = 0;
    for (const Descriptor_t& descriptor : table) {
        m_offsets.push_back(offset);
        offset += descriptor.length;
    }
    m_bytes.resize(static_cast<std::size_t>(length));
    impl::ReadExact(file, m_bytes.data(), static_cast<std::uint32_t>(length));
}

namespace {

void Require(const Descriptor_t& descriptor, std::uint16_t size) {
    if (descriptor.length != size) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
}

}  // namespace

RecordBuilder_t& RecordBuilder_t::U8(const Descriptor_t& descriptor, std::uint8_t value) {
    Require(descriptor, 1);
    m_bytes.push_back(value);
    return *this;
}

RecordBuilder_t& RecordBuilder_t::U16(const Descriptor_t& descriptor, std::uint16_t value) {
    Require(descriptor, 2);
    std::uint8_t bytes[2];
    impl::PutU16(bytes, value);
    m_bytes.insert(m_bytes.end(), bytes, bytes + 2);
    return *this;
}

RecordBuilder_t& RecordBuilder_t::U32(const Descriptor_t& descriptor, std::uint32_t value) {
    Require(descriptor, 4);
    std::uint8_t bytes[4];
    impl::PutU32(bytes, value);
    m_bytes.insert(m_bytes.end(), bytes, bytes + 4);
    return *this;
}

RecordBuilder_t& RecordBuilder_t::Float(const Descriptor_t& descriptor, float value) {
    return U32(descriptor, std::bit_cast<std::uint32_t>(value));
}

RecordBuilder_t& RecordBuilder_t::Bytes(const Descriptor_t& descriptor, const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != descriptor.length) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordBuilder_t& RecordBuilder_t::Text(const Descriptor_t& descriptor, const std::wstring& text) {
    const std::string narrow = ToFieldText(text);
    // In a field of 6, "AB" is kept whole and followed by four zeros; a text of 9 bytes keeps its
    // first 6 and gets no padding.
    const std::size_t kept = std::min<std::size_t>(narrow.size(), descriptor.length);
    m_bytes.insert(m_bytes.end(), narrow.begin(), narrow.begin() + static_cast<std::ptrdiff_t>(kept));
    m_bytes.insert(m_bytes.end(), descriptor.length - kept, 0);
    return *this;
}

// Leaves the buffer as it is, so a builder used for another record needs Clear first.
void RecordBuilder_t::WriteTo(fil::FileIntf_t& file) const {
    impl::WriteAll(file, m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
}

}  // namespace adm
