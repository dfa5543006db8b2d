/* Device inodes. Only block devices have file operations; a character
 * device node exists but cannot be opened for anything. */
#include "FIL_inode.h"

#include "HWM_blk_dev.h"
#include "HWM_devices.h"
#include "SYS_err.h"
#include "UTL_assert.h"

int32_t FIL_devices_special_inode(FIL_inode_type *inode, uint32_t mode, const uint16_t *dev)
{
    if (!dev) {
        UTL_ASSERT_FALSE();
        return ERR_NODEV;
    }
    inode->mode = mode;
    inode->dev = *dev;
    if (FIL_IS_BLK(mode)) {
        inode->f_ops = &HWM_blk_dev_fops;
        return ERR_NO_ERR;
    }
    UTL_ASSERT_FALSE();
    return ERR_NODEV;
}

void FIL_devices_make_nodes(void)
{
    HWM_devices_mknodes();
}
