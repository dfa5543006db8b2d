/* Removing and renaming entries: the checks, the locks and the calls into
 * the file system. A failure leaves the dentries hashed and unchanged. */
#include "FIL_dcache.h"

#include "FIL_inode.h"
#include "FIL_perm.h"
#include "FIL_prv.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Carries out the removal of files and directories and the renaming of entries, between the
   permission checks and the file system's unlink, rmdir and rename operations. Each operation
   checks first, then locks the inode that is to disappear, calls the file system, and on success
   brings the dentry cache into line. Directories that are removed or replaced are flagged, so that
   later operations on them through a dentry still held are refused. A rename takes the locks of
   both parents with FIL_rename_lock, enters through FIL_rename_entry and ends with
   FIL_rename_unlock. */
static int fil_is_dir(const FIL_dentry_type *dentry)
{
    /* A negative dentry counts as no directory. */
    return dentry->inode && FIL_IS_DIR(dentry->inode->mode);
}

static int32_t fil_lock_if(FIL_inode_type *inode)
{
    return inode ? FIL_inode_lock(inode) : ERR_NO_ERR;
}

/* Takes the result of the matching lock call, so a lock that was not obtained is not given back. */
static void fil_unlock_if(FIL_inode_type *inode, int32_t locked)
{
    if (inode && locked == ERR_NO_ERR)
        FIL_inode_unlock(inode);
}

int32_t FIL_delete_file(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    int32_t status = FIL_perm_may_delete(dir, dentry, 0);
    if (status != ERR_NO_ERR)
        return status;
    if (!dir->i_ops || !dir->i_ops->unlink)
        return ERR_PERM;
    /* With the caller's own reference the count is now at least 2, so FIL_dcache_delete unhashes
       the dentry and leaves its inode attached until the last put. */
    FIL_dcache_get(dentry);
    FIL_inode_type *victim = dentry->inode;
    int32_t locked = FIL_inode_lock(victim);
    if (dentry->mounted) {
        UTL_ASSERT_FALSE();
        status = ERR_BUSY;
    } else {
        status = dir->i_ops->unlink(dir, dentry);
        if (status == ERR_NO_ERR)
            FIL_dcache_delete(dentry);
    }
    fil_unlock_if(victim, locked);
    FIL_dcache_put(dentry);
    return status;
}

int32_t FIL_delete_dir(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    int32_t status = FIL_perm_may_delete(dir, dentry, 1);
    if (status != ERR_NO_ERR)
        return status;
    if (!dir->i_ops || !dir->i_ops->rmdir)
        return ERR_PERM;
    FIL_inode_type *victim = dentry->inode;
    int32_t locked = FIL_inode_lock(victim);
    /* Takes the name out of the cache before rmdir when nobody else holds it. The reference it
       takes is given back at the end, whatever the result. */
    FIL_dcache_unhash(dentry);
    if (victim->flags & FIL_I_REMOVED)
        status = ERR_NOENT;
    else if (dentry->mounted)
        status = ERR_BUSY;
    else
        status = dir->i_ops->rmdir(dir, dentry);
    if (status == ERR_NO_ERR)
        victim->flags |= FIL_I_REMOVED;
    fil_unlock_if(victim, locked);
    /* The extra reference is still held, so this takes the unhashing branch, which also covers a
       directory that FIL_dcache_unhash left hashed because others were using it. */
    if (status == ERR_NO_ERR)
        FIL_dcache_delete(dentry);
    FIL_dcache_put(dentry);
    return status;
}

/* The child of ancestor on the chain up from dentry, or none when
 * ancestor is not above it. */
static FIL_dentry_type *fil_rename_child_below(FIL_dentry_type *ancestor, FIL_dentry_type *dentry)
{
    /* A dentry that is its own parent ends the climb, and a chain cannot be longer than the 80
       records. For ancestor a and dentry a/b/c the result is b. */
    for (uint32_t n = 0; dentry->parent != dentry && n < FIL_MAX_DENTRIES; n++) {
        if (dentry->parent == ancestor)
            return dentry;
        dentry = dentry->parent;
    }
    return NULL;
}

/* Carries the semaphore's result from FIL_rename_lock to FIL_rename_unlock; one variable is enough
   because the semaphore is held in between. */
static int32_t fil_rename_locks_taken;

/* Locks both parents, the upper one first when one lies above the other. The result is the entry
   of the upper parent that leads to the lower one, or NULL. Moving a/b into a/b/c gives b: the
   source itself, which would end up below itself. */
FIL_dentry_type *FIL_rename_lock(FIL_dentry_type *new_parent, FIL_dentry_type *old_parent)
{
    if (new_parent == old_parent) {
        /* One directory needs one lock, and no entry can lie between it and itself. */
        FIL_inode_lock(new_parent->inode);
        return NULL;
    }
    /* Taken before the climb, so that no other rename between directories changes the parents
       while they are followed. */
    fil_rename_locks_taken = FIL_LOCK(FIL_SB_RENAME_SMPHR, FIL_SMPHR_MS);
    FIL_dentry_type *trap = fil_rename_child_below(old_parent, new_parent);
    if (trap) {
        FIL_inode_lock(old_parent->inode);
        FIL_inode_lock(new_parent->inode);
        return trap;
    }
    trap = fil_rename_child_below(new_parent, old_parent);
    FIL_inode_lock(new_parent->inode);
    FIL_inode_lock(old_parent->inode);
    return trap;
}

void FIL_rename_unlock(FIL_dentry_type *new_parent, FIL_dentry_type *old_parent)
{
    FIL_inode_unlock(new_parent->inode);
    if (new_parent != old_parent) {
        /* Read and cleared before the semaphore is given back, since the next holder writes its
           own result here. */
        int taken = fil_rename_locks_taken;
        fil_rename_locks_taken = 0;
        FIL_UNLOCK(FIL_SB_RENAME_SMPHR, taken);
        FIL_inode_unlock(old_parent->inode);
    }
}

static int32_t fil_rename_call(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                               FIL_dentry_type *new_dentry)
{
    if (old_dentry->mounted || new_dentry->mounted) {
        UTL_ASSERT_FALSE();
        return ERR_BUSY;
    }
    return old_dir->i_ops->rename(old_dir, old_dentry, new_dir, new_dentry);
}

static int32_t fil_rename_dir(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                              FIL_dentry_type *new_dentry)
{
    FIL_inode_type *target = new_dentry->inode;
    int32_t locked = ERR_NO_ERR;
    if (target) {
        locked = FIL_inode_lock(target);
        /* An existing target is treated like a directory being removed: its cached children are
           pruned if need be and its name is hidden during the call. */
        FIL_dcache_unhash(new_dentry);
    }
    int32_t status = fil_rename_call(old_dir, old_dentry, new_dir, new_dentry);
    if (target) {
        if (status == ERR_NO_ERR)
            target->flags |= FIL_I_REMOVED;
        fil_unlock_if(target, locked);
        /* After a failure the target must be findable again; after a success FIL_dcache_move hands
           its place in the bucket to the moved dentry. */
        if (!FIL_dcache_hashed(new_dentry))
            FIL_dcache_rehash(new_dentry);
        FIL_dcache_put(new_dentry);
    }
    if (status == ERR_NO_ERR)
        FIL_dcache_move(old_dentry, new_dentry);
    return status;
}

static int32_t fil_rename_other(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                                FIL_dentry_type *new_dentry)
{
    /* Keeps the replaced dentry alive through the move; target may be missing, in which case
       nothing is locked. */
    FIL_dcache_get(new_dentry);
    FIL_inode_type *target = new_dentry->inode;
    int32_t locked = fil_lock_if(target);
    int32_t status = fil_rename_call(old_dir, old_dentry, new_dir, new_dentry);
    if (status == ERR_NO_ERR)
        FIL_dcache_move(old_dentry, new_dentry);
    fil_unlock_if(target, locked);
    FIL_dcache_put(new_dentry);
    return status;
}

int32_t FIL_rename_entry(FIL_inode_type *old_dir, FIL_dentry_type *old_dentry, FIL_inode_type *new_dir,
                         FIL_dentry_type *new_dentry)
{
    if (old_dentry->inode == new_dentry->inode)
        return ERR_NO_ERR;
    int is_dir = fil_is_dir(old_dentry);
    int32_t status = FIL_perm_may_delete(old_dir, old_dentry, is_dir);
    if (status != ERR_NO_ERR)
        return status;
    /* A free name needs the right to create, while an existing one must be removable as the same
       kind as the source, hence is_dir of the old entry. */
    if (!new_dentry->inode) {
        status = FIL_perm_may_create(new_dir, new_dentry);
    } else {
        status = FIL_perm_may_delete(new_dir, new_dentry, is_dir);
        if (status != ERR_NO_ERR)
            UTL_ASSERT_FALSE();
    }
    if (status != ERR_NO_ERR)
        return status;
    if (!old_dir->i_ops || !old_dir->i_ops->rename) {
        UTL_ASSERT_FALSE();
        return ERR_PERM;
    }
    /* A parent may have been removed by FIL_delete_dir, or replaced by a rename, while somebody
       still held its dentry. */
    if ((old_dir->flags & FIL_I_REMOVED) || (new_dir->flags & FIL_I_REMOVED)) {
        UTL_ASSERT_FALSE();
        return ERR_NOENT;
    }
    if (is_dir)
        return fil_rename_dir(old_dir, old_dentry, new_dir, new_dentry);
    return fil_rename_other(old_dir, old_dentry, new_dir, new_dentry);
}
