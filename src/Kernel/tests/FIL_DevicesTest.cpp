// Device nodes on the RAM root over the card image device: opening,
// control requests, writes that reach the image file, syncs that pass on a
// failed write, and a file system whose super block sits on the device.
#include <algorithm>

#include "FIL_TestVfs.h"

namespace {

using filtest::IsHandle;
using filtest::kRead;
using filtest::kWrite;
using filtest::List;
using filtest::MakeFile;
using hwmtest::kWsDev;

// Checks device nodes over the card image: bodies inside Run use ordinary file calls on /dev, a
// sync carries the data to the device, and the image file is then read directly to see what
// arrived. Write limits on the image provoke the failures that a sync or a synchronous write has
// to report. BlkFs is a small file system whose fill routine stores what it saw in static members,
// and the test compares them once Run has returned.
class DevNodes : public filtest::VfsTest {
protected:
    bool WithDevices() const override { return true; }
};

uint8_t g_bytes[8192];

TEST_F(DevNodes, TheCardImageIsANodeUnderDevThatWritesReachThroughASync) {
    const std::vector<uint8_t> pattern = hwmtest::Pattern(512, 11);
    std::memcpy(g_bytes, pattern.data(), 512);
    Run([] {
        // The nodes have to be made before /dev can be listed or opened, so each test begins its
        // work on devices with this call.
        FIL_devices_make_nodes();
        const std::vector<std::string> nodes = List("/dev");
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), "NOR_FLASH0"), nodes.end());
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), "sys_nand0"), nodes.end());

        int32_t fd = FIL_vfs_open("/dev/NOR_FLASH0", kRead | kWrite, 0);
        ASSERT_TRUE(IsHandle(fd));
        uint32_t fill = 0;
        EXPECT_EQ(FIL_vfs_ioctl(fd, 101, &fill, 4), static_cast<int32_t>(kImage)) << "the format answers the size";
        EXPECT_EQ(FIL_vfs_ioctl(fd, 104, &fill, 4), ERR_INVAL);
        EXPECT_EQ(FIL_vfs_write(fd, g_bytes, 512), 512);
        FIL_stat_type st{};
        EXPECT_EQ(FIL_vfs_fstat(fd, &st), ERR_NO_ERR);
        EXPECT_EQ(st.mode, FIL_MODE_BLK | 0x755u);
        EXPECT_EQ(st.dev, kWsDev);
        EXPECT_EQ(st.size, kImage);
        // The write has only reached the cache so far; the sync below is what clears the dirty
        // state.
        EXPECT_EQ(FIL_vfs_has_dirty_data(), 1);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_has_dirty_data(), 0);
        FIL_vfs_close(fd);

        int32_t dir = FIL_vfs_open("/dev", FIL_OPEN_DIR | kRead, 0);
        EXPECT_EQ(FIL_vfs_ioctl(dir, 101, &fill, 4), ERR_NOT_SUPPORTED);
        FIL_vfs_close(dir);
    });
    // Read from the image file itself, past the kernel's cache, so a sync that merely dropped the
    // dirty mark would be caught.
    EXPECT_EQ(hwmtest::ReadFile(work_->Image(), 0, 512), pattern);
    ExpectAsserts(2);  // the two refused requests
}

TEST_F(DevNodes, ASyncPassesOnAWriteOfTheImageThatFailed) {
    Run([] {
        FIL_devices_make_nodes();
        int32_t fd = FIL_vfs_open("/dev/NOR_FLASH0", kRead | kWrite, 0);
        // Succeeds because the data stays in the cache; offset 65536 lies beyond the limit of 8192
        // set next, so the failure shows at the sync.
        EXPECT_EQ(FIL_vfs_write_ofst(fd, g_bytes, 4096, 65536), 4096);
        {
            hwmtest::WriteLimit limit(8192);
            EXPECT_EQ(FIL_vfs_sync_all(), ERR_IO) << "never success over a failed write";
        }
        EXPECT_GT(FIL_vfs_get_nr_errs(), 0);
        FIL_vfs_close(fd);

        // With FIL_OPEN_SYNC the write itself has to return the device's error, with no sync call
        // in between. Its offset, 131072, is again beyond the limit.
        int32_t sync_fd = FIL_vfs_open("/dev/NOR_FLASH0", kRead | kWrite | FIL_OPEN_SYNC, 0);
        hwmtest::WriteLimit limit(8192);
        EXPECT_EQ(FIL_vfs_write_ofst(sync_fd, g_bytes, 512, 131072), ERR_IO)
            << "a synchronous write whose data did not reach the device fails";
        FIL_vfs_close(sync_fd);
    });
    EXPECT_TRUE(DebugContains("err -16 sync all"));
}

// "blkfs": a file system on a block device; its fill routine records what
// the device gave it and reads a block.
struct BlkFs {
    static inline FIL_fs_type type{};
    static inline uint32_t blocksize = 0;
    static inline uint32_t maxbytes = 0;
    static inline std::string dev_name;
    static inline std::vector<uint8_t> block1;
    static inline int fills = 0;
    static inline int32_t sizes[4] = {};

    // The block size and the largest file size are recorded first, before the calls below change
    // the block size.
    static int32_t Fill(FIL_super_block_type* sb, void*, uint32_t) {
        fills++;
        blocksize = sb->blocksize;
        maxbytes = sb->maxbytes;
        dev_name = sb->dev_name;
        // 3000 is no power of two and 8192 is too large, so both are refused; 1024 is accepted,
        // returned as the result, and gives 10 bits, as 2 to the 10th is 1024.
        sizes[0] = FIL_super_set_blocksize(sb, 3000);
        sizes[1] = FIL_super_set_blocksize(sb, 8192);
        sizes[2] = FIL_super_set_blocksize(sb, 1024);
        sizes[3] = sb->blocksize_bits;
        // Back to 512, so that block 1 means bytes 512 to 1023 of the device, where the test has
        // put its pattern.
        FIL_super_set_blocksize(sb, 512);
        HWM_buffer_type* buf = FIL_super_bread(sb, 1);
        if (!buf)
            return ERR_IO;
        // Copies the block out before the buffer is released, since the test looks at it only
        // after Run.
        block1.assign(buf->data, buf->data + 512);
        FIL_super_brelse(buf);
        // The root comes from the RAM file system, so files made on this mount do not go to the
        // card image.
        FIL_inode_type* root = FIL_ramfs_get_inode(sb, FIL_MODE_DIR | 0x755u, nullptr);
        sb->root = FIL_dcache_alloc_root(root);
        return sb->root ? ERR_NO_ERR : ERR_NOMEM;
    }
    static FIL_super_block_type* GetSb(FIL_fs_type* t, uint32_t flags, const char* dev, void* data) {
        return FIL_super_get_bdev(t, flags, dev, data, &Fill);
    }
    static int32_t Register() {
        // The members are static and outlast a test, so the type and the count of fills are reset
        // before registering.
        type = FIL_fs_type{};
        type.name = "blkfs";
        type.get_sb = &GetSb;
        fills = 0;
        return FIL_super_register(&type);
    }
};

TEST_F(DevNodes, AFileSystemOnTheCardImageReadsItsBlocksThroughTheDevice) {
    const std::vector<uint8_t> block = hwmtest::Pattern(512, 77);
    // Written into the image before the mount, because the fill routine reads this block while
    // mounting.
    hwmtest::WriteAt(work_->Image(), 512, block);
    Run([] {
        ASSERT_EQ(BlkFs::Register(), ERR_NO_ERR);
        FIL_devices_make_nodes();
        ASSERT_EQ(FIL_vfs_mkdir("/mnt", 0x755), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0", 0x755), ERR_NO_ERR);
        MakeFile("/file", "x", 1);
        // A regular file is refused as a device before the fill routine runs, which keeps the
        // count of fills at 1.
        EXPECT_EQ(FIL_mount_dev("/file", "/mnt/card0", "blkfs", 0, nullptr), ERR_NOTBLK);
        EXPECT_EQ(FIL_mount_dev("/dev/NOR_FLASH0", "/mnt/card0", "blkfs", 0, nullptr), ERR_NO_ERR);
        EXPECT_EQ(FIL_mount_dev("/dev/NOR_FLASH0", "/mnt/card0", "blkfs", 0, nullptr), ERR_BUSY)
            << "on its own root";
        MakeFile("/mnt/card0/f", "on the card's file system", 25);
        EXPECT_EQ(List("/mnt/card0"), (std::vector<std::string>{".", "..", "f"}));
    });
    EXPECT_EQ(BlkFs::fills, 1) << "the second mount found the super block of the device";
    EXPECT_EQ(BlkFs::blocksize, 512u);
    EXPECT_EQ(BlkFs::maxbytes, kImage);
    EXPECT_EQ(BlkFs::dev_name, "NOR_FLASH0");
    EXPECT_EQ(BlkFs::sizes[0], ERR_INVAL);
    EXPECT_EQ(BlkFs::sizes[1], ERR_INVAL);
    EXPECT_EQ(BlkFs::sizes[2], 1024);
    EXPECT_EQ(BlkFs::sizes[3], 10);
    EXPECT_EQ(BlkFs::block1, block);
    ExpectAsserts(4);  // not a block device, two block sizes, the device mounted again
}

}  // namespace
