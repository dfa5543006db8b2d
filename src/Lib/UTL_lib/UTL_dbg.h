/* Debug output of the kernel to the host's debugger output. */
#ifndef UTL_DBG_H
#define UTL_DBG_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

enum {
    UTL_DBG_ERR = 1,
    UTL_DBG_TRACE = 32,
    UTL_DBG_ALWAYS = 63
};

#define UTL_DBG_MAX_LEN 300

void UTL_dbg_printf(const char *file, uint32_t line, uint32_t level, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

/* The level and mask UTL_dbg_set_level gave. A print is made when the mask
 * is 1 to 15 and its level is UTL_DBG_ALWAYS or at most the level. */
extern uint32_t UTL_dbg_level;
extern uint32_t UTL_dbg_mask;

static inline int UTL_dbg_wanted(uint32_t level)
{
    return UTL_dbg_mask >= 1 && UTL_dbg_mask <= 15 && (level == UTL_DBG_ALWAYS || UTL_dbg_level >= level);
}

/* The level is checked before the call: trace prints sit in the file
 * systems' innermost loops, and a call that only finds them off would
 * cost more than the loop's own work. */
#define UTL_DBG(level, ...) \
    (UTL_dbg_wanted(level) ? UTL_dbg_printf(__FILE__, __LINE__, (level), __VA_ARGS__) : (void)0)

void UTL_dbg_set_level(uint32_t level, uint32_t mask);
void UTL_dbg_reset(void);

/* The file the debug log is flushed to; -1 is none. */
void UTL_dbg_set_file(int32_t file);
extern int32_t UTL_dbg_file;

/* The debug log ring and what of it is pending; no print of this kernel
 * goes into it, so it stays empty. */
#define UTL_DBG_RING_SIZE 200000u
typedef struct UTL_dbg_ring_type {
    uint8_t bytes[UTL_DBG_RING_SIZE];
    uint32_t pending;
    uint32_t wr;
    uint8_t wrapped;
} UTL_dbg_ring_type;
extern UTL_dbg_ring_type UTL_dbg_ring;

/* Writes the pending part of the debug log ring to a file (the file-system
 * manager task calls it). */
void UTL_dbg_flush(int32_t file);

/* The debugger output itself: every print and the runtime's assertion
 * reports end here. */
void UTL_dbg_output(const char *text);

/* Test tool: sends the debugger output elsewhere (null: standard error). */
typedef void (*UTL_dbg_sink_type)(const char *text);
void UTL_dbg_set_sink(UTL_dbg_sink_type sink);

OMB_END_DECLS

#endif
