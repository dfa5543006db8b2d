/* Seek, read and write through the page cache, a 4096-byte page at a
 * time, with the inode locked for the whole call. The file system takes
 * part only through the page operations of the inode's page-cache
 * record. */
#include "FIL_rw.h"

#include <string.h>

#include "FIL_inode.h"
#include "FIL_prv.h"
#include "FIL_super.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Moves bytes between a caller's buffer and cached pages. A read or write locks the inode, cuts
   the range at page boundaries, and for each piece finds or grabs a page, uses it and drops its
   reference. Reads fill a page that is not up to date through readpage; writes put the copy
   between prepare_write and commit_write, and leave it to the commit to grow the file. Synchronous
   writes are flushed before the inode is unlocked. FIL_rw_read_page serves callers that want the
   page itself, and takes no lock. */
static FIL_inode_type *fil_rw_inode(const FIL_file_type *file)
{
    return file->dentry->inode;
}

static uint32_t fil_rw_maxbytes(const FIL_inode_type *inode)
{
    return inode->sb ? inode->sb->maxbytes : FIL_MAX_FILE_SIZE;
}

int32_t FIL_rw_llseek(FIL_file_type *file, int32_t offset, int32_t origin)
{
    FIL_inode_type *inode = fil_rw_inode(file);
    int32_t status = FIL_inode_lock(inode);
    if (status != ERR_NO_ERR)
        return status;
    /* The sum is made in 64 bits, so that adding to a position near the 32-bit limit cannot wrap
       past the range test. With a size of 1000, offset -10 from the end (origin 2) gives 990,
       while -1001 gives -1, which is refused and leaves the position as it was. */
    int64_t pos = offset;
    if (origin == 1)
        pos += file->pos;
    else if (origin == 2)
        pos += inode->size;
    else if (origin != 0)
        UTL_ASSERT_FALSE(); /* taken as from the start */
    if (pos < 0 || pos > (int64_t)fil_rw_maxbytes(inode)) {
        status = ERR_INVAL;
    } else {
        file->pos = (int32_t)pos;
        status = file->pos;
    }
    FIL_inode_unlock(inode);
    return status;
}

/* Reads the page through the read-page operation; 0 with the page up to
 * date, or the error. */
static int32_t fil_rw_fill_page(FIL_file_type *file, MEM_addr_space_type *rec, MEM_page_type *page)
{
    if (!rec->ops || !rec->ops->readpage) {
        UTL_ASSERT_FALSE();
        return ERR_IO;
    }
    int32_t status = rec->ops->readpage(file, page);
    /* Success without the up-to-date mark becomes ERR_IO, or callers would hand out bytes that
       were never filled in. */
    if (status == ERR_NO_ERR && !(page->flags & MEM_PG_UPTODATE)) {
        UTL_ASSERT_FALSE();
        status = ERR_IO;
    }
    return status;
}

/* The page at index, up to date and with a reference, or none with the
 * error. */
static MEM_page_type *fil_rw_get_page(FIL_file_type *file, MEM_addr_space_type *rec, uint32_t index,
                                      int32_t *err)
{
    MEM_page_type *page = MEM_page_cache_find(rec, index);
    if (!page) {
        page = MEM_page_cache_grab(rec, index, 1);
        if (!page) {
            UTL_ASSERT_FALSE();
            *err = ERR_NOMEM;
            return NULL;
        }
        MEM_page_cache_lru_add(page);
    }
    if (!(page->flags & MEM_PG_UPTODATE)) {
        int32_t status = fil_rw_fill_page(file, rec, page);
        if (status != ERR_NO_ERR) {
            /* The reference is given up on failure, so a caller has something to put only when it
               gets a page. */
            MEM_page_put(page);
            *err = status;
            return NULL;
        }
    }
    return page;
}

/* Progress of one read. Each step moves the same number of bytes from wanted to delivered and
   advances buf by it, so the two always add up to the requested count. err holds the reason for an
   early stop. */
typedef struct fil_rw_read_state_type {
    uint32_t delivered;
    uint32_t wanted;
    uint8_t *buf;
    int32_t err;
} fil_rw_read_state_type;

static void fil_rw_read_actor(FIL_file_type *file, FIL_inode_type *inode, fil_rw_read_state_type *st,
                              uint32_t *pos)
{
    uint32_t index = *pos >> MEM_PAGE_SHIFT;
    uint32_t offset = *pos & MEM_PAGE_MASK;
    for (;;) {
        uint32_t end_index = inode->size >> MEM_PAGE_SHIFT;
        if (index > end_index)
            break;
        uint32_t valid = MEM_PAGE_SIZE;
        /* The last page is valid only up to the end of the file. With a size of 5000 that is page
           1 with 904 valid bytes, so a read at 5000 has offset 904 and stops. With a size of 8192
           it is page 2 with 0 valid bytes, which likewise yields nothing. */
        if (index == end_index) {
            valid = inode->size & MEM_PAGE_MASK;
            if (valid <= offset) {
                UTL_DBG(UTL_DBG_ERR, "read past eof %s \n\r", file->dentry->name.name);
                break;
            }
        }
        MEM_page_type *page = fil_rw_get_page(file, inode->mapping, index, &st->err);
        if (!page)
            break;
        uint32_t n = valid - offset;
        if (n > st->wanted)
            n = st->wanted;
        /* The copy returns the number of bytes it could not deliver. Those that did arrive still
           count, and the loop then ends. */
        uint32_t left = MEM_copy_to_usr(st->buf, page->kaddr + offset, n);
        uint32_t copied = n - left;
        if (left)
            st->err = ERR_FAULT;
        st->wanted -= copied;
        st->delivered += copied;
        st->buf += copied;
        /* The index must be advanced before the offset, since both lines need the old offset.
           Offset 4000 with 96 bytes copied gives 4096: one page further, offset 0. */
        index += (offset + copied) >> MEM_PAGE_SHIFT;
        offset = (offset + copied) & MEM_PAGE_MASK;
        MEM_page_put(page);
        if (!st->wanted || left)
            break;
    }
    *pos = (index << MEM_PAGE_SHIFT) + offset;
}

int32_t FIL_rw_read(FIL_file_type *file, void *buf, int32_t count, int32_t *pos)
{
    if (count < 0)
        return ERR_INVAL;
    if (count == 0)
        return 0;
    if (*pos < 0)
        return ERR_INVAL;
    FIL_inode_type *inode = fil_rw_inode(file);
    int32_t status = FIL_inode_lock(inode);
    if (status != ERR_NO_ERR)
        return status;
    fil_rw_read_state_type st = {0, (uint32_t)count, buf, ERR_NO_ERR};
    uint32_t p = (uint32_t)*pos;
    fil_rw_read_actor(file, inode, &st, &p);
    *pos = (int32_t)p;
    FIL_inode_unlock(inode);
    /* Bytes delivered win over an error met after them. At the end of the file nothing was
       delivered and no error was set, so the result is ERR_NO_ERR. */
    return st.delivered ? (int32_t)st.delivered : st.err;
}

/* The size tests of a write. */
static int32_t fil_rw_check_size(const FIL_inode_type *inode, uint32_t pos, uint32_t count)
{
    uint32_t max = fil_rw_maxbytes(inode);
    /* The order of the tests matters: pos must be known to lie below FIL_MAX_FILE_SIZE before it
       is subtracted, or the unsigned difference would wrap. The last sum is made in 64 bits for
       the same reason. */
    int bad = pos >= FIL_MAX_FILE_SIZE || count > FIL_MAX_FILE_SIZE - pos || (pos > max && count) ||
              (uint64_t)pos + count > max;
    if (bad) {
        UTL_ASSERT_FALSE();
        return ERR_FBIG;
    }
    return ERR_NO_ERR;
}

/* A chunk that would leave an up-to-date page unchanged, before the end
 * of the file, is not written at all. */
static int fil_rw_unchanged(const MEM_page_type *page, int was_cached, const FIL_inode_type *inode,
                            uint32_t pos, uint32_t offset, const uint8_t *buf, uint32_t chunk)
{
    /* A page grabbed just now holds no file data to compare with. A chunk that reaches the end of
       the file also takes the normal path: with a size of 5000, 904 bytes at 4096 are written even
       if they are equal, while 903 bytes are compared. */
    if (!was_cached || !(page->flags & MEM_PG_UPTODATE) || (uint64_t)pos + chunk >= inode->size)
        return 0;
    /* memcmp reads the caller's memory directly, so the range is tested first. A bad one is not
       reported here but goes on to MEM_copy_from_usr, whose failure becomes ERR_FAULT. */
    if (!MEM_usr_ptr_ok(MEM_USR_READ, buf, chunk))
        return 0;
    return memcmp(page->kaddr + offset, buf, chunk) == 0;
}

/* Writes one chunk into its page: the bytes done (the chunk, or what a
 * commit reports), or an error. */
static int32_t fil_rw_write_chunk(FIL_file_type *file, FIL_inode_type *inode, uint32_t pos, const uint8_t *buf,
                                  uint32_t chunk)
{
    MEM_addr_space_type *rec = inode->mapping;
    uint32_t index = pos >> MEM_PAGE_SHIFT;
    uint32_t offset = pos & MEM_PAGE_MASK;
    MEM_page_type *page = MEM_page_cache_find(rec, index);
    int was_cached = page != NULL;
    if (!page) {
        page = MEM_page_cache_grab(rec, index, 1);
        if (!page)
            return ERR_NOMEM;
        MEM_page_cache_lru_add(page);
    }
    if (fil_rw_unchanged(page, was_cached, inode, pos, offset, buf, chunk)) {
        MEM_page_put(page);
        /* The chunk counts as done so that the caller's loop moves on, yet the page is not marked
           dirty. */
        return (int32_t)chunk;
    }
    if (!rec->ops || !rec->ops->prepare_write || !rec->ops->commit_write) {
        MEM_page_put(page);
        UTL_ASSERT_FALSE();
        return ERR_IO;
    }
    /* The range is given within the page, with its end exclusive, so a full page is 0 to 4096. */
    int32_t status = rec->ops->prepare_write(file, page, offset, offset + chunk);
    if (status != ERR_NO_ERR) {
        MEM_page_put(page);
        if (inode->size < pos + chunk)
            MEM_page_cache_set_size(inode, inode->size);
        return status;
    }
    if (MEM_copy_from_usr(page->kaddr + offset, buf, chunk) != 0) {
        UTL_ASSERT_FALSE();
        status = ERR_FAULT;
    } else {
        status = rec->ops->commit_write(file, page, offset, offset + chunk);
        if (status == ERR_NO_ERR)
            status = (int32_t)chunk;
    }
    MEM_page_put(page);
    return status;
}

/* A synchronous write whose data does not reach the device fails, even
 * after bytes went into the cache: its caller relies on the device. */
int32_t FIL_rw_write(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos)
{
    return FIL_rw_write_direct(file, buf, count, pos, NULL);
}

/* Pages the file system took straight to the device need no page of the
 * cache: what they hold is on the device, where a later read finds it. */
int32_t FIL_rw_write_direct(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos,
                            FIL_rw_direct_type direct)
{
    FIL_inode_type *inode = fil_rw_inode(file);
    if (count < 0 || *pos < 0) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t position = (file->flags & FIL_OPEN_APPEND) ? inode->size : (uint32_t)*pos;
    int32_t status = fil_rw_check_size(inode, position, (uint32_t)count);
    if (status != ERR_NO_ERR)
        return status;
    if (count == 0) {
        UTL_DBG(UTL_DBG_TRACE, "file write size of zero");
        return 0;
    }
    if (!buf) {
        UTL_DBG(UTL_DBG_TRACE, "file write bad mem perm");
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    status = FIL_inode_lock(inode);
    if (status != ERR_NO_ERR)
        return status;
    uint32_t now = 0;
    /* Without a valid clock the old times stay. */
    if (FIL_time_valid(&now)) {
        inode->ctime = now;
        inode->mtime = now;
    }
    const uint8_t *src = buf;
    uint32_t remaining = (uint32_t)count;
    uint32_t written = 0;
    if (direct) {
        status = direct(inode, position, src, remaining);
        if (status > 0) {
            /* Limited to what was asked for, since a larger result would make the unsigned
               remaining count wrap. */
            uint32_t done = (uint32_t)status > remaining ? remaining : (uint32_t)status;
            remaining -= done;
            position += done;
            src += done;
            written += done;
            /* Bytes that bypass the cache never reach commit_write, so the size has to be raised
               here. */
            if (inode->size < position) {
                inode->size = position;
                FIL_inode_mark_dirty(inode);
            }
        }
    }
    /* Whatever the direct way left over goes through the cache; an error from it skips the loop.
       Each chunk ends at a page boundary: 10000 bytes at position 5000 are cut into 3288, 4096 and
       2616. */
    while (remaining && status >= 0) {
        uint32_t chunk = MEM_PAGE_SIZE - (position & MEM_PAGE_MASK);
        if (chunk > remaining)
            chunk = remaining;
        status = fil_rw_write_chunk(file, inode, position, src, chunk);
        if (status < 0)
            break;
        uint32_t done = (uint32_t)status > chunk ? chunk : (uint32_t)status;
        remaining -= done;
        position += done;
        src += done;
        written += done;
    }
    *pos = (int32_t)position;
    /* The flush runs with the inode still locked, after the position has been stored. A write that
       stopped on an error is not flushed. */
    if (status >= 0 && ((file->flags & FIL_OPEN_SYNC) || FIL_inode_is_sync(inode))) {
        status = FIL_inode_fsync_file(file, inode);
        if (status != ERR_NO_ERR) {
            FIL_inode_unlock(inode);
            return status;
        }
    }
    FIL_inode_unlock(inode);
    /* A write cut short by an error returns the bytes it did write; the error shows only when
       there were none. */
    return written ? (int32_t)written : status;
}

MEM_page_type *FIL_rw_read_page(FIL_inode_type *inode, uint32_t index)
{
    if (index > (inode->size >> MEM_PAGE_SHIFT)) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    MEM_addr_space_type *rec = inode->mapping;
    MEM_page_type *page = MEM_page_cache_find(rec, index);
    if (!page) {
        page = MEM_page_cache_grab(rec, index, 1);
        if (!page) {
            UTL_ASSERT_FALSE();
            return NULL;
        }
        MEM_page_cache_lru_add(page);
    } else if (!page->buffers) {
        /* A cached page without buffers is read again, because FIL_super_bread looks for its block
           among the page's buffers. Clearing the mark makes the check after the read meaningful. A
           dirty page is reported, since reading it again would overwrite changes not yet written
           out. */
        if (page->flags & MEM_PG_DIRTY)
            UTL_ASSERT_FALSE();
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
    } else if (page->flags & MEM_PG_UPTODATE) {
        return page;
    }
    /* There is no open file here, so a readpage operation used this way must work with NULL for
       it. */
    int32_t status = (rec->ops && rec->ops->readpage) ? rec->ops->readpage(NULL, page) : ERR_IO;
    if (status == ERR_NO_ERR && (page->flags & MEM_PG_UPTODATE))
        return page;
    UTL_ASSERT_FALSE();
    MEM_page_put(page);
    return NULL;
}
