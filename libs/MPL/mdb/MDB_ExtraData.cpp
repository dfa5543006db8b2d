// What extended objects carry after their label: extra data (framed by its
// first byte and decoded by the category its object's class, type and
// subtype choose), a property list, and the point groups that pack several
// points into one record.

#include "MDB_ObjectReads.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace mdb::detail;

namespace {

// ---------------------------------------------------------- category table

constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// Bit s stands for subtype s, so Bits({5, 6, 7}) is 0xE0. Subtypes have to be below 32.
constexpr std::uint32_t Bits(std::initializer_list<int> subtypes) {
    std::uint32_t mask = 0;
    for (int s : subtypes) mask |= 1u << s;
    return mask;
}

// Both ends are included: Span(2, 6) sets bits 2 to 6, which is 0x7C.
constexpr std::uint32_t Span(int first, int last) {
    std::uint32_t mask = 0;
    for (int s = first; s <= last; ++s) mask |= 1u << s;
    return mask;
}

// One rule: class and type must match exactly, and the subtype's bit must be set in subtypes.
struct CategoryRow_t {
    std::uint8_t category;
    std::uint8_t object_class;
    std::uint16_t type;
    std::uint32_t subtypes;
};

// In order: the first row that matches wins.
constexpr CategoryRow_t kCategories[] = {
    {3, 2, 0x81, Bits({5})},
    {2, 2, 0x83, Span(2, 6)},
    {3, 12, 0x41, Bits({5, 6, 7})},
    {2, 12, 0x43, Span(1, 6)},
    {2, 18, 0x103, Bits({1, 12, 13})},
    {3, 18, 0x103, ~Bits({1, 12, 13})},
    {4, 12, 0x44, kAll},
    {4, 12, 0x45, kAll},
    {4, 12, 0x46, kAll},
    {5, 18, 0x105, kAll},
    {6, 12, 0x41, Bits({8})},
    {7, 18, 0x101, kAll},
    {8, 18, 0x102, kAll},
    {9, 18, 0x104, kAll},
    {10, 18, 0x109, Bits({3})},
    {11, 2, 0x81, Bits({4})},
    {11, 12, 0x41, Bits({9})},
    {12, 2, 0x87, Bits({1, 4})},
    {12, 18, 0x108, kAll},
    {12, 18, 0x109, Bits({2})},
    {5, 2, 0x86, Bits({1, 10})},
    {14, 18, 0x10B, kAll},
    {14, 18, 0x10C, kAll},
    {14, 18, 0x10D, kAll},
    {14, 18, 0x10E, kAll},
    {14, 18, 0x10F, kAll},
    {14, 18, 0x110, kAll},
    {14, 18, 0x111, kAll},
    {14, 18, 0x114, kAll},
    {14, 18, 0x135, kAll},
    {14, 18, 0x137, kAll},
    {14, 18, 0x136, kAll},
    {15, 18, 0x107, Bits({13})},
    {16, 2, 0x86, Bits({19, 21})},
    {12, 2, 0x8E, Bits({17})},
    {17, 2, 0x8D, Bits({3})},
    {18, 2, 0x92, Bits({0})},
    {19, 2, 0x93, Span(7, 10)},
};
// Stops the build when a row is added or lost without changing this number.
static_assert(sizeof kCategories / sizeof kCategories[0] == 38);

// ------------------------------------------------------------- the payload

void Put8(MDB_object_extra_type* extra, int offset, std::uint32_t value) {
    // The payload is a plain byte record whose layout depends on the category. Larger values are
    // cut to their low byte, which Put16 and Put32 rely on.
    extra->payload[offset] = static_cast<std::uint8_t>(value);
}
void Put16(MDB_object_extra_type* extra, int offset, std::uint32_t value) {
    // Written low byte first, one byte at a time, so neither the host's byte order nor the
    // offset's alignment matters.
    Put8(extra, offset, value);
    Put8(extra, offset + 1, value >> 8);
}
void Put32(MDB_object_extra_type* extra, int offset, std::uint32_t value) {
    Put16(extra, offset, value);
    Put16(extra, offset + 2, value >> 16);
}

// Drops the bits above the field, then moves the sign up. For 10 bits, 0x3FF becomes 0x1FF - 0x200
// = -1. bits must be at least 1.
std::uint32_t SignExtend32(std::uint32_t value, std::uint32_t bits) {
    if (bits >= 32) return value;
    const std::uint32_t sign = 1u << (bits - 1);
    return ((value & Mask(bits)) ^ sign) - sign;
}

// The extra data being decoded: its first byte, its body (the first bytes
// of it in memory, zeros after its end) and where the body lies.
constexpr std::uint32_t kBodyCopy = 64;

// Shared by the decoders. b keeps its top three bits, which hold the length code; var says that
// the length came as a separate number. start and end bound the body in the file, also where it is
// longer than the copy.
struct Extra_t {
    MDB_work_area_tag_type* work_area = nullptr;
    MDB_object_extra_type* extra = nullptr;
    std::uint8_t b = 0;
    std::uint32_t length = 0;
    bool var = false;
    std::uint32_t start = 0;  // the body's file position
    std::uint32_t end = 0;
    std::uint8_t body[kBodyCopy + 8] = {};

    std::uint32_t Le(std::uint32_t at, std::uint32_t n) const {
        // Bytes between the body's end and the copy's end read as 0, and a field that reaches past
        // the copy gives 0 as a whole.
        return at + n <= kBodyCopy ? mdb::detail::Le(body + at, n) : 0;
    }
    // Nothing decoded: the category becomes 1.
    int None() const {
        // A result, not an error: the caller still moves past the extra data and goes on with the
        // object.
        std::memset(extra->payload, 0, sizeof extra->payload);
        extra->category = 1;
        return MDB_OK;
    }
};

// Fields read in order from the body through the file, never beyond it.
class BodyReader_t {
public:
    explicit BodyReader_t(const Extra_t& x) : m_x(x), m_position(x.start) {}

    std::uint32_t Position() const { return m_position; }
    // Not checked here; the next Get compares the new position with the body's end.
    void Seek(std::uint32_t position) { m_position = position; }
    bool Ok() const { return m_ok; }

    std::uint32_t Get(std::uint32_t n) {
        // A failure sticks: later calls give 0 and read nothing. Decoders can thus read a whole
        // layout and test Ok() once at the end.
        if (!m_ok || n == 0) return 0;
        // The position is compared with the end first, so the subtraction cannot wrap after a Seek
        // beyond it.
        if (n > 4 || m_position > m_x.end || n > m_x.end - m_position) {
            m_ok = false;
            return 0;
        }
        std::uint8_t bytes[4] = {};
        if (MDB_read_at(m_x.work_area->rgn.file, m_position, bytes, n) != MDB_OK) {
            m_ok = false;
            return 0;
        }
        m_position += n;
        return mdb::detail::Le(bytes, n);
    }

private:
    const Extra_t& m_x;
    std::uint32_t m_position;
    bool m_ok = true;
};

// A little-endian bit reader over the body's copy.
class BodyBits_t {
public:
    explicit BodyBits_t(const Extra_t& x) : m_x(x) {}
    // Takes the lowest bit first, and bits past the copy are 0. From a body byte 0xB5, Get(3)
    // gives 5 and the following Get(5) gives 22.
    std::uint32_t Get(std::uint32_t n) {
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < n; ++i, ++m_bit) {
            const std::uint32_t byte = m_bit / 8 < kBodyCopy ? m_x.body[m_bit / 8] : 0;
            value |= ((byte >> (m_bit % 8)) & 1u) << i;
        }
        return value;
    }

private:
    const Extra_t& m_x;
    std::uint32_t m_bit = 0;
};

// ---------------------------------------------------------------- decoders

int DepthOrHeight(Extra_t& x) {
    MDB_object_extra_type* e = x.extra;
    const std::uint32_t b = x.b;
    const std::uint32_t len = x.length;
    // No body: the low six bits of the first byte are the value, and bit 6 selects 2 or 0 for
    // offset 0.
    if (len == 0) {
        Put8(e, 0, (b & 0x40) != 0 ? 2 : 0);
        Put32(e, 4, b & 0x3F);
        return MDB_OK;
    }
    if (len <= 3) {
        Put8(e, 0, (b >> 3) & 3);
        if (len == 1) {
            // Three bits of the first byte extend the body byte to 11 bits: 2 there and 0x10 in
            // the body give 0x210.
            Put32(e, 4, x.body[0] + ((b & 7) << 8));
        } else if ((b & 4) == 0) {
            // A signed number of 18 or 26 bits, its top two from the first byte. With 2 body bytes
            // of 0xFF and both bits set it is 0x3FFFF, which is -1.
            const std::uint32_t bits = 8 * len + 2;
            Put32(e, 4, SignExtend32(x.Le(0, len) | ((b & 3) << (8 * len)), bits));
        } else {
            // Two numbers share the body, so the category changes to 13 to tell the reader of the
            // payload that offset 8 is in use as well. The category from the table is therefore
            // not final until decoding is done.
            e->category = 13;
            // The body is split in half and each half gets one more bit from the first byte. Two
            // bytes holding 0x3412 give 0x12 and 0x34, each with a possible bit 8.
            const std::uint32_t n = 4 * len;
            const std::uint32_t body = x.Le(0, len);
            Put32(e, 4, (body & Mask(n)) | ((b & 1) << n));
            Put32(e, 8, ((body >> n) & Mask(n)) | (((b >> 1) & 1) << n));
        }
        return MDB_OK;
    }
    e->category = 13;
    Put8(e, 0, (b >> 3) & 3);
    Put8(e, 12, (b >> 1) & 3);
    // Longer bodies hold two unsigned numbers of 2 or 3 bytes, one after the other, with a
    // separate 2-bit field for the second at offset 12.
    const std::uint32_t d = (b & 1) + 2;
    Put32(e, 4, x.Le(0, d));
    Put32(e, 8, x.Le(d, d));
    return MDB_OK;
}

int Category6(Extra_t& x) {
    MDB_object_extra_type* e = x.extra;
    const std::uint32_t b = x.b;
    const std::uint32_t len = x.length;
    // Without a separate length the body must have 1 to 3 bytes. The form with a length is checked
    // byte by byte through next.
    if (!x.var && (len < 1 || len > 3)) {
        return x.None();
    }
    // A byte of the body; running out of them fails the fetch.
    std::uint32_t at = 0;
    bool ok = true;
    // Running out sets ok to false and gives 0, so the code below can go on and the failure shows
    // in the final return.
    const auto next = [&x, &at, &ok]() -> std::uint32_t {
        if (at >= x.length || at >= kBodyCopy) {
            ok = false;
            return 0;
        }
        return x.body[at++];
    };
    const std::uint32_t t = next();
    Put16(e, 0, ((b >> 2) & 3) * 256 + t);
    Put8(e, 2, b & 3);
    // Defaults for offsets 10 and 11; they are replaced below when flag bit 2 brings a byte for
    // them.
    Put8(e, 10, 8);
    Put8(e, 11, 0);
    // Offset 3 marks that offset 6 holds a number. Its first byte gives 7 bits, and its lowest bit
    // says whether another byte follows.
    const auto distance = [&]() {
        const std::uint32_t a = next();
        std::uint32_t value = a >> 1;
        if ((a & 1) != 0) value += next() * 256;
        Put16(e, 6, value);
        Put8(e, 3, 1);
    };
    if (!x.var) {
        // In the short form the second field's presence is told by the first body byte itself:
        // bits 1 to 3 call for a 2-byte number, otherwise bits 4 to 6 for the distance.
        if ((t & 0x0E) != 0) {
            if (len < 3) return MDB_FAIL;
            // Fetched in a statement of its own, because the order of two next() calls within one
            // expression is not fixed and the bytes could be swapped.
            const std::uint32_t low = next();
            Put16(e, 8, low | (next() << 8));
            Put8(e, 4, 1);
        } else if ((t & 0x70) != 0) {
            distance();
        }
    } else {
        // The long form has a flag byte instead. The fields follow in the order of its bits, so
        // these tests cannot be reordered.
        const std::uint32_t f = next();
        if ((f & 1) != 0) {
            distance();
        }
        if ((f & 2) != 0) {
            const std::uint32_t low = next();
            Put16(e, 8, low | (next() << 8));
            Put8(e, 4, 1);
        }
        if ((f & 4) != 0) {
            const std::uint32_t v = next();
            Put8(e, 10, v & 15);
            Put8(e, 11, (v >> 4) & 7);
        }
    }
    return ok ? MDB_OK : MDB_FAIL;
}

// Walks a list that lies in the body, so that reading goes on after it.
template <typename State_t, typename Item_t, typename Open_t, typename Next_t, typename End_t>
int WalkList(Extra_t& x, Open_t open, Next_t next, End_t end, std::uint32_t* after) {
    // Steps through the list to find where it ends, since the body goes on after it. The list's
    // position has to be in the payload before the call, as open is given just the work area and
    // the extra record.
    State_t state;
    Item_t item;
    int rc = open(x.work_area, x.extra, &state, &item);
    while (rc == MDB_OK) {
        // Checked before the next step, so that a list running past the body stops the walk at
        // once.
        if (end(state) > x.end) {
            return MDB_FAIL;
        }
        rc = next(x.work_area, &state, &item);
    }
    // MDB_NONE is the regular end of a list; any other result that ends the loop is a failure.
    if (rc != MDB_NONE || end(state) > x.end) {
        return MDB_FAIL;
    }
    *after = std::max(end(state), x.start);
    return MDB_OK;
}

int Category7(Extra_t& x) {
    MDB_object_extra_type* e = x.extra;
    const std::uint32_t b = x.b;
    // Cleared first, then the optional numbers at 14, 16, 20 and 24 get all ones, so that a reader
    // can tell an absent one from 0.
    std::memset(e->payload, 0, sizeof e->payload);
    Put8(e, 3, b & 1);
    Put16(e, 14, 0xFFFF);
    Put32(e, 16, 0xFFFFFFFFu);
    Put32(e, 20, 0xFFFFFFFFu);
    Put32(e, 24, 0xFFFFFFFFu);
    BodyReader_t in(x);
    // The low six bits are a value and the others announce the optional parts. These follow in the
    // fixed order of the code below, so a part read out of turn shifts whatever comes after it.
    const std::uint32_t w = in.Get(2);
    Put8(e, 0, w & 0x3F);
    const std::uint32_t d = in.Get(1);
    Put8(e, 1, (d >> 4) & 3);
    Put8(e, 2, d & 3);
    // Two numbers with their byte lengths in d: bits 6 and 7 for the first, bits 2 and 3 for the
    // second. With d = 0x94 they take 2 bytes and 1 byte. A first length of 0 means that neither
    // is there.
    if (d >= 64) {
        Put32(e, 4, in.Get(d >> 6));
        Put32(e, 8, in.Get((d >> 2) & 3));
    }
    const std::uint32_t low = w & 0xFF;
    if (low >= 64) {
        // Bit 7 means one byte with bit 6 as its ninth bit; bit 6 alone means two bytes. A low
        // byte of 0xC5 followed by 0x10 gives 272.
        if ((low & 0x80) != 0) {
            Put16(e, 12, in.Get(1) + ((w & 0x40) != 0 ? 256 : 0));
        } else {
            Put16(e, 12, in.Get(2));
        }
    }
    for (int i = 1; i <= 3; ++i) {
        // Bits 1 to 3 of the first byte announce the 3-byte numbers for offsets 16, 20 and 24;
        // those not announced keep 0xFFFFFFFF.
        if ((b & (1u << i)) != 0) {
            Put32(e, 16 + 4 * (i - 1), in.Get(3));
        }
    }
    if ((w & 0x200) != 0) Put16(e, 14, in.Get(2) & 0x0FFF);
    if ((w & 0x400) != 0) Put8(e, 28, in.Get(1) & 15);
    if ((w & 0x800) == 0) {
        const std::uint32_t f = in.Get(1);
        Put8(e, 29, f >> 5);
        std::uint32_t extra = f & 0x1F;
        // 31 is an escape that adds another byte. 0xFF followed by 4 puts 7 at offset 29 and 35 at
        // offset 30.
        if (extra == 31) extra += in.Get(1);
        Put8(e, 30, extra);
    } else if (in.Ok()) {
        // The list stays in the file and just its position is kept. It must be stored before the
        // walk, which starts from it, and a nonzero value also marks the list as present for the
        // test further down.
        Put32(e, 32, in.Position());
        std::uint32_t after = 0;
        const int rc = WalkList<MDB_plist_range_state, MDB_plist_range_type>(
            x, MDB_plist_ranges_open, MDB_plist_ranges_next,
            [](const MDB_plist_range_state& s) { return s.entry_position; }, &after);
        if (rc != MDB_OK) return rc;
        // Reading goes on where the walk found the end of the list, as the reader itself has not
        // moved over it.
        in.Seek(after);
    }
    if ((w & 0x100) != 0) {
        const std::uint32_t g = in.Get(1);
        Put32(e, 40, g & 0x7F);
        if ((g & 0x80) != 0 && in.Ok()) {
            // Same scheme as the range list, at offset 44: store the position, walk the pairs, go
            // on after them.
            Put32(e, 44, in.Position());
            std::uint32_t after = 0;
            const int rc = WalkList<MDB_plist_pair_state, MDB_plist_pair_type>(
                x, MDB_plist_pairs_open, MDB_plist_pairs_next,
                [](const MDB_plist_pair_state& s) { return s.position[1]; }, &after);
            if (rc != MDB_OK) return rc;
            in.Seek(after);
        }
    }
    if ((w & 0x8000) != 0) {
        const std::uint32_t v = in.Get(1);
        if ((v & 1) != 0) Put32(e, 36, in.Position());
        // Offset 32 is 0 unless a range list was recorded above. In that case one more byte is
        // read, and its low four bits replace the value at offset 29.
        if (MDB_extra_u32(e, 32) == 0) Put8(e, 29, in.Get(1) & 15);
    }
    // One test covers the reads above, since the first failed one makes the rest return 0.
    return in.Ok() ? MDB_OK : MDB_FAIL;
}

int Category8(Extra_t& x) {
    MDB_object_extra_type* e = x.extra;
    const std::uint32_t b = x.b;
    std::memset(e->payload, 0, sizeof e->payload);
    Put8(e, 3, b & 1);
    // All ones at offsets 4, 8 and 12 mark numbers that are absent.
    Put32(e, 4, 0xFFFFFFFFu);
    Put32(e, 8, 0xFFFFFFFFu);
    Put32(e, 12, 0xFFFFFFFFu);
    // Without bit 7 there is no body, and six bits of the first byte are the whole value.
    if ((b & 0x80) == 0) {
        Put8(e, 0, (b >> 1) & 0x3F);
        return MDB_OK;
    }
    // Bodies of 1 to 3 bytes without a separate length are not used by this category, so they
    // decode to nothing.
    if (b < 0xE0) {
        return x.None();
    }
    BodyReader_t in(x);
    const std::uint32_t c = in.Get(2);
    Put8(e, 0, c & 0x3F);
    const std::uint32_t high = (c >> 10) & 15;
    // The 4-bit field counts when it is not 0, otherwise the 3-bit field does. 0x2540 gives 9 and
    // 0x0140 gives 5.
    Put8(e, 1, high != 0 ? high : (c >> 6) & 7);
    for (int i = 1; i <= 3; ++i) {
        if ((b & (1u << i)) != 0) {
            Put32(e, 4 * i, in.Get(3));
        }
    }
    // The next part exists just when the value stored at offset 1 is not 0, so that value has to
    // be settled before this point.
    if (MDB_extra_u8(e, 1) != 0) {
        const std::uint32_t d = in.Get(1);
        Put8(e, 2, d & 0x3F);
        if (d >= 64) {
            // The same coding as for offset 12 of category 7: one byte with a ninth bit, or two
            // full bytes.
            if ((d & 0x80) != 0) {
                Put16(e, 16, in.Get(1) + ((d & 0x40) != 0 ? 256 : 0));
            } else {
                Put16(e, 16, in.Get(2));
            }
        }
    }
    if ((c & 0x200) != 0) {
        const std::uint32_t v = in.Get(1);
        Put8(e, 18, v & 0x7F);
        // The rest of the body is not decoded, and offset 20 keeps the file position where it goes
        // on.
        if ((v & 0x80) != 0) Put32(e, 20, in.Position());
    }
    return in.Ok() ? MDB_OK : MDB_FAIL;
}

// Bytes that hold a label section's record count - 1 (none for no records).
std::uint32_t CountBytes(const MDB_work_area_tag_type* work_area, int section) {
    // The zero test comes first because 0 - 1 would wrap and give the width of the largest number.
    const std::uint32_t count = work_area->lbl.sections[section].count;
    return count == 0 ? 0 : BytesFor(count - 1);
}

// Fills the payload by category. A length the category does not use mostly ends in None(), which
// succeeds with category 1, while MDB_FAIL makes MDB_extra_read give up. Categories 7 and 8 and
// None() clear the payload; in the others an offset not written keeps what the record held before.
int Decode(Extra_t& x) {
    MDB_object_extra_type* e = x.extra;
    const std::uint32_t b = x.b;
    const std::uint32_t len = x.length;
    switch (e->category) {
    case 2:
    case 3: return DepthOrHeight(x);
    case 4:
        if (len == 0) {
            Put8(e, 0, b & 15);
            Put8(e, 1, (b >> 4) & 7);
        } else if (len == 1) {
            Put8(e, 0, b & 15);
            Put8(e, 1, x.body[0] & 7);
            Put8(e, 2, (x.body[0] >> 3) & 3);
        } else {
            return x.None();
        }
        return MDB_OK;
    case 5:
        if (len != 0) return x.None();
        Put8(e, 0, b & 15);
        return MDB_OK;
    case 6: return Category6(x);
    case 7: return Category7(x);
    case 8: return Category8(x);
    case 9:
        if (len >= 4) return x.None();
        Put8(e, 0, b & 7);
        if (len == 0) {
            Put8(e, 1, (b >> 3) & 7);
        } else {
            Put8(e, 1, 5);
            Put8(e, 2, (b >> 3) & 3);
            std::uint32_t at = 0;
            // 7 is an escape: the real value is in the first body byte, and the number for offset
            // 4 starts one byte later and is one byte shorter.
            if ((b & 7) == 7) {
                Put8(e, 0, x.body[0] & 7);
                at = 1;
            }
            Put32(e, 4, x.Le(at, len - at));
        }
        return MDB_OK;
    case 10:
        if (len >= 3) return x.None();
        // The first byte holds the low five bits here: 3 there and 2 in the body give 3 + 64 = 67.
        Put32(e, 0, len == 0 ? (b & 0x7F) : (b & 0x1F) + 32 * x.Le(0, len));
        return MDB_OK;
    case 11:
        if (len >= 2) return x.None();
        // The other way round from category 10: the first byte holds the high bits, so 3 there and
        // 2 in the body give 2 + 768 = 770.
        Put32(e, 0, len == 0 ? (b & 0x7F) : x.body[0] + ((b & 0x1F) << 8));
        return MDB_OK;
    case 12:
        if (len >= 4) return x.None();
        // The first byte's five bits go above the body, however long it is: 3 with the two body
        // bytes 0x0102 gives 0x30102.
        Put32(e, 0, len == 0 ? (b & 0x7F) : x.Le(0, len) + ((b & 0x1F) << (8 * len)));
        return MDB_OK;
    case 14:
        // An inline text at the body, or a label offset.
        Put32(e, 0, (b & 1) != 0 ? (x.start | 0x80000000u) : (x.Le(0, 3) & 0x3FFFFF));
        return MDB_OK;
    case 15: {
        if (!x.var) return MDB_FAIL;
        Put8(e, 0, b & 1);
        Put8(e, 1, (b >> 1) & 1);
        // The index is as wide as the label section's record count needs, so where the later
        // fields start depends on the file.
        const std::uint32_t c = CountBytes(x.work_area, 27);
        Put32(e, 4, x.Le(0, c));
        std::uint32_t at = c;
        Put8(e, 12, x.Le(at++, 1));
        if (MDB_extra_u8(e, 1) == 1) {
            Put32(e, 8, x.Le(at++, 1) << 24);
        }
        // What follows stays in the file; at has moved past the index, the single byte and the
        // optional one, so this is where the rest starts.
        Put32(e, 16, x.start + at);
        return MDB_OK;
    }
    case 16: {
        if (!x.var) return MDB_FAIL;
        if ((b & 1) != 0) {
            Put8(e, 0, ((b >> 1) & 3) | 0x18);
            Put8(e, 1, ((b >> 3) & 3) | 0x18);
        } else if ((b & 0x18) != 0) {
            // With bit 0 clear and a nonzero field in bits 3 and 4, both values start at 25. If
            // that field is 0 as well, offsets 0 and 1 are not written.
            Put8(e, 0, ((b >> 1) & 3) + 25);
            Put8(e, 1, ((b >> 3) & 3) + 25);
        }
        const std::uint32_t c = CountBytes(x.work_area, 27);
        Put32(e, 4, x.Le(0, c));
        for (std::uint32_t i = 0; i < 4; ++i) {
            Put32(e, 8 + 4 * int(i), x.Le(c + 4 * i, 4));
        }
        return MDB_OK;
    }
    case 17:
        // Lengths 1 to 3 are taken in either form, 0 and 4 just with a separate length, and more
        // than 4 not at all.
        if ((len == 0 || len >= 4) && (!x.var || len > 4)) return x.None();
        Put32(e, 0, x.Le(0, len));
        return MDB_OK;
    case 18: {
        std::uint32_t width = len;
        if (x.var) {
            // The width comes from the section's record count and not from the body's length; it
            // is cut to 4 below because the payload field has 32 bits.
            width = BytesFor(x.work_area->lbl.sections[2].count);
        } else if (len == 0) {
            Put32(e, 0, b & 0x7F);
            return MDB_OK;
        }
        Put32(e, 0, x.Le(0, std::min<std::uint32_t>(width, 4)));
        return MDB_OK;
    }
    case 19: {
        if (!x.var) return MDB_FAIL;
        // The fields are packed without regard to bytes, so the order of the Get calls is the
        // layout. The payload offsets do not follow that order.
        BodyBits_t bits(x);
        // Enough bits to write the record count, and at least one: a count of 5 gives 3 bits, a
        // count of 0 gives 1.
        const std::uint32_t m = std::max<std::uint32_t>(1, std::bit_width(x.work_area->lbl.sections[3].count));
        Put32(e, 0, bits.Get(m));
        Put8(e, 4, bits.Get(7));
        Put8(e, 12, bits.Get(1));
        Put8(e, 13, bits.Get(2));
        Put32(e, 8, bits.Get(9));
        Put8(e, 20, bits.Get(1));
        Put8(e, 21, bits.Get(2));
        Put32(e, 16, bits.Get(9));
        Put16(e, 24, bits.Get((b & 1) != 0 ? 10 : 6));
        Put8(e, 22, (b >> 1) & 1);
        return MDB_OK;
    }
    default: return MDB_OK;  // 1 and 13: nothing
    }
}

// ------------------------------------------------------------ property list

// The slot (1 to 10; 0: not kept) of property k by class (0, 2, 4).
constexpr std::uint8_t kSlots[3][29] = {
    {1, 6, 2, 5, 3, 7, 4, 10},
    {1, 6, 5, 2, 7},
    {5, 6, 1, 2, 0, 8, 7, 3, 9, 10},
};

constexpr std::uint16_t kReplacementTypes[] = {
    0x35,   0x36,   0x37,   0x135,  0x136,  0x137,  0x235,  0x236,  0x237,  0x335,  0x336,  0x337,  0x435,
    0x436,  0x437,  0x50C,  0x535,  0x536,  0x537,  0x60C,  0x635,  0x636,  0x637,  0x70C,  0x735,  0x736,
    0x737,  0x835,  0x836,  0x837,  0x911,  0x935,  0x936,  0x937,  0xA11,  0xA35,  0xA36,  0xA37,  0xB11,
    0xB35,  0xB37,  0xC0E,  0xC0F,  0xC35,  0xD0D,  0xD0E,  0xD0F,  0xD14,  0xD35,  0xE0D,  0xE0E,  0xE35,
    0xF0D,  0xF0E,  0xF35,  0x100D, 0x100E, 0x1035, 0x110D, 0x110E, 0x1135, 0x120D, 0x120E, 0x1235, 0x130B,
    0x130D, 0x130E, 0x1335, 0x140B, 0x140D, 0x1435, 0x150B, 0x150D, 0x1535, 0x160B, 0x160D, 0x1635, 0x170B,
    0x170D, 0x1735, 0x180B, 0x1810, 0x1835, 0x190B, 0x1910, 0x1935, 0x1A0B, 0x1A10, 0x1A35, 0x1B0B, 0x1B10,
    0x1B35, 0x1C0B, 0x1C10, 0x1C35, 0x1D0B, 0x1D10, 0x1D35, 0x1E0B, 0x1E10, 0x1E35, 0x1F0B, 0x1F10, 0x1F35,
};
// Guards the table's length, so an entry lost in an edit stops the build.
static_assert(sizeof kReplacementTypes / sizeof kReplacementTypes[0] == 104);

bool IsReplacementType(std::uint32_t code) {
    return std::find(std::begin(kReplacementTypes), std::end(kReplacementTypes), code) !=
           std::end(kReplacementTypes);
}

int ReadLe(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t n, std::uint32_t* value) {
    // Room for 4 bytes, so n must not be larger. It starts as zeros, and value is set also when
    // the read fails, which is why callers check the result.
    std::uint8_t bytes[4] = {};
    const int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), position, bytes, n);
    *value = Le(bytes, n);
    return rc;
}

}  // namespace

// ------------------------------------------------------------------ extra data

std::uint8_t MDB_extra_category(std::uint8_t object_class, std::uint16_t type, std::uint8_t subtype) {
    for (const CategoryRow_t& row : kCategories) {
        // The subtype is limited before it is used as a shift count; one of 32 or more matches no
        // row and ends as category 1.
        if (row.object_class == object_class && row.type == type && subtype < 32 &&
            (row.subtypes & (1u << subtype)) != 0) {
            return row.category;
        }
    }
    return 1;
}

int MDB_extra_read(MDB_work_area_tag_type* work_area, std::uint8_t object_class, std::uint16_t type,
                   std::uint8_t subtype, std::uint32_t* position, MDB_object_extra_type* extra) {
    // Reads the first byte, then the length, then decodes from a copy of the body. The caller's
    // position moves on success alone, and by the framed length, no matter how much the decoder
    // used. With a null extra the data is just skipped.
    const std::uint32_t size = RgnSize(work_area);
    Extra_t x;
    x.work_area = work_area;
    x.extra = extra;
    int rc = ReadWithin(work_area->rgn.file, size, *position, &x.b, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    std::uint32_t at = *position + 1;
    // The top three bits: 0 to 3 mean no body, 4 to 6 a body of 1 to 3 bytes, and 7 a length that
    // follows as a number. 0xA3 has code 5 and so 2 body bytes.
    const std::uint32_t code = x.b >> 5;
    if (code == 7) {
        x.var = true;
        rc = ReadVarintWithin(work_area->rgn.file, size, &at, &x.length);
        if (rc != MDB_OK) {
            return rc;
        }
    } else {
        x.length = code < 4 ? 0 : code - 3;
    }
    // The length is checked against the file before the body is read.
    if (std::uint64_t(at) + x.length > size) {
        return MDB_FAIL;
    }
    x.start = at;
    x.end = at + x.length;
    if (extra != nullptr) {
        extra->category = MDB_extra_category(object_class, type, subtype);
        if (x.length > 0) {
            // At most 64 bytes are copied; the decoders that go further read the file through
            // BodyReader_t.
            rc = ReadWithin(work_area->rgn.file, size, x.start, x.body, std::min(x.length, kBodyCopy));
            if (rc != MDB_OK) {
                return rc;
            }
        }
        rc = Decode(x);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    *position = x.end;
    return MDB_OK;
}

// ------------------------------------------------------------------ properties

int MDB_props_read(MDB_work_area_tag_type* work_area, int group, std::uint32_t* position,
                   MDB_object_props_type* props) {
    if (group < 0 || group >= MDB_EXT_COUNT) {
        return MDB_FAIL;
    }
    const std::uint32_t* words = work_area->rgn.extended[group];
    // Which of the 29 possible properties this group's objects may have. Bit 29 of the same word
    // says that each object starts with its own presence bits.
    const std::uint32_t mask = words[4] & 0x1FFFFFFFu;
    const std::uint32_t size = RgnSize(work_area);
    const fil::FilePtr_t& file = work_area->rgn.file;
    std::uint32_t p = *position;
    // All ones, so that without presence bits each property in the mask counts as present.
    std::uint32_t present = 0xFFFFFFFFu;
    if ((words[4] & (1u << 29)) != 0) {
        const int rc = ReadVarintWithin(file, size, &p, &present);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    // Classes 0, 2 and 4 become rows 0, 1 and 2 of kSlots. A null props gives -1, and then the
    // properties are stepped over and just the position moves.
    const int classIndex = props == nullptr ? -1 : props->object_class / 2;
    // Counts the properties found in the mask, whereas k is a property's own number. Width codes
    // and presence bits go by j: with bits 1 and 3 set in the mask, property 3 has j = 1.
    std::uint32_t j = 0;
    for (std::uint32_t k = 0; k < 29; ++k) {
        if ((mask & (1u << k)) == 0) {
            continue;
        }
        const std::uint32_t code = (words[5 + j / 16] >> (2 * (j % 16))) & 3;
        const bool has = j >= 32 || ((present >> j) & 1) != 0;
        // Counted before the presence test, as an absent property still has its width code and
        // presence bit.
        ++j;
        if (!has) {
            continue;
        }
        // Taken before the length is read: a kept position points at the length when there is one,
        // which is where MDB_prop_read_scaled begins.
        const std::uint32_t start = p;
        std::uint32_t valueLength = code + 1;
        // Codes 0 to 2 mean a value of 1 to 3 bytes; 3 means that the length is written before the
        // value.
        if (code == 3) {
            const int rc = ReadVarintWithin(file, size, &p, &valueLength);
            if (rc != MDB_OK) {
                return rc;
            }
        }
        const std::uint32_t valueStart = p;
        if (std::uint64_t(p) + valueLength > size) {
            return MDB_FAIL;
        }
        // The position moves past the value before it is looked at, so the next property is found
        // even when this one is ignored.
        p += valueLength;
        if (classIndex < 0 || classIndex > 2) {
            continue;
        }
        const std::uint8_t slot = kSlots[classIndex][k];
        if (slot == 0) {
            continue;
        }
        // Slots count from 1 in the table because 0 means not kept. A property that is absent
        // leaves its slot as the caller set it.
        std::uint32_t& kept = props->slots[slot - 1];
        if (slot == 8) {
            // A replacement type, taken only in its 2-byte form.
            std::uint32_t value = 0;
            if (code == 1) {
                const int rc = ReadLe(work_area, valueStart, 2, &value);
                if (rc != MDB_OK) return rc;
            }
            // A code not in the table is stored as 0. That is also the outcome for other widths,
            // since value is then still 0 and 0 is not in the table.
            kept = IsReplacementType(value) ? value : 0;
        } else if (classIndex == 0 && k == 6) {
            // This property's value itself is kept, not its position. With a written length, the
            // number of bytes to read follows from a word of label section 31, and a word of 0
            // leaves the slot unchanged.
            if (code < 3) {
                const int rc = ReadLe(work_area, valueStart, code + 1, &kept);
                if (rc != MDB_OK) return rc;
            } else if (const std::uint32_t word = work_area->lbl.sections[31].words[1]; word != 0) {
                const int rc = ReadLe(work_area, valueStart, BytesFor(word), &kept);
                if (rc != MDB_OK) return rc;
            }
        } else {
            kept = start;
        }
    }
    *position = p;
    return MDB_OK;
}

int MDB_prop_read_scaled(MDB_work_area_tag_type* work_area, std::uint32_t position, std::uint32_t* value,
                         std::uint8_t* scale) {
    *value = 0;
    *scale = 0;
    // position is this function's own copy, so the varint read may advance it without the caller
    // noticing.
    const std::uint32_t size = RgnSize(work_area);
    std::uint32_t n = 0;
    int rc = ReadVarintWithin(work_area->rgn.file, size, &position, &n);
    if (rc != MDB_OK) {
        return rc;
    }
    // The length has to cover at least the scale byte that comes next.
    if (n == 0) {
        return MDB_FAIL;
    }
    rc = ReadWithin(work_area->rgn.file, size, position, scale, 1);
    if (rc != MDB_OK) {
        return rc;
    }
    // Bits 3 and 4 of the scale byte hold the value's byte count less 1: a scale of 0x08 means 2
    // bytes.
    return ReadLe(work_area, position + 1, ((*scale >> 3) & 3) + 1, value);
}

// ------------------------------------------------------------------ point groups

int MDB_group_member_head(MDB_bit_buffer_type* bits, std::uint32_t* length, std::uint32_t* value,
                          std::uint32_t* value_bits) {
    // The pair's number is the length of the record, and its kind holds the first 2, 6 or 10 bits
    // of the member's own data, which MDB_group_member_read continues.
    return MDB_bitbuf_read_pair(bits, length, value, value_bits);
}

int MDB_group_member_read(MDB_bit_buffer_type* bits, std::uint32_t group_value, std::uint32_t value,
                          std::uint32_t value_bits, std::uint32_t header_end, std::uint32_t* member_value,
                          std::uint32_t* label) {
    *member_value = 0xFFFF;
    // Bit 0 set means that the label text stands in the record itself, marked by the top bit of
    // the position; otherwise a 22-bit label offset is next in the stream. It has to be read
    // before the value's remaining bits, which come after it.
    if ((value & 1) != 0) {
        *label = header_end | 0x80000000u;
    } else {
        const int rc = MDB_bitbuf_read_bits(bits, label, 22);
        if (rc != MDB_OK) {
            return rc;
        }
    }
    if ((value & 2) != 0) {
        // Bits 17 and 18 of the group value choose a width of 4, 6, 8 or 10 bits.
        const std::uint32_t total = ((group_value >> 16) & 6) + 4;
        // The header already holds part of the number, after the two flags. With value_bits = 6
        // and a total of 10, 4 bits are known and the 6 read here go above them.
        const std::uint32_t known = value_bits - 2;
        std::uint32_t v = value >> 2;
        if (total > known) {
            std::uint32_t rest = 0;
            const int rc = MDB_bitbuf_read_bits(bits, &rest, total - known);
            if (rc != MDB_OK) {
                return rc;
            }
            v |= rest << known;
        }
        *member_value = v & Mask(total);
    }
    return MDB_OK;
}

namespace {

// The header bytes of a pair header of the given kind width.
std::uint32_t PairBytes(std::uint32_t value_bits) { return value_bits == 2 ? 1 : value_bits == 6 ? 2 : 3; }

// Reads the member record at *position: its label and value into the
// object; *position moves to the next record, which must lie in the group.
int ReadMember(MDB_work_area_tag_type* work_area, MDB_object_type* object, std::uint32_t* position) {
    MDB_group_state_type& group = work_area->objects.group;
    MDB_bit_buffer_type bits;
    int rc = MDB_bitbuf_open(work_area->rgn.file, *position, 0, &bits);
    std::uint32_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t valueBits = 0;
    if (rc == MDB_OK) rc = MDB_group_member_head(&bits, &length, &value, &valueBits);
    if (rc != MDB_OK) return MDB_FAIL;
    const std::uint32_t headerEnd = *position + PairBytes(valueBits);
    std::uint32_t memberValue = 0;
    std::uint32_t label = 0;
    // Tested before the label and value are read, so a record that claims to pass the group's end
    // is refused and the object stays untouched.
    if (std::uint64_t(headerEnd) + length > group.end) return MDB_FAIL;
    rc = MDB_group_member_read(&bits, group.value, value, valueBits, headerEnd, &memberValue, &label);
    if (rc != MDB_OK) return MDB_FAIL;
    // The object is changed after the last read has succeeded. The next record is then found from
    // the length in the header, not from how many bits were used.
    object->label = label;
    object->group_member_value = static_cast<std::uint16_t>(memberValue);
    *position = headerEnd + length;
    return MDB_OK;
}

int TypeByte(MDB_work_area_tag_type* work_area, MDB_object_type* object) {
    MDB_group_state_type& group = work_area->objects.group;
    std::uint8_t t = 0;
    // The type bytes lie between the last member record and data_start, one for each member in the
    // same order, so this position moves in step with member_position.
    if (group.type_position >= group.data_start) return MDB_FAIL;
    const int rc = ReadWithin(work_area->rgn.file, RgnSize(work_area), group.type_position, &t, 1);
    if (rc != MDB_OK) return rc;
    ++group.type_position;
    // The top three bits are added to 0x10B and the low five are the subtype: 0x45 gives type
    // 0x10D and subtype 5.
    object->type = static_cast<std::uint16_t>(0x10B + (t >> 5));
    object->subtype = t & 0x1F;
    return MDB_OK;
}

}  // namespace

int MDB_group_open(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* /*extra*/,
                   std::uint32_t position) {
    MDB_rgn_objects_type& objects = work_area->objects;
    MDB_group_state_type& group = objects.group;
    // Done first, so that a group from an earlier object is not continued when this call returns
    // early or fails.
    CloseGroup(work_area);
    const MDB_section_state_type& section = objects.ext[MDB_EXT_POINTS];
    const std::uint32_t requested = object->index & MDB_INDEX_MASK;
    // A count of 32 is an escape: the real number then comes from a byte in the group's head.
    group.count = object->subtype + 1u;
    // A group that lies wholly before the wanted index is not decoded. With next_index 100, 5
    // members and index 105 wanted it ends here, successfully, with group.count set and no member
    // read.
    if (group.count != 32 && section.next_index + group.count <= requested) {
        return MDB_OK;
    }
    const std::uint32_t size = RgnSize(work_area);
    const fil::FilePtr_t& file = work_area->rgn.file;
    std::uint8_t b0 = 0;
    int rc = ReadWithin(file, size, position, &b0, 1);
    if (rc != MDB_OK) return rc;
    // A group must use the form with a separate length, the one MDB_extra_read knows as code 7.
    if ((b0 & 0xE0) != 0xE0) return MDB_FAIL;
    std::uint32_t p = position + 1;
    std::uint32_t length = 0;
    rc = ReadVarintWithin(file, size, &p, &length);
    if (rc != MDB_OK) return rc;
    if (std::uint64_t(p) + length > size) return MDB_FAIL;
    group.end = p + length;
    std::uint8_t head[4] = {};
    const std::uint32_t vBytes = ((b0 >> 1) & 1) + 1u;
    // At most 2 + 1 + 1 = 4 bytes, which is the size of head; a further optional byte would need a
    // larger array.
    const std::uint32_t headBytes = vBytes + (group.count == 32 ? 1 : 0) + ((b0 & 4) != 0 ? 1 : 0);
    if (std::uint64_t(p) + headBytes > group.end) return MDB_FAIL;
    rc = ReadWithin(file, size, p, head, headBytes);
    if (rc != MDB_OK) return rc;
    std::uint32_t at = vBytes;
    // Stored less 1, so a single byte 0xFF means 256; two bytes reach 0x10000, which is why the
    // mask has 17 bits.
    group.value = (Le(head, vBytes) + 1) & 0x1FFFF;
    if (group.count == 32) {
        group.count = head[at++] + 1u;
        // The same test as before, repeated now that the real count is known.
        if (section.next_index + group.count <= requested) {
            return MDB_OK;
        }
    }
    if ((b0 & 4) != 0) {
        // These bits go above the 17-bit value; the lowest two of them choose the width of the
        // member values.
        group.value |= std::uint32_t(head[at++]) << 17;
    }
    p += headBytes;

    // The first member stands at the object's own position, and the later ones are reached from it
    // by deltas.
    group.latitude = object->north;
    group.longitude = object->east;
    object->extra_position = p;
    object->group_value = group.value;
    rc = ReadMember(work_area, object, &p);
    if (rc != MDB_OK) return rc;
    // The place of the second member's record, kept for MDB_group_next; the loop below goes on
    // with p alone.
    group.member_position = p;
    // Steps over the other records by their headers to find the type bytes, whose position is not
    // stored. Every record is checked against the group's end here, before any of them is handed
    // out.
    for (std::uint32_t i = 1; i < group.count; ++i) {
        std::uint8_t f[3] = {};
        rc = ReadWithin(file, size, p, f, 1);
        if (rc != MDB_OK) return rc;
        // The header's size is in its first byte, so that one is read alone and the header is then
        // read again in full.
        const std::uint32_t headerBytes = (f[0] & 1) == 0 ? 1 : (f[0] & 2) == 0 ? 2 : 3;
        rc = ReadWithin(file, size, p, f, headerBytes);
        if (rc != MDB_OK) return rc;
        // The record length in the layout that ReadPair decodes: 5, 8 or 12 bits, depending on the
        // header's size.
        const std::uint32_t recordLength =
            headerBytes == 1 ? f[0] >> 3 : headerBytes == 2 ? f[1] : MDB_get_u16(f + 1) >> 4;
        if (std::uint64_t(p) + headerBytes + recordLength > group.end) return MDB_FAIL;
        p += headerBytes + recordLength;
    }
    group.type_position = p;
    if (std::uint64_t(p) + group.count > group.end) return MDB_FAIL;
    // The coordinate bits start right after the type bytes; TypeByte also uses this as its upper
    // bound.
    group.data_start = p + group.count;
    rc = TypeByte(work_area, object);
    if (rc != MDB_OK) return rc;
    // A group of one has no deltas, so it needs neither the bit data nor the sign bits.
    if (group.count > 1) {
        MDB_bit_buffer_type bits;
        if (group.data_start >= group.end || MDB_bitbuf_open(file, group.data_start, 0, &bits) != MDB_OK) {
            return MDB_FAIL;
        }
        MDB_bitbuf_to_msb(&bits);
        std::uint32_t used = 0;
        // The sign bits of the two axes: a 0 bit leaves 0, for no common sign; a 1 bit is followed
        // by another that gives -1 or 1. Between 2 and 4 bits are used.
        for (int axis = 0; axis < 2; ++axis) {
            std::uint32_t bit = 0;
            if (MDB_bitbuf_read_bits_msb(&bits, &bit, 1) != MDB_OK) return MDB_FAIL;
            ++used;
            group.sign[axis] = 0;
            if (bit != 0) {
                if (MDB_bitbuf_read_bits_msb(&bits, &bit, 1) != MDB_OK) return MDB_FAIL;
                ++used;
                group.sign[axis] = bit != 0 ? -1 : 1;
            }
        }
        // The bit buffer is local and ends here, so the number of bits taken is what is kept of
        // its place in the data.
        group.bits_consumed = used;
    }
    // The first member has already been put into the object, so it counts as returned.
    group.returned = 1;
    group.open = group.count > 1 ? 1 : 0;
    return MDB_OK;
}

int MDB_group_next(MDB_work_area_tag_type* work_area, MDB_object_type* object, MDB_object_extra_type* /*extra*/) {
    MDB_group_state_type& group = work_area->objects.group;
    if (group.open == 0 || group.returned >= group.count) {
        return MDB_FAIL;
    }
    // Set ahead of the read, so that a record that fails does not leave the previous member's
    // label in the object.
    object->label = 0xFFFFFFFFu;
    object->extra_position = group.member_position;
    object->group_value = group.value;
    // Record, type byte and delta each have their own place in the file and advance together, one
    // step per call. Leaving one out would give later members another member's data.
    int rc = ReadMember(work_area, object, &group.member_position);
    if (rc == MDB_OK) rc = TypeByte(work_area, object);
    if (rc == MDB_OK) rc = MDB_group_member_delta(work_area);
    if (rc != MDB_OK) return MDB_FAIL;
    // Copied after the delta step, since the group holds the running position from which the next
    // member is reached.
    object->north = group.latitude;
    object->east = group.longitude;
    // The last member ends the group, and a further call then fails at the test on top.
    if (++group.returned == group.count) {
        group.open = 0;
    }
    return MDB_OK;
}
