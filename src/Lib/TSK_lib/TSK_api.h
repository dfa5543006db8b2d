/* The task layer's exported operations: what the host and simulated
 * programs may call. */
#ifndef TSK_API_H
#define TSK_API_H

#include <stdint.h>

#include "TSK_types.h"

OMB_BEGIN_DECLS

/* 0 after the task layer starts, 1 once the background task first ran. */
OMB_EXPORT extern uint8_t TSK_sch_running;

/* Interrupt lock (a lock owned by one host thread). */
OMB_EXPORT uint32_t TSK_win_dsbl_int(void);
OMB_EXPORT void TSK_win_enbl_int(void);
OMB_EXPORT void TSK_win_shutdown(void);

/* Task control. */
OMB_EXPORT uint32_t TSK_pvg_get_id(void);
OMB_EXPORT uint32_t TSK_pvg_get_crit(void);
OMB_EXPORT uint16_t TSK_pvg_get_run_state(uint32_t id);
OMB_EXPORT uint8_t TSK_pvg_running(uint32_t id);
OMB_EXPORT uint32_t TSK_pvg_restart(uint32_t id, uint32_t start);
OMB_EXPORT void tsk_pvg_end_tsk(void);

/* Timers and time. */
OMB_EXPORT uint32_t TSK_pvg_get_timer(void);
OMB_EXPORT uint32_t TSK_pvg_get_us_timer(void);
OMB_EXPORT void TSK_pvg_suspend(uint32_t ticks);
OMB_EXPORT uint32_t TSK_pvg_schedule_event(uint32_t bits, uint32_t delay);
OMB_EXPORT uint32_t TSK_pvg_get_unsuspend_time(int32_t id);

/* Monitor and information. */
OMB_EXPORT uint32_t TSK_pvg_get_mon_data(int32_t id, TSK_mon_data_type *dst, uint32_t clear);
OMB_EXPORT uint32_t TSK_pvg_get_tsk_info(void *buf, uint32_t code, uint32_t id, uint32_t size);

/* Semaphores and events. */
OMB_EXPORT uint32_t TSK_pvg_reserve_smphr(uint32_t id, int32_t timeout);
OMB_EXPORT uint32_t TSK_pvg_reserve_avbl_smphr(uint32_t id);
OMB_EXPORT uint32_t TSK_pvg_release_smphr(uint32_t id);
OMB_EXPORT uint32_t TSK_pvg_get_smphr_stats(uint32_t id, TSK_smphr_stats_type *dst);
OMB_EXPORT uint32_t TSK_pvg_send_evnt(uint32_t id, uint32_t bits);
OMB_EXPORT uint32_t TSK_pvg_wait_evnt(uint32_t *dst);

/* Message queues. */
OMB_EXPORT uint32_t TSK_pvg_send_msg(uint32_t id, const void *data, int32_t timeout, uint32_t append);
OMB_EXPORT uint32_t TSK_pvg_send_msg_ex(uint32_t id, TSK_msg_type *m);
OMB_EXPORT uint32_t TSK_pvg_get_msg(void *dst, uint32_t *sender);
OMB_EXPORT uint32_t TSK_pvg_reply_msg(uint32_t id, const TSK_reply_type *reply);

/* Processes. */
OMB_EXPORT uint32_t TSK_pvg_proc_status(uint32_t pid);
OMB_EXPORT int32_t TSK_pvg_create_process(const char *name, uint32_t flags, uint32_t *ids);
OMB_EXPORT void TSK_pvg_set_proc_status(uint32_t state);

OMB_END_DECLS

#endif
