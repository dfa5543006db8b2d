/* Sector slots of a node: slots 0 to 9 lie in the node, 10 to 1033 in up
 * to eight tables of 128 taken from the pool when first needed. */
#include "FIL_jffs.h"
#include "UTL_assert.h"

static int32_t *jffs_slot(JFFS_mnode_type *node, uint32_t index, int create)
{
    if (index >= JFFS_SLOTS) {
        UTL_ASSERT_FALSE();
        return NULL;
    }
    if (index < JFFS_NODE_SLOTS)
        return &node->slots[index];
    uint32_t t = (index - JFFS_NODE_SLOTS) / JFFS_TABLE_SLOTS;
    if (!node->tables[t]) {
        if (!create)
            return NULL;
        node->tables[t] = JFFS_table_alloc();
        if (!node->tables[t])
            return NULL;
    }
    return &node->tables[t][(index - JFFS_NODE_SLOTS) % JFFS_TABLE_SLOTS];
}

int32_t *JFFS_slot_get(JFFS_mnode_type *node, uint32_t index)
{
    return jffs_slot(node, index, 0);
}

int32_t *JFFS_slot_get_create(JFFS_mnode_type *node, uint32_t index)
{
    return jffs_slot(node, index, 1);
}

static int jffs_table_empty(const int32_t *table)
{
    for (uint32_t i = 0; i < JFFS_TABLE_SLOTS; i++) {
        if (table[i] != JFFS_NO_SECTOR)
            return 0;
    }
    return 1;
}

/* A table goes back to the pool once nothing in it is left, so a clear
 * that starts inside a table never drops the slots after its range. */
void JFFS_slots_clear(JFFS_mnode_type *node, uint32_t first, uint32_t count)
{
    if (first + count > JFFS_SLOTS) {
        UTL_ASSERT_FALSE();
        count = first < JFFS_SLOTS ? JFFS_SLOTS - first : 0;
    }
    for (uint32_t i = first; i < first + count; i++) {
        int32_t *slot = JFFS_slot_get(node, i);
        if (slot)
            *slot = JFFS_NO_SECTOR;
    }
    for (uint32_t t = 0; t < JFFS_TABLES; t++) {
        if (node->tables[t] && jffs_table_empty(node->tables[t])) {
            JFFS_table_release(node->tables[t]);
            node->tables[t] = NULL;
        }
    }
}
