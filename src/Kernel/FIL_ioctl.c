/* The control-request gate: only requests 101 to 103 reach a driver. */
#include "FIL_inode.h"

#include "SYS_err.h"
#include "UTL_assert.h"

#define FIL_IOCTL_FIRST 101u
#define FIL_IOCTL_LAST 103u

int32_t FIL_ioctl_call(FIL_file_type *file, uint32_t request, void *arg, uint32_t len)
{
    /* Both bounds are inclusive: 100 and 104 fail with ERR_INVAL before the file is looked at. */
    if (request < FIL_IOCTL_FIRST || request > FIL_IOCTL_LAST) {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    if (!file->ops || !file->ops->ioctl) {
        UTL_ASSERT_FALSE();
        return ERR_NOT_SUPPORTED;
    }
    /* The inode is reached through the file's dentry, so both must be set; the driver's result
       goes back unchanged. */
    return file->ops->ioctl(file->dentry->inode, file, request, arg, len);
}
