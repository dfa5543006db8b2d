// The region's code table blobs and their cache, and Huffman-coded geometry
// written symbol by symbol: sign headers, the end of a stream, extra values.

#include "MDB_ObjectTestSupport.h"

#include <cstdlib>

namespace {

using namespace mdb::test;
using mpl::test::BitOrder_t;
using mpl::test::BitPacker_t;
using mpl::test::BuiltCode_t;

// A code table blob: its length number and the table block after its own
// size field.
Bytes_t Blob(const BuiltCode_t& code) {
    const Bytes_t table(code.block.begin() + 1, code.block.end());
    Bytes_t out = mpl::test::Varint(static_cast<std::uint32_t>(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

BuiltCode_t Code(std::initializer_list<std::uint32_t> symbols) {
    std::map<std::uint32_t, std::uint64_t> counts;
    for (std::uint32_t s : symbols) ++counts[s];
    return mpl::test::BuildCodeTable(mpl::test::SymbolCodeTable(counts, 3));
}

// A region file: a blob section of the given blobs at position 8, then the
// bytes after it.
struct Region_t {
    Region_t(const std::vector<Bytes_t>& blobs, const Bytes_t& after = Bytes_t(), std::uint32_t window = 4096) {
        Bytes_t file(8, 0x5A);
        for (const Bytes_t& b : blobs) file.insert(file.end(), b.begin(), b.end());
        section_end = static_cast<std::uint32_t>(file.size());
        file.insert(file.end(), after.begin(), after.end());
        area.rgn.file = FileOf(file, window);
        area.rgn.value113 = 8;
        area.rgn.value117 = section_end - 8;
    }
    ~Region_t() {
        MDB_huff_state_free(&area.objects.region_coding);
        MDB_huff_state_free(&area.objects.road_coding);
        for (MDB_cache_block_type& slot : area.rgn.table_cache) MDB_free(slot.block);
    }
    Region_t(const Region_t&) = delete;
    Region_t& operator=(const Region_t&) = delete;

    MDB_work_area_tag_type area;
    std::uint32_t section_end = 0;
};

TEST(RegionTableTest, BlobsAreFoundByWalkingTheSection) {
    const Bytes_t a = Blob(Code({0, 1}));
    const Bytes_t b = Blob(Code({5, 6, 7}));
    Region_t r({a, b, a});
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    ASSERT_EQ(MDB_OK, MDB_rgn_table_find(&r.area, 1, &position, &size));
    EXPECT_EQ(8 + a.size(), position);
    EXPECT_EQ(b.size(), size);
    ASSERT_EQ(MDB_OK, MDB_rgn_table_find(&r.area, 2, &position, &size));
    EXPECT_EQ(MDB_NONE, MDB_rgn_table_find(&r.area, 3, &position, &size));
    // A section that ends inside a blob, and an empty one.
    r.area.rgn.value117 -= 1;
    EXPECT_EQ(MDB_NONE, MDB_rgn_table_find(&r.area, 2, &position, &size));
    r.area.rgn.value117 = 0;
    EXPECT_EQ(MDB_NONE, MDB_rgn_table_find(&r.area, 0, &position, &size));
    // A blob that claims more than the file holds fails before any block.
    Region_t huge({mpl::test::Varint(1u << 20)});
    huge.area.rgn.value117 = 1u << 24;
    int cached = 0;
    std::uint8_t* block = nullptr;
    EXPECT_EQ(MDB_FAIL, MDB_rgn_table_get(&huge.area, 0, &cached, &block));
    EXPECT_EQ(nullptr, block);
}

TEST(RegionTableTest, TheFirstFourBlobsAreCached) {
    std::vector<Bytes_t> blobs;
    for (std::uint32_t i = 0; i < 6; ++i) blobs.push_back(Blob(Code({i, i + 1, i + 2})));
    Region_t r(blobs, Bytes_t(), 3);
    int cached = 0;
    std::uint8_t* first = nullptr;
    ASSERT_EQ(MDB_OK, MDB_rgn_table_get(&r.area, 3, &cached, &first));
    EXPECT_EQ(1, cached);
    EXPECT_EQ(blobs[3], Bytes_t(first, first + MDB_rgn_blob_size(first)));
    std::uint8_t* again = nullptr;
    ASSERT_EQ(MDB_OK, MDB_rgn_table_get(&r.area, 3, &cached, &again));
    EXPECT_EQ(first, again);
    EXPECT_EQ(0, r.area.rgn.table_cache[3].count);
    // Blob 4 and above are loaded for each request; the caller frees them.
    std::uint8_t* fresh = nullptr;
    ASSERT_EQ(MDB_OK, MDB_rgn_table_get(&r.area, 5, &cached, &fresh));
    EXPECT_EQ(0, cached);
    EXPECT_EQ(blobs[5], Bytes_t(fresh, fresh + MDB_rgn_blob_size(fresh)));
    MDB_free(fresh);
    // A load that did not finish left its block and loading byte: the next
    // request frees it and loads again.
    r.area.rgn.table_cache[1].count = 1;
    r.area.rgn.table_cache[1].block = static_cast<std::uint8_t*>(std::malloc(3));
    std::uint8_t* reloaded = nullptr;
    ASSERT_EQ(MDB_OK, MDB_rgn_table_get(&r.area, 1, &cached, &reloaded));
    EXPECT_EQ(blobs[1], Bytes_t(reloaded, reloaded + MDB_rgn_blob_size(reloaded)));
    EXPECT_EQ(0, r.area.rgn.table_cache[1].count);
    // Parsed tables: an uncached one goes with MDB_huff_free_table.
    MDB_huff_table_type table;
    ASSERT_EQ(MDB_OK, MDB_huff_open_table(&r.area, 4, &table));
    MDB_huff_free_table(&table, 4);
    EXPECT_EQ(MDB_NONE, MDB_huff_open_table(&r.area, 9, &table));
    EXPECT_EQ(MDB_FAIL, MDB_huff_open_table(nullptr, 0, &table));
}

// --------------------------------------------------------- coded geometry

class CodedGeometryTest : public ::testing::Test {
protected:
    // Symbols 0 to 9 coded; the stream after the blob section.
    void Decode(const Bytes_t& stream, int polygon, std::uint16_t wanted = 2, std::uint32_t k = 0,
                std::uint32_t flags = 0) {
        Region_t r({Blob(code)}, stream, 5);
        r.area.rgn.flags = (1u << 1) | flags;
        object.points.count = 0;
        ASSERT_EQ(MDB_OK, MDB_points_append(&object.points, 0, 0));
        object.north = object.east = object.south = object.west = 0;
        rc = MDB_huff_geometry_decode(&r.area, r.section_end, 24, k, static_cast<std::uint32_t>(stream.size()),
                                      &object, wanted, polygon);
    }
    BitPacker_t& Symbol(BitPacker_t& bits, std::uint32_t s) {
        const mpl::test::Code_t c = code.codes.at(s);
        return bits.Put(c.code, c.length);
    }

    const BuiltCode_t code = Code({0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Object_t object;
    int rc = MDB_OK;
};

// Sign header 1 0 1 1: longitudes all positive, latitudes all negative.
TEST_F(CodedGeometryTest, FixedSigns) {
    BitPacker_t bits(BitOrder_t::MsbFirst);
    bits.Put(0b1011, 4).Put(0, 1);
    Symbol(Symbol(bits, 3), 2);
    Symbol(Symbol(bits, 1), 4);
    Symbol(Symbol(bits, 0), 0);
    Decode(bits.Bytes(), 0);
    ASSERT_EQ(MDB_OK, rc);
    EXPECT_EQ((std::vector<Coord_t>{{0, 0}, {-2 * 256, 3 * 256}, {-6 * 256, 4 * 256}}), object.Points());
    EXPECT_EQ((Box_t{0, 4 * 256, -6 * 256, 0}), BoxOf(object));
}

// A zero delta ends a polyline once it has two points and a polygon once it
// has three; before that it is a point.
TEST_F(CodedGeometryTest, ZeroDeltaEndsAfterEnoughPoints) {
    BitPacker_t line(BitOrder_t::MsbFirst);
    line.Put(0b1010, 4).Put(0, 1);
    Symbol(Symbol(line, 0), 0);
    Symbol(Symbol(line, 5), 5);
    Symbol(Symbol(line, 0), 0);
    Symbol(Symbol(line, 9), 9);  // never read
    Decode(line.Bytes(), 0);
    ASSERT_EQ(MDB_OK, rc);
    EXPECT_EQ((std::vector<Coord_t>{{0, 0}, {0, 0}, {5 * 256, 5 * 256}}), object.Points());

    // A polygon's deltas carry their own sign bits.
    BitPacker_t polygon(BitOrder_t::MsbFirst);
    polygon.Put(0, 1);
    Symbol(polygon, 2).Put(1, 1);
    Symbol(polygon, 3).Put(0, 1);
    Symbol(Symbol(polygon, 0), 0);
    Symbol(Symbol(polygon, 0), 0);
    Symbol(polygon, 9).Put(1, 1);
    Decode(polygon.Bytes(), 1);
    ASSERT_EQ(MDB_OK, rc);
    EXPECT_EQ((std::vector<Coord_t>{{0, 0}, {3 * 256, -2 * 256}, {3 * 256, -2 * 256}}), object.Points());
}

TEST_F(CodedGeometryTest, ExtraValuesAndRefinement) {
    // k = 2: the first point refined by 3 and 1 at bit 6; extra values of 3
    // bits with a presence bit, kept only when asked for.
    BitPacker_t bits(BitOrder_t::MsbFirst);
    bits.Put(0b1010, 4).Put(1, 1).Put(1, 1).Put(0b10, 2).Put(2, 3);
    Symbol(Symbol(bits, 3), 1);
    bits.Put(1, 1).Put(5, 3);
    Symbol(Symbol(bits, 4), 2);
    bits.Put(0, 1);
    Symbol(Symbol(bits, 0), 0);
    for (std::uint16_t wanted : {std::uint16_t(2), std::uint16_t(2 | MDB_KEEP_EXTRA_BITS)}) {
        Decode(bits.Bytes(), 0, wanted, 2);
        ASSERT_EQ(MDB_OK, rc);
        const std::int32_t extra = wanted == 2 ? 0 : 5;
        EXPECT_EQ((std::vector<Coord_t>{{1 * 64 + extra, 3 * 64}, {3 * 64, 7 * 64}}), object.Points());
    }
    // One point wanted: only the refinement.
    Decode(bits.Bytes(), 0, 1, 2);
    ASSERT_EQ(MDB_OK, rc);
    EXPECT_EQ((std::vector<Coord_t>{{64, 3 * 64}}), object.Points());
}

TEST_F(CodedGeometryTest, MalformedStreams) {
    // An extra value too wide for the bits below the coordinate's.
    BitPacker_t wide(BitOrder_t::MsbFirst);
    wide.Put(0b1010, 4).Put(1, 1).Put(0, 1).Put(0b10, 2).Put(7, 3);
    Symbol(Symbol(wide, 1), 1).Put(0xFF, 8);
    Decode(wide.Bytes(), 0, 2 | MDB_KEEP_EXTRA_BITS, 1);
    EXPECT_EQ(MDB_FAIL, rc);
    // A stream that ends right after a point's longitude keeps the points
    // before it: points of (1, 1) until the longitude ends on a byte.
    bool tried = false;
    for (std::uint32_t last = 2; last <= 9 && !tried; ++last) {
        for (std::uint32_t points = 0; points < 8 && !tried; ++points) {
            BitPacker_t cut(BitOrder_t::MsbFirst);
            cut.Put(0b1010, 4).Put(0, 1);
            for (std::uint32_t i = 0; i < points; ++i) Symbol(Symbol(cut, 1), 1);
            Symbol(cut, last);
            if (cut.BitCount() % 8 != 0) continue;
            tried = true;
            Decode(cut.Bytes(), 0);
            EXPECT_EQ(MDB_FAIL, rc);
            EXPECT_EQ(1 + points, object.points.count);
        }
    }
    EXPECT_TRUE(tried);
    // A polyline shorter than its sign header.
    Decode(Bytes_t(), 0);
    EXPECT_EQ(MDB_FAIL, rc);
}

}  // namespace
