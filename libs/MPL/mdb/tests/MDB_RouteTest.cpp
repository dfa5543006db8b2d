// unity: alone (file-local names that another source of its target defines too)
// Routing node subfiles built from tables of blocks, links and nodes: node
// records of every width code, block headers, class entries and links, the
// caches, and roads walked from node to node across blocks.

#include "MDB_TestFiles.h"
#include "MPL_LabelFixture.h"
#include "MPL_NodFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using mpl::test::BitPacker_t;
using mpl::test::Bytes_t;
using mpl::test::NodBlock_t;
using mpl::test::NodFile_t;
using mpl::test::NodLink_t;
using mpl::test::NodLevelRecord_t;
using mpl::test::NodNode_t;
using mpl::test::NodShapePoint_t;
using mpl::test::NodShapeRecord_t;
using mpl::test::NodShapeWriter_t;

constexpr const char* kMap = "00001234";

class RouteTest : public ::testing::Test {
protected:
    void TearDown() override {
        MDB_close_map(&area);
        EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount());
    }

    void Open(const NodFile_t& file, std::uint32_t window = 4096) {
        MDB_close_map(&area);
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Nod] = mpl::test::NodBuilder(file);
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::AddMap(*database, kMap, map);
        ASSERT_EQ(MDB_OK, MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database)));
    }

    mpl::test::MapsDatabaseRef_t database;
    MDB_work_area_tag_type area;
};

// A link-list entry's relative reference to a node delta away (the short
// form: the node's first byte has bit 6 set): the 9 bits A and c bits D.
void RelativeReference(BitPacker_t& bits, std::int32_t delta, unsigned c = 3) {
    const auto d = static_cast<std::uint32_t>(delta);
    bits.Put(((d & 0x1F) << 4) | ((c - 2) << 1), 9).Put((d >> 5) & ((1u << c) - 1), c);
}

// The head of a one-entry link list: the link number byte, and for an
// entry that shape points follow the skip byte and a group byte.
BitPacker_t LinkHead(std::uint8_t link, bool shaped) {
    BitPacker_t bits;
    bits.Put(shaped ? 0xD0 : 0xC0, 8).Put(link, 8);
    if (shaped) bits.Put(0, 8).Put(0, 8);
    return bits;
}

// A one-entry link list: the link number byte and a reference.
Bytes_t LinkList(std::uint8_t link, std::int32_t delta, bool shaped = false) {
    BitPacker_t bits = LinkHead(link, shaped);
    RelativeReference(bits, delta);
    bits.Align();
    return bits.Bytes();
}

Bytes_t LinkListToValue(std::uint8_t link, std::uint32_t value_index, bool shaped = false) {
    BitPacker_t bits = LinkHead(link, shaped);
    bits.Put((value_index << 1) | 1, 9).Align();
    return bits.Bytes();
}

const Bytes_t kNoLinks = {0x00};

TEST_F(RouteTest, NodeRecordsOfEveryWidthCode) {
    struct Case_t {
        std::uint8_t code;
        std::int32_t longitude;
        std::int32_t latitude;
    };
    NodBlock_t block;
    block.key = 8;
    block.base_longitude = 0x01000000;
    block.base_latitude = -0x02000000;
    const Case_t cases[] = {{0, -2048, 2047}, {1, 127, -32768}, {2, -32768, -128}, {3, 5, -5},
                            {4, 2047, -524288}, {5, -524288, 1}, {6, 524287, -1}};
    std::uint32_t offset = 0;
    for (const Case_t& c : cases) {
        block.nodes.push_back({offset, c.code, c.longitude, c.latitude, 0, 0, kNoLinks});
        offset += 8;
    }
    block.nodes.push_back({offset, 7, 0, 0, 0, 0, {}});
    block.nodes.push_back({offset + 1, 0x08, 1, -1, 0x9, 0x6, {}});
    NodFile_t file;
    file.block_shift = 4;
    file.blocks = {block};
    Open(file);
    MDB_nod_block_type header;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &header));
    for (std::uint32_t i = 0; i < 7; ++i) {
        MDB_nod_node_type node;
        ASSERT_EQ(MDB_OK, MDB_nod_node_read(&area.nod, &header, 8 * i, &node, 0)) << i;
        EXPECT_EQ(0x01000000 + cases[i].longitude * 256, node.longitude) << i;
        EXPECT_EQ(-0x02000000 + cases[i].latitude * 256, node.latitude) << i;
        EXPECT_EQ(node.longitude, node.rounded_longitude);
        EXPECT_EQ(8u, header.key);
        EXPECT_EQ(0u, node.extension_reads);
    }
    MDB_nod_node_type node;
    EXPECT_EQ(MDB_FAIL, MDB_nod_node_read(&area.nod, &header, offset, &node, 0)) << "width code 7";
    // l = 24: the extension's 4 bits land at bits 4 to 7; rounding to t = 24
    // takes them to the nearest multiple of 256, ties upward.
    ASSERT_EQ(MDB_OK, MDB_nod_node_read(&area.nod, &header, offset + 1, &node, 24));
    EXPECT_EQ(0x01000000 + 256 + 0x90, node.longitude);
    EXPECT_EQ(-0x02000000 - 256 + 0x60, node.latitude);
    EXPECT_EQ(0x01000000 + 512, node.rounded_longitude);
    EXPECT_EQ(-0x02000000 - 256 + 0x00, node.rounded_latitude);
    EXPECT_EQ(1u, node.extension_reads);
    EXPECT_EQ(5u, node.size);
    EXPECT_EQ(8, node.flags);
    EXPECT_EQ(MDB_FAIL, MDB_nod_node_read(&area.nod, &header, 100000, &node, 0)) << "beyond section 5";
}

TEST_F(RouteTest, ExtensionBitsOnlyBelow28NodeBits) {
    NodBlock_t block;
    block.key = 2;
    block.nodes.push_back({0, 0x08, 1, 1, 0, 0, {}});
    NodFile_t file;
    file.flags = 4u << 10;  // l = 28
    file.blocks = {block};
    Open(file);
    MDB_nod_block_type header;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &header));
    MDB_nod_node_type node;
    ASSERT_EQ(MDB_OK, MDB_nod_node_read(&area.nod, &header, 0, &node, 0));
    EXPECT_EQ(16, node.longitude);
    EXPECT_EQ(0u, node.extension_reads);
    EXPECT_EQ(4u, node.size);
}

NodBlock_t LinkBlock() {
    NodBlock_t block;
    block.key = 1;
    // h = 16, s = 6, a count byte, class form 2, a link-flag byte.
    block.flags = (8u << 2) | (6u << 7) | 0x800 | 0x1000 | (2u << 13) | 2;
    block.road_base = 1000;
    block.link_width = 40;
    block.link_flag_byte = 0x5;
    block.values2 = {0x1234, 0xBEEF};
    block.values3 = {0x123456};
    block.trailing = 0xABCD;
    NodLink_t withNode{0x100 | 0xE00 | 0x2A, 77, 5, 2, 11, 0x5};
    NodLink_t plain{0x012, 0xFFFF, 0, 0, 8, 0};
    NodLink_t badValue{0x100, 1, 0, 3, 9, 0};
    NodLink_t far{0x100, 1, 63, 0, 9, 0};
    block.links = {withNode, plain, badValue, far};
    block.classes = {(0 << 8) | 5, (2 << 8) | 0x3F};
    return block;
}

TEST_F(RouteTest, BlockHeadersAndLinks) {
    NodFile_t file;
    file.block_shift = 5;
    file.node_shift = 1;
    file.blocks = {LinkBlock()};
    Open(file);
    MDB_nod_block_type block;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &block));
    EXPECT_EQ(20, block.header_size);
    EXPECT_EQ(4, block.link_count);
    EXPECT_EQ(2, block.count2);
    EXPECT_EQ(0xABCD, block.trailing_low);
    EXPECT_EQ(0x5, block.link_flags);
    std::uint32_t value = 0;
    ASSERT_EQ(MDB_OK, MDB_nod_road_value(&area.nod, &block, 0, &value));
    EXPECT_EQ(0x123456u, value);
    EXPECT_EQ(MDB_FAIL, MDB_nod_road_value(&area.nod, &block, 1, &value));

    MDB_nod_link_type link;
    ASSERT_EQ(MDB_OK, MDB_nod_link_read(&area.nod, &block, 0, &link, 0, 1));
    EXPECT_EQ(1077u, link.road_field);
    EXPECT_EQ(5u, link.node_offset);
    EXPECT_EQ(0x2Au | (0xFu << 16) | (11u << 8) | (1u << 12) | (1u << 14), link.word);
    EXPECT_EQ(0xBEEF, link.value2);
    // The back-reference: ((key << s1) - 5) >> s2.
    ASSERT_EQ(MDB_OK, MDB_nod_link_read(&area.nod, &block, 0, &link, 1, 0));
    EXPECT_EQ((32u - 5) >> 1, link.node_offset);
    ASSERT_EQ(MDB_OK, MDB_nod_link_read(&area.nod, &block, 1, &link, 0, 1));
    EXPECT_EQ(0xFFFFu, link.road_field) << "no base without bit 8";
    EXPECT_EQ(0x12u | (8u << 8), link.word);
    EXPECT_EQ(MDB_FAIL, MDB_nod_link_read(&area.nod, &block, 2, &link, 0, 1)) << "2-byte entry 3 of 2";
    EXPECT_EQ(MDB_FAIL, MDB_nod_link_read(&area.nod, &block, 3, &link, 1, 0)) << "negative back-reference";
    EXPECT_EQ(MDB_FAIL, MDB_nod_link_read(&area.nod, &block, 4, &link, 0, 0)) << "no link 4";
    block.flags = static_cast<std::uint16_t>((block.flags & ~(0xFu << 7)) | (15u << 7));
    block.flags = static_cast<std::uint16_t>((block.flags & ~(0x1Fu << 2)));
    EXPECT_EQ(MDB_FAIL, MDB_nod_link_read(&area.nod, &block, 0, &link, 0, 0)) << "s not below h";
}

TEST_F(RouteTest, ClassEntriesCoverTheirLinks) {
    NodBlock_t block;
    block.key = 20;
    block.links.resize(10);
    block.classes = {(0 << 8) | 5, (3 << 8) | 9, (7 << 8) | 2};
    NodBlock_t single;
    single.key = 40;
    single.links.resize(4);
    single.classes = {(1 << 8) | 4};
    NodFile_t file;
    file.class_record_size = 3;
    file.blocks = {block, single};
    Open(file);
    MDB_nod_block_type header;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &header));
    const std::uint8_t codes[] = {5, 5, 5, 9, 9, 9, 9, 2, 2, 2};
    for (std::uint32_t j = 0; j < 10; ++j) {
        MDB_nod_class_type c;
        ASSERT_EQ(MDB_OK, MDB_nod_class_find(&area.nod, &header, j, &c)) << j;
        EXPECT_EQ(codes[j], c.code) << j;
        EXPECT_EQ(j < 3 ? 0u : j < 7 ? 3u : 7u, c.first);
        EXPECT_EQ(j < 3 ? 3u : j < 7 ? 7u : 10u, c.end);
    }
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 1, &header));
    MDB_nod_class_type c;
    EXPECT_EQ(MDB_FAIL, MDB_nod_class_find(&area.nod, &header, 0, &c)) << "before the first entry";
    ASSERT_EQ(MDB_OK, MDB_nod_class_find(&area.nod, &header, 3, &c));
    EXPECT_EQ(4, c.code);
    EXPECT_EQ(4u, c.end);
}

TEST_F(RouteTest, CachesKeepTheMostRecentLookUps) {
    NodFile_t file;
    for (std::uint32_t k = 1; k <= 5; ++k) {
        NodBlock_t block;
        block.key = 4 * k;
        block.links.resize(k);
        file.blocks.push_back(block);
    }
    file.extra_index = {0xFFFFFF};
    Open(file);
    MDB_nod_block_type block;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &block));
    // A second look-up is served by the cache: a changed cached header shows.
    area.nod.caches.blocks.values[0].link_count = 99;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &block));
    EXPECT_EQ(99, block.link_count);
    for (std::uint32_t e : {1u, 2u, 3u, 4u}) ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, e, &block));
    EXPECT_EQ(20u, area.nod.caches.blocks.keys[0]);
    EXPECT_EQ(8u, area.nod.caches.blocks.keys[3]) << "the first block dropped out";
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 0, &block));
    EXPECT_EQ(1, block.link_count) << "read again";
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 2, &block));
    EXPECT_EQ(12u, area.nod.caches.blocks.keys[0]) << "a hit moves to the front";
    // An interrupted reorder empties the cache.
    area.nod.caches.blocks.values[0].link_count = 77;
    area.nod.caches.blocks.moving = 1;
    ASSERT_EQ(MDB_OK, MDB_nod_block_get(&area.nod, 2, &block));
    EXPECT_EQ(3, block.link_count);
    EXPECT_EQ(0, area.nod.caches.blocks.moving);
    // Offsets find their block by range; the damaged last entry is beyond.
    for (std::uint32_t k = 1; k <= 5; ++k) {
        ASSERT_EQ(MDB_OK, MDB_nod_block_find(&area.nod, (4 * k << 4) - 1, &block)) << k;
        EXPECT_EQ(4 * k, block.key);
    }
    EXPECT_EQ(MDB_FAIL, MDB_nod_block_find(&area.nod, 4 * 5 << 4, &block));
    EXPECT_EQ(MDB_FAIL, MDB_nod_block_get(&area.nod, 5, &block));
    EXPECT_EQ(MDB_FAIL, MDB_nod_block_get(&area.nod, 6, &block));
}

// A road over two blocks: N0 and N1 in block A, N2 and N3 in block B. N0
// links to N1 in its block, N1 to N2 through a 3-byte value, and N2 (reached
// from another block) matches by road field before it goes on to N3.
NodFile_t TwoBlockRoad(std::uint32_t n2_road = 500) {
    NodBlock_t a;
    a.key = 4;
    a.flags = (8u << 2) | (6u << 7);  // h = 16, s = 6
    a.base_longitude = 0x100000;
    a.base_latitude = 0x200000;
    a.link_width = 28;
    a.links = {{0x100 | (1u << 9) | (1u << 10), 500, 0, 0, 0, 0}};
    a.classes = {(0 << 8) | 3};
    a.values3 = {96};
    a.nodes = {{0, 0x40, 10, 20, 0, 0, LinkList(0, 16)}, {16, 0x40, 30, 40, 0, 0, LinkListToValue(0, 0)}};
    NodBlock_t b;
    b.key = 8;
    b.flags = (8u << 2) | (6u << 7);
    b.base_longitude = 0x300000;
    b.base_latitude = 0x400000;
    b.link_width = 28;
    b.links = {{0x100, n2_road - 7, 0, 0, 0, 0}};
    b.road_base = 7;
    b.nodes = {{96, 0x40, -1, -2, 0, 0, LinkList(0, 104 - 96)}, {104, 0x40, 5, 6, 0, 0, kNoLinks}};
    NodFile_t file;
    file.block_shift = 4;
    file.blocks = {a, b};
    return file;
}

TEST_F(RouteTest, RoadsWalkFromNodeToNodeAcrossBlocks) {
    for (const std::uint32_t window : {1u, 3u, 4096u}) {
        Open(TwoBlockRoad(), window);
        MDB_route_state_type route;
        int found = 0;
        ASSERT_EQ(MDB_OK, MDB_route_open(&area, 0, 0, &route, &found)) << window;
        EXPECT_EQ(1, found);
        EXPECT_EQ(1, route.flag_a);
        EXPECT_EQ(1, route.flag_b);
        EXPECT_EQ(0, route.flag_c);
        EXPECT_EQ(3, route.class_entry.code);
        EXPECT_EQ(500u, route.link.road_field);
        EXPECT_EQ(0x100000 + 10 * 256, route.node.longitude);
        EXPECT_EQ(2, route.walk_flags) << "the next node is in this block";
        const std::pair<std::int32_t, std::int32_t> expected[] = {
            {0x100000 + 30 * 256, 0x200000 + 40 * 256},
            {0x300000 - 256, 0x400000 - 512},
            {0x300000 + 5 * 256, 0x400000 + 6 * 256}};
        for (const auto& [longitude, latitude] : expected) {
            ASSERT_EQ(MDB_OK, MDB_route_next(&route)) << window;
            EXPECT_EQ(longitude, route.node.rounded_longitude);
            EXPECT_EQ(latitude, route.node.rounded_latitude);
        }
        EXPECT_EQ(MDB_NO_LABEL, route.node_offset) << "the road ends at N3";
        EXPECT_EQ(MDB_NONE, MDB_route_next(&route));
    }
    // N2 belongs to another road: the walk ends there.
    Open(TwoBlockRoad(501));
    MDB_route_state_type route;
    int found = 0;
    ASSERT_EQ(MDB_OK, MDB_route_open(&area, 0, 0, &route, &found));
    ASSERT_EQ(MDB_OK, MDB_route_next(&route));
    ASSERT_EQ(MDB_OK, MDB_route_next(&route));
    EXPECT_EQ(0x300000 - 256, route.node.longitude);
    EXPECT_EQ(MDB_NONE, MDB_route_next(&route));
}

TEST_F(RouteTest, ANodeChainThatComesBackIsBounded) {
    NodFile_t file = TwoBlockRoad();
    // N1 leads back to N0.
    file.blocks[0].nodes[1].links = LinkList(0, -16);
    Open(file);
    MDB_route_state_type route;
    int found = 0;
    ASSERT_EQ(MDB_OK, MDB_route_open(&area, 0, 0, &route, &found));
    int rc = MDB_OK;
    std::uint32_t steps = 0;
    while (rc == MDB_OK && steps < 100000) {
        rc = MDB_route_next(&route);
        ++steps;
    }
    EXPECT_EQ(MDB_FAIL, rc);
    EXPECT_LE(steps, area.nod.section5.size / 4 + 2);
}

TEST_F(RouteTest, SecondLinkListForm) {
    NodFile_t file = TwoBlockRoad();
    // N0 in the second form: the forced bit 5 brings the link byte, the skip
    // field, the tested entry's 9-bit leading group, then the reference.
    BitPacker_t bits;
    bits.Put(0xC0, 8).Put(0, 8).Put(0xAB, 8).Put(0b011, 9).Put(0xF, 4);
    RelativeReference(bits, 16);
    bits.Align();
    file.blocks[0].nodes[0].first_byte = 0x60;
    file.blocks[0].nodes[0].links = bits.Bytes();
    Open(file);
    MDB_route_state_type route;
    int found = 0;
    ASSERT_EQ(MDB_OK, MDB_route_open(&area, 0, 0, &route, &found));
    EXPECT_EQ(1, found);
    EXPECT_EQ(16u, route.next_offset);
    EXPECT_EQ(3, route.walk_flags) << "shape points follow; the next node is in this block";
    ASSERT_EQ(MDB_OK, MDB_route_next(&route));
    EXPECT_EQ(0x100000 + 30 * 256, route.node.longitude);
}

TEST_F(RouteTest, PartsOfNodesOnly) {
    Open(TwoBlockRoad());
    struct Case_t {
        std::uint16_t wanted;
        std::uint32_t nodes;
        int last;
        std::vector<std::int32_t> latitudes;
    };
    const std::int32_t n0 = 0x200000 + 20 * 256;
    const std::int32_t n1 = 0x200000 + 40 * 256;
    const std::int32_t n2 = 0x400000 - 512;
    const std::int32_t n3 = 0x400000 + 6 * 256;
    const Case_t cases[] = {
        {100, 0xFFFF, 0, {n0, n1, n2, n3}},
        {100, 1, 0, {n0, n1}},
        {2, 0xFFFF, 0, {n0, n1}},
        {100 | MDB_KEEP_EXTRA_BITS, 0xFFFF, 0, {n0, n1 | 1, n2 | 1, n3 | 1}},
        {100 | MDB_KEEP_EXTRA_BITS, 0xFFFF, 1, {n0, n1 | 1, n2 | 1, n3}},
    };
    for (const Case_t& c : cases) {
        MDB_route_state_type route;
        int found = 0;
        ASSERT_EQ(MDB_OK, MDB_route_open(&area, 0, 0, &route, &found));
        MDB_object_type object;
        ASSERT_EQ(MDB_OK, MDB_route_points_nodes(c.wanted, &route, c.nodes, &object, c.last));
        ASSERT_EQ(c.latitudes.size(), object.points.count);
        for (std::size_t i = 0; i < c.latitudes.size(); ++i) {
            EXPECT_EQ(c.latitudes[i], object.points.points[i].latitude) << i;
        }
        EXPECT_EQ(std::max(n1, c.latitudes.size() > 2 ? n3 : n1), object.north);
        EXPECT_EQ(n0, object.south);
        MDB_points_free(&object.points);
    }
}

TEST(RoutePartTableTest, TablesAndRecordsReadBackward) {
    struct Case_t {
        std::uint32_t count;
        std::uint32_t width;
    };
    for (const Case_t& c : {Case_t{2, 4}, Case_t{4, 10}, Case_t{5, 6}, Case_t{255, 8}}) {
        BitPacker_t bits(mpl::test::BitOrder_t::Backward);
        const std::uint32_t code = c.count < 5 ? c.count - 2 : 3;
        bits.Put((code << 2) | ((c.width - 4) / 2), 4);
        if (c.count >= 5) bits.Put(c.count, 8);
        for (std::uint32_t i = 0; i + 1 < c.count; ++i) bits.Put(i % (1u << c.width), c.width);
        const Bytes_t bytes = bits.Bytes();
        const fil::FilePtr_t file = mdb::test::FileOf(bytes, 3);
        MDB_bit_buffer_type reader;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(file, static_cast<std::uint32_t>(bytes.size() - 1), 0, &reader));
        std::uint16_t entries[MDB_ROUTE_PART_BYTES / 2] = {};
        std::uint32_t width = 0;
        std::uint32_t count = 0;
        ASSERT_EQ(MDB_OK, MDB_route_part_table(&reader, entries, &width, &count)) << c.count;
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(c.width, width);
        EXPECT_EQ((c.count - 2) % (1u << c.width), entries[c.count - 2]);
    }
    for (std::uint32_t tooFew : {0u, 1u}) {
        const Bytes_t bytes = BitPacker_t(mpl::test::BitOrder_t::Backward).Put(0xC, 4).Put(tooFew, 8).Bytes();
        const fil::FilePtr_t file = mdb::test::FileOf(bytes);
        MDB_bit_buffer_type reader;
        ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(file, static_cast<std::uint32_t>(bytes.size() - 1), 0, &reader));
        std::uint16_t entries[MDB_ROUTE_PART_BYTES / 2] = {};
        std::uint32_t width = 0;
        std::uint32_t count = 0;
        EXPECT_EQ(MDB_FAIL, MDB_route_part_table(&reader, entries, &width, &count)) << tooFew;
    }
    // A group of three records (the last marked by bit 0 of its kind), a
    // record of another group, and a byte after them; a stray nibble first.
    BitPacker_t bits(mpl::test::BitOrder_t::Backward);
    bits.Put(0xA, 4).Align();
    bits.Pair(0, 2).PutBytes({1, 2}).Pair(0, 0).Pair(1, 3).PutBytes({3, 4, 5});
    bits.Pair(4, 40).PutBytes(Bytes_t(40, 6)).Pair(2, 1).PutBytes({7}).Put(0x5A, 8);
    const Bytes_t bytes = bits.Bytes();
    const fil::FilePtr_t file = mdb::test::FileOf(bytes, 5);
    MDB_bit_buffer_type reader;
    ASSERT_EQ(MDB_OK, MDB_bitbuf_back_open(file, static_cast<std::uint32_t>(bytes.size() - 1), 0, &reader));
    std::uint32_t nibble = 0;
    ASSERT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&reader, &nibble, 4));
    EXPECT_EQ(MDB_OK, MDB_route_skip_group(&reader));
    EXPECT_EQ(MDB_OK, MDB_route_skip_record(&reader));
    EXPECT_EQ(MDB_NONE, MDB_route_skip_group(&reader)) << "a kind with bit 1";
    std::uint32_t marker = 0;
    ASSERT_EQ(MDB_OK, MDB_bitbuf_back_read_bits(&reader, &marker, 8));
    EXPECT_EQ(0x5Au, marker);
}

// ------------------------------------------------------ roads with shapes

// Link class words: bit 8 the node form, 9 to 11 the flags A, B and C.
constexpr std::uint16_t kNodeForm = 0x100;
constexpr std::uint16_t kA = 1u << 9;
constexpr std::uint16_t kB = 1u << 10;
constexpr std::uint16_t kC = 1u << 11;

// The nodes of the two-block road, rounded as the roads use them.
constexpr MDB_point_type kN0{0x200000 + 20 * 256, 0x100000 + 10 * 256};
constexpr MDB_point_type kN1{0x200000 + 40 * 256, 0x100000 + 30 * 256};
constexpr MDB_point_type kN2{0x400000 - 512, 0x300000 - 256};
constexpr MDB_point_type kN3{0x400000 + 6 * 256, 0x300000 + 5 * 256};

// A point the given number of resolution units (256) away.
MDB_point_type Moved(const MDB_point_type& from, std::int32_t longitude, std::int32_t latitude) {
    return {from.latitude + 256 * latitude, from.longitude + 256 * longitude};
}

mpl::test::BuiltCode_t ShapeCode() {
    std::map<std::uint32_t, std::uint64_t> counts;
    for (std::uint32_t s = 0; s <= 12; ++s) counts[s] = 1 + (s < 4 ? 8 : 0);
    return mpl::test::BuildCodeTable(mpl::test::SymbolCodeTable(counts, 3));
}

class RoadShapeTest : public RouteTest {
protected:
    // The two-block road with the link's class word, N0 and N2 followed by
    // shape points as asked, and the shape data before road 500; the road
    // coding table is blob `table` of five.
    void OpenRoad(std::uint16_t class_word, const Bytes_t& shape, bool shaped_n0, bool shaped_n2,
                  std::uint32_t table = 0, std::uint32_t window = 4096) {
        NodFile_t file = TwoBlockRoad();
        file.blocks[0].links[0].class_word = static_cast<std::uint16_t>(class_word | (1u << 3));
        file.blocks[0].nodes[0].links = LinkList(0, 16, shaped_n0);
        // N2's longer link list moves N3 on.
        file.blocks[1].nodes[1].offset = 112;
        file.blocks[1].nodes[0].links = LinkList(0, 112 - 96, shaped_n2);
        std::vector<Bytes_t> blobs;
        for (std::uint32_t i = 0; i < 5; ++i) blobs.push_back(mpl::test::CodeBlob(ShapeCode()));
        MDB_close_map(&area);
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Nod] = mpl::test::NodBuilder(file);
        map.built[mpl::test::Section_t::Net] = mpl::test::NetShapeBuilder({{500, shape}}, table << 2);
        map.built[mpl::test::Section_t::Rgn] = mpl::test::RgnCodeTablesBuilder(blobs);
        database = mpl::test::MapsDatabaseRef_t(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::AddMap(*database, kMap, map);
        ASSERT_EQ(MDB_OK, MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database)));
    }

    int Fetch(std::uint32_t part, std::uint16_t wanted = 1000) {
        MDB_points_free(&line.object.points);
        line = MDB_line_type();
        area.routing.road = {0, 0, part};
        return MDB_route_road_fetch(&area, &line, wanted);
    }

    void ExpectPoints(const std::vector<MDB_point_type>& expected, const std::string& what) {
        ASSERT_EQ(expected.size(), line.object.points.count) << what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].latitude, line.object.points.points[i].latitude) << what << " point " << i;
            EXPECT_EQ(expected[i].longitude, line.object.points.points[i].longitude) << what << " point " << i;
        }
    }

    void TearDown() override {
        MDB_points_free(&line.object.points);
        RouteTest::TearDown();
    }

    MDB_line_type line;
};

TEST_F(RoadShapeTest, CodedPointsBetweenTheNodesInEveryRecordForm) {
    // Two points after N0 and one after N2; the road's one record.
    const std::vector<std::vector<NodShapePoint_t>> stretches = {{{2, 3}, {4, 1}}, {{3, 2}}};
    const std::vector<MDB_point_type> expected = {
        kN0, Moved(kN0, 2, 3), Moved(kN0, 6, 4), kN1, kN2, Moved(kN2, 3, 2), kN3};
    struct Form_t {
        const char* name;
        bool end_bits;
        int sign;
        unsigned kind_width;
        std::uint32_t table;
        std::uint32_t window;
    };
    for (const Form_t& f : {Form_t{"count symbols", false, 0, 2, 0, 4096}, Form_t{"end bits", true, 0, 2, 0, 4096},
                            Form_t{"all positive", false, 1, 6, 4, 4096}, Form_t{"10-bit kind", true, 1, 10, 4, 3},
                            Form_t{"small windows", false, 0, 2, 1, 1}}) {
        NodShapeRecord_t record;
        record.end_bits = f.end_bits;
        record.longitude_sign = record.latitude_sign = f.sign;
        record.kind_width = f.kind_width;
        record.stretches = stretches;
        const Bytes_t shape = NodShapeWriter_t(ShapeCode()).Record(record).Bytes();
        OpenRoad(kNodeForm | kA | kB, shape, true, true, f.table, f.window);
        ASSERT_EQ(MDB_OK, Fetch(0)) << f.name;
        ExpectPoints(expected, f.name);
        EXPECT_EQ(3, line.object.type);
        EXPECT_EQ(500u, line.road);
        EXPECT_EQ(1, line.direction);
        EXPECT_EQ(MDB_NO_LABEL, line.object.label);
        EXPECT_EQ(kN3.latitude, line.object.north) << f.name;
        EXPECT_EQ(kN0.latitude, line.object.south);
        EXPECT_EQ(kN3.longitude, line.object.east);
        EXPECT_EQ(kN0.longitude, line.object.west);
        EXPECT_EQ(0, area.objects.road_coding.owned) << "a table beyond the cached ones goes after the call";
    }
    // Negative deltas with their own sign bits.
    NodShapeRecord_t record;
    record.stretches = {{{-2, -3}}, {{0, -1}}};
    OpenRoad(kNodeForm | kA | kB, NodShapeWriter_t(ShapeCode()).Record(record).Bytes(), true, true);
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({kN0, Moved(kN0, -2, -3), kN1, kN2, Moved(kN2, 0, -1), kN3}, "signed");
    EXPECT_EQ(kN0.latitude - 3 * 256, line.object.south);
    // One point or none wanted: the class and road, the whole world, no points.
    for (const std::uint16_t wanted : {0, 1}) {
        ASSERT_EQ(MDB_OK, Fetch(0, wanted));
        EXPECT_EQ(0u, line.object.points.count);
        EXPECT_EQ(500u, line.road);
        EXPECT_EQ(0x40000000, line.object.north);
        EXPECT_EQ(0x7FFFFFFF, line.object.east);
        EXPECT_EQ(static_cast<std::int32_t>(0xC0000000u), line.object.south);
        EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), line.object.west);
    }
}

TEST_F(RoadShapeTest, MarkModeAndTheRecordsEnd) {
    NodShapeRecord_t record;
    record.mark_bits = true;
    record.stretches = {{{2, 3, true}, {4, 1, false}}, {{3, 2, true}}};
    OpenRoad(kNodeForm | kA | kB, NodShapeWriter_t(ShapeCode()).Record(record).Bytes(), true, true);
    ASSERT_EQ(MDB_OK, Fetch(0, 1000 | MDB_KEEP_EXTRA_BITS));
    const auto marked = [](MDB_point_type p) { return MDB_point_type{p.latitude | 1, p.longitude}; };
    // The first and the road's last point are clear; nodes and marked
    // points between are set.
    ExpectPoints({kN0, marked(Moved(kN0, 2, 3)), Moved(kN0, 6, 4), marked(kN1), marked(kN2), marked(Moved(kN2, 3, 2)),
                  kN3},
                 "mark mode");
    // A count of 0 at a stretch's start ends the record: the rest of the
    // road is its nodes as the walk goes on. A point of zero deltas without
    // its mark ends the record as well.
    NodShapeRecord_t early;
    early.stretches = {{{2, 3}}};
    NodShapeRecord_t zero;
    zero.end_bits = true;
    zero.stretches = {{{2, 3}}};
    for (const NodShapeRecord_t& r : {early, zero}) {
        OpenRoad(kNodeForm | kA | kB, NodShapeWriter_t(ShapeCode()).Record(r).Bytes(), true, true);
        ASSERT_EQ(MDB_OK, Fetch(0));
        ExpectPoints({kN0, Moved(kN0, 2, 3), kN1, kN2}, r.end_bits ? "zero point" : "count 0");
    }
}

TEST_F(RoadShapeTest, PartsWithAnchoredStarts) {
    // Part 0 is N0 to N2 (2 steps), part 1 from N2 to the end; both have a
    // record, part 1's begins with a stretch that ends at N2.
    NodShapeRecord_t first;
    first.stretches = {{{1, 1}}};
    NodShapeRecord_t second;
    second.anchored = true;
    second.stretches = {{{5, 3}, {2, 1}}};
    const Bytes_t shape = NodShapeWriter_t(ShapeCode())
                              .Prefix(0)
                              .PartTable(4, {0x8 | 2})
                              .Record(first)
                              .Record(second)
                              .Bytes();
    OpenRoad(kNodeForm | kB, shape, true, false);
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({kN0, Moved(kN0, 1, 1), kN1}, "part 0 ends without the node part 1 begins at");
    // The look at the next record's header leaves the reader where it was,
    // also when it crosses windows of one byte.
    OpenRoad(kNodeForm | kB, shape, true, false, 0, 1);
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({kN0, Moved(kN0, 1, 1), kN1}, "part 0, one-byte windows");
    ASSERT_EQ(MDB_OK, Fetch(1));
    EXPECT_EQ(4u, line.object.points.count);
    OpenRoad(kNodeForm | kB, shape, true, false);
    ASSERT_EQ(MDB_OK, Fetch(1));
    // Each anchored point is the next one minus its pair.
    const MDB_point_type a2 = Moved(kN2, -2, -1);
    const MDB_point_type a1 = Moved(a2, -5, -3);
    ExpectPoints({a1, a2, kN2, kN3}, "part 1");
    EXPECT_EQ(a1.latitude, line.object.south);
    EXPECT_EQ(a1.longitude, line.object.west);
    EXPECT_EQ(MDB_NONE, Fetch(2)) << "no such part";
    // In mark mode the anchored points keep their own marks.
    second.mark_bits = true;
    second.stretches = {{{5, 3, true}, {2, 1, true}}};
    OpenRoad(kNodeForm | kB,
             NodShapeWriter_t(ShapeCode()).Prefix(0).PartTable(4, {0x8 | 2}).Record(first).Record(second).Bytes(), true,
             false);
    ASSERT_EQ(MDB_OK, Fetch(1, 1000 | MDB_KEEP_EXTRA_BITS));
    ExpectPoints({a1, {a2.latitude | 1, a2.longitude}, {kN2.latitude | 1, kN2.longitude}, kN3}, "part 1 marked");

    // A part without a record is its nodes; part 1's record is skipped on
    // the way to part 2. A table of widths 6 with three parts.
    NodShapeRecord_t middle;
    middle.stretches = {{{1, 0}}};
    const Bytes_t three = NodShapeWriter_t(ShapeCode())
                              .Prefix(0)
                              .PartTable(6, {1 | 0x20, 1})
                              .Record(middle)
                              .Bytes();
    OpenRoad(kNodeForm, three, true, false);
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({kN0, kN1}, "part 0 of three, nodes");
    ASSERT_EQ(MDB_OK, Fetch(1));
    ExpectPoints({kN1, kN2}, "part 1 of three, coded but nothing follows N1");
    ASSERT_EQ(MDB_OK, Fetch(2));
    ExpectPoints({kN2, kN3}, "part 2 of three, nodes");
}

TEST_F(RoadShapeTest, NodesOnlyRoadsAndHigherLevels) {
    // Flags A without B and C: part 0 is all the nodes.
    OpenRoad(kNodeForm | kA, Bytes_t{0}, false, false);
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({kN0, kN1, kN2, kN3}, "nodes only");
    EXPECT_EQ(MDB_NONE, Fetch(1));

    // Flags A, B and C: the lowest level's record, then a group per level.
    NodShapeRecord_t lowest;
    lowest.stretches = {{{1, 1}}};
    NodLevelRecord_t one;
    one.longitude = 3;
    one.latitude = -2;
    one.deltas = {{1, 2}, {-1, 0}};
    one.last_in_group = true;
    NodLevelRecord_t twoA;
    twoA.longitude = -7;
    twoA.latitude = 9;
    twoA.kind_width = 6;
    NodLevelRecord_t twoB = twoA;
    twoB.longitude = 100;
    twoB.kind_width = 10;
    twoB.deltas = {{2, 2}};
    twoB.longitude_sign = twoB.latitude_sign = 1;
    twoB.last_in_group = true;
    NodLevelRecord_t bare;
    bare.terminated = false;
    const Bytes_t shape = NodShapeWriter_t(ShapeCode())
                              .Prefix(0)
                              .Record(lowest)
                              .Level(one)
                              .Level(twoA)
                              .Level(twoB)
                              .Level(bare)
                              .Bytes();
    OpenRoad(kNodeForm | kA | kB | kC, shape, true, false);
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({kN0, Moved(kN0, 1, 1), kN1, kN2, kN3}, "the lowest level");

    area.objects.subdiv.bits = 20;
    area.objects.subdiv.centre_latitude = 0x10000000;
    area.objects.subdiv.centre_longitude = 0x20000000;
    const auto at = [](std::int32_t lon, std::int32_t lat) {
        return MDB_point_type{0x10000000 + lat * 4096, 0x20000000 + lon * 4096};
    };
    area.search.level = area.tre.lowest_level + 1;
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({at(3, -2), at(4, 0), at(3, 0)}, "level 1");
    EXPECT_EQ(at(4, 0).longitude, line.object.east);
    EXPECT_EQ(at(3, -2).latitude, line.object.south);
    area.search.level = area.tre.lowest_level + 2;
    ASSERT_EQ(MDB_OK, Fetch(0));
    ExpectPoints({at(-7, 9)}, "level 2, part 0 (its record ends with a zero delta)");
    ASSERT_EQ(MDB_OK, Fetch(1));
    ExpectPoints({at(100, 9), at(102, 11)}, "level 2, part 1");
    // The record after level 2's group, as level 3's: its bits end after
    // the first point.
    area.search.level = area.tre.lowest_level + 3;
    EXPECT_EQ(MDB_FAIL, Fetch(0));

    // Without flag C nothing is kept above the lowest level.
    OpenRoad(kNodeForm | kB, NodShapeWriter_t(ShapeCode()).Prefix(0).PartTable(4, {2}).Record(lowest).Bytes(), true,
             false);
    area.search.level = area.tre.lowest_level + 1;
    EXPECT_EQ(MDB_NONE, Fetch(0));
}

TEST_F(RoadShapeTest, DamagedShapeData) {
    // A record too short for its flags byte, a record that claims more
    // bytes than the file holds before it, a table of one part: each
    // answers an error, not a crash.
    const Bytes_t empty = NodShapeWriter_t(ShapeCode()).Raw(0, 2, {}).Bytes();
    OpenRoad(kNodeForm | kA | kB, empty, true, false);
    EXPECT_EQ(MDB_FAIL, Fetch(0));
    NodShapeRecord_t record;
    record.stretches = {{{1, 1}}};
    OpenRoad(kNodeForm | kA | kB, NodShapeWriter_t(ShapeCode()).Record(record).Bytes(), true, false);
    ASSERT_EQ(MDB_OK, Fetch(0));
    // 4095 bytes claimed, fewer before the road in the whole file.
    OpenRoad(kNodeForm | kA | kB, Bytes_t{0xFF, 0xF0, 0x03}, true, false);
    EXPECT_EQ(MDB_FAIL, Fetch(0));
    BitPacker_t oneLeft(mpl::test::BitOrder_t::Backward);
    oneLeft.Varnum(0).Put(0xC, 4).Put(1, 8).Align();
    OpenRoad(kNodeForm | kB, oneLeft.Bytes(), true, false);
    EXPECT_EQ(MDB_FAIL, Fetch(0));
    // A record whose code runs past its bits ends there.
    const Bytes_t stray = NodShapeWriter_t(ShapeCode()).Raw(0, 2, {0x07, 0xFF, 0xFF}).Bytes();
    OpenRoad(kNodeForm | kA | kB, stray, true, false);
    const int rc = Fetch(0);
    EXPECT_TRUE(rc == MDB_OK || rc == MDB_FAIL) << rc;
}

}  // namespace
