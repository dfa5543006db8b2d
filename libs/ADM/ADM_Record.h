#pragma once
// One record of a list, laid out by its descriptor table: Record_t reads the
// record's bytes and hands out its fields in table order, RecordBuilder_t
// puts a record together field by field. The record families decide which
// ids they know; a field they do not know is passed over. A known fixed-size
// field whose descriptor gives another length than its type's is
// adm::InvalidFileFormat_t.
//
// String fields hold the text narrowed to the user's ANSI code page: cut to
// the field's length or padded with zero bytes, with no terminating zero when
// the text fills the field. Read, the text ends at the first zero byte.

#include "ADM_Descriptor.h"
#include "FIL_FileIntf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace adm {

class Field_t {
public:
    Field_t(const Descriptor_t& descriptor, const std::uint8_t* bytes) : m_descriptor(descriptor), m_bytes(bytes) {}

    std::uint16_t GetId() const { return m_descriptor.id; }
    std::uint16_t GetLength() const { return m_descriptor.length; }

    std::uint8_t U8() const;
    std::uint16_t U16() const;
    std::uint32_t U32() const;
    std::int32_t I32() const { return static_cast<std::int32_t>(U32()); }
    float Float() const;
    // A field of exactly the size.
    std::vector<std::uint8_t> Bytes(std::uint16_t size) const;
    std::wstring Text() const;

private:
    void RequireLength(std::uint16_t size) const;

    Descriptor_t m_descriptor;
    const std::uint8_t* m_bytes;
};

class Record_t {
public:
    // Reads the record at the file's position, as many bytes as the table's
    // lengths add up to; the file must hold them (fil::BadFilePosition_t).
    Record_t(fil::FileIntf_t& file, const DescriptorTable_t& table);

    std::size_t GetFieldCount() const { return m_table.size(); }
    Field_t GetField(std::size_t index) const { return Field_t(m_table[index], m_bytes.data() + m_offsets[index]); }
    std::size_t GetLength() const { return m_bytes.size(); }

    // Calls visit(field) for every field in table order.
    template <typename Visit>
    void ForEachField(Visit visit) const {
        for (std::size_t i = 0; i < m_table.size(); ++i) {
            visit(GetField(i));
        }
    }

private:
    DescriptorTable_t m_table;
    std::vector<std::size_t> m_offsets;
    std::vector<std::uint8_t> m_bytes;
};

class RecordBuilder_t {
public:
    // Each checks the descriptor's length against the value's size.
    RecordBuilder_t& U8(const Descriptor_t& descriptor, std::uint8_t value);
    RecordBuilder_t& U16(const Descriptor_t& descriptor, std::uint16_t value);
    RecordBuilder_t& U32(const Descriptor_t& descriptor, std::uint32_t value);
    RecordBuilder_t& I32(const Descriptor_t& descriptor, std::int32_t value) {
        return U32(descriptor, static_cast<std::uint32_t>(value));
    }
    RecordBuilder_t& Float(const Descriptor_t& descriptor, float value);
    RecordBuilder_t& Bytes(const Descriptor_t& descriptor, const std::vector<std::uint8_t>& bytes);
    // At the descriptor's length.
    RecordBuilder_t& Text(const Descriptor_t& descriptor, const std::wstring& text);

    const std::vector<std::uint8_t>& Get() const { return m_bytes; }
    void WriteTo(fil::FileIntf_t& file) const;
    void Clear() { m_bytes.clear(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace adm
