/* The kernel tick, the timer queue, CPU time and budgets, sleeping and
 * scheduled events. */
#include "CPU_int.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"

/* Drives kernel time: each tick advances the clocks, charges the running task, fires due timers
   and then lets a better task take over. Timers sit in one queue sorted by expiry and are supplied
   by the tasks' control blocks, with a small pool per task for events. Time charged in
   TSK_tsk_account draws on the task's budget; a task that has run out drops to its budget_prio and
   may borrow from tasks waiting on it, until a timer refills it. The queue is shared, so arming
   and removing need the interrupt lock. */
uint32_t TSK_tick;
uint32_t TSK_us_clock;
uint8_t TSK_in_tick;
TSK_timr_type *TSK_timr_head;
/* Hands the bits to TSK_timr_arm, which has no parameter for them. */
static uint32_t tsk_timr_evnt_bits; /* for the next event timer armed */

#define TSK_TIMR_DUE_WINDOW 600000u
#define TSK_TIMR_MAX_AHEAD 119999u
#define TSK_BUDGET_MAX_DEPTH 42u

/* The unsigned difference separates past from future across a wrap: at tick 1000, expiry 990 gives
   10 and is due, while 1001 gives 0xFFFFFFFF and is not. */
static int tsk_timr_due(const TSK_timr_type *tm)
{
    return TSK_tick - tm->expiry < TSK_TIMR_DUE_WINDOW;
}

/* Whether expiry a lies after expiry b; expiries wrap with the tick. */
static int tsk_timr_later(uint32_t a, uint32_t b)
{
    /* For a = 5 and b = 0xFFFFFFFE the difference is 7, so a counts as later although its number
       is smaller. */
    return (int32_t)(a - b) > 0;
}

static int tsk_timr_queued(const TSK_timr_type *tm)
{
    for (const TSK_timr_type *p = TSK_timr_head; p; p = p->next) {
        if (p == tm)
            return 1;
    }
    return 0;
}

/* before_equal decides ties: a newly armed timer goes behind those with the same expiry, a rearmed
   one in front of them. */
static void tsk_timr_insert(TSK_timr_type *tm, int before_equal)
{
    TSK_timr_type **pp = &TSK_timr_head;
    while (*pp) {
        uint32_t e = (*pp)->expiry;
        if (tsk_timr_later(e, tm->expiry) || (before_equal && e == tm->expiry))
            break;
        pp = &(*pp)->next;
    }
    tm->next = *pp;
    *pp = tm;
}

void TSK_timr_reset(void)
{
    TSK_tick = 0;
    TSK_us_clock = 0;
    TSK_in_tick = 0;
    TSK_timr_head = NULL;
    tsk_timr_evnt_bits = 0;
}

uint32_t TSK_timr_arm(TSK_tcb_type *t, uint32_t kind, uint32_t expiry)
{
    /* An expiry already past also trips this, as the unsigned difference becomes huge; the current
       tick itself is allowed. */
    if (expiry - TSK_tick > TSK_TIMR_MAX_AHEAD)
        UTL_ASSERT_FALSE();
    TSK_timr_type *tm;
    switch (kind) {
    case TSK_TIMR_BUDGET:
        tm = &t->budget_timr;
        break;
    case TSK_TIMR_PERIODIC:
        tm = &t->periodic_timr;
        break;
    /* Sleeping and waiting with a timeout share one timer, as a blocked task does only one of
       them; kind tells them apart at expiry. */
    case TSK_TIMR_SLEEP:
    case TSK_TIMR_TIMEOUT:
        tm = &t->sleep_timr;
        break;
    case TSK_TIMR_EVENT:
        if (t->free_timr_cnt == 0) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            return TSK_STS_NO_TIMER;
        }
        tm = t->free_timrs[--t->free_timr_cnt];
        /* An event timer fires once, so its period field is free to carry the event bits. */
        tm->period = tsk_timr_evnt_bits;
        break;
    default:
        return TSK_STS_BAD_TIMER;
    }
    /* Queuing a timer twice would close a loop in the queue. */
    if (tsk_timr_queued(tm)) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return TSK_STS_OK;
    }
    tm->kind = (uint8_t)kind;
    tm->expiry = expiry;
    tm->owner = t;
    tsk_timr_insert(tm, 0);
    return TSK_STS_OK;
}

/* The caller must have taken tm off the queue and advanced its expiry; kind, owner and period stay
   as they were. */
void TSK_timr_rearm(TSK_timr_type *tm)
{
    tsk_timr_insert(tm, 1);
}

uint32_t TSK_timr_arm_event(TSK_tcb_type *t, uint32_t bits, uint32_t delay)
{
    /* The lock keeps another caller from replacing the bits before TSK_timr_arm picks them up. */
    uint32_t s = CPU_dsbl_int();
    tsk_timr_evnt_bits = bits;
    uint32_t status = TSK_timr_arm(t, TSK_TIMR_EVENT, TSK_tick + delay);
    CPU_rstr_int(s);
    return status;
}

void TSK_timr_release(TSK_timr_type *tm)
{
    TSK_tcb_type *t = tm->owner;
    if (t && t->free_timr_cnt < TSK_EVNT_TIMERS)
        t->free_timrs[t->free_timr_cnt++] = tm;
}

void TSK_timr_remove(TSK_tcb_type *t, uint32_t kind)
{
    TSK_timr_type **pp = &TSK_timr_head;
    while (*pp) {
        TSK_timr_type *tm = *pp;
        if (tm->owner == t && (kind == TSK_TIMR_ALL || tm->kind == kind)) {
            *pp = tm->next;
            tm->next = NULL;
        } else {
            pp = &tm->next;
        }
    }
}

void TSK_timr_start(TSK_tcb_type *t)
{
    const TSK_tsk_desc_type *d = t->desc;
    uint32_t p = d->wake_period;
    if (p) {
        uint32_t rem = TSK_tick % p;
        t->periodic_timr.period = p;
        /* Rounds up to a multiple of the period, then adds the phase: at tick 1234 with period 100
           and phase 7, the first expiry is 1307. */
        TSK_timr_arm(t, TSK_TIMR_PERIODIC, TSK_tick + (rem ? p - rem : 0) + d->period_phase);
    }
    /* If both periods are equal, the periodic timer refills the budget as well and no second timer
       is needed. */
    if (d->budget_period && d->budget_period != p && d->cpu_share != TSK_SHARE_UNLIMITED) {
        t->budget_timr.period = d->budget_period;
        TSK_timr_arm(t, TSK_TIMR_BUDGET, TSK_tick);
    }
}

void TSK_budget_refill(TSK_tcb_type *t)
{
    /* Sets the budget instead of adding to it, so neither unused time nor debt carries over into
       the next period. */
    t->budget_left = t->budget_per_period;
    if (t->flags & TSK_FLAG_BUDGET_USED) {
        TSK_set_base_prio(t, t->desc->prio);
        t->flags &= (uint8_t)~TSK_FLAG_BUDGET_USED;
    }
}

void TSK_timr_run_expired(void)
{
    TSK_tcb_type *cur = TSK_cur;
    while (TSK_timr_head && tsk_timr_due(TSK_timr_head)) {
        TSK_timr_type *tm = TSK_timr_head;
        /* Unlinked before it is handled, because the cases below may queue the same timer again or
           return it to the pool. */
        TSK_timr_head = tm->next;
        tm->next = NULL;
        TSK_tcb_type *t = tm->owner;
        switch (tm->kind) {
        case TSK_TIMR_BUDGET:
            tm->expiry += tm->period;
            TSK_timr_rearm(tm);
            TSK_budget_refill(t);
            break;
        case TSK_TIMR_PERIODIC:
            /* Counting from the old expiry and not from the current tick avoids drift; after a
               delay, the loop catches up one period at a time. */
            tm->expiry += tm->period;
            TSK_timr_rearm(tm);
            if (t->desc->wake_period == t->desc->budget_period)
                TSK_budget_refill(t);
            if (t->evnt_pending & TSK_EV_PERIODIC)
                TSK_mon[t->id].missed_periodic++;
            TSK_evnt_post_isr(t->id, TSK_EV_PERIODIC);
            break;
        case TSK_TIMR_EVENT:
            TSK_timr_release(tm);
            /* Releasing only puts the timer back in the pool, so period still holds the event bits
               here. */
            TSK_evnt_post_isr(t->id, tm->period);
            break;
        case TSK_TIMR_SLEEP:
            TSK_evnt_post_isr(t->id, TSK_EV_SLEEP_END);
            break;
        case TSK_TIMR_TIMEOUT:
            TSK_wait_cancel(t);
            /* Set before the insertion, which keeps this bit so that TSK_dispatch can resume the
               task with TSK_STS_TIMEOUT. */
            t->run_state = TSK_RS_TIMED_OUT;
            TSK_rdy_insert(t);
            break;
        default:
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            break;
        }
    }
    UTL_ASSERT(TSK_cur == cur);
}

/* Charges a to the tasks that donate their priority to t and returns the part none of them took
   over. If a donor runs out as well, the call repeats for it one level deeper, so a chain of
   waiting tasks shares the cost. */
int32_t TSK_budget_overrun(TSK_tcb_type *t, int32_t a, uint32_t depth)
{
    if (!(t->flags & TSK_FLAG_BUDGET_USED)) {
        t->flags |= TSK_FLAG_BUDGET_USED;
        TSK_mon[t->id].budget_exhaustions++;
        TSK_set_base_prio(t, t->desc->budget_prio);
    }
    /* While t inherits a priority, the task it inherits from pays. */
    while (t->cur_prio < t->base_prio) {
        TSK_tcb_type *d = TSK_find_donor(t, t->desc->budget_prio);
        if (d == t) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            break;
        }
        if (!d || (d->flags & TSK_FLAG_BUDGET_USED) || d->desc->cpu_share == TSK_SHARE_UNLIMITED ||
            a == 0)
            break;
        int32_t b;
        if (d->budget_left > a)
            b = a;
        else if (d->budget_left > 0)
            b = d->budget_left;
        else
            b = a < 500 ? a : 500;
        int32_t debt = -t->budget_left;
        if (debt <= 0)
            break;
        /* With a = 800, t at -300 and d at 1000, b falls from 800 to 300: t ends at 0, d at 700,
           and 500 is returned. The cap keeps a loan from lifting t above 0, which the checks after
           the calls rely on. */
        if (b > debt)
            b = debt;
        TSK_mon[t->id].borrowed += (uint32_t)b;
        t->budget_left += b;
        a -= b;
        d->budget_left -= b;
        if (d->budget_left <= 0) {
            depth++;
            if (depth > TSK_BUDGET_MAX_DEPTH) {
                UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
                break;
            }
            int32_t uncovered = TSK_budget_overrun(d, b, depth);
            TSK_mon[d->id].lent += (uint32_t)uncovered;
            if (d->budget_left > 0)
                UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            depth--;
        } else {
            TSK_mon[d->id].lent += (uint32_t)b;
        }
    }
    return a;
}

/* Charges the time since the last call and stamps acct_time anew, so no interval counts twice. The
   unsigned difference survives a wrap of the clock. */
void TSK_tsk_account(TSK_tcb_type *t)
{
    uint32_t elapsed = TSK_us_clock - t->acct_time;
    t->acct_time = TSK_us_clock;
    t->run_rem += elapsed;
    if (t->desc && t->desc->cpu_share != TSK_SHARE_UNLIMITED) {
        t->budget_left -= (int32_t)elapsed;
        if (t->budget_left < 1) {
            TSK_budget_overrun(t, (int32_t)elapsed, 1);
            if (t->budget_left > 0)
                UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        }
    }
    if (elapsed > 99999)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    /* Whole milliseconds go to run_time and the rest waits in run_rem: 700 left over plus 1600
       elapsed adds 2 and leaves 300. */
    t->run_time += t->run_rem / 1000;
    t->run_rem %= 1000;
    /* Comes last because the hold check needs the updated run_time. */
    if (t->owned)
        TSK_sem_check_hold(t);
}

void TSK_timr_tick(void)
{
    TSK_in_tick = 1;
    TSK_tick++;
    TSK_us_clock = TSK_tick * 1000u;
    TSK_tcb_type *cur = TSK_cur;
    if (!cur) {
        UTL_ASSERT_FALSE();
        TSK_in_tick = 0;
        return;
    }
    uint32_t saved_block = cur->block_run_time;
    TSK_tsk_account(cur);
    if (TSK_timr_head && tsk_timr_due(TSK_timr_head))
        TSK_timr_run_expired();
    /* Must be cleared before TSK_preempt_check, since TSK_dispatch asserts that no tick is in
       progress. */
    TSK_in_tick = 0;
    /* Undoes changes made while timers ran, so that they do not pass for the task having blocked. */
    cur->block_run_time = saved_block;

    int32_t limit = cur->desc ? cur->desc->run_limit : -1;
    /* With limit 200 and block_run_time 1000, a run_time of 1200 passes and 1201 trips the
       assertion. */
    if (limit != -1 && cur->run_time - cur->block_run_time > (uint32_t)limit)
        UTL_ASSERT_FALSE(); /* ran too long without blocking */

    TSK_win_tick_notify();
    TSK_preempt_check();
}

uint32_t TSK_pvg_get_timer(void)
{
    return TSK_tick;
}

/* Advances in steps of 1000 and wraps after about 71 minutes, so compare two readings by unsigned
   subtraction. */
uint32_t TSK_pvg_get_us_timer(void)
{
    return TSK_tick * 1000u;
}

static int tsk_timr_task_caller(void)
{
    if (TSK_win_caller() == TSK_CALLER_TASK)
        return 1;
    UTL_ASSERT_FALSE(); /* a host thread cannot block or own task timers */
    return 0;
}

void TSK_pvg_suspend(uint32_t ticks)
{
    TSK_tcb_type *cur = TSK_cur;
    TSK_win_caller_type who = TSK_win_caller();
    if (who == TSK_CALLER_TASK && !(cur->desc->rights & TSK_RIGHT_SUSPEND))
        return;
    /* Task 0 is kept out of this path so that a ready task remains when all others sleep. */
    if (who == TSK_CALLER_TASK && cur->id != 0) {
        uint32_t s = CPU_dsbl_int();
        cur->block_run_time = cur->run_time;
        TSK_timr_arm(cur, TSK_TIMR_SLEEP, TSK_tick + ticks);
        /* The caller is the head, so moving TSK_cur on takes it off the ready list. TSK_dispatch
           must follow, and it returns here once the task runs again. */
        TSK_cur = TSK_NEXT_RDY(cur);
        cur->run_state = TSK_RS_SUSPENDED;
        TSK_dispatch(cur);
        CPU_rstr_int(s);
        return;
    }
    /* The background task, and callers before scheduling runs, wait for
     * the tick counter without spinning. */
    if (who == TSK_CALLER_TASK || !TSK_sch_running) {
        TSK_win_wait_ticks(TSK_tick, ticks);
        return;
    }
    UTL_ASSERT_FALSE(); /* a host thread has no task to suspend */
}

uint32_t TSK_pvg_schedule_event(uint32_t bits, uint32_t delay)
{
    /* Bits reserved for the kernel are refused, so a task cannot imitate wake-ups such as
       TSK_EV_PERIODIC. */
    if (bits & TSK_EV_KERNEL_MASK) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (!tsk_timr_task_caller())
        return TSK_STS_BAD_ID;
    TSK_tcb_type *cur = TSK_cur;
    if (!(cur->desc->rights & TSK_RIGHT_SCHED_EVNT))
        return TSK_STS_NO_RIGHT;
    return TSK_timr_arm_event(cur, bits | TSK_EV_SCHEDULED, delay);
}

uint32_t TSK_pvg_get_unsuspend_time(int32_t id)
{
    if (id != -1 && (id < 0 || id >= TSK_MAX_TASKS)) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    uint32_t s = CPU_dsbl_int();
    /* Stays the answer if no matching task sleeps. An id of -1 asks for the latest wake-up among
       all sleepers; waits with a timeout are not counted. */
    uint32_t when = TSK_tick;
    for (const TSK_timr_type *tm = TSK_timr_head; tm; tm = tm->next) {
        if (tm->kind != TSK_TIMR_SLEEP)
            continue;
        if (id == -1 || tm->owner == &TSK_tcb[id])
            when = tm->expiry; /* the queue is sorted: the last one is the latest */
    }
    CPU_rstr_int(s);
    return when;
}
