// A damaged flash volume (the input form is in FUZZ_JffsVolume.h) is
// mounted at the node level (the scan), every file read, a file written
// and a collection run. Damage may only ever give the file system's own
// errors and reports.
#include "FUZZ_Support.h"

#include "FIL_jffs.h"
#include "FUZZ_JffsVolume.h"
#include "SIM_host.h"
#include "SYS_err.h"

namespace {

using fuzzjffs::g_nand;
using fuzzjffs::g_root;

constexpr uint32_t kReadLimit = 1u << 20;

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
    static bool booted = false;
    if (!booted) {
        fuzzjffs::Prepare("fuzz-jffs");
        fuzzjffs::PowerUp();
        booted = true;
    }
    fuzzjffs::LayOut(data, size);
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
