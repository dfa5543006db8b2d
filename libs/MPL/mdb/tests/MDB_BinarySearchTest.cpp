/*
 * Checks MDB_binary_search against sorted int keys that it can reach only through a callback. Each
 * test hands a Sorted_t to Compare as the user pointer and checks the match count returned and the
 * index stored, which is the first match or, without one, the insertion point. Compare also notes
 * the indexes asked for, so the tests can bound where and how often the search looks.
 */
#include "MDB_pub_lib_eplt.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Sorted keys at indexes base, base + 1 ...; the callback compares the key
// searched for with the element and records every probe.
struct Sorted_t {
    std::vector<int> keys;
    std::int32_t base = 0;
    int key = 0;
    std::int32_t failAt = -1;  // this index answers a failed read
    std::set<std::int32_t> probed{};
};

// Answers 0 for a match, 1 when the element is below the key, 2 when it is above, and 7 for the
// failed read.
int Compare(void* user, std::int32_t index) {
    auto& s = *static_cast<Sorted_t*>(user);
    s.probed.insert(index);
    if (index == s.failAt) {
        return 7;
    }
    // at() throws for an index outside the keys; one below base turns into a huge size_t and
    // throws too.
    const int element = s.keys.at(static_cast<std::size_t>(index - s.base));
    return s.key == element ? 0 : s.key < element ? 1 : 2;
}

struct Case_t {
    const char* name;
    std::vector<int> keys;
    int key;
    std::int32_t count;
    std::int32_t index;  // offset from the base
};

TEST(BinarySearchTest, FindsTheFirstOfARunOrTheInsertionPoint) {
    const Case_t cases[] = {
        {"all match", {4, 4, 4, 4, 4}, 4, 5, 0},
        {"one element", {4}, 4, 1, 0},
        {"none, before all", {2, 4, 6, 8}, 1, 0, 0},
        {"none, after all", {2, 4, 6, 8}, 9, 0, 4},
        {"none, in a gap", {2, 4, 6, 8}, 5, 0, 2},
        {"single match", {2, 4, 6, 8}, 6, 1, 2},
        {"run at the start", {3, 3, 3, 5, 7, 9, 11}, 3, 3, 0},
        {"run at the end", {1, 2, 3, 9, 9, 9, 9}, 9, 4, 3},
        {"run inside", {1, 2, 5, 5, 5, 5, 5, 5, 8, 9, 10}, 5, 6, 2},
        {"runs around", {1, 1, 2, 2, 2, 3, 3}, 2, 3, 2},
    };
    for (const Case_t& c : cases) {
        // From -7 the longer key lists run across index 0, so negative and mixed ranges are
        // searched as well.
        for (std::int32_t base : {0, 1000, -7}) {
            SCOPED_TRACE(testing::Message() << c.name << " from " << base);
            Sorted_t sorted{c.keys, base, c.key, -1};
            std::int32_t index = -99;
            const std::int32_t last = base + std::int32_t(c.keys.size()) - 1;
            EXPECT_EQ(c.count, MDB_binary_search(Compare, &sorted, base, last, &index));
            EXPECT_EQ(base + c.index, index);
            for (std::int32_t probe : sorted.probed) {
                EXPECT_TRUE(probe >= base && probe <= last) << probe;
            }
        }
    }
}

TEST(BinarySearchTest, AnEmptyRangeAsksNothing) {
    Sorted_t sorted{{}, 2, 0, -1};
    std::int32_t index = -99;
    EXPECT_EQ(0, MDB_binary_search(Compare, &sorted, 2, 1, &index));
    EXPECT_EQ(2, index);
    EXPECT_TRUE(sorted.probed.empty());
}

TEST(BinarySearchTest, AFailedReadStopsTheSearch) {
    // The first probe fails: nothing is found and nothing more asked.
    Sorted_t sorted{{1, 2, 3, 4, 5}, 0, 4, 2};
    std::int32_t index = -99;
    EXPECT_EQ(0, MDB_binary_search(Compare, &sorted, 0, 4, &index));
    EXPECT_EQ(2, index);
    EXPECT_EQ(std::set<std::int32_t>{2}, sorted.probed);
}

TEST(BinarySearchTest, ProbesStayLogarithmic) {
    Sorted_t sorted;
    for (int i = 0; i < 100000; ++i) {
        sorted.keys.push_back(i / 3);
    }
    sorted.key = 20000;
    std::int32_t index = -1;
    EXPECT_EQ(3, MDB_binary_search(Compare, &sorted, 0, 99999, &index));
    EXPECT_EQ(60000, index);
    // The set counts distinct indexes; halving 100000 elements takes about 17 steps, so 60 leaves
    // room for finding both ends of the run.
    EXPECT_LT(sorted.probed.size(), 60u);
}

}  // namespace
