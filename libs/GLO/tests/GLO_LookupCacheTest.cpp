/*
 * Tests the two-way lookup table and the MRU cache. The table tests search pairs from both sides,
 * with duplicates and absent values. The cache tests fill a small cache to its capacity and follow
 * which entry is dropped, when the order counter moves, and how many references to shared values
 * remain.
 */
#include "GLO_MRUCache.h"
#include "GLO_SmartPtr.h"
#include "GLO_TwoWayLookupTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ByteTable_t = glo::TwoWayLookupTable_t<int, int>;

TEST(TwoWayLookupTable, FindsTheFirstPairInTableOrderInEitherDirection) {
    const ByteTable_t::Pair_t pairs[] = {{0, 1}, {1, 2}, {255, 0}};
    const ByteTable_t table(pairs);
    ASSERT_EQ(3u, table.size());
    EXPECT_EQ(table.begin() + 2, table.FindFirst(255));
    EXPECT_EQ(table.begin() + 2, table.FindRight(0));
    EXPECT_EQ(table.end(), table.FindFirst(7));
    EXPECT_EQ(table.end(), table.FindRight(7));

    // Both searches have two candidates: 9 stands on the right of the first two pairs and 3 on the
    // left of the first and last. The first pair, {3, 9}, must win each time.
    const ByteTable_t::Pair_t duplicates[] = {{3, 9}, {4, 9}, {3, 8}};
    const ByteTable_t twice(duplicates, 3);
    EXPECT_EQ(3, twice.FindRight(9)->first);
    EXPECT_EQ(9, twice.FindFirst(3)->second);
}

TEST(TwoWayLookupTable, PairsEnumerationsWithWideNames) {
    enum class Colour_t { Black, Red };
    using ColourTable_t = glo::TwoWayLookupTable_t<Colour_t, std::wstring>;
    const ColourTable_t::Pair_t pairs[] = {{Colour_t::Black, L"Black"}, {Colour_t::Red, L"Red"}};
    const ColourTable_t table(pairs);
    EXPECT_EQ(Colour_t::Red, table.FindRight(L"Red")->first);
    EXPECT_EQ(L"Black", table.FindFirst(Colour_t::Black)->second);
}

// Records what it is told to evict while the value is still alive.
class RecordingCache_t : public glo::MRUCache_t<std::uint32_t, std::string> {
public:
    using MRUCache_t::MRUCache_t;
    std::vector<std::string> evicted;

protected:
    // Copies the value, so that the test can still read it once the entry is gone.
    void OnEvict(std::string& value) override { evicted.push_back(value); }
};

TEST(MRUCache, EvictsTheLeastRecentlyUsedEntry) {
    RecordingCache_t cache(2);
    cache.Insert(1, "one");
    cache.Insert(2, "two");
    // This lookup is what decides the eviction: it makes 1 the more recently used key, so
    // inserting 3 into the full cache drops 2 rather than the older 1.
    auto found = cache.Find(1);
    ASSERT_NE(cache.End(), found);
    EXPECT_EQ(1u, found->second.first);
    EXPECT_EQ("one", *found->second.second);

    auto inserted = cache.Insert(3, "three");
    EXPECT_EQ(cache.Find(3), inserted);
    EXPECT_EQ(std::vector<std::string>{"two"}, cache.evicted);
    EXPECT_EQ(cache.End(), cache.Find(2));
    EXPECT_NE(cache.End(), cache.Find(1));
    EXPECT_EQ(2u, cache.Size());
}

TEST(MRUCache, StampsOnlyWhenTheOrderChanges) {
    glo::MRUCache_t<std::uint16_t, int> cache(4);
    cache.Insert(1, 10);
    cache.Insert(2, 20);
    // One stamp was used for each of the two insertions.
    EXPECT_EQ(2u, cache.GetNextStamp());
    cache.Find(2);  // already the most recently used
    EXPECT_EQ(2u, cache.GetNextStamp());
    cache.Find(1);
    EXPECT_EQ(3u, cache.GetNextStamp());
    cache.Find(99);  // absent
    EXPECT_EQ(3u, cache.GetNextStamp());
    // The counter is wide enough never to wrap in a program's lifetime.
    static_assert(sizeof(glo::MRUCache_t<std::uint16_t, int>::Stamp_t) == 8);
}

TEST(MRUCache, RefusesAKeyItAlreadyHolds) {
    glo::MRUCache_t<std::uint32_t, int> cache(2);
    cache.Insert(5, 1);
    EXPECT_THROW(cache.Insert(5, 2), glo::Assert_t);
    // The refused insertion must leave the first value in place, not overwrite it with 2.
    EXPECT_EQ(1, *cache.Find(5)->second.second);
}

// The reference count lives in the object itself through the base class, which lets the test below
// read it from the page.
struct Page_t : glo::RefCounter_t {
    explicit Page_t(std::uint32_t offset) : offset(offset) {}
    std::uint32_t offset;
};

TEST(MRUCache, SharedValuesOutliveEvictionWhileHeldElsewhere) {
    std::vector<glo::SmartPtr_t<Page_t>> pages;
    for (std::uint32_t i = 0; i < 10; ++i) {
        // Keys are multiples of 4096, so pages 0 and 1 are found under 0 and 4096. The vector
        // holds one reference to each page throughout the test.
        pages.emplace_back(new Page_t(i * 4096));
    }
    {
        // The inner block ends the cache's life before the final loop, which checks that its
        // destruction gave back the references it still held.
        glo::MRUCache_t<std::uint32_t, glo::SmartPtr_t<Page_t>> cache(8);
        for (std::uint32_t i = 0; i < 8; ++i) {
            cache.Insert(pages[i]->offset, pages[i]);
        }
        // One reference from the vector and one from the cache.
        EXPECT_EQ(2, pages[0]->GetRefCount());
        for (std::uint32_t i = 8; i < 10; ++i) {
            // The cache is full with eight entries, so page 8 pushes out page 0 and page 9 pushes
            // out page 1.
            cache.Insert(pages[i]->offset, pages[i]);
            EXPECT_EQ(8u, cache.Size());
        }
        // Exactly the two oldest went, and only the cache's reference with them.
        EXPECT_EQ(1, pages[0]->GetRefCount());
        EXPECT_EQ(1, pages[1]->GetRefCount());
        EXPECT_EQ(2, pages[2]->GetRefCount());
        EXPECT_EQ(cache.End(), cache.Find(0));
        EXPECT_EQ(cache.End(), cache.Find(4096));
    }
    for (const auto& page : pages) {
        EXPECT_EQ(1, page->GetRefCount());
    }
}

}  // namespace
