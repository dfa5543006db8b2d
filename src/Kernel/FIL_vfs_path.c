/* The file operations by path: removing, creating and renaming entries.
 * Each resolves the parent of its last component and holds the parent's
 * inode lock while it looks the name up and changes the directory. */
#include "FIL_vfs.h"

#include "FIL_dcache.h"
#include "FIL_inode.h"
#include "FIL_perm.h"
#include "FIL_prv.h"
#include "SYS_err.h"
#include "UTL_assert.h"

#define FIL_REFUSED ERR_PERM /* the caller is a host thread */

/* The caller's path copied and its parent resolved. */
static int32_t fil_vfs_parent(const char *path, char *kpath, FIL_nameidata_type *nd, int report)
{
    /* The last name in nd is later read one character past its length, so the copied path has to
       live as long as nd. That is why kpath belongs to the caller's frame and not to this
       function. */
    int32_t status = FIL_vfs_check_path(path, kpath);
    if (status != ERR_NO_ERR) {
        /* Only a path that fails the check is reported here; a failed lookup goes back without an
           assert. Callers that pass 0 either report for themselves (mknod) or return the code
           quietly (symlink). */
        if (report)
            UTL_ASSERT_FALSE();
        return status;
    }
    /* On success nd holds references that the caller gives back with FIL_namei_release. After an
       error the callers return without releasing it. */
    return FIL_namei_lookup(kpath, FIL_LOOKUP_PARENT, nd);
}

/* The last name is bounded by its length, not by a terminator, so the next character tells how the
   path went on. For "/a/b/" the name is "b" with length 1 and name[1] is '/'; for "/a/b" it is the
   final zero. */
static int fil_vfs_slash_follows(const FIL_nameidata_type *nd)
{
    return nd->last.name[nd->last.len] != '\0';
}

/* A name followed by a slash names a directory or nothing. */
static int32_t fil_vfs_delete_slashed(const FIL_dentry_type *dentry)
{
    /* A name that does not exist still gets a dentry, one without an inode, so this test must come
       before the mode is read. */
    if (!dentry->inode)
        return ERR_NOENT;
    return FIL_IS_DIR(dentry->inode->mode) ? ERR_ISDIR : ERR_NOTDIR;
}

int32_t FIL_vfs_delete(const char *path)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char kpath[FIL_PATH_MAX];
    FIL_nameidata_type nd;
    int32_t status = fil_vfs_parent(path, kpath, &nd, 1);
    if (status != ERR_NO_ERR)
        return status;
    FIL_inode_type *dir = nd.dentry->inode;
    /* A path ending in the root, "." or ".." can only mean a directory, so it is refused before
       the parent is locked. The non-zero status then skips the locked part and leads straight to
       the release. */
    if (nd.last_type != FIL_LAST_NORM)
        status = ERR_ISDIR;
    else
        status = FIL_inode_lock(dir);
    if (status == ERR_NO_ERR) {
        FIL_dentry_type *dentry = FIL_dcache_lookup_locked(nd.dentry, &nd.last);
        if (SYS_IS_ERR_PTR(dentry)) {
            /* An error pointer carries the negative ERR_ code as its value, so the cast gives the
               status back. */
            status = (int32_t)(intptr_t)dentry;
        } else {
            status = fil_vfs_slash_follows(&nd) ? fil_vfs_delete_slashed(dentry) : FIL_delete_file(dir, dentry);
            FIL_dcache_put(dentry);
        }
        /* The unlock sits inside the branch entered only when the lock was obtained. The release
           of nd follows it because dir was reached through nd's dentry. */
        FIL_inode_unlock(dir);
    }
    FIL_namei_release(&nd);
    return status;
}

/* With the parent locked: the last name, which must not exist yet. */
typedef int32_t (*fil_vfs_make_type)(FIL_inode_type *dir, FIL_dentry_type *dentry, const void *arg);

/* Shared frame of mkdir, symlink and mknod: it locks the parent, gets the dentry for the new name,
   checks permission and lets the callback do the file system's part. The callback runs with dir
   locked and must not keep arg, which points into the caller's frame. nd stays the caller's to
   release on every path. */
static int32_t fil_vfs_make(FIL_nameidata_type *nd, int is_dir, fil_vfs_make_type make, const void *arg)
{
    FIL_inode_type *dir = nd->dentry->inode;
    int32_t status = FIL_inode_lock(dir);
    if (status != ERR_NO_ERR)
        return status;
    FIL_dentry_type *dentry = FIL_dcache_lookup_create(nd, is_dir);
    if (SYS_IS_ERR_PTR(dentry)) {
        status = (int32_t)(intptr_t)dentry;
    } else {
        /* The permission check comes before the callback, so a refused caller changes nothing in
           the directory. The dentry is put back either way. */
        status = FIL_perm_may_create(dir, dentry);
        if (status == ERR_NO_ERR)
            status = make(dir, dentry, arg);
        FIL_dcache_put(dentry);
    }
    FIL_inode_unlock(dir);
    return status;
}

/* arg points to the mode given to FIL_vfs_mkdir. Only its permission bits reach the file system,
   so type bits set by a caller have no effect. A directory without a mkdir operation answers
   ERR_PERM. */
static int32_t fil_vfs_make_dir(FIL_inode_type *dir, FIL_dentry_type *dentry, const void *arg)
{
    if (!dir->i_ops || !dir->i_ops->mkdir)
        return ERR_PERM;
    return dir->i_ops->mkdir(dir, dentry, *(const uint32_t *)arg & FIL_MODE_PERM_MASK);
}

int32_t FIL_vfs_mkdir(const char *path, uint32_t mode)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char kpath[FIL_PATH_MAX];
    FIL_nameidata_type nd;
    int32_t status = fil_vfs_parent(path, kpath, &nd, 1);
    if (status != ERR_NO_ERR) {
        /* These two codes are the ones the path check returns, and fil_vfs_parent has reported
           them already; leaving them out avoids a second assert for the same failure. */
        if (status != ERR_FAULT && status != ERR_NAMETOOLONG)
            UTL_ASSERT_FALSE();
        return status;
    }
    /* The root, "." and ".." exist already, hence ERR_EXIST without a lookup. */
    if (nd.last_type != FIL_LAST_NORM) {
        UTL_ASSERT_FALSE();
        status = ERR_EXIST;
    } else {
        status = fil_vfs_make(&nd, 1, fil_vfs_make_dir, &mode);
    }
    FIL_namei_release(&nd);
    return status;
}

int32_t FIL_vfs_rmdir(const char *path)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char kpath[FIL_PATH_MAX];
    FIL_nameidata_type nd;
    int32_t status = fil_vfs_parent(path, kpath, &nd, 1);
    if (status != ERR_NO_ERR)
        return status;
    FIL_inode_type *dir = nd.dentry->inode;
    /* Each special last name has its own code. ".." counts as not empty because the directory it
       names contains the one the path came through: "/a/b/.." is "/a", which holds "b". */
    if (nd.last_type == FIL_LAST_ROOT)
        status = ERR_BUSY;
    else if (nd.last_type == FIL_LAST_DOT)
        status = ERR_INVAL;
    else if (nd.last_type == FIL_LAST_DOTDOT)
        status = ERR_NOT_EMPTY;
    else
        status = FIL_inode_lock(dir);
    if (status == ERR_NO_ERR) {
        FIL_dentry_type *dentry = FIL_dcache_lookup_locked(nd.dentry, &nd.last);
        if (SYS_IS_ERR_PTR(dentry)) {
            status = (int32_t)(intptr_t)dentry;
        } else {
            /* Unlike delete, no test for a trailing slash is needed, since a slash after the name
               of a directory is legitimate. */
            status = FIL_delete_dir(dir, dentry);
            FIL_dcache_put(dentry);
        }
        FIL_inode_unlock(dir);
    }
    FIL_namei_release(&nd);
    return status;
}

/* With both parents locked. */
static int32_t fil_vfs_rename_locked(FIL_nameidata_type *old_nd, FIL_nameidata_type *new_nd,
                                     FIL_dentry_type *trap)
{
    FIL_dentry_type *old_dentry = FIL_dcache_lookup_locked(old_nd->dentry, &old_nd->last);
    if (SYS_IS_ERR_PTR(old_dentry))
        return (int32_t)(intptr_t)old_dentry;
    int32_t status = ERR_NO_ERR;
    /* The order matters: the missing inode is ruled out first because the next test reads its
       mode. A slash after either name is accepted only when the source is a directory. */
    if (!old_dentry->inode)
        status = ERR_NOENT;
    else if (!FIL_IS_DIR(old_dentry->inode->mode) && (fil_vfs_slash_follows(old_nd) || fil_vfs_slash_follows(new_nd)))
        status = ERR_NOTDIR;
    else if (old_dentry == trap)
        status = ERR_INVAL;
    /* The target is looked up only once the source has passed, so an error of the source wins over
       one of the target. */
    if (status == ERR_NO_ERR) {
        FIL_dentry_type *new_dentry = FIL_dcache_lookup_locked(new_nd->dentry, &new_nd->last);
        if (SYS_IS_ERR_PTR(new_dentry)) {
            status = (int32_t)(intptr_t)new_dentry;
        } else {
            /* trap is the dentry that FIL_rename_lock returned, and it may take neither role in
               the rename: as the source it gives ERR_INVAL above, as the target ERR_NOT_EMPTY
               here. */
            if (new_dentry == trap)
                status = ERR_NOT_EMPTY;
            else
                status = FIL_rename_entry(old_nd->dentry->inode, old_dentry, new_nd->dentry->inode, new_dentry);
            FIL_dcache_put(new_dentry);
        }
    }
    FIL_dcache_put(old_dentry);
    return status;
}

int32_t FIL_vfs_rename(const char *old_path, const char *new_path)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char old_kpath[FIL_PATH_MAX];
    char new_kpath[FIL_PATH_MAX];
    FIL_nameidata_type old_nd;
    FIL_nameidata_type new_nd;
    int32_t status = fil_vfs_parent(old_path, old_kpath, &old_nd, 1);
    if (status != ERR_NO_ERR)
        return status;
    status = fil_vfs_parent(new_path, new_kpath, &new_nd, 1);
    if (status != ERR_NO_ERR) {
        /* The first lookup succeeded, so its references must be given back before leaving. */
        FIL_namei_release(&old_nd);
        return status;
    }
    /* Both refusals are decided before any lock is taken. A rename only relinks entries within one
       mount; across two mounts the caller gets ERR_EXDEV. */
    if (old_nd.mnt != new_nd.mnt)
        status = ERR_EXDEV;
    else if (old_nd.last_type != FIL_LAST_NORM || new_nd.last_type != FIL_LAST_NORM)
        status = ERR_BUSY;
    if (status == ERR_NO_ERR) {
        /* Both parents are locked by this one call, never one after the other here, and the unlock
           must be given the same pair. */
        FIL_dentry_type *trap = FIL_rename_lock(new_nd.dentry, old_nd.dentry);
        status = fil_vfs_rename_locked(&old_nd, &new_nd, trap);
        FIL_rename_unlock(new_nd.dentry, old_nd.dentry);
    }
    FIL_namei_release(&new_nd);
    FIL_namei_release(&old_nd);
    return status;
}

static int32_t fil_vfs_make_link(FIL_inode_type *dir, FIL_dentry_type *dentry, const void *arg)
{
    if (!dir->i_ops || !dir->i_ops->symlink)
        return ERR_PERM;
    return dir->i_ops->symlink(dir, dentry, arg);
}

int32_t FIL_vfs_symlink(const char *target, const char *link_path)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char ktarget[FIL_PATH_MAX];
    /* The target gets the path check only and is never looked up, so a link may point to something
       that does not exist. */
    int32_t status = FIL_vfs_check_path(target, ktarget);
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return status;
    }
    char kpath[FIL_PATH_MAX];
    FIL_nameidata_type nd;
    /* The 0 means that a bad link path is returned without an assert, while a bad target above
       does assert. */
    status = fil_vfs_parent(link_path, kpath, &nd, 0);
    if (status != ERR_NO_ERR)
        return status;
    if (nd.last_type != FIL_LAST_NORM)
        status = ERR_EXIST;
    else
        status = fil_vfs_make(&nd, 0, fil_vfs_make_link, ktarget);
    FIL_namei_release(&nd);
    return status;
}

/* Carries the two values of mknod through the single arg pointer of fil_vfs_make. */
typedef struct fil_vfs_node_type {
    uint32_t mode;
    uint16_t dev;
} fil_vfs_node_type;

static int32_t fil_vfs_make_node(FIL_inode_type *dir, FIL_dentry_type *dentry, const void *arg)
{
    const fil_vfs_node_type *node = arg;
    if (!dir->i_ops || !dir->i_ops->mknod)
        return ERR_PERM;
    /* The mode goes on whole, type bits included, because they tell a block node from a character
       node. The device number is passed by address and lives only until FIL_vfs_mknod returns. */
    return dir->i_ops->mknod(dir, dentry, node->mode, &node->dev);
}

int32_t FIL_vfs_mknod(const char *path, uint32_t mode, uint16_t dev)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char kpath[FIL_PATH_MAX];
    FIL_nameidata_type nd;
    int32_t status = fil_vfs_parent(path, kpath, &nd, 0);
    if (status != ERR_NO_ERR) {
        /* Reports path and lookup failures alike, which is why fil_vfs_parent was called with
           report 0. */
        UTL_ASSERT_FALSE();
        return status;
    }
    uint32_t type = mode & FIL_MODE_TYPE_MASK;
    /* Only block and character device nodes can be made here. The test follows the lookup, so a
       bad path is returned in preference to a bad type. */
    if (type != FIL_MODE_BLK && type != FIL_MODE_CHR) {
        UTL_ASSERT_FALSE();
        status = ERR_INVAL;
    } else {
        fil_vfs_node_type node = {mode, dev};
        status = fil_vfs_make(&nd, 0, fil_vfs_make_node, &node);
    }
    FIL_namei_release(&nd);
    return status;
}
