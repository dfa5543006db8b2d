/* The formatter of the card image: the device fills itself with zeros, and
 * an empty FAT12/16 volume is written over them from a fixed boot sector.
 *
 * Beyond the template, the volume is made whole for every reader: the
 * first two FAT entries hold the media byte and an end-of-chain value, a
 * device of 65536 sectors or more has its total in the 32-bit field, the
 * FAT is large enough for every cluster of the data area, and a label other
 * than "NO NAME" also stands in the root directory. */
#include <string.h>

#include "FIL_fat.h"
#include "FIL_files.h"
#include "FIL_inode.h"
#include "FIL_vfs.h"
#include "HWM_devices.h"
#include "SIM_host.h"
#include "SYS_err.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

#define FMT_SECTOR 512u
#define FMT_TEMPLATE_LEN 62u
#define FMT_OPEN_RW 6u
#define FMT_MEDIA 0xF0u
#define FMT_OFS_TOTAL16 19u
#define FMT_OFS_FAT_LEN 22u
#define FMT_OFS_TOTAL32 32u
#define FMT_OFS_LABEL 43u
#define FMT_ROOT_SECTORS (FIL_FAT_FMT_ROOT_ENTRIES * FIL_FAT_DIR_ENTRY / FMT_SECTOR)

static const uint8_t fmt_template[FMT_TEMPLATE_LEN] = {
    0xEB, 0x3C, 0x90, 'V', 'O', 'R', 'L', 'I', 'X', '1', '0',
    0x00, 0x02,             /* bytes per sector: 512 */
    FIL_FAT_FMT_SEC_PER_CLUS,
    0x01, 0x00,             /* reserved sectors */
    0x01,                   /* FATs */
    0x00, 0x02,             /* root entries: 512 */
    0x00, 0x40,             /* total sectors: 16384 */
    FMT_MEDIA,
    0x08, 0x00,             /* sectors per FAT */
    0x3F, 0x00,             /* sectors per track */
    0xFF, 0x00,             /* heads */
    0x3F, 0x00, 0x00, 0x00, /* hidden sectors */
    0x00, 0x00, 0x00, 0x00, /* total sectors (32-bit) */
    0x00, 0x00, 0x29,
    0x02, 0x11, 0x00, 0x00, /* serial number */
    'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ',
    'F', 'A', 'T', '1', '6', ' ', ' ', ' ',
};

FIL_fat_geometry_type FIL_fat_format_geometry(uint32_t size)
{
    FIL_fat_geometry_type g = {size / FMT_SECTOR, 0, 0, 0};
    const uint32_t meta = FIL_FAT_FMT_RESERVED + FMT_ROOT_SECTORS;
    /* One FAT sector per 256 clusters of the device, grown until every
     * cluster of the data area has its entry. */
    g.fat_sectors = g.total_sectors / FIL_FAT_FMT_SEC_PER_CLUS / 256u;
    for (;;) {
        if (g.total_sectors < meta + g.fat_sectors + FIL_FAT_FMT_SEC_PER_CLUS)
            return g;
        g.clusters = (g.total_sectors - meta - g.fat_sectors) / FIL_FAT_FMT_SEC_PER_CLUS;
        uint32_t bits = g.clusters <= FIL_FAT12_MAX_CLUSTERS ? 12u : 16u;
        uint32_t need = (uint32_t)(((uint64_t)(g.clusters + 2u) * bits + FMT_SECTOR * 8u - 1u) / (FMT_SECTOR * 8u));
        if (need <= g.fat_sectors) {
            g.fat_bits = (uint8_t)bits;
            break;
        }
        g.fat_sectors = need;
    }
    if (g.clusters > FIL_FAT16_MAX_CLUSTERS)
        g.fat_bits = 0;
    return g;
}

static const uint8_t *fmt_label(void)
{
    const uint8_t *label = (const uint8_t *)SIM_proc_rqst(SIM_RQST_VOLUME_LABEL);
    return label ? label : (const uint8_t *)FIL_FAT_NO_LABEL;
}

static void fmt_boot_sector(uint8_t *boot, const FIL_fat_geometry_type *g, const uint8_t *label)
{
    memset(boot, 0, FMT_SECTOR);
    memcpy(boot, fmt_template, sizeof fmt_template);
    if (g->total_sectors <= 0xFFFFu) {
        fil_fat_put16(boot + FMT_OFS_TOTAL16, g->total_sectors);
    } else {
        fil_fat_put16(boot + FMT_OFS_TOTAL16, 0);
        fil_fat_put32(boot + FMT_OFS_TOTAL32, g->total_sectors);
    }
    fil_fat_put16(boot + FMT_OFS_FAT_LEN, g->fat_sectors);
    memcpy(boot + FMT_OFS_LABEL, label, FIL_FAT_LABEL_LEN);
    boot[510] = 0x55;
    boot[511] = 0xAA;
}

static int32_t fmt_write(FIL_file_type *file, const uint8_t *bytes, uint32_t len, uint32_t at)
{
    int32_t pos = (int32_t)at;
    return file->ops->write(file, bytes, (int32_t)len, &pos);
}

/* FAT entries 0 and 1, and the label's entry in the root directory. */
static int32_t fmt_write_tables(FIL_file_type *file, const FIL_fat_geometry_type *g, const uint8_t *label)
{
    uint8_t head[4] = {FMT_MEDIA, 0xFF, 0xFF, 0xFF};
    uint32_t head_len = g->fat_bits == 12 ? 3u : 4u;
    if (fmt_write(file, head, head_len, FIL_FAT_FMT_RESERVED * FMT_SECTOR) != (int32_t)head_len)
        return ERR_IO;
    if (memcmp(label, FIL_FAT_NO_LABEL, FIL_FAT_LABEL_LEN) == 0)
        return ERR_NO_ERR;
    uint8_t de[FIL_FAT_DIR_ENTRY];
    memset(de, 0, sizeof de);
    memcpy(de, label, FIL_FAT_LABEL_LEN);
    de[FIL_FAT_DE_ATTR] = FIL_FAT_ATTR_VOLUME;
    uint16_t time;
    uint16_t date;
    fat_time_to_dos(fat_now(), &time, &date);
    fil_fat_put16(de + FIL_FAT_DE_TIME, time);
    fil_fat_put16(de + FIL_FAT_DE_DATE, date);
    uint32_t root = (FIL_FAT_FMT_RESERVED + g->fat_sectors) * FMT_SECTOR;
    return fmt_write(file, de, sizeof de, root) == (int32_t)sizeof de ? ERR_NO_ERR : ERR_IO;
}

/* Builds and writes the volume; the boot sector's write result. */
static int32_t fmt_write_volume(FIL_file_type *file, uint32_t size)
{
    FIL_fat_geometry_type g = FIL_fat_format_geometry(size);
    if (g.fat_bits == 0) {
        UTL_DBG(UTL_DBG_ERR, "fat format: %u bytes hold no FAT12/16 volume\n", (unsigned)size);
        return ERR_INVAL;
    }
    const uint8_t *label = fmt_label();
    uint8_t boot[FMT_SECTOR];
    fmt_boot_sector(boot, &g, label);
    int32_t written = fmt_write(file, boot, FMT_SECTOR, 0);
    if (written != (int32_t)FMT_SECTOR) {
        UTL_ASSERT_FALSE();
        return written < 0 ? written : ERR_IO;
    }
    if (fmt_write_tables(file, &g, label) != ERR_NO_ERR) {
        UTL_ASSERT_FALSE();
        return ERR_IO;
    }
    return written;
}

int32_t FIL_fat_format(const char *dev_path)
{
    FIL_file_type *file = FIL_vfs_filp_open(dev_path, FMT_OPEN_RW, 0);
    UTL_DBG(UTL_DBG_ALWAYS, "fat format NOR device %s\n", dev_path);
    if (SYS_IS_ERR_PTR(file) || !file) {
        UTL_DBG(UTL_DBG_ERR, "unable to open device %s", dev_path);
        return file ? (int32_t)(intptr_t)file : ERR_NODEV;
    }
    uint32_t fill = 0;
    int32_t result = FIL_ioctl_call(file, HWM_IOCTL_FORMAT, &fill, sizeof fill);
    if (result <= 0) {
        UTL_ASSERT_FALSE();
    } else {
        result = fmt_write_volume(file, (uint32_t)result);
        int32_t synced = FIL_inode_fsync_file(file, file->dentry->inode);
        if (result > 0 && synced != ERR_NO_ERR)
            result = synced;
    }
    FIL_files_put(file);
    UTL_DBG(UTL_DBG_ALWAYS, "fat format device %s complete\n", dev_path);
    return result;
}
