/* Records of Ombrel's task layer: descriptors, control blocks, timers, wait
 * queues, semaphores, monitor data and processes. */
#ifndef TSK_TYPES_H
#define TSK_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "SYS_api.h"

OMB_BEGIN_DECLS

#define TSK_MAX_TASKS 42       /* task ids 0 to 41 */
#define TSK_MAX_PROCS 25       /* process ids 0 to 24 */
#define TSK_CUR_PROC 25        /* in calls: the current process */
#define TSK_MAX_SMPHRS 67
#define TSK_EVNT_TIMERS 8
#define TSK_NAME_BUF 128
#define TSK_MON_NAME 40
#define TSK_CUR_TASK (-2)      /* in calls: the current task */

/* Status codes of the task layer (0 is success). */
enum {
    TSK_STS_OK = 0,
    TSK_STS_QUEUE_EMPTY = 1,
    TSK_STS_SIGNALLED = 2,
    TSK_STS_DELETED = 3,
    TSK_STS_SIGNAL_PENDING = 4,
    TSK_STS_REPLY_DELIVERED = 5,
    TSK_STS_REPLY_TOO_SMALL = 6,
    TSK_STS_NOT_OWNER = 9,
    TSK_STS_NOT_AVBL = 10,
    TSK_STS_RESTART_SELF = 11,
    TSK_STS_NO_TIMER = 12,
    TSK_STS_BAD_TIMER = 13,
    TSK_STS_COPY_FAILED = 14,
    TSK_STS_CANCELLED = 15,
    TSK_STS_TIMEOUT = 16,
    TSK_STS_NO_RIGHT = 18,
    TSK_STS_BAD_ID = 20,
    TSK_STS_NO_TASK = 21
};

/* Run-state bits. */
enum {
    TSK_RS_DELETED = 0x0001,
    TSK_RS_READY = 0x0002,
    TSK_RS_CREATED = 0x0004,
    TSK_RS_SIGNALLED = 0x0008,
    TSK_RS_SUSPENDED = 0x0010,
    TSK_RS_CANCELLED = 0x0020,
    TSK_RS_WAIT_EVNT = 0x0040,
    TSK_RS_WAIT_SMPHR = 0x0100,
    TSK_RS_WAIT_END = 0x0200,
    TSK_RS_WAIT_ROOM = 0x0400,
    TSK_RS_WAIT_REPLY = 0x0800,
    TSK_RS_TIMED_OUT = 0x1000,
    TSK_RS_ON_QUEUE = 0x0F00,       /* asleep on a wait queue */
    TSK_RS_INTERRUPTIBLE = 0x0EC0   /* waits a signal cancels */
};

/* Event bits; the low 9 belong to the kernel. */
enum {
    TSK_EV_PERIODIC = 0x001,
    TSK_EV_MSG = 0x002,
    TSK_EV_SCHEDULED = 0x004,
    TSK_EV_SLEEP_END = 0x008,
    TSK_EV_START = 0x010,
    TSK_EV_PROC_END = 0x400,
    TSK_EV_KERNEL_MASK = 0x1FF
};

/* Rights bits of a task descriptor. */
enum {
    TSK_RIGHT_SEND_EVNT = 0x001,
    TSK_RIGHT_WAIT_EVNT = 0x002,
    TSK_RIGHT_INIT_SMPHR = 0x004,
    TSK_RIGHT_RELEASE_SMPHR = 0x008,
    TSK_RIGHT_RESERVE_SMPHR = 0x020,
    TSK_RIGHT_SCHED_EVNT = 0x040,
    TSK_RIGHT_SUSPEND = 0x080,
    TSK_RIGHT_GET_MSG = 0x100,
    TSK_RIGHT_SEND_MSG = 0x200,
    TSK_RIGHTS_ALL = 0x3FF
};

#define TSK_DESC_PRIVILEGED 0x1u   /* descriptor flags */
#define TSK_FLAG_BUDGET_USED 0x1u  /* control block flags */
#define TSK_FLAG_USER_MODE 0x2u

#define TSK_SHARE_UNLIMITED 10000u
#define TSK_BUDGET_UNLIMITED 0x7FFFFFFF
#define TSK_STACK_AUTO 0xFFFFFFF1u   /* the kernel places the stack */
#define TSK_STACK_PATTERN 0xABCDEFABu
#define TSK_CONTEXT_WORDS 12

/* Timer kinds. */
enum {
    TSK_TIMR_BUDGET = 0,
    TSK_TIMR_PERIODIC = 1,
    TSK_TIMR_EVENT = 2,
    TSK_TIMR_SLEEP = 3,
    TSK_TIMR_TIMEOUT = 4,
    TSK_TIMR_ALL = 5
};

/* Wait-queue kinds; bit 2 orders the waiters by priority. */
enum {
    TSK_WQ_ROOM = 2,
    TSK_WQ_REPLY = 6,
    TSK_WQ_SMPHR = 12,
    TSK_WQ_END = 20,
    TSK_WQ_BY_PRIO = 0x4
};

/* Message-queue slots hold the sender's control block pointer in front of
 * the message; slots are rounded to whole pointers so each sender field
 * stays aligned. */
#define TSK_MSG_SLOT_BYTES(msg_size) \
    ((((msg_size) + sizeof(void *)) + sizeof(void *) - 1) / sizeof(void *) * sizeof(void *))

typedef void (*TSK_entry_type)(void);

struct TSK_tcb_type;

typedef struct TSK_quota_type {
    uint32_t sender;
    uint32_t max_msgs;
} TSK_quota_type;

typedef struct TSK_msg_perm_entry_type {
    uint32_t first_id;
    uint32_t last_id;
    uint16_t task_cnt;
    uint32_t mask;
    const uint32_t *task_ids;
} TSK_msg_perm_entry_type;

typedef struct TSK_msg_perm_type {
    uint16_t entry_cnt;
    uint32_t dflt_mask;
    const TSK_msg_perm_entry_type *entries;
} TSK_msg_perm_type;

/* Message flags: how a message is sent and what became of its reply. */
enum {
    TSK_MSG_APPEND = 0x01,      /* at the end of the queue */
    TSK_MSG_URGENT = 0x02,      /* at the front, read first */
    TSK_MSG_WAIT_REPLY = 0x04,  /* handed over; the sender waits for the reply */
    TSK_MSG_DELIVERED = 0x08,
    TSK_MSG_REPLIED = 0x10,
    TSK_MSG_REPLY_CUT = 0x20    /* the reply did not fit */
};

/* A message with reply and its reply together take fewer bytes. */
#define TSK_MSG_REPLY_LIMIT 201u

/* Owned by the sender: its reply buffer, the buffer's size on the way in
 * and the reply's length on the way out, and the replier's value. */
typedef struct TSK_reply_desc_type {
    void *buf;
    uint32_t size;
    uint32_t value;
} TSK_reply_desc_type;

typedef struct TSK_msg_type {
    const void *data;
    uint32_t length;
    TSK_reply_desc_type *reply;
    int32_t timeout;  /* ms to wait for room or for the reply; -1 for ever */
    uint32_t flags;
} TSK_msg_type;

/* What a receiver replies. */
typedef struct TSK_reply_type {
    const void *data;
    uint32_t length;
    uint32_t value;
} TSK_reply_type;

/* Static description of a task. Stack bases are simulated addresses in the
 * static tables and host addresses once the stacks are mapped, hence
 * pointer-sized. */
typedef struct TSK_tsk_desc_type {
    TSK_entry_type entry;
    uintptr_t stack_base;
    uint32_t stack_size;
    uintptr_t stack2_base;
    uint32_t stack2_size;
    void *queue_storage;
    uint32_t msg_size;
    uint32_t queue_slots;
    uint8_t *sender_quotas;
    uint8_t *sender_counts;
    const TSK_msg_perm_type *perm_table;
    const TSK_quota_type *quotas;
    uint8_t quota_cnt;
    uint8_t prio;
    uint8_t budget_prio;
    uint32_t spare;
    uint32_t flags;
    uint32_t cpu_share;
    int32_t run_limit;
    uint32_t period_phase;
    uint32_t wake_period;
    uint32_t budget_period;
    uint32_t crit;
    uint32_t rights;
    const char *name;
} TSK_tsk_desc_type;

#define TSK_PROC_SIGNATURE 0x55AA0000u

typedef struct TSK_proc_desc_type {
    uint32_t signature;
    uint32_t pid;
    uint8_t task_cnt;
    uint32_t first_task;
    const uint32_t *task_ids;
    const TSK_tsk_desc_type *tasks;
    const char *version;
    const char *part_no;
    char name[20];
} TSK_proc_desc_type;

/* Process states. */
enum {
    TSK_PROC_FREE = 0,
    TSK_PROC_KILLED = 1,
    TSK_PROC_ENDED = 2,
    TSK_PROC_RUNNING = 3,
    TSK_PROC_RESTARTING = 4,
    TSK_PROC_READY = 5  /* set by a process itself once it is ready */
};

#define TSK_PROC_READY_POLL_MS 20u

typedef struct TSK_proc_type {
    TSK_proc_desc_type desc;  /* task_ids points at task_id_list */
    uint32_t live_tasks;
    uint32_t state;
    uint32_t restarts;
    uint32_t start_tick;
    uint32_t spare;
    void *image;
    uint32_t task_id_list[TSK_MAX_TASKS];
} TSK_proc_type;

typedef struct TSK_timr_type {
    struct TSK_timr_type *next;
    struct TSK_tcb_type *owner;
    uint32_t expiry;
    uint8_t kind;
    uint32_t period;  /* or the event bits of a scheduled event */
} TSK_timr_type;

typedef struct TSK_wait_link_type {
    struct TSK_wait_link_type *next;
    struct TSK_wait_link_type *prev;
    struct TSK_tcb_type *task;
} TSK_wait_link_type;

/* A circular list of wait links; the head's task is the queue's owner, the
 * task that holds the object waited for. */
typedef struct TSK_wait_queue_type {
    TSK_wait_link_type head;
    uint32_t kind;
} TSK_wait_queue_type;

struct TSK_smphr_type;

typedef struct TSK_tcb_type {
    void *link;  /* next ready task, or the wait queue it sleeps on */
    uint32_t evnt_pending;
    uint32_t signal;
    const char *signal_text;
    uintptr_t *saved_sp;
    uint8_t base_prio;
    uint8_t cur_prio;
    uint16_t run_state;
    uint8_t flags;
    TSK_wait_queue_type room_waiters;
    TSK_wait_queue_type reply_waiters;
    uint32_t q_slots;
    uint32_t q_mask;
    uint32_t q_wr;
    uint32_t q_rd;
    void *q_storage;
    void *msg_reply;
    uint32_t spare;
    struct TSK_smphr_type *owned;
    uint32_t id;
    TSK_timr_type periodic_timr;
    TSK_timr_type budget_timr;
    TSK_timr_type sleep_timr;
    uint32_t evnt_wait_run_us;
    uint32_t evnt_wait_tick;
    uint32_t acct_time;
    uint32_t run_rem;
    uint32_t run_time;
    int32_t budget_left;
    int32_t budget_per_period;
    uint32_t block_run_time;
    TSK_wait_link_type wait_link;
    TSK_wait_queue_type end_waiters;
    TSK_tsk_desc_type *desc;
    TSK_timr_type evnt_timrs[TSK_EVNT_TIMERS];
    TSK_timr_type *free_timrs[TSK_EVNT_TIMERS];
    uint32_t free_timr_cnt;
} TSK_tcb_type;

typedef struct TSK_smphr_type {
    struct TSK_smphr_type *next;
    struct TSK_smphr_type *prev;
    TSK_wait_queue_type queue;  /* its owner is the holder */
    const char *name;
    int32_t hold_limit;
    uint32_t hold_start;
} TSK_smphr_type;

typedef struct TSK_smphr_desc_type {
    int32_t id;
    int32_t timeout;
    const char *name;
} TSK_smphr_desc_type;

typedef struct TSK_smphr_stats_type {
    uint32_t users;
    uint32_t hold_time;
    int32_t holder;
    uint32_t flags;
} TSK_smphr_stats_type;

#define TSK_SMPHR_STATS_MINE 0x1u

typedef struct TSK_mon_data_type {
    uint16_t smphr_waits;
    uint16_t room_waits;
    uint16_t reply_waits;
    uint16_t end_waits;
    uint16_t smphr_contention;
    uint16_t reply_waited_on;
    uint16_t room_waited_on;
    uint16_t end_waited_on;
    uint32_t dispatches;
    uint32_t longest_evnt_interval;
    uint32_t longest_evnt_work;
    uint32_t longest_block;
    uint32_t longest_evnt_wait;
    uint32_t run_time;
    uint32_t missed_periodic;
    uint32_t borrowed;
    uint32_t lent;
    uint32_t run_rem;
    uintptr_t stack_end;
    uint32_t stack_size;
    uint32_t stack_usage;
    uint32_t stack2_usage;
    TSK_tcb_type *tcb;
    uint32_t cur_prio;
    uint32_t budget_exhaustions;
    uint32_t id;
    char name[TSK_MON_NAME];
} TSK_mon_data_type;

OMB_END_DECLS

#endif
