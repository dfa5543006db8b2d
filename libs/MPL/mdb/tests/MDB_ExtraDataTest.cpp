// Extra data of extended objects: the framing, the category table, each
// category's decoder, the value lists of points, scaled properties, and a
// point group whose data is damaged.

#include "MDB_ObjectTestSupport.h"

namespace {

using namespace mdb::test;
using mpl::test::BitPacker_t;
using mpl::test::Extra;

// Extra data at position 1 of a region file of its own.
class ExtraData_t {
public:
    explicit ExtraData_t(const Bytes_t& data, std::uint32_t window = 4096) {
        // The 0xEE byte in front moves the data to position 1, so a reader that ignored its start
        // position would trip over it, and the expected ends in these tests are 1 plus the bytes
        // consumed.
        Bytes_t file{0xEE};
        file.insert(file.end(), data.begin(), data.end());
        area.rgn.file = FileOf(file, window);
    }

    // Result and position are reset on each call, so one fixture can be read several times from
    // the same start. With decode off the result pointer is null and the call only steps over the
    // data.
    int Read(std::uint8_t objectClass, std::uint16_t type, std::uint8_t subtype, bool decode = true) {
        extra = MDB_object_extra_type();
        position = 1;
        return MDB_extra_read(&area, objectClass, type, subtype, &position, decode ? &extra : nullptr);
    }

    MDB_work_area_tag_type area;
    MDB_object_extra_type extra;
    std::uint32_t position = 1;
};

TEST(ExtraDataTest, CategoryTable) {
    struct Case_t {
        std::uint8_t object_class;
        std::uint16_t type;
        std::uint8_t subtype;
        std::uint8_t category;
    };
    // Columns are object class, type, subtype and expected category. The class matters as much as
    // the type: type 0x81 with subtype 5 gives 3 in class 2 but 1 in class 18. Some rows sit on
    // either side of a limit, such as subtypes 10 and 11 of type 0x93, which give 19 and 1.
    const Case_t cases[] = {
        {2, 0x81, 5, 3},    {2, 0x81, 4, 11},   {2, 0x81, 6, 1},    {2, 0x83, 2, 2},    {2, 0x83, 6, 2},
        {2, 0x83, 7, 1},    {12, 0x41, 5, 3},   {12, 0x41, 8, 6},   {12, 0x41, 9, 11},  {12, 0x43, 1, 2},
        {12, 0x43, 0, 1},   {18, 0x103, 1, 2},  {18, 0x103, 12, 2}, {18, 0x103, 2, 3},  {18, 0x103, 31, 3},
        {12, 0x45, 17, 4},  {12, 0x46, 0, 4},   {18, 0x105, 9, 5},  {18, 0x101, 31, 7}, {18, 0x102, 3, 8},
        {18, 0x104, 0, 9},  {18, 0x109, 3, 10}, {18, 0x109, 2, 12}, {18, 0x109, 4, 1},  {2, 0x87, 4, 12},
        {2, 0x87, 2, 1},    {18, 0x108, 9, 12}, {2, 0x86, 10, 5},   {2, 0x86, 19, 16},  {2, 0x86, 21, 16},
        {18, 0x10B, 0, 14}, {18, 0x111, 7, 14}, {18, 0x114, 1, 14}, {18, 0x112, 0, 1},  {18, 0x136, 3, 14},
        {18, 0x107, 13, 15}, {18, 0x107, 12, 1}, {2, 0x8E, 17, 12}, {2, 0x8D, 3, 17},   {2, 0x92, 0, 18},
        {2, 0x93, 7, 19},   {2, 0x93, 10, 19},  {2, 0x93, 11, 1},   {18, 0x81, 5, 1},   {12, 0x103, 1, 1},
    };
    for (const Case_t& c : cases) {
        // The casts make the one-byte class and subtype print as numbers, since a stream writes
        // such types as characters.
        EXPECT_EQ(c.category, MDB_extra_category(c.object_class, c.type, c.subtype))
            << int(c.object_class) << " " << std::hex << c.type << " " << std::dec << int(c.subtype);
    }
}

TEST(ExtraDataTest, Framing) {
    // The top three bits of the first byte give the form of the length: 3 in 0x7F means no body, 4
    // one byte, 6 in 0xC0 three bytes, and 7 that a length number follows. For 0xE0 0x02 0x01 that
    // number takes two bytes, 0x0102 >> 2 = 64, so the end is 1 + 3 + 64 = 68.
    struct Case_t {
        Bytes_t bytes;
        std::uint32_t end;
    };
    // 0x9F: one body byte; 0xE3 0x05: a length number of 2; 0x7F: none.
    const Case_t cases[] = {{{0x9F, 0x01}, 3}, {{0xE3, 0x05, 0x01, 0x02}, 5}, {{0x7F}, 2},
                            {{0xC0, 1, 2, 3}, 5}, {{0xE0, 0x02, 0x01}, 4 + 64}};
    for (const Case_t& c : cases) {
        Bytes_t bytes = c.bytes;
        // The padding supplies body bytes the rows leave out. The last row needs 64 of the 70, and
        // without them it would fail like the case below.
        bytes.resize(bytes.size() + 70, 0);
        ExtraData_t x(bytes, 3);
        ASSERT_EQ(MDB_OK, x.Read(18, 0x10B, 0, false));
        EXPECT_EQ(c.end, x.position);
    }
    // A length beyond the file fails before anything is read.
    ExtraData_t beyond({0xE0, 0x00, 0x00, 0x00, 0xF0, 0x01});
    EXPECT_EQ(MDB_FAIL, beyond.Read(18, 0x10B, 0));
    EXPECT_EQ(1u, beyond.position);
}

// Only the payload offsets listed in the fields are compared, so a row says nothing of the others.
// The expected category is the one left in the result, which can differ from the table's: class
// 18, type 0x103, subtype 2 is 3 in the table but comes out as 13.
struct DecoderCase_t {
    const char* name;
    std::uint8_t object_class;
    std::uint16_t type;
    std::uint8_t subtype;
    Bytes_t data;
    std::uint8_t category;
    // Payload fields: (offset, width, value).
    std::vector<std::array<std::uint32_t, 3>> fields;
};

// A width other than 1 or 2 reads four bytes. Values are compared as 32 unsigned bits, which is
// why a depth of -1 is listed as 0xFFFFFFFF.
std::uint32_t Field(const MDB_object_extra_type& e, std::uint32_t offset, std::uint32_t width) {
    return width == 1 ? MDB_extra_u8(&e, int(offset)) : width == 2 ? MDB_extra_u16(&e, int(offset)) : MDB_extra_u32(&e, int(offset));
}

Bytes_t Bits19() {
    // Each Put takes a value and its width in bits, 44 bits in all. The row for category 19
    // expects the values, in this order, at payload offsets 0, 4, 12, 13, 8, 20, 21, 16 and 24, so
    // the payload does not follow the order of the bits.
    BitPacker_t bits;
    bits.Put(5, 3).Put(100, 7).Put(1, 1).Put(2, 2).Put(300, 9).Put(0, 1).Put(3, 2).Put(7, 9).Put(1000, 10);
    return bits.Bytes();
}

TEST(ExtraDataTest, Decoders) {
    // The first byte often carries part of the value. The low two bits of 0x0B are 3 and go above
    // the body byte 0x10, making 0x310. In the 18-bit form 0x03 over 0xFFFF is 0x3FFFF, whose bit
    // 17 is set, so it becomes -1, while 0x01 gives 0x1FFFF and stays positive. The label offset
    // drops the top two bits of 0xF3, leaving 0x33. Category 4 splits 0x1D into its low three
    // bits, 5, and the 3 above them.
    const DecoderCase_t cases[] = {
        {"depth len 0", 18, 0x103, 1, Extra(0x45), 2, {{0, 1, 2}, {4, 4, 5}}},
        {"depth len 1", 18, 0x103, 1, Extra(0x0B, {0x10}), 2, {{0, 1, 1}, {4, 4, 0x310}}},
        {"depth sign-extended from 18 bits", 18, 0x103, 1, Extra(0x03, {0xFF, 0xFF}), 2, {{4, 4, 0xFFFFFFFF}}},
        {"depth of 18 bits, positive", 2, 0x83, 3, Extra(0x01, {0xFF, 0xFF}), 2, {{4, 4, 0x1FFFF}}},
        {"two values", 18, 0x103, 2, Extra(0x07, {0x21, 0x43}), 13, {{4, 4, 0x121}, {8, 4, 0x143}}},
        {"long form", 18, 0x103, 2, Extra(0x0B, {1, 2, 3, 4, 5, 6}, true), 13,
         {{0, 1, 1}, {12, 1, 1}, {4, 4, 0x030201}, {8, 4, 0x060504}}},
        {"category 4", 12, 0x44, 0, Extra(0x0A, {0x1D}), 4, {{0, 1, 0xA}, {1, 1, 5}, {2, 1, 3}}},
        {"category 4 too long", 12, 0x44, 0, Extra(0x0A, {1, 2}), 1, {{0, 1, 0}}},
        {"category 5", 18, 0x105, 0, Extra(0x6C), 5, {{0, 1, 0xC}}},
        {"category 9", 18, 0x104, 0, Extra(0x07, {0x0B, 0x42}), 9, {{0, 1, 3}, {1, 1, 5}, {2, 1, 0}, {4, 4, 0x42}}},
        {"category 9 len 0", 18, 0x104, 0, Extra(0x1D), 9, {{0, 1, 5}, {1, 1, 3}}},
        {"category 10", 18, 0x109, 3, Extra(0x05, {0x01, 0x02}), 10, {{0, 4, 5 + 32 * 0x0201}}},
        {"category 11", 2, 0x81, 4, Extra(0x03, {0x44}), 11, {{0, 4, 0x344}}},
        {"category 12", 18, 0x108, 0, Extra(0x02, {1, 2, 3}), 12, {{0, 4, 0x02030201}}},
        {"category 12 len 0", 18, 0x108, 0, Extra(0x75), 12, {{0, 4, 0x75}}},
        {"label offset", 18, 0x10B, 0, Extra(0x00, {0x11, 0x22, 0xF3}), 14, {{0, 4, 0x332211}}},
        {"category 17", 2, 0x8D, 3, Extra(0x00, {1, 2}), 17, {{0, 4, 0x0201}}},
        {"category 17 four bytes", 2, 0x8D, 3, Extra(0x00, {1, 2, 3, 4}, true), 17, {{0, 4, 0x04030201}}},
        {"category 17 none", 2, 0x8D, 3, Extra(0x00), 1, {}},
        {"category 18 len 0", 2, 0x92, 0, Extra(0x15), 18, {{0, 4, 0x15}}},
        {"category 18 var", 2, 0x92, 0, Extra(0x00, {0x34, 0x12, 0x56}, true), 18, {{0, 4, 0x1234}}},
        {"category 15", 18, 0x107, 13, Extra(0x02, {0x34, 0x12, 0x07, 0x09}, true), 15,
         {{0, 1, 0}, {1, 1, 1}, {4, 4, 0x1234}, {12, 1, 7}, {8, 4, 0x09000000}, {16, 4, 1 + 2 + 4}}},
        {"category 16", 2, 0x86, 19,
         Extra(0x03, {0x01, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, true), 16,
         {{0, 1, 0x19}, {1, 1, 0x18}, {4, 4, 1}, {8, 4, 1}, {12, 4, 2}, {16, 4, 3}, {20, 4, 4}}},
        {"category 19", 2, 0x93, 8, Extra(0x03, Bits19(), true), 19,
         {{0, 4, 5}, {4, 1, 100}, {12, 1, 1}, {13, 1, 2}, {8, 4, 300}, {20, 1, 0}, {21, 1, 3}, {16, 4, 7},
          {24, 2, 1000}, {22, 1, 1}}},
        {"category 6 plain", 12, 0x41, 8, Extra(0x05, {0x02, 0x34, 0x12}), 6,
         {{0, 2, 258}, {2, 1, 1}, {8, 2, 0x1234}, {4, 1, 1}, {10, 1, 8}, {11, 1, 0}}},
        {"category 6 distance", 12, 0x41, 8, Extra(0x00, {0x10, 0x05, 0x02}), 6, {{6, 2, 2 + 512}, {3, 1, 1}}},
        {"category 6 var", 12, 0x41, 8, Extra(0x00, {0x07, 0x07, 0x03, 0x02, 0x78, 0x56, 0x5A}, true), 6,
         {{0, 2, 7}, {6, 2, 1 + 512}, {3, 1, 1}, {8, 2, 0x5678}, {4, 1, 1}, {10, 1, 0xA}, {11, 1, 5}}},
    };
    for (const DecoderCase_t& c : cases) {
        SCOPED_TRACE(c.name);
        ExtraData_t x(c.data, 2);
        x.area.lbl.sections[27].count = 300;
        x.area.lbl.sections[2].count = 300;
        x.area.lbl.sections[3].count = 5;
        ASSERT_EQ(MDB_OK, x.Read(c.object_class, c.type, c.subtype));
        // Data that does not suit its category can still read with MDB_OK and then carries
        // category 1, as category 4 with two body bytes and category 17 with none do.
        EXPECT_EQ(c.category, x.extra.category);
        for (const auto& f : c.fields) {
            EXPECT_EQ(f[2], Field(x.extra, f[0], f[1])) << "at " << f[0];
        }
        // The position ends just past the data whatever the decoder made of it, so what follows is
        // found even when a byte is not part of the value, such as the 0x56 in the variable form
        // of category 18.
        EXPECT_EQ(1 + c.data.size(), x.position);
    }
}

TEST(ExtraDataTest, DecodersThatFailTheFetch) {
    struct Case_t {
        std::uint8_t object_class;
        std::uint16_t type;
        std::uint8_t subtype;
        Bytes_t data;
    };
    // These make the read itself fail instead of falling back to category 1. The third argument of
    // Extra asks for the length number, and the first three rows leave it out.
    const Case_t cases[] = {
        {18, 0x107, 13, Extra(0x00, {1, 2})},                   // 15 needs a length number
        {2, 0x86, 21, Extra(0x00, {1})},                        // 16 likewise
        {2, 0x93, 9, Extra(0x00, {1, 2, 3})},                   // 19 likewise
        {12, 0x41, 8, Extra(0x00, {0x02, 0x01})},               // 6: two more bytes wanted
        {12, 0x41, 8, Extra(0x00, {0x07, 0x01}, true)},         // 6: out of bytes
        {18, 0x101, 0, Extra(0x00, {0x00, 0x00}, true)},        // 7: out of bytes
    };
    for (const Case_t& c : cases) {
        ExtraData_t x(c.data);
        EXPECT_EQ(MDB_FAIL, x.Read(c.object_class, c.type, c.subtype)) << std::hex << c.type;
        // Skipped rather than decoded, it only moves the position.
        EXPECT_EQ(MDB_OK, x.Read(c.object_class, c.type, c.subtype, false));
        EXPECT_EQ(1 + c.data.size(), x.position);
    }
}

// --------------------------------------------------------- value lists

// Category 7: a range list with a nibble table of codes, a pair list, and
// what follows them.
Bytes_t Sector() {
    // The second byte, 0x89, sets bit 11 of w, without which the data has no range list.
    Bytes_t body = {0x15, 0x89, 0x00};         // w: lists of ranges, pairs, a nibble table
    body.insert(body.end(), {0x01, 0x02, 0x03});  // b bit 1: a 3-byte value
    // Each entry is a little-endian word with the angle in its low 12 bits. 200, 0x20 is 0x20C8:
    // 0x0C8 is 200, with a 2 above it and the byte 0x33 following. 0x2C, 0x81 is 0x812C: 0x12C is
    // 300, and bit 15 ends the list.
    body.insert(body.end(), {100, 0x00, 200, 0x20, 0x33, 0x2C, 0x81});  // 100, 200 (code 2, 0x33), 300 last
    // The first numbers of all pairs come before the second ones, so 1, 2, 3, 4 gives (1, 3) and
    // (2, 4).
    body.insert(body.end(), {0x82, 0x01, 0x02, 0x03, 0x04});  // two pairs
    // Read low nibble first, 0x21 and 0x03 hold 1, 2 and 3, the codes expected of the three ranges
    // in turn.
    body.insert(body.end(), {0x01, 0x21, 0x03});               // the nibble table
    return Extra(0x03, body, true);
}

TEST(PropertyListTest, RangesAndPairsOfCategory7) {
    // The same data must decode alike whatever window the file is given, down to a single byte.
    for (std::uint32_t window : {1u, 5u, 4096u}) {
        ExtraData_t x(Sector(), window);
        ASSERT_EQ(MDB_OK, x.Read(18, 0x101, 0));
        EXPECT_EQ(7, x.extra.category);
        EXPECT_EQ(0x15, MDB_extra_u8(&x.extra, 0));
        EXPECT_EQ(1, MDB_extra_u8(&x.extra, 3));
        EXPECT_EQ(0x030201u, MDB_extra_u32(&x.extra, 16));
        // All ones come back at offsets 20 and 14, for which this body holds no value.
        EXPECT_EQ(0xFFFFFFFFu, MDB_extra_u32(&x.extra, 20));
        EXPECT_EQ(0xFFFFu, MDB_extra_u16(&x.extra, 14));
        EXPECT_EQ(2u, MDB_extra_u32(&x.extra, 40));
        MDB_plist_range_state ranges;
        MDB_plist_range_type range;
        std::vector<std::array<int, 4>> got;
        // Open already delivers the first range and next the later ones, with the state keeping
        // the place in the list until MDB_NONE. The assertion inside ends the test on a failure,
        // which would otherwise be recorded as a range.
        for (int rc = MDB_plist_ranges_open(&x.area, &x.extra, &ranges, &range); rc != MDB_NONE;
             rc = MDB_plist_ranges_next(&x.area, &ranges, &range)) {
            ASSERT_EQ(MDB_OK, rc);
            got.push_back({range.start, range.end, range.code, range.extra});
        }
        // An entry holds only a start, so a range ends where the next begins, and the last one
        // closes the circle: 300 runs on to the first start, 100.
        EXPECT_EQ((std::vector<std::array<int, 4>>{{100, 200, 1, 0}, {200, 300, 2, 0x33}, {300, 100, 3, 0}}), got);
        MDB_plist_pair_state pairs;
        MDB_plist_pair_type pair;
        std::vector<std::pair<int, int>> pairsGot;
        for (int rc = MDB_plist_pairs_open(&x.area, &x.extra, &pairs, &pair); rc != MDB_NONE;
             rc = MDB_plist_pairs_next(&x.area, &pairs, &pair)) {
            ASSERT_EQ(MDB_OK, rc);
            pairsGot.emplace_back(pair.first, pair.second);
        }
        EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 3}, {2, 4}}), pairsGot);
    }
}

TEST(PropertyListTest, WithoutARangeList) {
    // w bit 11 clear: the code and extra of the whole circle in byte f.
    ExtraData_t x(Extra(0x00, {0x01, 0x00, 0x00, 0x45}, true));
    ASSERT_EQ(MDB_OK, x.Read(18, 0x101, 0));
    MDB_plist_range_state state;
    MDB_plist_range_type range;
    ASSERT_EQ(MDB_OK, MDB_plist_ranges_open(&x.area, &x.extra, &state, &range));
    EXPECT_EQ(0, range.start);
    EXPECT_EQ(3600, range.end);
    // 0x45 splits into 2 in its top three bits and 5 in its low five.
    EXPECT_EQ(2, range.code);
    EXPECT_EQ(5, range.extra);
    EXPECT_EQ(MDB_NONE, MDB_plist_ranges_next(&x.area, &state, &range));
    MDB_plist_pair_state pairs;
    MDB_plist_pair_type pair;
    EXPECT_EQ(MDB_NONE, MDB_plist_pairs_open(&x.area, &x.extra, &pairs, &pair));
    // Not of category 7: no ranges.
    MDB_object_extra_type other;
    other.category = 8;
    EXPECT_EQ(MDB_NONE, MDB_plist_ranges_open(&x.area, &other, &state, &range));
}

// Category 8: its pair list, whose small numbers repeat.
TEST(PropertyListTest, RepeatedSmallNumbersOfCategory8) {
    // 0x82 announces two pairs. 0x45 stands for a 5 used twice, and 0x3F takes a further byte on
    // top: 63 + 16 = 79. So the first numbers are 5 and 5, the second ones 79 and 1.
    const Bytes_t body = {0x25, 0x02, 0x11, 0x22, 0x33, 0x82, 0x45, 0x3F, 0x10, 0x01};
    ExtraData_t x(Extra(0x05, body, true), 3);
    ASSERT_EQ(MDB_OK, x.Read(18, 0x102, 0));
    EXPECT_EQ(8, x.extra.category);
    EXPECT_EQ(0x25, MDB_extra_u8(&x.extra, 0));
    EXPECT_EQ(1, MDB_extra_u8(&x.extra, 3));
    EXPECT_EQ(0x332211u, MDB_extra_u32(&x.extra, 8));
    EXPECT_EQ(0xFFFFFFFFu, MDB_extra_u32(&x.extra, 4));
    EXPECT_EQ(2, MDB_extra_u8(&x.extra, 18));
    MDB_plist_pair_state pairs;
    MDB_plist_pair_type pair;
    ASSERT_EQ(MDB_OK, MDB_plist_pairs_open(&x.area, &x.extra, &pairs, &pair));
    EXPECT_EQ(5, pair.first);
    EXPECT_EQ(79, pair.second);
    ASSERT_EQ(MDB_OK, MDB_plist_pairs_next(&x.area, &pairs, &pair));
    EXPECT_EQ(5, pair.first);
    EXPECT_EQ(1, pair.second);
    EXPECT_EQ(MDB_NONE, MDB_plist_pairs_next(&x.area, &pairs, &pair));
    // Without bit 7 the first byte holds all; with bit 7 below 0xE0 nothing.
    ExtraData_t plain(Extra(0x4B));
    ASSERT_EQ(MDB_OK, plain.Read(18, 0x102, 0));
    // 0x4B >> 1 is 0x25, the value that the longer form above holds in a byte of its own.
    EXPECT_EQ(0x25, MDB_extra_u8(&plain.extra, 0));
    ExtraData_t none(Extra(0x00, {1}));
    ASSERT_EQ(MDB_OK, none.Read(18, 0x102, 0));
    EXPECT_EQ(1, none.extra.category);
}

TEST(PropertyListTest, ScaledValues) {
    ExtraData_t x({0x07, 0x19, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00});
    std::uint32_t value = 0;
    std::uint8_t scale = 0;
    ASSERT_EQ(MDB_OK, MDB_prop_read_scaled(&x.area, 1, &value, &scale));
    EXPECT_EQ(0x12345678u, value);
    EXPECT_EQ(0x19, scale);
    // Position 7 leaves only the last two of the file's nine bytes, too few for a scaled value.
    EXPECT_EQ(MDB_FAIL, MDB_prop_read_scaled(&x.area, 7, &value, &scale));
}

}  // namespace
