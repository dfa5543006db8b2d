/* The NAND flash driver: chip 0 as block device "sys_nand0" (major 1)
 * and as the flash device record that the flash file system uses. */
#ifndef HWM_NAND_H
#define HWM_NAND_H

#include <stdint.h>

#include "HWM_devices.h"
#include "HWM_nand_sim.h"

OMB_BEGIN_DECLS

#define HWM_NAND_PAGE 512u
#define HWM_NAND_SPARE 16u
/* Chip-select failures of page reads and programs. */
#define HWM_NAND_CS_FAILED 13

/* Bus addresses of the controller: address bytes, and commands and data. */
#define HWM_NAND_BUS_ADDR 0x4E000008u
#define HWM_NAND_BUS_DATA 0x4E00000Cu

typedef struct HWM_nand_erase_rqst_type {
    uint32_t unused0;
    uint32_t addr; /* bytes from the start of the usable area */
    uint32_t unused2;
    uint32_t wait; /* 1: wait for the erase and check its status */
    struct HWM_nand_erase_rqst_type *next;
} HWM_nand_erase_rqst_type;

enum {
    HWM_NAND_RQST_SPARE = 1, /* spare bytes only */
    HWM_NAND_RQST_BOTH = 2   /* page data and spare bytes */
};

typedef struct HWM_nand_page_rqst_type {
    uint32_t flags;
    uint32_t addr;
    uint32_t len; /* pages x (512 + 16), or pages x 16 for spare only */
    uint8_t *data;
    uint8_t *spare;
    uint32_t reserved;
} HWM_nand_page_rqst_type;

typedef struct HWM_nand_flash_type {
    uint32_t size; /* usable bytes */
    uint8_t blk_shift;
    uint8_t page_shift;
    uint8_t spare;
    uint32_t zero[2];
    int32_t (*erase)(struct HWM_nand_flash_type *flash, HWM_nand_erase_rqst_type *rqst);
    void (*unused7)(void);
    void (*unused8)(void);
    int32_t (*read)(struct HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, void *dst);
    void (*write)(void);
    int32_t (*read_spare)(struct HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst);
    int32_t (*write_spare)(struct HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst);
    void (*unused12)(void);
    const HWM_nand_desc_type *desc;
    uint32_t base; /* added to every address before it reaches the chip */
    uint32_t zero2;
} HWM_nand_flash_type;

/* The flash device record of chip 0. */
extern HWM_nand_flash_type HWM_nand_flash;

/* Start: the simulation and the device record of major 1 (from the device
 * table's start), then the chip's geometry (after it). */
void HWM_nand_dev_init(void);
void HWM_nand_init(uint32_t chip);

int32_t HWM_nand_open(FIL_inode_type *inode, FIL_file_type *file);
int32_t HWM_nand_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, uint32_t arg);
int32_t HWM_nand_transfer(HWM_buffer_type **bufs, uint32_t count, uint32_t run);
int32_t HWM_nand_write_buffer(HWM_buffer_type *buf);
int32_t HWM_nand_format(uint32_t chip, uint8_t fill);

int32_t HWM_nand_erase_block(HWM_nand_flash_type *flash, uint32_t addr, uint32_t wait);
int32_t HWM_nand_erase(HWM_nand_flash_type *flash, HWM_nand_erase_rqst_type *rqst);
int32_t HWM_nand_read_pages(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, uint8_t *data,
                            uint8_t *spare);
int32_t HWM_nand_read(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, void *dst);
int32_t HWM_nand_program(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, const uint8_t *data,
                         const uint8_t *spare);
int32_t HWM_nand_read_spare(HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst);
int32_t HWM_nand_write_spare(HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst);
int32_t HWM_nand_block_is_bad(HWM_nand_flash_type *flash, uint32_t block);
uint32_t HWM_nand_next_good_block(HWM_nand_flash_type *flash, uint32_t block);
/* The chip's id bytes' device code, or -1. */
int32_t HWM_nand_read_id(void);

/* Bus cycles. */
void HWM_nand_cmd(uint8_t cmd);
void HWM_nand_addr(uint32_t addr, uint32_t count, const HWM_nand_desc_type *desc);
/* 0 once the chip is ready, 1 after a 20-tick time-out. */
uint32_t HWM_nand_busy_wait(void);

OMB_END_DECLS

#endif
