/* Task stack regions: frames taken for them and entered into the
 * translation tables like any region. */
#include "MEM_rgn.h"

#include "MEM_prv.h"
#include "SYS_err.h"

#define MEM_RGN_ATTR_BUFFERABLE 0x1u
#define MEM_RGN_ATTR_CACHEABLE 0x2u

uintptr_t MEM_rgn_map(uint32_t space, uint32_t vaddr, uint32_t size, uint32_t kind, uint32_t access)
{
    if (space >= MEM_MAX_SPACES || size == 0)
        return SYS_ERR_PTR(ERR_INVAL);
    MEM_region_type rgn = {
        .space = (uint8_t)space,
        .rights = (uint16_t)access,
        .flags = (uint8_t)kind,
        .phys = vaddr,
        .virt = vaddr,
        .size = size,
        /* The owner's access is what its rights give it. */
        .attrs = MEM_RGN_ATTR_BUFFERABLE | MEM_RGN_ATTR_CACHEABLE |
                 ((uint32_t)MEM_rights_ap[(access >> 8) & 7u] << 8),
    };
    int32_t status = MEM_map_region_checked(&rgn);
    if (status != ERR_NO_ERR)
        return SYS_ERR_PTR(status);
    uint32_t phys = MEM_walk(MEM_l1_tables[space], vaddr);
    uint8_t *host = phys ? MEM_phys_to_host(phys) : NULL;
    return host ? (uintptr_t)host : SYS_ERR_PTR(ERR_NOMEM);
}
