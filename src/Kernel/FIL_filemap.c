/* The write-back of an inode's dirty pages through the write-page
 * operation of its page-cache record. */
#include "FIL_inode.h"

#include "FIL_types.h"
#include "MEM_prv.h"
#include "SYS_err.h"
#include "UTL_assert.h"

#define FIL_FILEMAP_TIMEOUT 5000

/* Each dirty page moves to the locked list; one still dirty is written
 * with a reference held and the cache lock given back, since a write may
 * wait on the device. */
int32_t FIL_filemap_sync(MEM_addr_space_type *rec)
{
    if (!rec) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (!rec->ops || !rec->ops->writepage)
        return ERR_NO_ERR; /* the file system writes its data through buffers */
    int32_t first = ERR_NO_ERR;
    int taken = MEM_PC_LOCK(FIL_FILEMAP_TIMEOUT);
    while (!MEM_list_empty(&rec->dirty_pages)) {
        MEM_page_type *page = MEM_CONTAINER(rec->dirty_pages.next, MEM_page_type, list);
        MEM_list_del(&page->list);
        MEM_list_add_head(&page->list, &rec->locked_pages);
        if (!(page->flags & MEM_PG_DIRTY))
            continue;
        MEM_page_get(page);
        page->flags &= (uint16_t)~MEM_PG_DIRTY;
        MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
        int32_t status = rec->ops->writepage(page);
        if (status != ERR_NO_ERR && first == ERR_NO_ERR)
            first = status;
        MEM_page_put(page);
        taken = MEM_PC_LOCK(FIL_FILEMAP_TIMEOUT);
    }
    MEM_UNLOCK(MEM_PAGE_CACHE_SMPHR, taken);
    return first;
}
