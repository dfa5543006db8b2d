// Coordinate streams written bit by bit: field widths, sign headers, escapes,
// extra bits, the refinement modes, and the east edge at 180 degrees.

#include "MDB_ObjectTestSupport.h"

namespace {

using namespace mdb::test;
using mpl::test::BitPacker_t;

constexpr std::uint8_t kWidths[16] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 21, 23};

// A stream at the start of a file of its own.
class Stream_t {
public:
    Stream_t(const Bytes_t& bytes, std::uint32_t window) {
        m_area.rgn.file = FileOf(bytes, window);
        state.work_area = &m_area;
        state.remaining = static_cast<std::uint32_t>(bytes.size());
        state.shift_bits = 32;
    }
    ~Stream_t() { MDB_points_free(&list); }
    Stream_t(const Stream_t&) = delete;
    Stream_t& operator=(const Stream_t&) = delete;

    std::uint32_t Decode(int collect = 1) { return MDB_coord_stream_decode(&state, &list, collect, 0); }
    std::uint32_t Refine() { return MDB_coord_stream_decode(&state, &list, 1, 1); }
    Coord_t At(std::uint32_t i) const { return Coord_t{list.points[i].latitude, list.points[i].longitude}; }

    MDB_coord_stream_type state;
    MDB_point_list_type list;

private:
    MDB_work_area_tag_type m_area;
};

// Fixed-sign fields of each width: the widest magnitude reads back whole.
TEST(CoordStreamTest, WidthTable) {
    for (std::uint32_t nibble = 0; nibble < 16; ++nibble) {
        const unsigned n = kWidths[nibble];
        const std::uint32_t largest = (1u << n) - 1;
        BitPacker_t bits;
        bits.Put(nibble | (nibble << 4), 8).Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 1);
        bits.Put(largest, n).Put(largest, n).Put(3, n).Put(2, n);
        for (std::uint32_t window : {1u, 3u, 4096u}) {
            Stream_t s(bits.Bytes(), window);
            s.state.start_latitude = 1000;
            s.state.start_longitude = -1000;
            ASSERT_LE(3u, s.Decode()) << "nibble " << nibble;
            EXPECT_EQ((Coord_t{1000, -1000}), s.At(0));
            EXPECT_EQ((Coord_t{1000 - std::int32_t(largest), -1000 + std::int32_t(largest)}), s.At(1)) << n;
            EXPECT_EQ((Coord_t{1000 - std::int32_t(largest) - 2, -1000 + std::int32_t(largest) + 3}), s.At(2)) << n;
        }
    }
}

// Signed fields of 3 bits: -4 escapes, adding 3 to the magnitude of what
// follows; deltas are shifted by 32 - bits.
TEST(CoordStreamTest, EscapesAndShift) {
    BitPacker_t bits;
    bits.Put(0x00, 8).Put(0, 1).Put(0, 1);
    bits.Put(4, 3).Put(4, 3).Put(3, 3);  // longitude 3 + 2 * 3 = 9
    bits.Put(4, 3).Put(7, 3);            // latitude -1 - 3 = -4
    bits.Put(1, 3).Put(2, 3);            // 1, 2
    for (std::uint32_t window : WindowSizes) {
        Stream_t s(bits.Bytes(), window);
        s.state.shift_bits = 24;
        ASSERT_LE(3u, s.Decode());
        EXPECT_EQ((Coord_t{-4 * 256, 9 * 256}), s.At(1));
        EXPECT_EQ((Coord_t{-2 * 256, 10 * 256}), s.At(2));
        EXPECT_EQ(-4 * 256, s.state.south);
        EXPECT_EQ(0, s.state.north);
        EXPECT_EQ(10 * 256, s.state.east);
        EXPECT_EQ(0, s.state.west);
    }
}

// The descriptor asks for 3 extra bits per point; kept, they are the low
// bits of each latitude (added to the first).
TEST(CoordStreamTest, ExtraBits) {
    BitPacker_t bits;
    bits.Put(0x11, 8).Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 1);
    bits.Put(1, 1).Put(4, 4);  // no presence bit, 3 extra bits
    bits.Put(5, 3);            // the first point's
    bits.Put(2, 3).Put(1, 3).Put(6, 3);
    bits.Put(1, 3).Put(1, 3).Put(0, 3);
    for (std::uint8_t keep : {0, 1}) {
        Stream_t s(bits.Bytes(), 2);
        s.state.shift_bits = 24;
        s.state.flags = MDB_coord_stream_type::EXTRA_DESCRIPTOR | (keep ? MDB_coord_stream_type::KEEP_EXTRA : 0);
        ASSERT_EQ(3u, s.Decode());
        EXPECT_EQ(1, s.state.has_extra_bits);
        EXPECT_EQ((Coord_t{keep ? 5 : 0, 0}), s.At(0));
        EXPECT_EQ((Coord_t{-256 + (keep ? 6 : 0), 512}), s.At(1));
        EXPECT_EQ((Coord_t{-512, 768}), s.At(2));
    }
}

TEST(CoordStreamTest, ShortStreams) {
    // The width byte alone: the start point only.
    Stream_t one({0x35}, 1);
    one.state.start_latitude = 7;
    EXPECT_EQ(1u, one.Decode());
    EXPECT_EQ((Coord_t{7, 0}), one.At(0));
    // Nothing: no point; without collecting, nothing appended.
    Stream_t none({0x35}, 1);
    none.state.remaining = 0;
    EXPECT_EQ(0u, none.Decode());
    Stream_t uncollected({0x00, 0xFF, 0xFF}, 1);
    EXPECT_EQ(0u, uncollected.Decode(0));
    EXPECT_EQ(0u, uncollected.list.count);
}

// Refinement adds each point's own deltas; a longitude of exactly 0x80000000
// becomes and stays the east edge.
TEST(CoordStreamTest, RefineAndTheDateLine) {
    BitPacker_t bits;
    bits.Put(0x07 | (0x00 << 4), 8).Put(1, 1).Put(0, 1).Put(0, 1);
    const std::uint32_t lon[] = {0, 0x100, 0, 5};
    const std::int32_t lat[] = {1, -1, 0, 2};
    for (int i = 0; i < 4; ++i) bits.Put(lon[i], 9).Put(static_cast<std::uint32_t>(lat[i]) & 7, 3);
    for (std::uint32_t window : {1u, 4096u}) {
        Stream_t s(bits.Bytes(), window);
        for (std::int32_t l : {0, 0x7FFFFF00, 0x100, -3}) {
            ASSERT_EQ(MDB_OK, MDB_points_append(&s.list, 10, l));
        }
        ASSERT_EQ(4u, s.Refine());
        EXPECT_EQ((Coord_t{11, 0}), s.At(0));
        EXPECT_EQ((Coord_t{9, static_cast<std::int32_t>(0x80000000u)}), s.At(1));
        EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), s.state.east);
        EXPECT_EQ(0, s.state.west);
        EXPECT_EQ(12, s.state.north);
        EXPECT_EQ(9, s.state.south);
    }
    // As the first point it is the west edge too.
    BitPacker_t first;
    first.Put(0x07, 8).Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(0x100, 9).Put(0, 2).Put(0, 9).Put(0, 2);
    Stream_t s(first.Bytes(), 4096);
    ASSERT_EQ(MDB_OK, MDB_points_append(&s.list, 0, 0x7FFFFF00));
    ASSERT_EQ(MDB_OK, MDB_points_append(&s.list, 0, 0x1000));
    ASSERT_EQ(2u, s.Refine());
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), s.state.west);
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), s.state.east);
}

// k + 1 bits per value, added at bit 8 - k; -2^k ends the entry and cuts
// the list.
TEST(CoordStreamTest, FixedRefinement) {
    BitPacker_t bits;
    bits.Put(1, 3).Put(7, 3).Put(2, 3).Put(0, 3).Put(4, 3).Put(1, 3);
    for (std::uint32_t window : {1u, 4096u}) {
        Stream_t s(bits.Bytes(), window);
        s.state.shift_bits = 2;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(MDB_OK, MDB_points_append(&s.list, 1000 * i, -1000 * i));
        EXPECT_EQ(2u, MDB_precision_fixed_refine(&s.state, &s.list));
        EXPECT_EQ(2u, s.list.count);
        EXPECT_EQ((Coord_t{-64, 64}), s.At(0));
        EXPECT_EQ((Coord_t{1000, -1000 + 128}), s.At(1));
        EXPECT_EQ(1000, s.state.north);
        EXPECT_EQ(-872, s.state.west);
    }
}

}  // namespace
