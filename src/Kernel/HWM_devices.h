/* The block-device table of the hardware layer, the host-file device "ws"
 * over the card image, and the chip selects of the drivers. */
#ifndef HWM_DEVICES_H
#define HWM_DEVICES_H

#include <stdint.h>

#include "FIL_types.h"
#include "HWM_buffers.h"

OMB_BEGIN_DECLS

/* A device number is two bytes, the major then the minor; as one 16-bit
 * value the major is the low byte. */
#define HWM_DEV_MAJOR(dev) ((uint32_t)(dev) & 0xFFu)
#define HWM_DEV_MINOR(dev) (((uint32_t)(dev) >> 8) & 0xFFu)
#define HWM_DEV_MAKE(major, minor) ((uint16_t)(((major) & 0xFFu) | (((minor) & 0xFFu) << 8)))

#define HWM_DEV_MAJORS 3
#define HWM_MAJOR_NAND 1
#define HWM_MAJOR_WS 2

/* Control code of a format: the argument is the fill byte. */
#define HWM_IOCTL_FORMAT 101u

typedef struct HWM_blk_dev_ops_type {
    int32_t (*open)(FIL_inode_type *inode, FIL_file_type *file);
    int32_t (*sync)(uint16_t dev);
    int32_t (*ioctl)(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, uint32_t arg);
    void (*unused3)(void);
} HWM_blk_dev_ops_type;

/* transfer reads count buffers, the first run of them adjacent on the
 * device and in memory; write writes one buffer. write_run, which a
 * driver may leave empty, writes buffers of one size that follow each
 * other on the device, in one go: 0 when every one reached the device;
 * otherwise none counts as written, and the caller writes them one by
 * one to learn which fail. */
typedef struct HWM_blk_rqst_ops_type {
    int32_t (*transfer)(HWM_buffer_type **bufs, uint32_t count, uint32_t run);
    int32_t (*write)(HWM_buffer_type *buf);
    int32_t (*write_run)(HWM_buffer_type **bufs, uint32_t count);
} HWM_blk_rqst_ops_type;

typedef struct HWM_blk_minor_type {
    uint32_t size;     /* bytes; 0: not a block device */
    uint8_t blk_shift; /* the device block is 2 to this power bytes */
    const HWM_blk_rqst_ops_type *rqst_ops;
    FIL_inode_type *owner;
} HWM_blk_minor_type;

typedef struct HWM_blk_dev_type {
    uint8_t major;
    int16_t count;
    const char *const *names; /* one per minor */
    uint32_t minor_cnt;
    const HWM_blk_dev_ops_type *ops;
    HWM_blk_minor_type *minors;
    void *priv;
} HWM_blk_dev_type;

/* Device table. A pointer result is an error when SYS_IS_ERR_PTR holds. */
void HWM_devices_init(void);
void HWM_devices_register(HWM_blk_dev_type *dev);
int32_t HWM_devices_check(uint16_t dev);
HWM_blk_dev_type *HWM_devices_get(uint16_t dev);
void HWM_devices_put(uint16_t dev);
const char *HWM_devices_name(uint16_t dev);
int32_t HWM_devices_sync(uint16_t dev);
/* The first error of the devices' syncs. */
int32_t HWM_devices_sync_all(void);
void HWM_devices_mknodes(void);

/* The card image device, major 2. Staged (set before the start), it
 * writes a new file that becomes the image file only when committed. */
void HWM_devices_ws_set_staged(uint32_t staged);
void HWM_devices_ws_init(void);
int32_t HWM_devices_ws_open(FIL_inode_type *inode, FIL_file_type *file);
int32_t HWM_devices_ws_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, uint32_t arg);
int32_t HWM_devices_ws_format(uint32_t minor, uint8_t fill);
int32_t HWM_devices_ws_transfer(HWM_buffer_type **bufs, uint32_t count, uint32_t run);
int32_t HWM_devices_ws_write(HWM_buffer_type *buf);
/* Buffers of one size on following blocks, in one write of the file. */
int32_t HWM_devices_ws_write_run(HWM_buffer_type **bufs, uint32_t count);
/* Cuts the image file after the highest block written since the format,
 * rounded up to 2048 bytes; 0, or minus the host's error number. */
int32_t HWM_devices_ws_trim(void);
/* Staged: the new file becomes the image file, replacing what is there;
 * 0, or minus the host's error number (the new file is then gone).
 * Otherwise 0: the image file is written in place. */
int32_t HWM_devices_ws_commit(void);
/* Staged: the new file is dropped and the device has none. */
void HWM_devices_ws_discard(void);
/* 0 when the device has its file; otherwise the host's error number of
 * its open (as HWM_host_file_open and HWM_host_file_new give it). */
int HWM_devices_ws_error(void);
/* The host's device and inode numbers of the file the device writes; 0,
 * or -1 when it has none. */
int HWM_devices_ws_file_id(uint64_t *dev, uint64_t *ino);
/* The end of the highest block written since the last format. */
uint64_t HWM_devices_ws_mark(void);
/* The host's error number of the first write (or format) of the image
 * file that failed since the start; 0 while all went through. */
int HWM_devices_ws_write_error(void);
/* The room the image may take in its folder (its whole size) and the room
 * free there for it (a new file's own counted in, as it goes when the
 * build fails); 0, or -1 without a file. */
int HWM_devices_ws_room(uint64_t *needed, uint64_t *free_bytes);

/* Chip selects: kind 1 the NAND chip (index 0), kind 2 a card slot (index
 * 0 or 1). With lock set and the scheduler running, the chip's semaphore
 * is held from enable to disable. */
enum { HWM_CHIP_NAND = 1, HWM_CHIP_CARD = 2 };
int32_t HWM_chip_enable(uint32_t kind, uint32_t index, uint32_t lock);
void HWM_chip_disable(uint32_t kind, uint32_t index, uint32_t lock);

OMB_END_DECLS

#endif
