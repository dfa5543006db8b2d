#include "HWM_card.h"

#include "UTL_assert.h"

uint8_t HWM_card_present(uint32_t slot)
{
    if (slot >= HWM_CARD_SLOTS) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    return 1;
}

int32_t HWM_con_print(const char *fmt, ...)
{
    (void)fmt;
    return 0;
}
