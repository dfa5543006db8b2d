/* The static pools of the flash file system: a node record for every
 * entry a volume has room for, a slot table for every file whose data
 * needs one, one super-block record and
 * the block table's area, and the 16-bucket hash that finds a node by its
 * volume and inode number. An empty pool refuses the caller, which goes
 * on. */
#include <string.h>

#include "FIL_jffs.h"
#include "UTL_assert.h"
#include "UTL_prefault.h"

/* Each pool hands out its records from the start as they are first needed
 * and then those given back, last given first: linking every record into a
 * free list at start-up would touch pages of the pool the boot never uses. */
static JFFS_mnode_type jffs_nodes[JFFS_POOL_NODES];
static JFFS_mnode_type *jffs_free_nodes; /* given back */
static uint32_t jffs_nodes_fresh;        /* records from here on were never handed out */
static uint32_t jffs_nodes_used;

typedef union jffs_table_type {
    union jffs_table_type *next;
    int32_t slots[JFFS_TABLE_SLOTS];
} jffs_table_type;

static jffs_table_type jffs_tables[JFFS_POOL_TABLES];
static jffs_table_type *jffs_free_tables;
static uint32_t jffs_tables_fresh;
static uint32_t jffs_tables_used;

static JFFS_sb_type jffs_sb_record;
static int jffs_sb_taken;

static JFFS_block_entry jffs_block_area[JFFS_MAX_BLOCKS];
static int jffs_block_area_taken;

static JFFS_mnode_type *jffs_hash[JFFS_HASH_BUCKETS];
static int jffs_areas_used; /* the block area and the hash hold more than zeros */

JFFS_sb_type *JFFS_mounted;

void JFFS_init(void)
{
    jffs_free_nodes = NULL;
    jffs_nodes_fresh = 0;
    jffs_nodes_used = 0;
    jffs_free_tables = NULL;
    jffs_tables_fresh = 0;
    jffs_tables_used = 0;
    UTL_prefault(&jffs_sb_record, sizeof jffs_sb_record);
    memset(&jffs_sb_record, 0, sizeof jffs_sb_record);
    jffs_sb_taken = 0;
    /* Zero as the process starts: clearing them at the first start-up
     * would only make the host bring their pages in. */
    if (jffs_areas_used) {
        memset(jffs_block_area, 0, sizeof jffs_block_area);
        memset(jffs_hash, 0, sizeof jffs_hash);
    }
    jffs_areas_used = 1;
    jffs_block_area_taken = 0;
    JFFS_mounted = NULL;
}

/* The record's address is kept in the super block's private bytes. */
JFFS_sb_type *JFFS_sb_take(FIL_super_block_type *vfs_sb)
{
    if (jffs_sb_taken) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs super block taken");
        return NULL;
    }
    jffs_sb_taken = 1;
    memset(&jffs_sb_record, 0, sizeof jffs_sb_record);
    JFFS_sb_type *sb = &jffs_sb_record;
    sb->vfs_sb = vfs_sb;
    if (vfs_sb)
        memcpy(vfs_sb->priv.bytes, &sb, sizeof sb);
    return sb;
}

void JFFS_sb_release(JFFS_sb_type *sb)
{
    if (sb != &jffs_sb_record || !jffs_sb_taken) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (JFFS_mounted == sb)
        JFFS_mounted = NULL;
    /* Every node of the volume, not just its root: a mount that fails after
     * its scan leaves the scanned ones hashed under this very record, where
     * the next mount's scan would take them for nodes it found itself. */
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++) {
        JFFS_mnode_type *next = NULL;
        for (JFFS_mnode_type *n = jffs_hash[b]; n; n = next) {
            next = n->hash_next;
            if (n->sb == sb)
                JFFS_mnode_free(n);
        }
    }
    if (sb->blocks == jffs_block_area)
        jffs_block_area_taken = 0;
    if (sb->vfs_sb)
        memset(sb->vfs_sb->priv.bytes, 0, sizeof sb);
    memset(sb, 0, sizeof *sb);
    jffs_sb_taken = 0;
}

JFFS_repairs_type JFFS_mount_repairs(void)
{
    return jffs_sb_record.repairs;
}

JFFS_sb_type *JFFS_sb_of(const FIL_super_block_type *vfs_sb)
{
    JFFS_sb_type *sb = NULL;
    if (vfs_sb)
        memcpy(&sb, vfs_sb->priv.bytes, sizeof sb);
    return sb;
}

JFFS_block_entry *JFFS_block_area_take(uint32_t blocks)
{
    if (blocks > JFFS_MAX_BLOCKS) {
        UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs block table too small");
        return NULL;
    }
    if (jffs_block_area_taken) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs block table taken");
        return NULL;
    }
    jffs_block_area_taken = 1;
    memset(jffs_block_area, 0, sizeof jffs_block_area);
    return jffs_block_area;
}

JFFS_mnode_type *JFFS_mnode_alloc(void)
{
    if (!jffs_free_nodes && jffs_nodes_fresh >= JFFS_POOL_NODES) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs out of nodes");
        return NULL;
    }
    if (jffs_nodes_used >= JFFS_POOL_NODES - 1)
        UTL_ASSERT_FALSE(); /* the last record of the pool */
    JFFS_mnode_type *node = jffs_free_nodes;
    if (node)
        jffs_free_nodes = node->pool_next;
    else
        node = &jffs_nodes[jffs_nodes_fresh++];
    jffs_nodes_used++;
    memset(node, 0, sizeof *node);
    return node;
}

void JFFS_mnode_release(JFFS_mnode_type *node)
{
    if (!node)
        return;
    memset(node, 0, sizeof *node);
    node->pool_next = jffs_free_nodes;
    jffs_free_nodes = node;
    if (jffs_nodes_used > 0)
        jffs_nodes_used--;
}

int32_t *JFFS_table_alloc(void)
{
    if (!jffs_free_tables && jffs_tables_fresh >= JFFS_POOL_TABLES) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs out of slot tables");
        return NULL;
    }
    if (jffs_tables_used >= JFFS_POOL_TABLES - 1)
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "jffs last slot table");
    jffs_table_type *t = jffs_free_tables;
    if (t)
        jffs_free_tables = t->next;
    else
        t = &jffs_tables[jffs_tables_fresh++];
    jffs_tables_used++;
    for (uint32_t i = 0; i < JFFS_TABLE_SLOTS; i++)
        t->slots[i] = JFFS_NO_SECTOR;
    return t->slots;
}

void JFFS_table_release(int32_t *table)
{
    if (!table)
        return;
    jffs_table_type *t = (jffs_table_type *)(void *)table;
    t->next = jffs_free_tables;
    jffs_free_tables = t;
    if (jffs_tables_used > 0)
        jffs_tables_used--;
}

uint32_t JFFS_hash_bucket(const JFFS_sb_type *sb, uint32_t ino)
{
    uint32_t c = ino + (uint32_t)((uintptr_t)sb & 0xFu);
    return (c + (c >> 4)) & 0xFu;
}

JFFS_mnode_type *JFFS_hash_head(uint32_t bucket)
{
    return bucket < JFFS_HASH_BUCKETS ? jffs_hash[bucket] : NULL;
}

void JFFS_hash_insert(JFFS_mnode_type *node)
{
    uint32_t b = JFFS_hash_bucket(node->sb, node->ino);
    node->hash_next = jffs_hash[b];
    jffs_hash[b] = node;
}

void JFFS_hash_remove(JFFS_mnode_type *node)
{
    uint32_t b = JFFS_hash_bucket(node->sb, node->ino);
    uint32_t steps = 0;
    for (JFFS_mnode_type **p = &jffs_hash[b]; *p; p = &(*p)->hash_next) {
        if (++steps > JFFS_BUCKET_LIMIT) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs hash bucket");
            return;
        }
        if (*p == node) {
            *p = node->hash_next;
            node->hash_next = NULL;
            return;
        }
    }
    UTL_ASSERT_FALSE(); /* not in its bucket */
}

JFFS_mnode_type *JFFS_find_node(const JFFS_sb_type *sb, uint32_t ino)
{
    uint32_t steps = 0;
    for (JFFS_mnode_type *n = jffs_hash[JFFS_hash_bucket(sb, ino)]; n; n = n->hash_next) {
        if (++steps > JFFS_BUCKET_LIMIT) {
            UTL_REPORT_ERR(UTL_SEV_FATAL, "jffs hash bucket");
            return NULL;
        }
        if (n->sb == sb && n->ino == ino)
            return n;
    }
    return NULL;
}
