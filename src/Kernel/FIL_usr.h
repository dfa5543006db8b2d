/* The user-side file calls: each runs the FIL_vfs_ operation of the same
 * name; and three operations built on them. */
#ifndef FIL_USR_H
#define FIL_USR_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

int32_t FIL_usr_open(const char *path, uint32_t flags, uint32_t mode);
int32_t FIL_usr_close(int32_t fd);
int32_t FIL_usr_read(int32_t fd, void *buf, uint32_t count);
int32_t FIL_usr_read_ofst(int32_t fd, void *buf, uint32_t count, int32_t offset);
int32_t FIL_usr_write(int32_t fd, const void *buf, uint32_t count);
int32_t FIL_usr_write_ofst(int32_t fd, const void *buf, uint32_t count, int32_t offset);
int32_t FIL_usr_seek(int32_t fd, int32_t offset, uint32_t origin);
int32_t FIL_usr_truncate(int32_t fd, int32_t length);
int32_t FIL_usr_copy(int32_t dst_fd, int32_t src_fd);
int32_t FIL_usr_crc32(int32_t fd, uint32_t start, uint32_t end, uint32_t *result);
int32_t FIL_usr_delete(const char *path);
int32_t FIL_usr_mkdir(const char *path, uint32_t mode);
int32_t FIL_usr_rmdir(const char *path);
int32_t FIL_usr_rename(const char *old_path, const char *new_path);
int32_t FIL_usr_symlink(const char *target, const char *link_path);
int32_t FIL_usr_read_dir(int32_t fd, void *buf, uint32_t size);
int32_t FIL_usr_ioctl(int32_t fd, uint32_t request, void *arg, uint32_t len);
uintptr_t FIL_usr_mmap(int32_t fd, uint32_t addr, uint32_t len, uint32_t offset, uint32_t prot, uint32_t flags);
int32_t FIL_usr_sync_all(void);
int32_t FIL_usr_has_dirty_data(void);
int32_t FIL_usr_get_nr_errs(void);
int32_t FIL_usr_dyn_linker(void);

/* The source opened for reading, the destination created (or reused) for
 * writing, the whole content copied; the first error. */
int32_t FIL_usr_copy_file(const char *dst_path, const char *src_path);
/* The source directory copied below the destination, recursively. */
int32_t FIL_usr_copy_tree(const char *src_dir, const char *dst_dir);
/* The directory removed with everything below it. */
int32_t FIL_usr_remove_tree(const char *dir);

OMB_END_DECLS

#endif
