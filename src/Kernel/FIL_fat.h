/* The file system type "fat": FAT12, FAT16 and FAT32 volumes on a block
 * device, with long names, and the formatter of the card image. The
 * driver's modules share this header: FIL_fat (mount, inodes, attributes,
 * volume information), FIL_fat_table (the allocation table, cluster chains
 * and block mapping), FIL_fat_dir (directory entries), FIL_fat_vfat (names
 * and the directory operations) and FIL_fat_format (the formatter). */
#ifndef FIL_FAT_H
#define FIL_FAT_H

#include <stdint.h>

#include "FIL_fat_names.h"
#include "FIL_types.h"
#include "HWM_buffers.h"

OMB_BEGIN_DECLS

/* Registers the type "fat"; 0 or the registration's error. */
int32_t FIL_fat_register(void);
/* Fills the device with zeros and writes an empty FAT12/16 volume: the
 * boot sector's 512 on success, the open's error, or the non-positive
 * result of the device's format request. */
int32_t FIL_fat_format(const char *dev_path);

/* Geometry of the volume that the formatter makes on a device of size
 * bytes. */
typedef struct FIL_fat_geometry_type {
    uint32_t total_sectors;
    uint32_t fat_sectors;
    uint32_t clusters;
    uint8_t fat_bits; /* 12 or 16; 0 when no volume fits the size */
} FIL_fat_geometry_type;
FIL_fat_geometry_type FIL_fat_format_geometry(uint32_t size);
/* The formatter's fixed layout. */
#define FIL_FAT_FMT_SEC_PER_CLUS 8u
#define FIL_FAT_FMT_ROOT_ENTRIES 512u
#define FIL_FAT_FMT_RESERVED 1u
#define FIL_FAT_LABEL_LEN 11u
#define FIL_FAT_NO_LABEL "NO NAME    "

/* On-disk layout. */
#define FIL_FAT_DIR_ENTRY 32u
#define FIL_FAT_DIR_MAX 0x200000u   /* largest directory, in bytes */
#define FIL_FAT_MAX_SLOTS 20u
#define FIL_FAT_SLOT_CHARS 13u
#define FIL_FAT12_MAX_CLUSTERS 4084u /* fewer than 4085 clusters make FAT12 */
#define FIL_FAT16_MAX_CLUSTERS 65524u

enum {
    FIL_FAT_DE_NAME = 0,
    FIL_FAT_DE_ATTR = 11,
    FIL_FAT_DE_LCASE = 12,
    FIL_FAT_DE_CTIME_CS = 13,
    FIL_FAT_DE_CTIME = 14,
    FIL_FAT_DE_CDATE = 16,
    FIL_FAT_DE_ADATE = 18,
    FIL_FAT_DE_START_HI = 20,
    FIL_FAT_DE_TIME = 22,
    FIL_FAT_DE_DATE = 24,
    FIL_FAT_DE_START = 26,
    FIL_FAT_DE_SIZE = 28
};

enum {
    FIL_FAT_ATTR_RO = 0x01,
    FIL_FAT_ATTR_HIDDEN = 0x02,
    FIL_FAT_ATTR_SYS = 0x04,
    FIL_FAT_ATTR_VOLUME = 0x08,
    FIL_FAT_ATTR_DIR = 0x10,
    FIL_FAT_ATTR_ARCH = 0x20,
    FIL_FAT_ATTR_LFN = 0x0F,
    FIL_FAT_ATTR_KEPT = 0x2E
};

/* Case byte bits of a short entry. */
#define FIL_FAT_LCASE_BASE 0x08u
#define FIL_FAT_LCASE_EXT 0x10u

#define FIL_FAT_DELETED 0xE5u
#define FIL_FAT_E5_STORED 0x05u
#define FIL_FAT_SLOT_LAST 0x40u

/* FAT entry values as fat_access gives them back. */
#define FIL_FAT_ENT_FREE 0u
#define FIL_FAT_ENT_BAD 0x0FFFFFF7u
#define FIL_FAT_ENT_EOF 0x0FFFFFFFu

/* Cluster allocation and freeing. */
#define FIL_FAT_SMPHR 39u

/* The volume record, kept in the super block's private area. */
typedef struct FIL_fat_volume_type {
    uint16_t sec_per_clus;
    uint16_t cluster_bits;     /* log2 of the cluster size in bytes */
    uint8_t fats;
    uint8_t fat_bits;          /* 12, 16 or 32 */
    uint16_t fat_start;
    uint16_t root_entries;
    uint32_t fat_length;       /* sectors per FAT */
    uint32_t free_clusters;    /* all ones: unknown */
    uint32_t root_start;
    uint32_t data_start;
    uint32_t clusters;
    uint32_t root_cluster;     /* FAT32 */
    uint32_t fsinfo_sector;
    uint32_t next_free;
    uint32_t dir_per_block;
    uint32_t dir_per_block_bits;
} FIL_fat_volume_type;

/* The inode fields of the driver, in the inode's private area. */
typedef struct FIL_fat_inode_type {
    uint32_t first;            /* first cluster, 0 for none */
    uint32_t logical_first;    /* what the entry records */
    uint32_t allocated;        /* bytes prepared for writing */
    uint32_t contig;           /* clusters after the first that follow it without a gap */
    uint32_t cache_index;      /* file cluster of the last lookup; all ones when empty */
    uint32_t cache_cluster;
    uint32_t entry_pos;        /* sector * entries per sector + index; 0 for none */
    /* A directory: every entry before this byte position is in use, so a
     * search for free entries starts there; an erased name moves it back. */
    uint32_t free_from;
    /* A directory: its changes of names, counted; and the dentry of the
     * last name a lookup did not find in it (its hash), at that count. */
    uint32_t names;
    const void *absent;
    uint32_t absent_hash;
    uint32_t absent_names;
    uint8_t attrs;             /* hidden, system, volume and archive bits of the entry */
    uint8_t hundredths;
} FIL_fat_inode_type;

#ifdef __cplusplus
static_assert(sizeof(FIL_fat_inode_type) <= FIL_INODE_PRIV_SIZE, "the driver's inode fields fit the inode");
#else
_Static_assert(sizeof(FIL_fat_inode_type) <= FIL_INODE_PRIV_SIZE, "the driver's inode fields fit the inode");
#endif

#define FIL_FAT_VOL(sb) FIL_SB_PRIV((sb), FIL_fat_volume_type)
#define FIL_FAT_I(inode) FIL_INODE_PRIV((inode), FIL_fat_inode_type)
#define FIL_FAT_ROOT_INO 1u

/* Where a name's entries lie in its directory. */
typedef struct FIL_fat_slot_info_type {
    uint32_t nr_slots;         /* long-name slots in front of the short entry */
    uint32_t slot_off;         /* byte position of the first slot (the short entry without slots) */
    uint32_t ipos;             /* entry position of the short entry */
} FIL_fat_slot_info_type;

/* Little-endian fields. */
static inline uint16_t fil_fat_get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline uint32_t fil_fat_get32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void fil_fat_put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void fil_fat_put32(uint8_t *p, uint32_t v)
{
    fil_fat_put16(p, v);
    fil_fat_put16(p + 2, v >> 16);
}

/* FIL_fat: mount, inodes, time stamps. */
int32_t fat_mount_volume(FIL_super_block_type *sb);
FIL_inode_type *fat_make_inode(FIL_super_block_type *sb, const uint8_t *de, uint32_t ipos);
int fat_is_root(const FIL_inode_type *inode);
/* The FAT12/16 root directory, whose sectors are fixed. */
int fat_is_fixed_root(const FIL_inode_type *inode);
uint32_t fat_now(void);
void fat_time_to_dos(uint32_t secs, uint16_t *time, uint16_t *date);
uint32_t fat_time_from_dos(uint16_t time, uint16_t date);
/* The first cluster an entry records. */
uint32_t fat_entry_start(const FIL_super_block_type *sb, const uint8_t *de);
void fat_entry_set_start(uint8_t *de, uint32_t cluster);
void fat_panic(FIL_super_block_type *sb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
extern const FIL_inode_ops_type FIL_fat_dir_iops;
extern const FIL_file_ops_type FIL_fat_dir_fops;
extern const FIL_dentry_ops_type FIL_fat_dentry_ops;

/* FIL_fat_table: the allocation table and the clusters of inodes. */
/* The entry of a cluster (end-of-chain values as FIL_FAT_ENT_EOF), and with
 * a new value other than FIL_FAT_ACCESS_READ, stored in every FAT. */
#define FIL_FAT_ACCESS_READ (-1)
int32_t fat_access(FIL_super_block_type *sb, uint32_t cluster, int32_t new_value);
int32_t fat_alloc_cluster(FIL_inode_type *inode);
int32_t fat_free(FIL_inode_type *inode, uint32_t keep);
uint32_t fat_cluster_of(FIL_inode_type *inode, uint32_t n);
uint32_t fat_block_to_sector(FIL_inode_type *inode, uint32_t block);
int32_t fat_map_block(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, int create);
/* A sector of the table held across allocations (see FIL_fat_table.c);
 * zeroed before its first use, given back by fat_release_held. With
 * keep_lock set, the table's lock also stays taken from one allocation to
 * the next, until fat_unlock_held: the owner gives it back before any
 * device transfer. */
typedef struct fat_held_type {
    FIL_super_block_type *sb;
    HWM_buffer_type *buf;
    uint32_t block;
    int changed;           /* not yet copied into the further tables */
    int keep_lock;
    int locked;            /* the lock is taken, as 'taken' says */
    int taken;
    FIL_inode_type *grown; /* marked dirty once the lock is given back */
} fat_held_type;
/* fat_map_block with create, for a writer that maps many new blocks in
 * turn: the table's sector stays held in *held from one to the next. */
int32_t fat_map_new_block(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, fat_held_type *held);
void fat_unlock_held(fat_held_type *held);
void fat_release_held(fat_held_type *held);
int32_t fat_clusters_flush(FIL_super_block_type *sb);
uint32_t fat_inode_clusters(const FIL_inode_type *inode);
void fat_set_clusters(FIL_inode_type *inode, uint32_t clusters);
/* The clusters of a chain, or an error. */
int32_t fat_chain_length(FIL_super_block_type *sb, uint32_t first);

/* FIL_fat_dir: directory entries. */
int32_t fat_get_entry(FIL_inode_type *dir, uint32_t *pos, HWM_buffer_type **buf, uint8_t **de, uint32_t *ipos);
void fat_brelse(HWM_buffer_type **buf);
/* The entry at an entry position, in its buffer. */
uint8_t *fat_entry_at(FIL_super_block_type *sb, uint32_t ipos, HWM_buffer_type **buf);
int32_t fat_find_free_entries(FIL_inode_type *dir, uint32_t n);
int32_t fat_grow_dir(FIL_inode_type *dir);
int32_t fat_init_dir(FIL_inode_type *dir, FIL_inode_type *parent);
/* A removed directory's sectors leave the device's cache unwritten: its
 * clusters are free from now on and may hold a file's data next. */
void fat_forget_dir(FIL_inode_type *dir);
int32_t fat_dir_is_empty(FIL_inode_type *dir);
int32_t fat_dir_size(FIL_inode_type *dir);
uint32_t fat_count_subdirs(FIL_inode_type *dir);
/* The first cluster of the entry with that short name (its buffer,
 * entry and position given back), or ERR_NOENT. */
int32_t fat_scan_name(FIL_inode_type *dir, const uint8_t *name11, HWM_buffer_type **buf, uint8_t **de,
                      uint32_t *ipos);
/* Which of the short names that differ from name11 only in the byte at
 * 'at', that byte a digit 1 to 9, the directory holds before its end mark:
 * bit d for digit d. One pass, where asking fat_scan_name for each would
 * walk it nine times. */
uint32_t fat_scan_digits(FIL_inode_type *dir, const uint8_t *name11, uint32_t at);
/* The number of entries of the name (slots and short entry), 0 when it
 * is not there, or an error. */
int32_t fat_find_long_name(FIL_inode_type *dir, const char *name, uint32_t len, FIL_fat_slot_info_type *info);
uint8_t fat_name_checksum(const uint8_t *name11);
int32_t fat_read_dir(FIL_file_type *file, void *state, FIL_filldir_type fill);

/* FIL_fat_vfat: names (their checks in FIL_fat_names.h). */
/* The directory entries a new name takes (its long-name slots and its
 * short entry), or ERR_INVAL for a name the volume cannot hold. */
int32_t vfat_entries_needed(const char *name, uint32_t len);
/* Whether the short name of a new name takes a numeric tail ("~1" and
 * on), which is then chosen among the short names a directory has. */
int vfat_needs_tail(const char *name, uint32_t len);
FIL_super_block_type *vfat_mount(FIL_fs_type *type, uint32_t flags, const char *dev_name, void *data);

OMB_END_DECLS

#endif
