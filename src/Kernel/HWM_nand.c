/* The NAND flash driver. Every chip access is a sequence of bus cycles
 * (command, address, data, status) between a chip select and a deselect;
 * the driver computes no error-correcting code, the flash file system
 * keeps its own checks in the spare bytes. The last 2 MB and one block of
 * chip 0 stay out of the usable area. */
#include "HWM_nand.h"

#include <string.h>

#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define HWM_NAND_CMD_READ 0x00u
#define HWM_NAND_CMD_READ_SPARE 0x50u
#define HWM_NAND_CMD_ERASE 0x60u
#define HWM_NAND_CMD_ERASE_GO 0xD0u
#define HWM_NAND_CMD_PROGRAM 0x80u
#define HWM_NAND_CMD_PROGRAM_GO 0x10u
#define HWM_NAND_CMD_STATUS 0x70u
#define HWM_NAND_CMD_ID 0x90u

#define HWM_NAND_STS_RDY 0x40u
#define HWM_NAND_STS_FAIL 0x01u
#define HWM_NAND_SMPHR 54u
/* One less than 2 MB, added before the division in HWM_nand_init so that 2 MB rounds up to whole
   erase blocks. */
#define HWM_NAND_RESERVE_ROUND 0x1FFFFFu
#define HWM_NAND_ERASE_WAIT_TICKS 2u
/* Used while the chip type, and so its descriptor, is still unknown, as when the id is read. */
#define HWM_NAND_DEFAULT_CYCLES 3u
#define HWM_NAND_BAD_PAGES 4u /* pages whose spare bytes mark a bad block */
#define HWM_NAND_ID_BYTES 2u

/* Stays zeroed until HWM_nand_init recognises the chip. Until then the null desc makes reads and
   programs return ERR_INVAL, and the zero size makes erases do the same, so neither touches the
   bus. */
HWM_nand_flash_type HWM_nand_flash;

static const char *const hwm_nand_names[1] = {"sys_nand0"};

static const HWM_blk_dev_ops_type hwm_nand_ops = {HWM_nand_open, NULL, HWM_nand_ioctl, NULL};

static const HWM_blk_rqst_ops_type hwm_nand_rqst_ops = {HWM_nand_transfer, HWM_nand_write_buffer, NULL};

/* The device's block is one page, not one erase block. Registration hands out a pointer to this
   entry, and HWM_nand_init fills it in afterwards; a zero blk_shift means that has not happened
   yet. */
static HWM_blk_minor_type hwm_nand_minor;
static HWM_blk_dev_type hwm_nand_dev;

/* Bus cycles. */

void HWM_nand_cmd(uint8_t cmd)
{
    /* The command latch is raised for this one byte and lowered again at once, because a later
       data cycle with it still high would be taken as a command. */
    HWM_nand_sim_cle(1);
    HWM_nand_sim_write(HWM_NAND_BUS_DATA, &cmd, 1);
    HWM_nand_sim_cle(0);
}

/* Small-page chips take a column byte and row bytes: the address is sent
 * as (page x 256 + column), of which the last count cycles go out. */
void HWM_nand_addr(uint32_t addr, uint32_t count, const HWM_nand_desc_type *desc)
{
    uint32_t value = addr;
    /* Drops the unused ninth column bit so that the row starts at bit 8. With 512-byte pages,
       address 0x600 is page 3, column 0, and becomes 0x300: column byte 0x00, then row byte 0x03. */
    if (desc && desc->page_shift == 9)
        value = (addr / HWM_NAND_PAGE) * 256u + addr % 256u;
    uint32_t total = desc ? desc->addr_cycles : HWM_NAND_DEFAULT_CYCLES;
    if (count > total)
        count = total;
    /* Cycles go out lowest byte first, starting at total - count. With 4 cycles in total and count
       3, bytes 1 to 3 are sent and the column byte 0 is skipped, which is what an erase needs
       since it addresses rows alone. The array bound also caps what is sent at 4 bytes. */
    uint8_t bytes[4] = {0};
    uint32_t n = 0;
    for (uint32_t i = total - count; i < total && n < sizeof bytes; i++)
        bytes[n++] = (uint8_t)(value >> (8 * i));
    HWM_nand_sim_ale(1);
    HWM_nand_sim_write(HWM_NAND_BUS_ADDR, bytes, n);
    HWM_nand_sim_ale(0);
}

static uint8_t hwm_nand_status(void)
{
    /* Callers wait for the chip to become ready first, so a status without the ready bit is
       unexpected. It is asserted, and the byte is still returned for the caller to test the fail
       bit. */
    uint8_t status = 0;
    HWM_nand_cmd(HWM_NAND_CMD_STATUS);
    HWM_nand_sim_read(&status, HWM_NAND_BUS_DATA, 1);
    if (!(status & HWM_NAND_STS_RDY))
        UTL_ASSERT_FALSE();
    return status;
}

static int32_t hwm_nand_select(void)
{
    /* Once this has returned ERR_NO_ERR, the caller must reach hwm_nand_deselect on each path out,
       errors included. After a failure there is nothing to deselect. */
    return HWM_chip_enable(HWM_CHIP_NAND, 0, 1);
}

static void hwm_nand_deselect(void)
{
    HWM_chip_disable(HWM_CHIP_NAND, 0, 1);
}

/* Start. */

void HWM_nand_dev_init(void)
{
    HWM_nand_sim_init();
    HWM_nand_sim_ale(0);
    HWM_nand_sim_cle(0);
    /* Starting again from zero drops whatever an earlier start left, so a board without the chip
       ends up with an empty flash record as well as no registered device. */
    memset(&HWM_nand_flash, 0, sizeof HWM_nand_flash);
    memset(&hwm_nand_minor, 0, sizeof hwm_nand_minor);
    memset(&hwm_nand_dev, 0, sizeof hwm_nand_dev);
    if (!HWM_nand_sim_present())
        return; /* a board without the chip: major 1 stays empty */
    hwm_nand_dev.major = HWM_MAJOR_NAND;
    hwm_nand_dev.names = hwm_nand_names;
    hwm_nand_dev.minor_cnt = 1;
    hwm_nand_dev.ops = &hwm_nand_ops;
    hwm_nand_dev.minors = &hwm_nand_minor;
    hwm_nand_dev.priv = &HWM_nand_flash;
    HWM_devices_register(&hwm_nand_dev);
}

int32_t HWM_nand_read_id(void)
{
    /* The chip answers with the maker's code and then the device code. Both must be read to reach
       the second, which is the one returned. A failed select gives -1, which hwm_nand_row_of turns
       down. */
    uint8_t id[HWM_NAND_ID_BYTES] = {0};
    if (hwm_nand_select() != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return -1;
    }
    HWM_nand_cmd(HWM_NAND_CMD_ID);
    HWM_nand_addr(0, 1, NULL);
    if (HWM_nand_busy_wait())
        UTL_ASSERT_FALSE();
    HWM_nand_sim_read(id, HWM_NAND_BUS_DATA, sizeof id);
    hwm_nand_deselect();
    return id[1];
}

/* The device code is the row's id. */
static const HWM_nand_geometry_type *hwm_nand_row_of(int32_t code)
{
    for (uint32_t i = 0; i < HWM_NAND_GEOMETRY_ROWS; i++) {
        const HWM_nand_geometry_type *row = &HWM_nand_geometry[i];
        /* The end marker and rows without a descriptor are passed over, so a row that is returned
           has a desc that can be used. Testing for a negative code first keeps a failed id read
           from matching after the cast to unsigned. */
        if (row->id != HWM_NAND_ID_END && row->desc && code >= 0 && row->id == (uint32_t)code)
            return row;
    }
    return NULL;
}

void HWM_nand_init(uint32_t chip)
{
    if (chip != 0) {
        UTL_ASSERT_FALSE(); /* only chip 0 exists */
        return;
    }
    if (!HWM_nand_sim_present())
        return;
    const HWM_nand_geometry_type *row = hwm_nand_row_of(HWM_nand_read_id());
    if (!row) {
        UTL_ASSERT_FALSE();
        return;
    }
    const HWM_nand_desc_type *d = row->desc;
    uint32_t chip_size = 1u << d->size_shift;
    uint32_t blk_size = 1u << d->blk_shift;
    /* Rounds 2 MB up to whole erase blocks and adds one more. With 16 KB blocks this is 0x203FFF /
       0x4000 = 128 blocks, or 0x200000, plus 0x4000, so 0x204000. A 32 MB chip then has 0x1DFC000
       usable bytes. */
    uint32_t reserved = (blk_size + HWM_NAND_RESERVE_ROUND) / blk_size * blk_size + blk_size;
    /* The two blk_shift fields differ in meaning: here it is the page size, the unit of block
       device requests, while in the flash record below it is the erase block size. */
    hwm_nand_minor.blk_shift = d->page_shift;
    hwm_nand_minor.owner = NULL;
    hwm_nand_minor.size = chip_size - reserved;
    hwm_nand_minor.rqst_ops = &hwm_nand_rqst_ops;

    HWM_nand_flash_type *f = &HWM_nand_flash;
    memset(f, 0, sizeof *f);
    f->size = chip_size - reserved;
    f->blk_shift = d->blk_shift;
    f->page_shift = d->page_shift;
    f->spare = (uint8_t)(1u << d->spare_shift);
    f->erase = HWM_nand_erase;
    f->read = HWM_nand_read;
    f->read_spare = HWM_nand_read_spare;
    f->write_spare = HWM_nand_write_spare;
    f->desc = d;
    f->base = 0;
}

/* Block device. */

static int hwm_nand_dev_ok(uint16_t dev)
{
    return HWM_DEV_MAJOR(dev) == HWM_MAJOR_NAND && HWM_DEV_MINOR(dev) == 0;
}

int32_t HWM_nand_open(FIL_inode_type *inode, FIL_file_type *file)
{
    (void)file;
    if (!hwm_nand_dev_ok(inode->dev)) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    return ERR_NO_ERR;
}

int32_t HWM_nand_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t cmd, uint32_t arg)
{
    (void)file;
    /* Remembers whether there is a semaphore to give back. It stays 0 before the scheduler runs,
       when the semaphore is not asked for. The branches below set status instead of returning, so
       that they all pass the release. */
    int taken = 0;
    if (TSK_sch_running) {
        uint32_t mode = TSK_enter_pvg_mode();
        taken = TSK_usr_reserve_smphr(HWM_NAND_SMPHR, -1) == TSK_STS_OK;
        TSK_exit_pvg_mode(mode);
        if (!taken)
            UTL_ASSERT_FALSE();
    }
    int32_t status;
    if (!hwm_nand_dev_ok(inode->dev)) {
        UTL_ASSERT_FALSE();
        status = ERR_NODEV;
    } else if (cmd != HWM_IOCTL_FORMAT) {
        UTL_ASSERT_FALSE();
        status = ERR_NOT_SUPPORTED;
    } else {
        status = HWM_nand_format(0, (uint8_t)arg);
    }
    if (taken) {
        uint32_t mode = TSK_enter_pvg_mode();
        TSK_usr_release_smphr(HWM_NAND_SMPHR);
        TSK_exit_pvg_mode(mode);
    }
    return status;
}

/* The block-size difference of a buffer larger than a page; -1 for a
 * buffer the device cannot take. */
static int32_t hwm_nand_buf_shift(const HWM_buffer_type *buf)
{
    if (!buf->dev || HWM_DEV_MINOR(*buf->dev) != 0) {
        UTL_ASSERT_FALSE();
        return -1;
    }
    if (buf->size_shift == hwm_nand_minor.blk_shift)
        return 0;
    /* A buffer larger than a page is asserted but still served. With 2 KB buffers and 512-byte
       pages the result is 11 - 9 = 2, and buffer block 5 starts at page 5 << 2 = 20. A smaller
       buffer, or a device whose page size is not set yet, is refused. */
    UTL_ASSERT_FALSE();
    if (buf->size_shift < hwm_nand_minor.blk_shift || hwm_nand_minor.blk_shift == 0) {
        UTL_ASSERT_FALSE();
        return -1;
    }
    return buf->size_shift - hwm_nand_minor.blk_shift;
}

int32_t HWM_nand_transfer(HWM_buffer_type **bufs, uint32_t count, uint32_t run)
{
    for (uint32_t i = 0; i < count;) {
        int32_t d = hwm_nand_buf_shift(bufs[i]);
        if (d < 0)
            return ERR_NODEV;
        /* The first pass reads run buffers in one go, later passes one each: with count 5 and run
           3, buffers 0 to 2 are read together, then 3, then 4. A run of 0 counts as 1, and a run
           longer than the list is cut to it. */
        uint32_t n = run ? run : 1;
        if (n > count - i)
            n = count - i;
        uint32_t sector = bufs[i]->block << d;
        uint32_t bytes = n << bufs[i]->size_shift;
        UTL_DBG(UTL_DBG_TRACE, "nand reading blk nr %u nr cont %u\n", (unsigned)sector, (unsigned)n);
        /* The whole run is read from the first buffer's block into the first buffer's data. The
           buffers of a run must therefore be consecutive on the chip and adjacent in memory, and
           of the same size. */
        int32_t status = HWM_nand_read_pages(&HWM_nand_flash, sector * HWM_NAND_PAGE, bytes, bufs[i]->data, NULL);
        if (status != ERR_NO_ERR) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, NULL);
            return status;
        }
        /* Marked after the read has succeeded. When a later pass fails, buffers from earlier
           passes keep the mark and the rest do not get it. */
        for (uint32_t k = 0; k < n; k++)
            bufs[i + k]->state |= HWM_BUF_UPTODATE;
        i += n;
        run = 1;
    }
    return ERR_NO_ERR;
}

/* No erase happens here: the pages must have been erased before. */
int32_t HWM_nand_write_buffer(HWM_buffer_type *buf)
{
    if (hwm_nand_buf_shift(buf) < 0)
        return ERR_NODEV;
    uint32_t size = 1u << buf->size_shift;
    /* The shift turns a buffer block into an erase block number. With 16 KB erase blocks and
       512-byte buffers it is 14 - 9 = 5, so buffer blocks 0 to 31 lie in erase block 0. This is
       logged and the write goes ahead. */
    if ((buf->block >> (HWM_nand_flash.blk_shift - buf->size_shift)) == 0)
        UTL_DBG(UTL_DBG_ALWAYS, "NAND: modifying blk 0\n");
    int32_t status = HWM_nand_program(&HWM_nand_flash, buf->block * size, size, buf->data, NULL);
    if (status == ERR_NO_ERR)
        buf->state |= HWM_BUF_UPTODATE;
    return status;
}

int32_t HWM_nand_format(uint32_t chip, uint8_t fill)
{
    if (chip != 0) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    HWM_nand_flash_type *f = &HWM_nand_flash;
    uint32_t blk_size = 1u << f->blk_shift;
    /* Erases are started without waiting for their end; the busy wait at the start of the next
       chip access holds it back until the chip is ready. The blk_shift test skips the loop when no
       chip was recognised, as the step would then be a single byte. */
    for (uint32_t addr = 0; f->blk_shift && addr < f->size; addr += blk_size)
        HWM_nand_erase_block(f, addr, 0);
    if (fill != 0xFF)
        UTL_ASSERT_FALSE(); /* flash erases to ones */
    return ERR_NO_ERR;
}

/* Flash device operations. */

int32_t HWM_nand_erase_block(HWM_nand_flash_type *flash, uint32_t addr, uint32_t wait)
{
    /* The limit applies to the address within the device, before base is added. It also covers the
       case of no recognised chip: size is then 0, every address is refused, and the null desc is
       not reached. */
    if (addr >= flash->size) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    addr += flash->base;
    /* The address must be the start of an erase block: with 16 KB blocks 0x4000 passes and 0x4200
       does not. */
    if (addr & ((1u << flash->blk_shift) - 1u)) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (hwm_nand_select() != ERR_NO_ERR)
        return ERR_LOCK_FAILED;
    /* An earlier erase started with wait 0 may still be running, and the chip has to finish it
       before it takes a new command. */
    if (HWM_nand_busy_wait())
        UTL_ASSERT_FALSE();
    int32_t status = ERR_NO_ERR;
    HWM_nand_cmd(HWM_NAND_CMD_ERASE);
    HWM_nand_addr(addr, flash->desc->row_cycles, flash->desc);
    HWM_nand_cmd(HWM_NAND_CMD_ERASE_GO);
    /* Without wait the function returns ERR_NO_ERR as soon as the erase has been started, and its
       outcome is not looked at here. With wait the task first gives up the processor for a few
       ticks, if tasks are running, and the chip stays selected meanwhile. */
    if (wait) {
        if (TSK_sch_running)
            TSK_pvg_suspend(HWM_NAND_ERASE_WAIT_TICKS);
        if (HWM_nand_busy_wait()) {
            status = ERR_BUSY;
        } else {
            uint8_t sts = hwm_nand_status();
            if (sts & HWM_NAND_STS_FAIL) {
                UTL_DBG(UTL_DBG_ERR, "nand erase failed addr 0x%X stat 0x%X\n", (unsigned)addr, (unsigned)sts);
                status = ERR_IO;
            }
        }
    }
    hwm_nand_deselect();
    return status;
}

int32_t HWM_nand_erase(HWM_nand_flash_type *flash, HWM_nand_erase_rqst_type *rqst)
{
    /* Stops at the first failure: requests before it have been carried out, those after it are not
       started. An empty list succeeds. */
    for (; rqst; rqst = rqst->next) {
        int32_t status = HWM_nand_erase_block(flash, rqst->addr, rqst->wait);
        if (status != ERR_NO_ERR) {
            UTL_DBG(UTL_DBG_ERR, "Nand erase error=%i nand addr=0x%X\n", (int)status, (unsigned)rqst->addr);
            return status;
        }
    }
    return ERR_NO_ERR;
}

static uint32_t hwm_nand_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* Page data with the spare bytes of each page after it. */
static int32_t hwm_nand_read_both(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, uint8_t *data,
                                  uint8_t *spare)
{
    if (HWM_nand_busy_wait())
        return ERR_BUSY;
    /* A single command serves the whole transfer, because the chip runs on from a page's data into
       its spare bytes and then into the next page. len counts both kinds together: with 512 data
       and 16 spare bytes, 1056 reads two pages. The address should be a page start, or the split
       between the buffers shifts. */
    HWM_nand_cmd(HWM_NAND_CMD_READ);
    HWM_nand_addr(addr, flash->desc->addr_cycles, flash->desc);
    while (len > 0) {
        uint32_t n = hwm_nand_min(len, HWM_NAND_PAGE);
        HWM_nand_sim_read(data, HWM_NAND_BUS_DATA, n);
        data += n;
        len -= n;
        n = hwm_nand_min(len, HWM_NAND_SPARE);
        if (n) {
            HWM_nand_sim_read(spare, HWM_NAND_BUS_DATA, n);
            spare += n;
            len -= n;
        }
    }
    return ERR_NO_ERR;
}

static int32_t hwm_nand_read_spare_only(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, uint8_t *spare)
{
    if (HWM_nand_busy_wait())
        return ERR_BUSY;
    /* After this command the chip runs from one page's spare area straight to the next page's, so
       one address is enough for several pages. len counts spare bytes alone. */
    HWM_nand_cmd(HWM_NAND_CMD_READ_SPARE);
    HWM_nand_addr(addr, flash->desc->addr_cycles, flash->desc);
    while (len > 0) {
        uint32_t n = hwm_nand_min(len, HWM_NAND_SPARE);
        HWM_nand_sim_read(spare, HWM_NAND_BUS_DATA, n);
        spare += n;
        len -= n;
    }
    return ERR_NO_ERR;
}

static int32_t hwm_nand_read_data_only(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, uint8_t *data)
{
    if (!data) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    while (len > 0) {
        if (HWM_nand_busy_wait())
            return ERR_BUSY;
        uint32_t n = hwm_nand_min(len, HWM_NAND_PAGE);
        /* Command and address are sent again for each page: reading on past the end of a page's
           data would deliver its spare bytes instead of the next page. */
        HWM_nand_cmd(HWM_NAND_CMD_READ);
        HWM_nand_addr(addr, flash->desc->addr_cycles, flash->desc);
        HWM_nand_sim_read(data, HWM_NAND_BUS_DATA, n);
        data += n;
        len -= n;
        addr += HWM_NAND_PAGE;
    }
    return ERR_NO_ERR;
}

int32_t HWM_nand_read_pages(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, uint8_t *data,
                            uint8_t *spare)
{
    /* Summed in 64 bits so that a large addr plus len cannot wrap to a small value and pass the
       check. Since len may count spare bytes too, the limit allows for the spare bytes of the
       whole area: 0x1DFC000 bytes in 512-byte pages are 61408 pages, which adds 982528 bytes at 16
       each. */
    uint64_t end = (uint64_t)addr + len;
    uint64_t spares = (uint64_t)flash->spare * flash->size / HWM_NAND_PAGE;
    if (!flash->desc || (end > flash->size && end > flash->size + spares))
        return ERR_INVAL;
    uint32_t chip_addr = addr + flash->base;
    /* A failed select has its own result here and in HWM_nand_program, while HWM_nand_erase_block
       returns ERR_LOCK_FAILED for it. */
    if (hwm_nand_select() != ERR_NO_ERR)
        return HWM_NAND_CS_FAILED;
    int32_t status;
    /* The buffers given choose the kind of read. With neither, the data-only path refuses the
       call, and the chip is still deselected below. */
    if (data && spare)
        status = hwm_nand_read_both(flash, chip_addr, len, data, spare);
    else if (spare)
        status = hwm_nand_read_spare_only(flash, chip_addr, len, spare);
    else
        status = hwm_nand_read_data_only(flash, chip_addr, len, data);
    hwm_nand_deselect();
    if (status != ERR_NO_ERR) {
        UTL_DBG(UTL_DBG_ERR, "Nand read error=%i device=%p nand addr=0x%X dst=0x%X \n", (int)status, (void *)flash,
                (unsigned)chip_addr, (unsigned)(uintptr_t)data);
        UTL_ASSERT_FALSE();
    }
    return status;
}

int32_t HWM_nand_read(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, void *dst)
{
    int32_t status = HWM_nand_read_pages(flash, addr, len, dst, NULL);
    if (status != ERR_NO_ERR) {
        UTL_DBG(UTL_DBG_ERR, "Nand read error=%i nand addr=0x%X dst=0x%X \n", (int)status, (unsigned)addr,
                (unsigned)(uintptr_t)dst);
        /* Pages before the failing one may already have been copied, so the whole destination is
           cleared and the caller does not find a partial result. */
        if (dst)
            memset(dst, 0, len);
    }
    return status;
}

/* One page: its data when given, then its spare bytes when given. */
static int32_t hwm_nand_program_page(HWM_nand_flash_type *flash, uint32_t addr, const uint8_t *data,
                                     const uint8_t *spare)
{
    if (HWM_nand_busy_wait()) {
        UTL_DBG(UTL_DBG_ERR, "nand program0 timeout\n\r");
        return ERR_BUSY;
    }
    /* Sent for its side effect on the chip: it sets where the following program starts, at the
       page's data or at its spare area. Without it a program of data after a spare read would land
       in the spare bytes. */
    HWM_nand_cmd(data ? HWM_NAND_CMD_READ : HWM_NAND_CMD_READ_SPARE);
    HWM_nand_cmd(HWM_NAND_CMD_PROGRAM);
    HWM_nand_addr(addr, flash->desc->addr_cycles, flash->desc);
    if (data)
        HWM_nand_sim_write(HWM_NAND_BUS_DATA, data, HWM_NAND_PAGE);
    /* After a full page of data the chip's column stands at the spare area, so these bytes need no
       address of their own. */
    if (spare)
        HWM_nand_sim_write(HWM_NAND_BUS_DATA, spare, HWM_NAND_SPARE);
    HWM_nand_cmd(HWM_NAND_CMD_PROGRAM_GO);
    if (HWM_nand_busy_wait()) {
        UTL_DBG(UTL_DBG_ERR, "nand program timeout\n\r");
        return ERR_BUSY;
    }
    /* Being ready again says that the program has ended, not that it worked; the fail bit tells
       that. */
    uint8_t sts = hwm_nand_status();
    if (sts & HWM_NAND_STS_FAIL) {
        UTL_DBG(UTL_DBG_ERR, "nand prgrm failed addr 0x%X stat 0x%X\n", (unsigned)addr, (unsigned)sts);
        return ERR_IO;
    }
    return ERR_NO_ERR;
}

int32_t HWM_nand_program(HWM_nand_flash_type *flash, uint32_t addr, uint32_t len, const uint8_t *data,
                         const uint8_t *spare)
{
    addr += flash->base;
    if (!flash->desc || (addr >> flash->blk_shift) >= (flash->size >> flash->blk_shift)) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (hwm_nand_select() != ERR_NO_ERR)
        return HWM_NAND_CS_FAILED;
    int32_t status = ERR_NO_ERR;
    /* Signed and wider than len, so that it can drop below zero on the last page instead of
       wrapping. A len that is not a multiple of the page unit is thus rounded up: len 100 with
       data programs one full page, and the buffer must hold that much. A len of 0 writes nothing
       and succeeds. */
    int64_t left = len;
    while (left >= 1 && status == ERR_NO_ERR) {
        status = hwm_nand_program_page(flash, addr, data, spare);
        if (data) {
            left -= HWM_NAND_PAGE;
            data += HWM_NAND_PAGE;
        }
        if (spare) {
            left -= HWM_NAND_SPARE;
            spare += HWM_NAND_SPARE;
        }
        /* With neither buffer nothing reduces left, so the loop would not end by itself. */
        if (!data && !spare)
            break;
        addr += HWM_NAND_PAGE;
    }
    hwm_nand_deselect();
    return status;
}

/* Page requests: flags 1 spare bytes only (no data buffer), flags 2 both
 * (both buffers); the reserved word must be 0. The request is carried
 * out even when a check fails. */
static void hwm_nand_rqst_check(const HWM_nand_page_rqst_type *rqst)
{
    if (rqst->flags == HWM_NAND_RQST_SPARE && (rqst->data || !rqst->spare))
        UTL_ASSERT_FALSE();
    if (rqst->flags == HWM_NAND_RQST_BOTH && (!rqst->data || !rqst->spare))
        UTL_ASSERT_FALSE();
    if (rqst->flags != HWM_NAND_RQST_SPARE && rqst->flags != HWM_NAND_RQST_BOTH)
        UTL_ASSERT_FALSE();
    if (rqst->reserved != 0)
        UTL_ASSERT_FALSE();
}

static int32_t hwm_nand_page_rqst(HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst, int read)
{
    hwm_nand_rqst_check(rqst);
    /* The buffers, not the flags, decide what is transferred, so len must count the bytes of those
       buffers that are set. */
    int32_t status = read ? HWM_nand_read_pages(flash, rqst->addr, rqst->len, rqst->data, rqst->spare)
                          : HWM_nand_program(flash, rqst->addr, rqst->len, rqst->data, rqst->spare);
    if (status != ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ERR, "Nand oob rqst %i error=%i nand addr=0x%X dst=0x%X len=%i flags=0x%X\n", read,
                (int)status, (unsigned)rqst->addr, (unsigned)(uintptr_t)rqst->data, (int)rqst->len,
                (unsigned)rqst->flags);
    return status;
}

int32_t HWM_nand_read_spare(HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst)
{
    return hwm_nand_page_rqst(flash, rqst, 1);
}

int32_t HWM_nand_write_spare(HWM_nand_flash_type *flash, HWM_nand_page_rqst_type *rqst)
{
    return hwm_nand_page_rqst(flash, rqst, 0);
}

/* The spare bytes of the block's first pages. */
static int32_t hwm_nand_read_spares(HWM_nand_flash_type *flash, uint32_t block, uint8_t *spares)
{
    /* Block numbers count from the start of the device, so base is added to get the chip address. */
    uint32_t addr = (block << flash->blk_shift) + flash->base;
    if (!flash->desc || (addr >> flash->blk_shift) >= (flash->size >> flash->blk_shift)) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (hwm_nand_select() != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return HWM_NAND_CS_FAILED;
    }
    int32_t status = hwm_nand_read_spare_only(flash, addr, HWM_NAND_BAD_PAGES * HWM_NAND_SPARE, spares);
    hwm_nand_deselect();
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    return status;
}

/* A read error, or a spare area of the first pages that is all zero,
 * marks a block bad. */
int32_t HWM_nand_block_is_bad(HWM_nand_flash_type *flash, uint32_t block)
{
    uint8_t spares[HWM_NAND_BAD_PAGES * HWM_NAND_SPARE];
    /* A block number outside the area or a failed chip select also counts as bad here, so the
       caller cannot tell these from a marked block. */
    if (hwm_nand_read_spares(flash, block, spares) != ERR_NO_ERR)
        return 1;
    for (uint32_t p = 0; p < HWM_NAND_BAD_PAGES; p++) {
        const uint8_t *area = spares + p * HWM_NAND_SPARE;
        uint32_t zeros = 0;
        for (uint32_t i = 0; i < HWM_NAND_SPARE; i++)
            zeros += area[i] == 0;
        /* One such page among those looked at is enough, while a single non-zero byte keeps a page
           from counting. Erased flash reads as ones, so a freshly erased block passes. */
        if (zeros == HWM_NAND_SPARE)
            return 1;
    }
    return 0;
}

/* The walk stops at the end of the usable area: past it every block would
 * read as bad. */
uint32_t HWM_nand_next_good_block(HWM_nand_flash_type *flash, uint32_t block)
{
    uint32_t blocks = flash->blk_shift ? flash->size >> flash->blk_shift : 0;
    /* With blocks 2 and 3 bad, a walk from 2 returns 4. When no good block is left the result is
       the number of blocks, which is not a valid block, so callers must compare it with the
       device's size. A start at or past the end comes back unchanged. */
    while (block < blocks && HWM_nand_block_is_bad(flash, block)) {
        UTL_DBG(UTL_DBG_ERR, "Nand bad block %i \n", (int)block);
        if (block == 0)
            UTL_ASSERT_FALSE();
        block++;
    }
    return block;
}
