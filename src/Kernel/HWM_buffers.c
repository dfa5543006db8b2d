/* The buffer cache. A page-cache page of a file or of a block device is
 * cut into buffers of the file system's block size; each buffer maps one
 * device block. Buffers are found only through their pages. Records come
 * from a fixed pool; semaphore 46 guards the pool, the lists, the state
 * bits and the page rings, and tasks short of a record queue on 47.
 *
 * A record goes back to the pool only after it is off every list: the
 * free list and the dirty list share its pool link, so a freed record
 * still on the dirty list would tie the two lists together. */
#include "HWM_buffers.h"

#include <string.h>

#include "FIL_types.h"
#include "HWM_blk_dev.h"
#include "MEM_api.h"
#include "MEM_list.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

#define HWM_BUFFERS_SMPHR 46u
#define HWM_BUFFERS_WAIT_SMPHR 47u
#define HWM_BUFFERS_WAIT_MS 20000
#define HWM_BUFFERS_ALLOC_MS 4000u
#define HWM_BUFFERS_FLUSH_MS 10000
#define HWM_BUFFERS_FOREVER (-1)
#define HWM_BUFFERS_PASS_MAX 128u
#define HWM_BUFFERS_RUN_MAX 128u
#define HWM_BUFFERS_LOOK_PAST 16u /* buffers a run looks past for its next one */
#define HWM_BUFFERS_FORGET_MAX 200000u
#define HWM_BUFFERS_READ_MAX 8u
#define HWM_BUFFERS_MIN_SIZE 512u
#define HWM_PAGE_BUFFERS_MAX 8u
#define HWM_PAGE_USERS_MAX 3

static HWM_buffer_type hwm_buf_pool[HWM_BUFFERS_TOTAL];
static MEM_list_type hwm_buf_free;  /* taken from and returned to the tail */
static uint32_t hwm_buf_fresh;      /* records below this index were handed out since the start-up */
static MEM_list_type hwm_buf_dirty;
static uint32_t hwm_buf_ndirty;
static uint32_t hwm_buf_total;
static uint32_t hwm_buf_nfree;
static uint32_t hwm_buf_used;
static uint32_t hwm_buf_waiting;
static uint32_t hwm_buf_errors;
static int32_t hwm_buf_first_err; /* kept until a sync returns it */

/* The inode layer's dirty marking. */
extern void FIL_inode_mark_dirty(struct FIL_inode_type *inode) __attribute__((weak));

/* Locks. Before the scheduler runs only the boot thread works and nothing
 * is taken. */

static uint32_t hwm_buffers_reserve(uint32_t id, int32_t timeout, int *taken)
{
    *taken = 0;
    if (!TSK_sch_running)
        return TSK_STS_OK;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_usr_reserve_smphr(id, timeout);
    TSK_exit_pvg_mode(mode);
    *taken = status == TSK_STS_OK;
    return status;
}

static int hwm_buffers_take(uint32_t id, int32_t timeout)
{
    int taken;
    if (hwm_buffers_reserve(id, timeout, &taken) != TSK_STS_OK)
        UTL_ASSERT_FALSE();
    return taken;
}

static void hwm_buffers_give(uint32_t id, int taken)
{
    if (!taken)
        return;
    uint32_t mode = TSK_enter_pvg_mode();
    if (TSK_usr_release_smphr(id) != TSK_STS_OK)
        UTL_ASSERT_FALSE();
    TSK_exit_pvg_mode(mode);
}

static int hwm_lock(int32_t timeout)
{
    return hwm_buffers_take(HWM_BUFFERS_SMPHR, timeout);
}

static void hwm_unlock(int taken)
{
    hwm_buffers_give(HWM_BUFFERS_SMPHR, taken);
}

static int hwm_buffers_contended(void)
{
    TSK_smphr_stats_type st;
    return TSK_sch_running && TSK_usr_get_smphr_stats(HWM_BUFFERS_SMPHR, &st) == TSK_STS_OK && st.users >= 2;
}

/* Records. */

static void hwm_unlink(MEM_list_type *l)
{
    if (l->next && l->next != l)
        MEM_list_del(l);
    else
        MEM_list_init(l);
}

static void hwm_buffers_record_clear(HWM_buffer_type *buf)
{
    memset(buf, 0, sizeof *buf);
    MEM_list_init(&buf->pool);
    MEM_list_init(&buf->inode_link);
}

static int hwm_buffers_from_pool(const HWM_buffer_type *buf)
{
    return buf >= hwm_buf_pool && buf < hwm_buf_pool + HWM_BUFFERS_TOTAL;
}

/* The free list holds the records given back; records never handed out
 * follow it in index order, as if they lay at its head side. A record is
 * cleared when it is taken, so the pool is touched only as far as the
 * cache grows. */
void HWM_buffers_init(void)
{
    MEM_list_init(&hwm_buf_free);
    MEM_list_init(&hwm_buf_dirty);
    hwm_buf_ndirty = 0;
    hwm_buf_fresh = 0;
    hwm_buf_total = HWM_BUFFERS_TOTAL;
    hwm_buf_nfree = HWM_BUFFERS_TOTAL;
    hwm_buf_used = 0;
    hwm_buf_waiting = 0;
    hwm_buf_errors = 0;
    hwm_buf_first_err = ERR_NO_ERR;
}

HWM_buffers_stats_type HWM_buffers_stats(void)
{
    HWM_buffers_stats_type st = {hwm_buf_total, hwm_buf_nfree, hwm_buf_used, hwm_buf_waiting};
    return st;
}

void HWM_buffers_write_oldest(uint32_t n)
{
    uint32_t target = hwm_buf_ndirty > n ? hwm_buf_ndirty - n : 0;
    while (hwm_buf_ndirty > target) {
        if (HWM_buffers_sync_pass(NULL) != ERR_AGAIN)
            break;
    }
}

/* Waits (at most 4000 ms, shrinking the page cache) while the pool is
 * used up; tasks that come while others wait queue behind them. Called
 * and returns with 46 held. */
static void hwm_buffers_await_record(int *taken)
{
    uint32_t start = TSK_pvg_get_timer();
    hwm_buf_waiting++;
    for (uint32_t i = 0;; i++) {
        hwm_unlock(*taken);
        if (i > 0)
            TSK_pvg_suspend(1);
        MEM_page_cache_free_buffers(1);
        *taken = hwm_lock(HWM_BUFFERS_FOREVER);
        /* Before the scheduler runs no time can pass. */
        if (hwm_buf_used < hwm_buf_total || !TSK_sch_running ||
            TSK_pvg_get_timer() - start >= HWM_BUFFERS_ALLOC_MS)
            break;
    }
    hwm_buf_waiting--;
}

/* Records never handed out are taken in index order: when the first one
 * of a stretch of the pool is taken, the stretch is made present at once
 * instead of a page at a time as the cache grows into it. */
#define HWM_BUFFERS_PREFAULT 65536u

static void hwm_buffers_prefault(HWM_buffer_type *buf)
{
    uintptr_t at = (uintptr_t)buf;
    if (buf != hwm_buf_pool && at / HWM_BUFFERS_PREFAULT == (at - sizeof *buf) / HWM_BUFFERS_PREFAULT)
        return;
    uintptr_t end = (at / HWM_BUFFERS_PREFAULT + 1u) * HWM_BUFFERS_PREFAULT;
    uintptr_t pool_end = (uintptr_t)(hwm_buf_pool + HWM_BUFFERS_TOTAL);
    UTL_prefault(buf, (end < pool_end ? end : pool_end) - at);
}

static HWM_buffer_type *hwm_buffers_alloc(int *taken)
{
    int queued = 0;
    if (hwm_buf_waiting > 0) {
        hwm_unlock(*taken);
        queued = hwm_buffers_take(HWM_BUFFERS_WAIT_SMPHR, HWM_BUFFERS_WAIT_MS);
        *taken = hwm_lock(HWM_BUFFERS_FOREVER);
    }
    if (hwm_buf_used >= hwm_buf_total)
        hwm_buffers_await_record(taken);
    hwm_buffers_give(HWM_BUFFERS_WAIT_SMPHR, queued);
    int fresh = MEM_list_empty(&hwm_buf_free);
    if (hwm_buf_used >= hwm_buf_total || (fresh && hwm_buf_fresh >= HWM_BUFFERS_TOTAL)) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    hwm_buf_nfree--;
    hwm_buf_used++;
    HWM_buffer_type *buf;
    if (fresh) {
        buf = &hwm_buf_pool[hwm_buf_fresh++];
        hwm_buffers_prefault(buf);
    } else {
        MEM_list_type *e = hwm_buf_free.prev;
        MEM_list_del(e);
        buf = MEM_CONTAINER(e, HWM_buffer_type, pool);
    }
    hwm_buffers_record_clear(buf);
    buf->count = 1;
    return buf;
}

/* With 46 held. */
static void hwm_buffers_release(HWM_buffer_type *buf)
{
    if (!hwm_buffers_from_pool(buf)) {
        UTL_ASSERT_FALSE(); /* not one of ours: never onto the free list */
        return;
    }
    hwm_unlink(&buf->pool);
    hwm_unlink(&buf->inode_link);
    hwm_buffers_record_clear(buf);
    MEM_list_add_tail(&buf->pool, &hwm_buf_free);
    hwm_buf_nfree++;
    hwm_buf_used--;
}

static void hwm_buffers_clean(HWM_buffer_type *buf)
{
    if (buf->state & HWM_BUF_DIRTY) {
        hwm_unlink(&buf->pool);
        hwm_unlink(&buf->inode_link);
        hwm_buf_ndirty--;
    }
    buf->state &= (uint8_t)~(HWM_BUF_DIRTY | HWM_BUF_SYNCING);
}

static void hwm_buffers_free(HWM_buffer_type *buf)
{
    if (buf->state & HWM_BUF_DIRTY)
        UTL_ASSERT_FALSE();
    hwm_buffers_clean(buf);
    hwm_buffers_release(buf);
}

/* With 46 held. */
static void hwm_buffers_dirty_locked(HWM_buffer_type *buf)
{
    if (buf->state & HWM_BUF_DIRTY)
        return;
    buf->state |= HWM_BUF_DIRTY;
    hwm_unlink(&buf->pool);
    MEM_list_add_tail(&buf->pool, &hwm_buf_dirty);
    hwm_buf_ndirty++;
}

void HWM_buffers_mark_dirty(HWM_buffer_type *buf)
{
    if (buf->state & HWM_BUF_DIRTY)
        return;
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    hwm_buffers_dirty_locked(buf);
    if (!buf->dev)
        UTL_ASSERT_FALSE();
    hwm_unlock(taken);
}

/* Every failed write counts. Unless the caller hands the failure on to its
 * own caller, the first one is kept for the next sync to return. */
static int32_t hwm_buffers_write_keep(HWM_buffer_type *buf, int keep)
{
    int32_t status = buf->dev ? HWM_blk_dev_write_buffer(buf) : ERR_NODEV;
    if (status != ERR_NO_ERR) {
        hwm_buf_errors++;
        if (keep && hwm_buf_first_err == ERR_NO_ERR)
            hwm_buf_first_err = status;
    }
    return status;
}

static int32_t hwm_buffers_write(HWM_buffer_type *buf)
{
    return hwm_buffers_write_keep(buf, 1);
}

/* Whether buf continues a run: the same device and size, and the next
 * block up or down, in the direction of the run's first two. */
static int hwm_buffers_continues(HWM_buffer_type *const *run, uint32_t n, const HWM_buffer_type *buf)
{
    const HWM_buffer_type *first = run[0];
    const HWM_buffer_type *last = run[n - 1];
    if (!buf->dev || !first->dev || *buf->dev != *first->dev || buf->size_shift != first->size_shift)
        return 0;
    int up = buf->block == last->block + 1;
    int down = buf->block + 1 == last->block;
    if (n == 1)
        return up || down;
    return run[1]->block > first->block ? up : down;
}

/* Dirty buffers that follow each other on the device go out in one write
 * when the device takes runs; otherwise, and when that write fails, one
 * by one in their order, each with its own result in status. */
static void hwm_buffers_write_run(HWM_buffer_type **run, uint32_t n, int keep, int32_t *status)
{
    if (n > 1) {
        HWM_buffer_type *rising[HWM_BUFFERS_RUN_MAX];
        int falling = run[1]->block < run[0]->block;
        for (uint32_t i = 0; i < n; i++)
            rising[i] = run[falling ? n - 1 - i : i];
        if (HWM_blk_dev_write_run(rising, n) == ERR_NO_ERR) {
            for (uint32_t i = 0; i < n; i++)
                status[i] = ERR_NO_ERR;
            return;
        }
    }
    for (uint32_t i = 0; i < n; i++)
        status[i] = hwm_buffers_write_keep(run[i], keep);
}

static int32_t hwm_buffers_take_error(void)
{
    int32_t status = hwm_buf_first_err;
    hwm_buf_first_err = ERR_NO_ERR;
    return status;
}

/* Page rings. */

static uint8_t hwm_shift_of(uint32_t size)
{
    uint8_t shift = 0;
    while (size > 1) {
        size >>= 1;
        shift++;
    }
    return shift;
}

int32_t HWM_buffers_create_page_buffers(MEM_page_type *page, uint32_t size)
{
    if (page->count > HWM_PAGE_USERS_MAX)
        UTL_ASSERT_FALSE();
    if (page->buffers) {
        UTL_ASSERT_FALSE(); /* a second ring would lose the first */
        return ERR_NO_ERR;
    }
    if (size < HWM_BUFFERS_MIN_SIZE || size > MEM_PAGE_SIZE || (size & (size - 1))) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    HWM_buffer_type *made = NULL; /* the last made: the lowest offset so far */
    HWM_buffer_type *highest = NULL;
    for (int32_t offset = (int32_t)(MEM_PAGE_SIZE - size); offset >= 0; offset -= (int32_t)size) {
        HWM_buffer_type *buf = hwm_buffers_alloc(&taken);
        if (!buf) {
            while (made) {
                HWM_buffer_type *next = made->next_in_page;
                hwm_buffers_release(made);
                made = next;
            }
            hwm_unlock(taken);
            UTL_ASSERT_FALSE();
            return ERR_NOMEM;
        }
        buf->size_shift = hwm_shift_of(size);
        buf->data = page->kaddr + offset;
        buf->page = page;
        buf->next_in_page = made;
        if (!highest)
            highest = buf;
        made = buf;
    }
    hwm_unlock(taken);
    highest->next_in_page = made;
    page->buffers = made;
    MEM_page_cache_lru_add(page); /* the buffers' reference */
    return ERR_NO_ERR;
}

static int32_t hwm_buffers_ensure(FIL_inode_type *inode, MEM_page_type *page)
{
    if (page->buffers)
        return ERR_NO_ERR;
    return HWM_buffers_create_page_buffers(page, 1u << inode->blkbits);
}

static uint32_t hwm_buf_size(const HWM_buffer_type *buf)
{
    return 1u << buf->size_shift;
}

static uint32_t hwm_first_block(const FIL_inode_type *inode, const MEM_page_type *page)
{
    return page->index << (MEM_PAGE_SHIFT - inode->blkbits);
}

/* With 46 held. */
static void hwm_buffers_drop_locked(HWM_buffer_type *buf)
{
    if (buf->count <= 0) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (--buf->count > 0) {
        UTL_ASSERT_FALSE(); /* the caller must hold the last use */
        return;
    }
    /* A write the device refuses here (a full host disk, say) is no broken
     * rule: it is counted and kept for the next sync to return. */
    if (buf->state & HWM_BUF_DIRTY)
        hwm_buffers_write(buf);
    hwm_buffers_clean(buf);
    hwm_buffers_free(buf);
}

void HWM_buffers_drop(HWM_buffer_type *buf)
{
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    hwm_buffers_drop_locked(buf);
    hwm_unlock(taken);
}

/* A page leaves the cache with all its buffers at once: one hold of the
 * lock for the ring, not one for each of its (up to eight) buffers. */
uint32_t HWM_buffers_drop_ring(HWM_buffer_type *first, uint32_t max)
{
    if (!first)
        return 0;
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    HWM_buffer_type *buf = first;
    uint32_t n = 0;
    while (buf && n < max) {
        HWM_buffer_type *next = buf->next_in_page;
        hwm_buffers_drop_locked(buf);
        n++;
        if (next == first)
            break;
        buf = next;
    }
    hwm_unlock(taken);
    return n;
}

static void hwm_buffers_discard(HWM_buffer_type *buf)
{
    if (!(buf->state & HWM_BUF_MAPPED))
        return;
    hwm_buffers_clean(buf);
    buf->dev = NULL;
    buf->state = 0;
    hwm_unlink(&buf->pool);
    hwm_unlink(&buf->inode_link);
}

/* With 46 held (by the page flush). */
void HWM_buffers_try_to_free(MEM_page_type *page)
{
    if (!(page->flags & MEM_PG_BUSY))
        UTL_ASSERT_FALSE();
    HWM_buffer_type *first = page->buffers;
    HWM_buffer_type *buf = first;
    uint32_t n = 0;
    while (buf) {
        if (++n > HWM_PAGE_BUFFERS_MAX) {
            UTL_ASSERT_FALSE();
            break;
        }
        if (buf->count != 1)
            UTL_ASSERT_FALSE();
        HWM_buffer_type *next = buf->next_in_page;
        hwm_buffers_free(buf);
        if (next == first)
            break;
        buf = next;
    }
    page->buffers = NULL;
    MEM_page_put(page);
}

int32_t HWM_buffers_flush_page(MEM_page_type *page, uint32_t offset)
{
    if (!(page->flags & MEM_PG_BUSY))
        UTL_ASSERT_FALSE();
    if (!page->buffers) {
        UTL_ASSERT_FALSE();
        return 1;
    }
    int taken = hwm_lock(HWM_BUFFERS_FLUSH_MS);
    HWM_buffer_type *buf = page->buffers;
    uint32_t start = 0;
    uint32_t n = 0;
    do {
        if (++n > HWM_PAGE_BUFFERS_MAX) {
            UTL_ASSERT_FALSE();
            break;
        }
        if (start >= offset) {
            if (buf->state & HWM_BUF_DIRTY)
                UTL_ASSERT_FALSE();
            hwm_buffers_discard(buf);
        }
        start += hwm_buf_size(buf);
        buf = buf->next_in_page;
    } while (buf && buf != page->buffers);
    if (offset == 0)
        HWM_buffers_try_to_free(page);
    hwm_unlock(taken);
    return 1;
}

/* Page operations. */

static int hwm_page_has_dirty(const MEM_page_type *page)
{
    const HWM_buffer_type *buf = page->buffers;
    for (uint32_t n = 0; buf && n < HWM_PAGE_BUFFERS_MAX; n++) {
        if (buf->state & HWM_BUF_DIRTY)
            return 1;
        buf = buf->next_in_page;
        if (buf == page->buffers)
            break;
    }
    return 0;
}

int32_t HWM_buffers_read_full_page(MEM_page_type *page, HWM_get_block_type get_block)
{
    FIL_inode_type *inode = page->mapping->host;
    int32_t status = hwm_buffers_ensure(inode, page);
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return status;
    }
    uint32_t bsize = 1u << inode->blkbits;
    uint32_t block = hwm_first_block(inode, page);
    uint32_t last = (uint32_t)(((uint64_t)inode->size + bsize - 1) / bsize);
    page->flags &= (uint16_t)~MEM_PG_ERROR;

    HWM_buffer_type *list[HWM_BUFFERS_READ_MAX];
    uint32_t nr = 0;
    HWM_buffer_type *head = page->buffers;
    HWM_buffer_type *buf = head;
    do {
        if (!(buf->state & HWM_BUF_UPTODATE)) {
            int failed = 0;
            if (!(buf->state & HWM_BUF_MAPPED) && block < last && get_block(inode, block, buf, 0) != ERR_NO_ERR) {
                UTL_DBG(UTL_DBG_ERR, "hwm_buffer.c rd full page: get_block error\n");
                page->flags |= MEM_PG_ERROR;
                failed = 1;
            }
            if (!(buf->state & HWM_BUF_MAPPED)) {
                /* A hole reads as zeros. A block that could not be mapped
                 * (a damaged chain) stays not up to date, so the next read
                 * fails again instead of giving zeros as the file's data. */
                memset(buf->data, 0, hwm_buf_size(buf));
                if (!failed)
                    buf->state |= HWM_BUF_UPTODATE;
            } else if (nr < HWM_BUFFERS_READ_MAX) {
                list[nr++] = buf;
            }
        }
        block++;
        buf = buf->next_in_page;
    } while (buf && buf != head);

    if (nr > 0) {
        status = HWM_blk_dev_submit(list, nr);
        if (status != ERR_NO_ERR) {
            UTL_DBG(UTL_DBG_ERR, "buf: error reading full page");
            return status;
        }
    }
    if (!(page->flags & MEM_PG_ERROR))
        page->flags |= MEM_PG_UPTODATE;
    /* Pages of regular files that nobody writes keep their data but give
     * their records back, so reading large files does not use up the pool;
     * a page with a buffer still to be written (a part page written since
     * the rest was read) keeps its records until that write. */
    if (nr > 0 && inode->writecount == 0 && !(inode->mode & FIL_MODE_BLK) && !hwm_page_has_dirty(page)) {
        page->flags |= MEM_PG_BUSY;
        HWM_buffers_flush_page(page, 0);
        page->flags &= (uint16_t)~MEM_PG_BUSY;
    }
    return ERR_NO_ERR;
}

/* The error path of a prepare: new blocks in the range are zeroed and
 * written, so no stale device data shows through them. */
static void hwm_buffers_prepare_failed(MEM_page_type *page, uint32_t from, uint32_t to)
{
    HWM_buffer_type *head = page->buffers;
    HWM_buffer_type *buf = head;
    uint32_t start = 0;
    do {
        uint32_t end = start + hwm_buf_size(buf);
        if (end > from && start < to && (buf->state & HWM_BUF_NEW)) {
            if (buf->state & HWM_BUF_UPTODATE)
                UTL_ASSERT_FALSE();
            memset(buf->data, 0, hwm_buf_size(buf));
            buf->state |= HWM_BUF_UPTODATE;
            HWM_buffers_mark_dirty(buf);
        }
        start = end;
        buf = buf->next_in_page;
    } while (buf && buf != head);
}

/* One buffer of a prepare's range; 0 or the error. */
static int32_t hwm_buffers_prepare_one(FIL_inode_type *inode, MEM_page_type *page, HWM_buffer_type *buf,
                                       uint32_t block, uint32_t start, uint32_t from, uint32_t to,
                                       HWM_get_block_type get_block)
{
    uint32_t end = start + hwm_buf_size(buf);
    buf->state &= (uint8_t)~HWM_BUF_NEW;
    if (!(buf->state & HWM_BUF_MAPPED)) {
        int32_t status = get_block(inode, block, buf, 1);
        if (status != ERR_NO_ERR)
            return status;
    }
    if (buf->state & HWM_BUF_NEW) {
        if (page->flags & MEM_PG_UPTODATE) {
            buf->state |= HWM_BUF_UPTODATE;
        } else {
            if (to < end)
                memset(page->kaddr + to, 0, end - to);
            if (start < from)
                memset(page->kaddr + start, 0, from - start);
        }
        return ERR_NO_ERR;
    }
    if (page->flags & MEM_PG_UPTODATE) {
        buf->state |= HWM_BUF_UPTODATE;
    } else if (!(buf->state & HWM_BUF_UPTODATE) && (start < from || end > to)) {
        int32_t status = HWM_blk_dev_submit(&buf, 1);
        if (status != ERR_NO_ERR) {
            UTL_ASSERT_FALSE();
            return status;
        }
    }
    return ERR_NO_ERR;
}

int32_t HWM_buffers_prepare_range(FIL_inode_type *inode, MEM_page_type *page, uint32_t from, uint32_t to,
                                  HWM_get_block_type get_block)
{
    int32_t status = hwm_buffers_ensure(inode, page);
    if (status != ERR_NO_ERR)
        return status;
    uint32_t block = hwm_first_block(inode, page);
    uint32_t start = 0;
    HWM_buffer_type *head = page->buffers;
    HWM_buffer_type *buf = head;
    do {
        uint32_t end = start + hwm_buf_size(buf);
        if (start >= to)
            break;
        if (end > from) {
            status = hwm_buffers_prepare_one(inode, page, buf, block, start, from, to, get_block);
            if (status != ERR_NO_ERR) {
                hwm_buffers_prepare_failed(page, from, to);
                return status;
            }
        }
        block++;
        start = end;
        buf = buf->next_in_page;
    } while (buf && buf != head);
    return ERR_NO_ERR;
}

int32_t HWM_buffers_commit_range(FIL_inode_type *inode, MEM_page_type *page, uint32_t from, uint32_t to)
{
    int partial = 0;
    uint32_t start = 0;
    HWM_buffer_type *head = page->buffers;
    HWM_buffer_type *buf = head;
    if (!buf)
        return ERR_NO_ERR;
    /* One hold of the lock for the page's buffers, not two for each. */
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    do {
        uint32_t end = start + hwm_buf_size(buf);
        if (end <= from || start >= to) {
            if (!(buf->state & HWM_BUF_UPTODATE))
                partial = 1;
        } else {
            buf->state |= HWM_BUF_UPTODATE;
            if (!(buf->state & HWM_BUF_DIRTY)) {
                hwm_buffers_dirty_locked(buf);
                if (!buf->dev)
                    UTL_ASSERT_FALSE();
            }
            hwm_unlink(&buf->inode_link);
            MEM_list_add_head(&buf->inode_link, &inode->dirty_data_buffers);
        }
        start = end;
        buf = buf->next_in_page;
    } while (buf && buf != head);
    hwm_unlock(taken);
    if (!partial)
        page->flags |= MEM_PG_UPTODATE;
    return ERR_NO_ERR;
}

int32_t HWM_buffers_generic_commit_write(struct FIL_file_type *file, MEM_page_type *page, uint32_t from,
                                         uint32_t to)
{
    (void)file;
    FIL_inode_type *inode = page->mapping->host;
    HWM_buffers_commit_range(inode, page, from, to);
    uint32_t end = page->index * MEM_PAGE_SIZE + to;
    if (inode->size < end) {
        inode->size = end;
        if (FIL_inode_mark_dirty)
            FIL_inode_mark_dirty(inode);
    }
    return ERR_NO_ERR;
}

static void hwm_round_to_block(uint32_t *allocated, uint32_t mask)
{
    if (*allocated & mask)
        *allocated = (*allocated | mask) + 1;
}

/* Fills the page holding the allocated length with zeros from there to its
 * end, allocating those blocks. */
static int32_t hwm_buffers_zero_page(FIL_inode_type *inode, MEM_addr_space_type *rec,
                                     HWM_get_block_type get_block, uint32_t *allocated)
{
    uint32_t index = *allocated >> MEM_PAGE_SHIFT;
    MEM_page_type *page = MEM_page_cache_find(rec, index);
    if (!page) {
        page = MEM_page_cache_grab(rec, index, 1);
        if (!page)
            return ERR_NOMEM;
        MEM_page_cache_lru_add(page);
    }
    uint32_t zero_from = *allocated & MEM_PAGE_MASK;
    hwm_round_to_block(allocated, (1u << inode->blkbits) - 1);
    int32_t status = HWM_buffers_prepare_range(inode, page, zero_from, MEM_PAGE_SIZE, get_block);
    if (status != ERR_NO_ERR) {
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
        MEM_page_put(page);
        return status;
    }
    memset(page->kaddr + zero_from, 0, MEM_PAGE_SIZE - zero_from);
    HWM_buffers_commit_range(inode, page, zero_from, MEM_PAGE_SIZE);
    MEM_page_put(page);
    return ERR_NO_ERR;
}

int32_t HWM_buffers_cont_prepare_write(MEM_page_type *page, uint32_t from, uint32_t to,
                                       HWM_get_block_type get_block, uint32_t *allocated)
{
    MEM_addr_space_type *rec = page->mapping;
    FIL_inode_type *inode = rec->host;
    uint32_t mask = (1u << inode->blkbits) - 1;
    while ((*allocated >> MEM_PAGE_SHIFT) < page->index) {
        int32_t status = hwm_buffers_zero_page(inode, rec, get_block, allocated);
        if (status != ERR_NO_ERR)
            return status;
    }
    uint32_t zero_from = from;
    if ((*allocated >> MEM_PAGE_SHIFT) == page->index) {
        uint32_t boundary = *allocated & MEM_PAGE_MASK;
        if (to > boundary && (boundary & mask))
            hwm_round_to_block(allocated, mask);
        if (boundary < from)
            zero_from = boundary;
    }
    int32_t status = HWM_buffers_prepare_range(inode, page, zero_from, to, get_block);
    if (status != ERR_NO_ERR) {
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
        return status;
    }
    if (zero_from < from) {
        memset(page->kaddr + zero_from, 0, from - zero_from);
        HWM_buffers_commit_range(inode, page, zero_from, from);
    }
    return ERR_NO_ERR;
}

/* Every block of a page below the file's end page, written now. A buffer
 * whose write fails is dirty again, so the data stays to be written. */
static int32_t hwm_buffers_write_page_blocks(FIL_inode_type *inode, MEM_page_type *page,
                                             HWM_get_block_type get_block)
{
    int32_t status = hwm_buffers_ensure(inode, page);
    if (status != ERR_NO_ERR)
        return status;
    HWM_buffer_type *head = page->buffers;
    HWM_buffer_type *buf = head;
    uint32_t block = hwm_first_block(inode, page);
    do {
        if (!(buf->state & HWM_BUF_MAPPED) && (status = get_block(inode, block, buf, 1)) != ERR_NO_ERR)
            break;
        block++;
        buf = buf->next_in_page;
    } while (buf && buf != head);

    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    if (status != ERR_NO_ERR) {
        hwm_buf_errors++;
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
    }
    int32_t first = status;
    buf = head;
    do {
        if (status == ERR_NO_ERR || (buf->state & HWM_BUF_MAPPED)) {
            buf->state |= HWM_BUF_UPTODATE;
            hwm_buffers_clean(buf);
            int32_t w = hwm_buffers_write(buf);
            if (w != ERR_NO_ERR) {
                hwm_buffers_dirty_locked(buf);
                if (first == ERR_NO_ERR)
                    first = w;
            }
        }
        buf = buf->next_in_page;
    } while (buf && buf != head);
    hwm_unlock(taken);
    if (first != ERR_NO_ERR)
        return first;
    page->flags |= MEM_PG_UPTODATE;
    return ERR_NO_ERR;
}

int32_t HWM_buffers_write_full_page(MEM_page_type *page, HWM_get_block_type get_block)
{
    FIL_inode_type *inode = page->mapping->host;
    uint32_t end_index = inode->size >> MEM_PAGE_SHIFT;
    if (page->index < end_index)
        return hwm_buffers_write_page_blocks(inode, page, get_block);
    uint32_t offset = inode->size & MEM_PAGE_MASK;
    if (page->index > end_index || offset == 0) {
        UTL_ASSERT_FALSE();
        return ERR_IO;
    }
    int32_t status = HWM_buffers_prepare_range(inode, page, 0, offset, get_block);
    if (status != ERR_NO_ERR) {
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
        return status;
    }
    memset(page->kaddr + offset, 0, MEM_PAGE_SIZE - offset);
    HWM_buffers_commit_range(inode, page, 0, offset);
    return ERR_NO_ERR;
}

int32_t HWM_buffers_symlink(struct FIL_inode_type *inode, const char *text, uint32_t length)
{
    if (length < 1 || length > MEM_PAGE_SIZE) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    MEM_addr_space_type *rec = inode->mapping;
    const FIL_page_ops_type *ops = rec->ops;
    MEM_page_type *page = MEM_page_cache_grab(rec, 0, 1);
    if (!page)
        return ERR_NOMEM;
    int32_t status = ops->prepare_write(NULL, page, 0, length - 1);
    if (status != ERR_NO_ERR) {
        MEM_page_put(page);
        return status;
    }
    MEM_page_cache_lru_add(page);
    memcpy(page->kaddr, text, length - 1);
    ops->commit_write(NULL, page, 0, length - 1);
    status = ops->readpage(NULL, page);
    MEM_page_put(page);
    if (status >= 0 && FIL_inode_mark_dirty)
        FIL_inode_mark_dirty(inode);
    return status;
}

/* Write-back. */

static int hwm_buffers_pass_takes(const HWM_buffer_type *buf, const uint16_t *dev)
{
    if (dev && (!buf->dev || *buf->dev != *dev))
        return 0;
    if (buf->state & HWM_BUF_SYNCING)
        return 0;
    return !buf->page || !(buf->page->flags & MEM_PG_BUSY);
}

/* A buffer whose write fails keeps its being-written mark and stays
 * dirty: later passes leave it, and the pass ends with the failure. */
int32_t HWM_buffers_sync_pass(const uint16_t *dev)
{
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    int32_t result = ERR_NO_ERR;
    uint32_t written = 0;
    MEM_list_type *e = hwm_buf_dirty.next;
    while (e != &hwm_buf_dirty) {
        MEM_list_type *next = e->next;
        HWM_buffer_type *buf = MEM_CONTAINER(e, HWM_buffer_type, pool);
        if (!buf->dev || e->next == e)
            UTL_ASSERT_FALSE();
        if (hwm_buffers_pass_takes(buf, dev)) {
            /* With it go the buffers after it in the list that follow it
             * on the device, looking past a few that do not (a table
             * sector dirtied between the blocks of a file); those stay
             * in the list, and the pass goes on at the first of them. */
            HWM_buffer_type *run[HWM_BUFFERS_RUN_MAX];
            uint32_t n = 0;
            run[n++] = buf;
            MEM_list_type *left = NULL;
            uint32_t passed = 0;
            MEM_list_type *f = next;
            while (n < HWM_BUFFERS_RUN_MAX && written + n < HWM_BUFFERS_PASS_MAX && f != &hwm_buf_dirty &&
                   passed < HWM_BUFFERS_LOOK_PAST) {
                HWM_buffer_type *b = MEM_CONTAINER(f, HWM_buffer_type, pool);
                if (hwm_buffers_pass_takes(b, dev) && hwm_buffers_continues(run, n, b)) {
                    run[n++] = b;
                } else {
                    left = left ? left : f;
                    passed++;
                }
                f = f->next;
            }
            next = left ? left : f;
            for (uint32_t i = 0; i < n; i++) {
                run[i]->state |= HWM_BUF_SYNCING;
                if (!(run[i]->state & HWM_BUF_DIRTY))
                    UTL_ASSERT_FALSE();
            }
            int32_t status[HWM_BUFFERS_RUN_MAX];
            hwm_buffers_write_run(run, n, 1, status);
            for (uint32_t i = 0; i < n; i++) {
                if (status[i] == ERR_NO_ERR) {
                    hwm_buffers_clean(run[i]);
                } else if (result == ERR_NO_ERR) {
                    UTL_DBG(UTL_DBG_ERR, "err %i sync buf", (int)status[i]);
                    result = status[i];
                }
            }
            if (result != ERR_NO_ERR)
                break;
            written += n;
            if (written >= HWM_BUFFERS_PASS_MAX) {
                result = ERR_AGAIN;
                break;
            }
            if (hwm_buffers_contended()) {
                hwm_unlock(taken);
                taken = hwm_lock(HWM_BUFFERS_FOREVER);
                next = hwm_buf_dirty.next;
            }
        }
        e = next;
    }
    hwm_unlock(taken);
    return result;
}

/* Passes until one finds nothing more to write: a failed buffer is left
 * behind by the next pass, so the others are still written. */
static void hwm_buffers_sync_passes(const uint16_t *dev)
{
    while (HWM_buffers_sync_pass(dev) != ERR_NO_ERR) {
    }
}

int32_t HWM_buffers_sync_all(void)
{
    hwm_buffers_sync_passes(NULL);
    int32_t status = hwm_buffers_take_error();
    if (status != ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ERR, "err %i sync all", (int)status);
    return status;
}

int32_t HWM_buffers_flush(uint32_t ms)
{
    (void)ms;
    return HWM_buffers_sync_all();
}

int32_t HWM_buffers_sync_dev(uint16_t dev)
{
    if (HWM_DEV_MAJOR(dev) == 0 && HWM_DEV_MINOR(dev) == 0)
        UTL_ASSERT_FALSE(); /* no device given */
    hwm_buffers_sync_passes(&dev);
    int32_t status = hwm_buffers_take_error();
    if (status != ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ERR, "err %i sync dev major %u minor %u", (int)status, (unsigned)HWM_DEV_MAJOR(dev),
                (unsigned)HWM_DEV_MINOR(dev));
    int32_t dev_status = HWM_devices_sync(dev);
    return status != ERR_NO_ERR ? status : dev_status;
}

int32_t HWM_buffers_sync_list(MEM_list_type *list)
{
    MEM_list_type written;
    MEM_list_type failed;
    MEM_list_init(&written);
    MEM_list_init(&failed);
    int32_t result = ERR_NO_ERR;
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    while (!MEM_list_empty(list)) {
        /* The dirty buffers at the head that follow each other on the
         * device go out together. */
        HWM_buffer_type *run[HWM_BUFFERS_RUN_MAX];
        uint32_t n = 0;
        while (!MEM_list_empty(list) && n < HWM_BUFFERS_RUN_MAX) {
            MEM_list_type *e = list->next;
            HWM_buffer_type *buf = MEM_CONTAINER(e, HWM_buffer_type, inode_link);
            if ((buf->state & HWM_BUF_DIRTY) && n > 0 && !hwm_buffers_continues(run, n, buf))
                break;
            MEM_list_del(e);
            if (!(buf->state & (HWM_BUF_DIRTY | HWM_BUF_SYNCING)))
                continue;
            MEM_list_add_tail(e, &written);
            if (buf->state & HWM_BUF_DIRTY)
                run[n++] = buf;
        }
        if (n == 0)
            continue;
        int32_t status[HWM_BUFFERS_RUN_MAX];
        hwm_unlock(taken);
        hwm_buffers_write_run(run, n, 0, status);
        taken = hwm_lock(HWM_BUFFERS_FOREVER);
        for (uint32_t i = 0; i < n; i++) {
            if (status[i] == ERR_NO_ERR)
                continue;
            if (result == ERR_NO_ERR)
                result = status[i];
            MEM_list_del(&run[i]->inode_link);
            MEM_list_add_tail(&run[i]->inode_link, &failed);
        }
    }
    while (!MEM_list_empty(&written)) {
        MEM_list_type *e = written.prev;
        HWM_buffer_type *buf = MEM_CONTAINER(e, HWM_buffer_type, inode_link);
        MEM_list_del(e);
        if (buf->state & HWM_BUF_UPTODATE) {
            hwm_buffers_clean(buf);
            continue;
        }
        UTL_ASSERT_FALSE();
        hwm_buf_errors++;
        if (result == ERR_NO_ERR)
            result = ERR_IO;
    }
    /* What could not be written stays listed, to be written again. */
    while (!MEM_list_empty(&failed)) {
        MEM_list_type *e = failed.next;
        MEM_list_del(e);
        MEM_list_add_tail(e, list);
    }
    hwm_unlock(taken);
    return result;
}

int32_t HWM_buffers_forget_list(MEM_list_type *list)
{
    int taken;
    uint32_t status = hwm_buffers_reserve(HWM_BUFFERS_SMPHR, HWM_BUFFERS_FLUSH_MS, &taken);
    if (status != TSK_STS_OK)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    for (uint32_t n = 0; !MEM_list_empty(list); n++) {
        if (n >= HWM_BUFFERS_FORGET_MAX) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            break;
        }
        MEM_list_del(list->next);
    }
    hwm_unlock(taken);
    return (int32_t)status;
}

void HWM_buffers_discard_list(MEM_list_type *list)
{
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    for (uint32_t n = 0; !MEM_list_empty(list) && n < HWM_BUFFERS_FORGET_MAX; n++) {
        HWM_buffer_type *buf = MEM_CONTAINER(list->next, HWM_buffer_type, inode_link);
        hwm_buffers_clean(buf);
        hwm_unlink(&buf->inode_link);
    }
    hwm_unlock(taken);
}

void HWM_buffers_forget_block(struct FIL_inode_type *bdev, uint32_t block)
{
    MEM_page_type *page = MEM_page_cache_find(bdev->mapping, block >> (MEM_PAGE_SHIFT - bdev->blkbits));
    if (!page)
        return;
    int taken = hwm_lock(HWM_BUFFERS_FOREVER);
    HWM_buffer_type *buf = page->buffers;
    for (uint32_t n = 0; buf && n < HWM_PAGE_BUFFERS_MAX; n++) {
        if ((buf->state & HWM_BUF_MAPPED) && buf->block == block) {
            hwm_buffers_clean(buf);
            break;
        }
        buf = buf->next_in_page;
        if (buf == page->buffers)
            break;
    }
    hwm_unlock(taken);
    MEM_page_put(page);
}

uint32_t HWM_buffers_has_dirty(void)
{
    return MEM_list_empty(&hwm_buf_dirty) ? 0u : 1u;
}

uint32_t HWM_buffers_nr_errs(void)
{
    return hwm_buf_errors;
}
