/* The flash file system "jffs" on the NAND chip: its on-flash format
 * (sectors of 512 data bytes with a 16-byte spare record, directory-entry
 * and inode nodes, data sectors, error-correcting codes), the state of a
 * mounted volume (block table, allocation, collection) and the in-memory
 * nodes that map each file's sector indexes to flash sectors.
 *
 * The modules: FIL_jffs_ecc (codes and checks, node and spare records),
 * FIL_jffs_io (sector reads and programs, allocation, obsolete marking,
 * erases), FIL_jffs_gc (collection and the manager task), FIL_jffs_scan
 * (mount and scan), FIL_jffs_node (nodes, node writers, truncation and
 * delete), FIL_jffs_data (file data), FIL_jffs_malloc (pools and the node
 * hash) and FIL_jffs_translation (sector slots).
 *
 * Every routine that changes flash or nodes runs with the volume's lock
 * "jffs sb" held (JFFS_sb_lock), except the mount, which runs before the
 * volume is published. On-flash records are read and written byte by
 * byte, little-endian. */
#ifndef FIL_JFFS_H
#define FIL_JFFS_H

#include <stdint.h>

#include "FIL_types.h"
#include "HWM_nand.h"
#include "TSK_types.h"

OMB_BEGIN_DECLS

/* Units. */
#define JFFS_SEC_SIZE 512u
#define JFFS_SEC_SHIFT 9u
#define JFFS_SPARE_SIZE 16u
/* Sectors of an erase block the volume takes at most (a block's spares are
 * read at once into a buffer of this many). */
#define JFFS_MAX_SECS_PER_BLK 32u
#define JFFS_SEC_RAW (JFFS_SEC_SIZE + JFFS_SPARE_SIZE)
#define JFFS_BUF_SECS 8u /* sectors read together at most */

/* Spare record: offsets of its fields. */
enum {
    JFFS_SP_MARKER = 0,
    JFFS_SP_VERSION = 1,
    JFFS_SP_TYPE = 2,
    JFFS_SP_INODE = 4,
    JFFS_SP_INDEX = 6,
    JFFS_SP_DATA_CRC = 8,
    JFFS_SP_DATA_ECC = 10,
    JFFS_SP_RESERVED = 12,
    JFFS_SP_ECC = 14
};
#define JFFS_SP_ECC_LEN 14u /* bytes the spare ECC covers */

#define JFFS_MARKER 0xA1u
enum {
    JFFS_TYPE_DIRNODE = 0x8001,
    JFFS_TYPE_INODE = 0x8002,
    JFFS_TYPE_DATA = 0x8003,
    JFFS_TYPE_LARGE = 0x8004,
    JFFS_TYPE_OBSOLETE = 0x7FFF,
    JFFS_TYPE_MASK = 0x8007,
    JFFS_TYPE_LIVE = 0x8000
};

/* Directory-entry node (the first 128 bytes of sector index 0). */
enum {
    JFFS_DN_MARKER = 0,
    JFFS_DN_VERSION = 1,
    JFFS_DN_TYPE = 2,
    JFFS_DN_SEC_SIZE = 4,
    JFFS_DN_INODE = 8,
    JFFS_DN_HDR_ECC = 10,
    JFFS_DN_BODY_ECC = 12,
    JFFS_DN_CRC = 14,
    JFFS_DN_SEQ = 16, /* u32 in the reserved bytes 16 to 26: see below */
    JFFS_DN_PARENT = 28,
    JFFS_DN_TIME = 32,
    JFFS_DN_NAME = 36,
    JFFS_DN_SIZE = 128
};
/* The entry sequence: every dirnode written gets the volume's next number
 * in reserved bytes 16 to 19 (the format's readers skip them; they count
 * in the node's CRC and ECC). A rename onto an existing name writes the
 * moved entry before it removes the replaced one; a mount that finds one
 * name twice in a directory keeps the entry with the higher sequence, so a
 * power cut in between leaves one of the two files, never neither. */
#define JFFS_NAME_MAX 90u      /* characters of a name */
#define JFFS_NAME_FIELD 91u    /* the name and its zero fill */
#define JFFS_HDR_ECC_LEN 10u   /* bytes the header ECC covers */

/* Inode node (the first 56 bytes of sector index 1). */
enum {
    JFFS_IN_MARKER = 0,
    JFFS_IN_VERSION = 1,
    JFFS_IN_TYPE = 2,
    JFFS_IN_SEC_SIZE = 4,
    JFFS_IN_INODE = 8,
    JFFS_IN_HDR_ECC = 10,
    JFFS_IN_OWNER = 18,
    JFFS_IN_GROUP = 19,
    JFFS_IN_MODE = 20,
    JFFS_IN_SIZE = 24,
    JFFS_IN_ATIME = 28,
    JFFS_IN_MTIME = 32,
    JFFS_IN_CTIME = 36,
    JFFS_IN_CRC = 52,
    JFFS_IN_ECC = 54,
    JFFS_IN_LEN = 56
};

/* Sector indexes of a file: its dirnode, its inode node, then data. */
enum { JFFS_IDX_DIRNODE = 0, JFFS_IDX_INODE = 1, JFFS_IDX_DATA = 2 };

#define JFFS_ROOT_INO 1u
#define JFFS_LAST_INO_AT_MOUNT 6u
#define JFFS_NO_INO 0xFFFFu
#define JFFS_NO_TIME 0xFFFFFFFFu
#define JFFS_NO_BLOCK 0xFFFFu
#define JFFS_NO_SECTOR ((int32_t)0xFFFFDEADu) /* an empty slot */

/* Block states, one character per block. */
enum {
    JFFS_BLK_UNKNOWN = 0x20,
    JFFS_BLK_SCANNING = 0x21,
    JFFS_BLK_ERASED = 0x22,
    JFFS_BLK_OBSOLETE = 0x23,
    JFFS_BLK_CURRENT = 0x24,
    JFFS_BLK_FULL = 0x25,
    JFFS_BLK_MIXED = 0x26,
    JFFS_BLK_BAD = 0x77
};

typedef struct JFFS_block_entry {
    uint8_t state;
    int8_t valid;     /* valid sectors */
    uint8_t programs; /* program requests */
    uint8_t failures; /* program requests that failed */
} JFFS_block_entry;

#define JFFS_BLOCK_TABLE_BYTES 4096u
#define JFFS_MAX_BLOCKS (JFFS_BLOCK_TABLE_BYTES / sizeof(JFFS_block_entry))

/* Super-block flags. */
enum {
    JFFS_SB_GC = 0x1,       /* the manager task is collecting */
    JFFS_SB_MIXED = 0x2,    /* mixed blocks are being collected */
    JFFS_SB_MOUNTING = 0x4
};

/* The collector's reserve (FIL_jffs_io): the erased blocks a write for a
 * new slot and a rewrite of a slot leave when they open a block. */
#define JFFS_RESERVE_NEW_SLOT 3u
#define JFFS_RESERVE_REWRITE 2u

/* What a mount repaired, for the program that mounted the volume
 * (JFFS_mount_repairs): all zero when it found the volume whole. */
#define JFFS_REPAIR_INOS 8u
typedef struct JFFS_repairs_type {
    uint32_t removed;  /* entries removed: a create or delete a cut stopped, nodes lost */
    uint32_t cut_back; /* files cut back to their recorded size */
    uint16_t cut_back_inos[JFFS_REPAIR_INOS]; /* the inodes of the first of them */
    uint32_t found;    /* entries whose folder is gone, moved into the found folder */
    uint32_t left;     /* such entries that could not be moved: in no folder until a later mount */
} JFFS_repairs_type;

struct JFFS_mnode_type;

typedef struct JFFS_sb_type {
    uint8_t flags;
    uint16_t first_blk;
    uint16_t blk_cnt;
    uint16_t secs_per_blk; /* S */
    uint8_t secs_shift;    /* log2 S */
    uint8_t sec_shift;     /* log2 of the sector size */
    HWM_nand_flash_type *flash;
    uint16_t ecc_errs;
    uint16_t uncorrectable;
    uint16_t obsolete_blks;
    uint16_t erased_blks;
    uint16_t mixed_blks;
    uint8_t next_free;     /* in the write block; 255 at mount */
    uint16_t write_blk;
    uint16_t last_picked;
    uint16_t last_ino;
    uint32_t dir_seq;      /* the next entry sequence */
    JFFS_block_entry *blocks;
    uint8_t sec_buf[JFFS_BUF_SECS * JFFS_SEC_SIZE];
    uint8_t spare_buf[JFFS_BUF_SECS * JFFS_SPARE_SIZE];
    struct JFFS_mnode_type *root;
    TSK_smphr_type lock;
    FIL_super_block_type *vfs_sb;
    JFFS_repairs_type repairs; /* of the mount */
} JFFS_sb_type;

/* Slots: 0 the dirnode, 1 the inode node, 2 to 1033 data; 0 to 9 in the
 * node, the rest in tables of 128 from the pool. */
#define JFFS_NODE_SLOTS 10u
#define JFFS_TABLE_SLOTS 128u
#define JFFS_TABLES 8u
#define JFFS_SLOTS (JFFS_NODE_SLOTS + JFFS_TABLES * JFFS_TABLE_SLOTS)

/* Node flags. */
enum { JFFS_MN_DIR = 0x1, JFFS_MN_LARGE = 0x2 };

typedef struct JFFS_mnode_type {
    uint8_t flags;
    uint16_t ino;
    uint16_t parent; /* 0xFFFF until known, 0 for a deleted entry */
    uint16_t zero;
    uint16_t secs;   /* data sectors in use (blocks times S for a large file) */
    uint16_t name_crc;
    uint32_t size;
    JFFS_sb_type *sb;
    int32_t slots[JFFS_NODE_SLOTS];
    int32_t *tables[JFFS_TABLES];
    struct JFFS_mnode_type *hash_next;
    struct JFFS_mnode_type *pool_next;
} JFFS_mnode_type;

/* What an inode node carries, as the node writers take it. */
typedef struct JFFS_inode_image_type {
    uint16_t ino;
    uint8_t owner;
    uint8_t group;
    uint32_t mode;
    uint32_t size;
    uint32_t atime;
    uint32_t mtime;
    uint32_t ctime;
} JFFS_inode_image_type;

/* Node records: every entry of a volume has two sectors on flash (its
 * dirnode and its inode node), so the largest volume the block table
 * holds has room for no more entries than this, besides its root. */
#define JFFS_POOL_NODES (JFFS_MAX_BLOCKS * JFFS_MAX_SECS_PER_BLK / 2u + 1u)
/* Slot tables: a file takes one only for a data slot from 10 on, and its
 * data has no holes, so each table in use stands for at least eleven
 * sectors on flash (the two nodes and data slots 2 to 10; a large file's
 * slots hold whole blocks): the largest volume fills no more. */
#define JFFS_POOL_TABLES (JFFS_MAX_BLOCKS * JFFS_MAX_SECS_PER_BLK / (JFFS_NODE_SLOTS + 1u))
#define JFFS_HASH_BUCKETS 16u
/* A walk over one bucket that meets more nodes than the pool has is
 * going round a loop. */
#define JFFS_BUCKET_LIMIT JFFS_POOL_NODES

/* Byte order of the on-flash records. */
static inline uint16_t JFFS_get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
static inline uint32_t JFFS_get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline void JFFS_put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void JFFS_put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* ---- Codes, checks and records (FIL_jffs_ecc) ---- */

extern const uint8_t JFFS_ecc_parity_table[256];
/* Corrects one flipped bit anywhere in the data or the code; length up to
 * 1024 bytes. */
uint16_t JFFS_ecc16(const uint8_t *buf, uint32_t len);
/* 0 when the codes agree or one bit was corrected (in the buffer or in
 * *stored); -1 when the error cannot be corrected. */
int32_t JFFS_ecc16_correct(uint16_t *stored, uint16_t computed, uint8_t *buf, uint32_t len);
/* CRC-16 of the format: reflected, from 0xFFFF. */
uint16_t JFFS_crc16(const uint8_t *buf, uint32_t len);

/* Checks and corrects a spare record and, when given, its sector's data;
 * the counts go to the volume. 0 or ERR_INTEGRITY. */
int32_t JFFS_check_sector(JFFS_sb_type *sb, uint8_t *spare, uint8_t *data);
/* Checks and corrects a dirnode or inode node. 0 or ERR_INTEGRITY. */
int32_t JFFS_check_node(JFFS_sb_type *sb, uint8_t *node);

int JFFS_spare_erased(const uint8_t *spare);
int JFFS_spare_obsolete(const uint8_t *spare);
/* A spare record for a sector: the data CRC and ECC are those of data
 * (when given) over data_len bytes. */
void JFFS_spare_make(uint8_t *spare, uint8_t version, uint16_t type, uint16_t ino, uint16_t index,
                     const uint8_t *data, uint32_t crc_len, uint32_t ecc_len);
/* The obsolete record and the bad-block marker. */
void JFFS_spare_obsolete_make(uint8_t *spare);
void JFFS_spare_bad_make(uint8_t *spare);

/* Fills a whole sector buffer with a node (zeros beyond it). */
void JFFS_dirnode_make(uint8_t *sec, uint8_t version, uint16_t ino, uint16_t parent, uint32_t time,
                       const char *name, uint32_t len, uint32_t seq);
void JFFS_inode_node_make(uint8_t *sec, uint8_t version, const JFFS_inode_image_type *image);
void JFFS_inode_node_parse(const uint8_t *sec, JFFS_inode_image_type *image);
/* The stored name's length (at most 90). */
uint32_t JFFS_dirnode_name_len(const uint8_t *sec);

/* ---- Sectors, allocation and erase (FIL_jffs_io) ---- */

void JFFS_set_block_state(JFFS_sb_type *sb, uint32_t block, uint8_t state);
int32_t JFFS_read_sectors(JFFS_sb_type *sb, uint32_t first, uint32_t n, uint8_t *data, uint8_t *spares);
int32_t JFFS_read_spares(HWM_nand_flash_type *flash, uint32_t first, uint8_t *spares, uint32_t len);
int32_t JFFS_read_sectors_checked(JFFS_sb_type *sb, uint32_t first, uint32_t n, uint8_t *data, uint8_t *spares);
int32_t JFFS_read_node(JFFS_sb_type *sb, uint8_t *buf, int32_t sector);
uint8_t JFFS_next_version(JFFS_sb_type *sb, int32_t old);
int32_t JFFS_alloc_sector(JFFS_sb_type *sb, int for_new_slot);
/* An erased block for a large-file block, for a new slot or a rewrite of
 * one, or JFFS_NO_BLOCK: outside a collection the collector's reserve
 * stays. */
uint32_t JFFS_pick_erased_block(JFFS_sb_type *sb, int for_new_slot);
/* Sectors that can be written without an erase: the rest of the write
 * block and the erased blocks. */
uint32_t JFFS_free_sectors(const JFFS_sb_type *sb);
int32_t JFFS_write_sector(JFFS_sb_type *sb, uint32_t sector, const uint8_t *data, const uint8_t *spare);
int32_t JFFS_write_sector_checked(JFFS_sb_type *sb, uint32_t sector, const uint8_t *data, const uint8_t *spare);
/* Writes a node or data sector for a slot; the slot's old sector is made
 * obsolete once the new one is on flash. The sector, or an error. */
int32_t JFFS_write_new_sector(JFFS_sb_type *sb, const uint8_t *data, const uint8_t *spare, int32_t *slot);
void JFFS_obsolete_sector(JFFS_sb_type *sb, uint32_t sector);
/* The obsolete mark alone, for a sector the block's count does not hold. */
void JFFS_mark_obsolete(JFFS_sb_type *sb, uint32_t sector);
int32_t JFFS_erase_block(JFFS_sb_type *sb, uint32_t block);

/* ---- Collection and the manager task (FIL_jffs_gc) ---- */

/* The mounted volume, for the manager task; none before a mount. */
extern JFFS_sb_type *JFFS_mounted;
/* Erases n blocks if it can: obsolete ones first, then mixed ones whose
 * valid sectors are moved (only those whose valid sectors and one more
 * the free sectors hold; each original marked obsolete once moved). The
 * number erased. */
uint32_t JFFS_gc(JFFS_sb_type *sb, uint32_t n);
uint32_t JFFS_erase_obsolete_blocks(JFFS_sb_type *sb, uint32_t n);
uint32_t JFFS_collect_mixed_blocks(JFFS_sb_type *sb, uint32_t n);
/* One round of the manager's collection under the volume's lock, when it
 * wants one; whether it erased a block. */
int JFFS_manager_step(void);
void JFFS_manager_task(void);

/* ---- Mount and scan (FIL_jffs_scan) ---- */

/* Mounts the volume on the device of the super block, whose JFFS record
 * JFFS_sb_take has linked. 0 or an error. */
int32_t JFFS_read_super(FIL_super_block_type *vfs_sb, uint32_t flags);
int32_t JFFS_block_table_alloc(JFFS_sb_type *sb);
void JFFS_scan(JFFS_sb_type *sb);
uint32_t JFFS_scan_add_sector(JFFS_sb_type *sb, uint32_t sector, uint8_t *spare);
int JFFS_check_bad_block(uint32_t block, const uint8_t *spares);
void JFFS_verify_nodes(JFFS_sb_type *sb);
/* What the volume's last mount repaired, also one a power cut stopped,
 * until the next mount starts. */
JFFS_repairs_type JFFS_mount_repairs(void);

/* ---- Nodes (FIL_jffs_node) ---- */

void JFFS_sb_lock(JFFS_sb_type *sb);
void JFFS_sb_unlock(JFFS_sb_type *sb);
JFFS_mnode_type *JFFS_mnode_new(JFFS_sb_type *sb, uint16_t ino, uint32_t mode);
void JFFS_mnode_free(JFFS_mnode_type *node);
uint16_t JFFS_next_inode(JFFS_sb_type *sb);
int JFFS_is_large_file(const char *name, uint32_t len);
int32_t JFFS_write_inode_node(JFFS_sb_type *sb, JFFS_mnode_type *node, const JFFS_inode_image_type *image);
int32_t JFFS_read_inode_node(JFFS_sb_type *sb, JFFS_mnode_type *node, JFFS_inode_image_type *image);
int32_t JFFS_write_dirnode(JFFS_sb_type *sb, JFFS_mnode_type *node, const char *name, uint32_t len);
/* The node's name (at most 90 characters and a zero); its length or an
 * error. */
int32_t JFFS_read_name(JFFS_sb_type *sb, JFFS_mnode_type *node, char *name);
JFFS_mnode_type *JFFS_create_node(JFFS_sb_type *sb, JFFS_mnode_type *dir, const char *name, uint32_t len,
                                  uint32_t mode);
/* The same, with why it failed in *status (ERR_NOSPC: no room). */
JFFS_mnode_type *JFFS_create_node_status(JFFS_sb_type *sb, JFFS_mnode_type *dir, const char *name, uint32_t len,
                                         uint32_t mode, int32_t *status);
JFFS_mnode_type *JFFS_find_name(JFFS_sb_type *sb, JFFS_mnode_type *dir, const char *name, uint32_t len);
void JFFS_delete_file(JFFS_sb_type *sb, JFFS_mnode_type *node);
void JFFS_truncate_node(JFFS_sb_type *sb, JFFS_mnode_type *node, uint32_t size);
/* A node (other than the root) that is a child of dir, or none. */
JFFS_mnode_type *JFFS_first_child(JFFS_sb_type *sb, const JFFS_mnode_type *dir);

/* ---- File data (FIL_jffs_data) ---- */

/* Bytes read from a 512-aligned offset, or an error. */
int32_t JFFS_read_data(JFFS_mnode_type *node, uint8_t *buf, uint32_t offset, uint32_t len);
/* Writes the sectors that hold offset to offset + len from data, which
 * covers whole sectors; the offset is 512-aligned. 0 or an error. */
int32_t JFFS_write_data(JFFS_sb_type *sb, JFFS_mnode_type *node, const uint8_t *data, uint32_t offset,
                        uint32_t len);
int32_t JFFS_write_large_data(JFFS_sb_type *sb, JFFS_mnode_type *node, const uint8_t *data, uint32_t offset,
                              uint32_t len);
int32_t JFFS_fill_data(JFFS_sb_type *sb, JFFS_mnode_type *node, uint8_t fill, uint32_t offset, uint32_t len);
uint32_t JFFS_move_large_block(JFFS_sb_type *sb, uint32_t old, uint32_t n);
/* The positions of a large-file block written in order from 0 for this
 * file and block (and the block's rewrite count in *version). */
uint32_t JFFS_large_positions(JFFS_sb_type *sb, uint32_t block, uint16_t ino, uint32_t first_index,
                              uint8_t *version);

/* ---- The virtual file system's face (FIL_jffs_fs) ---- */

/* The type "jffs" (flags 0). Nothing of the card build mounts it; whoever
 * mounts a volume (on "sys_nand0") registers it first. */
int32_t JFFS_register(void);
FIL_super_block_type *JFFS_get_sb(FIL_fs_type *type, uint32_t flags, const char *dev_path, void *data);
int32_t JFFS_fill_super(FIL_super_block_type *vfs_sb, void *data, uint32_t flags);
/* Erases the whole device (its format with the fill byte 255). */
int32_t JFFS_format(const char *dev_path);

/* ---- Pools and the node hash (FIL_jffs_malloc) ---- */

/* Board power-up: the pools, the node hash, the super-block record and
 * the mounted volume start empty. */
void JFFS_init(void);
/* Takes the super-block record and links it with the virtual file
 * system's super block both ways; none when it is taken already. */
JFFS_sb_type *JFFS_sb_take(FIL_super_block_type *vfs_sb);
JFFS_sb_type *JFFS_sb_of(const FIL_super_block_type *vfs_sb);
/* Gives back the record, its block table and every node of the volume
 * (the root and those a scan made) after a mount that failed. */
void JFFS_sb_release(JFFS_sb_type *sb);
JFFS_block_entry *JFFS_block_area_take(uint32_t blocks);
JFFS_mnode_type *JFFS_mnode_alloc(void);
void JFFS_mnode_release(JFFS_mnode_type *node);
int32_t *JFFS_table_alloc(void);
void JFFS_table_release(int32_t *table);
void JFFS_hash_insert(JFFS_mnode_type *node);
void JFFS_hash_remove(JFFS_mnode_type *node);
JFFS_mnode_type *JFFS_find_node(const JFFS_sb_type *sb, uint32_t ino);
uint32_t JFFS_hash_bucket(const JFFS_sb_type *sb, uint32_t ino);
JFFS_mnode_type *JFFS_hash_head(uint32_t bucket);

/* ---- Slots (FIL_jffs_translation) ---- */

int32_t *JFFS_slot_get(JFFS_mnode_type *node, uint32_t index);
int32_t *JFFS_slot_get_create(JFFS_mnode_type *node, uint32_t index);
void JFFS_slots_clear(JFFS_mnode_type *node, uint32_t first, uint32_t count);

OMB_END_DECLS

#endif
