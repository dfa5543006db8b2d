/* The RAM file system. It has no storage of its own: an entry exists as
 * long as its dentry stays cached, which the extra dentry reference taken
 * at its creation ensures; removing the entry gives that reference up. */
#include "FIL_ramfs.h"

#include <string.h>

#include "FIL_dcache.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "FIL_rw.h"
#include "FIL_super.h"
#include "HWM_buffers.h"
#include "MEM_api.h"
#include "MEM_list.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Builds a file system purely from cached objects. Mounting runs from FIL_ramfs_get_sb through
   FIL_super_get_nodev back into FIL_ramfs_fill_super, which makes the root inode and its dentry.
   Creating a file or directory ends in fil_ramfs_mknod, which gets an inode whose operation tables
   follow from the mode's type bits; a symbolic link also stores its target. File data moves
   through the generic read and write code, which calls back into the page operations here to zero
   a page, mark it dirty and grow the size. */
#define FIL_RAMFS_BLOCK 4096u
/* The base-2 logarithm of the block size: 1 << 12 is 4096, so both must change together. */
#define FIL_RAMFS_BLOCK_BITS 12u
#define FIL_RAMFS_ROOT_MODE (FIL_MODE_DIR | 0x755u)
#define FIL_RAMFS_LINK_MODE (FIL_MODE_LNK | 0x777u)

static int32_t fil_ramfs_create(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode);
static int32_t fil_ramfs_lookup(FIL_inode_type *dir, FIL_dentry_type *dentry);
static int32_t fil_ramfs_mkdir(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode);
static int32_t fil_ramfs_remove(FIL_inode_type *dir, FIL_dentry_type *dentry);
static int32_t fil_ramfs_mknod(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode, const uint16_t *dev);
static int32_t fil_ramfs_rename(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                                FIL_dentry_type *new_dentry);
static int32_t fil_ramfs_symlink(FIL_inode_type *dir, FIL_dentry_type *dentry, const char *target);
static int32_t fil_ramfs_readpage(FIL_file_type *file, MEM_page_type *page);
static int32_t fil_ramfs_writepage(MEM_page_type *page);
static int32_t fil_ramfs_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
static int32_t fil_ramfs_commit_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);

const FIL_inode_ops_type FIL_ramfs_dir_iops = {
    .create = fil_ramfs_create,
    .lookup = fil_ramfs_lookup,
    .mkdir = fil_ramfs_mkdir,
    .rmdir = fil_ramfs_remove,
    .mknod = fil_ramfs_mknod,
    .rename = fil_ramfs_rename,
    .unlink = fil_ramfs_remove,
    .symlink = fil_ramfs_symlink,
};

static const FIL_inode_ops_type fil_ramfs_link_iops = {
    .follow_link = FIL_link_follow,
};

const FIL_file_ops_type FIL_ramfs_dir_fops = {
    .readdir = FIL_dcache_readdir,
};

const FIL_file_ops_type FIL_ramfs_file_fops = {
    .llseek = FIL_rw_llseek,
    .read = FIL_rw_read,
    .write = FIL_rw_write,
    .mmap = MEM_filemap_generic_mmap,
};

const FIL_page_ops_type FIL_ramfs_page_ops = {
    .readpage = fil_ramfs_readpage,
    .writepage = fil_ramfs_writepage,
    .prepare_write = fil_ramfs_prepare_write,
    .commit_write = fil_ramfs_commit_write,
};

static const FIL_super_ops_type fil_ramfs_super_ops = {
    .put_inode = FIL_inode_drop_links,
};

static FIL_fs_type fil_ramfs_type = {
    .name = "ramfs",
    .get_sb = FIL_ramfs_get_sb,
};

int32_t FIL_ramfs_register(void)
{
    return FIL_super_register(&fil_ramfs_type);
}

FIL_super_block_type *FIL_ramfs_get_sb(FIL_fs_type *type, uint32_t flags, const char *dev_name, void *data)
{
    (void)dev_name;
    /* No device stands behind the mount, so the name is ignored and no existing super block is
       searched for: a second call makes a second, separate tree. */
    return FIL_super_get_nodev(type, flags, data, FIL_ramfs_fill_super);
}

int32_t FIL_ramfs_fill_super(FIL_super_block_type *sb, void *data, uint32_t flags)
{
    (void)data;
    (void)flags;
    sb->blocksize = FIL_RAMFS_BLOCK;
    sb->blocksize_bits = FIL_RAMFS_BLOCK_BITS;
    sb->s_ops = &fil_ramfs_super_ops;
    FIL_inode_type *root = FIL_ramfs_get_inode(sb, FIL_RAMFS_ROOT_MODE, NULL);
    if (!root)
        return ERR_NOMEM;
    root->dev = 0;
    sb->root = FIL_dcache_alloc_root(root);
    if (!sb->root) {
        /* No dentry took the inode over, so its reference is given up here. The super block is
           left to FIL_super_get_nodev, which kills it on any error. */
        FIL_inode_put(root);
        UTL_DBG(UTL_DBG_ALWAYS, "RAMFS: get root inode failed\n");
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }
    return ERR_NO_ERR;
}

static void fil_ramfs_set_ops(FIL_inode_type *inode, uint32_t mode, const uint16_t *dev)
{
    /* Only the type bits choose. A regular file gets no inode operations here and a link no file
       operations, while dev matters for device nodes alone. */
    switch (mode & FIL_MODE_TYPE_MASK) {
    case FIL_MODE_DIR:
        inode->i_ops = &FIL_ramfs_dir_iops;
        inode->f_ops = &FIL_ramfs_dir_fops;
        break;
    case FIL_MODE_REG:
        inode->f_ops = &FIL_ramfs_file_fops;
        break;
    case FIL_MODE_LNK:
        inode->i_ops = &fil_ramfs_link_iops;
        break;
    case FIL_MODE_BLK:
    case FIL_MODE_CHR:
        FIL_devices_special_inode(inode, mode, dev);
        break;
    default:
        UTL_ASSERT_FALSE();
        break;
    }
}

/* The caller owns the inode it gets and must either bind it to a dentry or give it back with
   FIL_inode_put. NULL means that no inode could be had. */
FIL_inode_type *FIL_ramfs_get_inode(FIL_super_block_type *sb, uint32_t mode, const uint16_t *dev)
{
    FIL_inode_type *inode = FIL_inode_new(sb);
    if (!inode)
        return NULL;
    inode->mode = mode;
    inode->uid = 0;
    inode->gid = 0;
    inode->blksize = FIL_RAMFS_BLOCK;
    inode->blkbits = FIL_RAMFS_BLOCK_BITS;
    inode->blocks = 0;
    /* Set whatever the type is. FIL_rw_read and FIL_rw_write reach this file system only through
       this table. */
    inode->mapping->ops = &FIL_ramfs_page_ops;
    fil_ramfs_set_ops(inode, mode, dev);
    return inode;
}

int FIL_ramfs_empty(FIL_dentry_type *dentry)
{
    int empty = 1;
    /* Held over the whole walk, so that the child list does not change under it. */
    int taken = FIL_LOCK(FIL_DCACHE_SMPHR, FIL_DCACHE_MS);
    for (MEM_list_type *e = dentry->subdirs.next; e != &dentry->subdirs && empty; e = e->next) {
        const FIL_dentry_type *child = MEM_CONTAINER(e, FIL_dentry_type, child);
        /* Names looked up in vain stay cached as dentries without an inode. They are not entries,
           so a directory holding only such children counts as empty. */
        if (child->inode && FIL_dcache_hashed(child))
            empty = 0;
    }
    FIL_UNLOCK(FIL_DCACHE_SMPHR, taken);
    return empty;
}

/* The new inode is bound to the dentry that the lookup made, and the
 * dentry keeps one extra reference for as long as the entry exists. */
static int32_t fil_ramfs_mknod(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode, const uint16_t *dev)
{
    FIL_inode_type *inode = FIL_ramfs_get_inode(dir->sb, mode, dev);
    /* Running out of inodes is reported as ERR_NOSPC here and in fil_ramfs_symlink, but as
       ERR_NOMEM by the mount. */
    if (!inode) {
        UTL_ASSERT_FALSE();
        return ERR_NOSPC;
    }
    FIL_dcache_instantiate(dentry, inode);
    FIL_dcache_get(dentry);
    return ERR_NO_ERR;
}

static int32_t fil_ramfs_create(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    const uint16_t none = 0;
    return fil_ramfs_mknod(dir, dentry, mode | FIL_MODE_REG, &none);
}

static int32_t fil_ramfs_mkdir(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    /* The device number may be NULL because the directory case of fil_ramfs_set_ops does not read
       it. */
    return fil_ramfs_mknod(dir, dentry, mode | FIL_MODE_DIR, NULL);
}

/* A name not in the cache does not exist. */
static int32_t fil_ramfs_lookup(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    (void)dir;
    /* The dentry is hashed without an inode, which records that the name is absent. The lookup
       itself still succeeds: callers learn of the absence from the missing inode, and a later
       create binds its inode to this dentry. */
    FIL_dcache_instantiate(dentry, NULL);
    FIL_dcache_rehash(dentry);
    return ERR_NO_ERR;
}

/* Unlink and rmdir. */
static int32_t fil_ramfs_remove(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    (void)dir;
    /* A file has no children and passes this test, which lets one function serve both operations. */
    if (!FIL_ramfs_empty(dentry))
        return ERR_NOT_EMPTY;
    /* The link count falls before the put, while the dentry is sure to hold its inode. The put
       gives up the reference taken at creation and may be the last one. */
    dentry->inode->nlink--;
    FIL_dcache_put(dentry);
    return ERR_NO_ERR;
}

static int32_t fil_ramfs_rename(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                                FIL_dentry_type *new_dentry)
{
    (void)old_dir;
    (void)old_dentry;
    (void)new_dir;
    /* Only the entry being replaced is dealt with. The old dentry and its inode stay untouched, so
       moving the name within the dentry cache is left to the caller. */
    if (!FIL_ramfs_empty(new_dentry))
        return ERR_NOT_EMPTY;
    /* An existing target loses its link and its creation reference, as in fil_ramfs_remove. A
       target without an inode never got that reference, so a put would be one too many. */
    if (new_dentry->inode) {
        new_dentry->inode->nlink--;
        FIL_dcache_put(new_dentry);
    }
    return ERR_NO_ERR;
}

static int32_t fil_ramfs_symlink(FIL_inode_type *dir, FIL_dentry_type *dentry, const char *target)
{
    FIL_inode_type *inode = FIL_ramfs_get_inode(dir->sb, FIL_RAMFS_LINK_MODE, NULL);
    if (!inode)
        return ERR_NOSPC;
    /* The length includes the closing zero: the target "/tmp" passes 5 bytes. The target is stored
       before the inode is bound, so a failure leaves no half-made link under the name. */
    int32_t status = HWM_buffers_symlink(inode, target, (uint32_t)strlen(target) + 1u);
    if (status < 0) {
        FIL_inode_put(inode);
        return status;
    }
    FIL_dcache_instantiate(dentry, inode);
    FIL_dcache_get(dentry);
    return ERR_NO_ERR;
}

/* Pages. A page never written reads as zeros. */

static int32_t fil_ramfs_readpage(FIL_file_type *file, MEM_page_type *page)
{
    (void)file;
    /* A page already up to date must not be cleared, since its bytes exist nowhere else. */
    if (!(page->flags & MEM_PG_UPTODATE)) {
        memset(page->kaddr, 0, MEM_PAGE_SIZE);
        page->flags |= MEM_PG_UPTODATE;
    }
    return ERR_NO_ERR;
}

static int32_t fil_ramfs_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)from;
    (void)to;
    /* The whole page is made valid, not just the range to be written. Writing 10 bytes at offset
       100 of a new page leaves zeros in bytes 0 to 99 and 110 to 4095. */
    fil_ramfs_readpage(file, page);
    MEM_page_mark_dirty(page);
    return ERR_NO_ERR;
}

static int32_t fil_ramfs_commit_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)file;
    (void)from;
    FIL_inode_type *inode = page->mapping->host;
    /* The end of the write as a file offset: page 2 written up to byte 100 ends at 2 * 4096 + 100
       = 8292. The size only grows here, so a write inside the file leaves it alone. */
    uint32_t end = page->index * MEM_PAGE_SIZE + to;
    if (inode->size < end)
        inode->size = end;
    return ERR_NO_ERR;
}

/* Writes nothing. The page holds the only copy of the data, so it stays
 * marked dirty: the page cache reclaims only clean pages, and a reclaimed
 * page would read back as zeros. */
static int32_t fil_ramfs_writepage(MEM_page_type *page)
{
    page->flags |= MEM_PG_DIRTY;
    /* No transfer is started whose completion could clear the busy mark, so it is cleared at once. */
    page->flags &= (uint16_t)~MEM_PG_BUSY;
    return ERR_NO_ERR;
}
