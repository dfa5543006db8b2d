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

// ------------------------------------------------------------- work area

// Caches and arrays below are blocks of MDB_alloc, owned by the work area
// until the map is closed; the close frees them and clears the fields.
struct MDB_cache_block_type {
    std::uint8_t* block = nullptr;
    std::uint8_t count = 0;
};

struct MDB_tre_info_type {
    fil::FilePtr_t file;
    std::uint32_t package_position = 0;
};

struct MDB_rgn_info_type {
    fil::FilePtr_t file;
    // The code table blobs 0 to 3, each with its loading byte.
    MDB_cache_block_type table_cache[4];
    std::uint32_t cache_fields[2] = {};
    std::uint32_t package_position = 0;
};

struct MDB_lbl_info_type {
    fil::FilePtr_t file;
    std::uint8_t* cache[2] = {};
    std::uint32_t package_position = 0;
};

// The road network and routing node subfiles are each open twice, for two
// independent read positions.
struct MDB_net_info_type {
    fil::FilePtr_t file;
    fil::FilePtr_t file2;
    std::uint8_t* cache = nullptr;
    std::uint32_t package_position = 0;
};

struct MDB_nod_info_type {
    fil::FilePtr_t file;
    fil::FilePtr_t file2;
    std::uint32_t cache_word = 0;
    std::uint32_t package_position = 0;
};

// The sort subfile and its collation state.
struct MDB_srt_info_type {
    fil::FilePtr_t file;
};

struct MDB_dem_info_type {
    fil::FilePtr_t file;
    std::uint32_t package_position = 0;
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
