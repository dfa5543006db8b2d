/* The buffer cache: device blocks inside page-cache pages, the page
 * operations built on them, and the write-back of dirty buffers. */
#ifndef HWM_BUFFERS_H
#define HWM_BUFFERS_H

#include <stdint.h>

#include "MEM_types.h"

OMB_BEGIN_DECLS

struct FIL_inode_type;
struct FIL_file_type;

#define HWM_BUFFERS_TOTAL 32768u

/* State bits of a buffer. */
enum {
    HWM_BUF_DIRTY = 0x01,
    HWM_BUF_SYNCING = 0x02,
    HWM_BUF_MAPPED = 0x04,
    HWM_BUF_NEW = 0x08,
    HWM_BUF_UPTODATE = 0x10
};

typedef struct HWM_buffer_type {
    MEM_list_type pool;                    /* free list or global dirty list */
    uint32_t block;
    uint8_t size_shift;
    const uint16_t *dev;                   /* device number of the inode mapped from */
    int32_t count;
    uint8_t state;
    struct HWM_buffer_type *next_in_page;  /* ring in order of offset */
    uint8_t *data;
    MEM_page_type *page;
    MEM_list_type inode_link;              /* the inode's dirty data-buffer list */
} HWM_buffer_type;

/* A file system's block mapper: maps the buffer to the device block of
 * block (of the file) and may mark it new. */
typedef int32_t (*HWM_get_block_type)(struct FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf,
                                      int create);

void HWM_buffers_init(void);

/* Page operations. */
int32_t HWM_buffers_read_full_page(MEM_page_type *page, HWM_get_block_type get_block);
int32_t HWM_buffers_write_full_page(MEM_page_type *page, HWM_get_block_type get_block);
int32_t HWM_buffers_prepare_range(struct FIL_inode_type *inode, MEM_page_type *page, uint32_t from, uint32_t to,
                                  HWM_get_block_type get_block);
int32_t HWM_buffers_commit_range(struct FIL_inode_type *inode, MEM_page_type *page, uint32_t from, uint32_t to);
/* Prepare for files whose blocks are allocated in order, without holes:
 * *allocated is the file's allocated length in bytes, which the mapper
 * advances. */
int32_t HWM_buffers_cont_prepare_write(MEM_page_type *page, uint32_t from, uint32_t to,
                                       HWM_get_block_type get_block, uint32_t *allocated);
int32_t HWM_buffers_generic_commit_write(struct FIL_file_type *file, MEM_page_type *page, uint32_t from,
                                         uint32_t to);
/* Stores length - 1 bytes of a link's text in page 0 of the inode. */
int32_t HWM_buffers_symlink(struct FIL_inode_type *inode, const char *text, uint32_t length);

int32_t HWM_buffers_create_page_buffers(MEM_page_type *page, uint32_t size);
void HWM_buffers_mark_dirty(HWM_buffer_type *buf);

/* The page cache's release of a page's buffer; a dirty buffer is written
 * first. */
void HWM_buffers_drop(HWM_buffer_type *buf);
/* The same for a page's ring of buffers, at most max of them from first
 * on; the number released. */
uint32_t HWM_buffers_drop_ring(HWM_buffer_type *first, uint32_t max);
/* Discards a busy page's buffers from offset on (all of them, and the
 * buffers' page reference, from 0); always 1. */
int32_t HWM_buffers_flush_page(MEM_page_type *page, uint32_t offset);
void HWM_buffers_try_to_free(MEM_page_type *page);

/* Write-back. A failed buffer write is counted and reported. The first
 * failure that no caller was told of (a sync pass, a dropped buffer, a
 * whole-page write) is kept, and the next sync (all, of a device, or
 * flush) returns it. */
int32_t HWM_buffers_sync_pass(const uint16_t *dev);
/* Writes about n of the oldest dirty buffers, in long runs: the buffers
 * after one in the list that follow it on its device go with it, past a
 * few that do not (a table sector dirtied between the blocks of a file),
 * so that each of those goes once. */
void HWM_buffers_write_oldest(uint32_t n);
int32_t HWM_buffers_sync_all(void);
/* FIL_vfs_sync_all's write-back; the time is not used. */
int32_t HWM_buffers_flush(uint32_t ms);
int32_t HWM_buffers_sync_dev(uint16_t dev);
/* Writes the buffers of one of an inode's dirty lists; the first write
 * error is the result, and a buffer whose write failed stays dirty and
 * listed. */
int32_t HWM_buffers_sync_list(MEM_list_type *list);
/* Takes every buffer off an inode's list; their records stay in their
 * pages' rings. Returns the reservation status. */
int32_t HWM_buffers_forget_list(MEM_list_type *list);
/* Takes every buffer off an inode's list and drops its dirty state without
 * writing it: the data of a file that is gone. */
void HWM_buffers_discard_list(MEM_list_type *list);
/* Drops the dirty state of a device block's buffer, when the device's
 * cache holds one, without writing it. */
void HWM_buffers_forget_block(struct FIL_inode_type *bdev, uint32_t block);
uint32_t HWM_buffers_has_dirty(void);
uint32_t HWM_buffers_nr_errs(void);

/* Counters of the record pool, for the tests and the diagnostics. */
typedef struct HWM_buffers_stats_type {
    uint32_t total;
    uint32_t free;
    uint32_t used;
    uint32_t waiting;
} HWM_buffers_stats_type;
HWM_buffers_stats_type HWM_buffers_stats(void);

OMB_END_DECLS

#endif
