/* The card-build task "SYS Integrity": it sets up the file systems with a
 * RAM root, formats the card image device as FAT, mounts it, copies the
 * host folder into it, writes everything out, trims the image file and
 * ends the host process with the build's exit status.
 *
 * The host folder is read and checked whole before the format, and its
 * entries go onto the card in name order, names that are their own 8.3
 * short names first. Every host read and every card write is checked: a
 * file is copied entirely or the build fails, and a build whose data did
 * not all reach the image file never ends with 0. The image is built
 * beside the named file (the device is staged by the host's boot) and put
 * in its place only at the end of a complete build. */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FIL_fat.h"
#include "FIL_inode.h"
#include "FIL_ramfs.h"
#include "FIL_super.h"
#include "FIL_usr.h"
#include "FIL_vfs.h"
#include "HWM_devices.h"
#include "HWM_host_file.h"
#include "SIM_host.h"
#include "SYS_err.h"
#include "SYS_err_str.h"
#include "SYS_integrity.h"
#include "SYS_krnl.h"
#include "SYS_var.h"
#include "TSK_api.h"
#include "TSK_win.h"

#define SYS_COPY_CHUNK 262144u
#define SYS_READ_CHUNK 262144u /* a whole number of copy pieces */
#define SYS_INIT_DIR_MODE 0x755u
#define SYS_CARD_DIR_MODE 0x744u
#define SYS_OPEN_CREATE 14u /* write, read and create, without truncation */

/* The copy buffer and the card path lie in the kernel's image: the file
 * operations take them as the task's own memory. A host read fills up to
 * the whole buffer, so that a plan takes one read, and the card gets what
 * was read in one write: a file of 16 pages or more goes straight to the
 * image file (the FAT driver's direct way), to its last part page, a
 * smaller one through the page cache. The card holds the same bytes as
 * with 4096-byte writes. Only the part that files use is ever touched. */
static uint8_t sys_copy_buf[SYS_READ_CHUNK];
static char sys_card_path[FIL_PATH_MAX];

static void sys_integrity_init(void)
{
    FIL_vfs_init();
    FIL_ramfs_register();
    FIL_fat_register();
    FIL_mount_root();
    FIL_devices_make_nodes();
    FIL_vfs_mkdir("/symlinks", SYS_INIT_DIR_MODE);
    FIL_vfs_mkdir("/mnt", SYS_INIT_DIR_MODE);
    FIL_vfs_mkdir(SYS_INTEGRITY_MOUNT, SYS_INIT_DIR_MODE);
}

/* The status of a card write that failed. */
static int32_t sys_card_status(int32_t err)
{
    return err == ERR_NOSPC ? SYS_INTEGRITY_CARD_FULL : SYS_INTEGRITY_CARD_WRITE;
}

static int sys_image_told; /* the failed write of the image file was told */

/* A write of the image file that the host refused (its disk full, say)
 * ends the build at the next check, at the latest after the card write it
 * came in: nothing after it can make the image whole, and going on would
 * only meet the same full disk again. It is told once, with the host's
 * reason and, for a lack of room, the room the image may take there and
 * the room free. 0 while every write went through. */
static int32_t sys_image_write_failed(void)
{
    int err = HWM_devices_ws_write_error();
    if (err == 0)
        return 0;
    if (!sys_image_told) {
        sys_image_told = 1;
        const char *out = (const char *)SIM_proc_rqst(SIM_RQST_LOAD_OUT);
        uint64_t needed = 0;
        uint64_t free_bytes = 0;
        if ((err == ENOSPC || err == EDQUOT) && HWM_devices_ws_room(&needed, &free_bytes) == 0)
            sys_integrity_say("%s: %s (the image needs up to %llu bytes there, %llu are free)", out ? out : "",
                              strerror(err), (unsigned long long)needed, (unsigned long long)free_bytes);
        else
            sys_integrity_say("%s: %s", out ? out : "", strerror(err));
    }
    return SYS_INTEGRITY_NO_IMAGE;
}

static int32_t sys_card_failed(const char *what, int32_t err)
{
    int32_t failed = sys_image_write_failed();
    if (failed != 0)
        return failed; /* the card write failed for it */
    if (err == ERR_NOSPC) {
        sys_integrity_say("%s: the card is full", what);
    } else {
        const char *text = err < 0 && err >= ERR_ASSERT_CONTINUE ? SYS_err_strs[-err] : "";
        sys_integrity_say("%s: cannot be written on the card (%s)", what, text);
    }
    return sys_card_status(err);
}

/* Reads the next piece of a file that should still have left bytes: a
 * whole chunk, or the rest and one byte more, so that a file longer than it
 * said shows without a read at its end. The count, or minus the host's
 * error number. */
static int32_t sys_read_chunk(int fd, uint8_t *buf, uint64_t left)
{
    uint32_t enough = left < SYS_READ_CHUNK ? (uint32_t)left : SYS_READ_CHUNK;
    uint32_t want = left < SYS_READ_CHUNK ? enough + 1u : SYS_READ_CHUNK;
    uint32_t got = 0;
    for (;;) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        got += (uint32_t)n;
        if (n == 0 || got >= enough)
            return (int32_t)got;
    }
}

/* Writes len bytes of the copy buffer onto the card at the file position
 * at, in pieces of up to SYS_COPY_CHUNK bytes. No piece reaches past the
 * image's size, which no file can pass: a file too large for the card
 * fills the card, and is told as such, before a write asks for more room
 * than the device has. */
static int32_t sys_write_chunks(int32_t fd, uint32_t len, const char *host, uint64_t at)
{
    const uint64_t image = (uint64_t)SIM_proc_rqst(SIM_RQST_IMAGE_SIZE);
    uint32_t piece = 0;
    for (uint32_t done = 0; done < len; done += piece) {
        piece = len - done < SYS_COPY_CHUNK ? len - done : SYS_COPY_CHUNK;
        if (at + done + piece > image)
            piece = at + done < image ? (uint32_t)(image - at - done) : 1u;
        int32_t written = FIL_usr_write(fd, sys_copy_buf + done, piece);
        if (written != (int32_t)piece)
            return sys_card_failed(host, written < 0 ? written : ERR_NOSPC);
        int32_t failed = sys_image_write_failed();
        if (failed != 0)
            return failed;
    }
    return 0;
}

/* Copies the open host file of the given size in pieces; 0 or an
 * exit status. A file that ends before its size or goes on past it fails. */
static int32_t sys_copy_data(int host_fd, int32_t fd, const char *host, uint64_t size)
{
    uint64_t total = 0;
    int longer = 0;
    int32_t got = (int32_t)SYS_READ_CHUNK;
    while (got == (int32_t)SYS_READ_CHUNK) {
        uint64_t left = size - total;
        got = sys_read_chunk(host_fd, sys_copy_buf, left);
        if (got < 0) {
            sys_integrity_say("%s: %s", host, strerror(-got));
            return SYS_INTEGRITY_HOST_READ;
        }
        longer = (uint64_t)got > left;
        if (longer)
            break;
        int32_t status = sys_write_chunks(fd, (uint32_t)got, host, total);
        if (status != 0)
            return status;
        total += (uint32_t)got;
    }
    if (longer || total != size) {
        sys_integrity_say("%s: changed while it was copied", host);
        return SYS_INTEGRITY_HOST_READ;
    }
    int32_t status = FIL_usr_truncate(fd, (int32_t)total);
    return status == ERR_NO_ERR ? 0 : sys_card_failed(host, status);
}

/* The host file the scan found, opened by its name beside its open folder
 * (host_dir, or by its whole path host when the folder is not open). It is
 * opened without waiting, so that a pipe or device put in its place since
 * the scan cannot hold the build, and it must still be a file. The
 * descriptor, or -1 after the problem was told. */
static int sys_open_host_file(int host_dir, const char *name, const char *host)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = host_dir >= 0 ? openat(host_dir, name, flags) : open(host, flags);
    if (fd < 0) {
        sys_integrity_say("%s: %s", host, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys_integrity_say("%s: no longer a file", host);
        close(fd);
        return -1;
    }
    return fd;
}

/* The file is copied at the size the scan found: the reads show a file
 * that changed since then. */
static int32_t sys_integrity_copy_file(int host_dir, const char *name, const char *host, const char *card,
                                       uint64_t size)
{
    int host_fd = sys_open_host_file(host_dir, name, host);
    if (host_fd < 0)
        return SYS_INTEGRITY_HOST_READ;
    int32_t status;
    int32_t fd = FIL_usr_open(card, SYS_OPEN_CREATE, 0);
    if (fd == 0 || SYS_IS_ERR32(fd)) {
        status = sys_card_failed(host, fd);
    } else {
        status = sys_copy_data(host_fd, fd, host, size);
        int32_t closed = FIL_usr_close(fd);
        if (status == 0 && closed != ERR_NO_ERR)
            status = sys_card_failed(host, closed);
    }
    close(host_fd);
    return status;
}

/* The card path of a relative path and name: "/mnt/card0/" + rel + name,
 * which the check kept below the path limit. */
static const char *sys_card_of(const char *rel, const char *name)
{
    size_t mount = strlen(SYS_INTEGRITY_MOUNT "/");
    size_t lr = strlen(rel);
    size_t ln = strlen(name);
    if (mount + lr + ln >= sizeof sys_card_path)
        return NULL;
    memcpy(sys_card_path, SYS_INTEGRITY_MOUNT "/", mount);
    memcpy(sys_card_path + mount, rel, lr);
    memcpy(sys_card_path + mount + lr, name, ln + 1);
    return sys_card_path;
}

/* rel + name + "/", in new memory (null when the host has none). */
static char *sys_join_dir(const char *rel, const char *name)
{
    char *with_name = sys_integrity_join(rel, name);
    char *joined = with_name ? sys_integrity_join(with_name, "/") : NULL;
    free(with_name);
    return joined;
}

/* Card directories are made only on the way to a file: a folder is made
 * when the build enters it and it holds files. */
static int32_t sys_integrity_make_dirs(const char *rel, const char *name, const char *host)
{
    const char *card = sys_card_of(rel, name);
    int32_t status = card ? FIL_usr_mkdir(card, SYS_CARD_DIR_MODE) : ERR_NAMETOOLONG;
    return status == ERR_NO_ERR ? 0 : sys_card_failed(host, status);
}

static int32_t sys_integrity_copy_dir(const char *host_dir, const char *rel, const sys_host_dir_type *dir);

/* A folder with files: made on the card, then filled. */
static int32_t sys_integrity_enter_dir(const char *host, const char *rel, const sys_host_entry_type *entry)
{
    int32_t status = sys_integrity_make_dirs(rel, entry->name, host);
    if (status != 0)
        return status;
    char *sub_host = sys_integrity_join(host, "/");
    char *sub_rel = sys_join_dir(rel, entry->name);
    status = sub_host && sub_rel ? sys_integrity_copy_dir(sub_host, sub_rel, entry->dir) : SYS_INTEGRITY_HOST_READ;
    free(sub_host);
    free(sub_rel);
    return status;
}

/* A name whose short entry needs a numeric tail is made after the names
 * that are their own short names: the tail is chosen among the short
 * names present, so it never takes one that a later name would look up
 * (a later "FLIGHT~1.FPL" would otherwise open "FLIGHT PLAN.FPL" and
 * replace its data). */
static int sys_copy_pass_of(const sys_host_entry_type *entry)
{
    return vfat_needs_tail(entry->name, (uint32_t)strlen(entry->name)) ? 1 : 0;
}

static int32_t sys_integrity_copy_dir(const char *host_dir, const char *rel, const sys_host_dir_type *dir)
{
    /* The files are opened beside the folder: the host then walks one name
     * for each instead of the whole path. */
    int dir_fd = open(host_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    int32_t status = 0;
    for (uint32_t n = 0; n < 2u * dir->count && status == 0; n++) {
        const sys_host_entry_type *entry = &dir->entries[n % dir->count];
        if (sys_copy_pass_of(entry) != (int)(n / dir->count))
            continue;
        if (entry->is_dir && entry->dir->files == 0)
            continue;
        char *host = sys_integrity_join(host_dir, entry->name);
        if (!host) {
            status = SYS_INTEGRITY_HOST_READ;
            break;
        }
        if (entry->is_dir) {
            status = sys_integrity_enter_dir(host, rel, entry);
        } else {
            const char *card = sys_card_of(rel, entry->name);
            status = card ? sys_integrity_copy_file(dir_fd, entry->name, host, card, entry->size)
                          : sys_card_failed(host, ERR_NAMETOOLONG);
        }
        free(host);
    }
    if (dir_fd >= 0)
        close(dir_fd);
    return status;
}

static int32_t sys_integrity_copy_tree(const char *root, const sys_host_dir_type *tree)
{
    return sys_integrity_copy_dir(root, "", tree);
}

/* Entries the root directory has for the host's entries: a label other
 * than "NO NAME" takes one of the 512. */
static uint32_t sys_root_capacity(void)
{
    const char *label = (const char *)SIM_proc_rqst(SIM_RQST_VOLUME_LABEL);
    int labelled = label && memcmp(label, FIL_FAT_NO_LABEL, FIL_FAT_LABEL_LEN) != 0;
    return FIL_FAT_FMT_ROOT_ENTRIES - (labelled ? 1u : 0u);
}

/* Writes every inode and buffer out and trims the image file; a write
 * that failed at any time since the start fails the build. */
static int32_t sys_integrity_save(int32_t errs_before)
{
    int32_t status = FIL_vfs_sync_all();
    int32_t errs = FIL_vfs_get_nr_errs() - errs_before;
    int32_t failed = sys_image_write_failed();
    if (failed != 0)
        return failed;
    if (status != ERR_NO_ERR || errs != 0) {
        sys_integrity_say("the card image could not be written (status %d, %d failed writes)", (int)status,
                          (int)errs);
        return SYS_INTEGRITY_NOT_SAVED;
    }
    status = HWM_devices_ws_trim();
    if (status != ERR_NO_ERR) {
        sys_integrity_say("the card image could not be trimmed: %s", strerror(-status));
        return SYS_INTEGRITY_NOT_SAVED;
    }
    status = HWM_devices_ws_commit();
    if (status != ERR_NO_ERR) {
        sys_integrity_say("%s: the card image could not be put in place: %s",
                          (const char *)SIM_proc_rqst(SIM_RQST_LOAD_OUT), strerror(-status));
        return SYS_INTEGRITY_NOT_SAVED;
    }
    return SYS_INTEGRITY_DONE;
}

/* The host folder as the host gives it, ending in "/". */
static char *sys_host_root(void)
{
    const char *root = (const char *)SIM_proc_rqst(SIM_RQST_LOAD_ROOT);
    if (!root || !*root)
        return NULL;
    size_t n = strlen(root);
    return sys_integrity_join(root, root[n - 1] == '/' ? "" : "/");
}

/* Why the image file cannot be made where the host names it. */
static void sys_output_problem(const char *out, const char *root, int err)
{
    if (err == EXDEV) {
        char work[PATH_MAX];
        if (HWM_host_file_folder(root, work, sizeof work) != 0)
            snprintf(work, sizeof work, "%s", root);
        sys_integrity_say("%s: not in %s (the folder that holds %s) or a folder below it", out, work, root);
        return;
    }
    if (err == ENAMETOOLONG) {
        sys_integrity_say("%s: a name too long for the host (it takes paths of up to %d bytes, file names of up to "
                          "%d)",
                          out, PATH_MAX - 1, NAME_MAX);
        return;
    }
    const char *why = err == ELOOP    ? "a symbolic link, which the build does not follow"
                      : err == EISDIR ? "a folder, not a file"
                      : err == EPERM  ? "not a regular file"
                      : err == EINVAL ? "not the name of a file"
                                      : strerror(err);
    sys_integrity_say("%s: %s", out, why);
}

/* The image file, and the file the device makes it in: both are left out
 * of the scan when they lie in the host folder. */
static uint32_t sys_image_files(const char *out, sys_host_id_type ids[2])
{
    uint32_t n = 0;
    struct stat st;
    if (lstat(out, &st) == 0 && S_ISREG(st.st_mode))
        ids[n++] = (sys_host_id_type){(uint64_t)st.st_dev, (uint64_t)st.st_ino};
    if (HWM_devices_ws_file_id(&ids[n].dev, &ids[n].ino) == 0)
        n++;
    return n;
}

int32_t SYS_integrity_prepare(SYS_integrity_job_type *job)
{
    memset(job, 0, sizeof *job);
    sys_image_told = 0;
    sys_var_set_defaults();
    sys_var_init_card_build();
    sys_integrity_init();
    job->root = sys_host_root();
    if (!job->root) {
        sys_integrity_say("no host folder was given");
        return SYS_INTEGRITY_NO_FOLDER;
    }
    /* Every problem is reported, the first one's status is the result. */
    const char *out = (const char *)SIM_proc_rqst(SIM_RQST_LOAD_OUT);
    int32_t status = 0;
    if (HWM_devices_ws_error() != 0) {
        sys_output_problem(out ? out : "", job->root, HWM_devices_ws_error());
        status = SYS_INTEGRITY_NO_IMAGE;
    }
    sys_host_id_type image[2];
    uint32_t n = out ? sys_image_files(out, image) : 0;
    int32_t scanned = sys_integrity_scan(job->root, image, n, &job->tree);
    if (status == 0)
        status = scanned;
    if (job->tree) {
        int32_t checked = sys_integrity_check(job->root, job->tree, sys_root_capacity());
        if (status == 0)
            status = checked;
    }
    return status;
}

int32_t SYS_integrity_mount(SYS_integrity_job_type *job)
{
    job->errs_before = FIL_vfs_get_nr_errs();
    FIL_fat_format(SYS_INTEGRITY_DEVICE);
    int32_t failed = sys_image_write_failed();
    if (failed != 0)
        return failed;
    if (FIL_mount_dev(SYS_INTEGRITY_DEVICE, SYS_INTEGRITY_MOUNT, "fat", 0, NULL) != ERR_NO_ERR) {
        sys_integrity_say("the card image cannot be mounted");
        return SYS_INTEGRITY_NOT_MOUNTED;
    }
    return 0;
}

int32_t SYS_integrity_fill(SYS_integrity_job_type *job)
{
    int32_t status = sys_integrity_copy_tree(job->root, job->tree);
    if (status != 0)
        return status;
    return sys_integrity_save(job->errs_before);
}

void SYS_integrity_release(SYS_integrity_job_type *job)
{
    sys_integrity_free(job->tree);
    free(job->root);
    memset(job, 0, sizeof *job);
}

int32_t SYS_integrity_run(void)
{
    SYS_integrity_job_type job;
    int32_t status = SYS_integrity_prepare(&job);
    if (status == 0)
        status = SYS_integrity_mount(&job);
    if (status == 0)
        status = SYS_integrity_fill(&job);
    if (status != SYS_INTEGRITY_DONE)
        HWM_devices_ws_discard();
    SYS_integrity_release(&job);
    return status;
}

void SYS_integrity_main(void)
{
    int32_t status = SYS_integrity_run();
    TSK_win_end_process(status);
}
