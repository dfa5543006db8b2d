/*
 * Describes the kernel as a process of its own with pid 0, and starts it. A constant table holds
 * the task descriptors, a second one their ids, and the process descriptor points at both.
 * SYS_krnl_start runs last in the boot, once the rest is set up, and hands over to the task layer.
 */
#include "SYS_krnl.h"

#include "SIM_host.h"
#include "TSK_prv.h"

uint8_t SYS_krnl_card_build;

/* Fills in what six of the tasks share. It has no parameter for msg_size, which stays 0; the
   "hwm_main" entry needs 4 there and is therefore written out in full. */
#define SYS_KRNL_TASK(id_entry, stack, prio_, bprio, share, limit, phase, wake, budget, name_) \
    {                                                                                          \
        .entry = (id_entry), .stack_base = (stack), .stack_size = 4096, .prio = (prio_),        \
        .budget_prio = (bprio), .flags = TSK_DESC_PRIVILEGED, .cpu_share = (share),              \
        .run_limit = (limit), .period_phase = (phase), .wake_period = (wake),                    \
        .budget_period = (budget), .crit = 2, .rights = TSK_RIGHTS_ALL, .name = (name_)          \
    }

static const TSK_tsk_desc_type sys_krnl_tasks[7] = {
    SYS_KRNL_TASK(JFFS_manager_task, 0x60900000u, 38, 45, 500, 10000, 0, 5000, 5000, "fil jffs manager"),
    SYS_KRNL_TASK(FIL_main_task, 0x60980000u, 37, 44, 500, 10000, 0, 1000, 1000, "fil_manager"),
    {
        .entry = HWM_main_task, .stack_base = 0x60A80000u, .stack_size = 4096, .msg_size = 4,
        .prio = 8, .budget_prio = 42, .flags = TSK_DESC_PRIVILEGED, .cpu_share = 195,
        .run_limit = 1000, .wake_period = 25, .budget_period = 25, .crit = 2,
        .rights = TSK_RIGHTS_ALL, .name = "hwm_main",
    },
    SYS_KRNL_TASK(SIM_rqst_main, 0x61180000u, 41, 46, 3000, 5000, 500, 10, 10, "SIM_RQST main"),
    SYS_KRNL_TASK(SYS_integrity_main, 0x61200000u, 34, 80, 100, 180000, 0, 1000, 1000, "SYS Integrity"),
    SYS_KRNL_TASK(TSK_proc_loader_main, 0x60F80000u, 9, 53, 390, 10000, 0, 0, 100, "TSK proc loader"),
    SYS_KRNL_TASK(TSK_proc_mngr_main, 0x61000000u, 9, 53, 390, 10000, 0, 0, 100, "TSK proc mngr"),
};

/* Matched to sys_krnl_tasks by position: index 4, "SYS Integrity", has id 37. The ids are not in
   ascending order, so a task added or moved in one table must be in the other too, and task_cnt
   must follow. */
static const uint32_t sys_krnl_task_ids[7] = {19, 20, 22, 36, 37, 32, 33};

const TSK_proc_desc_type SYS_krnl_proc_desc = {
    .signature = TSK_PROC_SIGNATURE,
    .pid = 0,
    .task_cnt = 7,
    .first_task = 0,
    .task_ids = sys_krnl_task_ids,
    .tasks = sys_krnl_tasks,
    .version = "0.80",
    .part_no = "OMBK-0080-00",
    .name = "CMN KERNEL",
};

void SYS_krnl_start(void)
{
    /* Cleared before the tasks are created, so none of them can run with an earlier value. */
    SYS_krnl_card_build = 0;
    TSK_krnl_create();
}
