/* File system types and super blocks. Types form a singly linked list in
 * registration order and are never removed; super blocks come from a
 * table of 4 and stay in use once a get operation succeeds. Semaphore 44
 * guards the table, its list and the types' lists (42 before 44 when both
 * are needed). */
#include "FIL_super.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_dcache.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "FIL_rw.h"
#include "HWM_blk_dev.h"
#include "HWM_devices.h"
#include "MEM_api.h"
#include "MEM_list.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Hands out super blocks to mounts, reads device blocks for them and keeps write-back errors until
   they are asked for. FIL_super_setup must run first, since it builds the lists. Both get
   operations allocate a super block, set its basic fields and call the file system's fill
   operation; if that fails, the super block is killed and its hold on the type given back. They
   report failure as an error pointer, not as NULL. Type counts and error marks change with
   interrupts disabled, since some of their users hold no semaphore. */
#define FIL_SB_MIN_BLOCK 512u
#define FIL_SB_MAX_BLOCK 4096u

static FIL_fs_type *fil_types;
static FIL_super_block_type fil_sbs[FIL_MAX_SUPER_BLOCKS];
/* A super block is linked through its one list member into either this list or fil_sb_list, so it
   must leave one before it joins the other. */
static MEM_list_type fil_sb_free_list;
static MEM_list_type fil_sb_list;
static uint32_t fil_sb_used;
static uint32_t fil_sb_free;

static void fil_sb_mark_free(FIL_super_block_type *sb)
{
    /* This wipes the links too, so the super block must already be off its lists. They are made
       valid again afterwards, while every other field stays all ones as long as the entry is free. */
    memset(sb, 0xFF, sizeof *sb);
    MEM_list_init(&sb->list);
    MEM_list_init(&sb->type_link);
}

void FIL_super_setup(void)
{
    /* Types of an earlier set-up are unlinked, so that they can register
     * again. */
    while (fil_types) {
        FIL_fs_type *next = fil_types->next;
        /* FIL_super_register refuses a type whose next pointer is set, so it has to be cleared
           here. */
        fil_types->next = NULL;
        fil_types = next;
    }
    MEM_list_init(&fil_sb_free_list);
    MEM_list_init(&fil_sb_list);
    for (uint32_t i = 0; i < FIL_MAX_SUPER_BLOCKS; i++) {
        fil_sb_mark_free(&fil_sbs[i]);
        MEM_list_add_tail(&fil_sbs[i].list, &fil_sb_free_list);
    }
    fil_sb_used = 0;
    fil_sb_free = FIL_MAX_SUPER_BLOCKS;
}

/* Types. */

static FIL_fs_type *fil_super_find_type(const char *name)
{
    for (FIL_fs_type *t = fil_types; t; t = t->next) {
        if (strcmp(t->name, name) == 0)
            return t;
    }
    return NULL;
}

int32_t FIL_super_register(FIL_fs_type *type)
{
    if (!type || !type->name)
        return ERR_INVAL;
    int32_t status = ERR_NO_ERR;
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    /* Walks the pointers rather than the types. It ends at the type itself if that is registered,
       or else at the empty pointer at the tail, where the new type is stored. */
    FIL_fs_type **link = &fil_types;
    while (*link && *link != type)
        link = &(*link)->next;
    /* Both halves are needed: the last type of a list has no next pointer and is found only by the
       walk. */
    if (*link || type->next)
        status = ERR_BUSY;
    else if (fil_super_find_type(type->name))
        status = ERR_EXIST;
    else {
        MEM_list_init(&type->supers);
        type->count = 0;
        *link = type;
    }
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    return status;
}

FIL_fs_type *FIL_super_get_type(const char *name)
{
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    FIL_fs_type *type = fil_super_find_type(name);
    if (type) {
        /* Semaphore 44 alone would not protect the count, because FIL_super_put_type changes it
           without taking the semaphore. */
        uint32_t s = CPU_dsbl_int();
        type->count++;
        CPU_rstr_int(s);
    }
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    if (!type)
        UTL_ASSERT_FALSE();
    return type;
}

void FIL_super_put_type(FIL_fs_type *type)
{
    if (!type)
        return;
    uint32_t s = CPU_dsbl_int();
    /* The count never drops below 0: a put too many is reported and otherwise ignored. */
    if (type->count < 1)
        UTL_ASSERT_FALSE();
    else
        type->count--;
    CPU_rstr_int(s);
}

/* Super blocks. */

/* With 44 held. The new super block is linked to its type, which it holds
 * a reference on until it is killed. */
static FIL_super_block_type *fil_super_alloc(FIL_fs_type *type)
{
    if (fil_sb_used >= FIL_MAX_SUPER_BLOCKS || MEM_list_empty(&fil_sb_free_list)) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    MEM_list_type *e = fil_sb_free_list.next;
    MEM_list_del(e);
    fil_sb_used++;
    fil_sb_free--;
    FIL_super_block_type *sb = MEM_CONTAINER(e, FIL_super_block_type, list);
    /* Replaces the free pattern with zeros, so optional fields such as dev and bdev start as NULL.
       The list heads can only be set up after this. */
    memset(sb, 0, sizeof *sb);
    MEM_list_init(&sb->list);
    MEM_list_init(&sb->dirty);
    MEM_list_init(&sb->locked);
    MEM_list_init(&sb->files);
    MEM_list_init(&sb->type_link);
    sb->maxbytes = FIL_MAX_FILE_SIZE;
    sb->count = 1;
    sb->type = type;
    /* From here on, walks of the list can meet this super block although its fill operation has
       not run, so its dirty list must already be valid. */
    MEM_list_add_tail(&sb->list, &fil_sb_list);
    MEM_list_add_tail(&sb->type_link, &type->supers);
    uint32_t s = CPU_dsbl_int();
    type->count++;
    CPU_rstr_int(s);
    return sb;
}

static void fil_super_kill(FIL_super_block_type *sb)
{
    /* Read now, because marking the super block free overwrites this field, and the type's
       reference is given back only at the end. */
    FIL_fs_type *type = sb->type;
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    MEM_list_del(&sb->list);
    MEM_list_del(&sb->type_link);
    if (sb->count != 1)
        UTL_ASSERT_FALSE();
    fil_sb_mark_free(sb);
    MEM_list_add_tail(&sb->list, &fil_sb_free_list);
    fil_sb_used--;
    fil_sb_free++;
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    FIL_super_put_type(type);
}

static FIL_super_block_type *fil_super_same_device(const FIL_fs_type *type, uint16_t dev)
{
    for (MEM_list_type *e = type->supers.next; e != &type->supers; e = e->next) {
        FIL_super_block_type *sb = MEM_CONTAINER(e, FIL_super_block_type, type_link);
        /* Super blocks without a device have no number to compare. Numbers are compared rather
           than inodes, so two nodes for one device match. */
        if (sb->dev && *sb->dev == dev)
            return sb;
    }
    return NULL;
}

static void fil_super_copy_name(FIL_super_block_type *sb, const char *name)
{
    /* A longer name is cut, and dev_name needs room for FIL_DEV_NAME_LEN characters and the
       closing zero. */
    size_t n = strnlen(name, FIL_DEV_NAME_LEN);
    memcpy(sb->dev_name, name, n);
    sb->dev_name[n] = '\0';
}

/* The device node's inode, opened: a block device with an open
 * operation. */
static int32_t fil_super_open_bdev(FIL_inode_type *inode)
{
    if (!inode || !FIL_IS_BLK(inode->mode)) {
        UTL_ASSERT_FALSE();
        return ERR_NOTBLK;
    }
    if (!inode->f_ops || !inode->f_ops->open) {
        UTL_ASSERT_FALSE();
        return ERR_NOTBLK;
    }
    /* The device is opened without a file, so the driver's open operation must accept NULL for it. */
    int32_t status = inode->f_ops->open(inode, NULL);
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    return status;
}

static FIL_super_block_type *fil_super_fill_bdev(FIL_fs_type *type, uint32_t flags, FIL_inode_type *bdev,
                                                 void *data, FIL_fill_super_type fill)
{
    /* Search and allocation share one hold of the semaphore, or two mounts of the same device
       could both find nothing and each make a super block. */
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    FIL_super_block_type *sb = fil_super_same_device(type, bdev->dev);
    if (sb) {
        /* The type already has this device mounted. The existing super block is returned as it
           stands, without another fill and with the new flags ignored. */
        FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
        UTL_ASSERT_FALSE();
        return sb;
    }
    sb = fil_super_alloc(type);
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    if (!sb)
        return (FIL_super_block_type *)SYS_ERR_PTR(ERR_NOMEM);
    sb->flags = flags;
    sb->bdev = bdev;
    /* Points into the device's inode instead of holding a copy, so that inode must live as long as
       the super block. */
    sb->dev = &bdev->dev;
    /* Starting values taken from the device, in place before the fill operation runs so that it
       can use or replace them. */
    sb->maxbytes = bdev->size;
    sb->blocksize = (uint16_t)bdev->blksize;
    sb->blocksize_bits = bdev->blkbits;
    fil_super_copy_name(sb, HWM_devices_name(bdev->dev));
    int32_t status = fill(sb, data, flags);
    if (status != ERR_NO_ERR) {
        fil_super_kill(sb);
        return (FIL_super_block_type *)SYS_ERR_PTR(status);
    }
    return sb;
}

FIL_super_block_type *FIL_super_get_bdev(FIL_fs_type *type, uint32_t flags, const char *dev_path, void *data,
                                         FIL_fill_super_type fill)
{
    if (!dev_path || !*dev_path)
        return (FIL_super_block_type *)SYS_ERR_PTR(ERR_INVAL);
    FIL_nameidata_type nd;
    int32_t status = FIL_namei_lookup(dev_path, 0, &nd);
    if (status != ERR_NO_ERR)
        return (FIL_super_block_type *)SYS_ERR_PTR(status);
    FIL_inode_type *bdev = nd.dentry->inode;
    FIL_super_block_type *sb;
    status = fil_super_open_bdev(bdev);
    if (status != ERR_NO_ERR)
        sb = (FIL_super_block_type *)SYS_ERR_PTR(status);
    else
        sb = fil_super_fill_bdev(type, flags, bdev, data, fill);
    /* Reached on success and failure alike, so the path found by the lookup is released exactly
       once. */
    FIL_namei_release(&nd);
    return sb;
}

FIL_super_block_type *FIL_super_get_nodev(FIL_fs_type *type, uint32_t flags, void *data,
                                          FIL_fill_super_type fill)
{
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    FIL_super_block_type *sb = fil_super_alloc(type);
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    if (!sb)
        return (FIL_super_block_type *)SYS_ERR_PTR(ERR_NOMEM);
    /* dev and bdev stay NULL, so FIL_super_bread yields nothing for such a super block. */
    sb->flags = flags;
    int32_t status = fill(sb, data, flags);
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        fil_super_kill(sb);
        return (FIL_super_block_type *)SYS_ERR_PTR(status);
    }
    return sb;
}

int32_t FIL_super_set_blocksize(FIL_super_block_type *sb, uint32_t size)
{
    /* The last test is 0 only for powers of two: 1536 & 1535 is 1024, so 1536 is refused although
       it lies within the limits. */
    int bad = size < FIL_SB_MIN_BLOCK || size > FIL_SB_MAX_BLOCK || (size & (size - 1));
    if (!bad && sb->dev) {
        int32_t dev_size = HWM_blk_dev_blksize(*sb->dev);
        /* A negative size is the driver's error. A block smaller than the device's own is refused. */
        bad = dev_size < 0 || size < (uint32_t)dev_size;
    }
    if (bad) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    /* 512 is 2 to the 9th, and each halving adds one bit: 4096 / 512 = 8 takes three halvings,
       which gives 12. */
    uint8_t bits = 9;
    for (uint32_t n = size / FIL_SB_MIN_BLOCK; n > 1; n >>= 1)
        bits++;
    sb->blocksize = (uint16_t)size;
    sb->blocksize_bits = bits;
    /* Success returns the size itself, not ERR_NO_ERR, so callers must test for a negative result. */
    return (int32_t)size;
}

static HWM_buffer_type *fil_super_buffer_of(MEM_page_type *page, uint32_t block)
{
    HWM_buffer_type *buf = page->buffers;
    /* The buffers of a page form a ring. The walk ends when it comes round, and after 8 steps at
       the latest, the number of 512-byte blocks in a page, so a damaged ring cannot hold it
       forever. */
    for (uint32_t n = 0; buf && n < MEM_PAGE_SIZE / FIL_SB_MIN_BLOCK; n++) {
        if (buf->block == block)
            return buf;
        buf = buf->next_in_page;
        if (buf == page->buffers)
            break;
    }
    return NULL;
}

HWM_buffer_type *FIL_super_bread(FIL_super_block_type *sb, uint32_t block)
{
    HWM_buffer_type *buf = NULL;
    MEM_page_type *page = NULL;
    /* The bounds on blocksize_bits keep the shift below valid. With 1024-byte blocks (10 bits),
       block 10 is shifted by 2 and lies in page 2, which holds blocks 8 to 11. */
    if (sb->bdev && sb->blocksize_bits >= 9 && sb->blocksize_bits <= MEM_PAGE_SHIFT)
        page = FIL_rw_read_page(sb->bdev, block >> (MEM_PAGE_SHIFT - sb->blocksize_bits));
    if (page) {
        buf = fil_super_buffer_of(page, block);
        /* On success the page reference stays with the buffer, and the caller gives it up through
           FIL_super_brelse. Without a buffer nobody could do that, so it is dropped here. */
        if (!buf)
            MEM_page_put(page);
    }
    if (!buf) {
        UTL_ASSERT_FALSE();
        UTL_DBG(UTL_DBG_ERR, "super: error during bread");
    }
    return buf;
}

void FIL_super_brelse(HWM_buffer_type *buf)
{
    if (!buf) {
        UTL_DBG(UTL_DBG_TRACE, "try to release bh == NULL");
        return;
    }
    if (!buf->page) {
        UTL_ASSERT_FALSE();
        return;
    }
    MEM_page_put(buf->page);
}

/* Only records which device block the buffer stands for; nothing is transferred. */
void FIL_super_map_bh(HWM_buffer_type *buf, FIL_super_block_type *sb, uint32_t block)
{
    buf->state |= HWM_BUF_MAPPED;
    buf->dev = sb->dev;
    buf->block = block;
}

/* For callers that already hold semaphore 44; FIL_super_has_dirty takes it for the others. */
int FIL_super_has_dirty_locked(void)
{
    if (!fil_sb_list.next)
        return 0; /* the file system was never set up */
    for (MEM_list_type *e = fil_sb_list.next; e != &fil_sb_list; e = e->next) {
        const FIL_super_block_type *sb = MEM_CONTAINER(e, FIL_super_block_type, list);
        if (!MEM_list_empty(&sb->dirty))
            return 1;
    }
    return 0;
}

int FIL_super_has_dirty(void)
{
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    int dirty = FIL_super_has_dirty_locked();
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    return dirty;
}

int32_t FIL_super_sync_inodes(int take_errors)
{
    int32_t first = ERR_NO_ERR;
    int inode_taken = FIL_LOCK(FIL_INODE_SMPHR, FIL_SMPHR_MS);
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    for (MEM_list_type *e = fil_sb_list.next; e != &fil_sb_list; e = e->next) {
        FIL_super_block_type *sb = MEM_CONTAINER(e, FIL_super_block_type, list);
        if (MEM_list_empty(&sb->dirty))
            continue;
        /* Semaphore 44 is given up during the write-back, and the walk then goes on from the same
           entry, so this super block must still be in the list. The address of inode_taken is
           passed so that the state of semaphore 42 can be updated for the final release. */
        FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
        int32_t status = FIL_inode_sync_list(&sb->dirty, &inode_taken);
        /* The first error is the one returned, but the remaining super blocks are still written
           back. */
        if (first == ERR_NO_ERR)
            first = status;
        taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    }
    /* After the write-backs: an inode dropped in them is told now. */
    for (MEM_list_type *e = fil_sb_list.next; take_errors && e != &fil_sb_list; e = e->next) {
        /* Kept errors are taken from each super block even when an error is already known. Without
           take_errors they stay for a later caller. */
        int32_t kept = FIL_super_take_error(MEM_CONTAINER(e, FIL_super_block_type, list));
        if (first == ERR_NO_ERR)
            first = kept;
    }
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    FIL_UNLOCK(FIL_INODE_SMPHR, inode_taken);
    return first;
}

void FIL_super_keep_error(FIL_super_block_type *sb, int32_t status)
{
    uint32_t s = CPU_dsbl_int();
    /* A failure reported without a code is kept as ERR_IO, or taking it would look like success. */
    sb->wb_err = status != ERR_NO_ERR ? status : ERR_IO;
    /* Counting each failure lets a repeat of the same error code be told as new. */
    sb->wb_mark++;
    CPU_rstr_int(s);
}

/* Gives a caller its starting point for FIL_super_take_error_since, so that it is not told of
   earlier failures. */
uint32_t FIL_super_error_mark(FIL_super_block_type *sb)
{
    uint32_t s = CPU_dsbl_int();
    uint32_t mark = sb->wb_mark;
    CPU_rstr_int(s);
    return mark;
}

int32_t FIL_super_take_error_since(FIL_super_block_type *sb, uint32_t *seen)
{
    uint32_t s = CPU_dsbl_int();
    /* With seen at 3 and the mark at 5, two failures came in between; the later one is returned
       and seen becomes 5, so the next call returns ERR_NO_ERR. Test and update share one stretch
       with interrupts disabled, or a failure arriving between them would be lost. */
    int32_t status = *seen != sb->wb_mark ? sb->wb_err : ERR_NO_ERR;
    *seen = sb->wb_mark;
    CPU_rstr_int(s);
    return status;
}

int32_t FIL_super_take_error(FIL_super_block_type *sb)
{
    /* Uses the super block's own mark, so an error taken here is still told to callers that keep a
       mark of their own. */
    return FIL_super_take_error_since(sb, &sb->wb_synced);
}
