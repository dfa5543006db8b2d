/* Wait queues with priority ordering and priority inheritance. */
#include "TSK_prv.h"
#include "UTL_assert.h"

/* Keeps tasks asleep on circular queues and lends a waiter's priority to the queue's owner; a
   lower number is more urgent. TSK_wait moves the current task from the ready list to a queue,
   raises the owner if needed and dispatches. TSK_wait_wake or TSK_wait_cancel later unlinks the
   task, removes its timeout and lets the owner's priority be worked out again. */
void TSK_wq_init(TSK_wait_queue_type *q, uint32_t kind, TSK_tcb_type *owner)
{
    if (kind > 30)
        UTL_ASSERT_FALSE();
    q->head.next = &q->head;
    q->head.prev = &q->head;
    q->head.task = owner;
    q->kind = kind | 1u;
}

/* A queue of a control block that was never set up counts as empty. */
int TSK_wq_empty(const TSK_wait_queue_type *q)
{
    return q->head.next == NULL || q->head.next == &q->head;
}

TSK_tcb_type *TSK_wq_first(const TSK_wait_queue_type *q)
{
    return TSK_wq_empty(q) ? NULL : q->head.next->task;
}

/* Counts from 0: with two waiters, n = 1 gives the second and n = 2 gives NULL. */
TSK_tcb_type *TSK_wq_nth(const TSK_wait_queue_type *q, uint32_t n)
{
    if (TSK_wq_empty(q))
        return NULL;
    const TSK_wait_link_type *l = q->head.next;
    for (uint32_t i = 0; i < n && l != &q->head; i++)
        l = l->next;
    return l == &q->head ? NULL : l->task;
}

uint32_t TSK_wq_count(const TSK_wait_queue_type *q)
{
    if (TSK_wq_empty(q))
        return 0;
    uint32_t n = 0;
    /* The bound ends the walk at 43 even if the links never lead back to the head. */
    for (const TSK_wait_link_type *l = q->head.next; l != &q->head && n <= TSK_MAX_TASKS; l = l->next)
        n++;
    return n;
}

static void tsk_wq_link_before(TSK_wait_link_type *pos, TSK_wait_link_type *l)
{
    l->next = pos;
    l->prev = pos->prev;
    pos->prev->next = l;
    pos->prev = l;
}

static void tsk_wq_unlink(TSK_wait_link_type *l)
{
    /* A null next marks a link that is on no queue, so unlinking it again does nothing. */
    if (!l->next)
        return;
    l->prev->next = l->next;
    l->next->prev = l->prev;
    l->next = NULL;
    l->prev = NULL;
}

void TSK_wq_insert_prio(TSK_wait_queue_type *q, TSK_tcb_type *t)
{
    TSK_wait_link_type *pos = q->head.next;
    /* Passing equal priorities keeps them in order of arrival: among 3, 5, 5 a new 5 goes last and
       a new 4 goes right after the 3. */
    while (pos != &q->head && pos->task->cur_prio <= t->cur_prio)
        pos = pos->next;
    tsk_wq_link_before(pos, &t->wait_link);
}

void TSK_wq_append(TSK_wait_queue_type *q, TSK_tcb_type *t)
{
    tsk_wq_link_before(&q->head, &t->wait_link);
}

uint32_t TSK_wait(TSK_wait_queue_type *q, TSK_tcb_type *t, uint16_t bit, int32_t timeout)
{
    /* The owner would be waiting for itself, so it is turned away before anything changes. */
    if (q->head.task == t)
        return TSK_STS_CANCELLED;
    /* A semaphore wait is not in the interruptible mask, so a pending signal does not refuse it. */
    if (t->signal && (bit & TSK_RS_INTERRUPTIBLE)) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
        return TSK_STS_SIGNALLED;
    }
    UTL_ASSERT(t == TSK_cur);
    UTL_ASSERT(bit & TSK_RS_ON_QUEUE);
    if (timeout == 0)
        return TSK_STS_TIMEOUT;

    /* The next ready task must be taken first, because link is then reused to point at the queue. */
    TSK_cur = TSK_NEXT_RDY(t);
    t->link = q;
    t->run_state = bit;
    if (q->kind & TSK_WQ_BY_PRIO)
        TSK_wq_insert_prio(q, t);
    else
        TSK_wq_append(q, t);
    if (timeout != -1)
        TSK_timr_arm(t, TSK_TIMR_TIMEOUT, TSK_tick + (uint32_t)timeout);

    TSK_tcb_type *owner = q->head.task;
    /* A waiter at 4 raises an owner at 9 to 4, so that tasks between them cannot hold up the
       release. */
    if (owner && owner->cur_prio > t->cur_prio)
        TSK_set_cur_prio(owner, t->cur_prio);

    uint32_t start = TSK_us_clock;
    /* Returns once this task runs again, so the measured time includes any delay between wake-up
       and running. */
    uint32_t status = TSK_dispatch(t);
    uint32_t blocked = TSK_us_clock - start;
    if (blocked > TSK_mon[t->id].longest_block)
        TSK_mon[t->id].longest_block = blocked;
    UTL_ASSERT(t->wait_link.next == NULL);
    return status;
}

static void tsk_wait_owner_check(TSK_wait_queue_type *q, const TSK_tcb_type *t)
{
    TSK_tcb_type *owner = q->head.task;
    /* Only an owner at the waiter's own priority can owe it to that waiter. Call this after
       unlinking, so the waiter no longer counts. */
    if (owner && owner->cur_prio == t->cur_prio)
        TSK_recalc_prio(owner);
}

void TSK_wait_wake(TSK_wait_queue_type *q, TSK_tcb_type *t, uint16_t state)
{
    UTL_ASSERT(t->run_state & TSK_RS_ON_QUEUE);
    UTL_ASSERT(t->link == q);
    tsk_wq_unlink(&t->wait_link);
    TSK_timr_remove(t, TSK_TIMR_TIMEOUT);
    t->run_state = state;
    TSK_rdy_insert(t);
    tsk_wait_owner_check(q, t);
}

void TSK_wait_wake_n(TSK_wait_queue_type *q, uint32_t n, uint16_t state)
{
    for (uint32_t i = 0; i < n; i++) {
        TSK_tcb_type *t = TSK_wq_first(q);
        if (!t)
            break;
        TSK_wait_wake(q, t, state);
    }
}

/* Unlike a wake, this leaves the task off the ready list; the caller decides what becomes of it. */
void TSK_wait_cancel(TSK_tcb_type *t)
{
    if (!(t->run_state & TSK_RS_ON_QUEUE)) {
        UTL_ASSERT_FALSE();
        return;
    }
    TSK_wait_queue_type *q = t->link;
    tsk_wq_unlink(&t->wait_link);
    t->run_state = TSK_RS_CANCELLED;
    TSK_timr_remove(t, TSK_TIMR_TIMEOUT);
    tsk_wait_owner_check(q, t);
}

/* For a sleeping task whose cur_prio has already changed; old_prio is the value before. If it goes
   from 4 to 8 while the owner runs at 4, the owner's priority is recalculated, as the 4 may have
   been lent. */
void TSK_wait_requeue(TSK_tcb_type *t, TSK_wait_queue_type *q, uint8_t old_prio)
{
    if ((q->kind & TSK_WQ_BY_PRIO) && !TSK_wq_empty(q)) {
        tsk_wq_unlink(&t->wait_link);
        TSK_wq_insert_prio(q, t);
    }
    TSK_tcb_type *owner = q->head.task;
    if (!owner)
        return;
    if (owner->cur_prio > t->cur_prio)
        TSK_set_cur_prio(owner, t->cur_prio);
    else if (owner->cur_prio == old_prio)
        TSK_recalc_prio(owner);
}
