/* Host memory made present ahead of its first use. */
#ifndef UTL_PREFAULT_H
#define UTL_PREFAULT_H

#include <stddef.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* Makes the host pages under [p, p + len) present and writable with one
 * request: a pool that start-up sets up from end to end would otherwise
 * take one fault per page, and a fault costs the host far more than
 * setting up the page itself. Only for memory that is written right
 * after; a hint, so pages the host does not make present come in as they
 * are touched. */
void UTL_prefault(void *p, size_t len);

OMB_END_DECLS

#endif
