/* The board's part of the NAND driver: waiting for the chip's ready line. */
#include "HWM_nand.h"
#include "TSK_api.h"
#include "UTL_dbg.h"

#define HWM_NAND_BUSY_TICKS 20u

uint32_t HWM_nand_busy_wait(void)
{
    uint32_t start = TSK_pvg_get_timer();
    uint32_t now = start;
    while (!HWM_nand_sim_ready()) {
        now = TSK_pvg_get_timer();
        if (now - start >= HWM_NAND_BUSY_TICKS) {
            UTL_DBG(UTL_DBG_ERR, "nand busy wait timeout start time %u end time %u rdy bits 0x%X\n\r",
                    (unsigned)start, (unsigned)now, (unsigned)HWM_nand_sim_ready());
            return 1;
        }
    }
    return 0;
}
