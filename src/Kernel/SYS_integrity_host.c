/* The host side of the card build: the folder tree is read whole and in
 * name order before anything is written, so that the same folder always
 * gives the same card, and every name the card could not take is reported
 * at once instead of ending the build half way. Host paths are joined in
 * memory of their own length. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "FIL_fat.h"
#include "FIL_super.h"
#include "FIL_types.h"
#include "FIL_vfs.h"
#include "SYS_card_name.h"
#include "SYS_integrity.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

_Static_assert(SYS_CARD_NAME_MAX_BYTES == FIL_DNAME_INLINE, "the rule's names fit the name cache");
_Static_assert(SYS_CARD_PATH_MAX == FIL_PATH_MAX, "the rule's paths are the file layer's");

#define SYS_SUBDIR_CAPACITY (FIL_FAT_DIR_MAX / FIL_FAT_DIR_ENTRY - 2u)

/* The line is as long as its paths make it: it is never cut. */
void sys_integrity_say(const char *fmt, ...)
{
    static const char prefix[] = "card build: ";
    va_list ap;
    va_start(ap, fmt);
    int len = vsnprintf(NULL, 0, fmt, ap);
    va_end(ap);
    if (len < 0)
        return;
    size_t size = sizeof prefix + (size_t)len + 1; /* the line feed and the end */
    char *text = malloc(size);
    if (!text)
        return;
    memcpy(text, prefix, sizeof prefix - 1);
    va_start(ap, fmt);
    vsnprintf(text + sizeof prefix - 1, (size_t)len + 1, fmt, ap);
    va_end(ap);
    size_t end = sizeof prefix - 1 + (size_t)len;
    if (len == 0 || text[end - 1] != '\n') {
        text[end] = '\n';
        text[end + 1] = '\0';
    }
    UTL_dbg_output(text);
    free(text);
}

char *sys_integrity_join(const char *a, const char *b)
{
    size_t la = strlen(a);
    size_t lb = strlen(b);
    char *s = malloc(la + lb + 1);
    if (!s)
        return NULL;
    memcpy(s, a, la);
    memcpy(s + la, b, lb + 1);
    return s;
}

static char *sys_join3(const char *a, const char *b, const char *c)
{
    char *ab = sys_integrity_join(a, b);
    if (!ab)
        return NULL;
    char *abc = sys_integrity_join(ab, c);
    free(ab);
    return abc;
}

void sys_integrity_free(sys_host_dir_type *tree)
{
    if (!tree)
        return;
    for (uint32_t i = 0; i < tree->count; i++) {
        sys_integrity_free(tree->entries[i].dir);
        free(tree->entries[i].name);
    }
    free(tree->entries);
    free(tree);
}

/* Reading the tree. */

/* The folders on the way down, to refuse a link back up. */
typedef struct sys_ancestor_type {
    dev_t dev;
    ino_t ino;
    const struct sys_ancestor_type *up;
} sys_ancestor_type;

typedef struct sys_scan_type {
    int32_t status;  /* the first problem's exit status */
    const sys_host_id_type *leave_out;
    uint32_t n_leave_out;
} sys_scan_type;

static int sys_scan_leaves_out(const sys_scan_type *scan, const struct stat *st)
{
    for (uint32_t i = 0; i < scan->n_leave_out; i++) {
        if (scan->leave_out[i].dev == (uint64_t)st->st_dev && scan->leave_out[i].ino == (uint64_t)st->st_ino)
            return 1;
    }
    return 0;
}

static void sys_scan_fail(sys_scan_type *scan, int32_t status)
{
    if (scan->status == 0)
        scan->status = status;
}

static int sys_name_order(const void *a, const void *b)
{
    return strcmp(((const sys_host_entry_type *)a)->name, ((const sys_host_entry_type *)b)->name);
}

/* The names of the open folder, sorted; dot-folders are found out later. */
static int32_t sys_read_names(DIR *d, sys_host_dir_type *dir)
{
    uint32_t cap = 0;
    int32_t status = 0;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e) {
            status = errno ? -errno : 0;
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (dir->count == cap) {
            uint32_t grown = cap ? cap * 2u : 16u;
            sys_host_entry_type *more = realloc(dir->entries, grown * sizeof *more);
            if (!more) {
                status = -ENOMEM;
                break;
            }
            dir->entries = more;
            cap = grown;
        }
        sys_host_entry_type *entry = &dir->entries[dir->count];
        memset(entry, 0, sizeof *entry);
        entry->name = sys_integrity_join(e->d_name, "");
        if (!entry->name) {
            status = -ENOMEM;
            break;
        }
        dir->count++;
    }
    if (dir->count > 1)
        qsort(dir->entries, dir->count, sizeof *dir->entries, sys_name_order);
    return status;
}

static int sys_is_ancestor(const sys_ancestor_type *up, const struct stat *st)
{
    for (; up; up = up->up) {
        if (up->dev == st->st_dev && up->ino == st->st_ino)
            return 1;
    }
    return 0;
}

static sys_host_dir_type *sys_scan_dir(const char *path, const sys_ancestor_type *up, sys_scan_type *scan);

/* What the host says of one entry of a folder (links are followed): its
 * status, or the error number that came instead. */
typedef struct sys_entry_stat_type {
    struct stat st;
    int err;
} sys_entry_stat_type;

/* Classifies one entry; a folder is read in turn. 0 when the entry is left
 * out. */
static int sys_scan_entry(const char *dir_path, sys_host_entry_type *entry, const sys_entry_stat_type *found,
                          const sys_ancestor_type *up, sys_scan_type *scan)
{
    char *path = sys_integrity_join(dir_path, entry->name);
    if (!path) {
        sys_scan_fail(scan, SYS_INTEGRITY_NO_FOLDER);
        return 0;
    }
    const struct stat st = found->st;
    int keep = 1;
    if (found->err != 0) {
        sys_integrity_say("%s: %s", path, strerror(found->err));
        sys_scan_fail(scan, SYS_INTEGRITY_NO_FOLDER);
        keep = 0;
    } else if (S_ISDIR(st.st_mode)) {
        entry->is_dir = 1;
        if (entry->name[0] == '.') {
            keep = 0; /* dot-folders stay on the host */
        } else if (sys_is_ancestor(up, &st)) {
            sys_integrity_say("%s: a link to a folder above it", path);
            sys_scan_fail(scan, SYS_INTEGRITY_REFUSED);
            keep = 0;
        } else {
            char *sub = sys_integrity_join(path, "/");
            sys_ancestor_type here = {st.st_dev, st.st_ino, up};
            entry->dir = sub ? sys_scan_dir(sub, &here, scan) : NULL;
            keep = entry->dir != NULL;
            free(sub);
        }
    } else if (sys_scan_leaves_out(scan, &st)) {
        keep = 0;
    } else if (!S_ISREG(st.st_mode)) {
        sys_integrity_say("%s: neither a file nor a folder", path);
        sys_scan_fail(scan, SYS_INTEGRITY_REFUSED);
        keep = 0;
    } else if ((uint64_t)st.st_size > FIL_MAX_FILE_SIZE) {
        sys_integrity_say("%s: larger than the 128 MiB a card file can have", path);
        sys_scan_fail(scan, SYS_INTEGRITY_REFUSED);
        keep = 0;
    } else {
        entry->size = (uint64_t)st.st_size;
    }
    free(path);
    return keep;
}

static sys_host_dir_type *sys_scan_dir(const char *path, const sys_ancestor_type *up, sys_scan_type *scan)
{
    sys_host_dir_type *dir = calloc(1, sizeof *dir);
    if (!dir) {
        sys_scan_fail(scan, SYS_INTEGRITY_NO_FOLDER);
        return NULL;
    }
    /* The entries are looked up beside the open folder, which spares the
     * host a walk of the whole path for each; the folder is closed before
     * any subfolder is read, so one is open at a time. */
    DIR *d = opendir(path);
    int32_t status = d ? sys_read_names(d, dir) : -errno;
    sys_entry_stat_type *found = NULL;
    if (status == 0 && dir->count > 0) {
        found = calloc(dir->count, sizeof *found);
        if (!found)
            status = -ENOMEM;
    }
    for (uint32_t i = 0; found && i < dir->count; i++) {
        if (fstatat(dirfd(d), dir->entries[i].name, &found[i].st, 0) != 0)
            found[i].err = errno;
    }
    if (d)
        closedir(d);
    if (status != 0) {
        sys_integrity_say("%s: %s", path, strerror(-status));
        sys_scan_fail(scan, SYS_INTEGRITY_NO_FOLDER);
        sys_integrity_free(dir);
        return NULL;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < dir->count; i++) {
        sys_host_entry_type entry = dir->entries[i];
        if (!sys_scan_entry(path, &entry, &found[i], up, scan)) {
            sys_integrity_free(entry.dir);
            free(entry.name);
            continue;
        }
        dir->files += entry.is_dir ? entry.dir->files : 1u;
        dir->entries[kept++] = entry;
    }
    dir->count = kept;
    free(found);
    return dir;
}

int32_t sys_integrity_scan(const char *root, const sys_host_id_type *leave_out, uint32_t n,
                           sys_host_dir_type **out)
{
    sys_scan_type scan = {0, leave_out, n};
    struct stat st;
    *out = NULL;
    if (stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) {
        sys_integrity_say("%s: not a folder that can be read", root);
        return SYS_INTEGRITY_NO_FOLDER;
    }
    sys_ancestor_type top = {st.st_dev, st.st_ino, NULL};
    *out = sys_scan_dir(root, &top, &scan);
    if (!*out && scan.status == 0)
        return SYS_INTEGRITY_NO_FOLDER;
    return scan.status;
}

/* What the card can take. */

/* Whether the entry appears on the card: files, and folders with files. */
static int sys_on_card(const sys_host_entry_type *entry)
{
    return !entry->is_dir || entry->dir->files > 0;
}

typedef struct sys_check_type {
    const char *root;
    int bad;
} sys_check_type;

static void sys_refuse(sys_check_type *check, const char *rel, const char *name, const char *why)
{
    sys_integrity_say("%s%s%s: %s", check->root, rel, name, why);
    check->bad = 1;
}

/* The directory entries of one name, or 0 after it was refused. */
static uint32_t sys_check_name(sys_check_type *check, const char *rel, const sys_host_entry_type *entry)
{
    char bad[64];
    switch (SYS_card_name_check(rel, entry->name, bad, sizeof bad)) {
    case SYS_CARD_NAME_OK:
        break;
    case SYS_CARD_NAME_TOO_LONG:
        sys_refuse(check, rel, entry->name, "name longer than 40 bytes");
        return 0;
    case SYS_CARD_NAME_BAD_CHARS: {
        char *why = sys_join3("not a name a FAT card can hold (the characters ", bad, ")");
        sys_refuse(check, rel, entry->name, why ? why : "not a name a FAT card can hold");
        free(why);
        return 0;
    }
    case SYS_CARD_NAME_RESERVED:
        sys_refuse(check, rel, entry->name, "not a name a FAT card can hold (a device name)");
        return 0;
    case SYS_CARD_NAME_PATH_TOO_LONG: {
        char why[64];
        snprintf(why, sizeof why, "path on the card longer than %u bytes", (unsigned)SYS_CARD_USER_PATH_MAX);
        sys_refuse(check, rel, entry->name, why);
        return 0;
    }
    default:
        sys_refuse(check, rel, entry->name, "not a name a FAT card can hold");
        return 0;
    }
    int32_t entries = vfat_entries_needed(entry->name, (uint32_t)strlen(entry->name));
    if (entries < 0) {
        UTL_ASSERT_FALSE(); /* the rule above lets no such name pass */
        sys_refuse(check, rel, entry->name, "not a name a FAT card can hold");
        return 0;
    }
    return (uint32_t)entries;
}

/* Names the card would see as one: the same but for letter case, or for
 * trailing dots and spaces. */
static void sys_check_collisions(sys_check_type *check, const char *rel, const sys_host_dir_type *dir)
{
    for (uint32_t i = 0; i < dir->count; i++) {
        const sys_host_entry_type *a = &dir->entries[i];
        if (!sys_on_card(a))
            continue;
        for (uint32_t j = i + 1; j < dir->count; j++) {
            const sys_host_entry_type *b = &dir->entries[j];
            if (!sys_on_card(b))
                continue;
            if (SYS_card_names_clash(a->name, b->name)) {
                char *both = sys_join3(a->name, "\" and \"", b->name);
                sys_integrity_say("%s%s: \"%s\" would be the same name on the card", check->root, rel,
                                  both ? both : a->name);
                free(both);
                check->bad = 1;
            }
        }
    }
}

static void sys_check_dir(sys_check_type *check, const char *rel, const sys_host_dir_type *dir, uint32_t capacity)
{
    uint32_t used = 0;
    for (uint32_t i = 0; i < dir->count; i++) {
        const sys_host_entry_type *entry = &dir->entries[i];
        if (!sys_on_card(entry))
            continue;
        used += sys_check_name(check, rel, entry);
        if (entry->is_dir) {
            char *sub = sys_join3(rel, entry->name, "/");
            if (!sub) {
                check->bad = 1;
                continue;
            }
            sys_check_dir(check, sub, entry->dir, SYS_SUBDIR_CAPACITY);
            free(sub);
        }
    }
    sys_check_collisions(check, rel, dir);
    if (used > capacity) {
        sys_integrity_say("%s%s: needs %u directory entries on the card, %u fit", check->root, rel,
                          (unsigned)used, (unsigned)capacity);
        check->bad = 1;
    }
}

int32_t sys_integrity_check(const char *root, const sys_host_dir_type *tree, uint32_t root_capacity)
{
    sys_check_type check = {root, 0};
    sys_check_dir(&check, "", tree, root_capacity);
    return check.bad ? SYS_INTEGRITY_REFUSED : 0;
}
