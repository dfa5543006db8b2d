/* Mapping of task stack regions into simulated memory. */
#ifndef MEM_RGN_H
#define MEM_RGN_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Maps [vaddr, vaddr + size) of address space `space` as a region of the
 * given kind (region flags) and rights. Returns the host address of the
 * region's first byte, or an error value (SYS_IS_ERR_PTR). */
uintptr_t MEM_rgn_map(uint32_t space, uint32_t vaddr, uint32_t size, uint32_t kind, uint32_t access);

OMB_END_DECLS

#endif
