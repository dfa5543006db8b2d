/* The inode table. An inode lives exactly as long as a dentry or an open
 * file holds it: there is no cache by number, and on its last release a
 * linked inode is written back at once. One whose write-back fails then is
 * kept, without a user, on its super block's dirty list: the next sync
 * writes it and lets it go, and FIL_inode_get takes it up again meanwhile
 * (an inode read anew from the disk would lack what it failed to write).
 *
 * A kept inode must be the one every lookup of its file finds, or a later
 * inode of the same file would be written and then undone by the kept
 * one's late write-back. So only file systems that make their inodes by
 * number keep them (those with a read-inode operation, through
 * FIL_inode_get, which looks for a kept one first), and a kept inode is
 * always on its super block's dirty or locked list, where that search
 * looks, also while a sync has it aside. Elsewhere a failed write-back is
 * dropped with its inode, as it always was, and so it is once
 * FIL_INODE_KEPT_MAX are kept: a write-back that keeps failing leaves the
 * table to the other volumes. A dropped write-back is kept on its volume
 * as an error (FIL_super_keep_error) that the next sync, and the next
 * fsync of each file open on the volume then, return: the writes and the
 * close before it reported success.
 *
 * Semaphore 42 guards the table, its counters, the super blocks' inode
 * lists and the dirty and being-written state; it is given back around
 * every call into a file system or the buffer cache. Each inode's own
 * lock serialises the changes of one file or directory. */
#include "FIL_inode.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_prv.h"
#include "FIL_super.h"
#include "HWM_blk_dev.h"
#include "HWM_buffers.h"
#include "MEM_api.h"
#include "MEM_list.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

#define FIL_INODE_WAIT_TICKS 2u
#define FIL_INODE_WAIT_LIMIT 1200000u
#define FIL_INODE_SYNC_ROUNDS (2u * FIL_MAX_INODES)
#define FIL_INODE_INVALID_SB ((FIL_super_block_type *)(uintptr_t)-1)

static FIL_inode_type fil_inodes[FIL_MAX_INODES];
static MEM_list_type fil_inode_free_list;
static uint32_t fil_inode_max;
static uint32_t fil_inode_free;
static uint32_t fil_inode_used;
static uint32_t fil_inode_errs;
static uint32_t fil_inode_kept; /* inodes kept for their write-back */

static void fil_inode_lists_init(FIL_inode_type *inode)
{
    MEM_list_init(&inode->hash_link);
    MEM_list_init(&inode->list);
    MEM_list_init(&inode->dentries);
    MEM_list_init(&inode->dirty_buffers);
    MEM_list_init(&inode->dirty_data_buffers);
}

/* A freed record: its lock filled with 0xFF bytes and its super block
 * invalid, so a stale user shows at once. */
static void fil_inode_mark_free(FIL_inode_type *inode)
{
    memset(inode, 0, sizeof *inode);
    fil_inode_lists_init(inode);
    memset(&inode->lock, 0xFF, sizeof inode->lock);
    inode->sb = FIL_INODE_INVALID_SB;
    inode->mapping = &inode->data;
}

/* The free list may be shorter than the count (records being taken) but
 * never longer. */
static void fil_inode_check_free_list(void)
{
    uint32_t n = 0;
    for (MEM_list_type *e = fil_inode_free_list.next; e != &fil_inode_free_list && n <= FIL_MAX_INODES; e = e->next)
        n++;
    if (n > fil_inode_free)
        UTL_ASSERT_FALSE();
}

void FIL_inode_setup(void)
{
    MEM_list_init(&fil_inode_free_list);
    UTL_prefault(fil_inodes, sizeof fil_inodes); /* every record is linked below */
    for (uint32_t i = 0; i < FIL_MAX_INODES; i++) {
        fil_inode_mark_free(&fil_inodes[i]);
        MEM_list_add_head(&fil_inodes[i].list, &fil_inode_free_list);
    }
    fil_inode_max = FIL_MAX_INODES;
    fil_inode_free = FIL_MAX_INODES;
    fil_inode_used = 0;
    fil_inode_errs = 0;
    fil_inode_kept = 0;
}

FIL_inode_stats_type FIL_inode_stats(void)
{
    FIL_inode_stats_type st = {fil_inode_max, fil_inode_free, fil_inode_used, fil_inode_kept};
    return st;
}

uint32_t FIL_inode_nr_errs(void)
{
    return fil_inode_errs;
}

static void fil_inode_count_err(void)
{
    uint32_t s = CPU_dsbl_int();
    fil_inode_errs++;
    CPU_rstr_int(s);
}

FIL_inode_type *FIL_inode_new(FIL_super_block_type *sb)
{
    int taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    if (fil_inode_used >= FIL_MAX_INODES || MEM_list_empty(&fil_inode_free_list)) {
        FIL_UNLOCK(FIL_INODE_SMPHR, taken);
        UTL_ASSERT_FALSE();
        return NULL;
    }
    fil_inode_free--;
    fil_inode_used++;
    MEM_list_type *e = fil_inode_free_list.prev;
    MEM_list_del(e);
    fil_inode_check_free_list();
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);

    FIL_inode_type *inode = MEM_CONTAINER(e, FIL_inode_type, list);
    memset(inode, 0, sizeof *inode);
    fil_inode_lists_init(inode);
    TSK_sem_init_named(&inode->lock, -1, "file inode");
    uint32_t now = FIL_time_raw();
    inode->atime = now;
    inode->mtime = now;
    inode->ctime = now;
    inode->sb = sb;
    if (sb) {
        inode->blksize = sb->blocksize;
        inode->blkbits = sb->blocksize_bits;
        inode->dev = sb->dev ? *sb->dev : 0;
    }
    inode->mapping = &inode->data;
    MEM_addr_space_init(&inode->data, NULL, inode);
    inode->count = 1;
    inode->nlink = 1;
    return inode;
}

/* The kept inode of that number, taken up again with use count 1. */
static FIL_inode_type *fil_inode_take_kept(FIL_super_block_type *sb, uint32_t ino)
{
    FIL_inode_type *found = NULL;
    int taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    MEM_list_type *lists[2] = {&sb->dirty, &sb->locked};
    for (uint32_t l = 0; l < 2 && !found; l++) {
        uint32_t steps = 0;
        for (MEM_list_type *e = lists[l]->next; e != lists[l] && steps <= FIL_MAX_INODES; e = e->next, steps++) {
            FIL_inode_type *inode = MEM_CONTAINER(e, FIL_inode_type, list);
            if ((inode->state & FIL_I_KEPT) && inode->ino == ino) {
                inode->state &= (uint8_t)~FIL_I_KEPT;
                fil_inode_kept--;
                uint32_t s = CPU_dsbl_int();
                inode->count = 1;
                CPU_rstr_int(s);
                found = inode;
                break;
            }
        }
    }
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);
    return found;
}

FIL_inode_type *FIL_inode_get(FIL_super_block_type *sb, uint32_t ino)
{
    FIL_inode_type *kept = sb ? fil_inode_take_kept(sb, ino) : NULL;
    if (kept)
        return kept;
    FIL_inode_type *inode = FIL_inode_new(sb);
    if (!inode)
        return NULL;
    inode->ino = ino;
    if (sb && sb->s_ops && sb->s_ops->read_inode)
        sb->s_ops->read_inode(inode);
    else
        UTL_ASSERT_FALSE();
    return inode;
}

/* Back onto the free list. */
static void fil_inode_destroy(FIL_inode_type *inode)
{
    if (!MEM_list_empty(&inode->dirty_buffers) || !MEM_list_empty(&inode->dirty_data_buffers))
        UTL_ASSERT_FALSE();
    if (!MEM_list_empty(&inode->dentries) || MEM_list_linked(&inode->list))
        UTL_ASSERT_FALSE();
    if (fil_inode_used > FIL_MAX_INODES || fil_inode_free > FIL_MAX_INODES)
        UTL_ASSERT_FALSE();
    int taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    fil_inode_mark_free(inode);
    MEM_list_add_head(&inode->list, &fil_inode_free_list);
    fil_inode_free++;
    fil_inode_used--;
    fil_inode_check_free_list();
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);
}

void FIL_inode_wipe(FIL_inode_type *inode)
{
    HWM_buffers_forget_list(&inode->dirty_buffers);
    HWM_buffers_forget_list(&inode->dirty_data_buffers);
    if (inode->mapping->nr_pages != 0)
        UTL_ASSERT_FALSE();
    if (!(inode->state & FIL_I_FREEING) || (inode->state & FIL_I_CLEAR))
        UTL_ASSERT_FALSE();
    /* The device is held from the node's open on; a node never opened
     * holds nothing to give back. */
    if (FIL_IS_BLK(inode->mode)) {
        if (inode->mapping->ops == &HWM_blk_dev_page_ops)
            HWM_devices_put(inode->dev);
        inode->mode &= ~(uint32_t)FIL_MODE_BLK;
    }
    inode->state = FIL_I_CLEAR;
}

/* Leaves its list and is marked being freed; called and returns with 42
 * held. */
static void fil_inode_unlist(FIL_inode_type *inode)
{
    MEM_list_del(&inode->list);
    inode->state |= FIL_I_FREEING;
}

static void fil_inode_release_unlinked(FIL_inode_type *inode, int taken)
{
    FIL_super_block_type *sb = inode->sb;
    fil_inode_unlist(inode);
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);
    MEM_page_cache_truncate(inode->mapping, 0);
    if (sb && sb->s_ops && sb->s_ops->delete_inode)
        sb->s_ops->delete_inode(inode);
    else
        FIL_inode_wipe(inode);
    if (inode->state != FIL_I_CLEAR)
        UTL_ASSERT_FALSE();
}

/* Pages dropped and the inode wiped; called with 42 held, which it gives
 * back. */
static void fil_inode_release_clean(FIL_inode_type *inode, int taken)
{
    fil_inode_unlist(inode);
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);
    MEM_page_cache_truncate(inode->mapping, 0);
    FIL_inode_wipe(inode);
}

/* Whether every lookup on the super block finds a kept inode: its inodes
 * are made by number (FIL_inode_get needs the read-inode operation). */
static int fil_inode_may_keep(const FIL_super_block_type *sb)
{
    return sb && sb->s_ops && sb->s_ops->read_inode;
}

/* 0 when the write-back failed and the inode is kept (42 given back). */
static int fil_inode_release_linked(FIL_inode_type *inode, int taken)
{
    if (inode->sb) {
        FIL_UNLOCK(FIL_INODE_SMPHR, taken);
        HWM_buffers_sync_list(&inode->dirty_buffers);
        HWM_buffers_sync_list(&inode->dirty_data_buffers);
        int32_t status = FIL_inode_write_now(inode, 0);
        taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
        if (inode->state & FIL_I_DIRTY) {
            if (fil_inode_may_keep(inode->sb) && fil_inode_kept < FIL_INODE_KEPT_MAX) {
                inode->state |= FIL_I_KEPT; /* on its super block's dirty list */
                fil_inode_kept++;
                FIL_UNLOCK(FIL_INODE_SMPHR, taken);
                UTL_DBG(UTL_DBG_ERR, "inode %i kept for its write-back\n", (int)inode->ino);
                return 0;
            }
            UTL_DBG(UTL_DBG_ERR, "inode %i dropped with its write-back\n", (int)inode->ino);
            FIL_super_keep_error(inode->sb, status);
        }
    }
    fil_inode_release_clean(inode, taken);
    return 1;
}

void FIL_inode_put(FIL_inode_type *inode)
{
    if (!inode || inode->sb == FIL_INODE_INVALID_SB) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (inode->state & FIL_I_CLEAR) {
        UTL_ASSERT_FALSE();
        return;
    }
    FIL_super_block_type *sb = inode->sb;
    if (sb && sb->s_ops && sb->s_ops->put_inode)
        sb->s_ops->put_inode(inode);
    uint32_t s = CPU_dsbl_int();
    int32_t left = --inode->count;
    CPU_rstr_int(s);
    if (left > 0)
        return;
    if (left < 0) {
        UTL_ASSERT_FALSE();
        return;
    }
    int taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    if (inode->nlink == 0)
        fil_inode_release_unlinked(inode, taken);
    else if (!fil_inode_release_linked(inode, taken))
        return;
    fil_inode_destroy(inode);
}

void FIL_inode_drop_links(FIL_inode_type *inode)
{
    if (inode->count == 1)
        inode->nlink = 0;
}

/* The inode lock is a semaphore of its own; before scheduling runs
 * nothing is taken. */
int32_t FIL_inode_lock(FIL_inode_type *inode)
{
    if (!TSK_sch_running)
        return ERR_NO_ERR;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_sem_reserve(&inode->lock, FIL_INODE_LOCK_MS);
    TSK_exit_pvg_mode(mode);
    if (status == TSK_STS_OK)
        return ERR_NO_ERR;
    UTL_ASSERT_FALSE();
    return ERR_LOCK_FAILED;
}

void FIL_inode_unlock(FIL_inode_type *inode)
{
    if (!TSK_sch_running)
        return;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_sem_release(&inode->lock);
    TSK_exit_pvg_mode(mode);
    if (status != TSK_STS_OK)
        UTL_ASSERT_FALSE();
}

void FIL_inode_mark_dirty(FIL_inode_type *inode)
{
    FIL_super_block_type *sb = inode->sb;
    if (!sb)
        return;
    if (sb->s_ops && sb->s_ops->dirty_inode)
        sb->s_ops->dirty_inode(inode);
    if (inode->state & FIL_I_DIRTY)
        return;
    int taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    if (!(inode->state & FIL_I_DIRTY)) {
        inode->state |= FIL_I_DIRTY;
        if (!(inode->state & (FIL_I_LOCK | FIL_I_FREEING))) {
            if (inode->count == 0)
                UTL_ASSERT_FALSE();
            MEM_list_del(&inode->list);
            MEM_list_add_head(&inode->list, &sb->dirty);
        } else {
            UTL_DBG(UTL_DBG_ALWAYS, "dont need to add inode %i state 0x%x to dirty list\n", (int)inode->ino,
                    (unsigned)inode->state);
        }
    }
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);
}

/* Writes one inode: its dirty pages, then the inode itself. Called and
 * returns with 42 held (taken says whether it really is). An inode whose
 * write fails stays dirty: what it holds reaches the disk at a later
 * write-back or not at all. */
static int32_t fil_inode_sync_one(FIL_inode_type *inode, int32_t sync, int *taken)
{
    FIL_super_block_type *sb = inode->sb;
    MEM_list_del(&inode->list);
    MEM_list_add_head(&inode->list, &sb->locked);
    if (inode->state & FIL_I_LOCK) {
        UTL_ASSERT_FALSE();
        return ERR_NO_ERR;
    }
    inode->state |= FIL_I_LOCK;
    inode->state &= (uint8_t)~FIL_I_DIRTY;
    FIL_UNLOCK(FIL_INODE_SMPHR, *taken);

    int32_t first = FIL_filemap_sync(inode->mapping);
    if (first != ERR_NO_ERR)
        fil_inode_count_err();
    int written = 1;
    if (sb->s_ops && sb->s_ops->write_inode) {
        int32_t status = sb->s_ops->write_inode(inode, sync);
        if (status != ERR_NO_ERR) {
            fil_inode_count_err();
            UTL_DBG(UTL_DBG_ERR, "__sync_one error %i\n", (int)status);
            if (first == ERR_NO_ERR)
                first = status;
            written = 0;
        }
    }

    *taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    inode->state &= (uint8_t)~FIL_I_LOCK;
    if (!written)
        inode->state |= FIL_I_DIRTY;
    if (!(inode->state & FIL_I_FREEING)) {
        MEM_list_del(&inode->list);
        if (inode->state & FIL_I_DIRTY)
            MEM_list_add_head(&inode->list, &sb->dirty);
    }
    return first;
}

int32_t FIL_inode_write_now(FIL_inode_type *inode, int32_t sync)
{
    if (!inode->sb) {
        UTL_DBG(UTL_DBG_ERR, "write_inode_now: no super block\n");
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    int32_t first = ERR_NO_ERR;
    int taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    while (inode->state & FIL_I_DIRTY) {
        uint32_t waited = 0;
        while ((inode->state & FIL_I_LOCK) && waited < FIL_INODE_WAIT_LIMIT) {
            FIL_UNLOCK(FIL_INODE_SMPHR, taken);
            TSK_pvg_suspend(FIL_INODE_WAIT_TICKS);
            waited += FIL_INODE_WAIT_TICKS;
            if (waited == 2 || waited == 120000 || waited == 600000)
                UTL_DBG(UTL_DBG_ERR, "fil_inode: waited %i for sync\n", (int)waited);
            taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
        }
        if (inode->state & FIL_I_LOCK) {
            UTL_ASSERT_FALSE();
            first = ERR_LOCK_FAILED;
            break;
        }
        first = fil_inode_sync_one(inode, sync, &taken);
        if (first != ERR_NO_ERR)
            break; /* one try: it stays dirty */
    }
    FIL_UNLOCK(FIL_INODE_SMPHR, taken);
    return first;
}

/* Whether an inode of the locked list waits aside for the next sync (one
 * being written has the lock bit). */
static int fil_inode_aside(const FIL_inode_type *inode)
{
    return (inode->state & FIL_I_DIRTY) && !(inode->state & (FIL_I_LOCK | FIL_I_FREEING));
}

int32_t FIL_inode_sync_list(MEM_list_type *list, int *taken)
{
    int32_t first = ERR_NO_ERR;
    /* An inode dirtied again while it is written returns to the list; the
     * rounds are bounded so that a busy writer cannot hold the sync. One
     * whose write failed waits aside for the next sync: on its super
     * block's locked list, where a lookup still finds it if it is kept. */
    FIL_super_block_type *sb = NULL;
    for (uint32_t round = 0; !MEM_list_empty(list) && round < FIL_INODE_SYNC_ROUNDS; round++) {
        FIL_inode_type *inode = MEM_CONTAINER(list->prev, FIL_inode_type, list);
        int32_t status = fil_inode_sync_one(inode, 0, taken);
        if (first == ERR_NO_ERR)
            first = status;
        if (status != ERR_NO_ERR && fil_inode_aside(inode)) {
            sb = inode->sb;
            MEM_list_del(&inode->list);
            MEM_list_add_tail(&inode->list, &sb->locked);
        } else if ((inode->state & FIL_I_KEPT) && !(inode->state & FIL_I_DIRTY)) {
            /* Written at last: the kept inode goes as its release would
             * have let it go. */
            inode->state &= (uint8_t)~FIL_I_KEPT;
            fil_inode_kept--;
            fil_inode_release_clean(inode, *taken);
            fil_inode_destroy(inode);
            *taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
        }
    }
    if (!sb)
        return first;
    MEM_list_type *next;
    uint32_t steps = 0;
    for (MEM_list_type *e = sb->locked.next; e != &sb->locked && steps <= FIL_MAX_INODES; e = next, steps++) {
        next = e->next;
        if (fil_inode_aside(MEM_CONTAINER(e, FIL_inode_type, list))) {
            MEM_list_del(e);
            MEM_list_add_tail(e, list);
        }
    }
    return first;
}

int FIL_inode_is_sync(const FIL_inode_type *inode)
{
    return inode->sb && (inode->sb->flags & FIL_MS_SYNC);
}

int32_t FIL_inode_fsync(FIL_inode_type *inode)
{
    int32_t first = HWM_buffers_sync_list(&inode->dirty_buffers);
    int32_t status = HWM_buffers_sync_list(&inode->dirty_data_buffers);
    if (first == ERR_NO_ERR)
        first = status;
    if (inode->state & FIL_I_DIRTY) {
        uint32_t errs = fil_inode_errs;
        FIL_inode_write_now(inode, 1);
        if (first == ERR_NO_ERR && fil_inode_errs != errs)
            first = ERR_IO;
    }
    if (FIL_IS_BLK(inode->mode))
        status = HWM_buffers_sync_dev(inode->dev);
    else if (inode->sb && inode->sb->bdev)
        status = HWM_buffers_sync_dev(inode->sb->bdev->dev);
    else
        status = ERR_NO_ERR;
    return first != ERR_NO_ERR ? first : status;
}

int32_t FIL_inode_fsync_file(FIL_file_type *file, FIL_inode_type *inode)
{
    int32_t first = FIL_inode_fsync(inode);
    /* A write-back of the volume dropped since the file was last told:
     * the volume has not got all it was given. */
    int32_t status = inode->sb ? FIL_super_take_error_since(inode->sb, &file->wb_seen) : ERR_NO_ERR;
    return first != ERR_NO_ERR ? first : status;
}

int32_t FIL_inode_setattr(FIL_inode_type *inode, const FIL_iattr_type *attr)
{
    if (attr->valid & FIL_ATTR_SIZE) {
        int32_t status = MEM_page_cache_set_size(inode, attr->size);
        if (status != ERR_NO_ERR)
            return status;
    }
    if (attr->valid & FIL_ATTR_UID)
        inode->uid = attr->uid;
    if (attr->valid & FIL_ATTR_GID)
        inode->gid = attr->gid;
    if (attr->valid & FIL_ATTR_ATIME)
        inode->atime = attr->atime;
    if (attr->valid & FIL_ATTR_MTIME)
        inode->mtime = attr->mtime;
    if (attr->valid & FIL_ATTR_CTIME)
        inode->ctime = attr->ctime;
    if (attr->valid & FIL_ATTR_MODE)
        inode->mode = attr->mode;
    FIL_inode_mark_dirty(inode);
    return ERR_NO_ERR;
}

int32_t FIL_inode_change_attr(FIL_dentry_type *dentry, FIL_iattr_type *attr)
{
    FIL_inode_type *inode = dentry->inode;
    if (!inode) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return ERR_INVAL;
    }
    uint32_t now = 0;
    int valid = FIL_time_valid(&now);
    attr->ctime = valid ? now : inode->ctime;
    if (!(attr->valid & FIL_ATTR_ATIME_SET))
        attr->atime = valid ? now : inode->atime;
    if (!(attr->valid & FIL_ATTR_MTIME_SET))
        attr->mtime = valid ? now : inode->mtime;
    if (inode->i_ops && inode->i_ops->setattr)
        return inode->i_ops->setattr(dentry, attr);
    return FIL_inode_setattr(inode, attr);
}

int32_t FIL_inode_truncate(FIL_file_type *file, FIL_inode_type *inode, uint32_t length)
{
    int32_t status = FIL_inode_lock(inode);
    if (status != ERR_NO_ERR)
        return status;
    FIL_iattr_type attr;
    memset(&attr, 0, sizeof attr);
    attr.size = length;
    attr.valid = FIL_ATTR_SIZE;
    status = FIL_inode_setattr(inode, &attr);
    if (status == ERR_NO_ERR && ((file && (file->flags & FIL_OPEN_SYNC)) || FIL_inode_is_sync(inode)))
        status = file ? FIL_inode_fsync_file(file, inode) : FIL_inode_fsync(inode);
    FIL_inode_unlock(inode);
    return status;
}
