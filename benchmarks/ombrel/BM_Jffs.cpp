// The flash file system on the simulated 16 MB NAND chip:
//   - the mount scan of a full volume (every block written, 28 files of
//     1000 sectors), whose work is reading the spare areas of all blocks;
//   - sector writes: one 512-byte data sector of a file to a new slot,
//     spare record, allocation and program included, with and without the
//     simulation's request to write each program's pages out.
// jffs_run.sh sets them beside dd reading the file's spare region and dd
// writing 512-byte blocks, with and without oflag=dsync.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FIL_jffs.h"
#include "HWM_devices.h"
#include "HWM_err_rpt.h"
#include "HWM_nand.h"
#include "HWM_pwrp.h"
#include "SIM_host.h"
#include "SYS_err.h"
#include "TSK_win.h"
#include "UTL_dbg.h"

namespace {

constexpr uint32_t kChip16 = 0x7300;
constexpr uint32_t kFileSectors = 1000;

std::string g_work;
std::string g_root;
std::string g_nand;

// A work folder with the source folder the host file rule asks for, and
// a NAND file holding only its trailer: the boot sizes and erases it.
void MakeWorkFolder() {
    if (!g_work.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrel_jffs_bench_XXXXXX";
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

// The board, its devices and NAND chip 0, run from this thread; once.
void Boot() {
    static bool booted = false;
    if (booted)
        return;
    booted = true;
    MakeWorkFolder();
    UTL_dbg_set_sink(+[](const char*) {});
    HWM_err_set_end(+[](int32_t) {});
    TSK_win_tick_by_hand(1);
    HWM_nand_sim_set_defects(0, 1, 1);
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    HWM_devices_init();
    HWM_nand_init(0);
}

FIL_super_block_type g_vfs;
uint16_t g_dev = HWM_DEV_MAKE(HWM_MAJOR_NAND, 0);

JFFS_sb_type* Mount() {
    JFFS_init();
    g_vfs = FIL_super_block_type{};
    g_vfs.dev = &g_dev;
    JFFS_sb_type* sb = JFFS_sb_take(&g_vfs);
    return sb && JFFS_read_super(&g_vfs, 0) == ERR_NO_ERR ? sb : nullptr;
}

// An empty volume: every block of the chip erased.
JFFS_sb_type* Format() {
    Boot();
    HWM_nand_format(0, 0xFF);
    return Mount();
}

JFFS_mnode_type* NewFile(JFFS_sb_type* sb, uint32_t n) {
    const std::string name = "file" + std::to_string(n);
    return JFFS_create_node(sb, sb->root, name.data(), static_cast<uint32_t>(name.size()), FIL_MODE_REG | 0x644);
}

// Every block written: files of 1000 sectors until new slots are refused.
void FillVolume(JFFS_sb_type* sb) {
    std::vector<uint8_t> sec(512);
    for (uint32_t n = 0;; n++) {
        JFFS_mnode_type* node = NewFile(sb, n);
        if (!node)
            return;
        for (uint32_t i = 0; i < kFileSectors; i++) {
            sec[0] = static_cast<uint8_t>(i);
            sec[1] = static_cast<uint8_t>(n);
            if (JFFS_write_data(sb, node, sec.data(), i * 512u, 512) != ERR_NO_ERR)
                return;
        }
        JFFS_inode_image_type image{};
        if (JFFS_read_inode_node(sb, node, &image) != ERR_NO_ERR)
            return;
        image.size = node->size;
        if (JFFS_write_inode_node(sb, node, &image) != ERR_NO_ERR)
            return;
    }
}

// What the chip holds between the runs of the benchmarks.
enum class Chip { Unknown, Full, Writing };
Chip g_chip = Chip::Unknown;

void BM_JffsMountFullVolume(benchmark::State& state) {
    if (g_chip != Chip::Full) {
        JFFS_sb_type* sb = Format();
        if (!sb) {
            state.SkipWithError("no volume");
            return;
        }
        FillVolume(sb);
        g_chip = Chip::Full;
    }
    JFFS_sb_type* sb = nullptr;
    for (auto _ : state) {
        sb = Mount();
        benchmark::DoNotOptimize(sb);
    }
    state.counters["blocks"] = sb ? sb->blk_cnt : 0;
    state.counters["erased_blocks"] = sb ? sb->erased_blks : 0;
}

void BM_JffsSectorWrite(benchmark::State& state) {
    HWM_nand_sim_set_flush(static_cast<uint32_t>(state.range(0)));
    static JFFS_sb_type* sb = nullptr;
    static uint32_t files = 0;
    if (g_chip != Chip::Writing) {
        sb = Format();
        files = 0;
        g_chip = Chip::Writing;
    }
    if (!sb) {
        state.SkipWithError("no volume");
        return;
    }
    std::vector<uint8_t> sec(512, 0x5A);
    JFFS_mnode_type* node = NewFile(sb, files++);
    uint32_t at = 0;
    for (auto _ : state) {
        if (at == kFileSectors || sb->erased_blks < 10) {
            state.PauseTiming();
            if (sb->erased_blks < 10) {
                sb = Format();
                files = 0;
            }
            node = NewFile(sb, files++);
            at = 0;
            state.ResumeTiming();
        }
        sec[0] = static_cast<uint8_t>(at);
        if (!node || JFFS_write_data(sb, node, sec.data(), at * 512u, 512) != ERR_NO_ERR) {
            state.SkipWithError("write failed");
            break;
        }
        at++;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    HWM_nand_sim_set_flush(1);
}

BENCHMARK(BM_JffsMountFullVolume)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: whether the simulation asks for each program's pages to be
// written out (its default) or leaves that to the host.
BENCHMARK(BM_JffsSectorWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
