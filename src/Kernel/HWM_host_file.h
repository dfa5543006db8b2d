/* Host files that the kernel keeps open for its simulated hardware: the
 * card image behind "NOR_FLASH0" and the NAND simulation file. */
#ifndef HWM_HOST_FILE_H
#define HWM_HOST_FILE_H

#include <limits.h>
#include <stddef.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Opens a file the host named for reading and writing; with create, a
 * missing one is created. The file must lie in the work folder, the folder
 * that holds the host's source folder (request 1). The descriptor, or -1
 * with errno set: EXDEV for a file outside the work folder, ELOOP for a
 * symbolic link (never followed), EISDIR for a folder, EPERM for anything
 * else that is not a regular file, ENAMETOOLONG for a path the host cannot
 * take (PATH_MAX), or the host's own error. */
int HWM_host_file_open(const char *path, int create);

/* A file made to take the place of a file the host named (same rules): it
 * is written while it has no name, and becomes that file only through
 * HWM_host_file_place, so a process that ends before leaves the named
 * file as it was. Where the host's file system has no unnamed files it
 * has a hidden temporary name beside the named file instead,
 * ".ombrel-<process id>-<number>.new": a stop of the process (SIGHUP,
 * SIGINT, SIGQUIT, SIGTERM at their default action) removes it, and a
 * later new file in the folder removes those that processes which no
 * longer run left behind (killed or crashed). */
typedef struct HWM_host_new_file_type {
    int fd;             /* -1 when there is none */
    int dir;            /* the folder it goes into */
    char temp[NAME_MAX + 1]; /* its temporary name while it has one */
    int pending;        /* its entry among the names a stop removes; -1 for none */
} HWM_host_new_file_type;

#define HWM_HOST_NEW_FILE_NONE {-1, -1, {0}, -1}

/* 0, or -1 with errno set as HWM_host_file_open sets it, or EACCES when the
 * named file exists and may not be written. A file that exists gives the
 * new one its permissions. */
int HWM_host_file_new(const char *path, HWM_host_new_file_type *file);
/* The new file becomes path, replacing what is there; its descriptor stays
 * open and is kept in file->fd. 0, or -1 with errno set (the new file is
 * then discarded). */
int HWM_host_file_place(HWM_host_new_file_type *file, const char *path);
/* Closes and removes a new file that is not put in place. */
void HWM_host_file_discard(HWM_host_new_file_type *file);

/* The folder part of path (without trailing separators) into out; "." for
 * a bare name. 0, or -1 when it does not fit. */
int HWM_host_file_folder(const char *path, char *out, size_t size);

/* Test tool: 0 makes new files take a temporary name from the start, as on
 * a host file system without unnamed files (1 restores the default). */
void HWM_host_file_set_unnamed(int unnamed);

OMB_END_DECLS

#endif
