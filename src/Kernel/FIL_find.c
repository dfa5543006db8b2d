/* The search of a relative name in a list of directories. */
#include "FIL_dcache.h"

#include <stdio.h>
#include <string.h>

#include "FIL_vfs.h"
#include "SYS_err.h"
#include "UTL_assert.h"

/* Opens the name under each directory in turn until one succeeds, so list order is priority: a
   file on both card0 and card1 opens from card0. */
static const char *const fil_find_std_dirs[3] = {"/mnt/card0", "/mnt/sys_nand0", "/mnt/card1"};

int32_t FIL_find_file(const char *name, const char *const *dirs, uint32_t count, uint32_t flags)
{
    if ((flags & FIL_OPEN_CREATE) || !name || name[0] == '/') {
        UTL_ASSERT_FALSE();
        return ERR_INVAL;
    }
    size_t name_len = strnlen(name, FIL_PATH_MAX);
    int32_t result = ERR_NOENT;
    for (uint32_t i = 0; i < count; i++) {
        size_t dir_len = strnlen(dirs[i], FIL_PATH_MAX);
        /* The slash and the terminator need two bytes, so the lengths may total at most
           FIL_PATH_MAX - 2. */
        if (dir_len + name_len >= FIL_PATH_MAX - 1u) {
            UTL_ASSERT_FALSE();
            return ERR_NAMETOOLONG;
        }
        char path[FIL_PATH_MAX];
        snprintf(path, sizeof path, "%s/%s", dirs[i], name);
        result = FIL_vfs_open(path, flags, 0);
        /* Any error moves the search on, not just a missing file; the caller gets the last
           directory's result, or ERR_NOENT when count is 0. */
        if (!SYS_IS_ERR32(result) && result != 0)
            return result;
    }
    return result;
}

int32_t FIL_find_std(const char *name, uint32_t flags)
{
    return FIL_find_file(name, fil_find_std_dirs, 3, flags);
}
