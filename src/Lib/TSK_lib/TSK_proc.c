/* Process records as far as the task layer keeps them: which process a
 * task belongs to, live-task counts, process status, and the part of a
 * process kill that the task layer performs. */
#include "CPU_int.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

TSK_proc_type TSK_procs[TSK_MAX_PROCS];
uint32_t TSK_cur_proc;
uint32_t TSK_loading_proc = TSK_CUR_PROC;

#define TSK_LOADER_TASK 32u
#define TSK_PROC_MNGR_TASK 33u
#define TSK_NO_PROC (-10)

int32_t TSK_tsk_proc(uint32_t id)
{
    if (id == 0)
        return 0;
    if (id == TSK_LOADER_TASK)
        return (TSK_loading_proc < TSK_MAX_PROCS && TSK_sch_running) ? (int32_t)TSK_loading_proc : 0;
    for (uint32_t p = 0; p < TSK_MAX_PROCS; p++) {
        const TSK_proc_type *proc = &TSK_procs[p];
        for (uint32_t i = 0; i < proc->desc.task_cnt; i++) {
            if (proc->task_id_list[i] == id)
                return (int32_t)p;
        }
    }
    UTL_ASSERT_FALSE();
    return TSK_NO_PROC;
}

/* The address space follows the process of the dispatched task. */
void TSK_proc_switch_to(uint32_t id)
{
    int32_t p = TSK_tsk_proc(id);
    if (p >= 0 && (uint32_t)p != TSK_cur_proc) {
        MEM_switch_addr_space((uint32_t)p);
        TSK_cur_proc = (uint32_t)p;
    }
}

void TSK_proc_count_tasks(int32_t pid, int32_t change)
{
    if (pid < 0 || pid >= TSK_MAX_PROCS)
        return;
    TSK_proc_type *p = &TSK_procs[pid];
    int32_t live = (int32_t)p->live_tasks + change;
    p->live_tasks = live < 0 ? 0u : (uint32_t)live;
    if (live >= 1)
        return;
    if (live != 0)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    /* The process manager reaps processes that lost their last task. */
    if (TSK_pvg_send_evnt(TSK_PROC_MNGR_TASK, TSK_EV_PROC_END) != TSK_STS_OK)
        UTL_ASSERT_FALSE();
}

uint32_t TSK_pvg_proc_status(uint32_t pid)
{
    if (pid >= TSK_MAX_PROCS) {
        UTL_ASSERT_FALSE();
        return TSK_PROC_FREE;
    }
    return TSK_procs[pid].state;
}

/* Killing the kernel process is the error shutdown. For another process
 * the task layer marks it and sends each of its tasks the delete signal;
 * the process manager reaps and reloads it once its last task ended. */
int32_t TSK_pvg_kill_process(uint32_t pid, uint32_t flags, int32_t code, HWM_err_rpt_type *rpt)
{
    if (pid == TSK_CUR_PROC)
        pid = TSK_cur_proc;
    if (pid >= TSK_MAX_PROCS) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (pid == 0) {
        HWM_err_shutdown(code, rpt);
        return 0;
    }
    TSK_proc_type *p = &TSK_procs[pid];
    if (flags & 1)
        UTL_DBG(UTL_DBG_ERR, "Restarting proc %s pid %i exit code %i\n\r", p->desc.name, (int)pid, (int)code);
    else
        UTL_DBG(UTL_DBG_ERR, "Exiting proc %s pid %i exit code %i\n\r", p->desc.name, (int)pid, (int)code);
    if (code != 0 && rpt)
        HWM_err_log_pvg(rpt);

    uint32_t s = CPU_dsbl_int();
    if (p->state != TSK_PROC_FREE && p->state != TSK_PROC_ENDED) {
        p->state = (flags & 1) ? TSK_PROC_RESTARTING : TSK_PROC_KILLED;
        for (uint32_t i = 0; i < p->desc.task_cnt; i++) {
            TSK_tcb_type *t = &TSK_tcb[p->task_id_list[i]];
            if (t->desc && !(t->run_state & TSK_RS_DELETED) && t->signal == 0)
                TSK_tsk_signal(t, 3);
        }
    }
    CPU_rstr_int(s);
    return 0;
}

/* The loader and the process manager arrive with loadable programs; until
 * then their tasks, if started, only wait. */
void TSK_proc_loader_main(void)
{
    uint32_t bits;
    for (;;)
        TSK_pvg_wait_evnt(&bits);
}

void TSK_proc_mngr_main(void)
{
    uint32_t bits;
    for (;;)
        TSK_pvg_wait_evnt(&bits);
}
