#include "SYS_usr_mem.h"

#include "MEM_api.h"
#include "SYS_err.h"

/* The system-call layer reaches caller memory only through the memory
 * manager's checked routines: the whole range must belong to the caller. */

int SYS_usr_ptr_ok(const void *usr_ptr, uint32_t n)
{
    /* Callers test buffers they are about to fill. */
    return MEM_usr_ptr_ok(MEM_USR_WRITE, usr_ptr, n);
}

int32_t SYS_usr_copy_from(void *dst, const void *usr_src, uint32_t n)
{
    return MEM_copy_from_usr(dst, usr_src, n) == 0 ? 0 : ERR_FAULT;
}

int32_t SYS_usr_copy_to(void *usr_dst, const void *src, uint32_t n)
{
    return MEM_copy_to_usr(usr_dst, src, n) == 0 ? 0 : ERR_FAULT;
}

int32_t SYS_usr_strlen(const char *usr_str)
{
    return MEM_usr_strlen(usr_str);
}
