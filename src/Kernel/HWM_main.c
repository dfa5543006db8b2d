/* The kernel task "hwm_main": it wakes every 25 ms and, every 2400 wakes
 * once the board has run 15 s, looks for a latency measurement to report. */
#include "HWM_err_rpt.h"
#include "SYS_krnl.h"
#include "TSK_api.h"
#include "TSK_usr.h"

#define HWM_MAIN_WAKES 2400
#define HWM_MAIN_LATENCY_AFTER_MS 15000u

static int32_t hwm_main_wakes;

void HWM_main_task(void)
{
    for (;;) {
        uint32_t bits = 0;
        TSK_usr_wait_evnt(&bits);
        if (bits & TSK_EV_START)
            hwm_main_wakes = 0;
        if (!(bits & TSK_EV_PERIODIC))
            continue;
        if (--hwm_main_wakes > 0)
            continue;
        hwm_main_wakes = HWM_MAIN_WAKES;
        if (TSK_usr_get_timer() > HWM_MAIN_LATENCY_AFTER_MS)
            HWM_err_latency_report();
    }
}
