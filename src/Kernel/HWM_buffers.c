/* The part of the buffer cache that the page cache calls: dropping and
 * discarding the buffers of a page. A buffer that goes is cleared and
 * unlinked; the record pool, the page operations and the write-back of
 * dirty buffers through the block devices belong here as well. */
#include <string.h>

#include "HWM_buffers.h"
#include "MEM_api.h"
#include "MEM_list.h"
#include "TSK_api.h"
#include "TSK_usr.h"
#include "UTL_assert.h"

#define HWM_BUFFERS_SMPHR 46u
#define HWM_PAGE_BUFFERS_MAX 8u /* 4096 bytes of 512-byte blocks */

static int hwm_buffers_lock(int32_t timeout)
{
    if (!TSK_sch_running)
        return 0;
    if (TSK_usr_reserve_smphr(HWM_BUFFERS_SMPHR, timeout) == TSK_STS_OK)
        return 1;
    UTL_ASSERT_FALSE();
    return 0;
}

static void hwm_buffers_unlock(int taken)
{
    if (taken && TSK_usr_release_smphr(HWM_BUFFERS_SMPHR) != TSK_STS_OK)
        UTL_ASSERT_FALSE();
}

/* Records of a ring may never have been put on a list. */
static void hwm_unlink(MEM_list_type *l)
{
    if (l->next && l->next != l)
        MEM_list_del(l);
    else
        MEM_list_init(l);
}

static void hwm_buffers_clean(HWM_buffer_type *buf)
{
    if (!(buf->state & HWM_BUF_DIRTY))
        return;
    buf->state &= (uint8_t)~HWM_BUF_DIRTY;
    hwm_unlink(&buf->pool);
    hwm_unlink(&buf->inode_link);
}

static void hwm_buffers_free(HWM_buffer_type *buf)
{
    if (buf->state & HWM_BUF_DIRTY)
        UTL_ASSERT_FALSE();
    hwm_unlink(&buf->inode_link);
    hwm_unlink(&buf->pool);
    memset(buf, 0, sizeof *buf);
    MEM_list_init(&buf->pool);
    MEM_list_init(&buf->inode_link);
}

void HWM_buffers_drop(HWM_buffer_type *buf)
{
    if (buf->count <= 0) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (--buf->count > 0) {
        UTL_ASSERT_FALSE(); /* the caller must hold the last use */
        return;
    }
    int taken = hwm_buffers_lock(-1);
    hwm_buffers_clean(buf);
    hwm_buffers_free(buf);
    hwm_buffers_unlock(taken);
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
    int taken = hwm_buffers_lock(10000);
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
        start += 1u << buf->size_shift;
        buf = buf->next_in_page;
    } while (buf && buf != page->buffers);
    if (offset == 0)
        HWM_buffers_try_to_free(page);
    hwm_buffers_unlock(taken);
    return 1;
}
