/* Message queues: a ring of fixed-size slots per receiver, filled by other
 * tasks within a quota per sender, and messages handed over directly while
 * the sender waits for the reply. Arrival is event bit 1.
 *
 * The ring's indexes run free and are masked when a slot is addressed, so
 * a full ring (as many messages as slots) never looks empty. */
#include "TSK_msg.h"

#include <string.h>

#include "CPU_int.h"
#include "SYS_usr_mem.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Moves messages between tasks along two paths, chosen in TSK_msg_send by the message's flags. The
   queued path copies the message into the receiver's ring and charges it to the sender until it is
   read. The other keeps it in a buffer of the sender's, which blocks until TSK_pvg_reply_msg
   answers. TSK_pvg_get_msg serves both, and a handed message must be read before its answer is
   accepted. */
#define TSK_MSG_ID_BYTES 2u

/* Each sender's copy of the message it waits to have answered, with room
 * for the reply behind it. */
static uint8_t tsk_msg_bufs[TSK_MAX_TASKS][TSK_MSG_REPLY_LIMIT - 1];

static int tsk_msg_task_caller(void)
{
    if (TSK_win_caller() == TSK_CALLER_TASK)
        return 1;
    UTL_ASSERT_FALSE(); /* a host thread has no queue and cannot wait */
    return 0;
}

/* A slot holds the sender's task pointer, then msg_size bytes of body. With a mask of 7, index 8
   lands on slot 0 and index 0 - 1 = 0xFFFFFFFF on slot 7, so the ring wraps both ways. */
static uint8_t *tsk_msg_slot(const TSK_tcb_type *r, uint32_t index)
{
    size_t slot = TSK_MSG_SLOT_BYTES(r->desc->msg_size);
    return (uint8_t *)r->q_storage + (size_t)(index & r->q_mask) * slot;
}

static uint16_t tsk_msg_id(const void *data, uint32_t length)
{
    uint16_t id = 0;
    if (length >= TSK_MSG_ID_BYTES)
        (void)SYS_usr_copy_from(&id, data, TSK_MSG_ID_BYTES);
    return id;
}

/* The data pointer is passed apart from m because TSK_msg_send_wait checks its own copy while
   m->data is still the sender's. A message of 0 or 1 bytes fails against every table. */
int TSK_msg_id_check(const void *data, const TSK_msg_perm_type *table, const TSK_msg_type *m)
{
    uint16_t id;
    if (m->length < TSK_MSG_ID_BYTES || SYS_usr_copy_from(&id, data, TSK_MSG_ID_BYTES) != 0)
        return 0;
    return TSK_perm_check(id, table);
}

/* A receiver with a permission table refuses ids the sender may not send;
 * the check comes before the message touches the receiver's queue. */
static int tsk_msg_id_refused(const TSK_tcb_type *r, const void *data, const TSK_msg_type *m)
{
    const TSK_msg_perm_type *table = r->desc->perm_table;
    if (!table || TSK_msg_id_check(data, table, m))
        return 0;
    UTL_DBG(UTL_DBG_ERR, "Tsk invalid msg ID %i permissions from %s to %s\r\n", (int)tsk_msg_id(data, m->length),
            TSK_tsk_name(TSK_cur), TSK_tsk_name(r));
    UTL_ASSERT_FALSE();
    return 1;
}

static int tsk_msg_may_send(const TSK_tcb_type *s, const TSK_tcb_type *r)
{
    if (s->desc->rights & TSK_RIGHT_SEND_MSG)
        return 1;
    UTL_DBG(UTL_DBG_ERR, "TSK Send Message: Permission denied from tsk %s to tsk %s\r\n", TSK_tsk_name(s),
            TSK_tsk_name(r));
    return 0;
}

static uint32_t tsk_msg_room_wait(TSK_tcb_type *r, TSK_tcb_type *s, int32_t timeout)
{
    TSK_mon[s->id].room_waits++;
    TSK_mon[r->id].room_waited_on++;
    return TSK_wait(&r->room_waiters, s, TSK_RS_WAIT_ROOM, timeout);
}

/* Rights, quota, length and id are all checked before the ring changes: a
 * refused urgent message must not take the place of the next one read. */
uint32_t TSK_msg_queue(TSK_tcb_type *r, TSK_msg_type *m)
{
    TSK_tcb_type *s = TSK_cur;
    TSK_tsk_desc_type *d = r->desc;
    if (!tsk_msg_may_send(s, r))
        return TSK_STS_NO_RIGHT;
    uint8_t quota = d->sender_quotas[s->id];
    if (quota == 0) {
        UTL_DBG(UTL_DBG_ERR, "TSK Send Message: Not allowed from tsk %s to tsk %s\r\n", TSK_tsk_name(s),
                TSK_tsk_name(r));
        return TSK_STS_NO_RIGHT;
    }
    if (m->length > d->msg_size) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (tsk_msg_id_refused(r, m->data, m))
        return TSK_STS_BAD_ID;
    /* At its quota the sender blocks until the receiver reads one of its queued messages: with
       quota 2 and count 2, tsk_msg_free_room lowers the count to 1 and wakes it. */
    if (d->sender_counts[s->id] >= quota) {
        uint32_t status = tsk_msg_room_wait(r, s, m->timeout);
        if (status != TSK_STS_OK)
            return status;
    }
    /* The difference of the indexes is the number of messages held: with 8 slots, q_wr 11 and q_rd
       3 mean full, though both mask to slot 3. The test follows the wait because other tasks may
       have changed the ring meanwhile. */
    if (r->q_wr - r->q_rd >= r->q_slots) {
        UTL_ASSERT_FALSE(); /* quotas larger than the ring */
        return TSK_STS_NOT_AVBL;
    }

    int append = (m->flags & TSK_MSG_APPEND) != 0;
    uint8_t *slot = tsk_msg_slot(r, append ? r->q_wr : r->q_rd - 1);
    uint8_t *body = slot + sizeof(TSK_tcb_type *);
    /* The reader copies msg_size bytes whatever length was sent, so bytes of the slot's previous
       message must be cleared. A message of length 0 is queued as a body of zeros. */
    memset(body, 0, d->msg_size);
    if (m->length && SYS_usr_copy_from(body, m->data, m->length) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    memcpy(slot, &s, sizeof s);
    /* The index moves once the slot is complete, so a failed copy above leaves the queue as it
       was. */
    if (append)
        r->q_wr++;
    else
        r->q_rd--;
    if (++d->sender_counts[s->id] == quota)
        UTL_DBG(UTL_DBG_TRACE, "TSK Send Message: queue of tsk %s is now full for tsk %s\r\n", TSK_tsk_name(r),
                TSK_tsk_name(s));
    TSK_pvg_send_evnt(r->id, TSK_EV_MSG);
    return TSK_STS_OK;
}

/* The kernel's copy of the sender's reply descriptor points into the
 * sender's buffer, right behind the message. */
static uint32_t tsk_msg_reply_room(const TSK_reply_desc_type *usr, const TSK_msg_type *m, uint8_t *buf,
                                   TSK_reply_desc_type *kd)
{
    kd->buf = NULL;
    kd->size = 0;
    kd->value = 0;
    if (!usr->buf && !usr->size)
        return TSK_STS_OK;
    /* Message and reply share a buffer of TSK_MSG_REPLY_LIMIT - 1 bytes. If the limit were 100, a
       message of 40 would leave room for 59, and a size of 60 would be refused. The caller has
       kept the length below the limit, so the subtraction cannot wrap. */
    if (!usr->buf || usr->size >= TSK_MSG_REPLY_LIMIT - m->length) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    kd->buf = buf + m->length;
    kd->size = usr->size;
    return TSK_STS_OK;
}

static void tsk_msg_reply_back(TSK_msg_type *m, TSK_reply_desc_type *usr_desc, TSK_reply_desc_type *rd,
                               const TSK_reply_desc_type *kd)
{
    /* The caller keeps its own buffer pointer; size and value come back. */
    rd->size = kd->size;
    rd->value = kd->value;
    if (SYS_usr_copy_to(usr_desc, rd, sizeof *rd) != 0)
        UTL_ASSERT_FALSE();
    /* After a wait that ended without a reply, kd->size still holds the room offered, not a
       reply's length, so the replied flag must be tested too. */
    if (rd->buf && (m->flags & TSK_MSG_REPLIED) && kd->size &&
        SYS_usr_copy_to(rd->buf, kd->buf, kd->size) != 0)
        UTL_ASSERT_FALSE();
}

uint32_t TSK_msg_send_wait(TSK_tcb_type *r, TSK_msg_type *m)
{
    TSK_tcb_type *s = TSK_cur;
    /* A task waiting for its own answer could not run to give it. */
    if (r == s) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    TSK_reply_desc_type rd;
    if (!m->reply || SYS_usr_copy_from(&rd, m->reply, sizeof rd) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_NO_TASK;
    }
    if (!m->data || m->length < 1 || m->length >= TSK_MSG_REPLY_LIMIT) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    /* One buffer per task is enough, since the sender stays in this call until the wait ends. The
       receiver needs this copy because the address space follows the dispatched task, and the
       sender's pointer may mean nothing there. */
    uint8_t *buf = tsk_msg_bufs[s->id];
    if (SYS_usr_copy_from(buf, m->data, m->length) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    if (tsk_msg_id_refused(r, buf, m))
        return TSK_STS_BAD_ID;
    TSK_reply_desc_type kd;
    uint32_t status = tsk_msg_reply_room(&rd, m, buf, &kd);
    if (status != TSK_STS_OK)
        return status;

    const void *data = m->data;
    TSK_reply_desc_type *usr_desc = m->reply;
    /* Flags left from an earlier use of the descriptor would mislead both ends: with a stale
       delivered flag tsk_msg_take_handed would skip the message. */
    m->flags &= ~(uint32_t)(TSK_MSG_DELIVERED | TSK_MSG_REPLIED | TSK_MSG_REPLY_CUT);
    m->data = buf;
    m->reply = &kd;
    s->msg_reply = m;
    TSK_evnt_post_isr(r->id, TSK_EV_MSG);
    TSK_mon[s->id].reply_waits++;
    TSK_mon[r->id].reply_waited_on++;
    status = TSK_wait(&r->reply_waiters, s, TSK_RS_WAIT_REPLY, m->timeout);

    /* Undoes the redirection however the wait ended. kd lives on this stack, so no pointer to it
       may remain, and TSK_pvg_send_msg_ex copies m back to a caller who must find its own pointers
       there. */
    s->msg_reply = NULL;
    m->data = data;
    m->reply = usr_desc;
    tsk_msg_reply_back(m, usr_desc, &rd, &kd);
    return status;
}

uint32_t TSK_msg_send(TSK_tcb_type *r, TSK_msg_type *m)
{
    TSK_tcb_type *s = TSK_cur;
    if (!tsk_msg_may_send(s, r))
        return TSK_STS_NO_RIGHT; /* refused, not only reported */
    if (!r->q_storage) {
        UTL_DBG(UTL_DBG_ERR, "TSK Send Message: tsk %s to tsk error does not have msg queue\r\n", TSK_tsk_name(s));
        UTL_ASSERT_FALSE();
        return TSK_STS_NO_TASK;
    }
    uint32_t sv = CPU_dsbl_int();
    uint32_t status;
    /* A message that asks for a reply takes this path even if the append or urgent flag is also
       set. */
    if (m->flags & TSK_MSG_WAIT_REPLY) {
        status = TSK_msg_send_wait(r, m);
    } else if (m->flags & (TSK_MSG_APPEND | TSK_MSG_URGENT)) {
        status = TSK_msg_queue(r, m);
    } else {
        UTL_ASSERT_FALSE();
        status = TSK_STS_BAD_ID;
    }
    CPU_rstr_int(sv);
    return status;
}

/* 0 when the receiver can take messages; prints why not otherwise. */
static uint32_t tsk_msg_receiver(uint32_t id, const char *what)
{
    const TSK_tcb_type *r = &TSK_tcb[id];
    if (!r->desc) {
        UTL_DBG(UTL_DBG_ERR, "%s: Task doesn't exist from tsk %s to tsk_id %d\r\n", what, TSK_tsk_name(TSK_cur),
                (int)id);
        return TSK_STS_DELETED;
    }
    if (r->run_state & TSK_RS_DELETED) {
        UTL_DBG(UTL_DBG_ERR, "%s: Task deleted from tsk %s to tsk_id %d\r\n", what, TSK_tsk_name(TSK_cur), (int)id);
        return TSK_STS_DELETED;
    }
    return TSK_STS_OK;
}

/* Sends the receiver's full msg_size, so data must be at least that long. A nonzero append puts
   the message last; 0 makes it the next one read from the ring. */
uint32_t TSK_pvg_send_msg(uint32_t id, const void *data, int32_t timeout, uint32_t append)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (!tsk_msg_task_caller())
        return TSK_STS_BAD_ID;
    uint32_t status = tsk_msg_receiver(id, "TSK Send Message");
    if (status != TSK_STS_OK)
        return status;
    TSK_tcb_type *r = &TSK_tcb[id];
    TSK_msg_type m = {data, r->desc->msg_size, NULL, timeout, append ? TSK_MSG_APPEND : TSK_MSG_URGENT};
    return TSK_msg_send(r, &m);
}

/* Works on a kernel copy of the descriptor and writes it back after the send, whatever the status,
   since the replied and cut flags are results. TSK_STS_COPY_FAILED can therefore also come after
   the message was sent. */
uint32_t TSK_pvg_send_msg_ex(uint32_t id, TSK_msg_type *usr_m)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (!tsk_msg_task_caller())
        return TSK_STS_BAD_ID;
    TSK_msg_type m;
    if (SYS_usr_copy_from(&m, usr_m, sizeof m) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    uint32_t status = tsk_msg_receiver(id, "TSK Send Message Ex");
    if (status != TSK_STS_OK)
        return status;
    status = TSK_msg_send(&TSK_tcb[id], &m);
    if (SYS_usr_copy_to(usr_m, &m, sizeof m) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    return status;
}

/* The first sender waiting for a reply whose message was not yet read;
 * TSK_STS_QUEUE_EMPTY when there is none. */
static uint32_t tsk_msg_take_handed(TSK_tcb_type *cur, void *dst, uint32_t *sender)
{
    TSK_tcb_type *t;
    for (uint32_t n = 0; (t = TSK_wq_nth(&cur->reply_waiters, n)) != NULL; n++) {
        TSK_msg_type *m = t->msg_reply;
        /* Already read and awaiting its answer: such a sender stays in this queue until it is
           woken, so the scan passes over it. */
        if (m && (m->flags & TSK_MSG_DELIVERED))
            continue;
        if (!m || !m->reply) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            return TSK_STS_NO_TASK;
        }
        uint32_t sid = t->id;
        if (sender && SYS_usr_copy_to(sender, &sid, sizeof sid) != 0)
            UTL_ASSERT_FALSE();
        if (SYS_usr_copy_to(dst, m->data, m->length) != 0) {
            UTL_ASSERT_FALSE();
            return TSK_STS_COPY_FAILED;
        }
        /* Set after the copy, so a message that failed to copy is offered again on the next read. */
        m->flags |= TSK_MSG_DELIVERED;
        return TSK_STS_REPLY_DELIVERED;
    }
    return TSK_STS_QUEUE_EMPTY;
}

/* A sender blocked for room wakes when its count drops below its quota. */
static void tsk_msg_free_room(TSK_tcb_type *cur, TSK_tcb_type *s)
{
    uint8_t *count = &cur->desc->sender_counts[s->id];
    if (*count)
        (*count)--;
    if (!(s->run_state & TSK_RS_WAIT_ROOM) || s->link != &cur->room_waiters)
        return;
    /* A sender blocks with its count at the quota, so the first message read leaves it one below:
       quota 3, count 3 to 2, and 2 + 1 matches. */
    if (*count + 1u != cur->desc->sender_quotas[s->id]) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
        return;
    }
    TSK_wait_wake(&cur->room_waiters, s, TSK_RS_READY);
    TSK_preempt_check();
}

static uint32_t tsk_msg_take_slot(TSK_tcb_type *cur, void *dst, uint32_t *sender)
{
    if (cur->q_rd == cur->q_wr)
        return TSK_STS_QUEUE_EMPTY;
    const uint8_t *slot = tsk_msg_slot(cur, cur->q_rd);
    TSK_tcb_type *s;
    memcpy(&s, slot, sizeof s);
    uint32_t sid = s->id;
    if (sender && SYS_usr_copy_to(sender, &sid, sizeof sid) != 0)
        UTL_ASSERT_FALSE();
    /* A message the receiver cannot take stays where it is. */
    if (SYS_usr_copy_to(dst, slot + sizeof s, cur->desc->msg_size) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    /* The index moves before the sender is woken, so the slot already counts as free when that
       sender tests the ring. */
    cur->q_rd++;
    tsk_msg_free_room(cur, s);
    return TSK_STS_OK;
}

static int tsk_msg_handed_waiting(const TSK_tcb_type *cur)
{
    const TSK_tcb_type *t;
    for (uint32_t n = 0; (t = TSK_wq_nth(&cur->reply_waiters, n)) != NULL; n++) {
        const TSK_msg_type *m = t->msg_reply;
        if (!m || !(m->flags & TSK_MSG_DELIVERED))
            return 1;
    }
    return 0;
}

/* Does not wait for a message. Handed messages come before the ring, even before urgent ones, and
   return TSK_STS_REPLY_DELIVERED, which tells the receiver that a sender awaits its answer; a ring
   message returns TSK_STS_OK. */
uint32_t TSK_pvg_get_msg(void *dst, uint32_t *sender)
{
    if (!tsk_msg_task_caller())
        return TSK_STS_BAD_ID;
    TSK_tcb_type *cur = TSK_cur;
    if (!(cur->desc->rights & TSK_RIGHT_GET_MSG))
        return TSK_STS_NO_RIGHT;
    uint32_t sv = CPU_dsbl_int();
    uint32_t status = tsk_msg_take_handed(cur, dst, sender);
    if (status == TSK_STS_QUEUE_EMPTY && cur->q_storage)
        status = tsk_msg_take_slot(cur, dst, sender);
    /* The event is cleared once both sources are empty. With two messages queued and one read it
       stays pending, so the second is not overlooked. Interrupts stay disabled so that no arrival
       falls between test and clearing. */
    if (cur->q_rd == cur->q_wr && !tsk_msg_handed_waiting(cur))
        cur->evnt_pending &= ~(uint32_t)TSK_EV_MSG;
    CPU_rstr_int(sv);
    return status;
}

/* Writes the reply into the sender's descriptor; the descriptor's size
 * becomes the reply's length (0 when it did not fit or has no data). */
static uint32_t tsk_msg_fill_reply(TSK_msg_type *m, const TSK_reply_type *rp)
{
    TSK_reply_desc_type *d = m->reply;
    uint32_t status = TSK_STS_OK;
    uint32_t length = 0;
    m->flags |= TSK_MSG_REPLIED;
    d->value = rp->value;
    /* A reply that does not fit is dropped whole, not shortened: 20 bytes for a room of 16 copy
       nothing and set the cut flag, while the value still gets through. */
    if (rp->length > d->size) {
        status = TSK_STS_REPLY_TOO_SMALL;
        m->flags |= TSK_MSG_REPLY_CUT;
    } else if (rp->length && SYS_usr_copy_from(d->buf, rp->data, rp->length) != 0) {
        status = TSK_STS_COPY_FAILED;
    } else {
        length = rp->length;
    }
    d->size = length;
    return status;
}

uint32_t TSK_pvg_reply_msg(uint32_t id, const TSK_reply_type *usr_reply)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    if (!tsk_msg_task_caller())
        return TSK_STS_BAD_ID;
    TSK_reply_type rp;
    if (SYS_usr_copy_from(&rp, usr_reply, sizeof rp) != 0) {
        UTL_ASSERT_FALSE();
        return TSK_STS_COPY_FAILED;
    }
    if (rp.length && !rp.data) {
        UTL_ASSERT_FALSE();
        return TSK_STS_BAD_ID;
    }
    TSK_tcb_type *cur = TSK_cur;
    TSK_tcb_type *t = &TSK_tcb[id];
    if (!t->desc) {
        UTL_DBG(UTL_DBG_ERR, "TSK Reply Message: Task doesn't exist from tsk %s to tsk_id %d\r\n",
                TSK_tsk_name(cur), (int)id);
        return TSK_STS_NO_TASK;
    }
    uint32_t sv = CPU_dsbl_int();
    uint32_t status = TSK_STS_OK;
    /* The link test keeps a task from answering a sender that waits on someone else. If the sender
       has stopped waiting, for instance after a timeout, the reply is dropped and the status stays
       TSK_STS_OK. */
    if ((t->run_state & TSK_RS_WAIT_REPLY) && t->link == &cur->reply_waiters) {
        TSK_msg_type *m = t->msg_reply;
        if (!m || !m->reply) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, NULL);
            status = TSK_STS_NO_TASK;
        } else if (!(m->flags & TSK_MSG_DELIVERED)) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL); /* answered before it was read */
        } else {
            status = tsk_msg_fill_reply(m, &rp);
            /* The reply must be complete before the wake, as the sender copies it out once it
               runs. The sender is woken even when the reply did not fit or could not be copied;
               otherwise it would wait on. */
            TSK_wait_wake(&cur->reply_waiters, t, TSK_RS_READY);
            TSK_preempt_check();
            if (status == TSK_STS_COPY_FAILED)
                UTL_ASSERT_FALSE();
        }
    }
    CPU_rstr_int(sv);
    return status;
}

/* Does not block: a sender at its quota or a full ring gives 0 at once. It takes no interrupt lock
   itself, so the caller must hold it. The message is charged to TSK_cur, and msg_size bytes must
   be readable at data. */
uint32_t TSK_msg_post_isr(uint32_t id, const void *data)
{
    if (id >= TSK_MAX_TASKS) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    TSK_tcb_type *r = &TSK_tcb[id];
    TSK_tcb_type *s = TSK_cur;
    if (!r->desc) {
        UTL_DBG(UTL_DBG_ERR, "TSK Post Message: Task doesn't exist from tsk %s to tsk_id %d\r\n", TSK_tsk_name(s),
                (int)id);
        return 0;
    }
    TSK_tsk_desc_type *d = r->desc;
    if (!s || !r->q_storage || d->sender_quotas[s->id] == 0 || d->sender_counts[s->id] >= d->sender_quotas[s->id] ||
        r->q_wr - r->q_rd >= r->q_slots)
        return 0;
    uint8_t *slot = tsk_msg_slot(r, r->q_wr);
    memcpy(slot, &s, sizeof s);
    memcpy(slot + sizeof s, data, d->msg_size);
    r->q_wr++;
    d->sender_counts[s->id]++;
    TSK_evnt_post_isr(id, TSK_EV_MSG);
    return 1;
}
