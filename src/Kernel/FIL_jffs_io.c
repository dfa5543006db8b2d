/* Sectors of the flash file system on the NAND device: reads with their
 * checks, programs, the allocation of sectors from the write block, the
 * obsolete mark and the erase with its check.
 *
 * The collector's reserve: erased blocks that only some writes may take,
 * or a full volume could never collect again. A collection copies a mixed
 * block's valid sectors (fewer than a block) into the write block and the
 * erased blocks, and each power cut on the way tears one sector more; two
 * erased blocks hold any mixed block's valid sectors and a block's worth
 * of torn ones, so that after any chain of cuts the collection can end,
 * and end with an erased block more.
 *   - A write for a new slot opens a write block (or takes a large-file
 *     block) only when three erased blocks stay after it; a rewrite of a
 *     slot (data, an inode or directory node, a delete's mark: each frees
 *     the sector it replaces) when two stay; a collection may take the
 *     last. So outside a collection two are always there, and a volume
 *     that refuses new data as full (ERR_NOSPC) still takes the mark that
 *     deletes a file, and the sectors that frees let the collector go on.
 *   - A collection starts on a mixed block only when the free sectors (the
 *     write block's rest and the erased blocks) hold all its valid ones
 *     and one more, the sector a cut may tear, so it never stops half way
 *     for want of room.
 *   - A collection marks each original obsolete once its copy is on flash.
 *     A power cut inside it leaves the copies made so far in the write
 *     block and the rest in the mixed block; the mount resumes the write
 *     block after a sector the cut left, so its free sectors still hold
 *     what is left to move.
 *   - With fewer erased blocks than its level (after such a cut), every
 *     other write first collects to get them back, and is refused when
 *     that fails. */
#include <string.h>

#include "FIL_jffs.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define JFFS_READ_TRIES 3u
#define JFFS_PROGRAM_TRIES 3u
#define JFFS_ERASE_TRIES 3u
#define JFFS_BAD_MARK_SECS 4u
#define JFFS_ERASE_CHECK_SECS 8u
#define JFFS_MARK_TRIES 3u

static uint16_t *jffs_state_count(JFFS_sb_type *sb, uint8_t state)
{
    switch (state) {
    case JFFS_BLK_ERASED:
        return &sb->erased_blks;
    case JFFS_BLK_OBSOLETE:
        return &sb->obsolete_blks;
    case JFFS_BLK_MIXED:
        return &sb->mixed_blks;
    default:
        return NULL;
    }
}

void JFFS_set_block_state(JFFS_sb_type *sb, uint32_t block, uint8_t state)
{
    if (block >= sb->blk_cnt) {
        UTL_ASSERT_FALSE();
        return;
    }
    JFFS_block_entry *e = &sb->blocks[block];
    uint16_t *old = jffs_state_count(sb, e->state);
    if (old && *old > 0)
        (*old)--;
    uint16_t *cnt = jffs_state_count(sb, state);
    if (cnt)
        (*cnt)++;
    e->state = state;
    if (state == JFFS_BLK_ERASED)
        e->valid = 0;
}

static int32_t jffs_page_rqst(HWM_nand_flash_type *flash, uint32_t flags, uint32_t sector, uint32_t len,
                              uint8_t *data, uint8_t *spare, int read)
{
    HWM_nand_page_rqst_type rqst = {flags, sector << JFFS_SEC_SHIFT, len, data, spare, 0};
    return read ? flash->read_spare(flash, &rqst) : flash->write_spare(flash, &rqst);
}

int32_t JFFS_read_sectors(JFFS_sb_type *sb, uint32_t first, uint32_t n, uint8_t *data, uint8_t *spares)
{
    int32_t status = ERR_IO;
    for (uint32_t i = 0; i < 2 && status != ERR_NO_ERR; i++)
        status = jffs_page_rqst(sb->flash, HWM_NAND_RQST_BOTH, first, n * JFFS_SEC_RAW, data, spares, 1);
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    return status;
}

int32_t JFFS_read_spares(HWM_nand_flash_type *flash, uint32_t first, uint8_t *spares, uint32_t len)
{
    int32_t status = jffs_page_rqst(flash, HWM_NAND_RQST_SPARE, first, len, NULL, spares, 1);
    if (status != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    return status;
}

int32_t JFFS_read_sectors_checked(JFFS_sb_type *sb, uint32_t first, uint32_t n, uint8_t *data, uint8_t *spares)
{
    int32_t status = ERR_IO;
    for (uint32_t attempt = 0; attempt < JFFS_READ_TRIES; attempt++) {
        status = JFFS_read_sectors(sb, first, n, data, spares);
        for (uint32_t i = 0; i < n && status == ERR_NO_ERR; i++)
            status = JFFS_check_sector(sb, spares + i * JFFS_SPARE_SIZE, data + i * JFFS_SEC_SIZE);
        if (status == ERR_NO_ERR)
            return status;
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs sector read");
    }
    return status;
}

int32_t JFFS_read_node(JFFS_sb_type *sb, uint8_t *buf, int32_t sector)
{
    if (sector == JFFS_NO_SECTOR) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint8_t spare[JFFS_SPARE_SIZE];
    int32_t status = JFFS_read_sectors(sb, (uint32_t)sector, 1, buf, spare);
    return status == ERR_NO_ERR ? JFFS_check_node(sb, buf) : status;
}

uint8_t JFFS_next_version(JFFS_sb_type *sb, int32_t old)
{
    uint8_t spare[JFFS_SPARE_SIZE];
    if (old == JFFS_NO_SECTOR || JFFS_read_spares(sb->flash, (uint32_t)old, spare, sizeof spare) != ERR_NO_ERR ||
        JFFS_check_sector(sb, spare, NULL) != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return 0xFFu;
    }
    return (uint8_t)(spare[JFFS_SP_VERSION] + 1u);
}

static int jffs_collecting(const JFFS_sb_type *sb)
{
    return (sb->flags & JFFS_SB_MIXED) != 0;
}

/* Erased blocks the write under way leaves when it opens a block. */
static uint32_t jffs_reserve(const JFFS_sb_type *sb, int for_new_slot)
{
    if (jffs_collecting(sb))
        return 0;
    return for_new_slot ? JFFS_RESERVE_NEW_SLOT : JFFS_RESERVE_REWRITE;
}

/* Collection rounds while fewer than need erased blocks are there: two,
 * or (until) as many as it takes while a round erases a block. Where the
 * obsolete sectors are spread thin, a round erases a mixed block but
 * takes an erased one for its copies; it gathers that block's obsolete
 * sectors into the write block's rest, until a round's copies fit there
 * and the erased blocks grow. Each round leaves fewer obsolete sectors
 * to gather, so the rounds end. */
static void jffs_make_room(JFFS_sb_type *sb, uint32_t need, int until)
{
    uint32_t rounds = until ? sb->blk_cnt : 2u;
    for (uint32_t round = 0; round < rounds && sb->erased_blks < need; round++) {
        if (JFFS_gc(sb, 1) == 0 && until)
            break;
    }
}

/* A block whose spares are all erased may hold, in its first sector, the
 * data of a program that a power cut stopped before its spare: such a
 * block is erased again rather than written over. */
static int jffs_first_sector_blank(JFFS_sb_type *sb, uint32_t b)
{
    uint8_t data[JFFS_SEC_SIZE];
    uint8_t spare[JFFS_SPARE_SIZE];
    if (JFFS_read_sectors(sb, b * sb->secs_per_blk, 1, data, spare) != ERR_NO_ERR)
        return 0;
    for (uint32_t i = 0; i < JFFS_SEC_SIZE; i++) {
        if (data[i] != 0xFFu || (i < JFFS_SPARE_SIZE && spare[i] != 0xFFu))
            return 0;
    }
    return 1;
}

/* An erased block, when need of them are there. */
static uint32_t jffs_search_erased(JFFS_sb_type *sb, uint32_t need)
{
    uint32_t passed = JFFS_NO_BLOCK;
    for (uint32_t i = 1; i <= sb->blk_cnt && sb->erased_blks >= need; i++) {
        uint32_t b = (sb->last_picked + i) % sb->blk_cnt;
        if (sb->blocks[b].state != JFFS_BLK_ERASED)
            continue;
        if (!jffs_first_sector_blank(sb, b)) {
            JFFS_set_block_state(sb, b, JFFS_BLK_OBSOLETE);
            passed = b;
            continue;
        }
        sb->last_picked = (uint16_t)b;
        return b;
    }
    /* The block passed by was needed: it is erased here, as no collection
     * may come before the caller writes. */
    if (passed != JFFS_NO_BLOCK && JFFS_erase_block(sb, passed) == ERR_NO_ERR && sb->erased_blks >= need) {
        sb->last_picked = (uint16_t)passed;
        return passed;
    }
    UTL_DBG(UTL_DBG_ERR, "jffs out of erased blocks\n");
    return JFFS_NO_BLOCK;
}

/* A whole block, unlike a sector, needs the erased blocks themselves. */
uint32_t JFFS_pick_erased_block(JFFS_sb_type *sb, int for_new_slot)
{
    uint32_t need = jffs_reserve(sb, for_new_slot) + 1u;
    jffs_make_room(sb, need, 1);
    return jffs_search_erased(sb, need);
}

static int jffs_write_blk_open(const JFFS_sb_type *sb)
{
    return sb->write_blk != JFFS_NO_BLOCK && sb->next_free < sb->secs_per_blk;
}

static void jffs_open_write_blk(JFFS_sb_type *sb, uint32_t need)
{
    sb->write_blk = JFFS_NO_BLOCK;
    jffs_make_room(sb, need, 0);
    if (jffs_write_blk_open(sb))
        return; /* a collection on the way opened one */
    uint32_t b = jffs_search_erased(sb, need);
    if (b == JFFS_NO_BLOCK)
        return;
    if (sb->blocks[b].state != JFFS_BLK_ERASED)
        UTL_ASSERT_FALSE();
    JFFS_set_block_state(sb, b, JFFS_BLK_CURRENT);
    sb->write_blk = (uint16_t)b;
    sb->next_free = 0;
}

uint32_t JFFS_free_sectors(const JFFS_sb_type *sb)
{
    uint32_t rest = jffs_write_blk_open(sb) ? sb->secs_per_blk - sb->next_free : 0u;
    return rest + (uint32_t)sb->erased_blks * sb->secs_per_blk;
}

int32_t JFFS_alloc_sector(JFFS_sb_type *sb, int for_new_slot)
{
    uint32_t keep = jffs_reserve(sb, for_new_slot);
    /* Below its level the reserve comes back first: rewrites took it, a cut
     * in a collection did, or opening the write block passed by a block
     * that was not blank. Getting it back may fill the write block. */
    for (uint32_t pass = 0; pass < 2; pass++) {
        if (sb->erased_blks < keep)
            jffs_make_room(sb, keep, 1);
        if (!jffs_write_blk_open(sb))
            jffs_open_write_blk(sb, keep + 1u);
    }
    if (sb->erased_blks < keep) {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs out of unreserved sectors\n");
        return ERR_NOSPC;
    }
    if (!jffs_write_blk_open(sb)) {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs out of sectors\n");
        return ERR_NOSPC;
    }
    uint32_t b = sb->write_blk;
    JFFS_block_entry *e = &sb->blocks[b];
    int32_t sector = (int32_t)(b * sb->secs_per_blk + sb->next_free);
    sb->next_free++;
    if (e->valid >= (int32_t)sb->secs_per_blk)
        UTL_ASSERT_FALSE();
    else
        e->valid++;
    if (sb->next_free >= sb->secs_per_blk) {
        if (e->state != JFFS_BLK_CURRENT)
            UTL_ASSERT_FALSE();
        JFFS_set_block_state(sb, b, e->valid < (int32_t)sb->secs_per_blk ? JFFS_BLK_MIXED : JFFS_BLK_FULL);
        sb->write_blk = JFFS_NO_BLOCK;
    }
    return sector;
}

int32_t JFFS_write_sector(JFFS_sb_type *sb, uint32_t sector, const uint8_t *data, const uint8_t *spare)
{
    HWM_nand_flash_type *flash = sb->flash;
    if (!spare || !flash->write_spare) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t flags = data ? HWM_NAND_RQST_BOTH : HWM_NAND_RQST_SPARE;
    uint32_t len = data ? JFFS_SEC_RAW : JFFS_SPARE_SIZE;
    int32_t status = ERR_IO;
    for (uint32_t i = 0; i < JFFS_PROGRAM_TRIES && status != ERR_NO_ERR; i++)
        status = jffs_page_rqst(flash, flags, sector, len, (uint8_t *)data, (uint8_t *)spare, 0);
    JFFS_block_entry *e = &sb->blocks[sector >> sb->secs_shift];
    if (e->programs != 0xFFu)
        e->programs++;
    if (status != ERR_NO_ERR && e->failures != 0xFFu)
        e->failures++;
    return status;
}

int32_t JFFS_write_sector_checked(JFFS_sb_type *sb, uint32_t sector, const uint8_t *data, const uint8_t *spare)
{
    int32_t status = JFFS_write_sector(sb, sector, data, spare);
    if (status != ERR_NO_ERR) {
        JFFS_obsolete_sector(sb, sector);
        UTL_DBG(UTL_DBG_ERR, "jffs write sec 0x%X err %i\n", (unsigned)sector, (int)status);
    }
    return status;
}

int32_t JFFS_write_new_sector(JFFS_sb_type *sb, const uint8_t *data, const uint8_t *spare, int32_t *slot)
{
    int32_t sector;
    for (;;) {
        sector = JFFS_alloc_sector(sb, *slot == JFFS_NO_SECTOR);
        if (sector < 0) {
            UTL_DBG(UTL_DBG_ERR, "jffs write new sector error %i\n", (int)sector);
            return sector;
        }
        if (JFFS_write_sector_checked(sb, (uint32_t)sector, data, spare) == ERR_NO_ERR)
            break;
    }
    if (*slot != JFFS_NO_SECTOR)
        JFFS_obsolete_sector(sb, (uint32_t)*slot);
    *slot = sector;
    return sector;
}

/* A program into an erased spare (a sector whose own program a cut or a
 * failure stopped before its spare) may leave a bit flipped, as the first
 * program of any spare may; one in the type's live bit or in the inode
 * would leave no obsolete mark, and a later mount or collection would meet
 * a spare that is neither live nor obsolete. So the mark is read back and
 * programmed again until it reads as one (a program clears what a flip
 * set), a few times at most. */
void JFFS_mark_obsolete(JFFS_sb_type *sb, uint32_t sector)
{
    uint8_t spare[JFFS_SPARE_SIZE];
    JFFS_spare_obsolete_make(spare);
    uint8_t back[JFFS_SPARE_SIZE];
    for (uint32_t i = 0; i < JFFS_MARK_TRIES; i++) {
        JFFS_write_sector(sb, sector, NULL, spare);
        if (JFFS_read_spares(sb->flash, sector, back, sizeof back) != ERR_NO_ERR || JFFS_spare_obsolete(back))
            return;
    }
}

void JFFS_obsolete_sector(JFFS_sb_type *sb, uint32_t sector)
{
    JFFS_mark_obsolete(sb, sector);
    uint32_t b = sector >> sb->secs_shift;
    JFFS_block_entry *e = &sb->blocks[b];
    if (e->valid > 0)
        e->valid--;
    else
        UTL_ASSERT_FALSE();
    if (e->state == JFFS_BLK_MIXED && e->valid == 0) {
        JFFS_set_block_state(sb, b, JFFS_BLK_OBSOLETE);
    } else if (e->state == JFFS_BLK_FULL) {
        JFFS_set_block_state(sb, b, e->valid > 0 ? JFFS_BLK_MIXED : JFFS_BLK_OBSOLETE);
    }
}

static int32_t jffs_erase_request(JFFS_sb_type *sb, uint32_t block)
{
    HWM_nand_flash_type *flash = sb->flash;
    if (!flash->erase) {
        UTL_ASSERT_FALSE();
        return ERR_NOT_SUPPORTED;
    }
    HWM_nand_erase_rqst_type rqst = {0, block << flash->blk_shift, 0, 1, NULL};
    int32_t status = flash->erase(flash, &rqst);
    if (status != ERR_NO_ERR)
        UTL_DBG(UTL_DBG_ERR, "jffs erase blk %i err %i\n", (int)block, (int)status);
    return status;
}

static int32_t jffs_words_erased(uint32_t block, const uint8_t *p, uint32_t len, const char *what)
{
    for (uint32_t i = 0; i + 4 <= len; i += 4) {
        uint32_t w = JFFS_get32(p + i);
        if (w != 0xFFFFFFFFu) {
            UTL_DBG(UTL_DBG_ALWAYS, "jffs blk %i %s not erased 0x%X\n", (int)block, what, (unsigned)w);
            return ERR_INTEGRITY;
        }
    }
    return ERR_NO_ERR;
}

static int32_t jffs_erase_verify(JFFS_sb_type *sb, uint32_t block, uint32_t secs)
{
    uint32_t first = block * sb->secs_per_blk;
    for (uint32_t done = 0; done < secs; done += JFFS_BUF_SECS) {
        uint32_t n = secs - done < JFFS_BUF_SECS ? secs - done : JFFS_BUF_SECS;
        int32_t status = JFFS_read_sectors(sb, first + done, n, sb->sec_buf, sb->spare_buf);
        if (status == ERR_NO_ERR)
            status = jffs_words_erased(block, sb->sec_buf, n * JFFS_SEC_SIZE, "data");
        if (status == ERR_NO_ERR)
            status = jffs_words_erased(block, sb->spare_buf, n * JFFS_SPARE_SIZE, "spare");
        if (status != ERR_NO_ERR)
            return ERR_INTEGRITY;
    }
    return ERR_NO_ERR;
}

static void jffs_mark_bad(JFFS_sb_type *sb, uint32_t block)
{
    JFFS_set_block_state(sb, block, JFFS_BLK_BAD);
    uint8_t mark[JFFS_SPARE_SIZE];
    for (uint32_t k = 0; k < JFFS_BAD_MARK_SECS; k++) {
        uint32_t sector = block * sb->secs_per_blk + k;
        JFFS_spare_bad_make(mark);
        if (JFFS_write_sector(sb, sector, NULL, mark) != ERR_NO_ERR) {
            memset(mark, 0, sizeof mark);
            JFFS_write_sector(sb, sector, NULL, mark);
        }
    }
}

int32_t JFFS_erase_block(JFFS_sb_type *sb, uint32_t block)
{
    if (block >= sb->blk_cnt) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    JFFS_block_entry *e = &sb->blocks[block];
    uint32_t secs = JFFS_ERASE_CHECK_SECS;
    if ((sb->flags & JFFS_SB_GC) || e->failures)
        secs = sb->secs_per_blk;
    else if (sb->secs_per_blk <= JFFS_ERASE_CHECK_SECS)
        UTL_ASSERT_FALSE();
    if (secs > sb->secs_per_blk)
        secs = sb->secs_per_blk;
    for (uint32_t attempt = 0; attempt < JFFS_ERASE_TRIES; attempt++) {
        int32_t status = jffs_erase_request(sb, block);
        if (status == ERR_NO_ERR)
            status = jffs_erase_verify(sb, block, secs);
        if (status == ERR_NO_ERR) {
            JFFS_set_block_state(sb, block, JFFS_BLK_ERASED);
            e->programs = 0;
            e->failures = 0;
            return ERR_NO_ERR;
        }
    }
    UTL_DBG(UTL_DBG_ERR, "error in jffs verify blk read data");
    jffs_mark_bad(sb, block);
    return ERR_INTEGRITY;
}
