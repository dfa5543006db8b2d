/* The texts of the error codes: each begins with the code's name and a
 * colon, and turns a code into a line of the error log. */
#ifndef SYS_ERR_STR_H
#define SYS_ERR_STR_H

#include <stdint.h>

#include "SYS_err.h"

OMB_BEGIN_DECLS

/* Indexed by minus the code, ERR_NO_ERR included. */
extern const char *const SYS_err_strs[ERR_CODE_COUNT];

/* The text of a code from ERR_ASSERT_CONTINUE to ERR_GENERIC; any other
 * code, 0 included, is reported and has no text (null). */
const char *SYS_err_str_check(int32_t code);

OMB_END_DECLS

#endif
