/*
 * Copies a zeroed trace record to the caller, either directly or with privileged mode entered
 * around the copy, and tells from an instruction word whether it was a load.
 */
#include "CPU_trace.h"

#include "SYS_usr_mem.h"
#include "TSK_prv.h"
#include "UTL_assert.h"

#define CPU_STATUS_COMPACT 0x20u
#define CPU_COMPACT_LOAD_BIT 11u
#define CPU_LOAD_BIT 20u

void CPU_pvg_empty_trace(HWM_cpu_trace_type *dst)
{
    static const HWM_cpu_trace_type empty;
    if (SYS_usr_copy_to(dst, &empty, sizeof empty) != 0)
        UTL_ASSERT_FALSE();
}

void CPU_usr_empty_trace(HWM_cpu_trace_type *dst)
{
    uint32_t mode = TSK_enter_pvg_mode();
    CPU_pvg_empty_trace(dst);
    TSK_exit_pvg_mode(mode);
}

uint8_t CPU_abort_is_load(uint32_t instr, uint32_t status)
{
    /* With the compact bit set, 0x6800 has bit 11 set and gives 1, while 0x6000 gives 0. */
    if (status & CPU_STATUS_COMPACT)
        return (uint8_t)((instr & 0xFFFFu) >> CPU_COMPACT_LOAD_BIT & 1u);
    return (uint8_t)(instr >> CPU_LOAD_BIT & 1u);
}
