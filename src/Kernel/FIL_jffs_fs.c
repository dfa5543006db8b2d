/* The flash file system's face towards the virtual file system: the type
 * "jffs", its mount and format, and the inode, directory, file and page
 * operations over the in-memory nodes.
 *
 * File data reaches the flash in the commit of each page write; the size
 * and times reach it in the inode node when the inode is written back
 * (a sync, or the inode's release). A power cut therefore leaves every
 * file as of its last written inode, with each sector written since either
 * old or new: the mount drops sectors past the recorded size.
 *
 * The volume's lock "jffs sb" is held around the node work only: the
 * inode and dentry layers are called with it given back (reading an inode
 * takes it again). */
#include <string.h>

#include "FIL_dcache.h"
#include "FIL_files.h"
#include "FIL_inode.h"
#include "FIL_jffs.h"
#include "FIL_prv.h"
#include "FIL_rw.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "HWM_devices.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Ties the virtual file system's inodes to the flash volume's in-memory nodes. jffs_read_inode
   looks a node up by inode number and keeps its pointer in the inode's private bytes; later
   operations fetch it back from there and refuse to work without it. Namespace operations change a
   node's parent and write its directory node, with a parent of 0 standing for a deleted entry.
   File data moves through the page operations: a page is prepared first, then committed to the
   node's sectors. Two sizes run side by side, the node's for data written and the inode's for what
   the next inode write records. */
#define JFFS_ROOT_MODE (FIL_MODE_DIR | 0x777u)
#define JFFS_MANAGER_TASK 19u
#define JFFS_FORMAT_FILL 0xFFu
#define JFFS_OPEN_RW 6u

static FIL_super_block_type *jffs_get_sb(FIL_fs_type *type, uint32_t flags, const char *dev_path, void *data);
static void jffs_read_inode(FIL_inode_type *inode);
static int32_t jffs_write_inode(FIL_inode_type *inode, int32_t sync);
static void jffs_delete_inode(FIL_inode_type *inode);
static int32_t jffs_create(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode);
static int32_t jffs_mkdir(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode);
static int32_t jffs_lookup(FIL_inode_type *dir, FIL_dentry_type *dentry);
static int32_t jffs_remove(FIL_inode_type *dir, FIL_dentry_type *dentry);
static int32_t jffs_rename(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                           FIL_dentry_type *new_dentry);
static int32_t jffs_readdir(FIL_file_type *file, void *state, FIL_filldir_type fill);
static int32_t jffs_setattr(FIL_dentry_type *dentry, FIL_iattr_type *attr);
static void jffs_truncate(FIL_inode_type *inode);
static int32_t jffs_readpage(FIL_file_type *file, MEM_page_type *page);
static int32_t jffs_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
static int32_t jffs_commit_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);

/* The three share the node pointer in the inode: read_inode stores it, write_inode needs it to
   find the sectors, and delete_inode frees the node and clears it. */
static const FIL_super_ops_type jffs_super_ops = {
    .write_inode = jffs_write_inode,
    .delete_inode = jffs_delete_inode,
    .read_inode = jffs_read_inode,
};

/* A directory takes setattr too, so that the execute bits it gains there
 * reach it. */
static const FIL_inode_ops_type jffs_dir_iops = {
    .create = jffs_create,
    .lookup = jffs_lookup,
    .mkdir = jffs_mkdir,
    .rmdir = jffs_remove,
    .rename = jffs_rename,
    .setattr = jffs_setattr,
    .unlink = jffs_remove,
};

static const FIL_file_ops_type jffs_dir_fops = {
    .readdir = jffs_readdir,
};

/* Truncate is not called from this code: jffs_setattr hands the new size to FIL_inode_setattr, and
   jffs_truncate then compares the changed inode with its node. */
static const FIL_inode_ops_type jffs_file_iops = {
    .truncate = jffs_truncate,
    .setattr = jffs_setattr,
};

static const FIL_file_ops_type jffs_file_fops = {
    .llseek = FIL_rw_llseek,
    .read = FIL_rw_read,
    .write = FIL_rw_write,
    .mmap = MEM_filemap_generic_mmap,
};

/* No write-page: the commit writes the data. */
static const FIL_page_ops_type jffs_page_ops = {
    .readpage = jffs_readpage,
    .prepare_write = jffs_prepare_write,
    .commit_write = jffs_commit_write,
};

static FIL_fs_type jffs_type = {
    .name = "jffs",
    .flags = 0,
    .get_sb = jffs_get_sb,
};

/* Without a valid clock the result is the marker JFFS_NO_TIME, so callers store it like any other
   time and need no error path. */
static uint32_t jffs_now(void)
{
    uint32_t secs;
    return FIL_time_valid(&secs) ? secs : JFFS_NO_TIME;
}

/* The private area is a plain byte array, so the pointer is copied out with memcpy rather than
   read through a cast, which could break alignment or aliasing rules. NULL comes back for a NULL
   inode, which lets callers pass a dentry's inode unchecked, and for an inode that has no node
   set. */
static JFFS_mnode_type *jffs_node_of(const FIL_inode_type *inode)
{
    JFFS_mnode_type *node = NULL;
    if (inode)
        memcpy(&node, inode->priv.bytes, sizeof node);
    return node;
}

/* Stores the pointer itself, not the node: the inode must lose it once the node is freed, as
   jffs_delete_inode does by storing NULL. */
static void jffs_set_node(FIL_inode_type *inode, JFFS_mnode_type *node)
{
    memcpy(inode->priv.bytes, &node, sizeof node);
}

static JFFS_sb_type *jffs_sb_of_inode(const FIL_inode_type *inode)
{
    return inode ? JFFS_sb_of(inode->sb) : NULL;
}

/* ---- Registration, mount and format ---- */

int32_t JFFS_register(void)
{
    /* A registration while a volume is mounted skips the initialisation, so that it does not run
       under the live volume. */
    if (!JFFS_mounted)
        JFFS_init();
    return FIL_super_register(&jffs_type);
}

/* The generic block device mount gets JFFS_fill_super as its callback, which does the work
   specific to this file system. */
static FIL_super_block_type *jffs_get_sb(FIL_fs_type *type, uint32_t flags, const char *dev_path, void *data)
{
    return FIL_super_get_bdev(type, flags, dev_path, data, JFFS_fill_super);
}

FIL_super_block_type *JFFS_get_sb(FIL_fs_type *type, uint32_t flags, const char *dev_path, void *data)
{
    return jffs_get_sb(type, flags, dev_path, data);
}

int32_t JFFS_fill_super(FIL_super_block_type *vfs_sb, void *data, uint32_t flags)
{
    (void)data;
    /* From here on the volume is claimed; the failure path below has to give it back with
       JFFS_sb_release, or later mounts would find it busy. */
    JFFS_sb_type *sb = JFFS_sb_take(vfs_sb);
    if (!sb)
        return ERR_BUSY; /* one volume at a time */
    /* The operations must be in place before the root inode is fetched below, because fetching an
       inode runs jffs_read_inode through this table. */
    vfs_sb->s_ops = &jffs_super_ops;
    vfs_sb->blocksize = JFFS_SEC_SIZE;
    vfs_sb->blocksize_bits = JFFS_SEC_SHIFT;
    int32_t status = JFFS_read_super(vfs_sb, flags);
    if (status == ERR_NO_ERR) {
        /* The root goes through the same path as other inodes, but jffs_read_inode recognises its
           number and uses the root node set up by the volume read. */
        FIL_inode_type *root = FIL_inode_get(vfs_sb, JFFS_ROOT_INO);
        if (!root) {
            UTL_ASSERT_FALSE();
            status = ERR_NOMEM;
        } else {
            vfs_sb->root = FIL_dcache_alloc_root(root);
            /* The dentry call can fail with NULL or with an error pointer. Both are turned into
               NULL, so no error pointer stays in the superblock, and the reference to the root
               inode is dropped because no dentry took it. */
            if (!vfs_sb->root || SYS_IS_ERR_PTR(vfs_sb->root)) {
                vfs_sb->root = NULL;
                FIL_inode_put(root);
                status = ERR_NOMEM;
            }
        }
    }
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        /* Nonzero mount flags keep the message quiet; the status is returned either way. */
        if (flags == 0)
            UTL_DBG(UTL_DBG_ALWAYS, "VFS: Can't find a valid jffs filesystem on dev %s.\n", vfs_sb->dev_name);
        JFFS_sb_release(sb);
        return status;
    }
    /* No event can be sent before the scheduler runs. A mount that early is still found later,
       since JFFS_manager_step reads JFFS_mounted afresh each time. The event is sent in privileged
       mode, and the caller's mode is restored after it. */
    if (TSK_sch_running) {
        uint32_t mode = TSK_enter_pvg_mode();
        TSK_pvg_send_evnt(JFFS_MANAGER_TASK, TSK_EV_START);
        TSK_exit_pvg_mode(mode);
    }
    return ERR_NO_ERR;
}

int32_t JFFS_format(const char *dev_path)
{
    UTL_DBG(UTL_DBG_ALWAYS, "jffs format device %s\n", dev_path);
    FIL_file_type *file = FIL_vfs_filp_open(dev_path, JFFS_OPEN_RW, 0);
    /* Opening can fail in two ways: NULL becomes ERR_NODEV, while an error pointer carries the
       error code in its own value and is cast back to it. */
    if (!file || SYS_IS_ERR_PTR(file)) {
        UTL_DBG(UTL_DBG_ERR, "unable to open device %s", dev_path);
        return file ? (int32_t)(intptr_t)file : ERR_NODEV;
    }
    uint32_t fill = JFFS_FORMAT_FILL;
    int32_t status = FIL_ioctl_call(file, HWM_IOCTL_FORMAT, &fill, sizeof fill);
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    /* The file is released whether or not the format succeeded; the status is kept for the caller. */
    FIL_files_put(file);
    if (status == ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ALWAYS, "jffs format device %s complete\n", dev_path);
    return status;
}

/* ---- Inodes ---- */

static void jffs_set_ops(FIL_inode_type *inode)
{
    /* Only the type bits decide, so permission bits cannot change the choice. A regular file also
       gets its page operations, which its reads and writes need; a directory has no pages here.
       Another type keeps whatever tables the inode already had. */
    switch (inode->mode & FIL_MODE_TYPE_MASK) {
    case FIL_MODE_DIR:
        inode->i_ops = &jffs_dir_iops;
        inode->f_ops = &jffs_dir_fops;
        break;
    case FIL_MODE_REG:
        inode->i_ops = &jffs_file_iops;
        inode->f_ops = &jffs_file_fops;
        inode->mapping->ops = &jffs_page_ops;
        break;
    default:
        UTL_ASSERT_FALSE();
        break;
    }
}

static void jffs_read_inode(FIL_inode_type *inode)
{
    /* This function returns nothing, so a failure shows only in the missing node pointer.
       jffs_make and jffs_lookup test jffs_node_of after fetching an inode for that reason. */
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    if (!sb) {
        UTL_ASSERT_FALSE();
        return;
    }
    inode->blksize = JFFS_SEC_SIZE;
    inode->blkbits = JFFS_SEC_SHIFT;
    /* The root has no inode node on flash, so its attributes are made up at each read: current raw
       time, owner and group 0, size 0 and full permissions. */
    if (inode->ino == JFFS_ROOT_INO) {
        jffs_set_node(inode, sb->root);
        uint32_t now = FIL_time_raw();
        inode->atime = inode->mtime = inode->ctime = now;
        inode->uid = 0;
        inode->gid = 0;
        inode->size = 0;
        inode->mode = JFFS_ROOT_MODE;
        jffs_set_ops(inode);
        return;
    }
    /* The lock covers both the search and the flash read, so the node found cannot be changed by
       another lock holder before its image is read. */
    JFFS_sb_lock(sb);
    JFFS_mnode_type *node = JFFS_find_node(sb, inode->ino);
    JFFS_inode_image_type image;
    int32_t status = ERR_NOENT;
    /* A node can exist without an inode sector; the status then stays ERR_NOENT and no read is
       tried. */
    if (node && node->slots[JFFS_IDX_INODE] != JFFS_NO_SECTOR)
        status = JFFS_read_inode_node(sb, node, &image);
    JFFS_sb_unlock(sb);
    if (!node || status != ERR_NO_ERR) {
        if (!node || node->slots[JFFS_IDX_INODE] == JFFS_NO_SECTOR)
            UTL_ASSERT_FALSE();
        else
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs inode read");
        return; /* no operations: the inode serves nothing */
    }
    /* The node is attached only after the image was read, so an inode with a node also has valid
       attributes. */
    jffs_set_node(inode, node);
    inode->atime = image.atime;
    inode->mtime = image.mtime;
    inode->ctime = image.ctime;
    inode->uid = image.owner;
    inode->gid = image.group;
    inode->size = image.size;
    inode->mode = image.mode;
    /* Rounds up to whole sectors: size 0 gives 0 blocks, 1 byte gives 1, and JFFS_SEC_SIZE + 1
       bytes give 2. */
    inode->blocks = (image.size + JFFS_SEC_SIZE - 1u) / JFFS_SEC_SIZE;
    jffs_set_ops(inode);
}

/* What the inode node records of an inode. */
static JFFS_inode_image_type jffs_image_of(const FIL_inode_type *inode)
{
    JFFS_inode_image_type image = {
        .ino = (uint16_t)inode->ino,
        .owner = inode->uid,
        .group = inode->gid,
        .mode = inode->mode,
        .size = inode->size,
        .atime = inode->atime,
        .mtime = inode->mtime,
        .ctime = inode->ctime,
    };
    return image;
}

/* The inode node records the size and times. The root has none, and a
 * deleted entry's node is going. */
static int32_t jffs_write_inode(FIL_inode_type *inode, int32_t sync)
{
    (void)sync;
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *node = jffs_node_of(inode);
    if (!sb || !node) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    /* Reporting success lets the inode layer treat the root as written, though nothing goes to
       flash. */
    if (inode->ino == JFFS_ROOT_INO)
        return ERR_NO_ERR;
    JFFS_inode_image_type image = jffs_image_of(inode);
    JFFS_sb_lock(sb);
    int32_t status = ERR_NO_ERR;
    /* A parent of 0 marks a deleted entry. jffs_unlinked leaves such an inode dirty, so the
       write-back arrives here and must succeed without writing a fresh inode node for it. */
    if (node->parent != 0)
        status = JFFS_write_inode_node(sb, node, &image);
    JFFS_sb_unlock(sb);
    if (status != ERR_NO_ERR && status != ERR_NOSPC)
        UTL_ASSERT_FALSE(); /* a full volume is no broken rule */
    return status;
}

static void jffs_delete_inode(FIL_inode_type *inode)
{
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *node = jffs_node_of(inode);
    /* The root node belongs to the superblock and is not freed here. An inode whose read failed
       has no node; it skips the flash work too, but is still wiped below. */
    if (!sb || !node || node == sb->root) {
        if (!node)
            UTL_ASSERT_FALSE();
    } else {
        JFFS_sb_lock(sb);
        /* The sectors are dropped before the node is freed, since the node's slots are what says
           where they are. Both steps share one hold of the lock, so no search sees the node half
           gone. */
        JFFS_delete_file(sb, node);
        JFFS_mnode_free(node);
        JFFS_sb_unlock(sb);
    }
    /* The pointer is cleared on each path, so nothing can reach the freed node through this inode. */
    jffs_set_node(inode, NULL);
    FIL_inode_wipe(inode);
}

/* ---- Directories ---- */

static int32_t jffs_make(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    JFFS_sb_type *sb = jffs_sb_of_inode(dir);
    JFFS_mnode_type *dnode = jffs_node_of(dir);
    if (!sb || !dnode) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    const char *name = dentry->name.name;
    uint32_t len = dentry->name.len;
    /* The longest name accepted is JFFS_NAME_FIELD - 1 bytes. jffs_lookup uses the same bound, so
       a name that can be made can also be found. */
    if (len >= JFFS_NAME_FIELD) {
        UTL_ASSERT_FALSE();
        return ERR_NAMETOOLONG;
    }
    JFFS_sb_lock(sb);
    int32_t status = ERR_NO_ERR;
    JFFS_mnode_type *node = JFFS_create_node_status(sb, dnode, name, len, mode, &status);
    /* The numbers are copied while the lock is held, because the nodes should not be touched after
       it is given back. The inode is then fetched by number, which takes the lock again inside
       jffs_read_inode. */
    uint32_t ino = node ? node->ino : 0;
    uint32_t pino = dnode->ino;
    JFFS_sb_unlock(sb);
    if (!node)
        return status; /* what broke a rule has been reported */
    FIL_inode_type *inode = FIL_inode_get(dir->sb, ino);
    if (!inode) {
        UTL_ASSERT_FALSE();
        return ERR_NOMEM;
    }
    /* An inode without a node means that reading it back failed. The reference is returned and the
       dentry stays without an inode. */
    if (!jffs_node_of(inode)) {
        FIL_inode_put(inode);
        return ERR_IO;
    }
    FIL_dcache_instantiate(dentry, inode);
    UTL_DBG(UTL_DBG_ALWAYS, "jffs_create: name=%s ino%i pino %i\n", name, (int)ino, (int)pino);
    return ERR_NO_ERR;
}

/* Adds the type bits that jffs_set_ops later switches on when the new inode is read; jffs_mkdir
   does the same for directories. */
static int32_t jffs_create(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    return jffs_make(dir, dentry, mode | FIL_MODE_REG);
}

static int32_t jffs_mkdir(FIL_inode_type *dir, FIL_dentry_type *dentry, uint32_t mode)
{
    return jffs_make(dir, dentry, mode | FIL_MODE_DIR);
}

/* A name longer than any stored one does not exist. */
static int32_t jffs_lookup(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    JFFS_sb_type *sb = jffs_sb_of_inode(dir);
    JFFS_mnode_type *dnode = jffs_node_of(dir);
    if (!sb || !dnode) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    FIL_inode_type *inode = NULL;
    uint32_t ino = 0;
    if (dentry->name.len < JFFS_NAME_FIELD) {
        JFFS_sb_lock(sb);
        JFFS_mnode_type *node = JFFS_find_name(sb, dnode, dentry->name.name, dentry->name.len);
        /* Number 0 stands for not found, which is also the result for a name that was too long to
           search for. */
        ino = node ? node->ino : 0;
        JFFS_sb_unlock(sb);
    }
    if (ino) {
        inode = FIL_inode_get(dir->sb, ino);
        if (!inode)
            return ERR_NOMEM;
        if (!jffs_node_of(inode)) {
            FIL_inode_put(inode); /* its inode node cannot be read */
            return ERR_IO;
        }
        /* jffs_unlinked sets the link count to 0, and a deleted entry must no longer be found by
           name, so the two should not meet here. */
        if (inode->nlink == 0)
            UTL_ASSERT_FALSE();
        UTL_DBG(UTL_DBG_ALWAYS, "jffs_lookup: name=%s ino%i pino %i\n", dentry->name.name, (int)ino,
                (int)dnode->ino);
    }
    /* A missing name is no error: the dentry is bound to a NULL inode and hashed all the same, so
       the absence is recorded, and the caller sees it from the dentry rather than the status. */
    FIL_dcache_instantiate(dentry, inode);
    FIL_dcache_rehash(dentry);
    return ERR_NO_ERR;
}

/* The entry's node when it is what the dentry names in that directory. */
static JFFS_mnode_type *jffs_entry_node(const FIL_inode_type *dir, const FIL_dentry_type *dentry)
{
    JFFS_mnode_type *dnode = jffs_node_of(dir);
    JFFS_mnode_type *node = jffs_node_of(dentry->inode);
    /* The parent is checked in the node, not taken from the dentry, which may be out of date. With
       directory 7, a node whose parent is 5 has moved elsewhere and gives NULL, and so does one
       whose parent is 0. A dentry with no inode has no node and also gives NULL. */
    if (!dnode || !node || node->parent == 0 || node->parent != dnode->ino)
        return NULL;
    return node;
}

/* Marks an entry deleted on flash; with the lock held. Its sectors go when
 * its inode is deleted (or at the next mount). */
static int32_t jffs_mark_deleted(JFFS_sb_type *sb, JFFS_mnode_type *node, const FIL_dentry_type *dentry)
{
    char name[JFFS_NAME_FIELD];
    /* The directory node is written anew as a whole, so its name is needed again. If the stored
       one cannot be read, the dentry's name, cut at JFFS_NAME_MAX, takes its place and the
       deletion can still go on. */
    int32_t len = JFFS_read_name(sb, node, name);
    if (len < 0) {
        len = (int32_t)(dentry->name.len < JFFS_NAME_MAX ? dentry->name.len : JFFS_NAME_MAX);
        memcpy(name, dentry->name.name, (size_t)len);
    }
    /* JFFS_write_dirnode gets no parent argument and takes it from the node, so the 0 must be set
       before the write. If the write fails, the old parent comes back and the entry stays alive in
       memory as it does on flash. */
    uint16_t parent = node->parent;
    node->parent = 0;
    int32_t status = JFFS_write_dirnode(sb, node, name, (uint32_t)len);
    if (status != ERR_NO_ERR)
        node->parent = parent;
    return status;
}

/* Both callers run this after giving the lock back, as it enters the inode layer, and only once
   the entry is gone. The zero link count tells that layer that the inode has no name left. */
static void jffs_unlinked(FIL_inode_type *inode)
{
    uint32_t now = jffs_now();
    inode->nlink = 0;
    inode->atime = now;
    inode->mtime = now;
    FIL_inode_mark_dirty(inode);
}

/* Unlink and rmdir; with the lock held. */
static int32_t jffs_unlink(JFFS_sb_type *sb, FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    UTL_DBG(UTL_DBG_ALWAYS, "jffs_unlink: name=%s\n", dentry->name.name);
    JFFS_mnode_type *node = jffs_entry_node(dir, dentry);
    if (!node) {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs_unlink: name=%s does not exist\n", dentry->name.name);
        return ERR_NOENT;
    }
    /* Only a directory is searched for children. The check and the mark share one hold of the
       lock, so no entry can be created in between. */
    if ((node->flags & JFFS_MN_DIR) && JFFS_first_child(sb, node))
        return ERR_NOT_EMPTY;
    return jffs_mark_deleted(sb, node, dentry);
}

static int32_t jffs_remove(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    JFFS_sb_type *sb = jffs_sb_of_inode(dir);
    if (!sb) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    JFFS_sb_lock(sb);
    int32_t status = jffs_unlink(sb, dir, dentry);
    JFFS_sb_unlock(sb);
    /* A failed removal leaves the inode's link count and times as they were. */
    if (status == ERR_NO_ERR)
        jffs_unlinked(dentry->inode);
    return status;
}

/* Onto an existing name the moved entry is written first and the replaced
 * one marked deleted after: the entry sequence lets a mount after a cut in
 * between keep the moved one. */
static int32_t jffs_rename(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                           FIL_dentry_type *new_dentry)
{
    JFFS_sb_type *sb = jffs_sb_of_inode(old_dir);
    JFFS_mnode_type *new_dnode = jffs_node_of(new_dir);
    if (!sb || !new_dnode) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    const char *name = new_dentry->name.name;
    uint32_t len = new_dentry->name.len;
    UTL_DBG(UTL_DBG_ALWAYS, "jffs_rename: name=%s\n", name);
    if (len >= JFFS_NAME_FIELD) {
        UTL_ASSERT_FALSE();
        return ERR_NAMETOOLONG;
    }
    JFFS_sb_lock(sb);
    /* Both entries are resolved under the lock that also covers the writes below, so neither can
       be moved or deleted in between. */
    JFFS_mnode_type *moved = jffs_entry_node(old_dir, old_dentry);
    /* A NULL target is right only when the new dentry has no inode. A dentry that has one but no
       longer matches its directory gives ERR_NOENT below, before anything is changed. */
    JFFS_mnode_type *target = new_dentry->inode ? jffs_entry_node(new_dir, new_dentry) : NULL;
    int32_t status = ERR_NO_ERR;
    if (!moved) {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs_rename: name=%s does not exist\n", old_dentry->name.name);
        status = ERR_NOENT;
    } else if (new_dentry->inode && !target) {
        status = ERR_NOENT;
    } else if (target && (target->flags & JFFS_MN_DIR) && JFFS_first_child(sb, target)) {
        status = ERR_NOT_EMPTY;
    }
    if (status != ERR_NO_ERR) {
        JFFS_sb_unlock(sb);
        if (moved)
            UTL_DBG(UTL_DBG_ALWAYS, "jffs can't rename %s err%i\n", name, (int)status);
        return status;
    }
    /* As in jffs_mark_deleted, the node is changed first because the write takes the parent from
       it. Moving from directory 5 to 7 sets the parent to 7 and writes it under the new name; if
       that fails, the parent goes back to 5 and the target is still untouched. */
    uint16_t old_parent = moved->parent;
    moved->parent = new_dnode->ino;
    status = JFFS_write_dirnode(sb, moved, name, len);
    if (status != ERR_NO_ERR) {
        moved->parent = old_parent;
        JFFS_sb_unlock(sb);
        UTL_DBG(UTL_DBG_ALWAYS, "jffs can't rename %s err%i\n", name, (int)status);
        return status;
    }
    /* The rename has happened; should the replaced entry's mark not reach
     * the flash, the next mount drops it as the older of the two. */
    if (target && jffs_mark_deleted(sb, target, new_dentry) != ERR_NO_ERR) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs rename target");
        /* The failed mark has put the target's old parent back. It is cleared again in memory, or
           two live nodes would claim the same name in one directory. */
        target->parent = 0;
    }
    JFFS_sb_unlock(sb);
    /* The replaced inode loses its name just as after an unlink; its node stays until
       jffs_delete_inode frees it. */
    if (target)
        jffs_unlinked(new_dentry->inode);
    /* The moved inode is updated only now, with the lock given back, and its new times reach the
       flash with its next write-back. */
    uint32_t now = jffs_now();
    old_dentry->inode->atime = now;
    old_dentry->inode->mtime = now;
    FIL_inode_mark_dirty(old_dentry->inode);
    return ERR_NO_ERR;
}

static int32_t jffs_readdir(FIL_file_type *file, void *state, FIL_filldir_type fill)
{
    FIL_inode_type *inode = file->dentry->inode;
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *dir = jffs_node_of(inode);
    if (!sb || !dir) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    static const char *const dots[2] = {".", ".."};
    /* Positions 0 and 1 are the two dot entries, and the name length is the position plus one: 1
       for the first and 2 for the second. When fill refuses, the position is not advanced, so the
       next call offers the same entry again. */
    while (file->pos >= 0 && file->pos < 2) {
        uint32_t mtime = inode->mtime;
        if (fill(state, dots[file->pos], (uint32_t)file->pos + 1u, (uint32_t)file->pos, 0, &mtime, FIL_MODE_DIR) <
            0)
            return ERR_NO_ERR;
        file->pos++;
    }
    if (file->pos < 0)
        return ERR_NO_ERR;
    JFFS_sb_lock(sb);
    /* The position counts entries, not places in the table. At position 5 the two dot entries and
       three real ones have been given out, so three matching nodes are passed over before filling
       resumes. */
    uint32_t skip = (uint32_t)file->pos - 2u;
    int32_t status = ERR_NO_ERR;
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS && status == ERR_NO_ERR; b++) {
        uint32_t steps = 0;
        for (JFFS_mnode_type *n = JFFS_hash_head(b); n; n = n->hash_next) {
            /* The step limit ends the walk if a damaged chain loops back on itself, which would
               otherwise hold the lock forever. */
            if (++steps > JFFS_BUCKET_LIMIT) {
                UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs hash bucket");
                status = ERR_IO;
                break;
            }
            /* The hash table is not sorted by directory, so each node is tested: it must belong to
               this volume, not be the root, and have this directory as its parent. A parent of 0
               is a deleted entry. */
            if (n->sb != sb || n == sb->root || n->parent != dir->ino || n->parent == 0)
                continue;
            if (skip) {
                skip--;
                continue;
            }
            JFFS_inode_image_type image;
            char name[JFFS_NAME_FIELD];
            /* The name is read only if the inode node could be read; -1 stands for a failure of
               either. */
            int32_t len = JFFS_read_inode_node(sb, n, &image) == ERR_NO_ERR ? JFFS_read_name(sb, n, name) : -1;
            if (len < 0) {
                UTL_ASSERT_FALSE();
                continue;
            }
            /* The node knows the size written so far; the inode node
             * only the last one written back. */
            uint32_t size = (n->flags & JFFS_MN_DIR) ? 0 : n->size;
            if (fill(state, name, (uint32_t)len, (uint32_t)file->pos, size, &image.mtime, image.mode) < 0) {
                /* This only stops the outer loop. A fill that takes no more is a normal end, so
                   the last line turns it into success; ERR_IO from a bad chain is the one status
                   passed on. */
                status = ERR_GENERIC;
                break;
            }
            file->pos++;
        }
    }
    JFFS_sb_unlock(sb);
    return status == ERR_IO ? status : ERR_NO_ERR;
}

/* ---- Files ---- */

static int32_t jffs_setattr(FIL_dentry_type *dentry, FIL_iattr_type *attr)
{
    FIL_inode_type *inode = dentry->inode;
    /* Growth is refused before FIL_inode_setattr can touch the inode, so no other attribute in the
       same request is applied either. */
    if ((attr->valid & FIL_ATTR_SIZE) && attr->size > inode->size) {
        UTL_ASSERT_FALSE(); /* files grow through their data */
        return ERR_INVAL;
    }
    int32_t status = FIL_inode_setattr(inode, attr);
    /* Permissions take one hex digit per class, so 0x111 adds execute for all three: 0x644 becomes
       0x755. */
    if (status == ERR_NO_ERR && FIL_IS_DIR(inode->mode))
        inode->mode |= 0x111u;
    return status;
}

/* Called once the inode's size has changed: a smaller size reaches the
 * flash at once. A file cannot grow here; its inode keeps the size its
 * data has. */
static void jffs_truncate(FIL_inode_type *inode)
{
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *node = jffs_node_of(inode);
    if (!sb || !node) {
        UTL_ASSERT_FALSE();
        return;
    }
    JFFS_sb_lock(sb);
    /* The node's size is the measure. With a node of 1000 bytes, an inode size of 600 is written
       to flash at once, 1500 is set back to 1000, and 1000 needs no write. */
    if (inode->size < node->size) {
        inode->mtime = jffs_now();
        JFFS_inode_image_type image = jffs_image_of(inode);
        /* There is no status to return, so a failed write can only be reported. */
        if (JFFS_write_inode_node(sb, node, &image) != ERR_NO_ERR)
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs truncate");
    } else if (inode->size > node->size) {
        UTL_ASSERT_FALSE();
        inode->size = node->size;
    } else {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs no need to truncate ino %i sz %i\n", (int)inode->ino, (int)inode->size);
    }
    JFFS_sb_unlock(sb);
}

/* ---- Pages ---- */

static int32_t jffs_read_page_locked(JFFS_mnode_type *node, MEM_page_type *page)
{
    /* The caller must hold the volume lock. jffs_prepare_write calls this directly because it
       already has it, while jffs_readpage takes it first. */
    uint32_t start = page->index * MEM_PAGE_SIZE;
    if (start >= node->size) {
        UTL_ASSERT_FALSE();
        memset(page->kaddr, 0, MEM_PAGE_SIZE);
        page->flags |= MEM_PG_UPTODATE;
        return ERR_NO_ERR;
    }
    int32_t got = JFFS_read_data(node, page->kaddr, start, MEM_PAGE_SIZE);
    /* The start lies inside the file, so at least one byte must come back; a count of 0 is
       therefore an error too. On the last page a short count is normal: 100 bytes read leave the
       rest of the page to be zeroed below. */
    if (got < 1) {
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs readpage");
        return got < 0 ? got : ERR_IO;
    }
    /* Past the end of the file a page holds zeros. */
    memset(page->kaddr + got, 0, MEM_PAGE_SIZE - (uint32_t)got);
    page->flags |= MEM_PG_UPTODATE;
    return ERR_NO_ERR;
}

static int32_t jffs_readpage(FIL_file_type *file, MEM_page_type *page)
{
    (void)file;
    FIL_inode_type *inode = page->mapping->host;
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *node = jffs_node_of(inode);
    if (!sb || !node) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    JFFS_sb_lock(sb);
    int32_t status = jffs_read_page_locked(node, page);
    JFFS_sb_unlock(sb);
    return status;
}

/* A write starting past the end fills the hole with zeros first. The
 * commit writes from the start of the sector that holds from, so the page
 * gets the file's bytes (or the hole's zeros) from there up to from. */
static int32_t jffs_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)file;
    FIL_inode_type *inode = page->mapping->host;
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *node = jffs_node_of(inode);
    if (!sb || !node) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t start = page->index * MEM_PAGE_SIZE;
    int32_t status = ERR_NO_ERR;
    JFFS_sb_lock(sb);
    /* With 300 bytes in the file, a write at offset 700 of page 0 first appends 400 zero bytes at
       300, so the node has no gap when the commit comes. */
    if (node->size < start + from) {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs prep making hole in ino%i oldsz %i newsz%i\n", (int)inode->ino,
                (int)node->size, (int)(start + from));
        status = JFFS_fill_data(sb, node, 0, node->size, start + from - node->size);
        /* Rounds down to the sector start. With 512-byte sectors, an offset of 700 gives 512, and
           the 188 bytes from there are read back into the page. The read must follow the fill,
           since before it those bytes may lie past the end; at a sector boundary nothing is
           needed. */
        uint32_t sec = from & ~(JFFS_SEC_SIZE - 1u);
        if (status == ERR_NO_ERR && sec < from) {
            int32_t got = JFFS_read_data(node, page->kaddr + sec, start + sec, from - sec);
            if (got != (int32_t)(from - sec))
                status = got < 0 ? got : ERR_IO;
        }
        JFFS_sb_unlock(sb);
        if (status != ERR_NO_ERR)
            return status;
        /* The fill has already lengthened the node, so the inode takes the new size here, even
           before the commit has written its data. */
        inode->size = start + from;
        FIL_inode_mark_dirty(inode);
        return ERR_NO_ERR;
    }
    /* The old content need not be read if none of it outlives the write. In a 300-byte file,
       writing bytes 0 to 400 covers it, but 0 to 200 does not, as the last 100 bytes must be kept.
       A write at the start of a new page right at the file's end also counts as covered, which
       keeps jffs_read_page_locked from being asked for a page past the end. */
    int covered = from == 0 && (to == MEM_PAGE_SIZE || start + to >= node->size);
    if (!(page->flags & MEM_PG_UPTODATE) && !covered)
        status = jffs_read_page_locked(node, page);
    JFFS_sb_unlock(sb);
    return status;
}

static int32_t jffs_commit_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)file;
    FIL_inode_type *inode = page->mapping->host;
    JFFS_sb_type *sb = jffs_sb_of_inode(inode);
    JFFS_mnode_type *node = jffs_node_of(inode);
    /* These bounds keep the copy inside the page, and from <= to keeps the unsigned length to -
       sec from wrapping. */
    if (!sb || !node || to > MEM_PAGE_SIZE || from > to) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t start = page->index * MEM_PAGE_SIZE;
    uint32_t sec = from & ~(JFFS_SEC_SIZE - 1u);
    JFFS_sb_lock(sb);
    /* The write begins at the sector start, so it includes bytes before from. With 512-byte
       sectors, from 700 and to 900 write 388 bytes from offset 512, which is why
       jffs_prepare_write must have filled 512 to 699. */
    int32_t status = JFFS_write_data(sb, node, page->kaddr + sec, start + sec, to - sec);
    JFFS_sb_unlock(sb);
    /* Only a write past the old end changes the size; one inside the file leaves size and block
       count alone. After a failed write the inode keeps its old size. */
    if (status == ERR_NO_ERR && start + to > inode->size) {
        inode->size = start + to;
        inode->blocks = (inode->size + JFFS_SEC_SIZE - 1u) / JFFS_SEC_SIZE;
        FIL_inode_mark_dirty(inode);
    }
    return status;
}
