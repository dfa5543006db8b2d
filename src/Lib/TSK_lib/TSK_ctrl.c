/* Task creation, deletion, restart and identity. */
#include <string.h>

#include "CPU_int.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

TSK_tcb_type TSK_tcb[TSK_MAX_TASKS];
TSK_mon_data_type TSK_mon[TSK_MAX_TASKS];

const char *TSK_tsk_name(const TSK_tcb_type *t)
{
    if (!t || !t->desc || !t->desc->name)
        return "";
    return t->desc->name;
}

static uint32_t tsk_ctx_return_zero(void)
{
    return 0;
}

static void tsk_fill_stack(uintptr_t base, uint32_t size)
{
    uint32_t *w = (uint32_t *)base;
    for (uint32_t i = 0; i < size / 4; i++)
        w[i] = TSK_STACK_PATTERN;
}

static void tsk_create_mon(const TSK_tsk_desc_type *desc, uint32_t id)
{
    TSK_mon_data_type *mon = &TSK_mon[id];
    /* The end is the address just past the highest byte of the stack; 0 stands for a task without
       one. */
    mon->stack_end = desc->stack_base ? desc->stack_base + desc->stack_size : 0;
    mon->stack_size = desc->stack_size;
    mon->tcb = &TSK_tcb[id];
    mon->id = id;
    const char *name = desc->name ? desc->name : "";
    /* A name that does not fit is reported, and the copy below still cuts it to TSK_MON_NAME - 1
       characters and terminates it. */
    if (strlen(name) > TSK_MON_NAME - 1)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    strncpy(mon->name, name, TSK_MON_NAME - 1);
    mon->name[TSK_MON_NAME - 1] = '\0';
}

/* The budget is period times share over ten in whole numbers, so a period of 10 and a share of
   3000 give 3000. The checks report a bad descriptor but do not alter the value returned. */
static int32_t tsk_budget_per_period(const TSK_tsk_desc_type *d)
{
    if (d->cpu_share == TSK_SHARE_UNLIMITED)
        return TSK_BUDGET_UNLIMITED;
    int32_t budget = (int32_t)(d->budget_period * d->cpu_share / 10u);
    /* Lower numbers win, so budget_prio must be the larger number; otherwise a task that has used
       up its budget would not fall behind others. */
    if (d->prio >= d->budget_prio)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    if (budget < 1)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    if (d->cpu_share == 0)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    if (d->cpu_share > TSK_SHARE_UNLIMITED)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    return budget;
}

static void tsk_create_tcb(TSK_tsk_desc_type *desc, uint32_t id)
{
    TSK_tcb_type *t = &TSK_tcb[id];
    t->flags = 0;
    t->link = NULL;
    t->evnt_pending = 0;
    t->signal = 0;
    t->signal_text = NULL;
    t->owned = NULL;
    /* run_time is not cleared here and carries on across a restart, so block_run_time has to start
       from its current value and not from 0. */
    t->block_run_time = t->run_time;
    t->budget_per_period = tsk_budget_per_period(desc);
    t->budget_left = t->budget_per_period;
    t->desc = desc;
    t->base_prio = desc->prio;
    t->cur_prio = desc->prio;
    t->run_state = TSK_RS_CREATED;
    t->id = id;
    if (!(desc->flags & TSK_DESC_PRIVILEGED))
        t->flags |= TSK_FLAG_USER_MODE;
    t->wait_link.next = NULL;
    t->wait_link.prev = NULL;
    t->wait_link.task = t;
    TSK_wq_init(&t->end_waiters, TSK_WQ_END, t);
    t->q_slots = desc->queue_slots;
    /* This works as an index mask only when queue_slots is a power of two: 8 slots give 7, binary
       111. */
    t->q_mask = desc->queue_slots - 1;
    t->q_wr = 0;
    t->q_rd = 0;
    t->q_storage = desc->queue_storage;
    TSK_wq_init(&t->room_waiters, TSK_WQ_ROOM, t);
    TSK_wq_init(&t->reply_waiters, TSK_WQ_REPLY, t);
    t->msg_reply = NULL;
    t->spare = desc->spare;
}

static void tsk_create_quotas(TSK_tsk_desc_type *desc)
{
    if (!desc->queue_slots || !desc->sender_quotas || !desc->sender_counts)
        return;
    /* Both arrays hold one byte per possible sender, indexed by task id, so TSK_MAX_TASKS is also
       their size in bytes. */
    memset(desc->sender_quotas, 0, TSK_MAX_TASKS);
    memset(desc->sender_counts, 0, TSK_MAX_TASKS);
    uint32_t sum = 0;
    for (uint8_t i = 0; i < desc->quota_cnt; i++)
        sum += desc->quotas[i].max_msgs;
    /* The quotas together must fit the queue, so that all senders can use theirs up at once:
       quotas of 4 and 3 need at least 7 slots. */
    UTL_ASSERT(desc->queue_slots >= sum);
    for (uint8_t i = 0; i < desc->quota_cnt; i++) {
        if (desc->quotas[i].sender < TSK_MAX_TASKS)
            desc->sender_quotas[desc->quotas[i].sender] = (uint8_t)desc->quotas[i].max_msgs;
    }
}

static void tsk_create_frame(TSK_tsk_desc_type *desc, uint32_t id)
{
    TSK_tcb_type *t = &TSK_tcb[id];
    if (!(desc->flags & TSK_DESC_PRIVILEGED) && !desc->stack2_base)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    t->saved_sp = NULL;
    /* A stack that is absent or too small for one context leaves saved_sp NULL, so the frame is
       not written below the stack's base. */
    if (!desc->stack_base || desc->stack_size < TSK_CONTEXT_WORDS * sizeof(uintptr_t))
        return;
    /* The frame a task would first be resumed from; host threads keep
     * their own stacks, so it only marks the simulated stack as used. */
    uintptr_t *frame = (uintptr_t *)(desc->stack_base + desc->stack_size) - TSK_CONTEXT_WORDS;
    memset(frame, 0, TSK_CONTEXT_WORDS * sizeof(uintptr_t));
    frame[1] = desc->stack2_base ? desc->stack2_base + desc->stack2_size : 0;
    frame[11] = (uintptr_t)&tsk_ctx_return_zero;
    t->saved_sp = frame;
}

/* Serves first starts and restarts alike, so it resets whatever an earlier run left in the control
   block. The caller holds the interrupt lock when other threads may look at the task. The thread
   is created last, once the control block, quotas, timers and frame are in place. */
uint32_t TSK_tsk_create(TSK_tsk_desc_type *desc, uint32_t id)
{
    if (desc->stack2_base && desc->stack2_size)
        tsk_fill_stack(desc->stack2_base, desc->stack2_size);
    /* The fill must come before tsk_create_frame, whose frame lies at the top of this stack and
       would be overwritten. */
    if (desc->stack_base && desc->stack_size)
        tsk_fill_stack(desc->stack_base, desc->stack_size);
    tsk_create_mon(desc, id);
    tsk_create_tcb(desc, id);
    UTL_DBG(UTL_DBG_TRACE, "\nCreating tsk %s", TSK_tsk_name(&TSK_tcb[id]));
    tsk_create_quotas(desc);

    TSK_tcb_type *t = &TSK_tcb[id];
    t->free_timr_cnt = 0;
    for (uint32_t i = 0; i < TSK_EVNT_TIMERS; i++) {
        t->evnt_timrs[i].next = NULL;
        t->evnt_timrs[i].owner = t;
        t->free_timrs[t->free_timr_cnt++] = &t->evnt_timrs[i];
    }
    t->periodic_timr.owner = t;
    t->budget_timr.owner = t;
    t->sleep_timr.owner = t;

    tsk_create_frame(desc, id);
    TSK_proc_count_tasks(TSK_tsk_proc(id), 1);
    TSK_win_create_thrd(id);
    return id;
}

void TSK_tsk_delete(TSK_tcb_type *t)
{
    UTL_DBG(UTL_DBG_TRACE, "\nDeleting tsk %s", TSK_tsk_name(t));
    /* Going through the deletion twice would lower the process's count of live tasks twice, and an
       id that was never created has nothing to take down. */
    if ((t->run_state & TSK_RS_DELETED) || !t->desc) {
        UTL_DBG(UTL_DBG_ERR, "\ntsk %s already deleted", TSK_tsk_name(t));
        return;
    }
    uint32_t s = CPU_dsbl_int();
    /* Waking the waiters below must not switch away halfway through. */
    TSK_tcb_type *cur = TSK_cur;
    /* Priority 0 is the strongest, so no task woken below can beat the current one. The old value
       is put back at the end, unless the current task is the one being deleted. */
    uint8_t cur_prio = cur ? cur->cur_prio : 0;
    if (cur)
        cur->cur_prio = 0;

    if (t->run_state & TSK_RS_ON_QUEUE)
        TSK_wait_cancel(t);
    TSK_sem_release_all(t);
    TSK_timr_remove(t, TSK_TIMR_ALL);
    /* Tasks blocked on this one are woken as cancelled, since nothing would wake them later.
       TSK_MAX_TASKS as the count covers every possible waiter. */
    TSK_wait_wake_n(&t->room_waiters, TSK_MAX_TASKS, TSK_RS_CANCELLED);
    TSK_wait_wake_n(&t->reply_waiters, TSK_MAX_TASKS, TSK_RS_CANCELLED);
    TSK_wait_wake_n(&t->end_waiters, TSK_MAX_TASKS, TSK_RS_CANCELLED);
    /* A plain assignment drops the other state bits. From here on, TSK_tsk_wait_end and
       tsk_evnt_send answer with TSK_STS_DELETED. */
    t->run_state = TSK_RS_DELETED;
    TSK_proc_count_tasks(TSK_tsk_proc(t->id), -1);
    TSK_win_end_thrd(t->id);
    TSK_rdy_unlink(t);

    if (t != cur) {
        if (cur) {
            /* The priority must be back before the preemption check, or a stronger task made ready
               by the wakeups above would still lose against 0. */
            cur->cur_prio = cur_prio;
            TSK_recalc_prio(cur);
            TSK_preempt_check();
        }
    } else {
        t->cur_prio = t->base_prio;
        TSK_dispatch(t); /* its thread ends at this switch */
    }
    CPU_rstr_int(s);
}

void tsk_pvg_end_tsk(void)
{
    if (TSK_win_caller() != TSK_CALLER_TASK) {
        UTL_ASSERT_FALSE(); /* only a task can end itself */
        return;
    }
    TSK_tsk_delete(TSK_cur);
}

/* Blocks the current task on the target's end_waiters, which TSK_tsk_delete wakes. The wait can
   end for other reasons too, so a caller has to look at the target's run state afterwards, as
   TSK_pvg_restart does. */
uint32_t TSK_tsk_wait_end(TSK_tcb_type *t, int32_t timeout)
{
    TSK_tcb_type *cur = TSK_cur;
    if (t == cur) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (t->run_state & TSK_RS_DELETED)
        return TSK_STS_DELETED;
    TSK_mon[cur->id].end_waits++;
    TSK_mon[t->id].end_waited_on++;
    return TSK_wait(&t->end_waiters, cur, TSK_RS_WAIT_END, timeout);
}

/* Carries the old budget over, so that a restart does not hand out a fresh one. With nothing left,
   the task starts out marked as used up and at its budget priority. It must run after
   TSK_tsk_create, which refills the budget and clears the flags. */
static void tsk_restart_budget(TSK_tcb_type *t, int32_t left)
{
    if (t->desc->cpu_share == TSK_SHARE_UNLIMITED)
        return;
    t->budget_left = left;
    if (left < 1) {
        t->flags |= TSK_FLAG_BUDGET_USED;
        t->base_prio = t->desc->budget_prio;
        t->cur_prio = t->desc->budget_prio;
    }
}

uint32_t TSK_pvg_restart(uint32_t id, uint32_t start)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (TSK_win_caller() != TSK_CALLER_TASK) {
        UTL_ASSERT_FALSE(); /* a restart waits, which only a task can */
        return TSK_STS_BAD_ID;
    }
    TSK_tcb_type *cur = TSK_cur;
    TSK_tcb_type *t = &TSK_tcb[id];
    /* A task id that was never created has no descriptor to restart from
     * and no queues to wait on. */
    if (!t->desc)
        return TSK_STS_NO_TASK;
    /* A user-mode task may restart tasks whose crit is equal to or above its own: a caller with 3
       is refused a target with 2. Privileged callers skip this check. */
    if ((cur->flags & TSK_FLAG_USER_MODE) && cur->desc->crit > t->desc->crit) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (t == cur)
        return TSK_STS_RESTART_SELF;

    uint32_t s = CPU_dsbl_int();
    uint32_t status;
    TSK_tsk_signal(t, 3);
    /* The result is not used; the deleted bit in the target's run state tells whether it really
       ended. */
    TSK_tsk_wait_end(t, -1);
    if (!(t->run_state & TSK_RS_DELETED)) {
        status = cur->signal ? TSK_STS_SIGNALLED : TSK_STS_NO_TASK;
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    } else {
        UTL_ASSERT(t->owned == NULL);
        /* Read this before TSK_tsk_create, which sets budget_left back to a full period. */
        int32_t left = t->budget_left;
        TSK_tsk_create(t->desc, id);
        TSK_win_settle_thrds();
        tsk_restart_budget(t, left);
        /* Without the start event the new task stays in the created state until someone sends
           TSK_EV_START. */
        status = start ? TSK_pvg_send_evnt(id, TSK_EV_START) : TSK_STS_OK;
    }
    UTL_ASSERT(TSK_cur == cur);
    CPU_rstr_int(s);
    return status;
}

/* A host thread reads under the lock; a task reads its own, stable state. */
static uint32_t tsk_host_lock(void)
{
    /* A caller that took no lock gets 0, and CPU_rstr_int acts only on 1, so the matching restore
       does nothing. */
    return TSK_win_caller() == TSK_CALLER_HOST ? CPU_dsbl_int() : 0;
}

uint32_t TSK_pvg_get_id(void)
{
    uint32_t s = tsk_host_lock();
    uint32_t id = TSK_cur ? TSK_cur->id : 0;
    CPU_rstr_int(s);
    return id;
}

uint32_t TSK_pvg_get_crit(void)
{
    uint32_t s = tsk_host_lock();
    uint32_t crit = (TSK_cur && TSK_cur->desc) ? TSK_cur->desc->crit : 0;
    CPU_rstr_int(s);
    return crit;
}

uint16_t TSK_pvg_get_run_state(uint32_t id)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    uint32_t s = tsk_host_lock();
    uint16_t rs = TSK_tcb[id].run_state;
    CPU_rstr_int(s);
    return rs;
}

uint8_t TSK_pvg_running(uint32_t id)
{
    /* An id out of range reads as state 0 and so counts as not running. */
    return (TSK_pvg_get_run_state(id) & 0x0F32) != 0;
}

/* The mode belongs to the current task's own thread: the tick or a host
 * call passing through a privileged path must not change it under the
 * task's feet (a task in user mode would briefly pass the checks of a
 * privileged one). */
uint32_t TSK_enter_pvg_mode(void)
{
    TSK_tcb_type *cur = TSK_cur;
    if (!cur || TSK_win_caller() != TSK_CALLER_TASK)
        return 0;
    /* The result is 1 only when this call left user mode. In a nested pair the inner call returns
       0, its exit does nothing, and the task stays privileged until the outer exit. */
    uint32_t was_user = (cur->flags & TSK_FLAG_USER_MODE) ? 1u : 0u;
    cur->flags &= (uint8_t)~TSK_FLAG_USER_MODE;
    return was_user;
}

void TSK_exit_pvg_mode(uint32_t saved)
{
    if (saved && TSK_cur && TSK_win_caller() == TSK_CALLER_TASK)
        TSK_cur->flags |= TSK_FLAG_USER_MODE;
}

void TSK_tsk_take_over(void)
{
    TSK_tcb_type *cur = TSK_cur;
    if (!cur)
        return;
    uint32_t s = CPU_dsbl_int();
    cur->cur_prio = 0;
    cur->base_prio = 0;
    cur->budget_per_period = TSK_BUDGET_UNLIMITED;
    cur->block_run_time = cur->run_time;
    /* The earlier mode is not kept, so the task stays privileged after the take-over. */
    TSK_enter_pvg_mode();
    TSK_sem_release_all(cur);
    CPU_rstr_int(s);
}
