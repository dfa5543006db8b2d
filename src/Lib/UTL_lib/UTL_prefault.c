#include "UTL_prefault.h"

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

void UTL_prefault(void *p, size_t len)
{
#ifdef MADV_POPULATE_WRITE
    static uintptr_t page;
    if (!page) {
        long n = sysconf(_SC_PAGESIZE);
        page = n > 0 ? (uintptr_t)n : 4096u;
    }
    if (len == 0)
        return;
    /* The pages at either end are written too: whole pages are asked for. */
    uintptr_t start = (uintptr_t)p & ~(page - 1u);
    uintptr_t end = ((uintptr_t)p + len + page - 1u) & ~(page - 1u);
    (void)madvise((void *)start, end - start, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)len;
#endif
}
