// A damaged program file: the input is the file, put on the RAM root as
// "/prog" and handed to the loaders: its needed libraries loaded (a name
// may be "/prog" itself), a symbol looked up, and its sections mapped into
// the process. Damage may only ever give the loaders' own errors and
// reports. The mappings and descriptors an input leaves are given back
// before the next one.
#include "FUZZ_Support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "FIL_elf.h"
#include "FIL_ramfs.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "HWM_devices.h"
#include "HWM_err_rpt.h"
#include "HWM_nand.h"
#include "HWM_pwrp.h"
#include "MEM_api.h"
#include "SIM_host.h"
#include "SYS_err.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_dbg.h"

namespace {

constexpr size_t kMaxFile = 64 * 1024;
// The file's bytes pass through the kernel's image, which the file
// operations accept as the caller's memory.
uint8_t g_file[kMaxFile];
std::string g_root;

void Boot() {
    static bool booted = false;
    if (booted)
        return;
    booted = true;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-elf-" + std::to_string(getpid());
    g_root = dir + "/image/";
    std::filesystem::create_directories(g_root);
    static const std::string work = dir;
    std::atexit([] { std::filesystem::remove_all(work); });
    UTL_dbg_set_sink(+[](const char*) {});
    HWM_err_set_end(+[](int32_t) {});
    TSK_win_tick_by_hand(1);
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    FIL_vfs_init();
    FIL_ramfs_register();
    FIL_mount_root();
}

// Everything an input mapped or opened goes.
void GiveBack() {
    MEM_proc_space_type* space = &MEM_spaces[0];
    for (int i = 0; i < 256 && space->mmap; i++) {
        MEM_vma_type* vma = space->mmap;
        const uintptr_t addr = vma->kstart ? reinterpret_cast<uintptr_t>(vma->kstart) : vma->start;
        if (mem_unmap(addr, vma->end - vma->start) != ERR_NO_ERR)
            break;
    }
    FIL_vfs_close_proc(TSK_cur_proc < TSK_MAX_PROCS ? TSK_cur_proc : 0);
}

}  // namespace

extern "C" uintptr_t SIM_proc_rqst(uint32_t code) {
    return code == SIM_RQST_LOAD_ROOT ? reinterpret_cast<uintptr_t>(g_root.c_str()) : 0;
}

extern "C" void SIM_sleep(uint32_t ms) { usleep(ms * 1000u); }

extern "C" void SIM_rqst_main(void) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Boot();
    const size_t len = std::min(size, kMaxFile);
    std::memcpy(g_file, data, len);
    int32_t fd = FIL_vfs_open("/prog", FIL_OPEN_CREATE | FIL_OPEN_READ | FIL_OPEN_WRITE, 0);
    if (fd == 0 || SYS_IS_ERR32(fd))
        return 0;
    FIL_vfs_truncate(fd, 0);
    if (len)
        FIL_vfs_write(fd, g_file, static_cast<uint32_t>(len));
    FIL_elf_load_needed(fd);
    FIL_elf_find_symbol(fd, "SYS_dll_main");
    FIL_elf_load_sections(fd);
    GiveBack();
    return 0;
}
