/* The block-device layer: what the file system gives to the inode of a
 * block-device node, and the hand-over of buffers from the buffer cache
 * to a device's driver. */
#ifndef HWM_BLK_DEV_H
#define HWM_BLK_DEV_H

#include <stdint.h>

#include "HWM_devices.h"

OMB_BEGIN_DECLS

/* The file operations of a block-device inode: the file system's generic
 * seek, read and write, this layer's ioctl and open. */
extern const FIL_file_ops_type HWM_blk_dev_fops;
/* The page operations that an open gives the inode. */
extern const FIL_page_ops_type HWM_blk_dev_page_ops;

/* Fills the inode from the device's minor (page operations, size, block
 * size) and opens the device; the device stays held for the inode. */
int32_t HWM_blk_dev_open(FIL_inode_type *inode, FIL_file_type *file);
/* The argument is one 32-bit value in the caller's memory. */
int32_t HWM_blk_dev_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, void *arg,
                          uint32_t len);
/* Block n of a device file is device block n. */
int32_t HWM_blk_dev_get_block(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, int create);
/* The device's block size in bytes, or an error. */
int32_t HWM_blk_dev_blksize(uint16_t dev);
/* The minor entry with the device held, or an error value. */
HWM_blk_minor_type *HWM_blk_dev_minor(uint16_t dev);
/* Reads the buffers (the buffer cache's reads). */
int32_t HWM_blk_dev_submit(HWM_buffer_type **bufs, uint32_t count);
/* Writes one buffer (the buffer cache's writes). */
int32_t HWM_blk_dev_write_buffer(HWM_buffer_type *buf);
/* Writes buffers of one size on following blocks of one device in one go,
 * when its driver can: 0 when every one was written; otherwise none
 * counts as written (ERR_NOT_SUPPORTED: the driver writes one at a time). */
int32_t HWM_blk_dev_write_run(HWM_buffer_type **bufs, uint32_t count);
/* Whether the device's driver writes runs (HWM_blk_dev_write_run). */
int HWM_blk_dev_writes_runs(uint16_t dev);

OMB_END_DECLS

#endif
