/* User-side calls of the task layer: thin wrappers that kernel modules and
 * tasks use, some in privileged mode. */
#ifndef TSK_USR_H
#define TSK_USR_H

#include <stdint.h>

#include "HWM_err_rpt.h"
#include "TSK_types.h"

OMB_BEGIN_DECLS

uint32_t TSK_usr_get_id(void);
uint32_t TSK_usr_get_timer(void);
uint32_t TSK_usr_get_us_timer(void);
uint16_t TSK_usr_get_run_state(uint32_t id);
uint32_t TSK_usr_get_mon_data(int32_t id, TSK_mon_data_type *dst, uint32_t clear);
uint32_t TSK_usr_get_smphr_stats(uint32_t id, TSK_smphr_stats_type *dst);
uint32_t TSK_usr_get_tsk_info(void *buf, uint32_t code, uint32_t id, uint32_t size);
int32_t TSK_usr_kill_proc(uint32_t pid, uint32_t flags, int32_t code, HWM_err_rpt_type *rpt);
uint32_t TSK_usr_proc_status(uint32_t pid);
uint32_t TSK_usr_reserve_smphr(uint32_t id, int32_t timeout);
uint32_t TSK_usr_reserve_avbl_smphr(uint32_t id);
uint32_t TSK_usr_release_smphr(uint32_t id);
int32_t TSK_usr_smphr_held(uint32_t id, int32_t task_id);
uint32_t TSK_usr_restart(uint32_t id, uint32_t start);
uint32_t TSK_usr_send_evnt(uint32_t id, uint32_t bits);
uint32_t TSK_usr_wait_evnt(uint32_t *dst);
void TSK_usr_suspend(uint32_t ticks);
void TSK_usr_end_tsk(void);
void TSK_usr_check_mon(void);

uint32_t TSK_usr_send_msg(uint32_t id, const void *data, int32_t timeout, uint32_t append);
uint32_t TSK_usr_send_msg_ex(uint32_t id, TSK_msg_type *m);
uint32_t TSK_usr_get_msg(void *dst, uint32_t *sender);
uint32_t TSK_usr_reply_msg(uint32_t id, const TSK_reply_type *reply);

/* Ends the current process without a report. */
int32_t TSK_usr_exit_proc(void);
void TSK_usr_set_proc_status(uint32_t state);
/* Polls every 20 ms until process pid reports itself ready (state 5);
 * 1 when it did within ms, else 0 after an error report. */
uint8_t TSK_usr_wait_proc_ready(uint32_t pid, uint32_t ms);

OMB_END_DECLS

#endif
