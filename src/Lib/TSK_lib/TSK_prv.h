/* Internal interface between the parts of the task layer and the kernel
 * modules that build on it. Everything here runs with the interrupt lock
 * held unless a comment says otherwise. */
#ifndef TSK_PRV_H
#define TSK_PRV_H

#include <stdint.h>

#include "HWM_err_rpt.h"
#include "TSK_api.h"
#include "TSK_types.h"

OMB_BEGIN_DECLS

/* Task table and scheduling state. The ready list is linked through the
 * control blocks' link field; its head is always the current task. */
extern TSK_tcb_type TSK_tcb[TSK_MAX_TASKS];
extern TSK_tcb_type *TSK_cur;
extern TSK_tsk_desc_type TSK_desc_slots[TSK_MAX_TASKS];
extern char TSK_names[TSK_MAX_TASKS][TSK_NAME_BUF];
extern TSK_mon_data_type TSK_mon[TSK_MAX_TASKS];
extern TSK_proc_type TSK_procs[TSK_MAX_PROCS];
extern uint32_t TSK_cur_proc;
extern uint32_t TSK_loading_proc;
extern TSK_smphr_type TSK_smphrs[TSK_MAX_SMPHRS];
extern const TSK_smphr_desc_type TSK_smphr_table[TSK_MAX_SMPHRS];

/* Timer module state. */
extern uint32_t TSK_tick;
extern uint32_t TSK_us_clock;
extern uint8_t TSK_in_tick;
extern TSK_timr_type *TSK_timr_head;

#define TSK_NEXT_RDY(t) ((TSK_tcb_type *)(t)->link)

/* Start-up and task creation. */
void TSK_tsk_init(void);
void TSK_krnl_create(void);
void TSK_proc_start(uint32_t pid, const TSK_proc_desc_type *desc);
uint32_t TSK_tsk_create(TSK_tsk_desc_type *desc, uint32_t id);
int32_t TSK_tsk_stack_map(TSK_tsk_desc_type *desc, uint32_t id);
void TSK_bkgd_main(void);
extern TSK_tsk_desc_type TSK_bkgd_desc;

/* Ready list, dispatch and priorities. */
void TSK_sch_start(void);
void TSK_rdy_insert(TSK_tcb_type *t);
void TSK_rdy_unlink(TSK_tcb_type *t);
/* Makes t the current task with the old one right behind it. */
void TSK_rdy_push_head(TSK_tcb_type *t);
uint32_t TSK_dispatch(TSK_tcb_type *prev);
void TSK_preempt_check(void);
void TSK_set_base_prio(TSK_tcb_type *t, uint8_t prio);
void TSK_recalc_prio(TSK_tcb_type *t);
void TSK_set_cur_prio(TSK_tcb_type *t, uint8_t prio);
TSK_tcb_type *TSK_find_donor(TSK_tcb_type *t, uint8_t threshold);

/* CPU time and budgets. */
void TSK_tsk_account(TSK_tcb_type *t);
int32_t TSK_budget_overrun(TSK_tcb_type *t, int32_t a, uint32_t depth);
void TSK_budget_refill(TSK_tcb_type *t);

/* Timer queue and tick. */
void TSK_timr_tick(void);
uint32_t TSK_timr_arm(TSK_tcb_type *t, uint32_t kind, uint32_t expiry);
uint32_t TSK_timr_arm_event(TSK_tcb_type *t, uint32_t bits, uint32_t delay);
void TSK_timr_rearm(TSK_timr_type *tm);
void TSK_timr_run_expired(void);
void TSK_timr_remove(TSK_tcb_type *t, uint32_t kind);
void TSK_timr_release(TSK_timr_type *tm);
void TSK_timr_start(TSK_tcb_type *t);
void TSK_timr_reset(void);

/* Task control and signals. */
void TSK_tsk_delete(TSK_tcb_type *t);
uint32_t TSK_tsk_wait_end(TSK_tcb_type *t, int32_t timeout);
uint32_t TSK_tsk_signal(TSK_tcb_type *t, uint32_t sig);
uint32_t TSK_tsk_signal_post(TSK_tcb_type *t, uint32_t sig);
void TSK_tsk_handle_signal(TSK_tcb_type *t);
void TSK_tsk_check_signal(void);
void TSK_tsk_take_over(void);
uint32_t TSK_enter_pvg_mode(void);
void TSK_exit_pvg_mode(uint32_t saved);
const char *TSK_tsk_name(const TSK_tcb_type *t);

/* Wait queues. */
void TSK_wq_init(TSK_wait_queue_type *q, uint32_t kind, TSK_tcb_type *owner);
int TSK_wq_empty(const TSK_wait_queue_type *q);
TSK_tcb_type *TSK_wq_first(const TSK_wait_queue_type *q);
TSK_tcb_type *TSK_wq_nth(const TSK_wait_queue_type *q, uint32_t n);
uint32_t TSK_wq_count(const TSK_wait_queue_type *q);
void TSK_wq_insert_prio(TSK_wait_queue_type *q, TSK_tcb_type *t);
void TSK_wq_append(TSK_wait_queue_type *q, TSK_tcb_type *t);
uint32_t TSK_wait(TSK_wait_queue_type *q, TSK_tcb_type *t, uint16_t bit, int32_t timeout);
void TSK_wait_wake(TSK_wait_queue_type *q, TSK_tcb_type *t, uint16_t state);
void TSK_wait_wake_n(TSK_wait_queue_type *q, uint32_t n, uint16_t state);
void TSK_wait_cancel(TSK_tcb_type *t);
void TSK_wait_requeue(TSK_tcb_type *t, TSK_wait_queue_type *q, uint8_t old_prio);

/* Semaphores. */
uint32_t TSK_sem_reserve(TSK_smphr_type *s, int32_t timeout);
uint32_t TSK_sem_release(TSK_smphr_type *s);
void TSK_sem_init(TSK_smphr_type *s, int32_t limit);
void TSK_sem_init_named(TSK_smphr_type *s, int32_t limit, const char *name);
void TSK_sem_init_id(uint32_t id, int32_t limit);
void TSK_sem_release_all(TSK_tcb_type *t);
void TSK_sem_check_hold(TSK_tcb_type *t);
int TSK_perm_check(uint32_t id, const TSK_msg_perm_type *table);
/* Whether the semaphore permission table allows id to the current task. */
int TSK_sem_id_allowed(uint32_t id);

/* Events. */
int TSK_evnt_post(TSK_tcb_type *t, uint32_t bits);
void TSK_evnt_post_isr(uint32_t id, uint32_t bits);

/* Processes. */
int32_t TSK_tsk_proc(uint32_t id);
void TSK_proc_switch_to(uint32_t id);
void TSK_proc_count_tasks(int32_t pid, int32_t change);
OMB_EXPORT int32_t TSK_pvg_kill_process(uint32_t pid, uint32_t flags, int32_t code, HWM_err_rpt_type *rpt);
void TSK_proc_loader_main(void);
void TSK_proc_mngr_main(void);

/* Copies to a caller's buffer after the memory manager has checked the
 * whole range against the caller's memory. Returns 0 on success. */
int TSK_copy_out(void *dst, const void *src, uint32_t n);

OMB_END_DECLS

#endif
