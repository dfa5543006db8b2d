/* The RAM file system "ramfs", the root of the name space: everything it
 * holds lives in the dentry cache, the inode table and the page cache. */
#ifndef FIL_RAMFS_H
#define FIL_RAMFS_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

int32_t FIL_ramfs_register(void);
FIL_super_block_type *FIL_ramfs_get_sb(FIL_fs_type *type, uint32_t flags, const char *dev_name, void *data);
int32_t FIL_ramfs_fill_super(FIL_super_block_type *sb, void *data, uint32_t flags);
FIL_inode_type *FIL_ramfs_get_inode(FIL_super_block_type *sb, uint32_t mode, const uint16_t *dev);
/* 1 when no child of the dentry is hashed and has an inode. */
int FIL_ramfs_empty(FIL_dentry_type *dentry);

/* Its tables, for file systems built on it. */
extern const FIL_inode_ops_type FIL_ramfs_dir_iops;
extern const FIL_file_ops_type FIL_ramfs_dir_fops;
extern const FIL_file_ops_type FIL_ramfs_file_fops;
extern const FIL_page_ops_type FIL_ramfs_page_ops;

OMB_END_DECLS

#endif
