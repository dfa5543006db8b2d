/* Internal helpers shared by the modules of the virtual file system: its
 * semaphores, the system time, and the test of who is calling. */
#ifndef FIL_PRV_H
#define FIL_PRV_H

#include <stdint.h>

#include "FIL_types.h"

OMB_BEGIN_DECLS

/* Semaphores of the fixed table, by id. Orders that hold: 38 before 37,
 * 42 before 44. */
enum {
    FIL_DCACHE_SMPHR = 37,
    FIL_DCACHE_PRUNE_SMPHR = 38,
    FIL_FILE_LIST_SMPHR = 40,
    FIL_FILES_SMPHR = 41,
    FIL_INODE_SMPHR = 42,
    FIL_SB_RENAME_SMPHR = 43,
    FIL_SUPER_BLOCK_SMPHR = 44,
    FIL_SYMLINK_LAST_NAME_SMPHR = 45
};

#define FIL_DCACHE_MS 1000
#define FIL_DCACHE_PRUNE_MS 300000
#define FIL_SMPHR_MS 5000
#define FIL_INODE_LOCK_MS 45000

/* Reserves a semaphore of the file system and tells whether it was taken.
 * Before scheduling runs only the boot thread works, and nothing is taken.
 * A failed reservation is an assertion report naming the caller's file and
 * line; the work goes on. Kernel code reached from a user-mode task enters
 * privileged mode for the reservation. */
int FIL_smphr_take(uint32_t id, int32_t timeout, const char *file, uint32_t line);
void FIL_smphr_give(uint32_t id, int taken, const char *file, uint32_t line);
#define FIL_LOCK(id, timeout) FIL_smphr_take((id), (timeout), __FILE__, __LINE__)
#define FIL_UNLOCK(id, taken) FIL_smphr_give((id), (taken), __FILE__, __LINE__)

/* Whether the caller may run a file operation: a task, or any thread
 * before scheduling runs. A host thread calling once the kernel runs
 * cannot wait on the file system's semaphores: it is reported and
 * refused. */
int FIL_caller_ok(const char *file, uint32_t line);
#define FIL_CALLER_OK() FIL_caller_ok(__FILE__, __LINE__)

/* The system time (seconds since 31 December 1989), and whether it is
 * valid. */
uint32_t FIL_time_raw(void);
int FIL_time_valid(uint32_t *secs);

/* The calling task's id (0 before scheduling runs). */
uint32_t FIL_task_id(void);

OMB_END_DECLS

#endif
