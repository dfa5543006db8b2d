// Test support for the FAT file system: the kernel with a RAM root and the
// card image device, a volume formatted and mounted on /mnt/card0, a
// reader of the image file that knows the on-disk layout, and the standard
// tools (fsck.fat, mkfs.fat, mtools) run on the image.
#pragma once

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FIL_TestVfs.h"
#include "FIL_fat.h"

namespace fattest {

// A tool of the standard set, found on the path or in the system folders.
inline std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (access((dir + name).c_str(), X_OK) == 0)
            return dir + name;
    }
    return name;
}

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs a shell command line (arguments quoted by the caller) with its
// output and errors collected.
inline ToolRun RunTool(const std::string& command) {
    ToolRun run;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return run;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        run.out.append(buf, n);
    int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The image as the on-disk layout describes it.
struct Image {
    std::vector<uint8_t> bytes;
    uint32_t bps = 0, spc = 0, reserved = 0, fats = 0, root_entries = 0, total = 0, fat_len = 0;
    uint32_t root_start = 0, data_start = 0, clusters = 0, fat_bits = 0, root_cluster = 0;

    static uint32_t Le(const uint8_t* p, int n) { return filtest::Le(p, n); }

    explicit Image(const std::string& path) : bytes(hwmtest::ReadFile(path)) {
        if (bytes.size() < 512)
            return;
        const uint8_t* b = bytes.data();
        bps = Le(b + 11, 2);
        spc = b[13];
        reserved = Le(b + 14, 2);
        fats = b[16];
        root_entries = Le(b + 17, 2);
        total = Le(b + 19, 2) ? Le(b + 19, 2) : Le(b + 32, 4);
        fat_len = Le(b + 22, 2);
        if (fat_len == 0) {
            fat_len = Le(b + 36, 4);
            root_cluster = Le(b + 44, 4);
        }
        root_start = reserved + fats * fat_len;
        data_start = root_start + root_entries * 32 / bps;
        clusters = spc ? (total - data_start) / spc : 0;
        fat_bits = root_cluster ? 32 : (clusters < 4085 ? 12 : 16);
    }
    const uint8_t* Sector(uint32_t n) const { return bytes.data() + static_cast<size_t>(n) * bps; }
    uint32_t Fat(uint32_t n) const {
        const uint8_t* fat = Sector(reserved);
        if (fat_bits == 32)
            return Le(fat + n * 4, 4) & 0x0FFFFFFF;
        if (fat_bits == 16)
            return Le(fat + n * 2, 2);
        uint32_t v = Le(fat + n * 3 / 2, 2);
        return (n & 1) ? v >> 4 : v & 0xFFF;
    }
    bool Eoc(uint32_t v) const { return v >= (fat_bits == 12 ? 0xFF8u : fat_bits == 16 ? 0xFFF8u : 0x0FFFFFF8u); }
    std::vector<uint32_t> Chain(uint32_t first) const {
        std::vector<uint32_t> chain;
        for (uint32_t c = first; c >= 2 && !Eoc(c) && chain.size() <= clusters; c = Fat(c))
            chain.push_back(c);
        return chain;
    }
    // Every 32-byte entry of a directory: the fixed root, or a chain.
    std::vector<std::array<uint8_t, 32>> Dir(uint32_t first) const {
        std::vector<std::array<uint8_t, 32>> out;
        auto take = [&](uint32_t sector, uint32_t count) {
            for (uint32_t s = 0; s < count; s++)
                for (uint32_t i = 0; i < bps / 32; i++) {
                    std::array<uint8_t, 32> e;
                    std::copy_n(Sector(sector + s) + i * 32, 32, e.begin());
                    out.push_back(e);
                }
        };
        if (first == 0 && fat_bits != 32)
            take(root_start, root_entries * 32 / bps);
        else
            for (uint32_t c : Chain(first ? first : root_cluster))
                take(data_start + (c - 2) * spc, spc);
        return out;
    }
    std::vector<std::array<uint8_t, 32>> Root() const { return Dir(0); }
    static std::string ShortName(const std::array<uint8_t, 32>& e) { return std::string(e.begin(), e.begin() + 11); }
    static uint32_t Start(const std::array<uint8_t, 32>& e) { return Le(&e[26], 2) | Le(&e[20], 2) << 16; }
    static uint32_t Size(const std::array<uint8_t, 32>& e) { return Le(&e[28], 4); }
    // The short entry with that 11-byte name in a directory, and its index.
    static int Find(const std::vector<std::array<uint8_t, 32>>& dir, const std::string& name11) {
        for (size_t i = 0; i < dir.size(); i++)
            if (dir[i][11] != 0x0F && ShortName(dir[i]) == name11)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<uint8_t> Data(uint32_t first, uint32_t size) const {
        std::vector<uint8_t> data;
        for (uint32_t c : Chain(first)) {
            const uint8_t* p = Sector(data_start + (c - 2) * spc);
            data.insert(data.end(), p, p + spc * bps);
        }
        data.resize(std::min<size_t>(data.size(), size));
        return data;
    }
};

// The UTF-16 characters of a long-name slot.
inline std::u16string SlotChars(const std::array<uint8_t, 32>& e) {
    static const int at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string s;
    for (int o : at)
        s += static_cast<char16_t>(e[o] | e[o + 1] << 8);
    return s;
}

// fsck.fat -n on a copy padded to the size the boot sector gives; every
// further FAT must also equal the first (fsck.fat only warns when they
// differ).
inline ToolRun Fsck(const std::string& image) {
    Image img(image);
    for (uint32_t i = 1; i < img.fats && img.fat_len && img.bytes.size() >= size_t{img.root_start} * img.bps; i++) {
        const uint8_t* first = img.Sector(img.reserved);
        if (!std::equal(first, first + size_t{img.fat_len} * img.bps, img.Sector(img.reserved + i * img.fat_len)))
            return ToolRun{1, "FAT " + std::to_string(i + 1) + " differs from the first\n"};
    }
    const std::string copy = image + ".fsck";
    std::filesystem::copy_file(image, copy, std::filesystem::copy_options::overwrite_existing);
    if (img.total && std::filesystem::file_size(copy) < uint64_t{img.total} * img.bps)
        std::filesystem::resize_file(copy, uint64_t{img.total} * img.bps);
    ToolRun run = RunTool(Quote(Tool("fsck.fat")) + " -n " + Quote(copy));
    std::filesystem::remove(copy);
    return run;
}

// A file of the image read by mtools (names in UTF-8).
inline ToolRun Mtype(const std::string& image, const std::string& path) {
    return RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + Quote(Tool("mtype")) + " -i " + Quote(image) + " " +
                   Quote("::" + path));
}

// The kernel with a RAM root, the card image device, and the FAT volume of
// the image mounted on /mnt/card0.
class FatTest : public filtest::VfsTest {
protected:
    bool WithDevices() const override { return true; }
    uint32_t ImageSize() const override { return 16u << 20; }

    // Formats the image with the kernel's formatter, then mounts it.
    void FormatAndMount() {
        Prepare();
        Run([] { EXPECT_EQ(FIL_fat_format("/dev/NOR_FLASH0"), 512); });
        Mount();
    }
    void Prepare() {
        Run([] {
            ASSERT_EQ(FIL_fat_register(), ERR_NO_ERR);
            FIL_devices_make_nodes();
            FIL_vfs_mkdir("/mnt", 0x755);
            FIL_vfs_mkdir("/mnt/card0", 0x755);
        });
    }
    void Mount(int32_t expected = ERR_NO_ERR) {
        Run([expected] { EXPECT_EQ(FIL_mount_dev("/dev/NOR_FLASH0", "/mnt/card0", "fat", 0, nullptr), expected); });
    }
    void Sync() {
        Run([] { EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR); });
    }
    // The mounted volume's record (run by a task).
    static FIL_super_block_type* Sb() {
        FIL_nameidata_type nd;
        if (FIL_namei_lookup("/mnt/card0", FIL_LOOKUP_FOLLOW, &nd) != ERR_NO_ERR)
            return nullptr;
        FIL_super_block_type* sb = nd.dentry->sb;
        FIL_namei_release(&nd);
        return sb;
    }
    static FIL_fat_volume_type Volume() {
        FIL_super_block_type* sb = Sb();
        return sb ? *FIL_FAT_VOL(sb) : FIL_fat_volume_type{};
    }
    Image ReadImage() const { return Image(work_->Image()); }
};

// A path in the task's own memory, as the file operations want it.
struct TaskPath {
    char text[FIL_PATH_MAX];
    explicit TaskPath(const std::string& path) { snprintf(text, sizeof text, "%s", path.c_str()); }
};

// Writes a whole file through the file operations (run by a task).
inline int32_t WriteFile(const std::string& path, const uint8_t* bytes, uint32_t len) {
    TaskPath p(path);
    int32_t fd = FIL_vfs_open(p.text, filtest::kCreate, 0);
    if (!filtest::IsHandle(fd))
        return fd;
    int32_t n = len ? FIL_vfs_write(fd, bytes, len) : 0;
    int32_t closed = FIL_vfs_close(fd);
    return n < 0 ? n : (closed != ERR_NO_ERR ? closed : n);
}

// Reads a whole file back (run by a task).
inline std::vector<uint8_t> ReadBack(const std::string& path, uint8_t* buf, uint32_t cap) {
    TaskPath p(path);
    int32_t fd = FIL_vfs_open(p.text, filtest::kRead, 0);
    if (!filtest::IsHandle(fd))
        return {};
    int32_t n = FIL_vfs_read(fd, buf, cap);
    FIL_vfs_close(fd);
    return n > 0 ? std::vector<uint8_t>(buf, buf + n) : std::vector<uint8_t>{};
}

}  // namespace fattest
