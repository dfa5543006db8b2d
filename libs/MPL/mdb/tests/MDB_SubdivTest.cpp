// Subdivisions made current from the tree's records, their blocks split into
// sections, their extended and precision offsets, and the record-level
// reads: variable-length numbers, trailers and standard record steps.

#include "MDB_ObjectTestSupport.h"

namespace {

using namespace mdb::test;
using mpl::test::BuildObjectMap;
using mpl::test::BuiltObjectMap_t;
using mpl::test::ObjectLevel_t;
using mpl::test::ObjectMap_t;
using mpl::test::Subdivision_t;

// The fields not set here keep their defaults. A caller that needs group ends, links to the next
// level or objects sets them itself, so a plain Sub() has no objects and counts as empty.
Subdivision_t Sub(Coord_t centre, std::uint16_t halfWidth, std::uint16_t halfHeight) {
    Subdivision_t s;
    s.centre = centre;
    s.half_width = halfWidth;
    s.half_height = halfHeight;
    return s;
}

// Levels 4 (16 bits), 2 (20) and 1 (24, the lowest); subdivisions with
// objects of some kinds.
ObjectMap_t Tree() {
    // Subdivisions are numbered from 1 through the levels in order: top is 1, a and b are 2 and 3,
    // c, d and e are 4, 5 and 6. The tests below select by these numbers, so inserting a
    // subdivision shifts their expectations.
    ObjectMap_t map;
    Subdivision_t top = Sub(Coord_t{0x10000000, -0x20000000}, 0, 0x7FFF);
    // The link is a subdivision number, not an index: 2 is a, the first of the next level, and the
    // 4 set on a below is c.
    top.next_level_first = 2;
    Subdivision_t a = Sub(Coord_t{0x10100000, -0x20100000}, 0x1234, 0x10);
    a.last_in_group = true;
    a.next_level_first = 4;
    a.points.push_back(Point(1, 1, a.centre));
    Subdivision_t b = Sub(Coord_t{-0x10100000, 0x20100000}, 0x10, 0x4321);
    // The fifth section is b's only content, so its block is exactly these 9 bytes. SplitSections
    // relies on that for the case with one kind.
    b.fifth = Bytes_t(9, 0x55);
    Subdivision_t c = Sub(Coord_t{0x00000100, 0x00000200}, 0x100, 0x200);
    c.polylines.push_back(Line(1, 2, {Near(c.centre, 0, 0), Near(c.centre, 1, 2)}));
    // Four of the five kinds are filled and polylines are left out. That gives a pointer table
    // with a gap in the middle, which SplitSections checks.
    Subdivision_t d = Sub(Coord_t{-0x00000100, -0x00000200}, 0x7FFF, 1);
    d.points.push_back(Point(1, 1, d.centre));
    d.indexed_points.push_back(Point(2, 2, d.centre));
    d.polygons.push_back(Line(3, 3, {Near(d.centre, 0, 0), Near(d.centre, 1, 2), Near(d.centre, 3, 1)}));
    d.fifth = Bytes_t(4, 0x66);
    Subdivision_t e = Sub(Coord_t{0x7FFFFF00, 0x40000000}, 2, 3);
    e.last_in_group = true;
    map.levels = {ObjectLevel_t{4, 16, {top}}, ObjectLevel_t{2, 20, {a, b}}, ObjectLevel_t{1, 24, {c, d, e}}};
    return map;
}

class SubdivTest : public ObjectMapTest {};

TEST_F(SubdivTest, SelectDecodesEveryRecord) {
    // Both the walk over the levels and the expected table follow the numbering of Tree(), so n -
    // 1 indexes the wanted values.
    const ObjectMap_t map = Tree();
    const BuiltObjectMap_t built = BuildObjectMap(map);
    struct Want_t {
        std::uint8_t level;
        std::uint8_t bits;
        std::uint8_t kinds;
    };
    // In kinds, bit 0 is points, bit 1 indexed points, bit 2 polylines, bit 3 polygons and bit 4
    // the fifth section. Subdivision 5 has the four kinds other than polylines: 0x01 + 0x02 + 0x08
    // + 0x10 = 0x1B.
    const Want_t want[] = {{4, 16, 0}, {2, 20, 0x01}, {2, 20, 0x10}, {1, 24, 0x04}, {1, 24, 0x1B}, {1, 24, 0}};
    // A window of 1 byte puts a window edge inside each field of more than one byte, while 4096
    // bytes lets whole records be read at once. The results must not differ.
    for (std::uint32_t window : {1u, 4096u}) {
        Open(built, window);
        std::uint32_t total = 0;
        std::uint16_t n = 0;
        for (const ObjectLevel_t& level : map.levels) {
            for (const Subdivision_t& s : level.subdivisions) {
                ++n;
                SCOPED_TRACE(::testing::Message() << "subdivision " << n);
                ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, n, 0));
                const MDB_subdiv_type& sd = area.objects.subdiv;
                EXPECT_EQ(n, area.tre.current_subdivision);
                EXPECT_EQ(want[n - 1].level, sd.level);
                EXPECT_EQ(want[n - 1].bits, sd.bits);
                EXPECT_EQ(want[n - 1].kinds, sd.kinds);
                EXPECT_EQ(s.centre, (Coord_t{sd.centre_latitude, sd.centre_longitude}));
                EXPECT_EQ(s.last_in_group ? 1 : 0, sd.last_in_group);
                // The lowest level, numbered 1 here, has nothing below it, so its link must come
                // back as 0.
                EXPECT_EQ(level.level == 1 ? 0 : s.next_level_first, sd.next_level_first);
                // Blocks lie one after another in subdivision order: a block starts where the
                // lengths added up so far end. An empty subdivision adds 0 and shares its offset
                // with the next one.
                EXPECT_EQ(total, sd.data_offset);
                total += sd.data_length;
                EXPECT_EQ(sd.kinds == 0, sd.data_length == 0);
            }
        }
        // The last block has no successor to end it, so the sum shows that its length was taken
        // from the end of the region data.
        EXPECT_EQ(built.map.rgn.data_size, total);
    }
}

TEST_F(SubdivTest, BoundsFromHalfSizes) {
    Open(BuildObjectMap(Tree()));
    // Half sizes shifted by 32 - bits around the centre.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 2, 0));
    const MDB_subdiv_type& sd = area.objects.subdiv;
    // At 20 bits the shift is 12, so the half height 0x10 becomes 0x10000 and north is 0x10110000.
    // Height moves the latitude edges and width the longitude edges; Sub() takes the width first.
    EXPECT_EQ(0x10100000 + (0x10 << 12), sd.north);
    EXPECT_EQ(0x10100000 - (0x10 << 12), sd.south);
    EXPECT_EQ(-0x20100000 + (0x1234 << 12), sd.east);
    EXPECT_EQ(-0x20100000 - (0x1234 << 12), sd.west);
    // A half width of 0 stands for 0x8000: at 16 bits the east edge is one
    // short of half the world away.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 1, 0));
    // The sums are made unsigned so that they wrap instead of overflowing a signed type. The
    // centre -0x20000000 is 0xE0000000: adding 0x7FFFFFFF gives 0x5FFFFFFF, and taking away
    // 0x80000000 gives 0x60000000 for the west edge. With the full 0x80000000 on both sides the
    // two edges would meet in one value.
    EXPECT_EQ(static_cast<std::int32_t>(0xE0000000u + 0x7FFFFFFFu), sd.east);
    EXPECT_EQ(static_cast<std::int32_t>(0xE0000000u - 0x80000000u), sd.west);
    // The north edge wraps as well: 0x10000000 + 0x7FFF0000 is 0x8FFF0000, which is negative as a
    // signed value. The edge is expected as it wraps, not clamped.
    EXPECT_EQ(static_cast<std::int32_t>(0x10000000u + (0x7FFFu << 16)), sd.north);
}

TEST_F(SubdivTest, NumbersTheTreeDoesNotHoldFail) {
    Open(BuildObjectMap(Tree()));
    // A valid subdivision is made current first, so the zeros below show that a failed select
    // drops the old one instead of leaving it in place.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 3, 0));
    EXPECT_EQ(MDB_FAIL, MDB_subdiv_select(&area, 0, 0));
    EXPECT_EQ(0u, area.tre.current_subdivision);
    // The tree holds numbers 1 to 6, so 7 is the first one past the end; it must fail with the
    // extended offsets asked for as well.
    EXPECT_EQ(MDB_FAIL, MDB_subdiv_select(&area, 7, 1));
    EXPECT_EQ(0u, area.tre.current_subdivision);
    // Splitting works on the current subdivision, and after a failed select there is none.
    EXPECT_EQ(MDB_FAIL, MDB_subdiv_split_sections(&area));
}

TEST_F(SubdivTest, SplitSections) {
    const ObjectMap_t map = Tree();
    Open(BuildObjectMap(map));
    // Besides collecting start and length, this checks that a split leaves each section rewound:
    // the position at the start and the next index at 1. It must therefore not be called after a
    // test has moved a section on.
    const auto sections = [this] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const MDB_section_state_type& s : area.objects.sections) {
            EXPECT_EQ(s.start, s.position);
            EXPECT_EQ(1u, s.next_index);
            out.emplace_back(s.start, s.length);
        }
        return out;
    };
    using Sections_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // No kinds: no pointer table, every section empty at 0.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 6, 0));
    ASSERT_EQ(MDB_OK, MDB_subdiv_split_sections(&area));
    EXPECT_EQ(Sections_t(5, {0, 0}), sections());
    // One kind: no pointer table, the section spans the block.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 3, 0));
    ASSERT_EQ(MDB_OK, MDB_subdiv_split_sections(&area));
    // Sections come in the order of the kind bits, so the fifth entry holds b's 9 bytes. The
    // absent kinds before it stay empty at 0.
    EXPECT_EQ((Sections_t{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 9}}), sections());
    // Points (8 bytes), indexed points (8), polygons and the fifth section:
    // three pointers, then the sections in kind order.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 5, 0));
    ASSERT_EQ(MDB_OK, MDB_subdiv_split_sections(&area));
    const std::uint32_t length = area.objects.subdiv.data_length;
    // The polygon's size depends on how its points are packed, so it is derived: the block less 6
    // bytes for three 2-byte pointers, two point sections of 8 bytes and the 4 bytes of the fifth
    // section.
    const std::uint32_t polygon = length - 6 - 8 - 8 - 4;
    // Four kinds need only three pointers, since the first section starts right behind the table
    // at 6. The absent polylines get length 0 at 22, where the polygons start.
    EXPECT_EQ((Sections_t{{6, 8}, {14, 8}, {22, 0}, {22, polygon}, {22 + polygon, 4}}), sections());
    EXPECT_EQ(5u, area.objects.subdiv.split_for);
    // Splitting again for the same subdivision keeps the states.
    area.objects.sections[MDB_SEC_POINTS].next_index = 7;
    ASSERT_EQ(MDB_OK, MDB_subdiv_split_sections(&area));
    EXPECT_EQ(7u, area.objects.sections[MDB_SEC_POINTS].next_index);
}

TEST_F(SubdivTest, ExtendedAndPrecisionOffsets) {
    ObjectMap_t map;
    // The table of extended offsets starts at subdivision 2, so subdivision 1 has no record in it.
    map.ext_first = 2;
    map.extra_value_bytes = 3;
    map.ext_record_padding = 5;
    map.precision_bits = 2;
    Subdivision_t top = Sub(Coord_t{0, 0}, 0x100, 0x100);
    // The top subdivision does hold an extended line, but the table starts after it. The zero
    // length expected for it below thus comes from the missing record, not from missing objects.
    top.ext[1].push_back(Ext(1, 0, {Coord_t{0, 0}, Coord_t{0x10000, 0}}));
    std::vector<Subdivision_t> low;
    for (int i = 0; i < 3; ++i) {
        Subdivision_t s = Sub(Coord_t{0x100000 * i, 0}, 0x100, 0x100);
        // Subdivision n gets n - 1 objects of each kind used, so lengths and offsets differ from
        // one to the next and a record read for the wrong number shows up.
        for (int j = 0; j <= i; ++j) {
            s.ext[0].push_back(Ext(2, 0, {Near(s.centre, j, 0), Near(s.centre, 9, j), Near(s.centre, -5, 7)}));
            s.ext[2].push_back(Ext(3, 0, {Near(s.centre, j, j)}));
            s.polylines.push_back(Line(1, 1, {Near(s.centre, j, 0), Near(s.centre, 0, 4)}));
        }
        // The values differ only in their lowest byte and fill the three bytes set above, so a
        // value read one byte off or from a neighbouring record does not match.
        s.extra_value = 0xABCDE0 + std::uint32_t(i);
        low.push_back(s);
    }
    map.levels = {ObjectLevel_t{1, 20, {top}}, ObjectLevel_t{0, 24, low}};
    const BuiltObjectMap_t built = BuildObjectMap(map);
    Open(built, 3);
    // Before the table's first subdivision: all zero, but loaded.
    ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, 1, 1));
    const MDB_subdiv_type& sd = area.objects.subdiv;
    EXPECT_EQ(1, sd.ext_loaded);
    EXPECT_EQ(0u, sd.ext_length[1]);
    EXPECT_EQ(0, sd.precision_bits);
    for (std::uint16_t n = 2; n <= 4; ++n) {
        SCOPED_TRACE(::testing::Message() << "subdivision " << n);
        // The lowest level's precision bits force the extended offsets.
        ASSERT_EQ(MDB_OK, MDB_subdiv_select(&area, n, 0));
        EXPECT_EQ(2, sd.precision_bits);
        EXPECT_EQ(1, sd.ext_loaded);
        EXPECT_EQ(0xABCDE0u + (n - 2), sd.extra_value);
        const auto& records = built.ext_records.at(n);
        // The low subdivisions have extended objects in groups 0 and 2 only; group 1 is filled
        // just in the top one.
        for (int kind : {0, 2}) {
            const std::uint32_t section = built.map.rgn.extended[kind][0];
            // Offsets count from the start of the group's section in the region file, while the
            // fixture keeps file positions, so the section start is taken off.
            EXPECT_EQ(records[kind].front().start - section, sd.ext_offset[kind]);
            EXPECT_EQ(records[kind].back().end - records[kind].front().start, sd.ext_length[kind]);
        }
        // Packed extended points: 6 bits each; an entry per polyline.
        EXPECT_EQ((6u * (n - 1) + 7) / 8, sd.precision_length[MDB_PREC_EXT_POINTS]);
        EXPECT_LT(0u, sd.precision_length[MDB_PREC_POLYLINES]);
        EXPECT_EQ(0u, sd.precision_length[MDB_PREC_EXT_LINES]);
        ASSERT_EQ(MDB_OK, MDB_subdiv_split_sections(&area));
        EXPECT_EQ(sd.ext_length[0], area.objects.ext[MDB_EXT_POLYGONS].length);
        // An extended section's state starts at 0 for each of these subdivisions, whereas a
        // precision state starts at the subdivision's own offset.
        EXPECT_EQ(0u, area.objects.ext[MDB_EXT_POLYGONS].start);
        EXPECT_EQ(sd.precision_offset[MDB_PREC_POLYLINES], area.objects.precision[MDB_PREC_POLYLINES].start);
    }
    // A subdivision beyond the table cannot be made current with its
    // extended offsets.
    area.tre.section124_last -= 1;
    EXPECT_EQ(MDB_FAIL, MDB_subdiv_select(&area, 4, 1));
    EXPECT_EQ(0u, area.tre.current_subdivision);
    EXPECT_EQ(MDB_OK, MDB_subdiv_select(&area, 3, 1));
}

// ---------------------------------------------------------------- records

TEST(RegionRecordTest, VariableLengthNumbers) {
    struct Case_t {
        Bytes_t bytes;
        std::uint32_t value;
        std::uint32_t length;
    };
    // The low bits of the first byte give the length: 1 means one byte with 7 value bits, 10 two
    // bytes with 14, 100 three bytes with 21 and 000 four bytes with 29. The bytes are joined
    // lowest first and the mark is shifted out: 02 01 is 0x0102, and 0x0102 >> 2 is 64.
    const Case_t cases[] = {
        {{0x03}, 1, 1},
        {{0xFF}, 127, 1},
        {{0x02, 0x01}, 64, 2},
        {{0xFE, 0xFF}, 0x3FFF, 2},
        {{0x0C, 0x02, 0x01}, 1 + (2 << 5) + (1 << 13), 3},
        {{0x00, 0x00, 0x00, 0x80}, 0x80u << 21, 4},
        {{0xF8, 0xFF, 0xFF, 0xFF}, 0x1FFFFFFF, 4},
    };
    for (const Case_t& c : cases) {
        // The leading byte makes the number start at 1, so a reader that ignored the given
        // position would decode 0xAA instead.
        Bytes_t file{0xAA};
        file.insert(file.end(), c.bytes.begin(), c.bytes.end());
        const fil::FilePtr_t f = FileOf(file, 2);
        std::uint32_t position = 1;
        std::uint32_t value = 0;
        ASSERT_EQ(MDB_OK, MDB_read_varint(f, &position, &value));
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(1 + c.length, position);
        // Cut short: the read fails and the position stays.
        file.pop_back();
        const fil::FilePtr_t cut = FileOf(file, 2);
        position = 1;
        EXPECT_EQ(MDB_FAIL, MDB_read_varint(cut, &position, &value));
        EXPECT_EQ(1u, position);
    }
}

TEST(RegionRecordTest, Trailers) {
    MDB_work_area_tag_type area;
    area.rgn.extended[0][3] = 0;
    area.rgn.extended[1][3] = 0x1B;  // groups 3, 2, 1, 0
    // The trailer word holds sixteen 2-bit counts and their sum is the number of bytes to skip.
    // 0x1B gives 3 + 2 + 1 + 0 = 6. This one has 3 in the lowest and 3 in the highest pair, also
    // 6, so the top pair must be counted too.
    area.rgn.extended[2][3] = 0xC0000003;
    std::uint32_t position = 100;
    MDB_skip_trailer(&area, 0, &position);
    EXPECT_EQ(100u, position);
    MDB_skip_trailer(&area, 1, &position);
    EXPECT_EQ(106u, position);
    MDB_skip_trailer(&area, 2, &position);
    EXPECT_EQ(112u, position);
}

// Records written by hand: a 9-byte header, a 10-byte one, and a length of
// 0 that still owns the width byte; precision entries stepped with them.
TEST(RegionRecordTest, StepStandardRecords) {
    // Bit 0x80 of the first byte selects a length of two bytes instead of one. The length does not
    // count the width byte, so the records take 9 + 3, 10 + 2 and 9 + 1 bytes and end at 12, 24
    // and 34.
    Bytes_t block = {0x05, 0x11, 0x22, 0x33, 0x01, 0x00, 0x02, 0x00, 0x02, 0xA1, 0xA2, 0xA3,
                     0x85, 0x44, 0x55, 0x66, 0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0xB1, 0xB2,
                     0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC1};
    const std::uint32_t precision = static_cast<std::uint32_t>(block.size());
    // Entries of 2 and 64 bytes (only the numbers are read), then one of 0
    // in four bytes.
    const Bytes_t entries = {0x05, 0x01, 0x02, 0x02, 0x01};
    block.insert(block.end(), entries.begin(), entries.end());
    // The zeros stand in for the 64 bytes of the second entry and also supply the third, whose
    // four zero bytes read as the number 0.
    block.resize(block.size() + 80, 0);
    for (std::uint32_t window : WindowSizes) {
        MDB_work_area_tag_type area;
        area.rgn.file = FileOf(block, window);
        // Precision positions count from this base, which is why the first entry ends at 3
        // although it lies behind the records in the file.
        area.rgn.extension[0] = precision;
        area.objects.subdiv.precision_bits = 2;
        MDB_section_state_type section;
        MDB_section_state_type prec;
        std::uint8_t header[10];
        ASSERT_EQ(MDB_OK, MDB_rgn_step_record(&area, &section, &prec, header));
        // The header comes back in one form whatever the record's own width: the length is always
        // 16 bits at byte 8 and already counts the width byte, so the stored 02 becomes 03 00.
        EXPECT_EQ((Bytes_t{0x05, 0x11, 0x22, 0x33, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}), Bytes_t(header, header + 10));
        EXPECT_EQ(12u, section.position);
        EXPECT_EQ(2u, section.next_index);
        EXPECT_EQ(3u, prec.position);
        ASSERT_EQ(MDB_OK, MDB_rgn_step_record(&area, &section, &prec, header));
        EXPECT_EQ(0x85, header[0]);
        EXPECT_EQ(2, MDB_get_u16(header + 8));
        EXPECT_EQ(24u, section.position);
        // An entry is its variable-length number plus that many bytes. 02 01 reads as 64, so the
        // step is 2 + 64; the first one was 1 + 2.
        EXPECT_EQ(3u + 2 + 64, prec.position);
        ASSERT_EQ(MDB_OK, MDB_rgn_step_record(&area, &section, &prec, header));
        EXPECT_EQ(1, MDB_get_u16(header + 8));
        EXPECT_EQ(34u, section.position);
        EXPECT_EQ(4u, section.next_index);
        EXPECT_EQ(3u + 2 + 64 + 4, prec.position);
        EXPECT_EQ(4u, prec.next_index);
    }
}

}  // namespace
