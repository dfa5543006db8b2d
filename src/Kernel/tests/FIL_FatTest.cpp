// unity: alone (file-local names that another source of its target defines too)
// The FAT file system below the names: the formatter's volume, mounts of
// FAT12, FAT16 and FAT32, cluster chains, truncation and the free count,
// the fixed root directory, directory reading, and the volume checked by
// the standard tools.
#include <algorithm>
#include <array>

#include "FIL_TestFat.h"
#include "SIM_host.h"

namespace {

using fattest::FatTest;
using fattest::Image;
using fattest::WriteFile;
using filtest::IsHandle;

uint8_t g_data[70000];
uint8_t g_back[140000];
alignas(4) uint8_t g_dirbuf[4096];

void FillData() {
    const std::vector<uint8_t> pattern = hwmtest::Pattern(sizeof g_data, 3);
    std::copy(pattern.begin(), pattern.end(), g_data);
}

// The formatter's geometry: one FAT sector per 256 clusters as the
// template has it, grown where the data area needs more; no volume below
// one cluster or beyond what FAT16 counts.
TEST(FatFormatGeometry, SizesTheFatForEveryClusterOfTheDataArea) {
    struct Case {
        uint32_t size, total, fat, clusters, bits;
    };
    const Case cases[] = {
        {8u << 20, 16384, 8, 2042, 12},      // data from sector 41
        {16u << 20, 32768, 16, 4089, 16},
        {34768u * 512, 34768, 17, 4339, 16}, // 16 sectors would address 4094 clusters only
        {1u << 20, 2048, 1, 251, 12},
        {1000u * 512 + 100, 1000, 1, 120, 12},  // the partial sector is lost
        {40u << 20, 81920, 40, 10230, 16},
        {42u * 512, 42, 1, 1, 12},
    };
    for (const Case& c : cases) {
        FIL_fat_geometry_type g = FIL_fat_format_geometry(c.size);
        EXPECT_EQ(g.total_sectors, c.total) << c.size;
        EXPECT_EQ(g.fat_sectors, c.fat) << c.size;
        EXPECT_EQ(g.clusters, c.clusters) << c.size;
        EXPECT_EQ(g.fat_bits, c.bits) << c.size;
        EXPECT_GE(uint64_t{g.fat_sectors} * 512 * 8 / g.fat_bits, g.clusters + 2u) << c.size;
    }
    EXPECT_EQ(FIL_fat_format_geometry(41u * 512).fat_bits, 0) << "no room for a cluster";
    EXPECT_EQ(FIL_fat_format_geometry(300u << 20).fat_bits, 0) << "more clusters than FAT16 counts";
    EXPECT_EQ(FIL_fat_format_geometry(0).fat_bits, 0);
}

TEST_F(FatTest, TheFormatWritesTheTemplateBootSectorAndAnEmptyVolume) {
    FormatAndMount();
    Image img = ReadImage();
    ASSERT_EQ(img.bytes.size(), 16u << 20);
    const std::vector<uint8_t> head(img.bytes.begin(), img.bytes.begin() + 62);
    const std::vector<uint8_t> expected = {
        0xEB, 0x3C, 0x90, 'V', 'O', 'R', 'L', 'I', 'X', '1', '0', 0x00, 0x02, 8, 1, 0, 1, 0x00, 0x02,
        0x00, 0x80, 0xF0, 16, 0, 63, 0, 255, 0, 63, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x29,
        0x02, 0x11, 0x00, 0x00, 'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ',
        'F', 'A', 'T', '1', '6', ' ', ' ', ' '};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(img.bytes[510], 0x55);
    EXPECT_EQ(img.bytes[511], 0xAA);
    EXPECT_EQ(std::vector<uint8_t>(img.bytes.begin() + 512, img.bytes.begin() + 516),
              (std::vector<uint8_t>{0xF0, 0xFF, 0xFF, 0xFF}))
        << "the media byte and an end of chain in FAT entries 0 and 1";
    EXPECT_TRUE(std::all_of(img.bytes.begin() + 516, img.bytes.end(), [](uint8_t b) { return b == 0; }));
    Run([] {
        FIL_fat_volume_type vol = Volume();
        EXPECT_EQ(vol.fat_bits, 16);
        EXPECT_EQ(vol.clusters, 4089u);
        EXPECT_EQ(vol.data_start, 49u);
        EXPECT_EQ(vol.free_clusters, 0xFFFFFFFFu);
    });
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

class Fat8MiB : public FatTest {
protected:
    uint32_t ImageSize() const override { return 8u << 20; }
};

TEST_F(Fat8MiB, AnEightMebibyteImageMountsAsFat12) {
    const char label[] = "CARD 7     ";
    omb::SetHostAnswer(SIM_RQST_VOLUME_LABEL, reinterpret_cast<uintptr_t>(label));
    FormatAndMount();
    Run([] {
        FIL_fat_volume_type vol = Volume();
        EXPECT_EQ(vol.fat_bits, 12);
        EXPECT_EQ(vol.clusters, 2042u);
        EXPECT_EQ(vol.data_start, 41u);
        EXPECT_EQ(vol.fat_length, 8u);
        EXPECT_EQ(FIL_vfs_mkdir("/mnt/card0/fpl", 0x744), ERR_NO_ERR);
        EXPECT_EQ(WriteFile("/mnt/card0/fpl/A.FPL", g_data, 5000), 5000);
    });
    Sync();
    Image img = ReadImage();
    EXPECT_EQ(std::string(img.bytes.begin() + 43, img.bytes.begin() + 54), label);
    const auto root = img.Root();
    EXPECT_EQ(Image::ShortName(root[0]), label) << "the label stands in the root directory too";
    EXPECT_EQ(root[0][11], 0x08);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// FAT12 entries of 12 bits straddle the FAT's sectors (entries 341 and
// 682 begin in one sector and end in the next).
TEST_F(Fat8MiB, Fat12ChainsCrossTheSectorsOfTheTable) {
    static uint8_t block[4096];
    for (size_t i = 0; i < sizeof block; i++)
        block[i] = static_cast<uint8_t>(i * 31 + 7);
    FormatAndMount();
    Run([] {
        int32_t fd = FIL_vfs_open("/mnt/card0/LONG.BIN", filtest::kCreate, 0);
        for (int i = 0; i < 700; i++)
            ASSERT_EQ(FIL_vfs_write(fd, block, sizeof block), 4096) << i;
        FIL_vfs_close(fd);
    });
    Sync();
    Image img = ReadImage();
    const int at = Image::Find(img.Root(), "LONG    BIN");
    ASSERT_GE(at, 0);
    const std::vector<uint32_t> chain = img.Chain(Image::Start(img.Root()[at]));
    ASSERT_EQ(chain.size(), 700u);
    for (size_t i = 0; i < chain.size(); i++)
        ASSERT_EQ(chain[i], i + 2) << "allocated in order";
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const std::vector<uint8_t> data = img.Data(2, 700 * 4096);
    for (size_t at_byte : {size_t{341 * 4096}, size_t{682 * 4096 + 5}, size_t{699 * 4096 + 4095}})
        EXPECT_EQ(data[at_byte], block[at_byte % 4096]) << at_byte;
}

class Fat40MiB : public FatTest {
protected:
    uint32_t ImageSize() const override { return 40u << 20; }
};

TEST_F(Fat40MiB, AVolumeOf32MebibytesOrMoreHasItsTotalInThe32BitField) {
    FormatAndMount();
    Image img = ReadImage();
    EXPECT_EQ(Image::Le(img.bytes.data() + 19, 2), 0u);
    EXPECT_EQ(Image::Le(img.bytes.data() + 32, 4), 81920u);
    Run([] {
        FIL_fat_volume_type vol = Volume();
        EXPECT_EQ(vol.clusters, 10230u);
        EXPECT_EQ(vol.fat_length, 40u);
    });
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

class FatTiny : public FatTest {
protected:
    uint32_t ImageSize() const override { return 4096; }
};

// An image too small for one cluster gets no volume: the mount fails.
TEST_F(FatTiny, AnImageWithoutRoomForAClusterIsNotFormatted) {
    Prepare();
    Run([] { EXPECT_EQ(FIL_fat_format("/dev/NOR_FLASH0"), ERR_INVAL); });
    Mount(ERR_GENERIC);
    EXPECT_TRUE(DebugContains("hold no FAT12/16 volume"));
    EXPECT_TRUE(DebugContains("VFS: Can't find a valid VFAT filesystem on dev /dev/NOR_FLASH0."));
}

TEST_F(FatTest, ABootSectorWithoutHeadsIsRefused) {
    Prepare();
    Run([] {
        ASSERT_EQ(FIL_fat_format("/dev/NOR_FLASH0"), 512);
        int32_t fd = FIL_vfs_open("/dev/NOR_FLASH0", filtest::kRead | filtest::kWrite, 0);
        ASSERT_TRUE(IsHandle(fd));
        static uint8_t zero[2];
        EXPECT_EQ(FIL_vfs_write_ofst(fd, zero, 2, 26), 2);
        FIL_vfs_close(fd);
    });
    Mount(ERR_GENERIC);
    EXPECT_TRUE(DebugContains("FAT: bogus bsec data\n"));
}

// Files of every length up to several clusters, read back through the
// kernel and found on the image where the table says.
TEST_F(FatTest, FilesAreWrittenIntoClusterChainsAndReadBack) {
    FillData();
    FormatAndMount();
    static const uint32_t sizes[] = {0, 1, 4095, 4096, 4097, 70000};
    Run([] {
        for (uint32_t size : sizes) {
            const std::string path = "/mnt/card0/F" + std::to_string(size) + ".BIN";
            EXPECT_EQ(WriteFile(path, g_data, size), static_cast<int32_t>(size));
            EXPECT_EQ(fattest::ReadBack(path, g_back, sizeof g_back), std::vector<uint8_t>(g_data, g_data + size));
        }
    });
    Sync();
    Image img = ReadImage();
    const auto root = img.Root();
    for (uint32_t size : sizes) {
        std::string name = "F" + std::to_string(size);
        name.resize(8, ' ');
        const int at = Image::Find(root, name + "BIN");
        ASSERT_GE(at, 0) << size;
        EXPECT_EQ(Image::Size(root[at]), size);
        EXPECT_EQ(img.Chain(Image::Start(root[at])).size(), (size + 4095) / 4096) << size;
        EXPECT_EQ(img.Data(Image::Start(root[at]), size), std::vector<uint8_t>(g_data, g_data + size)) << size;
    }
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// Pages appended where a file's allocated space ends, 16 or more at once,
// go straight to the image, before any sync, with the part page at the
// write's end (its last sector filled up with zeros); so does a write of any
// length that goes on where such a write ended. Fewer pages at a file's
// start, a rewrite and a write that starts inside a page go through the
// cache. Every byte reads back the same through the file system and from
// the image, and fsck finds the volume whole.
TEST_F(FatTest, WholePagesAppendedGoStraightToTheImage) {
    FillData();
    FormatAndMount();
    constexpr uint32_t Whole = 16 * 4096;
    constexpr uint32_t More = 3 * 4096 + 10;  // going on from Whole
    Run([] {
        int32_t fd = FIL_vfs_open("/mnt/card0/D.BIN", filtest::kCreate, 0);
        ASSERT_GT(fd, 0);
        EXPECT_EQ(FIL_vfs_write(fd, g_data, Whole + 100), static_cast<int32_t>(Whole + 100));
        FIL_vfs_close(fd);
        EXPECT_EQ(WriteFile("/mnt/card0/S.BIN", g_data, 15 * 4096), 15 * 4096);
        fd = FIL_vfs_open("/mnt/card0/G.BIN", filtest::kCreate, 0);
        ASSERT_GT(fd, 0);
        EXPECT_EQ(FIL_vfs_write(fd, g_data, Whole), static_cast<int32_t>(Whole));
        EXPECT_EQ(FIL_vfs_write(fd, g_data + 5, More), static_cast<int32_t>(More));
        FIL_vfs_close(fd);
    });
    Image early = ReadImage();
    const uint8_t* first = early.Sector(early.data_start);  // the first file's first cluster, 2
    EXPECT_TRUE(std::equal(g_data, g_data + Whole + 100, first)) << "the pages and the part page are on the image";
    EXPECT_TRUE(std::all_of(first + Whole + 100, first + Whole + 512, [](uint8_t b) { return b == 0; }))
        << "the part page's last sector is filled up with zeros";
    const uint8_t* second = first + Whole + 4096;  // the next file's first cluster
    EXPECT_FALSE(std::equal(g_data, g_data + 4096, second)) << "fewer pages wait in the cache";
    const uint8_t* third = second + 15 * 4096;
    std::vector<uint8_t> going_on(g_data, g_data + Whole);
    going_on.insert(going_on.end(), g_data + 5, g_data + 5 + More);
    EXPECT_TRUE(std::equal(going_on.begin(), going_on.end(), third)) << "a write going on goes straight";

    std::vector<uint8_t> expected(g_data, g_data + Whole + 100);
    const uint8_t* other = g_data + 1000;
    std::copy(other, other + 10, expected.begin() + 5000);
    expected.insert(expected.end(), other, other + Whole);
    Run([other, &expected] {
        int32_t fd = FIL_vfs_open("/mnt/card0/D.BIN", filtest::kWrite, 0);
        ASSERT_GT(fd, 0);
        EXPECT_EQ(FIL_vfs_seek(fd, 5000, 0), 5000);
        EXPECT_EQ(FIL_vfs_write(fd, other, 10), 10);
        EXPECT_EQ(FIL_vfs_seek(fd, Whole + 100, 0), static_cast<int32_t>(Whole + 100));
        EXPECT_EQ(FIL_vfs_write(fd, other, Whole), static_cast<int32_t>(Whole));
        FIL_vfs_close(fd);
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/D.BIN", g_back, sizeof g_back), expected);
    });
    Sync();
    Image img = ReadImage();
    const int at = Image::Find(img.Root(), "D       BIN");
    ASSERT_GE(at, 0);
    EXPECT_EQ(Image::Size(img.Root()[at]), expected.size());
    EXPECT_EQ(img.Data(Image::Start(img.Root()[at]), static_cast<uint32_t>(expected.size())), expected);
    const int small = Image::Find(img.Root(), "S       BIN");
    ASSERT_GE(small, 0);
    EXPECT_EQ(img.Data(Image::Start(img.Root()[small]), 15 * 4096), std::vector<uint8_t>(g_data, g_data + 15 * 4096));
    const int going = Image::Find(img.Root(), "G       BIN");
    ASSERT_GE(going, 0);
    EXPECT_EQ(Image::Size(img.Root()[going]), going_on.size());
    EXPECT_EQ(img.Data(Image::Start(img.Root()[going]), static_cast<uint32_t>(going_on.size())), going_on);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// A part of a page written into a file whose page the cache no longer
// holds (it left after a sync), then read back before the next sync: the
// read fills the rest of the page from the image and keeps the written part
// to be saved, instead of dropping it with the page's records.
TEST_F(FatTest, APartPageWrittenThenReadBeforeASyncKeepsItsBytes) {
    FillData();
    FormatAndMount();
    std::vector<uint8_t> expected(g_data, g_data + 2 * 4096);
    std::copy(g_data + 40000, g_data + 40010, expected.begin() + 5000);
    Run([&expected] {
        ASSERT_EQ(WriteFile("/mnt/card0/P.BIN", g_data, 2 * 4096), 2 * 4096);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        EXPECT_GE(MEM_page_cache_shrink(100000), 2u);
        int32_t fd = FIL_vfs_open("/mnt/card0/P.BIN", filtest::kWrite, 0);
        ASSERT_GT(fd, 0);
        EXPECT_EQ(FIL_vfs_seek(fd, 5000, 0), 5000);
        EXPECT_EQ(FIL_vfs_write(fd, g_data + 40000, 10), 10);
        FIL_vfs_close(fd);
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/P.BIN", g_back, sizeof g_back), expected);
    });
    Sync();
    Image img = ReadImage();
    const int at = Image::Find(img.Root(), "P       BIN");
    ASSERT_GE(at, 0);
    EXPECT_EQ(img.Data(Image::Start(img.Root()[at]), 2 * 4096), expected);
    ExpectAsserts(1);  // fewer pages to give than asked for
}

TEST_F(FatTest, TruncatingFreesTheClustersAndClearsTheFirstCluster) {
    FillData();
    FormatAndMount();
    Run([] {
        ASSERT_EQ(WriteFile("/mnt/card0/T.BIN", g_data, 4097), 4097);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
    });
    Image before = ReadImage();
    const int at = Image::Find(before.Root(), "T       BIN");
    ASSERT_GE(at, 0);
    const std::vector<uint32_t> chain = before.Chain(Image::Start(before.Root()[at]));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(before.Fat(chain[0]), chain[1]) << "the second linked from the first";
    Run([] {
        int32_t fd = FIL_vfs_open("/mnt/card0/T.BIN", filtest::kWrite, 0);
        EXPECT_EQ(FIL_vfs_truncate(fd, 0), ERR_NO_ERR);
        FIL_vfs_close(fd);
        EXPECT_EQ(Volume().free_clusters, 0xFFFFFFFFu) << "unknown on FAT16";
    });
    Sync();
    Image after = ReadImage();
    EXPECT_EQ(Image::Start(after.Root()[at]), 0u);
    EXPECT_EQ(Image::Size(after.Root()[at]), 0u);
    EXPECT_EQ(after.Fat(chain[0]), 0u);
    EXPECT_EQ(after.Fat(chain[1]), 0u);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// FAT makes an inode anew at every lookup, so one whose write-back failed
// at its last release cannot be kept for a later sync: the file's next
// inode would be written first and the kept one's late write-back would
// undo that. The failed write-back goes with its inode, and what the file
// gets later stands; the next sync tells what went, once.
TEST_F(FatTest, AWriteBackThatFailedAtTheLastReleaseNeverUndoesALaterWrite) {
    FillData();
    FormatAndMount();
    Run([] {
        const uint32_t used = FIL_inode_stats().used;
        {
            filtest::WriteBackFault fault(Sb(), [](FIL_inode_type*) { return ERR_IO; });
            ASSERT_EQ(WriteFile("/mnt/card0/K.BIN", g_data, 10000), 10000);
            FIL_dcache_prune(FIL_MAX_DENTRIES);  // the last release, its write-back failing
        }
        EXPECT_EQ(FIL_inode_stats().kept, 0u);
        EXPECT_EQ(FIL_inode_stats().used, used) << "the inode went with its write-back";
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/K.BIN", g_back, sizeof g_back).size(), 0u) << "as the entry has it";
        ASSERT_EQ(WriteFile("/mnt/card0/K.BIN", g_data + 5, 300), 300);
        FIL_dcache_prune(FIL_MAX_DENTRIES);  // written back at its release
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_IO) << "the write-back that went with its inode";
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR) << "told once";
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/K.BIN", g_back, sizeof g_back),
                  std::vector<uint8_t>(g_data + 5, g_data + 305));
    });
    Image img = ReadImage();
    const int at = Image::Find(img.Root(), "K       BIN");
    ASSERT_GE(at, 0);
    EXPECT_EQ(Image::Size(img.Root()[at]), 300u);
    EXPECT_EQ(img.Data(Image::Start(img.Root()[at]), 300), std::vector<uint8_t>(g_data + 5, g_data + 305));
}

// Writes that returned their counts and a close that returned 0 do not
// make a write-back that went with its inode a success. The volume tells
// it once to each file open when it went, at that file's next fsync (a
// synchronous write or truncation here), whichever program holds it - so
// another program's fsync never takes it from the writer's - and once to a
// sync. A file opened after it is not told; the manager's periodic
// write-back tells no one.
TEST_F(FatTest, AWriteBackDroppedWithItsInodeIsToldOnceToEachFileOpenThenAndToASync) {
    FillData();
    FormatAndMount();
    int32_t writers = 0;
    int32_t others = 0;
    const auto drop = [] {
        filtest::WriteBackFault fault(Sb(), [](FIL_inode_type*) { return ERR_IO; });
        for (const char* path : {"/mnt/card0/A.BIN", "/mnt/card0/B.BIN"})
            ASSERT_EQ(WriteFile(path, g_data, 700), 700) << path;
        FIL_dcache_prune(FIL_MAX_DENTRIES);  // both go with their write-backs
    };
    Run([&] {
        writers = FIL_vfs_open("/mnt/card0/LOG.BIN", filtest::kCreate | FIL_OPEN_SYNC, 0);
        ASSERT_TRUE(IsHandle(writers));
    });
    Run([&] {
        others = FIL_vfs_open("/mnt/card0/OTHER.BIN", filtest::kCreate | FIL_OPEN_SYNC, 0);
        ASSERT_TRUE(IsHandle(others));
    }, filtest::kOther);
    Run([&] {
        drop();
        FIL_vfs_write_back();
    });
    Run([&] {
        EXPECT_EQ(FIL_vfs_write(others, g_data, 100), ERR_IO) << "another program's file, open then";
        EXPECT_EQ(FIL_vfs_write(others, g_data, 100), 100) << "told once";
    }, filtest::kOther);
    Run([&] {
        const int32_t late = FIL_vfs_open("/mnt/card0/LATE.BIN", filtest::kCreate | FIL_OPEN_SYNC, 0);
        EXPECT_EQ(FIL_vfs_write(late, g_data, 100), 100) << "a file opened after it";
        FIL_vfs_close(late);
        EXPECT_EQ(FIL_vfs_truncate(writers, 50), ERR_IO) << "the writer's, though another was told first";
        EXPECT_EQ(FIL_vfs_write(writers, g_data, 100), 100) << "told once";
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_IO) << "a sync, though both files were told";
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR) << "told once";
        drop();  // a later one is told anew
        EXPECT_EQ(FIL_vfs_write(writers, g_data, 100), ERR_IO);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_IO);
        FIL_vfs_close(writers);
    });
    Run([&] {
        EXPECT_EQ(FIL_vfs_write(others, g_data, 100), ERR_IO);
        FIL_vfs_close(others);
    }, filtest::kOther);
}

// A truncation that grows a file gives it the clusters of its new size,
// filled with zeros, so the entry never claims data the table lacks.
TEST_F(FatTest, GrowingAFileByTruncationTakesZeroFilledClusters) {
    FillData();
    FormatAndMount();
    Run([] {
        ASSERT_EQ(WriteFile("/mnt/card0/G.BIN", g_data, 100), 100);
        int32_t fd = FIL_vfs_open("/mnt/card0/G.BIN", filtest::kWrite, 0);
        EXPECT_EQ(FIL_vfs_truncate(fd, 9000), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_size(fd), 9000);
        FIL_vfs_close(fd);
        std::vector<uint8_t> expected(g_data, g_data + 100);
        expected.resize(9000, 0);
        EXPECT_EQ(fattest::ReadBack("/mnt/card0/G.BIN", g_back, sizeof g_back), expected);
    });
    Sync();
    Image img = ReadImage();
    const int at = Image::Find(img.Root(), "G       BIN");
    ASSERT_GE(at, 0);
    EXPECT_EQ(Image::Size(img.Root()[at]), 9000u);
    EXPECT_EQ(img.Chain(Image::Start(img.Root()[at])).size(), 3u);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_F(FatTest, TheFixedRootTakes512EntriesAndRefusesMore) {
    FormatAndMount();
    Run([] {
        for (int i = 0; i < 512; i++) {
            char path[32];
            snprintf(path, sizeof path, "/mnt/card0/R%d", i);
            ASSERT_EQ(WriteFile(path, g_data, 0), 0) << i;
        }
        EXPECT_EQ(WriteFile("/mnt/card0/R512", g_data, 0), ERR_NOSPC);
    });
    ExpectAsserts(2);  // the root that cannot grow, the create
}

TEST_F(FatTest, ReadingTheRootGivesTheDotsFirstThenTheEntries) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/Sub", 0x744), ERR_NO_ERR);
        ASSERT_EQ(WriteFile("/mnt/card0/A.TXT", g_data, 3), 3);
        EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR) << "sizes are read from the entries";
        EXPECT_EQ(filtest::List("/mnt/card0", 60), (std::vector<std::string>{".", "..", "Sub", "A.TXT"}))
            << "a small buffer resumes where it stopped";
        EXPECT_EQ(filtest::List("/mnt/card0/Sub"), (std::vector<std::string>{".", ".."}));
        int32_t fd = FIL_vfs_open("/mnt/card0", filtest::kDir, 0);
        int32_t n = FIL_vfs_read_dir(fd, g_dirbuf, sizeof g_dirbuf);
        const std::vector<filtest::Dirent> d = filtest::ParseDirents(g_dirbuf, n);
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(d[2].mode, uint32_t{FIL_MODE_DIR});
        EXPECT_EQ(d[3].mode, uint32_t{FIL_MODE_REG});
        EXPECT_EQ(d[3].size, 3u);
        FIL_vfs_close(fd);
    });
}

TEST_F(FatTest, DirectoriesNestGrowAndAreRemovedOnlyWhenEmpty) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/A", 0x744), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/A/B", 0x744), ERR_NO_ERR);
        // 200 names of two slots each and their short entries take five
        // 4096-byte clusters.
        for (int i = 0; i < 200; i++) {
            char path[64];
            snprintf(path, sizeof path, "/mnt/card0/A/B/entry number %d", i);
            ASSERT_EQ(WriteFile(path, g_data, 10), 10) << i;
        }
        EXPECT_EQ(FIL_vfs_rmdir("/mnt/card0/A"), ERR_NOT_EMPTY);
        EXPECT_EQ(FIL_vfs_delete("/mnt/card0/A/B/entry number 7"), ERR_NO_ERR);
        EXPECT_EQ(filtest::List("/mnt/card0/A/B").size(), 2u + 199u);
        FIL_stat_type st{};
        int32_t fd = FIL_vfs_open("/mnt/card0/A/B", filtest::kDir, 0);
        EXPECT_EQ(FIL_vfs_fstat(fd, &st), ERR_NO_ERR);
        EXPECT_EQ(st.size, 5u * 4096u);
        FIL_vfs_close(fd);
    });
    Sync();
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    Run([] {
        for (int i = 0; i < 200; i++) {
            if (i == 7)
                continue;
            char path[64];
            snprintf(path, sizeof path, "/mnt/card0/A/B/entry number %d", i);
            ASSERT_EQ(FIL_vfs_delete(path), ERR_NO_ERR) << i;
        }
        EXPECT_EQ(FIL_vfs_rmdir("/mnt/card0/A/B"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rmdir("/mnt/card0/A"), ERR_NO_ERR);
        EXPECT_EQ(filtest::List("/mnt/card0"), (std::vector<std::string>{".", ".."}));
    });
    Sync();
    fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_NE(fsck.out.find("0 files, 0/4089 clusters"), std::string::npos) << fsck.out;
}

TEST_F(FatTest, RenamingADirectoryElsewhereRewritesItsDotDot) {
    FormatAndMount();
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/FROM", 0x744), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/TO", 0x744), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/FROM/MOVED", 0x744), ERR_NO_ERR);
        ASSERT_EQ(WriteFile("/mnt/card0/FROM/MOVED/IN.TXT", g_data, 20), 20);
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0/FROM/MOVED", "/mnt/card0/TO/MOVED"), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_rename("/mnt/card0/TO/MOVED/IN.TXT", "/mnt/card0/TO/MOVED/renamed in.txt"), ERR_NO_ERR);
        EXPECT_EQ(filtest::List("/mnt/card0/FROM"), (std::vector<std::string>{".", ".."}));
        EXPECT_EQ(filtest::List("/mnt/card0/TO/MOVED"), (std::vector<std::string>{".", "..", "renamed in.txt"}));
    });
    Sync();
    Image img = ReadImage();
    const auto root = img.Root();
    const int to = Image::Find(root, "TO         ");
    ASSERT_GE(to, 0);
    const auto to_dir = img.Dir(Image::Start(root[to]));
    const int moved = Image::Find(to_dir, "MOVED      ");
    ASSERT_GE(moved, 0);
    const auto moved_dir = img.Dir(Image::Start(to_dir[moved]));
    EXPECT_EQ(Image::ShortName(moved_dir[1]), "..         ");
    EXPECT_EQ(Image::Start(moved_dir[1]), Image::Start(root[to])) << "'..' points at the new parent";
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_F(FatTest, VolumeInformationReadsAndWritesTheBootSector) {
    FormatAndMount();
    Run([] {
        alignas(4) static uint8_t rec[48];
        int32_t fd = FIL_vfs_open("/mnt/card0", filtest::kDir, 0);
        ASSERT_EQ(FIL_vfs_ioctl(fd, 102, rec, 48), ERR_NO_ERR);
        EXPECT_EQ(filtest::Le(rec, 4), 0x1102u);
        EXPECT_STREQ(reinterpret_cast<const char*>(rec + 4), "fat");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 34), 11), "NO NAME    ");
        std::memcpy(rec + 34, "FLIGHTS\0\0\0\0", 11);
        rec[0] = 0x44;
        EXPECT_EQ(FIL_vfs_ioctl(fd, 103, rec, 48), ERR_NO_ERR);
        EXPECT_EQ(FIL_vfs_ioctl(fd, 103, rec, 40), ERR_INVAL);
        std::memcpy(rec + 4, "vfat", 5);
        EXPECT_EQ(FIL_vfs_ioctl(fd, 103, rec, 48), ERR_INVAL);
        FIL_vfs_close(fd);
    });
    Sync();
    Image img = ReadImage();
    EXPECT_EQ(img.bytes[39], 0x44);
    EXPECT_EQ(std::string(img.bytes.begin() + 43, img.bytes.begin() + 54), std::string("FLIGHTS\0\0\0\0", 11));
    ExpectAsserts(2);
}

// FAT32, as the standard formatter makes it: the root is a cluster chain,
// and FSINFO keeps the free count.
class Fat32Test : public FatTest {
protected:
    uint32_t ImageSize() const override { return 36u << 20; }
    void SetUp() override {
        FatTest::SetUp();
        fattest::ToolRun mkfs =
            fattest::RunTool(fattest::Quote(fattest::Tool("mkfs.fat")) + " -F 32 -s 1 " + fattest::Quote(work_->Image()));
        ASSERT_EQ(mkfs.status, 0) << mkfs.out;
        Prepare();
        Mount();
    }
    uint32_t FsinfoFree() const {
        Image img = ReadImage();
        const uint32_t sector = Image::Le(img.bytes.data() + 48, 2);
        return Image::Le(img.Sector(sector) + 488, 4);
    }
};

TEST_F(Fat32Test, AFat32VolumeKeepsItsFreeCountInFsinfo) {
    FillData();
    Run([] {
        FIL_fat_volume_type vol = Volume();
        EXPECT_EQ(vol.fat_bits, 32);
        EXPECT_EQ(vol.sec_per_clus, 1);
        EXPECT_NE(vol.free_clusters, 0xFFFFFFFFu);
    });
    const uint32_t free0 = FsinfoFree();
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/plans", 0x744), ERR_NO_ERR);
        EXPECT_EQ(WriteFile("/mnt/card0/plans/long flight plan.fpl", g_data, 70000), 70000);
        EXPECT_EQ(WriteFile("/mnt/card0/T.BIN", g_data, 4097), 4097);
    });
    Sync();
    const uint32_t clusters_used = 1 + (70000 + 511) / 512 + 9;
    EXPECT_EQ(FsinfoFree(), free0 - clusters_used);
    Run([] {
        int32_t fd = FIL_vfs_open("/mnt/card0/T.BIN", filtest::kWrite, 0);
        EXPECT_EQ(FIL_vfs_truncate(fd, 0), ERR_NO_ERR);
        FIL_vfs_close(fd);
    });
    Sync();
    EXPECT_EQ(FsinfoFree(), free0 - clusters_used + 9);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    fattest::ToolRun type = fattest::Mtype(work_->Image(), "/plans/long flight plan.fpl");
    EXPECT_EQ(type.status, 0);
    EXPECT_TRUE(type.out == std::string(reinterpret_cast<const char*>(g_data), 70000)) << type.out.size();
}

TEST_F(Fat32Test, AFat32RootGrowsByClusters) {
    Run([] {
        for (int i = 0; i < 40; i++) {
            char path[64];
            snprintf(path, sizeof path, "/mnt/card0/a root entry %d.txt", i);
            ASSERT_EQ(WriteFile(path, g_data, 1), 1) << i;
        }
        EXPECT_EQ(filtest::List("/mnt/card0").size(), 42u);
    });
    Sync();
    Image img = ReadImage();
    EXPECT_GT(img.Chain(img.root_cluster).size(), 1u);
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

}  // namespace

namespace {

class FatSmall : public fattest::FatTest {
protected:
    uint32_t ImageSize() const override { return 256u << 10; }  // 59 clusters
};

uint8_t g_fill[4096];

// A removed directory's last changes are never written: its cluster may
// already hold a file's data when the next sync comes.
TEST_F(FatSmall, ARemovedDirectoryNeverOverwritesTheFileThatReusesItsCluster) {
    FillData();
    FormatAndMount();
    Run([] {
        ASSERT_EQ(FIL_vfs_mkdir("/mnt/card0/D", 0x744), ERR_NO_ERR);
        ASSERT_EQ(WriteFile("/mnt/card0/D/X.TXT", g_data, 1), 1);
        ASSERT_EQ(FIL_vfs_delete("/mnt/card0/D/X.TXT"), ERR_NO_ERR);
        ASSERT_EQ(FIL_vfs_rmdir("/mnt/card0/D"), ERR_NO_ERR);
        // The next-fit search comes back to the directory's cluster only
        // once the rest of the volume is taken.
        int32_t fd = FIL_vfs_open("/mnt/card0/FILL.BIN", filtest::kCreate, 0);
        for (int i = 0; i < 57; i++)
            ASSERT_EQ(FIL_vfs_write(fd, g_fill, sizeof g_fill), 4096) << i;
        FIL_vfs_close(fd);
        fd = FIL_vfs_open("/mnt/card0/F.BIN", filtest::kCreate | FIL_OPEN_SYNC, 0);
        EXPECT_EQ(FIL_vfs_write(fd, g_data, 4096), 4096);
        FIL_vfs_close(fd);
    });
    Sync();
    Image img = ReadImage();
    const int at = Image::Find(img.Root(), "F       BIN");
    ASSERT_GE(at, 0);
    EXPECT_EQ(Image::Start(img.Root()[at]), 2u) << "the removed directory's cluster";
    EXPECT_EQ(img.Data(2, 4096), std::vector<uint8_t>(g_data, g_data + 4096));
    fattest::ToolRun fsck = fattest::Fsck(work_->Image());
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}


// A file whose cluster chain loops back on itself, under a size far past
// the volume: reading it ends with an error once it would hold more
// clusters than the volume has, instead of going round the loop until the
// size the entry claims.
TEST_F(FatSmall, AFileWhoseChainLoopsReadsNoFurtherThanTheVolumeHolds) {
    fattest::ToolRun mkfs =
        fattest::RunTool(fattest::Quote(fattest::Tool("mkfs.fat")) + " -F 12 " + fattest::Quote(work_->Image()));
    ASSERT_EQ(mkfs.status, 0) << mkfs.out;
    Image img = ReadImage();
    ASSERT_EQ(img.fat_bits, 12u);
    std::array<uint8_t, 32> entry{};
    const std::string name = "LOOP    BIN";
    std::copy(name.begin(), name.end(), entry.begin());
    entry[11] = 0x20;
    entry[26] = 2;                       // first cluster 2
    entry[28] = 0x00, entry[31] = 0x7F;  // 0x7F000000 bytes
    hwmtest::WriteAt(work_->Image(), uint64_t{img.root_start} * img.bps, {entry.begin(), entry.end()});
    for (uint32_t fat = 0; fat < img.fats; fat++) {
        const uint64_t at = uint64_t{img.reserved + fat * img.fat_len} * img.bps + 3;  // cluster 2's entry
        const uint8_t high = img.Sector(img.reserved + fat * img.fat_len)[4];
        hwmtest::WriteAt(work_->Image(), at, {0x02, static_cast<uint8_t>(high & 0xF0)});  // 2 -> 2
    }
    const uint64_t volume = uint64_t{img.clusters} * img.spc * img.bps;
    Prepare();
    Mount();
    Run([volume] {
        const int32_t fd = FIL_vfs_open("/mnt/card0/LOOP.BIN", filtest::kRead, 0);
        ASSERT_TRUE(IsHandle(fd));
        uint64_t total = 0;
        int32_t n = 0;
        while (total <= volume && (n = FIL_vfs_read(fd, g_fill, sizeof g_fill)) > 0)
            total += static_cast<uint32_t>(n);
        EXPECT_EQ(n, ERR_IO);
        EXPECT_LE(total, volume);
        FIL_vfs_close(fd);
    });
    EXPECT_GT(UTL_assert_stats.asserts, 0u);
    ExpectAsserts(UTL_assert_stats.asserts);  // the driver's own reports of the broken chain
}

}  // namespace
