/* Loading a library by name: an ELF library from the card or the flash,
 * else a host library from the allow-listed folder. */
#include <string.h>

#include "FIL_dcache.h"
#include "FIL_elf.h"
#include "FIL_types.h"
#include "FIL_vfs.h"
#include "MEM_api.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

const char *const FIL_elf_lib_dirs[FIL_ELF_LIB_DIRS] = {"/mnt/card0/LIB", "/mnt/sys_nand0/lib"};

int32_t FIL_dll_load(const char *name, uint32_t flags)
{
    (void)flags;
    /* The name is the caller's: it is measured and copied before any use. */
    int32_t len = MEM_usr_strlen(name);
    if (len < 0) {
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    if ((uint32_t)len >= FIL_ELF_NAME_MAX) {
        UTL_ASSERT_FALSE();
        return ERR_NAMETOOLONG;
    }
    char kname[FIL_ELF_NAME_MAX];
    if (MEM_copy_from_usr(kname, name, (uint32_t)len + 1u) != 0) {
        UTL_ASSERT_FALSE();
        return ERR_FAULT;
    }
    UTL_DBG(UTL_DBG_ALWAYS, "Loading library %s\n", kname);
    uint32_t mode = TSK_enter_pvg_mode();
    int32_t fd = kname[0] == '/' ? FIL_vfs_open(kname, FIL_OPEN_READ, 0)
                                 : FIL_find_file(kname, FIL_elf_lib_dirs, FIL_ELF_LIB_DIRS, FIL_OPEN_READ);
    int opened = fd != 0 && !SYS_IS_ERR32(fd);
    int32_t status = opened ? FIL_elf_load_lib(fd) : ERR_NOENT;
    if (opened && status != ERR_NO_ERR)
        FIL_vfs_close(fd);
    TSK_exit_pvg_mode(mode);
    if (opened && status == ERR_NO_ERR)
        return fd;
    return FIL_dll_ws_load(kname);
}
