/* The end of error reports: the error log and the error shutdown. The log
 * is the debug output; nothing is written to a file. */
#include "HWM_err_rpt.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "CPU_int.h"
#include "CPU_trace.h"
#include "SYS_err.h"
#include "SYS_err_str.h"
#include "SYS_usr_mem.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

static uint32_t hwm_err_shutdowns;
static HWM_err_rpt_type hwm_err_first_shutdown;

/* The assertion printed last; repeats of it are folded. */
static uint32_t hwm_err_last_time;
static char hwm_err_last_file[HWM_ERR_RPT_FILE];
static uint32_t hwm_err_last_line;

/* After the first shutdown the kernel holds the interrupt lock for good;
 * the host process would wait for ever, so it ends here with a status of
 * its own. Pending output is written first. */
static void hwm_err_end_host(int32_t code)
{
    (void)code;
    fflush(NULL);
    _exit(HWM_ERR_SHUTDOWN_STATUS);
}

static HWM_err_end_type hwm_err_end = hwm_err_end_host;

static int hwm_err_is_repeat(const HWM_err_rpt_type *rpt)
{
    if (rpt->code != ERR_ASSERT && rpt->code != ERR_ASSERT_CONTINUE)
        return 0;
    uint32_t now = TSK_pvg_get_timer();
    if (strncmp(rpt->file, hwm_err_last_file, HWM_ERR_RPT_FILE) == 0 && rpt->line == hwm_err_last_line &&
        now - hwm_err_last_time < HWM_ERR_REPEAT_MS)
        return 1;
    hwm_err_last_time = now;
    memcpy(hwm_err_last_file, rpt->file, HWM_ERR_RPT_FILE);
    hwm_err_last_file[HWM_ERR_RPT_FILE - 1] = '\0';
    hwm_err_last_line = rpt->line;
    return 0;
}

static const char *hwm_err_text(int32_t code)
{
    const char *text = SYS_err_str_check(code);
    return text ? text : HWM_ERR_UNKNOWN_TEXT;
}

void HWM_err_print(const HWM_err_rpt_type *rpt)
{
    uint32_t mode = TSK_enter_pvg_mode();
    UTL_dbg_set_level(UTL_DBG_ALWAYS, 9);
    UTL_DBG(UTL_DBG_ERR, "\nHWM err = %i  %s \n", (int)rpt->code, hwm_err_text(rpt->code));
    TSK_exit_pvg_mode(mode);
}

int32_t HWM_pvg_log_err(HWM_err_rpt_type *rpt)
{
    HWM_err_rpt_type copy;
    if (SYS_usr_copy_from(&copy, rpt, sizeof copy) != 0) {
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    /* Tasks log one at a time, but the tick and the host log too. */
    uint32_t s = CPU_dsbl_int();
    int repeat = hwm_err_is_repeat(&copy);
    CPU_rstr_int(s);
    if (!repeat)
        HWM_err_print(&copy);
    return 0;
}

int32_t HWM_err_log_pvg(HWM_err_rpt_type *rpt)
{
    uint32_t mode = TSK_enter_pvg_mode();
    int32_t status = HWM_pvg_log_err(rpt);
    TSK_exit_pvg_mode(mode);
    return status;
}

/* The interrupt lock is taken and kept: no other task runs afterwards. */
void HWM_err_shutdown(int32_t code, HWM_err_rpt_type *rpt)
{
    (void)TSK_win_dsbl_int();
    TSK_tsk_take_over();
    if (hwm_err_shutdowns++ != 0)
        return;

    HWM_err_rpt_type none;
    if (!rpt) {
        memset(&none, 0, sizeof none);
        none.code = code;
        rpt = &none;
    }
    hwm_err_first_shutdown = *rpt;
    if (rpt->trace.bytes[0] == 0)
        CPU_pvg_empty_trace(&rpt->trace);
    UTL_dbg_set_level(UTL_DBG_ALWAYS, 9);
    UTL_DBG(UTL_DBG_ERR, "\nHWM err shutdown = %i  %s \n", (int)code, hwm_err_text(code));
    HWM_pvg_log_err(rpt);
    hwm_err_end(code);
}

void HWM_err_latency_report(void)
{
    /* Only a pending latency measurement is reported, and nothing in this
     * kernel starts one. */
}

void HWM_err_set_end(HWM_err_end_type end)
{
    hwm_err_end = end ? end : hwm_err_end_host;
}

void HWM_err_reset(void)
{
    hwm_err_shutdowns = 0;
    memset(&hwm_err_first_shutdown, 0, sizeof hwm_err_first_shutdown);
    hwm_err_last_time = 0;
    memset(hwm_err_last_file, 0, sizeof hwm_err_last_file);
    hwm_err_last_line = 0;
}

uint32_t HWM_err_shutdown_count(void)
{
    return hwm_err_shutdowns;
}

const HWM_err_rpt_type *HWM_err_first_report(void)
{
    return &hwm_err_first_shutdown;
}
