/* The block-device layer between the buffer cache and the drivers of the
 * device table. */
#include "HWM_blk_dev.h"

#include "MEM_api.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* The file system's generic seek, read and write through the page cache;
 * the file layer provides them. */
extern int32_t FIL_rw_llseek(FIL_file_type *file, int32_t offset, int32_t origin) __attribute__((weak));
/* Being weak, these resolve to null when no file layer is linked in, and the matching entries of
   HWM_blk_dev_fops are then null too. */
extern int32_t FIL_rw_read(FIL_file_type *file, void *buf, int32_t count, int32_t *pos) __attribute__((weak));
extern int32_t FIL_rw_write(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos)
    __attribute__((weak));

static int32_t hwm_blk_dev_readpage(FIL_file_type *file, MEM_page_type *page);
static int32_t hwm_blk_dev_writepage(MEM_page_type *page);
static int32_t hwm_blk_dev_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
static int32_t hwm_blk_dev_commit_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);

/* The entries are positional, so they must keep the field order of FIL_file_ops_type; a NULL marks
   an operation that block devices do not offer. */
const FIL_file_ops_type HWM_blk_dev_fops = {
    FIL_rw_llseek, FIL_rw_read, FIL_rw_write, NULL, HWM_blk_dev_ioctl, NULL, HWM_blk_dev_open, NULL, NULL,
};

const FIL_page_ops_type HWM_blk_dev_page_ops = {
    hwm_blk_dev_readpage, hwm_blk_dev_writepage, NULL, hwm_blk_dev_prepare_write, hwm_blk_dev_commit_write, NULL,
};

int32_t HWM_blk_dev_open(FIL_inode_type *inode, FIL_file_type *file)
{
    HWM_blk_dev_type *d = HWM_devices_get(inode->dev);
    if (SYS_IS_ERR_PTR(d))
        return (int32_t)(intptr_t)d;
    uint32_t minor = HWM_DEV_MINOR(inode->dev);
    /* The minor comes from the inode and indexes the table below, so both the table and the range
       are checked first. */
    if (!d->minors || minor >= d->minor_cnt) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    HWM_blk_minor_type *m = &d->minors[minor];
    if (m->owner && m->owner != inode)
        UTL_ASSERT_FALSE(); /* another inode holds the minor; the open goes on */
    /* The first inode to open the minor becomes its owner, and a later one does not replace it. */
    if (!m->owner)
        m->owner = inode;
    inode->mapping->ops = &HWM_blk_dev_page_ops;
    /* The buffer cache derives its block numbers and buffer sizes from these fields, so they are
       set before the driver's open runs. A blk_shift of 9, for example, gives blocks of 512 bytes. */
    inode->size = m->size;
    inode->blkbits = m->blk_shift;
    inode->blksize = 1u << m->blk_shift;
    /* A driver without an open operation needs no preparation, so the open succeeds. */
    return (d->ops && d->ops->open) ? d->ops->open(inode, file) : ERR_NO_ERR;
}

int32_t HWM_blk_dev_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, void *arg, uint32_t len)
{
    HWM_blk_dev_type *d = HWM_devices_get(inode->dev);
    if (SYS_IS_ERR_PTR(d))
        return (int32_t)(intptr_t)d;
    uint32_t value = 0;
    int32_t status = ERR_NO_ERR;
    /* The checks form one chain so that every outcome passes the single put below. The length must
       be exactly 4, and the value is copied in first, so the driver receives a number and not a
       pointer into the caller's memory. */
    if (len != sizeof value)
        status = ERR_INVAL;
    else if (MEM_copy_from_usr(&value, arg, sizeof value) != 0)
        status = ERR_FAULT;
    else if (!d->ops || !d->ops->ioctl)
        status = ERR_NOT_SUPPORTED;
    else if (!d->minors)
        status = ERR_NODEV;
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    else
        status = d->ops->ioctl(inode, file, cmd, value);
    HWM_devices_put(inode->dev);
    return status;
}

/* The mapping is the identity, so nothing is allocated and create has no meaning. buf->dev points
   at the inode's own field, so the inode must outlive the mapping. The block is not checked
   against the device's size here. */
int32_t HWM_blk_dev_get_block(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, int create)
{
    (void)create;
    buf->dev = &inode->dev;
    buf->block = block;
    buf->state |= HWM_BUF_MAPPED;
    return ERR_NO_ERR;
}

static FIL_inode_type *hwm_blk_dev_inode(const MEM_page_type *page)
{
    return page->mapping ? page->mapping->host : NULL;
}

static int32_t hwm_blk_dev_readpage(FIL_file_type *file, MEM_page_type *page)
{
    (void)file;
    return HWM_buffers_read_full_page(page, HWM_blk_dev_get_block);
}

static int32_t hwm_blk_dev_writepage(MEM_page_type *page)
{
    return HWM_buffers_write_full_page(page, HWM_blk_dev_get_block);
}

static int32_t hwm_blk_dev_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)file;
    int32_t status = HWM_buffers_prepare_range(hwm_blk_dev_inode(page), page, from, to, HWM_blk_dev_get_block);
    if (status != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        /* The page may be partly prepared, so it must not pass for valid data. */
        page->flags &= (uint16_t)~MEM_PG_UPTODATE;
    }
    return status;
}

static int32_t hwm_blk_dev_commit_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)file;
    int32_t status = HWM_buffers_commit_range(hwm_blk_dev_inode(page), page, from, to);
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    return status;
}

/* On success the device stays held and the caller must call HWM_devices_put with the same number
   once it is done with the entry. On an error value nothing is held, because the failing checks
   put the device back here. */
HWM_blk_minor_type *HWM_blk_dev_minor(uint16_t dev)
{
    HWM_blk_dev_type *d = HWM_devices_get(dev);
    if (SYS_IS_ERR_PTR(d))
        return (HWM_blk_minor_type *)(uintptr_t)d;
    int32_t status = ERR_NO_ERR;
    /* The order protects the accesses: the table must exist and the minor be in range before its
       entry is read. A minor of size 0 counts as not being a block device. */
    if (!d->minors)
        status = ERR_NOTBLK;
    else if (HWM_DEV_MINOR(dev) >= d->minor_cnt)
        status = ERR_NODEV;
    else if (d->minors[HWM_DEV_MINOR(dev)].size == 0)
        status = ERR_NOTBLK;
    if (status == ERR_NO_ERR)
        return &d->minors[HWM_DEV_MINOR(dev)];
    UTL_ASSERT_FALSE();
    HWM_devices_put(dev);
    return (HWM_blk_minor_type *)SYS_ERR_PTR(status);
}

int32_t HWM_blk_dev_blksize(uint16_t dev)
{
    HWM_blk_minor_type *m = HWM_blk_dev_minor(dev);
    if (SYS_IS_ERR_PTR(m))
        return (int32_t)(intptr_t)m;
    /* Computed before the put, while the hold on the device still covers m. */
    int32_t size = (int32_t)(1u << m->blk_shift);
    HWM_devices_put(dev);
    return size;
}

/* The run: the first buffers, while each continues the previous one both
 * on the device and in memory. */
static uint32_t hwm_blk_dev_run(HWM_buffer_type **bufs, uint32_t count)
{
    if (count <= 1)
        return 1;
    uint32_t size = 1u << bufs[0]->size_shift;
    uint32_t run = 1;
    /* Once cleared, this stays 0, so only the leading stretch counts: blocks 10, 11, 13, 14 give a
       run of 2 although 14 follows 13. The loop still goes through the rest to check that all
       buffers share one device and one size. */
    int adjacent = 1;
    for (uint32_t i = 1; i < count; i++) {
        const HWM_buffer_type *prev = bufs[i - 1];
        const HWM_buffer_type *b = bufs[i];
        if (b->size_shift != prev->size_shift || !b->dev || !prev->dev || *b->dev != *prev->dev)
            UTL_ASSERT_FALSE();
        adjacent = adjacent && b->block == prev->block + 1 && b->data == prev->data + size;
        if (adjacent)
            run++;
    }
    return run;
}

int32_t HWM_blk_dev_submit(HWM_buffer_type **bufs, uint32_t count)
{
    if (count == 0)
        return ERR_NO_ERR;
    uint16_t dev = bufs[0]->dev ? *bufs[0]->dev : 0;
    HWM_blk_minor_type *m = HWM_blk_dev_minor(dev);
    if (SYS_IS_ERR_PTR(m))
        return (int32_t)(intptr_t)m;
    int32_t status = ERR_NOT_SUPPORTED;
    if (!m->rqst_ops || !m->rqst_ops->transfer) {
        UTL_ASSERT_FALSE();
    } else {
        /* The driver gets all the buffers together with the length of the leading run, which it
           can move as one piece. */
        status = m->rqst_ops->transfer(bufs, count, hwm_blk_dev_run(bufs, count));
        /* After a successful transfer each buffer must be marked up to date. One that is not
           raises an assert, but the status stays 0. */
        for (uint32_t i = 0; i < count && status == ERR_NO_ERR; i++) {
            if (!(bufs[i]->state & HWM_BUF_UPTODATE))
                UTL_ASSERT_FALSE();
        }
    }
    HWM_devices_put(dev);
    return status;
}

int32_t HWM_blk_dev_write_run(HWM_buffer_type **bufs, uint32_t count)
{
    if (count == 0)
        return ERR_NO_ERR;
    if (!bufs[0]->dev)
        return ERR_NODEV;
    uint16_t dev = *bufs[0]->dev;
    HWM_blk_minor_type *m = HWM_blk_dev_minor(dev);
    if (SYS_IS_ERR_PTR(m))
        return (int32_t)(intptr_t)m;
    /* Having no write_run is an ordinary answer and raises no assert: the buffer cache then writes
       the same buffers one by one. */
    int32_t status = ERR_NOT_SUPPORTED;
    if (m->rqst_ops && m->rqst_ops->write_run)
        status = m->rqst_ops->write_run(bufs, count);
    HWM_devices_put(dev);
    return status;
}

int HWM_blk_dev_writes_runs(uint16_t dev)
{
    HWM_blk_minor_type *m = HWM_blk_dev_minor(dev);
    /* Any lookup error reads as "no runs", and with nothing held there is nothing to put back. */
    if (SYS_IS_ERR_PTR(m))
        return 0;
    int runs = m->rqst_ops && m->rqst_ops->write_run;
    HWM_devices_put(dev);
    return runs;
}

int32_t HWM_blk_dev_write_buffer(HWM_buffer_type *buf)
{
    if (!buf->dev) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    uint16_t dev = *buf->dev;
    HWM_blk_minor_type *m = HWM_blk_dev_minor(dev);
    if (SYS_IS_ERR_PTR(m))
        return (int32_t)(intptr_t)m;
    int32_t status = ERR_NOT_SUPPORTED;
    /* There is no fallback behind the single write, so a driver without it is reported, unlike in
       HWM_blk_dev_write_run. */
    if (!m->rqst_ops || !m->rqst_ops->write)
        UTL_ASSERT_FALSE();
    else
        status = m->rqst_ops->write(buf);
    HWM_devices_put(dev);
    return status;
}
