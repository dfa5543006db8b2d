/* The processor's trace buffer and the decoding of a faulting instruction.
 * This board has no trace hardware: a trace is always empty. */
#ifndef CPU_TRACE_H
#define CPU_TRACE_H

#include <stdint.h>

#include "HWM_err_rpt.h"

OMB_BEGIN_DECLS

/* Copies an empty trace record (two 0 words and 256 zero bytes) to the
 * caller's destination. */
OMB_EXPORT void CPU_pvg_empty_trace(HWM_cpu_trace_type *dst);
void CPU_usr_empty_trace(HWM_cpu_trace_type *dst);

/* Whether a faulting instruction was a load: with status bit 5 (the compact
 * instruction set) bit 11 of the 16-bit instruction, else bit 20. */
uint8_t CPU_abort_is_load(uint32_t instr, uint32_t status);

OMB_END_DECLS

#endif
