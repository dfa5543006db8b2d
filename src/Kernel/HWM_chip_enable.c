/* Chip selects. Selecting has no effect on the simulated hardware; what
 * matters is the semaphore that serialises every access to one chip. */
#include "HWM_devices.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "UTL_assert.h"

#define HWM_CARD0_CS_SMPHR 48u
#define HWM_CARD1_CS_SMPHR 49u
#define HWM_NAND_CS_SMPHR 56u

/* The semaphore of a chip, or -1 (after a failed check) for none. */
static int32_t hwm_chip_smphr(uint32_t kind, uint32_t index)
{
    if (kind == HWM_CHIP_NAND) {
        if (index != 0)
            UTL_ASSERT_FALSE();
        return HWM_NAND_CS_SMPHR;
    }
    if (kind != HWM_CHIP_CARD || index > 1) {
        UTL_ASSERT_FALSE();
        return -1;
    }
    return index == 0 ? HWM_CARD0_CS_SMPHR : HWM_CARD1_CS_SMPHR;
}

int32_t HWM_chip_enable(uint32_t kind, uint32_t index, uint32_t lock)
{
    int32_t id = hwm_chip_smphr(kind, index);
    if (id < 0)
        return ERR_INVAL;
    if (!lock || !TSK_sch_running)
        return ERR_NO_ERR;
    /* Drivers run for user-mode callers too; the chip semaphores are the
     * kernel's own. */
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_usr_reserve_smphr((uint32_t)id, -1);
    TSK_exit_pvg_mode(mode);
    if (status == TSK_STS_OK)
        return ERR_NO_ERR;
    if (status != TSK_STS_SIGNAL_PENDING)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
    return ERR_LOCK_FAILED;
}

void HWM_chip_disable(uint32_t kind, uint32_t index, uint32_t lock)
{
    int32_t id = hwm_chip_smphr(kind, index);
    if (id < 0 || !lock || !TSK_sch_running)
        return;
    uint32_t mode = TSK_enter_pvg_mode();
    if (TSK_usr_release_smphr((uint32_t)id) != TSK_STS_OK)
        UTL_ASSERT_FALSE();
    TSK_exit_pvg_mode(mode);
}
