/* Collection: obsolete blocks are erased; the valid sectors of mixed blocks
 * are moved to the write block, keeping their spare records (and so their
 * versions), and the emptied block is erased. Each moved original is
 * marked obsolete at once: after a power cut, or a move that failed, no
 * sector lives twice but the one in flight, and an erase the cut tore
 * leaves no live sector over erased data. The manager task "fil jffs
 * manager" collects in the background whenever it wakes. */
#include <string.h>

#include "FIL_jffs.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define JFFS_GC_ERASED_TARGET 10u
#define JFFS_GC_MIXED_MIN 2u

uint32_t JFFS_erase_obsolete_blocks(JFFS_sb_type *sb, uint32_t n)
{
    uint32_t got = 0;
    for (uint32_t b = sb->first_blk; b < sb->blk_cnt && got < n; b++) {
        if (sb->blocks[b].state == JFFS_BLK_OBSOLETE && JFFS_erase_block(sb, b) == ERR_NO_ERR)
            got++;
    }
    return got;
}

/* Moves one live sector of a mixed block; 0 when it was moved or was not
 * one of a file's, -1 when it could not be moved and the block must stay. */
static int32_t jffs_move_sector(JFFS_sb_type *sb, uint32_t sector, uint8_t *spare)
{
    if (JFFS_check_sector(sb, spare, NULL) != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs gc spare");
        return 1;
    }
    uint8_t data[JFFS_SEC_SIZE];
    uint8_t read_spare[JFFS_SPARE_SIZE];
    uint16_t index = JFFS_get16(spare + JFFS_SP_INDEX);
    int32_t status = index >= JFFS_IDX_DATA ? JFFS_read_sectors_checked(sb, sector, 1, data, read_spare)
                                            : JFFS_read_node(sb, data, (int32_t)sector);
    if (status != ERR_NO_ERR) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs gc read");
        return -1;
    }
    if (index >= JFFS_IDX_DATA)
        memcpy(spare, read_spare, JFFS_SPARE_SIZE); /* as corrected */
    JFFS_mnode_type *node = JFFS_find_node(sb, JFFS_get16(spare + JFFS_SP_INODE));
    if (!node) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs gc node");
        return 1;
    }
    int32_t *slot = JFFS_slot_get(node, index);
    if (!slot || *slot != (int32_t)sector) {
        UTL_ASSERT_FALSE();
        return 1;
    }
    *slot = JFFS_NO_SECTOR;
    status = JFFS_write_new_sector(sb, data, spare, slot);
    if (status < 0) {
        *slot = (int32_t)sector; /* the data still lives here only */
        return -1;
    }
    JFFS_mark_obsolete(sb, sector);
    return 0;
}

/* Moves the valid sectors of a mixed block elsewhere; 0 once none is
 * left. */
static int32_t jffs_empty_block(JFFS_sb_type *sb, uint32_t b)
{
    uint32_t S = sb->secs_per_blk;
    uint32_t first = b * S;
    uint8_t spares[32 * JFFS_SPARE_SIZE];
    if (S > 32 || JFFS_read_spares(sb->flash, first, spares, S * JFFS_SPARE_SIZE) != ERR_NO_ERR)
        return -1;
    JFFS_block_entry *e = &sb->blocks[b];
    for (uint32_t k = 0; k < S && e->valid > 0; k++) {
        uint8_t *spare = spares + k * JFFS_SPARE_SIZE;
        if (JFFS_spare_erased(spare) || JFFS_spare_obsolete(spare))
            continue;
        int32_t moved = jffs_move_sector(sb, first + k, spare);
        if (moved < 0)
            return -1;
        if (moved == 0)
            e->valid--;
    }
    if (e->valid != 0) {
        UTL_ASSERT_FALSE();
        return -1;
    }
    return 0;
}

/* In block order, the mixed blocks whose valid sectors the free sectors
 * hold with one more, the sector a cut may tear: one that does not fit
 * would be left half moved. */
uint32_t JFFS_collect_mixed_blocks(JFFS_sb_type *sb, uint32_t n)
{
    uint32_t got = 0;
    for (uint32_t b = sb->first_blk; b < sb->blk_cnt && got < n; b++) {
        if (sb->blocks[b].state != JFFS_BLK_MIXED)
            continue;
        if (sb->blocks[b].valid > 0 && (uint32_t)sb->blocks[b].valid >= JFFS_free_sectors(sb))
            continue;
        if (jffs_empty_block(sb, b) == 0 && JFFS_erase_block(sb, b) == ERR_NO_ERR) {
            UTL_DBG(UTL_DBG_TRACE, "jffs gc collected mixed blk %i\n", (int)b);
            got++;
        }
    }
    return got;
}

uint32_t JFFS_gc(JFFS_sb_type *sb, uint32_t n)
{
    uint32_t got = JFFS_erase_obsolete_blocks(sb, n);
    if (got < n && !(sb->flags & JFFS_SB_MIXED)) {
        sb->flags |= JFFS_SB_MIXED;
        got += JFFS_collect_mixed_blocks(sb, n - got);
        sb->flags &= (uint8_t)~JFFS_SB_MIXED;
    }
    if (got < n)
        UTL_DBG(UTL_DBG_ERR, "jffs gc %i wanted %i blocks\n", (int)got, (int)n);
    return got;
}

static int jffs_wants_gc(const JFFS_sb_type *sb)
{
    return sb->obsolete_blks > 0 ||
           (sb->mixed_blks >= JFFS_GC_MIXED_MIN && sb->erased_blks < JFFS_GC_ERASED_TARGET);
}

int JFFS_manager_step(void)
{
    JFFS_sb_type *sb = JFFS_mounted; /* a volume mounted after the task started counts too */
    if (!sb)
        return 0;
    JFFS_sb_lock(sb);
    uint32_t got = 0;
    if (jffs_wants_gc(sb)) {
        sb->flags |= JFFS_SB_GC;
        got = JFFS_gc(sb, 1);
        sb->flags &= (uint8_t)~JFFS_SB_GC;
    }
    JFFS_sb_unlock(sb);
    return got > 0;
}

void JFFS_manager_task(void)
{
    for (;;) {
        uint32_t bits = 0;
        TSK_pvg_wait_evnt(&bits);
        if (bits & (TSK_EV_MSG | TSK_EV_SCHEDULED))
            UTL_ASSERT_FALSE();
        if (!(bits & TSK_EV_PERIODIC))
            continue;
        /* A round that erases nothing waits for the next wake instead of
         * spinning. */
        while (JFFS_manager_step()) {
        }
    }
}
