#pragma once
// The map database reader: plain functions over plain records that open the
// maker's map subfiles by name through the maps library's hooks and decode
// them. Every operation answers a result code and never raises an exception
// of its own; what the hooks pass on (assertions, faults, a medium the user
// will not insert) travels through it unchanged.
//
// Map subfiles come from outside: every reader checks an offset and a length
// from a file against the file before it uses them, fills no fixed buffer by
// a length from a file, and bounds every loop by a count the file cannot
// inflate. A damaged file answers 1 or 3.

#include "FIL_FileIntf.h"
#include "GLO_Exception.h"
#include "MPL_MapFilter.h"
#include "MPL_MapsDatabaseIntf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

// ------------------------------------------------------------ result codes

enum : int {
    MDB_OK = 0,
    // The file failed to open or to be read, a header is wrong, an argument
    // or record number is out of range, a required section is missing.
    MDB_FAIL = 1,
    // A block could not be allocated, an output array filled up while more
    // remained, or a point list could not be decoded.
    MDB_INCOMPLETE = 2,
    // No such item, no more data, or an optional part of the map is absent.
    MDB_NONE = 3,
};

// ------------------------------------------------------------------ memory

// Takes a block from the heap into *out and answers it (null when the heap
// has none; callers test). A null out pointer is an assertion failure.
template <typename T>
T* MDB_alloc(std::size_t size, T** out) {
    static_assert(std::is_void_v<T> || std::is_trivially_copyable_v<T>, "plain blocks only");
    glo::Assert(out != nullptr, __FILE__, __LINE__);
    *out = static_cast<T*>(std::malloc(size));
    return *out;
}

// Frees the block, if any; the caller's variable keeps its value.
inline void MDB_free(void* block) { std::free(block); }

// ------------------------------------------------------ little-endian fields

inline std::uint16_t MDB_get_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t MDB_get_u24(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}
inline std::int32_t MDB_get_s24(const std::uint8_t* p) {
    const std::uint32_t v = MDB_get_u24(p);
    return static_cast<std::int32_t>((v & 0x800000u) ? (v | 0xFF000000u) : v);
}
inline std::uint32_t MDB_get_u32(const std::uint8_t* p) {
    return MDB_get_u24(p) | (std::uint32_t(p[3]) << 24);
}
// A little-endian field of n bytes (the widths the subfiles give); bytes
// beyond the fourth do not fit and are not read.
inline std::uint32_t MDB_get_le(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < n && i < 4; ++i) {
        value |= std::uint32_t(p[i]) << (8 * i);
    }
    return value;
}

// ------------------------------------------------- common header, packages

// Every map subfile begins with these 21 bytes.
inline constexpr std::uint32_t MDB_COMMON_HEADER_SIZE = 21;

struct MDB_common_header_type {
    // Counted from the start of the subfile; later header fields are read
    // only when it reaches them.
    std::uint16_t header_length = 0;
    // "VORLIX " and the three-letter type, not zero-terminated.
    char type[10] = {};
    std::uint16_t format = 0;
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
};

// Where a ".VMP" package keeps the header position of each subfile kind.
enum : std::uint32_t {
    MDB_PKG_FLAGS = 21,
    MDB_PKG_TRE = 25,
    MDB_PKG_RGN = 29,
    MDB_PKG_LBL = 33,
    MDB_PKG_NET = 37,
    MDB_PKG_NOD = 41,
    MDB_PKG_DEM = 45,
    MDB_PKG_MAR = 49,
    MDB_PKG_HEADER_SIZE = 53,
};

// ------------------------------------------------- region objects: records
//
// What the work area keeps while the objects of a map are read: the current
// subdivision, the iteration states of its sections, an open point group and
// the two coding tables. The operations are in the block "region objects"
// at the end of this header.

// A parsed code table; its pointers point into the block it was parsed from,
// which must outlive it.
struct MDB_huff_table_type {
    std::uint32_t lookup_bits = 0;
    std::uint32_t code_width = 0;
    std::uint32_t code_bytes = 0;
    std::uint32_t range_count = 0;
    std::uint32_t range_entry_size = 0;
    // 1 bit-packed, 8 byte-aligned.
    std::uint32_t symbol_mode = 0;
    std::uint32_t symbol_width = 0;
    std::uint32_t symbol_bytes = 0;
    std::uint32_t lookup_entry_size = 0;
    std::uint32_t index_width = 0;
    std::uint32_t range_position = 0;
    const std::uint8_t* ranges = nullptr;
    const std::uint8_t* lookup = nullptr;
    const std::uint8_t* symbols = nullptr;
    // The end of the block: nothing is read at or beyond it.
    const std::uint8_t* end = nullptr;
};

// A coding table of the work area: the parsed table and the blob it was
// parsed from. Blobs 0 to 3 belong to the region record's cache; a higher one
// is owned here (owned set) and freed when the table is dropped.
struct MDB_huff_state_type {
    MDB_huff_table_type table;
    const std::uint8_t* block = nullptr;
    std::uint32_t number = 0;
    std::uint8_t owned = 0;
};

// A section of the current subdivision and where reading stands in it. The
// offsets count from the subdivision's block (standard sections), from its
// offset in the extended section (extended sections) or from the start of
// the precision section (precision states).
struct MDB_section_state_type {
    std::uint32_t start = 0;
    // The next unread record.
    std::uint32_t position = 0;
    std::uint32_t length = 0;
    // The index (from 1) of the record at the position.
    std::uint32_t next_index = 1;
};

// The standard sections of a subdivision block, in the block's order.
enum : int {
    MDB_SEC_POINTS = 0,
    MDB_SEC_INDEXED_POINTS = 1,
    MDB_SEC_POLYLINES = 2,
    MDB_SEC_POLYGONS = 3,
    MDB_SEC_FIFTH = 4,
    MDB_SEC_COUNT = 5,
};
// The extended sections, in the order of the region header's descriptor
// groups and of the extended offsets.
enum : int {
    MDB_EXT_POLYGONS = 0,
    MDB_EXT_LINES = 1,
    MDB_EXT_POINTS = 2,
    MDB_EXT_COUNT = 3,
};
// The precision states, in the order of the extended-offsets records.
enum : int {
    MDB_PREC_EXT_POLYGONS = 0,
    MDB_PREC_EXT_LINES = 1,
    MDB_PREC_EXT_POINTS = 2,
    MDB_PREC_POLYGONS = 3,
    MDB_PREC_POLYLINES = 4,
    MDB_PREC_POINTS = 5,
    MDB_PREC_COUNT = 6,
};

// The current subdivision (its number is the tree record's current
// subdivision, 0 for none).
struct MDB_subdiv_type {
    std::uint8_t level = 0;
    // The level's resolution byte: deltas are shifted left by 32 - bits.
    std::uint8_t bits = 0;
    // Bit n: standard section n is present.
    std::uint8_t kinds = 0;
    std::uint8_t last_in_group = 0;
    std::uint8_t ext_loaded = 0;
    // Of the block in the region object data.
    std::uint32_t data_offset = 0;
    std::uint32_t data_length = 0;
    std::uint16_t next_level_first = 0;
    std::int32_t centre_latitude = 0;
    std::int32_t centre_longitude = 0;
    std::int32_t north = 0;
    std::int32_t east = 0;
    std::int32_t south = 0;
    std::int32_t west = 0;
    std::uint32_t ext_offset[MDB_EXT_COUNT] = {};
    std::uint32_t ext_length[MDB_EXT_COUNT] = {};
    std::uint32_t extra_value = 0;
    std::uint32_t precision_offset[MDB_PREC_COUNT] = {};
    std::uint32_t precision_length[MDB_PREC_COUNT] = {};
    // k: 0 unless the subdivision is on the lowest level.
    std::uint8_t precision_bits = 0;
    // The subdivision the section states were split for (0: none).
    std::uint16_t split_for = 0;
};

// An open point group: the members of one extended point record.
struct MDB_group_state_type {
    std::uint8_t open = 0;
    std::uint32_t value = 0;
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    std::uint32_t count = 0;
    // Members handed out so far.
    std::uint32_t returned = 0;
    // The next member record and the next type byte.
    std::uint32_t member_position = 0;
    std::uint32_t type_position = 0;
    // The bit stream of signs and deltas after the type bytes, and the bits
    // of it consumed.
    std::uint32_t data_start = 0;
    std::uint32_t bits_consumed = 0;
    std::uint32_t end = 0;
    // 0: each delta carries its sign; else +1 or -1 (longitude, latitude).
    std::int8_t sign[2] = {};
    // The bytes of the group's point record.
    std::uint32_t record_length = 0;
};

struct MDB_rgn_objects_type {
    MDB_subdiv_type subdiv;
    MDB_section_state_type sections[MDB_SEC_COUNT];
    MDB_section_state_type ext[MDB_EXT_COUNT];
    MDB_section_state_type precision[MDB_PREC_COUNT];
    MDB_group_state_type group;
    // Extended point records read since the section's start.
    std::uint32_t ext_point_counter = 0;
    // Extended polylines and polygons, and roads and point-group members.
    MDB_huff_state_type region_coding;
    MDB_huff_state_type road_coding;
    // The sizes of the tree and region files, taken at the first select.
    std::uint32_t tre_size = 0;
    std::uint32_t rgn_size = 0;
};

// ------------------------------------------------ routing data: records
//
// What the routing readers keep: the node blocks, links and nodes of the
// routing node subfile, the four small caches of recent look-ups in the
// routing node record, the state of a walk along a road, and the roads'
// part table in the work area. The operations are in the block "routing
// data" at the end of this header.

// A node block's header, and where the tables after it lie.
struct MDB_nod_block_type {
    // The block key k and the file position of the header.
    std::uint32_t key = 0;
    std::uint32_t position = 0;
    // Bits 0-1 the trailing value's width, 2-6 link field width h - 8, 7-10
    // node offset width s, 11 a count byte, 12 a link-flag byte, 13-14 the
    // class code form.
    std::uint16_t flags = 0;
    std::int32_t base_longitude = 0;
    std::int32_t base_latitude = 0;
    std::uint32_t road_base = 0;
    // Bits per link, and the counts of links, 3-byte entries, class entries
    // and 2-byte entries.
    std::uint16_t link_width = 0;
    std::uint8_t link_count = 0;
    std::uint8_t count3 = 0;
    std::uint8_t class_count = 0;
    std::uint8_t count2 = 0;
    std::uint16_t trailing_low = 0;
    std::uint8_t trailing_high = 0;
    // Low 3 bits: which optional flag bits the links carry.
    std::uint8_t link_flags = 0;
    // 19 or 20.
    std::uint8_t header_size = 0;
    std::uint32_t links_position = 0;
    std::uint32_t classes_position = 0;
    std::uint32_t values3_position = 0;
    std::uint32_t values2_position = 0;
};

// A link of a block. The stored word: class word bits 0-7 and 8-11 at bits
// 0-7 and 16-19, the class code at 8-11, the optional flag bits at 12-14.
struct MDB_nod_link_type {
    std::uint32_t block_key = 0;
    std::uint32_t road_field = 0;
    std::uint32_t word = 0;
    // The first node of the link's road (0xFFFFFFFF when the link gives none).
    std::uint32_t node_offset = 0xFFFFFFFFu;
    std::uint16_t value2 = 0;
    std::uint32_t number = 0;
};

// A class entry's code and the links [first, end) it covers.
struct MDB_nod_class_type {
    std::uint8_t code = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// A decoded node.
struct MDB_nod_node_type {
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    // Rounded to the map's resolution: the position the roads use.
    std::int32_t rounded_latitude = 0;
    std::int32_t rounded_longitude = 0;
    std::uint8_t first_byte = 0;
    // Bits 3-6 of the first byte, times 8.
    std::uint8_t flags = 0;
    std::uint32_t block_key = 0;
    std::uint32_t extension_reads = 0;
    // Bytes of the record; its link list follows it.
    std::uint32_t size = 0;
};

// A node index entry i: block i starts at node section 5 + (key << s1) and
// holds the node offsets (in bytes from the section) [start, end).
struct MDB_nod_index_entry_type {
    std::uint32_t entry = 0;
    std::uint32_t key = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The four most recently used results of a look-up, the latest first. The
// being-moved flag is set while the entries are reordered: finding it set
// means a reorder was interrupted, and the cache starts empty again.
inline constexpr int MDB_NOD_CACHE_SIZE = 4;
inline constexpr std::uint32_t MDB_NOD_NO_KEY = 0xFFFFFFFFu;

template <typename Value_t>
struct MDB_nod_cache_type {
    std::uint32_t keys[MDB_NOD_CACHE_SIZE] = {MDB_NOD_NO_KEY, MDB_NOD_NO_KEY, MDB_NOD_NO_KEY, MDB_NOD_NO_KEY};
    Value_t values[MDB_NOD_CACHE_SIZE] = {};
    std::uint8_t moving = 0;
};

// A class look-up: the block key is the cache key.
struct MDB_nod_class_entry_type {
    MDB_nod_class_type range;
};

struct MDB_nod_caches_type {
    // By entry number.
    MDB_nod_cache_type<MDB_nod_index_entry_type> index;
    // By block key.
    MDB_nod_cache_type<MDB_nod_block_type> blocks;
    // By the entry whose range was found.
    MDB_nod_cache_type<MDB_nod_index_entry_type> ranges;
    // By block key, a hit only inside the cached range.
    MDB_nod_cache_type<MDB_nod_class_entry_type> classes;
};

// The road-reference section's reading state (polyline entry point).
struct MDB_roadref_state_type {
    std::uint32_t block = 0;
    std::uint32_t next_block = 0;
    std::uint32_t entries = 0;
    std::uint32_t position = 0;
    std::uint32_t base = 0;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    std::uint32_t n3 = 0;
    std::uint32_t total = 0;
    std::uint32_t counter = 0;
    std::uint8_t low = 0;
    std::uint16_t high = 0;
};

// The road a fetch from the routing data rebuilds, as the polyline entry
// point takes it from the road-reference entry: the node index entry (the
// entry's base number), the link in that block (its low byte) and the part
// of the road drawn at this level (its high part).
struct MDB_route_road_type {
    std::uint32_t block_entry = 0;
    std::uint32_t link = 0;
    std::uint32_t part = 0;
};

// Up to 255 part entries of a road's part table.
inline constexpr std::uint32_t MDB_ROUTE_PART_BYTES = 510;

struct MDB_routing_area_type {
    MDB_roadref_state_type roadref;
    MDB_route_road_type road;
    // MDB_ROUTE_PART_BYTES bytes of MDB_alloc, taken on first use and kept
    // until the map is closed.
    std::uint16_t* parts = nullptr;
};

// ------------------------------------------------------------- work area

// Caches and arrays below are blocks of MDB_alloc, owned by the work area
// until the map is closed; the close frees them and clears the fields.
struct MDB_cache_block_type {
    std::uint8_t* block = nullptr;
    std::uint8_t count = 0;
};

// The 14-byte section descriptor of the map subfile headers: position, size
// in bytes, record size, flags; count = size / record size (signed), 0 when
// the record size is 0.
struct MDB_section_type {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint16_t record_size = 0;
    std::uint32_t flags = 0;
    std::uint32_t count = 0;
};

// Levels of a map are numbered 0 to 8.
inline constexpr int MDB_LEVEL_COUNT = 9;

struct MDB_tre_section_type {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint16_t record_size = 0;
    // The low 6 bits of the flags byte.
    std::uint8_t flags = 0;
    std::uint32_t count = 0;
};

struct MDB_tre_info_type {
    fil::FilePtr_t file;
    std::uint16_t header_length = 0;
    std::uint16_t year = 0;
    std::uint32_t level_table_position = 0;
    // The low 16 bits of the stored size.
    std::uint16_t level_table_size = 0;
    std::uint32_t subdivision_table_position = 0;
    // The map flags word (offset 63); bit 5 comes from the routing node
    // subfile when the map has one.
    std::uint32_t flags = 0;
    // Two values derived from the flags word for the maps library.
    std::uint16_t header_value_a = 0;
    std::uint8_t header_value_b = 0;
    MDB_tre_section_type section74;
    MDB_tre_section_type section88;
    // The point-type overview table.
    MDB_tre_section_type overview;
    // The section at 124: its position, record size, count - 1 and the
    // number of its first subdivision.
    std::uint32_t section124_position = 0;
    std::uint16_t section124_record_size = 0;
    std::uint32_t section124_last = 0;
    std::uint32_t section124_first_number = 0;
    std::uint32_t section124_flags = 0;
    // Three consecutive tables of one record size; the third is the second
    // point-type overview table.
    std::uint32_t tables_position = 0;
    std::uint16_t tables_record_size = 0;
    std::uint16_t tables_count[3] = {};
    std::uint32_t level_bytes_position = 0;
    std::uint32_t level_bytes_size = 0;
    std::uint16_t level_bytes_record_size = 0;
    std::uint8_t byte206 = 0;
    // Per level number: the resolution byte as read and the working copy
    // that the level byte table may replace.
    std::uint8_t resolution[MDB_LEVEL_COUNT] = {};
    std::uint8_t working_resolution[MDB_LEVEL_COUNT] = {};
    std::uint16_t subdivision_count[MDB_LEVEL_COUNT] = {};
    // The number of the first subdivision of each level (the highest level's
    // are numbered from 1); 0 for a level without subdivisions.
    std::uint16_t first_subdivision[MDB_LEVEL_COUNT] = {};
    std::uint16_t total_subdivisions = 0;
    // Loses bit n for every record of level n whose bit 7 is clear.
    std::uint16_t level_mask = 0xFFFF;
    std::uint8_t lowest_level = 8;
    std::uint8_t highest_level = 0;
    // Of the subdivision sections.
    std::uint32_t current_subdivision = 0;
    std::uint32_t package_position = 0;
};

struct MDB_rgn_info_type {
    fil::FilePtr_t file;
    std::uint16_t header_length = 0;
    std::uint32_t data_position = 0;
    std::uint32_t data_size = 0;
    // Three groups of seven words, for the extended objects.
    std::uint32_t extended[3][7] = {};
    std::uint32_t value113 = 0;
    std::uint32_t value117 = 0;
    // Bit 0: an extension block follows the header.
    std::uint32_t flags = 0;
    std::uint32_t extension[3] = {};
    // The code table blobs 0 to 3, each with its loading byte.
    MDB_cache_block_type table_cache[4];
    std::uint32_t cache_fields[2] = {};
    std::uint32_t package_position = 0;
};

// The label subfile header's sections. Which fields a section keeps depends
// on the section; the others stay 0.
struct MDB_lbl_section_type {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint16_t record_size = 0;
    std::uint32_t flags = 0;
    std::uint32_t count = 0;
    // Sections of three words, and the extra values of sections 6, 15 and 27.
    std::uint32_t words[3] = {};
};

inline constexpr int MDB_LBL_SECTIONS = 34;

struct MDB_lbl_info_type {
    fil::FilePtr_t file;
    std::uint16_t header_length = 0;
    // Label data: a label offset counts in units of 2^offset_shift bytes.
    std::uint32_t data_position = 0;
    std::uint32_t data_size = 0;
    std::uint8_t offset_shift = 0;
    std::uint8_t encoding = 0;
    // Sections 2 to 34 by number (0 and 1 unused).
    MDB_lbl_section_type sections[MDB_LBL_SECTIONS + 1];
    // Section 4: flags bit 31 clear.
    bool section4_bit31_clear = false;
    // Text settings: the code page (1252 when the header gives none), the
    // sort the labels are ordered by and four more words.
    std::uint16_t code_page = 1252;
    std::uint16_t sort_id = 0;
    std::uint16_t sort_version = 0;
    std::uint32_t text_words[4] = {};
    // The word table (section 20) and the attached-text table (section 19),
    // read on first use, with their sizes.
    std::uint8_t* cache[2] = {};
    std::uint32_t cache_size[2] = {};
    std::uint32_t package_position = 0;
};

// The road network and routing node subfiles are each open twice, for two
// independent read positions.
struct MDB_net_info_type {
    fil::FilePtr_t file;
    fil::FilePtr_t file2;
    std::uint16_t header_length = 0;
    MDB_section_type section1;
    std::uint8_t section1_byte = 0;
    MDB_section_type section2;
    std::uint8_t section2_byte = 0;
    // The road section.
    MDB_section_type section3;
    std::uint8_t road_shift = 0;
    std::uint32_t value55 = 0;
    std::uint32_t road_flags = 0;
    MDB_section_type section4;
    std::uint8_t section4_byte = 0;
    MDB_section_type section5;
    std::uint32_t value96 = 0;
    // Per level number: its place among the levels with subdivisions,
    // counted from level 0; 0xFF for a level without.
    std::uint8_t level_ordinal[MDB_LEVEL_COUNT] = {};
    std::uint8_t* cache = nullptr;
    std::uint32_t package_position = 0;
};

struct MDB_nod_info_type {
    fil::FilePtr_t file;
    fil::FilePtr_t file2;
    std::uint16_t header_length = 0;
    MDB_section_type section1;
    // Bit 8 goes to the tree flags word.
    std::uint32_t flags = 0;
    std::uint8_t bytes33[2] = {};
    std::uint16_t value35 = 0;
    MDB_section_type section2;
    MDB_section_type section3;
    std::uint8_t bits59 = 0;
    MDB_section_type section4;
    MDB_section_type section5;
    MDB_section_type section6;
    // Bits 0-1: the byte width of section 6 entries minus 1.
    std::uint32_t section6_entry_word = 0;
    // The routing readers' caches, reset by the open.
    MDB_nod_caches_type caches;
    std::uint32_t cache_word = 0;
    std::uint32_t package_position = 0;
};

// The sort subfile and the sort description selected from it. A sort record
// whose file is not open stands for no sort subfile: texts then compare and
// step byte by byte. Positions are absolute.
struct MDB_srt_info_type {
    fil::FilePtr_t file;
    // Taken at the selection; every read stays below it.
    std::uint32_t file_size = 0;
    // The description's position E, identifier and version.
    std::uint32_t description_position = 0;
    std::uint16_t sort_id = 0;
    std::uint16_t sort_version = 0;
    std::uint16_t code_page = 0;
    std::uint32_t flags = 0;
    std::uint32_t char_table_position = 0;
    std::uint32_t char_record_size = 0;
    std::uint32_t expansion_position = 0;
    std::uint32_t expansion_size = 0;
    std::uint32_t unit_size = 0;
    std::uint32_t contraction_position = 0;
    std::uint32_t contraction_size = 0;
    std::uint32_t first_page = 0;
    std::uint32_t last_page = 0;
    std::uint32_t page_table_position = 0;
    std::uint32_t page_record_size = 0;
    std::uint32_t unicode_position = 0;
    std::uint32_t unicode_record_size = 0;
    // The first two words of the description's directory record.
    std::uint32_t directory_words[2] = {};
};

// One zoom record of the elevation subfile: the grid of one level.
struct MDB_dem_zoom_type {
    std::uint16_t value27 = 0;
    std::uint16_t value29 = 0;
    std::uint16_t value17 = 0;
    std::uint16_t value55_high = 0;
    std::uint16_t value55_low = 0;
    // Points per tile across and down.
    std::uint16_t tile_width = 0;
    std::uint16_t tile_height = 0;
    // The size of the last tile row and column.
    std::uint16_t last_row_height = 0;
    std::uint16_t last_column_width = 0;
    // Tile columns and rows; a record with no columns is absent.
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t value31 = 0;
    std::uint32_t value35 = 0;
    // Spacing between points.
    std::int32_t latitude_spacing = 0;
    std::int32_t longitude_spacing = 0;
    std::int32_t north = 0;
    std::int32_t east = 0;
    std::int32_t south = 0;
    std::int32_t west = 0;
};

struct MDB_dem_info_type {
    fil::FilePtr_t file;
    std::uint32_t package_position = 0;
    std::uint32_t file_size = 0;
    // 1 when the header's elevation flags bits 0-1 are 0.
    std::uint8_t flag1 = 0;
    // Bit 0 of the header's word at 37.
    std::uint8_t flag2 = 0;
    // Two layers of per-level zoom records.
    MDB_dem_zoom_type zoom[2][MDB_LEVEL_COUNT];
    // The look-up state, reset after the header.
    const MDB_dem_zoom_type* current = nullptr;
    std::int16_t cached_level = 0;
    std::int32_t cached_value = 0;
    std::uint8_t state_byte = 0;
    std::uint8_t state_block[16] = {};
};

struct MDB_search_state_type {
    std::uint8_t level = 0;
    // Restricts the points returned; null when none.
    const mpl::MapFilter_t* active_type_filter = nullptr;
    mpl::MapFilter_t filters[3];
    // North, east, south, west.
    std::int32_t box1[4] = {};
    std::int32_t box2[4] = {};
    std::uint8_t block[16] = {};
};

// Three arrays that users of the work area allocate.
struct MDB_buffer_type {
    void* arrays[3] = {};
};

// One per open map and per thread; the maps library embeds it in its map
// work area and hands the reader its address.
struct MDB_work_area_tag_type {
    char map_name[11] = {};
    // Empty when the map has no sort subfile.
    char sort_name[11] = {};
    mpl::MapImageRef_t image;
    // 0 while closed.
    std::uint32_t map_number = 0;
    // North, east, south, west.
    std::int32_t bounds[4] = {};
    MDB_tre_info_type tre;
    MDB_rgn_info_type rgn;
    MDB_lbl_info_type lbl;
    MDB_net_info_type net;
    MDB_nod_info_type nod;
    MDB_srt_info_type srt;
    MDB_dem_info_type dem;
    MDB_search_state_type search;
    MDB_buffer_type buffers[3];
    // Region objects: the current subdivision and the reading states.
    MDB_rgn_objects_type objects;
    // Roads from the routing data.
    MDB_routing_area_type routing;
};

// ------------------------------------------------------------ traffic handle

struct MDB_trf_type {
    fil::FilePtr_t file;
    std::uint32_t location_offset = 0;
    std::uint32_t location_size = 0;
    std::uint32_t label_offset = 0;
    std::uint32_t label_size = 0;
    std::uint32_t info_offset = 0;
    std::uint32_t info_size = 0;
    std::uint32_t country_table_offset = 0;
    std::uint16_t country_record_size = 0;
    std::uint16_t country_count = 0;
    std::uint32_t map_table_offset = 0;
    std::uint16_t map_record_size = 0;
    std::uint16_t map_count = 0;
    std::uint16_t header_word_39 = 0;
    std::uint8_t country_box_width = 0;
    std::uint8_t link_id_width = 0;
    std::uint32_t header_flags = 0;
    // The whole map table, read at the open; owned by the handle.
    std::uint8_t* map_table = nullptr;
    // Set to map_table while a reader uses it, else null.
    std::uint8_t* map_table_in_use = nullptr;
};

// ------------------------------------------------ traffic open and countries

struct MDB_bit_buffer_type;

// The traffic header the open reads: at most this many bytes, the rest 0.
inline constexpr std::uint32_t MDB_TRF_HEADER_SIZE = 73;

// One country and location table of a traffic subfile. The caller sets the
// index; the fetch fills the rest.
struct MDB_trf_country_type {
    std::uint16_t index = 0;
    std::uint8_t extended_code = 0;
    std::uint8_t code = 0;
    // The coordinate width W, 1 to 32.
    std::uint8_t coordinate_width = 0;
    std::uint8_t table = 0;
    // Bits 0-1, 2-3, 4-5: the bytes of a point, road, area record's info
    // offset, less 1.
    std::uint8_t info_offset_widths = 0;
    // Each value left-aligned in 32 bits.
    std::uint32_t box[4] = {};
    // Table offsets are absolute; the counts are worked out from them.
    std::uint32_t point_table_offset = 0;
    std::uint16_t point_record_size = 0;
    std::uint32_t point_count = 0;
    std::uint32_t road_table_offset = 0;
    std::uint16_t road_record_size = 0;
    std::uint32_t road_count = 0;
    std::uint32_t area_table_offset = 0;
    std::uint16_t area_record_size = 0;
    std::uint32_t area_count = 0;
    // Relative to the info section.
    std::uint32_t point_info_base = 0;
    std::uint32_t road_info_base = 0;
    std::uint32_t area_info_base = 0;
};

// Opens the image reference's folder + name as a traffic subfile into the
// handle, closing what it held, and copies the map table: 0 or 1. A wrong
// type or format, or widths no reader could walk safely (a box or link id
// wider than 32 bits, a map record too short for its map id), answer 1 with
// the file open and the values clear; a map table beyond the file answers 1
// with the file open.
int MDB_trf_open(MDB_trf_type* trf, const char* name, mpl::MapImageRef_t image);
// Fetches country country->index: 0; 3 when the index is not below the
// country count; 1 when the record cannot be read or its table offsets
// decrease or leave the location section.
int MDB_trf_get_country(const MDB_trf_type* trf, MDB_trf_country_type* country);
// A little-endian number of as many bytes as n needs (1 to 4), from a byte
// boundary: 0, or 1 at the end of the data.
int MDB_trf_read_sized(MDB_bit_buffer_type* bits, std::uint32_t n, std::uint32_t* value);
// A sized number for n, then a u16.
int MDB_trf_read_offset_and_size(std::uint32_t n, std::uint16_t* size, MDB_bit_buffer_type* bits,
                                 std::uint32_t* offset);

// --------------------------------------------------------------- bit buffer

struct MDB_bit_buffer_type;
// Called with the position set to where reading goes on; leaves the cursor
// at the byte at the position and the limit so that limit - position
// (forward) or position - limit (backward) bytes are in the window, or the
// cursor null when no byte is available.
using MDB_bitbuf_refill_type = void (*)(MDB_bit_buffer_type* buffer);

// Reads bit fields and bytes from a window of a subfile in three orders:
// forward least significant bit first, forward most significant bit first
// (after MDB_bitbuf_to_msb), and backward most significant bit first.
struct MDB_bit_buffer_type {
    // Forward least significant first: bits of the word not yet taken (the
    // word's top bits). Most significant first and backward: bits already
    // taken from the top (32: none left).
    std::uint32_t bit_count = 0;
    std::uint32_t word = 0;
    // File position of the byte at the cursor: forward the next byte to
    // load, backward the next byte to load going down.
    std::uint32_t position = 0;
    fil::FilePtr_t file;
    // Null when the data has ended.
    const std::uint8_t* cursor = nullptr;
    // Forward: the position just past the window; backward: the position
    // just below it (arithmetic wraps, so position - limit is the count).
    std::uint32_t limit = 0;
    MDB_bitbuf_refill_type refill = nullptr;
    // For refills other than the file refills.
    std::uintptr_t context = 0;
};

void MDB_bitbuf_file_refill(MDB_bit_buffer_type* buffer);
void MDB_bitbuf_back_file_refill(MDB_bit_buffer_type* buffer);

// Forward, least significant bit first. Skip bits (0 to 32) are read and
// dropped after the open.
int MDB_bitbuf_open(const fil::FilePtr_t& file, std::uint32_t position, std::uint32_t skip_bits,
                    MDB_bit_buffer_type* buffer);
int MDB_bitbuf_open_with(const fil::FilePtr_t& file, std::uint32_t position, std::uint32_t skip_bits,
                         MDB_bitbuf_refill_type refill, std::uintptr_t context, MDB_bit_buffer_type* buffer);
// n from 1 to 32.
int MDB_bitbuf_read_bits(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n);
// From a byte boundary.
int MDB_bitbuf_read_bytes(MDB_bit_buffer_type* buffer, void* destination, std::uint32_t length);
// Goes on at the next whole unread byte, with the n low bits of the value
// (n from 1 to 32) in front of it.
int MDB_bitbuf_push_back(MDB_bit_buffer_type* buffer, std::uint32_t value, std::uint32_t n);
// A number of 1 to 4 bytes whose low bits give its length.
int MDB_bitbuf_read_varnum(MDB_bit_buffer_type* buffer, std::uint32_t* value);
// A 1-to-3-byte header of a kind (2, 6 or 10 bits wide) and a value.
int MDB_bitbuf_read_pair(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t* kind,
                         std::uint32_t* kind_width);

// Forward, most significant bit first: switch right after the open, then
// read only with MDB_bitbuf_read_bits_msb.
void MDB_bitbuf_to_msb(MDB_bit_buffer_type* buffer);
int MDB_bitbuf_read_bits_msb(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n);

// Backward, most significant bit first, from the byte at the position (the
// last byte of the stretch) down.
int MDB_bitbuf_back_open(const fil::FilePtr_t& file, std::uint32_t position, std::uint32_t skip_bits,
                         MDB_bit_buffer_type* buffer);
int MDB_bitbuf_back_read_bits(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n);
int MDB_bitbuf_back_read_bytes(MDB_bit_buffer_type* buffer, void* destination, std::uint32_t length);
int MDB_bitbuf_back_read_varnum(MDB_bit_buffer_type* buffer, std::uint32_t* value);
int MDB_bitbuf_back_read_pair(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t* kind,
                              std::uint32_t* kind_width);

// ------------------------------------------------------------ binary search

// Answers 0 when the element at the index matches the key, 1 when the key
// sorts before it, 2 when after it, anything else to stop (a failed read,
// which the callback records in its own record).
using MDB_search_callback_type = int (*)(void* user, std::int32_t index);

// Searches the indexes first to last (both included). Answers the number of
// matches with *out_index the first of them, or 0 with *out_index the
// insertion point.
std::int32_t MDB_binary_search(MDB_search_callback_type callback, void* user, std::int32_t first,
                               std::int32_t last, std::int32_t* out_index);

// -------------------------------------------------------------------- hooks

#include "MPL_MdbHooks.h"

// ------------------------------------------------------------- reader frame

// Reads length bytes at an absolute offset through the read hook. Offsets
// from files are unsigned; the hook takes a signed one and reads on from
// the current position for a negative one, so an offset beyond 2^31 - 1
// fails here instead.
int MDB_read_at(const fil::FilePtr_t& file, std::uint32_t offset, void* buffer, std::uint32_t length);

// The common header from the first count bytes (fields beyond them stay 0).
void MDB_decode_common_header(const std::uint8_t* bytes, std::uint32_t count, MDB_common_header_type* header);
// Reads and decodes the common header at a position: 0, or 1 when it cannot
// be read whole.
int MDB_read_common_header(const fil::FilePtr_t& file, std::uint32_t position, MDB_common_header_type* header);
// 0 when the type string is the given one (10 bytes) and the format word is
// 1, or with any_high_bit also 0x8001; else 1.
int MDB_check_common_header(const MDB_common_header_type* header, const char* type, bool any_high_bit);

// Opens the subfile of a map with the extension (".TRE", ".RGN", ".LBL",
// ".NET", ".NOD", ".DEM" or ".MAR") into the empty *file, alone or out of
// the map's ".VMP" package; *package_position receives the position of the
// subfile's header in the file (0 for a subfile of its own). A failure
// leaves *file empty.
int MDB_open_subfile(fil::FilePtr_t* file, const char* map_name, const char* extension,
                     mpl::MapImageRef_t image, std::uint32_t* package_position);

// Closes every subfile of the work area, the tree subfile last, and frees its
// caches and buffers: 0, or 1 when the tree subfile was not open.
int MDB_close_map(MDB_work_area_tag_type* work_area);
void MDB_free_buffers(MDB_buffer_type* buffers);
// Frees the map table copy and closes the file: the close hook's answer.
int MDB_trf_close(MDB_trf_type* trf);

// Clearing that keeps the records' file pointers.
void MDB_init_work_area(MDB_work_area_tag_type* work_area);
void MDB_init_nod_record(MDB_nod_info_type* nod);
void MDB_init_dem_record(MDB_dem_info_type* dem);

namespace mpl {
void MdbClearSortRecord(MDB_srt_info_type* sort);
}

// ---------------------------------------------------------------- map open

// Opens a map into the work area: its tree, region, label and road network
// subfiles (the road network never fails the open), the routing node
// subfile when there is one, the sort subfile when a sort name is given, and
// the elevation subfile when it is usable. The names are cut to 10
// characters; the sort name may be null or empty. On failure the work area
// is closed and the failing step's code answered.
int MDB_open_map(MDB_work_area_tag_type* work_area, const char* map_name, const char* sort_name,
                 mpl::MapImageRef_t image);
int MDB_open_tre(MDB_work_area_tag_type* work_area, std::uint32_t* map_number);
int MDB_open_rgn(MDB_work_area_tag_type* work_area);
int MDB_open_lbl(MDB_work_area_tag_type* work_area);
// Always 0: a missing or damaged road network leaves the map without one.
int MDB_open_net(MDB_work_area_tag_type* work_area);
// Opens the routing node subfile into the record; when words is given, it is
// cleared (count words) and receives up to 8 words of the header.
int MDB_open_nod(MDB_nod_info_type* nod, const char* map_name, mpl::MapImageRef_t image, std::uint32_t* words,
                 std::uint32_t count);
// 0 also when the map has no usable elevation data.
int MDB_open_dem(MDB_work_area_tag_type* work_area);
// Mode 0 reads every zoom record, mode 1 only the first: 0, 1, or 3 when
// the subfile holds no usable elevation data.
int MDB_read_dem_header(MDB_work_area_tag_type* work_area, int mode);
// One zoom record after its layer byte, into the layer's per-level array.
int MDB_read_dem_zoom(MDB_work_area_tag_type* work_area, std::uint32_t position, MDB_dem_zoom_type* layer);
void MDB_reset_dem_state(MDB_dem_info_type* dem);
// The map number of a tree header of 116 bytes or less, from the map's name
// or else from the header's creation date.
std::uint32_t MDB_map_number_from_name(const char* map_name, const MDB_common_header_type* header);
void MDB_reset_search_state(MDB_work_area_tag_type* work_area);

// ------------------------------------------------------- sort and collation

// The map's sort subfile (sort name + ".SRT") with the label header's sort;
// 0 without opening anything when the map has no sort name.
int MDB_open_srt(MDB_work_area_tag_type* work_area);
int MDB_srt_open(MDB_work_area_tag_type* work_area, const char* subfile_name);
// Selects the first description, of directory 1 and then directory 2, with
// the identifier and a version of at least the given one: 0, 1 (no file, a
// bad header, a failed read) or 3 (no such description).
int MDB_srt_select(MDB_srt_info_type* sort, std::uint16_t sort_id, std::uint16_t lowest_version);
// Description n of directory 2 (flag set) or 1 into the record, which must
// hold the open file: 0, 1, or 3 when n is not below the directory's count.
int MDB_srt_load_description(MDB_srt_info_type* sort, std::uint32_t n, int directory2);
// -1, 0 or 1: the collation order of the first n elements of two texts, up
// to the highest level; when every level of the description compares equal
// and the highest level reaches the level count, their bytes decide.
// Byte-wise without a sort subfile.
int MDB_compare_text(const MDB_srt_info_type* sort, const char* text1, const char* text2, std::uint32_t n,
                     std::uint32_t highest_level);
std::uint32_t MDB_text_element_count(const MDB_srt_info_type* sort, const char* text, std::uint32_t* unit_total);
const char* MDB_text_skip_elements(const MDB_srt_info_type* sort, const char* text, std::uint32_t n);
std::uint32_t MDB_text_byte_length(const MDB_srt_info_type* sort, const char* text, std::uint32_t n);
// The position after the element at the position; never past the text's
// terminating zero (at the zero it answers the position itself).
const char* MDB_srt_next_element(const MDB_srt_info_type* sort, const char* position, std::uint32_t* unit_count);
// The start of the element before the position; position - 1 when no
// multi-byte rules apply or the position is not after the start.
const char* MDB_srt_prev_element(const MDB_srt_info_type* sort, const char* start, const char* position);
std::uint8_t MDB_srt_fold_char(const MDB_srt_info_type* sort, std::uint8_t c);

struct MDB_utf8_type {
    std::uint32_t code_point = 0;
    std::uint32_t length = 0;
    bool error = false;
};
MDB_utf8_type MDB_utf8_decode(const char* text);

// ------------------------------------------------------------- index state

// The byte width, 1 to 4, of a value: 0 with *width set.
int MDB_bytes_for_value(std::uint32_t value, std::uint32_t* width);

inline constexpr int MDB_MDR_SECTIONS = 43;

// A section of the index subfile as the open keeps it. The descriptor form
// says which fields the file gives: standard (offset, size, record size,
// flags), short (offset, size, third word), string (offset, size, encoding),
// long (standard and a companion block), wide (record size 32 bits).
struct MDB_mdr_section_type {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t record_size = 0;
    std::uint32_t flags = 0;
    // size / record size; 0 when the record size is 0. Section 39 counts
    // entries of record-size bits; sections 2, 3, 4, 32 and 33 keep 16 bits.
    std::uint32_t count = 0;
    std::uint32_t third = 0;
    std::uint32_t companion_offset = 0;
    std::uint32_t companion_size = 0;
    std::uint8_t encoding = 0;
};

struct MDB_mdr_cached_table_type {
    void* block = nullptr;
    std::uint32_t word = 0;
};

// The open index of a map set. The owner embeds it; the open clears it and
// the close releases what it holds.
struct MDB_mdr_type {
    char index_name[11] = {};
    // Empty when the set has no sort subfile.
    char sort_name[11] = {};
    mpl::MapImageRef_t image;
    fil::FilePtr_t file;
    // Taken at the open.
    std::uint32_t file_size = 0;
    std::uint16_t header_length = 0;
    std::uint16_t code_page = 0;
    std::uint16_t sort_id = 0;
    std::uint16_t sort_version = 0;
    // Sections 1 to 43 by number (0 unused).
    MDB_mdr_section_type sections[MDB_MDR_SECTIONS + 1];
    // The width of a section 10 entry.
    std::uint16_t r_width = 0;
    std::uint32_t value_a = 0;
    std::uint32_t value_b = 0;
    std::uint32_t value_c = 0;
    MDB_mdr_section_type extensions[5];
    MDB_mdr_cached_table_type cached_tables[3];
    // The filters' word delimiters, an allocated copy; null when none.
    char* delimiter = nullptr;
    // City, state and country filters: cell array offset, size, and bit
    // count - 1 in bits 0-4.
    std::uint32_t filters[3][3] = {};
    // Map-number width M and string-offset width S.
    std::uint8_t map_width = 0;
    std::uint8_t string_width = 0;
    MDB_srt_info_type sort;
    // The owner's block of MDB_mdr16_size bytes, filled by MDB_mdr16_load.
    std::uint8_t* section16 = nullptr;
    // The one map of the set that is open (the maps library's hooks own it).
    MDB_work_area_tag_type* open_map = nullptr;
    std::uint32_t words[3] = {};
};

namespace mpl {
// Clears the names, the header values, the sort record but its file and the
// owner's words; the code page keeps its value.
void MdbClearIndexState(MDB_mdr_type* state);
}  // namespace mpl

// Opens index name + ".MDR" and, with a sort name, sort name + ".SRT": 0, 1,
// or 2 when a block could not be had. A failed open leaves the state closed.
int MDB_mdr_open(MDB_mdr_type* state, const char* index_name, const char* sort_name, mpl::MapImageRef_t image);
void MDB_mdr_close(MDB_mdr_type* state);
int MDB_mdr_read_header(MDB_mdr_type* state);
// The bytes of section 16 that the owner allocates for MDB_mdr16_load: 0
// when it has none or it does not lie inside the index file.
std::uint32_t MDB_mdr16_size(const MDB_mdr_type* state);
int MDB_mdr16_load(MDB_mdr_type* state);
int MDB_mdr1_read_map_id(const MDB_mdr_type* state, std::uint32_t n, std::uint32_t* id);
int MDB_mdr_open_named_subfile(const char* extension, fil::FilePtr_t* file, const char* name,
                               mpl::MapImageRef_t image);
int MDB_mdr_open_sort(MDB_mdr_type* state);
int MDB_mdr_open_sort_subfile(MDB_mdr_type* state, const char* subfile_name);
void MDB_mdr_free_table(MDB_mdr_cached_table_type* slots, int which);
// Empties the filter, sets include mode and adds count keys, each with its
// bits from values or all bits when values is null.
void MDB_fill_map_filter(mpl::MapFilter_t* filter, const std::uint16_t* keys, const std::uint32_t* values,
                         std::uint32_t count);

// ---------------------------------------------------- index record readers

// A small buffered reader of record fields: the fetched bytes sit at the
// end of the caller's buffer.
struct MDB_byte_cursor_type {
    fil::FilePtr_t file;
    // The position of the byte after the last one fetched.
    std::uint32_t next = 0;
    // The file's size.
    std::uint32_t end = 0;
    std::uint8_t capacity = 0;
    // The next byte to hand out; capacity when the buffer is empty.
    std::uint8_t read_index = 0;
    // Bytes of the last fetch, at the buffer's end: only they can be handed
    // out again after a seek back.
    std::uint8_t valid = 0;
    std::uint8_t* buffer = nullptr;
};

int MDB_cursor_open(MDB_byte_cursor_type* cursor, const fil::FilePtr_t& file, std::uint32_t position,
                    std::uint8_t* buffer, std::uint32_t capacity);
int MDB_cursor_read(MDB_byte_cursor_type* cursor, void* destination, std::uint16_t n);
int MDB_cursor_seek(MDB_byte_cursor_type* cursor, std::uint32_t position);

// A string offset that names no string.
inline constexpr std::uint32_t MDB_NO_STRING = 0xFFFFFFFFu;

struct MDB_mdr5_record_type {
    std::uint32_t section42 = 0;
    std::uint32_t map = 0;
    // The record that holds the city's streets: its own number unless it
    // repeats another.
    std::uint32_t primary = 0;
    std::uint32_t city = 0;
    std::uint32_t label = 0;
    std::uint32_t place = 0;
    std::uint32_t string = MDB_NO_STRING;
    std::uint32_t streets = 0;
    std::uint32_t streets_offset = 0;
    std::uint32_t place_list = 0;
    std::uint8_t no_entry = 0;
    std::uint8_t value = 0;
    std::uint8_t primary_mark = 0;
    std::uint8_t second_mark = 0;
};

struct MDB_mdr6_record_type {
    std::uint32_t map = 0;
    std::uint32_t postal_code = 0;
    std::uint32_t string = MDB_NO_STRING;
};

struct MDB_street_record_type {
    std::uint32_t map = 0;
    std::uint32_t label = 0;
    std::uint32_t string = MDB_NO_STRING;
    std::uint8_t extra = 0;
    std::uint32_t small_value = 0;
    std::uint32_t number = 0;
    // Bit 0 of the packed value: the first record of its exact name.
    std::uint8_t mark = 0;
    // Reference form: the record referred to and its two marks (bits 0, 1).
    std::uint32_t referenced = 0;
    std::uint32_t marks = 0;
};

struct MDB_mdr_entry_type {
    std::uint8_t byte = 0;
    std::uint32_t number = 0;
};

struct MDB_mdr11_record_type {
    std::uint32_t map = 0;
    // Point index in bits 0-15 (its mark in bit 15), subdivision number in
    // bits 16-31.
    std::uint32_t position = 0;
    // Bit 31: a mark.
    std::uint32_t label = 0;
    std::uint32_t place = 0;
    std::uint32_t string = MDB_NO_STRING;
    std::uint8_t value = 0;
    std::uint8_t mark1 = 0;
    std::uint8_t mark2 = 0;
    std::uint32_t chain = 0;
    std::uint32_t extra = 0;
};

struct MDB_mdr13_record_type {
    std::uint32_t map = 0;
    std::uint16_t region = 0;
    std::uint16_t country = 0;
    std::uint32_t string = MDB_NO_STRING;
};

struct MDB_mdr14_record_type {
    std::uint32_t map = 0;
    std::uint16_t country = 0;
    std::uint32_t string = MDB_NO_STRING;
};

struct MDB_mdr23_record_type {
    std::uint32_t map = 0;
    std::uint16_t region = 0;
    std::uint16_t country = 0;
    std::uint32_t label = 0;
};

struct MDB_mdr24_record_type {
    std::uint32_t map = 0;
    std::uint16_t country = 0;
    std::uint32_t label = 0;
};

struct MDB_mdr28_record_type {
    std::uint32_t section42 = 0;
    std::uint32_t first_per_map = 0;
    // 0 when absent.
    std::uint32_t string = 0;
    std::uint32_t first_street = 0;
    std::uint32_t first_city = 0;
    std::uint32_t section35 = 0;
    std::uint32_t street_count_start = 0;
    // 0 unless the record repeats another.
    std::uint32_t primary = 0;
    std::uint16_t value16 = 0;
    std::uint16_t value = 0;
    std::uint8_t primary_mark = 0;
    std::uint8_t second_mark = 0;
};

struct MDB_mdr29_record_type {
    std::uint32_t unused = 0;
    std::uint32_t primary = 0;
    std::uint32_t street_count_start = 0;
    std::uint32_t first_per_map = 0;
    std::uint32_t first_city = 0;
    std::uint32_t first_street = 0;
    std::uint32_t section35 = 0;
    std::uint32_t first_region = 0;
    std::uint32_t string = 0;
    std::uint32_t second_first_street = 0;
    std::uint16_t value16 = 0;
    std::uint16_t value = 0;
    std::uint8_t primary_mark = 0;
    std::uint8_t second_mark = 0;
};

struct MDB_mdr43_record_type {
    std::uint32_t member = 0;
    std::uint32_t key = 0;
};

// One bit-packed table that section 41 describes.
struct MDB_mdr41_table_type {
    std::uint32_t entry_count = 0;
    std::uint32_t bits_per_entry = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    // Field widths: map number, optional values, value pair, link, link
    // kind, link count and two small values.
    std::uint8_t widths[8] = {};
    // Whether the two optional values are present.
    std::uint8_t has_value[2] = {};
};

inline constexpr std::uint32_t MDB_MDR41_TABLES = 6;

struct MDB_mdr41_set_type {
    std::uint32_t count = 0;
    MDB_mdr41_table_type tables[MDB_MDR41_TABLES];
    const MDB_mdr_type* state = nullptr;
    // The set's user's.
    std::uint32_t user_words[2] = {};
};

// A bit-packed array of record numbers in section 20: its byte offset in the
// section, the entry width in bits and the number added to every entry.
struct MDB_mdr_packed_array_type {
    std::uint32_t offset = 0;
    std::uint32_t entry_width = 0;
    std::uint32_t base = 0;
    // The caller's.
    std::uint32_t entry_count = 0;
};

// Record n (from 1) of a section: 0, or 1 when n is 0 or above the count or
// a read fails (section 43: 3 above the count).
int MDB_mdr5_read_record(const MDB_mdr_type* state, MDB_mdr5_record_type* result, std::uint32_t n);
int MDB_mdr6_read_record(const MDB_mdr_type* state, MDB_mdr6_record_type* result, std::uint32_t n);
int MDB_mdr7_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n);
int MDB_mdr20_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n);
int MDB_mdr21_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n);
int MDB_mdr22_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n);
int MDB_mdr20_read_packed(const MDB_mdr_type* state, std::uint32_t* value, std::uint32_t array_offset,
                          std::uint32_t entry_width, std::uint32_t index);
int MDB_mdr9_read_record(const MDB_mdr_type* state, MDB_mdr_entry_type* result, std::uint32_t n);
// Entry n of section 10, for n up to the count of section 11.
int MDB_mdr10_read_record(const MDB_mdr_type* state, MDB_mdr_entry_type* result, std::uint32_t n);
// With follow set, follows the record's chain to its last record.
int MDB_mdr11_read_record(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n, int follow);
int MDB_mdr11_read_final_record(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n);
// Only the label and the flag byte's fields of the result change.
int MDB_mdr34_read_record(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n);
int MDB_mdr13_read_record(const MDB_mdr_type* state, MDB_mdr13_record_type* result, std::uint32_t n);
int MDB_mdr14_read_record(const MDB_mdr_type* state, MDB_mdr14_record_type* result, std::uint32_t n);
int MDB_mdr23_read_record(const MDB_mdr_type* state, MDB_mdr23_record_type* result, std::uint32_t n);
int MDB_mdr24_read_record(const MDB_mdr_type* state, MDB_mdr24_record_type* result, std::uint32_t n);
int MDB_mdr28_read_record(const MDB_mdr_type* state, MDB_mdr28_record_type* result, std::uint32_t n);
int MDB_mdr29_read_record(const MDB_mdr_type* state, MDB_mdr29_record_type* result, std::uint32_t n);
int MDB_mdr43_read_record(const MDB_mdr_type* state, MDB_mdr43_record_type* result, std::uint32_t n);
// Every section 41 record: 1 without a state or set or with more than six
// records, 3 when section 41 is empty, else the result of the last read.
int MDB_mdr41_read_all(const MDB_mdr_type* state, MDB_mdr41_set_type* set);
// A street of kind 0 (section 7), 1 (section 20), 2 (21) or 3 (22),
// following the references between the sections to the record that holds it.
int MDB_mdr_read_street_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n, int kind,
                               int packed, const MDB_mdr_packed_array_type* array);

// The marine subfile's table and a record of it.
struct MDB_mar_record_type {
    std::uint32_t first_word = 0;
    std::uint8_t bits = 0;
    struct Table_t {
        std::uint32_t offset = 0;
        std::uint32_t record_size = 0;
        std::uint32_t size = 0;
        std::uint32_t count = 0;
    } tables[6];
    std::uint32_t words[2] = {};
    std::uint8_t bytes[4] = {};
    std::uint8_t number = 0;
};

struct MDB_mar_type {
    fil::FilePtr_t file;
    std::uint32_t map_number = 0;
    std::uint32_t table_position = 0;
    std::uint32_t record_size = 0;
    std::uint32_t table_size = 0;
    std::uint32_t record_count = 0;
    MDB_mar_record_type first;
};

// Record n (from 0) of the marine table.
int MDB_mar_read_record(const MDB_mar_type* table, MDB_mar_record_type* result, std::uint32_t n);

// ----------------------------------------------------------- coded data

// The byte length (1 to 4) of a size field whose first byte is given.
std::uint32_t MDB_size_field_length(std::uint8_t first);
// Parses the code table block of the given size: 0, or 1 when the block is
// too short for its tables or its widths are not usable.
int MDB_huff_parse_table(const std::uint8_t* block, std::uint32_t size, MDB_huff_table_type* table);
// The symbol of the code at the top of the window (code bits left-aligned):
// 0, or 1 when the table leads outside its block.
int MDB_huff_lookup(const MDB_huff_table_type* table, std::uint32_t window, std::uint32_t* symbol,
                    std::uint32_t* code_length);
// Decodes the coded text into the output and answers the bytes written. A
// negative limit: at most -limit bytes, stopping after a zero byte. With
// resume_bits and resume_count the decoding stops at the input's end with a
// partial code kept there for the next call. Nothing is decoded from a table
// block that does not parse.
std::uint32_t MDB_huff_decode_text(std::uint8_t* output, std::int32_t limit, const std::uint8_t* table_block,
                                   std::uint32_t table_size, const std::uint8_t* input, std::uint32_t input_bytes,
                                   std::uint32_t* resume_bits, std::uint32_t* resume_count,
                                   std::uint32_t* consumed_bits);
std::uint32_t MDB_read_le(const std::uint8_t* bytes, std::uint32_t count);

// Bits most significant first from a byte stream; bytes beyond it read 0.
struct MDB_bits_source_type {
    // The remaining bits, left-aligned.
    std::uint32_t word = 0;
    std::uint32_t left = 0;
    const std::uint8_t* next = nullptr;
    std::uint32_t remaining = 0;
};
void MDB_bits_source_open(MDB_bits_source_type* source, const std::uint8_t* bytes, std::uint32_t count);
// n from 1 to 32.
std::uint32_t MDB_bits_take_msb(MDB_bits_source_type* source, std::uint32_t n);

// Symbols into an output of a limited number of bytes.
struct MDB_bits_sink_type {
    std::uint8_t* output = nullptr;
    std::uint32_t remaining = 0;
    bool stop_at_zero = false;
    std::uint8_t pending = 0;
    // Free bits of the pending byte (8 when empty).
    std::uint32_t free_bits = 8;
};
// 1 to go on, 0 when the sink is full or a zero byte ended it.
int MDB_bits_put(MDB_bits_sink_type* sink, std::uint32_t value, std::uint32_t n);

// Coded records read through a bit buffer opened most significant first.
struct MDB_coded_reader_type {
    MDB_bit_buffer_type bits;
    std::uint32_t consumed = 0;
    std::uint32_t allowed = 0;
    // Bits taken from the buffer and not yet used, left-aligned.
    std::uint32_t window = 0;
    std::uint32_t window_bits = 0;
    bool ended = false;
    const MDB_huff_table_type* table = nullptr;
};

int MDB_huff_read_symbol(MDB_coded_reader_type* reader, std::uint32_t* symbol);
// 0, +1 or -1.
int MDB_bits_read_sign(MDB_coded_reader_type* reader, std::int32_t* sign);
int MDB_bits_read_varnum(MDB_coded_reader_type* reader, std::uint32_t* value);

// ------------------------------------------------------------ label texts
//
// A label reference turned into a text: where the label's bytes lie, the
// stored encodings with their character rules, escapes and markers, the
// coded encodings with their word table, the attached text after a label,
// and the formatting of the text for the caller's purpose. Texts are narrow,
// in the label subfile's code page (MDB_lbl_info_type::code_page).

// Label references: 0 no label (an empty text), MDB_NO_LABEL none (3); bit
// 31 set: a byte offset in the region subfile; else a label number.
inline constexpr std::uint32_t MDB_NO_LABEL = 0xFFFFFFFFu;
inline constexpr std::uint32_t MDB_LABEL_IN_RGN = 0x80000000u;

// The stored encodings (label section 1).
enum : std::uint8_t {
    MDB_ENC_6BIT = 6,
    MDB_ENC_7BIT = 7,
    MDB_ENC_UNREADABLE = 8,
    MDB_ENC_8BIT = 9,
    MDB_ENC_8BIT_DOUBLE = 10,
    MDB_ENC_CODED = 11,
    MDB_ENC_CODED_DOUBLE = 12,
};

// Options of a label text.
enum : std::uint32_t {
    // No separator handling; markers stay.
    MDB_LBL_RAW = 0x1,
    // The leading part is removed (and a shield becomes a blank).
    MDB_LBL_NO_LEADING = 0x2,
    // A shield code is replaced by its prefix text.
    MDB_LBL_SHIELD = 0x4,
    // The text after the separator.
    MDB_LBL_SECOND = 0x10,
    // The text after the separator, none without one.
    MDB_LBL_SECOND_ONLY = 0x80,
    MDB_LBL_KEEP_MARKERS = 0x100,
    MDB_LBL_LEADING_BLANK = 0x200,
    MDB_LBL_KEEP_MARKERS2 = 0x1000,
    MDB_LBL_LEADING_BLANK2 = 0x2000,
    // Mark the end of a shield prefix with 0x1B.
    MDB_LBL_SHIELD_MARK = 0x20000,
    MDB_LBL_TRAILING_ONLY = 0x40000,
    // The shield prefix text's other form is not wanted.
    MDB_LBL_SHIELD_PLAIN = 0x80000,
    // The label's attached text instead of the label.
    MDB_LBL_ATTACHED = 0x200000,
    // The attached text's kind unit is one byte.
    MDB_LBL_NARROW = 0x800000,
};

// Reads the text of a label into the buffer (at most size - 1 bytes and a
// terminating zero) and formats it by the options: 0; 1 a failed read or a
// damaged text; 2 too many escapes or a text longer than the buffer; 3 the
// reference MDB_NO_LABEL, or a label, a word or an attached text outside the
// section or table it names. On failure the buffer holds an empty or partial
// text.
int MDB_lbl_read_text(MDB_work_area_tag_type* work_area, std::uint32_t label, char* buffer, std::uint32_t size,
                      std::uint32_t options);
// The character of a 6-bit code in the normal set (codes 48 to 63, and the
// shift codes 27 and 28, give a blank): 0, or 1 above 63.
int MDB_lbl_6bit_char(std::uint32_t code, char* character);
// Separator, shield prefix and markers, in that order, by the options.
int MDB_lbl_format_text(const MDB_srt_info_type* sort, char* buffer, std::uint32_t size, std::uint32_t options);

// ---------------------------------------------------------- place records
//
// The countries (label section 2), regions (3) and cities (4) of a map, each
// numbered from 1 in its table, and the records of label section 9 with
// their ranges in section 11.

enum : std::uint8_t {
    MDB_PLACE_CITY = 1,
    MDB_PLACE_REGION = 2,
    MDB_PLACE_COUNTRY = 3,
};

// The group position of a place's record among its language variants.
enum : std::uint8_t {
    MDB_GROUP_SINGLE = 0,
    MDB_GROUP_FIRST = 1,
    MDB_GROUP_INSIDE = 2,
    MDB_GROUP_LAST = 3,
};

struct MDB_place_type {
    // Input: the record number (from 1) and the kind.
    std::uint32_t number = 0;
    std::uint8_t kind = 0;
    std::uint8_t variant_flags = 0;
    std::uint8_t language = 0;
    std::uint8_t group_position = 0;
    // 22 bits; MDB_NO_LABEL when a city is given by a point.
    std::uint32_t label = MDB_NO_LABEL;
    // City: its point reference (subdivision << 16 | index word), else
    // MDB_NO_LABEL; region: its country number; country: the numbered value
    // minus 1, MDB_NO_LABEL when absent.
    std::uint32_t point_or_value = MDB_NO_LABEL;
    // City: bits 0-13 a region number, or with bit 14 a country number.
    std::uint32_t parent = 0;
};

inline constexpr std::uint32_t MDB_PARENT_IS_COUNTRY = 0x4000;

struct MDB_city_request_type {
    std::uint32_t city = 0;
    std::uint32_t point = MDB_NO_LABEL;
    std::uint32_t label = MDB_NO_LABEL;
    std::uint32_t region_label = 0;
    std::uint32_t country_label = 0;
};

struct MDB_lbl9_record_type {
    // Input, from 1.
    std::uint32_t number = 0;
    std::uint32_t label = 0;
    // The first record of section 11 and how many follow it.
    std::uint32_t first = 0;
    std::uint16_t count = 0;
};

// The record of the place's kind and number: 0, 3 (a number of 0 or beyond
// the table), 1 for another kind or a failed read.
int MDB_place_read(MDB_work_area_tag_type* work_area, MDB_place_type* place);
// The readers by kind, with the table's flags (extension, numbered value).
int MDB_place_read_city(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint32_t flags);
int MDB_place_read_region(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint32_t flags);
int MDB_place_read_country(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint32_t flags);
// The next (forward) or previous record of the place's group: 3, leaving
// the place as it is, when the group ends there.
int MDB_place_step(MDB_work_area_tag_type* work_area, MDB_place_type* place, int forward);
// Steps backward (or forward) to the end of the group.
int MDB_place_first_of_group(MDB_work_area_tag_type* work_area, MDB_place_type* place, int backward);
// The group's record in the language (0: the user's), else its first.
int MDB_place_pick_language(MDB_work_area_tag_type* work_area, MDB_place_type* place, std::uint8_t language);
// The labels of a city, its region and its country in the language; every
// out may be null.
int MDB_place_resolve_city(MDB_work_area_tag_type* work_area, std::uint32_t city, std::uint32_t* city_point,
                           std::uint32_t* city_label, std::uint32_t* region_label, std::uint32_t* country_label,
                           std::uint8_t language);
// Fills the request for its city; with current_language set, in the user's
// language.
int MDB_city_names(MDB_work_area_tag_type* work_area, MDB_city_request_type* request, int current_language);
int MDB_lbl9_read_record(MDB_work_area_tag_type* work_area, MDB_lbl9_record_type* record);
// The label a point's properties record (label section 6) gives: 0, 3 (no
// reference, or one beyond the section), or a read failure.
int MDB_lbl_point_label(MDB_work_area_tag_type* work_area, std::uint32_t reference, std::uint32_t* label);

// ------------------------------------------------------- map information
//
// The summary of an open map for the maps library, the point-type overview
// tables of its tree subfile, label section 14, and the marine subfile.

// Feature flags of a map.
enum : std::uint32_t {
    MDB_FEATURE_CITIES = 0x1,
    MDB_FEATURE_ROADS = 0x2,
    MDB_FEATURE_ROAD_RECORDS = 0x4,
    MDB_FEATURE_ROAD_SECTION2 = 0x8,
    MDB_FEATURE_POINTS = 0x10,
    MDB_FEATURE_ROUTING = 0x4000,
    MDB_FEATURE_CITY_POINTS = 0x20000,
    MDB_FEATURE_POI = 0x40000,
    MDB_FEATURE_MARKED = 0x80000,
};

// Bit 24 of the elevation and marine word.
inline constexpr std::uint32_t MDB_INFO_MARINE = 0x1000000;

// A plain record, copied byte for byte by its users.
struct MDB_map_info_type {
    std::uint8_t level_count = 0;
    std::uint8_t level_resolutions[MDB_LEVEL_COUNT] = {};
    std::uint8_t display_a = 0;
    std::uint8_t display_b = 0;
    std::uint16_t map_kind = 0;
    std::uint8_t scale = 0;
    std::uint32_t map_number = 0;
    std::uint32_t features = 0;
    std::int32_t north = 0;
    std::int32_t east = 0;
    std::int32_t south = 0;
    std::int32_t west = 0;
    // (year - 1900) * 16 + month.
    std::uint16_t map_date = 0;
    // Bits 0-23 the smallest elevation spacing of the listed levels, bit 24
    // a marine section.
    std::uint32_t elevation_marine = 0;
};

// A pair of the point-type overview: the extra byte's value minus 1, the
// type, and the subtypes met (bit s for subtype s).
struct MDB_point_type_extra_type {
    std::uint8_t value = 0;
    std::uint16_t type = 0;
    std::uint32_t subtypes = 0;
};

struct MDB_lbl14_date_type {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
};

struct MDB_lbl14_record_type {
    std::uint8_t value = 0;
    // 0, 2 or 4.
    std::uint8_t code = 0;
    std::uint32_t label = 0;
    std::uint32_t label2 = 0;
    std::int32_t coordinates[6] = {};
    std::uint32_t value25 = 0;
    std::uint32_t value29 = 0;
    std::uint32_t value32 = 0;
    MDB_lbl14_date_type dates[3];
    std::uint8_t byte41 = 0;
    std::uint8_t byte42 = 0;
    std::uint32_t value43 = 0;
};

// With entries, up to entry_count 3-byte entries of the tree section at 49
// are read into it. 0, or the failure of the tree header read or an entry
// read (the summary is filled as far as it goes).
int MDB_read_map_info(MDB_work_area_tag_type* work_area, MDB_map_info_type* info, std::uint32_t entry_count,
                      std::uint32_t* entries);
// Whether the overview tables list one of the types.
bool MDB_map_has_point_types(MDB_work_area_tag_type* work_area, const std::uint16_t* types, std::uint32_t count);
// The types of the overview tables (their subtypes in the masks) and the
// pairs of their extra bytes: 0, 2 when an output filled up, or a failure.
int MDB_collect_point_types(MDB_work_area_tag_type* work_area, std::uint16_t* types, std::uint32_t capacity,
                            std::uint32_t* count, std::uint32_t* subtype_masks, MDB_point_type_extra_type* extra,
                            std::uint32_t extra_capacity, std::uint32_t* extra_count);
// Record n (from 1) of label section 14: 3 for 0, an empty section or one
// beyond it.
int MDB_lbl14_read_record(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_lbl14_record_type* record);
// Opens the map's marine section into the handle: 0; 3 without packages or
// without a marine section; 1 for a wrong header; a read failure.
int MDB_mar_open(MDB_mar_type* marine, const char* map_name, mpl::MapImageRef_t image, std::uint32_t map_number);
// Closes the handle's file.
int MDB_mar_close(MDB_mar_type* marine);

// ------------------------------------------------------------ type subfile
//
// A type subfile ("VORLIX TYP") beside the map image: point images with
// their palettes, line and area colours, widths and patterns, and names per
// language. Opened by file name through the plain-file hook.

struct MDB_typ_index_type {
    std::uint32_t position = 0;
    std::uint16_t record_size = 0;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
};

struct MDB_typ_table_type {
    std::uint32_t record_size = 0;
    std::uint32_t values[2] = {};
    std::uint32_t size = 0;
    std::uint32_t count = 0;
};

struct MDB_typ_type {
    fil::FilePtr_t file;
    std::uint16_t header_length = 0;
    std::uint16_t code_page = 0;
    std::uint32_t point_data_position = 0;
    std::uint32_t point_data_size = 0;
    std::uint32_t line_data_position = 0;
    std::uint32_t line_data_size = 0;
    std::uint32_t area_data_position = 0;
    std::uint32_t area_data_size = 0;
    std::uint16_t identifier = 0;
    std::uint8_t identifier8 = 0;
    MDB_typ_index_type point_index;
    MDB_typ_index_type line_index;
    MDB_typ_index_type area_index;
    // The table at 81 (position, record size, size).
    MDB_typ_index_type table81;
    MDB_typ_index_type extended_index;
    // Low 5 bits.
    std::uint8_t extended_key_bits = 0;
    std::uint32_t extended_data_position = 0;
    std::uint32_t extended_data_size = 0;
    std::uint32_t values110[3] = {};
    MDB_typ_table_type table122;
    MDB_typ_table_type table138;
    std::uint16_t value154 = 0;
};

// Kinds of a style look-up.
enum : std::uint8_t {
    MDB_TYP_AREA = 0,
    MDB_TYP_LINE = 2,
    MDB_TYP_POINT = 4,
    MDB_TYP_EXTENDED = 8,
};

struct MDB_typ_key_type {
    std::int32_t type = 0;
    std::int32_t subtype = 0;
    std::uint8_t kind = 0;
    std::uint32_t extended_key = 0;
};

// A colour of 24 bits; MDB_TYP_NO_COLOUR for none.
inline constexpr std::uint32_t MDB_TYP_NO_COLOUR = 0xFF000000u;
inline constexpr std::uint32_t MDB_TYP_NONE = 0xFFFFFFFFu;

struct MDB_typ_cpnt_info_type {
    // File positions: the first image's palette, the name list.
    std::uint32_t image_position = MDB_TYP_NONE;
    std::uint32_t name_position = MDB_TYP_NONE;
    std::uint32_t day_colours = 0;
    std::uint32_t night_colours = 0;
    std::uint8_t day_colour_bits = 0;
    std::uint8_t night_colour_bits = 0;
    std::uint8_t day_pixel_bits = 0;
    std::uint8_t night_pixel_bits = 0;
    // Bit 0 first palette transparent, bit 1 second, bits 2-4 font style.
    std::uint8_t style_flags = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint32_t day_font_colour = MDB_TYP_NO_COLOUR;
    std::uint32_t night_font_colour = MDB_TYP_NO_COLOUR;
};

inline constexpr std::uint32_t MDB_TYP_PATTERN_BYTES = 128;

struct MDB_typ_cline_type {
    std::uint32_t name_position = MDB_TYP_NONE;
    std::uint32_t day_colour[2] = {};
    std::uint32_t night_colour[2] = {};
    // Bit 0 a pattern, bits 1-3 font style.
    std::uint8_t style_flags = 0;
    std::uint8_t line_width = 0;
    std::uint8_t border_width = 0;
    std::uint8_t pattern_rows = 0;
    std::uint32_t day_font_colour = MDB_TYP_NO_COLOUR;
    std::uint32_t night_font_colour = MDB_TYP_NO_COLOUR;
    // Rows of 32 pixels, 4 bytes each.
    std::uint8_t pattern[MDB_TYP_PATTERN_BYTES] = {};
};

struct MDB_typ_carea_type {
    std::uint32_t name_position = MDB_TYP_NONE;
    std::uint32_t day_colour[2] = {};
    std::uint32_t night_colour[2] = {};
    // Bit 0 solid, bit 1 a pattern, bits 2-4 font style.
    std::uint8_t style_flags = 0;
    std::uint32_t day_font_colour = MDB_TYP_NO_COLOUR;
    std::uint32_t night_font_colour = MDB_TYP_NO_COLOUR;
    // 32 x 32 pixels.
    std::uint8_t pattern[MDB_TYP_PATTERN_BYTES] = {};
};

// Opens the file beside the map image: 0, 1 (no such file, a wrong type, a
// format other than 1, a header shorter than 91 bytes), or a read failure.
int MDB_typ_open(MDB_typ_type* typ, const char* file_name, mpl::MapImageRef_t image);
// The close hook's answer; the handle is cleared.
int MDB_typ_close(MDB_typ_type* typ);
// The index key of a type and subtype of a kind.
std::uint32_t MDB_typ_key(const MDB_typ_key_type* key);
// The style's offset in its kind's data (MDB_TYP_NONE when the index has
// none): 0, 1 for another kind, or a read failure.
int MDB_typ_find(const MDB_typ_type* typ, const MDB_typ_key_type* key, std::uint32_t* offset);
// The style of a type: 0, 3 when the subfile gives the type none, or a
// failure.
int MDB_typ_get_point(const MDB_typ_type* typ, std::int32_t type, std::int32_t subtype,
                      MDB_typ_cpnt_info_type* style);
int MDB_typ_get_line(const MDB_typ_type* typ, std::int32_t type, std::int32_t subtype, MDB_typ_cline_type* style);
int MDB_typ_get_area(const MDB_typ_type* typ, std::int32_t type, std::int32_t subtype, MDB_typ_carea_type* style);
// The style records at an offset of their kind's data: 1 (the defaults)
// for MDB_TYP_NONE or an offset beyond the data.
int MDB_typ_read_point(const MDB_typ_type* typ, std::uint32_t offset, MDB_typ_cpnt_info_type* style);
int MDB_typ_read_line(const MDB_typ_type* typ, std::uint32_t offset, MDB_typ_cline_type* style);
int MDB_typ_read_area(const MDB_typ_type* typ, std::uint32_t offset, MDB_typ_carea_type* style);
// A font record: the style (0 to 4) and the day and night colours.
int MDB_typ_read_font(MDB_bit_buffer_type* bits, std::uint8_t* font_style, std::uint32_t* day_colour,
                      std::uint32_t* night_colour);
// The name in the language (else the last neutral one, else the first) of
// the list at the position: 0, 3 for MDB_TYP_NONE or an empty list, or a
// read failure.
int MDB_typ_read_label(const MDB_typ_type* typ, std::uint32_t name_position, std::uint8_t language, char* buffer,
                       std::uint32_t size);

// --------------------------------------------------- fixed-point geometry
//
// Angles are semicircles (2^31 is 180 degrees), ratios Q31 (0x7FFFFFFF is
// 1), boxes north, east, south, west. Integer arithmetic only.

struct MDB_point_type;

std::int32_t MDB_sin(std::int32_t angle);
std::int32_t MDB_cos(std::int32_t angle);
// (a * b) >> 31.
std::int32_t MDB_mul_q31(std::int32_t a, std::int32_t b);
// a / b in Q31, saturated when |a| >= |b|.
std::int32_t MDB_div_q31(std::int32_t a, std::int32_t b);
// The rounded square root.
std::uint64_t MDB_isqrt64(std::uint64_t value);
// sqrt(x^2 + b^2) with x = (|a| * c) >> 31.
std::uint32_t MDB_hypot_scaled(std::int32_t a, std::int32_t b, std::int32_t c);
// sqrt(a^2 - b^2).
std::uint32_t MDB_sqrt_diff(std::int32_t a, std::int32_t b);
// The box of the points whose distances to p1 and p2 add up to at most d,
// or the two points' own box.
void MDB_ellipse_box(const MDB_point_type* p1, const MDB_point_type* p2, std::int32_t d, std::int32_t* box);
// Widens the box by the point; longitudes compare as wrapped differences.
void MDB_box_add_point(std::int32_t* box, const MDB_point_type* point);

// ---------------------------------------------------------- region objects
//
// The objects of a map's subdivisions: the subdivision records of the tree
// subfile, the object records of the region subfile with their coordinate
// streams, coded geometry, extra data, property lists and point groups, and
// the fetches that hand out one object by subdivision and index. The states
// they read forward with live in the work area (MDB_rgn_objects_type).

// A point of a polyline or polygon.
struct MDB_point_type {
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
};

// A growable list of points in a block of MDB_alloc.
struct MDB_point_list_type {
    MDB_point_type* points = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};

// A decoded object's properties: the class (0 polygon, 2 polyline, 4 point)
// and slots 1 to 10 (at index slot - 1): file positions of a property's
// bytes (MDB_PROP_ABSENT when absent), but for slot 8, a replacement type
// code (0: none), and the polygons' slot 4, a value.
inline constexpr std::uint32_t MDB_PROP_ABSENT = 0xFFFFFFFFu;
inline constexpr int MDB_PROP_SLOTS = 10;

struct MDB_object_props_type {
    std::uint8_t object_class = 0;
    std::uint32_t slots[MDB_PROP_SLOTS] = {};
};

// One object of a subdivision. The caller sets the index and subdivision and
// clears the rest; the point list is the object's block (MDB_points_free).
struct MDB_object_type {
    std::uint16_t type = 0;
    std::uint8_t subtype = 0;
    // Bits 0-11 the index (from 1) in its section; bit 15 an extended object.
    std::uint16_t index = 0;
    std::uint16_t subdivision = 0;
    std::uint32_t label = 0;
    // A point's latitude and longitude are north and east; a polyline's or
    // polygon's bounding box.
    std::int32_t north = 0;
    std::int32_t east = 0;
    std::int32_t south = 0;
    std::int32_t west = 0;
    MDB_object_props_type properties;
    // Points: where the point's extra data or group member record lies.
    std::uint32_t extra_position = 0;
    std::uint32_t group_value = 0;
    std::uint16_t group_member_value = 0;
    // Polylines and polygons: the coordinate stream carried extra bits.
    std::uint8_t has_extra_bits = 0;
    MDB_point_list_type points;
};

inline constexpr std::uint16_t MDB_INDEX_EXTENDED = 0x8000;
inline constexpr std::uint16_t MDB_INDEX_MASK = 0x0FFF;

// Points wanted by the polyline and polygon fetches: 0 none, 1 the first, 2
// or more all; with MDB_KEEP_EXTRA_BITS the extra bits of each point are
// kept in the low bits of its latitude.
inline constexpr std::uint16_t MDB_KEEP_EXTRA_BITS = 0x8000;

// The extra data of an extended object: its category and a payload whose
// fields (little-endian, at byte offsets) the category gives.
inline constexpr int MDB_EXTRA_PAYLOAD = 48;

struct MDB_object_extra_type {
    std::uint8_t category = 0;
    std::uint8_t payload[MDB_EXTRA_PAYLOAD] = {};
};

inline std::uint8_t MDB_extra_u8(const MDB_object_extra_type* extra, int offset) { return extra->payload[offset]; }
inline std::uint16_t MDB_extra_u16(const MDB_object_extra_type* extra, int offset) {
    return MDB_get_u16(extra->payload + offset);
}
inline std::uint32_t MDB_extra_u32(const MDB_object_extra_type* extra, int offset) {
    return MDB_get_u32(extra->payload + offset);
}

// The classes of the extended records in the extra-data table.
enum : std::uint8_t {
    MDB_CLASS_EXT_POLYGON = 2,
    MDB_CLASS_EXT_POLYLINE = 12,
    MDB_CLASS_EXT_POINT = 18,
};

// Frees the point list's block and empties it.
void MDB_points_free(MDB_point_list_type* list);
// Appends a point: 0, or 2 when the list cannot grow.
int MDB_points_append(MDB_point_list_type* list, std::int32_t latitude, std::int32_t longitude);

// The variable-length number at *position (1 to 4 bytes by the low bits of
// the first): 0 with *position moved past it, or the read failure.
int MDB_read_varint(const fil::FilePtr_t& file, std::uint32_t* position, std::uint32_t* value);

// ---- subdivisions

// Makes subdivision n current; with load_ext also its extended and precision
// offsets: 0, 1 (no such subdivision, a failed read, beyond the extended
// offsets).
int MDB_subdiv_select(MDB_work_area_tag_type* work_area, std::uint16_t n, int load_ext);
int MDB_subdiv_load_ext_offsets(MDB_work_area_tag_type* work_area, std::uint16_t n);
// Splits the current subdivision's block into its sections and resets every
// reading state: 0 or a read failure.
int MDB_subdiv_split_sections(MDB_work_area_tag_type* work_area);

// ---- object records

// Adds the section's trailer bytes (descriptor group 0 to 2) to *position.
int MDB_skip_trailer(const MDB_work_area_tag_type* work_area, int group, std::uint32_t* position);
// Reads the standard polyline or polygon record at the state's position into
// the 10-byte header (a 9-byte header leaves byte 9 zero; bytes 8-9 become
// the stream's size) and moves both states past it.
int MDB_rgn_step_record(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                        MDB_section_state_type* precision, std::uint8_t* header);

// ---- coordinate streams

// One coordinate stream: the caller sets the work area, the stream's first
// byte and size, the shift bits, the flags and the start point.
struct MDB_coord_stream_type {
    enum : std::uint8_t {
        // One extra bit per point.
        EXTRA_BIT = 0x01,
        // Keep the extra bits in the low bits of each point's latitude.
        KEEP_EXTRA = 0x02,
        // The stream starts with an extra-bits descriptor.
        EXTRA_DESCRIPTOR = 0x04,
    };
    const MDB_work_area_tag_type* work_area = nullptr;
    std::uint32_t position = 0;
    std::uint32_t remaining = 0;
    std::uint8_t shift_bits = 0;
    std::uint8_t flags = 0;
    std::int32_t start_latitude = 0;
    std::int32_t start_longitude = 0;
    // Results: the box of the points, whether extra bits were found, and
    // whether the point list could not grow.
    std::int32_t north = 0;
    std::int32_t east = 0;
    std::int32_t south = 0;
    std::int32_t west = 0;
    std::uint8_t has_extra_bits = 0;
    std::uint8_t out_of_memory = 0;
};

// Decode mode: appends the stream's points (with collect set) and answers
// how many; refine mode: adds the stream's deltas to the points in the list
// and answers how many it reached. 0 for an empty or unreadable stream.
std::uint32_t MDB_coord_stream_decode(MDB_coord_stream_type* state, MDB_point_list_type* points, int collect,
                                      int refine);
// The fixed-width refinement (shift_bits holds k): answers the points left
// in the list, which is cut to the points refined.
std::uint32_t MDB_precision_fixed_refine(MDB_coord_stream_type* state, MDB_point_list_type* points);

// ---- code tables and coded geometry

// Blob n of the region's code table section: 0 with its position and size
// (its leading number included), 1 when it does not lie in the file, 3 when
// the section ends before it.
int MDB_rgn_table_find(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* position,
                       std::uint32_t* size);
// Loads blob n into the slot's block: 0, 1 (a failed read or no memory; the
// slot is left empty), 3 (no such blob).
int MDB_rgn_table_load(MDB_cache_block_type* slot, MDB_work_area_tag_type* work_area, std::uint32_t n);
// Blob n: through the cache for n below 4 (*cached 1, the work area owns it),
// else freshly loaded (*cached 0, the caller frees it).
int MDB_rgn_table_get(MDB_work_area_tag_type* work_area, std::uint32_t n, int* cached, std::uint8_t** block);
// The size of a blob in memory, from its leading number.
std::uint32_t MDB_rgn_blob_size(const std::uint8_t* block);
// Parses blob n: 0, 1 for a null argument, a blob that does not parse, or
// the fetch's failure. For n of 4 and above MDB_huff_free_table frees it.
int MDB_huff_open_table(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_huff_table_type* table);
void MDB_huff_free_table(MDB_huff_table_type* table, std::uint32_t n);
// Frees what a coding table state owns and empties it.
void MDB_huff_state_free(MDB_huff_state_type* state);
// Makes table n current in the state (the road coding table).
int MDB_road_table_get(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_huff_state_type* state);
// n bits (1 to 32), most significant first, of a coded record.
int MDB_coded_read_bits(MDB_coded_reader_type* reader, std::uint32_t n, std::uint32_t* value);
// Decodes the coded geometry of an extended polyline or polygon (L bytes at
// the position) after its first point, which is in the object's list and
// box: 0, 1 for a malformed stream or a table that cannot be had, 2 when
// the list cannot grow.
int MDB_huff_geometry_decode(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t b,
                             std::uint32_t k, std::uint32_t length, MDB_object_type* object,
                             std::uint16_t points_wanted, int is_polygon);
// Adds the next member's position delta to the open group's position.
int MDB_group_member_delta(MDB_work_area_tag_type* work_area);

// ---- point property lists

struct MDB_plist_pair_state {
    std::uint32_t position[2] = {};
    std::uint8_t value[2] = {};
    std::uint8_t repeat[2] = {};
    std::uint16_t left = 0;
};

struct MDB_plist_range_state {
    std::uint32_t entry_position = 0;
    std::uint32_t nibble_position = 0;
    std::uint16_t first_value = 0;
    std::uint16_t previous_value = 0;
    std::uint8_t code = 0;
    std::uint8_t extra = 0;
    std::uint16_t range_start = 0;
    std::uint8_t last = 0;
    std::uint8_t done = 0;
    std::uint8_t counter = 0;
};

struct MDB_plist_pair_type {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};

struct MDB_plist_range_type {
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    std::uint8_t code = 0;
    std::uint8_t extra = 0;
};

// The lists an extra record of category 7 (pairs and ranges) or 8 (pairs)
// names; 3 when there is none or no more.
int MDB_plist_pairs_open(MDB_work_area_tag_type* work_area, const MDB_object_extra_type* properties,
                         MDB_plist_pair_state* state, MDB_plist_pair_type* pair);
int MDB_plist_pairs_next(MDB_work_area_tag_type* work_area, MDB_plist_pair_state* state,
                         MDB_plist_pair_type* pair);
int MDB_plist_ranges_open(MDB_work_area_tag_type* work_area, const MDB_object_extra_type* properties,
                          MDB_plist_range_state* state, MDB_plist_range_type* range);
int MDB_plist_ranges_next(MDB_work_area_tag_type* work_area, MDB_plist_range_state* state,
                          MDB_plist_range_type* range);

// ---- extra data, properties, point groups

// The category of an object's extra data (1: not decoded).
std::uint8_t MDB_extra_category(std::uint8_t object_class, std::uint16_t type, std::uint8_t subtype);
// Reads the extra data at *position, decodes it into the record when one is
// given, and moves the position past it.
int MDB_extra_read(MDB_work_area_tag_type* work_area, std::uint8_t object_class, std::uint16_t type,
                   std::uint8_t subtype, std::uint32_t* position, MDB_object_extra_type* extra);
// Reads the property list of an object of descriptor group 0 to 2 at
// *position into the sub-record (when given) and moves past it.
int MDB_props_read(MDB_work_area_tag_type* work_area, int group, std::uint32_t* position,
                   MDB_object_props_type* props);
// A scaled property value: *value the value, *scale its first byte.
int MDB_prop_read_scaled(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t* value,
                         std::uint8_t* scale);
// Opens the point group whose extra data lies at the position (its record's
// head already in the object): when the object's index lies in the group,
// the group stays open with its first member in the object; otherwise it is
// left closed (0 in both cases).
int MDB_group_open(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* extra,
                   std::uint32_t position);
int MDB_group_next(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* extra);
// One member record: its header gives its length and value bits.
int MDB_group_member_head(MDB_bit_buffer_type* bits, std::uint32_t* length, std::uint32_t* value,
                          std::uint32_t* value_bits);
int MDB_group_member_read(MDB_bit_buffer_type* bits, std::uint32_t group_value, std::uint32_t value,
                          std::uint32_t value_bits, std::uint32_t header_end, std::uint32_t* member_value,
                          std::uint32_t* label);

// ---- fetches

// The extended point given by the object's subdivision and index: 0, 1, or
// 3 beyond the section.
int MDB_ext_point_fetch(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* extra);
// A standard polyline or polygon (the polyline or polygon section state of
// the work area and the matching precision state): 0, 2 when a wanted point
// list could not be decoded, 3 for an empty section or an index beyond it,
// or a read failure.
int MDB_object_fetch_std(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                         MDB_object_type* object, std::uint16_t points_wanted, MDB_section_state_type* precision);
int MDB_object_fetch_ext(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                         MDB_object_type* object, std::uint16_t points_wanted, MDB_object_extra_type* extra,
                         MDB_section_state_type* precision, int is_polygon);

// A point of the map by its subdivision and index: clears the active type
// filter and fetches. 0, 3 (no such section, or the filter rejects it), 1.
int MDB_point_fetch(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* extra);
int MDB_point_fetch_filtered(MDB_work_area_tag_type* work_area, MDB_object_type* object,
                             MDB_object_extra_type* extra);
// 1 without a filter or when it includes the type and subtype.
int MDB_filter_accepts(const mpl::MapFilter_t* filter, std::uint16_t type, std::uint8_t subtype);

// ------------------------------------------------------------ routing data
//
// Roads kept only in the road network and routing node subfiles: the node
// index and blocks of the routing node subfile, links, nodes and the walk
// from node to node along a road (node blocks, links and nodes are read
// through the routing node record's files), and the road's points rebuilt
// from its nodes and the shape data the road network subfile keeps, read
// backward, just before the road's record. The walks are bounded: a road
// takes at most as many steps as its node section could hold nodes.

// A polyline as the polyline entry point hands it out.
struct MDB_line_type {
    // Bit 6 of the stored type.
    std::uint8_t direction = 0;
    // The road this polyline draws, or MDB_NO_LABEL.
    std::uint32_t road = MDB_NO_LABEL;
    MDB_object_type object;
};

// The walk along a road, cleared by MDB_route_open.
struct MDB_route_state_type {
    // MDB_NO_LABEL: no further node.
    std::uint32_t node_offset = MDB_NO_LABEL;
    // The link the next walk matches (MDB_NO_LABEL: match by road field).
    std::uint32_t link_number = MDB_NO_LABEL;
    // Bit 0: shape points follow the current node; bit 1: the next node
    // lies in the same block.
    std::uint8_t walk_flags = 0;
    MDB_nod_info_type* nod = nullptr;
    MDB_nod_block_type block;
    MDB_nod_link_type link;
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
    std::uint8_t flag_c = 0;
    // The last byte of the road's shape data in the road network subfile.
    std::uint32_t road_data_position = 0;
    MDB_nod_class_type class_entry;
    MDB_nod_node_type node;
    // The map's resolution t.
    std::uint32_t resolution = 0;
    // What the last walk found: the next node, its link and flags.
    std::uint8_t found = 0;
    std::uint32_t next_offset = 0;
    std::uint32_t next_link = 0;
    std::uint8_t next_flags = 0;
    // Steps left before the walk gives up on a road that never ends.
    std::uint32_t steps_left = 0;
};

// Entry i of node section 6 (with its range): 0, 1 beyond the section or
// with node section 5 empty, or a read failure.
int MDB_nod_index_read(MDB_nod_info_type* nod, std::uint32_t entry, MDB_nod_index_entry_type* out);
// The header of block entry i, through the caches.
int MDB_nod_block_get(MDB_nod_info_type* nod, std::uint32_t entry, MDB_nod_block_type* block);
// The header of the block whose range holds the node byte offset.
int MDB_nod_block_find(MDB_nod_info_type* nod, std::uint32_t offset, MDB_nod_block_type* block);
// The header of the block of a key: 1 when it does not lie in node section 5.
int MDB_nod_block_read(MDB_nod_info_type* nod, std::uint32_t key, MDB_nod_block_type* block);
// The class entry that covers link j of the block.
int MDB_nod_class_find(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t link,
                       MDB_nod_class_type* out);
// Link j of the block; with want_node its first node, with want_details its
// class code, flags and 2-byte value.
int MDB_nod_link_read(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t link,
                      MDB_nod_link_type* out, int want_node, int want_details);
// The node at a node offset (in units of 2^s2 bytes from node section 5),
// its copy rounded to the resolution t.
int MDB_nod_node_read(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t node_offset,
                      MDB_nod_node_type* node, std::uint32_t resolution);
// The n-th 3-byte entry of the block.
int MDB_nod_road_value(MDB_nod_info_type* nod, const MDB_nod_block_type* block, std::uint32_t n,
                       std::uint32_t* value);
// Walks the current node's link list to the link that continues the road.
int MDB_nod_links_walk(MDB_route_state_type* route);
int MDB_nod_links_walk_ext(MDB_route_state_type* route);
// Opens a road at a node index entry and link: *found 1 when it goes on
// beyond its first node.
int MDB_route_open(MDB_work_area_tag_type* work_area, std::uint32_t entry, std::uint32_t link,
                   MDB_route_state_type* route, int* found);
// The next node along the road: 3 when there is none.
int MDB_route_next(MDB_route_state_type* route);

// The road the work area's routing request names, into the polyline: its
// class, direction and road; with 2 or more points wanted (bits 0-14) its
// points at the work area's current level (search state). 0, 3 when the
// road has nothing at that level, or a failure.
int MDB_route_road_fetch(MDB_work_area_tag_type* work_area, MDB_line_type* line, std::uint16_t points_wanted);
int MDB_route_road_shape(MDB_work_area_tag_type* work_area, MDB_route_state_type* route, MDB_object_type* object,
                         std::uint16_t points_wanted);
// Appends the current node and up to node_count more (0xFFFF: to the end).
int MDB_route_points_nodes(std::uint16_t points_wanted, MDB_route_state_type* route, std::uint32_t node_count,
                           MDB_object_type* object, int last);
// Appends a part's nodes and the coded shape points between them from the
// record at the reader.
int MDB_route_points_huffman(std::uint16_t points_wanted, MDB_work_area_tag_type* work_area,
                             MDB_bit_buffer_type* reader, MDB_route_state_type* route, std::uint32_t node_count,
                             int next_has_record, MDB_object_type* object, int last);
// Decodes one record of a higher level.
int MDB_route_points_level(MDB_work_area_tag_type* work_area, MDB_bit_buffer_type* reader, MDB_object_type* object);
// The part table: up to 254 entries of width bits into entries, and the
// part count.
int MDB_route_part_table(MDB_bit_buffer_type* reader, std::uint16_t* entries, std::uint32_t* width,
                         std::uint32_t* count);
int MDB_route_skip_group(MDB_bit_buffer_type* reader);
int MDB_route_skip_record(MDB_bit_buffer_type* reader);

// ------------------------------------------------- polylines, polygons, roads
//
// The polyline and polygon entry points (a polyline may draw a road of the
// road network, or be an entry of the road-reference section that leads to
// a road kept only in the routing data), the road records of the road
// network subfile in their two layouts, a road's labels and the choice among
// them, and the walk over a road's address block to its continuation road.
// Chains of continuation roads and the road-reference blocks are walked a
// bounded number of steps: a chain that comes back answers 1.

// An index field that names the road-reference section.
inline constexpr std::uint16_t MDB_INDEX_ROADREF = 0x2000;
// An index field that is not yet known.
inline constexpr std::uint16_t MDB_INDEX_UNKNOWN = 0xFFFF;

// Polygon n (the object's index field) of the object's subdivision; the
// label is cut to 22 bits. Clears the active type filter first.
int MDB_polygon_fetch(MDB_work_area_tag_type* work_area, MDB_object_type* object, std::uint16_t points_wanted,
                      MDB_object_extra_type* extra);
int MDB_polygon_fetch_nofilter(MDB_object_extra_type* extra, MDB_work_area_tag_type* work_area,
                               MDB_object_type* object, std::uint16_t points_wanted);
// Polyline n: a standard one's label field becomes a label or (bit 23) a
// road reference, bit 6 of its type the direction flag.
int MDB_polyline_fetch(MDB_work_area_tag_type* work_area, MDB_line_type* line, std::uint16_t points_wanted,
                       MDB_object_extra_type* extra);
int MDB_polyline_fetch_section(MDB_object_extra_type* extra, MDB_work_area_tag_type* work_area, MDB_line_type* line,
                               std::uint16_t points_wanted);
// The road-reference section of the current subdivision: a block's head, the
// next entry, and entry n (from 1) made current.
int MDB_roadref_load_block(MDB_work_area_tag_type* work_area, std::uint32_t block);
int MDB_roadref_next_entry(MDB_work_area_tag_type* work_area);
int MDB_roadref_seek(MDB_work_area_tag_type* work_area, std::uint32_t entry);

// A road record of the road network subfile.
struct MDB_road_label_type {
    std::uint32_t label = MDB_NO_LABEL;
    std::uint32_t value = MDB_NO_LABEL;
};

struct MDB_road_type {
    // Set by the caller.
    std::uint32_t reference = MDB_NO_LABEL;
    MDB_road_label_type labels[4];
    std::uint32_t length = 0;
    // The kept flag bits (see the road read).
    std::uint8_t flag_prefix1 = 0;
    std::uint8_t flag3 = 0;
    std::uint8_t flag4 = 0;
    std::uint8_t flag5 = 0;
    std::uint8_t flag6 = 0;
    std::uint8_t top_level = 0;
    std::uint8_t acceptance = 0xF0;
    std::uint8_t start_at_end = 0;
    // 0xFFFF in the bit-stream layout.
    std::uint16_t polylines = 0;
    std::uint16_t start_index = 0;
    std::uint32_t references = 0;
    std::uint32_t references_end = 0;
    // North, east, south, west.
    std::int32_t box[4] = {};
    std::uint8_t direction[4] = {};
    std::uint8_t language[4] = {};
    std::uint8_t flag1 = 0;
    // The label detail block of the bit-stream layout.
    std::uint8_t detail_bits = 0;
    std::uint32_t detail_end = 0;
    std::uint32_t continuation = MDB_NO_LABEL;
    std::uint32_t block_positions[2] = {};
    std::uint8_t flag2 = 0;
    // The flags byte as stored (byte layout), used by the address walk.
    std::uint8_t flags = 0;
    // The record's position in the road network file.
    std::uint32_t position = 0;
};

// Reads the road record->reference names: 0, 1, or 3 (no reference, or one
// beyond the road data). With a polyline record and points wanted the box
// comes from the road's polylines, else it is the whole world (the bit-stream
// layout: the map's bounds).
int MDB_road_read(MDB_work_area_tag_type* work_area, MDB_road_type* road, std::uint8_t start_at_end,
                  MDB_line_type* line, std::uint16_t points_wanted);
// Chooses a road's label (following continuation roads when asked): the
// label, its index and the road that holds it.
int MDB_road_pick_label(MDB_work_area_tag_type* work_area, std::uint32_t* road, std::uint32_t* label,
                        std::uint32_t* index, int follow, int prefer_shield);
// Whether a road label counts as the road's name.
bool MDB_label_is_name(std::uint8_t acceptance, MDB_work_area_tag_type* work_area, const char* text,
                       std::uint32_t index);
// Appends a blank and the direction letter of the object's road label: 1
// when it did, else 0.
int MDB_label_add_direction(MDB_work_area_tag_type* work_area, const MDB_line_type* line, char* text,
                            std::uint32_t size, std::uint32_t code_page);
// The direction letter alone, for any code page that holds the ASCII letters
// (every one the maps use): the hooks' form of the call above.
int MDB_label_append_direction_letter(MDB_work_area_tag_type* work_area, const MDB_line_type* line, char* text,
                                      std::uint32_t size);

// What the walk over a road's address block passes; only the continuation
// road is used by the reader.
struct MDB_road_address_type {
    std::uint32_t continuation = MDB_NO_LABEL;
    std::uint16_t descriptor = 0;
    std::uint32_t postal_code = 0;
    std::uint32_t city = 0;
    std::uint32_t numbers_position = 0;
    std::uint32_t numbers_length = 0;
    std::uint8_t sides[2] = {1, 2};
    std::uint8_t items = 0;
    std::uint8_t value = 0;
    std::uint32_t size = 0;
};
int MDB_road_read_address(MDB_work_area_tag_type* work_area, const MDB_road_type* road,
                          MDB_road_address_type* address);

// Labels of a road: index 0-3 the index-th (or, with a wanted value other
// than MDB_NO_LABEL, the one whose second value equals it), index 4 all
// four. flags, when given, receives the display flags. 0 or 3.
int MDB_road_labels(MDB_work_area_tag_type* work_area, std::uint32_t road, std::uint32_t wanted, std::uint32_t index,
                    std::uint32_t* labels, std::uint32_t* flags);
int MDB_road_labels_routed(std::uint32_t road, std::uint32_t index, std::uint32_t* labels, std::uint32_t* flags,
                           MDB_work_area_tag_type* work_area);
// The road's first level-0 polyline as an index field and subdivision
// (index + (subdivision << 16)); MDB_NO_LABEL on any failure.
void MDB_road_first_polyline(MDB_work_area_tag_type* work_area, std::uint32_t road, std::uint32_t* reference);

struct MDB_road_index_entry_type {
    std::uint32_t kind = 0;
    std::uint32_t road = 0;
    std::uint32_t postal_code = MDB_NO_LABEL;
    std::uint32_t city = MDB_NO_LABEL;
};
// Entry n (from 0) of the road network's road index: 0, 1 beyond the count.
int MDB_road_index_entry(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_road_index_entry_type* out);

// A list of an object's labels in several languages.
struct MDB_label_lang_type {
    std::uint8_t language = 0xFF;
    std::uint8_t kind = 0xFF;
    std::uint32_t label = 0xFFFFFFFFu;
    std::uint8_t flag = 0xFF;
};
struct MDB_langlist_type {
    std::uint32_t position = 0;
    std::uint32_t end = 0;
    std::uint32_t own_label = 0;
    std::uint8_t own_language = 0;
    std::uint8_t pending = 0;
    std::uint8_t more = 0;
};
int MDB_langlist_open(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t label,
                      MDB_langlist_type* list);
int MDB_langlist_read(MDB_work_area_tag_type* work_area, MDB_langlist_type* list, MDB_label_lang_type* entries,
                      std::uint32_t max, std::uint32_t* count);
int MDB_label_in_language(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t label,
                          std::uint32_t* chosen, std::uint32_t* chosen_index);

// ------------------------------------------------------------ object labels

// Object kinds of MDB_get_object_label and the records they take.
enum : int {
    MDB_LABEL_POLYGON = 0,       // MDB_object_type
    MDB_LABEL_LBL9 = 1,          // MDB_lbl9_record_type
    MDB_LABEL_POLYLINE = 2,      // MDB_line_type
    MDB_LABEL_ROAD_ITEM = 3,     // MDB_road_item_type
    MDB_LABEL_POINT = 4,         // MDB_object_type
    MDB_LABEL_REFERENCE = 5,     // std::uint32_t label reference
    MDB_LABEL_POSTAL_CODE = 6,   // std::uint32_t postal code number (from 1)
    MDB_LABEL_NET_ENTRY = 7,     // MDB_net_entry_type
};

struct MDB_road_item_type {
    std::uint32_t road = MDB_NO_LABEL;
    std::uint32_t label = MDB_NO_LABEL;
    std::uint16_t type = 0;
    std::uint8_t subtype = 0;
};

struct MDB_net_entry_type {
    std::uint32_t entry = MDB_NO_LABEL;
    std::uint32_t road = MDB_NO_LABEL;
    std::uint32_t label = MDB_NO_LABEL;
};

// Options of the object label fetch beyond the label text's.
enum : std::uint32_t {
    MDB_OBJ_TYPE_NAME = 0x8,
    MDB_OBJ_PICK_ROAD_LABEL = 0x20,
    MDB_OBJ_LINE_TYPE_NAME = 0x40,
    MDB_OBJ_CONVERT = 0x800,
    MDB_OBJ_DIRECTION = 0x8000,
    MDB_OBJ_USER_LANGUAGE = 0x10000,
    MDB_OBJ_FOLD = 0x100000,
};

// The text of a map object into the buffer (narrow with MDB_LBL_NARROW, else
// UTF-16 units), cut to its size: 0 or the first failure. With no buffer
// only the object's label is resolved into its record.
int MDB_get_object_label(MDB_work_area_tag_type* work_area, void* object, int kind, void* buffer,
                         std::uint32_t size, std::uint32_t options);
// The label of postal code n (label section 8): 0 (n 0 gives label 0), 3
// beyond the count, or a read failure.
int MDB_lbl_postal_code_label(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* label);
// The road of road network entry n (net section 2).
int MDB_net2_read_road(MDB_work_area_tag_type* work_area, std::uint32_t entry, std::uint32_t* road);

// ------------------------------------------------------------- coded groups

struct MDB_coded_member_type {
    std::uint32_t entries = 0;
    std::uint32_t extra_position = 0;
    std::uint32_t unused = 0;
    std::uint32_t value_a = 0xFFFFFFFFu;
    std::uint32_t value_b = 0xFFFFFFFFu;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// Member n of the coded group record at the offset in label section 23: its
// postal code (from 1), group mark, position (two words) and, with a
// buffer, its name (the postal code's label and the member's code).
int MDB_lbl_decode_coded_group(MDB_work_area_tag_type* work_area, std::uint32_t record_offset,
                               std::uint16_t member, std::uint32_t* position, std::uint32_t* postal_code,
                               std::uint8_t* group_mark, void* buffer, std::uint32_t size, std::uint32_t flags,
                               MDB_coded_member_type* out_member);

// ---------------------------------------------------------- index item names

// The kinds of index items whose names MDB_mdr_get_item_name fetches.
enum : std::uint32_t {
    MDB_ITEM_POINT = 0,       // std::uint32_t section 11 record number
    MDB_ITEM_CITY = 1,        // MDB_mdr5_record_type
    MDB_ITEM_STREET = 2,      // MDB_street_record_type
    MDB_ITEM_POSTAL = 3,      // MDB_mdr6_record_type
    MDB_ITEM_REGION_NAME = 4, // MDB_mdr13_record_type
    MDB_ITEM_COUNTRY_NAME = 5,// MDB_mdr14_record_type
    MDB_ITEM_STRING = 6,      // std::uint32_t string offset
    MDB_ITEM_MAP_LABEL = 7,   // std::uint32_t[2]: map number, label offset
    MDB_ITEM_STREET_PART = 8, // MDB_street_record_type
    MDB_ITEM_REGION = 9,      // MDB_mdr28_record_type
    MDB_ITEM_COUNTRY = 10,    // MDB_mdr29_record_type
    MDB_ITEM_CODED = 16,      // MDB_coded_item_type
};

struct MDB_coded_item_type {
    std::uint32_t map = 0;
    std::uint32_t record_offset = 0;
    std::uint32_t member = 0;
    std::uint32_t string = MDB_NO_STRING;
};

int MDB_mdr_get_item_name(MDB_mdr_type* state, void* item, std::uint32_t kind, void* buffer, std::uint16_t size,
                          std::uint32_t flags);
int MDB_mdr_fetch_string(std::uint16_t size, std::uint32_t string, MDB_mdr_type* state, void* buffer,
                         std::uint32_t flags);
int MDB_mdr_fetch_packed_string(std::uint16_t size, std::uint32_t string, MDB_mdr_type* state, void* buffer);
int MDB_mdr_fetch_map_label(MDB_mdr_type* state, std::uint32_t* item, void* buffer, std::uint16_t size,
                            std::uint32_t flags);

// -------------------------------------------------------- place resolution

int MDB_mdr_country_name(std::uint32_t country, std::uint32_t map, MDB_mdr_type* state, std::uint32_t* out_country);
int MDB_mdr_region_name(std::uint32_t map, MDB_mdr_type* state, std::uint32_t region, std::uint32_t* out_region,
                        std::uint32_t* out_country);
int MDB_mdr_city_place(MDB_mdr_type* state, std::uint32_t map, std::uint32_t city, std::uint32_t* out_city,
                       std::uint32_t* out_region, std::uint32_t* out_country, int force);
// Clears the three outs; a place reference (city flag 0) or a section 5
// record number (city flag set) into name references: section 15 string
// offsets, or label offsets of the map when the index has no names.
int MDB_mdr_resolve_place(MDB_mdr_type* state, std::uint32_t map, std::uint32_t place, std::uint32_t* out_city,
                          std::uint32_t* out_region, std::uint32_t* out_country, int city_flag);
int MDB_mdr_search_map_in_range(MDB_mdr_type* state, std::uint32_t map, std::uint32_t first, std::uint32_t count,
                                std::uint32_t* out_value, std::uint32_t kind, std::uint8_t* out_mark,
                                std::uint32_t* out_record, std::uint32_t* out_matches);
int MDB_mdr28_map_range(MDB_mdr_type* state, std::uint32_t n, std::uint32_t* first, std::uint32_t* count);
// A map entry of the collections: map number, country number, label offset.
struct MDB_map_entry_type {
    std::uint32_t map = 0;
    std::uint32_t country = 0;
    std::uint32_t label = 0;
};
int MDB_find_map_range(std::uint32_t map, const MDB_map_entry_type* entries, std::uint32_t count,
                       std::uint32_t* first, std::uint32_t* last);
int MDB_mdr43_find_range(MDB_mdr_type* state, std::uint32_t key, std::uint32_t* first, std::uint32_t* last);
// The entries are a block of MDB_alloc the caller frees.
int MDB_mdr43_collect(MDB_mdr_type* state, std::uint32_t key, MDB_map_entry_type** entries, std::uint32_t* count);
int MDB_mdr29_collect(MDB_mdr_type* state, std::uint32_t n, MDB_map_entry_type** entries, std::uint32_t* count);
int MDB_compare_u32(const void* a, const void* b);
int MDB_lbl_resolve_place(MDB_work_area_tag_type* work_area, std::uint32_t place, std::uint32_t* out_country,
                          std::uint32_t* out_region);
int MDB_lbl_read_region(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* country,
                        std::uint32_t* label);
int MDB_lbl_read_country(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* label);

// The user record of MDB_label_pair_compare: a table of the map's label
// subfile (position, record size, count) whose entries name objects by a
// label reference in their first three bytes.
struct MDB_label_pair_search_type {
    MDB_work_area_tag_type* work_area = nullptr;
    std::uint32_t table_position = 0;
    std::uint32_t record_size = 0;
    const char* first = nullptr;
    const char* second = nullptr;
    std::int32_t index = 0;
    int error = 0;
};
int MDB_label_pair_compare(void* user, std::int32_t index);
