/* Inodes: the fixed table of 100, reference counting, locking and
 * write-back, attribute changes, the write-back of an inode's pages,
 * device inodes and the control-request gate. */
#ifndef FIL_INODE_H
#define FIL_INODE_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

#define FIL_MAX_INODES 100u
/* Inodes kept, without a user, for a write-back that failed at their last
 * release: at most a quarter of the table. */
#define FIL_INODE_KEPT_MAX (FIL_MAX_INODES / 4u)

void FIL_inode_setup(void);

/* A new inode of the super block with use count 1 and link count 1, or
 * none when all 100 are in use. */
FIL_inode_type *FIL_inode_new(FIL_super_block_type *sb);
/* A new inode with that number, filled by the super block's read-inode
 * operation; inodes are not cached by number. */
FIL_inode_type *FIL_inode_get(FIL_super_block_type *sb, uint32_t ino);
void FIL_inode_put(FIL_inode_type *inode);
/* Gives an inode's buffers, pages and device back and leaves it cleared;
 * the delete operation of a file system ends with it. */
void FIL_inode_wipe(FIL_inode_type *inode);

/* A put operation for file systems whose entries live only in the cache:
 * the last user's release deletes the inode. */
void FIL_inode_drop_links(FIL_inode_type *inode);

/* The inode's own lock: 0, or ERR_LOCK_FAILED after 45000 ms. */
int32_t FIL_inode_lock(FIL_inode_type *inode);
void FIL_inode_unlock(FIL_inode_type *inode);

void FIL_inode_mark_dirty(FIL_inode_type *inode);
/* Writes the inode while it is dirty, one try; 0 or the error of the try. */
int32_t FIL_inode_write_now(FIL_inode_type *inode, int32_t sync);
/* Its buffers, the inode, then its device; the first error. */
int32_t FIL_inode_fsync(FIL_inode_type *inode);
/* The fsync of an open file: FIL_inode_fsync, and then a write-back its
 * volume dropped that the file was not yet told of (FIL_super_keep_error). */
int32_t FIL_inode_fsync_file(FIL_file_type *file, FIL_inode_type *inode);
/* Writes every inode of a super block's dirty list, the oldest first;
 * called with the inode semaphore (taken says whether it really is), which
 * is given back around each write. The first error. */
int32_t FIL_inode_sync_list(MEM_list_type *list, int *taken);
int FIL_inode_is_sync(const FIL_inode_type *inode);

int32_t FIL_inode_change_attr(FIL_dentry_type *dentry, FIL_iattr_type *attr);
int32_t FIL_inode_setattr(FIL_inode_type *inode, const FIL_iattr_type *attr);
int32_t FIL_inode_truncate(FIL_file_type *file, FIL_inode_type *inode, uint32_t length);

/* Inode write errors counted so far. */
uint32_t FIL_inode_nr_errs(void);

/* Counters of the table, for tests and diagnostics. */
typedef struct FIL_inode_stats_type {
    uint32_t max;
    uint32_t free;
    uint32_t used;
    uint32_t kept; /* of those used, kept for a write-back that failed */
} FIL_inode_stats_type;
FIL_inode_stats_type FIL_inode_stats(void);

/* Writes the dirty pages of a page-cache record through its write-page
 * operation; the first error. */
int32_t FIL_filemap_sync(MEM_addr_space_type *rec);

/* Device inodes: the mode and device number stored; a block device gets
 * the block-device file operations. */
int32_t FIL_devices_special_inode(FIL_inode_type *inode, uint32_t mode, const uint16_t *dev);
/* "/dev/" and a node for every registered device. */
void FIL_devices_make_nodes(void);

/* Requests 101 to 103 through the file's ioctl operation. */
int32_t FIL_ioctl_call(FIL_file_type *file, uint32_t request, void *arg, uint32_t len);

OMB_END_DECLS

#endif
