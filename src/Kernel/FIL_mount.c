/* Mounts: a table of 4, the global mount list and the name space, whose
 * root mount (the RAM file system) is where every lookup starts. Once
 * attached, a mount stays for the rest of the run; its use count falls
 * and rises but never frees it. */
#include "FIL_super.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_dcache.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "MEM_list.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Builds a mount in two stages: FIL_mount_kern takes a table entry and ties it to a super block,
   then the graft hooks it onto a directory found by a path lookup. The path walk later crosses
   that directory through FIL_mount_find. The lists are changed under the super block semaphore,
   while use counts change with interrupts disabled. FIL_mount_setup has to run first, then
   FIL_mount_root, because FIL_mount_dev needs a root to look its directory up from. */
#define FIL_MOUNT_DIR_MAX 255u
#define FIL_MOUNT_DEV_MAX 128u

/* The list field of an entry links it into the free list or the name space list. Between
   fil_mount_alloc and the graft it is in neither. */
static FIL_mount_type fil_mounts[FIL_MAX_MOUNTS];
static MEM_list_type fil_mount_free_list;
static MEM_list_type fil_mount_hash_list; /* every attached mount */
static MEM_list_type fil_ns_list;         /* the name space's mounts */
static FIL_mount_type *fil_ns_root;

void FIL_mount_setup(void)
{
    MEM_list_init(&fil_mount_free_list);
    MEM_list_init(&fil_mount_hash_list);
    MEM_list_init(&fil_ns_list);
    fil_ns_root = NULL;
    for (uint32_t i = 0; i < FIL_MAX_MOUNTS; i++) {
        memset(&fil_mounts[i], 0, sizeof fil_mounts[i]);
        MEM_list_init(&fil_mounts[i].hash);
        MEM_list_init(&fil_mounts[i].mounts);
        MEM_list_init(&fil_mounts[i].child);
        MEM_list_add_tail(&fil_mounts[i].list, &fil_mount_free_list);
    }
}

FIL_mount_type *FIL_mount_ns_root(void)
{
    return fil_ns_root;
}

FIL_mount_type *FIL_mount_get(FIL_mount_type *mnt)
{
    uint32_t s = CPU_dsbl_int();
    mnt->count++;
    CPU_rstr_int(s);
    return mnt;
}

/* A count already at 0 asserts and stays 0, so a surplus put cannot wrap it round. */
void FIL_mount_put(FIL_mount_type *mnt)
{
    uint32_t s = CPU_dsbl_int();
    if (mnt->count < 1)
        UTL_ASSERT_FALSE();
    else
        mnt->count--;
    CPU_rstr_int(s);
}

/* Returns NULL when the table is used up. The memset also wipes the links, so all four list heads
   are set up again before the entry is handed out. */
static FIL_mount_type *fil_mount_alloc(void)
{
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    FIL_mount_type *mnt = NULL;
    if (!MEM_list_empty(&fil_mount_free_list)) {
        MEM_list_type *e = fil_mount_free_list.next;
        MEM_list_del(e);
        mnt = MEM_CONTAINER(e, FIL_mount_type, list);
        memset(mnt, 0, sizeof *mnt);
        MEM_list_init(&mnt->hash);
        MEM_list_init(&mnt->mounts);
        MEM_list_init(&mnt->child);
        MEM_list_init(&mnt->list);
    }
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    return mnt;
}

/* A mount that was never attached goes back to the table, so a failed
 * mount does not use up one of the four. */
static void fil_mount_free(FIL_mount_type *mnt)
{
    /* The root is read before the memset wipes it, and its reference is dropped only after the
       semaphore is given back. It is NULL when FIL_mount_kern failed before a super block was
       obtained. */
    FIL_dentry_type *root = mnt->root;
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    memset(mnt, 0, sizeof *mnt);
    MEM_list_init(&mnt->hash);
    MEM_list_init(&mnt->mounts);
    MEM_list_init(&mnt->child);
    MEM_list_add_tail(&mnt->list, &fil_mount_free_list);
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    if (root)
        FIL_dcache_put(root);
}

/* Returns an unattached mount with a count of 1, or an error coded in the pointer, so callers must
   test with SYS_IS_ERR_PTR and not against NULL. An error pointer from get_sb is passed on as the
   status; a NULL from it becomes ERR_INVAL. */
FIL_mount_type *FIL_mount_kern(const char *type_name, uint32_t flags, const char *dev_path, void *data)
{
    FIL_fs_type *type = FIL_super_get_type(type_name);
    if (!type)
        return (FIL_mount_type *)SYS_ERR_PTR(ERR_DONT_EXISTS);
    FIL_mount_type *mnt = fil_mount_alloc();
    int32_t status = ERR_NO_ERR;
    if (!mnt) {
        UTL_ASSERT_FALSE();
        status = ERR_NOMEM;
    } else if (!type->get_sb) {
        UTL_ASSERT_FALSE();
        status = ERR_INVAL;
    } else {
        FIL_super_block_type *sb = type->get_sb(type, flags, dev_path, data);
        if (SYS_IS_ERR_PTR(sb) || !sb) {
            UTL_DBG(UTL_DBG_ALWAYS, "mount failed\n");
            status = sb ? (int32_t)(intptr_t)sb : ERR_INVAL;
        } else {
            mnt->sb = sb;
            mnt->root = FIL_dcache_get(sb->root);
            /* Until the graft, the mount is its own parent and its mount point is its own root.
               Neither of these takes a further reference, so fil_mount_free has just the root to
               put. */
            mnt->mountpoint = mnt->root;
            mnt->parent = mnt;
            mnt->count = 1;
        }
    }
    FIL_super_put_type(type);
    if (status == ERR_NO_ERR)
        return mnt;
    if (mnt)
        fil_mount_free(mnt);
    return (FIL_mount_type *)SYS_ERR_PTR(status);
}

static int32_t fil_mount_graft(FIL_mount_type *mnt, FIL_nameidata_type *nd)
{
    FIL_dentry_type *point = nd->dentry;
    /* Both ends must be directories. This is tested before any reference is taken or list changed,
       so on an error the caller can simply free the mount. */
    if (!point->inode || !FIL_IS_DIR(point->inode->mode) || !mnt->root->inode ||
        !FIL_IS_DIR(mnt->root->inode->mode))
        return ERR_NOTDIR;
    if (!FIL_dcache_hashed(point) && point->parent != point)
        UTL_ASSERT_FALSE();
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    mnt->parent = FIL_mount_get(nd->mnt);
    mnt->mountpoint = FIL_dcache_get(point);
    uint32_t s = CPU_dsbl_int();
    /* A nonzero mounted count is what makes the path walk call FIL_mount_find. That search waits
       for the same semaphore, so it sees the mount once it is on the hash list. */
    point->mounted++;
    CPU_rstr_int(s);
    MEM_list_add_tail(&mnt->child, &nd->mnt->mounts);
    MEM_list_add_tail(&mnt->hash, &fil_mount_hash_list);
    MEM_list_add_tail(&mnt->list, &fil_ns_list);
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    return ERR_NO_ERR;
}

int32_t FIL_mount_add(FIL_nameidata_type *nd, const char *type_name, uint32_t flags, uint32_t mnt_flags,
                      const char *dev_path, void *data)
{
    if (!type_name || strnlen(type_name, FIL_TYPE_NAME_MAX) >= FIL_TYPE_NAME_MAX)
        return ERR_INVAL;
    FIL_mount_type *mnt = FIL_mount_kern(type_name, flags, dev_path, data);
    if (SYS_IS_ERR_PTR(mnt))
        return (int32_t)(intptr_t)mnt;
    int32_t status = ERR_NO_ERR;
    /* Here get_sb gave back the super block already mounted at this place and nd stands on its
       root, so the file system would cover itself. */
    if (nd->mnt->sb == mnt->sb && nd->dentry == nd->mnt->root)
        status = ERR_BUSY;
    if (status == ERR_NO_ERR) {
        mnt->flags = (uint16_t)mnt_flags;
        status = fil_mount_graft(mnt, nd);
    }
    if (status != ERR_NO_ERR)
        fil_mount_free(mnt);
    return status;
}

int32_t FIL_mount_dev(const char *dev_path, const char *dir_path, const char *type_name, uint32_t flags,
                      void *data)
{
    if (!dir_path || !*dir_path || strnlen(dir_path, FIL_MOUNT_DIR_MAX) >= FIL_MOUNT_DIR_MAX ||
        (dev_path && strnlen(dev_path, FIL_MOUNT_DEV_MAX) >= FIL_MOUNT_DEV_MAX)) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    FIL_nameidata_type nd;
    /* With flags 0 a link at the end of the path is not followed, so the graft sees the link
       itself. A failed lookup has already released nd. */
    int32_t status = FIL_namei_lookup(dir_path, 0, &nd);
    if (status != ERR_NO_ERR)
        return status;
    status = FIL_mount_add(&nd, type_name, flags & 0xFFFFu, 0, dev_path, data);
    FIL_namei_release(&nd);
    return status;
}

/* The same directory reached through another parent mount does not match. No use count is taken
   for the caller; the path walk adds its own. */
FIL_mount_type *FIL_mount_find(FIL_mount_type *parent, FIL_dentry_type *dentry)
{
    FIL_mount_type *found = NULL;
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    for (MEM_list_type *e = fil_mount_hash_list.next; e != &fil_mount_hash_list && !found; e = e->next) {
        FIL_mount_type *mnt = MEM_CONTAINER(e, FIL_mount_type, hash);
        if (mnt->parent == parent && mnt->mountpoint == dentry && mnt != parent)
            found = mnt;
    }
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
    if (!found)
        UTL_ASSERT_FALSE();
    return found;
}

void FIL_mount_root(void)
{
    FIL_mount_type *mnt = FIL_mount_kern("ramfs", 0, "nodev", NULL);
    if (SYS_IS_ERR_PTR(mnt)) {
        UTL_ASSERT_FALSE();
        return;
    }
    int taken = FIL_LOCK(FIL_SUPER_BLOCK_SMPHR, FIL_SMPHR_MS);
    /* The root mount stays off fil_mount_hash_list: it is its own parent, so no walk crosses into
       it. Until fil_ns_root is set, lookups end with ERR_NOENT. */
    MEM_list_add_tail(&mnt->list, &fil_ns_list);
    fil_ns_root = mnt;
    FIL_UNLOCK(FIL_SUPER_BLOCK_SMPHR, taken);
}
