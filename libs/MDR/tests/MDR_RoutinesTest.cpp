// The shared routines: widths, the sorted-list search, the section 17 length
// code and flags word, the prefix length and the type keys.

#include "MDR_Trimmer.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace mdr;

TEST(RoutinesTest, WidthsOfValues) {
    // The pairs sit on both sides of each step, such as 255 in one byte and 256 in two. Zero needs
    // no byte at all.
    const std::pair<std::uint32_t, unsigned> bytes[] = {{0, 0},        {1, 1},         {255, 1},        {256, 2},
                                                        {0xFFFF, 2},   {0x10000, 3},   {0xFFFFFF, 3},   {0x1000000, 4},
                                                        {0xFFFFFFFF, 4}};
    for (const auto& [value, width] : bytes) {
        EXPECT_EQ(width, BytesForValue(value)) << value;
    }
    // Unlike the reader's width, which gives 1 for 0.
    std::uint32_t readerWidth = 0;
    MDB_bytes_for_value(0, &readerWidth);
    EXPECT_EQ(1u, readerWidth);
    // Counted in bits, zero still takes one, so a packed field never has width 0.
    const std::pair<std::uint64_t, unsigned> bits[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9},
                                                       {0xFFFFFFFF, 32}};
    for (const auto& [value, width] : bits) {
        EXPECT_EQ(width, BitsFor(value)) << value;
    }
}

// The lowest set bit of the code tells the length: 1 ends a one-byte code, 10 a two-byte and 100 a
// three-byte one, while 000 means four bytes. So 127 becomes 127 * 2 + 1 = 255, and 128 becomes
// 128 * 4 + 2 = 514.
TEST(RoutinesTest, LengthCodesTellTheirOwnLength) {
    const std::tuple<std::uint32_t, std::uint32_t, std::uint16_t> cases[] = {
        {0, 1, 1},          {127, 255, 1},      {128, 514, 2},        {0x3FFF, 0xFFFE, 2},
        {0x4000, 0x20004, 3}, {0x1FFFFF, 0xFFFFFC, 3}, {0x200000, 0x1000000, 4}};
    for (const auto& [value, code, length] : cases) {
        const LengthCode_t got = EncodeLengthCode(value);
        EXPECT_EQ(code, got.code) << value;
        EXPECT_EQ(length, got.length) << value;
    }
}

// In both words the top hex digit is the second argument less the third, and the next digit is the
// second less one: 8 and 4 give 4 and 7. The remaining calls are argument pairs that must be
// refused.
TEST(RoutinesTest, GroupFlagsPackWidthsAndPrefixLengths) {
    EXPECT_EQ(0x0323, MakeGroupFlags(300, 4, 4));
    EXPECT_EQ(0x4739, MakeGroupFlags(10, 8, 4));
    EXPECT_THROW(MakeGroupFlags(10, 16, 16), Assert_t);
    EXPECT_THROW(MakeGroupFlags(10, 8, 0), Assert_t);
    EXPECT_THROW(MakeGroupFlags(10, 9, 8), Assert_t);
}

TEST(RoutinesTest, PrefixLengthGrowsWithTheNameCount) {
    // Each pair of neighbours is the last count of one length and the first of the next.
    const std::pair<std::uint32_t, unsigned> cases[] = {{0, 2},       {69999, 2},   {70000, 3},  {124999, 3},
                                                        {125000, 4},  {1999999, 4}, {2000000, 5}};
    for (const auto& [count, length] : cases) {
        EXPECT_EQ(length, PrefixLengthForCount(count)) << count;
    }
}

// Position 0 goes with a failed search, so it cannot be mistaken for the first element. The
// missing values fall before, between and after the list's elements, and an empty list is refused
// rather than reported as not found.
TEST(RoutinesTest, SortedListSearchIsOneBased) {
    const std::vector<std::uint32_t> list{3, 8, 20};
    EXPECT_TRUE(FindInSortedList(list, 8).found);
    EXPECT_EQ(2u, FindInSortedList(list, 8).position);
    EXPECT_EQ(1u, FindInSortedList(list, 3).position);
    EXPECT_EQ(3u, FindInSortedList(list, 20).position);
    for (std::uint32_t missing : {0u, 9u, 21u}) {
        EXPECT_FALSE(FindInSortedList(list, missing).found);
        EXPECT_EQ(0u, FindInSortedList(list, missing).position);
    }
    EXPECT_THROW(FindInSortedList({}, 1), Assert_t);
}

TEST(RoutinesTest, TypeKeysOfBothTables) {
    struct Case_t {
        std::uint8_t kind, value;
        bool flag;
        std::uint8_t table, code, subcode;
    };
    // Flagged rows give table 3 or 5, unflagged rows 2 or 4, and 255 stands where a kind has no
    // table. The value 7 normally passes through as the subcode, but unflagged rows with code 7
    // give subcode 0.
    const Case_t cases[] = {
        {1, 7, true, 3, 20, 7},     {2, 7, true, 3, 11, 7},    {8, 7, true, 3, 17, 7},   {10, 7, true, 3, 16, 7},
        {64, 7, true, 5, 10, 7},    {65, 7, true, 5, 11, 7},   {66, 7, true, 5, 11, 7},  {9, 7, true, 255, 7, 7},
        {1, 7, false, 2, 7, 0},     {9, 7, false, 2, 7, 0},    {2, 7, false, 2, 42, 7},  {8, 7, false, 2, 48, 7},
        {10, 7, false, 2, 89, 7},   {11, 7, false, 2, 100, 7}, {13, 7, false, 2, 102, 7}, {14, 7, false, 2, 18, 7},
        {15, 7, false, 2, 49, 7},   {16, 7, false, 2, 50, 7},  {64, 7, false, 4, 7, 0},  {66, 7, false, 4, 7, 0},
        {17, 7, false, 255, 7, 0},  {0, 7, false, 255, 7, 0}};
    for (const Case_t& c : cases) {
        const TypeKey_t key = MapTypeKey(c.kind, c.value, c.flag);
        // Widened to int so that a mismatch prints as numbers instead of characters.
        EXPECT_EQ((std::vector<int>{c.table, c.code, c.subcode, 0}),
                  (std::vector<int>{key.table, key.code, key.subcode, int(key.zero)}))
            << int(c.kind) << (c.flag ? " flagged" : "");
    }
}

}  // namespace
