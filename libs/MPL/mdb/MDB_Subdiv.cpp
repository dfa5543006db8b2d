// Subdivisions of the tree subfile made current, their extended and
// precision offsets, their blocks of region data split into sections, and
// the object records stepped over in them.

#include "MDB_ObjectReads.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

using namespace mdb::detail;

namespace {

// Records of the lowest level are two bytes shorter because they end before the next-level field
// at byte 14.
constexpr std::uint32_t kRecordSize = 16;
constexpr std::uint32_t kLowestRecordSize = 14;
// The other four bits of the word say which kinds of objects the block holds.
constexpr std::uint32_t kOffsetMask = 0x0FFFFFFFu;
// The precision offsets of an extended-offsets record, by the flag bit that
// says each is there, in the order of the precision states.
constexpr std::uint32_t kPrecisionBits[MDB_PREC_COUNT] = {0, 1, 2, 14, 15, 16};
constexpr std::uint32_t kLargestPointCount = 0x0FFFFFFFu;

// Leaves ext_loaded alone; the callers set it to say whether the zeros are a result or just not
// loaded yet.
void ClearExtended(MDB_subdiv_type& subdiv) {
    std::fill(std::begin(subdiv.ext_offset), std::end(subdiv.ext_offset), 0);
    std::fill(std::begin(subdiv.ext_length), std::end(subdiv.ext_length), 0);
    std::fill(std::begin(subdiv.precision_offset), std::end(subdiv.precision_offset), 0);
    std::fill(std::begin(subdiv.precision_length), std::end(subdiv.precision_length), 0);
    subdiv.extra_value = 0;
}

// Half a subdivision's size: 15 bits, 0 standing for 0x8000.
std::uint32_t Half(std::uint16_t word) {
    const std::uint32_t half = word & 0x7FFFu;
    return half == 0 ? 0x8000u : half;
}

// The fields of one extended-offsets record, each present by its flag.
struct ExtRecord_t {
    std::uint32_t ext[MDB_EXT_COUNT] = {};
    std::uint32_t extra = 0;
    std::uint32_t precision[MDB_PREC_COUNT] = {};
};

// The fields lie without gaps in the order read here, and an absent one takes no bytes, so neither
// the order of the steps nor the flag tests may change.
int ReadExtRecord(MDB_byte_cursor_type* cursor, std::uint32_t flags, ExtRecord_t* record) {
    const auto u32 = [cursor](std::uint32_t* value) {
        std::uint8_t bytes[4] = {};
        const int rc = MDB_cursor_read(cursor, bytes, 4);
        *value = MDB_get_u32(bytes);
        return rc;
    };
    for (int i = 0; i < MDB_EXT_COUNT; ++i) {
        if ((flags & (1u << i)) != 0) {
            const int rc = u32(&record->ext[i]);
            if (rc != MDB_OK) return rc;
        }
    }
    if ((flags & (1u << 10)) != 0) {
        // Bits 4 and 5 hold the width less one, so the value takes one to four bytes.
        const std::uint32_t width = ((flags >> 4) & 3) + 1;
        std::uint8_t bytes[4] = {};
        const int rc = MDB_cursor_read(cursor, bytes, static_cast<std::uint16_t>(width));
        if (rc != MDB_OK) return rc;
        record->extra = Le(bytes, width);
    }
    // Bits 11 to 13 switch the whole group on. Flag bit 0 thus brings one field in the first loop
    // and, with the group on, another one here.
    if (((flags >> 11) & 7) != 0) {
        for (int i = 0; i < MDB_PREC_COUNT; ++i) {
            if ((flags & (1u << kPrecisionBits[i])) != 0) {
                const int rc = u32(&record->precision[i]);
                if (rc != MDB_OK) return rc;
            }
        }
    }
    return MDB_OK;
}

// The length from one record's offset to the next one's; a table that goes
// backwards holds nothing.
std::uint32_t Difference(std::uint32_t from, std::uint32_t to) { return to >= from ? to - from : 0; }

}  // namespace

// ------------------------------------------------------------------ points

void MDB_points_free(MDB_point_list_type* list) {
    MDB_free(list->points);
    *list = MDB_point_list_type();
}

int MDB_points_append(MDB_point_list_type* list, std::int32_t latitude, std::int32_t longitude) {
    if (list->count == list->capacity) {
        if (list->capacity >= kLargestPointCount) {
            return MDB_INCOMPLETE;
        }
        // Grows 16, 32, 64 and so on. Capacity is below 0x0FFFFFFF at this point, so doubling it
        // cannot overflow 32 bits.
        const std::uint32_t capacity = list->capacity == 0 ? 16 : std::min(list->capacity * 2, kLargestPointCount);
        void* grown = std::realloc(list->points, std::size_t(capacity) * sizeof(MDB_point_type));
        // When realloc fails the old array stays valid, and list still owns it with its count and
        // capacity unchanged.
        if (grown == nullptr) {
            return MDB_INCOMPLETE;
        }
        list->points = static_cast<MDB_point_type*>(grown);
        list->capacity = capacity;
    }
    list->points[list->count].latitude = latitude;
    list->points[list->count].longitude = longitude;
    ++list->count;
    return MDB_OK;
}

// --------------------------------------------------------- variable numbers

int MDB_read_varint(const fil::FilePtr_t& file, std::uint32_t* position, std::uint32_t* value) {
    *value = 0;
    std::uint8_t bytes[4] = {};
    int rc = MDB_read_at(file, *position, bytes, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t length = VarintLength(bytes[0]);
    if (length > 1) {
        rc = MDB_read_at(file, *position + 1, bytes + 1, length - 1);
    }
    // The low one, two or three bits of the first byte belong to the length and are shifted out.
    // With a length of 2, bytes 0x0E 0x02 give 3 | 2 << 6 = 131.
    switch (length) {
    case 1: *value = bytes[0] >> 1; break;
    case 2: *value = (bytes[0] >> 2) | (std::uint32_t(bytes[1]) << 6); break;
    default: *value = (bytes[0] >> 3) | (Le(bytes + 1, length - 1) << 5); break;
    }
    // The position moves only after a complete read, so a failed call can be repeated from the
    // same place.
    if (rc == MDB_OK) {
        *position += length;
    }
    return rc;
}

// ------------------------------------------------------------ subdivisions

int MDB_subdiv_load_ext_offsets(MDB_work_area_tag_type* work_area, std::uint16_t n) {
    const MDB_tre_info_type& tre = work_area->tre;
    MDB_subdiv_type& subdiv = work_area->objects.subdiv;
    ClearExtended(subdiv);
    // Set before the early return below, so a subdivision that has no record counts as loaded,
    // with all its offsets 0.
    subdiv.ext_loaded = 1;
    const std::uint32_t first = tre.section124_first_number;
    if (first == 0 || first > n) {
        return MDB_OK;
    }
    const std::uint32_t index = n - first;
    // The record after this one is read too, so the index must stay below the last one. With the
    // first number 100, subdivision 120 needs records 20 and 21.
    if (index >= tre.section124_last) {
        return MDB_FAIL;
    }
    const std::uint32_t flags = tre.section124_flags;
    std::uint32_t at[2] = {};
    if (!Position(tre.section124_position, index, tre.section124_record_size, &at[0]) ||
        !Position(tre.section124_position, index + 1, tre.section124_record_size, &at[1])) {
        return MDB_FAIL;
    }
    // A record holds offsets only; a length is the distance to the same field of the following
    // record.
    ExtRecord_t records[2];
    std::uint8_t buffer[24];
    MDB_byte_cursor_type cursor;
    int rc = MDB_cursor_open(&cursor, tre.file, at[0], buffer, sizeof buffer);
    for (int r = 0; r < 2 && rc == MDB_OK; ++r) {
        // The second record is sought by its own position, since a record may be longer than the
        // fields its flags announce.
        rc = MDB_cursor_seek(&cursor, at[r]);
        if (rc == MDB_OK) {
            rc = ReadExtRecord(&cursor, flags, &records[r]);
        }
    }
    if (rc != MDB_OK) {
        return rc;
    }
    for (int i = 0; i < MDB_EXT_COUNT; ++i) {
        subdiv.ext_offset[i] = records[0].ext[i];
        subdiv.ext_length[i] = Difference(records[0].ext[i], records[1].ext[i]);
    }
    subdiv.extra_value = records[0].extra;
    for (int i = 0; i < MDB_PREC_COUNT; ++i) {
        subdiv.precision_offset[i] = records[0].precision[i];
        subdiv.precision_length[i] = Difference(records[0].precision[i], records[1].precision[i]);
    }
    return MDB_OK;
}

int MDB_subdiv_select(MDB_work_area_tag_type* work_area, std::uint16_t n, int load_ext) {
    MDB_tre_info_type& tre = work_area->tre;
    MDB_subdiv_type& subdiv = work_area->objects.subdiv;
    // Cleared first and set again in the last step, so a selection that fails anywhere leaves no
    // subdivision current, and MDB_subdiv_split_sections() then fails as well.
    tre.current_subdivision = 0;
    subdiv.ext_loaded = 0;

    int level = MDB_LEVEL_COUNT;
    for (int l = 0; l < MDB_LEVEL_COUNT; ++l) {
        // The first level whose numbers start at or below n is taken. With first numbers 50, 10
        // and 1, subdivision 20 belongs to level 1. For n = 0 none fits, so n - 1 below cannot
        // wrap.
        if (tre.first_subdivision[l] != 0 && tre.first_subdivision[l] <= n) {
            level = l;
            break;
        }
    }
    // A number the tree does not hold has no record to read.
    if (level == MDB_LEVEL_COUNT || n > tre.total_subdivisions) {
        return MDB_FAIL;
    }
    subdiv.level = static_cast<std::uint8_t>(level);
    subdiv.bits = tre.resolution[level];
    const bool lowest = level == tre.lowest_level;
    const std::uint32_t k = (tre.section124_flags >> 11) & 7;
    subdiv.precision_bits = 0;
    if (lowest && k != 0) {
        subdiv.precision_bits = static_cast<std::uint8_t>(k);
        // The precision offsets are kept in the extended-offsets record, so it must be read
        // whatever the caller asked for.
        load_ext = 1;
    }

    // Records of the lowest level lack the next-level field.
    std::uint64_t offset = std::uint64_t(kRecordSize) * (n - 1u);
    if (lowest) {
        // Two bytes less for each lowest-level record before this one. With the first at 101,
        // subdivision 103 lies at 16 * 102 - 2 * 2 = 1628, which is 100 records of 16 bytes and
        // two of 14.
        offset -= 2u * std::uint64_t(n - tre.first_subdivision[level]);
    }
    const std::uint32_t recordSize = lowest ? kLowestRecordSize : kRecordSize;
    std::uint32_t position = 0;
    if (!Position(tre.subdivision_table_position, 1, offset, &position)) {
        return MDB_FAIL;
    }
    // Four bytes more than a record, for the offset word of the next one, from which the length of
    // the block follows.
    std::uint8_t r[kRecordSize + 4] = {};
    const int rc = ReadWithin(tre.file, TreSize(work_area), position, r, recordSize + 4);
    if (rc != MDB_OK) {
        return rc;
    }
    const std::uint32_t word = MDB_get_u32(r);
    const std::uint16_t width = MDB_get_u16(r + 10);
    const std::uint16_t height = MDB_get_u16(r + 12);
    subdiv.data_offset = word & kOffsetMask;
    // Four kinds come from the top of the offset word and the fifth from the top bit of the
    // height: word 0x30000400 with height 0x8010 gives offset 0x400 and kinds 0x13.
    subdiv.kinds = static_cast<std::uint8_t>((word >> 28) | ((height & 0x8000u) != 0 ? 0x10 : 0));
    // Raises 24-bit coordinates to the 32-bit scale: -1 becomes -256. The shift is done unsigned
    // because the value may be negative.
    subdiv.centre_longitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(MDB_get_s24(r + 4)) << 8);
    subdiv.centre_latitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(MDB_get_s24(r + 7)) << 8);
    subdiv.last_in_group = (width & 0x8000u) != 0 ? 1 : 0;
    subdiv.next_level_first = lowest ? 0 : MDB_get_u16(r + 14);
    // The block reaches to the next record's offset; taken on the 28-bit
    // offsets so that a block of 64 KiB or more keeps all its objects.
    subdiv.data_length = Difference(subdiv.data_offset, MDB_get_u32(r + recordSize) & kOffsetMask);

    // Bounded so that 32 - bits cannot wrap. The shift itself may be 32, which the << operator
    // does not allow on a 32-bit value.
    const std::uint32_t shift = subdiv.bits > 32 ? 32 : 32 - subdiv.bits;
    const std::uint32_t across = ShiftLeft(Half(width), shift);
    const std::uint32_t down = ShiftLeft(Half(height), shift);
    // Adding and subtracting 0x80000000 give the same 32-bit number, so a subdivision across the
    // full range would have equal east and west edges. One unit less keeps them apart.
    subdiv.east = Add(subdiv.centre_longitude, across - (across == 0x80000000u ? 1 : 0));
    subdiv.west = Add(subdiv.centre_longitude, 0u - across);
    subdiv.north = Add(subdiv.centre_latitude, down);
    subdiv.south = Add(subdiv.centre_latitude, 0u - down);

    if (load_ext != 0) {
        const int ext = MDB_subdiv_load_ext_offsets(work_area, n);
        if (ext != MDB_OK) {
            return ext;
        }
    } else {
        // ext_loaded stays 0, which lets MDB_subdiv_split_sections() fetch the offsets later if it
        // needs them.
        ClearExtended(subdiv);
    }
    tre.current_subdivision = n;
    return MDB_OK;
}

int MDB_subdiv_split_sections(MDB_work_area_tag_type* work_area) {
    MDB_rgn_objects_type& objects = work_area->objects;
    MDB_subdiv_type& subdiv = objects.subdiv;
    const std::uint32_t current = work_area->tre.current_subdivision;
    // A repeated call returns at once and does not put the sections back to their starts, so
    // stepping can go on where it was.
    if (current != 0 && subdiv.split_for == current) {
        return MDB_OK;
    }
    // Stays 0 until the end, so a split that fails is done anew by the next call.
    subdiv.split_for = 0;
    for (MDB_section_state_type& state : objects.sections) state = MDB_section_state_type();
    for (MDB_section_state_type& state : objects.ext) state = MDB_section_state_type();
    for (MDB_section_state_type& state : objects.precision) state = MDB_section_state_type();
    CloseGroup(work_area);
    objects.ext_point_counter = 0;
    if (current == 0) {
        return MDB_FAIL;
    }

    const std::uint32_t kinds = subdiv.kinds & 0x1Fu;
    const std::uint32_t length = subdiv.data_length;
    std::uint8_t table[8] = {};
    if (kinds != 0) {
        std::uint32_t position = 0;
        if (!BlockPosition(work_area, 0, &position)) {
            return MDB_FAIL;
        }
        // Eight bytes hold the most pointers there can be, four of two bytes for five kinds. A
        // shorter block leaves zeros.
        const int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), position, table,
                                  std::min<std::uint32_t>(sizeof table, length));
        if (rc != MDB_OK) {
            return rc;
        }
    }
    // c - 1 pointers, the first section after them; a pointer outside the
    // block or before the section it ends is taken at the nearest edge.
    const int present = std::popcount(kinds);
    // Kinds 0x13 in a block of 100 bytes with pointers 40 and 70: the two pointers take 4 bytes,
    // so the sections are 4 to 40, 40 to 70 and 70 to 100. Absent kinds get a start but length 0.
    std::uint32_t running = std::min<std::uint32_t>(present == 0 ? 0 : 2u * (present - 1), length);
    int pointer = 0;
    int seen = 0;
    std::uint32_t starts[MDB_SEC_COUNT + 1] = {};
    for (int kind = 0; kind < MDB_SEC_COUNT; ++kind) {
        starts[kind] = running;
        if ((kinds & (1u << kind)) == 0) {
            continue;
        }
        ++seen;
        if (seen == present) {
            // The last section present has no pointer and ends with the block.
            running = length;
        } else {
            // running never passes length, as std::clamp requires, and the starts can only rise,
            // so no length computed from them is negative.
            running = std::clamp<std::uint32_t>(MDB_get_u16(table + 2 * pointer++), running, length);
        }
    }
    starts[MDB_SEC_COUNT] = running;
    for (int kind = 0; kind < MDB_SEC_COUNT; ++kind) {
        MDB_section_state_type& state = objects.sections[kind];
        state.start = state.position = starts[kind];
        state.length = starts[kind + 1] - starts[kind];
        state.next_index = 1;
    }

    if (subdiv.ext_loaded == 0 &&
        ((work_area->tre.section124_flags & 7) != 0 || subdiv.precision_bits != 0)) {
        const int rc = MDB_subdiv_load_ext_offsets(work_area, static_cast<std::uint16_t>(current));
        if (rc != MDB_OK) {
            // The sections were already filled in; they are emptied again so that a failed split
            // leaves nothing to step through.
            for (MDB_section_state_type& state : objects.sections) state = MDB_section_state_type();
            return rc;
        }
    }
    for (int i = 0; i < MDB_EXT_COUNT; ++i) {
        // Only the length is set; start and position remain as reset above.
        objects.ext[i].length = subdiv.ext_length[i];
    }
    for (int i = 0; i < MDB_PREC_COUNT; ++i) {
        MDB_section_state_type& state = objects.precision[i];
        state.start = state.position = subdiv.precision_offset[i];
        state.length = subdiv.precision_length[i];
    }
    subdiv.split_for = static_cast<std::uint16_t>(current);
    return MDB_OK;
}

// ------------------------------------------------------------ object records

int MDB_skip_trailer(const MDB_work_area_tag_type* work_area, int group, std::uint32_t* position) {
    // A group without an extended section has no trailer, so there is nothing to skip and no
    // error.
    if (group < 0 || group >= MDB_EXT_COUNT) {
        return MDB_OK;
    }
    std::uint32_t word = work_area->rgn.extended[group][3];
    std::uint32_t bytes = 0;
    // The word is a row of two-bit byte counts, added up from the lowest: 0x1B holds 3, 2, 1 and
    // 0, together 6 bytes.
    for (; word != 0; word >>= 2) {
        bytes += word & 3;
    }
    *position += bytes;
    return MDB_OK;
}

int mdb::detail::StepStdRecord(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                               MDB_section_state_type* precision, std::uint8_t* header, StdRecord_t* record) {
    const std::uint32_t size = RgnSize(work_area);
    // Taken before the step, so that the caller can find the precision data of this record
    // afterwards.
    record->precision = precision->position;
    if (work_area->objects.subdiv.precision_bits != 0) {
        std::uint32_t at = 0;
        if (!PrecisionPosition(work_area, precision->position, &at)) {
            return MDB_FAIL;
        }
        const std::uint32_t start = at;
        std::uint32_t m = 0;
        const int rc = ReadVarintWithin(work_area->rgn.file, size, &at, &m);
        if (rc != MDB_OK) {
            return rc;
        }
        std::uint32_t next = 0;
        // m counts the bytes after the number itself: a one-byte number of 5 moves the position by
        // 6. The precision data goes forward in step with the objects, one entry per record.
        if (!Position(precision->position, 1, std::uint64_t(at - start) + m, &next)) {
            return MDB_FAIL;
        }
        precision->position = next;
        ++precision->next_index;
    }
    std::uint32_t start = 0;
    if (!BlockPosition(work_area, section->position, &start)) {
        return MDB_FAIL;
    }
    std::uint8_t bytes[10] = {};
    std::uint32_t got = 0;
    int rc = ReadUpTo(work_area->rgn.file, size, start, bytes, sizeof bytes, &got);
    // The top bit of the first byte chooses a length of two bytes instead of one.
    const std::uint32_t headerSize = (bytes[0] & 0x80) != 0 ? 10 : 9;
    // Ten bytes are asked for before the size is known. A record at the end of the file may have
    // fewer and still be whole if its header needs only nine.
    if (rc == MDB_OK && got < headerSize) {
        rc = MDB_FAIL;
    }
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint32_t length = bytes[8];
    if (headerSize == 10) {
        length = MDB_get_u16(bytes + 8);
    } else {
        bytes[9] = 0;
    }
    std::uint32_t next = 0;
    // The stored length is one less than the stream's size: a nine-byte header with length 4 puts
    // the next record 9 + 4 + 1 = 14 bytes on.
    if (!Position(section->position, 1, std::uint64_t(headerSize) + length + 1, &next)) {
        return MDB_FAIL;
    }
    // The caller's buffer needs ten bytes. Both header forms come out alike, with the stream's
    // size in bytes 8 and 9, low byte first. Only 16 bits fit there: a stored 0xFFFF shows as 0,
    // while stream_size holds 0x10000.
    std::memcpy(header, bytes, 8);
    header[8] = static_cast<std::uint8_t>(length + 1);
    header[9] = static_cast<std::uint8_t>((length + 1) >> 8);
    record->start = start;
    record->header_size = headerSize;
    record->stream_size = length + 1;
    // The section moves only after every check has passed, so a failed step leaves it at the same
    // record.
    section->position = next;
    ++section->next_index;
    return MDB_OK;
}

// The same step for callers that need only the header. precision must point to a state even when
// the subdivision has no precision data, because its position is read in any case.
int MDB_rgn_step_record(MDB_work_area_tag_type* work_area, MDB_section_state_type* section,
                        MDB_section_state_type* precision, std::uint8_t* header) {
    StdRecord_t record;
    return StepStdRecord(work_area, section, precision, header, &record);
}
