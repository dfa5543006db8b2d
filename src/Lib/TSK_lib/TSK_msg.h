/* Message queues inside the task layer. All of it runs with the interrupt
 * lock held. */
#ifndef TSK_MSG_H
#define TSK_MSG_H

#include <stdint.h>

#include "TSK_types.h"

OMB_BEGIN_DECLS

uint32_t TSK_msg_send(TSK_tcb_type *r, TSK_msg_type *m);
uint32_t TSK_msg_queue(TSK_tcb_type *r, TSK_msg_type *m);
uint32_t TSK_msg_send_wait(TSK_tcb_type *r, TSK_msg_type *m);
/* A post from interrupt level: 1 when the message was queued. */
uint32_t TSK_msg_post_isr(uint32_t id, const void *data);
/* Whether the message's id (its first 16 bits) is allowed to the caller. */
int TSK_msg_id_check(const void *data, const TSK_msg_perm_type *table, const TSK_msg_type *m);

OMB_END_DECLS

#endif
