/* The fixed table of named semaphores: owner checks, hand-over to waiters,
 * priority inheritance and hold limits. */
#include "CPU_int.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Gives each semaphore one holder, kept in the task field of its wait queue's head, and links what
   a task holds into a list at its control block. A release with waiters passes the semaphore
   straight to the first of them, so it is not free in between and the woken task already owns it.
   The owned list serves priority donation, the clean-up in TSK_sem_release_all and the search for
   long holds. Calls by id check the range, and for a reservation also the permission table, before
   they reach the functions that take a pointer. */
TSK_smphr_type TSK_smphrs[TSK_MAX_SMPHRS];

/* Rows stand in id order, so a row's index equals the id in its first column; row 63, for example,
   is TSK_PROC_MNGR_SMPHR. A new row must keep that match. */
const TSK_smphr_desc_type TSK_smphr_table[TSK_MAX_SMPHRS] = {
    {0, 1000, "TSK_IOP_429_RX_SMPHR"},
    {1, 1000, "TSK_IOP_429_TX_SMPHR"},
    {2, 5000, "TSK_TRK_SMPHR"},
    {3, 5000, "TSK_FIL_LIB_SMPHR"},
    {4, 500, "TSK_IOP_B_HSDB_SMPHR"},
    {5, 500, "TSK_IOP_C_HSDB_SMPHR"},
    {6, 500, "TSK_IOP_D_HSDB_SMPHR"},
    {7, 5000, "TSK_IOP_D_DBG_HSDB_SMPHR"},
    {8, 5000, "TSK_IOP_DIAG_SMPHR"},
    {9, 5000, "TSK_IOP_EXT_SMPHR"},
    {10, 500, "TSK_IOP_STRM_SMPHR"},
    {11, 500, "TSK_IOP_XPDR_SMPHR"},
    {12, 500, "TSK_IOP_QRX52_SMPHR"},
    {13, 5000, "TSK_M3D_SMPHR"},
    {14, 500, "TSK_MDB_QUICK_SMPHR"},
    {15, 5000, "TSK_MPM_NO_RESTART_SMPHR"},
    {16, 5000, "TSK_MPM_SCAN_SMPHR_1"},
    {17, 5000, "TSK_MPM_SCAN_SMPHR_2"},
    {18, 5000, "TSK_MPM_SCRN_SMPHR_1"},
    {19, 5000, "TSK_MPM_SCRN_SMPHR_2"},
    {20, 5000, "TSK_MPM_SMPHR_1"},
    {21, 5000, "TSK_MPM_SMPHR_2"},
    {22, 5000, "TSK_NAV_SMPHR"},
    {23, 1000, "TSK_PRX_SMPHR"},
    {24, 1000, "TSK_PVT_SMPHR"},
    {25, 1000, "TSK_RCV_SMPHR"},
    {26, 5000, "TSK_RTL_FS_REMOTE_SMPHR"},
    {27, 5000, "TSK_SIM_RQST_SMPHR"},
    {28, 1000, "TSK_UDB_RTE_SMPHR"},
    {29, 1000, "TSK_UDB_SCHD_SMPHR"},
    {30, 1000, "TSK_UDB_WPT_SMPHR"},
    {31, 1000, "TSK_evnt_smphr"},
    {32, 1000, "TSK_iop_ext_smphr"},
    {33, 1000, "TSK_iop_int_smphr"},
    {34, 1000, "TSK_port_smphr"},
    {35, 1000, "TSK_dbm_smphr"},
    {36, 1000, "TSK_trk_smphr"},
    {37, 1000, "TSK_FIL_DCACHE_SMPHR"},
    {38, 300000, "TSK_FIL_DCACHE_PRUNE_SMPHR"},
    {39, 6000, "TSK_FIL_FAT_SMPHR"},
    {40, 5000, "TSK_FIL_FILE_LIST_SMPHR"},
    {41, 5000, "TSK_FIL_FILES_SMPHR"},
    {42, 5000, "TSK_FIL_INODE_SMPHR"},
    {43, 5000, "TSK_FIL_SB_RENAME_SMPHR"},
    {44, 5000, "TSK_FIL_SUPER_BLOCK_SMPHR"},
    {45, 5000, "TSK_FIL_SYMLINK_LAST_NAME"},
    {46, 5000, "TSK_HWM_BUFFERS_SMPHR"},
    {47, 5000, "TSK_HWM_BUFFERS_WAIT_SMPHR"},
    {48, 8000, "TSK_HWM_CARD0_CS_SMPHR"},
    {49, 8000, "TSK_HWM_CARD1_CS_SMPHR"},
    {50, 3000, "TSK_HWM_ETHR_RX_SMPHR"},
    {51, 3000, "TSK_HWM_ETHR_TX_SMPHR"},
    {52, 5000, "TSK_HWM_IIC_SMPHR"},
    {53, 5000, "TSK_NOR_SMPHR"},
    {54, 5000, "TSK_NAND_SMPHR"},
    {55, 5000, "TSK_EXT_NAND_SMPHR"},
    {56, 5000, "TSK_HWM_NAND_CS_SMPHR"},
    {57, 2000, "TSK_MEM_ALLOC_SMPHR"},
    {58, 2000, "TSK_MEM_MAP_SMPHR"},
    {59, 3000, "TSK_MEM_PAGE_CACHE_SMPHR"},
    {60, 2000, "TSK_MEM_PAGE_TABLE_SMPHR"},
    {61, 2000, "TSK_MEM_SHR_MAP_SMPHR"},
    {62, 1000, "TSK_MEM_VMA_SMPHR"},
    {63, 2000, "TSK_PROC_MNGR_SMPHR"},
    {64, 1000, "TSK_REG_LRG_TAG_SMPHR"},
    {65, 1000, "TSK_REG_XFIL_SMPHR"},
    {66, 1000, "TSK_SYS_ALRT_SMPHR"},
};

/* Which semaphore ids a task may reserve through the privileged call. */
static const TSK_msg_perm_entry_type tsk_smphr_perm_entries[3] = {
    {0, 1, 0, 0x3, NULL},
    {2, 2, 0, 0x7, NULL},
    {3, 36, 0, 0xF, NULL},
};
/* Ids outside the three ranges fall to the default mask 0, so 37 and above are refused. A task
   with crit 0x8 is refused id 2, whose mask is 0x7, but gets id 5, whose mask is 0xF. */
static const TSK_msg_perm_type tsk_smphr_perm = {3, 0, tsk_smphr_perm_entries};

static TSK_tcb_type *tsk_sem_holder(const TSK_smphr_type *s)
{
    return s->queue.head.task;
}

/* hold_start records the holder's CPU time and not the tick, so time it spends blocked or
   preempted does not count towards the hold limit. */
static void tsk_sem_push(TSK_tcb_type *t, TSK_smphr_type *s)
{
    s->prev = NULL;
    s->next = t->owned;
    if (t->owned)
        t->owned->prev = s;
    t->owned = s;
    s->queue.head.task = t;
    s->hold_start = t->run_time;
}

/* Must run while the holder is still set: if s is first in the list, the holder's owned pointer
   has to move on to the next entry. */
static void tsk_sem_unlink(TSK_smphr_type *s)
{
    TSK_tcb_type *t = tsk_sem_holder(s);
    if (s->prev)
        s->prev->next = s->next;
    else if (t && t->owned == s)
        t->owned = s->next;
    if (s->next)
        s->next->prev = s->prev;
    s->next = s->prev = NULL;
}

static void tsk_sem_hand_over(TSK_smphr_type *s)
{
    TSK_tcb_type *w = TSK_wq_first(&s->queue);
    if (!w) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return;
    }
    TSK_tcb_type *old = tsk_sem_holder(s);
    UTL_ASSERT(w != old);
    UTL_ASSERT(w->run_state & TSK_RS_WAIT_SMPHR);
    /* With s off the old holder's list, TSK_find_donor no longer counts the waiters of s when that
       task's priority is recomputed. */
    tsk_sem_unlink(s);
    /* Waking recomputes the old holder's priority while it still owns the
     * queue; only then does the waiter become the holder. */
    TSK_wait_wake(&s->queue, w, TSK_RS_READY);
    tsk_sem_push(w, s);
    /* The best waiter was taken, so nobody left in the queue may outrank the new holder, and w
       needs no donated priority from it. */
    TSK_tcb_type *next = TSK_wq_first(&s->queue);
    UTL_ASSERT(!next || next->cur_prio >= w->cur_prio);
}

static void tsk_sem_give_away(TSK_smphr_type *s)
{
    if (!TSK_wq_empty(&s->queue)) {
        tsk_sem_hand_over(s);
        return;
    }
    /* Without waiters there is no donated priority to take back, so unlinking and clearing the
       holder is enough. */
    tsk_sem_unlink(s);
    s->queue.head.task = NULL;
}

static int tsk_sem_caller_ok(void)
{
    if (TSK_win_caller() == TSK_CALLER_TASK)
        return 1;
    UTL_ASSERT_FALSE(); /* semaphores are held by tasks, not host threads */
    return 0;
}

/* A timeout of 0 tries once and returns TSK_STS_NOT_AVBL without queueing or logging; other values
   wait in TSK_wait. */
uint32_t TSK_sem_reserve(TSK_smphr_type *s, int32_t timeout)
{
    if (!tsk_sem_caller_ok())
        return TSK_STS_BAD_ID;
    TSK_tcb_type *cur = TSK_cur;
    if (!(cur->desc->rights & TSK_RIGHT_RESERVE_SMPHR))
        return TSK_STS_NO_RIGHT;
    /* Semaphores do not nest: a holder reserving again would wait for itself, so it is turned away
       before it can queue. */
    if (tsk_sem_holder(s) == cur) {
        UTL_REPORT_ERR(UTL_SEV_ASSERT, s->name);
        return TSK_STS_BAD_ID;
    }

    uint32_t sv = CPU_dsbl_int();
    /* Restarts the run limit measurement in TSK_timr_tick, even if the semaphore turns out to be
       free. */
    cur->block_run_time = cur->run_time;
    uint32_t status;
    /* Read again under the lock, because another task may have taken or released s since the check
       above. */
    TSK_tcb_type *holder = tsk_sem_holder(s);
    if (!holder) {
        tsk_sem_push(cur, s);
        status = TSK_STS_OK;
    } else if (timeout == 0) {
        status = TSK_STS_NOT_AVBL;
    } else {
        TSK_mon[cur->id].smphr_waits++;
        TSK_mon[holder->id].smphr_contention++;
        /* On TSK_STS_OK, tsk_sem_hand_over has already made cur the holder, so nothing is left to
           acquire after the wait. */
        status = TSK_wait(&s->queue, cur, TSK_RS_WAIT_SMPHR, timeout);
    }
    if (status == TSK_STS_OK)
        UTL_ASSERT(tsk_sem_holder(s) == cur);
    else if (timeout != 0)
        UTL_DBG(UTL_DBG_ERR, "%s reserve smphr %s error %u\n", TSK_tsk_name(cur), s->name, status);
    CPU_rstr_int(sv);
    return status;
}

uint32_t TSK_sem_release(TSK_smphr_type *s)
{
    if (!tsk_sem_caller_ok())
        return TSK_STS_BAD_ID;
    TSK_tcb_type *cur = TSK_cur;
    if (!(cur->desc->rights & TSK_RIGHT_RELEASE_SMPHR))
        return TSK_STS_NO_RIGHT;

    uint32_t sv = CPU_dsbl_int();
    uint32_t status = TSK_STS_OK;
    TSK_tcb_type *holder = tsk_sem_holder(s);
    if (holder != cur) {
        if (holder)
            UTL_DBG(UTL_DBG_ERR, "Semaphore %s owner %s does not match current tsk %s", s->name,
                    TSK_tsk_name(holder), TSK_tsk_name(cur));
        UTL_ASSERT_FALSE();
        status = TSK_STS_NOT_OWNER;
    } else {
        cur->block_run_time = cur->run_time;
        if (!TSK_wq_empty(&s->queue)) {
            tsk_sem_hand_over(s);
            /* The new holder is ready but still listed behind the caller; this switches to it if
               it outranks the caller, which may just have lost a donated priority. */
            TSK_preempt_check();
        } else {
            tsk_sem_give_away(s);
        }
    }
    CPU_rstr_int(sv);
    return status;
}

/* Use only on a semaphore that nobody holds or waits for, since links and queue are reset without
   telling any task. A limit of -1 means no limit; 0 trips the assertion, as TSK_sem_check_hold
   would find it exceeded at once. */
void TSK_sem_init(TSK_smphr_type *s, int32_t limit)
{
    if (limit == 0)
        UTL_ASSERT_FALSE();
    s->next = s->prev = NULL;
    s->name = NULL;
    s->hold_limit = limit;
    s->hold_start = 0;
    TSK_wq_init(&s->queue, TSK_WQ_SMPHR, NULL);
}

void TSK_sem_init_named(TSK_smphr_type *s, int32_t limit, const char *name)
{
    uint32_t sv = CPU_dsbl_int();
    TSK_sem_init(s, limit);
    /* Follows the initialisation, which clears the name. Only the pointer is stored, so the text
       must outlive the semaphore. */
    s->name = name;
    CPU_rstr_int(sv);
}

void TSK_sem_init_id(uint32_t id, int32_t limit)
{
    if (id >= TSK_MAX_SMPHRS) {
        UTL_ASSERT_FALSE();
        return;
    }
    /* The right belongs to a task, so it is checked only when a task is calling. */
    if (TSK_win_caller() == TSK_CALLER_TASK && !(TSK_cur->desc->rights & TSK_RIGHT_INIT_SMPHR)) {
        UTL_ASSERT_FALSE();
        return;
    }
    TSK_sem_init(&TSK_smphrs[id], limit);
}

/* Each pass gives away the head of the list, which unlinks it and brings up the next. Waiters
   become holders and ready, but no switch happens here. */
void TSK_sem_release_all(TSK_tcb_type *t)
{
    uint32_t steps = 0;
    while (t->owned && steps++ <= TSK_MAX_SMPHRS)
        tsk_sem_give_away(t->owned);
    UTL_ASSERT(t->owned == NULL);
}

/* A holder past its hold limit keeps the semaphore: handing it to a waiter
 * while the holder is still inside would put two tasks in one critical
 * section. The holder is reported and gets signal 5, on which it is
 * restarted with its process; the semaphore passes on when it goes. */
void TSK_sem_check_hold(TSK_tcb_type *t)
{
    if (t->signal)
        return; /* already told to go */
    uint32_t steps = 0;
    for (TSK_smphr_type *s = t->owned; s; s = s->next) {
        if (++steps > TSK_MAX_SMPHRS) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            return;
        }
        /* With a limit of 500 and hold_start 1200, a run_time of 1699 passes and 1700 is reported.
           The unsigned difference stays right when run_time wraps. */
        if (s->hold_limit == -1 || t->run_time - s->hold_start < (uint32_t)s->hold_limit)
            continue;
        UTL_DBG(UTL_DBG_ERR, "smphr %s timeout tsk %s", s->name, TSK_tsk_name(t));
        UTL_DBG(UTL_DBG_ERR, "tsk %s timedout on smphr %s\n", TSK_tsk_name(t), s->name);
        /* Posted without a switch, because accounting calls this in the middle of a tick or
           dispatch. The name is kept for the report in TSK_tsk_handle_signal. */
        if (TSK_tsk_signal_post(t, 5) == TSK_STS_OK)
            t->signal_text = s->name;
        return;
    }
}

/* The first range containing id decides alone: its mask is tried against the task's crit, then its
   list of single task ids. The default mask counts only for ids in no range. */
int TSK_perm_check(uint32_t id, const TSK_msg_perm_type *table)
{
    const TSK_tcb_type *cur = TSK_cur;
    uint32_t crit = cur->desc->crit;
    for (uint16_t i = 0; i < table->entry_cnt; i++) {
        const TSK_msg_perm_entry_type *e = &table->entries[i];
        if (id < e->first_id || id > e->last_id)
            continue;
        if (e->mask & crit)
            return 1;
        for (uint16_t k = 0; k < e->task_cnt; k++) {
            if (e->task_ids[k] == cur->id)
                return 1;
        }
        return 0;
    }
    return (table->dflt_mask & crit) != 0;
}

int TSK_sem_id_allowed(uint32_t id)
{
    return TSK_perm_check(id, &tsk_smphr_perm);
}

uint32_t TSK_pvg_reserve_smphr(uint32_t id, int32_t timeout)
{
    if (id >= TSK_MAX_SMPHRS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    /* Comes before the permission check, which reads the crit of TSK_cur and would judge a host
       thread by whichever task is running. */
    if (!tsk_sem_caller_ok())
        return TSK_STS_BAD_ID;
    if (!TSK_sem_id_allowed(id)) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    return TSK_sem_reserve(&TSK_smphrs[id], timeout);
}

uint32_t TSK_pvg_reserve_avbl_smphr(uint32_t id)
{
    return TSK_pvg_reserve_smphr(id, 0);
}

uint32_t TSK_pvg_release_smphr(uint32_t id)
{
    if (id >= TSK_MAX_SMPHRS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    /* No permission lookup is needed, since TSK_sem_release turns away everyone but the holder. */
    return TSK_sem_release(&TSK_smphrs[id]);
}

uint32_t TSK_pvg_get_smphr_stats(uint32_t id, TSK_smphr_stats_type *dst)
{
    if (id >= TSK_MAX_SMPHRS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    /* These values describe a free semaphore: no users and holder -1. If it is held, users counts
       the holder too, so two waiters give 3. */
    TSK_smphr_stats_type st = {0, 0, -1, 0};
    uint32_t sv = CPU_dsbl_int();
    const TSK_smphr_type *s = &TSK_smphrs[id];
    const TSK_tcb_type *holder = tsk_sem_holder(s);
    if (holder) {
        st.users = TSK_wq_count(&s->queue) + 1;
        st.hold_time = holder->run_time - s->hold_start;
        st.holder = (int32_t)holder->id;
        if (TSK_win_caller() == TSK_CALLER_TASK && holder == TSK_cur)
            st.flags |= TSK_SMPHR_STATS_MINE;
    }
    CPU_rstr_int(sv);
    /* Copies from the local snapshot after the lock is released, so the range check and copy do
       not run with interrupts off. */
    if (TSK_copy_out(dst, &st, sizeof st) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    return TSK_STS_OK;
}
