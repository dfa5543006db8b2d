#include "TSK_win.h"

#include <errno.h>
#include <fenv.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

/* One record per host thread of a task. It outlives the slot's reference:
 * a thread told to stop may still be waking up while its slot already
 * holds a new thread, so each thread waits on its own baton and frees its
 * own record when it ends.
 *
 * The baton is a futex word that counts the times the thread was given
 * it; a thread reads it under the mutex before it lets the mutex go and
 * sleeps only while it still holds that count, so no wake-up is lost. */
typedef struct TSK_win_host_thrd {
    pthread_t thread;
    uint32_t baton;
    sem_t started;
    uint32_t tid;
    uint32_t task_id;
    int parked;  /* keeps waiting for its baton while set: not the current task */
    int at_rest; /* runs no task code: waits for its baton or sits in an idle wait */
    int idle;    /* inside an idle host wait */
    int stop;    /* ends at its next chance */
    int counted; /* a shutdown waits for it to end */
    int halted;  /* stopped for good by a power cut (TSK_win_halt) */
    int settled; /* its start was waited for and announced */
} TSK_win_host_thrd;

TSK_win_thrd_type TSK_win_slots[TSK_MAX_TASKS];

/* The interrupt lock: held exactly while the mutex is held as the lock.
 * It spins a little before it sleeps: the tick and a kernel call hold it
 * only briefly, and a task thread put to sleep behind the tick would wait
 * for the host to schedule it again. */
static pthread_mutex_t tsk_win_mtx = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
static pthread_cond_t tsk_win_idle_cv = PTHREAD_COND_INITIALIZER;
static pthread_cond_t tsk_win_tick_cv = PTHREAD_COND_INITIALIZER;
static pthread_cond_t tsk_win_exit_cv = PTHREAD_COND_INITIALIZER;
static uint32_t tsk_win_owner;
static int tsk_win_running;
static TSK_win_thrd_type *tsk_win_cur_slot;
static int tsk_win_pending;
static int tsk_win_switching;
static TSK_tcb_type *tsk_win_last;
static uint32_t tsk_win_switch_count;
static uint32_t tsk_win_resume[TSK_WIN_MAX_RESUME];
static uint32_t tsk_win_ending;
static uint32_t tsk_win_halted;

/* Threads created but not yet waited for, in the order they were made. */
static TSK_win_host_thrd *tsk_win_unsettled[TSK_MAX_TASKS];
static uint32_t tsk_win_unsettled_ids[TSK_MAX_TASKS];
static uint32_t tsk_win_unsettled_cnt;

static int tsk_win_by_hand;
static uint32_t tsk_win_timer_stop; /* a futex word: a stop wakes the timer at once */
static int tsk_win_timer_started;
static pthread_t tsk_win_timer;
static uint32_t tsk_win_timer_tid;
static sem_t tsk_win_timer_up;
static int tsk_win_timer_unsettled; /* its start not yet waited for */
static void tsk_win_settle_timer(void);

static OMB_TLS TSK_win_host_thrd *tls_self;
static OMB_TLS uint32_t tls_tid;
static OMB_TLS int tls_timer;
static OMB_TLS uint32_t tls_int_enabled = 1;

#define LOAD(x) __atomic_load_n(&(x), __ATOMIC_ACQUIRE)
#define STORE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELEASE)

static uint32_t tsk_win_my_tid(void)
{
    if (!tls_tid)
        tls_tid = (uint32_t)gettid();
    return tls_tid;
}

static int tsk_win_owned(void)
{
    return LOAD(tsk_win_owner) == tsk_win_my_tid();
}

static void tsk_win_lock(void)
{
    pthread_mutex_lock(&tsk_win_mtx);
    STORE(tsk_win_owner, tsk_win_my_tid());
}

static void tsk_win_unlock(void)
{
    STORE(tsk_win_owner, 0);
    pthread_mutex_unlock(&tsk_win_mtx);
}

static void tsk_win_sem_wait(sem_t *sem)
{
    while (sem_wait(sem) == -1 && errno == EINTR) {
    }
}

/* A wake-up only names the word's address and never reads it, so it may
 * be made after the mutex is let go, even when the record went away. */
static void tsk_win_futex_wake(uint32_t *word)
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
}

static void tsk_win_futex_wait(uint32_t *word, uint32_t seen)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, NULL, NULL, 0);
}

/* Mutex held. */
static void tsk_win_baton_give(TSK_win_host_thrd *rec)
{
    __atomic_add_fetch(&rec->baton, 1, __ATOMIC_RELEASE);
}

static void tsk_win_baton_pass(TSK_win_host_thrd *rec)
{
    tsk_win_baton_give(rec);
    tsk_win_futex_wake(&rec->baton);
}

/* Waits for the baton with the mutex let go; mutex held on entry and on
 * return. handoff, when given, is woken once the mutex is free, so the
 * thread it wakes does not find the mutex still taken. */
static void tsk_win_baton_wait(TSK_win_host_thrd *rec, uint32_t **handoff)
{
    uint32_t seen = LOAD(rec->baton);
    pthread_mutex_unlock(&tsk_win_mtx);
    if (*handoff) {
        tsk_win_futex_wake(*handoff);
        *handoff = NULL;
    }
    tsk_win_futex_wait(&rec->baton, seen);
    pthread_mutex_lock(&tsk_win_mtx);
}

/* Ends the calling task thread; the mutex is held on entry. */
__attribute__((noreturn)) static void tsk_win_thrd_exit(TSK_win_host_thrd *rec)
{
    if (rec->counted) {
        rec->counted = 0;
        if (--tsk_win_ending == 0)
            pthread_cond_broadcast(&tsk_win_exit_cv);
    }
    if (tsk_win_owned())
        STORE(tsk_win_owner, 0);
    pthread_mutex_unlock(&tsk_win_mtx);
    tls_self = NULL;
    sem_destroy(&rec->started);
    free(rec);
    pthread_exit(NULL);
}

/* Waits, mutex held, until the thread's task is the current one again.
 * Waking with parked still set only means another switch went by. The
 * thread that handoff belongs to is woken on the way in. */
static void tsk_win_await(TSK_win_host_thrd *rec, uint32_t *handoff)
{
    while (rec->parked && !rec->stop) {
        rec->at_rest = 1;
        tsk_win_baton_wait(rec, &handoff);
    }
    if (handoff)
        tsk_win_futex_wake(handoff);
    if (rec->stop)
        tsk_win_thrd_exit(rec);
    rec->at_rest = 0;
}

/* Tells a thread other than the caller's to end. Before the lock is in
 * force the mutex is taken just for this, so the wake-up is not lost. */
static void tsk_win_stop_thrd(TSK_win_thrd_type *slot)
{
    TSK_win_host_thrd *rec = slot->thrd;
    if (!rec)
        return;
    int took = !tsk_win_owned();
    if (took)
        pthread_mutex_lock(&tsk_win_mtx);
    slot->thrd = NULL;
    STORE(rec->stop, 1);
    tsk_win_baton_pass(rec);
    if (took)
        pthread_mutex_unlock(&tsk_win_mtx);
}

/* Overflow, division by zero and invalid operations trap in task code. On
 * x86 the control words are set here: feenableexcept would bring libm into
 * every start of the kernel for these few instructions. */
static void tsk_win_trap_fp(void)
{
    const unsigned traps = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
#if defined(__x86_64__)
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw = (unsigned short)(cw & ~traps);
    __asm__ volatile("fldcw %0" : : "m"(cw));
    unsigned int csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr &= ~(traps << 7);
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#else
    feenableexcept((int)traps);
#endif
}

static void *tsk_win_thrd_main(void *arg)
{
    TSK_win_host_thrd *rec = arg;
    tls_self = rec;
    rec->tid = tsk_win_my_tid();
    sem_post(&rec->started);

    pthread_mutex_lock(&tsk_win_mtx);
    tsk_win_await(rec, NULL);
    TSK_entry_type entry = TSK_win_slots[rec->task_id].tcb->desc->entry;
    pthread_mutex_unlock(&tsk_win_mtx); /* a new task starts without the lock */

    tsk_win_trap_fp();
    if (entry)
        entry();
    tsk_pvg_end_tsk();
    return NULL;
}

TSK_win_caller_type TSK_win_caller(void)
{
    TSK_win_host_thrd *self = tls_self;
    if (self && LOAD(self->stop)) {
        pthread_mutex_lock(&tsk_win_mtx);
        tsk_win_thrd_exit(self); /* stopped while it ran task code */
    }
    if (tls_timer)
        return TSK_CALLER_TIMER;
    TSK_win_thrd_type *cur = LOAD(tsk_win_cur_slot);
    if (tls_self && cur && cur->thrd == tls_self)
        return TSK_CALLER_TASK;
    return TSK_CALLER_HOST;
}

uint32_t TSK_win_dsbl_int(void)
{
    TSK_win_host_thrd *self = tls_self;
    if (self && LOAD(self->stop)) {
        pthread_mutex_lock(&tsk_win_mtx);
        tsk_win_thrd_exit(self);
    }
    if (!LOAD(tsk_win_running) || !LOAD(tsk_win_cur_slot))
        return 1;

    int entered = 0;
    if (!tsk_win_owned()) {
        pthread_mutex_lock(&tsk_win_mtx);
        if (self && self->stop)
            tsk_win_thrd_exit(self);
        if (!tsk_win_running || !tsk_win_cur_slot) {
            pthread_mutex_unlock(&tsk_win_mtx);
            return 1;
        }
        STORE(tsk_win_owner, tsk_win_my_tid());
        entered = 1;
    }

    if (tls_timer)
        return 0;
    TSK_win_thrd_type *cur = tsk_win_cur_slot;
    if (self && cur->thrd == self) {
        uint32_t prev = cur->int_enabled;
        cur->int_enabled = 0;
        if (entered && tsk_win_pending) {
            tsk_win_pending = 0;
            TSK_preempt_check(); /* the switch the tick marked */
        }
        return prev;
    }
    if (self)
        UTL_ASSERT_FALSE(); /* a task thread that is not the current task's */
    uint32_t prev = tls_int_enabled;
    tls_int_enabled = 0;
    return prev;
}

void TSK_win_enbl_int(void)
{
    if (!LOAD(tsk_win_running) || !LOAD(tsk_win_cur_slot))
        return;
    if (!tsk_win_owned()) {
        if (LOAD(tsk_win_owner) != 0)
            UTL_ASSERT_FALSE();
        return;
    }
    TSK_win_host_thrd *self = tls_self;
    if (self && tsk_win_cur_slot->thrd == self) {
        if (tsk_win_pending) {
            tsk_win_pending = 0;
            TSK_preempt_check();
        }
        tsk_win_cur_slot->int_enabled = 1;
    } else if (!tls_timer) {
        tls_int_enabled = 1;
    }
    tsk_win_unlock();
}

int TSK_win_switch_allowed(void)
{
    TSK_win_thrd_type *cur = tsk_win_cur_slot;
    if (!cur)
        return 0;
    if (tls_self && cur->thrd == tls_self)
        return 1;
    if (!cur->thrd || cur->thrd->at_rest)
        return 1;
    tsk_win_pending = 1;
    return 0;
}

void TSK_win_create_thrd(uint32_t id)
{
    TSK_win_thrd_type *slot = &TSK_win_slots[id];
    if (slot->thrd)
        tsk_win_stop_thrd(slot);
    slot->task_id = id;
    slot->tcb = &TSK_tcb[id];
    slot->flags = 0;
    slot->suspend_reason = 0;

    TSK_win_host_thrd *rec = calloc(1, sizeof *rec);
    if (!rec) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, "no memory for a task thread");
        return;
    }
    rec->parked = 1;
    rec->at_rest = 1;
    rec->task_id = id;
    sem_init(&rec->started, 0, 0);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&rec->thread, &attr, tsk_win_thrd_main, rec);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        sem_destroy(&rec->started);
        free(rec);
        UTL_REPORT_ERR(UTL_SEV_FATAL, "cannot create a task thread");
        return;
    }
    slot->thrd = rec;
    slot->thread_id = 0;
    slot->int_enabled = 1;
    if (tsk_win_unsettled_cnt == TSK_MAX_TASKS)
        TSK_win_settle_thrds(); /* more than there are slots: make room */
    tsk_win_unsettled[tsk_win_unsettled_cnt] = rec;
    tsk_win_unsettled_ids[tsk_win_unsettled_cnt++] = id;
}

/* The threads start side by side: each one's start is waited for only
 * here, once for all the threads made since the last time. The mutex is
 * held meanwhile so that none of them can be told to end and go; a new
 * thread announces its start before it takes the mutex. */
void TSK_win_settle_thrds(void)
{
    tsk_win_settle_timer();
    if (tsk_win_unsettled_cnt == 0)
        return;
    int took = !tsk_win_owned();
    if (took)
        pthread_mutex_lock(&tsk_win_mtx);
    for (uint32_t i = 0; i < tsk_win_unsettled_cnt; i++) {
        TSK_win_host_thrd *rec = tsk_win_unsettled[i];
        TSK_win_thrd_type *slot = &TSK_win_slots[tsk_win_unsettled_ids[i]];
        if (slot->thrd != rec || rec->settled)
            continue; /* told to end before it was waited for */
        tsk_win_sem_wait(&rec->started);
        rec->settled = 1;
        slot->thread_id = rec->tid;
        char buf[TSK_NAME_BUF + 32];
        snprintf(buf, sizeof buf, "%s: 0x%x\n", TSK_tsk_name(slot->tcb), rec->tid);
        UTL_dbg_output(buf);
    }
    tsk_win_unsettled_cnt = 0;
    if (took)
        pthread_mutex_unlock(&tsk_win_mtx);
}

void TSK_win_end_thrd(uint32_t id)
{
    TSK_win_thrd_type *slot = &TSK_win_slots[id];
    if (slot == tsk_win_cur_slot)
        slot->flags |= TSK_WIN_END_AT_SWITCH; /* it leaves by its own switch */
    else
        tsk_win_stop_thrd(slot);
}

static void tsk_win_park_prev(TSK_win_thrd_type *ps, int from_task)
{
    if (!from_task) {
        if (ps->suspend_reason != 0)
            UTL_ASSERT_FALSE();
        ps->suspend_reason = 2;
        if (ps->thrd) {
            if (!ps->thrd->at_rest)
                UTL_ASSERT_FALSE(); /* only a thread at rest may be switched from outside */
            ps->thrd->parked = 1;
        }
        return;
    }
    if (ps->thrd != tls_self)
        UTL_ASSERT_FALSE();
    tls_self->parked = 1;
    if (ps->suspend_reason != 0)
        UTL_ASSERT_FALSE();
    ps->suspend_reason |= 1;
}

/* Makes the slot current and gives its thread the baton. The wake-up is
 * made at once, or, when the caller is about to wait for its own baton,
 * left to it (the word to wake is returned). */
static uint32_t *tsk_win_resume_next(TSK_win_thrd_type *ns, int later)
{
    STORE(tsk_win_cur_slot, ns);
    tsk_win_pending = 0;
    ns->suspend_reason = 0;
    TSK_win_host_thrd *rec = ns->thrd;
    if (!rec) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    rec->parked = 0;
    tsk_win_baton_give(rec);
    if (rec->idle)
        pthread_cond_broadcast(&tsk_win_idle_cv);
    if (later)
        return &rec->baton;
    tsk_win_futex_wake(&rec->baton);
    return NULL;
}

/* The switch away hands the lock over: it is released while this thread
 * waits for its baton (the next task's thread is woken only then) and
 * taken again before the task goes on. */
static void tsk_win_suspend_self(uint32_t *handoff)
{
    TSK_win_host_thrd *rec = tls_self;
    STORE(tsk_win_owner, 0);
    tsk_win_await(rec, handoff);
    STORE(tsk_win_owner, tsk_win_my_tid());
    TSK_win_slots[rec->task_id].int_enabled = 0;
}

uint32_t TSK_win_switch(uint32_t code, TSK_tcb_type *prev, TSK_tcb_type *next)
{
    uint32_t nid = next->id;
    if (tsk_win_resume[nid] == 0)
        tsk_win_resume[nid] = code;
    else if (code != 0)
        UTL_ASSERT_FALSE();
    if (prev && next == tsk_win_last)
        UTL_ASSERT_FALSE();
    tsk_win_last = next;
    if (tsk_win_switching)
        UTL_ASSERT_FALSE();
    tsk_win_switching = 1;

    int from_task = tls_self != NULL && !tls_timer;
    TSK_win_thrd_type *ps = prev ? &TSK_win_slots[prev->id] : NULL;
    int ending = ps && from_task && (ps->flags & TSK_WIN_END_AT_SWITCH);
    if (ps && !ending)
        tsk_win_park_prev(ps, from_task);
    tsk_win_switch_count++;
    int hand_over = from_task && prev && !ending;
    uint32_t *handoff = tsk_win_resume_next(&TSK_win_slots[nid], hand_over);

    if (ending) {
        tsk_win_resume[prev->id] = 0;
        tsk_win_switching = 0;
        TSK_win_host_thrd *rec = ps->thrd;
        ps->thrd = NULL;
        ps->flags = 0;
        tsk_win_thrd_exit(rec);
    }
    tsk_win_switching = 0;
    if (hand_over) {
        tsk_win_suspend_self(handoff);
        uint32_t r = tsk_win_resume[prev->id];
        tsk_win_resume[prev->id] = 0;
        return r;
    }
    return code;
}

static void tsk_win_timespec_add_ms(struct timespec *ts, long ms)
{
    ts->tv_nsec += ms * 1000000L;
    while (ts->tv_nsec >= 1000000000L) {
        ts->tv_nsec -= 1000000000L;
        ts->tv_sec++;
    }
}

static int tsk_win_timespec_behind(const struct timespec *deadline, const struct timespec *now)
{
    struct timespec late = *deadline;
    tsk_win_timespec_add_ms(&late, 1);
    return now->tv_sec > late.tv_sec || (now->tv_sec == late.tv_sec && now->tv_nsec > late.tv_nsec);
}

/* Sleeps until the monotonic deadline; 1 when the timer is told to stop
 * meanwhile. */
static int tsk_win_timer_sleep(const struct timespec *deadline)
{
    while (!LOAD(tsk_win_timer_stop)) {
        long rc = syscall(SYS_futex, &tsk_win_timer_stop, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline, NULL,
                          FUTEX_BITSET_MATCH_ANY);
        if (rc != 0 && errno == ETIMEDOUT)
            return LOAD(tsk_win_timer_stop) != 0;
    }
    return 1;
}

static void tsk_win_timer_stop_now(void)
{
    STORE(tsk_win_timer_stop, 1);
    syscall(SYS_futex, &tsk_win_timer_stop, FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
}

static void *tsk_win_timer_main(void *arg)
{
    (void)arg;
    tls_timer = 1;
    STORE(tsk_win_timer_tid, tsk_win_my_tid());
    sem_post(&tsk_win_timer_up);

    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!LOAD(tsk_win_timer_stop)) {
        tsk_win_timespec_add_ms(&next, 1);
        if (tsk_win_timer_sleep(&next))
            break;
        /* Ticks missed while the lock was held fold into one, as a periodic
         * event that is already set does; time is not made up in a burst. */
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (tsk_win_timespec_behind(&next, &now))
            next = now;
        if (!LOAD(tsk_win_running) || !LOAD(tsk_win_cur_slot))
            continue;
        tsk_win_lock();
        if (tsk_win_running && tsk_win_cur_slot)
            TSK_timr_tick();
        tsk_win_unlock();
    }
    return NULL;
}

static void tsk_win_start_timer(void)
{
    sem_init(&tsk_win_timer_up, 0, 0);
    if (pthread_create(&tsk_win_timer, NULL, tsk_win_timer_main, NULL) != 0) {
        sem_destroy(&tsk_win_timer_up);
        UTL_REPORT_ERR(UTL_SEV_FATAL, "cannot create the timer thread");
        return;
    }
    tsk_win_timer_started = 1;
    tsk_win_timer_unsettled = 1; /* waited for with the task threads */
}

static void tsk_win_settle_timer(void)
{
    if (!tsk_win_timer_unsettled)
        return;
    tsk_win_sem_wait(&tsk_win_timer_up);
    sem_destroy(&tsk_win_timer_up);
    tsk_win_timer_unsettled = 0;
    char buf[32];
    snprintf(buf, sizeof buf, "timer_irq: 0x%x\n", tsk_win_timer_tid);
    UTL_dbg_output(buf);
}

void TSK_win_init(void)
{
    if (LOAD(tsk_win_running))
        TSK_win_shutdown();
    STORE(tsk_win_owner, 0);
    STORE(tsk_win_cur_slot, NULL);
    tsk_win_pending = 0;
    tsk_win_switching = 0;
    tsk_win_switch_count = 0;
    tsk_win_last = NULL;
    UTL_prefault(TSK_win_slots, sizeof TSK_win_slots);
    memset(TSK_win_slots, 0, sizeof TSK_win_slots);
    memset(tsk_win_resume, 0, sizeof tsk_win_resume);
    tsk_win_unsettled_cnt = 0;
    if (TSK_MAX_TASKS > TSK_WIN_MAX_RESUME)
        UTL_ASSERT_FALSE();

    STORE(tsk_win_timer_stop, 0);
    if (!tsk_win_by_hand)
        tsk_win_start_timer();
    STORE(tsk_win_running, 1);
}

void TSK_win_shutdown(void)
{
    if (!LOAD(tsk_win_running))
        return;
    if (tsk_win_owned())
        tsk_win_unlock(); /* the timer may be waiting for the lock */
    tsk_win_timer_stop_now();
    if (tsk_win_timer_started) {
        pthread_join(tsk_win_timer, NULL);
        tsk_win_timer_started = 0;
        tsk_win_settle_timer(); /* it started before it ended */
    }

    tsk_win_lock();
    STORE(tsk_win_running, 0);
    for (uint32_t i = 0; i < TSK_MAX_TASKS; i++) {
        TSK_win_host_thrd *rec = TSK_win_slots[i].thrd;
        if (!rec || rec == tls_self)
            continue;
        TSK_win_slots[i].thrd = NULL;
        STORE(rec->stop, 1);
        /* A thread waiting for its baton or halted ends now; one in an
         * idle host wait or still running task code ends when it comes
         * back. */
        if ((rec->at_rest && !rec->idle) || rec->halted) {
            rec->counted = 1;
            tsk_win_ending++;
        }
        tsk_win_baton_pass(rec);
    }
    while (tsk_win_ending > 0)
        pthread_cond_wait(&tsk_win_exit_cv, &tsk_win_mtx);
    STORE(tsk_win_cur_slot, NULL);
    tsk_win_pending = 0;
    STORE(tsk_win_halted, 0);
    pthread_cond_broadcast(&tsk_win_idle_cv);
    pthread_cond_broadcast(&tsk_win_tick_cv);
    tsk_win_unlock();
}

void TSK_win_end_process(int status)
{
    tsk_win_timer_stop_now();
    if (LOAD(tsk_win_running) && !tsk_win_owned())
        tsk_win_lock();
    STORE(tsk_win_running, 0);
    exit(status);
}

void TSK_win_halt(void)
{
    TSK_win_host_thrd *self = tls_self;
    if (!self || tls_timer)
        return;
    if (!tsk_win_owned())
        pthread_mutex_lock(&tsk_win_mtx);
    STORE(tsk_win_owner, 0); /* the wait below gives the lock up */
    self->halted = 1;
    STORE(tsk_win_halted, tsk_win_halted + 1);
    uint32_t *none = NULL;
    while (!self->stop)
        tsk_win_baton_wait(self, &none);
    tsk_win_thrd_exit(self);
}

uint32_t TSK_win_timer_thread(void)
{
    return tsk_win_timer_started ? LOAD(tsk_win_timer_tid) : 0;
}

uint32_t TSK_win_halted_count(void)
{
    return LOAD(tsk_win_halted);
}

void TSK_win_boot_lock(void)
{
    tsk_win_lock();
    tls_int_enabled = 0;
}

void TSK_win_boot_unlock(void)
{
    tls_int_enabled = 1;
    tsk_win_unlock();
}

void TSK_win_idle_enter(void)
{
    TSK_win_host_thrd *self = tls_self;
    if (!self || !LOAD(tsk_win_running))
        return;
    uint32_t saved = TSK_win_dsbl_int();
    if (!tsk_win_owned())
        return;
    if (saved != 1)
        UTL_ASSERT_FALSE(); /* idle inside a critical section would stall the kernel */
    self->idle = 1;
    self->at_rest = 1;
    pthread_cond_broadcast(&tsk_win_idle_cv);
    if (saved == 1) {
        TSK_win_slots[self->task_id].int_enabled = 1;
        tsk_win_unlock();
    }
}

void TSK_win_idle_leave(void)
{
    TSK_win_host_thrd *self = tls_self;
    if (!self)
        return;
    pthread_mutex_lock(&tsk_win_mtx);
    int was_idle = self->idle;
    self->idle = 0;
    tsk_win_await(self, NULL);
    if (!was_idle || !tsk_win_running || !tsk_win_cur_slot || tsk_win_cur_slot->thrd != self) {
        pthread_mutex_unlock(&tsk_win_mtx);
        return;
    }
    STORE(tsk_win_owner, tsk_win_my_tid());
    tsk_win_cur_slot->int_enabled = 0;
    TSK_win_enbl_int();
}

void TSK_win_wait_ticks(uint32_t start, uint32_t n)
{
    TSK_win_idle_enter();
    pthread_mutex_lock(&tsk_win_mtx);
    while (tsk_win_running && TSK_tick - start < n && !(tls_self && tls_self->stop))
        pthread_cond_wait(&tsk_win_tick_cv, &tsk_win_mtx);
    pthread_mutex_unlock(&tsk_win_mtx);
    TSK_win_idle_leave();
}

void TSK_win_tick_notify(void)
{
    pthread_cond_broadcast(&tsk_win_tick_cv);
}

void TSK_win_tick_by_hand(int on)
{
    tsk_win_by_hand = on;
}

void TSK_win_drive_tick(void)
{
    if (!LOAD(tsk_win_running) || !LOAD(tsk_win_cur_slot))
        return;
    tls_timer = 1;
    tsk_win_lock();
    if (tsk_win_running && tsk_win_cur_slot)
        TSK_timr_tick();
    tsk_win_unlock();
    tls_timer = 0;
}

static int tsk_win_is_idle(void)
{
    TSK_win_thrd_type *cur = tsk_win_cur_slot;
    return cur && cur->task_id == 0 && cur->thrd && cur->thrd->idle && TSK_cur &&
           TSK_cur->link == NULL && !tsk_win_pending;
}

int TSK_win_wait_idle(uint32_t timeout_ms)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    tsk_win_timespec_add_ms(&until, (long)timeout_ms);
    int rc = 0;
    pthread_mutex_lock(&tsk_win_mtx);
    while (tsk_win_running && !tsk_win_is_idle() && rc == 0)
        rc = pthread_cond_timedwait(&tsk_win_idle_cv, &tsk_win_mtx, &until);
    int idle = tsk_win_is_idle();
    pthread_mutex_unlock(&tsk_win_mtx);
    return idle;
}
