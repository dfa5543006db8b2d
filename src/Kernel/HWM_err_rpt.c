/* The end of error reports: the error log and the error shutdown. */
#include "HWM_err_rpt.h"

#include "TSK_prv.h"

static uint32_t hwm_err_shutdowns;
static HWM_err_rpt_type hwm_err_first_shutdown;

/* The printed error log joins with the error-text table; until then the
 * report's debug lines are its record. */
int32_t HWM_err_log_pvg(HWM_err_rpt_type *rpt)
{
    (void)rpt;
    return 0;
}

/* The interrupt lock is taken and kept: no other task runs afterwards. */
void HWM_err_shutdown(int32_t code, HWM_err_rpt_type *rpt)
{
    (void)code;
    (void)TSK_win_dsbl_int();
    TSK_tsk_take_over();
    if (hwm_err_shutdowns++ == 0 && rpt)
        hwm_err_first_shutdown = *rpt;
}
