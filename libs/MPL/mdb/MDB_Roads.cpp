// Road records of the road network subfile in their byte and bit-stream
// layouts, a road's labels and the choice among them, the direction suffix,
// the walk over the road's address block to its continuation road, the road
// index and the label-language lists.

#include "MDB_ObjectReads.h"

#include <cstring>

using namespace mdb::detail;

namespace {

// Continuation roads followed before a chain counts as one that comes back.
constexpr std::uint32_t kMaxContinuations = 64;

// Indexed by the 4-bit direction code of a label. Codes 1 to 12 fall into three groups of four: N,
// S, E, W in the first, and N, S, E, O in the other two. Code 0 has no text, and codes 13 to 15
// lie past the end, so a caller must check the range before indexing.
const char* const kDirectionSuffix[13] = {nullptr, "N", "S", "E", "W", "N", "S", "E", "O", "N", "S", "E", "O"};

// Beginnings that mark a label as a designation and not a name. MDB_label_is_name compares text
// with them only under code page 1252. The spaces at the end belong to the match.
const char* const kDesignations[] = {"BIA-", "BLM-",        "CO HWY ",     "CO RD ", "CR-", "FOREST RTE ",
                                     "INDIAN RTE ", "NF-", "SH ", "SR-", "TH "};

std::uint32_t NetSize(const MDB_work_area_tag_type* work_area) { return FileSize(work_area->net.file); }

// The bytes needed for a count: 1 below 256, 2 below 65536, else 3.
std::uint32_t CountBytes(std::uint32_t count) { return count < 0x100 ? 1 : count < 0x10000 ? 2 : 3; }

// The bit length of a value (0 for 0).
std::uint32_t BitLength(std::uint32_t value) {
    std::uint32_t n = 0;
    while (value != 0) {
        ++n;
        value >>= 1;
    }
    return n;
}

// The order north, east, south, west is shared by the box arrays here. North and south are a
// quarter turn (0x40000000) from zero, while east and west are the ends of the signed 32-bit
// range.
void WorldBox(std::int32_t* box) {
    box[0] = 0x40000000;
    box[1] = 0x7FFFFFFF;
    box[2] = static_cast<std::int32_t>(0xC0000000u);
    box[3] = static_cast<std::int32_t>(0x80000000u);
}

// g must be a power of two, because g - 1 serves as the mask of the bits to clear. Negative values
// go down too: with g = 256, 0x1234 gives 0x1200 and -1 gives -256. The value comes in as 64 bits
// so that a caller can add or subtract g without signed overflow, and it is then cut to 32 bits.
std::int32_t RoundDown(std::int64_t value, std::uint64_t g) {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(v & ~static_cast<std::uint32_t>(g - 1));
}

// The road's record position in the byte layout: 3 beyond the road data.
int RecordPosition(const MDB_net_info_type& net, std::uint32_t road, std::uint32_t* position, std::uint32_t* left) {
    const std::uint32_t shift = net.section1_byte;
    // A shift of 32 or more is not usable on a 32-bit reference, so only road 0, at offset 0, can
    // be found then. Otherwise the reference is scaled: with shift 1, reference 0x100 lies 0x200
    // bytes into the section.
    if (shift > 31 && road != 0) {
        return MDB_NONE;
    }
    const std::uint64_t offset = shift > 31 ? 0 : std::uint64_t(road) << shift;
    if (offset >= net.section1.size) {
        return MDB_NONE;
    }
    if (!Position(net.section1.position, 1, offset, position)) {
        return MDB_FAIL;
    }
    *left = static_cast<std::uint32_t>(net.section1.size - offset);
    return MDB_OK;
}

// Decodes a road whose record starts with its labels, with optional bytes stored backward in front
// of it. Forward come labels, flags, length, the polyline counts per level and then the 3-byte
// polyline references. The box is worked out only if the caller passes a line and wants points;
// otherwise the box set by MDB_road_read stays.
int ReadByteLayout(MDB_work_area_tag_type* work_area, MDB_road_type* road, MDB_line_type* line,
                   std::uint16_t points_wanted) {
    const MDB_net_info_type& net = work_area->net;
    std::uint32_t position = 0;
    std::uint32_t left = 0;
    int rc = RecordPosition(net, road->reference, &position, &left);
    if (rc != MDB_OK) {
        return rc;
    }
    road->position = position;
    const std::uint32_t file_size = NetSize(work_area);
    // 46 bytes cover four labels with second values (24), flags and length (4) and 18 bytes of
    // level counts, which is nine counts in the two-byte form. Near the section's end fewer bytes
    // are asked for, so the parsing below checks against n and not against 46.
    std::uint8_t b[46] = {};
    const std::uint32_t n = left < sizeof b ? left : static_cast<std::uint32_t>(sizeof b);
    std::uint32_t got = 0;
    rc = ReadUpTo(net.file, file_size, position, b, n, &got);
    if (rc != MDB_OK || got < n) {
        return MDB_FAIL;
    }
    std::uint32_t p = 0;
    std::uint32_t count = 0;
    // Bits 0 to 21 of an entry are the label, bit 22 says that a second 3-byte value follows and
    // bit 23 marks the last entry. So 0x800123 is label 0x123, alone or last. After four entries
    // the loop stops even without the mark, and the next byte is taken as the flags.
    for (; count < 4;) {
        if (p + 3 > n) return MDB_FAIL;
        const std::uint32_t entry = MDB_get_u24(b + p);
        p += 3;
        road->labels[count].label = entry & 0x3FFFFF;
        if ((entry & 0x400000u) != 0) {
            if (p + 3 > n) return MDB_FAIL;
            road->labels[count].value = MDB_get_u24(b + p) & 0x3FFFFF;
            p += 3;
        }
        ++count;
        if ((entry & 0x800000u) != 0) break;
    }
    if (p + 4 > n) return MDB_FAIL;
    const std::uint8_t f = b[p++];
    road->flags = f;
    road->flag1 = (f >> 1) & 1;
    // These two flag bits count only if the subfile header enables them; otherwise they read as 0
    // whatever the record holds.
    road->flag3 = (net.value55 & 2) != 0 ? (f >> 3) & 1 : 0;
    road->flag4 = net.road_shift != 0 ? (f >> 4) & 1 : 0;
    road->flag5 = (f >> 5) & 1;
    road->flag6 = (f >> 6) & 1;

    // The prefix bytes, backward from the record's first byte.
    std::uint32_t back = position;
    // Each call steps one byte further back, so the reads below must keep their order: acceptance,
    // the byte q, the direction codes, then the language block. Leaving one out would shift those
    // after it. A step before the file's first byte fails.
    auto prior = [&](std::uint8_t* value) -> int {
        if (back == 0) return MDB_FAIL;
        --back;
        return ReadWithin(net.file, file_size, back, value, 1);
    };
    // Here a clear bit means the byte is present. When it is set, acceptance keeps its default and
    // q, if present, is the byte right before the record.
    if ((f & 4) == 0) {
        rc = prior(&road->acceptance);
        if (rc != MDB_OK) return rc;
    }
    if ((f & 0x80) != 0) {
        std::uint8_t q = 0;
        rc = prior(&q);
        if (rc != MDB_OK) return rc;
        road->flag_prefix1 = (q >> 1) & 1;
        if ((q & 1) != 0) {
            std::uint8_t codes = 0;
            rc = prior(&codes);
            if (rc != MDB_OK) return rc;
            // With three or four labels, the codes take two bytes. Going backward, the byte for
            // slots 2 and 3 is met first and the one for slots 0 and 1 second, low nibble for the
            // lower slot.
            if (count >= 3) {
                road->direction[2] = codes & 0xF;
                road->direction[3] = codes >> 4;
                rc = prior(&codes);
                if (rc != MDB_OK) return rc;
            }
            road->direction[0] = codes & 0xF;
            road->direction[1] = codes >> 4;
        }
        // The language width is 0, 2, 4 or 6 bits per label. Three labels at 4 bits need 12 bits,
        // so 2 bytes; the largest case, four labels at 6 bits, just fills the 3-byte block.
        const std::uint32_t w = ((q >> 2) & 3) * 2;
        if (w > 0) {
            const std::uint32_t bytes = (count * w + 7) / 8;
            if (back < bytes) return MDB_FAIL;
            // The block is stepped over as a whole and then read forward, so its bytes combine in
            // little-endian order and slot 0 has the lowest bits.
            back -= bytes;
            std::uint8_t block[3] = {};
            rc = ReadWithin(net.file, file_size, back, block, bytes);
            if (rc != MDB_OK) return rc;
            const std::uint32_t all = Le(block, bytes);
            for (std::uint32_t t = 0; t < count; ++t) {
                road->language[t] = static_cast<std::uint8_t>((all >> (t * w)) & ((1u << w) - 1));
            }
        }
    }

    // The 24-bit length is scaled by 256; the largest value, 0xFFFFFF00, still fits in 32 bits.
    road->length = MDB_get_u24(b + p) * 256u;
    p += 3;
    const MDB_tre_info_type& tre = work_area->tre;
    const std::uint32_t level = work_area->search.level;
    // For a level outside the table, the ordinal 0xFF is beyond what the loop can reach within the
    // buffer. Then no count becomes the current one, sum_below equals total, and the road ends up
    // with no polylines and an empty reference range.
    const std::uint32_t ordinal = level < MDB_LEVEL_COUNT ? net.level_ordinal[level] : 0xFF;
    const bool wide = (f & 1) != 0;
    std::uint32_t sum_below = 0;
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    std::uint32_t first = 0;
    std::uint32_t top = tre.lowest_level;
    // One count per level, starting at the lowest, with the top bit of a count marking the last.
    // Counts 0x03, 0x82 in the one-byte form with ordinal 1 give sum_below 3, current 2 and total
    // 5.
    for (std::uint32_t i = 0;; ++i) {
        if (p + (wide ? 2 : 1) > n) return MDB_FAIL;
        std::uint32_t c = wide ? MDB_get_u16(b + p) : b[p];
        p += wide ? 2 : 1;
        const bool last = (c & (wide ? 0x8000u : 0x80u)) != 0;
        c &= wide ? 0x7FFFu : 0x7Fu;
        if (i == 0) {
            first = c;
        } else {
            // Never above the map's highest level.
            if (top < tre.highest_level) ++top;
            while (top < tre.highest_level && tre.working_resolution[top] == 0) ++top;
        }
        if (i < ordinal) sum_below += c;
        if (i == ordinal) current = c;
        total += c;
        if (last) break;
    }
    road->top_level = static_cast<std::uint8_t>(top);
    road->polylines = static_cast<std::uint16_t>(current);
    // A road read from its end begins at the last polyline of the current level; the test for a
    // zero count keeps the subtraction from wrapping.
    road->start_index = static_cast<std::uint16_t>(road->start_at_end != 0 && current > 0 ? current - 1 : 0);
    // The references follow the last count directly, 3 bytes each, grouped by level. With counts 3
    // and 2 and ordinal 1, the road's own references start 9 bytes in and the whole list ends at
    // 15. MDB_road_read_address starts from references_end. The sum is done in 64 bits so that an
    // overflow is seen before narrowing.
    const std::uint64_t refs = std::uint64_t(position) + p;
    if (refs + 3ull * total > 0xFFFFFFFFull) return MDB_FAIL;
    road->references = static_cast<std::uint32_t>(refs + 3ull * sum_below);
    road->references_end = static_cast<std::uint32_t>(refs + 3ull * total);

    // Only the low 15 bits of points_wanted are tested here, but the value is passed on to the
    // fetch with its top bit intact. By this point the rest of the record is filled in, so callers
    // without a line get a full record with a world box.
    if (line == nullptr || (points_wanted & 0x7FFF) == 0 || first == 0) {
        return MDB_OK;
    }
    // The box through the road's level-0 polylines.
    auto fetch = [&](std::uint32_t at, std::uint16_t wanted) -> int {
        // A reference is the polyline's index in one byte, followed by a 16-bit subdivision
        // number.
        std::uint8_t r[3] = {};
        int result = ReadWithin(net.file, file_size, at, r, 3);
        if (result != MDB_OK) return result;
        // The points are freed before the object is reset, because the reset overwrites the handle
        // to them. Points taken from an earlier fetch must therefore be copied first.
        MDB_points_free(&line->object.points);
        line->object = MDB_object_type();
        line->object.index = r[0];
        line->object.subdivision = MDB_get_u16(r + 1);
        return MDB_polyline_fetch(work_area, line, wanted, nullptr);
    };
    // If there are several polylines, the first is needed only for its starting point, so one
    // point is enough. A single polyline is fetched in full and its own box is used.
    rc = fetch(static_cast<std::uint32_t>(refs), first == 1 ? points_wanted : 1);
    if (rc != MDB_OK || line->object.points.count == 0) {
        return rc == MDB_OK ? MDB_FAIL : rc;
    }
    std::int32_t box[4] = {line->object.north, line->object.east, line->object.south, line->object.west};
    if (first > 1) {
        // Copied by value, since the next fetch frees the points it comes from. The polylines in
        // between are not read: the box is derived from the road's first point, last point and
        // length.
        const MDB_point_type start = line->object.points.points[0];
        rc = fetch(static_cast<std::uint32_t>(refs + 3ull * (first - 1)), points_wanted);
        if (rc != MDB_OK || line->object.points.count == 0) {
            return rc == MDB_OK ? MDB_FAIL : rc;
        }
        const MDB_point_type end = line->object.points.points[line->object.points.count - 1];
        MDB_ellipse_box(&start, &end, static_cast<std::int32_t>(road->length), box);
    }
    const std::uint32_t bits = level < MDB_LEVEL_COUNT ? tre.working_resolution[level] : 24;
    // g is the coordinate step at the level's resolution: 24 bits give 256 units. Each side is
    // then moved outward onto a multiple of g. With g = 256, a north of 0x1234 becomes 0x1300 and
    // a south of 0x1234 becomes 0x1100, so the box stays clear of the road after rounding.
    const std::uint64_t g = bits == 0 || bits > 32 ? 1 : std::uint64_t(1) << (32 - bits);
    road->box[0] = RoundDown(std::int64_t(box[0]) + std::int64_t(g), g);
    road->box[1] = RoundDown(std::int64_t(box[1]) + std::int64_t(g), g);
    road->box[2] = RoundDown(std::int64_t(box[2]) - std::int64_t(g), g);
    road->box[3] = RoundDown(std::int64_t(box[3]) - std::int64_t(g), g);
    return MDB_OK;
}

// Decodes the layout used when section 4 has data. It reads forward through optional parts
// announced by the flags byte f and a second byte g. There is no polyline count and no reference
// list, so polylines is set to 0xFFFF and the box is the map's bounds. A reference beyond the
// section is a failure here, not MDB_NONE as in the byte layout.
int ReadBitLayout(MDB_work_area_tag_type* work_area, MDB_road_type* road) {
    const MDB_net_info_type& net = work_area->net;
    road->polylines = 0xFFFF;
    road->continuation = MDB_NO_LABEL;
    road->flag6 = 1;
    std::memcpy(road->box, work_area->bounds, sizeof road->box);
    const std::uint32_t shift = net.section4_byte;
    if (shift > 31 && road->reference != 0) return MDB_FAIL;
    const std::uint64_t offset = shift > 31 ? 0 : std::uint64_t(road->reference) << shift;
    if (offset >= net.section4.size) return MDB_FAIL;
    std::uint32_t position = 0;
    if (!Position(net.section4.position, 1, offset, &position)) return MDB_FAIL;
    road->position = position;
    const std::uint64_t end64 = std::uint64_t(net.section4.position) + net.section4.size;
    const std::uint32_t file_size = NetSize(work_area);
    // Reads stop at the end of the section or of the file, whichever comes first.
    const std::uint32_t end = static_cast<std::uint32_t>(end64 < file_size ? end64 : file_size);
    std::uint32_t h = position;
    auto bytes = [&](void* out, std::uint32_t count) -> int {
        // h is compared with end first, since end - h would wrap to a huge unsigned number if h
        // had passed it.
        if (h > end || count > end - h) return MDB_FAIL;
        const int result = MDB_read_at(net.file, h, out, count);
        h += count;
        return result;
    };
    auto skip_block = [&](std::uint32_t* kept) -> int {
        *kept = h;
        // The position kept is that of the length field, not of the content, so a later reader has
        // to decode the length again. h is left behind the block for the next part.
        std::uint32_t length = 0;
        int result = ReadVarintWithin(net.file, end, &h, &length);
        if (result != MDB_OK) return result;
        if (length > end - h) return MDB_FAIL;
        h += length;
        return MDB_OK;
    };
    std::uint8_t f = 0;
    int rc = bytes(&f, 1);
    if (rc != MDB_OK) return rc;
    road->flags = f;
    road->flag_prefix1 = (f >> 3) & 1;
    road->flag4 = (f >> 1) & 1;
    road->flag5 = (f >> 4) & 1;
    road->flag2 = (f >> 2) & 1;
    std::uint32_t count = 0;
    if ((f & 1) != 0) {
        bool accepted = false;
        while (count < 4) {
            std::uint8_t e[3] = {};
            rc = bytes(e, 3);
            if (rc != MDB_OK) return rc;
            const std::uint32_t entry = MDB_get_u24(e);
            road->labels[count].label = entry & 0x3FFFFF;
            // The first entry with bit 22 clear ends the run of possible names. If it is the
            // second entry, acceptance becomes 0xF2, and MDB_label_is_name then rejects slot 1 and
            // those after it. If it is the very first entry, acceptance keeps its default.
            if (!accepted && (entry & 0x400000u) == 0) {
                accepted = true;
                if (count >= 1) road->acceptance = static_cast<std::uint8_t>(0xF0 | (count + 1));
            }
            ++count;
            if ((entry & 0x800000u) != 0) break;
        }
    } else {
        // Without labels the record still counts as having one slot, holding label 0, because the
        // sizes of the direction and language parts below depend on count. Label 0 ends the walk
        // in MDB_road_pick_label.
        road->labels[0].label = 0;
        count = 1;
    }
    if ((f & 2) != 0) {
        // In this layout references_end holds the position of this block, not the end of a list of
        // polyline references.
        rc = skip_block(&road->references_end);
        if (rc != MDB_OK) return rc;
    }
    if ((f & 0x20) != 0) {
        std::uint8_t g = 0;
        rc = bytes(&g, 1);
        if (rc != MDB_OK) return rc;
        if ((g & 1) != 0) {
            std::uint8_t codes[2] = {};
            // Four bits per label, rounded up to whole bytes: one or two labels take 1 byte, three
            // or four take 2. codes starts as zeros, so the combined value is valid in both cases.
            rc = bytes(codes, (4 * count + 7) / 8);
            if (rc != MDB_OK) return rc;
            const std::uint32_t all = Le(codes, 2);
            for (std::uint32_t t = 0; t < count; ++t) road->direction[t] = (all >> (4 * t)) & 0xF;
        }
        // Bits 1 and 2 stay in place when masked, so the result is already the width of 2, 4 or 6
        // bits. Four labels at 6 bits fill the 3 bytes exactly.
        const std::uint32_t w = g & 6;
        if (w != 0) {
            std::uint8_t codes[3] = {};
            rc = bytes(codes, (w * count + 7) / 8);
            if (rc != MDB_OK) return rc;
            const std::uint32_t all = Le(codes, 3);
            for (std::uint32_t t = 0; t < count; ++t) {
                road->language[t] = static_cast<std::uint8_t>((all >> (w * t)) & ((1u << w) - 1));
            }
        }
        if ((g & 8) != 0) {
            std::uint8_t c[3] = {};
            rc = bytes(c, 3);
            if (rc != MDB_OK) return rc;
            road->continuation = MDB_get_u24(c);
            // The same bit announces a continuation to MDB_road_read_address in the byte layout.
            road->acceptance |= 0x08;
        }
        if ((g & 0x10) != 0) {
            rc = skip_block(&road->block_positions[0]);
            if (rc != MDB_OK) return rc;
        }
        if ((g & 0x20) != 0) {
            rc = skip_block(&road->block_positions[1]);
            if (rc != MDB_OK) return rc;
        }
        road->detail_bits = static_cast<std::uint8_t>(g >> 6);
        road->detail_end = h;
    }
    return MDB_OK;
}

// Returns size if no terminator is found, so the result never points past the buffer.
std::uint32_t TextLength(const char* text, std::uint32_t size) {
    std::uint32_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

}  // namespace

// Reads the road named by road->reference, which the caller must set first; the other fields are
// overwritten. The layout depends on whether section 4 has data. line and points_wanted matter
// only to the byte layout. MDB_NONE means no road, either because the reference is MDB_NO_LABEL or
// because it lies beyond the road data.
int MDB_road_read(MDB_work_area_tag_type* work_area, MDB_road_type* road, std::uint8_t start_at_end,
                  MDB_line_type* line, std::uint16_t points_wanted) {
    // Saved before the reset below, which would otherwise wipe out the one input field.
    const std::uint32_t reference = road->reference;
    *road = MDB_road_type();
    road->reference = reference;
    road->top_level = work_area->tre.lowest_level;
    road->start_at_end = start_at_end;
    WorldBox(road->box);
    if (reference == MDB_NO_LABEL) {
        return MDB_NONE;
    }
    if (work_area->net.section4.size > 0) {
        return ReadBitLayout(work_area, road);
    }
    const int rc = ReadByteLayout(work_area, road, line, points_wanted);
    if (rc != MDB_OK) {
        WorldBox(road->box);
    }
    return rc;
}

// Tells whether the label in slot index reads as a road name, as opposed to a shield or a
// designation such as "SR-12". The low nibble of acceptance can rule out slots before the text is
// looked at.
bool MDB_label_is_name(std::uint8_t acceptance, MDB_work_area_tag_type* work_area, const char* text,
                       std::uint32_t index) {
    const std::uint32_t k = acceptance & 0xF;
    // Value 6 rules out all slots; 1 to 4 rule out the slots from k - 1 on. With k = 2 only slot 0
    // can be a name, with k = 1 none can.
    if (k == 6 || (k >= 1 && k <= 4 && index >= k - 1)) {
        return false;
    }
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    const std::uint8_t first = static_cast<std::uint8_t>(text[0]);
    const std::uint16_t code_page = work_area->lbl.code_page;
    // A leading byte of 1 to 6 is a shield code, not text. Code 1, and code 4 when k is not 0, can
    // still be a name if the characters after it are all alphanumeric; a space or hyphen rules it
    // out.
    if (first == 1 || (first == 4 && k != 0)) {
        for (const char* c = text + 1; *c != '\0'; ++c) {
            if (!mpl::MdbIsAlphaNumeric(static_cast<std::uint8_t>(*c), code_page)) {
                return false;
            }
        }
        return true;
    }
    if (first >= 2 && first <= 6) {
        return false;
    }
    if (code_page != 1252) {
        return true;
    }
    for (const char* designation : kDesignations) {
        // The comparison is limited to the designation's own number of elements, so it tests the
        // beginning of the label and not the whole of it.
        const std::uint32_t elements = MDB_text_element_count(&work_area->srt, designation, nullptr);
        if (MDB_compare_text(&work_area->srt, text, designation, elements, 0) == 0) {
            return false;
        }
    }
    return true;
}

// Walks the block behind the polyline references of a road that MDB_road_read has filled from the
// byte layout. The parts have no directory, so each one present must be read or skipped to reach
// the next, and the continuation comes last. A wrong width in one part would misread those after
// it.
int MDB_road_read_address(MDB_work_area_tag_type* work_area, const MDB_road_type* road,
                          MDB_road_address_type* address) {
    *address = MDB_road_address_type();
    const MDB_net_info_type& net = work_area->net;
    const std::uint64_t end64 = std::uint64_t(net.section1.position) + net.section1.size;
    const std::uint32_t file_size = NetSize(work_area);
    const std::uint32_t end = static_cast<std::uint32_t>(end64 < file_size ? end64 : file_size);
    std::uint32_t h = road->references_end;
    const std::uint32_t start = h;
    // Every step stays inside the road data.
    auto read = [&](void* out, std::uint32_t count) -> int {
        if (h > end || count > end - h) return MDB_FAIL;
        const int result = MDB_read_at(net.file, h, out, count);
        h += count;
        return result;
    };
    auto skip = [&](std::uint32_t count) -> int {
        if (h > end || count > end - h) return MDB_FAIL;
        h += count;
        return MDB_OK;
    };
    auto length_block = [&](std::uint32_t width, std::uint32_t* at, std::uint32_t* length) -> int {
        std::uint8_t l[2] = {};
        int result = read(l, width);
        if (result != MDB_OK) return result;
        *length = Le(l, width);
        *at = h;
        return skip(*length);
    };
    auto varnum_block = [&]() -> int {
        std::uint32_t length = 0;
        int result = ReadVarintWithin(net.file, end, &h, &length);
        if (result != MDB_OK) return result;
        return skip(length);
    };
    // Direct postal code and city indexes are stored in as few bytes as the table's record count
    // needs: 300 records take 2 bytes.
    const std::uint32_t z = CountBytes(work_area->lbl.sections[8].count);
    const std::uint32_t c = CountBytes(work_area->lbl.sections[4].count);
    const std::uint8_t f = road->flags;
    const std::uint8_t p = road->acceptance;
    address->value = p >> 4;
    if ((f & 0x20) != 0) {
        address->sides[0] = 2;
        address->sides[1] = 1;
    }
    int rc = MDB_OK;
    if ((f & 0x10) != 0) {
        std::uint8_t w[2] = {};
        rc = read(w, 2);
        if (rc != MDB_OK) return rc;
        address->descriptor = MDB_get_u16(w);
        // Three 2-bit forms: postal code, city and house numbers. Forms 0 and 1 are a block with a
        // length of 1 or 2 bytes. For the first two parts, form 2 is a value stored directly; form
        // 3 takes no bytes.
        const std::uint32_t forms[3] = {(address->descriptor >> 10) & 3u, (address->descriptor >> 12) & 3u,
                                        (address->descriptor >> 14) & 3u};
        const std::uint32_t widths[2] = {z, c};
        std::uint32_t* values[2] = {&address->postal_code, &address->city};
        for (int part = 0; part < 2; ++part) {
            std::uint32_t at = 0;
            if (forms[part] <= 1) {
                rc = length_block(forms[part] + 1, &at, values[part]);
            } else if (forms[part] == 2) {
                std::uint8_t v[3] = {};
                rc = read(v, widths[part]);
                *values[part] = Le(v, widths[part]);
            }
            if (rc != MDB_OK) return rc;
        }
        if (forms[2] <= 1) {
            rc = length_block(forms[2] + 1, &address->numbers_position, &address->numbers_length);
            if (rc != MDB_OK) return rc;
        }
    }
    std::uint8_t g = 0;
    if ((f & 0x40) != 0) {
        rc = read(&g, 1);
        if (rc != MDB_OK) return rc;
        // The low two bits of g announce 2, 3 or 4 bytes that are passed over; 0 means there are
        // none.
        if ((g & 3) != 0) {
            rc = skip((g & 3u) + 1);
            if (rc != MDB_OK) return rc;
        }
        address->items = (g >> 5) & 3;
        // A direct item shares its first byte with three low flag bits, so its width is that of
        // the count times 8. With 100 cities, 800 needs 2 bytes, and one remains after x has been
        // read.
        const std::uint32_t city_width = CountBytes(work_area->lbl.sections[4].count << 3);
        for (std::uint32_t i = 0; i < address->items; ++i) {
            std::uint8_t x = 0;
            rc = read(&x, 1);
            if (rc != MDB_OK) return rc;
            // Bit 2 marks an item with content of its own, whose length is in x. 0x34 means 3 + 1
            // = 4 bytes. If bit 3 is set too, another byte extends the length: 0x2C followed by 2
            // gives 1 + 16 + 1 = 18 bytes.
            if ((x & 4) != 0) {
                std::uint32_t length = (x >> 4) + 1u;
                if ((x & 8) != 0) {
                    std::uint8_t more = 0;
                    rc = read(&more, 1);
                    if (rc != MDB_OK) return rc;
                    length = (x >> 5) + 8u * more + 1;
                }
                rc = skip(length);
            } else {
                rc = skip(city_width - 1);
            }
            if (rc != MDB_OK) return rc;
        }
    }
    if ((g & 0x80) != 0) {
        rc = varnum_block();
        if (rc != MDB_OK) return rc;
    }
    if (address->value == 0 && (f & 0x10) != 0) {
        rc = varnum_block();
        if (rc != MDB_OK) return rc;
    }
    if ((p & 8) != 0) {
        std::uint8_t next[3] = {};
        rc = read(next, 3);
        if (rc != MDB_OK) return rc;
        address->continuation = MDB_get_u24(next);
    }
    address->size = h - start;
    return MDB_OK;
}

// Chooses a label in this order: a name in the set language, the first name in another language,
// the first other label in the set language, the first label of all. *road is changed to the road
// that holds the choice, which may be a continuation. On a failure further along the chain, the
// outputs may already hold an earlier choice.
int MDB_road_pick_label(MDB_work_area_tag_type* work_area, std::uint32_t* road, std::uint32_t* label,
                        std::uint32_t* index, int follow, int prefer_shield) {
    *label = MDB_NO_LABEL;
    *index = 0;
    MDB_road_type record;
    record.reference = *road;
    int rc = MDB_road_read(work_area, &record, 0, nullptr, 0);
    if (rc != MDB_OK) {
        return rc;
    }
    *label = record.labels[0].label;
    const std::uint8_t language = mpl::MdbGetLanguage();
    bool chosen = false;
    bool chosen_name = false;
    bool chosen_language = false;
    // The road whose labels are being looked at; choose copies it to the caller so that label,
    // index and road belong together.
    std::uint32_t holder = *road;
    std::uint32_t followed = 0;
    auto choose = [&](std::uint32_t i) {
        *label = record.labels[i].label;
        *index = i;
        *road = holder;
        chosen = true;
    };
    // i is the slot within the current record and starts again with each continuation; seen runs
    // on over the whole chain, so only the very first label has seen equal to 0.
    for (std::uint32_t i = 0, seen = 0;; ++i, ++seen) {
        if (i == 4) {
            if (follow == 0) break;
            std::uint32_t next = MDB_NO_LABEL;
            // The two layouts keep the continuation in different places: the bit layout has it in
            // the record already, while the byte layout needs the address block walked.
            if (work_area->nod.section5.size != 0) {
                next = record.continuation;
            } else {
                MDB_road_address_type address;
                rc = MDB_road_read_address(work_area, &record, &address);
                if (rc != MDB_OK) return rc;
                next = address.continuation;
            }
            if (next == MDB_NO_LABEL) break;
            // A chain that comes back to a road it passed never ends.
            if (++followed > kMaxContinuations) return MDB_FAIL;
            record = MDB_road_type();
            record.reference = next;
            rc = MDB_road_read(work_area, &record, 0, nullptr, 0);
            if (rc != MDB_OK) return rc;
            holder = next;
            i = 0;
        }
        const std::uint32_t current = record.labels[i].label;
        // An unused slot ends the whole walk, not just this record. A continuation is therefore
        // looked for only after four used slots.
        if (current == MDB_NO_LABEL || current == 0) break;
        // Only the first 11 characters are needed, to test for a shield code or a designation. A
        // label that cannot be read counts as empty text: it is not a name, but it can still be
        // chosen as a fallback.
        char text[12] = {};
        if (MDB_lbl_read_text(work_area, current, text, sizeof text, 0x800400) != MDB_OK) {
            text[0] = '\0';
        }
        text[11] = '\0';
        // With language 0 each label counts as matching, so the first name ends the search.
        const bool in_language = language == 0 || language == record.language[i];
        const std::uint8_t first = static_cast<std::uint8_t>(text[0]);
        if (seen == 0 && prefer_shield != 0 && first >= 1 && first <= 6) {
            choose(i);
            break;
        }
        if (MDB_label_is_name(record.acceptance, work_area, text, i)) {
            // A name replaces a fallback chosen earlier, even one in the set language. Among
            // names, a later one wins only if it matches the language, and that also ends the
            // walk.
            if (!chosen_name || in_language || !chosen) {
                choose(i);
                chosen_name = true;
                chosen_language = in_language;
            }
            if (in_language) break;
        } else if (in_language) {
            // A label that is not a name can replace only a fallback in another language, never a
            // name.
            if (!chosen_name && (!chosen || !chosen_language)) {
                choose(i);
                chosen_language = true;
            }
        } else if (!chosen) {
            choose(i);
        }
    }
    return MDB_OK;
}

// The letter table works for text in the map's own code page; text in another one goes to the
// platform's function instead. Returns 1 if a direction was added, else 0.
int MDB_label_add_direction(MDB_work_area_tag_type* work_area, const MDB_line_type* line, char* text,
                            std::uint32_t size, std::uint32_t code_page) {
    if (code_page != work_area->lbl.code_page) {
        return mpl::MdbAppendDirection(work_area, line, text, size, code_page) ? 1 : 0;
    }
    return MDB_label_append_direction_letter(work_area, line, text, size);
}

int MDB_label_append_direction_letter(MDB_work_area_tag_type* work_area, const MDB_line_type* line, char* text,
                                      std::uint32_t size) {
    // size is checked before size - 3 is computed, which would wrap for smaller buffers.
    if (line->object.label == MDB_NO_LABEL || line->road == MDB_NO_LABEL || text == nullptr || text[0] == '\0' ||
        size < 3) {
        return 0;
    }
    const std::uint32_t length = TextLength(text, size);
    // The suffix needs a space, a letter and the terminator. With size 10, text of up to 6
    // characters is extended; longer text is left as it is.
    if (length >= size - 3) {
        return 0;
    }
    MDB_road_type road;
    road.reference = line->road;
    if (MDB_road_read(work_area, &road, 0, nullptr, 0) != MDB_OK) {
        return 0;
    }
    for (const MDB_road_label_type& slot : road.labels) {
        if (slot.label == MDB_NO_LABEL) break;
        // The direction belongs to a slot, so the slot whose label the line shows has to be found
        // first. The first match decides: with code 2, "Main" becomes "Main S", and with a code
        // outside 1 to 12 the text stays unchanged.
        if (slot.label != line->object.label) continue;
        const std::uint8_t code = road.direction[&slot - road.labels];
        if (code < 1 || code > 12) return 0;
        text[length] = ' ';
        text[length + 1] = kDirectionSuffix[code][0];
        text[length + 2] = '\0';
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------ road labels

int MDB_road_labels(MDB_work_area_tag_type* work_area, std::uint32_t road, std::uint32_t wanted, std::uint32_t index,
                    std::uint32_t* labels, std::uint32_t* flags) {
    if (flags != nullptr) *flags = 0;
    if (road == MDB_NO_LABEL || index > 4) {
        return MDB_NONE;
    }
    const MDB_net_info_type& net = work_area->net;
    std::uint32_t position = 0;
    std::uint32_t left = 0;
    int rc = RecordPosition(net, road, &position, &left);
    if (rc != MDB_OK) {
        return MDB_NONE;
    }
    // Four entries of 6 bytes and the flags byte make 25. A shorter read is accepted, and the loop
    // below handles only the entries that are complete.
    std::uint8_t b[25] = {};
    std::uint32_t got = 0;
    rc = ReadUpTo(net.file, NetSize(work_area), position, b, left < 25 ? left : 25, &got);
    if (rc != MDB_OK) {
        return rc;
    }
    if (index == 4) {
        for (int i = 0; i < 4; ++i) labels[i] = MDB_NO_LABEL;
    }
    bool found = false;
    std::uint32_t p = 0;
    bool ended = false;
    for (std::uint32_t i = 0; i < 4 && p + 3 <= got; ++i) {
        const std::uint32_t entry = MDB_get_u24(b + p);
        p += 3;
        std::uint32_t value = MDB_NO_LABEL;
        if ((entry & 0x400000u) != 0) {
            if (p + 3 > got) break;
            value = MDB_get_u24(b + p) & 0x3FFFFF;
            p += 3;
        }
        const std::uint32_t label = entry & 0x3FFFFF;
        // Parsing goes on after a match, because the flags byte can be located only once the last
        // entry has been passed.
        if (!found) {
            if (wanted != MDB_NO_LABEL) {
                if (value == wanted) {
                    labels[0] = label;
                    found = true;
                }
            } else if (index < 4) {
                if (i == index) {
                    labels[0] = label;
                    found = true;
                }
            } else {
                labels[i] = label;
            }
        }
        if ((entry & 0x800000u) != 0) {
            ended = true;
            break;
        }
    }
    if (flags != nullptr && ended && p < got) {
        const std::uint8_t f = b[p];
        // The bytes before the record follow the same backward order as in ReadByteLayout:
        // acceptance at position - 1, then the byte with the language width at position - 2.
        // Without an acceptance byte neither is looked at.
        if ((f & 4) == 0 && position > 0) {
            std::uint8_t before[2] = {};
            const std::uint32_t file_size = NetSize(work_area);
            if (ReadWithin(net.file, file_size, position - 1, before + 1, 1) == MDB_OK) {
                *flags = before[1] & 7;
                if ((f & 0x80) != 0 && position > 1 &&
                    ReadWithin(net.file, file_size, position - 2, before, 1) == MDB_OK) {
                    *flags |= (before[0] & 0xC) != 0 ? 8 : 0;
                }
            }
        }
    }
    if (index == 4 && wanted == MDB_NO_LABEL) {
        return MDB_OK;
    }
    return found ? MDB_OK : MDB_NONE;
}

int MDB_road_labels_routed(std::uint32_t road, std::uint32_t index, std::uint32_t* labels, std::uint32_t* flags,
                           MDB_work_area_tag_type* work_area) {
    MDB_road_type record;
    record.reference = road;
    const int rc = MDB_road_read(work_area, &record, 0, nullptr, 0);
    if (rc != MDB_OK) {
        return rc;
    }
    if (flags != nullptr) {
        *flags = record.flags & 7;
        for (std::uint8_t code : record.direction) {
            if (code != 0) *flags |= 8;
        }
    }
    // From 4 up the whole set is copied, so labels must have room for four; below that only
    // labels[0] is written.
    if (index >= 4) {
        for (int i = 0; i < 4; ++i) labels[i] = record.labels[i].label;
        return MDB_OK;
    }
    labels[0] = record.labels[index].label;
    return labels[0] == MDB_NO_LABEL ? MDB_NONE : MDB_OK;
}

// Walks the byte layout just far enough to reach the first polyline reference, without reading the
// polyline. *reference stays MDB_NO_LABEL if the road is absent or the record is cut short.
void MDB_road_first_polyline(MDB_work_area_tag_type* work_area, std::uint32_t road, std::uint32_t* reference) {
    *reference = MDB_NO_LABEL;
    const MDB_net_info_type& net = work_area->net;
    std::uint32_t position = 0;
    std::uint32_t left = 0;
    if (road == MDB_NO_LABEL || RecordPosition(net, road, &position, &left) != MDB_OK) {
        return;
    }
    std::uint8_t b[46] = {};
    std::uint32_t got = 0;
    if (ReadUpTo(net.file, NetSize(work_area), position, b, left < 46 ? left : 46, &got) != MDB_OK) {
        return;
    }
    std::uint32_t p = 0;
    for (int i = 0; i < 4; ++i) {
        if (p + 3 > got) return;
        const std::uint32_t entry = MDB_get_u24(b + p);
        // An entry with a second value takes 6 bytes, one without takes 3; the labels themselves
        // are not needed here.
        p += (entry & 0x400000u) != 0 ? 6 : 3;
        if ((entry & 0x800000u) != 0) break;
    }
    if (p + 4 > got) return;
    const bool wide = (b[p] & 1) != 0;
    // Passes the flags byte and the 3-byte length to reach the level counts.
    p += 4;
    for (int level = 0; level < MDB_LEVEL_COUNT; ++level) {
        if (p + (wide ? 2 : 1) > got) return;
        // Counts are little-endian, so in the two-byte form the end mark is in the second byte.
        const bool last = wide ? (b[p + 1] & 0x80) != 0 : (b[p] & 0x80) != 0;
        p += wide ? 2 : 1;
        if (last) {
            if (p + 3 > got) return;
            *reference = b[p] + (std::uint32_t(MDB_get_u16(b + p + 1)) << 16);
            return;
        }
    }
}

// Decodes entry n of the road index. Its fields are packed from the lowest bit up, with widths
// that depend on the map. Records above 8 bytes are refused because the whole record is held in
// one 64-bit number.
int MDB_road_index_entry(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_road_index_entry_type* out) {
    *out = MDB_road_index_entry_type();
    const MDB_net_info_type& net = work_area->net;
    const MDB_section_type& s3 = net.section3;
    if (s3.record_size == 0 || n >= s3.count || s3.record_size > 8) {
        return MDB_FAIL;
    }
    std::uint32_t at = 0;
    if (!Position(s3.position, n, s3.record_size, &at)) {
        return MDB_FAIL;
    }
    std::uint8_t b[8] = {};
    const int rc = ReadWithin(net.file, NetSize(work_area), at, b, s3.record_size);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint64_t bits = 0;
    // Goes from the last byte to the first to form a little-endian number. Bytes beyond a shorter
    // record are still zero.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    const std::uint32_t available = 8u * s3.record_size;
    std::uint32_t used = 0;
    auto take = [&](std::uint32_t width) -> std::uint32_t {
        const std::uint32_t v = width == 0 ? 0 : static_cast<std::uint32_t>((bits >> used) & ((1ull << width) - 1));
        used += width;
        return v;
    };
    if (work_area->nod.section5.size != 0) {
        // Each field is just wide enough for its largest value. A section 4 of 0x1000 bytes with
        // shift 1 has references up to 0x800, so 12 bits. The sum is checked against the record
        // before the first field is taken, which also keeps the shifts below 64.
        const std::uint32_t d = BitLength(net.section4_byte > 31 ? 0 : net.section4.size >> net.section4_byte);
        const std::uint32_t f = BitLength(work_area->lbl.sections[8].count);
        const std::uint32_t e = BitLength(work_area->lbl.sections[4].count);
        if (2 + d + f + e > available) return MDB_FAIL;
        out->kind = take(2);
        out->road = take(d);
        if (f > 0) {
            const std::uint32_t v = take(f);
            // In this form 0 stands for no postal code or city and is turned into MDB_NO_LABEL for
            // callers.
            out->postal_code = v == 0 ? MDB_NO_LABEL : v;
        }
        if (e > 0) {
            const std::uint32_t v = take(e);
            out->city = v == 0 ? MDB_NO_LABEL : v;
        }
    } else {
        if (available < 24) return MDB_FAIL;
        out->road = take(22);
        out->kind = take(2);
    }
    return MDB_OK;
}

// ------------------------------------------------------ label-language lists

int MDB_langlist_open(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t label,
                      MDB_langlist_type* list) {
    *list = MDB_langlist_type();
    list->own_label = label;
    if (position == MDB_NO_LABEL) {
        return MDB_NONE;
    }
    const std::uint32_t size = RgnSize(work_area);
    std::uint32_t at = position;
    std::uint32_t length = 0;
    int rc = ReadVarintWithin(work_area->rgn.file, size, &at, &length);
    if (rc != MDB_OK) {
        return rc;
    }
    // The length includes the first byte, so 0 cannot be valid. A length of 9 means that byte and
    // two 4-byte entries.
    if (length == 0 || length > size - at) {
        return MDB_FAIL;
    }
    std::uint8_t first = 0;
    rc = ReadWithin(work_area->rgn.file, size, at, &first, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    list->own_language = first & 0x3F;
    list->more = (first >> 6) & 1;
    list->pending = 1;
    list->position = at + 1;
    list->end = at + length;
    return MDB_OK;
}

// Delivers up to max entries and remembers the position, so repeated calls continue where the last
// one stopped. MDB_NONE means the list is used up. On a read failure, count still tells how many
// entries were filled before it.
int MDB_langlist_read(MDB_work_area_tag_type* work_area, MDB_langlist_type* list, MDB_label_lang_type* entries,
                      std::uint32_t max, std::uint32_t* count) {
    if (count != nullptr) *count = 0;
    if (list == nullptr || entries == nullptr || max == 0 || count == nullptr) {
        return MDB_FAIL;
    }
    for (std::uint32_t i = 0; i < max; ++i) entries[i] = MDB_label_lang_type();
    std::uint32_t n = 0;
    if (list->pending != 0) {
        entries[n].language = list->own_language;
        entries[n].kind = 0;
        entries[n].label = list->own_label;
        entries[n].flag = 0;
        list->pending = 0;
        ++n;
    }
    const std::uint32_t size = RgnSize(work_area);
    // The list ends with the entry that has its top bit set or when fewer than 4 bytes remain,
    // whichever is first.
    while (n < max && list->more != 0 && list->position + 4 <= list->end) {
        std::uint8_t e[4] = {};
        const int rc = ReadWithin(work_area->rgn.file, size, list->position, e, 4);
        if (rc != MDB_OK) {
            *count = n;
            return rc;
        }
        list->position += 4;
        // Bits 0 to 21 are the label, 22 and 23 the kind, 24 to 29 the language, 30 the flag and
        // 31 the end mark. 0xC5000123 is label 0x123 in language 5, kind 0, flag set, last entry.
        const std::uint32_t v = MDB_get_u32(e);
        entries[n].label = v & 0x3FFFFF;
        entries[n].kind = (v >> 22) & 3;
        entries[n].language = (v >> 24) & 0x3F;
        entries[n].flag = (v & 0x40000000u) != 0 ? 0xFF : 0;
        ++n;
        if ((v & 0x80000000u) != 0) list->more = 0;
    }
    *count = n;
    return n == 0 ? MDB_NONE : MDB_OK;
}

// Finds the label in the set language. Without a list or a match, the label passed in is returned
// with index 0, and that still counts as MDB_OK.
int MDB_label_in_language(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t label,
                          std::uint32_t* chosen, std::uint32_t* chosen_index) {
    *chosen = label;
    *chosen_index = 0;
    if (position == MDB_NO_LABEL) {
        return MDB_OK;
    }
    const std::uint8_t language = mpl::MdbGetLanguage();
    MDB_langlist_type list;
    int rc = MDB_langlist_open(work_area, position, label, &list);
    if (rc != MDB_OK) {
        return rc;
    }
    // A list holds at most its bytes / 4 entries and the own label.
    for (std::uint32_t i = 0;; ++i) {
        MDB_label_lang_type entry;
        std::uint32_t count = 0;
        // Each successful read either uses up the pending label or moves 4 bytes on, so the loop
        // must end. Since the own label comes first, it has index 0 and stored entries count from
        // 1.
        rc = MDB_langlist_read(work_area, &list, &entry, 1, &count);
        if (rc == MDB_NONE) return MDB_OK;
        if (rc != MDB_OK) return rc;
        if (entry.language == language && entry.kind <= 1) {
            *chosen = entry.label;
            *chosen_index = i;
            return MDB_OK;
        }
    }
}
