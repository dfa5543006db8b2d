/* Write access counts of inodes, changed with interrupts disabled. */
#include "FIL_perm.h"

#include "CPU_int.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Keeps writers and program images apart with one signed counter per inode: above 0 it counts
   writers, below 0 denials, and at 0 either side may start. A get or deny fails with ERR_TXTBSY
   while the count has the other sign, and only one that succeeded may be paired with its put or
   allow. The create and delete tests read dentries and inodes and change nothing. */
int32_t FIL_perm_get_write(FIL_inode_type *inode)
{
    int32_t status = ERR_NO_ERR;
    uint32_t s = CPU_dsbl_int();
    if (inode->writecount < 0)
        status = ERR_TXTBSY;
    else
        inode->writecount++;
    CPU_rstr_int(s);
    return status;
}

void FIL_perm_put_write(FIL_inode_type *inode)
{
    uint32_t s = CPU_dsbl_int();
    if (inode->writecount <= 0)
        UTL_ASSERT_FALSE();
    inode->writecount--;
    CPU_rstr_int(s);
}

int32_t FIL_perm_deny_write(FIL_file_type *file)
{
    FIL_inode_type *inode = file->dentry->inode;
    int32_t status = ERR_NO_ERR;
    uint32_t s = CPU_dsbl_int();
    if (inode->writecount > 0)
        status = ERR_TXTBSY;
    else
        inode->writecount--;
    CPU_rstr_int(s);
    return status;
}

void FIL_perm_allow_write(FIL_file_type *file)
{
    FIL_inode_type *inode = file->dentry->inode;
    uint32_t s = CPU_dsbl_int();
    if (inode->writecount >= 0)
        UTL_ASSERT_FALSE();
    inode->writecount++;
    CPU_rstr_int(s);
}

/* Permission bits are kept but never tested: only the shape of the names
 * decides. */

int32_t FIL_perm_may_create(FIL_inode_type *dir, FIL_dentry_type *dentry)
{
    (void)dir;
    return dentry->inode ? ERR_EXIST : ERR_NO_ERR;
}

int32_t FIL_perm_may_delete(FIL_inode_type *dir, FIL_dentry_type *dentry, int is_dir)
{
    FIL_inode_type *victim = dentry->inode;
    if (!victim || !dentry->parent || dentry->parent->inode != dir)
        return ERR_NOENT;
    if (is_dir) {
        if (!FIL_IS_DIR(victim->mode))
            return ERR_NOTDIR;
        /* A dentry that is its own parent is the top of its tree. */
        if (dentry->parent == dentry)
            return ERR_BUSY;
    } else if (FIL_IS_DIR(victim->mode)) {
        return ERR_ISDIR;
    }
    return ERR_NO_ERR;
}

int32_t FIL_perm_permission(FIL_inode_type *inode, uint32_t mask)
{
    (void)inode;
    (void)mask;
    return ERR_NO_ERR;
}
