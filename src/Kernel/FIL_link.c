/* Symbolic links whose text lies in the first page of the link inode (the
 * RAM file system's). The page must be in the cache; the text must end
 * inside it. */
#include "FIL_dcache.h"

#include <string.h>

#include "MEM_api.h"
#include "SYS_err.h"
#include "UTL_assert.h"

int32_t FIL_link_follow(FIL_dentry_type *link, FIL_nameidata_type *nd)
{
    FIL_inode_type *inode = link->inode;
    MEM_page_type *page = inode ? MEM_page_cache_find(inode->mapping, 0) : NULL;
    if (!page) {
        UTL_ASSERT_FALSE();
        FIL_namei_release(nd);
        return ERR_NOENT;
    }
    const char *text = (const char *)page->kaddr;
    int32_t status;
    if (!(page->flags & MEM_PG_UPTODATE) || !memchr(text, '\0', MEM_PAGE_SIZE)) {
        UTL_ASSERT_FALSE();
        FIL_namei_release(nd);
        status = ERR_NOENT;
    } else {
        status = FIL_namei_follow_text(nd, text);
    }
    MEM_page_put(page);
    return status;
}
