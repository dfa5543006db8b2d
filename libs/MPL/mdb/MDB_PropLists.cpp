// The value lists of a point's extra data: pairs in two columns of small
// numbers, and ranges between consecutive 12-bit values with a code each.
// Each iterator hands out one element per call and answers 3 at the end.

#include "MDB_ObjectReads.h"

using namespace mdb::detail;

namespace {

// The category selects the layout of the extra data: at which offsets the counts and positions of
// the lists stand. Category 7 has ranges and pairs, category 8 only pairs.
constexpr std::uint8_t kRangesAndPairs = 7;
constexpr std::uint8_t kPairs = 8;

// The position moves on only after a successful read, so a failed one leaves it at the same byte.
int ReadByte(MDB_work_area_tag_type* work_area, std::uint32_t* position, std::uint8_t* byte) {
    const int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), *position, byte, 1);
    if (rc == MDB_OK) {
        ++*position;
    }
    return rc;
}

// The next value of a column: repeated while its repeat count lasts.
int SmallNumber(MDB_work_area_tag_type* work_area, MDB_plist_pair_state* state, int column) {
    // While a repeat is pending no byte is read, and the value already in the state stands for the
    // next element.
    if (state->repeat[column] > 0) {
        --state->repeat[column];
        return MDB_OK;
    }
    std::uint8_t a = 0;
    int rc = ReadByte(work_area, &state->position[column], &a);
    if (rc != MDB_OK) {
        return rc;
    }
    // The top two bits say how many more times the value counts, the low six are the value: 0x85
    // is the value 5 three times in all.
    state->repeat[column] = a >> 6;
    // Six set bits announce a second byte that carries the value on from 63 up to 190. Bytes 7F 0A
    // are 63 + 10 = 73, with one repeat.
    if ((a & 0x3F) == 0x3F) {
        std::uint8_t b = 0;
        rc = ReadByte(work_area, &state->position[column], &b);
        if (rc != MDB_OK) {
            return rc;
        }
        state->value[column] = static_cast<std::uint8_t>(63 + (b & 0x7F));
    } else {
        state->value[column] = a & 0x3F;
    }
    return MDB_OK;
}

// One entry of the range list, unpacked from a 16-bit word: 12 bits of value, 3 of code and the
// mark of the last entry. 0xA384 is value 900 with code 2, and the last one.
struct RangeEntry_t {
    std::uint16_t value = 0;
    std::uint8_t code = 0;
    std::uint8_t extra = 0;
    std::uint8_t last = 0;
};

int ReadEntry(MDB_work_area_tag_type* work_area, std::uint32_t* position, RangeEntry_t* entry) {
    std::uint8_t bytes[2] = {};
    int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), *position, bytes, 2);
    if (rc != MDB_OK) {
        return rc;
    }
    *position += 2;
    const std::uint16_t w = MDB_get_u16(bytes);
    entry->value = w & 0x0FFF;
    entry->code = (w >> 12) & 7;
    entry->last = (w >> 15) & 1;
    entry->extra = 0;
    // The extra byte is stored only behind a nonzero code, so entries are two or three bytes long
    // and can be read only in sequence.
    if (entry->code != 0) {
        rc = ReadByte(work_area, position, &entry->extra);
    }
    return rc;
}

}  // namespace

int MDB_plist_pairs_next(MDB_work_area_tag_type* work_area, MDB_plist_pair_state* state,
                         MDB_plist_pair_type* pair) {
    if (state->left == 0) {
        return MDB_NONE;
    }
    // One value is taken from each column. The pair is filled from the state even when a read
    // fails, so it counts only with MDB_OK.
    --state->left;
    int rc = SmallNumber(work_area, state, 0);
    if (rc == MDB_OK) {
        rc = SmallNumber(work_area, state, 1);
    }
    pair->first = state->value[0];
    pair->second = state->value[1];
    return rc;
}

int MDB_plist_pairs_open(MDB_work_area_tag_type* work_area, const MDB_object_extra_type* properties,
                         MDB_plist_pair_state* state, MDB_plist_pair_type* pair) {
    *state = MDB_plist_pair_state();
    std::uint32_t position = 0;
    std::uint32_t count = 0;
    if (properties->category == kRangesAndPairs) {
        position = MDB_extra_u32(properties, 44);
        count = MDB_extra_u32(properties, 40);
    } else if (properties->category == kPairs) {
        position = MDB_extra_u32(properties, 20);
        count = MDB_extra_u8(properties, 18);
    }
    // Any other category leaves the position 0, and so ends here like a record without a list.
    if (position == 0) {
        return MDB_NONE;
    }
    state->position[0] = state->position[1] = position;
    // The second column follows the count values of the first.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The length of the first column in bytes is unknown because of repeats and two-byte
        // values. Column 1 therefore reads through it once, and its position then stands at the
        // second column. With count 3 and bytes 85 04 41 it stops after the 85, and the pairs are
        // (5, 4), (5, 1) and (5, 1).
        const int rc = SmallNumber(work_area, state, 1);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    // Reading through the first column left its last value and perhaps an unused repeat in column
    // 1; both must go before the real second column is read.
    state->value[0] = state->value[1] = 0;
    state->repeat[0] = state->repeat[1] = 0;
    state->left = static_cast<std::uint16_t>(count);
    return MDB_plist_pairs_next(work_area, state, pair);
}

int MDB_plist_ranges_next(MDB_work_area_tag_type* work_area, MDB_plist_range_state* state,
                          MDB_plist_range_type* range) {
    if (state->done != 0) {
        return MDB_NONE;
    }
    // A separate list of 4-bit codes, when present, overrides the code of the entry. Two codes
    // share a byte, the low half first: counter 3 is the high half of byte 1.
    if (state->nibble_position != 0) {
        std::uint32_t at = state->nibble_position + state->counter / 2u;
        std::uint8_t byte = 0;
        const int rc = ReadByte(work_area, &at, &byte);
        if (rc != MDB_OK) {
            return rc;
        }
        state->code = (state->counter % 2 == 0) ? (byte & 15) : (byte >> 4);
    }
    // The last entry opens a range that closes the circle, back to the first value. No further
    // entry is read, and the next call answers MDB_NONE.
    if (state->last != 0) {
        *range = MDB_plist_range_type{state->previous_value, state->first_value, state->code, state->extra};
        state->done = 1;
        ++state->counter;
        return MDB_OK;
    }
    RangeEntry_t entry;
    const int rc = ReadEntry(work_area, &state->entry_position, &entry);
    if (rc != MDB_OK) {
        return rc;
    }
    // An entry that repeats the previous value keeps the old start, so one interval can come out
    // several times with different codes. Values 900, 1800, 1800, 2700 give 900 to 1800 twice,
    // then 1800 to 2700.
    if (state->previous_value != entry.value) {
        state->range_start = state->previous_value;
    }
    *range = MDB_plist_range_type{state->range_start, entry.value, state->code, state->extra};
    // The code and extra of an entry belong to the range that begins at it. They are stored only
    // after the range ending here has been handed out with the earlier ones.
    state->previous_value = entry.value;
    state->code = entry.code;
    state->extra = entry.extra;
    state->last = entry.last;
    ++state->counter;
    return MDB_OK;
}

int MDB_plist_ranges_open(MDB_work_area_tag_type* work_area, const MDB_object_extra_type* properties,
                          MDB_plist_range_state* state, MDB_plist_range_type* range) {
    *state = MDB_plist_range_state();
    if (properties->category != kRangesAndPairs) {
        return MDB_NONE;
    }
    state->entry_position = MDB_extra_u32(properties, 32);
    state->nibble_position = MDB_extra_u32(properties, 36);
    if (state->entry_position == 0) {
        // No list: one range over the whole circle in tenths of a degree.
        state->code = MDB_extra_u8(properties, 29);
        state->extra = MDB_extra_u8(properties, 30);
        if (state->nibble_position != 0) {
            std::uint32_t at = state->nibble_position;
            std::uint8_t byte = 0;
            const int rc = ReadByte(work_area, &at, &byte);
            if (rc != MDB_OK) {
                return rc;
            }
            state->code = byte & 15;
        }
        *range = MDB_plist_range_type{0, 3600, state->code, state->extra};
        state->done = 1;
        return MDB_OK;
    }
    RangeEntry_t entry;
    const int rc = ReadEntry(work_area, &state->entry_position, &entry);
    if (rc != MDB_OK) {
        return rc;
    }
    // The first entry only sets the starting point, and its value is kept for the closing range.
    // The call below then delivers the first range.
    state->first_value = state->previous_value = state->range_start = entry.value;
    state->code = entry.code;
    state->extra = entry.extra;
    state->last = entry.last;
    return MDB_plist_ranges_next(work_area, state, range);
}
