/* The block-device table, indexed by major number. It is filled once at
 * boot, before the scheduler runs, and never emptied, so it has no lock;
 * use counts are kept but nothing waits on them. */
#include "HWM_devices.h"

#include <stdio.h>

#include "CPU_int.h"
#include "HWM_nand.h"
#include "HWM_rgn.h"
#include "SYS_err.h"
#include "UTL_assert.h"

#define HWM_DEV_NODE_DIR "/dev/"
#define HWM_DEV_NODE_FMT "/dev//%s"
#define HWM_DEV_DIR_MODE 0x755u
#define HWM_DEV_NODE_MODE (FIL_MODE_BLK | 0x755u)
#define HWM_DEV_NODE_PATH 64

static HWM_blk_dev_type *hwm_devices[HWM_DEV_MAJORS];

/* The virtual file system's calls; the node creation runs only from the
 * file system's own start-up, so they are there whenever it runs. */
extern int32_t FIL_vfs_mkdir(const char *path, uint32_t mode) __attribute__((weak));
extern int32_t FIL_vfs_mknod(const char *path, uint32_t mode, uint16_t dev) __attribute__((weak));

void HWM_devices_init(void)
{
    for (uint32_t i = 0; i < HWM_DEV_MAJORS; i++)
        hwm_devices[i] = NULL;
    HWM_rgn_init();
    HWM_nand_dev_init();
    HWM_devices_ws_init();
}

void HWM_devices_register(HWM_blk_dev_type *dev)
{
    if (!dev || dev->major >= HWM_DEV_MAJORS) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (hwm_devices[dev->major])
        UTL_ASSERT_FALSE();
    hwm_devices[dev->major] = dev;
}

int32_t HWM_devices_check(uint16_t dev)
{
    uint32_t major = HWM_DEV_MAJOR(dev);
    if (major >= HWM_DEV_MAJORS || !hwm_devices[major] || hwm_devices[major]->major != major) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    return ERR_NO_ERR;
}

HWM_blk_dev_type *HWM_devices_get(uint16_t dev)
{
    int32_t status = HWM_devices_check(dev);
    if (status != ERR_NO_ERR)
        return (HWM_blk_dev_type *)SYS_ERR_PTR(status);
    HWM_blk_dev_type *d = hwm_devices[HWM_DEV_MAJOR(dev)];
    uint32_t s = CPU_dsbl_int();
    d->count++;
    CPU_rstr_int(s);
    return d;
}

void HWM_devices_put(uint16_t dev)
{
    if (HWM_devices_check(dev) != ERR_NO_ERR)
        return;
    HWM_blk_dev_type *d = hwm_devices[HWM_DEV_MAJOR(dev)];
    uint32_t s = CPU_dsbl_int();
    d->count--;
    CPU_rstr_int(s);
}

const char *HWM_devices_name(uint16_t dev)
{
    uint32_t major = HWM_DEV_MAJOR(dev);
    uint32_t minor = HWM_DEV_MINOR(dev);
    const HWM_blk_dev_type *d = major < HWM_DEV_MAJORS ? hwm_devices[major] : NULL;
    if (!d || !d->names || minor >= d->minor_cnt || !d->names[minor]) {
        UTL_ASSERT_FALSE();
        return "err_dev";
    }
    return d->names[minor];
}

int32_t HWM_devices_sync(uint16_t dev)
{
    HWM_blk_dev_type *d = HWM_devices_get(dev);
    if (SYS_IS_ERR_PTR(d))
        return (int32_t)(intptr_t)d;
    int32_t status = (d->ops && d->ops->sync) ? d->ops->sync(dev) : ERR_NO_ERR;
    HWM_devices_put(dev);
    return status;
}

int32_t HWM_devices_sync_all(void)
{
    int32_t first = ERR_NO_ERR;
    for (uint32_t major = 0; major < HWM_DEV_MAJORS; major++) {
        if (!hwm_devices[major])
            continue;
        int32_t status = HWM_devices_sync(HWM_DEV_MAKE(major, 0));
        if (first == ERR_NO_ERR)
            first = status;
    }
    return first;
}

/* The doubled slash of the node names is the kernel's own; lookup takes
 * it as one separator. */
void HWM_devices_mknodes(void)
{
    if (!FIL_vfs_mkdir || !FIL_vfs_mknod) {
        UTL_ASSERT_FALSE();
        return;
    }
    if (FIL_vfs_mkdir(HWM_DEV_NODE_DIR, HWM_DEV_DIR_MODE) != ERR_NO_ERR)
        UTL_ASSERT_FALSE();
    for (uint32_t major = 0; major < HWM_DEV_MAJORS; major++) {
        const HWM_blk_dev_type *d = hwm_devices[major];
        for (uint32_t minor = 0; d && minor < d->minor_cnt; minor++) {
            uint16_t dev = HWM_DEV_MAKE(major, minor);
            char path[HWM_DEV_NODE_PATH];
            snprintf(path, sizeof path, HWM_DEV_NODE_FMT, HWM_devices_name(dev));
            if (FIL_vfs_mknod(path, HWM_DEV_NODE_MODE, dev) != ERR_NO_ERR)
                UTL_ASSERT_FALSE();
        }
    }
}
