// Opening a whole map: the tree, region, label, road network, routing node
// and elevation subfiles, each header read into the work area as far as its
// header length reaches.

#include "MDB_Reads.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace mdb::detail;

namespace {

constexpr std::uint32_t kTreeReadSize = 207;
// The fields every tree header is read for, whatever its length says.
constexpr std::uint32_t kTreeAlwaysRead = 45;
// The last field is the flags word at offset 121, which ends at 125.
constexpr std::uint32_t kRegionHeaderSize = 125;
constexpr std::uint32_t kRoadHeaderSize = 100;
constexpr std::uint32_t kNodeHeaderSize = 128;
// A level byte with a flag in bit 7, a resolution byte and a 16-bit subdivision count.
constexpr std::uint32_t kLevelRecordSize = 4;

// A header's length counts as a signed 16-bit value.
std::int32_t Signed(std::uint16_t length) { return static_cast<std::int16_t>(length); }

// size / record size as the map subfiles count: signed, 0 without a size.
std::uint32_t MapRecordCount(std::uint32_t size, std::uint32_t record_size) {
    if (record_size == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(size) / static_cast<std::int32_t>(record_size));
}

// The 14-byte descriptor: position, size, record size, flags.
void ReadSection(const std::uint8_t* bytes, MDB_section_type* section) {
    section->position = MDB_get_u32(bytes);
    section->size = MDB_get_u32(bytes + 4);
    section->record_size = MDB_get_u16(bytes + 8);
    section->flags = MDB_get_u32(bytes + 10);
    section->count = MapRecordCount(section->size, section->record_size);
}

// Position, size, record size and a flags byte.
void ReadTreSection(const std::uint8_t* bytes, MDB_tre_section_type* section) {
    section->position = MDB_get_u32(bytes);
    section->size = MDB_get_u32(bytes + 4);
    section->record_size = MDB_get_u16(bytes + 8);
    section->flags = bytes[10] & 0x3F;
    section->count = MapRecordCount(section->size, section->record_size);
}

// Takes the pointer by reference and clears it, so that a cache emptied for a new map can't be
// taken for a filled one.
void FreeMapBlock(std::uint8_t*& block) {
    MDB_free(block);
    block = nullptr;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDecimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The character must have passed IsHex. Small letters come after capitals in the character set, so
// the second test tells the two ranges apart.
std::uint32_t HexValue(char c) {
    if (IsDecimal(c)) return std::uint32_t(c - '0');
    if (c >= 'a') return std::uint32_t(c - 'a' + 10);
    return std::uint32_t(c - 'A' + 10);
}

// ----------------------------------------------------------------- tree

// The level table: per-level resolutions and subdivision counts, the level
// mask and range; then the first subdivision number of each level.
int ReadLevelTable(MDB_tre_info_type& tre, std::uint32_t size) {
    tre.total_subdivisions = 0;
    std::fill(std::begin(tre.subdivision_count), std::end(tre.subdivision_count), 0);
    std::fill(std::begin(tre.first_subdivision), std::end(tre.first_subdivision), 0);
    tre.level_mask = 0xFFFF;
    // The range starts inverted, lowest 8 and highest 0. A map without level records keeps it so,
    // and then no level is within range: ReadLevelBytes has nothing to replace and
    // MDB_read_dem_zoom rejects any level.
    tre.lowest_level = 8;
    tre.highest_level = 0;
    tre.current_subdivision = 0;

    // Nine levels at most: a longer table is taken up to its ninth record.
    std::uint8_t table[MDB_LEVEL_COUNT * kLevelRecordSize] = {};
    // Table positions in the header are used as they are, without adding the subfile's package
    // position. An empty table is no error.
    const std::uint32_t length = std::min<std::uint32_t>(tre.level_table_size, sizeof table);
    if (length > 0) {
        const int rc = ReadWithin(tre.file, size, tre.level_table_position, table, length);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    // The division drops an incomplete record at the end of the table.
    for (std::uint32_t i = 0; i < length / kLevelRecordSize; ++i) {
        const std::uint8_t* record = table + kLevelRecordSize * i;
        const std::uint8_t level = record[0] & 0x7F;
        if (level >= MDB_LEVEL_COUNT) {
            return MDB_FAIL;
        }
        tre.resolution[level] = record[1];
        tre.working_resolution[level] = record[1];
        tre.subdivision_count[level] = MDB_get_u16(record + 2);
        tre.total_subdivisions = static_cast<std::uint16_t>(tre.total_subdivisions + tre.subdivision_count[level]);
        // The mask starts with all bits set, so a clear bit means that the level is in the table
        // and its record has bit 7 clear.
        if ((record[0] & 0x80) == 0) {
            tre.level_mask = static_cast<std::uint16_t>(tre.level_mask & ~(1u << level));
        }
        tre.lowest_level = std::min(tre.lowest_level, level);
        tre.highest_level = std::max(tre.highest_level, level);
    }
    // The highest level's subdivisions are numbered from 1, each lower level
    // follows.
    std::uint16_t next = 1;
    // With counts of 1, 4 and 20 at levels 2, 1 and 0 the first numbers are 1, 2 and 6. A level
    // without subdivisions keeps 0, which can't be a real number since numbering starts at 1.
    for (int level = MDB_LEVEL_COUNT - 1; level >= 0; --level) {
        if (tre.subdivision_count[level] != 0) {
            tre.first_subdivision[level] = next;
            next = static_cast<std::uint16_t>(next + tre.subdivision_count[level]);
        }
    }
    return MDB_OK;
}

// The level byte table replaces working resolutions from the lowest level
// up, for as many levels as the map has.
int ReadLevelBytes(MDB_tre_info_type& tre, std::uint32_t size) {
    const std::uint32_t n = tre.level_bytes_record_size;
    std::int64_t count = n == 0 ? tre.level_bytes_size : tre.level_bytes_size / n;
    // Limited to the number of levels in the map's range, which keeps the index below inside the
    // array. The arithmetic is signed because an empty range gives 0 - 8 + 1 = -7, and the loop
    // then does not run.
    count = std::min<std::int64_t>(count, std::int64_t(tre.highest_level) - tre.lowest_level + 1);
    for (std::int64_t q = 0; q < count; ++q) {
        std::uint32_t position = 0;
        if (!Position(tre.level_bytes_position, std::uint64_t(q), n, &position)) {
            return MDB_FAIL;
        }
        std::uint8_t byte = 0;
        const int rc = ReadWithin(tre.file, size, position, &byte, 1);
        if (rc != MDB_OK) {
            return rc;
        }
        // A zero byte keeps the resolution from the level table. The table's own value also stays
        // in resolution; only the working copy changes.
        if (byte != 0) {
            tre.working_resolution[tre.lowest_level + q] = byte;
        }
    }
    return MDB_OK;
}

// ---------------------------------------------------------------- label

enum class LabelGroup_t { Data, Section, Section6, Text, Words, Word };

// One piece of the label header, with its offset from the header's start and its length. The
// pieces follow each other without gaps: section 1 at 21 with 10 bytes ends at 31, where section 2
// begins.
struct LabelGroupLayout_t {
    int section;  // 0 for the text settings
    std::uint32_t offset;
    std::uint32_t length;
    LabelGroup_t kind;
};

// In header order; each group is read only when the header reaches its end.
constexpr LabelGroupLayout_t kLabelGroups[] = {
    {1, 21, 10, LabelGroup_t::Data},       {2, 31, 14, LabelGroup_t::Section},
    {3, 45, 14, LabelGroup_t::Section},    {4, 59, 14, LabelGroup_t::Section},
    {5, 73, 14, LabelGroup_t::Section},    {6, 87, 13, LabelGroup_t::Section6},
    {7, 100, 14, LabelGroup_t::Section},   {8, 114, 14, LabelGroup_t::Section},
    {9, 128, 14, LabelGroup_t::Section},   {10, 142, 14, LabelGroup_t::Section},
    {11, 156, 14, LabelGroup_t::Section},  {0, 170, 22, LabelGroup_t::Text},
    {12, 192, 4, LabelGroup_t::Word},      {13, 196, 12, LabelGroup_t::Words},
    {14, 208, 14, LabelGroup_t::Section},  {15, 222, 14, LabelGroup_t::Section},
    {16, 236, 14, LabelGroup_t::Section},  {17, 250, 14, LabelGroup_t::Section},
    {18, 264, 14, LabelGroup_t::Section},  {19, 278, 14, LabelGroup_t::Section},
    {20, 292, 14, LabelGroup_t::Section},  {21, 306, 14, LabelGroup_t::Section},
    {22, 320, 14, LabelGroup_t::Section},  {23, 334, 12, LabelGroup_t::Words},
    {24, 346, 14, LabelGroup_t::Section},  {25, 360, 14, LabelGroup_t::Section},
    {26, 374, 14, LabelGroup_t::Section},  {27, 388, 22, LabelGroup_t::Section},
    {28, 410, 12, LabelGroup_t::Words},    {29, 422, 12, LabelGroup_t::Words},
    {30, 434, 12, LabelGroup_t::Words},    {31, 446, 12, LabelGroup_t::Words},
    {32, 458, 14, LabelGroup_t::Section},  {33, 472, 14, LabelGroup_t::Section},
    {34, 486, 12, LabelGroup_t::Words},
};

// What the label record keeps of a 14-byte descriptor depends on the section.
void KeepLabelSection(MDB_lbl_info_type& lbl, int number, const std::uint8_t* bytes) {
    MDB_section_type read;
    ReadSection(bytes, &read);
    // Position and record size are kept for every section that comes here. The cases below decide
    // whether the count, the size or the flags go with them, so a reader must not expect all of
    // them to be filled.
    MDB_lbl_section_type& kept = lbl.sections[number];
    kept.position = read.position;
    kept.record_size = read.record_size;
    switch (number) {
    case 2:
        kept.count = read.count;
        kept.flags = read.flags & 3;
        break;
    case 3:
        kept.count = read.count;
        kept.flags = read.flags & 1;
        break;
    case 4:
        kept.count = read.count;
        kept.flags = read.flags & 1;
        // Kept on its own because the flags above are cut to their lowest bit. The city features
        // of the map summary depend on it.
        lbl.section4_bit31_clear = (read.flags & 0x80000000u) == 0;
        break;
    case 5:
    case 7:
    case 8:
    case 9:
    case 11:
        kept.count = read.count;
        break;
    case 10:
    case 26:
        kept.count = read.count;
        kept.flags = read.flags;
        break;
    case 15:
        // This section has no record size and stores two single bytes at offsets 12 and 13, which
        // in other sections are the top of the flags word.
        kept.record_size = 0;
        kept.size = read.size;
        kept.words[0] = bytes[12];
        kept.words[1] = bytes[13];
        break;
    case 27:
        kept.count = read.count;
        kept.flags = read.flags;
        // These words lie behind the usual 14 bytes. They can be read because the layout gives
        // this section 22 bytes.
        kept.words[0] = MDB_get_u32(bytes + 14);
        kept.words[1] = MDB_get_u32(bytes + 18);
        break;
    case 33:
        kept.flags = read.flags;
        kept.count = read.record_size == 0 ? 0 : read.size / read.record_size;
        break;
    // These sections keep the size and no count, so their users divide by the record size
    // themselves, as MDB_lbl14_read_record does for section 14.
    default:  // 14, 16 to 22, 24, 25, 32
        kept.size = read.size;
        kept.flags = read.flags;
        break;
    }
}

void KeepLabelGroup(MDB_lbl_info_type& lbl, const LabelGroupLayout_t& group, const std::uint8_t* bytes) {
    MDB_lbl_section_type& kept = lbl.sections[group.section];
    // Each kind has its own byte layout, and the caller has already read the full length of the
    // group. The data and text groups fill fields of the label record itself instead of the
    // section entry.
    switch (group.kind) {
    case LabelGroup_t::Data:
        lbl.data_position = MDB_get_u32(bytes);
        lbl.data_size = MDB_get_u32(bytes + 4);
        lbl.offset_shift = bytes[8];
        lbl.encoding = bytes[9];
        break;
    case LabelGroup_t::Section:
        KeepLabelSection(lbl, group.section, bytes);
        break;
    case LabelGroup_t::Section6:
        kept.position = MDB_get_u32(bytes);
        kept.size = MDB_get_u32(bytes + 4);
        kept.words[0] = bytes[8];
        kept.words[1] = MDB_get_u32(bytes + 9);
        break;
    case LabelGroup_t::Text:
        lbl.code_page = MDB_get_u16(bytes);
        // Code page 0 means none was given, and 1252 is used, the same default as for a header too
        // short to have this group.
        if (lbl.code_page == 0) {
            lbl.code_page = 1252;
        }
        lbl.sort_id = MDB_get_u16(bytes + 2);
        lbl.sort_version = MDB_get_u16(bytes + 4);
        for (int i = 0; i < 4; ++i) {
            lbl.text_words[i] = MDB_get_u32(bytes + 6 + 4 * i);
        }
        break;
    case LabelGroup_t::Words:
        for (int i = 0; i < 3; ++i) {
            kept.words[i] = MDB_get_u32(bytes + 4 * i);
        }
        break;
    case LabelGroup_t::Word:
        kept.words[0] = MDB_get_u32(bytes);
        break;
    }
}

// Reads a header of at most capacity bytes whose length is at position:
// 0 with the header length, or 1 for one too short to hold the common
// header (a longer one is taken up to the capacity).
int ReadHeader(const fil::FilePtr_t& file, std::uint32_t position, std::uint8_t* bytes, std::uint32_t capacity,
               std::uint16_t* header_length, const char* type) {
    // Cleared first, so that fields between the header's end and the capacity read as 0. The
    // callers use this where a length check lets a group through that the header covers only in
    // part.
    std::memset(bytes, 0, capacity);
    const std::uint32_t size = FileSize(file);
    int rc = ReadU16Within(file, size, position, header_length);
    if (rc != MDB_OK) {
        return rc;
    }
    // The signed comparison also refuses lengths of 0x8000 and above.
    if (Signed(*header_length) < std::int32_t(MDB_COMMON_HEADER_SIZE)) {
        return MDB_FAIL;
    }
    rc = ReadWithin(file, size, position, bytes, std::min<std::uint32_t>(*header_length, capacity));
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_common_header_type header;
    MDB_decode_common_header(bytes, capacity, &header);
    return MDB_check_common_header(&header, type, false);
}

// ----------------------------------------------------------------- road network

void ReadRoadHeader(MDB_net_info_type& net, const std::uint8_t* h, const MDB_tre_info_type& tre) {
    // The header has grown over time, so each group is taken only from a length that reaches it.
    // Shorter headers leave the fields of the later groups as they were.
    const std::int32_t hl = Signed(net.header_length);
    if (hl >= 30) {
        net.section1.position = MDB_get_u32(h + 21);
        net.section1.size = MDB_get_u32(h + 25);
        net.section1_byte = h[29];
    }
    if (hl >= 39) {
        net.section2.position = MDB_get_u32(h + 30);
        net.section2.size = MDB_get_u32(h + 34);
        net.section2_byte = h[38];
    }
    if (hl >= 55) {
        net.section3.position = MDB_get_u32(h + 39);
        net.section3.size = MDB_get_u32(h + 43);
        net.section3.record_size = MDB_get_u16(h + 47);
        net.section3.count = MapRecordCount(net.section3.size, net.section3.record_size);
        // The shift is set only when this byte is 1, and then it is the next byte plus 5: a byte
        // of 3 gives 8.
        if (h[53] == 1) {
            net.road_shift = static_cast<std::uint8_t>(h[54] + 5);
        }
    }
    if (hl > 55) {
        net.value55 = MDB_get_u32(h + 55);
    }
    std::uint32_t source = 0;
    if (hl > 59) {
        source = MDB_get_u32(h + 59);
        net.road_flags = MDB_get_u32(h + 63);
    }
    if (hl > 67) {
        net.section4.position = MDB_get_u32(h + 67);
        net.section4.size = MDB_get_u32(h + 71);
        net.section4_byte = h[75];
        // The test relies on the count being 0 unless the earlier form has just filled it, which
        // is why MDB_open_net clears it before anything is read.
        if (net.section3.count == 0) {
            // The road section in its other form: the count in bits.
            net.section3.position = MDB_get_u32(h + 76);
            net.section3.size = MDB_get_u32(h + 80);
            net.section3.record_size = MDB_get_u16(h + 84);
            // In this form the record size is in bits: 10 bytes with 12-bit records hold 80 / 12 =
            // 6 records. The product is made in 64 bits, because eight times a large size would
            // not fit 32, and the quotient is capped to 32 bits.
            const std::uint64_t bits = std::uint64_t(net.section3.size) * 8;
            net.section3.count = net.section3.record_size == 0
                                     ? 0
                                     : static_cast<std::uint32_t>(
                                           std::min<std::uint64_t>(bits / net.section3.record_size, 0xFFFFFFFFu));
        }
        net.section5.position = MDB_get_u32(h + 86);
        net.section5.size = MDB_get_u32(h + 90);
        net.section5.record_size = MDB_get_u16(h + 94);
        net.section5.count =
            net.section5.record_size == 0 ? 0 : net.section5.size / net.section5.record_size;
        net.value96 = MDB_get_u32(h + 96);
    }

    std::uint8_t ordinal = 0;
    for (int level = 0; level < MDB_LEVEL_COUNT; ++level) {
        // Levels with subdivisions are numbered upwards from the lowest and the others get 0xFF.
        // With subdivisions at levels 0 and 2 only, the ordinals are 0, 0xFF and 1. This needs the
        // level table, so the tree must be opened before the road network.
        net.level_ordinal[level] = tre.subdivision_count[level] == 0 ? 0xFF : ordinal++;
    }
    if (hl > 59) {
        // Some bits of the first flags word imply bits of the second, so they are added after the
        // second has been read. Bit 6 has one set, bits 11 to 13 another, and bits 5 and 7 to 10 a
        // third; the bits already there are kept.
        for (int bit = 5; bit <= 13; ++bit) {
            if ((source & (1u << bit)) == 0) {
                continue;
            }
            if (bit == 6) {
                net.road_flags |= 0x400010;
            } else if (bit >= 11) {
                net.road_flags |= 0x4000000;
            } else {
                net.road_flags |= 0x442010;
            }
        }
    }
}

}  // namespace

// ----------------------------------------------------------------- tree

std::uint32_t MDB_map_number_from_name(const char* map_name, const MDB_common_header_type* header) {
    // The number is taken from the part after a colon, without one leading I. A name without a
    // colon is used whole, and a null name counts as empty.
    const char* rest = map_name == nullptr ? "" : map_name;
    if (const char* colon = std::strchr(rest, ':')) {
        rest = colon + 1;
        if (*rest == 'I') {
            ++rest;
        }
    }
    bool hex = *rest != '\0';
    bool decimal = true;
    for (const char* c = rest; *c != '\0'; ++c) {
        hex = hex && IsHex(*c);
        decimal = decimal && IsDecimal(*c);
    }
    if (hex) {
        std::uint32_t number = 0;
        for (const char* c = rest; *c != '\0'; ++c) {
            // A name of digits alone is decimal, so 10 means ten; one with letters A to F is
            // hexadecimal, so 1A means 26. Wrapping in a long name does no harm, as only the low
            // 18 bits are used and they come out the same.
            number = decimal ? number * 10 + std::uint32_t(*c - '0') : number * 16 + HexValue(*c);
        }
        // The low two bits of the month go above the 18 bits of the number: name 1234 in month 5
        // gives 262144 + 1234 = 263378.
        return (std::uint32_t(header->month & 3) << 18) + (number & 0x3FFFF);
    }
    // No number in the name: the minute of the year the map was made.
    std::uint32_t minutes =
        ((((std::uint32_t(header->month) - 1) * 31 + header->day - 1) * 24 + header->hour) * 60 + header->minute) &
        0xFFFF;
    // Every month counts as 31 days and the result is cut to 16 bits, so it is not unique within a
    // year. January 2, 03:04 gives 27 * 60 + 4 = 1624. A result of 0 becomes 0xFFFF, so this path
    // does not return 0.
    return minutes == 0 ? 0xFFFF : minutes;
}

// Opens the tree subfile and fills the level data that the road network and elevation openers
// depend on. The map number goes back through the pointer, and only after everything has
// succeeded; until then it is 0.
int MDB_open_tre(MDB_work_area_tag_type* work_area, std::uint32_t* map_number) {
    MDB_tre_info_type& tre = work_area->tre;
    *map_number = 0;
    int rc = MDB_open_subfile(&tre.file, work_area->map_name, ".TRE", work_area->image, &tre.package_position);
    if (rc != MDB_OK) {
        return rc;
    }
    // The tree header is read in one piece, whatever its length; a file that
    // ends sooner gives what it holds.
    std::uint8_t h[kTreeReadSize] = {};
    std::uint32_t got = 0;
    const std::uint32_t size = FileSize(tre.file);
    rc = ReadUpTo(tre.file, size, tre.package_position, h, sizeof h, &got);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_common_header_type header;
    MDB_decode_common_header(h, got, &header);
    if (MDB_check_common_header(&header, "VORLIX TRE", true) != MDB_OK) {
        return MDB_FAIL;
    }
    const std::uint32_t hl = header.header_length;
    // The bytes read must cover the fixed fields and also as much of the header as its length
    // claims, up to 207. A length of 120 with 100 bytes read fails, while a length of 30 with 45
    // bytes read passes.
    if (got < std::max<std::uint32_t>(kTreeAlwaysRead, std::min<std::uint32_t>(hl, kTreeReadSize))) {
        return MDB_FAIL;
    }
    tre.header_length = header.header_length;
    tre.year = header.year;
    const bool modern = header.year >= 2001;

    std::int32_t* bounds = work_area->bounds;
    for (int i = 0; i < 4; ++i) {
        // The bounds come in the order north, east, south, west, each 24 bits wide and moved to
        // the top of 32 bits.
        bounds[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(MDB_get_s24(h + 21 + 3 * i)) << 8);
    }
    // Equal east and west edges stand for a map around the whole globe. East is moved one unit
    // back so the box has its full width: with both at 0x80000000 it becomes 0x7FFFFFFF. Unsigned
    // arithmetic lets that step wrap.
    if (bounds[3] == bounds[1]) {
        bounds[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bounds[1]) - 1);
    }
    tre.level_table_position = MDB_get_u32(h + 33);
    tre.level_table_size = static_cast<std::uint16_t>(MDB_get_u32(h + 37));
    tre.subdivision_table_position = MDB_get_u32(h + 41);
    if (hl > 63) {
        tre.flags = MDB_get_u32(h + 63);
        // Eight bits from bit 18 on, plus 64 when bit 26 is set.
        tre.header_value_a =
            static_cast<std::uint16_t>(((tre.flags >> 18) & 0xFF) + ((tre.flags & (1u << 26)) != 0 ? 64 : 0));
        tre.header_value_b = static_cast<std::uint8_t>((tre.flags >> 13) & 0x1F);
    }
    if (hl > 74) ReadTreSection(h + 74, &tre.section74);
    if (hl > 88) ReadTreSection(h + 88, &tre.section88);
    if (hl > 112) ReadTreSection(h + 102, &tre.overview);
    // The header's own number is used when the header is long enough to hold it, without its top
    // four bits. Older headers get one from the map's name or date.
    const std::uint32_t number = hl > 116 ? MDB_get_u32(h + 116) & 0x0FFFFFFF
                                          : MDB_map_number_from_name(work_area->map_name, &header);
    std::uint32_t size124 = 0;
    // These fields are believed only in headers dated 2001 or later; an earlier year leaves them
    // unset even if the length reaches them.
    if (hl > 134 && modern) {
        tre.section124_position = MDB_get_u32(h + 124);
        size124 = MDB_get_u32(h + 128);
        tre.section124_record_size = MDB_get_u16(h + 132);
        tre.section124_flags = MDB_get_u32(h + 134);
    }
    if (hl > 148 && modern) {
        tre.tables_position = MDB_get_u32(h + 138);
        tre.tables_record_size = MDB_get_u16(h + 146);
        for (int i = 0; i < 3; ++i) {
            // Only the low 12 bits of each word are the count. The third overview table is found
            // by skipping the records of the first two.
            tre.tables_count[i] = MDB_get_u16(h + 148 + 2 * i) & 0x0FFF;
        }
    }
    if (hl > 198) {
        tre.level_bytes_position = MDB_get_u32(h + 188);
        tre.level_bytes_size = MDB_get_u32(h + 192);
        tre.level_bytes_record_size = MDB_get_u16(h + 196);
    }
    if (hl > 206) {
        tre.byte206 = h[206];
    }
    // Maps made on one day in 2001 carry wrong values in their flags word.
    if (header.year == 2001 && header.month == 2 && header.day == 2 && MDB_get_u32(h + 116) != 2125566 &&
        MDB_get_u16(h + 69) == 11) {
        tre.header_value_a = 71;
        tre.header_value_b = 6;
    }

    // Comes before the two steps below: one needs the total number of subdivisions, and the other
    // replaces working resolutions which this call sets.
    rc = ReadLevelTable(tre, size);
    if (rc != MDB_OK) {
        return rc;
    }
    if (tre.section124_record_size != 0) {
        const std::uint32_t count = MapRecordCount(size124, tre.section124_record_size);
        // The table has one record more than the subdivisions it serves, and these are the last
        // ones of the map. With 100 subdivisions and 21 records, last is 20 and the first number
        // is 100 - 20 + 1 = 81.
        tre.section124_last = count - 1;
        tre.section124_first_number = tre.total_subdivisions - (count - 1) + 1;
    }
    if (hl > 198) {
        rc = ReadLevelBytes(tre, size);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    *map_number = number;
    return MDB_OK;
}

// ----------------------------------------------------------------- region

int MDB_open_rgn(MDB_work_area_tag_type* work_area) {
    MDB_rgn_info_type& rgn = work_area->rgn;
    // The cached tables belong to the map that was open before, so they are released before the
    // new subfile is opened.
    for (MDB_cache_block_type& cache : rgn.table_cache) {
        FreeMapBlock(cache.block);
        cache.count = 0;
    }
    rgn.cache_fields[0] = rgn.cache_fields[1] = 0;
    int rc = MDB_open_subfile(&rgn.file, work_area->map_name, ".RGN", work_area->image, &rgn.package_position);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint8_t h[kRegionHeaderSize];
    rc = ReadHeader(rgn.file, rgn.package_position, h, sizeof h, &rgn.header_length, "VORLIX RGN");
    if (rc != MDB_OK) {
        return rc;
    }
    const std::int32_t hl = Signed(rgn.header_length);
    rgn.data_position = MDB_get_u32(h + 21);
    rgn.data_size = MDB_get_u32(h + 25);
    // Three groups of seven words run from 29 to 112. A header of 105 bytes ends before the last
    // two words of the third group, and these read as 0 from the cleared buffer.
    if (hl >= 105) {
        for (int group = 0; group < 3; ++group) {
            for (int i = 0; i < 7; ++i) {
                rgn.extended[group][i] = MDB_get_u32(h + 29 + 28 * group + 4 * i);
            }
        }
    }
    if (hl >= 113) {
        rgn.value113 = MDB_get_u32(h + 113);
        rgn.value117 = MDB_get_u32(h + 117);
        rgn.flags = MDB_get_u32(h + 121);
    }
    // Bit 0 of the flags announces an extension directly behind the header. Headers longer than
    // the known 125 bytes are refused in this case.
    if ((rgn.flags & 1) != 0) {
        if (hl > std::int32_t(kRegionHeaderSize)) {
            return MDB_FAIL;
        }
        std::uint32_t block = 0;
        if (!Position(rgn.package_position, 1, std::uint32_t(hl), &block)) {
            return MDB_FAIL;
        }
        const std::uint32_t size = FileSize(rgn.file);
        std::uint16_t length = 0;
        rc = ReadU16Within(rgn.file, size, block, &length);
        if (rc != MDB_OK) {
            return rc;
        }
        std::uint8_t extension[14] = {};
        // The extension starts with its own 16-bit length, so its three words begin at offset 2. A
        // shorter one leaves zeros for the words it lacks.
        rc = ReadWithin(rgn.file, size, block, extension, std::min<std::uint32_t>(length, sizeof extension));
        if (rc != MDB_OK) {
            return rc;
        }
        for (int i = 0; i < 3; ++i) {
            rgn.extension[i] = MDB_get_u32(extension + 2 + 4 * i);
        }
    }
    return MDB_OK;
}

// ----------------------------------------------------------------- label

int MDB_open_lbl(MDB_work_area_tag_type* work_area) {
    MDB_lbl_info_type& lbl = work_area->lbl;
    // Both label caches hold data of the previous map and go before the new file is opened.
    FreeMapBlock(lbl.cache[0]);
    FreeMapBlock(lbl.cache[1]);
    int rc = MDB_open_subfile(&lbl.file, work_area->map_name, ".LBL", work_area->image, &lbl.package_position);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t size = FileSize(lbl.file);
    std::uint8_t start[14] = {};
    rc = ReadWithin(lbl.file, size, lbl.package_position, start, sizeof start);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_common_header_type header;
    MDB_decode_common_header(start, sizeof start, &header);
    if (MDB_check_common_header(&header, "VORLIX LBL", false) != MDB_OK) {
        return MDB_FAIL;
    }
    lbl.header_length = header.header_length;
    // Set before the groups are read, since a header that ends before the text group at 170 never
    // reaches the code that sets it.
    lbl.code_page = 1252;
    for (const LabelGroupLayout_t& group : kLabelGroups) {
        // The groups are in ascending order, so the first one that does not fit ends the loop; no
        // later one could fit. A group is read whole or not at all.
        if (Signed(lbl.header_length) < std::int32_t(group.offset + group.length)) {
            break;
        }
        std::uint8_t bytes[22] = {};
        std::uint32_t position = 0;
        // Header offsets count from the subfile's start, which in a packaged image is not the
        // start of the file, so the package position is added with an overflow check.
        if (!Position(lbl.package_position, 1, group.offset, &position)) {
            return MDB_FAIL;
        }
        rc = ReadWithin(lbl.file, size, position, bytes, group.length);
        if (rc != MDB_OK) {
            return rc;
        }
        KeepLabelGroup(lbl, group, bytes);
    }
    return MDB_OK;
}

// ----------------------------------------------------------------- road network

int MDB_open_net(MDB_work_area_tag_type* work_area) {
    MDB_net_info_type& net = work_area->net;
    FreeMapBlock(net.cache);
    // Must be 0 before ReadRoadHeader runs, which looks for the other form of the road section
    // only when no count was found.
    net.section3.count = 0;
    std::uint32_t second = 0;
    int rc = MDB_open_subfile(&net.file, work_area->map_name, ".NET", work_area->image, &net.package_position);
    if (rc == MDB_OK) {
        // A second handle on the same subfile, so two readers can each keep their own place. Both
        // must open, or the map goes without roads.
        rc = MDB_open_subfile(&net.file2, work_area->map_name, ".NET", work_area->image, &second);
    }
    std::uint8_t h[kRoadHeaderSize];
    if (rc == MDB_OK) {
        rc = ReadHeader(net.file, net.package_position, h, sizeof h, &net.header_length, "VORLIX NET");
    }
    if (rc != MDB_OK) {
        // The map goes without road data.
        mpl::MdbFileClose(&net.file);
        mpl::MdbFileClose(&net.file2);
        // Resets the whole record, so nothing from a partly read header or an earlier map remains.
        // MDB_OK is returned because road data is optional, and empty sections show its absence.
        net = MDB_net_info_type();
        return MDB_OK;
    }
    ReadRoadHeader(net, h, work_area->tre);
    return MDB_OK;
}

// ----------------------------------------------------------------- routing node

int MDB_open_nod(MDB_nod_info_type* nod, const char* map_name, mpl::MapImageRef_t image, std::uint32_t* words,
                 std::uint32_t count) {
    // This works on a record of its own, not on a work area, so it has to close handles from an
    // earlier use itself before the record is initialised.
    if (mpl::MdbFileIsOpen(nod->file) || mpl::MdbFileIsOpen(nod->file2)) {
        mpl::MdbFileClose(&nod->file);
        mpl::MdbFileClose(&nod->file2);
    }
    MDB_init_nod_record(nod);
    nod->cache_word = 0;
    // The caller's words are cleared before anything can fail, so they are defined on every
    // return.
    if (words != nullptr) {
        std::memset(words, 0, std::size_t(count) * sizeof *words);
    }
    std::uint32_t second = 0;
    int rc = MDB_open_subfile(&nod->file, map_name, ".NOD", image, &nod->package_position);
    if (rc == MDB_OK) {
        rc = MDB_open_subfile(&nod->file2, map_name, ".NOD", image, &second);
    }
    std::uint8_t h[kNodeHeaderSize];
    if (rc == MDB_OK) {
        rc = ReadHeader(nod->file, nod->package_position, h, sizeof h, &nod->header_length, "VORLIX NOD");
    }
    if (rc != MDB_OK) {
        mpl::MdbFileClose(&nod->file);
        mpl::MdbFileClose(&nod->file2);
        MDB_init_nod_record(nod);
        // The error is passed on after the record has been reset; MDB_open_map takes it as a map
        // without routing.
        return rc;
    }
    const std::int32_t hl = Signed(nod->header_length);
    if (hl >= 49) {
        nod->section1.position = MDB_get_u32(h + 21);
        nod->section1.size = MDB_get_u32(h + 25);
        nod->flags = MDB_get_u32(h + 29);
        nod->bytes33[0] = h[33];
        nod->bytes33[1] = h[34];
        nod->value35 = MDB_get_u16(h + 35);
        nod->section2.position = MDB_get_u32(h + 37);
        nod->section2.size = MDB_get_u32(h + 41);
    }
    if (hl >= 63) {
        nod->section3.position = MDB_get_u32(h + 49);
        nod->section3.size = MDB_get_u32(h + 53);
        nod->section3.record_size = MDB_get_u16(h + 57);
        nod->section3.count = MapRecordCount(nod->section3.size, nod->section3.record_size);
    }
    if (hl >= 71) {
        nod->bits59 = h[59] & 7;
        nod->section4.position = MDB_get_u32(h + 63);
        nod->section4.size = MDB_get_u32(h + 67);
    }
    if (hl > 67 && words != nullptr) {
        // The header has room for eight words, from 71 to 102, whatever number the caller asks
        // for. Any words beyond those stay 0.
        for (std::uint32_t i = 0; i < count && i < 8; ++i) {
            words[i] = MDB_get_u32(h + 71 + 4 * i);
        }
    }
    // Section 6 is also needed outside routing: its number of records sets the width of the bases
    // in the road-reference blocks. The caches are cleared with it, since they would refer to
    // earlier sections.
    if (hl > 103) {
        nod->section5.position = MDB_get_u32(h + 103);
        nod->section5.size = MDB_get_u32(h + 107);
        nod->section5.record_size = MDB_get_u16(h + 111);
        nod->section5.count = MapRecordCount(nod->section5.size, nod->section5.record_size);
        nod->section6.position = MDB_get_u32(h + 113);
        nod->section6.size = MDB_get_u32(h + 117);
        nod->section6.record_size = MDB_get_u16(h + 121);
        nod->section6.count = MapRecordCount(nod->section6.size, nod->section6.record_size);
        nod->section6_entry_word = MDB_get_u32(h + 123);
        nod->caches = MDB_nod_caches_type();
    }
    return MDB_OK;
}

// ----------------------------------------------------------------- elevation

void MDB_reset_dem_state(MDB_dem_info_type* dem) {
    // Marks nothing as cached: level -1 matches no real level, and the current layer points to the
    // first one until another is chosen. It runs after the zoom records have been read.
    dem->current = &dem->zoom[0][0];
    dem->cached_level = -1;
    dem->cached_value = static_cast<std::int32_t>(0x80000000u);
    dem->state_byte = 9;
    std::memset(dem->state_block, 0, sizeof dem->state_block);
}

// Reads one zoom record, which starts with its level, and stores it in the given layer's slot for
// that level. The slot is written only after all checks have passed, so a rejected record leaves
// it unchanged.
int MDB_read_dem_zoom(MDB_work_area_tag_type* work_area, std::uint32_t position, MDB_dem_zoom_type* layer) {
    const MDB_dem_info_type& dem = work_area->dem;
    const MDB_tre_info_type& tre = work_area->tre;
    std::uint8_t r[59];
    const int rc = ReadUpTo(dem.file, dem.file_size, position, r, sizeof r);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint8_t level = r[0];
    const std::uint32_t a = MDB_get_u32(r + 1);
    const std::uint32_t b = MDB_get_u32(r + 5);
    const std::uint32_t c = MDB_get_u32(r + 9);
    const std::uint32_t d = MDB_get_u32(r + 13);
    const std::uint32_t e = MDB_get_u32(r + 19);
    const std::uint32_t f = MDB_get_u32(r + 23);
    const auto g = static_cast<std::int32_t>(MDB_get_u32(r + 39));
    const auto h = static_cast<std::int32_t>(MDB_get_u32(r + 43));
    const auto i = static_cast<std::int32_t>(MDB_get_u32(r + 47));
    const auto j = static_cast<std::int32_t>(MDB_get_u32(r + 51));
    // The level must be one the tree has, so the tree has to be open first. Both spacings must be
    // positive, since the edges below are computed as if the grid runs east and south from its
    // corner.
    if (level < tre.lowest_level || level > tre.highest_level || level >= MDB_LEVEL_COUNT || i <= 0 || j <= 0) {
        return MDB_FAIL;
    }
    // The grid's east edge in 64 bits; a grid from the date line that
    // reaches past it ends there.
    const std::uint64_t across = std::uint64_t(a) * e + d + 1;
    const auto east64 = static_cast<std::int64_t>(across * static_cast<std::uint64_t>(std::int64_t(j)) +
                                                  static_cast<std::uint64_t>(std::int64_t(g)));
    std::int32_t east = static_cast<std::int32_t>(static_cast<std::uint32_t>(east64));
    if (east64 > 0x7FFFFFFF && g == static_cast<std::int32_t>(0x80000000u)) {
        east = 0x7FFFFFFF;
    }
    const std::uint32_t down = (b * f + c + 1) * static_cast<std::uint32_t>(i);
    const auto south = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) - down);
    // In these units 0x40000000 is a quarter turn, so neither edge may lie beyond a pole.
    if (h < -0x40000000 || h > 0x40000000 || south < -0x40000000 || south > 0x40000000) {
        return MDB_FAIL;
    }
    MDB_dem_zoom_type& zoom = layer[level];
    zoom.value27 = MDB_get_u16(r + 27);
    zoom.value29 = MDB_get_u16(r + 29);
    zoom.value17 = MDB_get_u16(r + 17);
    zoom.value55_low = MDB_get_u16(r + 55);
    zoom.value55_high = MDB_get_u16(r + 57);
    zoom.tile_width = static_cast<std::uint16_t>(a);
    zoom.tile_height = static_cast<std::uint16_t>(b);
    zoom.last_row_height = static_cast<std::uint16_t>(c + 1);
    zoom.last_column_width = static_cast<std::uint16_t>(d + 1);
    zoom.columns = e + 1;
    zoom.rows = f + 1;
    zoom.value31 = MDB_get_u32(r + 31);
    zoom.value35 = MDB_get_u32(r + 35);
    zoom.latitude_spacing = i;
    zoom.longitude_spacing = j;
    zoom.north = h;
    zoom.east = east;
    zoom.south = south;
    zoom.west = g;
    return MDB_OK;
}

int MDB_read_dem_header(MDB_work_area_tag_type* work_area, int mode) {
    MDB_dem_info_type& dem = work_area->dem;
    dem.file_size = FileSize(dem.file);
    std::uint8_t start[14] = {};
    int rc = ReadWithin(dem.file, dem.file_size, dem.package_position, start, sizeof start);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_common_header_type header;
    MDB_decode_common_header(start, sizeof start, &header);
    if (std::memcmp(header.type, "VORLIX DEM", sizeof header.type) != 0) {
        return MDB_FAIL;
    }
    // A different format is no error: MDB_NONE makes MDB_open_dem go on without elevation data,
    // whereas MDB_FAIL stops the whole map from opening.
    if ((header.format & 0x7FFF) != 1) {
        return MDB_NONE;
    }
    // A header shorter than its fields reads them all the same.
    std::uint8_t fields[20] = {};
    // The fields start at 21. A header of 41 bytes or more gives all 20, and one of 30 gives 9
    // with zeros for the rest. The subtraction is unsigned, so a length below 21 wraps to a large
    // number and is cut to 20.
    const std::uint32_t length = std::min<std::uint32_t>(std::uint32_t(header.header_length) - 21, sizeof fields);
    std::uint32_t position = 0;
    if (!Position(dem.package_position, 1, 21, &position)) {
        return MDB_FAIL;
    }
    rc = ReadWithin(dem.file, dem.file_size, position, fields, length);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t flags = MDB_get_u32(fields);
    if ((flags & 3) > 1) {
        return MDB_NONE;
    }
    dem.flag1 = (flags & 3) == 0 ? 1 : 0;
    const std::uint16_t zooms = MDB_get_u16(fields + 4);
    const std::uint16_t record_size = MDB_get_u16(fields + 10);
    const std::uint32_t table = MDB_get_u32(fields + 12);
    dem.flag2 = MDB_get_u32(fields + 16) & 1;

    std::uint32_t counted = 0;
    // Mode 1 looks at no more than the first zoom record; other modes go through all of them.
    const std::uint32_t last = mode == 1 ? std::min<std::uint32_t>(zooms, 1) : zooms;
    for (std::uint32_t i = 0; i < last; ++i) {
        std::uint32_t at = 0;
        std::uint32_t body = 0;
        // A record's first byte names its layer and the rest is the zoom data, so that part starts
        // one byte later. The table's position is used without the package position.
        if (!Position(table, i, record_size, &at) || !Position(at, 1, 1, &body)) {
            return MDB_FAIL;
        }
        std::uint8_t layer = 0;
        rc = ReadWithin(dem.file, dem.file_size, at, &layer, 1);
        if (rc != MDB_OK) {
            return rc;
        }
        // Records of layers other than 0 and 1 have no place to go and are passed over without
        // being counted. If no others are found, the result is MDB_NONE.
        if (layer > 1) {
            continue;
        }
        rc = MDB_read_dem_zoom(work_area, body, dem.zoom[layer]);
        if (rc != MDB_OK) {
            return rc;
        }
        ++counted;
    }
    if (counted == 0) {
        return MDB_NONE;
    }
    MDB_reset_dem_state(&dem);
    return MDB_OK;
}

int MDB_open_dem(MDB_work_area_tag_type* work_area) {
    MDB_dem_info_type& dem = work_area->dem;
    if (MDB_open_subfile(&dem.file, work_area->map_name, ".DEM", work_area->image, &dem.package_position) !=
        MDB_OK) {
        // A map without an elevation subfile is complete, so a failed open here is not reported.
        return MDB_OK;
    }
    const int rc = MDB_read_dem_header(work_area, 0);
    if (rc != MDB_OK) {
        mpl::MdbFileClose(&dem.file);
        MDB_init_dem_record(&dem);
        // The record is reset and the file closed in either case, so a closed file tells later
        // code that there is no elevation data. Only a real failure is passed on; an unsupported
        // form counts as none.
        return rc == MDB_NONE ? MDB_OK : rc;
    }
    return MDB_OK;
}

// ----------------------------------------------------------------- whole map

void MDB_reset_search_state(MDB_work_area_tag_type* work_area) {
    MDB_search_state_type& search = work_area->search;
    // Taken from the level table, so this must run after the tree has been opened; before that the
    // lowest level is not known.
    search.level = work_area->tre.lowest_level;
    search.active_type_filter = nullptr;
    for (mpl::MapFilter_t& filter : search.filters) {
        filter.Clear();
    }
    // In the order of the map's bounds, the first box covers everything: a quarter turn to the
    // north and south, and the full 32-bit range from west to east. The values are written
    // unsigned because half of the range does not fit a signed literal.
    const std::uint32_t box1[4] = {0x40000000u, 0x7FFFFFFFu, 0xC0000000u, 0x80000000u};
    const std::uint32_t box2[4] = {0xBFFFFFFFu, 0x7FFFFFFFu, 0xBFFFFFFFu, 0x7FFFFFFFu};
    for (int i = 0; i < 4; ++i) {
        search.box1[i] = static_cast<std::int32_t>(box1[i]);
        search.box2[i] = static_cast<std::int32_t>(box2[i]);
    }
    std::memset(search.block, 0, sizeof search.block);
}

int MDB_open_map(MDB_work_area_tag_type* work_area, const char* map_name, const char* sort_name,
                 mpl::MapImageRef_t image) {
    if (work_area == nullptr) {
        return MDB_FAIL;
    }
    // One open handle is enough to show that the work area still holds a map, or part of one. It
    // is closed before the initialisation below, so its handles and blocks are released first.
    for (const fil::FilePtr_t* file :
         {&work_area->tre.file, &work_area->rgn.file, &work_area->lbl.file, &work_area->net.file,
          &work_area->net.file2, &work_area->nod.file, &work_area->nod.file2, &work_area->srt.file,
          &work_area->dem.file}) {
        if (mpl::MdbFileIsOpen(*file)) {
            MDB_close_map(work_area);
            break;
        }
    }
    MDB_init_work_area(work_area);
    if (map_name == nullptr) {
        return MDB_FAIL;
    }
    // The names and the image go into the work area before the first subfile is opened, since the
    // openers take them from there.
    CopyName(work_area->map_name, map_name);
    CopyName(work_area->sort_name, sort_name);
    work_area->image = image;

    std::uint32_t number = 0;
    // The tree comes first because the road network and elevation steps use its level data. Each
    // step runs only if the ones before it succeeded.
    int rc = MDB_open_tre(work_area, &number);
    if (rc == MDB_OK) rc = MDB_open_rgn(work_area);
    if (rc == MDB_OK) rc = MDB_open_lbl(work_area);
    if (rc == MDB_OK) rc = MDB_open_net(work_area);
    if (rc == MDB_OK) {
        // Without routing data the tree keeps its own bit.
        if (MDB_open_nod(&work_area->nod, work_area->map_name, work_area->image, nullptr, 0) == MDB_OK) {
            // Bit 8 of the routing header's flags replaces bit 5 of the tree's flags; the other
            // bits are kept. The result of opening the routing data is not stored in rc, so a map
            // without it still opens.
            work_area->tre.flags = (work_area->tre.flags & ~0x20u) | (((work_area->nod.flags >> 8) & 1u) << 5);
        }
        rc = MDB_open_srt(work_area);
    }
    if (rc == MDB_OK) rc = MDB_open_dem(work_area);
    if (rc != MDB_OK) {
        // A failure at any step closes what was opened before it, so the caller gets either a
        // whole map or none.
        MDB_close_map(work_area);
        return rc;
    }
    // Done last, when the lowest level is known. The map number is stored only now, so it belongs
    // to a fully opened map.
    MDB_reset_search_state(work_area);
    work_area->map_number = number;
    return MDB_OK;
}
