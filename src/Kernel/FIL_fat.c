/* The file system type "fat": registration, the mount of a volume, the
 * root directory, inodes made from and written back to their directory
 * entries, truncation and attribute changes, and the volume information
 * requests. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "FIL_dcache.h"
#include "FIL_fat.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "FIL_rw.h"
#include "FIL_super.h"
#include "HWM_blk_dev.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_cnv_time.h"
#include "UTL_dbg.h"

#define FAT_NO_CACHE 0xFFFFFFFFu
#define FAT_FREE_UNKNOWN 0xFFFFFFFFu
#define FAT_FSINFO_SIG1 0x41615252u
#define FAT_FSINFO_SIG2 0x61417272u
#define FAT_FSINFO_FREE 488u
#define FAT_VOLINFO_LEN 48u
#define FAT_VOLINFO_TYPE_MAX 30u
#define FAT_IOCTL_VOLINFO_READ 102u
#define FAT_IOCTL_VOLINFO_WRITE 103u
#define FAT_MODE_PERMS 0x777u
#define FAT_SETATTR_MODE_ALLOWED 0x3777u
#define FAT_DOS_EPOCH_YEAR 1980u

static void fat_truncate_file(FIL_inode_type *inode);
static int32_t fat_set_attr(FIL_dentry_type *dentry, FIL_iattr_type *attr);
static int32_t fat_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t request, void *arg, uint32_t len);
static int32_t fat_read_page(FIL_file_type *file, MEM_page_type *page);
static int32_t fat_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to);
static int32_t msdos_write_inode(FIL_inode_type *inode, int32_t sync);
static void fat_drop_inode(FIL_inode_type *inode);
static void fat_put_inode(FIL_inode_type *inode);

static const FIL_super_ops_type fat_super_ops = {
    .put_inode = fat_put_inode,
    .write_inode = msdos_write_inode,
    .delete_inode = fat_drop_inode,
};

static const FIL_inode_ops_type fat_file_iops = {
    .truncate = fat_truncate_file,
    .setattr = fat_set_attr,
};

static int32_t fat_file_write(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos);

static const FIL_file_ops_type fat_file_fops = {
    .llseek = FIL_rw_llseek,
    .read = FIL_rw_read,
    .write = fat_file_write,
    .ioctl = fat_ioctl,
    .mmap = MEM_filemap_generic_mmap,
};

const FIL_file_ops_type FIL_fat_dir_fops = {
    .readdir = fat_read_dir,
    .ioctl = fat_ioctl,
};

static const FIL_page_ops_type fat_page_ops = {
    .readpage = fat_read_page,
    .prepare_write = fat_prepare_write,
    .commit_write = HWM_buffers_generic_commit_write,
};

static int32_t fat_prepare_type(void)
{
    return ERR_NO_ERR;
}

static FIL_fs_type fat_type = {
    .name = "fat",
    .get_sb = vfat_mount,
};

int32_t FIL_fat_register(void)
{
    int32_t status = fat_prepare_type();
    if (status != ERR_NO_ERR)
        return status;
    return FIL_super_register(&fat_type);
}

/* Helpers. */

int fat_is_root(const FIL_inode_type *inode)
{
    return inode->ino == FIL_FAT_ROOT_INO;
}

int fat_is_fixed_root(const FIL_inode_type *inode)
{
    return fat_is_root(inode) && FIL_FAT_VOL(inode->sb)->fat_bits != 32;
}

uint32_t fat_now(void)
{
    return FIL_time_raw();
}

uint32_t fat_entry_start(const FIL_super_block_type *sb, const uint8_t *de)
{
    uint32_t start = fil_fat_get16(de + FIL_FAT_DE_START);
    if (FIL_FAT_VOL(sb)->fat_bits == 32)
        start |= (uint32_t)fil_fat_get16(de + FIL_FAT_DE_START_HI) << 16;
    return start;
}

void fat_entry_set_start(uint8_t *de, uint32_t cluster)
{
    fil_fat_put16(de + FIL_FAT_DE_START, cluster);
    fil_fat_put16(de + FIL_FAT_DE_START_HI, cluster >> 16);
}

void fat_panic(FIL_super_block_type *sb, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    UTL_DBG(UTL_DBG_ERR, "FAT: Filesystem panic (dev %s)\n    %s\n", sb->dev_name, text);
    UTL_ASSERT_FALSE();
}

/* Time stamps: kernel seconds and DOS time and date. Dates before the
 * kernel's epoch count as the epoch itself. */

void fat_time_to_dos(uint32_t secs, uint16_t *time, uint16_t *date)
{
    UTL_time_type t;
    UTL_date_type d;
    UTL_cnv_secs_to_time(&t, secs);
    UTL_cnv_secs_to_date(&d, secs);
    *time = (uint16_t)(t.seconds / 2u + ((uint32_t)t.minutes << 5) + ((uint32_t)t.hours << 11));
    *date = (uint16_t)(d.day + ((uint32_t)d.month << 5) + (((uint32_t)d.year - FAT_DOS_EPOCH_YEAR) << 9));
}

uint32_t fat_time_from_dos(uint16_t time, uint16_t date)
{
    uint32_t day = date & 0x1Fu;
    uint32_t month = (date >> 5) & 0x0Fu;
    uint32_t year = FAT_DOS_EPOCH_YEAR + (date >> 9);
    if (month < 1 || month > 12 || day < 1 || year < 1989 || (year == 1989 && (month < 12 || day < 31)))
        return 0;
    uint32_t day_secs = 0;
    uint32_t time_secs = 0;
    UTL_cnv_date_to_secs(&day_secs, UTL_PACK_DATE(year, month, day));
    UTL_cnv_time_to_secs(&time_secs, UTL_PACK_TIME(time >> 11, (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2u));
    return day_secs + time_secs;
}

/* Mount. */

static uint32_t fat_log2(uint32_t value)
{
    uint32_t bits = 0;
    while (value >>= 1)
        bits++;
    return bits;
}

static int fat_power_of_two(uint32_t value)
{
    return value != 0 && (value & (value - 1u)) == 0;
}

/* The boot sector, read again at the logical sector size when that is
 * larger than the device's block. */
static HWM_buffer_type *fat_read_boot(FIL_super_block_type *sb, int32_t *err)
{
    HWM_buffer_type *buf = FIL_super_bread(sb, 0);
    if (!buf) {
        UTL_DBG(UTL_DBG_ERR, "fat: error during bread");
        *err = ERR_IO;
        return NULL;
    }
    const uint8_t *b = buf->data;
    uint32_t sector_size = fil_fat_get16(b + 11);
    uint32_t spc = b[13];
    if (fil_fat_get16(b + 14) == 0 || b[16] == 0 || fil_fat_get16(b + 24) == 0 || fil_fat_get16(b + 26) == 0 ||
        !fat_power_of_two(sector_size) || !fat_power_of_two(spc)) {
        FIL_super_brelse(buf);
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: bogus bsec data\n");
        *err = ERR_GENERIC;
        return NULL;
    }
    if (sector_size < sb->blocksize) {
        FIL_super_brelse(buf);
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: logical sector size too small for device (logical sector size = %d)\n",
                (int)sector_size);
        *err = ERR_IO;
        return NULL;
    }
    if (sector_size > sb->blocksize) {
        FIL_super_brelse(buf);
        if (FIL_super_set_blocksize(sb, sector_size) < 0) {
            UTL_DBG(UTL_DBG_ALWAYS, "FAT: unable to set blocksize %d\n", (int)sector_size);
            *err = ERR_IO;
            return NULL;
        }
        buf = FIL_super_bread(sb, 0);
        if (!buf) {
            UTL_DBG(UTL_DBG_ALWAYS, "FAT: unable to read boot sector(logical sector size = %lu)\n",
                    (unsigned long)sector_size);
            *err = ERR_IO;
            return NULL;
        }
    }
    return buf;
}

static void fat_read_fsinfo(FIL_super_block_type *sb, FIL_fat_volume_type *vol)
{
    HWM_buffer_type *buf = FIL_super_bread(sb, vol->fsinfo_sector);
    if (!buf) {
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: bread failed, FSINFO block (sector = %lu)\n",
                (unsigned long)vol->fsinfo_sector);
        return;
    }
    uint32_t sig1 = fil_fat_get32(buf->data);
    uint32_t sig2 = fil_fat_get32(buf->data + 484);
    if (sig1 == FAT_FSINFO_SIG1 && sig2 == FAT_FSINFO_SIG2) {
        uint32_t free_count = fil_fat_get32(buf->data + FAT_FSINFO_FREE);
        /* A count beyond the volume is not a count. */
        vol->free_clusters = free_count <= vol->clusters ? free_count : FAT_FREE_UNKNOWN;
    } else {
        UTL_DBG(UTL_DBG_ALWAYS,
                "FAT: Did not find valid FSINFO signature.\n     Found signature1 0x%08x signature2 0x%08x "
                "(sector = %lu)\n",
                (unsigned)sig1, (unsigned)sig2, (unsigned long)vol->fsinfo_sector);
    }
    FIL_super_brelse(buf);
}

/* Fills the volume record from the boot sector; 0 or an error. */
static int32_t fat_fill_volume(FIL_super_block_type *sb, const uint8_t *b, FIL_fat_volume_type *vol,
                               uint32_t *fsinfo)
{
    memset(vol, 0, sizeof *vol);
    vol->sec_per_clus = b[13];
    vol->cluster_bits = (uint16_t)fat_log2(sb->blocksize * vol->sec_per_clus);
    vol->fats = b[16];
    vol->fat_start = fil_fat_get16(b + 14);
    vol->root_entries = fil_fat_get16(b + 17);
    vol->fat_length = fil_fat_get16(b + 22);
    vol->free_clusters = FAT_FREE_UNKNOWN;
    uint32_t total = fil_fat_get16(b + 19);
    if (total == 0)
        total = fil_fat_get32(b + 32);
    *fsinfo = 0;
    if (vol->fat_length == 0 && fil_fat_get32(b + 36) != 0) {
        vol->fat_bits = 32;
        vol->fat_length = fil_fat_get32(b + 36);
        vol->root_cluster = fil_fat_get32(b + 44);
        vol->fsinfo_sector = fil_fat_get16(b + 48) ? fil_fat_get16(b + 48) : 1u;
        *fsinfo = 1;
    }
    if (sb->blocksize % FIL_FAT_DIR_ENTRY)
        UTL_ASSERT_FALSE();
    vol->dir_per_block = sb->blocksize / FIL_FAT_DIR_ENTRY;
    vol->dir_per_block_bits = fat_log2(vol->dir_per_block);
    vol->root_start = vol->fat_start + vol->fats * vol->fat_length;
    if (vol->root_entries & (vol->dir_per_block - 1u)) {
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: bogus directroy-entries per block\n");
        return ERR_GENERIC;
    }
    vol->data_start = vol->root_start + vol->root_entries * FIL_FAT_DIR_ENTRY / sb->blocksize;
    /* A data area that starts past the end holds nothing: no volume. */
    if (vol->data_start >= total || (vol->fat_bits != 32 && vol->fat_length == 0)) {
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: bogus bsec data\n");
        return ERR_GENERIC;
    }
    vol->clusters = (total - vol->data_start) / vol->sec_per_clus;
    if (vol->fat_bits != 32)
        vol->fat_bits = vol->clusters <= FIL_FAT12_MAX_CLUSTERS ? 12 : 16;
    uint64_t addressable = (uint64_t)vol->fat_length * sb->blocksize * 8u / vol->fat_bits;
    addressable = addressable >= 2 ? addressable - 2u : 0u;
    if (vol->clusters > addressable)
        vol->clusters = (uint32_t)addressable;
    if (vol->fat_bits == 32 && (vol->root_cluster < 2 || vol->root_cluster > vol->clusters + 1u)) {
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: bogus bsec data\n");
        return ERR_GENERIC;
    }
    return ERR_NO_ERR;
}

static void fat_init_inode_fields(FIL_inode_type *inode)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    memset(fi, 0, sizeof *fi);
    fi->cache_index = FAT_NO_CACHE;
    inode->blksize = 1u << FIL_FAT_VOL(inode->sb)->cluster_bits;
}

static int32_t fat_init_root(FIL_super_block_type *sb)
{
    FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    FIL_inode_type *root = FIL_inode_new(sb);
    if (!root)
        return ERR_NOMEM;
    fat_init_inode_fields(root);
    FIL_fat_inode_type *fi = FIL_FAT_I(root);
    root->ino = FIL_FAT_ROOT_INO;
    root->mode = FIL_MODE_DIR;
    root->i_ops = &FIL_fat_dir_iops;
    root->f_ops = &FIL_fat_dir_fops;
    if (vol->fat_bits == 32) {
        fi->first = fi->logical_first = vol->root_cluster;
        int32_t clusters = fat_chain_length(sb, vol->root_cluster);
        if (clusters <= 0) {
            FIL_inode_put(root);
            return clusters < 0 ? clusters : ERR_IO;
        }
        root->size = (uint32_t)clusters << vol->cluster_bits;
        fat_set_clusters(root, (uint32_t)clusters);
    } else {
        root->size = vol->root_entries * FIL_FAT_DIR_ENTRY;
    }
    fi->allocated = root->size;
    root->nlink = fat_count_subdirs(root) + 2u;
    root->atime = root->mtime = root->ctime = fat_now();
    sb->root = FIL_dcache_alloc_root(root);
    if (!sb->root) {
        UTL_DBG(UTL_DBG_ALWAYS, "FAT: get root inode failed\n");
        FIL_inode_put(root);
        return ERR_NOMEM;
    }
    return ERR_NO_ERR;
}

int32_t fat_mount_volume(FIL_super_block_type *sb)
{
    int32_t status = ERR_NO_ERR;
    HWM_buffer_type *buf = fat_read_boot(sb, &status);
    if (!buf)
        return status;
    FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t fsinfo = 0;
    status = fat_fill_volume(sb, buf->data, vol, &fsinfo);
    FIL_super_brelse(buf);
    if (status != ERR_NO_ERR) {
        memset(vol, 0, sizeof *vol);
        return status;
    }
    if (fsinfo)
        fat_read_fsinfo(sb, vol);
    sb->s_ops = &fat_super_ops;
    status = fat_init_root(sb);
    if (status != ERR_NO_ERR)
        memset(vol, 0, sizeof *vol);
    return status;
}

/* Inodes. */

static void fat_inode_times(FIL_inode_type *inode, const uint8_t *de)
{
    uint16_t time = fil_fat_get16(de + FIL_FAT_DE_TIME);
    uint16_t date = fil_fat_get16(de + FIL_FAT_DE_DATE);
    if ((time == 0 && date == 0) || time == 0xFFFFu || date == 0xFFFFu) {
        UTL_REPORT_ERR(UTL_SEV_CONTINUE, "fat: entry without a valid time");
        inode->mtime = inode->atime = inode->ctime = fat_now();
        return;
    }
    inode->mtime = fat_time_from_dos(time, date);
    inode->atime = inode->mtime;
    inode->ctime = fat_time_from_dos(fil_fat_get16(de + FIL_FAT_DE_CTIME), fil_fat_get16(de + FIL_FAT_DE_CDATE));
}

FIL_inode_type *fat_make_inode(FIL_super_block_type *sb, const uint8_t *de, uint32_t ipos)
{
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    FIL_inode_type *inode = FIL_inode_new(sb);
    if (!inode)
        return NULL;
    fat_init_inode_fields(inode);
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    inode->ino = ipos;
    fi->entry_pos = ipos;
    fi->first = fi->logical_first = fat_entry_start(sb, de);
    fi->attrs = de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_KEPT;
    fi->hundredths = de[FIL_FAT_DE_CTIME_CS];
    uint32_t csize = 1u << vol->cluster_bits;
    if (de[FIL_FAT_DE_ATTR] & FIL_FAT_ATTR_DIR) {
        inode->mode = FIL_MODE_DIR | FAT_MODE_PERMS;
        inode->i_ops = &FIL_fat_dir_iops;
        inode->f_ops = &FIL_fat_dir_fops;
        int32_t size = fi->first ? fat_dir_size(inode) : 0;
        inode->size = size > 0 ? (uint32_t)size : 0u;
        fi->allocated = inode->size;
        inode->nlink = fi->first ? fat_count_subdirs(inode) : 2u;
    } else {
        inode->mode = FIL_MODE_REG | FAT_MODE_PERMS;
        inode->i_ops = &fat_file_iops;
        inode->f_ops = &fat_file_fops;
        inode->mapping->ops = &fat_page_ops;
        inode->size = fil_fat_get32(de + FIL_FAT_DE_SIZE);
        fi->allocated = inode->size;
    }
    fat_set_clusters(inode, (uint32_t)(((uint64_t)inode->size + csize - 1u) >> vol->cluster_bits));
    fat_inode_times(inode, de);
    return inode;
}

static int32_t msdos_write_inode(FIL_inode_type *inode, int32_t sync)
{
    (void)sync;
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    if (fat_is_root(inode) || fi->entry_pos == 0)
        return ERR_NO_ERR;
    FIL_super_block_type *sb = inode->sb;
    HWM_buffer_type *buf = NULL;
    uint8_t *de = fat_entry_at(sb, fi->entry_pos, &buf);
    if (!de) {
        UTL_DBG(UTL_DBG_ERR, "dev = %s, ino = %d\n", sb->dev_name, (int)inode->ino);
        fat_panic(sb, "msdos_write_inode: unable to read i-node block");
        return ERR_IO;
    }
    if (FIL_IS_DIR(inode->mode)) {
        de[FIL_FAT_DE_ATTR] = (uint8_t)(FIL_FAT_ATTR_DIR | fi->attrs);
        fil_fat_put32(de + FIL_FAT_DE_SIZE, 0);
    } else {
        de[FIL_FAT_DE_ATTR] = fi->attrs;
        fil_fat_put32(de + FIL_FAT_DE_SIZE, inode->size);
    }
    fat_entry_set_start(de, fi->logical_first);
    uint16_t time;
    uint16_t date;
    fat_time_to_dos(inode->ctime, &time, &date);
    fil_fat_put16(de + FIL_FAT_DE_CTIME, time);
    fil_fat_put16(de + FIL_FAT_DE_CDATE, date);
    fat_time_to_dos(inode->mtime, &time, &date);
    fil_fat_put16(de + FIL_FAT_DE_TIME, time);
    fil_fat_put16(de + FIL_FAT_DE_DATE, date);
    de[FIL_FAT_DE_CTIME_CS] = fi->hundredths;
    HWM_buffers_mark_dirty(buf);
    FIL_super_brelse(buf);
    return ERR_NO_ERR;
}

/* Growth by truncation: the clusters up to the new size are taken and
 * zero-filled through the page cache, as a write that ends there would. */
static int32_t fat_expand(FIL_inode_type *inode, uint32_t size)
{
    MEM_addr_space_type *rec = inode->mapping;
    uint32_t index = (size - 1u) >> MEM_PAGE_SHIFT;
    uint32_t offset = ((size - 1u) & MEM_PAGE_MASK) + 1u;
    MEM_page_type *page = MEM_page_cache_find(rec, index);
    if (!page) {
        page = MEM_page_cache_grab(rec, index, 1);
        if (!page)
            return ERR_NOMEM;
        MEM_page_cache_lru_add(page);
    }
    int32_t status = fat_prepare_write(NULL, page, offset, offset);
    if (status == ERR_NO_ERR)
        status = HWM_buffers_generic_commit_write(NULL, page, offset, offset);
    MEM_page_put(page);
    return status;
}

static void fat_truncate_file(FIL_inode_type *inode)
{
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(inode->sb);
    /* A size beyond the prepared bytes must have clusters behind it, or the
     * entry would claim data the table does not hold. */
    if (inode->size > fi->allocated && fat_expand(inode, inode->size) != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        inode->size = fi->allocated;
    }
    if (fi->allocated > inode->size)
        fi->allocated = inode->size;
    uint32_t keep = (uint32_t)(((uint64_t)inode->size + (1u << vol->cluster_bits) - 1u) >> vol->cluster_bits);
    fat_free(inode, keep);
    fi->attrs |= FIL_FAT_ATTR_ARCH;
    inode->mtime = fat_now();
    if (!(inode->state & FIL_I_FREEING))
        FIL_inode_mark_dirty(inode);
}

/* The last release of a deleted file: its data is never written, so its
 * pages leave the cache clean and nothing lands in freed clusters. */
static void fat_put_inode(FIL_inode_type *inode)
{
    if (inode->count == 1 && inode->nlink == 0)
        HWM_buffers_discard_list(&inode->dirty_data_buffers);
}

static void fat_drop_inode(FIL_inode_type *inode)
{
    if (FIL_IS_DIR(inode->mode))
        fat_forget_dir(inode);
    inode->size = 0;
    fat_truncate_file(inode);
    FIL_inode_wipe(inode);
}

static int32_t fat_set_attr(FIL_dentry_type *dentry, FIL_iattr_type *attr)
{
    FIL_inode_type *inode = dentry->inode;
    if ((attr->valid & FIL_ATTR_SIZE) && attr->size > inode->size) {
        UTL_ASSERT_FALSE();
        return ERR_PERM;
    }
    if ((attr->valid & FIL_ATTR_MODE) && (attr->mode & ~(uint32_t)FAT_SETATTR_MODE_ALLOWED)) {
        UTL_ASSERT_FALSE();
        return ERR_PERM;
    }
    int32_t status = FIL_inode_setattr(inode, attr);
    if (FIL_IS_DIR(inode->mode))
        inode->mode |= 0x111u;
    return status;
}

/* Pages. */

static int32_t fat_read_page(FIL_file_type *file, MEM_page_type *page)
{
    (void)file;
    return HWM_buffers_read_full_page(page, fat_map_block);
}

static int32_t fat_prepare_write(FIL_file_type *file, MEM_page_type *page, uint32_t from, uint32_t to)
{
    (void)file;
    FIL_inode_type *inode = page->mapping->host;
    return HWM_buffers_cont_prepare_write(page, from, to, fat_map_block, &FIL_FAT_I(inode)->allocated);
}

/* Whole pages appended where the file's allocated space ends go from the
 * writer's buffer straight to the device, in runs of following sectors:
 * a file written once, as the card build writes its files, would only be
 * copied into the page cache and out again. Only pages that no page of
 * the file holds go this way, so nothing cached differs from the device;
 * the sectors are new to the file (freed clusters keep no dirty buffers
 * that could be written over them later). A short write at a file's start
 * stays in the cache, whose write-back puts the pages of many small files
 * into one run; a write that goes on where such a write ended goes
 * straight whatever its length. The part page at the end of a write that
 * goes straight goes with it, its last sector filled up with zeros (what
 * the cache would have written there): a later write into that page
 * reads it back from the device. */
#define FAT_DIRECT_RUN 512u
#define FAT_DIRECT_MIN_PAGES 16u

static int32_t fat_write_run(HWM_buffer_type *run, uint32_t n)
{
    HWM_buffer_type *bufs[FAT_DIRECT_RUN];
    for (uint32_t i = 0; i < n; i++)
        bufs[i] = &run[i];
    return HWM_blk_dev_write_run(bufs, n);
}

static int32_t fat_write_direct(FIL_inode_type *inode, uint32_t pos, const uint8_t *buf, uint32_t count)
{
    FIL_super_block_type *sb = inode->sb;
    FIL_fat_inode_type *fi = FIL_FAT_I(inode);
    uint32_t pages = count >> MEM_PAGE_SHIFT;
    uint32_t part = count & MEM_PAGE_MASK;
    const int cached = inode->mapping->nr_pages != 0;
    if ((pos & MEM_PAGE_MASK) || pos != fi->allocated || (pages < FAT_DIRECT_MIN_PAGES && (pos == 0 || cached)) ||
        !sb->bdev || !sb->dev || sb->blocksize > MEM_PAGE_SIZE || !HWM_blk_dev_writes_runs(*sb->dev) ||
        !MEM_usr_ptr_ok(MEM_USR_READ, buf, count))
        return 0;
    /* A file that the cache holds no page of (one written this way from
     * its start) needs no look for each page. */
    for (uint32_t i = 0; cached && i < pages + (part ? 1u : 0u); i++) {
        MEM_page_type *page = MEM_page_cache_find(inode->mapping, (pos >> MEM_PAGE_SHIFT) + i);
        if (page) {
            MEM_page_put(page);
            pages = i;
            part = 0;
            break;
        }
    }
    const uint32_t length = (pages << MEM_PAGE_SHIFT) + part; /* the bytes that go straight */
    uint32_t blocks = (length + sb->blocksize - 1u) >> sb->blocksize_bits;
    uint32_t first = pos >> sb->blocksize_bits;
    const uint32_t per_cluster = FIL_FAT_VOL(sb)->sec_per_clus;
    HWM_buffer_type run[FAT_DIRECT_RUN];
    uint8_t last[MEM_PAGE_SIZE]; /* a last sector cut short, filled up */
    uint32_t n = 0;
    uint32_t done = 0; /* blocks on the device */
    int32_t status = ERR_NO_ERR;
    HWM_buffer_type map;
    /* The table's lock stays taken while the clusters of a run are taken,
     * and is given back before the run goes to the device. */
    fat_held_type held = {0};
    held.keep_lock = 1;
    for (uint32_t b = 0; b < blocks && status == ERR_NO_ERR; b++) {
        /* The blocks of a cluster lie on following sectors: the first one
         * met is mapped (the cluster taken for it), the others follow it
         * as the mapping would give them. */
        if (b == 0 || (first + b) % per_cluster == 0) {
            memset(&map, 0, sizeof map);
            status = fat_map_new_block(inode, first + b, &map, &held);
            if (status != ERR_NO_ERR)
                break;
        } else {
            fi->allocated += sb->blocksize;
            map.block++;
        }
        if (n > 0 && (n == FAT_DIRECT_RUN || map.block != run[n - 1].block + 1 || map.dev != run[0].dev)) {
            fat_unlock_held(&held);
            status = fat_write_run(run, n);
            if (status != ERR_NO_ERR)
                break;
            done += n;
            n = 0;
        }
        const uint32_t at = b << sb->blocksize_bits;
        run[n] = map;
        run[n].size_shift = (uint8_t)sb->blocksize_bits;
        run[n].data = (uint8_t *)(uintptr_t)(buf + at);
        if (length - at < sb->blocksize) {
            memcpy(last, buf + at, length - at);
            memset(last + (length - at), 0, sb->blocksize - (length - at));
            run[n].data = last;
        }
        n++;
    }
    fat_release_held(&held);
    if (status == ERR_NO_ERR && n > 0) {
        status = fat_write_run(run, n);
        if (status == ERR_NO_ERR)
            done += n;
    }
    if (done == blocks)
        return (int32_t)length;
    /* Whole pages only: a page cut short by a failure is written again
     * through the cache, over the blocks already taken. */
    uint32_t bytes = (done << sb->blocksize_bits) & ~MEM_PAGE_MASK;
    return bytes ? (int32_t)bytes : status;
}

static int32_t fat_file_write(FIL_file_type *file, const void *buf, int32_t count, int32_t *pos)
{
    return FIL_rw_write_direct(file, buf, count, pos, fat_write_direct);
}

/* Volume information: serial (0), type name (4, up to 30 bytes), label
 * (34, 11 bytes), 3 bytes zero. */

static int32_t fat_volume_info(FIL_inode_type *inode, uint32_t request, void *arg)
{
    FIL_super_block_type *sb = inode->sb;
    const FIL_fat_volume_type *vol = FIL_FAT_VOL(sb);
    uint32_t serial_at = vol->fat_bits == 32 ? 67u : 39u;
    uint32_t label_at = vol->fat_bits == 32 ? 71u : 43u;
    uint8_t rec[FAT_VOLINFO_LEN];
    if (request == FAT_IOCTL_VOLINFO_WRITE && MEM_copy_from_usr(rec, arg, sizeof rec) != 0)
        return ERR_FAULT;
    HWM_buffer_type *buf = FIL_super_bread(sb, 0);
    if (!buf) {
        UTL_DBG(UTL_DBG_ERR, "fat: error during bread");
        return ERR_IO;
    }
    int32_t status = ERR_NO_ERR;
    if (request == FAT_IOCTL_VOLINFO_READ) {
        memset(rec, 0, sizeof rec);
        fil_fat_put32(rec, fil_fat_get32(buf->data + serial_at));
        memcpy(rec + 4, sb->type->name, strnlen(sb->type->name, FAT_VOLINFO_TYPE_MAX));
        memcpy(rec + 34, buf->data + label_at, FIL_FAT_LABEL_LEN);
        if (MEM_copy_to_usr(arg, rec, sizeof rec) != 0)
            status = ERR_FAULT;
    } else if (strncmp((const char *)rec + 4, sb->type->name, FAT_VOLINFO_TYPE_MAX) != 0) {
        UTL_ASSERT_FALSE();
        status = ERR_INVAL;
    } else {
        uint32_t n = (uint32_t)strnlen((const char *)rec + 34, FIL_FAT_LABEL_LEN);
        memset(buf->data + label_at, 0, FIL_FAT_LABEL_LEN);
        memcpy(buf->data + label_at, rec + 34, n);
        fil_fat_put32(buf->data + serial_at, fil_fat_get32(rec));
        HWM_buffers_mark_dirty(buf);
    }
    FIL_super_brelse(buf);
    return status;
}

static int32_t fat_ioctl(FIL_inode_type *inode, FIL_file_type *file, uint32_t request, void *arg, uint32_t len)
{
    (void)file;
    if (request != FAT_IOCTL_VOLINFO_READ && request != FAT_IOCTL_VOLINFO_WRITE) {
        UTL_ASSERT_FALSE();
        return ERR_NOT_SUPPORTED;
    }
    if (len != FAT_VOLINFO_LEN) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (!MEM_usr_ptr_ok(request == FAT_IOCTL_VOLINFO_READ ? MEM_USR_WRITE : MEM_USR_READ, arg, len))
        return ERR_FAULT;
    return fat_volume_info(inode, request, arg);
}
