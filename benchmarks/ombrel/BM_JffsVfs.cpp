// The flash file system behind the file operations on the simulated 16 MB
// NAND chip: a file of the given size written through FIL_vfs_write in
// 64 KiB calls and synced (FIL_vfs_sync_all), as a program writes it. The
// file is a large one (".bin"): an ordinary file holds at most 1032
// sectors. Between the runs the file is deleted, which erases its blocks.
// jffs_vfs_run.sh sets it beside dd writing the same bytes, plain and with
// oflag=dsync.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FIL_inode.h"
#include "FIL_jffs.h"
#include "FIL_ramfs.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "HWM_devices.h"
#include "HWM_err_rpt.h"
#include "HWM_nand.h"
#include "HWM_nand_sim.h"
#include "HWM_pwrp.h"
#include "MEM_api.h"
#include "SIM_host.h"
#include "SYS_err.h"
#include "TSK_win.h"
#include "UTL_dbg.h"

namespace {

constexpr uint32_t kChip16 = 0x7300;
constexpr uint32_t kChunk = 64 * 1024;

std::string g_work;
std::string g_root;
std::string g_nand;
std::vector<uint8_t> g_chunk(kChunk);

void MakeWorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrel_jffs_vfs_bench_XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    g_work = tmpl;
    g_root = g_work + "/image/";
    g_nand = g_work + "/nand.bin";
    std::filesystem::create_directories(g_root);
    std::vector<uint8_t> trailer(HWM_NAND_TRAILER, 0);
    auto put = [&trailer](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            trailer[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(HWM_NAND_TRAILER_ID, kChip16);
    put(HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
    FILE* f = std::fopen(g_nand.c_str(), "wb");
    std::fwrite(trailer.data(), 1, trailer.size(), f);
    std::fclose(f);
    std::atexit([] { std::filesystem::remove_all(g_work); });
}

// The board from this thread (the file operations run here before the
// kernel schedules), the RAM root and the volume mounted; once.
bool Boot() {
    static int booted = -1;
    if (booted >= 0)
        return booted == 1;
    MakeWorkFolder();
    UTL_dbg_set_sink(+[](const char*) {});
    HWM_err_set_end(+[](int32_t) {});
    TSK_win_tick_by_hand(1);
    HWM_nand_sim_set_defects(0, 1, 1);
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    HWM_devices_init();
    HWM_nand_init(0);
    FIL_vfs_init();
    FIL_ramfs_register();
    FIL_mount_root();
    JFFS_register();
    FIL_devices_make_nodes();
    FIL_vfs_mkdir("/mnt", 0x755);
    FIL_vfs_mkdir("/mnt/sys_nand0", 0x755);
    for (uint32_t i = 0; i < kChunk; i++)
        g_chunk[i] = static_cast<uint8_t>(i * 7 + i / 509);
    booted = FIL_mount_dev("/dev//sys_nand0", "/mnt/sys_nand0", "jffs", 0, nullptr) == ERR_NO_ERR &&
             MEM_usr_host_buf_add(g_chunk.data(), kChunk) == 0;
    return booted == 1;
}

void BM_JffsVfsWrite(benchmark::State& state) {
    const uint32_t bytes = static_cast<uint32_t>(state.range(0));
    if (!Boot()) {
        state.SkipWithError("no volume");
        return;
    }
    for (auto _ : state) {
        int32_t fd = FIL_vfs_open("/mnt/sys_nand0/bench.bin", FIL_OPEN_CREATE | FIL_OPEN_WRITE | FIL_OPEN_READ, 0);
        bool ok = fd > 0;
        for (uint32_t done = 0; ok && done < bytes; done += kChunk)
            ok = FIL_vfs_write(fd, g_chunk.data(), kChunk) == static_cast<int32_t>(kChunk);
        ok = ok && FIL_vfs_sync_all() == ERR_NO_ERR;
        state.PauseTiming();
        if (fd > 0)
            FIL_vfs_close(fd);
        FIL_vfs_delete("/mnt/sys_nand0/bench.bin");
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

BENCHMARK(BM_JffsVfsWrite)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

extern "C" uintptr_t SIM_proc_rqst(uint32_t code) {
    if (code == SIM_RQST_LOAD_ROOT)
        return reinterpret_cast<uintptr_t>(g_root.c_str());
    if (code == SIM_RQST_NAND_FILE)
        return reinterpret_cast<uintptr_t>(g_nand.c_str());
    return 0;
}

extern "C" void SIM_sleep(uint32_t ms) { usleep(ms * 1000u); }

extern "C" void SIM_rqst_main(void) {}

BENCHMARK_MAIN();
