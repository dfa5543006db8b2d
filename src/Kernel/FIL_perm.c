/* Write access counts of inodes, changed with interrupts disabled. */
#include "FIL_perm.h"

#include "CPU_int.h"
#include "SYS_err.h"
#include "UTL_assert.h"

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
