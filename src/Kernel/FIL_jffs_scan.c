/* Mount: the NAND geometry is checked, every block is scanned to rebuild
 * the nodes of all files from their spare records and node sectors, and
 * files whose writes did not complete are repaired or removed.
 *
 * The scan must leave everything written before a power cut as it was:
 *   - a block counts as erased only when all its spare areas and its first
 *     sector's data are; anything else there is left over from a cut erase
 *     or program, and the block is erased again;
 *   - the write block's first free sector must be blank in data and spare:
 *     a sector where a cut program left data under a blank spare is marked
 *     obsolete, and the write block goes on after it;
 *   - of two copies of a slot, only the winner gives its node its fields;
 *   - of two blocks of a large file's slot, the newer one wins only when it
 *     is complete, and the other is erased;
 *   - data sectors past a file's recorded size (a cut between its data and
 *     its inode node) are dropped and the file is kept;
 *   - a spare that is neither live nor obsolete (a torn obsolete mark, a
 *     damaged sector) costs that sector only, never its block's others;
 *   - a large-file block is read from its first sector: the rest of one
 *     whose first sector a cut erase reached is the erase's, not a file's;
 *   - an entry whose folder is gone is kept, whole, in the found folder,
 *     under a name free there.
 * What the mount repaired is counted in the volume's repairs record, which
 * the program that mounted it reads (JFFS_mount_repairs). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "FIL_jffs.h"
#include "HWM_devices.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define JFFS_SCAN_HEAD_SECS 4u

/* Where a second copy of a slot leaves it. */
enum { JFFS_PLACED_NEW, JFFS_PLACED_WON, JFFS_PLACED_LOST, JFFS_PLACED_BOTH_GONE, JFFS_PLACED_NONE };

static int jffs_blank(const uint8_t *p, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++) {
        if (p[i] != 0xFFu)
            return 0;
    }
    return 1;
}

static uint32_t jffs_div_up(uint32_t a, uint32_t b)
{
    return a / b + (a % b != 0);
}

static HWM_nand_flash_type *jffs_flash_of(const FIL_super_block_type *vfs_sb)
{
    if (!vfs_sb->dev || HWM_DEV_MAJOR(*vfs_sb->dev) != HWM_MAJOR_NAND)
        return NULL;
    HWM_blk_dev_type *d = HWM_devices_get(*vfs_sb->dev);
    if (!d || SYS_IS_ERR_PTR(d))
        return NULL;
    return d->priv;
}

static int32_t jffs_mount_refused(const FIL_super_block_type *vfs_sb, const char *why, int32_t status)
{
    UTL_REPORT_ERR(UTL_SEV_FATAL, why);
    if (vfs_sb && vfs_sb->dev && HWM_DEV_MAJOR(*vfs_sb->dev) == HWM_MAJOR_NAND)
        HWM_devices_put(*vfs_sb->dev);
    return status;
}

int32_t JFFS_block_table_alloc(JFFS_sb_type *sb)
{
    if (sb->blocks || sb->blk_cnt == 0) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs block table");
        return ERR_INVAL;
    }
    sb->blocks = JFFS_block_area_take(sb->blk_cnt);
    if (!sb->blocks)
        return ERR_NOMEM;
    for (uint32_t b = 0; b < sb->blk_cnt; b++)
        sb->blocks[b].state = JFFS_BLK_UNKNOWN;
    return ERR_NO_ERR;
}

static void jffs_sb_start(JFFS_sb_type *sb, HWM_nand_flash_type *flash)
{
    sb->flash = flash;
    sb->flags = JFFS_SB_MOUNTING;
    sb->first_blk = 0;
    sb->secs_shift = (uint8_t)(flash->blk_shift - flash->page_shift);
    sb->secs_per_blk = (uint16_t)(1u << sb->secs_shift);
    sb->sec_shift = JFFS_SEC_SHIFT;
    sb->write_blk = JFFS_NO_BLOCK;
    sb->next_free = 255;
    sb->ecc_errs = sb->uncorrectable = 0;
    sb->obsolete_blks = sb->erased_blks = sb->mixed_blks = 0;
    sb->blk_cnt = (uint16_t)(flash->size >> flash->blk_shift);
    sb->last_picked = 0;
    sb->last_ino = JFFS_LAST_INO_AT_MOUNT;
    sb->dir_seq = 0;
    sb->blocks = NULL;
    memset(&sb->repairs, 0, sizeof sb->repairs);
    TSK_sem_init_named(&sb->lock, -1, "jffs sb");
}

int32_t JFFS_read_super(FIL_super_block_type *vfs_sb, uint32_t flags)
{
    JFFS_sb_type *sb = vfs_sb ? JFFS_sb_of(vfs_sb) : NULL;
    if (!sb)
        return jffs_mount_refused(vfs_sb, "jffs no super block", ERR_INVAL);
    HWM_nand_flash_type *flash = jffs_flash_of(vfs_sb);
    if (!flash)
        return jffs_mount_refused(vfs_sb, "jffs no device", ERR_NODEV);
    if (!flash->read_spare || !flash->write_spare || !flash->erase)
        return jffs_mount_refused(vfs_sb, "jffs no driver", ERR_NODEV);
    if (!flash->desc || flash->blk_shift <= flash->page_shift || flash->size == 0)
        return jffs_mount_refused(vfs_sb, "jffs no geometry", ERR_NODEV);
    if (flags)
        return jffs_mount_refused(vfs_sb, "jffs mount flags", ERR_INVAL);
    if (flash->spare > JFFS_SPARE_SIZE || (1u << flash->page_shift) != JFFS_SEC_SIZE)
        return jffs_mount_refused(vfs_sb, "jffs geometry", ERR_INVAL);
    if (flash->spare != JFFS_SPARE_SIZE)
        UTL_ASSERT_FALSE();
    if ((1u << (flash->blk_shift - flash->page_shift)) > JFFS_MAX_SECS_PER_BLK)
        return jffs_mount_refused(vfs_sb, "jffs block size", ERR_INVAL);
    jffs_sb_start(sb, flash);
    int32_t status = JFFS_block_table_alloc(sb);
    if (status != ERR_NO_ERR) {
        HWM_devices_put(*vfs_sb->dev);
        return status;
    }
    sb->root = JFFS_mnode_new(sb, JFFS_ROOT_INO, FIL_MODE_DIR);
    if (!sb->root)
        return ERR_NOMEM;
    sb->root->parent = JFFS_ROOT_INO;
    if (JFFS_mounted)
        UTL_ASSERT_FALSE(); /* one volume at a time */
    JFFS_scan(sb);
    sb->flags &= (uint8_t)~JFFS_SB_MOUNTING;
    JFFS_mounted = sb;
    return ERR_NO_ERR;
}

/* A spare that looks like the bad-block mark: marker 0xA1, type 0. An
 * obsolete mark over a spare whose type had a flipped bit (which the
 * spare's code corrected while it was live) can leave the same, complete
 * (inode 0: obsolete) or torn after the type (the live sector's inode
 * still there); neither may read as the bad-block mark, or the block's
 * live sectors would be dropped with it. The bad-block mark leaves the
 * inode erased (a bit flipped at most) where it is written over an erased
 * spare, and marks the first four sectors alike; so one such spare with
 * an inode of a file counts only beside another. */
static int jffs_bad_mark(const uint8_t *sp)
{
    return sp[JFFS_SP_MARKER] == JFFS_MARKER && JFFS_get16(sp + JFFS_SP_TYPE) == 0 && !JFFS_spare_obsolete(sp);
}

static int jffs_inode_erased(const uint8_t *sp)
{
    return __builtin_popcount((uint32_t)(uint16_t)~JFFS_get16(sp + JFFS_SP_INODE)) <= 1;
}

int JFFS_check_bad_block(uint32_t block, const uint8_t *spares)
{
    static const uint8_t zeros[JFFS_SPARE_SIZE];
    uint32_t marks = 0;
    for (uint32_t k = 0; k < JFFS_SCAN_HEAD_SECS; k++) {
        const uint8_t *sp = spares + k * JFFS_SPARE_SIZE;
        if (jffs_bad_mark(sp) && (jffs_inode_erased(sp) || ++marks > 1)) {
            UTL_DBG(UTL_DBG_ERR, "jffs found bad block %i marker\n", (int)block);
            return 1;
        }
        if (memcmp(sp, zeros, sizeof zeros) == 0) {
            UTL_DBG(UTL_DBG_ERR, "jffs found zeroed bad block %i\n", (int)block);
            return 1;
        }
    }
    return 0;
}

/* Nodes found on flash; the root, inode 0 and the erased value are never
 * among them. */
static JFFS_mnode_type *jffs_scan_node_of(JFFS_sb_type *sb, uint32_t ino)
{
    if (ino == 0 || ino == JFFS_ROOT_INO || ino >= JFFS_NO_INO)
        return NULL;
    JFFS_mnode_type *node = JFFS_find_node(sb, ino);
    return node ? node : JFFS_mnode_new(sb, (uint16_t)ino, 0);
}

/* Reads one copy of a slot for a comparison: its version, or -1. */
static int32_t jffs_copy_version(JFFS_sb_type *sb, uint32_t sector, int node, const uint8_t *seen)
{
    uint8_t data[JFFS_SEC_SIZE];
    uint8_t spare[JFFS_SPARE_SIZE];
    if (node)
        return JFFS_read_node(sb, data, (int32_t)sector) == ERR_NO_ERR ? data[JFFS_DN_VERSION] : -1;
    if (JFFS_read_sectors_checked(sb, sector, 1, data, spare) != ERR_NO_ERR)
        return -1;
    if (seen && memcmp(seen, spare, JFFS_SPARE_SIZE) != 0)
        UTL_ASSERT_FALSE(); /* the spare changed since the scan read it */
    return spare[JFFS_SP_VERSION];
}

/* Signed 8-bit distance: 0 (equal) and 1 make the new one win. */
static int jffs_new_is_newer(uint8_t v_old, uint8_t v_new)
{
    int8_t d = (int8_t)(uint8_t)(v_new - v_old);
    if (d < -1 || d > 1)
        UTL_ASSERT_FALSE(); /* copies of one slot are never further apart */
    return d >= 0;
}

static int jffs_resolve_duplicate(JFFS_sb_type *sb, uint32_t old, const uint8_t *spare, uint32_t sector)
{
    int node = JFFS_get16(spare + JFFS_SP_INDEX) < JFFS_IDX_DATA;
    int32_t v_old = jffs_copy_version(sb, old, node, NULL);
    int32_t v_new = jffs_copy_version(sb, sector, node, spare);
    if (v_old < 0 && v_new < 0) {
        UTL_ASSERT_FALSE();
        return JFFS_PLACED_BOTH_GONE;
    }
    if (v_old < 0)
        return JFFS_PLACED_WON;
    if (v_new < 0)
        return JFFS_PLACED_LOST;
    return jffs_new_is_newer((uint8_t)v_old, (uint8_t)v_new) ? JFFS_PLACED_WON : JFFS_PLACED_LOST;
}

/* Two blocks for one slot of a large file: the newer one wins if it holds
 * at least the positions of the older, which a cut rewrite does not. */
static int jffs_resolve_large(JFFS_sb_type *sb, const JFFS_mnode_type *node, uint32_t old, uint32_t block,
                              uint32_t first_index)
{
    uint8_t v_old = 0, v_new = 0;
    uint32_t n_old = JFFS_large_positions(sb, old, node->ino, first_index, &v_old);
    uint32_t n_new = JFFS_large_positions(sb, block, node->ino, first_index, &v_new);
    if (jffs_new_is_newer(v_old, v_new))
        return n_new >= n_old ? JFFS_PLACED_WON : JFFS_PLACED_LOST;
    return n_old >= n_new ? JFFS_PLACED_LOST : JFFS_PLACED_WON;
}

/* A large-file block that lost its slot is erased at once: its sectors
 * are live on flash, and left there until a collection came by they would
 * join, at a later mount, the file that got their inode number next. */
static void jffs_drop_large_block(JFFS_sb_type *sb, uint32_t block)
{
    sb->blocks[block].valid = 0;
    JFFS_erase_block(sb, block);
}

static int jffs_place_sector(JFFS_sb_type *sb, JFFS_mnode_type *node, uint32_t sector, const uint8_t *spare)
{
    uint32_t index = JFFS_get16(spare + JFFS_SP_INDEX);
    int32_t *slot = JFFS_slot_get_create(node, index);
    if (!slot)
        return JFFS_PLACED_NONE;
    if (*slot == JFFS_NO_SECTOR) {
        *slot = (int32_t)sector;
        return JFFS_PLACED_NEW;
    }
    UTL_DBG(UTL_DBG_ALWAYS, "jffs duplicate inode %i sec %i\n", (int)node->ino, (int)index);
    uint32_t old = (uint32_t)*slot;
    int r = jffs_resolve_duplicate(sb, old, spare, sector);
    if (r == JFFS_PLACED_WON || r == JFFS_PLACED_BOTH_GONE)
        JFFS_obsolete_sector(sb, old);
    if (r == JFFS_PLACED_LOST || r == JFFS_PLACED_BOTH_GONE)
        JFFS_mark_obsolete(sb, sector);
    *slot = r == JFFS_PLACED_WON ? (int32_t)sector : r == JFFS_PLACED_LOST ? (int32_t)old : JFFS_NO_SECTOR;
    return r;
}

static int jffs_place_block(JFFS_sb_type *sb, JFFS_mnode_type *node, uint32_t block, uint32_t first_index)
{
    uint32_t S = sb->secs_per_blk;
    int32_t *slot = JFFS_slot_get_create(node, (first_index - JFFS_IDX_DATA) / S + JFFS_IDX_DATA);
    if (!slot)
        return JFFS_PLACED_NONE;
    if (*slot == JFFS_NO_SECTOR) {
        *slot = (int32_t)block;
        return JFFS_PLACED_NEW;
    }
    UTL_DBG(UTL_DBG_ALWAYS, "jffs duplicate inode %i sec %i\n", (int)node->ino,
            (int)((first_index - JFFS_IDX_DATA) / S + JFFS_IDX_DATA));
    uint32_t old = (uint32_t)*slot;
    int r = jffs_resolve_large(sb, node, old, block, first_index);
    jffs_drop_large_block(sb, r == JFFS_PLACED_WON ? old : block);
    if (r == JFFS_PLACED_WON)
        *slot = (int32_t)block;
    return r;
}

static uint32_t jffs_scan_node_sector(JFFS_sb_type *sb, uint32_t sector, const uint8_t *spare, uint16_t type)
{
    uint8_t sec[JFFS_SEC_SIZE];
    if (JFFS_read_node(sb, sec, (int32_t)sector) != ERR_NO_ERR)
        return 0;
    if (JFFS_get16(sec + JFFS_DN_TYPE) != type) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs node type");
        return 0;
    }
    uint32_t ino = JFFS_get16(sec + JFFS_DN_INODE);
    uint32_t index = JFFS_get16(spare + JFFS_SP_INDEX);
    if (type == JFFS_TYPE_DIRNODE && JFFS_get32(sec + JFFS_DN_SEQ) >= sb->dir_seq)
        sb->dir_seq = JFFS_get32(sec + JFFS_DN_SEQ) + 1u;
    if (ino == JFFS_NO_INO || index != (type == JFFS_TYPE_INODE ? JFFS_IDX_INODE : JFFS_IDX_DIRNODE) ||
        (type == JFFS_TYPE_DIRNODE && sec[JFFS_DN_NAME + JFFS_NAME_MAX] != 0)) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    JFFS_mnode_type *node = jffs_scan_node_of(sb, ino);
    if (!node)
        return 0;
    int r = jffs_place_sector(sb, node, sector, spare);
    if (r != JFFS_PLACED_NEW && r != JFFS_PLACED_WON)
        return 0;
    if (type == JFFS_TYPE_INODE) {
        JFFS_inode_image_type image;
        JFFS_inode_node_parse(sec, &image);
        node->flags = (uint8_t)((node->flags & ~JFFS_MN_DIR) | (FIL_IS_DIR(image.mode) ? JFFS_MN_DIR : 0));
        node->size = image.size;
    } else {
        node->parent = JFFS_get16(sec + JFFS_DN_PARENT);
        node->name_crc = JFFS_crc16(sec + JFFS_DN_NAME, JFFS_dirnode_name_len(sec));
    }
    return 1;
}

static uint32_t jffs_scan_data_sector(JFFS_sb_type *sb, uint32_t sector, const uint8_t *spare)
{
    uint32_t index = JFFS_get16(spare + JFFS_SP_INDEX);
    JFFS_mnode_type *node = jffs_scan_node_of(sb, JFFS_get16(spare + JFFS_SP_INODE));
    if (!node) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs data without node");
        return 0;
    }
    if ((node->flags & JFFS_MN_LARGE) || index < JFFS_IDX_DATA || index >= JFFS_SLOTS) {
        UTL_ASSERT_FALSE(); /* ordinary data in a large file, or no data slot */
        return 0;
    }
    int r = jffs_place_sector(sb, node, sector, spare);
    if (r == JFFS_PLACED_NEW)
        node->secs++;
    else if (r == JFFS_PLACED_BOTH_GONE && node->secs > 0)
        node->secs--;
    return r == JFFS_PLACED_NEW || r == JFFS_PLACED_WON ? 1u : 0u;
}

static uint32_t jffs_scan_large_block(JFFS_sb_type *sb, uint32_t sector, const uint8_t *spare)
{
    uint32_t S = sb->secs_per_blk;
    uint32_t block = sector >> sb->secs_shift;
    uint32_t index = JFFS_get16(spare + JFFS_SP_INDEX);
    uint32_t ino = JFFS_get16(spare + JFFS_SP_INODE);
    if (sector % S != 0 || index < JFFS_IDX_DATA || (index - JFFS_IDX_DATA) % S != 0 ||
        (index - JFFS_IDX_DATA) / S + JFFS_IDX_DATA >= JFFS_SLOTS) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    JFFS_mnode_type *node = jffs_scan_node_of(sb, ino);
    if (!node) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs data without node");
        return 0;
    }
    if (!(node->flags & JFFS_MN_LARGE)) {
        if (node->secs % S != 0) {
            /* ordinary sectors and whole blocks in one file: it goes */
            node->parent = 0;
            UTL_DBG(UTL_DBG_ALWAYS, "jffs found invalid large file %i secs %i\n", (int)ino, (int)node->secs);
            UTL_ASSERT_FALSE();
            jffs_drop_large_block(sb, block);
            return 0;
        }
        node->flags |= JFFS_MN_LARGE;
    }
    int r = jffs_place_block(sb, node, block, index);
    if (r == JFFS_PLACED_NEW)
        node->secs = (uint16_t)(node->secs + S);
    return r == JFFS_PLACED_NEW || r == JFFS_PLACED_WON ? S : 0u;
}

uint32_t JFFS_scan_add_sector(JFFS_sb_type *sb, uint32_t sector, uint8_t *spare)
{
    uint16_t type = JFFS_get16(spare + JFFS_SP_TYPE) & JFFS_TYPE_MASK;
    switch (type) {
    case JFFS_TYPE_DIRNODE:
    case JFFS_TYPE_INODE:
        return jffs_scan_node_sector(sb, sector, spare, type);
    case JFFS_TYPE_DATA:
        return jffs_scan_data_sector(sb, sector, spare);
    case JFFS_TYPE_LARGE:
        return jffs_scan_large_block(sb, sector, spare);
    default:
        UTL_DBG(UTL_DBG_ALWAYS, "found unknown node %i\n", (int)JFFS_get16(spare + JFFS_SP_INODE));
        UTL_ASSERT_FALSE();
        return 0;
    }
}

static int jffs_sector_data_blank(JFFS_sb_type *sb, uint32_t sector)
{
    uint8_t spare[JFFS_SPARE_SIZE];
    return JFFS_read_sectors(sb, sector, 1, sb->sec_buf, spare) == ERR_NO_ERR && jffs_blank(sb->sec_buf, JFFS_SEC_SIZE);
}

/* The first erased spare of a block, at sector k: the end of its written
 * part. A written spare after it is what a cut left: the block takes no
 * more writes and is collected. Data under it is a program the cut
 * stopped before its spare: that sector is marked obsolete and the block
 * goes on after it, as the write block - this is where a collection cut
 * short left its copies, and the collector's room lies in its rest. (A
 * block whose spares are all erased may still hold a cut program's data in
 * its first sector; the allocator looks at that when it picks the
 * block.) */
static void jffs_scan_erased(JFFS_sb_type *sb, uint32_t b, uint32_t k, const uint8_t *spares)
{
    uint32_t S = sb->secs_per_blk;
    JFFS_block_entry *e = &sb->blocks[b];
    int tail_blank = jffs_blank(spares + k * JFFS_SPARE_SIZE, (S - k) * JFFS_SPARE_SIZE);
    if (k == 0) {
        JFFS_set_block_state(sb, b, tail_blank ? JFFS_BLK_ERASED : JFFS_BLK_OBSOLETE);
        return;
    }
    if (tail_blank && !jffs_sector_data_blank(sb, b * S + k)) {
        JFFS_mark_obsolete(sb, b * S + k);
        k++;
    }
    if (!tail_blank || k >= S || !jffs_sector_data_blank(sb, b * S + k)) {
        JFFS_set_block_state(sb, b, e->valid > 0 ? JFFS_BLK_MIXED : JFFS_BLK_OBSOLETE);
        return;
    }
    if (sb->write_blk != JFFS_NO_BLOCK) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs second write block");
        JFFS_set_block_state(sb, b, JFFS_BLK_MIXED);
        return;
    }
    JFFS_set_block_state(sb, b, JFFS_BLK_CURRENT);
    sb->write_blk = (uint16_t)b;
    sb->next_free = (uint8_t)k;
}

/* Whether a sector other than the first carries a spare of ours that its
 * code holds good. */
static int jffs_block_has_good_spare(JFFS_sb_type *sb, const uint8_t *spares)
{
    for (uint32_t k = 1; k < sb->secs_per_blk; k++) {
        uint8_t sp[JFFS_SPARE_SIZE];
        memcpy(sp, spares + k * JFFS_SPARE_SIZE, sizeof sp);
        if (JFFS_spare_erased(sp) || JFFS_spare_obsolete(sp))
            continue;
        uint16_t uncorrectable = sb->uncorrectable;
        uint16_t ecc_errs = sb->ecc_errs;
        int good = JFFS_check_sector(sb, sp, NULL) == ERR_NO_ERR && sp[JFFS_SP_MARKER] == JFFS_MARKER &&
                   (JFFS_get16(sp + JFFS_SP_TYPE) & JFFS_TYPE_LIVE);
        sb->uncorrectable = uncorrectable; /* a look ahead: the walk counts them */
        sb->ecc_errs = ecc_errs;
        if (good)
            return 1;
    }
    return 0;
}

/* A written spare that is neither obsolete nor a live one of ours: its code
 * fails, or its marker or live bit is not what a live sector has. An
 * obsolete mark that a cut stopped after the type has the live bit clear
 * and the marker intact; over a spare that had a bit flipped already, such
 * a torn mark fails the code even though the cut changed only the type,
 * and the flipped bit may be the marker's. So a first sector only makes a
 * foreign block (erased again) where its marker is not ours and no other
 * sector of the block carries a good spare; any other such sector is a
 * damaged one or a mark in progress, and is marked obsolete, so that
 * neither a later mount nor the collector takes it for live. */
static void jffs_scan_not_live(JFFS_sb_type *sb, uint32_t b, uint32_t k, const uint8_t *spares)
{
    const uint8_t *sp = spares + k * JFFS_SPARE_SIZE;
    UTL_DBG(UTL_DBG_ERR, "jffs blk %i sec %i spare marker 0x%X type 0x%X ino %i not live\n", (int)b, (int)k,
            (unsigned)sp[JFFS_SP_MARKER], (unsigned)JFFS_get16(sp + JFFS_SP_TYPE), (int)JFFS_get16(sp + JFFS_SP_INODE));
    if (k == 0 && sp[JFFS_SP_MARKER] != JFFS_MARKER && !jffs_block_has_good_spare(sb, spares)) {
        JFFS_set_block_state(sb, b, JFFS_BLK_OBSOLETE); /* not ours: erased again */
        return;
    }
    JFFS_mark_obsolete(sb, b * sb->secs_per_blk + k);
}

static void jffs_scan_block(JFFS_sb_type *sb, uint32_t b)
{
    uint32_t S = sb->secs_per_blk;
    uint32_t first = b * S;
    JFFS_block_entry *e = &sb->blocks[b];
    if (e->state != JFFS_BLK_UNKNOWN) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs scan state");
        return;
    }
    JFFS_set_block_state(sb, b, JFFS_BLK_SCANNING);
    uint8_t spares[JFFS_MAX_SECS_PER_BLK * JFFS_SPARE_SIZE];
    if (JFFS_read_spares(sb->flash, first, spares, JFFS_SCAN_HEAD_SECS * JFFS_SPARE_SIZE) != ERR_NO_ERR ||
        JFFS_check_bad_block(b, spares)) {
        JFFS_set_block_state(sb, b, JFFS_BLK_BAD);
        return;
    }
    /* The other spares are read at the fifth sector, or before an erased
     * one (the tail after it tells the write block) or a first sector that
     * is not obsolete (a damaged one is judged by the others). */
    int all_read = 0;
    for (uint32_t k = 0; k < S && e->state == JFFS_BLK_SCANNING;) {
        uint8_t *sp = spares + k * JFFS_SPARE_SIZE;
        if (!all_read && (k >= JFFS_SCAN_HEAD_SECS || JFFS_spare_erased(sp) ||
                          (k == 0 && !JFFS_spare_obsolete(sp)))) {
            uint32_t rest = JFFS_SCAN_HEAD_SECS * JFFS_SPARE_SIZE;
            if (JFFS_read_spares(sb->flash, first + JFFS_SCAN_HEAD_SECS, spares + rest,
                                 (S - JFFS_SCAN_HEAD_SECS) * JFFS_SPARE_SIZE) != ERR_NO_ERR)
                break;
            all_read = 1;
        }
        if (JFFS_spare_erased(sp)) {
            jffs_scan_erased(sb, b, k, spares);
            break;
        }
        if (JFFS_spare_obsolete(sp)) {
            k++;
            continue;
        }
        int good = JFFS_check_sector(sb, sp, NULL) == ERR_NO_ERR;
        if (!good)
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs scan spare");
        if (!good || sp[JFFS_SP_MARKER] != JFFS_MARKER || !(JFFS_get16(sp + JFFS_SP_TYPE) & JFFS_TYPE_LIVE)) {
            jffs_scan_not_live(sb, b, k, spares);
            k++;
            continue;
        }
        if (k != 0 && (JFFS_get16(sp + JFFS_SP_TYPE) & JFFS_TYPE_MASK) == JFFS_TYPE_LARGE) {
            /* A large-file block's first sector takes it whole, so these
             * are the rest of one whose first sector is gone: an erase (of
             * a block that had lost its slot) cut in that sector's spare,
             * the rest of the block not reached yet. Nothing of it is
             * live: the block is erased again. */
            UTL_DBG(UTL_DBG_ALWAYS, "jffs blk %i: large-file sectors from sec %i without the first\n", (int)b,
                    (int)k);
            break;
        }
        uint32_t taken = JFFS_scan_add_sector(sb, first + k, sp);
        if (e->state == JFFS_BLK_SCANNING)
            e->valid = (int8_t)(e->valid + taken);
        k += taken ? taken : 1u;
    }
    if (e->state == JFFS_BLK_SCANNING)
        JFFS_set_block_state(sb, b,
                             e->valid >= (int8_t)S ? JFFS_BLK_FULL : e->valid > 0 ? JFFS_BLK_MIXED : JFFS_BLK_OBSOLETE);
}

/* The stored name and sequence of a node's entry; -1 when it cannot be
 * read. */
static int32_t jffs_entry_of(JFFS_sb_type *sb, const JFFS_mnode_type *n, uint8_t *sec, uint32_t *seq)
{
    if (n->slots[JFFS_IDX_DIRNODE] == JFFS_NO_SECTOR ||
        JFFS_read_node(sb, sec, n->slots[JFFS_IDX_DIRNODE]) != ERR_NO_ERR)
        return -1;
    *seq = JFFS_get32(sec + JFFS_DN_SEQ);
    return (int32_t)JFFS_dirnode_name_len(sec);
}

/* Whether entry b replaced entry a: the higher sequence, or on equal
 * sequences (written before sequences were kept) the higher inode. */
static int jffs_entry_later(uint32_t seq_a, uint16_t ino_a, uint32_t seq_b, uint16_t ino_b)
{
    return seq_b != seq_a ? seq_b > seq_a : ino_b > ino_a;
}

/* Entries with one parent and one name CRC next to each other. */
static int jffs_by_entry(const void *pa, const void *pb)
{
    const JFFS_mnode_type *a = *(JFFS_mnode_type *const *)pa;
    const JFFS_mnode_type *b = *(JFFS_mnode_type *const *)pb;
    if (a->parent != b->parent)
        return a->parent < b->parent ? -1 : 1;
    if (a->name_crc != b->name_crc)
        return a->name_crc < b->name_crc ? -1 : 1;
    return (a->ino > b->ino) - (a->ino < b->ino);
}

static int jffs_same_entry_key(const JFFS_mnode_type *a, const JFFS_mnode_type *b)
{
    return a->parent == b->parent && a->name_crc == b->name_crc;
}

/* Of two entries with one name in one directory, the later one stays. */
static void jffs_scan_name_pair(JFFS_sb_type *sb, JFFS_mnode_type *a, JFFS_mnode_type *b)
{
    uint8_t sec_a[JFFS_SEC_SIZE];
    uint8_t sec_b[JFFS_SEC_SIZE];
    uint32_t seq_a = 0, seq_b = 0;
    int32_t len_a = jffs_entry_of(sb, a, sec_a, &seq_a);
    int32_t len_b = jffs_entry_of(sb, b, sec_b, &seq_b);
    if (len_a < 0 || len_b < 0 || len_a != len_b ||
        memcmp(sec_a + JFFS_DN_NAME, sec_b + JFFS_DN_NAME, (size_t)len_a) != 0)
        return;
    JFFS_mnode_type *loser = jffs_entry_later(seq_a, a->ino, seq_b, b->ino) ? a : b;
    UTL_DBG(UTL_DBG_ALWAYS, "jffs found name %.*s twice in dir %i: ino %i replaced\n", (int)len_a,
            (const char *)(sec_a + JFFS_DN_NAME), (int)a->parent, (int)loser->ino);
    loser->parent = 0;
}

/* The live entries of the volume: as many as the node pool holds, so not
 * on a task's stack; one scan runs at a time. */
static JFFS_mnode_type *jffs_live[JFFS_POOL_NODES];

static int jffs_has_parent(JFFS_sb_type *sb, const JFFS_mnode_type *n)
{
    const JFFS_mnode_type *parent = n->parent == JFFS_ROOT_INO ? sb->root : JFFS_find_node(sb, n->parent);
    return parent && parent != n && (parent->flags & JFFS_MN_DIR);
}

/* The volume's entries (nodes in a folder, the root not among them), or
 * only those whose folder is gone, into jffs_live; how many. */
static uint32_t jffs_collect_entries(JFFS_sb_type *sb, int folder_gone)
{
    uint32_t count = 0;
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++) {
        uint32_t steps = 0;
        for (JFFS_mnode_type *n = JFFS_hash_head(b); n && count < JFFS_POOL_NODES; n = n->hash_next) {
            if (++steps > JFFS_BUCKET_LIMIT)
                break;
            if (n->sb == sb && n != sb->root && n->parent != 0 && n->parent != JFFS_NO_INO &&
                (!folder_gone || !jffs_has_parent(sb, n)))
                jffs_live[count++] = n;
        }
    }
    return count;
}

/* One name twice in a directory is what a power cut leaves of a rename
 * onto an existing name: the entry written later stays, the other is
 * marked deleted (and goes with the other incomplete deletes). Only
 * entries with one parent and one name CRC are compared. */
static void jffs_scan_names(JFFS_sb_type *sb)
{
    uint32_t count = jffs_collect_entries(sb, 0);
    qsort(jffs_live, count, sizeof jffs_live[0], jffs_by_entry);
    for (uint32_t g = 0; g < count;) {
        uint32_t end = g + 1;
        while (end < count && jffs_same_entry_key(jffs_live[end], jffs_live[g]))
            end++;
        for (uint32_t i = g; i < end; i++) {
            for (uint32_t j = i + 1; j < end && jffs_live[i]->parent != 0; j++) {
                if (jffs_live[j]->parent != 0)
                    jffs_scan_name_pair(sb, jffs_live[i], jffs_live[j]);
            }
        }
        g = end;
    }
}

void JFFS_scan(JFFS_sb_type *sb)
{
    for (uint32_t b = sb->first_blk; b < sb->blk_cnt; b++)
        jffs_scan_block(sb, b);
    jffs_scan_names(sb);
    JFFS_verify_nodes(sb);
    UTL_DBG(UTL_DBG_ALWAYS, "jffs scan blks cmpl %i blks %i blks free %i ecc errors\n", (int)sb->blk_cnt,
            (int)(sb->erased_blks + sb->obsolete_blks), (int)sb->ecc_errs);
    const JFFS_repairs_type *r = &sb->repairs;
    if (r->removed || r->cut_back || r->found || r->left)
        UTL_DBG(UTL_DBG_ALWAYS, "jffs mount repaired: %i removed, %i cut back, %i to the found folder, %i left\n",
                (int)r->removed, (int)r->cut_back, (int)r->found, (int)r->left);
}

/* What the mount makes of a node. */
enum { JFFS_VERIFY_KEEP, JFFS_VERIFY_REMOVE };

/* Whether a node may stay; a file with sectors past its size is cut back
 * to it. Its parent is looked at later (jffs_verify_parents). */
static int jffs_verify_node(JFFS_sb_type *sb, JFFS_mnode_type *n)
{
    uint32_t S = sb->secs_per_blk;
    uint32_t expected = jffs_div_up(n->size, JFFS_SEC_SIZE);
    if (n->flags & JFFS_MN_LARGE)
        expected = jffs_div_up(expected, S) * S;
    if (n->parent == 0) {
        if (n->ino == 0)
            UTL_ASSERT_FALSE();
        UTL_DBG(UTL_DBG_ALWAYS, "jffs verify found node %i sz%ithat didn't complete delete\n", (int)n->ino,
                (int)n->size);
        return JFFS_VERIFY_REMOVE;
    }
    if (n->slots[JFFS_IDX_DIRNODE] == JFFS_NO_SECTOR || n->slots[JFFS_IDX_INODE] == JFFS_NO_SECTOR) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs verify nodes");
        UTL_DBG(UTL_DBG_ALWAYS, "jffs verify found node %i sz%i missing dentry or inode\n", (int)n->ino,
                (int)n->size);
        return JFFS_VERIFY_REMOVE;
    }
    if (n->secs > expected) {
        UTL_DBG(UTL_DBG_ALWAYS, "jffs verify found node %i sz%i secs used%i act used%i: cut back\n", (int)n->ino,
                (int)n->size, (int)expected, (int)n->secs);
        JFFS_truncate_node(sb, n, n->size);
        if (sb->repairs.cut_back < JFFS_REPAIR_INOS)
            sb->repairs.cut_back_inos[sb->repairs.cut_back] = n->ino;
        sb->repairs.cut_back++;
    }
    if (n->secs != expected) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs verify sectors");
        UTL_DBG(UTL_DBG_ALWAYS, "jffs verify found node %i sz%i secs used%i act used%i\n", (int)n->ino,
                (int)n->size, (int)expected, (int)n->secs);
        return JFFS_VERIFY_REMOVE;
    }
    /* The scan tells a large file by its data blocks; one without data
     * takes its kind from its name, as at its creation, or it would take
     * ordinary sectors from now on and end at an ordinary file's size. */
    char name[JFFS_NAME_FIELD];
    int32_t len = 0;
    if (n->secs == 0 && !(n->flags & (JFFS_MN_LARGE | JFFS_MN_DIR)) && (len = JFFS_read_name(sb, n, name)) > 0 &&
        JFFS_is_large_file(name, (uint32_t)len))
        n->flags |= JFFS_MN_LARGE;
    return JFFS_VERIFY_KEEP;
}

/* The folder in the root that takes entries whose folder is gone: a
 * folder "lost+found", else (that name is a file's) the first of
 * "lost+found#2", "#3" ... that is a folder or free. */
static const char jffs_found_name[] = "lost+found";
#define JFFS_FOUND_NAME_MAX 40u /* the longest name a path may hold */
#define JFFS_FOUND_TRIES 64u    /* names tried for the found folder, and for each entry */

static JFFS_mnode_type *jffs_found_folder(JFFS_sb_type *sb)
{
    char name[sizeof jffs_found_name + 8];
    for (uint32_t attempt = 1; attempt <= JFFS_FOUND_TRIES; attempt++) {
        int len = attempt == 1 ? snprintf(name, sizeof name, "%s", jffs_found_name)
                               : snprintf(name, sizeof name, "%s#%u", jffs_found_name, (unsigned)attempt);
        JFFS_mnode_type *found = JFFS_find_name(sb, sb->root, name, (uint32_t)len);
        if (found && (found->flags & JFFS_MN_DIR))
            return found;
        if (found)
            continue; /* a file of that name stays as it is */
        int32_t status = ERR_NO_ERR;
        found = JFFS_create_node_status(sb, sb->root, name, (uint32_t)len, FIL_MODE_DIR | 0x755u, &status);
        if (!found)
            UTL_DBG(UTL_DBG_ALWAYS, "jffs no %s: %i\n", name, (int)status);
        return found;
    }
    return NULL;
}

/* The name an entry takes in the found folder at an attempt from 1 on:
 * its own, then with its inode number added ("#<ino>"), then with a count
 * too ("#<ino>-2", "-3" ...), cut to the longest name a path holds; its
 * length. */
static uint32_t jffs_found_entry_name(const char *own, uint32_t len, uint32_t ino, uint32_t attempt, char *name)
{
    char suffix[24] = "";
    int w = 0;
    if (attempt == 2)
        w = snprintf(suffix, sizeof suffix, "#%u", (unsigned)ino);
    else if (attempt > 2)
        w = snprintf(suffix, sizeof suffix, "#%u-%u", (unsigned)ino, (unsigned)(attempt - 1u));
    if (w > 0 && len + (uint32_t)w > JFFS_FOUND_NAME_MAX)
        len = JFFS_FOUND_NAME_MAX - (uint32_t)w;
    memcpy(name, own, len);
    memcpy(name + len, suffix, (size_t)w);
    return len + (uint32_t)w;
}

/* Moves an entry into the found folder under its own name, or the first
 * other one free there. 0 or an error. */
static int32_t jffs_move_to_found(JFFS_sb_type *sb, JFFS_mnode_type *n, JFFS_mnode_type *found)
{
    char own[JFFS_NAME_FIELD];
    char name[JFFS_NAME_FIELD + 24];
    int32_t got = JFFS_read_name(sb, n, own);
    if (got < 0)
        return got;
    uint32_t len = 0;
    uint32_t attempt = 1;
    for (; attempt <= JFFS_FOUND_TRIES; attempt++) {
        len = jffs_found_entry_name(own, (uint32_t)got, n->ino, attempt, name);
        if (!JFFS_find_name(sb, found, name, len))
            break;
    }
    if (attempt > JFFS_FOUND_TRIES)
        return ERR_EXIST;
    uint16_t parent = n->parent;
    n->parent = found->ino;
    int32_t status = JFFS_write_dirnode(sb, n, name, len);
    if (status != ERR_NO_ERR)
        n->parent = parent;
    else
        UTL_DBG(UTL_DBG_ALWAYS, "jffs verify found node %i with no parent inode %i: moved to folder %i as %.*s\n",
                (int)n->ino, (int)parent, (int)found->ino, (int)len, name);
    return status;
}

/* An entry whose folder is gone (its nodes lost to a damaged block) is
 * kept, with all it holds: it goes into the found folder, written there
 * at once. Where that cannot be written (no room) it stays as the flash
 * has it, out of every listing, for a later mount to move; the repairs
 * record counts it. */
static void jffs_verify_parents(JFFS_sb_type *sb)
{
    uint32_t count = jffs_collect_entries(sb, 1);
    if (count == 0)
        return;
    UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs verify parent");
    /* New inodes are numbered past every folder that is gone: one that took
     * such a number (the found folder first) would take in the entries
     * that still name it on flash. */
    for (uint32_t i = 0; i < count; i++) {
        if (jffs_live[i]->parent > sb->last_ino && jffs_live[i]->parent < JFFS_NO_INO - 1u)
            sb->last_ino = jffs_live[i]->parent;
    }
    JFFS_mnode_type *found = jffs_found_folder(sb);
    for (uint32_t i = 0; i < count; i++) {
        JFFS_mnode_type *n = jffs_live[i];
        if (found && jffs_move_to_found(sb, n, found) == ERR_NO_ERR) {
            sb->repairs.found++;
            continue;
        }
        UTL_DBG(UTL_DBG_ALWAYS, "jffs verify found node %i sz%i with no parent inode %i: left\n", (int)n->ino,
                (int)n->size, (int)n->parent);
        n->parent = JFFS_NO_INO; /* in no folder until a mount moves it */
        sb->repairs.left++;
    }
}

/* Nodes that cannot stay go first; then the entries whose folder is
 * gone find a place. */
void JFFS_verify_nodes(JFFS_sb_type *sb)
{
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++) {
        uint32_t steps = 0;
        JFFS_mnode_type *next;
        for (JFFS_mnode_type *n = JFFS_hash_head(b); n; n = next) {
            next = n->hash_next;
            if (++steps > JFFS_BUCKET_LIMIT) {
                UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs hash bucket");
                return;
            }
            if (n->sb != sb || n == sb->root || jffs_verify_node(sb, n) == JFFS_VERIFY_KEEP)
                continue;
            sb->repairs.removed++;
            n->parent = 0;
            JFFS_delete_file(sb, n);
            JFFS_mnode_free(n);
        }
    }
    jffs_verify_parents(sb);
}
