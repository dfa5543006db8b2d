// The NAND flash driver over a small simulated chip: geometry and the
// reserved area, erases, programs and reads with spare bytes, bad-block
// marks, and the block device "sys_nand0".
#include <cstring>

#include "HWM_TestDevices.h"

namespace {

using hwmtest::DevInode;
using hwmtest::kNandDev;
using hwmtest::Pattern;

constexpr uint32_t kBlock = 8192;  // the 8 MB chip's erase block
// 8 MB less 2 MB less one erase block: 8388608 - 2097152 - 8192, which makes 767 blocks.
constexpr uint32_t kUsable = 6283264;

// Starts the driver over the 8 MB chip with block 40 bad. The requests go through the driver,
// while the results are read from the simulated cells, so an error in the driver's read path
// cannot hide one in its write path.
class Nand : public hwmtest::DevicesTest {
protected:
    void SetUp() override {
        hwmtest::DevicesTest::SetUp();
        StartDevices(4096, true, {40});
    }
    HWM_nand_flash_type* flash() { return &HWM_nand_flash; }
    // A copy of the cells, unaffected by later writes. The offset is not held to the usable area,
    // so the reserved blocks can be looked at too.
    std::vector<uint8_t> Chip(uint32_t offset, uint32_t len) {
        return {HWM_nand_sim.view + offset, HWM_nand_sim.view + offset + len};
    }
    // Takes a page number, not an address: the first page of block 4 is 4 * 16 = 64.
    std::vector<uint8_t> ChipSpare(uint32_t page, uint32_t len) {
        const uint8_t* p = HWM_nand_sim.view + HWM_nand_sim.size + size_t{page} * 16;
        return {p, p + len};
    }
};

TEST_F(Nand, DefaultChipOffersItsSizeLessTwoMegabytesAndOneBlock) {
    // The fixture's folder is given up before the new one is made, so the driver starts on a
    // folder without a NAND file.
    work_.reset();
    omb::WorkFolder work(4096);  // no NAND file: a new default chip
    HWM_nand_sim_set_defects(0, 1, 1);
    HWM_devices_init();
    HWM_nand_init(0);
    // 64 MB less 2 MB less one 16 KB block: 67108864 - 2097152 - 16384. The device looked up here
    // is given back by the put that follows.
    EXPECT_EQ(HWM_blk_dev_minor(kNandDev)->size, 64995328u);
    HWM_devices_put(kNandDev);
    EXPECT_EQ(flash()->size, 64995328u);
    EXPECT_EQ(flash()->blk_shift, 14);
    EXPECT_EQ(flash()->page_shift, 9);
    EXPECT_EQ(flash()->spare, 16);
    EXPECT_EQ(HWM_nand_read_id(), 0x76);
    EXPECT_EQ(HWM_nand_erase_block(flash(), 64995328, 1), ERR_INVAL);
    // The last usable block; the call before it names the first address past the end and is
    // refused.
    EXPECT_EQ(HWM_nand_erase_block(flash(), 64995328 - 16384, 1), ERR_NO_ERR);
    ExpectAsserts(1);
}

TEST_F(Nand, EraseTakesWholeBlocksOfTheUsableAreaAndReportsBadOnes) {
    EXPECT_EQ(flash()->size, kUsable);
    EXPECT_EQ(HWM_nand_erase_block(flash(), kUsable, 1), ERR_INVAL);
    // Inside the usable area, but one page into a block, so only the alignment can be at fault.
    EXPECT_EQ(HWM_nand_erase_block(flash(), kBlock + 512, 1), ERR_INVAL);

    // Cleared directly in the cells, since erasing a block that is already erased would prove
    // nothing.
    std::memset(HWM_nand_sim.view + kBlock, 0, 100);
    EXPECT_EQ(HWM_nand_erase_block(flash(), kBlock, 1), ERR_NO_ERR);
    EXPECT_EQ(Chip(kBlock, 100), std::vector<uint8_t>(100, 0xFF));

    EXPECT_EQ(HWM_nand_erase_block(flash(), 40 * kBlock, 1), ERR_IO);
    // Block 40 at 8192 bytes each is 327680, or 0x50000.
    EXPECT_TRUE(DebugContains("nand erase failed addr 0x50000 stat 0xC1"));

    // Declared last to first because each request points to the one after it. The bad block stands
    // in the middle, so its error has to come back from a chain whose first request works.
    HWM_nand_erase_rqst_type second = {0, 41 * kBlock, 0, 1, nullptr};
    HWM_nand_erase_rqst_type bad = {0, 40 * kBlock, 0, 1, &second};
    HWM_nand_erase_rqst_type first = {0, 2 * kBlock, 0, 1, &bad};
    EXPECT_EQ(flash()->erase(flash(), &first), ERR_IO);
    EXPECT_TRUE(DebugContains("Nand erase error=-16 nand addr=0x50000"));
    ExpectAsserts(2);
}

TEST_F(Nand, ProgramOverDataThatNeedsOnesFails) {
    const std::vector<uint8_t> a = Pattern(512, 1);
    std::vector<uint8_t> b(512);
    for (size_t i = 0; i < 512; i++)
        b[i] = static_cast<uint8_t>(~a[i]);
    EXPECT_EQ(HWM_nand_program(flash(), 3 * kBlock, 512, a.data(), nullptr), ERR_NO_ERR);
    EXPECT_EQ(Chip(3 * kBlock, 512), a);
    EXPECT_EQ(HWM_nand_program(flash(), 3 * kBlock, 512, b.data(), nullptr), ERR_IO);
    EXPECT_TRUE(DebugContains("nand prgrm failed addr 0x6000 stat 0xC1"));
    EXPECT_EQ(HWM_nand_program(flash(), 3 * kBlock, 512, std::vector<uint8_t>(512, 0).data(), nullptr),
              ERR_NO_ERR)
        << "clearing the rest is a program like any other";
    EXPECT_EQ(HWM_nand_program(flash(), kUsable, 512, a.data(), nullptr), ERR_INVAL);
    ExpectAsserts(1);
}

TEST_F(Nand, PageRequestsMovePageDataWithTheirSpareBytes) {
    std::vector<uint8_t> data = Pattern(1024, 3);
    std::vector<uint8_t> spare = Pattern(32, 4);
    // With both parts requested, the length counts data and spare bytes together: two pages of 512
    // + 16 make 1056.
    HWM_nand_page_rqst_type write = {HWM_NAND_RQST_BOTH, 4 * kBlock, 2 * (512 + 16), data.data(), spare.data(), 0};
    EXPECT_EQ(flash()->write_spare(flash(), &write), ERR_NO_ERR);
    EXPECT_EQ(Chip(4 * kBlock, 1024), data);
    EXPECT_EQ(ChipSpare(4 * 16, 32), spare);

    std::vector<uint8_t> data_back(1024), spare_back(32);
    HWM_nand_page_rqst_type read = {HWM_NAND_RQST_BOTH, 4 * kBlock, 2 * (512 + 16), data_back.data(),
                                    spare_back.data(), 0};
    EXPECT_EQ(flash()->read_spare(flash(), &read), ERR_NO_ERR);
    EXPECT_EQ(data_back, data);
    EXPECT_EQ(spare_back, spare);

    std::vector<uint8_t> spare_only(32);
    // For spare bytes alone the length counts just those, 32 for the same two pages.
    HWM_nand_page_rqst_type spares = {HWM_NAND_RQST_SPARE, 4 * kBlock, 32, nullptr, spare_only.data(), 0};
    EXPECT_EQ(flash()->read_spare(flash(), &spares), ERR_NO_ERR);
    EXPECT_EQ(spare_only, spare);

    // A data buffer is not allowed with spare bytes only: checked, and the
    // request is carried out as its buffers say (page data first).
    std::vector<uint8_t> stray(32, 0);
    spares.data = stray.data();
    EXPECT_EQ(flash()->read_spare(flash(), &spares), ERR_NO_ERR);
    // The buffer gets the first 32 bytes of the page data, not the spare bytes that the request's
    // mode names.
    EXPECT_EQ(stray, std::vector<uint8_t>(data.begin(), data.begin() + 32));

    std::vector<uint8_t> plain(512);
    EXPECT_EQ(flash()->read(flash(), 4 * kBlock + 512, 512, plain.data()), ERR_NO_ERR);
    EXPECT_EQ(plain, std::vector<uint8_t>(data.begin() + 512, data.end()));
    // Filled with another value first, so the zeros found after the failed read must have been
    // written by it.
    std::fill(plain.begin(), plain.end(), 0xEE);
    // The first address past the whole chip, not merely past the usable area.
    EXPECT_EQ(flash()->read(flash(), 8u << 20, 512, plain.data()), ERR_INVAL);
    EXPECT_EQ(plain, std::vector<uint8_t>(512, 0)) << "a failed read leaves zeros";
    ExpectAsserts(2);  // the request's check and the chip's short page
}

TEST_F(Nand, BlocksMarkedInTheirSpareBytesAreBadAndSkipped) {
    EXPECT_EQ(HWM_nand_block_is_bad(flash(), 3), 0);
    const std::vector<uint8_t> zeros(16, 0);
    // The mark goes into the third page of block 3. The check looks at the spare bytes of a
    // block's first four pages, so a mark in the sixth page, as set in block 4 below, does not
    // count.
    HWM_nand_page_rqst_type mark = {HWM_NAND_RQST_SPARE, 3 * kBlock + 2 * 512, 16, nullptr,
                                    const_cast<uint8_t*>(zeros.data()), 0};
    EXPECT_EQ(flash()->write_spare(flash(), &mark), ERR_NO_ERR);
    EXPECT_EQ(HWM_nand_block_is_bad(flash(), 3), 1) << "the third page's spare bytes are all zero";
    mark.addr = 4 * kBlock + 5 * 512;
    EXPECT_EQ(flash()->write_spare(flash(), &mark), ERR_NO_ERR);
    EXPECT_EQ(HWM_nand_block_is_bad(flash(), 4), 0) << "only the first four pages count";
    // The search begins with the block it is given: 3 is bad and gives 4, while 0 is good and is
    // returned itself.
    EXPECT_EQ(HWM_nand_next_good_block(flash(), 3), 4u);
    EXPECT_TRUE(DebugContains("Nand bad block 3 "));
    EXPECT_EQ(HWM_nand_next_good_block(flash(), 0), 0u);
    const uint32_t blocks = kUsable / kBlock;
    // A result equal to the number of blocks, 767 here, means that no good block was found; a
    // caller has to test for it before using the number.
    EXPECT_EQ(HWM_nand_next_good_block(flash(), blocks), blocks) << "the walk ends at the usable area's end";
}

TEST_F(Nand, BlockDeviceWritesPagesItReadsBackAndFormatsWithOnes) {
    DevInode dev(kNandDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    EXPECT_EQ(dev.inode.size, kUsable);
    EXPECT_EQ(dev.inode.blksize, 512u);

    const std::vector<uint8_t> data = Pattern(4096, 6);
    // Cache page 3 covers the chip from 3 * 4096 = 12288, the second half of erase block 1.
    MEM_page_type* page = MEM_page_cache_grab(dev.rec(), 3, 1);
    MEM_page_cache_lru_add(page);
    ASSERT_EQ(HWM_blk_dev_page_ops.prepare_write(nullptr, page, 0, 4096), ERR_NO_ERR);
    std::memcpy(page->kaddr, data.data(), 4096);
    ASSERT_EQ(HWM_blk_dev_page_ops.commit_write(nullptr, page, 0, 4096), ERR_NO_ERR);
    // The cells are compared only after this sync, which has to bring the committed page to the
    // chip. The page is held until then and released afterwards.
    EXPECT_EQ(HWM_buffers_sync_dev(kNandDev), ERR_NO_ERR);
    EXPECT_EQ(Chip(3 * 4096, 4096), data);
    MEM_page_put(page);

    MEM_page_type* first = MEM_page_cache_grab(dev.rec(), 0, 1);
    MEM_page_cache_lru_add(first);
    ASSERT_EQ(HWM_blk_dev_page_ops.readpage(nullptr, first), ERR_NO_ERR);
    EXPECT_EQ(std::vector<uint8_t>(first->kaddr, first->kaddr + 4096), std::vector<uint8_t>(4096, 0xFF));
    std::memset(first->kaddr, 0x10, 512);
    // Only the first 512-byte buffer was changed, so marking that one is enough to have it
    // written.
    HWM_buffers_mark_dirty(first->buffers);
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_TRUE(DebugContains("NAND: modifying blk 0"));
    MEM_page_put(first);

    uint32_t fill = 0xFF;
    // Erases through the device what the two syncs above wrote, in blocks 0 and 1.
    EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, &fill, sizeof fill), ERR_NO_ERR);
    EXPECT_EQ(Chip(3 * 4096, 4096), std::vector<uint8_t>(4096, 0xFF));
    EXPECT_EQ(Chip(0, 512), std::vector<uint8_t>(512, 0xFF));
    EXPECT_EQ(Chip(kUsable, 16), std::vector<uint8_t>(16, 0xFF)) << "the reserved area is left as it is";
    fill = 0;
    EXPECT_EQ(HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, &fill, sizeof fill), ERR_NO_ERR);
    ExpectAsserts(1);  // flash erases to ones, whatever the fill byte
}

// Once the scheduler runs, a format holds the NAND semaphore and every
// chip access the chip select.
TEST_F(Nand, TaskFormatsAndProgramsUnderTheLocks) {
    // Static because the task's entry is a plain function pointer that can capture nothing; the
    // results are read once the task has run.
    static int32_t format_status, program_status;
    StartProcess(1, {{.id = 5, .entry = +[] {
                          uint32_t bits;
                          // The task waits for the event sent below, so the device calls start
                          // only once the scheduler runs.
                          TSK_pvg_wait_evnt(&bits);
                          DevInode dev(kNandDev);
                          HWM_blk_dev_open(&dev.inode, nullptr);
                          uint32_t fill = 0xFF;
                          format_status = HWM_blk_dev_ioctl(&dev.inode, nullptr, HWM_IOCTL_FORMAT, &fill, 4);
                          const std::vector<uint8_t> data(512, 0x0F);
                          program_status = HWM_nand_program(&HWM_nand_flash, 0, 512, data.data(), nullptr);
                          // The task parks here instead of returning, which also keeps its device
                          // node alive to the end of the test.
                          for (;;)
                              TSK_pvg_wait_evnt(&bits);
                      }, .prio = 10}});
    StartScheduling();
    Send(5);
    EXPECT_EQ(format_status, ERR_NO_ERR);
    EXPECT_EQ(program_status, ERR_NO_ERR);
    // The pattern in the cells shows that the task really got as far as its program, after the
    // format had erased the block.
    EXPECT_EQ(Chip(0, 512), std::vector<uint8_t>(512, 0x0F));
    for (uint32_t id : {54u, 56u})
        EXPECT_EQ(TSK_smphrs[id].queue.head.task, nullptr) << "semaphore " << id << " given back";
}

}  // namespace
