/*
 * Answers card presence from the slot number alone, and formats console text only while a hook is
 * set.
 */
#include "HWM_card.h"

#include <stdarg.h>
#include <stdio.h>

#include "UTL_assert.h"

uint8_t HWM_card_present(uint32_t slot)
{
    if (slot >= HWM_CARD_SLOTS) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    return 1;
}

static HWM_con_hook_type hwm_con_hook;

void HWM_con_set_hook(HWM_con_hook_type hook)
{
    hwm_con_hook = hook;
}

int32_t HWM_con_print(const char *fmt, ...)
{
    if (hwm_con_hook) {
        char text[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        /* The text lives on this stack frame, so a hook must copy what it keeps. */
        hwm_con_hook(text);
    }
    return 0;
}
