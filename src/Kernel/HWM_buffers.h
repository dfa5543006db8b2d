/* Buffer records: one device block inside a page-cache page. */
#ifndef HWM_BUFFERS_H
#define HWM_BUFFERS_H

#include <stdint.h>

#include "MEM_types.h"

OMB_BEGIN_DECLS

/* State bits of a buffer. */
enum {
    HWM_BUF_DIRTY = 0x01,
    HWM_BUF_SYNCING = 0x02,
    HWM_BUF_MAPPED = 0x04,
    HWM_BUF_NEW = 0x08,
    HWM_BUF_UPTODATE = 0x10
};

typedef struct HWM_buffer_type {
    MEM_list_type pool;                  /* free list or global dirty list */
    uint32_t block;
    uint8_t size_shift;
    const uint16_t *dev;
    int32_t count;
    uint8_t state;
    struct HWM_buffer_type *next_in_page;  /* ring in order of offset */
    uint8_t *data;
    MEM_page_type *page;
    MEM_list_type inode_link;
} HWM_buffer_type;

/* The page cache's release of a page's buffer. */
void HWM_buffers_drop(HWM_buffer_type *buf);

/* Discards a busy page's buffers from offset on (all of them, and the
 * buffers' page reference, from 0); always 1. */
int32_t HWM_buffers_flush_page(MEM_page_type *page, uint32_t offset);
void HWM_buffers_try_to_free(MEM_page_type *page);

OMB_END_DECLS

#endif
