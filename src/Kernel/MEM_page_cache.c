/* The page cache: file pages by (page-cache record, index), their use
 * counts and recency, reclaim when frames run short, truncation, reads
 * and contiguous runs for mappings. */
#include <string.h>

#include "CPU_int.h"
#include "HWM_buffers.h"
#include "MEM_prv.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_usr.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

#define MEM_PC_TIMEOUT 5000
#define MEM_PC_BUCKETS 1024u
#define MEM_PC_SCRATCH 511u
#define MEM_PC_YIELD_EVERY 512u
#define MEM_PC_SCAN_REPORT 7999u
#define MEM_PC_TRUNCATE_STEPS 32767u
#define MEM_PC_RING_MAX 8u

#define MEM_PC_RECYCLE_BATCH 128u /* pages freed at a time past the soft size */

static MEM_list_type mem_pc_hash[MEM_PC_BUCKETS];
static MEM_list_type mem_pc_lru; /* oldest at the head */
static uint32_t mem_pc_pages;    /* pages in the cache */
static uint32_t mem_pc_recycle_at; /* cache size of the next recycling */

/* Where the last reclaim stopped, with that element's links at the time:
 * changed links mean it was unlinked or moved since. */
static struct {
    MEM_list_type *elem;
    MEM_list_type *next;
    MEM_list_type *prev;
} mem_pc_cursor;

static MEM_page_type *mem_pc_scratch[MEM_PC_SCRATCH];

static uint32_t mem_pc_bucket(const MEM_addr_space_type *rec, uint32_t index)
{
    uint32_t c = (uint32_t)(((uintptr_t)rec >> 2) & 0x3FFFFFu) + (index & 0xFFFFFFu);
    return (c + (c >> 10)) & 0x3FFu;
}

static MEM_page_type *mem_pc_lookup(const MEM_addr_space_type *rec, uint32_t index)
{
    MEM_list_type *head = &mem_pc_hash[mem_pc_bucket(rec, index)];
    for (MEM_list_type *e = head->next; e != head; e = e->next) {
        MEM_page_type *page = MEM_CONTAINER(e, MEM_page_type, hash);
        if (page->mapping == rec && page->index == index)
            return page;
    }
    return NULL;
}

void MEM_addr_space_init(MEM_addr_space_type *rec, const struct FIL_page_ops_type *ops,
                         struct FIL_inode_type *host)
{
    memset(rec, 0, sizeof *rec);
    MEM_list_init(&rec->clean_pages);
    MEM_list_init(&rec->dirty_pages);
    MEM_list_init(&rec->locked_pages);
    MEM_list_init(&rec->priv_maps);
    MEM_list_init(&rec->shared_maps);
    rec->ops = ops;
    rec->host = host;
}

void MEM_page_cache_init(void)
{
    MEM_list_init(&mem_pc_lru);
    mem_pc_pages = 0;
    mem_pc_recycle_at = MEM_PAGE_CACHE_SOFT_PAGES;
    UTL_prefault(mem_pc_hash, sizeof mem_pc_hash); /* every bucket is set up below */
    for (uint32_t i = 0; i < MEM_PC_BUCKETS; i++)
        MEM_list_init(&mem_pc_hash[i]);
    mem_pc_cursor.elem = NULL;
}

void MEM_page_get(MEM_page_type *page)
{
    if (page->count < 1) {
        UTL_ASSERT_FALSE();
        return;
    }
    uint32_t s = CPU_dsbl_int();
    page->count++;
    CPU_rstr_int(s);
    MEM_list_del(&page->lru);
    MEM_list_add_tail(&page->lru, &mem_pc_lru);
}

int32_t MEM_page_put(MEM_page_type *page)
{
    if (page->count < 1) {
        UTL_ASSERT_FALSE();
        return page->count;
    }
    uint32_t s = CPU_dsbl_int();
    int32_t left = --page->count;
    CPU_rstr_int(s);
    if (left == 0) {
        int taken = MEM_PC_LOCK(MEM_PC_TIMEOUT);
        MEM_page_cache_remove(page, 0);
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
    }
    return left;
}

MEM_page_type *MEM_page_cache_find(MEM_addr_space_type *rec, uint32_t index)
{
    int taken = MEM_PC_LOCK(MEM_PC_TIMEOUT);
    MEM_page_type *page = mem_pc_lookup(rec, index);
    if (page)
        MEM_page_get(page);
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
    return page;
}

/* A new page holds only the cache's reference; it is not up to date and
 * not yet on the recency list. */
static void mem_pc_insert(MEM_addr_space_type *rec, MEM_page_type *page, uint32_t index)
{
    page->count = 1;
    page->index = index;
    page->mapping = rec;
    MEM_list_add_head(&page->list, &rec->clean_pages);
    rec->nr_pages++;
    mem_pc_pages++;
    if (MEM_list_linked(&page->hash))
        UTL_ASSERT_FALSE();
    MEM_list_add_head(&page->hash, &mem_pc_hash[mem_pc_bucket(rec, index)]);
}

static uint32_t mem_pc_reclaim(uint32_t n, int buffers_only);

/* The host commits memory as the kernel first touches it, a fault for
 * each piece, and that can cost more than the copy that fills the page:
 * so past its soft size the cache frees its oldest pages for new ones
 * (their dirty buffers first written out in long runs), and a file written
 * once takes about that much of the host's memory, not the whole board's.
 * When too few pages can leave (in use, or dirty without buffers), the
 * cache grows by a batch before it looks again. */
static void mem_pc_recycle(void)
{
    if (mem_pc_pages < mem_pc_recycle_at)
        return;
    HWM_buffers_write_oldest(MEM_PC_RECYCLE_BATCH * MEM_PC_RING_MAX);
    uint32_t released = mem_pc_reclaim(MEM_PC_RECYCLE_BATCH, 0);
    mem_pc_recycle_at = released < MEM_PC_RECYCLE_BATCH ? mem_pc_pages + MEM_PC_RECYCLE_BATCH
                                                        : MEM_PAGE_CACHE_SOFT_PAGES;
}

static MEM_page_type *mem_pc_grab_one(MEM_addr_space_type *rec, uint32_t index)
{
    MEM_page_type *page = MEM_page_cache_find(rec, index);
    if (page) {
        MEM_page_put(page);
        return page;
    }
    mem_pc_recycle();
    page = MEM_page_alloc();
    if (!page || SYS_IS_ERR_PTR(page)) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    int taken = MEM_PC_LOCK(MEM_PC_TIMEOUT);
    /* The allocation may have waited: another task may have cached the
     * index meanwhile, and one index has one page. */
    MEM_page_type *other = mem_pc_lookup(rec, index);
    if (other) {
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
        MEM_page_free(page);
        return other;
    }
    mem_pc_insert(rec, page, index);
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
    return page;
}

/* A run comes from frames aligned to its length, so that a mapping of the
 * run sees consecutive kernel addresses. */
MEM_page_type *MEM_page_cache_grab(MEM_addr_space_type *rec, uint32_t index, uint32_t count)
{
    if (count <= 1)
        return mem_pc_grab_one(rec, index);
    int taken = MEM_PC_LOCK(MEM_PC_TIMEOUT);
    for (uint32_t i = 0; i < count; i++) {
        if (mem_pc_lookup(rec, index + i)) {
            MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
            return NULL;
        }
    }
    MEM_page_type *first = MEM_pages_alloc(count, count * MEM_PAGE_SIZE);
    if (!first || SYS_IS_ERR_PTR(first)) {
        UTL_DBG(UTL_DBG_ERR, "pg cache out of memory\n");
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
        return NULL;
    }
    for (uint32_t i = 0; i < count; i++)
        mem_pc_insert(rec, &first[i], index + i);
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
    return first;
}

void MEM_page_cache_lru_add(MEM_page_type *page)
{
    if (page->count < 1) {
        UTL_ASSERT_FALSE();
        return;
    }
    int taken = MEM_PC_LOCK(MEM_WAIT_FOREVER);
    MEM_page_get(page);
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
}

void MEM_page_mark_dirty(MEM_page_type *page)
{
    if (page->flags & MEM_PG_DIRTY)
        return;
    int taken = MEM_PC_LOCK(MEM_PC_TIMEOUT);
    page->flags |= MEM_PG_DIRTY;
    if (page->mapping && MEM_list_linked(&page->list)) {
        MEM_list_del(&page->list);
        MEM_list_add_head(&page->list, &page->mapping->dirty_pages);
    }
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
}

/* Returns the number of buffers released. */
static uint32_t mem_pc_drop_buffers(MEM_page_type *page)
{
    HWM_buffer_type *first = page->buffers;
    page->buffers = NULL;
    return HWM_buffers_drop_ring(first, MEM_PC_RING_MAX);
}

void MEM_page_cache_remove(MEM_page_type *page, int keep_frame)
{
    MEM_addr_space_type *rec = page->mapping;
    if (rec) {
        if (rec->nr_pages == 0)
            UTL_ASSERT_FALSE();
        else
            rec->nr_pages--;
        mem_pc_pages--;
    }
    MEM_list_del(&page->list);
    MEM_list_del(&page->hash);
    MEM_list_del(&page->lru);
    mem_pc_drop_buffers(page);
    if (keep_frame)
        page->mapping = NULL;
    else
        MEM_page_free(page);
}

/* Not dirty, and held only by the cache (and by its buffers). */
static int mem_pc_reclaimable(const MEM_page_type *page)
{
    if (page->flags & MEM_PG_DIRTY)
        return 0;
    return page->count == 1 || (page->count == 2 && page->buffers);
}

static void mem_pc_release(MEM_page_type *page, int buffers_only)
{
    if (!buffers_only) {
        MEM_page_cache_remove(page, 0);
        return;
    }
    HWM_buffer_type *buf = page->buffers;
    for (uint32_t n = 0; buf && n < MEM_PC_RING_MAX; n++) {
        if (buf->count != 1)
            UTL_ASSERT_FALSE();
        buf = buf->next_in_page;
        if (buf == page->buffers)
            break;
    }
    mem_pc_drop_buffers(page);
    MEM_page_put(page); /* the buffers' reference */
}

static void mem_pc_cursor_set(MEM_list_type *e)
{
    if (e == &mem_pc_lru) {
        mem_pc_cursor.elem = NULL;
        return;
    }
    mem_pc_cursor.elem = e;
    mem_pc_cursor.next = e->next;
    mem_pc_cursor.prev = e->prev;
}

static int mem_pc_contended(void)
{
    TSK_smphr_stats_type st;
    return TSK_usr_get_smphr_stats(MEM_PAGE_CACHE_SMPHR, &st) == TSK_STS_OK && st.users >= 2;
}

/* Walks the recency list from the oldest page (or from where the last
 * reclaim stopped). A caller that already holds the cache lock (the frame
 * allocator called from inside the cache) keeps it throughout. */
uint32_t MEM_page_cache_reclaim(uint32_t n, int buffers_only)
{
    uint32_t released = mem_pc_reclaim(n, buffers_only);
    if (released < n)
        UTL_ASSERT_FALSE();
    return released;
}

/* Up to n pages (or their buffers); the number released. */
static uint32_t mem_pc_reclaim(uint32_t n, int buffers_only)
{
    int held = TSK_sch_running && TSK_usr_smphr_held(MEM_PAGE_CACHE_SMPHR, TSK_CUR_TASK) == 1;
    int taken = held ? 0 : MEM_LOCK(MEM_PAGE_CACHE_SMPHR, MEM_PC_TIMEOUT);
    int may_yield = taken;
    uint32_t released = 0;
    uint32_t scanned = 0;

    int from_cursor = 0;
    MEM_list_type *e = mem_pc_lru.next;
    if (mem_pc_cursor.elem && mem_pc_cursor.elem->next == mem_pc_cursor.next &&
        mem_pc_cursor.elem->prev == mem_pc_cursor.prev) {
        e = mem_pc_cursor.elem;
        from_cursor = 1;
    } else {
        mem_pc_cursor.elem = NULL;
    }

    while (n > 0) {
        while (e != &mem_pc_lru) {
            MEM_list_type *next = e->next;
            MEM_page_type *page = MEM_CONTAINER(e, MEM_page_type, lru);
            scanned++;
            if ((!buffers_only || page->buffers) && mem_pc_reclaimable(page)) {
                mem_pc_release(page, buffers_only);
                if (++released == n) {
                    mem_pc_cursor_set(next);
                    break;
                }
            }
            if (scanned % MEM_PC_YIELD_EVERY == 0 && may_yield && mem_pc_contended()) {
                MEM_list_type *was_next = next->next;
                MEM_list_type *was_prev = next->prev;
                MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
                taken = MEM_LOCK(MEM_PAGE_CACHE_SMPHR, MEM_PC_TIMEOUT);
                if (next->next != was_next || next->prev != was_prev) {
                    UTL_DBG(UTL_DBG_ALWAYS, "pg cache free mem start from beginning\n");
                    next = mem_pc_lru.next;
                    may_yield = 0;
                }
            }
            e = next;
        }
        if (released == n || !from_cursor)
            break;
        from_cursor = 0;
        mem_pc_cursor.elem = NULL;
        e = mem_pc_lru.next;
    }
    if (scanned > MEM_PC_SCAN_REPORT)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
    return released;
}

uint32_t MEM_page_cache_shrink(uint32_t n)
{
    return MEM_page_cache_reclaim(n, 0);
}

uint32_t MEM_page_cache_free_buffers(uint32_t n)
{
    return MEM_page_cache_reclaim(n, 1);
}

int32_t MEM_page_cache_set_size(FIL_inode_type *inode, uint32_t size)
{
    if (inode->size < size) {
        if (inode->size >= 0x8000000u || size > 0x8000000u) {
            UTL_ASSERT_FALSE();
            return ERR_FBIG;
        }
        inode->size = size;
    } else {
        inode->size = size;
        MEM_addr_space_type *rec = inode->mapping;
        if (!MEM_list_empty(&rec->priv_maps) || !MEM_list_empty(&rec->shared_maps))
            UTL_ASSERT_FALSE(); /* a mapped file must not shrink */
        MEM_page_cache_truncate(rec, size);
    }
    if (inode->i_ops && inode->i_ops->truncate)
        inode->i_ops->truncate(inode);
    return ERR_NO_ERR;
}

/* One page that truncation takes: the partial last page is cut, any other
 * leaves the cache. Runs with the cache lock given back; 1 when the page
 * left the cache. */
static int mem_pc_truncate_page(MEM_page_type *page, uint32_t *partial, int is_partial)
{
    if (is_partial) {
        memset(page->kaddr + *partial, 0, MEM_PAGE_SIZE - *partial);
        if (page->buffers)
            HWM_buffers_flush_page(page, *partial);
        *partial = 0;
    } else {
        int taken = MEM_PC_LOCK(MEM_WAIT_FOREVER);
        if (page->buffers && HWM_buffers_flush_page(page, 0) != 1)
            UTL_ASSERT_FALSE();
        MEM_list_del(&page->lru);
        page->flags &= (uint16_t)~(MEM_PG_DIRTY | MEM_PG_UPTODATE);
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
        if (MEM_page_put(page) != 1)
            UTL_ASSERT_FALSE();
    }
    page->flags &= (uint16_t)~MEM_PG_BUSY;
    return MEM_page_put(page) == 0 && !is_partial;
}

/* One pass over a page list, from the page linked earliest. Before the
 * lock is given back the list head moves in front of the page taken, so
 * the walk goes on from the head's new place. */
static int mem_pc_truncate_list(MEM_list_type *head, uint32_t first, uint32_t *partial, int *taken)
{
    int removed = 0;
    uint32_t steps = 0;
    MEM_list_type *e = head->prev;
    while (e != head) {
        if (++steps > MEM_PC_TRUNCATE_STEPS) {
            UTL_ASSERT_FALSE();
            break;
        }
        MEM_page_type *page = MEM_CONTAINER(e, MEM_page_type, list);
        int is_partial = *partial != 0 && page->index == first - 1;
        if (page->index < first && !is_partial) {
            e = e->prev;
            continue;
        }
        MEM_page_get(page);
        page->flags |= MEM_PG_BUSY;
        MEM_list_del(head);
        MEM_list_insert(head, e->prev, e);
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, *taken);
        removed |= mem_pc_truncate_page(page, partial, is_partial);
        *taken = MEM_PC_LOCK(MEM_WAIT_FOREVER);
        e = head->prev;
    }
    return removed;
}

void MEM_page_cache_truncate(MEM_addr_space_type *rec, uint32_t size)
{
    uint32_t first = (uint32_t)(((uint64_t)size + MEM_PAGE_MASK) >> MEM_PAGE_SHIFT);
    uint32_t partial = size & MEM_PAGE_MASK;
    MEM_list_type *lists[3] = {&rec->clean_pages, &rec->dirty_pages, &rec->locked_pages};
    int taken = MEM_PC_LOCK(MEM_PC_TIMEOUT);
    int removed;
    do {
        removed = 0;
        for (uint32_t i = 0; i < 3; i++)
            removed |= mem_pc_truncate_list(lists[i], first, &partial, &taken);
    } while (removed);
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
}

static int32_t mem_pc_read_one(FIL_file_type *file, MEM_addr_space_type *rec, MEM_page_type *page)
{
    MEM_page_cache_lru_add(page);
    int32_t status = ERR_NO_ERR;
    if (!(page->flags & MEM_PG_UPTODATE))
        status = (rec->ops && rec->ops->readpage) ? rec->ops->readpage(file, page) : ERR_IO;
    MEM_page_put(page);
    return status;
}

int32_t MEM_page_cache_read_pages(FIL_file_type *file, uint32_t index, uint32_t count)
{
    FIL_inode_type *inode = MEM_file_inode(file);
    if (!inode) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    MEM_addr_space_type *rec = inode->mapping;
    MEM_page_type *run = MEM_page_cache_grab(rec, index, count);
    if (!run && count <= 1) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
        return ERR_NOMEM;
    }
    for (uint32_t i = 0; i < count; i++) {
        MEM_page_type *page = run ? &run[i] : MEM_page_cache_grab(rec, index + i, 1);
        if (!page) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
            return ERR_NOMEM;
        }
        int32_t status = mem_pc_read_one(file, rec, page);
        if (status != ERR_NO_ERR)
            return status;
    }
    return ERR_NO_ERR;
}

void MEM_page_move(MEM_page_type *new_page, MEM_page_type *old_page)
{
    new_page->count = old_page->count;
    new_page->flags = old_page->flags;
    new_page->index = old_page->index;
    old_page->flags &= (uint16_t)~MEM_PG_DIRTY;
    if (old_page->mapping) {
        if (old_page->mapping->nr_pages == 0)
            UTL_ASSERT_FALSE();
        new_page->mapping = old_page->mapping;
    }
    MEM_list_replace(&old_page->list, &new_page->list);
    MEM_list_replace(&old_page->hash, &new_page->hash);
    MEM_list_del(&old_page->lru);
    MEM_list_del(&new_page->lru);
    MEM_list_add_tail(&new_page->lru, &mem_pc_lru);
    /* The buffers' reference goes with them. */
    if (mem_pc_drop_buffers(old_page) && new_page->count > 1)
        new_page->count--;
    memcpy(new_page->kaddr, old_page->kaddr, MEM_PAGE_SIZE);
    MEM_page_free(old_page);
}

/* Frees the frame at kaddr for a run: a free frame is ready; a frame that
 * holds a cached page that only the cache uses gets that page moved to a
 * frame elsewhere first, so no cached content is lost or left pointing at
 * a frame that is given away. 1 when the frame is free. */
static int mem_pc_evacuate(uint8_t *kaddr, uint32_t run_len)
{
    if (!MEM_ram_base || kaddr < MEM_ram_base || (size_t)(kaddr - MEM_ram_base) >= MEM_ram_size)
        return 0;
    MEM_page_type *occupant = MEM_virt_to_page(kaddr);
    if (!occupant)
        return 0;
    if (occupant->flags == 0)
        return 1;
    for (uint32_t i = 0; i < run_len; i++) {
        if (mem_pc_scratch[i] == occupant)
            return 0;
    }
    int movable = occupant->mapping && !(occupant->flags & MEM_PG_BUSY) &&
                  (occupant->count == 1 || (occupant->count == 2 && occupant->buffers));
    if (!movable)
        return 0;
    MEM_page_type *elsewhere = MEM_page_alloc();
    if (!elsewhere || SYS_IS_ERR_PTR(elsewhere))
        return 0;
    if (occupant->flags == 0) { /* reclaimed while the frame was found */
        MEM_page_free(elsewhere);
        return 1;
    }
    MEM_page_move(elsewhere, occupant);
    return 1;
}

void MEM_page_cache_make_contiguous(MEM_addr_space_type *rec, uint32_t first, uint32_t count)
{
    if (count > rec->nr_pages || count > MEM_PC_SCRATCH) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (count <= 1)
        return;
    int taken = MEM_PC_LOCK(MEM_WAIT_FOREVER);
    for (uint32_t i = 0; i < count; i++) {
        mem_pc_scratch[i] = mem_pc_lookup(rec, first + i);
        if (!mem_pc_scratch[i]) {
            UTL_ASSERT_FALSE();
            MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
            return;
        }
    }
    uint32_t breaks = 0;
    uint32_t b = 0;
    for (uint32_t i = 1; i < count; i++) {
        if (mem_pc_scratch[i]->kaddr != mem_pc_scratch[i - 1]->kaddr + MEM_PAGE_SIZE) {
            if (!breaks)
                b = i;
            breaks++;
        }
    }
    if (breaks > 1)
        UTL_ASSERT_FALSE();
    if (breaks != 1) {
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
        return;
    }
    MEM_page_type *odd = NULL;
    uint8_t *wanted = NULL;
    if (b == 1) {
        odd = mem_pc_scratch[0];
        wanted = mem_pc_scratch[1]->kaddr - MEM_PAGE_SIZE;
    } else if (b == count - 1) {
        odd = mem_pc_scratch[count - 1];
        wanted = mem_pc_scratch[count - 2]->kaddr + MEM_PAGE_SIZE;
    }
    int moved = 0;
    if (odd && mem_pc_evacuate(wanted, count)) {
        MEM_page_type *frame = MEM_page_alloc_at(wanted, 1, 1);
        if (frame && !SYS_IS_ERR_PTR(frame)) {
            MEM_page_move(frame, odd);
            moved = 1;
        }
    }
    if (!moved)
        UTL_ASSERT_FALSE();
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
}
