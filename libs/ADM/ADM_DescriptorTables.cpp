/*
 * Supplies the field layouts of ADM records and moves them to and from files. A layout is a list
 * of field ids with byte lengths, and its order is the order of the descriptors in the file.
 * Writers take a copy of a built-in table, widen its string fields to their texts and store it
 * ahead of the records; readers take the table the file holds.
 */
#include "ADM_Descriptor.h"

#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "impl/ADM_Stream.h"

#include <map>

namespace adm {

namespace {

std::map<std::uint32_t, DescriptorTable_t> MakeTables() {
    std::map<std::uint32_t, DescriptorTable_t> tables;
    // Text fields start at length 0 and get their width from WidenStringField.
    tables[WaypointTable] = {{0, 1}, {1, 4}, {2, 4}, {20, 0}, {21, 0}, {22, 2}, {23, 1}, {24, 4}, {25, 4}, {26, 4}};
    tables[ProximityTable] = {{0, 1},  {1, 4},  {2, 4},  {20, 0}, {21, 0}, {22, 2}, {23, 1},
                              {24, 4}, {40, 0}, {41, 0}, {42, 0}, {43, 2}, {44, 1}, {60, 4},
                              {61, 4}, {62, 8}, {63, 1}, {100, 4}, {25, 4}, {26, 4}};
    DescriptorTable_t points;
    for (const Descriptor_t& descriptor : tables[ProximityTable]) {
        // Route points repeat the proximity layout without field 100, so a change to the proximity
        // table changes them too.
        if (descriptor.id != 100) {
            points.push_back(descriptor);
        }
    }
    tables[RoutePointTable] = points;
    tables[RouteHeaderTable] = {{200, 0}, {201, 4}, {202, 4}};
    tables[TrackHeaderTable] = {{300, 0}, {301, 2}, {302, 1}, {303, 1}, {304, 4}};
    tables[TrackPointTable] = {{500, 4}, {501, 4}, {502, 4}, {503, 4}, {504, 1}, {505, 4}};
    return tables;
}

}  // namespace

DescriptorTable_t GetDescriptorTable(std::uint32_t key) {
    static const std::map<std::uint32_t, DescriptorTable_t> tables = MakeTables();
    const auto found = tables.find(key);
    GLO_ASSERT(found != tables.end());
    // Returned by value, so widening one list's table leaves the shared static one as it was.
    return found->second;
}

std::uint64_t GetRecordLength(const DescriptorTable_t& table) {
    std::uint64_t length = 0;
    for (const Descriptor_t& descriptor : table) {
        // The built-in track point table gives 4 + 4 + 4 + 4 + 1 + 4 = 21 bytes.
        length += descriptor.length;
    }
    return length;
}

DescriptorTable_t ReadDescriptorTable(fil::FileIntf_t& file, std::uint32_t offset, std::uint32_t count) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * Descriptor_t::Size;
    // The count comes from the file, so it is checked against the file before memory is allocated
    // for it.
    impl::RequireBytes(file, offset, bytes);
    impl::SeekTo(file, offset);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    impl::ReadExact(file, raw.data(), static_cast<std::uint32_t>(bytes));
    DescriptorTable_t table(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        table[i].id = impl::GetU16(&raw[i * Descriptor_t::Size]);
        table[i].length = impl::GetU16(&raw[i * Descriptor_t::Size + 2]);
    }
    return table;
}

void WriteDescriptorTable(fil::FileIntf_t& file, const DescriptorTable_t& table) {
    std::vector<std::uint8_t> raw(table.size() * Descriptor_t::Size);
    for (std::size_t i = 0; i < table.size(); ++i) {
        impl::PutU16(&raw[i * Descriptor_t::Size], table[i].id);
        impl::PutU16(&raw[i * Descriptor_t::Size + 2], table[i].length);
    }
    impl::WriteAll(file, raw.data(), static_cast<std::uint32_t>(raw.size()));
}

std::string ToFieldText(const std::wstring& text) { return glo::WideToNarrow(text, win::UserAnsiCodePage()); }

void WidenStringField(DescriptorTable_t& table, std::uint16_t id, const std::wstring& text) {
    for (Descriptor_t& descriptor : table) {
        if (descriptor.id == id) {
            std::uint16_t length = 0;
            glo::NumericCast<std::uint16_t>(ToFieldText(text).size(), length, __FILE__, __LINE__);
            // Fields only grow: texts of 5, 9 and 7 bytes leave a length of 9.
            if (length > descriptor.length) {
                descriptor.length = length;
            }
            return;
        }
    }
    GLO_ASSERT(false);
}

}  // namespace adm
