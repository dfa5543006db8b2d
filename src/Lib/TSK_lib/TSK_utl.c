/* Monitor data and the task-information query. */
#include <string.h>

#include "CPU_int.h"
#include "MEM_api.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Copies a task's monitor record out to a caller and answers queries about task names and stack
   use. Stack use is measured on demand by counting fill-pattern words, and each figure is also
   stored in TSK_mon, so a monitor read reports what the last stack query found and scans nothing
   itself. Results leave through TSK_copy_out, and the query returns the bytes written, 0 on
   failure. */
enum {
    TSK_INFO_CUR_NAME = 0,
    TSK_INFO_NAME = 1,
    TSK_INFO_STACKS = 2,
    TSK_INFO_STACK = 3,
    TSK_INFO_STACKS2 = 4,
    TSK_INFO_STACK2 = 5
};

/* The whole destination must be the caller's memory before anything is
 * written. */
int TSK_copy_out(void *dst, const void *src, uint32_t n)
{
    return MEM_copy_to_usr(dst, src, n) == 0 ? 0 : -1;
}

uint32_t TSK_pvg_get_mon_data(int32_t id, TSK_mon_data_type *dst, uint32_t clear)
{
    if (id == TSK_CUR_TASK)
        id = (int32_t)TSK_pvg_get_id();
    if (id < 0 || id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    TSK_tcb_type *t = &TSK_tcb[id];
    TSK_mon_data_type *mon = &TSK_mon[id];
    /* The figures are refreshed, copied and cleared under one interrupt lock, so they belong
       together. The copy to the caller waits until interrupts are back on. */
    uint32_t s = CPU_dsbl_int();
    if (t == TSK_cur)
        TSK_tsk_account(t);
    mon->run_time = t->run_time;
    mon->run_rem = t->run_rem;
    mon->cur_prio = t->cur_prio;
    TSK_mon_data_type copy = *mon;
    /* The local copy is already taken, so the caller still gets the maxima that are reset here. */
    if (clear) {
        mon->longest_evnt_interval = 0;
        mon->longest_evnt_work = 0;
        mon->longest_block = 0;
        mon->longest_evnt_wait = 0;
    }
    CPU_rstr_int(s);
    if (TSK_copy_out(dst, &copy, sizeof copy) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    return TSK_STS_OK;
}

/* Hundredths of a percent of the stack that no longer holds the fill
 * pattern, counted from the base. */
static uint32_t tsk_stack_usage(uintptr_t base, uint32_t size)
{
    if (!base || !size)
        return 0;
    const uint32_t *w = (const uint32_t *)base;
    uint32_t untouched = 0;
    /* Stops at the first overwritten word or when less than a whole word is left, so a short tail
       counts as used. */
    while (untouched + 4 <= size && w[untouched / 4] == TSK_STACK_PATTERN)
        untouched += 4;
    /* With size 4096 and 1024 bytes untouched this gives 30720000 / 4096 = 7500, or 75 percent. */
    return (size * 10000u - untouched * 10000u) / size;
}

static uint32_t tsk_usage_of(uint32_t id, int second)
{
    const TSK_tcb_type *t = &TSK_tcb[id];
    /* A task without a descriptor reports 0 and keeps its stored figure. */
    if (!t->desc)
        return 0;
    uint32_t usage = second ? tsk_stack_usage(t->desc->stack2_base, t->desc->stack2_size)
                            : tsk_stack_usage(t->desc->stack_base, t->desc->stack_size);
    if (second)
        TSK_mon[id].stack2_usage = usage;
    else
        TSK_mon[id].stack_usage = usage;
    return usage;
}

static uint32_t tsk_info_name(void *buf, uint32_t id, uint32_t size)
{
    if (!buf) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    const TSK_tcb_type *t = &TSK_tcb[id];
    if (!t->desc) {
        UTL_DBG(UTL_DBG_ERR, "TSK Get Task Info: Task doesn't exist tsk_id %d\r\n", (int)id);
        return 0;
    }
    const char *name = TSK_tsk_name(t);
    /* The length includes the terminating zero, so a name of three letters needs a size of at
       least 4 and returns 4. */
    uint32_t len = (uint32_t)strlen(name) + 1;
    if (size < len) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    if (TSK_copy_out(buf, name, len) != 0) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    return len;
}

static uint32_t tsk_info_all_stacks(void *buf, uint32_t size, int second)
{
    /* A null buffer asks only for the stored figures to be refreshed; the result is then 0.
       Otherwise the size must be exactly 42 * 4 = 168 bytes. */
    if (buf && size != TSK_MAX_TASKS * 4) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    uint32_t written = 0;
    for (uint32_t i = 0; i < TSK_MAX_TASKS; i++) {
        uint32_t usage = tsk_usage_of(i, second);
        if (!buf)
            continue;
        /* A failed copy ends the loop, so later tasks are not measured and the result counts only
           the entries before it. */
        if (TSK_copy_out((uint8_t *)buf + i * 4, &usage, 4) != 0) {
            UTL_ASSERT_FALSE();
            break;
        }
        written += 4;
    }
    return written;
}

static uint32_t tsk_info_one_stack(void *buf, uint32_t id, uint32_t size, int second)
{
    if (size != 4) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    uint32_t usage = tsk_usage_of(id, second);
    if (TSK_copy_out(buf, &usage, 4) != 0) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    return 4;
}

uint32_t TSK_pvg_get_tsk_info(void *buf, uint32_t code, uint32_t id, uint32_t size)
{
    /* The id must be in range even for the codes that ignore it. */
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    switch (code) {
    case TSK_INFO_CUR_NAME:
        return tsk_info_name(buf, TSK_pvg_get_id(), size);
    case TSK_INFO_NAME:
        return tsk_info_name(buf, id, size);
    case TSK_INFO_STACKS:
        return tsk_info_all_stacks(buf, size, 0);
    case TSK_INFO_STACKS2:
        return tsk_info_all_stacks(buf, size, 1);
    case TSK_INFO_STACK:
        return tsk_info_one_stack(buf, id, size, 0);
    case TSK_INFO_STACK2:
        return tsk_info_one_stack(buf, id, size, 1);
    default:
        UTL_ASSERT_FALSE();
        return 0;
    }
}
