// A card image as Ombrel finds it behind "NOR_FLASH0": mounted as a FAT
// volume and walked through the file operations (every directory read,
// every file read to its end), then written to (a file, a folder, a rename,
// a removal) and synced. A damaged image (a boot sector that lies, a FAT
// whose chains loop or leave the volume, directory entries and long-name
// slots in any state, sizes past their chains) must give the file system's
// error codes: never a crash, a read or write outside a buffer, or a task
// that does not come back.
//
// The kernel is started afresh for every image, with a task that runs the
// walk; assertions of the kernel are its own error reports and are
// counted, not findings.
#include "FUZZ_Support.h"

#include "FIL_fat.h"
#include "FIL_files.h"
#include "FIL_inode.h"
#include "FIL_ramfs.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "HWM_devices.h"
#include "HWM_nand_sim.h"
#include "OMB_testkit.h"
#include "SIM_host.h"
#include "SYS_err.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kRunner = 5;
constexpr std::uint32_t kJob = 0x1000;
constexpr int kMaxDepth = 6;
constexpr int kMaxEntries = 300;

alignas(4) std::uint8_t g_dirbuf[1024];
std::uint8_t g_filebuf[8192];
std::uint8_t g_data[5000];

std::atomic<bool> g_done{false};
std::atomic<bool> g_go{false};

bool IsHandle(std::int32_t fd) { return fd != 0 && !SYS_IS_ERR32(fd); }

// A path in the task's own memory (its stack), as the file operations want it.
struct TaskPath_t {
    char text[FIL_PATH_MAX];
    explicit TaskPath_t(const std::string& path) { std::snprintf(text, sizeof text, "%s", path.c_str()); }
};

std::uint32_t Le(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= std::uint32_t{p[i]} << (8 * i);
    }
    return v;
}

void ReadFile(const std::string& path) {
    const TaskPath_t taskPath(path);
    const std::int32_t fd = FIL_vfs_open(taskPath.text, FIL_OPEN_READ, 0);
    if (!IsHandle(fd)) {
        return;
    }
    // A file never holds more than the file system allows; a chain that
    // loops must not make it endless.
    for (std::uint32_t total = 0; total <= FIL_MAX_FILE_SIZE;) {
        const std::int32_t n = FIL_vfs_read(fd, g_filebuf, sizeof g_filebuf);
        if (n <= 0) {
            break;
        }
        total += static_cast<std::uint32_t>(n);
    }
    FIL_vfs_close(fd);
}

void Walk(const std::string& dir, int depth, int& budget) {
    const TaskPath_t taskPath(dir);
    const std::int32_t fd = FIL_vfs_open(taskPath.text, FIL_OPEN_DIR | FIL_OPEN_READ, 0);
    if (!IsHandle(fd)) {
        return;
    }
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    for (int reads = 0; reads < kMaxEntries && budget > 0; ++reads) {
        const std::int32_t filled = FIL_vfs_read_dir(fd, g_dirbuf, sizeof g_dirbuf);
        if (filled <= 0) {
            break;
        }
        for (std::int32_t off = 0; off + 20 < filled && budget > 0; --budget) {
            const std::uint8_t* record = g_dirbuf + off;
            const std::uint32_t length = Le(record + 4, 2);
            const std::uint32_t mode = Le(record + 16, 4);
            const std::string name(reinterpret_cast<const char*>(record + 20),
                                   ::strnlen(reinterpret_cast<const char*>(record + 20),
                                             static_cast<std::size_t>(filled - off - 20)));
            if (name != "." && name != "..") {
                entries.emplace_back(name, mode);
            }
            if (length == 0) {
                break;
            }
            off += static_cast<std::int32_t>(length);
        }
    }
    FIL_vfs_close(fd);
    for (const auto& [name, mode] : entries) {
        const std::string path = dir + "/" + name;
        if (path.size() >= FIL_PATH_MAX) {
            continue;
        }
        if (FIL_IS_DIR(mode)) {
            if (depth < kMaxDepth) {
                Walk(path, depth + 1, budget);
            }
        } else {
            ReadFile(path);
        }
    }
}

void Change() {
    const std::int32_t fd = FIL_vfs_open("/mnt/card0/NEW.BIN", FIL_OPEN_CREATE | FIL_OPEN_READ | FIL_OPEN_WRITE, 0);
    if (IsHandle(fd)) {
        FIL_vfs_write(fd, g_data, sizeof g_data);
        FIL_vfs_close(fd);
    }
    FIL_vfs_mkdir("/mnt/card0/New folder with a long name", 0x744);
    FIL_vfs_rename("/mnt/card0/NEW.BIN", "/mnt/card0/New folder with a long name/renamed file.bin");
    FIL_vfs_delete("/mnt/card0/New folder with a long name/renamed file.bin");
    FIL_vfs_rmdir("/mnt/card0/New folder with a long name");
    FIL_vfs_sync_all();
}

void Job() {
    if (FIL_fat_register() != ERR_NO_ERR) {
        return;
    }
    FIL_devices_make_nodes();
    FIL_vfs_mkdir("/mnt", 0x755);
    FIL_vfs_mkdir("/mnt/card0", 0x755);
    if (FIL_mount_dev("/dev/NOR_FLASH0", "/mnt/card0", "fat", 0, nullptr) != ERR_NO_ERR) {
        return;
    }
    int budget = 300;
    Walk("/mnt/card0", 0, budget);
    Change();
}

void RunnerMain() {
    for (;;) {
        std::uint32_t bits = 0;
        TSK_pvg_wait_evnt(&bits);
        if ((bits & kJob) != 0 && g_go.exchange(false)) {
            Job();
            g_done = true;
        }
    }
}

// The kernel of one run, as the kernel tests start it.
class Kernel_t : public omb::KernelTest {
public:
    void Run(const std::uint8_t* data, std::size_t size) {
        SetUp();
        // A damaged volume makes the driver report at nearly every step; the
        // reports are not what is tested here, and keeping them costs most
        // of a run.
        UTL_dbg_set_level(UTL_DBG_ALWAYS, 0);
        {
            // The device holds whole sectors, at least one.
            const auto imageSize = static_cast<std::uint32_t>((std::max<std::size_t>(size, 1) + 511) / 512 * 512);
            omb::WorkFolder work(imageSize);
            // No NAND file: the card image is the only device this needs,
            // and a NAND simulation file would be erased in full each run.
            omb::SetHostAnswer(SIM_RQST_NAND_FILE, 0);
            {
                std::ofstream image(work.Image(), std::ios::binary | std::ios::trunc);
                image.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            }
            HWM_devices_init();
            FIL_vfs_init();
            FIL_ramfs_register();
            FIL_mount_root();
            FIL_mount_ns_root();
            StartProcess(1, {{.id = kRunner, .entry = &RunnerMain, .prio = 20, .name = "fat fuzz"}});
            StartScheduling();
            Send(kRunner);
            g_done = false;
            g_go = true;
            Send(kRunner, kJob);
            if (!g_done) {
                std::fprintf(stderr, "fuzz fat: the walk did not come back\n");
                std::abort();
            }
            ExpectAsserts(UTL_assert_stats.asserts);
            TearDown();
        }
        FIL_vfs_init();
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "fuzz fat: the kernel did not run cleanly\n");
            std::abort();
        }
    }

private:
    void TestBody() override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Without its file the NAND simulation would end the host process.
    HWM_nand_sim_set_end(+[](std::int32_t) {});
    for (std::size_t i = 0; i < sizeof g_data; ++i) {
        g_data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Kernel_t kernel;
    kernel.Run(data, size);
    return 0;
}
