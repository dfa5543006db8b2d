/* Until the memory manager keeps address spaces, task stacks live in one
 * window of host memory covering the simulated stack addresses. Pages are
 * committed only when touched, so the window costs what the stacks use. */
#include "MEM_rgn.h"

#include <pthread.h>
#include <sys/mman.h>

#include "SYS_err.h"

#define MEM_STACK_WINDOW_BASE 0x60000000u
#define MEM_STACK_WINDOW_END 0x61A00000u

static uint8_t *mem_stack_window;
static pthread_once_t mem_stack_once = PTHREAD_ONCE_INIT;

static void mem_stack_window_map(void)
{
    void *p = mmap(NULL, MEM_STACK_WINDOW_END - MEM_STACK_WINDOW_BASE, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    mem_stack_window = (p == MAP_FAILED) ? NULL : p;
}

uintptr_t MEM_rgn_map(uint32_t space, uint32_t vaddr, uint32_t size, uint32_t kind, uint32_t access)
{
    (void)space;
    (void)kind;
    (void)access;
    if (vaddr < MEM_STACK_WINDOW_BASE || size > MEM_STACK_WINDOW_END - vaddr ||
        vaddr >= MEM_STACK_WINDOW_END)
        return SYS_ERR_PTR(ERR_INVAL);
    pthread_once(&mem_stack_once, mem_stack_window_map);
    if (!mem_stack_window)
        return SYS_ERR_PTR(ERR_NOMEM);
    return (uintptr_t)(mem_stack_window + (vaddr - MEM_STACK_WINDOW_BASE));
}
