/* Board power-up and the boot of the kernel. */
#ifndef HWM_PWRP_H
#define HWM_PWRP_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define HWM_MEM_SIZE 0x4000000u /* 64 MB of simulated RAM */

/* Called once by the host on its own thread; returns once the first task's
 * thread has been started. */
OMB_EXPORT void HWM_boot(void);

void HWM_start(void);
void HWM_pwrp_power_up(uint32_t mem_size);
/* Memory manager start-up, the board's regions, address space 0. */
void HWM_pwrp_mem_init(uint32_t mem_size);

OMB_END_DECLS

#endif
