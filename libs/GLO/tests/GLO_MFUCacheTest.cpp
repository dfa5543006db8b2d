#include "GLO_MFUCache.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// A value that records its destruction, as a cached block's write-back would.
struct Tracked_t {
    Tracked_t(std::vector<int>& gone, int id) : gone(&gone), id(id) {}
    Tracked_t(Tracked_t&& other) noexcept : gone(other.gone), id(other.id) { other.gone = nullptr; }
    ~Tracked_t() {
        if (gone != nullptr) {
            gone->push_back(id);
        }
    }
    std::vector<int>* gone;
    int id;
};

using Cache_t = glo::MFUCache_t<unsigned long, Tracked_t>;

// Looks the key up and, on a miss, offers a new value: the medium's pattern.
bool Use(Cache_t& cache, std::vector<int>& gone, unsigned long key) {
    if (cache.Find(key) != cache.End()) {
        return true;
    }
    return cache.Insert(key, Tracked_t(gone, static_cast<int>(key))).second;
}

TEST(MFUCache, CountsEveryLookupAndAdmitsWhileThereIsRoom) {
    std::vector<int> gone;
    Cache_t cache(3);
    EXPECT_EQ(cache.GetCount(7), 0u);
    EXPECT_EQ(cache.Find(7), cache.End());
    EXPECT_EQ(cache.Find(7), cache.End());
    EXPECT_EQ(cache.GetCount(7), 2u);  // misses count too
    EXPECT_TRUE(cache.Insert(7, Tracked_t(gone, 7)).second);
    EXPECT_FALSE(cache.Insert(7, Tracked_t(gone, 70)).second);  // cached: keeps its value
    EXPECT_EQ(cache.Find(7)->second.id, 7);
    EXPECT_EQ(cache.GetCount(7), 3u);
    EXPECT_EQ(gone, std::vector<int>{70});
}

TEST(MFUCache, AFullCacheAdmitsACountNotBelowTheLowestAndEvictsItsOldestKey) {
    std::vector<int> gone;
    Cache_t cache(3);
    for (unsigned long key : {1, 2, 3}) {
        Use(cache, gone, key);  // all at count 1, 3 the newest
    }
    EXPECT_EQ(cache.LowestQueue(), (std::deque<unsigned long>{3, 2, 1}));
    Use(cache, gone, 2);  // 2 up to count 2

    // Count 1 equals the lowest: admitted; 1 has stood longest at count 1.
    EXPECT_TRUE(Use(cache, gone, 4));
    EXPECT_EQ(gone, std::vector<int>{1});
    EXPECT_EQ(cache.GetCount(1), 1u);  // the victim's count stays
    EXPECT_EQ(cache.LowestQueue(), (std::deque<unsigned long>{4, 3}));

    // Everything used twice: a first lookup is below the lowest and refused.
    Use(cache, gone, 3);
    Use(cache, gone, 4);
    EXPECT_FALSE(Use(cache, gone, 5));
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(gone, (std::vector<int>{1, 5}));  // only the refused value itself

    // A key that keeps coming back earns its place again: count 1 was kept.
    EXPECT_TRUE(Use(cache, gone, 1));  // count 2 = lowest; 2 has had count 2 longest
    EXPECT_EQ(gone, (std::vector<int>{1, 5, 2}));
    EXPECT_EQ(cache.Find(2), cache.End());
    EXPECT_NE(cache.Find(1), cache.End());
}

}  // namespace
