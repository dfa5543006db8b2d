// The summary of an open map: its levels, display values, scale, date,
// feature flags, elevation spacing and marine section, from the headers the
// open read, a second read of the tree header, the point-type overview
// tables, label section 14 and the marine subfile.

#include "MDB_Reads.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace mdb::detail;

namespace {

constexpr std::uint32_t kTreeHeaderRead = 207;
// The last field of a record is the three-byte value at offset 43, which ends at 46.
constexpr std::uint32_t kLbl14Record = 46;
constexpr std::uint32_t kMarineHeader = 37;

// The city point types, and the point types of the points of interest.
constexpr std::uint16_t kCityTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x114};
constexpr std::uint16_t kPoiTypes[] = {0x2A,  0x2B,  0x2C,  0x2D,  0x2E,  0x2F,  0x30,  0x10B, 0x10C, 0x10D,
                                       0x10E, 0x10F, 0x110, 0x111, 0x135, 0x136, 0x137};

// One point-type overview table.
struct Overview_t {
    std::uint32_t position = 0;
    std::uint32_t record_size = 0;
    std::uint32_t count = 0;
    // A record's first byte becomes a point type by this mask and then the offset. The first table
    // gives types up to 0x7F; the third adds 256, so byte 0x14 there means type 0x114.
    std::uint32_t mask = 0;
    std::uint32_t offset = 0;
    // Whether records carry a fourth byte, which Walk passes to AddExtra. Each table has its own
    // flag bit for it.
    bool extra = false;
};

Overview_t FirstOverview(const MDB_tre_info_type& tre) {
    return Overview_t{tre.overview.position, tre.overview.record_size, tre.overview.count, 0x7F, 0,
                      (tre.section124_flags & 0x100) != 0};
}

Overview_t ThirdOverview(const MDB_tre_info_type& tre) {
    // Three tables lie one behind the other with a common record size, so the third starts after
    // the records of the first two. With position 1000, counts 10 and 20 and record size 4 it
    // starts at 1120. A start beyond 32 bits yields position 0 and count 0, which Exists treats as
    // no table.
    const std::uint64_t skipped = std::uint64_t(tre.tables_count[0]) + tre.tables_count[1];
    const std::uint64_t position = tre.tables_position + skipped * tre.tables_record_size;
    return Overview_t{position > 0xFFFFFFFFu ? 0u : static_cast<std::uint32_t>(position), tre.tables_record_size,
                      position > 0xFFFFFFFFu ? 0u : tre.tables_count[2], 0xFF, 256, (tre.section124_flags & 0x200) != 0};
}

bool Exists(const Overview_t& table) { return table.position != 0 && table.count != 0; }

// The caller's output arrays with their capacities. Both walks share one collection, so the third
// table's types are appended to those of the first.
struct Collection_t {
    std::uint16_t* types;
    std::uint32_t capacity;
    std::uint32_t* count;
    std::uint32_t* masks;
    MDB_point_type_extra_type* extra;
    std::uint32_t extra_capacity;
    std::uint32_t* extra_count;
};

// Keeps one entry for each pair of value and type and merges the subtype bits into it. A full list
// is reported as MDB_INCOMPLETE only when a new pair needs room.
int AddExtra(Collection_t& c, std::uint8_t value, std::uint16_t type, std::uint32_t bit) {
    for (std::uint32_t i = 0; i < *c.extra_count; ++i) {
        if (c.extra[i].value == value && c.extra[i].type == type) {
            c.extra[i].subtypes |= bit;
            return MDB_OK;
        }
    }
    if (*c.extra_count >= c.extra_capacity) {
        return MDB_INCOMPLETE;
    }
    c.extra[(*c.extra_count)++] = MDB_point_type_extra_type{value, type, bit};
    return MDB_OK;
}

int Walk(MDB_work_area_tag_type* work_area, const Overview_t& table, Collection_t& c) {
    std::uint8_t buffer[64];
    MDB_byte_cursor_type cursor;
    int rc = MDB_cursor_open(&cursor, work_area->tre.file, table.position, buffer, sizeof buffer);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint16_t width = table.extra ? 4 : 3;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        // Checked before the record is looked at, so a full list with records left ends in
        // MDB_INCOMPLETE even if those would have been filtered out or merged.
        // MDB_map_has_point_types therefore accepts that result too.
        if (*c.count >= c.capacity) {
            return MDB_INCOMPLETE;
        }
        std::uint32_t position = 0;
        if (!Position(table.position, i, table.record_size, &position)) {
            return MDB_FAIL;
        }
        std::uint8_t r[4] = {};
        rc = MDB_cursor_seek(&cursor, position);
        if (rc == MDB_OK) rc = MDB_cursor_read(&cursor, r, width);
        if (rc != MDB_OK) {
            return rc;
        }
        const auto type = static_cast<std::uint16_t>((r[0] & table.mask) + table.offset);
        const std::uint8_t subtype = r[2];
        // A record counts only if its second byte reaches the search level and the first search
        // filter accepts its type and subtype, so the result depends on the search state at the
        // time of the call.
        if (r[1] < work_area->search.level || MDB_filter_accepts(&work_area->search.filters[0], type, subtype) == 0) {
            continue;
        }
        // Only the last listed type is compared, so neighbouring records of one type share an
        // entry, while a type that returns after another one is listed again.
        if (*c.count == 0 || c.types[*c.count - 1] != type) {
            c.types[*c.count] = type;
            c.masks[*c.count] = 0;
            ++*c.count;
        }
        // One mask bit stands for each subtype: subtype 5 sets 0x20. Only the low five bits select
        // it, which keeps the shift below 32.
        const std::uint32_t bit = 1u << (subtype & 31);
        c.masks[*c.count - 1] |= bit;
        // The fourth byte is stored plus one, with 0 for no value: a byte of 3 gives the value 2.
        if (table.extra && r[3] != 0) {
            rc = AddExtra(c, static_cast<std::uint8_t>(r[3] - 1), type, bit);
            if (rc != MDB_OK) {
                return rc;
            }
        }
    }
    return MDB_OK;
}

bool HasTypes(MDB_work_area_tag_type* work_area, const std::uint16_t* types, std::uint32_t count) {
    return MDB_map_has_point_types(work_area, types, count);
}

// The date of creation in the summary's form.
std::uint16_t DateOf(std::uint32_t year, std::uint32_t month) {
    // The month takes the low four bits and the years since 1900 the rest, so February 2001 is 101
    // * 16 + 2 = 1618. Later dates compare greater, which MapDate relies on. Years before 1900
    // count as 1900, so the subtraction can't wrap.
    return static_cast<std::uint16_t>((std::max<std::uint32_t>(year, 1900) - 1900) * 16 + month);
}

std::uint8_t ScaleOf(std::uint32_t value) {
    // A logarithmic scale: 1 gives 255, 1000 gives 255 - 60 = 195, and the largest 32-bit value
    // gives 62, so the result fits a byte. The value must not be 0, which the caller checks.
    const float scale = 255.0f - 20.0f * std::log10(static_cast<float>(value));
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(std::floor(scale)));
}

// Maps made on one day in 2001 carry wrong values in their flags word.
bool NeedsFixup(const std::uint8_t* h) {
    return MDB_get_u16(h + 14) == 2001 && h[16] == 2 && h[17] == 2 && MDB_get_u32(h + 116) != 2125566 &&
           MDB_get_u16(h + 69) == 11;
}

std::uint32_t Features(MDB_work_area_tag_type* work_area, const std::uint8_t* h, std::uint32_t hl) {
    const MDB_lbl_info_type& lbl = work_area->lbl;
    const MDB_net_info_type& net = work_area->net;
    std::uint32_t f = 0;
    // The label section settles this when it has records and its bit 31 was clear. Otherwise the
    // overview tables are searched for city types, and a hit sets only the weaker of the two bits.
    if (lbl.sections[4].count > 0 && lbl.section4_bit31_clear) {
        f |= MDB_FEATURE_CITIES | MDB_FEATURE_CITY_POINTS;
    } else if (HasTypes(work_area, kCityTypes, std::size(kCityTypes))) {
        f |= MDB_FEATURE_CITY_POINTS;
    }
    if (net.section1.size != 0 || net.section4.size != 0) f |= MDB_FEATURE_ROADS;
    if (net.section3.count != 0) f |= MDB_FEATURE_ROAD_RECORDS;
    if (net.section2.size != 0) f |= MDB_FEATURE_ROAD_SECTION2;
    if (lbl.sections[5].count > 0) {
        f |= MDB_FEATURE_POINTS | MDB_FEATURE_POI;
    } else if (HasTypes(work_area, kPoiTypes, std::size(kPoiTypes))) {
        f |= MDB_FEATURE_POI;
    }
    if (lbl.sections[9].count > 0) f |= 0x100;
    if (lbl.sections[8].count > 0) f |= 0x200;
    if (hl >= 67) {
        const std::uint32_t flags = MDB_get_u32(h + 63);
        // Pairs of a bit number in the header's flags word and the feature bit it sets: bit 4 sets
        // 0x8000, for example.
        static const std::uint32_t kBits[][2] = {{0, 0x20}, {1, 0x40}, {2, 0x1000}, {3, 0x2000}, {4, 0x8000}, {6, 0x400000}};
        for (const auto& bit : kBits) {
            if ((flags >> bit[0]) & 1) f |= bit[1];
        }
        if ((flags & 0x03FC0000u) != 0) f |= MDB_FEATURE_MARKED;
    }
    if (NeedsFixup(h)) f |= MDB_FEATURE_MARKED;
    if (hl >= 71 && (MDB_get_u32(h + 67) & 1) != 0) f |= 0x80;
    if ((lbl.sort_version & 0x8000) != 0 && lbl.encoding != MDB_ENC_6BIT && lbl.encoding != MDB_ENC_7BIT) f |= 0x800;
    if (mpl::MdbFileIsOpen(work_area->nod.file)) f |= MDB_FEATURE_ROUTING;
    if ((work_area->tre.flags & (1u << 28)) != 0) f |= 0x200000;
    return f;
}

int ReadEntries(MDB_work_area_tag_type* work_area, const std::uint8_t* h, std::uint32_t entry_count,
                std::uint32_t* entries) {
    const std::uint32_t position = MDB_get_u32(h + 49);
    const std::uint32_t size = MDB_get_u32(h + 53);
    const std::uint32_t recordSize = MDB_get_u16(h + 57);
    // Never more entries than the caller asked for or the table holds; a zero record size means
    // none. The entries beyond that are left as the caller had them.
    const std::uint32_t n = std::min(entry_count, recordSize == 0 ? 0u : size / recordSize);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t at = 0;
        std::uint8_t b[3] = {};
        if (!Position(position, i, recordSize, &at)) {
            return MDB_FAIL;
        }
        const int rc = MDB_read_at(work_area->tre.file, at, b, sizeof b);
        if (rc != MDB_OK) {
            return rc;
        }
        entries[i] = MDB_get_u24(b);
    }
    return MDB_OK;
}

// The listed levels run from 0 up to the highest level that has
// subdivisions and whose bit of the level mask is clear.
void Levels(MDB_work_area_tag_type* work_area, MDB_map_info_type* info) {
    const MDB_tre_info_type& tre = work_area->tre;
    // Starts at the largest 24-bit value so that any smaller spacing replaces it. Without
    // elevation data it starts at 0, below which no spacing is taken.
    std::uint32_t spacing = mpl::MdbFileIsOpen(work_area->dem.file) ? 0xFFFFFFu : 0u;
    int highest = -1;
    for (int level = 0; level < MDB_LEVEL_COUNT; ++level) {
        if (tre.first_subdivision[level] != 0 && ((tre.level_mask >> level) & 1) == 0) {
            highest = level;
        }
    }
    // Levels below the highest one are listed even when they fail the test themselves. If no level
    // passed, highest is still -1 and the list stays empty.
    for (int level = 0; level <= highest; ++level) {
        info->level_resolutions[info->level_count++] = tre.working_resolution[level];
        const MDB_dem_zoom_type& zoom = work_area->dem.zoom[0][level];
        if (zoom.columns != 0 && static_cast<std::uint32_t>(zoom.latitude_spacing) < spacing) {
            spacing = static_cast<std::uint32_t>(zoom.latitude_spacing);
        }
    }
    info->elevation_marine = spacing & 0xFFFFFFu;
}

std::uint16_t MapDate(MDB_work_area_tag_type* work_area, const std::uint8_t* h, std::uint16_t kind) {
    // For kind 18 the date comes from the first record of label section 14, as the later of its
    // first two dates; if that record can't be read the date is 0. Other kinds use the year and
    // month of the tree header.
    if (kind != 18) {
        return DateOf(MDB_get_u16(h + 14), h[16]);
    }
    MDB_lbl14_record_type record;
    if (MDB_lbl14_read_record(work_area, 1, &record) != MDB_OK) {
        return 0;
    }
    return std::max(DateOf(record.dates[0].year, record.dates[0].month),
                    DateOf(record.dates[1].year, record.dates[1].month));
}

}  // namespace

int MDB_collect_point_types(MDB_work_area_tag_type* work_area, std::uint16_t* types, std::uint32_t capacity,
                            std::uint32_t* count, std::uint32_t* subtype_masks, MDB_point_type_extra_type* extra,
                            std::uint32_t extra_capacity, std::uint32_t* extra_count) {
    *count = 0;
    *extra_count = 0;
    Collection_t c{types, capacity, count, subtype_masks, extra, extra_capacity, extra_count};
    const Overview_t first = FirstOverview(work_area->tre);
    if (Exists(first)) {
        const int rc = Walk(work_area, first, c);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    const Overview_t third = ThirdOverview(work_area->tre);
    if (Exists(third)) {
        const int rc = Walk(work_area, third, c);
        // A walk of the third table that ends in MDB_NONE does not spoil what the first one
        // collected.
        return rc == MDB_NONE ? MDB_OK : rc;
    }
    return MDB_OK;
}

bool MDB_map_has_point_types(MDB_work_area_tag_type* work_area, const std::uint16_t* types, std::uint32_t count) {
    if (!Exists(FirstOverview(work_area->tre)) && !Exists(ThirdOverview(work_area->tre))) {
        return false;
    }
    mpl::MapFilter_t& filter = work_area->search.filters[0];
    // The search filter is borrowed for the question and put back before the result is judged.
    // Room for one type is enough, since any accepted record answers it.
    const mpl::MapFilter_t kept = filter;
    MDB_fill_map_filter(&filter, types, nullptr, count);
    std::uint16_t found = 0;
    std::uint32_t mask = 0;
    std::uint32_t n = 0;
    MDB_point_type_extra_type extra;
    std::uint32_t extraCount = 0;
    const int rc = MDB_collect_point_types(work_area, &found, 1, &n, &mask, &extra, 1, &extraCount);
    filter = kept;
    return (rc == MDB_OK || rc == MDB_INCOMPLETE) && n > 0;
}

int MDB_lbl14_read_record(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_lbl14_record_type* record) {
    const MDB_lbl_section_type& section = work_area->lbl.sections[14];
    // Records are numbered from 1. The count is computed here because the label header keeps only
    // the size for this section.
    if (n == 0 || section.record_size == 0 || n > section.size / section.record_size) {
        return MDB_NONE;
    }
    std::uint32_t position = 0;
    if (!Position(section.position, n - 1, section.record_size, &position)) {
        return MDB_FAIL;
    }
    std::uint8_t b[kLbl14Record] = {};
    // Records shorter than 46 bytes leave zeros in the buffer for the fields they lack, and longer
    // ones are read only as far as the known fields.
    const int rc = ReadWithin(work_area->lbl.file, FileSize(work_area->lbl.file), position, b,
                              std::min<std::uint32_t>(section.record_size, kLbl14Record));
    if (rc != MDB_OK) {
        return rc;
    }
    record->value = b[0] & 3;
    const std::uint32_t code = (b[0] >> 2) & 3;
    // Codes 0, 1 and 2 become 0, 2 and 4. Code 3 leaves the record's field as it was.
    if (code != 3) {
        record->code = static_cast<std::uint8_t>(2 * code);
    }
    record->label = MDB_get_u24(b + 1) & 0x3FFFFFu;
    record->label2 = MDB_get_u24(b + 4) & 0x3FFFFFu;
    for (int i = 0; i < 6; ++i) {
        // A 24-bit coordinate is moved to the top of 32 bits, the same units as the map's bounds.
        // The shift is done unsigned so that negative values are well defined.
        record->coordinates[i] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(MDB_get_s24(b + 7 + 3 * i)) << 8);
    }
    record->value25 = MDB_get_u32(b + 25);
    record->value29 = MDB_get_u24(b + 29) & 0x3FFFFFu;
    record->value32 = MDB_get_u24(b + 32) & 0x3FFFFFu;
    for (int i = 0; i < 3; ++i) {
        // The low 12 bits are the year and the high four the month: 0x27D1 is year 2001, month 2.
        const std::uint32_t word = MDB_get_u16(b + 35 + 2 * i);
        record->dates[i] = MDB_lbl14_date_type{static_cast<std::uint16_t>(word & 0xFFF),
                                               static_cast<std::uint8_t>(word >> 12), 1};
    }
    record->byte41 = static_cast<std::uint8_t>(b[41] + (section.flags & 1));
    record->byte42 = b[42];
    record->value43 = MDB_get_u24(b + 43);
    return MDB_OK;
}

int MDB_read_map_info(MDB_work_area_tag_type* work_area, MDB_map_info_type* info, std::uint32_t entry_count,
                      std::uint32_t* entries) {
    *info = MDB_map_info_type();
    const MDB_tre_info_type& tre = work_area->tre;
    std::uint8_t h[kTreeHeaderRead] = {};
    const int read = ReadUpTo(tre.file, FileSize(tre.file), tre.package_position, h, sizeof h);
    // A header that could not be read counts as length 0. This turns off the fields guarded by the
    // length, while features from the label, road and routing data are still found.
    const std::uint32_t hl = read == MDB_OK ? MDB_get_u16(h) : 0;
    info->features = Features(work_area, h, hl);
    if (hl >= 67) {
        const std::uint32_t flags = MDB_get_u32(h + 63);
        // Five bits from bit 8 on, with bit 1 as a sixth on top: flags 0x0502 give 5 + 32 = 37.
        info->display_a = static_cast<std::uint8_t>(((flags >> 8) & 0x1F) + ((flags & 2) != 0 ? 32 : 0));
    }
    if (hl >= 71) {
        info->display_b = h[68];
        info->map_kind = h[69];
    }
    if (hl >= 124 && MDB_get_u32(h + 120) > 0) {
        info->scale = ScaleOf(MDB_get_u32(h + 120));
    }

    int rc = read;
    if (read == MDB_OK) {
        info->map_number = work_area->map_number;
        info->north = work_area->bounds[0];
        info->east = work_area->bounds[1];
        info->south = work_area->bounds[2];
        info->west = work_area->bounds[3];
        if (hl >= 63 && entries != nullptr) {
            rc = ReadEntries(work_area, h, entry_count, entries);
        }
    }
    // Assigns the whole elevation word, so it has to run before the marine bit is added. A failed
    // entry read does not stop this or the steps after it; only the returned code shows it.
    Levels(work_area, info);

    MDB_mar_type marine;
    // The marine subfile is opened only to see whether the map has one, and its result does not
    // affect the returned code.
    if (MDB_mar_open(&marine, work_area->map_name, work_area->image, work_area->map_number) == MDB_OK) {
        info->elevation_marine |= MDB_INFO_MARINE;
    }
    MDB_mar_close(&marine);
    // Needs the map kind taken from the header above, which selects where the date comes from.
    info->map_date = read == MDB_OK ? MapDate(work_area, h, info->map_kind) : 0;
    return rc;
}

int MDB_mar_open(MDB_mar_type* marine, const char* map_name, mpl::MapImageRef_t image, std::uint32_t map_number) {
    // Closes whatever the record still holds before it is overwritten, so the file handle is not
    // lost.
    MDB_mar_close(marine);
    *marine = MDB_mar_type();
    if (image.database.IsNull() || !mpl::MdbIsPackaged(map_name, image)) {
        return MDB_NONE;
    }
    std::uint32_t package = 0;
    int rc = MDB_open_subfile(&marine->file, map_name, ".MAR", image, &package);
    if (rc != MDB_OK) {
        // A failure that left the package position at 0 is reported as no marine data; other
        // failures are passed on.
        return rc == MDB_FAIL && package == 0 ? MDB_NONE : rc;
    }
    std::uint8_t h[kMarineHeader] = {};
    rc = ReadWithin(marine->file, FileSize(marine->file), package, h, sizeof h);
    if (rc != MDB_OK) {
        MDB_mar_close(marine);
        return rc;
    }
    MDB_common_header_type header;
    MDB_decode_common_header(h, sizeof h, &header);
    if (MDB_check_common_header(&header, "VORLIX MAR", false) != MDB_OK) {
        MDB_mar_close(marine);
        return MDB_FAIL;
    }
    marine->map_number = map_number;
    marine->table_position = MDB_get_u32(h + 21);
    marine->record_size = MDB_get_u32(h + 25);
    marine->table_size = MDB_get_u32(h + 29);
    marine->record_count = marine->record_size == 0 ? 0 : marine->table_size / marine->record_size;
    // The first record is read at once and kept. If that fails the file is closed, while a table
    // without records still opens with MDB_OK.
    if (marine->record_count != 0) {
        rc = MDB_mar_read_record(marine, &marine->first, 0);
        if (rc != MDB_OK) {
            MDB_mar_close(marine);
        }
    }
    return rc;
}

int MDB_mar_close(MDB_mar_type* marine) { return mpl::MdbFileClose(&marine->file); }
