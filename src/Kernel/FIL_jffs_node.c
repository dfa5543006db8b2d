/* In-memory nodes of files and directories, the writers of their dirnodes
 * and inode nodes, name lookup, truncation and delete.
 *
 * Truncation writes the inode node with the new size before it gives up
 * any sector: a power cut in between leaves sectors past the recorded size,
 * which the next mount drops, and never a size whose data is gone. */
#include <string.h>

#include "FIL_jffs.h"
#include "FIL_prv.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Bounds the search in JFFS_next_inode. Inode numbers are 16 bits wide, so this many tries go
   through the whole range, and a search with no number left ends in an error instead of looping. */
#define JFFS_INO_TRIES 65535u

/* The kernel's large system files: two database images and twelve
 * pictures. */
static const char *const jffs_large_names[14] = {
    "navdata.bin",      "terrain.bin",      "splash_00.tga_crc", "splash_01.tga_crc", "splash_02.tga_crc",
    "splash_03.tga_crc", "splash_04.tga_crc", "splash_05.tga_crc", "splash_06.tga_crc", "splash_07.tga_crc",
    "splash_08.tga_crc", "splash_09.tga_crc", "splash_10.tga_crc", "splash_11.tga_crc",
};
/* JFFS_is_large_file compares exactly four bytes for each of these and has their count written
   into its loop, so an entry of another length or a fourth entry needs a change there too. */
static const char *const jffs_large_suffixes[3] = {".exe", ".bin", ".dll"};

/* Does nothing until the scheduler runs. JFFS_sb_unlock tests the same flag, so a lock and its
   unlock must both fall on the same side of the scheduler's start, or the semaphore's count goes
   wrong. */
void JFFS_sb_lock(JFFS_sb_type *sb)
{
    if (!TSK_sch_running)
        return;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_sem_reserve(&sb->lock, -1);
    TSK_exit_pvg_mode(mode);
    if (status != TSK_STS_OK)
        UTL_ASSERT_FALSE();
}

void JFFS_sb_unlock(JFFS_sb_type *sb)
{
    if (!TSK_sch_running)
        return;
    uint32_t mode = TSK_enter_pvg_mode();
    uint32_t status = TSK_sem_release(&sb->lock);
    TSK_exit_pvg_mode(mode);
    if (status != TSK_STS_OK)
        UTL_ASSERT_FALSE();
}

static uint32_t jffs_now(void)
{
    uint32_t secs;
    return FIL_time_valid(&secs) ? secs : JFFS_NO_TIME;
}

/* The name need not end in a zero byte, as only len bytes are looked at, and case counts. A match
   makes the creator set JFFS_MN_LARGE, after which the node's data slots hold block numbers
   instead of sector numbers. */
int JFFS_is_large_file(const char *name, uint32_t len)
{
    for (uint32_t i = 0; i < sizeof jffs_large_names / sizeof jffs_large_names[0]; i++) {
        if (strlen(jffs_large_names[i]) == len && memcmp(jffs_large_names[i], name, len) == 0) {
            UTL_DBG(UTL_DBG_ALWAYS, "creating jffs lrg file %.*s", (int)len, name);
            return 1;
        }
    }
    /* Keeps name + len - 4 inside the name. A bare ".bin" (length 4) is therefore an ordinary
       file, while "a.bin" is a large one. */
    if (len <= 4)
        return 0;
    for (uint32_t i = 0; i < 3; i++) {
        if (memcmp(name + len - 4, jffs_large_suffixes[i], 4) == 0)
            return 1;
    }
    return 0;
}

/* Searches upward from the last number given out and passes those a hashed node still holds.
   last_ino moves only when a number is found, so a failed search leaves it as it was. */
uint16_t JFFS_next_inode(JFFS_sb_type *sb)
{
    uint32_t ino = sb->last_ino;
    for (uint32_t tries = 0; tries < JFFS_INO_TRIES; tries++) {
        ino++;
        if (ino >= JFFS_NO_INO) {
            UTL_ASSERT_FALSE(); /* the numbers went round */
            ino = JFFS_LAST_INO_AT_MOUNT + 1u;
        }
        if (!JFFS_find_node(sb, ino)) {
            sb->last_ino = (uint16_t)ino;
            return (uint16_t)ino;
        }
    }
    UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs out of inode numbers");
    return JFFS_NO_INO;
}

/* JFFS_NO_INO as ino asks for a fresh number; another value is taken as it is, without a check
   that it is unused. The node is only in memory and hashed: the caller sets its parent before
   writing a dirnode. */
JFFS_mnode_type *JFFS_mnode_new(JFFS_sb_type *sb, uint16_t ino, uint32_t mode)
{
    if (ino == JFFS_NO_INO)
        ino = JFFS_next_inode(sb);
    if (ino == JFFS_NO_INO)
        return NULL;
    JFFS_mnode_type *node = JFFS_mnode_alloc();
    if (!node)
        return NULL;
    node->ino = ino;
    node->sb = sb;
    node->parent = JFFS_NO_INO;
    node->flags = FIL_IS_DIR(mode) ? JFFS_MN_DIR : 0;
    /* The pool returns a zeroed record, and 0 is a real sector number, so empty slots must be
       marked one by one. */
    for (uint32_t i = 0; i < JFFS_NODE_SLOTS; i++)
        node->slots[i] = JFFS_NO_SECTOR;
    /* Comes after ino and sb are set, because the bucket is computed from both; changing either
       later would leave the node in a bucket where no lookup finds it. */
    JFFS_hash_insert(node);
    return node;
}

/* Frees memory only; the sectors on flash stay as they are. The node must leave the hash before
   its record is released, since the release clears the ino, sb and chain link that the removal
   needs. */
void JFFS_mnode_free(JFFS_mnode_type *node)
{
    if (!node)
        return;
    for (uint32_t t = 0; t < JFFS_TABLES; t++)
        JFFS_table_release(node->tables[t]);
    JFFS_hash_remove(node);
    JFFS_mnode_release(node);
}

int32_t JFFS_read_inode_node(JFFS_sb_type *sb, JFFS_mnode_type *node, JFFS_inode_image_type *image)
{
    uint8_t sec[JFFS_SEC_SIZE];
    int32_t status = JFFS_read_node(sb, sec, node->slots[JFFS_IDX_INODE]);
    if (status == ERR_NO_ERR)
        JFFS_inode_node_parse(sec, image);
    return status;
}

/* An empty inode slot means a first write: number, size, owner, group and times are set here, and
   only the rest, such as the mode, comes from the caller. Otherwise the image replaces the old
   node under the next version, and a smaller size also truncates the data. */
int32_t JFFS_write_inode_node(JFFS_sb_type *sb, JFFS_mnode_type *node, const JFFS_inode_image_type *image)
{
    JFFS_inode_image_type img = *image;
    uint8_t version = 0;
    int shrink = 0;
    if (node->slots[JFFS_IDX_INODE] == JFFS_NO_SECTOR) {
        if (img.ino != JFFS_NO_INO)
            UTL_ASSERT_FALSE();
        img.ino = node->ino;
        img.size = 0;
        img.owner = 0;
        img.group = 0;
        img.atime = img.mtime = img.ctime = jffs_now();
    } else {
        if (img.ino != node->ino)
            UTL_ASSERT_FALSE();
        img.ino = node->ino;
        version = JFFS_next_version(sb, node->slots[JFFS_IDX_INODE]);
        /* Clamped before shrink is worked out: with node->size at 1000, an image of 1500 is
           written as 1000 and truncates nothing, while one of 400 is written and then truncates. */
        if (img.size > node->size) {
            UTL_ASSERT_FALSE(); /* files grow through their data, not here */
            img.size = node->size;
        }
        shrink = img.size < node->size;
    }
    uint8_t sec[JFFS_SEC_SIZE];
    uint8_t spare[JFFS_SPARE_SIZE];
    JFFS_inode_node_make(sec, version, &img);
    JFFS_spare_make(spare, version, JFFS_TYPE_INODE, node->ino, JFFS_IDX_INODE, sec, 0, 0);
    int32_t status = JFFS_write_new_sector(sb, sec, spare, &node->slots[JFFS_IDX_INODE]);
    if (status < 0) {
        UTL_DBG(UTL_DBG_ERR, "jffs err %i updating inode\n", (int)status);
        return status;
    }
    if (shrink)
        JFFS_truncate_node(sb, node, img.size);
    return ERR_NO_ERR;
}

int32_t JFFS_write_dirnode(JFFS_sb_type *sb, JFFS_mnode_type *node, const char *name, uint32_t len)
{
    /* The length must stay below the field size, so that a reader's buffer of JFFS_NAME_FIELD
       bytes also has room for the terminating zero. */
    if (len >= JFFS_NAME_FIELD) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint8_t version = 0;
    if (node->slots[JFFS_IDX_DIRNODE] != JFFS_NO_SECTOR)
        version = JFFS_next_version(sb, node->slots[JFFS_IDX_DIRNODE]);
    if (node->parent == JFFS_NO_INO)
        UTL_ASSERT_FALSE();
    uint8_t sec[JFFS_SEC_SIZE];
    uint8_t spare[JFFS_SPARE_SIZE];
    JFFS_dirnode_make(sec, version, node->ino, node->parent, jffs_now(), name, len, sb->dir_seq++);
    node->name_crc = JFFS_crc16((const uint8_t *)name, len);
    JFFS_spare_make(spare, version, JFFS_TYPE_DIRNODE, node->ino, JFFS_IDX_DIRNODE, sec, 4, JFFS_DN_SIZE);
    int32_t status = JFFS_write_new_sector(sb, sec, spare, &node->slots[JFFS_IDX_DIRNODE]);
    if (status < 0) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs dirnode write");
        return status;
    }
    return ERR_NO_ERR;
}

/* Returns the name's length or a negative error. The buffer needs one byte more than the name, and
   is left untouched when the read fails. */
int32_t JFFS_read_name(JFFS_sb_type *sb, JFFS_mnode_type *node, char *name)
{
    uint8_t sec[JFFS_SEC_SIZE];
    int32_t status = JFFS_read_node(sb, sec, node->slots[JFFS_IDX_DIRNODE]);
    if (status != ERR_NO_ERR)
        return status;
    uint32_t len = JFFS_dirnode_name_len(sec);
    memcpy(name, sec + JFFS_DN_NAME, len);
    name[len] = '\0';
    return (int32_t)len;
}

/* The hash is keyed by inode number, so a name search walks all buckets. The checksum kept in each
   node spares a flash read for nearly every node that does not match. */
JFFS_mnode_type *JFFS_find_name(JFFS_sb_type *sb, JFFS_mnode_type *dir, const char *name, uint32_t len)
{
    if (len >= JFFS_NAME_FIELD) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    uint16_t crc = JFFS_crc16((const uint8_t *)name, len);
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++) {
        uint32_t steps = 0;
        for (JFFS_mnode_type *n = JFFS_hash_head(b); n; n = n->hash_next) {
            if (++steps > JFFS_BUCKET_LIMIT) {
                UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs hash bucket");
                return NULL;
            }
            if (n->sb != sb || n->name_crc != crc || n->parent != dir->ino || n->parent == 0 || n == sb->root)
                continue;
            /* Two names can share a 16-bit checksum, so the stored name decides. */
            char stored[JFFS_NAME_FIELD];
            int32_t got = JFFS_read_name(sb, n, stored);
            if (got < 0) {
                UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs dirnode read");
                continue;
            }
            if ((uint32_t)got == len && memcmp(stored, name, len) == 0)
                return n;
        }
    }
    return NULL;
}

JFFS_mnode_type *JFFS_first_child(JFFS_sb_type *sb, const JFFS_mnode_type *dir)
{
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++) {
        for (JFFS_mnode_type *n = JFFS_hash_head(b); n; n = n->hash_next) {
            if (n->sb == sb && n != sb->root && n->parent == dir->ino && n->parent != 0)
                return n;
        }
    }
    return NULL;
}

/* Writes the dirnode first and the inode node second, and undoes both if either fails. A NULL
   return comes with the reason in *status. */
JFFS_mnode_type *JFFS_create_node_status(JFFS_sb_type *sb, JFFS_mnode_type *dir, const char *name, uint32_t len,
                                         uint32_t mode, int32_t *status)
{
    *status = ERR_INVAL;
    if (len >= JFFS_NAME_FIELD) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    if (JFFS_find_name(sb, dir, name, len)) {
        UTL_ASSERT_FALSE();
        *status = ERR_EXIST;
        return NULL;
    }
    JFFS_mnode_type *node = JFFS_mnode_new(sb, JFFS_NO_INO, mode);
    if (!node) {
        UTL_ASSERT_FALSE();
        *status = ERR_NOMEM;
        return NULL;
    }
    if (dir->ino == JFFS_NO_INO)
        UTL_ASSERT_FALSE();
    node->parent = dir->ino;
    if (JFFS_is_large_file(name, len))
        node->flags |= JFFS_MN_LARGE;
    *status = JFFS_write_dirnode(sb, node, name, len);
    if (*status == ERR_NO_ERR) {
        JFFS_inode_image_type image = {.ino = JFFS_NO_INO, .mode = mode};
        *status = JFFS_write_inode_node(sb, node, &image);
    }
    if (*status != ERR_NO_ERR) {
        if (*status != ERR_NOSPC)
            UTL_ASSERT_FALSE(); /* a full volume is no broken rule */
        /* JFFS_delete_file expects a parent of 0. Slots whose write never succeeded are still
           empty, and it passes over them. */
        node->parent = 0;
        JFFS_delete_file(sb, node);
        JFFS_mnode_free(node);
        return NULL;
    }
    return node;
}

JFFS_mnode_type *JFFS_create_node(JFFS_sb_type *sb, JFFS_mnode_type *dir, const char *name, uint32_t len,
                                  uint32_t mode)
{
    int32_t status = ERR_NO_ERR;
    return JFFS_create_node_status(sb, dir, name, len, mode, &status);
}

/* Gives up the data first, then the slots from JFFS_IDX_INODE down to 0. The node stays hashed,
   and the caller frees it. */
void JFFS_delete_file(JFFS_sb_type *sb, JFFS_mnode_type *node)
{
    if (node->parent != 0)
        UTL_ASSERT_FALSE();
    JFFS_truncate_node(sb, node, 0);
    for (uint32_t i = JFFS_IDX_INODE + 1; i-- > 0;) {
        if (node->slots[i] != JFFS_NO_SECTOR)
            JFFS_obsolete_sector(sb, (uint32_t)node->slots[i]);
        node->slots[i] = JFFS_NO_SECTOR;
    }
}

/* Rounds up without forming a + b - 1, which could overflow: 9 by 4 gives 2 + 1 = 3, 8 by 4 gives
   2. */
static uint32_t jffs_div_up(uint32_t a, uint32_t b)
{
    return a / b + (a % b != 0);
}

/* Gives up the sector (or large-file block) of one slot. */
static void jffs_drop_slot(JFFS_sb_type *sb, const JFFS_mnode_type *node, int32_t *slot)
{
    if (node->flags & JFFS_MN_LARGE)
        JFFS_erase_block(sb, (uint32_t)*slot);
    else
        JFFS_obsolete_sector(sb, (uint32_t)*slot);
    *slot = JFFS_NO_SECTOR;
}

/* Counts in sectors, or in whole blocks for a large file. A file of 5 sectors cut to two sectors
   and one byte keeps 3, as the partly used one stays, and drops its data slots 4 and 3. */
void JFFS_truncate_node(JFFS_sb_type *sb, JFFS_mnode_type *node, uint32_t size)
{
    uint32_t S = sb->secs_per_blk;
    int large = (node->flags & JFFS_MN_LARGE) != 0;
    uint32_t used = large ? jffs_div_up(node->secs, S) : node->secs;
    uint32_t kept = large ? jffs_div_up(size, JFFS_SEC_SIZE * S) : jffs_div_up(size, JFFS_SEC_SIZE);
    if (large)
        UTL_DBG(UTL_DBG_ALWAYS, "jffs truncating lrg sys file %i\n", (int)node->ino);
    if (used < kept) {
        UTL_ASSERT_FALSE();
        node->size = size;
        return;
    }
    UTL_DBG(UTL_DBG_ALWAYS, "jffs truncating file %i secs\n", (int)(used - kept));
    uint32_t removed = 0;
    uint32_t top = used + JFFS_IDX_DATA - 1u;
    if (top >= JFFS_SLOTS)
        top = JFFS_SLOTS - 1u;
    /* Runs from the end downward, so the sectors not yet dropped always form a run without gaps
       when the slots are packed. */
    for (uint32_t k = top; k >= kept + JFFS_IDX_DATA; k--) {
        int32_t *slot = JFFS_slot_get(node, k);
        if (slot && *slot != JFFS_NO_SECTOR) {
            jffs_drop_slot(sb, node, slot);
            removed++;
        } else if (!(sb->flags & JFFS_SB_MOUNTING)) {
            UTL_ASSERT_FALSE();
        }
    }
    /* At mount the slots need not be packed: look further up. */
    if ((sb->flags & JFFS_SB_MOUNTING) && removed != used - kept) {
        for (uint32_t k = JFFS_SLOTS - 1u; k > top && k >= kept + JFFS_IDX_DATA; k--) {
            if (k >= JFFS_NODE_SLOTS && !node->tables[(k - JFFS_NODE_SLOTS) / JFFS_TABLE_SLOTS]) {
                /* Moves to the table's first slot, and the loop's k-- then steps below it. With 50
                   slots to a table, offset 130 goes to 100 and on to 99. */
                k = JFFS_NODE_SLOTS + (k - JFFS_NODE_SLOTS) / JFFS_TABLE_SLOTS * JFFS_TABLE_SLOTS;
                continue; /* no table: none of its slots is set */
            }
            int32_t *slot = JFFS_slot_get(node, k);
            if (slot && *slot != JFFS_NO_SECTOR) {
                jffs_drop_slot(sb, node, slot);
                removed++;
            }
        }
    }
    if (removed != used - kept)
        UTL_ASSERT_FALSE();
    if (kept + JFFS_IDX_DATA < JFFS_SLOTS)
        JFFS_slots_clear(node, kept + JFFS_IDX_DATA, JFFS_SLOTS - (kept + JFFS_IDX_DATA));
    uint32_t secs = removed * (large ? S : 1u);
    /* Rounding up to blocks can exceed the sector count: with 64 sectors a block, 130 sectors fill
       3 blocks, and dropping them takes off 192, so the result stops at 0. */
    node->secs = (uint16_t)(node->secs > secs ? node->secs - secs : 0);
    node->size = size;
}
