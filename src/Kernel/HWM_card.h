/* The card slots' presence test and the board's console print. */
#ifndef HWM_CARD_H
#define HWM_CARD_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define HWM_CARD_SLOTS 2

/* Non-zero for a present card: slots 0 and 1 always hold one. */
uint8_t HWM_card_present(uint32_t slot);

/* The board has no console: prints nothing and returns 0. */
int32_t HWM_con_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Test hook: each text printed (cut to 255 bytes) is handed to the hook
 * while one is set; NULL ends it. */
typedef void (*HWM_con_hook_type)(const char *text);
void HWM_con_set_hook(HWM_con_hook_type hook);

OMB_END_DECLS

#endif
