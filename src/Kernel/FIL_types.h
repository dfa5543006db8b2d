/* Records of the virtual file system that the memory manager works with:
 * open files, dentries, inodes and the operation tables a file system
 * fills in. The file system layers own them; the page cache and the file
 * mappings read the fields named here. */
#ifndef FIL_TYPES_H
#define FIL_TYPES_H

#include <stdint.h>

#include "MEM_types.h"
#include "TSK_types.h"

OMB_BEGIN_DECLS

struct FIL_file_type;
struct FIL_inode_type;
struct FIL_dentry_type;
struct FIL_super_block_type;
struct FIL_mount_type;

/* Inode mode: type bits and permission bits. */
enum {
    FIL_MODE_TYPE_MASK = 0x1F000,
    FIL_MODE_DIR = 0x1000,
    FIL_MODE_REG = 0x2000,
    FIL_MODE_BLK = 0x4000,
    FIL_MODE_CHR = 0x8000,
    FIL_MODE_LNK = 0x10000
};

/* Open flags and access-mode bits of an open file. */
enum {
    FIL_OPEN_WRITE = 0x2,
    FIL_OPEN_READ = 0x4,
    FIL_OPEN_CREATE = 0x8,
    FIL_OPEN_EXCL = 0x10,
    FIL_OPEN_TRUNC = 0x20,
    FIL_OPEN_APPEND = 0x40,
    FIL_OPEN_SYNC = 0x80,
    FIL_OPEN_DIR = 0x100,
    FIL_OPEN_NOFOLLOW = 0x100000
};

typedef struct FIL_file_ops_type {
    int32_t (*llseek)(struct FIL_file_type *file, int32_t offset, int32_t origin);
    int32_t (*read)(struct FIL_file_type *file, void *buf, int32_t count, int32_t *pos);
    int32_t (*write)(struct FIL_file_type *file, const void *buf, int32_t count, int32_t *pos);
    int32_t (*readdir)(struct FIL_file_type *file, void *state, void *fill);
    int32_t (*ioctl)(struct FIL_inode_type *inode, struct FIL_file_type *file, uint32_t request,
                     void *arg, uint32_t len);
    int32_t (*mmap)(struct FIL_file_type *file, MEM_vma_type *vma);
    int32_t (*open)(struct FIL_inode_type *inode, struct FIL_file_type *file);
    void (*unused7)(void);
    void (*unused8)(void);
} FIL_file_ops_type;

typedef struct FIL_inode_ops_type {
    int32_t (*create)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry, uint32_t mode);
    int32_t (*lookup)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry);
    int32_t (*mkdir)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry, uint32_t mode);
    int32_t (*rmdir)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry);
    int32_t (*mknod)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry, uint32_t mode,
                     const uint16_t *dev);
    int32_t (*rename)(struct FIL_inode_type *old_dir, struct FIL_dentry_type *old_dentry,
                      struct FIL_inode_type *new_dir, struct FIL_dentry_type *new_dentry);
    void (*truncate)(struct FIL_inode_type *inode);
    void (*unused7)(void);
    void (*unused8)(void);
    int32_t (*setattr)(struct FIL_dentry_type *dentry, void *attr);
    void (*unused10)(void);
    int32_t (*unlink)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry);
    int32_t (*symlink)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry, const char *target);
    void (*unused13)(void);
    int32_t (*follow_link)(struct FIL_dentry_type *link, void *nd);
    void (*unused15)(void);
} FIL_inode_ops_type;

/* Kept in the page-cache record; the file is none for device and
 * meta-data pages. */
typedef struct FIL_page_ops_type {
    int32_t (*readpage)(struct FIL_file_type *file, MEM_page_type *page);
    int32_t (*writepage)(MEM_page_type *page);
    void (*unused2)(void);
    int32_t (*prepare_write)(struct FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
    int32_t (*commit_write)(struct FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
    void (*unused5)(void);
} FIL_page_ops_type;

typedef struct FIL_inode_type {
    MEM_list_type hash_link;
    MEM_list_type list;            /* free list, or its super block's dirty or locked list */
    MEM_list_type dentries;
    MEM_list_type dirty_buffers;
    MEM_list_type dirty_data_buffers;
    uint32_t ino;
    int32_t count;
    uint16_t dev;
    uint32_t mode;
    uint32_t nlink;
    uint8_t uid;
    uint8_t gid;
    uint32_t size;
    uint32_t atime;
    uint32_t mtime;
    uint32_t ctime;
    uint8_t blkbits;
    uint32_t blksize;
    uint32_t blocks;
    const FIL_inode_ops_type *i_ops;
    const FIL_file_ops_type *f_ops;
    struct FIL_super_block_type *sb;
    MEM_addr_space_type *mapping;  /* points at data */
    MEM_addr_space_type data;
    uint8_t state;
    uint16_t flags;
    int32_t writecount;            /* writers above 0, denials below 0 */
    TSK_smphr_type lock;
} FIL_inode_type;

typedef struct FIL_qstr_type {
    const char *name;
    uint32_t len;
    uint32_t hash;
} FIL_qstr_type;

#define FIL_DNAME_INLINE 40

typedef struct FIL_dentry_type {
    int32_t count;
    uint8_t flags;
    uint8_t mounted;
    FIL_inode_type *inode;            /* none for a negative dentry */
    struct FIL_dentry_type *parent;
    MEM_list_type hash;
    MEM_list_type lru;
    MEM_list_type child;
    MEM_list_type subdirs;
    MEM_list_type alias;
    FIL_qstr_type name;
    uint32_t spare1;
    const void *d_ops;
    struct FIL_super_block_type *sb;
    uint32_t spare2;
    char iname[FIL_DNAME_INLINE + 1];
} FIL_dentry_type;

typedef struct FIL_file_type {
    MEM_list_type list;
    FIL_dentry_type *dentry;
    struct FIL_mount_type *mount;
    const FIL_file_ops_type *ops;
    int32_t count;
    uint32_t flags;
    uint8_t mode;                     /* 2 open for writing, 4 for reading */
    int32_t pos;
    uint32_t spare[5];
} FIL_file_type;

OMB_END_DECLS

#endif
