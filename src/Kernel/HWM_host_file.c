/* The host names the files behind the simulated hardware in its requests.
 * They must not reach outside the work folder that holds the source
 * folder: the kernel resizes and rewrites them, so a path that pointed
 * elsewhere (or a link planted in the folder) would let it destroy any
 * file the user can write. */
#include "HWM_host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SIM_host.h"

#define HWM_HOST_FILE_MODE 0644

/* The folder part of path (without trailing separators) into out; "." for
 * a bare name. 0, or -1 when it does not fit. */
static int hwm_host_folder_of(const char *path, char *out, size_t size)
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
    if (!root || !*root || hwm_host_folder_of(root, folder, sizeof folder) != 0)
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

static int hwm_host_open_in(const char *dir, const char *leaf)
{
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return -1;
    int fd = openat(dfd, leaf, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, HWM_HOST_FILE_MODE);
    int err = errno;
    close(dfd);
    if (fd < 0) {
        errno = err == ELOOP ? EPERM : err;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int HWM_host_file_open(const char *path)
{
    const char *leaf = path ? hwm_host_leaf(path) : NULL;
    char folder[PATH_MAX];
    if (!leaf || hwm_host_folder_of(path, folder, sizeof folder) != 0) {
        errno = EINVAL;
        return -1;
    }
    char *work = hwm_host_work_folder();
    char *dir = realpath(folder, NULL);
    int fd = -1;
    if (!work || !dir)
        errno = ENOENT;
    else if (!hwm_host_inside(dir, work))
        errno = EPERM;
    else
        fd = hwm_host_open_in(dir, leaf);
    int err = errno;
    free(work);
    free(dir);
    errno = err;
    return fd;
}
