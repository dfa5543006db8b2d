// A damaged flash volume: the input is laid over the first blocks of a
// simulated 8 MB NAND chip, whose volume is cut down to those blocks, and
// the volume is mounted (the scan), every file read, a file written and a
// collection run. The input is a list of sectors:
//   u16 sector (little-endian, taken modulo the volume's sectors)
//   u8  flags: bit 0 the sector has data
//   16  spare bytes
//   if data: u16 length (at most 512), that many bytes of the sector's
//       data, the rest of it zero
// Damage may only ever give the file system's own errors and reports.
#include "FUZZ_Support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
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

constexpr uint32_t kChip8 = 0xE600;
constexpr uint32_t kBlocks = 16;  // of 16 sectors each
constexpr uint32_t kReadLimit = 1u << 20;

std::string g_root;
std::string g_nand;

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The board with its NAND chip, once per process; the chip is an 8 MB one
// whose file the boot sizes and erases.
void Boot() {
    static bool booted = false;
    if (booted)
        return;
    booted = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-jffs-" + std::to_string(getpid());
    g_root = dir + "/image/";
    g_nand = dir + "/nand.bin";
    std::filesystem::create_directories(g_root);
    std::vector<uint8_t> trailer(HWM_NAND_TRAILER, 0);
    PutLe32(trailer, HWM_NAND_TRAILER_ID, kChip8);
    PutLe32(trailer, HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
    std::ofstream(g_nand, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    static const std::string work = dir;
    std::atexit([] { std::filesystem::remove_all(work); });
    UTL_dbg_set_sink(+[](const char*) {});
    HWM_err_set_end(+[](int32_t) {});
    TSK_win_tick_by_hand(1);
    HWM_nand_sim_set_defects(0, 1, 1);
    HWM_nand_sim_set_flush(0);
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    HWM_devices_init();
    HWM_nand_init(0);
    HWM_nand_flash.size = kBlocks << HWM_nand_flash.blk_shift;
}

// The input's sectors over erased blocks.
void LayOut(const std::uint8_t* data, std::size_t size) {
    HWM_nand_sim_type& s = HWM_nand_sim;
    const uint32_t pages = kBlocks * s.pages_per_blk;
    std::memset(s.view, 0xFF, size_t{kBlocks} << s.desc->blk_shift);
    std::memset(s.view + s.size, 0xFF, size_t{pages} * 16);
    size_t at = 0;
    while (at + 19 <= size) {
        const uint32_t sector = (data[at] | data[at + 1] << 8) % pages;
        const bool has_data = data[at + 2] & 1;
        std::memcpy(s.view + s.size + size_t{sector} * 16, data + at + 3, 16);
        at += 19;
        if (!has_data)
            continue;
        if (at + 2 > size)
            break;
        const size_t len = std::min<size_t>({size_t{data[at]} | size_t{data[at + 1]} << 8, 512, size - at - 2});
        uint8_t* page = s.view + size_t{sector} * 512;
        std::memset(page, 0, 512);
        std::memcpy(page, data + at + 2, len);
        at += 2 + len;
    }
}

void ReadEverything(JFFS_sb_type* sb) {
    std::vector<JFFS_mnode_type*> nodes;
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++)
        for (JFFS_mnode_type* n = JFFS_hash_head(b); n; n = n->hash_next)
            if (n->sb == sb && n != sb->root)
                nodes.push_back(n);
    std::vector<uint8_t> buf(4096);
    for (JFFS_mnode_type* n : nodes) {
        char name[JFFS_NAME_FIELD];
        JFFS_read_name(sb, n, name);
        JFFS_inode_image_type image{};
        JFFS_read_inode_node(sb, n, &image);
        for (uint32_t at = 0; at < std::min(n->size, kReadLimit); at += 4096) {
            if (JFFS_read_data(n, buf.data(), at, 4096) <= 0)
                break;
        }
    }
}

// What the volume still takes: a new file, its data and inode node, and a
// collection.
void WriteSomething(JFFS_sb_type* sb) {
    JFFS_mnode_type* node = JFFS_create_node(sb, sb->root, "fuzzed", 6, FIL_MODE_REG | 0x644);
    if (!node)
        return;
    std::vector<uint8_t> bytes(1024, 0x3C);
    if (JFFS_write_data(sb, node, bytes.data(), 0, 1000) == ERR_NO_ERR) {
        JFFS_inode_image_type image{};
        if (JFFS_read_inode_node(sb, node, &image) == ERR_NO_ERR) {
            image.size = node->size;
            JFFS_write_inode_node(sb, node, &image);
        }
    }
    JFFS_gc(sb, 2);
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
    Boot();
    LayOut(data, size);
    JFFS_init();
    static FIL_super_block_type vfs;
    static uint16_t dev = HWM_DEV_MAKE(HWM_MAJOR_NAND, 0);
    vfs = FIL_super_block_type{};
    vfs.dev = &dev;
    JFFS_sb_type* sb = JFFS_sb_take(&vfs);
    if (!sb || JFFS_read_super(&vfs, 0) != ERR_NO_ERR)
        return 0;
    ReadEverything(sb);
    WriteSomething(sb);
    return 0;
}
