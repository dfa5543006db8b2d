/* Access to a caller's memory from the kernel's entry points, through the
 * memory manager's checked caller-memory routines. */
#ifndef SYS_USR_MEM_H
#define SYS_USR_MEM_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

/* 0, or ERR_FAULT when the caller's memory cannot be used. */
int32_t SYS_usr_copy_from(void *dst, const void *usr_src, uint32_t n);
int32_t SYS_usr_copy_to(void *usr_dst, const void *src, uint32_t n);

/* 1 when the caller may write n bytes at its pointer. */
int SYS_usr_ptr_ok(const void *usr_ptr, uint32_t n);

/* Length of the caller's string, or ERR_FAULT. */
int32_t SYS_usr_strlen(const char *usr_str);

OMB_END_DECLS

#endif
