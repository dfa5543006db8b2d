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
    std::uint8_t* cache[2] = {};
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
    std::uint8_t cache_block[64] = {};
    std::uint8_t cache_byte1 = 0;
    std::uint32_t cache_keys[8] = {};
    std::uint8_t cache_byte2 = 0;
    std::uint8_t cache_table[160] = {};
    std::uint8_t cache_byte3 = 0;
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
