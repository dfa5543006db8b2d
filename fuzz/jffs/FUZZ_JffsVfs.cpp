// A damaged flash volume (the input form is in FUZZ_JffsVolume.h) behind
// the file operations: "/dev//sys_nand0" is mounted at "/mnt/sys_nand0",
// every folder listed and every file read through the page cache, then a
// file is created past a hole, renamed onto a name found, truncated, and
// a folder made and one removed, and everything synced. Each input starts
// from a fresh power-up, as nothing is ever unmounted. Damage may only
// ever give the file operations' own errors and reports.
#include "FUZZ_Support.h"

#include <cstdio>

#include "FIL_inode.h"
#include "FIL_jffs.h"
#include "FIL_ramfs.h"
#include "FIL_super.h"
#include "FIL_vfs.h"
#include "FUZZ_JffsVolume.h"
#include "SIM_host.h"
#include "SYS_err.h"

namespace {

using fuzzjffs::g_nand;
using fuzzjffs::g_root;

constexpr char kDev[] = "/dev//sys_nand0";
constexpr char kMnt[] = "/mnt/sys_nand0";
constexpr uint32_t kOpenRead = FIL_OPEN_READ;
constexpr uint32_t kOpenCreate = FIL_OPEN_CREATE | FIL_OPEN_READ | FIL_OPEN_WRITE;
constexpr uint32_t kOpenDir = FIL_OPEN_DIR | FIL_OPEN_READ;
constexpr int kMaxDepth = 6;
constexpr int kMaxEntries = 64;
constexpr uint32_t kReadLimit = 256u * 1024u;

// The file operations take the caller's memory: the kernel's image.
alignas(4) uint8_t g_io[8192];
char g_paths[2][FIL_PATH_MAX];

bool IsHandle(int32_t fd) { return fd != 0 && !SYS_IS_ERR32(fd); }

// A path in one of the two path buffers (a rename takes both).
const char* At(const std::string& path, int slot = 0) {
    std::snprintf(g_paths[slot], sizeof g_paths[slot], "%s", path.c_str());
    return g_paths[slot];
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Found {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    int entries = 0;
};

void ReadFile(const std::string& path) {
    int32_t fd = FIL_vfs_open(At(path), kOpenRead, 0);
    if (!IsHandle(fd))
        return;
    for (uint32_t got = 0; got < kReadLimit;) {
        int32_t n = FIL_vfs_read(fd, g_io, sizeof g_io);
        if (n <= 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    FIL_vfs_close(fd);
}

// Lists a folder (records: position, length, size, time, mode, name) and
// goes into what it holds.
void Walk(const std::string& dir, int depth, Found& found) {
    int32_t fd = FIL_vfs_open(At(dir), kOpenDir, 0);
    if (!IsHandle(fd))
        return;
    std::vector<std::pair<std::string, bool>> names;
    for (int i = 0; i < kMaxEntries && found.entries < kMaxEntries; i++) {
        int32_t n = FIL_vfs_read_dir(fd, g_io, 1024);
        if (n <= 0 || n > 1024)
            break;
        for (int32_t off = 0; off + 20 < n;) {
            const uint8_t* rec = g_io + off;
            const uint32_t reclen = uint32_t{rec[4]} | uint32_t{rec[5]} << 8;
            const size_t room = static_cast<size_t>(n - off - 20);
            const char* text = reinterpret_cast<const char*>(rec + 20);
            const std::string name(text, strnlen(text, room));
            if (name != "." && name != ".." && !name.empty() && found.entries++ < kMaxEntries)
                names.emplace_back(name, FIL_IS_DIR(Le32(rec + 16)));
            if (reclen == 0)
                break;
            off += static_cast<int32_t>(reclen);
        }
    }
    FIL_vfs_close(fd);
    for (const auto& [name, is_dir] : names) {
        const std::string path = dir + "/" + name;
        if (path.size() >= FIL_PATH_MAX)
            continue;
        if (is_dir) {
            found.dirs.push_back(path);
            if (depth < kMaxDepth)
                Walk(path, depth + 1, found);
        } else {
            found.files.push_back(path);
            ReadFile(path);
        }
    }
}

// What the volume still takes after the damage.
void Change(const Found& found) {
    const std::string fresh = std::string(kMnt) + "/fuzzed";
    int32_t fd = FIL_vfs_open(At(fresh), kOpenCreate, 0);
    if (IsHandle(fd)) {
        std::memset(g_io, 0x5A, 3000);
        FIL_vfs_write_ofst(fd, g_io, 3000, 5000);  // past the end: a hole first
        FIL_vfs_close(fd);
    }
    if (!found.files.empty()) {
        const std::string& target = found.files.front();
        FIL_vfs_rename(At(fresh, 0), At(target, 1));
        fd = FIL_vfs_open(At(target), kOpenCreate, 0);
        if (IsHandle(fd)) {
            FIL_vfs_truncate(fd, 700);
            FIL_vfs_close(fd);
        }
        if (found.files.size() > 1)
            FIL_vfs_delete(At(found.files.back()));
    }
    FIL_vfs_mkdir(At(std::string(kMnt) + "/fuzzdir"), 0x755);
    if (!found.dirs.empty())
        FIL_vfs_rmdir(At(found.dirs.back()));
    FIL_vfs_sync_all();
}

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzjffs::Prepare("fuzz-jffs-vfs");
    fuzzjffs::PowerUp();
    fuzzjffs::LayOut(data, size);
    FIL_vfs_init();
    if (FIL_ramfs_register() != ERR_NO_ERR)
        return 0;
    FIL_mount_root();
    FIL_devices_make_nodes();
    FIL_vfs_mkdir("/mnt", 0x755);
    FIL_vfs_mkdir(kMnt, 0x755);
    if (JFFS_register() != ERR_NO_ERR || FIL_mount_dev(kDev, kMnt, "jffs", 0, nullptr) != ERR_NO_ERR)
        return 0;
    Found found;
    Walk(kMnt, 0, found);
    Change(found);
    return 0;
}
