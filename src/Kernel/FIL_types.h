/* Records of the virtual file system: open files, dentries, inodes, super
 * blocks, mounts, file system types, and the operation tables that a file
 * system fills in. Every table is a fixed array of slots; an empty slot
 * means the operation is not supported, and callers test the slot first. */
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
struct FIL_fs_type;
struct FIL_nameidata_type;
struct FIL_iattr_type;

/* Inode mode: type bits and permission bits. */
enum {
    FIL_MODE_TYPE_MASK = 0x1F000,
    FIL_MODE_DIR = 0x1000,
    FIL_MODE_REG = 0x2000,
    FIL_MODE_BLK = 0x4000,
    FIL_MODE_CHR = 0x8000,
    FIL_MODE_LNK = 0x10000,
    FIL_MODE_PERM_MASK = 0x777
};

#define FIL_IS_DIR(mode) (((mode) & FIL_MODE_TYPE_MASK) == FIL_MODE_DIR)
#define FIL_IS_REG(mode) (((mode) & FIL_MODE_TYPE_MASK) == FIL_MODE_REG)
#define FIL_IS_BLK(mode) (((mode) & FIL_MODE_TYPE_MASK) == FIL_MODE_BLK)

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

/* Inode state bits and flag bits. */
enum {
    FIL_I_CLEAR = 0x1,
    FIL_I_DIRTY = 0x2,
    FIL_I_FREEING = 0x4,
    FIL_I_LOCK = 0x8,
    FIL_I_KEPT = 0x10,   /* no user left, kept for a write-back that failed */
    FIL_I_REMOVED = 0x1  /* flags: a deleted directory or a rename's victim */
};

/* Super block mount flag: every write and truncate goes out at once. */
#define FIL_MS_SYNC 0x10u

/* The fill routine of directory reading: one entry offered (name, length,
 * position, size, modification time, mode); negative refuses it and ends
 * the reading. */
typedef int32_t (*FIL_filldir_type)(void *state, const char *name, uint32_t len, uint32_t pos, uint32_t size,
                                    const uint32_t *mtime, uint32_t mode);

typedef struct FIL_file_ops_type {
    int32_t (*llseek)(struct FIL_file_type *file, int32_t offset, int32_t origin);
    int32_t (*read)(struct FIL_file_type *file, void *buf, int32_t count, int32_t *pos);
    int32_t (*write)(struct FIL_file_type *file, const void *buf, int32_t count, int32_t *pos);
    int32_t (*readdir)(struct FIL_file_type *file, void *state, FIL_filldir_type fill);
    int32_t (*ioctl)(struct FIL_inode_type *inode, struct FIL_file_type *file, uint32_t request,
                     void *arg, uint32_t len);
    int32_t (*mmap)(struct FIL_file_type *file, MEM_vma_type *vma);
    int32_t (*open)(struct FIL_inode_type *inode, struct FIL_file_type *file);
    void (*unused7)(void);
    void (*unused8)(void);
} FIL_file_ops_type;

typedef struct FIL_inode_ops_type {
    int32_t (*create)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry, uint32_t mode);
    /* Binds the dentry to the inode found (or none) and hashes it. */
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
    int32_t (*setattr)(struct FIL_dentry_type *dentry, struct FIL_iattr_type *attr);
    void (*unused10)(void);
    int32_t (*unlink)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry);
    int32_t (*symlink)(struct FIL_inode_type *dir, struct FIL_dentry_type *dentry, const char *target);
    void (*unused13)(void);
    int32_t (*follow_link)(struct FIL_dentry_type *link, struct FIL_nameidata_type *nd);
    void (*unused15)(void);
} FIL_inode_ops_type;

/* Kept in the page-cache record; the file is none for device and
 * meta-data pages. */
typedef struct FIL_page_ops_type {
    int32_t (*readpage)(struct FIL_file_type *file, MEM_page_type *page);
    int32_t (*writepage)(MEM_page_type *page);
    void (*unused2)(void);
    int32_t (*prepare_write)(struct FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
    /* 0 for the whole range, or the positive number of bytes done. */
    int32_t (*commit_write)(struct FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
    void (*unused5)(void);
} FIL_page_ops_type;

typedef struct FIL_super_ops_type {
    /* Called on every release of an inode, before its count drops. */
    void (*put_inode)(struct FIL_inode_type *inode);
    int32_t (*write_inode)(struct FIL_inode_type *inode, int32_t sync);
    /* Last reference gone with no link left; must leave the inode cleared. */
    void (*delete_inode)(struct FIL_inode_type *inode);
    void (*unused3)(void);
    void (*read_inode)(struct FIL_inode_type *inode);
    void (*dirty_inode)(struct FIL_inode_type *inode);
    void (*unused6)(void);
    void (*unused7)(void);
    void (*unused8)(void);
    void (*unused9)(void);
    void (*unused10)(void);
    void (*unused11)(void);
} FIL_super_ops_type;

/* Room a file system keeps per inode and per super block for its own
 * state (the FAT driver's cluster fields and volume record). */
#define FIL_INODE_PRIV_SIZE 64
#define FIL_SB_PRIV_SIZE 256

typedef struct FIL_inode_type {
    MEM_list_type hash_link;       /* only ever unlinked */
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
    union {
        uint64_t align;
        uint8_t bytes[FIL_INODE_PRIV_SIZE];
    } priv;
} FIL_inode_type;

typedef struct FIL_qstr_type {
    const char *name;
    uint32_t len;
    uint32_t hash;
} FIL_qstr_type;

#define FIL_DNAME_INLINE 40

typedef struct FIL_dentry_ops_type {
    /* May replace the name's hash; negative is a failed check. */
    int32_t (*hash)(struct FIL_dentry_type *dir, FIL_qstr_type *name);
    /* 0 when the cached name and the wanted name are equal. */
    int32_t (*compare)(struct FIL_dentry_type *dir, const FIL_qstr_type *cached, const FIL_qstr_type *wanted);
} FIL_dentry_ops_type;

/* Dentry flag: found by a cache hit since the last prune. */
#define FIL_D_REFERENCED 0x1u

typedef struct FIL_dentry_type {
    int32_t count;
    uint8_t flags;
    uint8_t mounted;                  /* file systems mounted on it */
    FIL_inode_type *inode;            /* none for a negative dentry */
    struct FIL_dentry_type *parent;   /* a root is its own parent */
    MEM_list_type hash;
    MEM_list_type lru;                /* unused list, or the free list */
    MEM_list_type child;              /* in the parent's children */
    MEM_list_type subdirs;            /* its children, newest first */
    MEM_list_type alias;              /* in the inode's dentries */
    FIL_qstr_type name;               /* points at iname */
    uint32_t spare1;
    const FIL_dentry_ops_type *d_ops;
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
    uint32_t flags;                   /* open flags less create, exclusive and truncate */
    uint8_t mode;                     /* 2 open for writing, 4 for reading */
    int32_t pos;
    uint32_t wb_seen;                 /* the volume's write-back error mark this file was told up to */
    uint32_t spare[4];
} FIL_file_type;

/* A file system's get operation: a super block, or an error value
 * (SYS_IS_ERR_PTR). */
typedef struct FIL_super_block_type *(*FIL_get_sb_type)(struct FIL_fs_type *type, uint32_t flags,
                                                        const char *dev_name, void *data);
/* The fill routine of the get operations: block size, operations and root
 * dentry; 0 or an error. */
typedef int32_t (*FIL_fill_super_type)(struct FIL_super_block_type *sb, void *data, uint32_t flags);

typedef struct FIL_fs_type {
    const char *name;
    uint32_t flags;
    FIL_get_sb_type get_sb;
    struct FIL_fs_type *next;
    MEM_list_type supers;
    int32_t count;
} FIL_fs_type;

#define FIL_DEV_NAME_LEN 32

typedef struct FIL_super_block_type {
    MEM_list_type list;               /* free list or the list of super blocks */
    const uint16_t *dev;              /* the block-device inode's device number */
    FIL_inode_type *bdev;             /* none without a device */
    uint16_t blocksize;
    uint8_t blocksize_bits;
    uint32_t maxbytes;
    FIL_fs_type *type;
    const FIL_super_ops_type *s_ops;
    uint32_t flags;
    FIL_dentry_type *root;
    int32_t count;
    MEM_list_type dirty;              /* dirty inodes, newest first */
    MEM_list_type locked;             /* inodes being written */
    MEM_list_type files;              /* open files */
    MEM_list_type type_link;
    int32_t wb_err;                   /* the last write-back dropped with its inode */
    uint32_t wb_mark;                 /* write-backs dropped so far (FIL_super_keep_error) */
    uint32_t wb_synced;               /* the mark a sync of the volume was told up to */
    union {
        uint64_t align;
        uint8_t bytes[FIL_SB_PRIV_SIZE];
    } priv;
    char dev_name[FIL_DEV_NAME_LEN + 1];
} FIL_super_block_type;

typedef struct FIL_mount_type {
    MEM_list_type hash;               /* in the global mount list */
    struct FIL_mount_type *parent;    /* a root mount is its own parent */
    FIL_dentry_type *mountpoint;
    FIL_dentry_type *root;
    FIL_super_block_type *sb;
    MEM_list_type mounts;             /* child mounts */
    MEM_list_type child;              /* in the parent's child mounts */
    int32_t count;
    uint16_t flags;
    uint32_t spare;
    MEM_list_type list;               /* free list or the name space's list */
} FIL_mount_type;

/* Lookup flags and the types of a last component. */
enum {
    FIL_LOOKUP_FOLLOW = 0x1,
    FIL_LOOKUP_DIRECTORY = 0x2,
    FIL_LOOKUP_PARENT = 0x8
};
enum {
    FIL_LAST_NORM = 0,
    FIL_LAST_ROOT = 1,
    FIL_LAST_DOT = 2,
    FIL_LAST_DOTDOT = 3
};

typedef struct FIL_nameidata_type {
    FIL_dentry_type *dentry;
    FIL_mount_type *mnt;
    FIL_qstr_type last;
    uint32_t flags;
    uint8_t last_type;
} FIL_nameidata_type;

/* Attribute change. */
enum {
    FIL_ATTR_MODE = 0x1,
    FIL_ATTR_UID = 0x2,
    FIL_ATTR_GID = 0x4,
    FIL_ATTR_SIZE = 0x8,
    FIL_ATTR_ATIME = 0x10,
    FIL_ATTR_MTIME = 0x20,
    FIL_ATTR_CTIME = 0x40,
    FIL_ATTR_ATIME_SET = 0x80,
    FIL_ATTR_MTIME_SET = 0x100
};

typedef struct FIL_iattr_type {
    uint32_t atime;
    uint32_t mtime;
    uint32_t ctime;
    uint32_t mode;
    uint32_t size;
    uint16_t valid;
    uint8_t uid;
    uint8_t gid;
} FIL_iattr_type;

/* The 52-byte status record that callers receive; the gaps are not
 * written. */
typedef struct FIL_stat_type {
    uint16_t dev;
    uint16_t unused2;
    uint32_t mode;
    uint8_t uid;
    uint8_t gid;
    uint16_t unused10;
    uint32_t size;
    uint32_t atime;
    uint32_t mtime;
    uint32_t ctime;
    uint32_t blksize;
    uint32_t blocks;
    uint32_t unused36;
    char fstype[10];
    uint16_t unused50;
} FIL_stat_type;

#ifdef __cplusplus
static_assert(sizeof(FIL_stat_type) == 52, "the status record has 52 bytes");
#else
_Static_assert(sizeof(FIL_stat_type) == 52, "the status record has 52 bytes");
_Static_assert(offsetof(FIL_stat_type, fstype) == 40, "the type name lies at 40");
#endif

/* Directory entry records written by directory reading: position (u32),
 * record length (u16), two bytes not written, size, modification time and
 * mode (u32 each), then the name with its terminator; each record starts
 * on a 4-byte boundary. */
enum {
    FIL_DIRENT_POS = 0,
    FIL_DIRENT_RECLEN = 4,
    FIL_DIRENT_SIZE = 8,
    FIL_DIRENT_MTIME = 12,
    FIL_DIRENT_MODE = 16,
    FIL_DIRENT_NAME = 20
};
#define FIL_DIRENT_RECLEN_OF(name_len) ((uint32_t)((name_len) + 24u) & ~3u)

OMB_END_DECLS

#endif
