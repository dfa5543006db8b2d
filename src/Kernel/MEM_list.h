/* Circular doubly linked lists of the kernel: heads and links alike are
 * MEM_list_type, and an element that is on no list points at itself. */
#ifndef MEM_LIST_H
#define MEM_LIST_H

#include "MEM_types.h"

OMB_BEGIN_DECLS

static inline void MEM_list_init(MEM_list_type *l)
{
    l->next = l;
    l->prev = l;
}

static inline int MEM_list_empty(const MEM_list_type *l)
{
    return l->next == l;
}

static inline int MEM_list_linked(const MEM_list_type *e)
{
    return e->next != e;
}

static inline void MEM_list_insert(MEM_list_type *e, MEM_list_type *prev, MEM_list_type *next)
{
    e->prev = prev;
    e->next = next;
    prev->next = e;
    next->prev = e;
}

static inline void MEM_list_add_head(MEM_list_type *e, MEM_list_type *head)
{
    MEM_list_insert(e, head, head->next);
}

static inline void MEM_list_add_tail(MEM_list_type *e, MEM_list_type *head)
{
    MEM_list_insert(e, head->prev, head);
}

/* Unlinks e (if linked) and leaves it pointing at itself. */
static inline void MEM_list_del(MEM_list_type *e)
{
    e->prev->next = e->next;
    e->next->prev = e->prev;
    MEM_list_init(e);
}

/* e2 takes e1's place in e1's list; e1 is left unlinked. */
static inline void MEM_list_replace(MEM_list_type *e1, MEM_list_type *e2)
{
    if (!MEM_list_linked(e1)) {
        MEM_list_init(e2);
        return;
    }
    MEM_list_insert(e2, e1->prev, e1->next);
    MEM_list_init(e1);
}

OMB_END_DECLS

#endif
