// unity: alone (file-local names that another source of its target defines too)
// The page cache: lookup and grab, recency and reclaim, truncation and
// file sizes, reads, and contiguous runs.
#include <algorithm>

#include "OMB_testkit.h"

#include "HWM_buffers.h"
#include "MEM_TestFile.h"

namespace {

using memtest::PatternByte;
using memtest::TestFile;

// Cache calls run against a TestFile, whose reads fill each page from a pattern of index and
// offset, so a page's bytes tell which page it is even after it has moved to another frame. The
// helpers bring pages into a wanted state or look them up without leaving a reference behind. The
// tests then compare reference counts, the record's nr_pages and the number of used frames before
// and after a call. The last group adds a fixture that fixes the frame layout, so its tests can
// name the exact frame a page must end up in.
class PageCache : public omb::KernelTest {};

// Page records sit in one table in frame order, so the distance from its start is the frame
// number. The pointer must come from that table.
uint32_t FrameOf(const MEM_page_type* page) { return static_cast<uint32_t>(page - MEM_frame_table); }

// A page on the recency list that only the cache holds, as a read leaves
// it.
MEM_page_type* Cached(TestFile& f, uint32_t index) {
    // The grab leaves the page with a count of 1, and the recency list adds a reference of its
    // own. The put must come last: before the list holds the page it would drop the count to 0 and
    // release the page. The returned pointer carries no reference, so a later reclaim may free the
    // page behind it.
    MEM_page_type* page = MEM_page_cache_grab(f.rec(), index, 1);
    MEM_page_cache_lru_add(page);
    MEM_page_put(page);
    return page;
}

bool IsCached(TestFile& f, uint32_t index) {
    // The find takes a reference, which is dropped again so that a check leaves the count as it
    // was. After the put the pointer is only compared with null.
    MEM_page_type* page = MEM_page_cache_find(f.rec(), index);
    if (page)
        MEM_page_put(page);
    return page != nullptr;
}

TEST_F(PageCache, GrabOfACachedIndexReturnsThePageWithItsCountUnchanged) {
    TestFile f(8 * 4096);
    MEM_page_type* page = MEM_page_cache_grab(f.rec(), 3, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->count, 1);
    EXPECT_EQ(page->index, 3u);
    EXPECT_EQ(page->mapping, f.rec());
    // A grab only provides the frame. Nothing has been read into it yet, so the page is not up to
    // date.
    EXPECT_FALSE(page->flags & MEM_PG_UPTODATE);
    EXPECT_EQ(f.rec()->nr_pages, 1u);

    // Unlike a find, a second grab takes no reference, so a caller must not put the page once for
    // each grab.
    EXPECT_EQ(MEM_page_cache_grab(f.rec(), 3, 1), page);
    EXPECT_EQ(page->count, 1);
    EXPECT_EQ(f.rec()->nr_pages, 1u);

    MEM_page_type* found = MEM_page_cache_find(f.rec(), 3);
    EXPECT_EQ(found, page);
    EXPECT_EQ(page->count, 2) << "a find takes a reference";
    // The put returns the count that is left, here 2 - 1 = 1.
    EXPECT_EQ(MEM_page_put(page), 1);
    EXPECT_EQ(MEM_page_cache_find(f.rec(), 4), nullptr);

    TestFile g(4096);
    EXPECT_EQ(MEM_page_cache_find(g.rec(), 3), nullptr) << "pages belong to one record";
}

TEST_F(PageCache, RunGrabTakesAlignedConsecutiveFramesOrNothing) {
    TestFile f(64 * 4096);
    MEM_page_type* run = MEM_page_cache_grab(f.rec(), 16, 16);
    ASSERT_NE(run, nullptr);
    // The first frame is aligned to the length of the run, here to 16 frames.
    EXPECT_EQ(FrameOf(run) % 16, 0u);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(run[i].index, 16 + i);
        // Each page of a run has its own count, so the pages can be released one by one.
        EXPECT_EQ(run[i].count, 1);
        EXPECT_EQ(run[i].kaddr, run->kaddr + size_t{i} * 4096);
    }
    EXPECT_EQ(f.rec()->nr_pages, 16u);

    // Index 40 lies inside 32..47, so the next run grab meets a cached page in its middle.
    MEM_page_cache_grab(f.rec(), 40, 1);
    const uint32_t used = MEM_frames_used();
    EXPECT_EQ(MEM_page_cache_grab(f.rec(), 32, 16), nullptr) << "index 40 is cached";
    // The refused run leaves no frames behind, and the record still counts 16 + 1 pages.
    EXPECT_EQ(MEM_frames_used(), used);
    EXPECT_EQ(f.rec()->nr_pages, 17u);
}

TEST_F(PageCache, LastReferenceReleasesThePageAndItsFrame) {
    TestFile f(4096);
    const uint32_t used = MEM_frames_used();
    MEM_page_type* page = Cached(f, 0);
    EXPECT_EQ(MEM_frames_used(), used + 1);
    // Only the reference left by Cached remains, so this put takes the count to 0; the page leaves
    // the record and its frame is free again.
    EXPECT_EQ(MEM_page_put(page), 0);
    EXPECT_FALSE(IsCached(f, 0));
    EXPECT_EQ(f.rec()->nr_pages, 0u);
    EXPECT_EQ(MEM_frames_used(), used);
}

TEST_F(PageCache, ReclaimReleasesTheOldestUnusedPagesAndGoesOnFromWhereItStopped) {
    TestFile f(8 * 4096);
    Cached(f, 0);
    // The extra reference raises the count of page 0 to 2, which marks it as in use for reclaim.
    MEM_page_type* held = MEM_page_cache_find(f.rec(), 0);
    for (uint32_t i = 1; i < 4; i++)
        Cached(f, i);  // recency, oldest first: 0 (in use), 1, 2, 3

    // The walk starts at page 0, passes over it because it is held, and releases page 1.
    EXPECT_EQ(MEM_page_cache_shrink(1), 1u);
    EXPECT_TRUE(IsCached(f, 0)) << "in use";
    EXPECT_FALSE(IsCached(f, 1));

    MEM_page_put(held);  // page 0 is the oldest unused page now
    // Page 0 could be released now, but the walk resumes behind page 1 and takes page 2. Starting
    // again at the oldest page would release page 0 instead.
    EXPECT_EQ(MEM_page_cache_shrink(1), 1u);
    EXPECT_FALSE(IsCached(f, 2)) << "the walk goes on after page 1";
    EXPECT_TRUE(IsCached(f, 0));
}

TEST_F(PageCache, DirtyPagesAreNeverReclaimed) {
    TestFile f(4096);
    MEM_page_type* page = Cached(f, 0);
    MEM_page_mark_dirty(page);
    // The next link leads straight back to the list head in the record, so the page is the last
    // entry of that list.
    EXPECT_EQ(page->list.next, &f.rec()->dirty_pages) << "on the dirty list";
    EXPECT_EQ(MEM_page_cache_shrink(1), 0u);
    EXPECT_TRUE(IsCached(f, 0));
    ExpectAsserts(1);  // fewer pages released than asked for
}

TEST_F(PageCache, ReclaimOfBuffersKeepsThePagesWhoseBuffersItReleased) {
    TestFile f(4 * 4096);
    // Blocks of 1 << 11 = 2048 bytes make two buffers for each page of 4096 bytes.
    f.inode.blkbits = 11;
    MEM_page_type* with = Cached(f, 0);
    MEM_page_type* without = Cached(f, 1);
    ASSERT_EQ(HWM_buffers_create_page_buffers(with, 2048), ERR_NO_ERR);
    ASSERT_EQ(with->count, 2) << "the buffers' reference";
    // Both buffer records are remembered here because the page's link to them is null after the
    // release.
    HWM_buffer_type* first = with->buffers;
    HWM_buffer_type* second = first->next_in_page;
    ASSERT_EQ(HWM_buffers_stats().used, 2u);

    // The result counts pages, not buffers: it is 1 although two buffers go back to the pool.
    EXPECT_EQ(MEM_page_cache_free_buffers(1), 1u);
    EXPECT_EQ(with->buffers, nullptr);
    // The buffers held one reference together, so the count falls from 2 to 1 and the cache's own
    // reference keeps the page.
    EXPECT_EQ(with->count, 1);
    EXPECT_TRUE(IsCached(f, 0));
    EXPECT_TRUE(IsCached(f, 1));
    EXPECT_EQ(without->count, 1);
    EXPECT_EQ(first->count, 0) << "released";
    EXPECT_EQ(second->page, nullptr);
    EXPECT_EQ(HWM_buffers_stats().used, 0u);
}

TEST_F(PageCache, TruncateTo5000KeepsPagesZeroAndOneAndZeroesTheRestOfPageOne) {
    TestFile f(4 * 4096);
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 0, 4), ERR_NO_ERR);
    MEM_page_type* three = MEM_page_cache_find(f.rec(), 3);
    // Page 3 is made dirty so that the truncation has to remove a clean page, 2, and a dirty one.
    MEM_page_mark_dirty(three);
    MEM_page_put(three);
    const uint32_t used = MEM_frames_used();

    f.inode.size = 5000;
    // 5000 is 4096 + 904, so page 1 keeps its bytes 0 to 903 and the rest of it becomes zero.
    // Pages 2 and 3 lie wholly past the end and go.
    MEM_page_cache_truncate(f.rec(), 5000);
    EXPECT_EQ(f.rec()->nr_pages, 2u);
    EXPECT_FALSE(IsCached(f, 2));
    EXPECT_FALSE(IsCached(f, 3)) << "dirty or not";
    EXPECT_EQ(MEM_frames_used(), used - 2);

    MEM_page_type* one = MEM_page_cache_find(f.rec(), 1);
    ASSERT_NE(one, nullptr);
    // The last byte kept is 7 + 903 / 16 + 1 = 64, which differs from the zeroes that follow.
    EXPECT_EQ(one->kaddr[903], PatternByte(1, 903));
    for (uint32_t i = 904; i < 4096; i++)
        ASSERT_EQ(one->kaddr[i], 0) << i;
    // One reference is the cache's and one comes from the find above, so truncation has kept none
    // for itself.
    EXPECT_EQ(one->count, 2);
    EXPECT_FALSE(one->flags & MEM_PG_BUSY);
    MEM_page_put(one);
    MEM_page_type* zero = MEM_page_cache_find(f.rec(), 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->kaddr[4095], PatternByte(0, 4095));
    MEM_page_put(zero);

    MEM_page_cache_truncate(f.rec(), 0);
    EXPECT_EQ(f.rec()->nr_pages, 0u);
    EXPECT_EQ(MEM_frames_used(), used - 4);
}

TEST_F(PageCache, TruncationGivesBackTheBuffersOfThePagesItRemoves) {
    TestFile f(2 * 4096);
    f.inode.blkbits = 11;
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 0, 2), ERR_NO_ERR);
    MEM_page_type* page = MEM_page_cache_find(f.rec(), 1);
    ASSERT_EQ(HWM_buffers_create_page_buffers(page, 2048), ERR_NO_ERR);
    MEM_page_put(page);  // the cache's and the buffers' references stay
    // The records are noted before the truncation, since the page they hang on is gone afterwards.
    HWM_buffer_type* bufs[2] = {page->buffers, page->buffers->next_in_page};
    for (HWM_buffer_type* b : bufs)
        b->state = HWM_BUF_MAPPED | HWM_BUF_UPTODATE;
    const uint32_t used = MEM_frames_used();

    // The new size ends exactly on a page boundary: page 0 stays and page 1 is removed as a whole,
    // with no partial page to zero.
    MEM_page_cache_truncate(f.rec(), 4096);
    EXPECT_FALSE(IsCached(f, 1));
    EXPECT_EQ(MEM_frames_used(), used - 1);
    EXPECT_EQ(bufs[0]->page, nullptr);
    EXPECT_EQ(bufs[1]->page, nullptr);
    EXPECT_EQ(bufs[0]->state, 0);
    EXPECT_EQ(HWM_buffers_stats().used, 0u) << "both records are back in the pool";
}

TEST_F(PageCache, SetSizeGrowsUpTo128MbAndShrinksThroughTruncation) {
    TestFile f(3 * 4096);
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 0, 3), ERR_NO_ERR);

    // 0x8000000 bytes are exactly 128 MB, and the limit itself is still allowed; one byte more is
    // refused.
    EXPECT_EQ(MEM_page_cache_set_size(&f.inode, 0x8000000u), ERR_NO_ERR);
    EXPECT_EQ(f.inode.size, 0x8000000u);
    EXPECT_EQ(MEM_page_cache_set_size(&f.inode, 0x8000001u), ERR_FBIG);
    EXPECT_EQ(f.inode.size, 0x8000000u) << "kept";
    // Growing calls the file system's truncate as well, while the refused size does not reach it.
    EXPECT_EQ(f.truncations, 1u);

    EXPECT_EQ(MEM_page_cache_set_size(&f.inode, 4096), ERR_NO_ERR);
    EXPECT_EQ(f.inode.size, 4096u);
    EXPECT_EQ(f.rec()->nr_pages, 1u);
    EXPECT_EQ(f.truncations, 2u) << "the file system's truncate follows";
    ExpectAsserts(1);
}

TEST_F(PageCache, ReadPagesReadsOnlyWhatIsNotUpToDate) {
    TestFile f(20 * 4096);
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 0, 16), ERR_NO_ERR);
    EXPECT_EQ(f.reads, 16u);
    for (uint32_t i = 0; i < 16; i++) {
        MEM_page_type* page = MEM_page_cache_find(f.rec(), i);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->flags & MEM_PG_UPTODATE);
        EXPECT_EQ(page->count, 2);
        EXPECT_EQ(page->kaddr[100], PatternByte(i, 100));
        MEM_page_put(page);
    }
    // Cached already: the run is grabbed one page at a time instead.
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 8, 12), ERR_NO_ERR);
    // Pages 8 to 15 are up to date already, so only 16 to 19 are read: 16 + 4 = 20.
    EXPECT_EQ(f.reads, 20u);

    f.read_status = ERR_IO;
    // Index 20 has not been cached yet, which forces a read and so brings out the error.
    EXPECT_EQ(MEM_page_cache_read_pages(&f.file, 20, 1), ERR_IO);
    MEM_page_type* failed = MEM_page_cache_find(f.rec(), 20);
    ASSERT_NE(failed, nullptr);
    // The failed page stays in the cache without the flag, so it cannot pass for valid content.
    EXPECT_FALSE(failed->flags & MEM_PG_UPTODATE);
    MEM_page_put(failed);
}

// Past its soft size the cache frees its oldest pages for new ones and
// takes their frames again: a file read or written once keeps to about
// that many frames of the board's memory, whatever its length, and the
// host commits no more of it.
TEST_F(PageCache, PastItsSoftSizeTheCacheTakesTheFramesOfItsOldestPagesAgain) {
    const uint32_t pages = 4 * MEM_PAGE_CACHE_SOFT_PAGES;
    TestFile f(pages * 4096);
    const uint32_t used = MEM_frames_used();
    uint32_t lowest = UINT32_MAX;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < pages; i++) {
        // Each page is clean and held by the cache alone, so it can be reclaimed as soon as newer
        // pages need room.
        const uint32_t frame = FrameOf(Cached(f, i));
        lowest = std::min(lowest, frame);
        highest = std::max(highest, frame);
    }
    EXPECT_LE(MEM_frames_used() - used, MEM_PAGE_CACHE_SOFT_PAGES);
    // Without reuse, the pages would need 4 times the soft size in different frames, and the span
    // between lowest and highest could not stay below twice that size.
    EXPECT_LT(highest - lowest, 2 * MEM_PAGE_CACHE_SOFT_PAGES);
    EXPECT_TRUE(IsCached(f, pages - 1));
    EXPECT_FALSE(IsCached(f, 0));
}

// Frames base+1..base+31 are free and the search hint points at base; the
// run of pages 1 and 2 lands at base+2, page 0 at base+4. Frame base stays
// taken: a freed frame below the hint would be taken first.
class Contiguous : public PageCache {
protected:
    void SetUp() override {
        PageCache::SetUp();
        // The allocation serves to find 32 frames in a row. They are freed one at a time, and then
        // the first is taken again by address.
        MEM_page_type* area = MEM_pages_alloc(32, 0x10000);
        ASSERT_NE(area, nullptr);
        base_ = FrameOf(area);
        for (uint32_t i = 0; i < 32; i++)
            MEM_page_free(&area[i]);
        blocker_ = MEM_page_alloc_at(Frame(base_), 1, 1);
        // A run of two needs an even first frame, so base+1 is skipped and stays free. These two
        // pages are grabbed but not read, so only page 0 holds the pattern.
        ASSERT_EQ(MEM_page_cache_grab(f_.rec(), 1, 2), &MEM_frame_table[base_ + 2]);
        ASSERT_EQ(MEM_page_cache_read_pages(&f_.file, 0, 1), ERR_NO_ERR);
        ASSERT_EQ(Page(0), &MEM_frame_table[base_ + 4]);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp leaves early but TearDown still runs, so the blocker may be
        // null.
        if (blocker_)
            MEM_page_free(blocker_);
        PageCache::TearDown();
    }
    uint8_t* Frame(uint32_t i) const { return MEM_ram_base + size_t{i} * 4096; }
    // Returns the page without a reference, or null when the index is not cached.
    MEM_page_type* Page(uint32_t index) {
        MEM_page_type* page = MEM_page_cache_find(f_.rec(), index);
        if (page)
            MEM_page_put(page);
        return page;
    }
    bool RunIsContiguous() {
        // Pages 0 to 2 must all be cached, as the lookups are dereferenced without a check.
        return Page(1)->kaddr == Page(0)->kaddr + 4096 && Page(2)->kaddr == Page(1)->kaddr + 4096;
    }

    TestFile f_{3 * 4096};
    uint32_t base_ = 0;
    MEM_page_type* blocker_ = nullptr;
};

TEST_F(Contiguous, OddFirstPageMovesToTheFreeFrameBelowTheRun) {
    const uint32_t used = MEM_frames_used();
    MEM_page_cache_make_contiguous(f_.rec(), 0, 3);
    EXPECT_TRUE(RunIsContiguous());
    MEM_page_type* zero = Page(0);
    // Pages 1 and 2 already adjoin at base+2 and base+3, so moving page 0 alone to base+1
    // completes the run.
    EXPECT_EQ(zero, &MEM_frame_table[base_ + 1]);
    EXPECT_EQ(zero->kaddr[7], PatternByte(0, 7)) << "the content moved along";
    EXPECT_TRUE(zero->flags & MEM_PG_UPTODATE);
    EXPECT_EQ(MEM_frame_table[base_ + 4].flags, 0) << "the old frame is free";
    // The move takes one frame and gives one back.
    EXPECT_EQ(MEM_frames_used(), used);
    EXPECT_EQ(f_.rec()->nr_pages, 3u);
}

// The frame the run needs holds another file's cached page: that page
// moves elsewhere with its content before the frame is given to the run.
TEST_F(Contiguous, OccupantOfTheWantedFrameMovesAwayFirst) {
    TestFile other(4096);
    ASSERT_EQ(MEM_page_cache_read_pages(&other.file, 0, 1), ERR_NO_ERR);
    MEM_page_type* occupant = MEM_page_alloc_at(Frame(base_ + 1), 1, 1);
    // The destination comes first: the other file's page now lives in base+1, the frame that page
    // 0 will need.
    MEM_page_move(occupant, MEM_page_cache_find(other.rec(), 0));
    MEM_page_put(occupant);
    // Only the cache's reference is left, so the occupant is not in use and may be moved.
    ASSERT_EQ(occupant->count, 1);

    MEM_page_cache_make_contiguous(f_.rec(), 0, 3);
    EXPECT_TRUE(RunIsContiguous());
    EXPECT_EQ(Page(0), &MEM_frame_table[base_ + 1]);
    EXPECT_EQ(Page(0)->kaddr[7], PatternByte(0, 7));
    MEM_page_type* moved = MEM_page_cache_find(other.rec(), 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, occupant);
    EXPECT_EQ(moved->kaddr[7], PatternByte(0, 7));
    // A byte far into the page, 4000 / 16 + 1 = 251, shows that more than the start was copied.
    EXPECT_EQ(moved->kaddr[4000], PatternByte(0, 4000));
    EXPECT_EQ(moved->mapping, other.rec());
    MEM_page_put(moved);
    EXPECT_EQ(other.rec()->nr_pages, 1u);
}

TEST_F(Contiguous, FrameHeldByPageInUseIsNotTaken) {
    // This page belongs to no cache record and its owner still uses it, so it cannot be moved
    // aside.
    MEM_page_type* kernel_page = MEM_page_alloc_at(Frame(base_ + 1), 1, 1);
    ASSERT_NE(kernel_page, nullptr);
    std::memset(kernel_page->kaddr, 0x42, 4096);
    MEM_page_cache_make_contiguous(f_.rec(), 0, 3);
    EXPECT_FALSE(RunIsContiguous());
    // Page 0 stays where it was, and the run simply remains split.
    EXPECT_EQ(Page(0), &MEM_frame_table[base_ + 4]);
    EXPECT_EQ(kernel_page->kaddr[100], 0x42);
    ExpectAsserts(1);
}

TEST_F(Contiguous, OddLastPageMovesToTheFrameAboveTheRun) {
    // Pages 1..2 at base+2, base+3; page 3 after page 0 at base+5.
    TestFile& f = f_;
    f.inode.size = 4 * 4096;
    ASSERT_EQ(MEM_page_cache_read_pages(&f.file, 3, 1), ERR_NO_ERR);
    ASSERT_EQ(Page(3), &MEM_frame_table[base_ + 5]);
    // Page 3 needs base+4, right above the run, but page 0 sits there and has to move out first.
    MEM_page_cache_make_contiguous(f.rec(), 1, 3);
    ASSERT_EQ(Page(3), &MEM_frame_table[base_ + 4]) << "where page 0 was";
    // Page 0 was not part of the requested run, yet it must keep its content when it is displaced.
    EXPECT_EQ(Page(0)->kaddr[7], PatternByte(0, 7));
    EXPECT_EQ(Page(3)->kaddr[7], PatternByte(3, 7));
}

}  // namespace
