#pragma once
// The fixture builder's index subfiles: every section from a table of
// records, each record encoded field by field by the builder's own reading
// of the format (the widths that depend on other sections' counts
// included), and a header of any length.

#include "MPL_MapFixture.h"

namespace mpl::test {

// Section 5.
struct MdrCity_t {
    std::uint32_t map = 1;
    std::uint32_t city = 0;
    std::uint32_t label = 0;
    std::uint32_t place = 0;
    std::uint32_t string = 0;
    // The streets reference (flag 0x100) or offset (0x800).
    std::uint32_t streets = 0;
    std::uint32_t place_list = 0;
    std::uint8_t flag_byte = 0x80;
    std::uint32_t section42 = 0;
    // Sets the city field's top bit (flag 0x200).
    bool no_entry = false;
};

// Section 6.
struct MdrPostal_t {
    std::uint32_t map = 1;
    std::uint32_t code = 0;
    std::uint32_t string = 0;
};

// Sections 7, 20, 21 and 22, in the form their flags give.
struct MdrStreet_t {
    std::uint32_t map = 1;
    std::uint32_t label = 0;
    std::uint32_t string = 0;
    std::uint8_t extra = 0;
    bool mark = false;
    std::uint32_t small_value = 0;
    std::uint32_t number = 0;
    // Reference form.
    std::uint32_t referenced = 0;
    bool mark1 = false;
    bool mark2 = false;
};

// Sections 9 and 10.
struct MdrEntry_t {
    std::uint8_t byte = 0;
    std::uint32_t number = 0;
};

// Section 11.
struct MdrPoint_t {
    std::uint32_t map = 1;
    std::uint32_t point_index = 0;
    std::uint32_t subdivision = 0;
    // Bit 31 of a 4-byte position.
    bool position_mark = false;
    // The label field as stored, marks included.
    std::uint32_t label = 0;
    std::uint32_t place = 0;
    std::uint32_t string = 0;
    std::uint8_t flag_byte = 0;
    std::uint32_t chain = 0;
    std::uint32_t extra = 0;
};

// Section 34.
struct MdrLabelRef_t {
    std::uint32_t label = 0;
    std::uint8_t flag_byte = 0;
};

// Sections 13, 14, 23 and 24.
struct MdrPlaceName_t {
    std::uint32_t map = 1;
    std::uint16_t region = 0;
    std::uint16_t country = 0;
    // The string offset (13, 14) or the label (23, 24).
    std::uint32_t text = 0;
};

// Sections 28 and 29.
struct MdrPlace_t {
    std::uint32_t first_per_map = 1;
    std::uint32_t string = 0;
    std::uint32_t first_street = 0;
    std::uint32_t first_city = 0;
    std::uint32_t first_region = 0;
    std::uint32_t street_count_start = 0;
    std::uint16_t value16 = 0;
    std::uint8_t flag_byte = 0x80;
    std::uint32_t section35 = 0;
    std::uint32_t section42 = 0;
    std::uint32_t second_first_street = 0;
};

// Section 41.
struct MdrTable41_t {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t bits = 0;
    std::uint32_t p = 0;
    std::uint32_t q = 0;
};

// Section 43.
struct MdrGroup_t {
    std::uint32_t key = 0;
    std::uint32_t member = 0;
};

// A section given as bytes, and what its descriptor says beyond them.
struct MdrRaw_t {
    std::uint32_t record_size = 0;
    std::uint32_t flags = 0;
    Bytes_t data;
    std::uint32_t third = 0;
    Bytes_t companion;
    std::uint8_t encoding = 0;
};

// Descriptor values written in place of the built ones.
struct MdrOverride_t {
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> record_size;
};

struct Mdr_t {
    CommonHeader_t header = HeaderOf("VORLIX MDR", 708);
    std::uint16_t code_page = 1252;
    std::uint16_t sort_id = 0;
    std::uint16_t sort_version = 0;

    std::vector<std::uint32_t> maps;  // section 1: map identifiers
    std::uint32_t map_record_size = 4;
    std::vector<MdrCity_t> cities;
    std::uint32_t city_flags = 0;
    std::vector<MdrPostal_t> postals;
    std::uint32_t postal_flags = 0;
    std::vector<MdrStreet_t> streets;
    std::uint32_t street_flags = 0;
    std::vector<MdrEntry_t> types9;
    std::uint32_t types9_record_size = 3;
    // One entry per point (section 11 record).
    std::vector<MdrEntry_t> types10;
    std::vector<MdrPoint_t> points;
    std::uint32_t point_flags = 0;
    std::vector<MdrPlaceName_t> region_names;
    std::vector<MdrPlaceName_t> country_names;
    Bytes_t strings;  // section 15
    std::uint8_t string_encoding = 0;
    // Stores the zero-terminated texts of strings Huffman-coded (encoding
    // 1) with a code table of their bytes as section 16; every string
    // offset the records give that names a text's first byte is moved to
    // its coded form's.
    bool code_strings = false;
    Bytes_t code_table;  // section 16, in records of one byte
    std::uint32_t code_table_record_size = 1;
    // Sections 20, 21 and 22: records in plain or reference form; section
    // 20 in packed form is given as packed bytes.
    std::vector<MdrStreet_t> streets20, streets21, streets22;
    std::uint32_t flags20 = 0, flags21 = 0, flags22 = 0;
    // Record sizes of the reference form.
    std::uint32_t reference_size20 = 2, reference_size21 = 2, reference_size22 = 2;
    Bytes_t packed20;
    std::vector<MdrPlaceName_t> region_maps;   // 23
    std::vector<MdrPlaceName_t> country_maps;  // 24
    std::vector<MdrPlace_t> regions;           // 28
    std::uint32_t region_flags = 0;
    std::vector<MdrPlace_t> countries;  // 29
    std::uint32_t country_flags = 0;
    std::vector<MdrLabelRef_t> labels34;
    std::vector<MdrTable41_t> tables41;
    std::uint32_t table41_record_size = 20;
    std::vector<MdrGroup_t> groups43;
    std::uint32_t group_flags = 3;
    // Any other section, and sections given whole as bytes.
    std::map<int, MdrRaw_t> raw;
    std::map<int, MdrOverride_t> overrides;

    std::uint32_t value_a = 0;
    std::uint32_t value_b = 0;
    std::uint32_t value_c = 0;
    // Extension descriptors: offset, size, record size, flags.
    std::vector<std::array<std::uint32_t, 4>> extensions;
    // Written as the extension block's length in place of the built one.
    std::optional<std::uint16_t> extension_length;
    std::array<std::array<std::uint32_t, 3>, 3> filters = {};
    std::optional<std::string> delimiter;
};

Bytes_t BuildMdr(const Mdr_t& mdr);

// Where BuildMdr put a section's data.
std::uint32_t MdrSectionOffset(const Mdr_t& mdr, int section);

// The byte width of a value, 1 to 4, as the format counts it.
std::uint32_t MdrBytes(std::uint32_t value);

// A section of count records of a pattern of bytes.
MdrRaw_t RawSection(std::uint32_t record_size, std::size_t count, std::uint32_t flags = 0, std::uint8_t fill = 0x5A);

// An index with records in every section and every optional field present:
// 300 maps, cities, postal codes, streets in every section and form, points
// with chains and a label through section 34, regions, countries, section 41
// tables, country groups, the extension table, filters and delimiters.
Mdr_t ExampleIndex();

}  // namespace mpl::test
