/* Processes beyond the kernel: created from the file-name table, loaded by
 * the loader task in the new process's own address space, killed or
 * restarted, and reaped by the process manager task once their last task
 * has ended. Process records change only with semaphore 63 held or with
 * interrupts disabled. */
#include "TSK_proc_mngr.h"

#include "MEM_api.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_vfs.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "SYS_krnl.h"
#include "SYS_usr_mem.h"
#include "SYS_var.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define TSK_PROC_LOAD_POLL 10u  /* ticks between looks at the loader */
#define TSK_PROC_KILL_TRIES 5u
#define TSK_PROC_KILL_WAIT_MS 1000
#define TSK_PROC_EXTRA 22u      /* also created when system variable 20 reads 4 */
#define TSK_PROC_EXTRA_VAR20 4u

const char *const TSK_proc_file_names[TSK_MAX_PROCS] = {
    "sys_kernel.bin", "sys_prog01.exe", "sys_prog02.exe", "sys_prog03.exe", "sys_prog04.exe",
    "sys_prog05.exe", "sys_prog06.exe", "sys_prog07.exe", "sys_prog08.exe", "sys_prog09.exe",
    "sys_prog10.exe", "sys_prog11.exe", "sys_prog12.exe", "sys_prog13.exe", "sys_prog14.exe",
    "sys_prog15.exe", "sys_prog16.exe", "sys_prog17.exe", "sys_prog18.exe", "sys_prog19.exe",
    "sys_prog20.exe", "sys_prog21.exe", "sys_prog22.exe", "sys_prog23.exe", "sys_prog24.exe",
};

const uint32_t TSK_proc_start_list[TSK_PROC_START_CNT] = {1, 20, 18, 8, 11, 12, 22, 13};
uint32_t TSK_proc_start_results[TSK_PROC_START_CNT][2];
int32_t TSK_load_result = -1;

static TSK_proc_desc_src_type tsk_proc_desc_src;

void TSK_proc_set_desc_src(TSK_proc_desc_src_type src)
{
    tsk_proc_desc_src = src;
}

int32_t TSK_proc_index(const char *name)
{
    for (uint32_t p = 0; p < TSK_MAX_PROCS; p++) {
        if (strcmp(name, TSK_proc_file_names[p]) == 0)
            return (int32_t)p;
    }
    UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    return ERR_NOENT;
}

const TSK_proc_desc_type *TSK_proc_desc(uint32_t pid)
{
    if (pid == 0)
        return &SYS_krnl_proc_desc;
    const TSK_proc_desc_type *d = tsk_proc_desc_src ? tsk_proc_desc_src(pid) : NULL;
    if (!d)
        UTL_ASSERT_FALSE();
    return d;
}

void *TSK_proc_get_image(uint32_t pid)
{
    if (pid >= TSK_MAX_PROCS) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    return TSK_procs[pid].image;
}

static int tsk_proc_task_caller(void)
{
    if (TSK_win_caller() == TSK_CALLER_TASK)
        return 1;
    UTL_ASSERT_FALSE(); /* loading and killing wait, which only a task can */
    return 0;
}

/* The manager's semaphore is the kernel's own, whoever calls: it is taken
 * in privileged mode. 1 when it is held. */
static int tsk_proc_lock(uint32_t *mode)
{
    *mode = TSK_enter_pvg_mode();
    if (TSK_usr_reserve_smphr(TSK_PROC_MNGR_SMPHR, -1) == TSK_STS_OK)
        return 1;
    UTL_ASSERT_FALSE();
    TSK_exit_pvg_mode(*mode);
    return 0;
}

static void tsk_proc_unlock(uint32_t mode)
{
    TSK_usr_release_smphr(TSK_PROC_MNGR_SMPHR);
    TSK_exit_pvg_mode(mode);
}

/* The loader task must wait in the created state; it gets the start event
 * and is made ready for the next load once it has taken this one. */
int32_t TSK_proc_load(uint32_t pid)
{
    const TSK_tcb_type *loader = &TSK_tcb[TSK_LOADER_TASK];
    if (!loader->desc || !(loader->run_state & TSK_RS_CREATED)) {
        UTL_ASSERT_FALSE(); /* waiting for it would be for ever */
        return ERR_BUSY;
    }
    uint32_t s = CPU_dsbl_int();
    TSK_loading_proc = pid;
    CPU_rstr_int(s);
    TSK_pvg_send_evnt(TSK_LOADER_TASK, TSK_EV_START);
    while (TSK_loading_proc == pid)
        TSK_pvg_suspend(TSK_PROC_LOAD_POLL);
    int32_t result = TSK_load_result;
    if (result != 0)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    uint32_t mode = TSK_enter_pvg_mode();
    TSK_pvg_restart(TSK_LOADER_TASK, 0);
    TSK_exit_pvg_mode(mode);
    return result;
}

static int32_t tsk_proc_store_ids(uint32_t *ids, uint32_t pid)
{
    uint32_t first = TSK_procs[pid].desc.first_task;
    if (SYS_usr_copy_to(&ids[1], &first, sizeof first) != 0 || SYS_usr_copy_to(&ids[0], &pid, sizeof pid) != 0)
        return ERR_FAULT;
    return 0;
}

int32_t TSK_pvg_create_process(const char *name, uint32_t flags, uint32_t *ids)
{
    int32_t len = SYS_usr_strlen(name);
    if (len <= 0) {
        UTL_ASSERT_FALSE();
        return len < 0 ? len : ERR_INVAL;
    }
    int32_t pid = TSK_proc_index(name);
    if (pid < 0)
        return pid;
    uint32_t mode;
    if (!tsk_proc_task_caller())
        return ERR_PERM;
    if (!tsk_proc_lock(&mode))
        return ERR_LOCK_FAILED;

    TSK_proc_type *p = &TSK_procs[pid];
    int32_t status = 0;
    if (p->state != TSK_PROC_FREE && p->state != TSK_PROC_ENDED) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL); /* already there: its ids are the answer */
    } else {
        status = TSK_proc_load((uint32_t)pid);
        if (status == 0 && !(flags & TSK_PROC_CREATE_NO_START))
            TSK_pvg_send_evnt(p->desc.first_task, TSK_EV_START);
    }
    if (status == 0)
        status = tsk_proc_store_ids(ids, (uint32_t)pid);
    else if (p->state == TSK_PROC_RUNNING)
        UTL_ASSERT_FALSE();
    tsk_proc_unlock(mode);
    return status;
}

/* Runs in the address space of the process being loaded. */
void TSK_proc_loader_main(void)
{
    int32_t result = ERR_BUSY;
    uint32_t pid = TSK_cur_proc;
    /* Started with no load asked for, it must not start the kernel's own
     * tasks a second time. */
    if (pid != TSK_loading_proc || pid == 0) {
        UTL_ASSERT_FALSE();
    } else {
        const TSK_proc_desc_type *d = TSK_proc_desc(pid);
        if (d) {
            if (d->pid != pid)
                UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            TSK_proc_start(pid, d);
            result = 0;
        } else {
            UTL_ASSERT_FALSE();
            UTL_DBG(UTL_DBG_ERR, "err loading proc %i", (int)pid);
        }
    }
    uint32_t s = CPU_dsbl_int();
    TSK_load_result = result;
    TSK_loading_proc = TSK_CUR_PROC;
    CPU_rstr_int(s);
}

void TSK_proc_cleanup(uint32_t pid)
{
    TSK_proc_type *p = &TSK_procs[pid];
    uint32_t last_start = p->start_tick;
    p->restarts++;
    p->start_tick = TSK_pvg_get_timer();
    /* Its open files first: its mappings hold files of their own. */
    FIL_vfs_close_proc(pid);
    MEM_release_addr_space(pid);
    if (p->state != TSK_PROC_RESTARTING) {
        p->state = TSK_PROC_ENDED;
        return;
    }
    if (TSK_proc_load(pid) != 0)
        return;
    uint32_t first = p->desc.first_task;
    if (p->start_tick - last_start >= TSK_PROC_QUICK_RESTART_MS)
        TSK_pvg_send_evnt(first, TSK_EV_START);
    else
        TSK_timr_arm_event(&TSK_tcb[first], TSK_EV_START, TSK_PROC_LATE_START_MS);
}

void TSK_proc_reap(void)
{
    uint32_t mode;
    if (!tsk_proc_lock(&mode))
        return;
    for (uint32_t pid = 0; pid < TSK_MAX_PROCS; pid++) {
        const TSK_proc_type *p = &TSK_procs[pid];
        if (p->live_tasks == 0 && (p->state == TSK_PROC_KILLED || p->state == TSK_PROC_RESTARTING))
            TSK_proc_cleanup(pid);
    }
    tsk_proc_unlock(mode);
}

void TSK_proc_mngr_main(void)
{
    uint32_t s = CPU_dsbl_int();
    TSK_loading_proc = TSK_CUR_PROC;
    TSK_load_result = -1;
    memset(TSK_proc_start_results, 0xFF, sizeof TSK_proc_start_results);
    CPU_rstr_int(s);
    for (uint32_t i = 0; i < TSK_PROC_START_CNT; i++)
        TSK_pvg_create_process(TSK_proc_file_names[TSK_proc_start_list[i]], 0, TSK_proc_start_results[i]);
    if (SYS_usr_get_var_20() == TSK_PROC_EXTRA_VAR20) {
        uint32_t ids[2];
        TSK_pvg_create_process(TSK_proc_file_names[TSK_PROC_EXTRA], 0, ids);
    }
    for (;;) {
        uint32_t bits = 0;
        TSK_usr_wait_evnt(&bits);
        if (bits & TSK_EV_PROC_END)
            TSK_proc_reap();
    }
}

/* Resolves the current process and refuses what the caller may not kill. */
static int32_t tsk_proc_kill_check(uint32_t *pid)
{
    if (*pid == TSK_CUR_PROC)
        *pid = TSK_cur_proc;
    if (*pid >= TSK_MAX_PROCS) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (*pid == 0 && TSK_cur_proc != 0) {
        UTL_ASSERT_FALSE(); /* only the kernel shuts itself down */
        return ERR_PERM;
    }
    const TSK_proc_type *p = &TSK_procs[*pid];
    const TSK_tcb_type *first = p->desc.task_cnt ? &TSK_tcb[p->desc.first_task] : NULL;
    if (first && first->desc && TSK_pvg_get_crit() > first->desc->crit) {
        UTL_ASSERT_FALSE(); /* a more critical process */
        return ERR_PERM;
    }
    return 0;
}

/* Waits for one task of a process being killed by another process. */
static void tsk_proc_await_end(TSK_tcb_type *t)
{
    for (uint32_t attempt = 0; attempt < TSK_PROC_KILL_TRIES; attempt++) {
        if (!t->desc || (t->run_state & TSK_RS_DELETED))
            return;
        uint32_t status = TSK_tsk_wait_end(t, TSK_PROC_KILL_WAIT_MS);
        if (status == TSK_STS_OK || status == TSK_STS_DELETED || (t->run_state & TSK_RS_DELETED))
            return;
        if (attempt >= 1)
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    }
}

static void tsk_proc_kill_tasks(TSK_proc_type *p, int own)
{
    TSK_tcb_type *cur = TSK_cur;
    for (uint32_t i = 0; i < p->desc.task_cnt; i++) {
        TSK_tcb_type *t = &TSK_tcb[p->task_id_list[i]];
        if (t->desc && !(t->run_state & TSK_RS_DELETED) && t->signal == 0)
            TSK_tsk_signal(t, 3);
    }
    /* The caller's own delete signal would cut its waits short. */
    uint32_t own_signal = cur->signal;
    cur->signal = 0;
    for (uint32_t i = 0; i < p->desc.task_cnt && !own; i++) {
        TSK_tcb_type *t = &TSK_tcb[p->task_id_list[i]];
        if (t != cur)
            tsk_proc_await_end(t);
    }
    if (own_signal && !cur->signal)
        cur->signal = own_signal;
}

static void tsk_proc_kill_locked(uint32_t pid, uint32_t flags)
{
    TSK_proc_type *p = &TSK_procs[pid];
    int own = pid == TSK_cur_proc;
    if (p->state == TSK_PROC_FREE) {
        if (own)
            UTL_ASSERT_FALSE();
        return;
    }
    if (p->state == TSK_PROC_ENDED) {
        if (p->live_tasks)
            UTL_ASSERT_FALSE();
        return;
    }
    uint32_t s = CPU_dsbl_int();
    p->state = (flags & TSK_PROC_KILL_RESTART) ? TSK_PROC_RESTARTING : TSK_PROC_KILLED;
    tsk_proc_kill_tasks(p, own);
    CPU_rstr_int(s);
    /* A process's own kill takes effect with the caller's delete signal;
     * the process manager then reaps it. */
    if (own)
        return;
    if (p->live_tasks)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    else
        TSK_proc_cleanup(pid);
}

int32_t TSK_pvg_kill_process(uint32_t pid, uint32_t flags, int32_t code, HWM_err_rpt_type *rpt)
{
    int32_t status = tsk_proc_kill_check(&pid);
    if (status != 0)
        return status;
    if (rpt && !SYS_usr_ptr_ok(rpt, sizeof *rpt)) {
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    if (pid == 0) {
        HWM_err_shutdown(code, rpt);
        return 0;
    }
    const char *name = TSK_proc_file_names[pid];
    if (flags & TSK_PROC_KILL_RESTART)
        UTL_DBG(UTL_DBG_ERR, "Restarting proc %s pid %i exit code %i\n\r", name, (int)pid, (int)code);
    else
        UTL_DBG(UTL_DBG_ERR, "Exiting proc %s pid %i exit code %i\n\r", name, (int)pid, (int)code);
    if (code != 0 && rpt)
        HWM_err_log_pvg(rpt);
    if (!tsk_proc_task_caller())
        return ERR_PERM;
    uint32_t mode;
    if (!tsk_proc_lock(&mode))
        return ERR_LOCK_FAILED;
    tsk_proc_kill_locked(pid, flags);
    tsk_proc_unlock(mode);
    return 0;
}

void TSK_pvg_set_proc_status(uint32_t state)
{
    uint32_t s = CPU_dsbl_int();
    TSK_procs[TSK_cur_proc].state = state;
    CPU_rstr_int(s);
}
