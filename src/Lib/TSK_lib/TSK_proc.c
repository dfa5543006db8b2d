/* Process records as far as the task layer keeps them: which process a
 * task belongs to, live-task counts and process status. Creating, killing
 * and reaping processes is the process manager's (TSK_proc_mngr.c). */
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
