/* Ready list, dispatch and priorities. */
#include "CPU_int.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"

/* Keeps ready tasks in one linked list whose head is the running task and whose remainder is
   sorted by cur_prio, where a lower number wins. Code that blocks or preempts first moves TSK_cur,
   then calls TSK_dispatch, which charges the outgoing task, settles the head and switches to it.
   Priority changes run from TSK_set_base_prio through TSK_recalc_prio, where waiting tasks donate
   their priority, to TSK_set_cur_prio, which repairs the ready list or wait queue the task sits
   in. */
TSK_tcb_type *TSK_cur;

static int tsk_rdy_contains(const TSK_tcb_type *t)
{
    uint32_t steps = 0;
    for (const TSK_tcb_type *p = TSK_cur; p && steps <= TSK_MAX_TASKS; p = TSK_NEXT_RDY(p), steps++) {
        if (p == t)
            return 1;
    }
    return 0;
}

/* A task joining the ready list keeps the bits its dispatch turns into the
 * resume code. */
static void tsk_rdy_mark(TSK_tcb_type *t)
{
    const uint16_t keep = TSK_RS_TIMED_OUT | TSK_RS_CANCELLED | TSK_RS_SIGNALLED;
    t->run_state = (t->run_state & keep) ? (uint16_t)(t->run_state | TSK_RS_READY) : TSK_RS_READY;
}

void TSK_rdy_push_head(TSK_tcb_type *t)
{
    tsk_rdy_mark(t);
    t->link = TSK_cur;
    TSK_cur = t;
}

/* In a non-empty list a newcomer goes behind the head even when it outranks it, so inserting does
   not switch tasks; TSK_preempt_check or TSK_dispatch acts on the difference later. Equals keep
   arrival order: in 5, 10, 10, 20 a new 10 lands just before the 20. */
void TSK_rdy_insert(TSK_tcb_type *t)
{
    tsk_rdy_mark(t);
    if (!TSK_cur) {
        t->link = NULL;
        TSK_cur = t;
        return;
    }
    /* Inserting a task that is already listed would close a loop in the
     * list; refuse it wherever it sits. */
    if (tsk_rdy_contains(t)) {
        UTL_ASSERT_FALSE();
        return;
    }
    TSK_tcb_type *p = TSK_cur;
    uint32_t steps = 0;
    while (TSK_NEXT_RDY(p) && TSK_NEXT_RDY(p)->cur_prio <= t->cur_prio) {
        p = TSK_NEXT_RDY(p);
        if (++steps > TSK_MAX_TASKS - 1) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            break;
        }
    }
    t->link = p->link;
    p->link = t;
}

/* Removing the head only moves TSK_cur on; the switch is left to the caller. A task that is not
   listed keeps its link untouched. */
void TSK_rdy_unlink(TSK_tcb_type *t)
{
    if (TSK_cur == t) {
        TSK_cur = TSK_NEXT_RDY(t);
        t->link = NULL;
        return;
    }
    uint32_t steps = 0;
    for (TSK_tcb_type *p = TSK_cur; p && steps <= TSK_MAX_TASKS; p = TSK_NEXT_RDY(p), steps++) {
        if (TSK_NEXT_RDY(p) == t) {
            p->link = t->link;
            t->link = NULL;
            return;
        }
    }
}

static TSK_tcb_type *tsk_rdy_front_of(const TSK_tcb_type *t)
{
    uint32_t steps = 0;
    for (TSK_tcb_type *p = TSK_cur; p && steps <= TSK_MAX_TASKS; p = TSK_NEXT_RDY(p), steps++) {
        if (TSK_NEXT_RDY(p) == t)
            return p;
    }
    return NULL;
}

void TSK_preempt_check(void)
{
    TSK_tcb_type *old = TSK_cur;
    if (!old)
        return;
    TSK_tcb_type *next = TSK_NEXT_RDY(old);
    if (!next || next->cur_prio >= old->cur_prio)
        return;
    if (!TSK_win_switch_allowed())
        return;
    TSK_cur = next;
    /* next is already the head here, so old is sorted in behind it and behind its equals. */
    TSK_rdy_insert(old);
    TSK_dispatch(old);
}

/* If several bits are set, a timeout hides a signal and a signal hides a cancelled wait. */
static uint32_t tsk_resume_code(uint16_t run_state)
{
    if (run_state & TSK_RS_TIMED_OUT)
        return TSK_STS_TIMEOUT;
    if (run_state & TSK_RS_SIGNALLED)
        return TSK_STS_SIGNALLED;
    if (run_state & TSK_RS_CANCELLED)
        return TSK_STS_CANCELLED;
    return TSK_STS_OK;
}

uint32_t TSK_dispatch(TSK_tcb_type *prev)
{
    if (prev)
        TSK_tsk_account(prev);

    /* Charging prev may have used up a budget and changed priorities, so the head is compared with
       its successor again before the switch. */
    TSK_tcb_type *cur = TSK_cur;
    TSK_tcb_type *next = TSK_NEXT_RDY(cur);
    if (next && next->cur_prio < cur->cur_prio) {
        TSK_cur = next;
        TSK_rdy_insert(cur);
        TSK_tcb_type *behind = TSK_NEXT_RDY(TSK_cur);
        if (behind && behind->cur_prio < TSK_cur->cur_prio)
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    }
    cur = TSK_cur;
    UTL_ASSERT(cur->run_state & TSK_RS_READY);
    UTL_ASSERT(!TSK_in_tick);

    cur->acct_time = TSK_us_clock;
    TSK_proc_switch_to(cur->id);
    uint32_t code = tsk_resume_code(cur->run_state);
    /* Dropping the wake bits once they are read delivers each resume code only once. */
    cur->run_state = TSK_RS_READY;
    if (prev == cur)
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
    TSK_mon[cur->id].dispatches++;
    return TSK_win_switch(code, prev, cur);
}

void TSK_sch_start(void)
{
    TSK_tcb_type *t0 = &TSK_tcb[0];
    TSK_win_settle_thrds();
    TSK_win_boot_lock();
    /* Task 0 goes in front whatever its priority; TSK_dispatch swaps it with the next ready task
       if that one outranks it. */
    t0->link = TSK_cur;
    TSK_cur = t0;
    t0->run_state = TSK_RS_READY;
    TSK_dispatch(NULL);
    TSK_win_boot_unlock();
}

/* Returns the best task waiting on t whose priority number is below threshold, or null. Only the
   first waiter of each owned semaphore, of end_waiters and of reply_waiters is looked at, while
   room_waiters is searched in full. */
TSK_tcb_type *TSK_find_donor(TSK_tcb_type *t, uint8_t threshold)
{
    if (!t) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    TSK_tcb_type *best = NULL;
#define TSK_CONSIDER(cand)                                                                      \
    do {                                                                                        \
        TSK_tcb_type *c_ = (cand);                                                              \
        if (c_ && c_->cur_prio < threshold && (!best || c_->cur_prio < best->cur_prio))        \
            best = c_;                                                                          \
    } while (0)

    uint32_t steps = 0;
    for (TSK_smphr_type *s = t->owned; s && steps <= TSK_MAX_SMPHRS; s = s->next, steps++)
        TSK_CONSIDER(TSK_wq_first(&s->queue));
    TSK_CONSIDER(TSK_wq_first(&t->end_waiters));
    uint32_t n = TSK_wq_count(&t->room_waiters);
    for (uint32_t i = 0; i < n; i++)
        TSK_CONSIDER(TSK_wq_nth(&t->room_waiters, i));
    TSK_CONSIDER(TSK_wq_first(&t->reply_waiters));
#undef TSK_CONSIDER
    return best;
}

void TSK_recalc_prio(TSK_tcb_type *t)
{
    if (!t) {
        UTL_ASSERT_FALSE();
        return;
    }
    /* With base 20 and waiters at 12 and 15, t runs at 12; once both are gone it returns to 20. */
    TSK_tcb_type *donor = TSK_find_donor(t, t->base_prio);
    uint8_t prio = donor ? donor->cur_prio : t->base_prio;
    if (prio != t->cur_prio)
        TSK_set_cur_prio(t, prio);
}

void TSK_set_cur_prio(TSK_tcb_type *t, uint8_t prio)
{
    uint8_t old = t->cur_prio;
    t->cur_prio = prio;
    if (t->run_state & TSK_RS_ON_QUEUE) {
        /* For a task on a wait queue, link points to that queue and not to a next ready task. */
        TSK_wait_requeue(t, (TSK_wait_queue_type *)t->link, old);
        return;
    }
    if (!(t->run_state & TSK_RS_READY) || t == TSK_cur)
        return;
    TSK_tcb_type *front = tsk_rdy_front_of(t);
    if (!front)
        return;
    TSK_tcb_type *behind = TSK_NEXT_RDY(t);
    /* Relinks only if the order is broken, so a task keeps its place among equals. Between a
       non-running 10 and a 20, a change to 12 stays put, while 8 or 25 moves. The running task in
       front is exempt because the head need not be sorted. */
    if ((front != TSK_cur && prio < front->cur_prio) || (behind && behind->cur_prio < prio)) {
        TSK_rdy_unlink(t);
        TSK_rdy_insert(t);
    }
}

void TSK_set_base_prio(TSK_tcb_type *t, uint8_t prio)
{
    if (!t->desc) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return;
    }
    if (prio != t->base_prio) {
        t->base_prio = prio;
        TSK_recalc_prio(t);
    }
}
