// The region subfile's code table blobs, cached per map for the first four,
// the two coding tables of the work area, and the Huffman-coded geometry of
// extended polylines and polygons and of point-group members.

#include "MDB_ObjectReads.h"

#include <algorithm>

using namespace mdb::detail;

namespace {

// Tables 0 to 3 belong to the cache of the work area, and later ones to whoever asked for them.
// The number also bounds the index into table_cache, so it must not exceed the length of that
// array.
constexpr std::uint32_t kCachedBlobs = 4;

// Makes table n current in the state: a state that holds table n keeps it
// (a cached blob is asked for again, which only renews the pointers).
int MakeCurrent(MDB_work_area_tag_type* work_area, MDB_huff_state_type* state, std::uint32_t n) {
    // A state that owns its block can be used as it is. A cached block belongs to the work area
    // and may have been loaded anew since, so its address is compared with the one the state was
    // built on.
    if (state->table.end != nullptr && state->number == n) {
        if (state->owned != 0) {
            return MDB_OK;
        }
        int cached = 0;
        std::uint8_t* block = nullptr;
        const int rc = MDB_rgn_table_get(work_area, n, &cached, &block);
        if (rc != MDB_OK) {
            // The state may point into a block that is no longer there, so it is emptied before
            // the failure goes back.
            MDB_huff_state_free(state);
            return rc;
        }
        if (block == state->block) {
            return MDB_OK;
        }
        if (cached == 0) {
            MDB_free(block);
        }
    }
    // Whatever the state held is released before the new table is opened, so an owned block is not
    // lost when the state changes tables.
    MDB_huff_state_free(state);
    const int rc = MDB_huff_open_table(work_area, n, &state->table);
    if (rc != MDB_OK) {
        return rc;
    }
    // Opening a table does not hand back its block, but the ranges lie at a known offset inside
    // it, and going back by that offset gives the start. MDB_huff_state_free needs this address
    // for an owned block.
    state->block = state->table.ranges - state->table.range_position;
    state->number = n;
    state->owned = n >= kCachedBlobs ? 1 : 0;
    return MDB_OK;
}

// A coded bit stream of the region file, most significant bit first.
class Coded_t {
public:
    // The table is borrowed and must outlive the reader. A failed open is not reported here: Open
    // tells it, and every later read answers false.
    Coded_t(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint64_t bits,
            const MDB_huff_table_type* table) {
        // The reader counts bits in 32 bits, so a longer stream is cut to the largest count it can
        // hold.
        m_reader.allowed = static_cast<std::uint32_t>(std::min<std::uint64_t>(bits, 0xFFFFFFFFu));
        m_reader.table = table;
        m_open = MDB_bitbuf_open(work_area->rgn.file, position, 0, &m_reader.bits) == MDB_OK;
        if (m_open) {
            MDB_bitbuf_to_msb(&m_reader.bits);
        }
    }
    Coded_t(const Coded_t&) = delete;
    Coded_t& operator=(const Coded_t&) = delete;

    bool Open() const { return m_open; }
    bool Bits(std::uint32_t n, std::uint32_t* value) {
        return m_open && MDB_coded_read_bits(&m_reader, n, value) == MDB_OK;
    }
    bool Bit(std::uint32_t* value) { return Bits(1, value); }
    bool Symbol(std::uint32_t* value) { return m_open && MDB_huff_read_symbol(&m_reader, value) == MDB_OK; }
    // Bits of the stream not yet used.
    std::uint64_t Left() const {
        // Consumed counts the bits already moved into the window, so those still waiting there are
        // added back. With 100 allowed, 24 consumed and 5 in the window, 81 are left and 19 are
        // used.
        return std::uint64_t(m_reader.allowed - m_reader.consumed) + m_reader.window_bits;
    }
    std::uint32_t Used() const { return m_reader.consumed - m_reader.window_bits; }

private:
    MDB_coded_reader_type m_reader;
    bool m_open = false;
};

// A delta of scale bits shifted into place and signed: by its own bit when
// the axis has no fixed sign (sign 0), else by the axis' sign.
bool ReadDelta(Coded_t& coded, std::int32_t sign, std::uint32_t scale, std::uint32_t* delta) {
    // The sign bit follows the symbol, and only when the symbol is not zero and the axis has no
    // fixed sign. Reading it in any other case would put the stream out of step.
    std::uint32_t symbol = 0;
    if (!coded.Symbol(&symbol)) {
        return false;
    }
    *delta = ShiftLeft(symbol, scale);
    if (symbol == 0) {
        return true;
    }
    bool negative = sign < 0;
    if (sign == 0) {
        std::uint32_t bit = 0;
        if (!coded.Bit(&bit)) {
            return false;
        }
        negative = bit != 0;
    }
    if (negative) {
        *delta = 0u - *delta;
    }
    // Negation is done on the unsigned value, so it wraps as two's complement without overflow:
    // symbol 3 with scale 4 and a negative sign is 2^32 - 48, which acts as -48 when added.
    return true;
}

// The sign of an axis: 0 for a sign bit per delta, else +1 or -1.
bool ReadAxisSign(Coded_t& coded, std::int32_t* sign) {
    // The code is one or two bits long: 0 for a sign with each delta, 10 for plus and 11 for
    // minus.
    std::uint32_t bit = 0;
    if (!coded.Bit(&bit)) return false;
    *sign = 0;
    if (bit != 0) {
        if (!coded.Bit(&bit)) return false;
        *sign = bit != 0 ? -1 : 1;
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ blobs

std::uint32_t MDB_rgn_blob_size(const std::uint8_t* block) {
    // The first byte tells how long the size field is, and the rest of the field holds the size,
    // low bits first. In a field of two bytes, 6 bits come from the first: values 5 and 1 give 5 +
    // 64 = 69. The result includes the field itself, so 71 here.
    const std::uint32_t length = MDB_size_field_length(block[0]);
    std::uint32_t value = 0;
    switch (length) {
    case 1: value = block[0] >> 1; break;
    case 2: value = (block[0] >> 2) | (std::uint32_t(block[1]) << 6); break;
    default: value = (block[0] >> 3) | (Le(block + 1, length - 1) << 5); break;
    }
    return length + value;
}

int MDB_rgn_table_find(MDB_work_area_tag_type* work_area, std::uint32_t n, std::uint32_t* position,
                       std::uint32_t* size) {
    *position = 0;
    *size = 0;
    const MDB_rgn_info_type& rgn = work_area->rgn;
    // The blobs lie one after another without an index, so table n is reached by passing over the
    // n before it. Sums are kept in 64 bits, so that sizes from the file cannot wrap past the
    // checks against the end of the area and of the file.
    const std::uint64_t end = std::uint64_t(rgn.value113) + rgn.value117;
    const std::uint32_t fileSize = RgnSize(work_area);
    std::uint64_t p = rgn.value113;
    for (std::uint32_t i = 0;; ++i) {
        if (p >= end) {
            return MDB_NONE;
        }
        if (p >= fileSize) {
            return MDB_FAIL;
        }
        auto at = static_cast<std::uint32_t>(p);
        std::uint32_t m = 0;
        const int rc = ReadVarintWithin(rgn.file, fileSize, &at, &m);
        if (rc != MDB_OK) {
            return rc;
        }
        // The size counts the bytes after its own field, and the position has already moved past
        // that field. The size returned is measured from the start of the field, as
        // MDB_rgn_blob_size measures it.
        const std::uint64_t next = std::uint64_t(at) + m;
        if (next > end) {
            return MDB_NONE;
        }
        if (i == n) {
            // Checked before anything is allocated for it.
            if (next > fileSize) {
                return MDB_FAIL;
            }
            *position = static_cast<std::uint32_t>(p);
            *size = static_cast<std::uint32_t>(next - p);
            return MDB_OK;
        }
        p = next;
    }
}

int MDB_rgn_table_load(MDB_cache_block_type* slot, MDB_work_area_tag_type* work_area, std::uint32_t n) {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    const int found = MDB_rgn_table_find(work_area, n, &position, &size);
    if (found != MDB_OK) {
        return found;
    }
    // Into the slot first, so that a read that raises leaves the block where
    // the next request finds and frees it.
    if (MDB_alloc(size, &slot->block) == nullptr) {
        return MDB_FAIL;
    }
    const int rc = MDB_read_at(work_area->rgn.file, position, slot->block, size);
    if (rc != MDB_OK) {
        // A failed read leaves the slot empty, so a half-filled block is not taken for a loaded
        // table.
        MDB_free(slot->block);
        slot->block = nullptr;
    }
    return rc;
}

int MDB_rgn_table_get(MDB_work_area_tag_type* work_area, std::uint32_t n, int* cached, std::uint8_t** block) {
    *block = nullptr;
    *cached = n < kCachedBlobs ? 1 : 0;
    // A table outside the cache is loaded afresh for each request, and the caller has to free the
    // block with MDB_free. The cached output tells the caller which case it has.
    if (n >= kCachedBlobs) {
        MDB_cache_block_type slot;
        const int rc = MDB_rgn_table_load(&slot, work_area, n);
        *block = slot.block;
        return rc;
    }
    MDB_cache_block_type& slot = work_area->rgn.table_cache[n];
    // The count is 1 while a load is under way and goes back to 0 once it has succeeded. A block
    // found together with a nonzero count was never filled completely, so it is dropped and loaded
    // again.
    if (slot.count != 0 && slot.block != nullptr) {
        // A load that did not finish.
        MDB_free(slot.block);
        slot.block = nullptr;
    }
    if (slot.block == nullptr) {
        // Set before the load, so that the mark remains if the load is left by an exception.
        slot.count = 1;
        const int rc = MDB_rgn_table_load(&slot, work_area, n);
        if (rc != MDB_OK) {
            return rc;
        }
        slot.count = 0;
    }
    *block = slot.block;
    return MDB_OK;
}

int MDB_huff_open_table(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_huff_table_type* table) {
    if (work_area == nullptr || table == nullptr) {
        return MDB_FAIL;
    }
    *table = MDB_huff_table_type();
    int cached = 0;
    std::uint8_t* block = nullptr;
    const int rc = MDB_rgn_table_get(work_area, n, &cached, &block);
    if (rc != MDB_OK) {
        return rc;
    }
    // The table points into the block and makes no copy, so after success the block has to stay
    // allocated as long as the table is used. If parsing fails, an uncached block is freed here
    // because the caller never learns its address; a cached one stays with the work area.
    if (MDB_huff_parse_table(block, MDB_rgn_blob_size(block), table) != MDB_OK) {
        if (cached == 0) {
            MDB_free(block);
        }
        return MDB_FAIL;
    }
    return MDB_OK;
}

void MDB_huff_free_table(MDB_huff_table_type* table, std::uint32_t n) {
    // The number must be the one the table was opened with, since it alone decides whether the
    // block is freed. Blocks of tables 0 to 3 belong to the cache and are left alone.
    if (n >= kCachedBlobs && table->ranges != nullptr) {
        MDB_free(const_cast<std::uint8_t*>(table->ranges - table->range_position));
    }
    *table = MDB_huff_table_type();
}

void MDB_huff_state_free(MDB_huff_state_type* state) {
    // An unowned block belongs to the cache, so only the pointers to it are dropped.
    if (state->owned != 0) {
        MDB_free(const_cast<std::uint8_t*>(state->block));
    }
    *state = MDB_huff_state_type();
}

int MDB_road_table_get(MDB_work_area_tag_type* work_area, std::uint32_t n, MDB_huff_state_type* state) {
    // The state keeps its table between calls, so asking again for the same number does not parse
    // it again.
    return MakeCurrent(work_area, state, n);
}

// ---------------------------------------------------------- coded geometry

int MDB_huff_geometry_decode(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t b,
                             std::uint32_t k, std::uint32_t length, MDB_object_type* object,
                             std::uint16_t points_wanted, int is_polygon) {
    // Bits 1 to 4 of the flags hold the table number plus one, 0 meaning that there is no coding:
    // flags 0x06 give 3, hence table 2. The object must already hold its first point, because the
    // stream carries only refinements and deltas to it.
    const std::uint32_t coding = (work_area->rgn.flags >> 1) & 15;
    if (coding == 0 || b + k > 32 || object->points.count == 0) {
        return MDB_FAIL;
    }
    MDB_huff_state_type& state = work_area->objects.region_coding;
    int rc = MakeCurrent(work_area, &state, coding - 1);
    if (rc != MDB_OK) {
        return rc;
    }
    // Coordinates fill 32 bits from the top with b + k significant bits, and the scale is the
    // number of unused bits below them. With b = 16 and k = 2 it is 14. The check above keeps it
    // from going below zero.
    const std::uint32_t scale = 32 - b - k;
    const bool keep = (points_wanted & MDB_KEEP_EXTRA_BITS) != 0;
    // The count only decides whether decoding goes on after the first point. It is not an upper
    // limit: the loop ends with the stream or at a pair of zero deltas.
    const std::uint32_t wanted = points_wanted & 0x7FFFu;
    Coded_t coded(work_area, position, std::uint64_t(length) * 8, &state.table);
    if (!coded.Open()) {
        return MDB_FAIL;
    }

    // Only lines store fixed axis signs, in two to four bits. A polygon keeps 0 for both axes, so
    // each of its nonzero deltas carries a sign bit.
    std::int32_t sign[2] = {0, 0};
    if (is_polygon == 0) {
        if (coded.Left() < 4 || !ReadAxisSign(coded, &sign[0]) || !ReadAxisSign(coded, &sign[1])) {
            return MDB_FAIL;
        }
    }
    std::uint32_t extra = 0;
    std::uint32_t presence = 0;
    std::uint32_t width = 0;  // 0: the values are symbols
    if (!coded.Bit(&extra)) {
        return MDB_FAIL;
    }
    if (extra != 0) {
        std::uint32_t form = 0;
        if (!coded.Bit(&presence) || !coded.Bit(&form)) {
            return MDB_FAIL;
        }
        if (form == 0) {
            // The region's flags give a default width of 1 to 7 bits, and the field value 7 means
            // Huffman symbols instead. The stream can choose its own form: a further 0 bit is
            // followed by a 3-bit width of 1 to 8, a 1 bit selects symbols.
            width = ((work_area->rgn.flags >> 5) & 7) + 1;
            width = width == 8 ? 0 : width;
        } else {
            if (!coded.Bit(&form)) return MDB_FAIL;
            if (form == 0) {
                if (!coded.Bits(3, &width)) return MDB_FAIL;
                ++width;
            }
        }
    }
    // A point's extra value: stored in the low bits of its latitude only
    // when asked for, and only when it fits below the coordinate's bits.
    const auto readExtra = [&](MDB_point_type* point) {
        // The value is read even when it is not kept, because the next delta begins right behind
        // it.
        std::uint32_t present = 1;
        if (presence != 0 && !coded.Bit(&present)) return false;
        if (present == 0) return true;
        std::uint32_t value = 0;
        if (!(width == 0 ? coded.Symbol(&value) : coded.Bits(width, &value))) return false;
        if (keep) {
            // With scale 14 a value may reach 16383; a larger one would run into the coordinate
            // and fails the decode. At scale 32 any value fits, and a shift by 32 would be
            // undefined.
            if (scale < 32 && (value >> scale) != 0) return false;
            point->latitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(point->latitude) | value);
        }
        return true;
    };

    MDB_point_type* first = &object->points.points[0];
    if (k > 0) {
        // The first point came with b bits, and these symbols supply the next k. They are joined
        // by OR, which needs those bits of the point to be clear. The bounds then restart from the
        // refined point; with k = 0 they stay as the caller set them.
        std::uint32_t refine[2] = {};
        if (!coded.Symbol(&refine[0]) || !coded.Symbol(&refine[1])) {
            return MDB_FAIL;
        }
        first->longitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(first->longitude) |
                                                     ShiftLeft(refine[0], scale));
        first->latitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(first->latitude) |
                                                    ShiftLeft(refine[1], scale));
        object->north = object->south = first->latitude;
        object->east = object->west = first->longitude;
    }

    // The position goes on from the decoded points, not from latitudes that
    // carry an extra value in their low bits.
    std::int32_t latitude = first->latitude;
    std::int32_t longitude = first->longitude;
    if (extra != 0 && !readExtra(first)) {
        return MDB_FAIL;
    }

    while (wanted >= 2 && coded.Left() > 0) {
        std::uint32_t dlon = 0;
        std::uint32_t dlat = 0;
        if (!ReadDelta(coded, sign[0], scale, &dlon) || !ReadDelta(coded, sign[1], scale, &dlat)) {
            return MDB_FAIL;
        }
        const std::uint32_t count = object->points.count;
        // Two zero deltas end the geometry once a line has two points or a polygon three. Before
        // that they are taken as a real point that repeats the previous one.
        if (dlon == 0 && dlat == 0 && (count > 2 || (is_polygon == 0 && count > 1))) {
            break;
        }
        latitude = Add(latitude, dlat);
        longitude = Add(longitude, dlon);
        rc = MDB_points_append(&object->points, latitude, longitude);
        if (rc != MDB_OK) {
            return rc;
        }
        // Appending may move the array, so the new point is looked up afresh, and the earlier
        // pointer to the first point is not used from here on.
        MDB_point_type* point = &object->points.points[count];
        // The bounds are taken before the extra value is read, since that value would change the
        // low bits of the latitude.
        object->north = std::max(object->north, point->latitude);
        object->south = std::min(object->south, point->latitude);
        // Longitudes compare as wrapped differences.
        const auto lon = static_cast<std::uint32_t>(point->longitude);
        // The difference is below 2^31 when the point lies to the east, even across the wrap: from
        // 0x7FFFFFF0 to 0x80000010 it is 0x20, so the east bound moves on.
        if (lon - static_cast<std::uint32_t>(object->east) < 0x80000000u) {
            object->east = point->longitude;
        }
        if (static_cast<std::uint32_t>(object->west) - lon < 0x80000000u) {
            object->west = point->longitude;
        }
        if (extra != 0 && !readExtra(point)) {
            return MDB_FAIL;
        }
    }
    return MDB_OK;
}

int MDB_group_member_delta(MDB_work_area_tag_type* work_area) {
    MDB_group_state_type& group = work_area->objects.group;
    // Four bits give the table number directly, without the plus one used for the region coding.
    const std::uint32_t n = (work_area->net.value55 >> 2) & 15;
    MDB_huff_state_type& state = work_area->objects.road_coding;
    int rc = MakeCurrent(work_area, &state, n);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t b = work_area->objects.subdiv.bits;
    const std::uint32_t k = work_area->objects.subdiv.precision_bits;
    // Both differences below, the scale and the length of the data, are unsigned and would wrap
    // without this check.
    if (b + k > 32 || group.end < group.data_start) {
        return MDB_FAIL;
    }
    // Every call opens the stream again where the last one stopped. Whole bytes are passed over by
    // position and the rest bit by bit: 21 bits consumed are 2 bytes and 5 bits.
    const std::uint32_t skipBytes = group.bits_consumed / 8;
    const std::uint64_t total = std::uint64_t(group.end - group.data_start) * 8;
    if (group.bits_consumed > total) {
        return MDB_FAIL;
    }
    Coded_t coded(work_area, group.data_start + skipBytes, total - std::uint64_t(skipBytes) * 8, &state.table);
    std::uint32_t skipped = 0;
    if (!coded.Open() || !coded.Bits(group.bits_consumed % 8, &skipped)) {
        return MDB_FAIL;
    }
    std::uint32_t dlon = 0;
    std::uint32_t dlat = 0;
    const std::uint32_t scale = 32 - b - k;
    if (!ReadDelta(coded, group.sign[0], scale, &dlon) || !ReadDelta(coded, group.sign[1], scale, &dlat)) {
        return MDB_FAIL;
    }
    // Used includes the bits skipped at the start, so only whole bytes are added. If the deltas
    // take 11 bits after those 5, this gives 16 + 16 = 32, which is 21 + 11. The group changes
    // only after both deltas were read, so a failed call leaves it at the previous member.
    group.bits_consumed = skipBytes * 8 + coded.Used();
    group.latitude = Add(group.latitude, dlat);
    group.longitude = Add(group.longitude, dlon);
    return MDB_OK;
}
