/* Bodies of kernel tasks whose layers are not part of the kernel yet. Each
 * layer replaces its task's body here when it arrives; until then the
 * task, should anyone start it, only takes its events. */
#include "SYS_krnl.h"
#include "TSK_api.h"

static void sys_krnl_idle_task(void)
{
    uint32_t bits;
    for (;;)
        TSK_pvg_wait_evnt(&bits);
}

void JFFS_manager_task(void)
{
    sys_krnl_idle_task();
}
