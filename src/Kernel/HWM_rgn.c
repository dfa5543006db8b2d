#include "HWM_rgn.h"

#include "SYS_err.h"
#include "SYS_usr_mem.h"
#include "UTL_assert.h"

static const uint32_t hwm_rgn_ids[HWM_RGN_COUNT] = {6, 7, 10, 21};
static uint8_t hwm_rgn_loaded[HWM_RGN_COUNT];

int32_t HWM_rgn_index(uint32_t id)
{
    for (int32_t i = 0; i < HWM_RGN_COUNT; i++) {
        if (hwm_rgn_ids[i] == id)
            return i;
    }
    return ERR_INVAL;
}

void HWM_rgn_init(void)
{
    for (uint32_t i = 0; i < HWM_RGN_COUNT; i++)
        hwm_rgn_loaded[i] = 0;
}

/* An unknown region answers "unknown region" here as it does to the
 * status query: a read that copied nothing must not look like success. */
uint16_t HWM_pvg_read_rgn(uint32_t id, uint32_t offset, uint32_t length, void *dst)
{
    (void)offset;
    (void)length;
    (void)dst;
    int32_t i = HWM_rgn_index(id);
    if (i < 0) {
        UTL_ASSERT_FALSE();
        return HWM_RGN_STS_UNKNOWN;
    }
    /* Nothing loads a region on this board. */
    return HWM_RGN_STS_NOT_LOADED;
}

uint16_t HWM_pvg_rgn_status(uint32_t id, uint32_t *status, uint8_t *access)
{
    int32_t i = HWM_rgn_index(id);
    if (i < 0)
        return HWM_RGN_STS_UNKNOWN;
    static const uint8_t not_loaded = HWM_RGN_ACCESS_NOT_LOADED;
    static const uint32_t none = 0;
    if (SYS_usr_copy_to(access, &not_loaded, sizeof not_loaded) != 0)
        UTL_ASSERT_FALSE();
    if (SYS_usr_copy_to(status, &none, sizeof none) != 0)
        UTL_ASSERT_FALSE();
    return HWM_RGN_STS_NOT_LOADED;
}

uint16_t HWM_usr_read_rgn(uint32_t id, uint32_t offset, uint32_t length, void *dst)
{
    return HWM_pvg_read_rgn(id, offset, length, dst);
}

uint16_t HWM_usr_rgn_status(uint32_t id, uint32_t *status, uint8_t *access)
{
    return HWM_pvg_rgn_status(id, status, access);
}
