/* The card-build task. The file systems it formats and fills are not part
 * of the kernel yet, so it stops the simulation and ends the host process
 * with a failure status: no image is claimed that was not built. */
#include <stdlib.h>

#include "SYS_krnl.h"
#include "TSK_api.h"
#include "UTL_dbg.h"

#define SYS_INTEGRITY_NOT_BUILT 1

void SYS_integrity_main(void)
{
    UTL_dbg_output("SYS Integrity: the card build is not available in this kernel\n");
    TSK_win_shutdown();
    exit(SYS_INTEGRITY_NOT_BUILT);
}
