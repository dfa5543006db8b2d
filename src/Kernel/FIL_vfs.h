/* The front of the virtual file system: per-process descriptor tables and
 * the file operations by descriptor and by path. The FIL_vfs_ operations
 * marked OMB_EXPORT are exported under exactly these names.
 *
 * Every operation returns 0 or a positive count, or a negative ERR_ code.
 * A handle is never 0 and never in the error range, and it is accepted
 * only in the process that opened it. Paths are absolute and shorter than
 * 128 characters. Host memory passed in by the host program must be
 * registered (MEM_usr_host_buf_add); once the kernel runs, only tasks may
 * call these operations. */
#ifndef FIL_VFS_H
#define FIL_VFS_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

#define FIL_PATH_MAX 128u
#define FIL_FD_SLOTS 40u
#define FIL_MAX_FILES 200u

OMB_EXPORT int32_t FIL_vfs_open(const char *path, uint32_t flags, uint32_t mode);
OMB_EXPORT int32_t FIL_vfs_close(int32_t fd);
OMB_EXPORT int32_t FIL_vfs_read(int32_t fd, void *buf, uint32_t count);
OMB_EXPORT int32_t FIL_vfs_write(int32_t fd, const void *buf, uint32_t count);
OMB_EXPORT int32_t FIL_vfs_read_ofst(int32_t fd, void *buf, uint32_t count, int32_t offset);
OMB_EXPORT int32_t FIL_vfs_write_ofst(int32_t fd, const void *buf, uint32_t count, int32_t offset);
OMB_EXPORT int32_t FIL_vfs_seek(int32_t fd, int32_t offset, uint32_t origin);
OMB_EXPORT int32_t FIL_vfs_truncate(int32_t fd, int32_t length);
/* The whole source from byte 0 to the destination from byte 0; a write
 * that takes fewer bytes than it was given fails the copy. */
OMB_EXPORT int32_t FIL_vfs_copy(int32_t dst_fd, int32_t src_fd);
/* The last four bytes of [start, end) (the whole file when end is 0) must
 * hold the CRC-32 register of the bytes before them. */
OMB_EXPORT int32_t FIL_vfs_crc32(int32_t fd, uint32_t start, uint32_t end, uint32_t *result);
OMB_EXPORT int32_t FIL_vfs_delete(const char *path);
OMB_EXPORT int32_t FIL_vfs_mkdir(const char *path, uint32_t mode);
OMB_EXPORT int32_t FIL_vfs_rmdir(const char *path);
OMB_EXPORT int32_t FIL_vfs_rename(const char *old_path, const char *new_path);
OMB_EXPORT int32_t FIL_vfs_symlink(const char *target, const char *link_path);
/* Directory entry records (FIL_DIRENT_*): bytes filled, 0 at the end. */
OMB_EXPORT int32_t FIL_vfs_read_dir(int32_t fd, void *buf, uint32_t size);
OMB_EXPORT int32_t FIL_vfs_ioctl(int32_t fd, uint32_t request, void *arg, uint32_t len);
/* The mapped address (a host address for file pages), or an error value
 * (SYS_IS_ERR_PTR); mem_unmap takes it back. */
OMB_EXPORT uintptr_t FIL_vfs_mmap(int32_t fd, uint32_t addr, uint32_t len, uint32_t offset, uint32_t prot,
                                  uint32_t flags);
/* Dirty inodes, then the buffer cache, then the block devices; 0 or the
 * first error met, including a buffer write that failed earlier and was
 * kept for the next sync, and an inode write-back a volume dropped since
 * the last sync told it (FIL_super_keep_error). */
OMB_EXPORT int32_t FIL_vfs_sync_all(void);
/* Test hook: while one is set, FIL_vfs_sync_all hands the hook its result
 * and returns what the hook returns; NULL ends it. */
typedef int32_t (*FIL_vfs_sync_hook_type)(int32_t status);
void FIL_vfs_set_sync_hook(FIL_vfs_sync_hook_type hook);
OMB_EXPORT int32_t FIL_vfs_has_dirty_data(void);
OMB_EXPORT int32_t FIL_vfs_get_nr_errs(void);
/* Loads the libraries the calling process's program needs: 0 when all of
 * them loaded, -1 when one did not, ERR_NOENT without a loaded program,
 * ERR_INVAL for a damaged one. */
OMB_EXPORT int32_t FIL_vfs_dyn_linker(void);

/* Not exported. */
void FIL_vfs_init(void);
void FIL_vfs_close_proc(uint32_t pid);
int32_t FIL_vfs_size(int32_t fd);
int32_t FIL_vfs_tell(int32_t fd);
int32_t FIL_vfs_fstat(int32_t fd, FIL_stat_type *stat);
int32_t FIL_vfs_stat_dentry(FIL_dentry_type *dentry, FIL_stat_type *stat);
int32_t FIL_vfs_memmove(int32_t dst_fd, uint32_t dst_ofst, int32_t src_fd, uint32_t src_ofst, uint32_t count);
int32_t FIL_vfs_memset32(int32_t fd, uint32_t ofst, uint32_t pattern, uint32_t count);
int32_t FIL_vfs_mknod(const char *path, uint32_t mode, uint16_t dev);
uintptr_t FIL_vfs_mmap_rec(int32_t fd, uint32_t prot, uint32_t flags, const void *rec);
/* 0, ERR_FAULT (none, or not the caller's memory) or ERR_NAMETOOLONG;
 * the path is copied into buf (FIL_PATH_MAX bytes). */
int32_t FIL_vfs_check_path(const char *path, char *buf);
/* An open file record without a descriptor, or an error value; released
 * with FIL_files_put. */
FIL_file_type *FIL_vfs_filp_open(const char *path, uint32_t flags, uint32_t mode);
/* Opens a file record on the dentry and mount of a lookup; both references
 * are given up on failure. */
FIL_file_type *FIL_dcache_open_file(FIL_dentry_type *dentry, FIL_mount_type *mnt, uint32_t flags);

/* The fil_manager task's periodic write-back: FIL_vfs_sync_all, but it
 * tells no one, so the error a volume keeps stays for the next sync a
 * caller asks for. */
void FIL_vfs_write_back(void);

/* The fil_manager task. */
void FIL_main_task(void);

OMB_END_DECLS

#endif
