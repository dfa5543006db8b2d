/* The user-side file calls, and the whole-file and whole-tree operations
 * built on them. Paths that the tree operations join are kept within the
 * path limit: a name that would not fit is refused, never cut. */
#include "FIL_usr.h"

#include <stdio.h>
#include <string.h>

#include "FIL_vfs.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* A multiple of four, so the uint32_t arrays of 252 / 4 = 63 elements hold exactly this many bytes
   and start aligned, as the directory records expect. */
#define FIL_USR_DIR_BUF 252u
/* Bounds the loops over a single directory: buffers read while copying, and removal passes while
   deleting. Each subdirectory starts its own count. */
#define FIL_USR_MAX_ROUNDS 200000u
/* Hex digits, not octal: the permission bits follow FIL_MODE_PERM_MASK, so 0777 would set the
   wrong ones. */
#define FIL_USR_DIR_MODE 0x777u

/* Like the wrappers below it, passes arguments and result through unchanged, so errors reach the
   caller as the FIL_vfs layer gave them. */
int32_t FIL_usr_open(const char *path, uint32_t flags, uint32_t mode)
{
    return FIL_vfs_open(path, flags, mode);
}

int32_t FIL_usr_close(int32_t fd)
{
    return FIL_vfs_close(fd);
}

int32_t FIL_usr_read(int32_t fd, void *buf, uint32_t count)
{
    return FIL_vfs_read(fd, buf, count);
}

int32_t FIL_usr_read_ofst(int32_t fd, void *buf, uint32_t count, int32_t offset)
{
    return FIL_vfs_read_ofst(fd, buf, count, offset);
}

int32_t FIL_usr_write(int32_t fd, const void *buf, uint32_t count)
{
    return FIL_vfs_write(fd, buf, count);
}

int32_t FIL_usr_write_ofst(int32_t fd, const void *buf, uint32_t count, int32_t offset)
{
    return FIL_vfs_write_ofst(fd, buf, count, offset);
}

int32_t FIL_usr_seek(int32_t fd, int32_t offset, uint32_t origin)
{
    return FIL_vfs_seek(fd, offset, origin);
}

int32_t FIL_usr_truncate(int32_t fd, int32_t length)
{
    return FIL_vfs_truncate(fd, length);
}

int32_t FIL_usr_copy(int32_t dst_fd, int32_t src_fd)
{
    return FIL_vfs_copy(dst_fd, src_fd);
}

int32_t FIL_usr_crc32(int32_t fd, uint32_t start, uint32_t end, uint32_t *result)
{
    return FIL_vfs_crc32(fd, start, end, result);
}

int32_t FIL_usr_delete(const char *path)
{
    return FIL_vfs_delete(path);
}

int32_t FIL_usr_mkdir(const char *path, uint32_t mode)
{
    return FIL_vfs_mkdir(path, mode);
}

int32_t FIL_usr_rmdir(const char *path)
{
    return FIL_vfs_rmdir(path);
}

int32_t FIL_usr_rename(const char *old_path, const char *new_path)
{
    return FIL_vfs_rename(old_path, new_path);
}

int32_t FIL_usr_symlink(const char *target, const char *link_path)
{
    return FIL_vfs_symlink(target, link_path);
}

int32_t FIL_usr_read_dir(int32_t fd, void *buf, uint32_t size)
{
    return FIL_vfs_read_dir(fd, buf, size);
}

int32_t FIL_usr_ioctl(int32_t fd, uint32_t request, void *arg, uint32_t len)
{
    return FIL_vfs_ioctl(fd, request, arg, len);
}

uintptr_t FIL_usr_mmap(int32_t fd, uint32_t addr, uint32_t len, uint32_t offset, uint32_t prot, uint32_t flags)
{
    return FIL_vfs_mmap(fd, addr, len, offset, prot, flags);
}

int32_t FIL_usr_sync_all(void)
{
    return FIL_vfs_sync_all();
}

int32_t FIL_usr_has_dirty_data(void)
{
    return FIL_vfs_has_dirty_data();
}

int32_t FIL_usr_get_nr_errs(void)
{
    return FIL_vfs_get_nr_errs();
}

int32_t FIL_usr_dyn_linker(void)
{
    return FIL_vfs_dyn_linker();
}

/* A result of 0 is not a handle either. Callers turn it into ERR_BADF, because returning it as it
   stands would read as success. */
static int fil_usr_is_handle(int32_t fd)
{
    return fd != 0 && !SYS_IS_ERR32(fd);
}

/* The source is opened first, so a missing source leaves no new destination behind. Both handles
   are closed on every path, and the first error wins: the copy's, then that of closing the
   destination, then that of closing the source. */
int32_t FIL_usr_copy_file(const char *dst_path, const char *src_path)
{
    int32_t src = FIL_vfs_open(src_path, FIL_OPEN_READ, 0);
    if (!fil_usr_is_handle(src))
        return src != 0 ? src : ERR_BADF;
    int32_t status = ERR_NO_ERR;
    int32_t dst = FIL_vfs_open(dst_path, FIL_OPEN_CREATE | FIL_OPEN_WRITE, 0);
    if (!fil_usr_is_handle(dst)) {
        status = dst != 0 ? dst : ERR_BADF;
    } else {
        status = FIL_vfs_copy(dst, src);
        int32_t closed = FIL_vfs_close(dst);
        if (status == ERR_NO_ERR)
            status = closed;
    }
    int32_t closed = FIL_vfs_close(src);
    return status != ERR_NO_ERR ? status : closed;
}

/* One entry of a directory buffer. */
typedef struct fil_usr_entry_type {
    /* Points into the directory buffer, so it holds only until the next read into that buffer. */
    const char *name;
    uint32_t mode;
    uint32_t reclen;
} fil_usr_entry_type;

/* Builds the value byte by byte, lowest first, so neither alignment nor the processor's byte order
   matters: 0x1C, 0x00 gives 28. n may be at most 4. */
static uint32_t fil_usr_le(const uint8_t *p, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++)
        v |= (uint32_t)p[i] << (8u * i);
    return v;
}

/* The record at off of the bytes a directory read filled; 0 when the
 * record does not lie whole inside them. */
static int fil_usr_entry_at(const uint8_t *buf, uint32_t filled, uint32_t off, fil_usr_entry_type *e)
{
    /* At least one byte of name must follow the fixed part. This also ends the callers' loops:
       with two 28-byte records filled is 56, offsets 0 and 28 pass, and at 56 the sum 76 is past
       the end. */
    if (off + FIL_DIRENT_NAME >= filled)
        return 0;
    const uint8_t *rec = buf + off;
    e->reclen = fil_usr_le(rec + FIL_DIRENT_RECLEN, 2);
    e->mode = fil_usr_le(rec + FIL_DIRENT_MODE, 4);
    e->name = (const char *)rec + FIL_DIRENT_NAME;
    /* The lower bound makes every step move forward and keeps the subtraction below from wrapping;
       the upper bound keeps the next offset within filled. */
    if (e->reclen <= FIL_DIRENT_NAME || e->reclen > filled - off)
        return 0;
    /* A terminator inside the record lets callers use the name as a string without running past
       the buffer. */
    return memchr(e->name, '\0', e->reclen - FIL_DIRENT_NAME) != NULL;
}

/* Following these two names would send the tree operations back into the same directory or up into
   its parent. */
static int fil_usr_is_dot(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

/* dir + "/" + name, or ERR_NAMETOOLONG when that does not fit a path. */
static int32_t fil_usr_join(char *out, const char *dir, const char *name)
{
    /* snprintf returns the length it needed without the terminator, so a result equal to
       FIL_PATH_MAX is already one too long. */
    int n = snprintf(out, FIL_PATH_MAX, "%s/%s", dir, name);
    if (n < 0 || (uint32_t)n >= FIL_PATH_MAX) {
        UTL_ASSERT_FALSE();
        return ERR_NAMETOOLONG;
    }
    return ERR_NO_ERR;
}

/* Recurses through FIL_usr_copy_tree, with two path buffers on the stack per level. Each level
   lengthens the paths, so the limit in fil_usr_join also bounds the depth. */
static int32_t fil_usr_copy_entry(const char *src_dir, const char *dst_dir, const fil_usr_entry_type *e)
{
    char src[FIL_PATH_MAX];
    char dst[FIL_PATH_MAX];
    int32_t status = fil_usr_join(src, src_dir, e->name);
    if (status == ERR_NO_ERR)
        status = fil_usr_join(dst, dst_dir, e->name);
    if (status != ERR_NO_ERR)
        return status;
    if (FIL_IS_DIR(e->mode))
        return FIL_usr_copy_tree(src, dst);
    /* Mind the order: the file copy takes the destination first, the tree copy above takes the
       source first. */
    if (FIL_IS_REG(e->mode))
        return FIL_usr_copy_file(dst, src);
    UTL_ASSERT_FALSE(); /* neither a directory nor a file: skipped */
    return ERR_NO_ERR;
}

static int32_t fil_usr_copy_entries(int32_t fd, const char *src_dir, const char *dst_dir)
{
    uint32_t buf[FIL_USR_DIR_BUF / 4u];
    for (uint32_t round = 0;; round++) {
        if (round >= FIL_USR_MAX_ROUNDS) {
            UTL_ASSERT_FALSE();
            return ERR_NO_ERR;
        }
        int32_t filled = FIL_vfs_read_dir(fd, buf, sizeof buf);
        /* 0 is the end of the directory and doubles as success; a negative value is the read's
           error. */
        if (filled <= 0)
            return filled;
        const uint8_t *bytes = (const uint8_t *)buf;
        fil_usr_entry_type e;
        for (uint32_t off = 0; fil_usr_entry_at(bytes, (uint32_t)filled, off, &e); off += e.reclen) {
            if (fil_usr_is_dot(e.name))
                continue;
            int32_t status = fil_usr_copy_entry(src_dir, dst_dir, &e);
            if (status != ERR_NO_ERR) {
                UTL_ASSERT_FALSE();
                return status;
            }
        }
    }
}

/* Merges into a destination that already exists; entries found only there are left alone. The
   source handle stays open during the descent, so a deep tree holds one handle per level. */
int32_t FIL_usr_copy_tree(const char *src_dir, const char *dst_dir)
{
    int32_t fd = FIL_vfs_open(src_dir, FIL_OPEN_READ | FIL_OPEN_DIR, 0);
    /* A missing source is returned without an assertion, unlike the other failures to open, and
       before the destination is created. */
    if (fd == ERR_NOENT)
        return ERR_NOENT;
    if (!fil_usr_is_handle(fd)) {
        UTL_ASSERT_FALSE();
        return fd != 0 ? fd : ERR_BADF;
    }
    int32_t status = FIL_vfs_mkdir(dst_dir, FIL_USR_DIR_MODE);
    if (status == ERR_EXIST)
        status = ERR_NO_ERR;
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    else
        status = fil_usr_copy_entries(fd, src_dir, dst_dir);
    FIL_vfs_close(fd);
    return status;
}

/* One pass over the first buffer of entries: 0 when something was
 * removed, the bytes read when only entries of other types were found, or
 * an error. */
static int32_t fil_usr_remove_pass(const char *dir)
{
    /* The directory is opened anew in each pass, so reading starts from the beginning again after
       entries have been removed. */
    int32_t fd = FIL_vfs_open(dir, FIL_OPEN_READ | FIL_OPEN_DIR, 0);
    if (!fil_usr_is_handle(fd))
        return fd != 0 ? fd : ERR_BADF;
    uint32_t buf[FIL_USR_DIR_BUF / 4u];
    int32_t filled = FIL_vfs_read_dir(fd, buf, sizeof buf);
    int32_t status = ERR_NO_ERR;
    int removed = 0;
    fil_usr_entry_type e;
    const uint8_t *bytes = (const uint8_t *)buf;
    /* filled is tested before the cast, since a negative error would become a huge unsigned
       length. */
    for (uint32_t off = 0; filled > 0 && fil_usr_entry_at(bytes, (uint32_t)filled, off, &e); off += e.reclen) {
        if (fil_usr_is_dot(e.name) || (!FIL_IS_DIR(e.mode) && !FIL_IS_REG(e.mode)))
            continue;
        char path[FIL_PATH_MAX];
        status = fil_usr_join(path, dir, e.name);
        if (status == ERR_NO_ERR)
            status = FIL_IS_DIR(e.mode) ? FIL_usr_remove_tree(path) : FIL_vfs_delete(path);
        if (status != ERR_NO_ERR) {
            UTL_ASSERT_FALSE();
            break;
        }
        removed = 1;
    }
    FIL_vfs_close(fd);
    /* A failed read leaves status clear and removed at 0, so its error is returned through filled
       at the end. */
    if (status != ERR_NO_ERR || removed)
        return status;
    /* Nothing that can be removed: the directory stays. */
    return filled != 0 ? filled : ERR_NOT_EMPTY;
}

/* Tries the removal first and empties the directory only when told it is not empty. An 8-character
   name takes a record of (8 + 24) & ~3 = 32 bytes, and at most 7 fit in 252, so 20 such files need
   at least three passes before the last rmdir succeeds. */
int32_t FIL_usr_remove_tree(const char *dir)
{
    for (uint32_t tries = 0; tries < FIL_USR_MAX_ROUNDS; tries++) {
        int32_t status = FIL_vfs_rmdir(dir);
        if (status != ERR_NOT_EMPTY)
            return status;
        status = fil_usr_remove_pass(dir);
        /* A positive byte count also ends the loop and goes to the caller, so test the result
           against 0, not just for negative values; the pass over a parent directory does so and
           stops. */
        if (status != ERR_NO_ERR)
            return status;
    }
    UTL_ASSERT_FALSE();
    return ERR_NOT_EMPTY;
}
