/* The background task: lowest priority, it runs when no other task is
 * ready and starts the card build. */
#include "CPU_int.h"
#include "SIM_host.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"

#define TSK_CARD_BUILD_TASK 37u
#define TSK_BKGD_SLEEP_MS 5000u

static uint32_t tsk_bkgd_stack[4096 / sizeof(uint32_t)];

TSK_tsk_desc_type TSK_bkgd_desc = {
    .entry = TSK_bkgd_main,
    .stack_base = (uintptr_t)tsk_bkgd_stack, /* in the program's own data, not mapped */
    .stack_size = sizeof tsk_bkgd_stack,
    .prio = 255,
    .budget_prio = 255,
    .flags = TSK_DESC_PRIVILEGED,
    .cpu_share = TSK_SHARE_UNLIMITED,
    .run_limit = -1,
    .crit = 2,
    .rights = TSK_RIGHTS_ALL,
    .name = "tsk_bkgd_mngr",
};

void TSK_bkgd_main(void)
{
    TSK_sch_running = 1;
    TSK_pvg_send_evnt(TSK_CARD_BUILD_TASK, TSK_EV_START);
    for (;;) {
        uint32_t s = CPU_dsbl_int();
        int behind = TSK_cur && TSK_cur->link != NULL;
        CPU_rstr_int(s);
        if (behind)
            UTL_ASSERT_FALSE(); /* a task of priority 255 or lower is starved */
        /* Idle: while the host sleeps this thread, a task made ready by the
         * tick or the host is switched to at once. */
        TSK_win_idle_enter();
        SIM_sleep(TSK_BKGD_SLEEP_MS);
        TSK_win_idle_leave();
    }
}
