/* The host names the files behind the simulated hardware in its requests.
 * They must not reach outside the work folder that holds the source
 * folder: the kernel resizes and rewrites them, so a path that pointed
 * elsewhere (or a link planted in the folder) would let it destroy any
 * file the user can write. */
#include "HWM_host_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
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
    if (!*leaf) {
        errno = EINVAL;
        return -1;
    }
    if (strlen(path) >= PATH_MAX || HWM_host_file_folder(path, folder, sizeof folder) != 0) {
        errno = ENAMETOOLONG;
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

/* Stops. A stop (SIGHUP, SIGINT, SIGQUIT, SIGTERM) must leave no hidden
 * name behind: the handler is in place before the first new file is made,
 * and it removes every hidden file still waiting to be put in place before
 * the process ends. Any thread of the process may take a stop, so no
 * thread's signal mask can hold it off: while a thread changes the hidden
 * names (makes one, puts a file in place, discards one), the handler only
 * notes the stop, and the last such thread to finish ends the process with
 * it. A stop that comes while a file is put in place thus completes that.
 * Only stops whose action is the default are taken so. */
static const int hwm_host_stops[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static atomic_int hwm_host_busy;
static atomic_int hwm_host_stop_held;
static pthread_once_t hwm_host_stops_once = PTHREAD_ONCE_INIT;

/* The hidden files a stop removes. An entry is filled and emptied only by
 * a thread inside hwm_host_enter and hwm_host_leave; the handler reads
 * the ready ones. */
#define HWM_HOST_PENDING_MAX 4
enum { HWM_HOST_PENDING_FREE, HWM_HOST_PENDING_FILLING, HWM_HOST_PENDING_READY };
static struct {
    atomic_int state;
    int dir;
    char name[NAME_MAX + 1];
} hwm_host_pending[HWM_HOST_PENDING_MAX];

static void hwm_host_end(int sig)
{
    for (int i = 0; i < HWM_HOST_PENDING_MAX; i++) {
        if (atomic_load(&hwm_host_pending[i].state) == HWM_HOST_PENDING_READY)
            unlinkat(hwm_host_pending[i].dir, hwm_host_pending[i].name, 0);
    }
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, NULL);
    kill(getpid(), sig);
}

static void hwm_host_stop(int sig)
{
    /* Noted before looking: a thread that enters after this looked sees
     * it, and changes nothing. */
    atomic_store(&hwm_host_stop_held, sig);
    if (atomic_load(&hwm_host_busy) == 0)
        hwm_host_end(sig);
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

/* 1 when the thread may change the hidden names; 0 when a stop came
 * first, which hwm_host_leave then carries out. */
static int hwm_host_enter(void)
{
    atomic_fetch_add(&hwm_host_busy, 1);
    return atomic_load(&hwm_host_stop_held) == 0;
}

static void hwm_host_leave(void)
{
    if (atomic_fetch_sub(&hwm_host_busy, 1) == 1) {
        const int held = atomic_load(&hwm_host_stop_held);
        if (held != 0)
            hwm_host_end(held);
    }
}

/* Between hwm_host_enter and hwm_host_leave. */
static int hwm_host_pending_add(int dir, const char *name)
{
    for (int i = 0; i < HWM_HOST_PENDING_MAX; i++) {
        int free_state = HWM_HOST_PENDING_FREE;
        if (atomic_compare_exchange_strong(&hwm_host_pending[i].state, &free_state, HWM_HOST_PENDING_FILLING)) {
            hwm_host_pending[i].dir = dir;
            snprintf(hwm_host_pending[i].name, sizeof hwm_host_pending[i].name, "%s", name);
            atomic_store(&hwm_host_pending[i].state, HWM_HOST_PENDING_READY);
            return i;
        }
    }
    return -1; /* more at once than kept: a later build removes it */
}

static void hwm_host_pending_drop(int *entry)
{
    if (*entry >= 0)
        atomic_store(&hwm_host_pending[*entry].state, HWM_HOST_PENDING_FREE);
    *entry = -1;
}

/* The next hidden name of this process's own beside the named file. */
static void hwm_host_temp_name(char *name)
{
    snprintf(name, NAME_MAX + 1, ".ombrel-%ld-%u.new", (long)getpid(), hwm_host_temp_seq++);
}

/* The process whose hidden name it is; 0 for any other name. */
static long hwm_host_temp_owner(const char *name)
{
    long pid = 0;
    unsigned seq = 0;
    char again[NAME_MAX + 1];
    if (sscanf(name, ".ombrel-%ld-%u.new", &pid, &seq) != 2 || pid <= 0)
        return 0;
    snprintf(again, sizeof again, ".ombrel-%ld-%u.new", pid, seq);
    return strcmp(again, name) == 0 ? pid : 0;
}

/* Removes the hidden files that builds which no longer run left in the
 * folder (killed, or crashed). A build holds a shared lock on its hidden
 * file while it lives, so a file held by anyone stays: a build in another
 * process-id namespace may run under a number that runs nothing here. Only
 * a lock taken proves that nobody holds the file: where the host cannot
 * lock it (no locks on that file system, say), it may be a live build's,
 * and it stays. */
static void hwm_host_clear_stale(int dfd)
{
    int list = openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = list >= 0 ? fdopendir(list) : NULL;
    if (!d) {
        if (list >= 0)
            close(list);
        return;
    }
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        long pid = hwm_host_temp_owner(e->d_name);
        if (pid == 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        int held = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                   flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!held)
            unlinkat(dfd, e->d_name, 0);
        close(fd);
    }
    closedir(d);
}

/* Creates the new file under a hidden name, which a stop then removes; the
 * descriptor, or -1 with errno set. */
static int hwm_host_temp_create(int dfd, HWM_host_new_file_type *file)
{
    int fd = -1;
    int err = EINTR;
    if (hwm_host_enter()) {
        for (int i = 0; i < HWM_HOST_TEMP_TRIES; i++) {
            hwm_host_temp_name(file->temp);
            fd = openat(dfd, file->temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, HWM_HOST_FILE_MODE);
            err = errno;
            if (fd >= 0 || err != EEXIST)
                break;
        }
        if (fd >= 0) {
            flock(fd, LOCK_SH | LOCK_NB); /* where the host has locks: see hwm_host_clear_stale */
            file->pending = hwm_host_pending_add(dfd, file->temp);
        } else {
            file->temp[0] = 0;
        }
    }
    hwm_host_leave();
    errno = err;
    return fd;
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
    pthread_once(&hwm_host_stops_once, hwm_host_take_stops);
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
        hwm_host_clear_stale(dfd);
        fd = hwm_host_unnamed ? openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, HWM_HOST_FILE_MODE) : -1;
        if (fd < 0 && (!hwm_host_unnamed || errno == EOPNOTSUPP || errno == EISDIR))
            fd = hwm_host_temp_create(dfd, file);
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

/* Closes and removes the new file; with the hidden names held. */
static void hwm_host_discard_held(HWM_host_new_file_type *file)
{
    if (file->fd >= 0)
        close(file->fd);
    if (file->dir >= 0 && file->temp[0])
        unlinkat(file->dir, file->temp, 0);
    hwm_host_pending_drop(&file->pending);
    if (file->dir >= 0)
        close(file->dir);
    *file = (HWM_host_new_file_type)HWM_HOST_NEW_FILE_NONE;
}

int HWM_host_file_place(HWM_host_new_file_type *file, const char *path)
{
    const char *leaf = path ? hwm_host_leaf(path) : NULL;
    int err = EINTR;
    pthread_once(&hwm_host_stops_once, hwm_host_take_stops);
    if (hwm_host_enter()) {
        if (leaf && (file->temp[0] || hwm_host_temp_link(file->fd, file->dir, file->temp) == 0))
            err = renameat(file->dir, file->temp, file->dir, leaf) == 0 ? 0 : errno;
        else
            err = leaf ? errno : EINVAL;
        if (err != 0) {
            hwm_host_discard_held(file);
        } else {
            hwm_host_pending_drop(&file->pending);
            close(file->dir);
            file->dir = -1;
            file->temp[0] = 0;
        }
    }
    hwm_host_leave();
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

void HWM_host_file_discard(HWM_host_new_file_type *file)
{
    if (hwm_host_enter())
        hwm_host_discard_held(file);
    hwm_host_leave();
    *file = (HWM_host_new_file_type)HWM_HOST_NEW_FILE_NONE;
}
