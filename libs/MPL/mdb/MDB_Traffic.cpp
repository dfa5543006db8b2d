// The traffic subfile: its header and map table into a traffic handle, and
// its country records with the table counts worked out from the offsets.
//
// The counts are differences of stored offsets, and whoever walks the
// tables trusts them: offsets out of order would give counts near 2^32, so
// a record whose offsets decrease or leave the location section is refused.

#include "MDB_Reads.h"

#include <cstring>

namespace {

using mdb::detail::BytesFor;
using mdb::detail::FileSize;
using mdb::detail::Le;
using mdb::detail::Position;

// The widest field a bit read gives.
constexpr std::uint32_t kWidestField = 32;

// The header values the handle keeps, from the zero-filled header bytes.
void CopyHeader(const std::uint8_t* h, MDB_trf_type* trf) {
    trf->country_box_width = h[21];
    trf->link_id_width = h[22];
    trf->location_offset = MDB_get_u32(h + 23);
    trf->location_size = MDB_get_u32(h + 27);
    trf->label_offset = MDB_get_u32(h + 31);
    trf->label_size = MDB_get_u32(h + 35);
    trf->header_word_39 = MDB_get_u16(h + 39);
    trf->info_offset = MDB_get_u32(h + 41);
    trf->info_size = MDB_get_u32(h + 45);
    trf->country_table_offset = MDB_get_u32(h + 49);
    trf->country_record_size = MDB_get_u16(h + 53);
    // The header stores a byte size, so the count comes from a division that drops a partial last
    // record: 130 bytes of 40-byte records give 3. A record size of 0 skips the division and
    // leaves the cleared handle's count.
    if (trf->country_record_size != 0) {
        trf->country_count = static_cast<std::uint16_t>(MDB_get_u32(h + 55) / trf->country_record_size);
    }
    trf->map_table_offset = MDB_get_u32(h + 59);
    trf->map_record_size = MDB_get_u16(h + 63);
    if (trf->map_record_size != 0) {
        trf->map_count = static_cast<std::uint16_t>(MDB_get_u32(h + 65) / trf->map_record_size);
    }
    trf->header_flags = MDB_get_u32(h + 69);
}

// Widths every reader of the subfile reads fields by, and a map record
// that holds its map id.
bool UsableHeader(const std::uint8_t* h) {
    // A map record size of 0 means no map table and passes. A box width above 32 would make the
    // shift in ReadKeyAndBox negative.
    const std::uint16_t mapRecordSize = MDB_get_u16(h + 63);
    return h[21] <= kWidestField && h[22] <= kWidestField && (mapRecordSize == 0 || mapRecordSize >= 4);
}

// Loads the map table into a block that the handle keeps; the next MDB_trf_open on the handle
// frees it.
int CopyMapTable(MDB_trf_type* trf) {
    // Two 16-bit factors give at most 65535 * 65535, which still fits in 32 bits.
    const std::uint32_t size = std::uint32_t(trf->map_record_size) * trf->map_count;
    std::uint32_t end = 0;
    // The table must end inside the file before memory is asked for, so a false size in the header
    // can't demand a block larger than the file.
    if (!Position(trf->map_table_offset, 1, size, &end) || end > FileSize(trf->file)) {
        return MDB_FAIL;
    }
    // A table of no maps still gets its (empty) block.
    if (MDB_alloc(size == 0 ? 1 : size, &trf->map_table) == nullptr) {
        return MDB_FAIL;
    }
    if (size == 0) {
        return MDB_OK;
    }
    // The table is marked as in use just while the read fills it, and the mark is cleared whether
    // or not the read succeeds.
    trf->map_table_in_use = trf->map_table;
    const int rc = MDB_read_at(trf->file, trf->map_table_offset, trf->map_table, size);
    trf->map_table_in_use = nullptr;
    return rc;
}

// Goes on reading at a file position, with nothing buffered.
bool MoveTo(MDB_bit_buffer_type* bits, std::uint32_t position) {
    // The position must be set and the window emptied before the refill, which loads from that
    // position. A null cursor afterwards means there is no data there.
    bits->position = position;
    bits->bit_count = 0;
    bits->word = 0;
    if (bits->refill == nullptr) {
        bits->cursor = nullptr;
    } else {
        bits->refill(bits);
    }
    return bits->cursor != nullptr;
}

int ReadTrafficBits(MDB_bit_buffer_type* bits, std::uint32_t n, std::uint32_t* value) {
    *value = 0;
    return n == 0 ? MDB_OK : MDB_bitbuf_read_bits(bits, value, n);
}

int ReadKeyAndBox(MDB_bit_buffer_type* bits, std::uint8_t boxWidth, MDB_trf_country_type* country) {
    std::uint8_t key[3] = {};
    if (boxWidth > kWidestField || MDB_bitbuf_read_bytes(bits, key, sizeof key) != MDB_OK) {
        return MDB_FAIL;
    }
    // The low byte is the extended code, then come 6 bits of table, 4 of code and 5 of coordinate
    // width less one. The word 0x3C4105 gives extended code 5, table 1, code 1 and width 15 + 1 =
    // 16.
    const std::uint32_t word = MDB_get_u24(key);
    country->extended_code = static_cast<std::uint8_t>(word & 0xFF);
    country->table = static_cast<std::uint8_t>((word >> 8) & 0x3F);
    country->code = static_cast<std::uint8_t>((word >> 14) & 0xF);
    country->coordinate_width = static_cast<std::uint8_t>(((word >> 18) & 0x1F) + 1);
    for (std::uint32_t& value : country->box) {
        if (ReadTrafficBits(bits, boxWidth, &value) != MDB_OK) {
            return MDB_FAIL;
        }
        // Moves the value to the top of 32 bits, so 0x123456 read with width 24 becomes
        // 0x12345600. Width 0 is split off because a shift by 32 is undefined.
        value = boxWidth == 0 ? 0 : value << (32 - boxWidth);
    }
    // Drops the rest of a partly read byte, since the fields after the box start on a byte. Four
    // values of 17 bits take 68 bits, so 4 bits are dropped and the box fills 9 bytes, as
    // AreaTableEnd reckons.
    bits->bit_count &= ~7u;
    return MDB_OK;
}

// The fields lie one after another with no positions of their own, so the order of reads is the
// record's layout. Offsets are as wide as the location size requires, info bases as wide as the
// info size requires.
int ReadTablesAndBases(const MDB_trf_type* trf, MDB_bit_buffer_type* bits, MDB_trf_country_type* country) {
    const std::uint32_t n = trf->location_size;
    int rc = MDB_trf_read_offset_and_size(n, &country->point_record_size, bits, &country->point_table_offset);
    if (rc == MDB_OK) rc = MDB_trf_read_offset_and_size(n, &country->road_record_size, bits, &country->road_table_offset);
    if (rc == MDB_OK) rc = MDB_trf_read_offset_and_size(n, &country->area_record_size, bits, &country->area_table_offset);
    if (rc == MDB_OK) rc = MDB_bitbuf_read_bytes(bits, &country->info_offset_widths, 1);
    if (rc == MDB_OK) rc = MDB_trf_read_sized(bits, trf->info_size, &country->point_info_base);
    if (rc == MDB_OK) rc = MDB_trf_read_sized(bits, trf->info_size, &country->road_info_base);
    if (rc == MDB_OK) rc = MDB_trf_read_sized(bits, trf->info_size, &country->area_info_base);
    return rc == MDB_OK ? MDB_OK : MDB_FAIL;
}

// The subtraction is unsigned, so the caller must have checked that from is not beyond to. From
// 100 to 160 with 12-byte records gives 5.
std::uint32_t CountOf(std::uint32_t from, std::uint32_t to, std::uint16_t recordSize) {
    return recordSize == 0 ? 0 : (to - from) / recordSize;
}

// Where the next country's table offsets end, which is where this country's
// area table ends: the next record's point table offset, or the end of the
// location section after the last country.
int AreaTableEnd(const MDB_trf_type* trf, MDB_bit_buffer_type* bits, const MDB_trf_country_type* country,
                 std::uint32_t* end) {
    *end = trf->location_size;
    if (std::uint32_t(country->index) + 1 >= trf->country_count) {
        return MDB_OK;
    }
    const std::uint32_t boxBytes = (4 * std::uint32_t(trf->country_box_width) + 7) / 8;
    std::uint32_t record = 0;
    std::uint32_t target = 0;
    // Steps over the next record's 3 key bytes and its box. With the table at 1000, 40-byte
    // records, index 2 and box width 24, the record is at 1120 and the offset at 1120 + 3 + 12 =
    // 1135. This moves the buffer, so the current country must be fully read first.
    if (!Position(trf->country_table_offset, std::uint32_t(country->index) + 1, trf->country_record_size, &record) ||
        !Position(record, 1, 3 + boxBytes, &target) || !MoveTo(bits, target)) {
        return MDB_FAIL;
    }
    std::uint16_t ignored = 0;
    return MDB_trf_read_offset_and_size(trf->location_size, &ignored, bits, end);
}

}  // namespace

int MDB_trf_read_sized(MDB_bit_buffer_type* bits, std::uint32_t n, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    const std::uint32_t width = BytesFor(n);
    const int rc = MDB_bitbuf_read_bytes(bits, bytes, width);
    *value = Le(bytes, width);
    return rc == MDB_OK ? MDB_OK : MDB_FAIL;
}

// Reads an offset whose width follows n, then a two-byte record size. If the offset can't be read,
// size is left as it was.
int MDB_trf_read_offset_and_size(std::uint32_t n, std::uint16_t* size, MDB_bit_buffer_type* bits,
                                 std::uint32_t* offset) {
    if (MDB_trf_read_sized(bits, n, offset) != MDB_OK) {
        return MDB_FAIL;
    }
    std::uint8_t bytes[2] = {};
    const int rc = MDB_bitbuf_read_bytes(bits, bytes, sizeof bytes);
    *size = MDB_get_u16(bytes);
    return rc == MDB_OK ? MDB_OK : MDB_FAIL;
}

int MDB_trf_open(MDB_trf_type* trf, const char* name, mpl::MapImageRef_t image) {
    // Clearing the handle would lose an open file, so it is closed first.
    if (mpl::MdbFileIsOpen(trf->file)) {
        mpl::MdbFileClose(&trf->file);
    }
    // A copy left by an earlier open would be lost to the clearing.
    MDB_free(trf->map_table);
    *trf = MDB_trf_type();

    if (name == nullptr || mpl::MdbOpenPlainFile(image, &trf->file, name) != MDB_OK) {
        return MDB_FAIL;
    }
    std::uint16_t length = 0;
    if (mdb::detail::ReadU16(trf->file, 0, &length) != MDB_OK) {
        return MDB_FAIL;
    }
    // A header shorter than the array leaves zeros behind it, and a longer one is cut. A length of
    // 59, for instance, gives a map record size of 0 and so no map table.
    std::uint8_t header[MDB_TRF_HEADER_SIZE] = {};
    const std::uint32_t taken = length < MDB_TRF_HEADER_SIZE ? length : MDB_TRF_HEADER_SIZE;
    if (taken != 0 && MDB_read_at(trf->file, 0, header, taken) != MDB_OK) {
        return MDB_FAIL;
    }
    if (std::memcmp(header + 2, "VORLIX TRF", 10) != 0 || MDB_get_u16(header + 12) != 1 || !UsableHeader(header)) {
        return MDB_FAIL;
    }
    CopyHeader(header, trf);
    return trf->map_record_size == 0 ? MDB_OK : CopyMapTable(trf);
}

// The caller sets country->index; the rest is filled in here. An index past the table gives
// MDB_NONE, a damaged record MDB_FAIL.
int MDB_trf_get_country(const MDB_trf_type* trf, MDB_trf_country_type* country) {
    if (country->index >= trf->country_count) {
        return MDB_NONE;
    }
    std::uint32_t position = 0;
    if (!Position(trf->country_table_offset, country->index, trf->country_record_size, &position)) {
        return MDB_FAIL;
    }
    MDB_bit_buffer_type bits;
    if (MDB_bitbuf_open(trf->file, position, 0, &bits) != MDB_OK ||
        ReadKeyAndBox(&bits, trf->country_box_width, country) != MDB_OK ||
        ReadTablesAndBases(trf, &bits, country) != MDB_OK) {
        return MDB_FAIL;
    }

    // Without area records the count is 0 whatever the end is, so the next country's record isn't
    // read.
    std::uint32_t areaEnd = trf->location_size;
    if (country->area_record_size != 0 && AreaTableEnd(trf, &bits, country, &areaEnd) != MDB_OK) {
        return MDB_FAIL;
    }
    // The absolute end isn't used further: computing it shows that the section's offset plus size
    // fits in 32 bits, so the additions below can't wrap.
    std::uint32_t absoluteEnd = 0;
    if (country->point_table_offset > country->road_table_offset ||
        country->road_table_offset > country->area_table_offset || country->area_table_offset > areaEnd ||
        areaEnd > trf->location_size || !Position(trf->location_offset, 1, trf->location_size, &absoluteEnd)) {
        return MDB_FAIL;
    }
    // Counts come before the offsets turn into file positions, because areaEnd is relative to the
    // section. Offsets 0, 120 and 200 with end 260 and record sizes 12, 8 and 10 give 10 points,
    // 10 roads and 6 areas.
    country->point_count = CountOf(country->point_table_offset, country->road_table_offset, country->point_record_size);
    country->road_count = CountOf(country->road_table_offset, country->area_table_offset, country->road_record_size);
    country->area_count = CountOf(country->area_table_offset, areaEnd, country->area_record_size);
    country->point_table_offset += trf->location_offset;
    country->road_table_offset += trf->location_offset;
    country->area_table_offset += trf->location_offset;
    return MDB_OK;
}
