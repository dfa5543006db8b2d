/* The pair that brackets every critical section of the kernel. */
#ifndef CPU_INT_H
#define CPU_INT_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Takes the interrupt lock; returns the previous interrupt-enable state. */
uint32_t CPU_dsbl_int(void);

/* Releases the lock only when the saved state is 1, so sections nest. */
void CPU_rstr_int(uint32_t saved);

OMB_END_DECLS

#endif
