/* The kernel process: its descriptor, its tasks' entries and its start. */
#ifndef SYS_KRNL_H
#define SYS_KRNL_H

#include <stdint.h>

#include "TSK_types.h"

OMB_BEGIN_DECLS

extern const TSK_proc_desc_type SYS_krnl_proc_desc;
extern uint8_t SYS_krnl_card_build;

/* Last step of the boot: creates the kernel's tasks and starts scheduling. */
void SYS_krnl_start(void);

/* Entries of the kernel's tasks. */
void JFFS_manager_task(void);
void FIL_main_task(void);
void HWM_main_task(void);
void SYS_integrity_main(void);

OMB_END_DECLS

#endif
