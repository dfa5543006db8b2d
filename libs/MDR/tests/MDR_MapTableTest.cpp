// The kept maps and their per-map lists.

#include "MDR_TestSupport.h"

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::MdrMapLists_t;
using mpl::test::RawSection;
using mpl::test::TrimIndex_t;

// Ids count up from 100, so source map number n carries id 99 + n; Maps(300) ends with id 399.
TrimIndex_t Maps(std::uint32_t count, bool extra_blocks = true) {
    TrimIndex_t index;
    index.extra_blocks = extra_blocks;
    for (std::uint32_t i = 0; i < count; ++i) {
        MdrMapLists_t map;
        map.id = 100 + i;
        index.maps.push_back(map);
    }
    return index;
}

// The selection names map 5 before map 2, yet map 2 becomes 1 and map 5 becomes 2, and section 1
// lists their ids in that same order.
TEST(MapTableTest, KeptMapsTakeNewNumbersInSourceOrder) {
    Trim_t trim(BuildTrimIndex(mpl::test::ExampleTrimIndex()));
    trim.Run({5005, 5002});
    EXPECT_EQ(1u, trim.trimmer.NewMapNumber(2));
    EXPECT_EQ(2u, trim.trimmer.NewMapNumber(5));
    EXPECT_FALSE(trim.trimmer.IsMapKept(1));
    ASSERT_TRUE(trim.ResultOpens());
    const MDB_mdr_section_type& section1 = trim.Result().sections[1];
    EXPECT_EQ(708u, section1.offset);
    EXPECT_EQ(4u, section1.record_size);
    EXPECT_EQ(0u, section1.flags & 1);
    ASSERT_EQ(2u, section1.count);
    std::uint32_t first = 0, second = 0;
    MDB_mdr1_read_map_id(&trim.Result(), 1, &first);
    MDB_mdr1_read_map_id(&trim.Result(), 2, &second);
    EXPECT_EQ((std::vector<std::uint32_t>{5002, 5005}), (std::vector<std::uint32_t>{first, second}));
}

TEST(MapTableTest, MapNumberWidthFollowsTheKeptCount) {
    OpenIndex_t source(BuildTrimIndex(Maps(300)));
    ASSERT_TRUE(source.IsOpen());
    Trimmer_t trimmer(source.state);
    // New numbers run up to the kept count, so 255 is the last count that fits one byte and 256
    // needs two.
    for (std::uint32_t kept : {1u, 255u, 256u, 300u}) {
        Selection_t selection;
        for (std::uint32_t i = 0; i < kept; ++i) {
            // Ids are picked from 399 downwards. With one map kept, source map 300 becomes number
            // 1 and one byte is enough, although its source number needs two.
            selection.push_back(100 + 299 - i);
        }
        trimmer.EstimateSize(selection);
        EXPECT_EQ(kept < 256 ? 1 : 2, TestAccess_t::NewMapWidth(trimmer)) << kept;
        EXPECT_EQ(kept, trimmer.KeptMapCount());
    }
    // A second selection does not keep what the first one kept.
    trimmer.EstimateSize({100});
    // Map 300 was in each selection of the loop, so a mark left over from an earlier EstimateSize
    // would show here.
    EXPECT_FALSE(trimmer.IsMapKept(300));
    EXPECT_EQ(1u, trimmer.NewMapNumber(1));
}

// Section 5 has 300 records here, so a list entry for it takes two bytes, while entries for
// sections 11 and 22 fit in one.
class ListsTest : public ::testing::Test {
protected:
    ListsTest() {
        index = Maps(3);
        index.mdr.raw[5] = RawSection(1, 300);
        index.mdr.raw[11] = RawSection(1, 10);
        index.mdr.raw[22] = RawSection(1, 5);
        auto& lists0 = index.maps[0].lists;
        // The numbers are stored out of order, so the ascending result is the trimmer's doing; 260
        // does not fit in one byte.
        lists0[3] = {5, 260, 2};
        lists0[0] = {3, 1};
        lists0[1] = {7, 9};
        lists0[7] = {4};
        index.maps[0].extra22 = {2, 5};
        // A count without entries behind it: it still adds 8 to the total of section 21, while the
        // collected list comes out empty.
        index.maps[0].counts[6] = 8;
        index.maps[1].lists[3] = {1, 299};
        // A header longer than the 72 bytes that carry lists.
        index.maps[2].lists[3] = {6};
        index.maps[2].header_length = 100;
    }

    TrimIndex_t index;
};

TEST_F(ListsTest, ListsOfTheKeptMapsComeAscending) {
    OpenIndex_t source(BuildTrimIndex(index));
    ASSERT_TRUE(source.IsOpen());
    Trimmer_t trimmer(source.state);
    trimmer.EstimateSize({102, 100});
    std::vector<std::uint32_t> list;
    // The last argument is a new map number, or 0 for all kept maps together: 1 is map 100 and 2
    // is map 102. Map 101's 1 and 299 must not appear.
    trimmer.CollectRecordList(list, 3, 0);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 5, 6, 260}), list);
    trimmer.CollectRecordList(list, 3, 1);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 5, 260}), list);
    trimmer.CollectRecordList(list, 3, 2);
    EXPECT_EQ((std::vector<std::uint32_t>{6}), list);
    // Section 10 entries: as many as the map's points.
    trimmer.CollectRecordList(list, 1, 1);
    EXPECT_EQ((std::vector<std::uint32_t>{7, 9}), list);
    // Section 22: the per-map list and the extra block's.
    trimmer.CollectRecordList(list, 7, 0);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 4, 5}), list);
    // Section 21 is empty: its lists have no width, whatever they count.
    trimmer.CollectRecordList(list, 6, 0);
    EXPECT_TRUE(list.empty());
    // Only two maps are kept, so 3 is out of range. Wrong arguments raise Assert_t, whereas
    // damaged input raises Exception_t.
    EXPECT_THROW(trimmer.CollectRecordList(list, 3, 3), Assert_t);
    EXPECT_THROW(trimmer.CollectRecordList(list, 9, 0), Assert_t);

    EXPECT_EQ((std::array<std::uint32_t, 8>{1, 2, 0, 0, 0, 0, 1, 0}), TestAccess_t::Widths(trimmer));
    // Sections 5, 6, 7, 11, 20, 21, 22, 35.
    EXPECT_EQ((std::array<std::uint32_t, 8>{4, 0, 0, 2, 0, 8, 1, 0}), TestAccess_t::Totals(trimmer));
    const auto& perMap = TestAccess_t::PerMap(trimmer);
    ASSERT_EQ(2u, perMap.size());
    // This 100 is the header length of map 102, not a map id: entries stand in source order, so
    // entry 1 is map 102 whatever the selection's order.
    EXPECT_EQ(100u, perMap[1].header[0] | (perMap[1].header[1] << 8));
    EXPECT_NE(0u, TestAccess_t::PerMapExtra(trimmer)[0].extra_position);
    EXPECT_EQ(0u, TestAccess_t::PerMapExtra(trimmer)[1].extra_position);
}

// Map 100 still has its extra numbers 2 and 5 in the fixture, but without extra blocks list 7
// yields just the 4 of its own list.
TEST_F(ListsTest, EightByteMapRecordsHaveNoExtraBlocks) {
    index.extra_blocks = false;
    OpenIndex_t source(BuildTrimIndex(index));
    ASSERT_TRUE(source.IsOpen());
    Trimmer_t trimmer(source.state);
    trimmer.EstimateSize({100});
    for (const PerMapExtra_t& extra : TestAccess_t::PerMapExtra(trimmer)) {
        EXPECT_EQ(0u, extra.extra_position);
        EXPECT_EQ((std::array<std::uint8_t, 10>{}), extra.extra);
    }
    std::vector<std::uint32_t> list;
    trimmer.CollectRecordList(list, 7, 0);
    EXPECT_EQ((std::vector<std::uint32_t>{4}), list);
}

TEST_F(ListsTest, ListsLongerThanTheFileAreRefused) {
    // The count is replaced and the list left as it is. At two bytes an entry it claims 2 GiB;
    // EstimateSize accepts this, and the refusal comes when the list is read.
    index.maps[1].counts[3] = 0x40000000;
    OpenIndex_t source(BuildTrimIndex(index));
    ASSERT_TRUE(source.IsOpen());
    Trimmer_t trimmer(source.state);
    trimmer.EstimateSize({101});
    std::vector<std::uint32_t> list;
    EXPECT_THROW(trimmer.CollectRecordList(list, 3, 0), Exception_t);
}

}  // namespace
