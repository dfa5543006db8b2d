#include "HWM_pwrp.h"

#include "FIL_jffs.h"
#include "HWM_buffers.h"
#include "HWM_devices.h"
#include "HWM_nand.h"
#include "SYS_krnl.h"
#include "TSK_prv.h"
#include "UTL_dbg.h"

/* The host's boot is the card build's: its image takes the place of the
 * named file only once it is whole. */
void HWM_boot(void)
{
    HWM_devices_ws_set_staged(1);
    HWM_start();
}

/* The boot order: power-up, the device table, NAND chip 0, then the
 * kernel start. */
void HWM_start(void)
{
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    HWM_devices_init();
    HWM_nand_init(0);
    SYS_krnl_start();
}

/* Power-up order: task layer, no debug-output file, then the memory
 * manager, the board's regions in address space 0, that space made
 * current, and the buffer cache. The flash file system's pools start
 * empty, as the board's memory does. */
void HWM_pwrp_power_up(uint32_t mem_size)
{
    TSK_tsk_init();
    UTL_dbg_set_file(-1);
    HWM_pwrp_mem_init(mem_size);
    HWM_buffers_init();
    JFFS_init();
}
