/* Host-thread layer: every task runs on a host thread of its own, and one
 * baton per thread lets exactly one of them run task code at a time.
 *
 * The interrupt lock is a host mutex with an owning thread. A thread that
 * owns it may take it again; the current task's interrupt-enable state is
 * kept per slot so critical sections nest.
 *
 * Preemption is cooperative: the tick (or a host call) that makes a better
 * task ready switches at once only when the current task's thread is at
 * rest (waiting for its baton, or idle in a host sleep); otherwise it marks
 * the switch, and the current task makes it at its next kernel entry or
 * exit (taking or releasing the interrupt lock). No thread is ever stopped
 * asynchronously. */
#ifndef TSK_WIN_H
#define TSK_WIN_H

#include <stdint.h>

#include "TSK_types.h"

OMB_BEGIN_DECLS

struct TSK_win_host_thrd;

typedef struct TSK_win_thrd_type {
    TSK_tcb_type *tcb;
    struct TSK_win_host_thrd *thrd;  /* null while the task has no thread */
    uint32_t task_id;
    uint32_t thread_id;
    uint32_t int_enabled;
    uint32_t suspend_reason;
    uint16_t flags;
} TSK_win_thrd_type;

#define TSK_WIN_END_AT_SWITCH 0x1u
#define TSK_WIN_MAX_RESUME 50

/* Who is calling into the lock. */
typedef enum {
    TSK_CALLER_TASK,   /* the current task's thread */
    TSK_CALLER_TIMER,  /* the tick, from the timer thread or a tick driver */
    TSK_CALLER_HOST    /* any other host thread: boot, host calls */
} TSK_win_caller_type;

void TSK_win_init(void);
/* Makes the task's thread, parked; its start is waited for (and its id
 * printed) by the next TSK_win_settle_thrds, so that the threads of a
 * process start side by side. */
void TSK_win_create_thrd(uint32_t id);
void TSK_win_settle_thrds(void);
void TSK_win_end_thrd(uint32_t id);
uint32_t TSK_win_switch(uint32_t code, TSK_tcb_type *prev, TSK_tcb_type *next);

TSK_win_caller_type TSK_win_caller(void);

/* Whether a switch away from the current task may happen now; when not,
 * the switch is marked for the current task's next kernel entry or exit. */
int TSK_win_switch_allowed(void);

/* The first dispatch comes from the boot thread before the lock is in
 * force; these bracket it. */
void TSK_win_boot_lock(void);
void TSK_win_boot_unlock(void);

/* Idle host waits of the current task (interrupts enabled): between enter
 * and leave the task's thread is at rest and may be switched away. */
void TSK_win_idle_enter(void);
void TSK_win_idle_leave(void);

/* Waits without spinning until the tick counter has advanced by n from
 * start (task 0's sleep, and sleeps before scheduling runs). */
void TSK_win_wait_ticks(uint32_t start, uint32_t n);

/* Called by the tick under the lock. */
void TSK_win_tick_notify(void);

/* Test tools: run the tick by hand instead of from the 1 ms timer thread.
 * Select before the task layer starts. */
void TSK_win_tick_by_hand(int on);
void TSK_win_drive_tick(void);
/* Blocks until the background task is current, idle, and nothing else is
 * ready or marked to run; 0 when that did not happen within timeout_ms. */
int TSK_win_wait_idle(uint32_t timeout_ms);
/* The host thread id of the 1 ms timer thread; 0 when it does not run. A
 * test's hang watch leaves it out: it wakes every tick, hung kernel or not. */
uint32_t TSK_win_timer_thread(void);
extern TSK_win_thrd_type TSK_win_slots[TSK_MAX_TASKS];

/* Stops the simulation for good and ends the host process with status.
 * The interrupt lock stays taken, so neither a task nor the tick runs
 * while the process ends, and the task threads end with the process
 * instead of one after another. */
__attribute__((noreturn)) void TSK_win_end_process(int status);

/* Test tool of power cuts: the calling task thread stops where it stands,
 * holding whatever it holds, and the kernel stays frozen until it is shut
 * down; then the thread ends. Any other thread returns at once. */
void TSK_win_halt(void);
/* Task threads halted since the kernel started. */
uint32_t TSK_win_halted_count(void);

OMB_END_DECLS

#endif
