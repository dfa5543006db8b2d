/* Descriptors and the file operations by descriptor. Each process has 40
 * descriptor slots: free (0), reserved (held inside an open between
 * reservation and installation) or in use. Semaphore 41 guards all slot
 * tables; the file system work behind an operation is not done under
 * it. */
#include "FIL_vfs.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_dcache.h"
#include "FIL_elf.h"
#include "FIL_files.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "FIL_super.h"
#include "HWM_buffers.h"
#include "HWM_devices.h"
#include "MEM_api.h"
#include "MTH_crc.h"
#include "SYS_err.h"
#include "TSK_proc_mngr.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Handles are FIL_FD_BASE + process * 40 + slot: never 0 and never in the
 * error range. */
#define FIL_FD_BASE 0x100
// A value no file pointer can have. Being nonzero it keeps fil_fd_alloc from choosing the slot
// again, and lookups and closes test for it so that they never treat it as a file.
#define FIL_FD_RESERVED ((uintptr_t)-1)
#define FIL_REFUSED ERR_PERM /* the caller is a host thread */

// An entry is 0, FIL_FD_RESERVED or the address of an open file. A slot in use owns one reference
// to its file, which is given up when the slot is cleared.
static uintptr_t fil_fd_table[TSK_MAX_PROCS][FIL_FD_SLOTS];

// Has to run before the first open. It marks every slot free without releasing any file, so
// running it again with descriptors open would lose their references.
void FIL_vfs_init(void)
{
    memset(fil_fd_table, 0, sizeof fil_fd_table);
    FIL_inode_setup();
    FIL_dcache_setup();
    FIL_super_setup();
    FIL_mount_setup();
    FIL_files_setup();
}

// The index of the table to use. A current process number outside the table falls back to process
// 0, so the result can always index fil_fd_table.
static uint32_t fil_vfs_pid(void)
{
    return TSK_cur_proc < TSK_MAX_PROCS ? TSK_cur_proc : 0;
}

/* The slot a handle names in the calling process's table. */
static int fil_fd_decode(int32_t fd, uint32_t *slot)
{
    // The subtraction is done in 64 bits, so that even the most negative handle cannot overflow.
    // Example: handle 341 gives n = 341 - 256 = 85, which is process 85 / 40 = 2 and slot 85 % 40
    // = 5.
    int64_t n = (int64_t)fd - FIL_FD_BASE;
    if (n < 0 || n >= (int64_t)TSK_MAX_PROCS * FIL_FD_SLOTS)
        return 0;
    // A handle carries its owner's number, so one passed on from another process is refused here
    // instead of naming an unrelated slot of the caller.
    if ((uint32_t)(n / FIL_FD_SLOTS) != fil_vfs_pid())
        return 0;
    *slot = (uint32_t)(n % FIL_FD_SLOTS);
    return 1;
}

// The inverse of fil_fd_decode: process 2, slot 5 gives 256 + 2 * 40 + 5 = 341.
static int32_t fil_fd_make(uint32_t pid, uint32_t slot)
{
    return FIL_FD_BASE + (int32_t)(pid * FIL_FD_SLOTS + slot);
}

/* The open file of a handle with a reference taken. */
static int32_t fil_fd_get(int32_t fd, FIL_file_type **out)
{
    *out = NULL;
    uint32_t slot;
    if (!fil_fd_decode(fd, &slot)) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
        return ERR_BADF;
    }
    // Lookup and reference are one step under the semaphore. If the reference were taken after the
    // unlock, a close by another task could drop the last one in between. Each successful call
    // must be matched by one FIL_files_put.
    int taken = FIL_LOCK(FIL_FILES_SMPHR, FIL_SMPHR_MS);
    uintptr_t v = fil_fd_table[fil_vfs_pid()][slot];
    if (v != 0 && v != FIL_FD_RESERVED) {
        *out = (FIL_file_type *)v;
        FIL_files_get(*out);
    }
    FIL_UNLOCK(FIL_FILES_SMPHR, taken);
    if (!*out) {
        UTL_ASSERT_FALSE();
        return ERR_BADF;
    }
    return ERR_NO_ERR;
}

static FIL_inode_type *fil_file_inode(const FIL_file_type *file)
{
    return file->dentry->inode;
}

/* The first free slot of the calling process, reserved; or ERR_MFILE. */
static int32_t fil_fd_alloc(uint32_t *slot)
{
    uint32_t pid = fil_vfs_pid();
    int32_t status = ERR_MFILE;
    // The slot is found and marked under one hold of the semaphore, so two opens in the same
    // process cannot pick the same one. The caller must end the reservation with fil_fd_set,
    // giving either the file or 0.
    int taken = FIL_LOCK(FIL_FILES_SMPHR, FIL_SMPHR_MS);
    for (uint32_t i = 0; i < FIL_FD_SLOTS; i++) {
        if (fil_fd_table[pid][i] == 0) {
            fil_fd_table[pid][i] = FIL_FD_RESERVED;
            *slot = i;
            status = ERR_NO_ERR;
            break;
        }
    }
    FIL_UNLOCK(FIL_FILES_SMPHR, taken);
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    return status;
}

// Ends a reservation: a file address installs the open file, 0 gives the slot back.
static void fil_fd_set(uint32_t slot, uintptr_t value)
{
    int taken = FIL_LOCK(FIL_FILES_SMPHR, FIL_SMPHR_MS);
    uintptr_t *entry = &fil_fd_table[fil_vfs_pid()][slot];
    // Only a reserved slot may receive a file; anything else would overwrite an open file and lose
    // its reference.
    if (value != 0 && *entry != FIL_FD_RESERVED)
        UTL_ASSERT_FALSE();
    *entry = value;
    FIL_UNLOCK(FIL_FILES_SMPHR, taken);
}

// Brings a caller's path into buf, which must hold FIL_PATH_MAX bytes. A path that does not fit is
// refused, not cut.
int32_t FIL_vfs_check_path(const char *path, char *buf)
{
    if (!path)
        return ERR_FAULT;
    int32_t len = MEM_usr_strlen(path);
    if (len < 0)
        return ERR_FAULT;
    // The length leaves out the terminator, so FIL_PATH_MAX - 1 characters is the longest path
    // accepted; the copy below takes one byte more to include the terminator.
    if ((uint32_t)len >= FIL_PATH_MAX)
        return ERR_NAMETOOLONG;
    if (MEM_copy_from_usr(buf, path, (uint32_t)len + 1u) != 0)
        return ERR_FAULT;
    return ERR_NO_ERR;
}

/* Opening. */

FIL_file_type *FIL_dcache_open_file(FIL_dentry_type *dentry, FIL_mount_type *mnt, uint32_t flags)
{
    // The caller hands over its references to dentry and mnt. On success the open file keeps them;
    // on failure both are dropped here, so the caller must not release them in either case. The
    // result is a file or an error pointer, not NULL.
    FIL_inode_type *inode = dentry->inode;
    if (!inode || !inode->sb)
        UTL_ASSERT_FALSE();
    int32_t status = ERR_NO_ERR;
    FIL_file_type *file = FIL_files_alloc();
    if (!file)
        status = ERR_NFILE;
    if (file) {
        file->flags = flags;
        // The low three bits of the flags become the access mode that the read, write, truncate
        // and mapping calls test later.
        file->mode = (uint8_t)(flags & 7u);
        // Write access to the inode is claimed before the file is set up, and refusal is reported
        // as ERR_TXTBSY whatever code came back. A later failure of the open has to return the
        // claim.
        if ((file->mode & FIL_OPEN_WRITE) && FIL_perm_get_write(inode) != ERR_NO_ERR) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
            FIL_files_free(file);
            file = NULL;
            status = ERR_TXTBSY;
        }
    }
    if (file) {
        file->dentry = dentry;
        file->mount = mnt;
        file->pos = 0;
        file->ops = inode->f_ops;
        if (inode->sb)
            FIL_files_link(file, inode->sb);
        // The file is completely filled in and linked to its superblock before the file system's
        // own open sees it. That operation is optional; its error undoes the steps above.
        if (file->ops && file->ops->open && (status = file->ops->open(inode, file)) != ERR_NO_ERR) {
            if (file->mode & FIL_OPEN_WRITE)
                FIL_perm_put_write(inode);
            // The common failure path below drops these two references, so the file must not point
            // at them any more when it is freed.
            file->dentry = NULL;
            file->mount = NULL;
            FIL_files_free(file);
            file = NULL;
        }
    }
    // Reached with ERR_NFILE, ERR_TXTBSY or the error of the open operation, and in each case
    // dentry and mount are still to be released.
    if (!file) {
        FIL_dcache_put(dentry);
        FIL_mount_put(mnt);
        return (FIL_file_type *)SYS_ERR_PTR(status);
    }
    // These flags matter only while opening. The ones that stay, such as FIL_OPEN_APPEND, are
    // still consulted by later operations.
    file->flags &= ~(uint32_t)(FIL_OPEN_CREATE | FIL_OPEN_EXCL | FIL_OPEN_TRUNC);
    return file;
}

// For a path already in kernel memory. The dentry and mount found by the lookup pass to
// FIL_dcache_open_file, which releases them if it fails, so there is no cleanup here.
static FIL_file_type *fil_vfs_filp_open(const char *kpath, uint32_t flags, uint32_t mode)
{
    FIL_nameidata_type nd;
    int32_t status = FIL_namei_open(kpath, flags, mode, &nd);
    if (status != ERR_NO_ERR) {
        UTL_DBG(UTL_DBG_ERR, "error opening filp %s\n", kpath);
        return (FIL_file_type *)SYS_ERR_PTR(status);
    }
    FIL_file_type *file = FIL_dcache_open_file(nd.dentry, nd.mnt, flags);
    if (!file)
        UTL_ASSERT_FALSE();
    return file;
}

// Opens by a caller's path without using a descriptor slot: the result is the file itself or an
// error pointer, and the reference belongs to the caller.
FIL_file_type *FIL_vfs_filp_open(const char *path, uint32_t flags, uint32_t mode)
{
    char kpath[FIL_PATH_MAX];
    int32_t status = FIL_vfs_check_path(path, kpath);
    if (status != ERR_NO_ERR)
        return (FIL_file_type *)SYS_ERR_PTR(status);
    return fil_vfs_filp_open(kpath, flags, mode);
}

int32_t FIL_vfs_open(const char *path, uint32_t flags, uint32_t mode)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    char kpath[FIL_PATH_MAX];
    int32_t status = FIL_vfs_check_path(path, kpath);
    if (status != ERR_NO_ERR)
        return status;
    uint32_t slot;
    // The slot is reserved before the path is looked up. A process with no free slot thus fails
    // before a create or truncate flag can change anything on disk, and the open itself runs
    // without the semaphore.
    status = fil_fd_alloc(&slot);
    if (status != ERR_NO_ERR)
        return status;
    FIL_file_type *file = fil_vfs_filp_open(kpath, flags, mode);
    if (SYS_IS_ERR_PTR(file) || !file) {
        // Without this the slot would stay reserved for good, as neither FIL_vfs_close nor
        // FIL_vfs_close_proc clears a reserved slot.
        fil_fd_set(slot, 0);
        // An error pointer is the negative error code in pointer form, so casting it back gives
        // the status to return.
        return file ? (int32_t)(intptr_t)file : ERR_NFILE;
    }
    fil_fd_set(slot, (uintptr_t)file);
    return fil_fd_make(fil_vfs_pid(), slot);
}

int32_t FIL_vfs_close(int32_t fd)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    uint32_t slot;
    if (!fil_fd_decode(fd, &slot)) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
        return ERR_BADF;
    }
    FIL_file_type *file = NULL;
    // Emptying the slot under the semaphore decides which of two simultaneous closes gets the
    // file; the other finds 0 and returns ERR_BADF.
    int taken = FIL_LOCK(FIL_FILES_SMPHR, FIL_SMPHR_MS);
    uintptr_t *entry = &fil_fd_table[fil_vfs_pid()][slot];
    if (*entry != 0 && *entry != FIL_FD_RESERVED) {
        file = (FIL_file_type *)*entry;
        *entry = 0;
    }
    FIL_UNLOCK(FIL_FILES_SMPHR, taken);
    if (!file) {
        UTL_ASSERT_FALSE();
        return ERR_BADF;
    }
    // Done after the unlock because dropping the last reference may start file system work. An
    // operation still running on the file holds its own reference, so the file outlasts this
    // close.
    FIL_files_put(file);
    return ERR_NO_ERR;
}

// Takes the process number as an argument because the process being cleaned up need not be the
// calling one. Slots still reserved are left to the open that holds them.
void FIL_vfs_close_proc(uint32_t pid)
{
    if (pid >= TSK_MAX_PROCS)
        return;
    for (uint32_t slot = 0; slot < FIL_FD_SLOTS; slot++) {
        FIL_file_type *file = NULL;
        // The semaphore is taken anew for each slot, so that it is free while the file is being
        // released.
        int taken = FIL_LOCK(FIL_FILES_SMPHR, FIL_SMPHR_MS);
        uintptr_t *entry = &fil_fd_table[pid][slot];
        if (*entry != 0 && *entry != FIL_FD_RESERVED) {
            file = (FIL_file_type *)*entry;
            *entry = 0;
        }
        FIL_UNLOCK(FIL_FILES_SMPHR, taken);
        if (file)
            FIL_files_put(file);
    }
}

/* Reading and writing. */

static int32_t fil_vfs_do_read(int32_t fd, void *buf, uint32_t count, int32_t *private_pos)
{
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    if (!(file->mode & FIL_OPEN_READ)) {
        UTL_ASSERT_FALSE();
        status = ERR_BADF;
    } else if (!file->ops || !file->ops->read) {
        status = ERR_INVAL;
    } else {
        // With no private position the file's own one is used and moved on, so successive reads
        // continue from each other. With one, file->pos stays untouched.
        status = file->ops->read(file, buf, (int32_t)count, private_pos ? private_pos : &file->pos);
    }
    FIL_files_put(file);
    return status;
}

// The counterpart of fil_vfs_do_read: the same choice of position, with write access and a write
// operation required instead.
static int32_t fil_vfs_do_write(int32_t fd, const void *buf, uint32_t count, int32_t *private_pos)
{
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    if (!(file->mode & FIL_OPEN_WRITE))
        status = ERR_BADF;
    else if (!file->ops || !file->ops->write)
        status = ERR_INVAL;
    else
        status = file->ops->write(file, buf, (int32_t)count, private_pos ? private_pos : &file->pos);
    FIL_files_put(file);
    return status;
}

int32_t FIL_vfs_read(int32_t fd, void *buf, uint32_t count)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    return fil_vfs_do_read(fd, buf, count, NULL);
}

int32_t FIL_vfs_write(int32_t fd, const void *buf, uint32_t count)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    return fil_vfs_do_write(fd, buf, count, NULL);
}

int32_t FIL_vfs_read_ofst(int32_t fd, void *buf, uint32_t count, int32_t offset)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    if (offset < 0) {
        UTL_ASSERT_FALSE();
        return ERR_BADF;
    }
    // The address of the parameter serves as the position. The operation advances this local copy,
    // which is lost on return, so the descriptor's position does not change.
    return fil_vfs_do_read(fd, buf, count, &offset);
}

int32_t FIL_vfs_write_ofst(int32_t fd, const void *buf, uint32_t count, int32_t offset)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    if (offset < 0)
        UTL_ASSERT_FALSE(); /* the write refuses it */
    return fil_vfs_do_write(fd, buf, count, &offset);
}

int32_t FIL_vfs_seek(int32_t fd, int32_t offset, uint32_t origin)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    // Only the range 0 to 3 is checked here; what an origin means is left to the file's llseek
    // operation.
    if (origin > 3)
        return ERR_INVAL;
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    if (!file->ops || !file->ops->llseek)
        status = ERR_SPIPE;
    else
        status = file->ops->llseek(file, offset, (int32_t)origin);
    FIL_files_put(file);
    return status;
}

int32_t FIL_vfs_truncate(int32_t fd, int32_t length)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    // Checked before the descriptor is looked up, so a bad length gives ERR_INVAL even with a bad
    // handle. The sign test must come first, since the cast would turn a negative length into a
    // large one.
    if (length < 0 || (uint32_t)length > FIL_MAX_FILE_SIZE) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    FIL_inode_type *inode = fil_file_inode(file);
    if (!FIL_IS_REG(inode->mode) || !(file->mode & FIL_OPEN_WRITE)) {
        UTL_ASSERT_FALSE();
        status = ERR_INVAL;
    } else if (file->flags & FIL_OPEN_APPEND) {
        UTL_ASSERT_FALSE();
        status = ERR_PERM;
    } else {
        status = FIL_inode_truncate(file, inode, (uint32_t)length);
    }
    FIL_files_put(file);
    return status;
}

int32_t FIL_vfs_size(int32_t fd)
{
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    // Size and error share one signed result: callers must take a negative value as an error code.
    status = (int32_t)fil_file_inode(file)->size;
    FIL_files_put(file);
    return status;
}

int32_t FIL_vfs_tell(int32_t fd)
{
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    status = file->pos;
    FIL_files_put(file);
    return status;
}

/* Two open files for a transfer: the destination open for writing with a
 * write operation, the source open for reading with a read operation. */
static int32_t fil_vfs_get_pair(int32_t dst_fd, int32_t src_fd, FIL_file_type **dst, FIL_file_type **src)
{
    *src = NULL;
    // Each side gets its own reference, even if both handles name the same file, so a successful
    // caller must put both.
    int32_t status = fil_fd_get(dst_fd, dst);
    if (status != ERR_NO_ERR)
        return status;
    status = fil_fd_get(src_fd, src);
    // Access mode is tested before the operations, so a handle opened the wrong way gives
    // ERR_BADF, and one of the right mode without the operation gives ERR_INVAL.
    if (status == ERR_NO_ERR && (!((*dst)->mode & FIL_OPEN_WRITE) || !((*src)->mode & FIL_OPEN_READ))) {
        UTL_ASSERT_FALSE();
        status = ERR_BADF;
    } else if (status == ERR_NO_ERR && (!(*dst)->ops || !(*dst)->ops->write || !(*src)->ops || !(*src)->ops->read)) {
        status = ERR_INVAL;
    }
    // After a failure no reference is left and both pointers are NULL, so callers release files
    // only on success. The source may be missing here, if its handle was the bad one.
    if (status != ERR_NO_ERR) {
        FIL_files_put(*dst);
        if (*src)
            FIL_files_put(*src);
        *dst = NULL;
        *src = NULL;
    }
    return status;
}

/* The copy loop: a read that gives nothing, or a write that takes fewer
 * bytes than it was given, fails the copy (a short write would shift the
 * rest of the data and the size set afterwards would hide the loss). */
static int32_t fil_vfs_copy_data(FIL_file_type *dst, FIL_file_type *src, uint8_t *buf, uint32_t size)
{
    // The size is read once, so data appended to the source during the copy is not followed. With
    // the 256-byte buffer, 600 bytes go as 256, 256 and 88.
    uint32_t remaining = fil_file_inode(src)->size;
    // Both positions are private and start at 0: the whole file is copied wherever the two
    // descriptors stand, and their positions do not move.
    int32_t src_pos = 0;
    int32_t dst_pos = 0;
    // An empty source never enters the loop. The positive start value makes that a success, so the
    // attributes are still copied.
    int32_t last = 1;
    while (remaining != 0) {
        uint32_t n = remaining < size ? remaining : size;
        int32_t got = src->ops->read(src, buf, (int32_t)n, &src_pos);
        if (got < 1) {
            UTL_DBG(UTL_DBG_ERR, "error %i during read while copying file\n", (int)got);
            // A read of 0 while bytes are still expected would otherwise repeat forever; it
            // becomes ERR_NOT_COMPLETE, and a negative result is passed on.
            last = got < 0 ? got : ERR_NOT_COMPLETE;
            break;
        }
        remaining -= (uint32_t)got;
        last = dst->ops->write(dst, buf, (int32_t)got, &dst_pos);
        if (last >= 0 && last != got)
            last = ERR_NOT_COMPLETE;
        if (last < 0)
            break;
    }
    return last;
}

// Runs after the data. Setting the size matters when an existing file is reused: 300 bytes copied
// over a 1000-byte file would otherwise leave 700 old bytes at the end.
static int32_t fil_vfs_copy_attr(FIL_file_type *dst, FIL_file_type *src)
{
    const FIL_inode_type *from = fil_file_inode(src);
    FIL_inode_type *to = fil_file_inode(dst);
    FIL_iattr_type attr;
    memset(&attr, 0, sizeof attr);
    attr.size = from->size;
    attr.atime = from->atime;
    attr.mtime = from->mtime;
    attr.valid = FIL_ATTR_SIZE | FIL_ATTR_ATIME | FIL_ATTR_MTIME | FIL_ATTR_CTIME | FIL_ATTR_ATIME_SET |
                 FIL_ATTR_MTIME_SET;
    // The attribute change is made with the destination inode locked, and the lock is released
    // whatever the change returns.
    int32_t status = FIL_inode_lock(to);
    if (status != ERR_NO_ERR)
        return status;
    status = FIL_inode_change_attr(dst->dentry, &attr);
    FIL_inode_unlock(to);
    return status;
}

#define FIL_COPY_SMALL_BUF 256u

int32_t FIL_vfs_copy(int32_t dst_fd, int32_t src_fd)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    uint32_t mode = TSK_enter_pvg_mode();
    uint8_t small[FIL_COPY_SMALL_BUF];
    MEM_page_type *page = MEM_page_alloc();
    // A failed allocation may come back as an error pointer; turning it into NULL leaves a single
    // test for the choice of buffer.
    if (SYS_IS_ERR_PTR(page))
        page = NULL;
    // Lack of memory does not stop the copy; it goes on with the 256-byte stack buffer, in more
    // and smaller steps.
    if (!page)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    uint8_t *buf = page ? page->kaddr : small;
    uint32_t size = page ? MEM_PAGE_SIZE : FIL_COPY_SMALL_BUF;

    FIL_file_type *dst;
    FIL_file_type *src;
    int32_t status = fil_vfs_get_pair(dst_fd, src_fd, &dst, &src);
    if (status == ERR_NO_ERR) {
        status = fil_vfs_copy_data(dst, src, buf, size);
        // The copy loop returns the last byte count, not 0, on success, hence the test for >= 0.
        // The final return reduces any such count to ERR_NO_ERR.
        if (status >= 0)
            status = fil_vfs_copy_attr(dst, src);
        FIL_files_put(dst);
        FIL_files_put(src);
    }
    TSK_exit_pvg_mode(mode);
    if (page)
        MEM_page_free(page);
    if (status < 0) {
        UTL_DBG(UTL_DBG_ERR, "error copy file %i\n", (int)status);
        return status;
    }
    return ERR_NO_ERR;
}

/* CRC. */

#define FIL_CRC_CHUNK 4096u
// A whole file must be longer than this, so 6 bytes is the shortest one accepted.
#define FIL_CRC_MIN_WHOLE 5u

/* A chunk of the range: at most 4096 bytes, and never leaving fewer than
 * the four CRC bytes for the last one. */
static uint32_t fil_crc_chunk(uint32_t remaining)
{
    if (remaining <= FIL_CRC_CHUNK)
        return remaining;
    // With 4098 bytes left, a full chunk would leave 2 and split the stored CRC over two reads.
    // Taking 4092 leaves 6 instead. With 4100 left, a full chunk leaves exactly the 4 CRC bytes.
    return remaining - FIL_CRC_CHUNK < 4u ? FIL_CRC_CHUNK - 4u : FIL_CRC_CHUNK;
}

// Lowest byte first: the bytes 78 56 34 12 (hex) give 0x12345678. Used only to show the stored CRC
// in the mismatch message.
static uint32_t fil_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Runs the CRC over the range; 0 with the check value, or an error. A
 * read that delivers fewer bytes than asked fails. */
static int32_t fil_crc_run(FIL_file_type *file, uint32_t start, uint32_t length, uint32_t *check)
{
    // The length must be at least 4, which fil_vfs_crc_range ensures; otherwise chunk - 4 below
    // would wrap around.
    uint8_t buf[FIL_CRC_CHUNK];
    int32_t pos = (int32_t)start;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t remaining = length;
    while (remaining) {
        uint32_t chunk = fil_crc_chunk(remaining);
        int32_t got = file->ops->read(file, buf, (int32_t)chunk, &pos);
        if (got != (int32_t)chunk)
            return got < 0 ? got : ERR_NOT_COMPLETE;
        remaining -= chunk;
        if (remaining) {
            // Chunks before the last are pure data; the running value is passed back in, so the
            // split into chunks does not affect the result.
            crc = MTH_crc32(buf, chunk, crc);
            continue;
        }
        // The last chunk ends with the stored CRC. The data before it is finished first, then the
        // four stored bytes are run through as well: a CRC continued over its own value comes out
        // as 0, so anything else means a mismatch.
        uint32_t data_crc = MTH_crc32(buf, chunk - 4u, crc);
        *check = MTH_crc32(buf + chunk - 4u, 4u, data_crc);
        if (*check != 0) {
            UTL_DBG(UTL_DBG_ERR, "file %s CRC 0x%X != calc crc 0x%X\n\r", file->dentry->name.name,
                    (unsigned)fil_le32(buf + chunk - 4u), (unsigned)data_crc);
            return ERR_INTEGRITY;
        }
    }
    return ERR_NO_ERR;
}

static int32_t fil_vfs_crc_range(FIL_file_type *file, uint32_t start, uint32_t end, uint32_t *check)
{
    if (!(file->mode & FIL_OPEN_READ)) {
        UTL_ASSERT_FALSE();
        return ERR_BADF;
    }
    if (!file->ops || !file->ops->read)
        return ERR_INVAL;
    uint32_t length;
    // An end of 0 takes the length from the inode. Otherwise end is exclusive: start 100 and end
    // 104 cover 4 bytes, the shortest range accepted.
    if (end == 0) {
        length = fil_file_inode(file)->size;
        if (length <= FIL_CRC_MIN_WHOLE)
            return ERR_INVAL;
    } else {
        if (end <= start) {
            UTL_ASSERT_FALSE();
            return ERR_INVAL;
        }
        length = end - start;
        // The start must also fit the signed position that the read operation works with.
        if (length < 4u || start > INT32_MAX)
            return ERR_INVAL; /* no room for the four CRC bytes */
    }
    return fil_crc_run(file, start, length, check);
}

int32_t FIL_vfs_crc32(int32_t fd, uint32_t start, uint32_t end, uint32_t *result)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    uint32_t mode = TSK_enter_pvg_mode();
    FIL_file_type *file;
    uint32_t check = 0;
    int32_t status = fil_fd_get(fd, &file);
    if (status == ERR_NO_ERR) {
        status = fil_vfs_crc_range(file, start, end, &check);
        FIL_files_put(file);
    }
    // The check value is delivered even when the run failed: nonzero after a mismatch, 0 if the
    // last chunk was never reached. So the status, not this value, tells success. A failed
    // delivery replaces the earlier status; a NULL result skips it.
    if (result && MEM_copy_to_usr(result, &check, sizeof check) != 0) {
        UTL_ASSERT_FALSE();
        status = ERR_FAULT;
    }
    TSK_exit_pvg_mode(mode);
    return status;
}

/* Status. */

int32_t FIL_vfs_stat_dentry(FIL_dentry_type *dentry, FIL_stat_type *stat)
{
    const FIL_inode_type *inode = dentry->inode;
    if (!inode) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    // Clears unused fields and padding too, since FIL_vfs_fstat copies the whole structure out to
    // the caller.
    memset(stat, 0, sizeof *stat);
    stat->dev = inode->dev;
    stat->mode = inode->mode;
    stat->uid = inode->uid;
    stat->gid = inode->gid;
    stat->size = inode->size;
    stat->atime = inode->atime;
    stat->mtime = inode->mtime;
    stat->ctime = inode->ctime;
    stat->blksize = inode->blksize;
    stat->blocks = inode->blocks;
    if (stat->blksize == 0)
        UTL_ASSERT_FALSE();
    const FIL_super_block_type *sb = inode->sb;
    if (sb && sb->type && sb->type->name)
        strncpy(stat->fstype, sb->type->name, sizeof stat->fstype - 1);  // the memset left the terminator
    else
        UTL_ASSERT_FALSE();
    return ERR_NO_ERR;
}

int32_t FIL_vfs_fstat(int32_t fd, FIL_stat_type *stat)
{
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    // The status is gathered in a local structure, so the file can be released before the copy to
    // the caller, and nothing is delivered if gathering failed.
    FIL_stat_type st;
    status = FIL_vfs_stat_dentry(file->dentry, &st);
    FIL_files_put(file);
    if (status == ERR_NO_ERR && MEM_copy_to_usr(stat, &st, sizeof st) != 0)
        status = ERR_FAULT;
    return status;
}

/* Byte moves inside open files. */

#define FIL_MOVE_BUF 512u

// Moves one piece of at most FIL_MOVE_BUF bytes with private positions. A transfer of fewer than n
// bytes in either direction is an error, so 0 means the piece moved completely.
static int32_t fil_vfs_move_chunk(FIL_file_type *dst, uint32_t dst_ofst, FIL_file_type *src, uint32_t src_ofst,
                                  uint32_t n)
{
    uint8_t buf[FIL_MOVE_BUF];
    int32_t rpos = (int32_t)src_ofst;
    int32_t wpos = (int32_t)dst_ofst;
    int32_t got = src->ops->read(src, buf, (int32_t)n, &rpos);
    if (got != (int32_t)n)
        return got < 0 ? got : ERR_NOT_COMPLETE;
    int32_t put = dst->ops->write(dst, buf, (int32_t)n, &wpos);
    if (put != (int32_t)n)
        return put < 0 ? put : ERR_NOT_COMPLETE;
    return ERR_NO_ERR;
}

/* Overlapping ranges of one file move correctly: a move to a higher
 * offset copies from the end backwards. */
static int32_t fil_vfs_move(FIL_file_type *dst, uint32_t dst_ofst, FIL_file_type *src, uint32_t src_ofst,
                            uint32_t count)
{
    // Moving 1200 bytes from offset 0 to 100 forwards would overwrite source bytes 512 to 611
    // before they are read. Backwards, the pieces start at 688, 176 and 0. A move of up to 512
    // bytes is read completely before it is written, so its direction does not matter.
    int backwards = src_ofst < dst_ofst && count > FIL_MOVE_BUF;
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = count - done < FIL_MOVE_BUF ? count - done : FIL_MOVE_BUF;
        uint32_t at = backwards ? count - done - n : done;
        int32_t status = fil_vfs_move_chunk(dst, dst_ofst + at, src, src_ofst + at, n);
        if (status != ERR_NO_ERR)
            return status;
        done += n;
    }
    return ERR_NO_ERR;
}

int32_t FIL_vfs_memmove(int32_t dst_fd, uint32_t dst_ofst, int32_t src_fd, uint32_t src_ofst, uint32_t count)
{
    uint32_t mode = TSK_enter_pvg_mode();
    FIL_file_type *dst;
    FIL_file_type *src;
    int32_t status = fil_vfs_get_pair(dst_fd, src_fd, &dst, &src);
    if (status == ERR_NO_ERR) {
        // Summed in 64 bits, so that a large offset plus count cannot wrap to a small value and
        // pass the size check: 0xFFFFFF00 + 0x200 stays 0x100000100. The source range must lie
        // inside the file; the destination is not held to its size.
        uint64_t end = (uint64_t)src_ofst + count;
        if (end > fil_file_inode(src)->size || dst_ofst > INT32_MAX || end > INT32_MAX) {
            UTL_ASSERT_FALSE();
            status = ERR_INVAL;
        } else {
            status = fil_vfs_move(dst, dst_ofst, src, src_ofst, count);
        }
        FIL_files_put(dst);
        FIL_files_put(src);
    }
    TSK_exit_pvg_mode(mode);
    if (status != ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ERR, "error memmove file %i\n", (int)status);
    return status;
}

static int32_t fil_vfs_fill(FIL_file_type *file, uint32_t ofst, uint32_t pattern, uint32_t count)
{
    uint8_t buf[FIL_MOVE_BUF];
    // The pattern is laid out lowest byte first: 0x11223344 becomes 44 33 22 11, repeated. The
    // buffer holds whole patterns, so full pieces join without a break.
    for (uint32_t i = 0; i < FIL_MOVE_BUF; i++)
        buf[i] = (uint8_t)(pattern >> (8u * (i & 3u)));
    int32_t pos = (int32_t)ofst;
    uint32_t remaining = count;
    while (remaining) {
        uint32_t n = remaining < FIL_MOVE_BUF ? remaining : FIL_MOVE_BUF;
        int32_t put = file->ops->write(file, buf, (int32_t)n, &pos);
        // A write that takes nothing counts as a failure, as the loop would otherwise never end.
        if (put < 1) {
            UTL_ASSERT_FALSE();
            return put < 0 ? put : ERR_NOT_COMPLETE;
        }
        // The amount subtracted is limited to n, so remaining cannot drop below zero and wrap.
        remaining -= (uint32_t)put < n ? (uint32_t)put : n;
    }
    return ERR_NO_ERR;
}

// The count is in bytes, not in 32-bit words, and need not be a multiple of four: 6 bytes of
// 0x11223344 are written as 44 33 22 11 44 33.
int32_t FIL_vfs_memset32(int32_t fd, uint32_t ofst, uint32_t pattern, uint32_t count)
{
    uint32_t mode = TSK_enter_pvg_mode();
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status == ERR_NO_ERR) {
        if (!(file->mode & FIL_OPEN_WRITE)) {
            UTL_ASSERT_FALSE();
            status = ERR_BADF;
        } else if (!file->ops || !file->ops->write || ofst > INT32_MAX) {
            status = ERR_INVAL;
        } else {
            status = fil_vfs_fill(file, ofst, pattern, count);
        }
        FIL_files_put(file);
    }
    TSK_exit_pvg_mode(mode);
    if (status != ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ERR, "error memset32 file %i\n", (int)status);
    return status;
}

/* Directories, control requests and mappings by descriptor. */

int32_t FIL_vfs_read_dir(int32_t fd, void *buf, uint32_t size)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    // FIL_dir_fill receives this state for the entries read: the next free place, the last entry
    // stored, the room left and an error.
    FIL_dir_fill_state_type st = {buf, NULL, size, ERR_NO_ERR};
    status = FIL_dir_read(file, FIL_dir_fill, &st);
    if (status >= 0) {
        if (st.prev) {
            // The directory position reached goes into the last entry stored, lowest byte first.
            // It is known only once the reading has stopped, so it is filled in afterwards.
            uint32_t pos = (uint32_t)file->pos;
            uint8_t at[4] = {(uint8_t)pos, (uint8_t)(pos >> 8), (uint8_t)(pos >> 16), (uint8_t)(pos >> 24)};
            if (MEM_copy_to_usr(st.prev + FIL_DIRENT_POS, at, sizeof at) != 0)
                status = ERR_FAULT;
            else
                status = (int32_t)(size - st.left);
        } else {
            // No entry was stored: the state's error is returned, which is still 0 if the filler
            // met no problem, as at the end of the directory.
            status = st.err;
        }
    }
    FIL_files_put(file);
    return status;
}

int32_t FIL_vfs_ioctl(int32_t fd, uint32_t request, void *arg, uint32_t len)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return status;
    // The reference is held across the request, so closing the descriptor meanwhile cannot take
    // the file away from it.
    status = FIL_ioctl_call(file, request, arg, len);
    FIL_files_put(file);
    return status;
}

#define FIL_MMAP_FIXED 0x1u
#define FIL_MMAP_LOW_LIMIT 0x1000u

uintptr_t FIL_vfs_mmap(int32_t fd, uint32_t addr, uint32_t len, uint32_t offset, uint32_t prot, uint32_t flags)
{
    if (!FIL_CALLER_OK())
        return SYS_ERR_PTR(FIL_REFUSED);
    // A fixed mapping may not cover the lowest 4096 addresses, where NULL lies. Without the fixed
    // flag a low address is let through.
    if ((flags & FIL_MMAP_FIXED) && addr < FIL_MMAP_LOW_LIMIT)
        return SYS_ERR_PTR(ERR_INVAL);
    if (offset & MEM_PAGE_MASK) {
        UTL_ASSERT_FALSE();
        return SYS_ERR_PTR(ERR_INVAL);
    }
    FIL_file_type *file;
    int32_t status = fil_fd_get(fd, &file);
    if (status != ERR_NO_ERR)
        return SYS_ERR_PTR(status);
    uintptr_t result;
    if (!(file->mode & FIL_OPEN_READ)) {
        UTL_ASSERT_FALSE();
        result = SYS_ERR_PTR(ERR_BADF);
    } else {
        // The offset, already known to be a page multiple, is passed on as a page number: with
        // 4096-byte pages 0x3000 becomes 3. Only the low eight bits of prot are passed.
        result = MEM_filemap_mmap(file, addr, len, offset >> MEM_PAGE_SHIFT, prot & 0xFFu, flags);
    }
    FIL_files_put(file);
    return result;
}

// The same mapping with address, length and offset, in that order, taken from three 32-bit words
// in the caller's memory.
uintptr_t FIL_vfs_mmap_rec(int32_t fd, uint32_t prot, uint32_t flags, const void *rec)
{
    uint32_t words[3];
    if (MEM_copy_from_usr(words, rec, sizeof words) != 0) {
        UTL_ASSERT_FALSE();
        return SYS_ERR_PTR(ERR_FAULT);
    }
    return FIL_vfs_mmap(fd, words[0], words[1], words[2], prot, flags);
}

/* Write-back. */

static FIL_vfs_sync_hook_type fil_vfs_sync_hook;

// There is one hook; setting another replaces it, and NULL removes it.
void FIL_vfs_set_sync_hook(FIL_vfs_sync_hook_type hook)
{
    fil_vfs_sync_hook = hook;
}

// All three stages run even if an earlier one fails, so that as much as possible is written; the
// first error is the one returned. Inodes come before buffers and buffers before devices, so that
// data handed down by one stage is picked up by the next.
static int32_t fil_vfs_sync(int take_errors)
{
    int32_t first = FIL_super_sync_inodes(take_errors);
    int32_t status = HWM_buffers_flush(1000);
    if (first == ERR_NO_ERR)
        first = status;
    status = HWM_devices_sync_all();
    return first != ERR_NO_ERR ? first : status;
}

int32_t FIL_vfs_sync_all(void)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    int32_t status = fil_vfs_sync(1);
    // The hook is given the result of the write-back and its own return value becomes the
    // caller's, so it can replace an error or a success.
    return fil_vfs_sync_hook ? fil_vfs_sync_hook(status) : status;
}

// Write-back with nobody to report to: the status is dropped, the hook is not run, and a refused
// caller simply gets nothing done.
void FIL_vfs_write_back(void)
{
    if (FIL_CALLER_OK())
        fil_vfs_sync(0);
}

/* A host thread may ask: it reads under the interrupt lock. */
int32_t FIL_vfs_has_dirty_data(void)
{
    // Once the scheduler runs, a caller that is not a task cannot wait on a semaphore like one.
    // With interrupts off the lists hold still, so the _locked variant can be used.
    if (TSK_sch_running && TSK_win_caller() != TSK_CALLER_TASK) {
        uint32_t s = CPU_dsbl_int();
        int dirty = FIL_super_has_dirty_locked() || HWM_buffers_has_dirty();
        CPU_rstr_int(s);
        return dirty ? 1 : 0;
    }
    if (FIL_super_has_dirty())
        return 1;
    return (int32_t)HWM_buffers_has_dirty();
}

int32_t FIL_vfs_get_nr_errs(void)
{
    // With interrupts off neither counter can move between the two reads, so the sum belongs to
    // one moment.
    uint32_t s = CPU_dsbl_int();
    uint32_t n = FIL_inode_nr_errs() + HWM_buffers_nr_errs();
    CPU_rstr_int(s);
    return (int32_t)n;
}

/* The dynamic linking of the calling process's program, which its loader
 * recorded (FIL_elf_load_proc). */
int32_t FIL_vfs_dyn_linker(void)
{
    if (!FIL_CALLER_OK())
        return FIL_REFUSED;
    uint32_t pid = TSK_cur_proc;
    // Unlike fil_vfs_pid, this does not fall back to process 0, whose program would be the wrong
    // one to link.
    if (pid >= TSK_MAX_PROCS)
        return ERR_NOENT;
    // The image value recorded for the process is a file handle stored as a pointer. Handles start
    // at 0x100, so 0 can stand for no recorded program.
    int32_t fd = (int32_t)(uintptr_t)TSK_proc_get_image(pid);
    if (fd == 0)
        return ERR_NOENT;
    uint32_t mode = TSK_enter_pvg_mode();
    int32_t status = FIL_elf_load_needed(fd);
    TSK_exit_pvg_mode(mode);
    return status;
}
