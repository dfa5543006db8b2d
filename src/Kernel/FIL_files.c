/* References on open-file records. Use counts change with interrupts
 * disabled. Releasing a record gives back its write access and its
 * dentry and mount; the file table's free list, open-file lists and the
 * dentry and mount releases join here with the file table. */
#include "FIL_files.h"

#include "CPU_int.h"
#include "UTL_assert.h"

void FIL_files_get(FIL_file_type *file)
{
    uint32_t s = CPU_dsbl_int();
    if (file->count < 1)
        UTL_ASSERT_FALSE();
    file->count++;
    CPU_rstr_int(s);
}

void FIL_files_put(FIL_file_type *file)
{
    uint32_t s = CPU_dsbl_int();
    int32_t left = --file->count;
    CPU_rstr_int(s);
    if (left > 0)
        return;
    if (left < 0) {
        UTL_ASSERT_FALSE();
        return;
    }
    if ((file->mode & FIL_OPEN_WRITE) && file->dentry && file->dentry->inode)
        FIL_perm_put_write(file->dentry->inode);
    file->dentry = NULL;
    file->mount = NULL;
}
