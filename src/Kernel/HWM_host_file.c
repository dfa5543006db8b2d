/* The host names the files behind the simulated hardware in its requests.
 * They must not reach outside the work folder that holds the source
 * folder: the kernel resizes and rewrites them, so a path that pointed
 * elsewhere (or a link planted in the folder) would let it destroy any
 * file the user can write. */
#include "HWM_host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SIM_host.h"

#define HWM_HOST_FILE_MODE 0644
#define HWM_HOST_TEMP_TRIES 100

static int hwm_host_unnamed = 1;
static unsigned hwm_host_temp_seq;

void HWM_host_file_set_unnamed(int unnamed)
{
    hwm_host_unnamed = unnamed ? 1 : 0;
}

int HWM_host_file_folder(const char *path, char *out, size_t size)
{
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/')
        len--;
    while (len > 0 && path[len - 1] != '/')
        len--;
    while (len > 1 && path[len - 1] == '/')
        len--;
    if (len == 0) {
        out[0] = '.';
        out[1] = 0;
        return 0;
    }
    if (len >= size)
        return -1;
    memcpy(out, path, len);
    out[len] = 0;
    return 0;
}

/* The work folder, resolved: the parent of the source folder. */
static char *hwm_host_work_folder(void)
{
    const char *root = (const char *)SIM_proc_rqst(SIM_RQST_LOAD_ROOT);
    char folder[PATH_MAX];
    if (!root || !*root || HWM_host_file_folder(root, folder, sizeof folder) != 0)
        return NULL;
    return realpath(folder, NULL);
}

static int hwm_host_inside(const char *dir, const char *work)
{
    size_t n = strlen(work);
    if (strncmp(dir, work, n) != 0)
        return 0;
    return dir[n] == 0 || dir[n] == '/' || (n == 1 && work[0] == '/');
}

/* The file's name within its folder; none for a path that ends in a
 * separator or in "." or "..". */
static const char *hwm_host_leaf(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *leaf = slash ? slash + 1 : path;
    if (!*leaf || strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0)
        return NULL;
    return leaf;
}

/* The folder of path, open, once it is found inside the work folder, and
 * the file's name in it; -1 with errno set. */
static int hwm_host_open_folder(const char *path, const char **leaf)
{
    *leaf = path ? hwm_host_leaf(path) : NULL;
    char folder[PATH_MAX];
    if (!*leaf || HWM_host_file_folder(path, folder, sizeof folder) != 0) {
        errno = EINVAL;
        return -1;
    }
    char *work = hwm_host_work_folder();
    char *dir = realpath(folder, NULL);
    int err = errno;
    int dfd = -1;
    if (!dir)
        errno = err;
    else if (!work)
        errno = ENOENT;
    else if (!hwm_host_inside(dir, work))
        errno = EXDEV;
    else
        dfd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    err = errno;
    free(work);
    free(dir);
    errno = err;
    return dfd;
}

/* The error number for what stands under a name, when it is not a
 * regular file; 0 for a regular file. */
static int hwm_host_not_file(const struct stat *st)
{
    if (S_ISLNK(st->st_mode))
        return ELOOP;
    if (S_ISDIR(st->st_mode))
        return EISDIR;
    return S_ISREG(st->st_mode) ? 0 : EPERM;
}

int HWM_host_file_open(const char *path, int create)
{
    const char *leaf;
    int dfd = hwm_host_open_folder(path, &leaf);
    if (dfd < 0)
        return -1;
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = openat(dfd, leaf, flags, HWM_HOST_FILE_MODE);
    int err = errno;
    close(dfd);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) != 0) {
        err = errno;
    } else if (fd >= 0 && (err = hwm_host_not_file(&st)) == 0) {
        return fd;
    }
    if (fd >= 0)
        close(fd);
    errno = err;
    return -1;
}

/* The next hidden name of this process's own beside the named file. */
static void hwm_host_temp_name(char *name)
{
    snprintf(name, NAME_MAX + 1, ".ombrel-%ld-%u.new", (long)getpid(), hwm_host_temp_seq++);
}

/* Creates a file under a hidden name; the descriptor, or -1 with errno
 * set. */
static int hwm_host_temp_create(int dfd, char *name)
{
    for (int i = 0; i < HWM_HOST_TEMP_TRIES; i++) {
        hwm_host_temp_name(name);
        int fd = openat(dfd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, HWM_HOST_FILE_MODE);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    name[0] = 0;
    return -1;
}

/* Gives the unnamed file a hidden name; 0 or -1 with errno set. */
static int hwm_host_temp_link(int fd, int dfd, char *name)
{
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int i = 0; i < HWM_HOST_TEMP_TRIES; i++) {
        hwm_host_temp_name(name);
        if (linkat(AT_FDCWD, self, dfd, name, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    name[0] = 0;
    return -1;
}

int HWM_host_file_new(const char *path, HWM_host_new_file_type *file)
{
    *file = (HWM_host_new_file_type)HWM_HOST_NEW_FILE_NONE;
    const char *leaf;
    int dfd = hwm_host_open_folder(path, &leaf);
    if (dfd < 0)
        return -1;
    struct stat old;
    int exists = fstatat(dfd, leaf, &old, AT_SYMLINK_NOFOLLOW) == 0;
    int err = exists || errno == ENOENT ? 0 : errno;
    if (err == 0 && exists)
        err = hwm_host_not_file(&old);
    if (err == 0 && exists && faccessat(dfd, leaf, W_OK, AT_EACCESS) != 0)
        err = errno;
    int fd = -1;
    if (err == 0) {
        fd = hwm_host_unnamed ? openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, HWM_HOST_FILE_MODE) : -1;
        if (fd < 0 && (!hwm_host_unnamed || errno == EOPNOTSUPP || errno == EISDIR))
            fd = hwm_host_temp_create(dfd, file->temp);
        err = fd < 0 ? errno : 0;
    }
    if (err != 0) {
        close(dfd);
        errno = err;
        return -1;
    }
    if (exists)
        fchmod(fd, old.st_mode & 07777);
    file->fd = fd;
    file->dir = dfd;
    return 0;
}

/* A stop (SIGHUP, SIGINT, SIGQUIT, SIGTERM) taken between a new file's
 * link and its rename would leave the hidden name behind for good. Any
 * thread of the process may take a stop, so no thread's signal mask can
 * hold it off: while a file is put in place, the handler only notes the
 * stop, and the last thread to finish putting a file in place ends the
 * process with it. Otherwise the stop ends the process as it would have.
 * Only stops whose action is the default are taken so. */
static const int hwm_host_stops[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static atomic_int hwm_host_placing;
static atomic_int hwm_host_stop_held;
static pthread_once_t hwm_host_stops_once = PTHREAD_ONCE_INIT;

static void hwm_host_stop_now(int sig)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, NULL);
    kill(getpid(), sig);
}

static void hwm_host_stop(int sig)
{
    /* Noted before looking: a thread that starts to place a file after
     * this looked sees it, and does not begin. */
    atomic_store(&hwm_host_stop_held, sig);
    if (atomic_load(&hwm_host_placing) == 0)
        hwm_host_stop_now(sig);
}

static void hwm_host_take_stops(void)
{
    for (size_t i = 0; i < sizeof hwm_host_stops / sizeof hwm_host_stops[0]; i++) {
        struct sigaction old;
        if (sigaction(hwm_host_stops[i], NULL, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction take;
        memset(&take, 0, sizeof take);
        take.sa_handler = hwm_host_stop;
        take.sa_flags = SA_RESTART;
        sigfillset(&take.sa_mask);
        sigaction(hwm_host_stops[i], &take, NULL);
    }
}

int HWM_host_file_place(HWM_host_new_file_type *file, const char *path)
{
    const char *leaf = path ? hwm_host_leaf(path) : NULL;
    int err = EINVAL;
    pthread_once(&hwm_host_stops_once, hwm_host_take_stops);
    atomic_fetch_add(&hwm_host_placing, 1);
    if (atomic_load(&hwm_host_stop_held) != 0)
        err = EINTR;
    else if (leaf && (file->temp[0] || hwm_host_temp_link(file->fd, file->dir, file->temp) == 0))
        err = renameat(file->dir, file->temp, file->dir, leaf) == 0 ? 0 : errno;
    else if (leaf)
        err = errno;
    if (err != 0)
        HWM_host_file_discard(file);
    if (atomic_fetch_sub(&hwm_host_placing, 1) == 1) {
        const int held = atomic_load(&hwm_host_stop_held);
        if (held != 0)
            hwm_host_stop_now(held);
    }
    if (err != 0) {
        errno = err;
        return -1;
    }
    close(file->dir);
    file->dir = -1;
    file->temp[0] = 0;
    return 0;
}

void HWM_host_file_discard(HWM_host_new_file_type *file)
{
    if (file->fd >= 0)
        close(file->fd);
    if (file->dir >= 0 && file->temp[0])
        unlinkat(file->dir, file->temp, 0);
    if (file->dir >= 0)
        close(file->dir);
    *file = (HWM_host_new_file_type)HWM_HOST_NEW_FILE_NONE;
}
