/* Signals: 1 to 4 delete a task, 5 reports a semaphore held too long. */
#include "CPU_int.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define TSK_SIGNAL_HELD_TOO_LONG 5u

/* Stores the signal and wakes the task from a wait a signal cancels.
 * With switch_now, a woken task that beats the calling task runs at once. */
static uint32_t tsk_signal_deliver(TSK_tcb_type *t, uint32_t sig, int switch_now)
{
    if (!t->desc || (t->run_state & TSK_RS_DELETED))
        return TSK_STS_DELETED;
    if (t->signal) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
        return TSK_STS_SIGNAL_PENDING;
    }
    uint32_t s = CPU_dsbl_int();
    t->signal = sig;
    uint16_t rs = t->run_state;
    if (rs & TSK_RS_INTERRUPTIBLE) {
        if (rs & TSK_RS_ON_QUEUE)
            TSK_wait_cancel(t);
        t->run_state = TSK_RS_SIGNALLED;
        TSK_win_caller_type who = TSK_win_caller();
        if (switch_now && who == TSK_CALLER_TASK && !TSK_in_tick && TSK_cur &&
            t->cur_prio < TSK_cur->cur_prio) {
            TSK_tcb_type *old = TSK_cur;
            TSK_rdy_push_head(t);
            TSK_dispatch(old);
        } else {
            TSK_rdy_insert(t);
            if (switch_now && who == TSK_CALLER_HOST)
                TSK_preempt_check();
        }
    } else if (rs & TSK_RS_CREATED) {
        TSK_tsk_handle_signal(t);
    }
    CPU_rstr_int(s);
    return TSK_STS_OK;
}

uint32_t TSK_tsk_signal(TSK_tcb_type *t, uint32_t sig)
{
    return tsk_signal_deliver(t, sig, 1);
}

/* For callers inside accounting and dispatch, which must not switch. */
uint32_t TSK_tsk_signal_post(TSK_tcb_type *t, uint32_t sig)
{
    return tsk_signal_deliver(t, sig, 0);
}

void TSK_tsk_handle_signal(TSK_tcb_type *t)
{
    uint32_t sig = t->signal;
    if (sig >= 1 && sig <= 4) {
        TSK_tsk_delete(t);
    } else if (sig == TSK_SIGNAL_HELD_TOO_LONG) {
        t->signal = 0;
        UTL_REPORT_ERR(UTL_SEV_ASSERT, t->signal_text);
    } else {
        UTL_DBG(UTL_DBG_ERR, "unhandled signal %u tsk %s", sig, TSK_tsk_name(t));
    }
}

void TSK_tsk_check_signal(void)
{
    if (TSK_win_caller() != TSK_CALLER_TASK)
        return;
    uint32_t s = CPU_dsbl_int();
    if (TSK_cur->signal)
        TSK_tsk_handle_signal(TSK_cur);
    CPU_rstr_int(s);
}
