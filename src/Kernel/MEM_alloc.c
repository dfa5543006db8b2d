/* Page frames: the frame table, reserved frames, single frames and
 * aligned runs, and their release. */
#include <string.h>

#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Hands out and takes back frames of the RAM block, using a table with one record per frame. A
   frame is free exactly when its flag word is zero, so searching tests flags and allocating or
   reserving sets them. Allocation and release change the table under one lock; a failed search
   gives the lock up, shrinks the page cache and tries again. The table has to be set up before
   frames are reserved, because setting it up clears every flag. */
#define MEM_ALLOC_TIMEOUT 10000
/* Retries come after a first search, so a single-frame request searches at most 300 times. */
#define MEM_ALLOC_RETRIES 299
#define MEM_FILL_ALLOC 0xCCu
#define MEM_FILL_FREE 0xDEADDEADu

MEM_page_type *MEM_frame_table;
uint32_t MEM_frame_count;
/* Counts reserved and allocated frames together. */
static uint32_t mem_used;
/* Frame index where the next search begins; it moves to the start of the last run found and drops
   back when a lower frame is freed. */
static uint32_t mem_hint;

/* Wipes the flags and the address too, so the allocators mark a frame and set its address only
   after this. */
static void mem_page_reset(MEM_page_type *page)
{
    memset(page, 0, sizeof *page);
    MEM_list_init(&page->list);
    MEM_list_init(&page->hash);
    MEM_list_init(&page->lru);
}

static uint8_t *mem_frame_addr(uint32_t index)
{
    return MEM_ram_base + (size_t)index * MEM_PAGE_SIZE;
}

void MEM_frame_table_init(uint8_t *table)
{
    MEM_frame_count = MEM_ram_size >> MEM_PAGE_SHIFT;
    size_t bytes = (size_t)MEM_frame_count * sizeof(MEM_page_type);
    size_t offset = (size_t)(table - MEM_ram_base);
    if (offset + bytes > MEM_ram_size) {
        UTL_ASSERT_FALSE(); /* the table must lie inside the RAM block */
        MEM_frame_table = NULL;
        MEM_frame_count = 0;
        return;
    }
    MEM_frame_table = (MEM_page_type *)(void *)table;
    for (uint32_t i = 0; i < MEM_frame_count; i++)
        mem_page_reset(&MEM_frame_table[i]);
    mem_used = 0;
    mem_hint = 0;
    /* The frames the table itself covers, from the first whole frame. */
    size_t first = (offset + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT;
    size_t end = (offset + bytes + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT;
    if (end > first)
        MEM_pages_reserve((uint32_t)first, (uint32_t)(end - first));
}

/* Takes no lock. The flag makes searches pass over the frame and makes MEM_page_free refuse it. */
void MEM_pages_reserve(uint32_t first, uint32_t count)
{
    for (uint32_t i = first; i < first + count && i < MEM_frame_count; i++)
        MEM_frame_table[i].flags |= MEM_PG_RESERVED;
    mem_used += count;
}

uint32_t MEM_frames_used(void)
{
    return mem_used;
}

/* The test is strict: with 10 frames free, 9 are available but 10 are not. MEM_pages_alloc keeps
   the same margin. */
int MEM_pages_available(uint32_t n)
{
    return n < MEM_frame_count - mem_used;
}

static int mem_run_free(uint32_t first, uint32_t n)
{
    for (uint32_t i = first; i < first + n; i++) {
        if (MEM_frame_table[i].flags)
            return 0;
    }
    return 1;
}

static int32_t mem_scan(uint32_t from, uint32_t to, uint32_t n, uint32_t step)
{
    for (uint32_t c = from; c < to; c += step) {
        /* Testing n first keeps the unsigned subtraction from wrapping; the loop then ends at the
           last start where a whole run fits. */
        if (n > MEM_frame_count || c > MEM_frame_count - n)
            break;
        if (mem_run_free(c, n))
            return (int32_t)c;
    }
    return ERR_NOMEM;
}

/* Candidates lie on multiples of the alignment counted from the start of
 * the RAM block; a used frame ends the candidate, not the search. */
static int32_t mem_search(uint32_t n, uint32_t align)
{
    if (align != 0 && align < MEM_PAGE_SIZE)
        UTL_ASSERT_FALSE();
    if (!MEM_frame_table || n == 0)
        return ERR_NOMEM;
    uint32_t step = align <= MEM_PAGE_SIZE ? 1u : align / MEM_PAGE_SIZE;
    /* Rounds the hint down to a candidate. A 64 KB alignment with 4 KB frames gives step 16, so
       hint 37 starts at 32. */
    uint32_t start = mem_hint / step * step;
    int32_t r = mem_scan(start, MEM_frame_count, n, step);
    /* The second pass covers starts below the hint. Only the start is bounded, so a run may reach
       past it. */
    if (r == ERR_NOMEM)
        r = mem_scan(0, mem_hint, n, step);
    if (r > 0)
        mem_hint = (uint32_t)r;
    return r;
}

static void mem_mark_run(uint32_t first, uint32_t n)
{
    for (uint32_t i = first; i < first + n; i++)
        MEM_frame_table[i].flags |= MEM_PG_ALLOCATED;
    mem_used += n;
}

static MEM_page_type *mem_take_frame(uint32_t index)
{
    MEM_page_type *page = &MEM_frame_table[index];
    mem_page_reset(page);
    mem_mark_run(index, 1);
    page->kaddr = mem_frame_addr(index);
    memset(page->kaddr, MEM_FILL_ALLOC, MEM_PAGE_SIZE);
    return page;
}

/* One frame, searched like MEM_page_alloc with the given reclaim per
 * round; the allocator lock is held on entry and on return. */
static int32_t mem_search_one(uint32_t reclaim, int *taken)
{
    int32_t r = mem_search(1, 0);
    for (uint32_t i = 0; r == ERR_NOMEM && i < MEM_ALLOC_RETRIES; i++) {
        /* MEM_page_free needs this lock, so it is not held while the cache shrinks. The new lock
           result goes back through taken for the caller's unlock. */
        MEM_UNLOCK(MEM_ALLOC_SMPHR, *taken);
        MEM_page_cache_shrink(reclaim);
        *taken = MEM_LOCK(MEM_ALLOC_SMPHR, MEM_ALLOC_TIMEOUT);
        r = mem_search(1, 0);
        if (r == ERR_NOMEM)
            TSK_pvg_suspend(1);
    }
    return r;
}

MEM_page_type *MEM_page_alloc(void)
{
    int taken = MEM_LOCK(MEM_ALLOC_SMPHR, MEM_ALLOC_TIMEOUT);
    int32_t r = mem_search_one(10, &taken);
    MEM_page_type *page = NULL;
    if (r >= 0)
        page = mem_take_frame((uint32_t)r);
    else
        UTL_ASSERT_FALSE();
    MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
    return page;
}

MEM_page_type *MEM_pages_alloc(uint32_t n, uint32_t align)
{
    if (!MEM_frame_table || n == 0 || n > MEM_frame_count)
        return NULL;
    uint32_t tries = 0;
    /* First wait for enough frames in total, wherever they lie. With 16384 frames and n = 16, the
       request goes on only once at most 16367 are used. */
    while (mem_used + n >= MEM_frame_count && tries++ < MEM_ALLOC_RETRIES) {
        TSK_pvg_suspend(1);
        UTL_DBG(UTL_DBG_ERR, "out of memory/n");
        MEM_page_cache_shrink(5 * n);
    }
    if (mem_used + n >= MEM_frame_count) {
        UTL_DBG(UTL_DBG_ERR, "still out of memory/n");
        UTL_ASSERT_FALSE();
        return NULL;
    }

    int taken = MEM_LOCK(MEM_ALLOC_SMPHR, MEM_ALLOC_TIMEOUT);
    int32_t r = mem_search(n, align);
    /* Enough frames may be free without n of them being adjacent, so the search for an aligned run
       has retries of its own. */
    for (uint32_t i = 0; r == ERR_NOMEM && i < MEM_ALLOC_RETRIES; i++) {
        MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
        TSK_pvg_suspend(1);
        UTL_DBG(UTL_DBG_ERR, "out of memory/n");
        MEM_page_cache_shrink(5 * n);
        taken = MEM_LOCK(MEM_ALLOC_SMPHR, MEM_ALLOC_TIMEOUT);
        r = mem_search(n, align);
    }
    /* Fails without an assertion, unlike the shortage above; mem_anon_page falls back to a single
       frame on null. */
    if (r < 0) {
        UTL_DBG(UTL_DBG_ERR, "not enough continous pages\n");
        MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
        return NULL;
    }
    MEM_page_type *first = &MEM_frame_table[r];
    for (uint32_t i = 0; i < n; i++) {
        mem_page_reset(&first[i]);
        first[i].kaddr = mem_frame_addr((uint32_t)r + i);
    }
    mem_mark_run((uint32_t)r, n);
    MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
    /* Filling can wait until the lock is released, because the marked frames can no longer be
       found by another search. */
    memset(first->kaddr, MEM_FILL_ALLOC, (size_t)n * MEM_PAGE_SIZE);
    return first;
}

/* With at_address set, takes the frame holding kaddr or fails, without reclaiming anything;
   otherwise kaddr is ignored and any free frame will do. */
MEM_page_type *MEM_page_alloc_at(uint8_t *kaddr, uint32_t count, int at_address)
{
    if (count != 1) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    int taken = MEM_LOCK(MEM_ALLOC_SMPHR, MEM_ALLOC_TIMEOUT);
    int32_t r = ERR_NOMEM;
    if (at_address) {
        if (!MEM_ram_base || kaddr < MEM_ram_base ||
            (size_t)(kaddr - MEM_ram_base) + MEM_PAGE_SIZE > (size_t)MEM_frame_count * MEM_PAGE_SIZE) {
            UTL_ASSERT_FALSE();
        } else {
            uint32_t index = (uint32_t)((size_t)(kaddr - MEM_ram_base) / MEM_PAGE_SIZE);
            if (MEM_frame_table[index].flags)
                UTL_ASSERT_FALSE(); /* the frame is taken */
            else
                r = (int32_t)index;
        }
    } else {
        r = mem_search_one(2 * count, &taken);
    }
    MEM_page_type *page = NULL;
    if (r >= 0)
        page = mem_take_frame((uint32_t)r);
    else
        UTL_ASSERT_FALSE();
    MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
    return page;
}

void MEM_page_free(MEM_page_type *page)
{
    if (!page || SYS_IS_ERR_PTR(page) || page < MEM_frame_table || page >= MEM_frame_table + MEM_frame_count) {
        UTL_ASSERT_FALSE();
        return;
    }
    int taken = MEM_LOCK(MEM_ALLOC_SMPHR, MEM_ALLOC_TIMEOUT);
    if (!(page->flags & MEM_PG_ALLOCATED) || (page->flags & MEM_PG_RESERVED)) {
        /* Freeing a free or reserved frame would corrupt the used count. */
        UTL_ASSERT_FALSE();
        MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
        return;
    }
    uint32_t index = (uint32_t)(page - MEM_frame_table);
    uint32_t *w = (uint32_t *)(void *)mem_frame_addr(index);
    /* Overwrites the whole frame, so data read through a stale pointer shows the fill pattern. */
    for (uint32_t i = 0; i < MEM_PAGE_SIZE / 4; i++)
        w[i] = MEM_FILL_FREE;
    if (page->flags & MEM_PG_DIRTY)
        UTL_ASSERT_FALSE();
    page->flags = 0;
    mem_used--;
    mem_page_reset(page);
    /* A frame used before is taken again before one never used. */
    if (index < mem_hint)
        mem_hint = index;
    MEM_UNLOCK(MEM_ALLOC_SMPHR, taken);
}
