/* User-side calls of the task layer. */
#include "TSK_usr.h"

#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"

uint32_t TSK_usr_get_id(void)
{
    return TSK_pvg_get_id();
}

uint32_t TSK_usr_get_timer(void)
{
    return TSK_pvg_get_timer();
}

uint32_t TSK_usr_get_us_timer(void)
{
    return TSK_pvg_get_us_timer();
}

uint16_t TSK_usr_get_run_state(uint32_t id)
{
    return TSK_pvg_get_run_state(id);
}

uint32_t TSK_usr_get_mon_data(int32_t id, TSK_mon_data_type *dst, uint32_t clear)
{
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_pvg_get_mon_data(id, dst, clear);
    TSK_exit_pvg_mode(mode);
    return status;
}

uint32_t TSK_usr_get_smphr_stats(uint32_t id, TSK_smphr_stats_type *dst)
{
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_pvg_get_smphr_stats(id, dst);
    TSK_exit_pvg_mode(mode);
    return status;
}

uint32_t TSK_usr_get_tsk_info(void *buf, uint32_t code, uint32_t id, uint32_t size)
{
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t n = TSK_pvg_get_tsk_info(buf, code, id, size);
    TSK_exit_pvg_mode(mode);
    return n;
}

int32_t TSK_usr_kill_proc(uint32_t pid, uint32_t flags, int32_t code, HWM_err_rpt_type *rpt)
{
    uint32_t mode = TSK_enter_pvg_mode();
    int32_t status = TSK_pvg_kill_process(pid, flags, code, rpt);
    TSK_exit_pvg_mode(mode);
    return status;
}

uint32_t TSK_usr_proc_status(uint32_t pid)
{
    return TSK_pvg_proc_status(pid);
}

/* Kernel code reserves any semaphore by id; a task in user mode only those
 * that the permission table allows it, as through the privileged call. */
uint32_t TSK_usr_reserve_smphr(uint32_t id, int32_t timeout)
{
    if (id >= TSK_MAX_SMPHRS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (TSK_win_caller() == TSK_CALLER_TASK && (TSK_cur->flags & TSK_FLAG_USER_MODE) &&
        !TSK_sem_id_allowed(id)) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    return TSK_sem_reserve(&TSK_smphrs[id], timeout);
}

uint32_t TSK_usr_reserve_avbl_smphr(uint32_t id)
{
    return TSK_pvg_reserve_avbl_smphr(id);
}

uint32_t TSK_usr_release_smphr(uint32_t id)
{
    return TSK_pvg_release_smphr(id);
}

int32_t TSK_usr_smphr_held(uint32_t id, int32_t task_id)
{
    /* Whether the calling task holds it needs no interrupt lock: only that
     * task takes or lets go of a semaphore it holds (a hand-over makes a
     * waiter the holder, and a waiter does not run), so nothing done
     * meanwhile changes the answer for the task that asks. The page cache
     * asks before each of its locks. */
    if (task_id == TSK_CUR_TASK && id < TSK_MAX_SMPHRS) {
        if (TSK_win_caller() != TSK_CALLER_TASK)
            return 0;
        const TSK_tcb_type *holder = __atomic_load_n(&TSK_smphrs[id].queue.head.task, __ATOMIC_RELAXED);
        return holder && holder == TSK_cur ? 1 : 0;
    }
    TSK_smphr_stats_type st;
    if (TSK_usr_get_smphr_stats(id, &st) != TSK_STS_OK) {
        UTL_ASSERT_FALSE();
        return -1;
    }
    if (task_id == TSK_CUR_TASK)
        return (st.flags & TSK_SMPHR_STATS_MINE) ? 1 : 0;
    return st.holder == task_id ? 1 : 0;
}

uint32_t TSK_usr_restart(uint32_t id, uint32_t start)
{
    return TSK_pvg_restart(id, start);
}

uint32_t TSK_usr_send_evnt(uint32_t id, uint32_t bits)
{
    return TSK_pvg_send_evnt(id, bits);
}

uint32_t TSK_usr_wait_evnt(uint32_t *dst)
{
    return TSK_pvg_wait_evnt(dst);
}

void TSK_usr_suspend(uint32_t ticks)
{
    TSK_pvg_suspend(ticks);
}

void TSK_usr_end_tsk(void)
{
    tsk_pvg_end_tsk();
}

void TSK_usr_check_mon(void)
{
    TSK_mon_data_type mon;
    if (TSK_usr_get_mon_data(TSK_CUR_TASK, &mon, 0) != TSK_STS_OK)
        UTL_ASSERT_FALSE();
}

uint32_t TSK_usr_send_msg(uint32_t id, const void *data, int32_t timeout, uint32_t append)
{
    return TSK_pvg_send_msg(id, data, timeout, append);
}

uint32_t TSK_usr_send_msg_ex(uint32_t id, TSK_msg_type *m)
{
    return TSK_pvg_send_msg_ex(id, m);
}

uint32_t TSK_usr_get_msg(void *dst, uint32_t *sender)
{
    return TSK_pvg_get_msg(dst, sender);
}

uint32_t TSK_usr_reply_msg(uint32_t id, const TSK_reply_type *reply)
{
    if (!reply || (reply->length && !reply->data)) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    return TSK_pvg_reply_msg(id, reply);
}

int32_t TSK_usr_exit_proc(void)
{
    return TSK_usr_kill_proc(TSK_CUR_PROC, 0, 0, NULL);
}

void TSK_usr_set_proc_status(uint32_t state)
{
    TSK_pvg_set_proc_status(state);
}

uint8_t TSK_usr_wait_proc_ready(uint32_t pid, uint32_t ms)
{
    uint32_t start = TSK_usr_get_timer();
    while (TSK_usr_proc_status(pid) != TSK_PROC_READY) {
        if (TSK_usr_get_timer() - start >= ms) {
            if (TSK_usr_proc_status(pid) == TSK_PROC_READY)
                break;
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
            return 0;
        }
        TSK_usr_suspend(TSK_PROC_READY_POLL_MS);
    }
    return 1;
}
