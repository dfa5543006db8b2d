/* The fil_manager task, which writes data back in the background, and the
 * helpers that every module of the file system shares. */
#include "FIL_prv.h"

#include "FIL_dcache.h"
#include "FIL_vfs.h"
#include "SYS_var.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Wraps the kernel's semaphore calls for the file system and runs a loop that flushes the debug
   file and writes data back. The result of a take must reach the matching give, so that a
   semaphore that was not obtained is not released. The time and task helpers give callers a
   defined answer when the clock is not valid or no task runs yet. */
#define FIL_MAIN_SYNC_EVERY 4u

/* Returns 1 only when the semaphore was reserved. Before the scheduler runs it returns 0 quietly;
   a timeout or other error asserts and returns 0 too. */
int FIL_smphr_take(uint32_t id, int32_t timeout, const char *file, uint32_t line)
{
    if (!TSK_sch_running)
        return 0;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_usr_reserve_smphr(id, timeout);
    TSK_exit_pvg_mode(mode);
    if (status == TSK_STS_OK)
        return 1;
    UTL_assert_false(file, line);
    return 0;
}

void FIL_smphr_give(uint32_t id, int taken, const char *file, uint32_t line)
{
    if (!taken)
        return;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_usr_release_smphr(id);
    TSK_exit_pvg_mode(mode);
    if (status != TSK_STS_OK)
        UTL_assert_false(file, line);
}

int FIL_caller_ok(const char *file, uint32_t line)
{
    if (!TSK_sch_running || TSK_win_caller() == TSK_CALLER_TASK)
        return 1;
    UTL_assert_false(file, line);
    return 0;
}

uint32_t FIL_time_raw(void)
{
    uint32_t secs = 0;
    SYS_pvg_var_ctrl(SYS_VAR_RD_TIME, &secs);
    return secs;
}

/* Writes *secs only when the valid flag reads exactly 1; otherwise the caller's value stays as it
   was. */
int FIL_time_valid(uint32_t *secs)
{
    uint8_t valid = 0;
    SYS_pvg_var_ctrl(SYS_VAR_RD_TIME_VALID, &valid);
    if (valid != 1)
        return 0;
    *secs = FIL_time_raw();
    return 1;
}

uint32_t FIL_task_id(void)
{
    return (TSK_sch_running && TSK_cur) ? TSK_cur->id : 0u;
}

void FIL_main_task(void)
{
    uint32_t wakes = 0;
    for (;;) {
        uint32_t bits = 0;
        if (TSK_pvg_wait_evnt(&bits) != TSK_STS_OK)
            continue;
        if (bits & 0x2u)
            UTL_ASSERT_FALSE();
        if (bits & 0x4u)
            UTL_ASSERT_FALSE();
        if (!(bits & TSK_EV_PERIODIC))
            continue;
        wakes++;
        UTL_dbg_flush(UTL_dbg_file);
        /* wakes counts periodic events only, so this runs on the 4th, 8th, 12th and so on. */
        if (wakes % FIL_MAIN_SYNC_EVERY == 0) {
            FIL_vfs_write_back();
            FIL_dcache_prune_periodic();
        }
    }
}
