/* The NAND chip over its simulation file. The file is mapped whole; the
 * bus cycles of the driver move bytes between the view and the driver the
 * way a small-page chip does, and programs and erases follow flash
 * physics: a program only clears bits, an erase sets a whole block, bad
 * blocks misbehave, and a program of a page or of an erased spare area
 * flips one bit now and then.
 *
 * Every multi-byte value of the file is little-endian and is read and
 * written byte by byte. */
#include "HWM_nand_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "HWM_host_file.h"
#include "SIM_host.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define HWM_NAND_CMD_READ 0x00u
#define HWM_NAND_CMD_READ_HALF 0x01u
#define HWM_NAND_CMD_READ_SPARE 0x50u
#define HWM_NAND_CMD_ERASE 0x60u
#define HWM_NAND_CMD_ERASE_GO 0xD0u
#define HWM_NAND_CMD_PROGRAM 0x80u
#define HWM_NAND_CMD_PROGRAM_GO 0x10u
#define HWM_NAND_CMD_STATUS 0x70u
#define HWM_NAND_CMD_ID 0x90u

#define HWM_NAND_ADDR_BYTES 4u
#define HWM_NAND_CHECKED_BYTES 8u /* a bad block takes programs of zeros only */
#define HWM_NAND_STRAY_WORDS 4u   /* random words in a bad block after an erase */
#define HWM_NAND_SYNC_PAGE 4096u

/* Programs whose source words are these may set bits; flash cannot. */
#define HWM_NAND_WORD_ERASED 0xFFFFFFFFu
#define HWM_NAND_WORD_KEEP_SIGN 0x7FFFFFFFu
#define HWM_NAND_WORD_KEEP_LOW 0xFFFF0000u

static const HWM_nand_desc_type hwm_nand_8mb = {23, 13, 9, 4, 1, 2, 3};
static const HWM_nand_desc_type hwm_nand_16mb = {24, 14, 9, 4, 1, 2, 3};
static const HWM_nand_desc_type hwm_nand_32mb = {25, 14, 9, 4, 1, 2, 3};
static const HWM_nand_desc_type hwm_nand_64mb = {26, 14, 9, 4, 1, 3, 4};
static const HWM_nand_desc_type hwm_nand_128mb = {27, 14, 9, 4, 1, 3, 4};

/* Row 0 is the board's NOR flash, described differently: never a NAND. */
const HWM_nand_geometry_type HWM_nand_geometry[HWM_NAND_GEOMETRY_ROWS] = {
    {0x122DAu, NULL, "NOR 0x122DA"},
    {0xE6u, &hwm_nand_8mb, "NAND 8MB"},
    {0x73u, &hwm_nand_16mb, "NAND 16MB"},
    {0x75u, &hwm_nand_32mb, "NAND 32MB"},
    {0x76u, &hwm_nand_64mb, "NAND 64MB"},
    {0x79u, &hwm_nand_128mb, "NAND 128MB"},
    {HWM_NAND_ID_END, NULL, ""},
};

HWM_nand_sim_type HWM_nand_sim = {.file = -1};

static size_t hwm_nand_view_size;

/* The defect generator and its settings. */
static uint32_t hwm_nand_defects = 1;
static uint32_t hwm_nand_seeded;
static uint32_t hwm_nand_seed;
static uint32_t hwm_nand_rng;

static void hwm_nand_end_host(int32_t status)
{
    _exit(status);
}

static HWM_nand_sim_end_type hwm_nand_end = hwm_nand_end_host;

/* The power cut of tests: after so many programs and erases the next one
 * is torn, and the chip takes nothing more. */
static struct {
    uint32_t armed;
    uint32_t left;     /* programs and erases still allowed to complete */
    uint32_t rng;
    uint32_t dead;
    uint32_t tearing;  /* the program under way is the one cut */
    uint32_t tear_left;/* bytes of it that still reach the cells */
    uint32_t refusing; /* the program under way reaches no cell */
    uint32_t ops;      /* programs and erases completed */
} hwm_nand_cut;

void HWM_nand_sim_set_end(HWM_nand_sim_end_type end)
{
    hwm_nand_end = end ? end : hwm_nand_end_host;
}

void HWM_nand_sim_set_defects(uint32_t enabled, uint32_t seeded, uint32_t seed)
{
    hwm_nand_defects = enabled ? 1u : 0u;
    hwm_nand_seeded = seeded ? 1u : 0u;
    hwm_nand_seed = seed;
}

/* A counter through a mixing function: any seed, 0 included, gives a
 * good sequence. The result has 31 bits, as the C runtime's rand. */
static uint32_t hwm_nand_mix(uint32_t *state)
{
    uint32_t z = (*state += 0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    z ^= z >> 16;
    return z >> 1;
}

static uint32_t hwm_nand_rand(void)
{
    return hwm_nand_mix(&hwm_nand_rng);
}

void HWM_nand_sim_set_power_cut(uint32_t after, uint32_t seed)
{
    memset(&hwm_nand_cut, 0, sizeof hwm_nand_cut);
    hwm_nand_cut.armed = after != HWM_NAND_NO_CUT;
    hwm_nand_cut.left = after;
    hwm_nand_cut.rng = seed;
}

uint32_t HWM_nand_sim_power_cut(void)
{
    return __atomic_load_n(&hwm_nand_cut.dead, __ATOMIC_ACQUIRE);
}

uint32_t HWM_nand_sim_write_ops(void)
{
    return hwm_nand_cut.ops;
}

/* The cut itself: the chip refuses everything from now on, and a task
 * that was writing stops where it stands, as the board would. */
static void hwm_nand_sim_die(void)
{
    HWM_nand_sim.status = HWM_NAND_STS_FAILED;
    __atomic_store_n(&hwm_nand_cut.dead, 1u, __ATOMIC_RELEASE);
    UTL_dbg_output("nand sim: power cut\n");
    TSK_win_halt();
}

/* Whether the operation starting now is the one torn; counts the others
 * as they complete. */
static int hwm_nand_sim_cut_now(void)
{
    return hwm_nand_cut.armed && hwm_nand_cut.left == 0;
}

static void hwm_nand_sim_op_done(void)
{
    hwm_nand_cut.ops++;
    if (hwm_nand_cut.armed)
        hwm_nand_cut.left--;
}

static uint32_t hwm_get_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void hwm_put_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint16_t hwm_nand_bad_entry(uint32_t i)
{
    const uint8_t *p = HWM_nand_sim.trailer + 2 * i;
    return (uint16_t)(p[0] | p[1] << 8);
}

const HWM_nand_geometry_type *HWM_nand_sim_find(uint32_t chip_id)
{
    for (uint32_t i = 0; i < HWM_NAND_GEOMETRY_ROWS; i++) {
        const HWM_nand_geometry_type *row = &HWM_nand_geometry[i];
        if (row->id != HWM_NAND_ID_END && row->desc && row->id == chip_id >> 8)
            return row;
    }
    return NULL;
}

/* Block 0 is never bad: an entry naming it counts as unused. */
static int hwm_nand_sim_bad(uint32_t block, uint16_t *entry)
{
    if (block == 0 || !HWM_nand_sim.trailer)
        return 0;
    for (uint32_t i = 0; i < HWM_nand_sim.bad_cnt; i++) {
        uint16_t e = hwm_nand_bad_entry(i);
        if ((e & HWM_NAND_BAD_BLOCK_MASK) == block) {
            if (entry)
                *entry = e;
            return 1;
        }
    }
    return 0;
}

/* Whether every program and erase asks for its pages to be written out. */
static uint32_t hwm_nand_flush = 1;

void HWM_nand_sim_set_flush(uint32_t each_write)
{
    hwm_nand_flush = each_write ? 1u : 0u;
}

/* Other readers of the file see the mapped pages at once; this only asks
 * for them to be written out. */
static void hwm_nand_sim_flush(const uint8_t *p, size_t len)
{
    if (!hwm_nand_flush)
        return;
    uintptr_t start = (uintptr_t)p & ~(uintptr_t)(HWM_NAND_SYNC_PAGE - 1);
    msync((void *)start, len + ((uintptr_t)p - start), MS_ASYNC);
}

static uint32_t hwm_nand_page_size(void)
{
    return 1u << HWM_nand_sim.desc->page_shift;
}

static uint32_t hwm_nand_spare_size(void)
{
    return 1u << HWM_nand_sim.desc->spare_shift;
}

static uint8_t *hwm_nand_spare_of(uint32_t page)
{
    return HWM_nand_sim.view + HWM_nand_sim.size + (size_t)page * hwm_nand_spare_size();
}

static void hwm_nand_stray_words(uint8_t *p)
{
    for (uint32_t i = 0; i < HWM_NAND_STRAY_WORDS; i++)
        hwm_put_le32(p + 4 * i, hwm_nand_rand());
}

int32_t HWM_nand_sim_erase_block(uint32_t chip, uint32_t block)
{
    (void)chip;
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (!s->view || block >= s->blocks) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    uint16_t entry = 0;
    int bad = hwm_nand_sim_bad(block, &entry);
    uint8_t fill = (bad && (entry & HWM_NAND_BAD_FILLS_ZERO)) ? 0x00 : 0xFF;
    int stray = bad && fill == 0xFF && hwm_nand_defects;
    size_t blk_size = (size_t)1 << s->desc->blk_shift;
    uint8_t *data = s->view + (size_t)block * blk_size;
    memset(data, fill, blk_size);
    if (stray)
        hwm_nand_stray_words(data);
    hwm_nand_sim_flush(data, blk_size);
    size_t spare_len = (size_t)s->pages_per_blk * hwm_nand_spare_size();
    uint8_t *spare = hwm_nand_spare_of(block * s->pages_per_blk);
    memset(spare, fill, spare_len);
    if (stray)
        hwm_nand_stray_words(spare);
    hwm_nand_sim_flush(spare, spare_len);
    return bad ? 0 : 1;
}

/* A cut erase: only a first part of the block, data then spare bytes,
 * has come back to ones. */
static void hwm_nand_sim_tear_erase(uint32_t block)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    size_t blk_size = (size_t)1 << s->desc->blk_shift;
    size_t spare_len = (size_t)s->pages_per_blk * hwm_nand_spare_size();
    size_t done = hwm_nand_mix(&hwm_nand_cut.rng) % (blk_size + spare_len);
    uint8_t *data = s->view + (size_t)block * blk_size;
    memset(data, 0xFF, done < blk_size ? done : blk_size);
    hwm_nand_sim_flush(data, blk_size);
    if (done > blk_size) {
        uint8_t *spare = hwm_nand_spare_of(block * s->pages_per_blk);
        memset(spare, 0xFF, done - blk_size);
        hwm_nand_sim_flush(spare, spare_len);
    }
}

/* A cut program: the first bytes reach the cells, the rest never do. */
static void hwm_nand_sim_tear_program(uint8_t *dst, const uint8_t *src, uint32_t len)
{
    uint32_t n = len < hwm_nand_cut.tear_left ? len : hwm_nand_cut.tear_left;
    for (uint32_t i = 0; i < n; i++)
        dst[i] &= src[i];
    hwm_nand_cut.tear_left -= n;
    hwm_nand_sim_flush(dst, len);
}

static void hwm_nand_sim_program_as_powered(uint32_t block, uint8_t *dst, const uint8_t *src, uint32_t len)
{
    if (hwm_nand_cut.refusing)
        HWM_nand_sim.status = HWM_NAND_STS_FAILED;
    else if (hwm_nand_cut.tearing)
        hwm_nand_sim_tear_program(dst, src, len);
    else
        HWM_nand_sim_program(block, dst, src, len);
}

static int hwm_nand_word_may_set(uint32_t w)
{
    return w == HWM_NAND_WORD_ERASED || w == HWM_NAND_WORD_KEEP_SIGN || w == HWM_NAND_WORD_KEEP_LOW;
}

void HWM_nand_sim_program(uint32_t block, uint8_t *dst, const uint8_t *src, uint32_t len)
{
    if (((uintptr_t)dst & 3u) || ((uintptr_t)src & 3u) || (len & 3u))
        UTL_ASSERT_FALSE();
    if (hwm_nand_sim_bad(block, NULL)) {
        for (uint32_t i = 0; i < HWM_NAND_CHECKED_BYTES && i < len; i++) {
            if (src[i]) {
                HWM_nand_sim.status = HWM_NAND_STS_FAILED;
                return;
            }
        }
    }
    uint32_t flip = UINT32_MAX;
    if (hwm_nand_defects && (len == hwm_nand_page_size() ||
                             (len == hwm_nand_spare_size() && len >= 4 && hwm_get_le32(dst) == HWM_NAND_WORD_ERASED)))
        flip = hwm_nand_rand() % (len + 1);
    for (uint32_t i = 0; i + 4 <= len; i += 4) {
        uint32_t s = hwm_get_le32(src + i);
        uint32_t d = hwm_get_le32(dst + i);
        if ((s & ~d) && !hwm_nand_word_may_set(s)) {
            HWM_nand_sim.status = HWM_NAND_STS_FAILED;
            break;
        }
        hwm_put_le32(dst + i, d & s);
        if (flip >= i && flip < i + 4)
            dst[flip] ^= (uint8_t)(1u << (hwm_nand_rand() % 8));
    }
    hwm_nand_sim_flush(dst, len);
}

void HWM_nand_sim_ale(uint32_t level)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (level && (s->flags & (HWM_NAND_SIM_ALE | HWM_NAND_SIM_CLE)))
        UTL_ASSERT_FALSE();
    if (level)
        s->flags |= HWM_NAND_SIM_ALE;
    else
        s->flags &= (uint8_t)~HWM_NAND_SIM_ALE;
}

void HWM_nand_sim_cle(uint32_t level)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (level && (s->flags & (HWM_NAND_SIM_ALE | HWM_NAND_SIM_CLE)))
        UTL_ASSERT_FALSE();
    if (level)
        s->flags |= HWM_NAND_SIM_CLE;
    else
        s->flags &= (uint8_t)~HWM_NAND_SIM_CLE;
}

static void hwm_nand_sim_address(const uint8_t *bytes, uint32_t len)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    s->status = HWM_NAND_STS_READY;
    if (len > HWM_NAND_ADDR_BYTES) {
        UTL_ASSERT_FALSE();
        len = HWM_NAND_ADDR_BYTES;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < len; i++)
        value |= (uint32_t)bytes[i] << (8 * i);
    uint32_t addr = value * 2;
    s->flags &= (uint8_t)~HWM_NAND_SIM_SPARE;
    if (s->last_cmd == HWM_NAND_CMD_ERASE)
        addr *= 256; /* only the row bytes came */
    s->page = addr / hwm_nand_page_size();
    if (addr % hwm_nand_page_size())
        UTL_ASSERT_FALSE();
    if (s->ptr_cmd == HWM_NAND_CMD_READ_HALF) {
        addr += hwm_nand_page_size() / 2;
        UTL_ASSERT_FALSE(); /* the second half-page is not supported */
    }
    if (s->ptr_cmd == HWM_NAND_CMD_READ_SPARE)
        s->flags |= HWM_NAND_SIM_SPARE;
    s->addr = addr;
}

static void hwm_nand_sim_command(const uint8_t *bytes, uint32_t len)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (len != 1)
        UTL_ASSERT_FALSE();
    if (len == 0)
        return;
    uint8_t cmd = bytes[0];
    if (cmd == HWM_NAND_CMD_READ || cmd == HWM_NAND_CMD_READ_HALF || cmd == HWM_NAND_CMD_READ_SPARE)
        s->ptr_cmd = cmd;
    if (cmd == HWM_NAND_CMD_ERASE_GO) {
        if (s->last_cmd != HWM_NAND_CMD_ERASE)
            UTL_ASSERT_FALSE();
        uint32_t block = s->addr >> s->desc->blk_shift;
        if (block >= s->blocks) {
            UTL_ASSERT_FALSE();
        } else if (hwm_nand_cut.dead) {
            s->status = HWM_NAND_STS_FAILED;
        } else if (hwm_nand_sim_cut_now()) {
            s->last_cmd = cmd;
            hwm_nand_sim_tear_erase(block);
            hwm_nand_sim_die();
            return;
        } else {
            if (HWM_nand_sim_erase_block(0, block) == 0)
                s->status = HWM_NAND_STS_FAILED;
            hwm_nand_sim_op_done();
        }
    }
    if (cmd == HWM_NAND_CMD_PROGRAM) {
        hwm_nand_cut.refusing = hwm_nand_cut.dead;
        hwm_nand_cut.tearing = !hwm_nand_cut.dead && hwm_nand_sim_cut_now();
        if (hwm_nand_cut.tearing) {
            uint32_t total = hwm_nand_spare_size() + (s->ptr_cmd == HWM_NAND_CMD_READ_SPARE ? 0u : hwm_nand_page_size());
            hwm_nand_cut.tear_left = hwm_nand_mix(&hwm_nand_cut.rng) % total;
        }
    }
    if (cmd == HWM_NAND_CMD_PROGRAM_GO && s->last_cmd == HWM_NAND_CMD_PROGRAM) {
        s->last_cmd = cmd;
        if (hwm_nand_cut.refusing) {
            s->status = HWM_NAND_STS_FAILED;
        } else if (hwm_nand_cut.tearing) {
            hwm_nand_cut.tearing = 0;
            hwm_nand_sim_die();
        } else {
            hwm_nand_sim_op_done();
        }
        return;
    }
    s->last_cmd = cmd;
}

/* Whether a transfer of len bytes at the page or byte address stays on
 * the chip; the view must never be left. */
static int hwm_nand_sim_on_chip(uint32_t page, uint32_t addr, uint32_t len, int spare)
{
    const HWM_nand_sim_type *s = &HWM_nand_sim;
    uint32_t pages = s->size >> s->desc->page_shift;
    int ok = spare ? page < pages && len <= hwm_nand_spare_size()
                   : (uint64_t)addr + len <= s->size;
    if (!ok)
        UTL_ASSERT_FALSE();
    return ok;
}

static void hwm_nand_sim_data(const uint8_t *bytes, uint32_t len)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (s->last_cmd != HWM_NAND_CMD_PROGRAM) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (s->flags & HWM_NAND_SIM_SPARE) {
        if (len != hwm_nand_spare_size())
            UTL_ASSERT_FALSE();
        if (hwm_nand_sim_on_chip(s->page, 0, len, 1))
            hwm_nand_sim_program_as_powered(s->page / s->pages_per_blk, hwm_nand_spare_of(s->page), bytes, len);
        if (s->ptr_cmd != HWM_NAND_CMD_READ_SPARE)
            s->flags &= (uint8_t)~HWM_NAND_SIM_SPARE;
        s->page++;
        return;
    }
    if (len != hwm_nand_page_size())
        UTL_ASSERT_FALSE();
    if (hwm_nand_sim_on_chip(0, s->addr, len, 0))
        hwm_nand_sim_program_as_powered(s->addr >> s->desc->blk_shift, s->view + s->addr, bytes, len);
    s->addr += len;
    s->flags |= HWM_NAND_SIM_SPARE;
}

void HWM_nand_sim_write(uint32_t bus, const void *bytes, uint32_t len)
{
    (void)bus;
    if (!HWM_nand_sim.view) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (HWM_nand_sim.flags & HWM_NAND_SIM_ALE)
        hwm_nand_sim_address(bytes, len);
    else if (HWM_nand_sim.flags & HWM_NAND_SIM_CLE)
        hwm_nand_sim_command(bytes, len);
    else
        hwm_nand_sim_data(bytes, len);
}

static void hwm_nand_sim_read_spare(uint8_t *dst, uint32_t len)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (len != hwm_nand_spare_size())
        UTL_ASSERT_FALSE();
    if (len > hwm_nand_spare_size())
        len = hwm_nand_spare_size();
    if (hwm_nand_sim_on_chip(s->page, 0, len, 1))
        memcpy(dst, hwm_nand_spare_of(s->page), len);
    s->page++;
}

static void hwm_nand_sim_read_data(uint8_t *dst, uint32_t len)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (s->addr % hwm_nand_page_size())
        UTL_ASSERT_FALSE();
    if (s->flags & HWM_NAND_SIM_SPARE) {
        hwm_nand_sim_read_spare(dst, len);
        if (s->ptr_cmd != HWM_NAND_CMD_READ_SPARE)
            s->flags &= (uint8_t)~HWM_NAND_SIM_SPARE;
        return;
    }
    if (len != hwm_nand_page_size())
        UTL_ASSERT_FALSE();
    if (hwm_nand_sim_on_chip(0, s->addr, len, 0))
        memcpy(dst, s->view + s->addr, len);
    s->addr += len;
    s->flags |= HWM_NAND_SIM_SPARE;
}

void HWM_nand_sim_read(void *dst, uint32_t bus, uint32_t len)
{
    (void)bus;
    HWM_nand_sim_type *s = &HWM_nand_sim;
    uint8_t *out = dst;
    if (!s->view) {
        UTL_ASSERT_FALSE();
        return;
    }
    switch (s->last_cmd) {
    case HWM_NAND_CMD_READ:
        hwm_nand_sim_read_data(out, len);
        break;
    case HWM_NAND_CMD_READ_SPARE:
        if (s->addr % hwm_nand_page_size())
            UTL_ASSERT_FALSE();
        if (s->flags & HWM_NAND_SIM_SPARE)
            hwm_nand_sim_read_spare(out, len);
        else
            UTL_ASSERT_FALSE();
        break;
    case HWM_NAND_CMD_STATUS:
        if (len >= 1)
            out[0] = s->status;
        s->status = HWM_NAND_STS_READY;
        break;
    case HWM_NAND_CMD_ID:
        if (s->addr != 0 || len != 2)
            UTL_ASSERT_FALSE();
        memcpy(out, s->trailer + HWM_NAND_TRAILER_ID, len < 2 ? len : 2);
        break;
    default:
        UTL_ASSERT_FALSE();
        break;
    }
}

uint32_t HWM_nand_sim_ready(void)
{
    return (HWM_nand_sim.status & 0x40u) ? 1u : 0u;
}

static void hwm_nand_sim_close(void)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (s->view)
        munmap(s->view, hwm_nand_view_size);
    if (s->file >= 0)
        close(s->file);
    memset(s, 0, sizeof *s);
    s->file = -1;
    hwm_nand_view_size = 0;
}

/* The host process ends here, so the reason goes to the debug output
 * whatever its settings. */
static void hwm_nand_sim_fail(const char *what, const char *path, int err)
{
    char text[UTL_DBG_MAX_LEN];
    if (err)
        snprintf(text, sizeof text, "nand sim: %s %s, error %i\n", what, path ? path : "", err);
    else if (path)
        snprintf(text, sizeof text, "nand sim: %s %s\n", what, path);
    else
        snprintf(text, sizeof text, "nand sim: %s\n", what);
    UTL_dbg_output(text);
    hwm_nand_sim_close();
    hwm_nand_end(HWM_NAND_SIM_FILE_STATUS);
}

/* New bad blocks, every block erased, and the magic written last, so a
 * renewal that was cut short is never taken for a good file. */
static void hwm_nand_sim_renew(uint32_t chip_id)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    if (!hwm_nand_seeded)
        hwm_nand_rng = (uint32_t)time(NULL);
    memset(s->trailer, 0, HWM_NAND_TRAILER);
    hwm_put_le32(s->trailer + HWM_NAND_TRAILER_ID, chip_id);
    for (uint32_t i = 0; i < s->bad_cnt && hwm_nand_defects; i++) {
        uint32_t r = hwm_nand_rand();
        uint32_t entry = (1u + r % (s->blocks - 1u)) | ((r & 1u) ? HWM_NAND_BAD_FILLS_ZERO : 0u);
        s->trailer[2 * i] = (uint8_t)entry;
        s->trailer[2 * i + 1] = (uint8_t)(entry >> 8);
    }
    for (uint32_t b = 0; b < s->blocks; b++)
        HWM_nand_sim_erase_block(0, b);
    hwm_put_le32(s->trailer + HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
    hwm_nand_sim_flush(s->trailer, HWM_NAND_TRAILER);
}

/* The chip id of a file that is ours; 0 for a new, empty file; -1 for a
 * file that is something else. */
static int64_t hwm_nand_sim_file_id(int fd, uint64_t size)
{
    if (size == 0)
        return 0;
    uint8_t trailer[HWM_NAND_TRAILER];
    if (size < HWM_NAND_TRAILER ||
        pread(fd, trailer, sizeof trailer, (off_t)(size - HWM_NAND_TRAILER)) != (ssize_t)sizeof trailer ||
        hwm_get_le32(trailer + HWM_NAND_TRAILER_MAGIC) != HWM_NAND_MAGIC)
        return -1;
    return hwm_get_le32(trailer + HWM_NAND_TRAILER_ID);
}

static void hwm_nand_sim_geometry(const HWM_nand_geometry_type *row)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    const HWM_nand_desc_type *d = row->desc;
    s->desc = d;
    s->size = 1u << d->size_shift;
    s->blocks = (uint16_t)(1u << (d->size_shift - d->blk_shift));
    s->bad_cnt = (uint8_t)((s->blocks / 256u) * 5u);
    s->pages_per_blk = (uint16_t)(1u << (d->blk_shift - d->page_shift));
}

/* Maps the whole file for reading and writing; 0 or the host's error. */
static int hwm_nand_sim_map(int fd, uint64_t size)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    void *view = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return errno;
    s->view = view;
    hwm_nand_view_size = (size_t)size;
    s->trailer = s->view + size - HWM_NAND_TRAILER;
    return 0;
}

/* Makes a renewed file of the given size beside path and puts it in place
 * once it is whole: a stop on the way leaves path as it was, and the room
 * is taken before a page is touched, so a full disk is told instead of
 * ending the process at the first write into the map. */
static void hwm_nand_sim_make(const char *path, uint32_t chip_id, uint64_t size)
{
    HWM_nand_sim_type *s = &HWM_nand_sim;
    HWM_host_new_file_type file;
    if (HWM_host_file_new(path, &file) != 0) {
        hwm_nand_sim_fail("unable to create", path, errno);
        return;
    }
    int err = posix_fallocate(file.fd, 0, (off_t)size);
    if (err != 0) {
        HWM_host_file_discard(&file);
        char folder[PATH_MAX];
        if (HWM_host_file_folder(path, folder, sizeof folder) != 0)
            snprintf(folder, sizeof folder, "%s", path);
        char text[UTL_DBG_MAX_LEN];
        snprintf(text, sizeof text, "no room for the simulation file in %s: %llu bytes needed (%s)", folder,
                 (unsigned long long)size, strerror(err));
        hwm_nand_sim_fail(text, NULL, 0);
        return;
    }
    err = hwm_nand_sim_map(file.fd, size);
    if (err != 0) {
        HWM_host_file_discard(&file);
        hwm_nand_sim_fail("unable to map", path, err);
        return;
    }
    s->file = file.fd;
    hwm_nand_sim_renew(chip_id);
    if (HWM_host_file_place(&file, path) != 0) {
        s->file = -1;
        hwm_nand_sim_fail("unable to put in place", path, errno);
    }
}

void HWM_nand_sim_init(void)
{
    hwm_nand_sim_close();
    memset(&hwm_nand_cut, 0, sizeof hwm_nand_cut);
    HWM_nand_sim_type *s = &HWM_nand_sim;
    s->status = HWM_NAND_STS_READY;
    hwm_nand_rng = hwm_nand_seeded ? hwm_nand_seed : 1u;
    const char *path = (const char *)SIM_proc_rqst(SIM_RQST_NAND_FILE);
    if (!path)
        return; /* the host names no file: the board has no NAND chip */
    int fd = HWM_host_file_open(path, 0);
    if (fd < 0 && errno != ENOENT) {
        hwm_nand_sim_fail("unable to open", path, errno);
        return;
    }
    struct stat st = {0};
    int64_t id = fd < 0 ? 0 : fstat(fd, &st) == 0 ? hwm_nand_sim_file_id(fd, (uint64_t)st.st_size) : -1;
    if (id < 0) {
        close(fd);
        hwm_nand_sim_fail("not a simulation file, left as it is:", path, 0);
        return;
    }
    int renew = id == 0;
    const HWM_nand_geometry_type *row = HWM_nand_sim_find((uint32_t)id);
    if (!row) {
        if (!renew)
            UTL_ASSERT_FALSE();
        renew = 1;
        id = HWM_NAND_DEFAULT_ID;
        row = HWM_nand_sim_find(HWM_NAND_DEFAULT_ID);
    }
    hwm_nand_sim_geometry(row);
    uint64_t expected = (uint64_t)s->size + (uint64_t)s->blocks * s->pages_per_blk * hwm_nand_spare_size() +
                        HWM_NAND_TRAILER;
    if (renew || (uint64_t)st.st_size != expected) {
        if (fd >= 0)
            close(fd);
        hwm_nand_sim_make(path, (uint32_t)id, expected);
    } else {
        s->file = fd;
        int err = hwm_nand_sim_map(fd, expected);
        if (err != 0) {
            hwm_nand_sim_fail("unable to map", path, err);
            return;
        }
    }
    s->status = HWM_NAND_STS_READY;
}

int HWM_nand_sim_present(void)
{
    return HWM_nand_sim.view != NULL;
}
