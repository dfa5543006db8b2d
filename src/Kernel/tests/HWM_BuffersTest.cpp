// The buffer cache over the card image device: page reads and writes
// through buffers, the continued prepare of files without holes, dirty
// marking, the write-back passes and their failures, and the record pool.
#include <cstring>

#include "HWM_TestDevices.h"

namespace {

using hwmtest::DevInode;
using hwmtest::kWsDev;
using hwmtest::Pattern;
using hwmtest::ReadFile;

constexpr uint32_t kBase = 64;  // the test file's block n is device block kBase + n

// The block mapper of a file system that allocates blocks in order: blocks
// below the allocated length exist; a create allocates the next one.
uint32_t g_allocated;
std::vector<uint32_t> g_mapped;
uint16_t g_dev = kWsDev;
uint32_t g_unmappable = UINT32_MAX;  // blocks from here on fail to map, as past a broken chain

int32_t MapBlock(FIL_inode_type*, uint32_t block, HWM_buffer_type* buf, int create) {
    g_mapped.push_back(block);
    if (block >= g_unmappable)
        return ERR_IO;
    if (uint64_t{block} * 512 >= g_allocated) {
        if (!create)
            return ERR_NO_ERR;  // past the end: stays unmapped
        if (uint64_t{block} * 512 != g_allocated)
            return ERR_IO;  // no holes
        g_allocated += 512;
        buf->state |= HWM_BUF_NEW;
    }
    buf->dev = &g_dev;
    buf->block = kBase + block;
    buf->state |= HWM_BUF_MAPPED;
    return ERR_NO_ERR;
}

class Buffers : public hwmtest::DevicesTest {
protected:
    void SetUp() override {
        hwmtest::DevicesTest::SetUp();
        StartDevices(kImage);
        image_ = Pattern(kImage, 5);
        hwmtest::WriteAt(work_->Image(), 0, image_);
        g_allocated = 0;
        g_mapped.clear();
        g_unmappable = UINT32_MAX;
    }
    static constexpr uint32_t kImage = 256 * 1024;

    // A page of the inode with a reference for the test.
    static MEM_page_type* Page(DevInode& f, uint32_t index) {
        MEM_page_type* page = MEM_page_cache_grab(f.rec(), index, 1);
        MEM_page_cache_lru_add(page);
        return page;
    }
    // Writes bytes into a page of an open device through its page
    // operations, as the file layer's write does.
    static void Write(DevInode& dev, uint32_t index, const std::vector<uint8_t>& bytes) {
        MEM_page_type* page = Page(dev, index);
        ASSERT_EQ(HWM_blk_dev_page_ops.prepare_write(nullptr, page, 0, 4096), ERR_NO_ERR);
        std::memcpy(page->kaddr, bytes.data(), 4096);
        ASSERT_EQ(HWM_blk_dev_page_ops.commit_write(nullptr, page, 0, 4096), ERR_NO_ERR);
        MEM_page_put(page);
    }
    static std::vector<HWM_buffer_type*> Ring(const MEM_page_type* page) {
        std::vector<HWM_buffer_type*> ring;
        for (HWM_buffer_type* b = page->buffers; b && ring.size() < 8; b = b->next_in_page) {
            ring.push_back(b);
            if (b->next_in_page == page->buffers)
                break;
        }
        return ring;
    }
    static uint32_t DirtyIn(const MEM_page_type* page) {
        uint32_t n = 0;
        for (const HWM_buffer_type* b : Ring(page))
            n += (b->state & HWM_BUF_DIRTY) ? 1 : 0;
        return n;
    }
    std::vector<uint8_t> Device(uint32_t offset, uint32_t len) { return ReadFile(work_->Image(), offset, len); }
    std::vector<uint8_t> Original(uint32_t offset, uint32_t len) {
        return {image_.begin() + offset, image_.begin() + offset + len};
    }

    std::vector<uint8_t> image_;
};

// A regular file: its pages read through the test mapper.
struct RegularFile : DevInode {
    explicit RegularFile(uint32_t size) : DevInode(0, FIL_MODE_REG | 0x777u) {
        inode.size = size;
        inode.blkbits = 9;
        inode.blksize = 512;
    }
};

TEST_F(Buffers, ReadingAPageOfA1000ByteFileMapsTwoBlocksZeroesTheRestAndGivesTheRecordsBack) {
    RegularFile f(1000);
    g_allocated = 1024;
    MEM_page_type* page = Page(f, 0);
    ASSERT_EQ(HWM_buffers_read_full_page(page, &MapBlock), ERR_NO_ERR);
    EXPECT_EQ(g_mapped, (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(page->flags & MEM_PG_UPTODATE);
    EXPECT_EQ(std::vector<uint8_t>(page->kaddr, page->kaddr + 1024), Original(kBase * 512, 1024));
    EXPECT_EQ(std::vector<uint8_t>(page->kaddr + 1024, page->kaddr + 4096), std::vector<uint8_t>(3072, 0));
    EXPECT_EQ(page->buffers, nullptr) << "nobody writes the file: the records go back";
    EXPECT_EQ(HWM_buffers_stats().used, 0u);
    EXPECT_EQ(page->count, 2) << "the cache's and the test's";
    MEM_page_put(page);
}

// Blocks the file system cannot map are an error at every read of their
// page, never zeros that a second read would give as the file's data.
TEST_F(Buffers, APageWhoseBlocksCannotBeMappedFailsAgainAtTheNextRead) {
    RegularFile f(8192);
    g_allocated = 8192;
    g_unmappable = 8;  // the whole second page
    MEM_page_type* page = Page(f, 1);
    for (int read = 0; read < 2; read++) {
        g_mapped.clear();
        ASSERT_EQ(HWM_buffers_read_full_page(page, &MapBlock), ERR_NO_ERR);
        EXPECT_FALSE(page->flags & MEM_PG_UPTODATE) << "read " << read;
        EXPECT_TRUE(page->flags & MEM_PG_ERROR) << "read " << read;
        EXPECT_EQ(g_mapped.size(), 8u) << "read " << read << ": every block is asked for again";
    }
    MEM_page_put(page);
}

TEST_F(Buffers, APageOfABlockDeviceKeepsItsBuffersAfterAFullRead) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    MEM_page_type* page = Page(dev, 2);
    ASSERT_EQ(HWM_blk_dev_page_ops.readpage(nullptr, page), ERR_NO_ERR);
    EXPECT_TRUE(page->flags & MEM_PG_UPTODATE);
    EXPECT_EQ(std::vector<uint8_t>(page->kaddr, page->kaddr + 4096), Original(8192, 4096));
    const std::vector<HWM_buffer_type*> ring = Ring(page);
    ASSERT_EQ(ring.size(), 8u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(ring[i]->block, 16 + i);
        EXPECT_EQ(ring[i]->data, page->kaddr + i * 512);
        EXPECT_EQ(ring[i]->state, HWM_BUF_MAPPED | HWM_BUF_UPTODATE);
    }
    EXPECT_EQ(HWM_buffers_stats().used, 8u);
    EXPECT_EQ(page->count, 3) << "the cache's, the buffers' and the test's";
    MEM_page_put(page);
}

TEST_F(Buffers, CommitOfTheFirstBufferOnlyLeavesThePageNotUpToDate) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    MEM_page_type* page = Page(dev, 1);
    ASSERT_EQ(HWM_blk_dev_page_ops.prepare_write(nullptr, page, 0, 512), ERR_NO_ERR);
    std::memset(page->kaddr, 0x77, 512);
    ASSERT_EQ(HWM_blk_dev_page_ops.commit_write(nullptr, page, 0, 512), ERR_NO_ERR);
    EXPECT_FALSE(page->flags & MEM_PG_UPTODATE);
    const std::vector<HWM_buffer_type*> ring = Ring(page);
    EXPECT_EQ(ring[0]->state, HWM_BUF_MAPPED | HWM_BUF_UPTODATE | HWM_BUF_DIRTY);
    EXPECT_EQ(ring[1]->state, 0) << "neither mapped nor read: the range did not touch it";
    EXPECT_EQ(dev.inode.dirty_data_buffers.next, &ring[0]->inode_link);
    EXPECT_EQ(HWM_buffers_has_dirty(), 1u);

    // A range that covers a buffer in part reads the rest of it first.
    ASSERT_EQ(HWM_blk_dev_page_ops.prepare_write(nullptr, page, 600, 700), ERR_NO_ERR);
    EXPECT_EQ(std::vector<uint8_t>(page->kaddr + 512, page->kaddr + 1024), Original(4096 + 512, 512));
    MEM_page_put(page);
}

// Writing at byte 10000 of a file allocated up to 3000: the gap is filled
// with zeros through its own prepares and commits, block by block.
TEST_F(Buffers, ContinuedPrepareZeroFillsTheGapUpToTheWrite) {
    RegularFile f(3000);
    g_allocated = 3000;
    MEM_page_type* two = Page(f, 2);
    ASSERT_EQ(HWM_buffers_cont_prepare_write(two, 1808, 1818, &MapBlock, &g_allocated), ERR_NO_ERR);
    EXPECT_EQ(g_allocated, 10240u) << "up to the end of the block written";

    MEM_page_type* zero = MEM_page_cache_find(f.rec(), 0);
    MEM_page_type* one = MEM_page_cache_find(f.rec(), 1);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(zero->kaddr + 2560, zero->kaddr + 3000), Original((kBase + 5) * 512, 440))
        << "the allocated part of block 5 was read";
    EXPECT_EQ(std::vector<uint8_t>(zero->kaddr + 3000, zero->kaddr + 4096), std::vector<uint8_t>(1096, 0));
    EXPECT_EQ(std::vector<uint8_t>(one->kaddr, one->kaddr + 4096), std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(std::vector<uint8_t>(two->kaddr, two->kaddr + 1808), std::vector<uint8_t>(1808, 0));
    EXPECT_EQ(DirtyIn(zero), 3u);
    EXPECT_EQ(DirtyIn(one), 8u);
    EXPECT_EQ(DirtyIn(two), 4u) << "the zeros before the write; the write itself is committed by the caller";

    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_EQ(Device((kBase + 6) * 512, 10 * 512), std::vector<uint8_t>(10 * 512, 0));
    EXPECT_EQ(Device((kBase + 5) * 512, 440), Original((kBase + 5) * 512, 440));
    for (MEM_page_type* p : {zero, one, two})
        MEM_page_put(p);
}

TEST_F(Buffers, SyncPassStopsAfter128BuffersAndSyncAllWritesTheRest) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    const std::vector<uint8_t> data = Pattern(17 * 4096, 99);
    for (uint32_t p = 0; p < 17; p++)
        Write(dev, p, {data.begin() + p * 4096, data.begin() + (p + 1) * 4096});
    EXPECT_EQ(HWM_buffers_sync_pass(nullptr), ERR_AGAIN);
    uint32_t dirty = 0;
    for (uint32_t p = 0; p < 17; p++) {
        MEM_page_type* page = MEM_page_cache_find(dev.rec(), p);
        dirty += DirtyIn(page);
        MEM_page_put(page);
    }
    EXPECT_EQ(dirty, 8u);
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_EQ(HWM_buffers_has_dirty(), 0u);
    EXPECT_EQ(Device(0, 17 * 4096), data);
    EXPECT_EQ(HWM_devices_ws_mark(), 17u * 4096);
    EXPECT_TRUE(MEM_list_empty(&dev.inode.dirty_data_buffers)) << "clean buffers leave the inode's list";
}

// A buffer write that fails is counted, and the sync reports the first
// failure; the buffers after it are still written, and the data that
// could not be written stays dirty.
TEST_F(Buffers, FailedBufferWriteSurfacesAtTheSync) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    const std::vector<uint8_t> low = Pattern(4096, 1);
    const std::vector<uint8_t> high = Pattern(4096, 2);
    Write(dev, 3, high);
    Write(dev, 0, low);
    {
        hwmtest::WriteLimit limit(8192);
        EXPECT_EQ(HWM_buffers_sync_all(), ERR_IO);
    }
    EXPECT_EQ(HWM_buffers_nr_errs(), 8u) << "each failed write counts";
    EXPECT_EQ(Device(0, 4096), low) << "written after the failures";
    EXPECT_EQ(Device(3 * 4096, 4096), Original(3 * 4096, 4096));
    EXPECT_EQ(HWM_buffers_has_dirty(), 1u) << "nothing is lost";
    EXPECT_TRUE(DebugContains("err -16 sync buf"));
    EXPECT_TRUE(DebugContains("err -16 sync all"));
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR) << "reported once";

    // The inode's own write-back takes them up again.
    EXPECT_EQ(HWM_buffers_sync_list(&dev.inode.dirty_data_buffers), ERR_NO_ERR);
    EXPECT_EQ(Device(3 * 4096, 4096), high);
    EXPECT_EQ(HWM_buffers_has_dirty(), 0u);
    EXPECT_TRUE(MEM_list_empty(&dev.inode.dirty_data_buffers));
}

TEST_F(Buffers, InodeWriteBackReturnsTheFirstFailureAndKeepsWhatFailedListed) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    Write(dev, 0, Pattern(4096, 3));
    Write(dev, 3, Pattern(4096, 4));  // listed first: committed last
    {
        hwmtest::WriteLimit limit(8192);
        EXPECT_EQ(HWM_buffers_sync_list(&dev.inode.dirty_data_buffers), ERR_IO)
            << "the later good writes do not hide it";
    }
    EXPECT_EQ(Device(0, 4096), Pattern(4096, 3));
    uint32_t listed = 0;
    for (MEM_list_type* e = dev.inode.dirty_data_buffers.next; e != &dev.inode.dirty_data_buffers; e = e->next)
        listed++;
    EXPECT_EQ(listed, 8u);
    EXPECT_EQ(HWM_buffers_nr_errs(), 8u);
    EXPECT_EQ(HWM_buffers_sync_dev(kWsDev), ERR_NO_ERR);
    EXPECT_EQ(Device(3 * 4096, 4096), Pattern(4096, 4));
}

// The write-back hands buffers that follow each other on the device to a
// driver that takes runs as one write each, whichever way its list runs.
struct RunRecorder {
    static inline std::vector<std::pair<uint32_t, uint32_t>> writes;  // (first block, buffers)
    static int32_t Transfer(HWM_buffer_type** bufs, uint32_t count, uint32_t) {
        for (uint32_t i = 0; i < count; i++)
            bufs[i]->state |= HWM_BUF_UPTODATE;
        return ERR_NO_ERR;
    }
    static int32_t Write(HWM_buffer_type* buf) {
        writes.emplace_back(buf->block, 1);
        buf->state |= HWM_BUF_UPTODATE;
        return ERR_NO_ERR;
    }
    static int32_t WriteRun(HWM_buffer_type** bufs, uint32_t count) {
        for (uint32_t i = 0; i < count; i++) {
            if (bufs[i]->block != bufs[0]->block + i)
                return ERR_INVAL;
        }
        writes.emplace_back(bufs[0]->block, count);
        for (uint32_t i = 0; i < count; i++)
            bufs[i]->state |= HWM_BUF_UPTODATE;
        return ERR_NO_ERR;
    }
};

TEST_F(Buffers, WriteBackHandsBlocksThatFollowEachOtherToTheDeviceAsOneWrite) {
    static const HWM_blk_rqst_ops_type rqst = {&RunRecorder::Transfer, &RunRecorder::Write, &RunRecorder::WriteRun};
    static HWM_blk_minor_type minor = {1024 * 512, 9, &rqst, nullptr};
    static const char* const names[] = {"runs0"};
    static HWM_blk_dev_type runs_dev = {0, 0, names, 1, nullptr, &minor, nullptr};
    HWM_devices_register(&runs_dev);  // major 0 is free for a test
    RunRecorder::writes.clear();
    DevInode dev(HWM_DEV_MAKE(0, 0));
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);

    for (uint32_t p : {0u, 1u, 3u})
        Write(dev, p, Pattern(4096, static_cast<uint8_t>(p)));
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(RunRecorder::writes, (Writes{{0, 16}, {24, 8}})) << "the dirty list runs up";

    RunRecorder::writes.clear();
    for (uint32_t p : {5u, 6u})
        Write(dev, p, Pattern(4096, static_cast<uint8_t>(p)));
    EXPECT_EQ(HWM_buffers_sync_list(&dev.inode.dirty_data_buffers), ERR_NO_ERR);
    EXPECT_EQ(RunRecorder::writes, (Writes{{40, 16}})) << "the inode's list runs down";
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_EQ(RunRecorder::writes.size(), 1u) << "nothing is written twice";

    // A table block dirtied between the pages of a file, as each new
    // cluster marks it: the file's blocks still go as one write, the
    // table's once.
    RunRecorder::writes.clear();
    for (uint32_t p : {10u, 100u, 11u, 100u, 12u})
        Write(dev, p, Pattern(4096, static_cast<uint8_t>(p)));
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_EQ(RunRecorder::writes, (Writes{{80, 24}, {800, 8}}));
}

// A run that the disk cuts short is written again buffer by buffer: what
// fits reaches the image and counts for the trim, each buffer that does
// not is a failure of its own and stays dirty.
TEST_F(Buffers, ARunTheDiskCutsShortIsWrittenBufferByBuffer) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    const std::vector<uint8_t> data = Pattern(4 * 4096, 7);
    for (uint32_t p = 0; p < 4; p++)
        Write(dev, p, {data.begin() + p * 4096, data.begin() + (p + 1) * 4096});
    {
        hwmtest::WriteLimit limit(10240);
        EXPECT_EQ(HWM_buffers_sync_all(), ERR_IO);
    }
    EXPECT_EQ(Device(0, 10240), std::vector<uint8_t>(data.begin(), data.begin() + 10240));
    EXPECT_EQ(Device(10240, 6144), Original(10240, 6144));
    EXPECT_EQ(HWM_buffers_nr_errs(), 12u) << "blocks 20 to 31";
    EXPECT_EQ(HWM_devices_ws_mark(), 10240u) << "only what reached the file";
    EXPECT_EQ(HWM_buffers_sync_list(&dev.inode.dirty_data_buffers), ERR_NO_ERR);
    EXPECT_EQ(Device(0, 4 * 4096), data);
    EXPECT_EQ(HWM_buffers_has_dirty(), 0u);

    // Buffers that do not follow each other are not taken as a run.
    HWM_buffer_type a{};
    HWM_buffer_type b{};
    std::vector<uint8_t> bytes(1024, 0x33);
    uint16_t ws = kWsDev;
    for (HWM_buffer_type* x : {&a, &b}) {
        x->dev = &ws;
        x->size_shift = 9;
    }
    a.block = 40;
    a.data = bytes.data();
    b.block = 42;
    b.data = bytes.data() + 512;
    HWM_buffer_type* list[] = {&a, &b};
    EXPECT_EQ(HWM_blk_dev_write_run(list, 2), ERR_INVAL);
    EXPECT_EQ(Device(40 * 512, 1536), Original(40 * 512, 1536));
    EXPECT_FALSE(a.state & HWM_BUF_UPTODATE);
}

// Records leave every list before they go back to the pool: a page the
// cache gives up writes its dirty buffers, and the pool stays sound.
TEST_F(Buffers, DroppedPageWritesItsDirtyBuffersAndItsRecordsGoBackUnlinked) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    Write(dev, 1, Pattern(4096, 7));
    ASSERT_EQ(HWM_buffers_stats().used, 8u);
    EXPECT_EQ(MEM_page_cache_shrink(1), 1u);
    EXPECT_EQ(Device(4096, 4096), Pattern(4096, 7));
    EXPECT_EQ(HWM_buffers_has_dirty(), 0u);
    EXPECT_TRUE(MEM_list_empty(&dev.inode.dirty_data_buffers));
    const HWM_buffers_stats_type st = HWM_buffers_stats();
    EXPECT_EQ(st.used, 0u);
    EXPECT_EQ(st.free, HWM_BUFFERS_TOTAL);

    Write(dev, 2, Pattern(4096, 8));
    EXPECT_EQ(HWM_buffers_stats().used, 8u) << "the records are reused";
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_EQ(Device(8192, 4096), Pattern(4096, 8));
}

TEST_F(Buffers, ForgettingAnInodeListLeavesTheBuffersInTheirPagesToBeWritten) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    Write(dev, 0, Pattern(4096, 9));
    EXPECT_EQ(HWM_buffers_forget_list(&dev.inode.dirty_data_buffers), 0);
    EXPECT_TRUE(MEM_list_empty(&dev.inode.dirty_data_buffers));
    MEM_page_type* page = MEM_page_cache_find(dev.rec(), 0);
    EXPECT_EQ(Ring(page).size(), 8u);
    EXPECT_EQ(HWM_buffers_stats().used, 8u);
    EXPECT_EQ(HWM_buffers_sync_all(), ERR_NO_ERR);
    EXPECT_EQ(Device(0, 4096), Pattern(4096, 9));
    MEM_page_put(page);
}

TEST_F(Buffers, WholePageWriteOfALastPartialPageOnlyCommitsIt) {
    RegularFile f(4096 + 1000);
    g_allocated = 8192;
    MEM_page_type* page = Page(f, 1);
    std::memset(page->kaddr, 0x42, 4096);
    ASSERT_EQ(HWM_buffers_write_full_page(page, &MapBlock), ERR_NO_ERR);
    EXPECT_EQ(std::vector<uint8_t>(page->kaddr + 1000, page->kaddr + 4096), std::vector<uint8_t>(3096, 0));
    EXPECT_EQ(DirtyIn(page), 2u);
    EXPECT_EQ(Device((kBase + 8) * 512, 512), Original((kBase + 8) * 512, 512)) << "written at the next sync";

    MEM_page_type* first = Page(f, 0);
    std::memset(first->kaddr, 0x43, 4096);
    ASSERT_EQ(HWM_buffers_write_full_page(first, &MapBlock), ERR_NO_ERR);
    EXPECT_EQ(Device(kBase * 512, 4096), std::vector<uint8_t>(4096, 0x43)) << "a whole page is written at once";
    EXPECT_EQ(DirtyIn(first), 0u);

    MEM_page_type* past = Page(f, 2);
    EXPECT_EQ(HWM_buffers_write_full_page(past, &MapBlock), ERR_IO);
    ExpectAsserts(1);
    for (MEM_page_type* p : {page, first, past})
        MEM_page_put(p);
}

// The pool is fixed: with every record held and nothing to free, the next
// page's buffers are refused and the part of its ring made goes back.
TEST_F(Buffers, RecordBeyondThePoolIsRefusedWhenNothingCanBeFreed) {
    DevInode dev(kWsDev);
    ASSERT_EQ(HWM_blk_dev_open(&dev.inode, nullptr), ERR_NO_ERR);
    std::vector<MEM_page_type*> held;
    for (uint32_t i = 0; i < HWM_BUFFERS_TOTAL / 8; i++) {
        MEM_page_type* page = Page(dev, i);  // held: the cache cannot reclaim it
        ASSERT_EQ(HWM_buffers_create_page_buffers(page, 512), ERR_NO_ERR) << i;
        held.push_back(page);
    }
    EXPECT_EQ(HWM_buffers_stats().free, 0u);
    MEM_page_type* more = Page(dev, HWM_BUFFERS_TOTAL / 8);
    EXPECT_EQ(HWM_buffers_create_page_buffers(more, 2048), ERR_NOMEM);
    EXPECT_EQ(more->buffers, nullptr);
    EXPECT_EQ(HWM_buffers_stats().used, HWM_BUFFERS_TOTAL);
    EXPECT_EQ(HWM_buffers_stats().waiting, 0u);
    ExpectAsserts(3);  // nothing reclaimed, no record, no ring

    MEM_page_put(held.back());
    EXPECT_EQ(MEM_page_cache_free_buffers(1), 1u);
    EXPECT_EQ(HWM_buffers_create_page_buffers(more, 2048), ERR_NO_ERR) << "records freed by the cache";
    MEM_page_put(more);
}

// With the scheduler running every step takes its semaphores: the page
// cache's, the buffer cache's and the card slot's chip select.
TEST_F(Buffers, TaskWritesReadsAndSyncsUnderTheLocks) {
    static DevInode* dev;
    static int32_t open_status, sync_status, read_status;
    static std::vector<uint8_t> read_back;
    DevInode inode(kWsDev);
    dev = &inode;
    read_back.clear();
    StartProcess(1, {{.id = 5, .entry = +[] {
                          uint32_t bits;
                          TSK_pvg_wait_evnt(&bits);
                          open_status = HWM_blk_dev_open(&dev->inode, nullptr);
                          Write(*dev, 0, Pattern(4096, 11));
                          sync_status = HWM_buffers_sync_all();
                          MEM_page_type* page = Page(*dev, 5);
                          read_status = HWM_blk_dev_page_ops.readpage(nullptr, page);
                          read_back.assign(page->kaddr, page->kaddr + 4096);
                          MEM_page_put(page);
                          for (;;)
                              TSK_pvg_wait_evnt(&bits);
                      }, .prio = 10}});
    StartScheduling();
    Send(5);
    EXPECT_EQ(open_status, ERR_NO_ERR);
    EXPECT_EQ(sync_status, ERR_NO_ERR);
    EXPECT_EQ(read_status, ERR_NO_ERR);
    EXPECT_EQ(Device(0, 4096), Pattern(4096, 11));
    EXPECT_EQ(read_back, Original(5 * 4096, 4096));
    for (uint32_t id : {46u, 47u, 48u, 59u})
        EXPECT_EQ(TSK_smphrs[id].queue.head.task, nullptr) << "semaphore " << id << " given back";
}

}  // namespace
