// Test support for the hardware layer: host files, a limit that makes host
// writes fail, NAND simulation files made to order, and device inodes.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FIL_types.h"
#include "HWM_blk_dev.h"
#include "HWM_nand.h"
#include "MEM_api.h"
#include "MEM_list.h"
#include "OMB_testkit.h"
#include "SYS_err.h"

namespace hwmtest {

inline std::vector<uint8_t> ReadFile(const std::string& path, uint64_t offset = 0, size_t len = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const uint64_t size = in ? static_cast<uint64_t>(in.tellg()) : 0;
    const size_t n = offset >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(len, size - offset));
    std::vector<uint8_t> bytes(n);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
}

inline void WriteAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint64_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

inline std::vector<uint8_t> Pattern(size_t len, uint8_t seed) {
    std::vector<uint8_t> bytes(len);
    for (size_t i = 0; i < len; i++)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 256);
    return bytes;
}

// While it lives, the host refuses writes at or past limit bytes of any
// file (EFBIG), as a full or failing disk would.
class WriteLimit {
public:
    explicit WriteLimit(uint64_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        lim.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    ~WriteLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_);
    }
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t old_ = SIG_DFL;
};

inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t GetLe32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The sizes of the simulation file of a chip.
struct NandGeometry {
    uint64_t chip;
    uint32_t blocks;
    uint32_t block_size;
    uint32_t pages_per_block;
    uint64_t file;
};

inline NandGeometry GeometryOf(uint32_t chip_id) {
    const HWM_nand_geometry_type* row = HWM_nand_sim_find(chip_id);
    const auto* d = static_cast<const HWM_nand_desc_type*>(row->desc);
    NandGeometry g{};
    g.chip = uint64_t{1} << d->size_shift;
    g.block_size = 1u << d->blk_shift;
    g.blocks = static_cast<uint32_t>(g.chip / g.block_size);
    g.pages_per_block = g.block_size / 512;
    g.file = g.chip + uint64_t{g.blocks} * g.pages_per_block * 16 + HWM_NAND_TRAILER;
    return g;
}

// A simulation file of ours: every block erased (or all zeros, where the
// contents do not matter), the bad-list entries given, the chip id.
inline void MakeNandFile(const std::string& path, uint32_t chip_id, const std::vector<uint16_t>& bad = {},
                         bool erased = true) {
    const NandGeometry g = GeometryOf(chip_id);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> chunk(1 << 20, 0xFF);
    if (!erased) {  // zeros cost no disk space
        out.close();
        std::filesystem::resize_file(path, g.file - HWM_NAND_TRAILER);
        out.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
    }
    for (uint64_t done = erased ? 0 : g.file - HWM_NAND_TRAILER; done < g.file - HWM_NAND_TRAILER;) {
        const uint64_t n = std::min<uint64_t>(chunk.size(), g.file - HWM_NAND_TRAILER - done);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        done += n;
    }
    std::vector<uint8_t> trailer(HWM_NAND_TRAILER, 0);
    for (size_t i = 0; i < bad.size(); i++) {
        trailer[2 * i] = static_cast<uint8_t>(bad[i]);
        trailer[2 * i + 1] = static_cast<uint8_t>(bad[i] >> 8);
    }
    PutLe32(trailer, HWM_NAND_TRAILER_ID, chip_id);
    PutLe32(trailer, HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
    out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
}

// The inode of a device node as the file layer keeps it.
struct DevInode {
    FIL_inode_type inode{};
    explicit DevInode(uint16_t dev, uint32_t mode = FIL_MODE_BLK | 0x755u) {
        inode.dev = dev;
        inode.mode = mode;
        inode.count = 1;
        inode.mapping = &inode.data;
        MEM_addr_space_init(&inode.data, nullptr, &inode);
        MEM_list_init(&inode.dirty_buffers);
        MEM_list_init(&inode.dirty_data_buffers);
    }
    DevInode(const DevInode&) = delete;
    DevInode& operator=(const DevInode&) = delete;
    MEM_addr_space_type* rec() { return inode.mapping; }
};

constexpr uint16_t kNandDev = HWM_DEV_MAKE(HWM_MAJOR_NAND, 0);
constexpr uint16_t kWsDev = HWM_DEV_MAKE(HWM_MAJOR_WS, 0);

// The kernel with its device table, over a work folder whose NAND file is
// a small 8 MB chip (contents erased or not, as the test needs).
class DevicesTest : public omb::KernelTest {
protected:
    static constexpr uint32_t kSmallChip = 0xE600;
    void StartDevices(uint32_t image_size, bool erased_nand = false, const std::vector<uint16_t>& bad = {}) {
        work_.reset();  // before the next one answers the requests
        work_ = std::make_unique<omb::WorkFolder>(image_size);
        MakeNandFile(work_->Nand(), kSmallChip, bad, erased_nand);
        PrepareWorkFolder();
        HWM_nand_sim_set_defects(0, 1, 1);
        HWM_devices_init();
        HWM_nand_init(0);
    }
    void TearDown() override {
        omb::KernelTest::TearDown();
        HWM_nand_sim_set_defects(1, 0, 0);
    }
    // Puts what the devices find at their start into the new work folder.
    virtual void PrepareWorkFolder() {}
    std::unique_ptr<omb::WorkFolder> work_;
};

}  // namespace hwmtest
