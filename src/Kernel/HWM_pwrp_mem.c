/* The memory steps of the board power-up: the memory manager, the
 * board's regions in address space 0, and that space made current. */
#include "HWM_pwrp.h"

#include "MEM_api.h"
#include "UTL_assert.h"

#define HWM_RGN_RIGHTS 0x777u
#define HWM_RGN_AP 3u
#define HWM_IO_BASE 0x48000000u
#define HWM_IO_SIZE 0x18000000u
#define HWM_PAGE_28 0x28000000u

/* Attribute words: access permission 3; the RAM bufferable, cacheable,
 * bit 2 and bit 7, domain 0; the others plain, domain 2. */
#define HWM_ATTR_RAM ((HWM_RGN_AP << 8) | 0x80u | 0x7u)
#define HWM_ATTR_IO ((HWM_RGN_AP << 8) | (2u << 3))

void HWM_pwrp_mem_init(uint32_t mem_size)
{
    MEM_init(MEM_FRAME_TABLE_PHYS, mem_size);
    MEM_pages_reserve(0, MEM_LOW_RESERVED_FRAMES);

    MEM_region_type rgns[4] = {
        {0, HWM_RGN_RIGHTS, 0xC, MEM_PHYS_BASE, MEM_PHYS_BASE, mem_size, HWM_ATTR_RAM},
        {0, HWM_RGN_RIGHTS, 0xC, HWM_IO_BASE, HWM_IO_BASE, HWM_IO_SIZE, HWM_ATTR_IO},
        {0, HWM_RGN_RIGHTS, 0xC, 0, 0, MEM_PAGE_SIZE, HWM_ATTR_IO},
        {0, HWM_RGN_RIGHTS, 0x4, HWM_PAGE_28, HWM_PAGE_28, MEM_PAGE_SIZE, HWM_ATTR_IO},
    };
    for (uint32_t i = 0; i < 4; i++)
        MEM_map_region(&rgns[i]);
    MEM_switch_addr_space(0);
    for (uint32_t i = 0; i < 4; i++) {
        if (rgns[i].rights != HWM_RGN_RIGHTS || MEM_ATTR_AP(rgns[i].attrs) != HWM_RGN_AP)
            UTL_ASSERT_FALSE();
    }
}
