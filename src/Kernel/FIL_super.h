/* File system types, super blocks and mounts. Nothing is ever unmounted:
 * a super block and an attached mount stay for the rest of the run. */
#ifndef FIL_SUPER_H
#define FIL_SUPER_H

#include <stdint.h>

#include "FIL_types.h"
#include "HWM_buffers.h"

OMB_BEGIN_DECLS

#define FIL_MAX_SUPER_BLOCKS 4u
#define FIL_MAX_MOUNTS 4u
#define FIL_MAX_FILE_SIZE 0x8000000u
#define FIL_TYPE_NAME_MAX 25u

/* The file system's private area of a super block or an inode. */
#define FIL_SB_PRIV(sb, type) ((type *)(void *)(sb)->priv.bytes)
#define FIL_INODE_PRIV(inode, type) ((type *)(void *)(inode)->priv.bytes)

void FIL_super_setup(void);

/* Types: 0, ERR_INVAL (none), ERR_BUSY (already registered), ERR_EXIST
 * (name taken). */
int32_t FIL_super_register(FIL_fs_type *type);
FIL_fs_type *FIL_super_get_type(const char *name);
void FIL_super_put_type(FIL_fs_type *type);

/* The get operations that file systems use: a super block or an error
 * value (SYS_IS_ERR_PTR). */
FIL_super_block_type *FIL_super_get_bdev(FIL_fs_type *type, uint32_t flags, const char *dev_path, void *data,
                                         FIL_fill_super_type fill);
FIL_super_block_type *FIL_super_get_nodev(FIL_fs_type *type, uint32_t flags, void *data,
                                          FIL_fill_super_type fill);

/* The block size (a power of two from 512 to 4096, not below the
 * device's), or ERR_INVAL. */
int32_t FIL_super_set_blocksize(FIL_super_block_type *sb, uint32_t size);
/* The buffer of a block of the device, in its up-to-date page; the page
 * stays referenced until FIL_super_brelse. None on failure. */
HWM_buffer_type *FIL_super_bread(FIL_super_block_type *sb, uint32_t block);
void FIL_super_brelse(HWM_buffer_type *buf);
void FIL_super_map_bh(HWM_buffer_type *buf, FIL_super_block_type *sb, uint32_t block);

int FIL_super_has_dirty(void);
/* The same for a caller that holds the interrupt lock instead. */
int FIL_super_has_dirty_locked(void);
/* Writes the dirty inodes of every super block; the first error. With
 * take_errors, also the write-back errors the volumes keep (each given
 * back once to a sync, FIL_super_take_error). */
int32_t FIL_super_sync_inodes(int take_errors);

/* A write-back dropped with its inode (its data never reaches the disk) is
 * kept on its volume as an error with a mark that counts the drops: the
 * writes and the close before it said nothing of it. Each file open on the
 * volume when it came is told it once, at its next fsync
 * (FIL_inode_fsync_file), and a sync of all volumes once: no one's fsync
 * takes it from another. A file opened later starts at the mark of its
 * open. The last error is told; ERR_IO stands for a write-back that failed
 * without a code. */
void FIL_super_keep_error(FIL_super_block_type *sb, int32_t status);
/* The mark a file opened now starts from. */
uint32_t FIL_super_error_mark(FIL_super_block_type *sb);
/* The volume's error when one came after *seen, which then moves to the
 * volume's mark; else 0. */
int32_t FIL_super_take_error_since(FIL_super_block_type *sb, uint32_t *seen);
/* The same for a sync of the volume. */
int32_t FIL_super_take_error(FIL_super_block_type *sb);

/* Mounts. */
void FIL_mount_setup(void);
/* The root of the name space: "ramfs" over "nodev". */
void FIL_mount_root(void);
FIL_mount_type *FIL_mount_ns_root(void);
int32_t FIL_mount_dev(const char *dev_path, const char *dir_path, const char *type_name, uint32_t flags,
                      void *data);
int32_t FIL_mount_add(FIL_nameidata_type *nd, const char *type_name, uint32_t flags, uint32_t mnt_flags,
                      const char *dev_path, void *data);
/* A mount or an error value. */
FIL_mount_type *FIL_mount_kern(const char *type_name, uint32_t flags, const char *dev_path, void *data);
FIL_mount_type *FIL_mount_get(FIL_mount_type *mnt);
void FIL_mount_put(FIL_mount_type *mnt);
FIL_mount_type *FIL_mount_find(FIL_mount_type *parent, FIL_dentry_type *dentry);

OMB_END_DECLS

#endif
