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

/* Logs a report (the privileged-mode form used by the kernel). */
int32_t HWM_err_log_pvg(HWM_err_rpt_type *rpt);

/* Takes the processor for good after a fatal error. */
void HWM_err_shutdown(int32_t code, HWM_err_rpt_type *rpt);

OMB_END_DECLS

#endif
