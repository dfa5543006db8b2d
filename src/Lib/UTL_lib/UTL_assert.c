/*
 * Turns failed internal checks and reported errors into debug output, counters and error records.
 * A failed check is only counted and printed, after which its caller goes on. A report passes
 * through the handler, which fills the record, keeps a copy in the statistics and then, by
 * severity, either logs it and returns or escalates to a shutdown or the end of the process.
 * Escalation also raises a plain assertion, which works because that path does not use the
 * per-task flags that stop a report from starting another one.
 */
#include "UTL_assert.h"

#include <stdio.h>
#include <string.h>

#include "SYS_err.h"
#include "SYS_var.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "UTL_dbg.h"

UTL_assert_stats_type UTL_assert_stats;
/* One flag per task, set while its report is in progress. Slot 0 also serves calls made before
   scheduling runs and ids outside the table. */
static uint8_t utl_reporting[TSK_MAX_TASKS];

static const char utl_no_task_name[] = "TSKNOTPWRP";

/* Returns a pointer into the given string, not a copy, so it lives as long as that string: "a/b.c"
   gives "b.c". Null gives an empty string. */
const char *UTL_src_name(const char *file)
{
    if (!file)
        return "";
    const char *slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

void UTL_assert_false(const char *file, uint32_t line)
{
    const char *name = UTL_src_name(file);
    UTL_assert_stats.asserts++;
    UTL_assert_stats.assert_file = name;
    UTL_assert_stats.assert_line = line;

    char buf[128];
    snprintf(buf, sizeof buf, "Assertion failed: FALSE, file %s, line %u\n", name, line);
    UTL_dbg_output(buf);
}

static const char *utl_reporter_name(void)
{
    if (!TSK_sch_running || !TSK_cur)
        return utl_no_task_name;
    return TSK_tsk_name(TSK_cur);
}

/* The system time, only while it is valid; read directly, since a report
 * may come from any thread and must not change the current task's mode. */
static void utl_report_time(HWM_err_rpt_type *rpt)
{
    /* Starts at 0 so that a read which stores nothing counts as not valid. The record's time then
       keeps what the caller put there. */
    uint8_t valid = 0;
    SYS_pvg_var_ctrl(SYS_VAR_RD_TIME_VALID, &valid);
    if (valid == 1)
        SYS_pvg_var_ctrl(SYS_VAR_RD_TIME, &rpt->time);
}

void UTL_err_rpt_fill(int32_t code, const char *file, uint32_t line, const char *text,
                      HWM_err_rpt_type *rpt)
{
    rpt->code = code;
    utl_report_time(rpt);
    rpt->task_id = TSK_sch_running ? TSK_pvg_get_id() : HWM_ERR_RPT_NO_TASK;
    rpt->line = line;
    snprintf(rpt->file, sizeof rpt->file, "%s", UTL_src_name(file));
    /* Without a message, the text field carries the name of the reporting task. Both strings are
       cut to the size of their fields. */
    snprintf(rpt->text, sizeof rpt->text, "%s", text ? text : utl_reporter_name());
}

void UTL_report_err(const char *file, uint32_t line, uint32_t severity, const char *text)
{
    HWM_err_rpt_type rpt;
    /* Cleared first because filling the record leaves the time alone while the system time is not
       valid. */
    memset(&rpt, 0, sizeof rpt);
    UTL_assert_handler(file, line, severity, text, &rpt);
}

static void utl_assert_escalate(uint32_t severity, const char *file, uint32_t line,
                                const char *text, HWM_err_rpt_type *rpt)
{
    UTL_ASSERT_FALSE();
    /* Raises the level so that the prints below come out whatever was set before. Mask 9 lacks bit
       2, so they carry no file and line prefix. The setting stays in force afterwards. */
    UTL_dbg_set_level(UTL_DBG_ALWAYS, 9);
    UTL_DBG(UTL_DBG_ERR, "\n\n\nUTL_assert: task = %s, file = %s, line = %ld.\n",
            utl_reporter_name(), UTL_src_name(file), (long)line);
    if (text)
        UTL_DBG(UTL_DBG_ERR, "msg: %s\n", text);
    /* Severities 2 and 3 both have this bit, while 1 goes straight to ending the process. */
    if (severity & 2)
        HWM_err_shutdown(rpt->code, rpt);
    TSK_usr_kill_proc(TSK_CUR_PROC, 1, rpt->code, rpt);
}

static void utl_assert_continue(const char *file, uint32_t line, const char *text,
                                HWM_err_rpt_type *rpt)
{
    UTL_DBG(UTL_DBG_ERR, "UTL_continue: task = %s, file = %s, line = %ld.\n",
            utl_reporter_name(), UTL_src_name(file), (long)line);
    if (text)
        UTL_DBG(UTL_DBG_ERR, "msg: %s\n", text);
    HWM_err_log_pvg(rpt);
}

void UTL_assert_handler(const char *file, uint32_t line, uint32_t severity, const char *text,
                        HWM_err_rpt_type *rpt)
{
    uint32_t id = TSK_sch_running ? TSK_pvg_get_id() : 0;
    if (id >= TSK_MAX_TASKS)
        id = 0;
    /* A report raised while this task is still reporting is dropped before anything is counted or
       its record is filled. */
    if (utl_reporting[id])
        return;
    utl_reporting[id] = 1;

    int32_t code = (severity & 3) ? ERR_ASSERT : ERR_ASSERT_CONTINUE;
    UTL_err_rpt_fill(code, file, line, text, rpt);
    UTL_assert_stats.reports++;
    UTL_assert_stats.last_severity = severity;
    /* Copied before the branch, since a shutdown or the end of the process may not come back here. */
    UTL_assert_stats.last_report = *rpt;

    if (severity & 3)
        utl_assert_escalate(severity, file, line, text, rpt);
    else
        utl_assert_continue(file, line, text, rpt);

    /* Finds the slot from the record, with the same fallback to 0 as on entry. */
    uint32_t done = rpt->task_id == HWM_ERR_RPT_NO_TASK ? 0 : rpt->task_id;
    utl_reporting[done < TSK_MAX_TASKS ? done : 0] = 0;
}

/* Clears flags left set by reports that never returned, which would otherwise silence their tasks.
   The statistics are kept. */
void UTL_assert_reset(void)
{
    memset(utl_reporting, 0, sizeof utl_reporting);
}
