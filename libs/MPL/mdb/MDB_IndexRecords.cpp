// The index sections read record by record, most of them field by field
// through a small byte cursor; the streets follow their references from
// section to section. Also the marine subfile's table records.

#include "MDB_Reads.h"

#include <algorithm>
#include <cstring>

using namespace mdb::detail;

namespace {

// Size of the window each Fields_t reads through; a record longer than this just takes further
// fetches. MDB_cursor_open keeps the capacity in a byte and cuts it to 255, so a larger value here
// would gain nothing beyond that.
constexpr std::uint32_t kCursorBytes = 8;
// Fields of the index are 32-bit values at most.
constexpr std::uint32_t kMaxField = 4;

// The number is the array index itself and is not checked, so callers must pass a section the
// state holds.
const MDB_mdr_section_type& Section(const MDB_mdr_type* state, int number) { return state->sections[number]; }

// Shifting a 32-bit 1 by 32 or more is undefined, hence the separate case. LowBits(0xAB, 4) gives
// 0xB.
std::uint32_t LowBits(std::uint32_t value, std::uint32_t n) { return n >= 32 ? value : value & ((1u << n) - 1u); }

// Reads one record's fields in file order through a cursor of its own; after
// the first failed read every further field reads 0 and the failure stays.
class Fields_t {
public:
    // Record numbers count from 1, so n - 1 is the index that goes into the position. A bad number
    // or position is not reported here: it is kept in m_rc, the cursor stays unopened and each
    // later Get returns 0.
    Fields_t(const MDB_mdr_type* state, int section, std::uint32_t n) {
        const MDB_mdr_section_type& s = Section(state, section);
        std::uint32_t position = 0;
        if (n == 0 || n > s.count || !Position(s.offset, n - 1, s.record_size, &position)) {
            m_rc = MDB_FAIL;
            return;
        }
        m_rc = MDB_cursor_open(&m_cursor, state->file, position, m_buffer, sizeof m_buffer);
    }
    ~Fields_t() { m_cursor.file = fil::FilePtr_t(); }
    // The cursor points into this object's own m_buffer, so a copy would go on reading through the
    // buffer of the original.
    Fields_t(const Fields_t&) = delete;
    Fields_t& operator=(const Fields_t&) = delete;

    // A little-endian field of width bytes (0 to 4; a wider one the format
    // does not have fails).
    std::uint32_t Get(std::uint32_t width) {
        if (m_rc != MDB_OK) {
            return 0;
        }
        if (width > kMaxField) {
            m_rc = MDB_FAIL;
            return 0;
        }
        // A width of 0 asks the cursor for no bytes, which succeeds and yields 0. Callers rely on
        // this for fields whose width comes from flag bits and may be absent.
        std::uint8_t bytes[kMaxField] = {};
        m_rc = MDB_cursor_read(&m_cursor, bytes, static_cast<std::uint16_t>(width));
        return m_rc == MDB_OK ? Le(bytes, width) : 0;
    }

    int rc() const { return m_rc; }
    bool ok() const { return m_rc == MDB_OK; }

private:
    MDB_byte_cursor_type m_cursor;
    // Lent to m_cursor for the object's whole life; the cursor does not own it.
    std::uint8_t m_buffer[kCursorBytes] = {};
    // Holds the first error of the constructor or of a Get. Nothing resets it, so one check after
    // a run of reads covers them all.
    int m_rc = MDB_OK;
};

// Valid numbers run from 1 to the section's count; 0 is refused, as is any number in an empty
// section.
bool InRange(const MDB_mdr_type* state, int section, std::uint32_t n) {
    return n != 0 && n <= Section(state, section).count;
}

// A section 42 number: 0 without the flag, 1 without bytes when section 42
// holds one record.
std::uint32_t Section42(const MDB_mdr_type* state, Fields_t& fields, bool flagged) {
    const std::uint32_t count = Section(state, 42).count;
    if (!flagged || count == 0) {
        return 0;
    }
    // Only this path moves the cursor. When one record exists the answer is known without stored
    // bytes, and reading some anyway would shift the fields that follow.
    return count == 1 ? 1 : fields.Get(BytesFor(count));
}

// A label offset with the width's mark: bit 23 of a 3-byte one moves to 31.
std::uint32_t Label(Fields_t& fields, std::uint32_t width) {
    std::uint32_t label = fields.Get(width);
    // A 4-byte label already has its mark in bit 31, so after this callers can test the same bit
    // for both widths. For example, 0x812345 read as 3 bytes becomes 0x80012345.
    if (width == 3 && (label & 0x800000u) != 0) {
        label = (label & ~0x800000u) | 0x80000000u;
    }
    return label;
}

// The low six bits are the value, bit 7 is mark1 and bit 6 is mark2: 0x85 gives value 5, mark1 1
// and mark2 0.
void SplitFlagByte(std::uint32_t byte, MDB_mdr11_record_type* result) {
    result->value = static_cast<std::uint8_t>(byte & 0x3F);
    result->mark1 = static_cast<std::uint8_t>((byte >> 7) & 1);
    result->mark2 = static_cast<std::uint8_t>((byte >> 6) & 1);
}

// ------------------------------------------------------------------ streets

bool InPackedForm(const MDB_mdr_type* state) {
    // Both bits must be set. Bit 0x20000 without 0x40000 means plain references instead, see
    // InReferenceForm.
    return (Section(state, 20).flags & 0x60000) == 0x60000;
}

// Tells whether a record holds just a number pointing to another section. Section 20 has its own
// flag bits for this, section 7 is where references end and so never counts, and the others use
// 0x1000.
bool InReferenceForm(const MDB_mdr_type* state, int section) {
    const std::uint32_t flags = Section(state, section).flags;
    if (section == 20) {
        return (flags & 0x800) != 0 || (flags & 0x60000) == 0x20000;
    }
    return section != 7 && (flags & 0x1000) != 0;
}

// Reads a street stored in full. Section 7 keeps the same fields as the other street sections but
// describes them with different flag bits, so each flag test after the string depends on which
// section is read.
int ReadStreetPlain(const MDB_mdr_type* state, int section, MDB_street_record_type* result, std::uint32_t n) {
    *result = MDB_street_record_type();
    const bool streets = section == 7;
    const std::uint32_t flags = Section(state, section).flags;
    Fields_t fields(state, section, n);
    result->map = fields.Get(state->map_width);
    result->label = fields.Get(3);
    if ((flags & 0x1) != 0) {
        result->string = fields.Get(state->string_width);
    }
    // Checked before the optional fields so that a record cut short in its fixed part reports no
    // string, rather than a string offset of 0 that could be taken for a real one.
    if (!fields.ok()) {
        result->string = MDB_NO_STRING;
        return fields.rc();
    }
    if ((flags & (streets ? 0x20u : 0x4u)) != 0) {
        result->extra = static_cast<std::uint8_t>(fields.Get(1));
    }
    // k is the byte width of one packed number and bits the size of its middle part. k can come
    // out as 5 to 7, which Get refuses; bits is at most 31, so the shift below stays defined.
    const std::uint32_t k = streets ? (flags >> 6) & 7 : (flags >> 3) & 7;
    const std::uint32_t bits = streets ? (flags >> 9) & 0x1F : (flags >> 6) & 0x1F;
    if (k > 0) {
        // From the lowest bit up, the number holds the mark, then small_value in the given bits,
        // then number in what is left. With bits 3, a packed value of 0x4B gives mark 1,
        // small_value 5 and number 4.
        std::uint32_t packed = fields.Get(k);
        result->mark = static_cast<std::uint8_t>(packed & 1);
        packed >>= 1;
        if (bits > 0) {
            result->small_value = LowBits(packed, bits);
            packed >>= bits;
        }
        result->number = packed;
    }
    return fields.rc();
}

// The whole record is one little-endian number of record_size bytes, at most 4 or the read fails.
// Up to two marks sit in its lowest bits and the rest is the record number referred to. Only marks
// and referenced are filled, so the caller has to follow the reference to get a street.
int ReadStreetReference(const MDB_mdr_type* state, int section, MDB_street_record_type* result, std::uint32_t n) {
    *result = MDB_street_record_type();
    const MDB_mdr_section_type& s = Section(state, section);
    const std::uint32_t first = section == 20 ? 0x8000 : 0x10000;
    const std::uint32_t second = section == 20 ? 0x10000 : 0x20000;
    Fields_t fields(state, section, n);
    std::uint32_t value = fields.Get(s.record_size);
    if (!fields.ok()) {
        return fields.rc();
    }
    // Each mark is shifted out only when its flag is set, so the order matters. With both flags,
    // 22 (binary 10110) gives first mark 0 and second mark 1, hence marks 2 and referenced 5. With
    // the second flag alone the mark is taken from bit 0 but still lands in bit 1 of marks.
    if ((s.flags & first) != 0) {
        result->marks |= value & 1;
        value >>= 1;
    }
    if ((s.flags & second) != 0) {
        result->marks |= (value & 1) << 1;
        value >>= 1;
    }
    result->referenced = value;
    return MDB_OK;
}

// Picks the layout from the section's flags. The references are not followed here, so a caller
// that needs the street itself must test InReferenceForm afterwards and read on.
int ReadStreet(const MDB_mdr_type* state, int section, MDB_street_record_type* result, std::uint32_t n) {
    if (!InRange(state, section, n)) {
        *result = MDB_street_record_type();
        return MDB_FAIL;
    }
    return InReferenceForm(state, section) ? ReadStreetReference(state, section, result, n)
                                           : ReadStreetPlain(state, section, result, n);
}

// A street of section 21, or of section 22 when 21 is empty, and on to
// section 7 when that section refers there.
int ReadPlaceStreet(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n) {
    const int section = Section(state, 21).count > 0 ? 21 : Section(state, 22).count > 0 ? 22 : 0;
    if (section == 0) {
        return MDB_FAIL;
    }
    const int rc = ReadStreet(state, section, result, n);
    if (rc != MDB_OK || !InReferenceForm(state, section)) {
        return rc;
    }
    // The number is passed by value, so it survives when the section 7 read resets result. What
    // the referring record held, its marks included, is replaced by the section 7 record.
    return MDB_mdr7_read_record(state, result, result->referenced);
}

}  // namespace

// ------------------------------------------------------------------ cursor

int MDB_cursor_open(MDB_byte_cursor_type* cursor, const fil::FilePtr_t& file, std::uint32_t position,
                    std::uint8_t* buffer, std::uint32_t capacity) {
    // Tested before anything is assigned, so a refused open leaves the cursor as it was.
    if (!mpl::MdbFileIsOpen(file) || capacity == 0 || buffer == nullptr) {
        return MDB_FAIL;
    }
    cursor->file = file;
    cursor->next = position;
    // The end is taken from the file itself by seeking to it. If that seek fails the end becomes
    // 0, and the open still succeeds but the first read of any byte fails.
    const std::int32_t end = mpl::MdbFileSeek(file, 0, 2);
    cursor->end = end < 0 ? 0 : static_cast<std::uint32_t>(end);
    cursor->capacity = static_cast<std::uint8_t>(std::min<std::uint32_t>(capacity, 255));
    // An index equal to the capacity means nothing is buffered, so the first read fetches. Nothing
    // is read from the file at this point.
    cursor->read_index = cursor->capacity;
    cursor->valid = 0;
    cursor->buffer = buffer;
    return MDB_OK;
}

// Copies n bytes across as many fetches as needed. A request that fails part way has already
// written the earlier bytes to the destination, so the output counts only when MDB_OK is returned.
int MDB_cursor_read(MDB_byte_cursor_type* cursor, void* destination, std::uint16_t n) {
    auto* out = static_cast<std::uint8_t*>(destination);
    while (n > 0) {
        if (cursor->read_index >= cursor->capacity) {
            // At or beyond the end a fetch fails (without asking the file).
            if (cursor->next >= cursor->end) {
                cursor->valid = 0;
                return MDB_FAIL;
            }
            // Near the end of the file fewer bytes than the capacity remain. They are placed at
            // the back of the buffer so that an index equal to the capacity still means used up.
            // With capacity 8 and 3 bytes left, they go to slots 5 to 7 and reading starts at 5.
            const std::uint32_t count = std::min<std::uint32_t>(cursor->capacity, cursor->end - cursor->next);
            std::uint8_t* at = cursor->buffer + (cursor->capacity - count);
            const int rc = MDB_read_at(cursor->file, cursor->next, at, count);
            // next moves only after a good fetch, so the cursor still stands at the same file
            // position and another read tries the same bytes again.
            if (rc != MDB_OK) {
                cursor->read_index = cursor->capacity;
                cursor->valid = 0;
                return rc;
            }
            cursor->read_index = static_cast<std::uint8_t>(cursor->capacity - count);
            cursor->valid = static_cast<std::uint8_t>(count);
            cursor->next += count;
        }
        const std::uint32_t take = std::min<std::uint32_t>(n, cursor->capacity - cursor->read_index);
        std::memcpy(out, cursor->buffer + cursor->read_index, take);
        out += take;
        cursor->read_index = static_cast<std::uint8_t>(cursor->read_index + take);
        n = static_cast<std::uint16_t>(n - take);
    }
    return MDB_OK;
}

// Moves without touching the file. The new position is not compared with the end, so seeking too
// far succeeds and the next read reports the failure.
int MDB_cursor_seek(MDB_byte_cursor_type* cursor, std::uint32_t position) {
    // Only bytes of the last fetch can be handed out again.
    if (position < cursor->next && cursor->next - position <= cursor->valid) {
        // next is the file position just after the buffered bytes, so the distance back from it
        // gives the slot. With capacity 8, next 100 and 8 valid bytes, position 95 is 5 back and
        // lands on slot 3.
        cursor->read_index = static_cast<std::uint8_t>(cursor->capacity - (cursor->next - position));
        return MDB_OK;
    }
    cursor->read_index = cursor->capacity;
    cursor->valid = 0;
    cursor->next = position;
    return MDB_OK;
}

// ------------------------------------------------------------------ cities

int MDB_mdr5_read_record(const MDB_mdr_type* state, MDB_mdr5_record_type* result, std::uint32_t n) {
    *result = MDB_mdr5_record_type();
    if (!InRange(state, 5, n)) {
        return MDB_FAIL;
    }
    const std::uint32_t flags = Section(state, 5).flags;
    const std::uint32_t cityWidth = (flags & 3) + 1;
    Fields_t fields(state, 5, n);
    result->map = fields.Get(state->map_width);
    result->city = fields.Get(cityWidth);
    result->label = fields.Get(3);
    if ((flags & 0x4) != 0) result->place = fields.Get(2);
    if ((flags & 0x8) != 0) result->string = fields.Get(state->string_width);
    if (!fields.ok()) {
        result->string = MDB_NO_STRING;
        return fields.rc();
    }
    if ((flags & 0x100) != 0) {
        // The width follows the number of street records. The alternative below holds an offset
        // and follows the section's byte size instead; if both flags are set, only this field is
        // read.
        result->streets = fields.Get(BytesFor(Section(state, 20).count));
    } else if ((flags & 0x800) != 0) {
        result->streets_offset = fields.Get(BytesFor(Section(state, 20).size));
    }
    if ((flags & 0x400) != 0) {
        // The place list lies in section 28 when that has records and otherwise in section 29, so
        // the width has to come from the same choice.
        const std::uint32_t regions = Section(state, 28).count;
        result->place_list = fields.Get(BytesFor(regions != 0 ? regions : Section(state, 29).count));
    }
    if ((flags & 0x200) != 0) {
        // The highest bit of the city number, at whatever width it was stored, is a mark and must
        // be removed before the number is used. With a 2-byte field, 0x8012 gives no_entry 1 and
        // city 0x12.
        const std::uint32_t top = 1u << (cityWidth * 8 - 1);
        if ((result->city & top) != 0) {
            result->no_entry = 1;
            result->city &= ~top;
        }
    }
    if ((flags & 0x1000) != 0) {
        const std::uint32_t byte = fields.Get(1);
        result->value = static_cast<std::uint8_t>(byte & 0x3F);
        result->primary_mark = static_cast<std::uint8_t>((byte >> 7) & 1);
        result->second_mark = static_cast<std::uint8_t>((byte >> 6) & 1);
        // With bit 7 set the record stands for itself. Otherwise it repeats another, and the field
        // that would lead to its streets holds that record's number.
        if (result->primary_mark != 0) {
            result->primary = n;
        } else if ((flags & 0x100) != 0) {
            // The repeated city's record stands where its streets would.
            result->primary = result->streets;
            result->streets = 0;
        } else {
            result->primary = result->streets_offset;
        }
    } else {
        // Without a flag byte no record repeats another, so each is its own primary and both marks
        // count as set.
        result->primary_mark = result->second_mark = 1;
        result->primary = n;
    }
    result->section42 = Section42(state, fields, (flags & 0x2000) != 0);
    return fields.rc();
}

// The low two flag bits give the postal code's width less one, so it takes 1 to 4 bytes. A failed
// read replaces the string by MDB_NO_STRING.
int MDB_mdr6_read_record(const MDB_mdr_type* state, MDB_mdr6_record_type* result, std::uint32_t n) {
    *result = MDB_mdr6_record_type();
    if (!InRange(state, 6, n)) {
        return MDB_FAIL;
    }
    const std::uint32_t flags = Section(state, 6).flags;
    Fields_t fields(state, 6, n);
    result->map = fields.Get(state->map_width);
    result->postal_code = fields.Get((flags & 3) + 1);
    if ((flags & 0x4) != 0) result->string = fields.Get(state->string_width);
    if (!fields.ok()) {
        result->string = MDB_NO_STRING;
    }
    return fields.rc();
}

// ------------------------------------------------------------------ streets

int MDB_mdr7_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n) {
    if (!InRange(state, 7, n)) {
        *result = MDB_street_record_type();
        return MDB_FAIL;
    }
    return ReadStreetPlain(state, 7, result, n);
}

int MDB_mdr20_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n) {
    // In the packed form section 20 has no records that can be numbered one by one; its entries
    // are reached through MDB_mdr20_read_packed with the place of their array.
    if (InPackedForm(state)) {
        *result = MDB_street_record_type();
        return MDB_FAIL;
    }
    return ReadStreet(state, 20, result, n);
}

int MDB_mdr21_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n) {
    return ReadStreet(state, 21, result, n);
}

int MDB_mdr22_read_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n) {
    return ReadStreet(state, 22, result, n);
}

// Reads one entry of an array packed without padding between entries, lowest bit first. index
// counts from 0 and array_offset is in bytes from the start of section 20. Entry 3 at width 12
// starts at bit 36: byte 4, shift 4, 2 bytes to read.
int MDB_mdr20_read_packed(const MDB_mdr_type* state, std::uint32_t* value, std::uint32_t array_offset,
                          std::uint32_t entry_width, std::uint32_t index) {
    *value = 0;
    if (!InPackedForm(state) || entry_width == 0 || entry_width > 32) {
        return MDB_FAIL;
    }
    // Multiplied in 64 bits because a large index times a width of up to 32 does not fit in 32.
    const std::uint64_t bit = std::uint64_t(index) * entry_width;
    const std::uint32_t shift = static_cast<std::uint32_t>(bit % 8);
    const std::uint32_t count = (shift + entry_width + 7) / 8;
    std::uint32_t position = 0;
    if (!Position(std::uint64_t(Section(state, 20).offset) + array_offset, 1, bit / 8, &position)) {
        return MDB_FAIL;
    }
    // Five bytes are the worst case: a 32-bit entry starting at bit 7 of a byte covers 39 bits.
    // That is also why the bytes are gathered in a 64-bit value.
    std::uint8_t bytes[5] = {};
    const int rc = ReadWithin(state->file, state->file_size, position, bytes, count);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        bits |= std::uint64_t(bytes[i]) << (8 * i);
    }
    *value = static_cast<std::uint32_t>((bits >> shift) & ((std::uint64_t(1) << entry_width) - 1));
    return MDB_OK;
}

// Returns a full street whichever section the number belongs to: kind 0 is section 7, 1 is section
// 20, 2 is section 21 and 3 is section 22. References are followed up to the section that holds
// the street itself.
int MDB_mdr_read_street_record(const MDB_mdr_type* state, MDB_street_record_type* result, std::uint32_t n, int kind,
                               int packed, const MDB_mdr_packed_array_type* array) {
    switch (kind) {
    case 0: return MDB_mdr7_read_record(state, result, n);
    case 2:
    case 3: {
        const int section = kind == 2 ? 21 : 22;
        const int rc = ReadStreet(state, section, result, n);
        if (rc != MDB_OK || !InReferenceForm(state, section)) {
            return rc;
        }
        return MDB_mdr7_read_record(state, result, result->referenced);
    }
    case 1: break;
    default: return MDB_FAIL;
    }
    const std::uint32_t flags = Section(state, 20).flags;
    // Here n counts from 1 within the given array, while the packed reader counts from 0. The
    // entry is relative: base is added to get the record number in the place's street section.
    // Without an array the call falls through to the ordinary read, which refuses the packed form.
    if (packed != 0 && array != nullptr) {
        std::uint32_t entry = 0;
        const int rc = MDB_mdr20_read_packed(state, &entry, array->offset, array->entry_width, n - 1);
        if ((flags & 0x20000) == 0) {
            return MDB_FAIL;
        }
        if (rc != MDB_OK) {
            return rc;
        }
        return ReadPlaceStreet(state, result, array->base + entry);
    }
    const int rc = MDB_mdr20_read_record(state, result, n);
    if (rc != MDB_OK) {
        return rc;
    }
    // Tested before 0x800, so when both are set the reference goes to section 21 or 22. Only 0x800
    // alone leads straight to section 7; with neither flag the record just read is already
    // complete.
    if ((flags & 0x20000) != 0) {
        return ReadPlaceStreet(state, result, result->referenced);
    }
    if ((flags & 0x800) != 0) {
        return MDB_mdr7_read_record(state, result, result->referenced);
    }
    return MDB_OK;
}

// ------------------------------------------------------ point-of-interest types

int MDB_mdr9_read_record(const MDB_mdr_type* state, MDB_mdr_entry_type* result, std::uint32_t n) {
    *result = MDB_mdr_entry_type();
    const MDB_mdr_section_type& s = Section(state, 9);
    std::uint32_t position = 0;
    if (!InRange(state, 9, n) || !Position(s.offset, n - 1, s.record_size, &position)) {
        return MDB_FAIL;
    }
    // The record is one byte followed by a number in all its remaining bytes. A record size of 0
    // wraps to a huge width here and is turned away by the next check.
    const std::uint32_t width = s.record_size - 1;
    if (width > kMaxField) {
        return MDB_FAIL;
    }
    int rc = ReadWithin(state->file, state->file_size, position, &result->byte, 1);
    if (rc != MDB_OK || width == 0) {
        return rc;
    }
    // The first test keeps the subtraction in the second from going below zero.
    if (position + 1 > state->file_size || width > state->file_size - position - 1) {
        return MDB_FAIL;
    }
    std::uint8_t bytes[kMaxField] = {};
    // No position is given, so this read depends on the file standing just after the byte read
    // above; nothing may move it in between.
    rc = mpl::MdbFileRead(state->file, -1, bytes, width);
    result->number = rc == MDB_OK ? Le(bytes, width) : 0;
    return rc;
}

int MDB_mdr10_read_record(const MDB_mdr_type* state, MDB_mdr_entry_type* result, std::uint32_t n) {
    *result = MDB_mdr_entry_type();
    const std::uint32_t width = state->r_width;
    std::uint32_t position = 0;
    // The number is checked against the count of section 11, though the data comes from section
    // 10, and the record size is the state's r_width. One leading byte and a number of up to 4
    // bytes limit it to 5.
    if (!InRange(state, 11, n) || width < 1 || width > kMaxField + 1 ||
        !Position(Section(state, 10).offset, n - 1, width, &position)) {
        return MDB_FAIL;
    }
    std::uint8_t bytes[kMaxField + 1] = {};
    const int rc = ReadWithin(state->file, state->file_size, position, bytes, width);
    if (rc == MDB_OK) {
        result->byte = bytes[0];
        result->number = Le(bytes + 1, width - 1);
    }
    return rc;
}

// ------------------------------------------------------- points of interest

int MDB_mdr34_read_record(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n) {
    // Only these fields are cleared, not the whole result: ReadPointRecord calls this with a
    // record whose map, position, place and string are already filled and must remain.
    result->label = 0;
    result->value = result->mark1 = result->mark2 = 0;
    if (!InRange(state, 34, n)) {
        return MDB_FAIL;
    }
    Fields_t fields(state, 34, n);
    // The label width is set by the flags of section 11, because these records stand in for labels
    // of that section.
    const std::uint32_t label = Label(fields, (Section(state, 11).flags & 0x200) != 0 ? 4 : 3);
    const std::uint32_t byte = fields.Get(1);
    // Both fields are stored only after both reads succeeded, so a failure leaves the label, value
    // and marks at 0.
    if (fields.ok()) {
        result->label = label;
        SplitFlagByte(byte, result);
    }
    return fields.rc();
}

namespace {

// One record of a point's chain.
int ReadPointRecord(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n) {
    // The result is not reset here; MDB_mdr11_read_record does that once, before the first record.
    // If the section has no chain field, chain therefore stays as reset and the walk ends after
    // one record.
    const std::uint32_t flags = Section(state, 11).flags;
    Fields_t fields(state, 11, n);
    result->map = fields.Get(state->map_width);
    if ((flags & 0x100) != 0) {
        const std::uint32_t v = fields.Get(4);
        // Brings the packed form to the layout of the short one, with one coordinate in each half.
        // Bits 12 to 27 become the upper half, bits 0 to 11 the low part, and bit 31 moves to bit
        // 15: 0x80123456 gives 0x01238456. Bits 28 to 30 are not kept.
        result->position = (((v >> 12) & 0xFFFF) << 16) | ((v >> 31) << 15) | (v & 0xFFF);
    } else {
        const std::uint32_t v = fields.Get(3);
        // The low byte goes to the lower half and the other two bytes to the upper half, so
        // 0x123456 becomes 0x12340056.
        result->position = (v & 0xFF) | ((v >> 8) << 16);
    }
    const std::uint32_t labelWidth = (flags & 0x200) != 0 ? 4 : 3;
    result->label = Label(fields, labelWidth);
    if ((flags & 0x1) != 0) {
        result->place = fields.Get(((flags >> 2) & 3) + 2);
    }
    result->string = (flags & 0x2) != 0 ? fields.Get(state->string_width) : MDB_NO_STRING;
    if (!fields.ok()) {
        result->string = MDB_NO_STRING;
        return fields.rc();
    }
    if ((flags & 0x400) != 0) {
        SplitFlagByte(fields.Get(1), result);
        if (!fields.ok()) {
            return fields.rc();
        }
    } else {
        result->mark1 = result->mark2 = 1;
        result->value = 0;
    }
    // The second highest bit of the stored label says that the rest is a record number in section
    // 34. With 3-byte labels that is 0x400000, so 0x400007 means record 7; the mask also drops a
    // mark moved to bit 31.
    const std::uint32_t indirect = 1u << (labelWidth * 8 - 2);
    if ((flags & 0x800) != 0 && (result->label & indirect) != 0) {
        // This read uses a cursor of its own, so fields still stands right after the flag byte for
        // the chain and extra fields. Label, value and marks then come from section 34 and replace
        // what was read above.
        const int rc = MDB_mdr34_read_record(state, result, result->label & (indirect - 1));
        if (rc != MDB_OK) {
            return rc;
        }
    }
    // Both widths can be 0, meaning the field is absent, and the values 5 to 7 make Get fail.
    const std::uint32_t chainWidth = (flags >> 14) & 7;
    const std::uint32_t extraWidth = (flags >> 17) & 7;
    if (chainWidth != 0) result->chain = fields.Get(chainWidth);
    if (extraWidth != 0) result->extra = fields.Get(extraWidth);
    return fields.rc();
}

}  // namespace

int MDB_mdr11_read_record(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n, int follow) {
    *result = MDB_mdr11_record_type();
    // A chain cannot be longer than the records the section has in the
    // file: a longer one runs in a circle.
    const MDB_mdr_section_type& s = Section(state, 11);
    // The count in the header may claim more than the file holds, so the limit also uses what fits
    // between the section's start and the end of the file. A record size of 0 must be caught
    // before the division.
    const std::uint32_t inFile =
        s.record_size == 0 || s.offset >= state->file_size ? 0 : (state->file_size - s.offset) / s.record_size;
    const std::uint32_t longest = std::min(s.count, inFile);
    for (std::uint32_t passes = 0;; ++passes) {
        if (!InRange(state, 11, n) || passes > longest) {
            result->string = MDB_NO_STRING;
            return MDB_FAIL;
        }
        // Each pass writes over the one before, so with follow set the caller gets the chain's
        // last record and not the one asked for. A chain number outside the section makes the next
        // pass fail.
        const int rc = ReadPointRecord(state, result, n);
        if (rc != MDB_OK || follow == 0 || result->chain == 0) {
            return rc;
        }
        n = result->chain;
    }
}

int MDB_mdr11_read_final_record(const MDB_mdr_type* state, MDB_mdr11_record_type* result, std::uint32_t n) {
    return MDB_mdr11_read_record(state, result, n, 1);
}

// ------------------------------------------------------ regions, countries

int MDB_mdr13_read_record(const MDB_mdr_type* state, MDB_mdr13_record_type* result, std::uint32_t n) {
    *result = MDB_mdr13_record_type();
    if (!InRange(state, 13, n)) {
        return MDB_FAIL;
    }
    Fields_t fields(state, 13, n);
    result->map = fields.Get(state->map_width);
    result->region = static_cast<std::uint16_t>(fields.Get(2));
    result->country = static_cast<std::uint16_t>(fields.Get(2));
    result->string = fields.Get(state->string_width);
    if (!fields.ok()) {
        result->string = MDB_NO_STRING;
    }
    return fields.rc();
}

int MDB_mdr14_read_record(const MDB_mdr_type* state, MDB_mdr14_record_type* result, std::uint32_t n) {
    *result = MDB_mdr14_record_type();
    if (!InRange(state, 14, n)) {
        return MDB_FAIL;
    }
    Fields_t fields(state, 14, n);
    result->map = fields.Get(state->map_width);
    result->country = static_cast<std::uint16_t>(fields.Get(2));
    result->string = fields.Get(state->string_width);
    if (!fields.ok()) {
        result->string = MDB_NO_STRING;
    }
    return fields.rc();
}

// Like section 13, but the name is a fixed 3-byte label instead of a string of the state's width.
// It is stored as read, without the mark handling of Label.
int MDB_mdr23_read_record(const MDB_mdr_type* state, MDB_mdr23_record_type* result, std::uint32_t n) {
    *result = MDB_mdr23_record_type();
    if (!InRange(state, 23, n)) {
        return MDB_FAIL;
    }
    Fields_t fields(state, 23, n);
    result->map = fields.Get(state->map_width);
    result->region = static_cast<std::uint16_t>(fields.Get(2));
    result->country = static_cast<std::uint16_t>(fields.Get(2));
    result->label = fields.Get(3);
    return fields.rc();
}

int MDB_mdr24_read_record(const MDB_mdr_type* state, MDB_mdr24_record_type* result, std::uint32_t n) {
    *result = MDB_mdr24_record_type();
    if (!InRange(state, 24, n)) {
        return MDB_FAIL;
    }
    Fields_t fields(state, 24, n);
    result->map = fields.Get(state->map_width);
    result->country = static_cast<std::uint16_t>(fields.Get(2));
    result->label = fields.Get(3);
    return fields.rc();
}

namespace {

// The width of a region's or country's first street: that of the street
// section's count, or of the place section's own when the record can
// repeat another and that is wider.
std::uint32_t FirstStreetWidth(const MDB_mdr_type* state, int streets, int places, bool flag_byte) {
    // A repeating record puts the number of another place where its first street would be, so the
    // field must be wide enough for either. If the streets need 2 bytes and the places 3, the
    // field takes 3.
    const std::uint32_t width = BytesFor(Section(state, streets).count);
    return flag_byte ? std::max(width, BytesFor(Section(state, places).count)) : width;
}

// The flag byte of a region or country: a record whose bit 7 is clear
// repeats the record its first-street field names.
template <typename Record_t>
void PlaceFlagByte(Fields_t& fields, bool present, Record_t* result) {
    // Without the byte each record stands for itself. primary is left as the reset set it, so it
    // has meaning only while primary_mark is 0.
    if (!present) {
        result->primary_mark = result->second_mark = 1;
        return;
    }
    const std::uint32_t byte = fields.Get(1);
    result->value = static_cast<std::uint16_t>(byte & 0x3F);
    result->second_mark = static_cast<std::uint8_t>((byte >> 6) & 1);
    if ((byte & 0x80) != 0) {
        result->primary_mark = 1;
    } else {
        // Has to run after first_street was read, since it moves that value to primary. Clearing
        // first_street keeps a record number from being used as a street.
        result->primary = result->first_street;
        result->first_street = 0;
    }
}

}  // namespace

// As in section 5, presence comes from the flags and widths from other sections. PlaceFlagByte
// belongs exactly between value16 and the section 35 field, because it reads a byte at the current
// position.
int MDB_mdr28_read_record(const MDB_mdr_type* state, MDB_mdr28_record_type* result, std::uint32_t n) {
    *result = MDB_mdr28_record_type();
    if (!InRange(state, 28, n)) {
        return MDB_FAIL;
    }
    const std::uint32_t flags = Section(state, 28).flags;
    const bool flagByte = (flags & 0x40) != 0;
    Fields_t fields(state, 28, n);
    result->first_per_map = fields.Get(BytesFor(Section(state, 23).count));
    if ((flags & 0x1) != 0) result->string = fields.Get(state->string_width);
    if ((flags & 0x2) != 0) result->first_street = fields.Get(FirstStreetWidth(state, 21, 28, flagByte));
    // The width is the record size of section 27 rather than one derived from a count, so a size
    // above 4 there makes the read fail.
    if ((flags & 0x4) != 0) result->first_city = fields.Get(Section(state, 27).record_size);
    result->street_count_start = fields.Get((flags >> 3) & 3);
    if ((flags & 0x20) != 0) result->value16 = static_cast<std::uint16_t>(fields.Get(2));
    PlaceFlagByte(fields, flagByte, result);
    if ((flags & 0x80) != 0) result->section35 = fields.Get(BytesFor(Section(state, 35).count));
    result->section42 = Section42(state, fields, (flags & 0x100) != 0);
    return fields.rc();
}

// The counterpart for section 29, with its own flag positions: the flag byte is 0x80 here and 0x40
// in section 28. Streets are numbered in section 22, cities sized by section 25 and regions by
// section 26.
int MDB_mdr29_read_record(const MDB_mdr_type* state, MDB_mdr29_record_type* result, std::uint32_t n) {
    *result = MDB_mdr29_record_type();
    if (!InRange(state, 29, n)) {
        return MDB_FAIL;
    }
    const std::uint32_t flags = Section(state, 29).flags;
    const bool flagByte = (flags & 0x80) != 0;
    Fields_t fields(state, 29, n);
    result->first_per_map = fields.Get(BytesFor(Section(state, 24).count));
    if ((flags & 0x1) != 0) result->string = fields.Get(state->string_width);
    if ((flags & 0x2) != 0) result->first_street = fields.Get(FirstStreetWidth(state, 22, 29, flagByte));
    if ((flags & 0x4) != 0) result->first_city = fields.Get(Section(state, 25).record_size);
    if ((flags & 0x8) != 0) result->first_region = fields.Get(Section(state, 26).record_size);
    result->street_count_start = fields.Get((flags >> 4) & 3);
    if ((flags & 0x40) != 0) result->value16 = static_cast<std::uint16_t>(fields.Get(2));
    PlaceFlagByte(fields, flagByte, result);
    if ((flags & 0x100) != 0) result->section35 = fields.Get(BytesFor(Section(state, 35).count));
    // Sized by the street count alone, unlike first_street, which may have been widened to hold
    // the number of another place.
    if ((flags & 0x200) != 0) result->second_first_street = fields.Get(BytesFor(Section(state, 22).count));
    return fields.rc();
}

int MDB_mdr43_read_record(const MDB_mdr_type* state, MDB_mdr43_record_type* result, std::uint32_t n) {
    *result = MDB_mdr43_record_type();
    const MDB_mdr_section_type& s = Section(state, 43);
    if (n == 0) {
        return MDB_FAIL;
    }
    if (n > s.count) {
        // Running past the last record is told apart from an error, so a caller can step n upward
        // until MDB_NONE. A number of 0 remains a failure.
        return MDB_NONE;
    }
    // Both key and member are sized by the count of section 29.
    const std::uint32_t width = BytesFor(Section(state, 29).count);
    std::uint32_t position = 0;
    if (!Position(s.offset, n - 1, s.record_size, &position)) {
        return MDB_FAIL;
    }
    std::uint8_t bytes[kMaxField] = {};
    if ((s.flags & 0x1) != 0) {
        const int rc = ReadWithin(state->file, state->file_size, position, bytes, width);
        if (rc != MDB_OK) {
            return rc;
        }
        result->key = Le(bytes, width);
        // Steps over the key just read. When the key is absent the position is unchanged and the
        // member stands first in the record.
        if (!Position(position, 1, width, &position)) {
            return MDB_FAIL;
        }
    }
    if ((s.flags & 0x2) != 0) {
        const int rc = ReadWithin(state->file, state->file_size, position, bytes, width);
        if (rc != MDB_OK) {
            return rc;
        }
        result->member = Le(bytes, width);
    }
    return MDB_OK;
}

int MDB_mdr41_read_all(const MDB_mdr_type* state, MDB_mdr41_set_type* set) {
    if (state == nullptr || set == nullptr) {
        return MDB_FAIL;
    }
    set->state = state;
    set->user_words[0] = set->user_words[1] = 0;
    const MDB_mdr_section_type& s = Section(state, 41);
    // Set before the checks, so a set that is empty or refused for too many tables holds a count
    // of 0.
    set->count = 0;
    if (s.count == 0) {
        return MDB_NONE;
    }
    // The set holds six tables, as many as the format has.
    if (s.count > MDB_MDR41_TABLES) {
        return MDB_FAIL;
    }
    set->count = s.count;
    int rc = MDB_OK;
    for (std::uint32_t i = 0; i < s.count; ++i) {
        MDB_mdr41_table_type& table = set->tables[i];
        table = MDB_mdr41_table_type();
        std::uint8_t bytes[20] = {};
        std::uint32_t position = 0;
        // At most 20 bytes are taken, and fewer if the records are shorter. The rest of bytes
        // stays 0, so missing fields read as zero widths and flags. A table that cannot be read is
        // left reset and the loop goes on with the next.
        rc = Position(s.offset, i, s.record_size, &position)
                 ? ReadWithin(state->file, state->file_size, position, bytes,
                              std::min<std::uint32_t>(s.record_size, sizeof bytes))
                 : MDB_FAIL;
        if (rc != MDB_OK) {
            continue;
        }
        table.offset = MDB_get_u32(bytes);
        table.size = MDB_get_u32(bytes + 4);
        table.bits_per_entry = MDB_get_u32(bytes + 8);
        // Whole entries only: 10 bytes at 12 bits each hold 80 / 12 = 6. The product is formed in
        // 64 bits and the result capped, since with very small entries it could exceed 32 bits;
        // zero bits per entry would divide by zero.
        table.entry_count =
            table.bits_per_entry == 0
                ? 0
                : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                      std::uint64_t(table.size) * 8 / table.bits_per_entry, 0xFFFFFFFFu));
        const std::uint32_t p = MDB_get_u32(bytes + 12);
        const std::uint32_t q = MDB_get_u32(bytes + 16);
        // Each width is a 6-bit field, cut out by the mask below. The order follows the indexes of
        // table.widths, not the bit order: p holds the first five and q the last three. With p
        // 0x41, widths[3] and widths[4] are both 1.
        const std::uint32_t widths[8] = {p >> 18, p >> 24, p >> 12, p >> 6, p, q, q >> 11, q >> 17};
        for (int w = 0; w < 8; ++w) {
            table.widths[w] = static_cast<std::uint8_t>(widths[w] & 0x3F);
        }
        table.has_value[0] = static_cast<std::uint8_t>((p >> 30) & 1);
        table.has_value[1] = static_cast<std::uint8_t>((p >> 31) & 1);
    }
    return rc;
}

// ------------------------------------------------------------------ marine

int MDB_mar_read_record(const MDB_mar_type* table, MDB_mar_record_type* result, std::uint32_t n) {
    std::uint8_t b[92] = {};
    // Here n counts from 0, unlike the index sections where records start at 1. On these bad
    // arguments the result is left untouched; after them it is reset before anything can fail.
    if (table == nullptr || result == nullptr || n >= table->record_count) {
        return MDB_FAIL;
    }
    *result = MDB_mar_record_type();
    std::uint32_t position = 0;
    if (!Position(table->table_position, n, table->record_size, &position)) {
        return MDB_FAIL;
    }
    // The full 92 bytes are read whatever record size the table states; that size only sets the
    // distance between records.
    const int rc = MDB_read_at(table->file, position, b, sizeof b);
    if (rc != MDB_OK) {
        return rc;
    }
    result->first_word = MDB_get_u32(b);
    result->bits = static_cast<std::uint8_t>(MDB_get_u32(b + 4) & 3);
    // Byte offsets of the six descriptors, each an offset, a record size and a total size of 4
    // bytes. They are not evenly spaced: two loose words at 68 and 72 come before the last one at
    // 76, which ends where the four final bytes begin.
    static const std::uint32_t kTables[6] = {8, 20, 32, 44, 56, 76};
    for (int i = 0; i < 6; ++i) {
        MDB_mar_record_type::Table_t& t = result->tables[i];
        t.offset = MDB_get_u32(b + kTables[i]);
        t.record_size = MDB_get_u32(b + kTables[i] + 4);
        t.size = MDB_get_u32(b + kTables[i] + 8);
        // A partial record at the end is not counted, so size 50 with records of 12 gives 4. An
        // absent table with record size 0 counts as empty instead of dividing by zero.
        t.count = t.record_size == 0 ? 0 : t.size / t.record_size;
    }
    result->words[0] = MDB_get_u32(b + 68);
    result->words[1] = MDB_get_u32(b + 72);
    std::memcpy(result->bytes, b + 88, 4);
    result->number = static_cast<std::uint8_t>(n);
    return MDB_OK;
}
