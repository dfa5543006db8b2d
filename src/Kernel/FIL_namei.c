/* The path walk: absolute paths from the root of the name space, mount
 * points crossed downwards, symbolic links followed up to 6 deep, and the
 * lookup rules of open. "." and ".." have no meaning in the middle of a
 * path; at its end they name the directory that holds them. */
#include "FIL_dcache.h"

#include <string.h>

#include "FIL_inode.h"
#include "FIL_perm.h"
#include "FIL_prv.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "SYS_err.h"
#include "TSK_types.h"
#include "UTL_assert.h"

/* Turns a path into a referenced dentry and mount, held in the caller's FIL_nameidata_type.
   FIL_namei_lookup starts at the root and fil_namei_walk takes one component at a time, handing
   those before the end to fil_namei_middle and the final one to fil_namei_last. A link's
   follow_link operation can come back in through FIL_namei_follow_text, which restarts the walk
   from the root with the link's text. Open with create stops the walk at the parent and then looks
   up or creates the last name with the parent locked. On success the caller owns the references
   and must call FIL_namei_release; on an error they are already dropped. */
#define FIL_CREATE_LINKS_MAX 2u

/* Link nesting of each task, and the last name of a followed link, kept
 * between the link walk and the caller's use of it (semaphore 45). */
static uint8_t fil_link_depth[TSK_MAX_TASKS];
static char fil_last_name[FIL_PATH_MAX];
static int fil_last_name_taken;

static void fil_namei_give_last_name(void)
{
    /* The flag is copied and cleared before the semaphore is given back, because the next holder
       writes its own value to it. */
    int taken = fil_last_name_taken;
    fil_last_name_taken = 0;
    FIL_UNLOCK(FIL_SYMLINK_LAST_NAME_SMPHR, taken);
}

/* Slot 0 also serves calls made before the scheduler runs and task ids beyond the array. */
static uint8_t *fil_namei_depth(void)
{
    uint32_t id = FIL_task_id();
    return &fil_link_depth[id < TSK_MAX_TASKS ? id : 0];
}

/* Clearing both pointers makes a second release do nothing. The error paths rely on this:
   FIL_namei_follow_text may have released the state before fil_namei_follow_link does so again. */
void FIL_namei_release(FIL_nameidata_type *nd)
{
    if (nd->dentry)
        FIL_dcache_put(nd->dentry);
    if (nd->mnt)
        FIL_mount_put(nd->mnt);
    nd->dentry = NULL;
    nd->mnt = NULL;
}

static int32_t fil_namei_fail(FIL_nameidata_type *nd, int32_t status)
{
    FIL_namei_release(nd);
    return status;
}

static int32_t fil_namei_root(FIL_nameidata_type *nd)
{
    FIL_mount_type *root = FIL_mount_ns_root();
    if (!root) {
        UTL_ASSERT_FALSE();
        return ERR_NOENT;
    }
    nd->mnt = FIL_mount_get(root);
    nd->dentry = FIL_dcache_get(root->root);
    return ERR_NO_ERR;
}

/* Crosses from a mount point to the root mounted on it. */
static void fil_namei_follow_mount(FIL_mount_type **mnt, FIL_dentry_type **dentry)
{
    if (!(*dentry)->mounted)
        return;
    /* If no mount is found, the walk stays on the covered dentry. Otherwise the references to the
       child and its root are taken before the old ones are dropped. */
    FIL_mount_type *child = FIL_mount_find(*mnt, *dentry);
    if (!child)
        return;
    FIL_mount_get(child);
    FIL_dentry_type *root = FIL_dcache_get(child->root);
    FIL_dcache_put(*dentry);
    FIL_mount_put(*mnt);
    *mnt = child;
    *dentry = root;
    if (root->mounted)
        UTL_ASSERT_FALSE();
}

/* Follows a link met in a walk; on failure the state is released. */
static int32_t fil_namei_follow_link(FIL_dentry_type *link, FIL_nameidata_type *nd)
{
    uint8_t *depth = fil_namei_depth();
    /* With a limit of 6, links met at depth 0 to 5 are followed and one met at depth 6 ends in
       ERR_LOOP. The count is raised around follow_link so that the nested walk can tell it is
       inside a link. */
    if (*depth >= FIL_MAX_LINK_DEPTH) {
        FIL_namei_release(nd);
        UTL_ASSERT_FALSE();
        return ERR_LOOP;
    }
    (*depth)++;
    int32_t status = link->inode->i_ops->follow_link(link, nd);
    (*depth)--;
    if (status != ERR_NO_ERR)
        FIL_namei_release(nd);
    return status;
}

static int fil_is_link(const FIL_inode_type *inode)
{
    return inode && inode->i_ops && inode->i_ops->follow_link;
}

static int fil_has_lookup(const FIL_inode_type *inode)
{
    return inode && inode->i_ops && inode->i_ops->lookup;
}

/* The component at *p: its name, length and hash; *p moves past it. */
static void fil_namei_component(const char **p, FIL_qstr_type *comp)
{
    /* The name is not copied or terminated: it points into the path, and len marks its end. In
       "/a//bc" the first component has length 1, and after the caller skips both slashes the next
       has length 2. */
    const char *s = *p;
    uint32_t len = 0;
    while (s[len] && s[len] != '/')
        len++;
    comp->name = s;
    comp->len = len;
    comp->hash = FIL_dcache_name_hash(s, len);
    *p = s + len;
}

/* Takes the looked-up dentry as the new current one, following a link
 * when asked to. */
static int32_t fil_namei_step(FIL_nameidata_type *nd, FIL_dentry_type *dentry, int follow)
{
    /* This function takes over the caller's reference to dentry. For a link it is held until
       follow_link returns, since the walk of the text releases nd. If that fails, nd is released
       too, so callers just return the status. */
    if (follow && fil_is_link(dentry->inode)) {
        int32_t status = fil_namei_follow_link(dentry, nd);
        FIL_dcache_put(dentry);
        return status;
    }
    FIL_dcache_put(nd->dentry);
    nd->dentry = dentry;
    return ERR_NO_ERR;
}

static int32_t fil_namei_last(FIL_nameidata_type *nd, FIL_qstr_type *comp, uint32_t flags)
{
    /* A parent lookup does not look up the last name: nd->dentry stays on the directory, and
       nd->last points into the text being walked, which must stay valid until the name is used. */
    if (flags & FIL_LOOKUP_PARENT) {
        nd->last = *comp;
        nd->last_type = FIL_LAST_NORM;
        if (comp->name[0] == '.' && comp->len == 1)
            nd->last_type = FIL_LAST_DOT;
        else if (comp->name[0] == '.' && comp->len == 2 && comp->name[1] == '.')
            nd->last_type = FIL_LAST_DOTDOT;
        return ERR_NO_ERR;
    }
    if (comp->name[0] == '.' && (comp->len == 1 || (comp->len == 2 && comp->name[1] == '.')))
        return ERR_NO_ERR;
    FIL_dentry_type *dentry = FIL_dcache_lookup(nd->dentry, comp);
    if (SYS_IS_ERR_PTR(dentry))
        return fil_namei_fail(nd, (int32_t)(intptr_t)dentry);
    fil_namei_follow_mount(&nd->mnt, &dentry);
    int32_t status = fil_namei_step(nd, dentry, (flags & FIL_LOOKUP_FOLLOW) != 0);
    if (status != ERR_NO_ERR)
        return status;
    /* A lookup can succeed with a dentry that has no inode, meaning that the name does not exist.
       Create depends on that result, but here it is an error. */
    if (!nd->dentry->inode)
        return fil_namei_fail(nd, ERR_NOENT);
    if ((flags & FIL_LOOKUP_DIRECTORY) && !fil_has_lookup(nd->dentry->inode))
        return fil_namei_fail(nd, ERR_NOTDIR);
    return ERR_NO_ERR;
}

static int32_t fil_namei_middle(FIL_nameidata_type *nd, FIL_qstr_type *comp)
{
    if (comp->name[0] == '.')
        UTL_ASSERT_FALSE(); /* looked up like any other name */
    FIL_dentry_type *dentry = FIL_dcache_lookup(nd->dentry, comp);
    if (SYS_IS_ERR_PTR(dentry))
        return fil_namei_fail(nd, (int32_t)(intptr_t)dentry);
    fil_namei_follow_mount(&nd->mnt, &dentry);
    if (!dentry->inode) {
        FIL_dcache_put(dentry);
        return fil_namei_fail(nd, ERR_NOENT);
    }
    if (!dentry->inode->i_ops) {
        FIL_dcache_put(dentry);
        return fil_namei_fail(nd, ERR_NOTDIR);
    }
    /* Links before the end of a path are followed whatever the caller's flags say, since the walk
       has to go on inside their target. */
    int32_t status = fil_namei_step(nd, dentry, 1);
    if (status != ERR_NO_ERR)
        return status;
    if (!nd->dentry->inode)
        return fil_namei_fail(nd, ERR_NOENT);
    if (!fil_has_lookup(nd->dentry->inode))
        return fil_namei_fail(nd, ERR_NOTDIR);
    return ERR_NO_ERR;
}

/* Walks name from the state's current dentry; the state is released on
 * every error. */
static int32_t fil_namei_walk(const char *name, FIL_nameidata_type *nd)
{
    uint32_t flags = nd->flags;
    while (*name == '/')
        name++;
    if (!*name)
        return ERR_NO_ERR;
    /* Inside a link met on the way, the text must be resolved to its end, so the caller's flags,
       such as a parent lookup, are set aside. They apply again when the outer walk goes on. */
    if (*fil_namei_depth() > 0)
        flags = FIL_LOOKUP_FOLLOW;
    for (;;) {
        FIL_qstr_type comp;
        fil_namei_component(&name, &comp);
        if (*name) {
            while (*name == '/')
                name++;
            /* A trailing slash demands a directory: for "/a/b/", a goes to fil_namei_middle and b
               to fil_namei_last with FIL_LOOKUP_DIRECTORY added. A parent lookup returns before
               that flag is tested, so open with create checks for the slash itself. */
            if (!*name)
                return fil_namei_last(nd, &comp, flags | FIL_LOOKUP_DIRECTORY);
        } else {
            return fil_namei_last(nd, &comp, flags);
        }
        int32_t status = fil_namei_middle(nd, &comp);
        if (status != ERR_NO_ERR)
            return status;
    }
}

/* Old contents of nd are overwritten without a release, so it must hold no references on entry.
   The task's link depth is reset here, so a follow_link operation must continue through
   FIL_namei_follow_text and not start a new lookup. */
int32_t FIL_namei_lookup(const char *path, uint32_t flags, FIL_nameidata_type *nd)
{
    nd->dentry = NULL;
    nd->mnt = NULL;
    nd->last.name = NULL;
    nd->last.len = 0;
    nd->last.hash = 0;
    nd->last_type = FIL_LAST_ROOT;
    nd->flags = flags;
    if (!path || path[0] != '/') {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    int32_t status = fil_namei_root(nd);
    if (status != ERR_NO_ERR)
        return status;
    *fil_namei_depth() = 0;
    return fil_namei_walk(path, nd);
}

int32_t FIL_namei_follow_text(FIL_nameidata_type *nd, const char *text)
{
    if (text[0] != '/') {
        UTL_ASSERT_FALSE();
        return fil_namei_fail(nd, ERR_INVAL);
    }
    FIL_namei_release(nd);
    int32_t status = fil_namei_root(nd);
    if (status == ERR_NO_ERR)
        status = fil_namei_walk(text, nd);
    /* The name is kept only for a link that fil_namei_open_link follows, where the depth is 0 and
       the walk stopped at a parent. Links met inside a walk have a depth above 0 and return here
       without taking the semaphore. */
    if (status != ERR_NO_ERR || *fil_namei_depth() != 0 || nd->last_type != FIL_LAST_NORM)
        return status;
    /* The last name outlives the link's page: the caller looks it up and
     * then gives semaphore 45 back. */
    int taken = FIL_LOCK(FIL_SYMLINK_LAST_NAME_SMPHR, FIL_SMPHR_MS);
    fil_last_name_taken = taken;
    size_t n = strnlen(nd->last.name, sizeof fil_last_name - 1);
    memcpy(fil_last_name, nd->last.name, n);
    fil_last_name[n] = '\0';
    nd->last.name = fil_last_name;
    return ERR_NO_ERR;
}

/* Open. */

static int32_t fil_namei_open_final(FIL_nameidata_type *nd, uint32_t flags)
{
    /* A link still standing at the end was not to be followed and gives ERR_LOOP. A directory
       opens only with FIL_OPEN_DIR and without FIL_OPEN_WRITE; with both flags it gives ERR_ISDIR. */
    FIL_inode_type *inode = nd->dentry->inode;
    int32_t status = ERR_NO_ERR;
    if (!inode)
        status = ERR_NOENT;
    else if (fil_is_link(inode))
        status = ERR_LOOP;
    else if (FIL_IS_DIR(inode->mode) && ((flags & FIL_OPEN_WRITE) || !(flags & FIL_OPEN_DIR)))
        status = ERR_ISDIR;
    else if (!FIL_IS_DIR(inode->mode) && (flags & FIL_OPEN_DIR))
        status = ERR_NOTDIR;
    if (status != ERR_NO_ERR)
        FIL_namei_release(nd);
    return status;
}

/* Entered with the parent's inode locked by fil_namei_open_lookup, and unlocks it on success and
   failure alike. The unlock comes before the parent's dentry is put, while that reference still
   holds it. Type bits in mode are masked off, so the result is a regular file. */
static int32_t fil_namei_create(FIL_nameidata_type *nd, FIL_dentry_type *dentry, uint32_t mode)
{
    FIL_inode_type *dir = nd->dentry->inode;
    int32_t status = FIL_perm_may_create(dir, dentry);
    if (status == ERR_NO_ERR) {
        if (!dir->i_ops || !dir->i_ops->create)
            status = ERR_ACCES;
        else
            status = dir->i_ops->create(dir, dentry, (mode & FIL_MODE_PERM_MASK) | FIL_MODE_REG);
    }
    FIL_inode_unlock(dir);
    FIL_dcache_put(nd->dentry);
    nd->dentry = dentry;
    if (status != ERR_NO_ERR)
        FIL_namei_release(nd);
    return status;
}

/* The last name of a parent lookup, looked up with the parent locked.
 * held45 gives semaphore 45 back once the name was used. */
static FIL_dentry_type *fil_namei_open_lookup(FIL_nameidata_type *nd, int held45)
{
    /* On return the parent is locked only if the dentry is not an error pointer. When the lock
       itself failed, status differs from ERR_NO_ERR and the unlock below is skipped. */
    int32_t status = FIL_inode_lock(nd->dentry->inode);
    FIL_dentry_type *dentry = status == ERR_NO_ERR ? FIL_dcache_lookup_locked(nd->dentry, &nd->last)
                                                   : (FIL_dentry_type *)SYS_ERR_PTR(status);
    if (held45)
        fil_namei_give_last_name();
    if (SYS_IS_ERR_PTR(dentry) && status == ERR_NO_ERR)
        FIL_inode_unlock(nd->dentry->inode);
    return dentry;
}

/* Follows a link in the last component of a create: its text is walked
 * as a parent lookup. 0 with the new parent and last name (45 held when
 * the name is in the last-name buffer), or an error. */
static int32_t fil_namei_open_link(FIL_nameidata_type *nd, FIL_dentry_type *link, int *held45)
{
    nd->flags |= FIL_LOOKUP_PARENT;
    /* Called directly and not through fil_namei_follow_link, so the depth stays 0. That makes the
       walk of the text keep the parent flag and FIL_namei_follow_text save the last name. */
    int32_t status = link->inode->i_ops->follow_link(link, nd);
    FIL_dcache_put(link);
    if (status != ERR_NO_ERR) {
        FIL_namei_release(nd);
        return status;
    }
    *held45 = nd->last.name == fil_last_name;
    /* The character after the name is nonzero when a slash follows it, as in "/a/b/", which cannot
       name a regular file. This reads the shared buffer, so it comes before the semaphore is given
       back. */
    if (nd->last_type != FIL_LAST_NORM || nd->last.name[nd->last.len]) {
        if (*held45)
            fil_namei_give_last_name();
        FIL_namei_release(nd);
        return ERR_ISDIR;
    }
    return ERR_NO_ERR;
}

static int32_t fil_namei_open_create(FIL_nameidata_type *nd, uint32_t flags, uint32_t mode)
{
    if (nd->last_type != FIL_LAST_NORM || nd->last.name[nd->last.len])
        return fil_namei_fail(nd, ERR_ISDIR);
    FIL_dentry_type *dentry = fil_namei_open_lookup(nd, 0);
    for (uint32_t links = 0;; links++) {
        if (SYS_IS_ERR_PTR(dentry))
            return fil_namei_fail(nd, (int32_t)(intptr_t)dentry);
        /* The parent has stayed locked since the lookup found no inode, and fil_namei_create keeps
           that lock until the file is made. */
        if (!dentry->inode)
            return fil_namei_create(nd, dentry, mode);
        FIL_inode_unlock(nd->dentry->inode);
        int32_t status = ERR_NO_ERR;
        /* Tested before the link check, so an exclusive create fails on an existing link whether
           or not its target exists. */
        if (flags & FIL_OPEN_EXCL)
            status = ERR_EXIST;
        else if (dentry->mounted && (flags & FIL_OPEN_NOFOLLOW)) {
            UTL_ASSERT_FALSE();
            status = ERR_LOOP;
        }
        if (status != ERR_NO_ERR) {
            FIL_dcache_put(dentry);
            return fil_namei_fail(nd, status);
        }
        fil_namei_follow_mount(&nd->mnt, &dentry);
        if (!dentry->inode) {
            FIL_dcache_put(dentry);
            return fil_namei_fail(nd, ERR_NOENT);
        }
        if (!fil_is_link(dentry->inode)) {
            FIL_dcache_put(nd->dentry);
            nd->dentry = dentry;
            return FIL_IS_DIR(dentry->inode->mode) ? fil_namei_fail(nd, ERR_ISDIR) : ERR_NO_ERR;
        }
        if (flags & FIL_OPEN_NOFOLLOW) {
            FIL_dcache_put(dentry);
            return fil_namei_fail(nd, ERR_LOOP);
        }
        int held45 = 0;
        status = fil_namei_open_link(nd, dentry, &held45);
        if (status != ERR_NO_ERR)
            return status;
        /* Links 0 and 1 lead to another lookup. A third is still followed by the call above but
           then refused, so the semaphore and the state it left have to be given back here. */
        if (links >= FIL_CREATE_LINKS_MAX) {
            if (held45)
                fil_namei_give_last_name();
            return fil_namei_fail(nd, ERR_LOOP);
        }
        dentry = fil_namei_open_lookup(nd, held45);
    }
}

int32_t FIL_namei_open(const char *path, uint32_t flags, uint32_t mode, FIL_nameidata_type *nd)
{
    int32_t status;
    if (!(flags & FIL_OPEN_CREATE)) {
        /* With FIL_OPEN_NOFOLLOW the lookup may end on the link itself, which fil_namei_open_final
           then turns into ERR_LOOP. */
        uint32_t lookup = (flags & FIL_OPEN_NOFOLLOW) ? 0u : (uint32_t)FIL_LOOKUP_FOLLOW;
        if (flags & FIL_OPEN_DIR)
            lookup |= FIL_LOOKUP_DIRECTORY;
        status = FIL_namei_lookup(path, lookup, nd);
    } else {
        status = FIL_namei_lookup(path, FIL_LOOKUP_PARENT, nd);
        if (status == ERR_NO_ERR)
            status = fil_namei_open_create(nd, flags, mode);
    }
    if (status != ERR_NO_ERR)
        return status;
    return fil_namei_open_final(nd, flags);
}
