/* Directories of the FAT volume: stepping through 32-byte entries, room
 * for new entries, growing and initialising directories, scans by short
 * name and by long name, and directory reading. A directory's sectors are
 * read through the device's buffers, one buffer held at a time. */
#include <string.h>

#include "FIL_fat.h"
#include "FIL_inode.h"
#include "FIL_super.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

/* Capacity of one long name in 16-bit units, set by the most slots a name may have. Arrays of this
   size need one more unit for the terminator. */
#define FAT_LFN_UNITS (FIL_FAT_MAX_SLOTS * FIL_FAT_SLOT_CHARS)

/* Clears the caller's pointer as well as releasing, so a second call does nothing and
   fat_get_entry sees that no buffer is held. */
void fat_brelse(HWM_buffer_type **buf)
{
    if (*buf)
        FIL_super_brelse(*buf);
    *buf = NULL;
}

/* Returns 0 with *de pointing into *buf, *ipos holding the entry's volume-wide index and *pos
   already 32 bytes past the entry, so callers save the position beforehand or subtract. Returns -1
   at the directory's end with the buffer released. Start with *buf NULL; *de may then be
   uninitialised, because the shortcut tests *buf first. The buffer stays held between calls, so a
   caller that stops early must release it. */
int32_t fat_get_entry(FIL_inode_type *dir, uint32_t *pos, HWM_buffer_type **buf, uint8_t **de, uint32_t *ipos)
{
    FIL_super_block_type *sb = dir->sb;
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t mask = sb->blocksize - 1u;
    /* The entry after the one given last, in the same sector: the buffer
     * held has it, without mapping its position again. */
    if (*buf && (*pos & mask) != 0 && *de == (*buf)->data + ((*pos - FIL_FAT_DIR_ENTRY) & mask)) {
        *de += FIL_FAT_DIR_ENTRY;
        *ipos = ((*buf)->block << vol->dir_per_block_bits) + ((*pos & mask) >> 5);
        *pos += FIL_FAT_DIR_ENTRY;
        return 0;
    }
    for (;;) {
        uint32_t offset = *pos;
        UTL_DBG(UTL_DBG_TRACE, "get_entry offset %d\n", (int)offset);
        /* Sector 0 means the position has no block behind it, which ends the scan. */
        uint32_t sector = fat_block_to_sector(dir, offset >> sb->blocksize_bits);
        /* The next entry in the buffer held is taken without a read. */
        if (!*buf || sector == 0 || (*buf)->block != sector) {
            /* The old buffer goes before the next read, which keeps a scan to one held buffer. */
            fat_brelse(buf);
            if (sector == 0)
                return -1;
            *buf = FIL_super_bread(sb, sector);
        }
        *pos = offset + FIL_FAT_DIR_ENTRY;
        /* *pos has already moved on, so a failed read skips this entry and the loop tries the next
           one. The sector is read again for each entry left in it. */
        if (!*buf) {
            UTL_DBG(UTL_DBG_ALWAYS, "Directory sread (sector 0x%x) failed\n", (unsigned)sector);
            continue;
        }
        UTL_DBG(UTL_DBG_TRACE, "get_entry sector %d %p\n", (int)sector, (void *)(*buf)->data);
        UTL_DBG(UTL_DBG_TRACE, "get_entry apres sread\n");
        *de = (*buf)->data + (offset & mask);
        *ipos = (sector << vol->dir_per_block_bits) + ((offset & mask) >> 5);
        return 0;
    }
}

/* Reverses the ipos made by fat_get_entry: the high bits give the sector, the low bits the entry
   within it. With 16 entries per block, ipos 0x325 is entry 5 of sector 0x32, at byte 160. On
   success the caller owns the buffer and must release it. */
uint8_t *fat_entry_at(FIL_super_block_type *sb, uint32_t ipos, HWM_buffer_type **buf)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    *buf = FIL_super_bread(sb, ipos >> vol->dir_per_block_bits);
    if (!*buf)
        return NULL;
    return (*buf)->data + (ipos & (vol->dir_per_block - 1u)) * FIL_FAT_DIR_ENTRY;
}

/* Treats the end mark (0) like a deleted entry, so a scan using this test alone runs on to the
   last allocated block. Scans that must stop at the end mark check de[0] themselves. */
static int fat_entry_free(const uint8_t *de)
{
    return de[0] == 0 || de[0] == FIL_FAT_DELETED;
}

/* Appends one cluster of zeroed entries. The size is raised after the zeroing, so old disk
   contents never count as entries. */
int32_t fat_grow_dir(FIL_inode_type *dir)
{
    FIL_super_block_type *sb = dir->sb;
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    if (fat_is_fixed_root(dir)) {
        UTL_ASSERT_FALSE();
        return ERR_NOSPC;
    }
    int32_t nr = fat_alloc_cluster(dir);
    if (nr < 0) {
        /* A full volume is an ordinary outcome and passes without the assertion; other failures
           trip it. */
        if (nr != ERR_NOSPC)
            UTL_ASSERT_FALSE();
        return nr;
    }
    /* Data clusters are numbered from 2. With 4 sectors per cluster and data_start 100, cluster 5
       begins at sector (5 - 2) * 4 + 100 = 112. */
    uint32_t sector = ((uint32_t)nr - 2u) * vol->sec_per_clus + vol->data_start;
    for (uint32_t i = 0; i < vol->sec_per_clus; i++) {
        HWM_buffer_type *buf = FIL_super_bread(sb, sector + i);
        if (!buf) {
            UTL_DBG(UTL_DBG_ERR, "FAT: fat_getblk() failed\n");
            UTL_ASSERT_FALSE();
            return ERR_IO;
        }
        memset(buf->data, 0, sb->blocksize);
        buf->state |= HWM_BUF_UPTODATE;
        HWM_buffers_mark_dirty(buf);
        FIL_super_brelse(buf);
    }
    /* The size must be whole blocks before a cluster is added, or later positions would be
       misaligned. With 512-byte blocks, 700 is rounded up to 1024. */
    if (dir->size & (sb->blocksize - 1u)) {
        fat_panic(sb, "Odd directory size");
        dir->size = (dir->size + sb->blocksize - 1u) & ~(sb->blocksize - 1u);
    }
    dir->size += 1u << vol->cluster_bits;
    FIL_FAT_I(dir)->allocated = dir->size;
    FIL_inode_mark_dirty(dir);
    return ERR_NO_ERR;
}

/* Finds n free entries in a row, growing the directory if needed, and returns the byte position of
   the first, or a negative error. Nothing is marked as used here. */
int32_t fat_find_free_entries(FIL_inode_type *dir, uint32_t n)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(dir);
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    /* free_from is a hint that no free entry lies below it; rounding down puts it on an entry
       boundary. */
    uint32_t pos = fi->free_from & ~(FIL_FAT_DIR_ENTRY - 1u);
    uint32_t count = 0;
    uint32_t start = 0;
    int seen_free = 0;
    for (;;) {
        uint32_t here = pos;
        if (fat_get_entry(dir, &pos, &buf, &de, &ipos) < 0)
            break;
        if (here > FIL_FAT_DIR_MAX - 1u) {
            fat_brelse(&buf);
            return ERR_NOSPC;
        }
        /* A used entry breaks the run. The hint moves on until the first free entry is met, then
           stays there even if that gap is too small: with entry 96 free and 128 used, free_from
           remains 96 for a smaller request later. */
        if (!fat_entry_free(de)) {
            count = 0;
            if (!seen_free)
                fi->free_from = pos;
            continue;
        }
        seen_free = 1;
        if (count++ == 0)
            start = here;
        if (count == n) {
            fat_brelse(&buf);
            return (int32_t)start;
        }
    }
    if (fat_is_fixed_root(dir)) {
        UTL_ASSERT_FALSE();
        return ERR_NOSPC;
    }
    /* Without a free run at the end, the new entries start where the directory ended. Otherwise
       start already marks that run, and the added clusters extend it. */
    if (count == 0)
        start = pos;
    const uint32_t per_cluster = (1u << FIL_FAT_VOL(dir->sb)->cluster_bits) / FIL_FAT_DIR_ENTRY;
    /* With 2 free entries at the end, n = 5 and 2048-byte clusters, one growth brings count to 66,
       and the result is still the position of the first of the 2. */
    while (count < n) {
        /* Checked before growing, so no cluster is allocated that would take the directory past
           its limit. */
        if (dir->size + (1u << FIL_FAT_VOL(dir->sb)->cluster_bits) > FIL_FAT_DIR_MAX)
            return ERR_NOSPC;
        int32_t status = fat_grow_dir(dir);
        if (status != ERR_NO_ERR)
            return status;
        count += per_cluster;
    }
    return (int32_t)start;
}

/* "." and "..": the directory's own first cluster and its parent's (0 for
 * the root, as every FAT type expects). */
static void fat_make_dot(uint8_t *de, const char *name, uint32_t cluster, uint16_t time, uint16_t date)
{
    memset(de, 0, FIL_FAT_DIR_ENTRY);
    /* The 11 name bytes are padded with spaces first; copying the name without its terminator then
       leaves the padding intact. */
    memset(de, ' ', 11);
    memcpy(de, name, strlen(name));
    de[FIL_FAT_DE_ATTR] = FIL_FAT_ATTR_DIR;
    fil_fat_put16(de + FIL_FAT_DE_CTIME, time);
    fil_fat_put16(de + FIL_FAT_DE_CDATE, date);
    fil_fat_put16(de + FIL_FAT_DE_ADATE, date);
    fil_fat_put16(de + FIL_FAT_DE_TIME, time);
    fil_fat_put16(de + FIL_FAT_DE_DATE, date);
    fat_entry_set_start(de, cluster);
}

/* Drops the buffers of every sector in the directory's clusters. It finds them through the cluster
   chain, so the chain must still be in place when this runs. */
void fat_forget_dir(FIL_inode_type *dir)
{
    FIL_super_block_type *sb = dir->sb;
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    if (fat_is_fixed_root(dir) || !sb->bdev)
        return;
    uint32_t clusters = fat_inode_clusters(dir);
    for (uint32_t i = 0; i < clusters; i++) {
        uint32_t c = fat_cluster_of(dir, i);
        if (c == 0)
            break;
        uint32_t sector = (c - 2u) * vol->sec_per_clus + vol->data_start;
        for (uint32_t s = 0; s < vol->sec_per_clus; s++)
            HWM_buffers_forget_block(sb->bdev, sector + s);
    }
}

/* Growing comes first: it supplies the first cluster, whose number is needed below, and zeroes it,
   so the entries after ".." read as free. */
int32_t fat_init_dir(FIL_inode_type *dir, FIL_inode_type *parent)
{
    int32_t status = fat_grow_dir(dir);
    if (status != ERR_NO_ERR)
        return status;
    FIL_super_block_type *sb = dir->sb;
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t sector = (FIL_FAT_I(dir)->first - 2u) * vol->sec_per_clus + vol->data_start;
    HWM_buffer_type *buf = FIL_super_bread(sb, sector);
    if (!buf)
        return ERR_IO;
    uint32_t now = fat_now();
    uint16_t time;
    uint16_t date;
    fat_time_to_dos(now, &time, &date);
    fat_make_dot(buf->data, ".", FIL_FAT_I(dir)->first, time, date);
    fat_make_dot(buf->data + FIL_FAT_DIR_ENTRY, "..", fat_is_root(parent) ? 0u : FIL_FAT_I(parent)->first, time,
                 date);
    HWM_buffers_mark_dirty(buf);
    FIL_super_brelse(buf);
    dir->atime = dir->mtime = dir->ctime = now;
    return ERR_NO_ERR;
}

/* Compares the whole padded name, so other names beginning with a dot do not match. */
static int fat_is_dot(const uint8_t *de)
{
    return memcmp(de, ".          ", 11) == 0 || memcmp(de, "..         ", 11) == 0;
}

/* Long-name slots without a live short entry do not count as content. A volume label does, since
   the attribute must equal the long-name value exactly. */
int32_t fat_dir_is_empty(FIL_inode_type *dir)
{
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    uint32_t pos = 0;
    int32_t status = ERR_NO_ERR;
    while (status == ERR_NO_ERR && fat_get_entry(dir, &pos, &buf, &de, &ipos) >= 0) {
        if (!fat_entry_free(de) && de[FIL_FAT_DE_ATTR] != FIL_FAT_ATTR_LFN && !fat_is_dot(de))
            status = ERR_NOT_EMPTY;
    }
    fat_brelse(&buf);
    return status;
}

/* Measures the directory by walking its cluster chain: two linked clusters of 2048 bytes give
   4096. A first cluster of 0 gives 0, and a bad link ends the count with what was found so far. */
int32_t fat_dir_size(FIL_inode_type *dir)
{
    FIL_super_block_type *sb = dir->sb;
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t size = 0;
    uint32_t c = FIL_FAT_I(dir)->first;
    while (c != 0 && c < FIL_FAT_ENT_BAD) {
        size += 1u << vol->cluster_bits;
        /* This limit also ends the walk when a damaged chain loops back on itself. */
        if (size > FIL_FAT_DIR_MAX) {
            fat_panic(sb, "Directory %ld: exceeded the maximum size of directory", (long)dir->ino);
            return (int32_t)FIL_FAT_DIR_MAX;
        }
        int32_t next = fat_access(sb, c, FIL_FAT_ACCESS_READ);
        if (next <= 0 || (uint32_t)next == FIL_FAT_ENT_BAD) {
            UTL_DBG(UTL_DBG_ERR, "FAT: Directory %ld: bad FAT\n", (long)dir->ino);
            UTL_ASSERT_FALSE();
            break;
        }
        c = (uint32_t)next;
    }
    return (int32_t)size;
}

/* "." and ".." carry the directory attribute and are counted too, so a directory fresh from
   fat_init_dir gives 2. */
uint32_t fat_count_subdirs(FIL_inode_type *dir)
{
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    uint32_t pos = 0;
    uint32_t count = 0;
    while (fat_get_entry(dir, &pos, &buf, &de, &ipos) >= 0) {
        if (!fat_entry_free(de) && (de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_DIR) &&
            !(de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_VOLUME))
            count++;
    }
    fat_brelse(&buf);
    return count;
}

/* On a match, returns the start cluster and leaves *buf held for the caller to release, with *de
   pointing into it. Otherwise *buf is NULL. Free entries are not tested for, so name11 must not
   begin with 0 or the deleted mark. */
int32_t fat_scan_name(FIL_inode_type *dir, const uint8_t *name11, HWM_buffer_type **buf, uint8_t **de,
                      uint32_t *ipos)
{
    uint32_t pos = 0;
    *buf = NULL;
    /* The trace of a chained directory follows it cluster by cluster. */
    const int chained = !fat_is_fixed_root(dir);
    const uint32_t cluster_bits = FIL_FAT_VOL(dir->sb)->cluster_bits;
    if (chained)
        UTL_DBG(UTL_DBG_TRACE, "raw_scan_nonroot: start=%d\n", (int)FIL_FAT_I(dir)->first);
    while (fat_get_entry(dir, &pos, buf, de, ipos) >= 0) {
        const uint32_t here = pos - FIL_FAT_DIR_ENTRY;
        if (chained && here > 0 && (here & ((1u << cluster_bits) - 1u)) == 0)
            UTL_DBG(UTL_DBG_TRACE, "next start: %d\n", (int)fat_cluster_of(dir, here >> cluster_bits));
        /* The volume bit is set in labels and in long-name slots alike, so one test skips both. */
        if ((*de)[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_VOLUME)
            continue;
        if (memcmp(*de, name11, 11) == 0) {
            uint32_t start = fat_entry_start(dir->sb, *de);
            if (FIL_FAT_VOL(dir->sb)->fat_bits != 32 && fil_fat_get16(*de + FIL_FAT_DE_START_HI) != 0)
                UTL_ASSERT_FALSE();
            return (int32_t)start;
        }
    }
    fat_brelse(buf);
    return ERR_NOENT;
}

/* Returns a bit set of the digits 1 to 9 found at index at in names otherwise equal to name11.
   With "LONGNA~1TXT" and at = 7, entries ending in ~1 and ~3 give bits 1 and 3, or 0x0A. The index
   must not exceed 10, or the second length would wrap. */
uint32_t fat_scan_digits(FIL_inode_type *dir, const uint8_t *name11, uint32_t at)
{
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    uint32_t pos = 0;
    uint32_t taken = 0;
    /* No entry follows the end mark: a long-name lookup stops there too. */
    while (fat_get_entry(dir, &pos, &buf, &de, &ipos) >= 0 && de[0] != 0) {
        if (de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_VOLUME)
            continue;
        if (de[at] < '1' || de[at] > '9' || memcmp(de, name11, at) != 0 ||
            memcmp(de + at + 1u, name11 + at + 1u, 10u - at) != 0)
            continue;
        taken |= 1u << (de[at] - '0');
    }
    fat_brelse(&buf);
    return taken;
}

/* Rotates the sum right by one bit, then adds the next byte, modulo 256, so byte order matters.
   After 'A' the sum is 0x41; rotated it is 0xA0, and adding 'B' gives 0xE2. */
uint8_t fat_name_checksum(const uint8_t *name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++)
        sum = (uint8_t)((((sum & 1u) << 7) | ((sum & 0xFEu) >> 1)) + name11[i]);
    return sum;
}

/* Long-name slots gathered in front of a short entry. */
typedef struct fat_lfn_type {
    /* The extra unit holds the terminator of a name that fills every slot. */
    uint16_t units[FAT_LFN_UNITS + 1];
    uint32_t next_ord;   /* the ordinal the next slot must carry; 0 when complete */
    uint32_t start;      /* byte position of the first slot */
    uint8_t checksum;
    /* The other fields have meaning only while this is set, which is why callers initialise
       nothing else. */
    uint8_t active;
} fat_lfn_type;

/* A slot's 13 units are not contiguous: bytes 11 to 13 and 26 to 27 lie between them, and byte 13
   holds the checksum. */
static void fat_lfn_slot_chars(uint16_t *dst, const uint8_t *de)
{
    static const uint8_t offsets[FIL_FAT_SLOT_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (uint32_t i = 0; i < FIL_FAT_SLOT_CHARS; i++)
        dst[i] = fil_fat_get16(de + offsets[i]);
}

/* Feeds one entry that is a long-name slot. */
static void fat_lfn_slot(fat_lfn_type *lfn, const uint8_t *de, uint32_t here)
{
    /* Slots are stored highest ordinal first, and that first one carries the LAST flag. It starts
       a new gathering even if another was under way. */
    uint32_t ord = de[0] & 0x3Fu;
    if ((de[0] & FIL_FAT_SLOT_LAST) && ord >= 1 && ord <= FIL_FAT_MAX_SLOTS) {
        lfn->active = 1;
        lfn->checksum = de[13];
        lfn->start = here;
        /* Terminates a name that fills its slots exactly: with ord 2, the units are 0 to 25 and
           the zero goes to 26. */
        lfn->units[ord * FIL_FAT_SLOT_CHARS] = 0;
    } else if (!lfn->active || de[0] != lfn->next_ord || de[13] != lfn->checksum) {
        /* A wrong ordinal or checksum abandons the gathering; the short entry is then taken
           without a long name. */
        lfn->active = 0;
        return;
    }
    fat_lfn_slot_chars(&lfn->units[(ord - 1u) * FIL_FAT_SLOT_CHARS], de);
    lfn->next_ord = ord - 1u;
}

/* The long name for the short entry de (its UTF-8 text into out), or 0
 * when the slots before it do not make one. With want other than
 * FAT_LFN_ANY, a name of another length is not written out: only its
 * length is given back, which tells it cannot be the name looked for. */
#define FAT_LFN_ANY UINT32_MAX
static uint32_t fat_lfn_take(fat_lfn_type *lfn, const uint8_t *de, char *out, uint32_t want)
{
    /* The checksum ties the slots to this short entry, so slots left in front of an unrelated one
       are rejected. */
    int whole = lfn->active && lfn->next_ord == 0 && fat_name_checksum(de) == lfn->checksum;
    /* Cleared in every case, so gathered slots serve one short entry at most. */
    lfn->active = 0;
    if (!whole)
        return 0;
    uint32_t len = 0;
    while (len < FAT_LFN_UNITS && lfn->units[len] != 0)
        len++;
    if (want != FAT_LFN_ANY) {
        /* want counts UTF-8 bytes, not 16-bit units, so the name is measured as it would be
           encoded. */
        uint32_t n = vfat_utf16_utf8_len(lfn->units, len);
        if (n != want)
            return n;
    }
    return vfat_utf16_to_utf8(lfn->units, len, out);
}

/* The short name as text: base and extension without their padding,
 * 0x05 read as 0xE5, lower case where the case byte says so. */
static uint32_t fat_short_text(const uint8_t *de, char *out, int use_case)
{
    /* out needs 13 bytes: 8 for the base, a dot, 3 for the extension and the terminator. "README
       TXT" becomes "README.TXT" and returns 10. */
    uint32_t n = 0;
    uint32_t base = 8;
    while (base > 0 && de[base - 1] == ' ')
        base--;
    uint32_t ext = 3;
    while (ext > 0 && de[8 + ext - 1] == ' ')
        ext--;
    for (uint32_t i = 0; i < base; i++) {
        /* A real leading 0xE5 would read as the deleted mark, so it is stored as another value and
           restored here, in the first byte alone. */
        char c = (char)(i == 0 && de[0] == FIL_FAT_E5_STORED ? FIL_FAT_DELETED : de[i]);
        if (use_case && (de[FIL_FAT_DE_LCASE] & FIL_FAT_LCASE_BASE) && c >= 'A' && c <= 'Z')
            c = (char)(c + 'a' - 'A');
        out[n++] = c;
    }
    if (ext > 0) {
        out[n++] = '.';
        for (uint32_t i = 0; i < ext; i++) {
            char c = (char)de[8 + i];
            if (use_case && (de[FIL_FAT_DE_LCASE] & FIL_FAT_LCASE_EXT) && c >= 'A' && c <= 'Z')
                c = (char)(c + 'a' - 'A');
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return n;
}

static int fat_live_short(const uint8_t *de)
{
    return !fat_entry_free(de) && !(de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_VOLUME);
}

/* Returns how many entries the name occupies, slots plus short entry, or 0 if it is not found,
   leaving info untouched. For slots at 96 and 128 and a short entry at 160, nr_slots is 2,
   slot_off 96 and the result 3. */
int32_t fat_find_long_name(FIL_inode_type *dir, const char *name, uint32_t len, FIL_fat_slot_info_type *info)
{
    fat_lfn_type lfn;
    lfn.active = 0;
    char text[FIL_FAT_UTF8_MAX];
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    uint32_t pos = 0;
    for (;;) {
        uint32_t here = pos;
        if (fat_get_entry(dir, &pos, &buf, &de, &ipos) < 0 || de[0] == 0)
            break;
        if (de[FIL_FAT_DE_ATTR] == FIL_FAT_ATTR_LFN && de[0] != FIL_FAT_DELETED) {
            fat_lfn_slot(&lfn, de, here);
            continue;
        }
        /* A deleted entry or label between slots and short entry breaks the sequence. */
        if (!fat_live_short(de)) {
            lfn.active = 0;
            continue;
        }
        /* Holds a valid position only if long_len comes out nonzero, which both uses below check. */
        uint32_t first = lfn.start;
        uint32_t long_len = fat_lfn_take(&lfn, de, text, len);
        char short_name[13];
        uint32_t short_len = fat_short_text(de, short_name, 0);
        if (vfat_same_name(short_name, short_len, name, len) ||
            (long_len && vfat_same_name(text, long_len, name, len))) {
            info->nr_slots = long_len ? (here - first) / FIL_FAT_DIR_ENTRY : 0u;
            info->slot_off = long_len ? first : here;
            info->ipos = ipos;
            fat_brelse(&buf);
            return (int32_t)info->nr_slots + 1;
        }
    }
    fat_brelse(&buf);
    UTL_DBG(UTL_DBG_TRACE, "fil_fat: unable to find long name %.*s", (int)len, name);
    return 0;
}

/* Directory reading. */

typedef struct fat_readdir_type {
    FIL_file_type *file;
    void *state;
    FIL_filldir_type fill;
    uint32_t pos;
} fat_readdir_type;

/* The root's "." and "..", at positions 0 and 1; 0 when the fill took
 * them. */
static int32_t fat_read_root_dots(fat_readdir_type *rd)
{
    uint32_t now = fat_now();
    while (rd->pos < 2) {
        /* The length picks the name out of "..": 1 at position 0 gives ".", 2 at position 1 gives
           "..". */
        if (rd->fill(rd->state, "..", rd->pos + 1u, rd->pos, 0, &now, FIL_MODE_DIR) < 0)
            return -1;
        /* Advances after the fill has accepted the entry, so a refused one is offered again on the
           next read. */
        rd->pos++;
    }
    return 0;
}

/* Offers one short entry (and its long name) to the fill routine. */
static int32_t fat_offer(fat_readdir_type *rd, const uint8_t *de, const char *long_text, uint32_t long_len,
                         uint32_t reported)
{
    /* Room for the long name, a NUL and the short name with its own terminator. */
    char name[FIL_FAT_UTF8_MAX + 14];
    uint32_t len;
    if (long_len) {
        memcpy(name, long_text, long_len);
        name[long_len] = '\0';
        len = long_len + fat_short_text(de, name + long_len + 1u, 0);
    } else {
        len = fat_short_text(de, name, 1);
    }
    uint32_t mtime = fat_time_from_dos(fil_fat_get16(de + FIL_FAT_DE_TIME), fil_fat_get16(de + FIL_FAT_DE_DATE));
    uint32_t mode = (de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_DIR) ? FIL_MODE_DIR : FIL_MODE_REG;
    return rd->fill(rd->state, name, len, reported, fil_fat_get32(de + FIL_FAT_DE_SIZE), &mtime, mode);
}

/* Resumes at file->pos. In the root, 0 and 1 stand for the dots and 2 for byte 0 of the directory;
   other positions are byte offsets. A fill that refuses an entry ends the call without an error. */
int32_t fat_read_dir(FIL_file_type *file, void *state, FIL_filldir_type fill)
{
    FIL_inode_type *dir = file->dentry->inode;
    fat_readdir_type rd = {file, state, fill, (uint32_t)file->pos};
    int root = fat_is_root(dir);
    int first_is_two = 0;
    if (root) {
        if (fat_read_root_dots(&rd) < 0) {
            file->pos = (int32_t)rd.pos;
            return ERR_NO_ERR;
        }
        if (rd.pos == 2) {
            rd.pos = 0;
            first_is_two = 1;
        }
    }
    if (rd.pos % FIL_FAT_DIR_ENTRY) {
        UTL_ASSERT_FALSE();
        return ERR_NOENT;
    }
    fat_lfn_type lfn;
    lfn.active = 0;
    char text[FIL_FAT_UTF8_MAX];
    HWM_buffer_type *buf = NULL;
    uint8_t *de;
    uint32_t ipos;
    uint32_t pos = rd.pos;
    /* Stays 2 when the root yields nothing, so the next read does not give the dots again. */
    uint32_t resume = first_is_two ? 2u : pos;
    for (;;) {
        uint32_t here = pos;
        if (fat_get_entry(dir, &pos, &buf, &de, &ipos) < 0)
            break;
        if (de[FIL_FAT_DE_ATTR] == FIL_FAT_ATTR_LFN && de[0] != FIL_FAT_DELETED) {
            fat_lfn_slot(&lfn, de, here);
            continue;
        }
        if (!fat_live_short(de)) {
            lfn.active = 0;
            resume = pos;
            continue;
        }
        /* The position of a long-named entry is its first slot, so resuming there gathers the
           whole name again. */
        uint32_t first = lfn.active ? lfn.start : here;
        uint32_t long_len = fat_lfn_take(&lfn, de, text, FAT_LFN_ANY);
        if (!long_len)
            first = here;
        /* In the root, byte 0 must be reported as 2, because a saved 0 would restart at ".". An
           entry at 32 keeps its own offset. */
        uint32_t reported = (first_is_two && first == 0) ? 2u : first;
        first_is_two = 0;
        if (fat_offer(&rd, de, text, long_len, reported) < 0) {
            fat_brelse(&buf);
            /* Points at the refused entry, which the next call offers first. */
            file->pos = (int32_t)reported;
            return ERR_NO_ERR;
        }
        resume = pos;
    }
    fat_brelse(&buf);
    file->pos = (int32_t)resume;
    return ERR_NO_ERR;
}
