/* The table of open-file records. Semaphore 40 guards the free list, the
 * counters and the super blocks' open-file lists; use counts change with
 * interrupts disabled. Releasing a record gives back its write access,
 * its dentry and its mount; no close or flush of the file system runs. */
#include "FIL_files.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_dcache.h"
#include "FIL_prv.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "MEM_list.h"
#include "UTL_assert.h"
#include "UTL_prefault.h"

static FIL_file_type fil_files[FIL_MAX_FILES];
static MEM_list_type fil_files_free_list;
static uint32_t fil_files_used;
static uint32_t fil_files_free;

void FIL_files_setup(void)
{
    MEM_list_init(&fil_files_free_list);
    UTL_prefault(fil_files, sizeof fil_files); /* every record is linked below */
    for (uint32_t i = 0; i < FIL_MAX_FILES; i++) {
        memset(&fil_files[i], 0, sizeof fil_files[i]);
        MEM_list_add_tail(&fil_files[i].list, &fil_files_free_list);
    }
    fil_files_used = 0;
    fil_files_free = FIL_MAX_FILES;
}

FIL_file_type *FIL_files_alloc(void)
{
    int taken = FIL_LOCK(FIL_FILE_LIST_SMPHR, FIL_SMPHR_MS);
    if (fil_files_used >= FIL_MAX_FILES || MEM_list_empty(&fil_files_free_list)) {
        FIL_UNLOCK(FIL_FILE_LIST_SMPHR, taken);
        UTL_ASSERT_FALSE();
        return NULL;
    }
    MEM_list_type *e = fil_files_free_list.next;
    MEM_list_del(e);
    fil_files_used++;
    fil_files_free--;
    FIL_UNLOCK(FIL_FILE_LIST_SMPHR, taken);
    FIL_file_type *file = MEM_CONTAINER(e, FIL_file_type, list);
    memset(file, 0, sizeof *file);
    MEM_list_init(&file->list);
    file->count = 1;
    return file;
}

void FIL_files_free(FIL_file_type *file)
{
    int taken = FIL_LOCK(FIL_FILE_LIST_SMPHR, FIL_SMPHR_MS);
    MEM_list_del(&file->list);
    file->count = 0;
    MEM_list_add_tail(&file->list, &fil_files_free_list);
    fil_files_used--;
    fil_files_free++;
    FIL_UNLOCK(FIL_FILE_LIST_SMPHR, taken);
}

void FIL_files_link(FIL_file_type *file, FIL_super_block_type *sb)
{
    int taken = FIL_LOCK(FIL_FILE_LIST_SMPHR, FIL_SMPHR_MS);
    MEM_list_del(&file->list);
    MEM_list_add_tail(&file->list, &sb->files);
    /* Open on the volume from now on: told of write-backs dropped later. */
    file->wb_seen = FIL_super_error_mark(sb);
    FIL_UNLOCK(FIL_FILE_LIST_SMPHR, taken);
}

void FIL_files_unlink(FIL_file_type *file)
{
    int taken = FIL_LOCK(FIL_FILE_LIST_SMPHR, FIL_SMPHR_MS);
    MEM_list_del(&file->list);
    FIL_UNLOCK(FIL_FILE_LIST_SMPHR, taken);
}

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
    FIL_dentry_type *dentry = file->dentry;
    FIL_mount_type *mnt = file->mount;
    if ((file->mode & FIL_OPEN_WRITE) && dentry && dentry->inode)
        FIL_perm_put_write(dentry->inode);
    file->dentry = NULL;
    file->mount = NULL;
    FIL_files_free(file);
    if (dentry)
        FIL_dcache_put(dentry);
    if (mnt)
        FIL_mount_put(mnt);
}

FIL_files_stats_type FIL_files_stats(void)
{
    FIL_files_stats_type st = {fil_files_used, fil_files_free};
    return st;
}
