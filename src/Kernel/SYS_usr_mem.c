#include "SYS_usr_mem.h"

#include <string.h>

#include "SYS_err.h"

int SYS_usr_ptr_ok(const void *usr_ptr, uint32_t n)
{
    (void)n;
    return usr_ptr != NULL;
}

int32_t SYS_usr_copy_from(void *dst, const void *usr_src, uint32_t n)
{
    if (!SYS_usr_ptr_ok(usr_src, n))
        return ERR_FAULT;
    memcpy(dst, usr_src, n);
    return 0;
}

int32_t SYS_usr_copy_to(void *usr_dst, const void *src, uint32_t n)
{
    if (!SYS_usr_ptr_ok(usr_dst, n))
        return ERR_FAULT;
    memcpy(usr_dst, src, n);
    return 0;
}

int32_t SYS_usr_strlen(const char *usr_str)
{
    if (!usr_str)
        return ERR_FAULT;
    size_t len = strlen(usr_str);
    return len > INT32_MAX ? ERR_FAULT : (int32_t)len;
}
