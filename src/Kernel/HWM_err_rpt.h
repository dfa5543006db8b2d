/* The error report record that error reports fill, and the error log and
 * error shutdown they end in. */
#ifndef HWM_ERR_RPT_H
#define HWM_ERR_RPT_H

#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define HWM_ERR_RPT_FILE 21
#define HWM_ERR_RPT_TEXT 100
#define HWM_ERR_RPT_NO_TASK 0xFFFFu  /* reported before scheduling runs */

/* An assertion report from the file and line printed last is not printed
 * again within this many ticks of it. */
#define HWM_ERR_REPEAT_MS 30000u

/* The exit status of the host process after an error shutdown: the kernel
 * keeps the interrupt lock, so nothing else could end the process. It
 * differs from the card build's own statuses (0, 70, 71). */
#define HWM_ERR_SHUTDOWN_STATUS 72

/* Printed in place of the text of a code that has none. */
#define HWM_ERR_UNKNOWN_TEXT "unknown error code"

typedef struct HWM_cpu_trace_type {
    uint32_t word[2];
    uint8_t bytes[256];
} HWM_cpu_trace_type;

/* 588 bytes; its layout is what the error log prints. */
typedef struct HWM_err_rpt_type {
    int32_t code;
    uint32_t time;
    uint8_t reserved1[8];
    uint32_t task_id;
    uint32_t regs[19];
    HWM_cpu_trace_type trace;
    uint8_t reserved2[100];
    uint32_t line;
    char file[HWM_ERR_RPT_FILE];
    char text[HWM_ERR_RPT_TEXT];
    uint8_t reserved3[3];
} HWM_err_rpt_type;

/* Logs a caller's 588-byte report: 0, or ERR_FAULT when it cannot be used.
 * Repeats of an assertion within HWM_ERR_REPEAT_MS are not printed. */
OMB_EXPORT int32_t HWM_pvg_log_err(HWM_err_rpt_type *rpt);

/* The kernel's form: HWM_pvg_log_err in privileged mode. */
int32_t HWM_err_log_pvg(HWM_err_rpt_type *rpt);

/* Prints "HWM err" with the code and its text. */
void HWM_err_print(const HWM_err_rpt_type *rpt);

/* Takes the processor for good after a fatal error; the first shutdown
 * saves and logs its report and ends the host process. */
void HWM_err_shutdown(int32_t code, HWM_err_rpt_type *rpt);

/* Reports a pending latency measurement; none is ever started here. */
void HWM_err_latency_report(void);

/* Test tools: what ends the host process after the first shutdown (null
 * restores the exit with HWM_ERR_SHUTDOWN_STATUS), a reset of the error
 * log's state, and what it holds. */
typedef void (*HWM_err_end_type)(int32_t code);
void HWM_err_set_end(HWM_err_end_type end);
void HWM_err_reset(void);
uint32_t HWM_err_shutdown_count(void);
const HWM_err_rpt_type *HWM_err_first_report(void);

OMB_END_DECLS

#endif
