/* The card-build task: the host folder (request 1) becomes the FAT volume
 * of the card image (request 2), and the host process ends with the
 * build's exit status. */
#ifndef SYS_INTEGRITY_H
#define SYS_INTEGRITY_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Exit statuses of the host process. 70 belongs to the NAND simulation
 * file and 72 to the error shutdown. */
enum {
    SYS_INTEGRITY_DONE = 0,
    SYS_INTEGRITY_NOT_MOUNTED = 71,   /* the card image could not be mounted */
    SYS_INTEGRITY_NO_FOLDER = 73,     /* the host folder (or one below it) could not be read */
    SYS_INTEGRITY_REFUSED = 74,       /* the folder holds what the card cannot take; nothing was written */
    SYS_INTEGRITY_HOST_READ = 75,     /* a host file could not be read whole */
    SYS_INTEGRITY_CARD_WRITE = 76,    /* a card file or folder could not be written */
    SYS_INTEGRITY_CARD_FULL = 77,     /* the card image has no room left */
    SYS_INTEGRITY_NOT_SAVED = 78,     /* the image could not be written out or trimmed */
    SYS_INTEGRITY_NO_IMAGE = 79       /* the image file cannot be made where the host names it */
};

/* Mount point and device of the card. */
#define SYS_INTEGRITY_MOUNT "/mnt/card0"
#define SYS_INTEGRITY_DEVICE "/dev/NOR_FLASH0"

/* The whole build, from the system variables to the trim: the exit
 * status. It runs on a task; the task entry then stops the simulation and
 * ends the process with it. */
int32_t SYS_integrity_run(void);

/* The host side, planned before anything is written. */
typedef struct sys_host_dir_type sys_host_dir_type;

/* The build in its steps, each giving 0 or the exit status: the system
 * variables, the file systems, and the host folder read and checked; the
 * format and the mount; the copy, the write-out and the trim. */
typedef struct SYS_integrity_job_type {
    char *root;
    sys_host_dir_type *tree;
    int32_t errs_before;
} SYS_integrity_job_type;
int32_t SYS_integrity_prepare(SYS_integrity_job_type *job);
int32_t SYS_integrity_mount(SYS_integrity_job_type *job);
int32_t SYS_integrity_fill(SYS_integrity_job_type *job);
void SYS_integrity_release(SYS_integrity_job_type *job);

typedef struct sys_host_entry_type {
    char *name;
    int is_dir;
    uint64_t size;           /* a file's size when the folder was read */
    sys_host_dir_type *dir;  /* the contents of a folder */
} sys_host_entry_type;

struct sys_host_dir_type {
    sys_host_entry_type *entries;  /* in name order */
    uint32_t count;
    uint32_t files;                /* files at any depth below */
};

/* A host file by its device and inode numbers. */
typedef struct sys_host_id_type {
    uint64_t dev;
    uint64_t ino;
} sys_host_id_type;

/* Reads the folder tree below root (which ends in "/"): dot-folders and
 * the n files of leave_out (the image file and the one it is made in) are
 * left out, files and folders are taken, anything else is refused. 0, or
 * an exit status after the problems were printed; *out is what could be
 * read (none when the root could not). */
int32_t sys_integrity_scan(const char *root, const sys_host_id_type *leave_out, uint32_t n,
                           sys_host_dir_type **out);
/* Checks what the card can take: names, paths, collisions of names that
 * differ only in letter case, the entries of the root directory. 0, or
 * SYS_INTEGRITY_REFUSED after every problem was printed. */
int32_t sys_integrity_check(const char *root, const sys_host_dir_type *tree, uint32_t root_capacity);
void sys_integrity_free(sys_host_dir_type *tree);

/* Prints a line of the build's own output (standard error). */
void sys_integrity_say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* a + b in new memory (never null: the host is out of memory otherwise). */
char *sys_integrity_join(const char *a, const char *b);

OMB_END_DECLS

#endif
