/* The file allocation table: entries of 12, 16 and 32 bits, cluster
 * allocation and freeing under semaphore 39, the cluster chains of inodes
 * with their contiguous run and position cache, and the mapping of file
 * blocks to device sectors. */
#include <string.h>

#include "FIL_fat.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "FIL_super.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Reads and changes table entries through fat_access_held, which gives the code above it one form
   of value for the three entry sizes. Allocation finds a free cluster under the semaphore, marks
   it as an end and links it behind the inode's last one; freeing cuts the chain first and then
   walks the rest. fat_map_block_held turns a file block into a sector and asks for a cluster when
   the file grows into one. A table sector can stay held from one access to the next and must be
   given back with fat_release_held, which also brings the further tables up to date. */
#define FAT_PROBES_PER_LOCK 1024u
#define FAT_FOREVER (-1)
/* Marks the position cache as empty. It cannot match a lookup, since fat_cluster_of first refuses
   an index at or beyond the volume's cluster count. */
#define FAT_NO_CACHE 0xFFFFFFFFu
/* With the count unknown, allocation still searches and fat_count_free leaves the value alone; a
   search that finds nothing sets it to 0. */
#define FAT_FREE_UNKNOWN 0xFFFFFFFFu

/* Semaphore 39: 1 when it was taken (or nothing runs yet), 0 when it could
 * not be had. */
static int fat_lock(int *taken)
{
    *taken = FIL_LOCK(FIL_FAT_SMPHR, FAT_FOREVER);
    /* The result can be 1 with *taken at 0, so callers must hand *taken on to fat_unlock and not
       assume that the semaphore is held. */
    return *taken || !TSK_sch_running;
}

static void fat_unlock(int taken)
{
    FIL_UNLOCK(FIL_FAT_SMPHR, taken);
}

/* Entries. */

static uint32_t fat_read_raw(const FIL_fat_volume_type *vol, uint32_t nr, const uint8_t *p1, const uint8_t *p2)
{
    if (vol->fat_bits == 32)
        return fil_fat_get32(p1) & 0x0FFFFFFFu;
    if (vol->fat_bits == 16)
        return fil_fat_get16(p1);
    /* Two 12-bit entries share three bytes. With 0x23 0x61 0x45 at offsets 3 to 5, entry 2 reads
       0x123 and entry 3 reads 0x456. */
    if (nr & 1u)
        return (uint32_t)(p1[0] >> 4) | ((uint32_t)p2[0] << 4);
    return (uint32_t)p1[0] | ((uint32_t)(p2[0] & 0x0Fu) << 8);
}

/* End-of-chain values read back as FIL_FAT_ENT_EOF, the bad-cluster value
 * as FIL_FAT_ENT_BAD. */
static uint32_t fat_normalise(const FIL_fat_volume_type *vol, uint32_t value)
{
    uint32_t bad = vol->fat_bits == 12 ? 0xFF7u : (vol->fat_bits == 16 ? 0xFFF7u : FIL_FAT_ENT_BAD);
    /* On a 12-bit volume 0xFF8 to 0xFFF become FIL_FAT_ENT_EOF, while 0xFF6 passes unchanged.
       Callers can so compare with one set of constants for the three entry sizes. */
    if (value > bad)
        return FIL_FAT_ENT_EOF;
    if (value == bad)
        return FIL_FAT_ENT_BAD;
    return value;
}

/* A new end of chain is written as 0xFF8, 0xFFF8 or 0x0FFFFFF8. */
static uint32_t fat_denormalise(const FIL_fat_volume_type *vol, uint32_t value)
{
    uint32_t mask = vol->fat_bits == 12 ? 0xFFFu : (vol->fat_bits == 16 ? 0xFFFFu : 0x0FFFFFFFu);
    /* The end mark and the seven values below it count as an end; other values are cut to the
       width of the entry. For 12 bits, 0xFFF & ~7 is 0xFF8. */
    if (value >= FIL_FAT_ENT_EOF - 7u)
        return mask & ~7u;
    return value & mask;
}

static void fat_write_raw(const FIL_fat_volume_type *vol, uint32_t nr, uint8_t *p1, uint8_t *p2, uint32_t value)
{
    if (vol->fat_bits == 32) {
        /* The upper four bits are no part of the cluster number and are written back as found. The
           value must already be masked, as fat_denormalise does. */
        fil_fat_put32(p1, (fil_fat_get32(p1) & 0xF0000000u) | value);
    } else if (vol->fat_bits == 16) {
        fil_fat_put16(p1, value);
    } else if (nr & 1u) {
        /* The neighbouring entry owns half of the shared byte, so its four bits are kept: the low
           half of p1 here, the high half of p2 for an even entry. */
        p1[0] = (uint8_t)((p1[0] & 0x0Fu) | ((value & 0x0Fu) << 4));
        p2[0] = (uint8_t)(value >> 4);
    } else {
        p1[0] = (uint8_t)value;
        p2[0] = (uint8_t)((p2[0] & 0xF0u) | ((value >> 8) & 0x0Fu));
    }
}

/* The changed FAT sector goes into every further FAT. */
static void fat_mirror(FIL_super_block_type *sb, const HWM_buffer_type *buf)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    /* buf must be a sector of the first table, so that table i has its copy i * fat_length blocks
       further on. A copy that cannot be read is passed over, and the change in the first table
       stands. */
    for (uint32_t i = 1; i < vol->fats; i++) {
        HWM_buffer_type *copy = FIL_super_bread(sb, buf->block + i * vol->fat_length);
        if (!copy)
            continue;
        memcpy(copy->data, buf->data, sb->blocksize);
        HWM_buffers_mark_dirty(copy);
        FIL_super_brelse(copy);
    }
}

/* A sector of the table held across the accesses of one allocation (the
 * free entry found, its end-of-chain mark, the link to it), or of a run of
 * them, read once instead of for each access. The further tables get a
 * copy of the held sector once, when it is given back, instead of after
 * each change: whoever changes a sector copies it after the change, so
 * the last copy holds every change. */
static void fat_copy_held(fat_held_type *held)
{
    if (held->buf && held->changed)
        fat_mirror(held->sb, held->buf);
    held->changed = 0;
}

/* Without a holder this is a plain read, and the caller releases the buffer. With one, the buffer
   belongs to held and the caller must not release it; moving to another sector first copies and
   releases the old one. */
static HWM_buffer_type *fat_bread_held(FIL_super_block_type *sb, fat_held_type *held, uint32_t block)
{
    if (!held)
        return FIL_super_bread(sb, block);
    if (held->buf && held->block == block)
        return held->buf;
    if (held->buf) {
        fat_copy_held(held);
        FIL_super_brelse(held->buf);
    }
    held->sb = sb;
    /* A failed read leaves held->buf NULL, so the next call reads again even when the block number
       is the same. */
    held->buf = FIL_super_bread(sb, block);
    held->block = block;
    held->changed = 0;
    return held->buf;
}

static void fat_unlock(int taken);

/* Ends a lock that keep_lock carried across allocations, then does the inode marking that
   fat_alloc_cluster_held put off meanwhile. With nothing locked and no inode waiting it does
   nothing. */
void fat_unlock_held(fat_held_type *held)
{
    if (held->locked)
        fat_unlock(held->taken);
    held->locked = 0;
    if (held->grown)
        FIL_inode_mark_dirty(held->grown);
    held->grown = NULL;
}

void fat_release_held(fat_held_type *held)
{
    if (held->buf) {
        /* The copies are made before the semaphore goes, so under a kept lock no other holder can
           change the table between the last change and its copy. */
        fat_copy_held(held);
        FIL_super_brelse(held->buf);
    }
    held->buf = NULL;
    fat_unlock_held(held);
}

static int32_t fat_access_held(FIL_super_block_type *sb, fat_held_type *held, uint32_t nr, int32_t new_value);

int32_t fat_access(FIL_super_block_type *sb, uint32_t nr, int32_t new_value)
{
    return fat_access_held(sb, NULL, nr, new_value);
}

/* Returns the entry's old value, normalised, also when it writes a new one. That lets
   fat_free_chain free an entry and learn the next cluster in one call. Negative results are
   errors. */
static int32_t fat_access_held(FIL_super_block_type *sb, fat_held_type *held, uint32_t nr, int32_t new_value)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    /* Clusters are numbered from 2: a volume of 100 clusters has the entries 2 to 101. */
    if (nr < 2 || nr > vol->clusters + 1u) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    uint32_t first;
    uint32_t last;
    if (vol->fat_bits == 32) {
        first = last = nr * 4u;
    } else if (vol->fat_bits == 16) {
        first = last = nr * 2u;
    } else {
        /* Twelve bits are one and a half bytes: entry 341 covers bytes 511 and 512 and so lies
           across two 512-byte sectors. The wider entries start at a multiple of their size and
           stay within one sector. */
        first = nr * 3u / 2u;
        last = first + 1u;
    }
    uint32_t bits = sb->blocksize_bits;
    uint32_t mask = sb->blocksize - 1u;
    HWM_buffer_type *buf = fat_bread_held(sb, held, vol->fat_start + (first >> bits));
    if (!buf) {
        UTL_DBG(UTL_DBG_ALWAYS, "bread in fat_access failed\n");
        return ERR_IO;
    }
    HWM_buffer_type *buf2 = buf;
    if ((first >> bits) != (last >> bits)) {
        /* Both sectors are read before either is changed, so a failed read cannot leave half an
           entry written. */
        buf2 = FIL_super_bread(sb, vol->fat_start + (last >> bits));
        if (!buf2) {
            /* A held buffer stays with its holder on this path too; fat_release_held gives it
               back. */
            if (!held)
                FIL_super_brelse(buf);
            UTL_DBG(UTL_DBG_ALWAYS, "2nd bread in fat_access failed\n");
            return ERR_IO;
        }
    }
    uint8_t *p1 = buf->data + (first & mask);
    uint8_t *p2 = buf2->data + (last & mask);
    uint32_t old = fat_normalise(vol, fat_read_raw(vol, nr, p1, p2));
    if (new_value != FIL_FAT_ACCESS_READ) {
        UTL_DBG(UTL_DBG_TRACE, "modifying fat table idx = %u new_value = %u\r\n", (unsigned)nr,
                (unsigned)new_value);
        fat_write_raw(vol, nr, p1, p2, fat_denormalise(vol, (uint32_t)new_value));
        HWM_buffers_mark_dirty(buf);
        /* With a holder the copying waits until the sector is given back. The second sector of a
           split entry is not held, so it is copied at once below. */
        if (held)
            held->changed = 1;
        else
            fat_mirror(sb, buf);
        if (buf2 != buf) {
            HWM_buffers_mark_dirty(buf2);
            fat_mirror(sb, buf2);
        }
    }
    if (buf2 != buf)
        FIL_super_brelse(buf2);
    if (!held)
        FIL_super_brelse(buf);
    return (int32_t)old;
}

int32_t fat_clusters_flush(FIL_super_block_type *sb)
{
    FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    HWM_buffer_type *buf = FIL_super_bread(sb, vol->fsinfo_sector);
    if (!buf) {
        UTL_DBG(UTL_DBG_ERR, "FAT bread failed in fat_clusters_flush\n");
        UTL_ASSERT_FALSE();
        return ERR_IO;
    }
    uint32_t sig1 = fil_fat_get32(buf->data);
    uint32_t sig2 = fil_fat_get32(buf->data + 484);
    int32_t status = ERR_NO_ERR;
    /* The count is stored only when both marks are present, so a sector that is no FSINFO sector
       is not overwritten. */
    if (sig1 != 0x41615252u || sig2 != 0x61417272u) {
        UTL_DBG(UTL_DBG_ERR,
                "FAT: Did not find valid FSINFO signature.\n     Found signature1 0x%08x signature2 0x%08x "
                "(sector = %lu)\n",
                (unsigned)sig1, (unsigned)sig2, (unsigned long)vol->fsinfo_sector);
        UTL_ASSERT_FALSE();
        status = ERR_INVAL;
    } else {
        fil_fat_put32(buf->data + 488, vol->free_clusters);
        HWM_buffers_mark_dirty(buf);
    }
    FIL_super_brelse(buf);
    return status;
}

/* The free count moves by delta when it is known; FAT32 keeps it in its
 * FSINFO sector. With 39 held. */
static void fat_count_free(FIL_super_block_type *sb, int32_t delta)
{
    FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    /* Adding to the unknown mark would turn it into a number that looks like a real count. */
    if (vol->free_clusters == FAT_FREE_UNKNOWN)
        return;
    vol->free_clusters = (uint32_t)((int32_t)vol->free_clusters + delta);
    if (vol->fat_bits == 32)
        fat_clusters_flush(sb);
}

/* Clusters of inodes. */

uint32_t fat_inode_clusters(const FIL_inode_type *inode)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(inode->sb);
    /* inode->blocks counts units of 512 bytes: with cluster_bits 12, 24 blocks shifted right by 3
       are 3 clusters. This needs cluster_bits of at least 9. */
    return inode->blocks >> (vol->cluster_bits - 9u);
}

void fat_set_clusters(FIL_inode_type *inode, uint32_t clusters)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(inode->sb);
    inode->blocks = clusters << (vol->cluster_bits - 9u);
}

/* Walks the chain entry by entry; a first cluster of 0 gives length 0. A free entry or a bad mark
   inside the chain is an error and not an end. */
int32_t fat_chain_length(FIL_super_block_type *sb, uint32_t first)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t n = 0;
    for (uint32_t c = first; c != 0 && c < FIL_FAT_ENT_BAD;) {
        /* A chain without a repeat cannot have more clusters than the volume, so passing that
           count proves a loop. */
        if (++n > vol->clusters)
            return ERR_INVAL; /* a loop */
        int32_t next = fat_access(sb, c, FIL_FAT_ACCESS_READ);
        if (next <= 0)
            return next < 0 ? next : ERR_INVAL;
        if ((uint32_t)next == FIL_FAT_ENT_BAD)
            return ERR_INVAL;
        c = (uint32_t)next;
    }
    return (int32_t)n;
}

/* Next-fit search from the next-free position; with 39 held, which is
 * given up and taken again every 1024 probes. The cluster, or 0. */
static uint32_t fat_search_free(FIL_super_block_type *sb, int *taken, fat_held_type *held)
{
    FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t start = vol->next_free;
    uint32_t i = 0;
    for (uint32_t probes = 0; i < vol->clusters; probes++) {
        /* The state is checked again because others may have used the table meanwhile: a count of
           0 ends the search, and a moved next_free restarts it from the new place. */
        if (probes > 0 && probes % FAT_PROBES_PER_LOCK == 0) {
            fat_unlock(*taken);
            fat_lock(taken);
            if (vol->free_clusters == 0)
                return 0;
            if (vol->next_free != start) {
                start = vol->next_free;
                i = 0;
            }
        }
        /* next_free counts from 0 and cluster numbers from 2. With 100 clusters and start 98 the
           probes are 100, 101, 2, 3 and so on; taking 101 sets next_free back to 0. */
        uint32_t nr = (i + start) % vol->clusters + 2u;
        int32_t value = fat_access_held(sb, held, nr, FIL_FAT_ACCESS_READ);
        if (value < 0)
            UTL_ASSERT_FALSE();
        if (value == (int32_t)FIL_FAT_ENT_FREE) {
            vol->next_free = (i + 1u + start) % vol->clusters;
            return nr;
        }
        i++;
    }
    return 0;
}

/* A new cluster, marked as the end of a chain; 0 with the error. */
static uint32_t fat_take_cluster(FIL_super_block_type *sb, fat_held_type *held, int32_t *err)
{
    FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    int taken;
    /* A lock kept from an earlier allocation is used again, not taken a second time. */
    if (held && held->locked) {
        taken = held->taken;
    } else if (!fat_lock(&taken)) {
        *err = ERR_LOCK_FAILED;
        return 0;
    }
    /* A full volume is no broken rule: the caller tells it. */
    uint32_t nr = 0;
    *err = ERR_NOSPC;
    if (vol->free_clusters != 0 && vol->clusters != 0)
        nr = fat_search_free(sb, &taken, held);
    if (nr == 0) {
        /* Later calls then fail at once without a search, until freed clusters raise the count
           again. */
        vol->free_clusters = 0;
    } else {
        /* Marked while the semaphore is still held; otherwise another allocation could find the
           same cluster free. */
        int32_t status = fat_access_held(sb, held, nr, (int32_t)FIL_FAT_ENT_EOF);
        if (status < 0) {
            *err = ERR_IO;
            nr = 0;
        } else {
            *err = ERR_NO_ERR;
            fat_count_free(sb, -1);
        }
    }
    /* The search may have given up and retaken the semaphore, so held gets the newest value of
       taken. With keep_lock the lock stays after a failure too, and the caller ends it with
       fat_unlock_held or fat_release_held. */
    if (held && held->keep_lock) {
        held->locked = 1;
        held->taken = taken;
    } else {
        fat_unlock(taken);
    }
    return nr;
}

/* The last cluster of an inode that has clusters, walked from the end of
 * its contiguous run or from its position cache; 0 after a panic. */
static uint32_t fat_last_cluster(FIL_inode_type *inode, uint32_t have)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    /* contig is the number of clusters that follow the first without a gap, so first + contig is
       the cluster at index contig. A cached position nearer the end is the better start:
       fat_link_cluster leaves the cache on the cluster it added, and the next append then reads
       one entry. */
    uint32_t idx = fi->contig;
    uint32_t c = fi->first + fi->contig;
    if (fi->cache_index != FAT_NO_CACHE && fi->cache_index > idx && fi->cache_index < have) {
        idx = fi->cache_index;
        c = fi->cache_cluster;
    }
    for (;;) {
        int32_t next = fat_access(inode->sb, c, FIL_FAT_ACCESS_READ);
        if (next < 0)
            return 0;
        if (next == (int32_t)FIL_FAT_ENT_FREE) {
            fat_panic(inode->sb, "File without EOF");
            return 0;
        }
        if ((uint32_t)next >= FIL_FAT_ENT_BAD)
            break;
        c = (uint32_t)next;
        /* The index must stay below the inode's cluster count, which also stops the walk in a
           looping chain. */
        if (++idx >= have) {
            fat_panic(inode->sb, "inode %lu: bad cluster counts", (unsigned long)inode->ino);
            return 0;
        }
    }
    /* A chain that ends early is refused as well: with 5 clusters the end must be met at index 4. */
    if (idx + 1u != have) {
        UTL_DBG(UTL_DBG_ERR, "file_cluster badly computed!!! %d <> %ld\n", (int)(idx + 1u), (long)have);
        UTL_ASSERT_FALSE();
        return 0;
    }
    return c;
}

/* Links a new cluster behind the inode's last one. */
static int32_t fat_link_cluster(FIL_inode_type *inode, fat_held_type *held, uint32_t nr)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    uint32_t have = fat_inode_clusters(inode);
    /* An empty file has no entry to link from, so the new cluster becomes its start and a run of
       its own. */
    if (fi->first == 0) {
        if (have != 0)
            UTL_ASSERT_FALSE();
        have = 0;
        fi->first = nr;
        fi->logical_first = nr;
        fi->contig = 0;
    } else {
        uint32_t last;
        /* The run is the whole file only when it holds all its clusters. */
        if (fi->contig + 1u == have && fi->first + fi->contig + 1u == nr) {
            /* The cluster before is known without reading the table: first 10 and contig 2 with nr
               13 give last 12. */
            last = nr - 1u;
            fi->contig++;
        } else {
            last = fat_last_cluster(inode, have);
            if (last == 0)
                return ERR_INVAL;
        }
        int32_t status = fat_access_held(inode->sb, held, last, (int32_t)nr);
        if (status < 0)
            return status;
    }
    /* have is still the count before this cluster, which makes it the new cluster's index. */
    fi->cache_index = have;
    fi->cache_cluster = nr;
    fat_set_clusters(inode, have + 1u);
    return ERR_NO_ERR;
}

/* Gives a cluster taken for a link that failed back. */
static void fat_untake_cluster(FIL_super_block_type *sb, fat_held_type *held, uint32_t nr)
{
    int taken = 0;
    /* When held still has the semaphore, this must not take or give it; fat_unlock_held does that
       later. */
    const int own = !held->locked;
    if (own)
        fat_lock(&taken);
    if (fat_access(sb, nr, FIL_FAT_ENT_FREE) >= 0)
        fat_count_free(sb, 1);
    if (own)
        fat_unlock(taken);
}

static int32_t fat_alloc_cluster_held(FIL_inode_type *inode, fat_held_type *held)
{
    int32_t status;
    uint32_t nr = fat_take_cluster(inode->sb, held, &status);
    /* The cluster already carries its end mark, so the chain is terminated from the moment the
       link is written. If linking fails, the cluster goes back and the caller gets the link's
       error. */
    if (nr != 0)
        status = fat_link_cluster(inode, held, nr);
    if (nr == 0)
        return status;
    if (status != ERR_NO_ERR) {
        fat_untake_cluster(inode->sb, held, nr);
        return status;
    }
    if (held->locked)
        held->grown = inode; /* not under the table's lock */
    else
        FIL_inode_mark_dirty(inode);
    return (int32_t)nr;
}

int32_t fat_alloc_cluster(FIL_inode_type *inode)
{
    /* keep_lock is 0 here, so fat_take_cluster gives the semaphore up itself; the release below
       copies the changed table sector and lets it go. */
    fat_held_type held = {0};
    int32_t nr = fat_alloc_cluster_held(inode, &held);
    fat_release_held(&held);
    return nr;
}

/* The cluster at index n of the file, or 0 when there is none. An index in the contiguous run or
   at the cached position needs no table read; otherwise the chain is walked from the nearer of the
   two that lies before n. */
uint32_t fat_cluster_of(FIL_inode_type *inode, uint32_t n)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    if (fi->first == 0)
        return 0;
    /* No file holds more clusters than the volume: a chain that goes on
     * past that loops, and a size that asks for it ends there. */
    if (n >= FIL_FAT_VOL(inode->sb)->clusters)
        return 0;
    if (n <= fi->contig)
        return fi->first + n;
    if (fi->cache_index == n)
        return fi->cache_cluster;
    uint32_t idx = fi->contig;
    uint32_t c = fi->first + fi->contig;
    int extend = 1;
    if (fi->cache_index != FAT_NO_CACHE && fi->cache_index > idx && fi->cache_index < n) {
        idx = fi->cache_index;
        c = fi->cache_cluster;
        extend = 0;
    }
    while (idx < n) {
        int32_t next = fat_access(inode->sb, c, FIL_FAT_ACCESS_READ);
        /* The chain ends or breaks before index n; the cached position stays as it was. */
        if (next <= 0 || (uint32_t)next >= FIL_FAT_ENT_BAD)
            return 0;
        /* The run grows only while the walk started at its end and has met no gap. For the chain
           10, 11, 12, 40 and n 3, contig goes from 0 to 2; 40 ends the run and is cached for index
           3. */
        if (extend && (uint32_t)next == c + 1u && idx == fi->contig)
            fi->contig++;
        else
            extend = 0;
        c = (uint32_t)next;
        idx++;
    }
    fi->cache_index = n;
    fi->cache_cluster = c;
    return c;
}

uint32_t fat_block_to_sector(FIL_inode_type *inode, uint32_t block)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(inode->sb);
    if (fat_is_fixed_root(inode)) {
        /* The fixed root has no chain and is one stretch of blocks: 512 entries at 16 per block
           make 32 blocks. */
        if (block < vol->root_entries / vol->dir_per_block)
            return vol->root_start + block;
        return 0;
    }
    uint32_t bsize = inode->sb->blocksize;
    /* Rounds up to whole blocks, so 1000 bytes at 512 are 2 blocks. The sum is made in 64 bits
       because it could pass 32 bits for a file near 4 GiB. */
    uint32_t blocks = (uint32_t)(((uint64_t)FIL_FAT_I(inode)->allocated + bsize - 1u) / bsize);
    if (block >= blocks)
        return 0;
    uint32_t c = fat_cluster_of(inode, block / vol->sec_per_clus);
    if (c == 0) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    /* Cluster 2 is the first of the data area. With 4 sectors per cluster, block 6 is the third
       sector of the file's second cluster; if that is cluster 5, the sector is data_start + 14. */
    return (c - 2u) * vol->sec_per_clus + vol->data_start + block % vol->sec_per_clus;
}

static int32_t fat_map_block_held(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, int create,
                                  fat_held_type *held)
{
    FIL_super_block_type *sb = inode->sb;
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    uint32_t sector = fat_block_to_sector(inode, block);
    if (sector) {
        FIL_super_map_bh(buf, sb, sector);
        return ERR_NO_ERR;
    }
    if (!create) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "fat: block not mapped");
        return ERR_IO;
    }
    /* A file grows at its end, one block at a time: with 512-byte blocks and 2048 bytes allocated,
       the block asked for must be 4. Gaps are refused. */
    if ((fi->allocated & (sb->blocksize - 1u)) || block != fi->allocated >> sb->blocksize_bits) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    /* Only the first block of a cluster needs a new one. With 4 sectors per cluster, block 4
       allocates and blocks 5 to 7 use the cluster already linked. */
    if (block % FIL_FAT_VOL(sb)->sec_per_clus == 0) {
        int32_t status = held ? fat_alloc_cluster_held(inode, held) : fat_alloc_cluster(inode);
        if (status < 0)
            return status;
    }
    /* Must come before the second lookup, since fat_block_to_sector refuses blocks beyond the
       allocated size. */
    fi->allocated += sb->blocksize;
    sector = fat_block_to_sector(inode, block);
    if (!sector)
        return ERR_IO;
    FIL_super_map_bh(buf, sb, sector);
    buf->state |= HWM_BUF_NEW;
    return ERR_NO_ERR;
}

int32_t fat_map_block(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, int create)
{
    return fat_map_block_held(inode, block, buf, create, NULL);
}

/* Lets a run of new blocks share one held table sector, and with keep_lock one lock. The caller
   must end the run with fat_release_held. */
int32_t fat_map_new_block(FIL_inode_type *inode, uint32_t block, HWM_buffer_type *buf, fat_held_type *held)
{
    return fat_map_block_held(inode, block, buf, 1, held);
}

/* Cuts the chain behind the last kept cluster (or clears the first);
 * with 39 held. The clusters freed, or an error. */
static int32_t fat_free_chain(FIL_inode_type *inode, uint32_t last_kept, uint32_t from)
{
    FIL_super_block_type *sb = inode->sb;
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    int32_t status;
    if (last_kept == 0) {
        fi->first = 0;
        fi->logical_first = 0;
        status = ERR_NO_ERR;
    } else {
        /* The kept part gets its end mark before the rest is freed, so it does not point at
           clusters that another file may take. */
        status = fat_access(sb, last_kept, (int32_t)FIL_FAT_ENT_EOF);
    }
    int32_t freed = 0;
    for (uint32_t c = from; status >= 0;) {
        /* The value returned is the old entry and therefore the next cluster of the chain. */
        int32_t next = fat_access(sb, c, FIL_FAT_ENT_FREE);
        if (next < 0) {
            status = next;
            break;
        }
        freed++;
        if ((uint32_t)next == FIL_FAT_ENT_EOF)
            break;
        if (next == (int32_t)FIL_FAT_ENT_FREE || (uint32_t)next == FIL_FAT_ENT_BAD ||
            (uint32_t)freed > FIL_FAT_VOL(sb)->clusters) {
            fat_panic(sb, "fat_free: deleting beyond EOF or no EOF");
            break;
        }
        c = (uint32_t)next;
    }
    /* One change of the count for the whole chain, so a FAT32 volume writes its FSINFO sector
       once. It also covers the clusters freed before an error. */
    if (freed > 0)
        fat_count_free(sb, freed);
    return status < 0 ? status : freed;
}

int32_t fat_free(FIL_inode_type *inode, uint32_t keep)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    if (fi->first == 0) {
        UTL_DBG(UTL_DBG_TRACE, "fil_fat: tried to free emtpy file\n");
        return ERR_NO_ERR;
    }
    uint32_t have = fat_inode_clusters(inode);
    if (keep >= have) {
        if (keep == have) {
            UTL_DBG(8, "fat_free: don't need to truncate\n");
        } else {
            UTL_DBG(UTL_DBG_ERR, "fat_free: file should be %i clusters longer\n", (int)(keep - have));
            UTL_ASSERT_FALSE();
        }
        return ERR_NO_ERR;
    }
    /* The run and the cache are cut back before clusters go, so neither can answer for an index at
       or past keep. With contig 5 and keep 3, contig becomes 2. */
    if (keep == 0)
        fi->contig = 0;
    else if (fi->contig + 1u > keep)
        fi->contig = keep - 1u;
    if (fi->cache_index != FAT_NO_CACHE && fi->cache_index >= keep)
        fi->cache_index = FAT_NO_CACHE;

    uint32_t last = 0;
    uint32_t from = fi->first;
    if (keep > 0) {
        last = fat_cluster_of(inode, keep - 1u);
        int32_t next = last ? fat_access(inode->sb, last, FIL_FAT_ACCESS_READ) : ERR_IO;
        /* keep is below the inode's count, so the last kept cluster must have a successor; an end
           mark here means that the chain is shorter than the count. */
        if (next <= 0 || (uint32_t)next >= FIL_FAT_ENT_BAD) {
            UTL_DBG(UTL_DBG_ERR, "fat_free: skipped EOF or io error\n");
            UTL_ASSERT_FALSE();
            return ERR_IO;
        }
        from = (uint32_t)next;
    }
    int taken;
    if (!fat_lock(&taken))
        return ERR_LOCK_FAILED;
    int32_t freed = fat_free_chain(inode, last, from);
    fat_unlock(taken);
    if (freed < 0)
        return freed;
    /* The count falls by what was really freed and stops at 0 instead of wrapping when the chain
       was longer than the count. */
    fat_set_clusters(inode, have > (uint32_t)freed ? have - (uint32_t)freed : 0u);
    return ERR_NO_ERR;
}
