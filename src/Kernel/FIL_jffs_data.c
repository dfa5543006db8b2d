/* File data. An ordinary file keeps each 512-byte sector wherever the
 * allocator puts it; a large file keeps its data in whole blocks, sector k
 * of the file at position (k - 2) mod S of the block in slot
 * (k - 2) div S + 2.
 *
 * A large-file block is never changed where a power cut could lose what it
 * held: a write into written positions builds a fresh block (the new data,
 * and the old block's other positions copied), in position order, and the
 * old block is erased only once the new one is complete. The version byte
 * of a large-file sector counts these rewrites, so that the mount can tell
 * the newer of two blocks for one slot. */
#include <string.h>

#include "FIL_jffs.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"


static uint32_t jffs_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

static uint32_t jffs_max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

uint32_t JFFS_large_positions(JFFS_sb_type *sb, uint32_t block, uint16_t ino, uint32_t first_index,
                              uint8_t *version)
{
    uint32_t S = sb->secs_per_blk;
    uint8_t spares[JFFS_MAX_SECS_PER_BLK * JFFS_SPARE_SIZE];
    if (S > JFFS_MAX_SECS_PER_BLK || JFFS_read_spares(sb->flash, block * S, spares, S * JFFS_SPARE_SIZE) != ERR_NO_ERR)
        return 0;
    uint32_t n = 0;
    for (; n < S; n++) {
        uint8_t *sp = spares + n * JFFS_SPARE_SIZE;
        if (JFFS_spare_erased(sp) || JFFS_spare_obsolete(sp) || JFFS_check_sector(sb, sp, NULL) != ERR_NO_ERR)
            break;
        if (sp[JFFS_SP_MARKER] != JFFS_MARKER || JFFS_get16(sp + JFFS_SP_TYPE) != JFFS_TYPE_LARGE ||
            JFFS_get16(sp + JFFS_SP_INODE) != ino || JFFS_get16(sp + JFFS_SP_INDEX) != first_index + n)
            break;
        if (n == 0 && version)
            *version = sp[JFFS_SP_VERSION];
    }
    return n;
}

/* What a new block holds at one position: the write's data, the old
 * block's sector, or zeros in a gap. */
static void jffs_large_source(JFFS_sb_type *sb, uint8_t *buf, uint32_t q, uint32_t old, uint32_t n_old,
                              const uint8_t *src, uint32_t p0, uint32_t p1)
{
    memset(buf, 0, JFFS_SEC_SIZE);
    if (src && q >= p0 && q < p1) {
        memcpy(buf, src + (size_t)(q - p0) * JFFS_SEC_SIZE, JFFS_SEC_SIZE);
    } else if (q < n_old) {
        uint8_t spare[JFFS_SPARE_SIZE];
        if (JFFS_read_sectors_checked(sb, old * sb->secs_per_blk + q, 1, buf, spare) != ERR_NO_ERR)
            UTL_ASSERT_FALSE(); /* the copy keeps what could be read */
    }
}

/* A fresh block for a large file's slot: positions p0 to p1 - 1 from src,
 * the others below n_old from the old block, zeros between; another block
 * is taken when a program fails. The block, or JFFS_NO_BLOCK. */
static uint32_t jffs_large_fill(JFFS_sb_type *sb, uint16_t ino, uint8_t version, uint32_t first_index, uint32_t old,
                                uint32_t n_old, const uint8_t *src, uint32_t p0, uint32_t p1)
{
    uint32_t S = sb->secs_per_blk;
    uint32_t end = jffs_max(n_old, p1);
    for (uint32_t tries = 0; tries < sb->blk_cnt; tries++) {
        uint32_t b = JFFS_pick_erased_block(sb, n_old == 0); /* a block beside an old one replaces it */
        if (b == JFFS_NO_BLOCK)
            return JFFS_NO_BLOCK;
        JFFS_set_block_state(sb, b, JFFS_BLK_FULL);
        sb->blocks[b].valid = (int8_t)S;
        uint32_t q = 0;
        for (; q < end; q++) {
            uint8_t buf[JFFS_SEC_SIZE];
            uint8_t spare[JFFS_SPARE_SIZE];
            jffs_large_source(sb, buf, q, old, n_old, src, p0, p1);
            JFFS_spare_make(spare, version, JFFS_TYPE_LARGE, ino, (uint16_t)(first_index + q), buf, JFFS_SEC_SIZE,
                            JFFS_SEC_SIZE);
            if (JFFS_write_sector(sb, b * S + q, buf, spare) != ERR_NO_ERR) {
                UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs large block program");
                break;
            }
        }
        if (q == end)
            return b;
        JFFS_erase_block(sb, b);
    }
    return JFFS_NO_BLOCK;
}

uint32_t JFFS_move_large_block(JFFS_sb_type *sb, uint32_t old, uint32_t n)
{
    uint8_t spare[JFFS_SPARE_SIZE];
    if (JFFS_read_spares(sb->flash, old * sb->secs_per_blk, spare, sizeof spare) != ERR_NO_ERR ||
        JFFS_check_sector(sb, spare, NULL) != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return JFFS_NO_BLOCK;
    }
    return jffs_large_fill(sb, JFFS_get16(spare + JFFS_SP_INODE), (uint8_t)(spare[JFFS_SP_VERSION] + 1u),
                           JFFS_get16(spare + JFFS_SP_INDEX), old, n, NULL, n, n);
}

/* Programs positions from..p1 - 1 of a block in place (zeros up to p0);
 * on a failed program the written positions move to a fresh block, the
 * old one is erased and the write goes on there. */
static int32_t jffs_large_append(JFFS_sb_type *sb, JFFS_mnode_type *node, int32_t *slot, uint8_t version,
                                 uint32_t first_index, uint32_t from, const uint8_t *src, uint32_t p0, uint32_t p1)
{
    uint32_t S = sb->secs_per_blk;
    for (uint32_t q = from; q < p1;) {
        uint8_t buf[JFFS_SEC_SIZE];
        uint8_t spare[JFFS_SPARE_SIZE];
        jffs_large_source(sb, buf, q, 0, 0, src, p0, p1);
        JFFS_spare_make(spare, version, JFFS_TYPE_LARGE, node->ino, (uint16_t)(first_index + q), buf, JFFS_SEC_SIZE,
                        JFFS_SEC_SIZE);
        uint32_t b = (uint32_t)*slot;
        if (JFFS_write_sector(sb, b * S + q, buf, spare) == ERR_NO_ERR) {
            q++;
            continue;
        }
        uint32_t moved = JFFS_move_large_block(sb, b, q);
        if (moved == JFFS_NO_BLOCK) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs large block move");
            return ERR_IO;
        }
        JFFS_erase_block(sb, b);
        *slot = (int32_t)moved;
        version++;
    }
    return ERR_NO_ERR;
}

static int32_t jffs_large_block_write(JFFS_sb_type *sb, JFFS_mnode_type *node, int32_t *slot, uint32_t blk_idx,
                                      const uint8_t *src, uint32_t p0, uint32_t p1)
{
    uint32_t S = sb->secs_per_blk;
    uint32_t first_index = JFFS_IDX_DATA + blk_idx * S;
    if (*slot == JFFS_NO_SECTOR) {
        if (p0 != 0)
            UTL_ASSERT_FALSE(); /* a write that starts inside a block nobody wrote: zeros before it */
        uint32_t b = jffs_large_fill(sb, node->ino, 0, first_index, 0, 0, src, p0, p1);
        if (b == JFFS_NO_BLOCK)
            return ERR_NOSPC;
        *slot = (int32_t)b;
        node->secs = (uint16_t)(node->secs + S);
        return ERR_NO_ERR;
    }
    uint32_t old = (uint32_t)*slot;
    uint8_t version = 0;
    uint32_t n_old = JFFS_large_positions(sb, old, node->ino, first_index, &version);
    if (p0 > 0 && p0 >= n_old)
        return jffs_large_append(sb, node, slot, version, first_index, n_old, src, p0, p1);
    uint32_t b = jffs_large_fill(sb, node->ino, (uint8_t)(version + 1u), first_index, old, n_old, src, p0, p1);
    if (b == JFFS_NO_BLOCK)
        return ERR_NOSPC;
    *slot = (int32_t)b;
    JFFS_erase_block(sb, old);
    return ERR_NO_ERR;
}

static void jffs_grow(JFFS_mnode_type *node, uint32_t end)
{
    if (end > node->size)
        node->size = end;
}

int32_t JFFS_write_large_data(JFFS_sb_type *sb, JFFS_mnode_type *node, const uint8_t *data, uint32_t offset,
                              uint32_t len)
{
    if (offset % JFFS_SEC_SIZE) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t S = sb->secs_per_blk;
    uint32_t secs = (len + JFFS_SEC_SIZE - 1u) / JFFS_SEC_SIZE;
    uint32_t first = offset / JFFS_SEC_SIZE;
    for (uint32_t done = 0; done < secs;) {
        uint32_t pos = first + done;
        uint32_t p0 = pos % S;
        uint32_t p1 = jffs_min(S, p0 + (secs - done));
        int32_t *slot = JFFS_slot_get_create(node, pos / S + JFFS_IDX_DATA);
        if (!slot)
            return ERR_NOMEM;
        int32_t status = jffs_large_block_write(sb, node, slot, pos / S, data + (size_t)done * JFFS_SEC_SIZE, p0, p1);
        if (status != ERR_NO_ERR) {
            UTL_DBG(UTL_DBG_ERR, "JFFS write error %i\n", (int)status);
            return status;
        }
        done += p1 - p0;
        jffs_grow(node, jffs_min(offset + len, (first + done) * JFFS_SEC_SIZE));
    }
    return ERR_NO_ERR;
}

int32_t JFFS_write_data(JFFS_sb_type *sb, JFFS_mnode_type *node, const uint8_t *data, uint32_t offset,
                        uint32_t len)
{
    if (node->flags & JFFS_MN_LARGE)
        return JFFS_write_large_data(sb, node, data, offset, len);
    if (offset % JFFS_SEC_SIZE) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t secs = (len + JFFS_SEC_SIZE - 1u) / JFFS_SEC_SIZE;
    for (uint32_t i = 0; i < secs; i++) {
        uint32_t k = offset / JFFS_SEC_SIZE + i + JFFS_IDX_DATA;
        int32_t *slot = JFFS_slot_get_create(node, k);
        if (!slot) {
            /* Past the last slot the file is too large; short of it, the
             * table pool is out. */
            int32_t why = k < JFFS_SLOTS ? ERR_NOMEM : ERR_FBIG;
            if (k < JFFS_SLOTS)
                UTL_ASSERT_FALSE();
            UTL_DBG(UTL_DBG_ERR, "JFFS write error %i\n", (int)why);
            return why;
        }
        const uint8_t *sec = data + (size_t)i * JFFS_SEC_SIZE;
        int was_empty = *slot == JFFS_NO_SECTOR;
        uint8_t version = was_empty ? 0 : JFFS_next_version(sb, *slot);
        uint8_t spare[JFFS_SPARE_SIZE];
        JFFS_spare_make(spare, version, JFFS_TYPE_DATA, node->ino, (uint16_t)k, sec, JFFS_SEC_SIZE, JFFS_SEC_SIZE);
        int32_t status = JFFS_write_new_sector(sb, sec, spare, slot);
        if (status < 0) {
            UTL_DBG(UTL_DBG_ERR, "JFFS write error %i\n", (int)status);
            return status;
        }
        if (was_empty)
            node->secs++;
        jffs_grow(node, jffs_min(offset + len, (k - JFFS_IDX_DATA + 1u) * JFFS_SEC_SIZE));
    }
    return ERR_NO_ERR;
}

int32_t JFFS_fill_data(JFFS_sb_type *sb, JFFS_mnode_type *node, uint8_t fill, uint32_t offset, uint32_t len)
{
    uint32_t end = offset + len;
    for (uint32_t pos = offset & ~(JFFS_SEC_SIZE - 1u); pos < end; pos += JFFS_SEC_SIZE) {
        uint8_t buf[JFFS_SEC_SIZE];
        memset(buf, 0, sizeof buf);
        uint32_t s0 = (offset > pos ? offset : pos) - pos;
        uint32_t s1 = jffs_min(end, pos + JFFS_SEC_SIZE) - pos;
        if ((s0 > 0 || s1 < JFFS_SEC_SIZE) && pos < node->size) {
            int32_t got = JFFS_read_data(node, buf, pos, JFFS_SEC_SIZE);
            if (got < 0)
                return got;
        }
        memset(buf + s0, fill, s1 - s0);
        int32_t status = JFFS_write_data(sb, node, buf, pos, s1);
        if (status != ERR_NO_ERR)
            return status;
    }
    return ERR_NO_ERR;
}

/* The slot and flash run that hold a file's sector idx: how many sectors
 * from first can be read together (up to want). 0 when the data is
 * missing; the result's sign tells an empty slot (-1). */
static int32_t jffs_data_run(JFFS_mnode_type *node, uint32_t idx, uint32_t want, uint32_t *first)
{
    JFFS_sb_type *sb = node->sb;
    uint32_t S = sb->secs_per_blk;
    if (want > JFFS_BUF_SECS)
        want = JFFS_BUF_SECS;
    if (node->flags & JFFS_MN_LARGE) {
        int32_t *slot = JFFS_slot_get(node, idx / S + JFFS_IDX_DATA);
        if (!slot)
            return 0;
        if (*slot == JFFS_NO_SECTOR)
            return -1;
        *first = (uint32_t)*slot * S + idx % S;
        return (int32_t)jffs_min(want, S - idx % S);
    }
    int32_t *slot = JFFS_slot_get(node, idx + JFFS_IDX_DATA);
    if (!slot)
        return 0;
    if (*slot == JFFS_NO_SECTOR)
        return -1;
    *first = (uint32_t)*slot;
    uint32_t n = 1;
    while (n < want && (*first + n) % S != 0) {
        int32_t *next = JFFS_slot_get(node, idx + n + JFFS_IDX_DATA);
        if (!next || *next != (int32_t)(*first + n))
            break;
        n++;
    }
    return (int32_t)n;
}

int32_t JFFS_read_data(JFFS_mnode_type *node, uint8_t *buf, uint32_t offset, uint32_t len)
{
    JFFS_sb_type *sb = node->sb;
    if (offset > node->size) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (len > node->size - offset)
        len = node->size - offset;
    if (len == 0)
        return 0;
    if (offset % JFFS_SEC_SIZE) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t done = 0;
    while (done < len) {
        uint32_t first = 0;
        uint32_t want = (len - done + JFFS_SEC_SIZE - 1u) / JFFS_SEC_SIZE;
        int32_t run = jffs_data_run(node, (offset + done) / JFFS_SEC_SIZE, want, &first);
        if (run == 0)
            return (int32_t)done;
        if (run < 0) {
            UTL_ASSERT_FALSE(); /* a hole inside the size */
            return ERR_INVAL;
        }
        if (JFFS_read_sectors_checked(sb, first, (uint32_t)run, sb->sec_buf, sb->spare_buf) != ERR_NO_ERR) {
            UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs data read");
            return (int32_t)done;
        }
        uint32_t n = jffs_min((uint32_t)run * JFFS_SEC_SIZE, len - done);
        memcpy(buf + done, sb->sec_buf, n);
        done += n;
    }
    return (int32_t)done;
}
