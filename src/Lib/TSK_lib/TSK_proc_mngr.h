/* The process manager: the process file names, creating, loading, killing,
 * cleaning up and reaping processes, and the loader and manager tasks. */
#ifndef TSK_PROC_MNGR_H
#define TSK_PROC_MNGR_H

#include <stdint.h>

#include "TSK_types.h"

OMB_BEGIN_DECLS

#define TSK_LOADER_TASK 32u
#define TSK_PROC_MNGR_TASK 33u
#define TSK_PROC_MNGR_SMPHR 63u
#define TSK_PROC_START_CNT 8
#define TSK_PROC_QUICK_RESTART_MS 1000u /* restarted sooner, a process starts late */
#define TSK_PROC_LATE_START_MS 100u

/* Create flags. */
#define TSK_PROC_CREATE_NO_START 0x1u
/* Kill flags. */
#define TSK_PROC_KILL_RESTART 0x1u

/* One program file name per process id: the kernel's image for 0. */
extern const char *const TSK_proc_file_names[TSK_MAX_PROCS];

/* The process manager's start list and its results: (process id, first
 * task id) per entry, all bytes 0xFF until filled. */
extern const uint32_t TSK_proc_start_list[TSK_PROC_START_CNT];
extern uint32_t TSK_proc_start_results[TSK_PROC_START_CNT][2];

/* What the loader task reports for the process it loaded. */
extern int32_t TSK_load_result;

/* Process id of a program file name; a negative status after an error
 * report for a name not in the table. */
int32_t TSK_proc_index(const char *name);

/* The descriptor of a process: the kernel's own for 0; for others the one
 * a program loader supplies, or null after a failed check. */
const TSK_proc_desc_type *TSK_proc_desc(uint32_t pid);

/* Where descriptors of programs other than the kernel come from: a loader
 * of program files plugs in here. */
typedef const TSK_proc_desc_type *(*TSK_proc_desc_src_type)(uint32_t pid);
void TSK_proc_set_desc_src(TSK_proc_desc_src_type src);

int32_t TSK_proc_load(uint32_t pid);
void TSK_proc_cleanup(uint32_t pid);
void TSK_proc_reap(void);
void *TSK_proc_get_image(uint32_t pid);

OMB_END_DECLS

#endif
