/* Assertions and error reports of the kernel. */
#ifndef UTL_ASSERT_H
#define UTL_ASSERT_H

#include <stdint.h>

#include "HWM_err_rpt.h"

OMB_BEGIN_DECLS

/* Severity of an error report (its low two bits). */
enum {
    UTL_SEV_CONTINUE = 0,  /* log and go on */
    UTL_SEV_ASSERT = 1,    /* also restart the current process */
    UTL_SEV_SHUTDOWN = 2,  /* also shut down with an error */
    UTL_SEV_FATAL = 3
};

/* A broken internal rule: reports the expression "FALSE" with the source
 * file and line through the runtime's assertion report, then goes on. */
void UTL_assert_false(const char *file, uint32_t line);
#define UTL_ASSERT_FALSE() UTL_assert_false(__FILE__, __LINE__)
#define UTL_ASSERT(cond)                              \
    do {                                              \
        if (!(cond))                                  \
            UTL_assert_false(__FILE__, __LINE__);     \
    } while (0)

void UTL_report_err(const char *file, uint32_t line, uint32_t severity, const char *text);
#define UTL_REPORT_ERR(severity, text) UTL_report_err(__FILE__, __LINE__, (severity), (text))

void UTL_assert_handler(const char *file, uint32_t line, uint32_t severity, const char *text,
                        HWM_err_rpt_type *rpt);
void UTL_err_rpt_fill(int32_t code, const char *file, uint32_t line, const char *text,
                      HWM_err_rpt_type *rpt);
void UTL_assert_reset(void);

/* The source file as reports carry it: without its folders. */
const char *UTL_src_name(const char *file);

/* What the assertion facility has seen, for tests and diagnostics. */
typedef struct UTL_assert_stats_type {
    uint32_t asserts;
    const char *assert_file;
    uint32_t assert_line;
    uint32_t reports;
    uint32_t last_severity;
    HWM_err_rpt_type last_report;
} UTL_assert_stats_type;
extern UTL_assert_stats_type UTL_assert_stats;

OMB_END_DECLS

#endif
