#include "UTL_dbg.h"

#include <stdarg.h>
#include <stdio.h>

#include "TSK_api.h"
#include "TSK_types.h"
#include "UTL_assert.h"

uint32_t UTL_dbg_level;
uint32_t UTL_dbg_mask;
static uint8_t utl_dbg_printing[TSK_MAX_TASKS];
static UTL_dbg_sink_type utl_dbg_sink;
int32_t UTL_dbg_file = -1;
UTL_dbg_ring_type UTL_dbg_ring;

/* The file layer's write; until it is part of the kernel, nothing can be
 * flushed (and nothing is ever pending). */
extern int32_t FIL_vfs_write(int32_t file, const void *buf, uint32_t count) __attribute__((weak));

void UTL_dbg_output(const char *text)
{
    UTL_dbg_sink_type sink = __atomic_load_n(&utl_dbg_sink, __ATOMIC_ACQUIRE);
    if (sink) {
        sink(text);
        return;
    }
    fputs(text, stderr);
}

void UTL_dbg_set_sink(UTL_dbg_sink_type sink)
{
    __atomic_store_n(&utl_dbg_sink, sink, __ATOMIC_RELEASE);
}

void UTL_dbg_printf(const char *file, uint32_t line, uint32_t level, const char *fmt, ...)
{
    if (!UTL_dbg_wanted(level))
        return;

    /* A task that prints from inside a print (through a report) would
     * otherwise recurse; one print per task at a time. */
    int guarded = TSK_sch_running != 0;
    uint32_t id = guarded ? TSK_pvg_get_id() : 0;
    if (guarded) {
        if (id >= TSK_MAX_TASKS || utl_dbg_printing[id])
            return;
        utl_dbg_printing[id] = 1;
    }

    char buf[UTL_DBG_MAX_LEN + 1];
    size_t used = 0;
    if (UTL_dbg_mask & 2) {
        int n = snprintf(buf, sizeof buf, "%s (%u) :", UTL_src_name(file), line);
        used = (n < 0) ? 0 : ((size_t)n >= sizeof buf ? sizeof buf - 1 : (size_t)n);
    }
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + used, sizeof buf - used, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof buf - used)
        buf[UTL_DBG_MAX_LEN] = '\0';
    UTL_dbg_output(buf);

    if (guarded)
        utl_dbg_printing[id] = 0;
}

void UTL_dbg_set_level(uint32_t level, uint32_t mask)
{
    if (level <= UTL_DBG_ALWAYS && mask <= 15) {
        UTL_dbg_level = level;
        UTL_dbg_mask = mask;
    }
}

void UTL_dbg_reset(void)
{
    UTL_dbg_mask = 0;
    for (uint32_t i = 0; i < TSK_MAX_TASKS; i++)
        utl_dbg_printing[i] = 0;
    UTL_dbg_ring.pending = 0;
    UTL_dbg_ring.wr = 0;
    UTL_dbg_ring.wrapped = 0;
}

/* The pending bytes end at the write position; a wrapped ring is written
 * whole, oldest first. Returns what was written. */
static uint32_t utl_dbg_write_ring(int32_t file)
{
    UTL_dbg_ring_type *r = &UTL_dbg_ring;
    uint32_t n = r->wrapped ? UTL_DBG_RING_SIZE : r->pending;
    uint32_t start = (r->wr + UTL_DBG_RING_SIZE - n) % UTL_DBG_RING_SIZE;
    uint32_t first = n < UTL_DBG_RING_SIZE - start ? n : UTL_DBG_RING_SIZE - start;
    uint32_t written = 0;
    int32_t w = FIL_vfs_write(file, r->bytes + start, first);
    if (w > 0)
        written += (uint32_t)w;
    if (w == (int32_t)first && n > first) {
        w = FIL_vfs_write(file, r->bytes, n - first);
        if (w > 0)
            written += (uint32_t)w;
    }
    r->wrapped = 0;
    return written;
}

void UTL_dbg_flush(int32_t file)
{
    UTL_dbg_ring_type *r = &UTL_dbg_ring;
    if (file < 0 || !FIL_vfs_write || (r->pending == 0 && !r->wrapped))
        return;
    uint8_t wrapped = r->wrapped;
    uint32_t written = utl_dbg_write_ring(file);
    if (r->pending >= UTL_DBG_RING_SIZE) {
        UTL_ASSERT(wrapped); /* a whole ring arrived meanwhile */
        r->pending = 0;
    } else {
        r->pending = written < r->pending ? r->pending - written : 0;
    }
}

void UTL_dbg_set_file(int32_t file)
{
    UTL_dbg_file = file;
}
