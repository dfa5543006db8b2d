/* Task-layer start-up, process start and stack placement. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CPU_int.h"
#include "MEM_rgn.h"
#include "SYS_err.h"
#include "SYS_krnl.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

uint8_t TSK_sch_running;
TSK_tsk_desc_type TSK_desc_slots[TSK_MAX_TASKS];
char TSK_names[TSK_MAX_TASKS][TSK_NAME_BUF];

/* In these tables the first index is the receiving task and the second the sender or quota entry;
   a descriptor points at its own row. */
static uint8_t tsk_sender_quotas[TSK_MAX_TASKS][TSK_MAX_TASKS];
static uint8_t tsk_sender_counts[TSK_MAX_TASKS][TSK_MAX_TASKS];
static TSK_quota_type tsk_quota_entries[TSK_MAX_TASKS][TSK_MAX_TASKS];
static TSK_msg_perm_type tsk_perm_hdrs[TSK_MAX_TASKS];

/* Queue storage and permission entries are carved from one pool. Its words
 * are pointer-sized so the records placed in it stay aligned. */
#define TSK_MSG_POOL_WORDS 153600u
static uintptr_t *tsk_msg_pool;
static uintptr_t *tsk_msg_pool_ptr;

#define TSK_STACK_AREA_BASE 0x60000000u
#define TSK_STACK_AREA_END 0x61400000u
#define TSK_STACK_AUTO_STEP 0x20000u
#define TSK_STACK_KIND 11u
#define TSK_STACK_ACCESS 0x111u
#define TSK_STACK2_KIND 3u
#define TSK_STACK2_ACCESS 0x700u

/* Hands out pool memory in whole words by moving one pointer: with 8-byte words, 10 bytes take (10
   + 7) / 8 = 2 words. Single pieces cannot be given back; only TSK_tsk_init rewinds the pool. */
static void *tsk_pool_take(size_t bytes)
{
    size_t words = (bytes + sizeof(uintptr_t) - 1) / sizeof(uintptr_t);
    size_t left = (size_t)(tsk_msg_pool + TSK_MSG_POOL_WORDS - tsk_msg_pool_ptr);
    /* Refused before anything is written past the pool's end. */
    if (words > left) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return NULL;
    }
    void *p = tsk_msg_pool_ptr;
    tsk_msg_pool_ptr += words;
    return p;
}

void TSK_tsk_init(void)
{
    UTL_prefault(TSK_procs, sizeof TSK_procs);
    memset(TSK_procs, 0, sizeof TSK_procs);
    TSK_sch_running = 0;
    TSK_cur_proc = 0;
    TSK_loading_proc = TSK_CUR_PROC;
    /* The pool is allocated once, and later initialisations reuse it. */
    if (!tsk_msg_pool)
        tsk_msg_pool = calloc(TSK_MSG_POOL_WORDS, sizeof(uintptr_t));
    /* Rewinding goes with clearing TSK_procs above: restarts is 0 again, so TSK_proc_start
       prepares the tasks anew and carves their queues afresh. */
    tsk_msg_pool_ptr = tsk_msg_pool;

    TSK_win_init();

    TSK_cur = NULL;
    UTL_prefault(TSK_tcb, sizeof TSK_tcb);
    memset(TSK_tcb, 0, sizeof TSK_tcb);
    UTL_prefault(TSK_mon, sizeof TSK_mon);
    memset(TSK_mon, 0, sizeof TSK_mon);
    /* This must follow the clearing of TSK_procs, TSK_tcb and TSK_mon, which would otherwise wipe
       the background task's records and its place in the live count. */
    TSK_tsk_create(&TSK_bkgd_desc, 0); /* its start is waited for with the first process's tasks */
    TSK_timr_reset();

    for (uint32_t i = 0; i < TSK_MAX_SMPHRS; i++) {
        const TSK_smphr_desc_type *row = &TSK_smphr_table[i];
        /* A timeout of -1 is kept as it is, and others are doubled: 500 becomes 1000. */
        TSK_sem_init(&TSK_smphrs[i], row->timeout == -1 ? -1 : 2 * row->timeout);
        TSK_smphrs[i].name = row->name;
        /* The table is read by position, so its rows must stand in the order of their ids. */
        UTL_ASSERT(row->id == (int32_t)i);
    }
}

void TSK_krnl_create(void)
{
    TSK_proc_start(0, &SYS_krnl_proc_desc);
    TSK_sch_start();
}

/* Maps a task's stacks and replaces the simulated addresses in the descriptor with host addresses,
   so it must run just once per descriptor. A stack that could not be mapped gets base 0, which the
   later steps take as no stack. */
int32_t TSK_tsk_stack_map(TSK_tsk_desc_type *d, uint32_t id)
{
    /* Automatic stacks lie above the fixed area, one step per id: id 3 gets 0x61400000 + 4 *
       0x20000 = 0x61480000. */
    uint32_t vaddr = d->stack_base == TSK_STACK_AUTO ? TSK_STACK_AREA_END + (id + 1) * TSK_STACK_AUTO_STEP
                                                     : (uint32_t)d->stack_base;
    int32_t proc = TSK_tsk_proc(id);
    /* A task that belongs to no process is mapped in space 0. */
    uint32_t space = proc < 0 ? 0u : (uint32_t)proc;
    int32_t status = ERR_NO_ERR;

    uintptr_t host = MEM_rgn_map(space, vaddr, d->stack_size, TSK_STACK_KIND, TSK_STACK_ACCESS);
    if (SYS_IS_ERR_PTR(host)) {
        /* On failure the returned address itself carries the error code. */
        status = (int32_t)(intptr_t)host;
        d->stack_base = 0; /* unmapped: nothing may be written there */
    } else {
        d->stack_base = host;
    }
    /* Only tasks without the privileged flag need the second stack, and it is not tried when the
       first mapping failed. */
    if (status == ERR_NO_ERR && !(d->flags & TSK_DESC_PRIVILEGED)) {
        if (!d->stack2_base) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        } else if (d->stack2_base > TSK_STACK_AREA_END) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            d->stack2_base = 0;
        } else {
            uint32_t vaddr2 = (uint32_t)d->stack2_base;
            host = MEM_rgn_map(space, vaddr2, d->stack2_size, TSK_STACK2_KIND, TSK_STACK2_ACCESS);
            if (SYS_IS_ERR_PTR(host)) {
                status = (int32_t)(intptr_t)host;
                /* The message below then names the address that failed. */
                vaddr = vaddr2;
                d->stack2_base = 0;
            } else {
                d->stack2_base = host;
            }
        }
    }
    if (status != ERR_NO_ERR) {
        UTL_DBG(UTL_DBG_ERR, "alloc %s stack error %i !!\nsize  =%ib\npaddr =0x%X\nvaddr =0x%X\n",
                d->name ? d->name : "", (int)status, (int)d->stack_size, (unsigned)(uint32_t)host,
                (unsigned)vaddr);
        UTL_ASSERT_FALSE();
    }
    return status;
}

static void tsk_copy_perm_table(TSK_tsk_desc_type *d, uint32_t id)
{
    const TSK_msg_perm_type *src = d->perm_table;
    TSK_msg_perm_type *hdr = &tsk_perm_hdrs[id];
    *hdr = *src;
    TSK_msg_perm_entry_type *entries = NULL;
    if (src->entry_cnt)
        entries = tsk_pool_take(src->entry_cnt * sizeof *entries);
    /* With no entries, or none to be had from the pool, the count is set to 0 so that it agrees
       with the null pointer. */
    if (entries) {
        for (uint16_t i = 0; i < src->entry_cnt; i++) {
            entries[i] = src->entries[i];
            if (!src->entries[i].task_cnt || !src->entries[i].task_ids)
                continue;
            uint32_t *ids = tsk_pool_take(src->entries[i].task_cnt * sizeof *ids);
            /* If the id list cannot be copied, its count drops to 0 for the same reason, and the
               remaining entries are still processed. */
            if (ids)
                memcpy(ids, src->entries[i].task_ids, src->entries[i].task_cnt * sizeof *ids);
            else
                entries[i].task_cnt = 0;
            entries[i].task_ids = ids;
        }
    } else {
        hdr->entry_cnt = 0;
    }
    hdr->entries = entries;
    d->perm_table = hdr;
}

static void tsk_prepare_queue(TSK_tsk_desc_type *d, uint32_t id)
{
    /* The count is capped at the length of this task's row, so the copy cannot run past it. */
    uint8_t n = d->quota_cnt < TSK_MAX_TASKS ? d->quota_cnt : TSK_MAX_TASKS;
    if (d->quotas)
        memcpy(tsk_quota_entries[id], d->quotas, n * sizeof(TSK_quota_type));
    else
        n = 0;
    d->quotas = tsk_quota_entries[id];
    d->quota_cnt = n;
    d->sender_quotas = tsk_sender_quotas[id];
    d->sender_counts = tsk_sender_counts[id];
    d->queue_storage = tsk_pool_take((size_t)TSK_MSG_SLOT_BYTES(d->msg_size) * d->queue_slots);
    /* A queue without storage becomes a task with no slots, for which tsk_create_quotas does
       nothing. */
    if (!d->queue_storage)
        d->queue_slots = 0;
    if (d->perm_table)
        tsk_copy_perm_table(d, id);
}

/* First start of a process: its descriptors, names, queues and stacks are
 * set up once; a restart reuses them. */
static void tsk_prepare_task(const TSK_tsk_desc_type *src, uint32_t id)
{
    TSK_tsk_desc_type *d = &TSK_desc_slots[id];
    *d = *src;
    snprintf(TSK_names[id], TSK_NAME_BUF, "%s", src->name ? src->name : "");
    d->name = TSK_names[id];
    if (d->queue_slots)
        tsk_prepare_queue(d, id);
    uintptr_t base = d->stack_base;
    /* A fixed stack must start inside the stack area, both ends included. Any other base is set to
       0, and the task is then created without a stack to fill. */
    if (base == TSK_STACK_AUTO || (base >= TSK_STACK_AREA_BASE && base <= TSK_STACK_AREA_END)) {
        TSK_tsk_stack_map(d, id);
    } else {
        UTL_ASSERT_FALSE();
        d->stack_base = 0;
    }
}

void TSK_proc_start(uint32_t pid, const TSK_proc_desc_type *desc)
{
    if (pid >= TSK_MAX_PROCS) {
        UTL_ASSERT_FALSE();
        return;
    }
    TSK_proc_type *p = &TSK_procs[pid];
    /* Process 0 is exempt because the background task already counts as live in it before its own
       tasks start. */
    if (pid != 0 && p->live_tasks > 0) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (desc->task_cnt > TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return;
    }

    uint32_t s = CPU_dsbl_int();
    p->desc = *desc;
    for (uint32_t i = 0; i < desc->task_cnt; i++)
        p->task_id_list[i] = desc->task_ids[i];
    /* The list now points at the process's own copy and no longer depends on the caller's array. */
    p->desc.task_ids = p->task_id_list;
    p->state = TSK_PROC_RUNNING;
    CPU_rstr_int(s);

    for (uint32_t i = 0; i < desc->task_cnt; i++) {
        uint32_t id = p->task_id_list[i];
        /* An invalid id is skipped, and the remaining tasks still start. */
        if (id >= TSK_MAX_TASKS) {
            UTL_ASSERT_FALSE();
            continue;
        }
        /* After a restart the slot already holds host stack addresses and pool storage; preparing
           it again would take more of a pool that cannot give pieces back. */
        if (p->restarts == 0)
            tsk_prepare_task(&desc->tasks[i], id);
        /* TSK_tsk_create rewrites the control block in place, so it runs under the lock that host
           threads take before they read one. */
        s = CPU_dsbl_int();
        TSK_tsk_create(&TSK_desc_slots[id], id);
        CPU_rstr_int(s);
    }
    TSK_win_settle_thrds();
}
