/* Event bits: pending until taken, waking tasks that wait for them. */
#include "CPU_int.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

static const char *tsk_sender_name(void)
{
    if (TSK_win_caller() == TSK_CALLER_TASK && TSK_cur)
        return TSK_tsk_name(TSK_cur);
    return "host";
}

/* Returns 0 when the task has become ready and the caller must queue it, 1 when the bits merely
   stay pending. Queueing is left to the callers because a sending task may put the target at the
   head of the ready list, while the others insert it normally. */
int TSK_evnt_post(TSK_tcb_type *t, uint32_t bits)
{
    t->evnt_pending |= bits;
    /* The end-of-sleep bit only wakes a sleeper; cleared here, it does not show up among the bits
       a later wait returns. */
    t->evnt_pending &= ~(uint32_t)TSK_EV_SLEEP_END;
    uint16_t rs = t->run_state;
    /* Only TSK_EV_START moves a created task on. Other bits sent earlier return 1 but stay
       pending, and the task gets them with its first take. */
    if (rs & TSK_RS_CREATED) {
        if (bits & TSK_EV_START) {
            t->run_state = TSK_RS_WAIT_EVNT;
            TSK_timr_start(t);
            return 0;
        }
        UTL_DBG(UTL_DBG_ERR, "%s tried to send event 0x%X before %s got init event\r\n",
                tsk_sender_name(), bits, TSK_tsk_name(t));
        return 1;
    }
    if (rs & TSK_RS_SUSPENDED) {
        /* A sleeping task keeps sleeping through ordinary events, which it finds pending once it
           waits for them. */
        if (!(bits & TSK_EV_SLEEP_END))
            return 1;
        /* Outside the tick the sleep is being cut short, so its timer is taken out; during the
           tick it is left alone here. */
        if (!TSK_in_tick)
            TSK_timr_remove(t, TSK_TIMR_SLEEP);
        return 0;
    }
    if (rs & TSK_RS_WAIT_EVNT)
        return 0;
    return 1;
}

/* Queues the woken task but does not check for a switch, which stays with the caller. */
void TSK_evnt_post_isr(uint32_t id, uint32_t bits)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (bits == 0)
        return;
    TSK_tcb_type *t = &TSK_tcb[id];
    if (!t->desc) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
        return;
    }
    if (!TSK_evnt_post(t, bits))
        TSK_rdy_insert(t);
}

/* From a task: a woken task that beats the sender runs at once, with the
 * sender right behind it. */
static void tsk_evnt_send_from_task(TSK_tcb_type *t, uint32_t bits)
{
    TSK_tcb_type *sender = TSK_cur;
    sender->block_run_time = sender->run_time;
    if (TSK_evnt_post(t, bits))
        return;
    /* Lower numbers win and a tie does not switch: a target at 8 overtakes a sender at 9, but one
       at 9 is queued and the sender runs on. */
    if (t->cur_prio < sender->cur_prio) {
        TSK_rdy_push_head(t);
        TSK_dispatch(sender);
    } else {
        TSK_rdy_insert(t);
    }
}

static uint32_t tsk_evnt_send(uint32_t id, uint32_t bits, TSK_win_caller_type who)
{
    TSK_tcb_type *t = &TSK_tcb[id];
    if (!t->desc) {
        UTL_DBG(UTL_DBG_ERR, "TSK: Can't send event from %s to tsk_id %d - task doesn't exist\r\n",
                tsk_sender_name(), (int)id);
        return TSK_STS_NO_TASK;
    }
    if (t->run_state & TSK_RS_DELETED)
        return TSK_STS_DELETED;
    /* The right is checked for tasks only; host threads and interrupts do not send under a
       descriptor of their own. */
    if (who == TSK_CALLER_TASK && !(TSK_cur->desc->rights & TSK_RIGHT_SEND_EVNT)) {
        UTL_DBG(UTL_DBG_ERR, "TSK: %s not allowed to send event\r\n", TSK_tsk_name(TSK_cur));
        return TSK_STS_NO_RIGHT;
    }
    uint32_t s = CPU_dsbl_int();
    if (who == TSK_CALLER_TASK) {
        tsk_evnt_send_from_task(t, bits);
    } else if (!TSK_evnt_post(t, bits)) {
        /* The host sends like an interrupt: the woken task is queued, and
         * the switch to it happens when the current task allows it. */
        TSK_rdy_insert(t);
        if (who == TSK_CALLER_HOST)
            TSK_preempt_check();
    }
    CPU_rstr_int(s);
    return TSK_STS_OK;
}

uint32_t TSK_pvg_send_evnt(uint32_t id, uint32_t bits)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    /* Zero bits succeed without a look at the target, even if that task was deleted or never
       created. */
    if (bits == 0)
        return TSK_STS_OK;
    /* A host thread looks at the target only under the lock: a task may
     * be creating it again meanwhile. */
    TSK_win_caller_type who = TSK_win_caller();
    /* For a host thread the lock is taken again inside tsk_evnt_send. The inner restore sees it
       was already held and keeps it; the restore with hs releases it. Other callers pass 0, which
       restores nothing. */
    uint32_t hs = who == TSK_CALLER_HOST ? CPU_dsbl_int() : 0;
    uint32_t status = tsk_evnt_send(id, bits, who);
    CPU_rstr_int(hs);
    return status;
}

static void tsk_evnt_note_interval(TSK_tcb_type *cur)
{
    TSK_mon_data_type *mon = &TSK_mon[cur->id];
    if (cur->evnt_wait_tick == 0 && cur->evnt_wait_run_us == 0)
        return; /* no earlier wait */
    uint32_t interval = TSK_tick - cur->evnt_wait_tick;
    /* Whole units times 1000 plus the remainder make one running total: run_time 12 and run_rem
       340 give 12340, and the total saved at the last wait is taken off. */
    uint32_t work = cur->run_time * 1000u + cur->run_rem - cur->evnt_wait_run_us;
    if (interval > mon->longest_evnt_interval)
        mon->longest_evnt_interval = interval;
    if (work > mon->longest_evnt_work)
        mon->longest_evnt_work = work;
}

static uint32_t tsk_evnt_take(TSK_tcb_type *cur)
{
    uint32_t bits = cur->evnt_pending;
    cur->evnt_pending &= TSK_EV_MSG; /* stays until the message queue is empty */
    return bits;
}

uint32_t TSK_pvg_wait_evnt(uint32_t *dst)
{
    if (TSK_win_caller() != TSK_CALLER_TASK) {
        UTL_ASSERT_FALSE(); /* a host thread cannot wait as a task */
        return TSK_STS_BAD_ID;
    }
    TSK_tcb_type *cur = TSK_cur;
    if (!(cur->desc->rights & TSK_RIGHT_WAIT_EVNT)) {
        UTL_DBG(UTL_DBG_ERR, "TSK: %s not allowed to wait for event\r\n", TSK_tsk_name(cur));
        return TSK_STS_NO_RIGHT;
    }
    tsk_evnt_note_interval(cur);

    uint32_t s = CPU_dsbl_int();
    cur->block_run_time = cur->run_time;
    uint32_t bits = tsk_evnt_take(cur);
    /* With bits already pending the task returns at once and neither blocks nor switches. */
    if (!bits) {
        /* A signalled task is not allowed to block again; it gets the status back so that it can
           react. */
        if (cur->signal) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
            CPU_rstr_int(s);
            return TSK_STS_SIGNALLED;
        }
        uint32_t start = TSK_us_clock;
        /* The next ready task becomes current before the dispatch switches away from this one.
           TSK_dispatch returns once an event has made this task ready and its turn has come, which
           the check after it confirms. */
        TSK_cur = TSK_NEXT_RDY(cur);
        cur->run_state = TSK_RS_WAIT_EVNT;
        TSK_dispatch(cur);
        UTL_ASSERT(TSK_cur == cur);
        bits = tsk_evnt_take(cur);
        uint32_t waited = TSK_us_clock - start;
        if (waited > TSK_mon[cur->id].longest_evnt_wait)
            TSK_mon[cur->id].longest_evnt_wait = waited;
    }
    CPU_rstr_int(s);

    if (TSK_copy_out(dst, &bits, sizeof bits) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    /* These two values open the interval that tsk_evnt_note_interval closes at the next wait; a
       wait that fails leaves the earlier ones in place. */
    cur->evnt_wait_run_us = cur->run_time * 1000u + cur->run_rem;
    cur->evnt_wait_tick = TSK_tick;
    return TSK_STS_OK;
}
