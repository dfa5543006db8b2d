// The device table, the card image device "NOR_FLASH0" over its host file,
// the block-device layer and the chip selects.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "HWM_TestDevices.h"
#include "MEM_api.h"

namespace {

using hwmtest::DevInode;
using hwmtest::FileSize;
using hwmtest::kNandDev;
using hwmtest::kWsDev;
using hwmtest::ReadFile;

class Devices : public hwmtest::DevicesTest {};

// A buffer of one device block of the image, outside any page: the driver
// needs only its device, block, size and data.
struct LooseBuffer {
    // buf.dev and buf.data point into this object, so buf is good only while the object lives and
    // stays put. A copied LooseBuffer would still point at the dev and bytes of its source.
    uint16_t dev = kWsDev;
    std::vector<uint8_t> bytes;
    HWM_buffer_type buf{};
    // The shift sets both the buffer size and the unit in which block counts: 9 gives 512 bytes,
    // 11 gives 2048. bytes has its final size before the body takes its address.
    LooseBuffer(uint32_t block, uint8_t fill, uint8_t shift = 9) : bytes(size_t{1} << shift, fill) {
        buf.dev = &dev;
        buf.block = block;
        buf.size_shift = shift;
        buf.data = bytes.data();
        // The up-to-date flag is left clear, so a test that finds it set afterwards knows the
        // driver set it.
        buf.state = HWM_BUF_MAPPED;
    }
};

// Writes one 512-byte block and hands back the driver's result unchanged, so callers can expect
// failures too. The buffer is gone on return; later checks therefore read the host file and not
// the buffer.
int32_t WriteBlock(uint32_t block, uint8_t fill = 0x5A) {
    LooseBuffer b(block, fill);
    return HWM_devices_ws_write(&b.buf);
}

TEST_F(Devices, TableHoldsTheNandAndTheCardImageDeviceByMajor) {
    StartDevices(64 * 1024);
    EXPECT_STREQ(HWM_devices_name(kNandDev), "sys_nand0");
    EXPECT_STREQ(HWM_devices_name(kWsDev), "NOR_FLASH0");
    EXPECT_STREQ(HWM_devices_name(HWM_DEV_MAKE(0, 0)), "err_dev") << "major 0 is never registered";
    EXPECT_STREQ(HWM_devices_name(HWM_DEV_MAKE(2, 1)), "err_dev") << "one minor only";
    EXPECT_EQ(HWM_devices_check(HWM_DEV_MAKE(0, 0)), ERR_NODEV);
    EXPECT_EQ(HWM_devices_check(HWM_DEV_MAKE(3, 0)), ERR_NODEV);

    // A get raises the use count and the matching put lowers it again. The count must be back at 0
    // here, or the check after the failed minor lookup below would say nothing about that lookup.
    HWM_blk_dev_type* ws = HWM_devices_get(kWsDev);
    ASSERT_FALSE(SYS_IS_ERR_PTR(ws));
    EXPECT_EQ(ws->major, HWM_MAJOR_WS);
    EXPECT_EQ(ws->count, 1);
    HWM_devices_put(kWsDev);
    EXPECT_EQ(ws->count, 0);

    EXPECT_EQ(HWM_blk_dev_blksize(kWsDev), 512);
    EXPECT_EQ(HWM_blk_dev_blksize(kNandDev), 512);
    // The error comes back encoded in the pointer, so it is compared with the encoded value and
    // not with null.
    EXPECT_EQ(HWM_blk_dev_minor(HWM_DEV_MAKE(2, 1)), reinterpret_cast<HWM_blk_minor_type*>(SYS_ERR_PTR(ERR_NODEV)));
    EXPECT_EQ(ws->count, 0) << "a failed minor lookup gives the device back";
    EXPECT_EQ(HWM_devices_sync(kWsDev), ERR_NO_ERR) << "no sync operation";
    // The number matches the refused lookups above: two names, two checks and one minor.
    ExpectAsserts(5);
}

TEST_F(Devices, ImageFileIsCutOrExtendedToTheRequestedSizeAtStart) {
    struct Case {
        int64_t existing;  // -1: no file yet
        uint32_t requested;
    };
    // In order: create, extend, cut off five bytes, and cut to a size that is no multiple of 512.
    // The start applies the size exactly, so 1000 gives a file of 1000 bytes, unlike a format,
    // which rounds up.
    for (const Case c : {Case{-1, 16u << 20}, Case{100, 4096}, Case{(16 << 20) + 5, 16u << 20}, Case{8192, 1000}}) {
        omb::WorkFolder work(c.requested);
        hwmtest::MakeNandFile(work.Nand(), 0xE600, {}, false);
        if (c.existing >= 0) {
            std::ofstream(work.Image(), std::ios::binary) << std::string(static_cast<size_t>(c.existing), 'x');
        }
        // The image must have its chosen length before this call, since it is the init that opens
        // and resizes it.
        HWM_devices_init();
        EXPECT_EQ(FileSize(work.Image()), c.requested) << c.existing;
        if (c.existing > 0) {
            EXPECT_EQ(ReadFile(work.Image(), 0, 1), std::vector<uint8_t>{'x'}) << "kept, not renewed";
        }
    }
}

TEST_F(Devices, FormatFillsWholePiecesAndAnswersTheDeviceSize) {
    struct Case {
        uint32_t size;
        uint8_t fill;
        uint64_t file;
    };
    // A format writes whole pieces of 4096 bytes: 1000 becomes a file of 4096 and 5000 one of
    // 8192, while 4096 gains no extra piece. The ioctl result and the inode size stay at the
    // unrounded 1000 and 5000.
    for (const Case c : {Case{16u << 20, 0, 16u << 20}, Case{1000, 0, 4096}, Case{4096, 0, 4096},
                         Case{5000, 0x5A, 8192}}) {
        StartDevices(c.size);
        // The old contents differ from both fill values, so a byte the format left alone makes the
        // count below fall short of the file length.
        hwmtest::WriteAt(work_->Image(), 0, std::vector<uint8_t>(c.size, 0xAB));
        DevInode dev(kWsDev);
        ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
        uint32_t fill = c.fill;
        EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, &fill, sizeof fill),
                  static_cast<int32_t>(c.size));
        EXPECT_EQ(FileSize(work_->Image()), c.file) << c.size;
        const std::vector<uint8_t> bytes = ReadFile(work_->Image());
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), c.fill), static_cast<long>(c.file)) << c.size;
        EXPECT_EQ(dev.inode.size, c.size) << "the device keeps its size";
        EXPECT_EQ(HWM_devices_ws_mark(), 0u);
        // For 16 MB the limit is 1 MB of allocated space. Small images are left out: a sixteenth
        // of 4096 is 256 bytes, less than a host file system may allocate for even one written
        // byte.
        if (c.fill == 0 && c.size >= (1u << 20)) {
            struct stat st {};
            ASSERT_EQ(stat(work_->Image().c_str(), &st), 0);
            EXPECT_LT(uint64_t(st.st_blocks) * 512, c.file / 16) << "zero bytes are a hole, not written";
        }
    }
}

// The image ends after the highest block written since the start (or the
// last format), rounded up to 2048 bytes: never below that block, and never a piece
// past a mark that is already on a boundary.
TEST_F(Devices, TrimKeepsTheHighestWrittenBlockRoundedUpToWholePieces) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> blocks;
        uint64_t length;
    };
    // Block 3 ends at 4 * 512 = 2048, already a boundary, while block 4 ends at 2560 and rounds up
    // to 4096. In {31, 2} the later, lower write must not pull the mark back. In the last case the
    // block ends at 0xFFFFFE00, the device size, and rounding up gives 4 GB, which needs a 64-bit
    // length.
    const std::vector<Case> cases = {
        {16u << 20, {0}, 2048},
        {16u << 20, {0, 1, 2, 3, 4, 5, 6, 7}, 4096},
        {16u << 20, {3}, 2048},
        {16u << 20, {4}, 4096},
        {16u << 20, {31, 2}, 16384},
        {16u << 20, {}, 0},
        {0xFFFFFE00u, {0x7FFFFEu}, 0x100000000ull},  // past 32 bits: no wrap to 0
    };
    for (const Case& c : cases) {
        StartDevices(c.size);
        for (uint32_t block : c.blocks)
            ASSERT_EQ(WriteBlock(block), ERR_NO_ERR) << block;
        EXPECT_EQ(HWM_devices_ws_trim(), ERR_NO_ERR);
        EXPECT_EQ(FileSize(work_->Image()), c.length) << c.size << " " << c.blocks.size();
        if (!c.blocks.empty()) {
            // This is the block written first, not always the highest: for 0 to 7 it is block 0.
            // It must have survived the trim with its data in either case.
            const uint64_t last = uint64_t{c.blocks.front()} * 512;
            EXPECT_EQ(ReadFile(work_->Image(), last, 512), std::vector<uint8_t>(512, 0x5A));
        }
        work_.reset();
    }
}

TEST_F(Devices, OnlyWritesThatReachedTheFileRaiseTheMark) {
    StartDevices(16384);
    ASSERT_EQ(HWM_devices_ws_format(0, 0), ERR_NO_ERR);
    {
        // Block 20 starts at 10240, beyond the limit, and fails; block 3 ends at 2048 and fits.
        // The inner scope lifts the limit again before the trim.
        hwmtest::WriteLimit limit(8192);
        EXPECT_EQ(WriteBlock(20), ERR_IO);
        EXPECT_EQ(HWM_devices_ws_mark(), 0u);
        EXPECT_EQ(WriteBlock(3), ERR_NO_ERR);
    }
    // Had the failed write counted, its end at 21 * 512 = 10752 would have put the trimmed length
    // at 12288.
    EXPECT_EQ(HWM_devices_ws_mark(), 2048u);
    EXPECT_EQ(HWM_devices_ws_trim(), ERR_NO_ERR);
    EXPECT_EQ(FileSize(work_->Image()), 2048u);
}

TEST_F(Devices, ReadsAndWritesMoveWholeBlocksAtTheirPlace) {
    StartDevices(64 * 1024);
    const std::vector<uint8_t> image = hwmtest::Pattern(64 * 1024, 3);
    hwmtest::WriteAt(work_->Image(), 0, image);
    LooseBuffer small(7, 0);
    HWM_buffer_type* one = &small.buf;
    ASSERT_EQ(HWM_devices_ws_transfer(&one, 1, 1), ERR_NO_ERR);
    EXPECT_TRUE(small.buf.state & HWM_BUF_UPTODATE);
    EXPECT_EQ(small.bytes, std::vector<uint8_t>(image.begin() + 7 * 512, image.begin() + 8 * 512));

    // A buffer larger than the device block lies at its block number
    // times its own size and moves whole.
    LooseBuffer large(3, 0x11, 11);
    ASSERT_EQ(HWM_devices_ws_write(&large.buf), ERR_NO_ERR);
    EXPECT_EQ(ReadFile(work_->Image(), 3 * 2048, 2048), std::vector<uint8_t>(2048, 0x11));
    EXPECT_EQ(HWM_devices_ws_mark(), 4u * 2048);
    LooseBuffer back(3, 0, 11);
    HWM_buffer_type* b = &back.buf;
    ASSERT_EQ(HWM_devices_ws_transfer(&b, 1, 1), ERR_NO_ERR);
    EXPECT_EQ(back.bytes, large.bytes);

    // Block 200 starts at 102400, past the 65536 bytes of the image. A failed read must leave the
    // flag clear, or the buffer would pass for valid data.
    LooseBuffer beyond(200, 0);
    HWM_buffer_type* far = &beyond.buf;
    EXPECT_EQ(HWM_devices_ws_transfer(&far, 1, 1), ERR_IO) << "past the end of the file";
    EXPECT_FALSE(beyond.buf.state & HWM_BUF_UPTODATE);
}

TEST_F(Devices, UnopenableImageLeavesARegisteredDeviceWhoseAccessesFail) {
    omb::WorkFolder work(16384);
    hwmtest::MakeNandFile(work.Nand(), 0xE600, {}, false);
    std::filesystem::create_directory(work.Image());  // a folder where the file should be
    HWM_devices_init();
    EXPECT_TRUE(DebugContains("unable to open device file " + work.Image()));
    EXPECT_STREQ(HWM_devices_name(kWsDev), "NOR_FLASH0");
    EXPECT_EQ(WriteBlock(0), ERR_IO);
    LooseBuffer b(0, 0);
    HWM_buffer_type* one = &b.buf;
    EXPECT_EQ(HWM_devices_ws_transfer(&one, 1, 1), ERR_IO);
    EXPECT_LT(HWM_devices_ws_format(0, 0), 0) << "minus the host's error number";
}

// Safety: the host names the image, but the kernel resizes and rewrites
// it; it must lie in the work folder and must not be a link.
TEST_F(Devices, ImageOutsideTheWorkFolderOrBehindALinkIsNotOpened) {
    omb::WorkFolder elsewhere(16384);
    const std::string victim = elsewhere.Path() + "/victim.bin";
    std::ofstream(victim) << "keep me";
    omb::WorkFolder work(16384);
    hwmtest::MakeNandFile(work.Nand(), 0xE600, {}, false);
    const std::string link = work.Path() + "/card.img";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // As text this path begins with the work folder, yet it resolves to the victim, so comparing
    // prefixes would not be enough to refuse it. It relies on both work folders having the same
    // parent; otherwise it would lead nowhere and the refusal would prove nothing.
    const std::string climbing =
        work.Path() + "/image/../../" + std::filesystem::path(elsewhere.Path()).filename().string() + "/victim.bin";
    for (const std::string& path : {victim, link, climbing}) {
        work.SetImage(path);
        HWM_devices_init();
        EXPECT_TRUE(DebugContains("unable to open device file " + path)) << path;
        EXPECT_EQ(WriteBlock(0), ERR_IO) << path;
        // "keep me" is 7 bytes long; an image that had been opened would have been resized to
        // 16384.
        EXPECT_EQ(FileSize(victim), 7u) << path;
    }
    // The counterpart to the refusals: a plain path in a subfolder of the same work folder is
    // accepted and gets its full size.
    work.SetImage(work.Path() + "/image/card.img");
    HWM_devices_init();
    EXPECT_EQ(FileSize(work.Path() + "/image/card.img"), 16384u) << "below the work folder is inside it";
}

TEST_F(Devices, BlockDeviceOpenFillsTheInodeAndIoctlChecksItsArgument) {
    StartDevices(16u << 20);
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    EXPECT_EQ(dev.inode.size, 16u << 20);
    EXPECT_EQ(dev.inode.blksize, 512u);
    EXPECT_EQ(dev.inode.blkbits, 9);
    EXPECT_EQ(dev.inode.data.ops, &HWM_blk_dev_page_ops);
    EXPECT_EQ(HWM_blk_dev_fops.open, &HWM_blk_dev_open);
    EXPECT_EQ(HWM_blk_dev_fops.ioctl, &HWM_blk_dev_ioctl);

    uint32_t arg = 0;
    // The argument is a 32-bit fill value, so a length of 2 is refused.
    EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, &arg, 2), ERR_INVAL);
    EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, 102, &arg, sizeof arg), ERR_NOT_SUPPORTED);
    // A local variable is accepted as it stands, as the format test shows, but heap memory is
    // refused until it is registered. The HostBuf below does that for its scope, and the same call
    // then succeeds.
    auto heap = std::make_unique<uint32_t>(0);
    EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, heap.get(), 4), ERR_FAULT)
        << "not the caller's memory";
    {
        omb::HostBuf registered(heap.get(), sizeof *heap);
        EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, heap.get(), 4), 16 << 20);
    }

    DevInode nand(kNandDev);
    ASSERT_EQ(HWM_blk_dev_open(&nand.inode, nullptr), ERR_NO_ERR);
    EXPECT_EQ(nand.inode.size, 6283264u) << "8 MB less 2 MB and one 8 KB block";
    EXPECT_EQ(HWM_blk_dev_ioctl(&nand.inode, nullptr, 102, &arg, sizeof arg), ERR_NOT_SUPPORTED);

    // Two ways to miss: major 2 exists but has no minor 1, and major 0 has no device at all. Both
    // opens end in the same error.
    DevInode none(HWM_DEV_MAKE(2, 1));
    EXPECT_EQ(HWM_blk_dev_open(&none.inode, nullptr), ERR_NODEV);
    DevInode empty(HWM_DEV_MAKE(0, 0));
    EXPECT_EQ(HWM_blk_dev_open(&empty.inode, nullptr), ERR_NODEV);
    // The number matches the refused calls above: three ioctls on the image device, one on the
    // NAND and two opens.
    ExpectAsserts(6);
}

// A driver that records what the layer hands it.
struct Recorder {
    // The operations table holds plain function pointers with no object to pass along, so the
    // record is static. It outlives a test and has to be cleared before use.
    static inline std::vector<std::pair<uint32_t, uint32_t>> calls;  // (first block, run)
    static int32_t Transfer(HWM_buffer_type** bufs, uint32_t count, uint32_t run) {
        calls.emplace_back(bufs[0]->block, run);
        // Marks the whole list and not just the run, because the driver answers for all the
        // buffers it is handed.
        for (uint32_t i = 0; i < count; i++)
            bufs[i]->state |= HWM_BUF_UPTODATE;
        return ERR_NO_ERR;
    }
    static int32_t Write(HWM_buffer_type*) { return ERR_NO_ERR; }
};

TEST_F(Devices, SubmitHandsAdjacentBuffersToTheDriverAsOneRun) {
    StartDevices(64 * 1024);
    // The table, minor and device refer to each other by address and the device is registered by
    // address, so they are static and stay valid after the test body ends.
    static const HWM_blk_rqst_ops_type rqst = {&Recorder::Transfer, &Recorder::Write, nullptr};
    static HWM_blk_minor_type minor = {4096 * 512, 9, &rqst, nullptr};
    static const char* const names[] = {"test0"};
    static HWM_blk_dev_type test_dev = {0, 0, names, 1, nullptr, &minor, nullptr};
    HWM_devices_register(&test_dev);  // major 0 is free for a test
    Recorder::calls.clear();

    uint16_t dev = HWM_DEV_MAKE(0, 0);
    std::vector<uint8_t> mem(4 * 512);
    HWM_buffer_type b[4] = {};
    const uint32_t blocks[4] = {5, 6, 7, 9};
    HWM_buffer_type* list[4];
    for (int i = 0; i < 4; i++) {
        b[i].dev = &dev;
        b[i].block = blocks[i];
        b[i].size_shift = 9;
        b[i].data = mem.data() + i * 512;
        list[i] = &b[i];
    }
    EXPECT_EQ(HWM_blk_dev_submit(list, 4), ERR_NO_ERR);
    // One call serves the whole list. The run covers only the leading adjacent buffers; block 9
    // follows a gap, and the driver has to deal with it by itself.
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0], std::make_pair(5u, 3u)) << "blocks 5 to 7 in one run of 1536 bytes";

    // The ws driver reads such a list as the run, then single blocks.
    const std::vector<uint8_t> image = hwmtest::Pattern(64 * 1024, 9);
    hwmtest::WriteAt(work_->Image(), 0, image);
    uint16_t ws = kWsDev;
    for (HWM_buffer_type& x : b)
        x.dev = &ws;
    EXPECT_EQ(HWM_blk_dev_submit(list, 4), ERR_NO_ERR);
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(b[i].state & HWM_BUF_UPTODATE);
        // Recorder moves no data and mem starts as zeros, so these bytes come from the ws driver.
        // Block 9, for example, is read from image offset 4608 into mem at 1536.
        EXPECT_TRUE(std::equal(mem.begin() + i * 512, mem.begin() + (i + 1) * 512, image.begin() + blocks[i] * 512))
            << blocks[i];
    }
}

TEST_F(Devices, ChipSelectsCheckKindAndIndex) {
    StartDevices(4096);
    EXPECT_EQ(HWM_chip_enable(3, 0, 1), ERR_INVAL);
    EXPECT_EQ(HWM_chip_enable(HWM_CHIP_CARD, 2, 1), ERR_INVAL);
    EXPECT_EQ(HWM_chip_enable(HWM_CHIP_CARD, 1, 1), ERR_NO_ERR) << "no semaphore before the scheduler runs";
    HWM_chip_disable(HWM_CHIP_CARD, 1, 1);
    ExpectAsserts(2);
}

// Once the scheduler runs, a selected chip's semaphore is held until the
// deselect; without the lock flag nothing is taken.
TEST_F(Devices, SelectedChipHoldsItsSemaphore) {
    StartDevices(4096);
    // The entry is a lambda turned into a plain function pointer, which cannot capture, so the
    // results go through statics.
    static int32_t held_card1, held_nand, held_unlocked, after;
    StartProcess(1, {{.id = 5, .entry = +[] {
                          uint32_t bits;
                          // Nothing is selected until the event sent by the test arrives, which is
                          // after scheduling has started; before that no semaphore would be taken.
                          TSK_pvg_wait_evnt(&bits);
                          HWM_chip_enable(HWM_CHIP_CARD, 1, 1);
                          held_card1 = TSK_usr_smphr_held(49, TSK_CUR_TASK);
                          // The NAND is selected while card 1 is still selected: each chip has its
                          // own semaphore, and one process can hold both.
                          HWM_chip_enable(HWM_CHIP_NAND, 0, 1);
                          held_nand = TSK_usr_smphr_held(56, TSK_CUR_TASK);
                          HWM_chip_disable(HWM_CHIP_NAND, 0, 1);
                          HWM_chip_disable(HWM_CHIP_CARD, 1, 1);
                          // The last argument is the lock flag. With 0 the select leaves semaphore
                          // 48 of card 0 untaken.
                          HWM_chip_enable(HWM_CHIP_CARD, 0, 0);
                          held_unlocked = TSK_usr_smphr_held(48, TSK_CUR_TASK);
                          after = TSK_usr_smphr_held(49, TSK_CUR_TASK);
                          // Keeps the process waiting for events instead of letting its entry
                          // function return.
                          for (;;)
                              TSK_pvg_wait_evnt(&bits);
                      }, .prio = 10}});
    StartScheduling();
    Send(5);
    // The statics start at 0, so the two values of 1 also show that the process ran; the zeros
    // below could not show that alone.
    EXPECT_EQ(held_card1, 1);
    EXPECT_EQ(held_nand, 1);
    EXPECT_EQ(held_unlocked, 0);
    EXPECT_EQ(after, 0);
}

}  // namespace
