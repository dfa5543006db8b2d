// The polyline and polygon entry points: one object by its index, with a
// standard polyline's label field split into a label or the road it draws,
// and the entries of a subdivision's road-reference section, which lead to
// roads kept only in the routing data.

#include "MDB_ObjectReads.h"

using namespace mdb::detail;

namespace {

// Width codes of the road-reference counts: 0, 4, 8 or 10 bits.
constexpr std::uint32_t kCountWidths[4] = {0, 4, 8, 10};

// A stored count is one less than the real one, so widths of 4, 8 and 10 bits reach 16, 256 and
// 1024, and only width 0 can say that there are no entries. With packed 0x25, shift 0 and width 4
// the field is 5 and the count is 6.
std::uint32_t CountOf(std::uint32_t packed, std::uint32_t shift, std::uint32_t width) {
    if (width == 0) {
        return 0;
    }
    return ((packed >> shift) & ((1u << width) - 1)) + 1;
}

// The road-reference section's absolute position of a section offset.
bool SectionPosition(const MDB_work_area_tag_type* work_area, std::uint32_t offset, std::uint32_t* out) {
    return BlockPosition(work_area, offset, out);
}

// A zero record size gives 0 records, which keeps the division defined. MDB_roadref_load_block
// derives the byte width of a block's base from this number and fails when it is 0.
std::uint32_t NodeRecords(const MDB_work_area_tag_type* work_area) {
    const MDB_section_type& s6 = work_area->nod.section6;
    return s6.record_size == 0 ? 0 : s6.size / s6.record_size;
}

}  // namespace

int MDB_polygon_fetch(MDB_work_area_tag_type* work_area, MDB_object_type* object, std::uint16_t points_wanted,
                      MDB_object_extra_type* extra) {
    // A fetch by index runs without a type filter, and the pointer is not put back afterwards.
    // MDB_polygon_fetch_nofilter does the same work and leaves the filter as it stands.
    work_area->search.active_type_filter = nullptr;
    return MDB_polygon_fetch_nofilter(extra, work_area, object, points_wanted);
}

int MDB_polygon_fetch_nofilter(MDB_object_extra_type* extra, MDB_work_area_tag_type* work_area,
                               MDB_object_type* object, std::uint16_t points_wanted) {
    if (extra != nullptr) {
        *extra = MDB_object_extra_type();
    }
    MDB_rgn_objects_type& objects = work_area->objects;
    if ((object->index & MDB_INDEX_EXTENDED) != 0) {
        return MDB_object_fetch_ext(work_area, &objects.ext[MDB_EXT_POLYGONS], object, points_wanted, extra,
                                    &objects.precision[MDB_PREC_EXT_POLYGONS], 1);
    }
    const int rc = MDB_object_fetch_std(work_area, &objects.sections[MDB_SEC_POLYGONS], object, points_wanted,
                                        &objects.precision[MDB_PREC_POLYGONS]);
    if (rc == MDB_OK) {
        // The label is the low 22 bits of the field; the two bits above it are dropped.
        object->label &= 0x3FFFFF;
    }
    return rc;
}

int MDB_polyline_fetch_section(MDB_object_extra_type* extra, MDB_work_area_tag_type* work_area, MDB_line_type* line,
                               std::uint16_t points_wanted) {
    if (extra != nullptr) {
        *extra = MDB_object_extra_type();
    }
    // Set before the fetch because an extended polyline returns early and has neither a road nor a
    // direction bit here.
    line->road = MDB_NO_LABEL;
    line->direction = 0;
    MDB_rgn_objects_type& objects = work_area->objects;
    MDB_object_type* object = &line->object;
    if ((object->index & MDB_INDEX_EXTENDED) != 0) {
        return MDB_object_fetch_ext(work_area, &objects.ext[MDB_EXT_LINES], object, points_wanted, extra,
                                    &objects.precision[MDB_PREC_EXT_LINES], 0);
    }
    const int rc = MDB_object_fetch_std(work_area, &objects.sections[MDB_SEC_POLYLINES], object, points_wanted,
                                        &objects.precision[MDB_PREC_POLYLINES]);
    if (rc == MDB_OK || rc == MDB_INCOMPLETE) {
        const std::uint32_t field = object->label;
        // Bit 23 tells what the low 22 bits mean. A field of 0x800123 gives road 0x123 and no
        // label, while 0x000456 gives label 0x456 and leaves the road at MDB_NO_LABEL. The two are
        // exclusive.
        if ((field & 0x800000u) != 0) {
            line->road = field & 0x3FFFFF;
            object->label = MDB_NO_LABEL;
        } else {
            object->label = field & 0x3FFFFF;
        }
    }
    // The direction is bit 6 of the raw type, so it has to be taken before the mask removes it: a
    // raw 0x46 becomes direction 1 and type 6.
    line->direction = static_cast<std::uint8_t>((object->type >> 6) & 1);
    object->type &= 0x3F;
    return rc;
}

int MDB_polyline_fetch(MDB_work_area_tag_type* work_area, MDB_line_type* line, std::uint16_t points_wanted,
                       MDB_object_extra_type* extra) {
    work_area->search.active_type_filter = nullptr;
    MDB_object_type& object = line->object;
    // The extended bit is tested first, so the road-reference bit counts only for a standard
    // index. The remaining indexes are read from the subdivision's own sections.
    if ((object.index & MDB_INDEX_EXTENDED) != 0 || (object.index & MDB_INDEX_ROADREF) == 0) {
        return MDB_polyline_fetch_section(extra, work_area, line, points_wanted);
    }
    int rc = MDB_OK;
    // The road-reference section belongs to one subdivision, so that one must be current and its
    // sections split before the seek. Both steps are skipped when already done for it; subdivision
    // 0 goes through the select each time.
    if (work_area->tre.current_subdivision != object.subdivision || object.subdivision == 0) {
        rc = MDB_subdiv_select(work_area, object.subdivision, 0);
    }
    if (rc == MDB_OK && work_area->objects.subdiv.split_for != object.subdivision) {
        rc = MDB_subdiv_split_sections(work_area);
    }
    if (rc != MDB_OK) {
        return rc;
    }
    rc = MDB_roadref_seek(work_area, object.index & MDB_INDEX_MASK);
    if (rc != MDB_OK) {
        return rc;
    }
    if (extra != nullptr) {
        *extra = MDB_object_extra_type();
    }
    const MDB_roadref_state_type& state = work_area->routing.roadref;
    // The entry found by the seek names the road by three values: the base of its block and the
    // low and high parts of the entry itself. MDB_route_road_fetch takes them from here.
    work_area->routing.road.block_entry = state.base;
    work_area->routing.road.link = state.low;
    work_area->routing.road.part = state.high;
    const std::uint8_t level = work_area->search.level;
    // The road is fetched at the subdivision's level, and the search level is put back whether or
    // not the fetch succeeds.
    work_area->search.level = work_area->objects.subdiv.level;
    rc = MDB_route_road_fetch(work_area, line, points_wanted);
    work_area->search.level = level;
    return rc;
}

// ------------------------------------------------------ road-reference section

int MDB_roadref_load_block(MDB_work_area_tag_type* work_area, std::uint32_t block) {
    MDB_roadref_state_type& state = work_area->routing.roadref;
    const std::uint32_t records = NodeRecords(work_area);
    if (records == 0) {
        return MDB_FAIL;
    }
    const MDB_section_state_type& section = work_area->objects.sections[MDB_SEC_FIFTH];
    if (section.length == 0) {
        return MDB_NONE;
    }
    // Blocks have no directory. Block 0 starts the section and any other starts where the last
    // loaded one ended, so blocks must be loaded in ascending order; the number itself does not
    // find a block.
    const std::uint32_t start = block == 0 ? section.start : state.next_block;
    const std::uint64_t end = std::uint64_t(section.start) + section.length;
    if (start >= end) {
        return MDB_NONE;
    }
    const std::uint32_t c = records > 0xFFFFFF ? 1 : BytesFor(records);
    const fil::FilePtr_t& file = work_area->rgn.file;
    const std::uint32_t size = RgnSize(work_area);
    std::uint32_t at = 0;
    if (!SectionPosition(work_area, start, &at)) {
        return MDB_FAIL;
    }
    std::uint32_t length = 0;
    std::uint32_t after = at;
    int rc = ReadVarintWithin(file, size, &after, &length);
    if (rc != MDB_OK) {
        return rc;
    }
    if (length == 0) {
        return MDB_FAIL;
    }
    // The length does not include its own bytes. A block at offset 100 with a one-byte length of
    // 20 ends at 121. The sum is made in 64 bits so that a large length is refused instead of
    // wrapping back.
    const std::uint64_t next = std::uint64_t(start) + (after - at) + length;
    if (next > 0xFFFFFFFFu) {
        return MDB_FAIL;
    }
    state.block = block;
    state.next_block = static_cast<std::uint32_t>(next);
    if (length < 1 + c) {
        return MDB_FAIL;
    }
    std::uint8_t head[4] = {};
    rc = ReadWithin(file, size, after, head, 1 + c);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t w1 = kCountWidths[head[0] & 3];
    const std::uint32_t w2 = kCountWidths[(head[0] >> 2) & 3];
    const std::uint32_t w3 = kCountWidths[(head[0] >> 4) & 3];
    // The three counts share one little-endian word, rounded up to whole bytes: widths 4, 8 and 10
    // make 22 bits, hence 3 bytes. Three widths of 10 make 30 bits, which still fit the four-byte
    // buffer.
    const std::uint32_t count_bytes = (w1 + w2 + w3 + 7) / 8;
    if (w1 + w2 + w3 > 32 || length < 1 + c + count_bytes) {
        return MDB_FAIL;
    }
    std::uint8_t counts[4] = {};
    rc = ReadWithin(file, size, after + 1 + c, counts, count_bytes);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t packed = Le(counts, count_bytes);
    state.base = Le(head + 1, c);
    state.n1 = CountOf(packed, 0, w1);
    state.n2 = CountOf(packed, w1, w2);
    state.n3 = CountOf(packed, w1 + w2, w3);
    state.total = state.n1 + state.n2 + state.n3;
    // Entries follow the counts. Both this and the position are offsets within the section, not in
    // the file, and are converted again for each read.
    state.entries = start + (after - at) + 1 + c + count_bytes;
    state.position = state.entries;
    state.counter = 0;
    return MDB_OK;
}

// Leaves the next entry in low and high and moves on, loading the following block once the current
// one is used up. The entries lie in the order n1, n3, n2, although the count of n2 is stored
// before that of n3.
int MDB_roadref_next_entry(MDB_work_area_tag_type* work_area) {
    MDB_roadref_state_type& state = work_area->routing.roadref;
    if (state.position >= state.next_block || state.counter >= state.total) {
        const int rc = MDB_roadref_load_block(work_area, state.block + 1);
        if (rc != MDB_OK) {
            return rc;
        }
        if (state.total == 0) {
            return MDB_FAIL;
        }
    }
    std::uint32_t at = 0;
    if (!SectionPosition(work_area, state.position, &at)) {
        return MDB_FAIL;
    }
    const fil::FilePtr_t& file = work_area->rgn.file;
    const std::uint32_t size = RgnSize(work_area);
    std::uint8_t b[2] = {};
    const std::uint32_t i = state.counter;
    int rc = MDB_OK;
    if (i < state.n1) {
        rc = ReadWithin(file, size, at, b, 1);
        state.low = b[0];
        state.high = 0;
        state.position += 1;
    } else if (i < state.n1 + state.n3) {
        rc = ReadWithin(file, size, at, b, 2);
        state.low = b[0];
        state.high = b[1];
        state.position += 2;
    } else {
        // Entries of the last group are 10 bits wide and packed without gaps, so their start bits
        // repeat as 0, 2, 4, 6. The upper two bits are stored less one, which makes high 1 to 4
        // here.
        const std::uint32_t shift = (10 * (i - state.n1 - state.n3)) % 8;
        const std::uint32_t bytes = (shift + 10 + 7) / 8;
        rc = ReadWithin(file, size, at, b, bytes);
        const std::uint32_t value = MDB_get_u16(b) >> shift;
        state.low = static_cast<std::uint8_t>(value & 0xFF);
        state.high = static_cast<std::uint16_t>(((value >> 8) & 3) + 1);
        // Moves to the byte where the next entry starts: one byte for shifts 0, 2 and 4, two for
        // shift 6, so four entries take five bytes.
        state.position += (shift + 10) / 8;
    }
    if (rc != MDB_OK) {
        return rc;
    }
    ++state.counter;
    return MDB_OK;
}

// Entries are numbered from 1 across all blocks. The seek always walks from block 0, because a
// block's start is known only from the one before it; running past the last block returns the
// MDB_NONE of the load.
int MDB_roadref_seek(MDB_work_area_tag_type* work_area, std::uint32_t entry) {
    if (entry == 0) {
        return MDB_NONE;
    }
    MDB_roadref_state_type& state = work_area->routing.roadref;
    std::uint64_t before = 0;
    // Every block holds at least one byte, so the section's length bounds
    // the blocks.
    const std::uint32_t limit = work_area->objects.sections[MDB_SEC_FIFTH].length;
    for (std::uint32_t block = 0;; ++block) {
        if (block > limit) {
            return MDB_FAIL;
        }
        const int rc = MDB_roadref_load_block(work_area, block);
        if (rc != MDB_OK) {
            return rc;
        }
        if (before + state.total >= entry) {
            break;
        }
        before += state.total;
    }
    // The loop stopped at the block with before < entry <= before + total, so f is a valid index
    // in it. With n1 = 2, n3 = 1 and f = 5, the offset is 2 + 2 + 20 / 8 = 6, and the counter lets
    // MDB_roadref_next_entry find shift 4.
    const std::uint32_t f = static_cast<std::uint32_t>(entry - before - 1);
    std::uint32_t offset = 0;
    if (f < state.n1) {
        offset = f;
    } else if (f < state.n1 + state.n3) {
        offset = state.n1 + 2 * (f - state.n1);
    } else {
        offset = state.n1 + 2 * state.n3 + (10 * (f - state.n1 - state.n3)) / 8;
    }
    state.position = state.entries + offset;
    state.counter = f;
    return MDB_roadref_next_entry(work_area);
}
