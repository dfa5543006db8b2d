// The node layer on the 16 MB chip: creating files and directories, data
// of ordinary and large files, holes, the last slot, truncation and
// delete, each checked after a power cycle through the node layer and the
// independent reader; and a run with the simulation's defects on.
#include <gtest/gtest-spi.h>

#include "JFFS_TestSupport.h"

namespace {

using namespace jffstest;

class JffsNode : public JffsTest {
protected:
    void SetUp() override {
        JffsTest::SetUp();
        Boot();
        ASSERT_NE(Mount(), nullptr);
    }
    // Power off without unmount or sync, boot and mount again.
    JFFS_sb_type* Remount(bool defects = false, uint32_t seed = 1) {
        PowerCycle();
        Boot(defects, seed);
        return Mount();
    }
    void ExpectReaderAgrees(JFFS_sb_type* sb) {
        const Tree view = View(sb);
        const ReaderRun py = PythonReader(work_->Nand());
        EXPECT_EQ(py.status, 0) << py.out;
        EXPECT_TRUE(py.tree == view) << "reader:\n" << Describe(py.tree) << "node layer:\n" << Describe(view);
    }
};

TEST_F(JffsNode, FilesAndDirectoriesKeepTheirDataAcrossAPowerCycle) {
    EXPECT_EQ(Create(sb_, "/logs", kDirectory), ERR_NO_ERR);
    EXPECT_EQ(Lookup(sb_, "/logs")->ino, 7) << "the first file after a mount gets inode 7";
    EXPECT_EQ(Create(sb_, "/logs/today.txt"), ERR_NO_ERR);
    EXPECT_EQ(Write(sb_, "/logs/today.txt", 0, Pattern(3000, 1)), ERR_NO_ERR);
    EXPECT_EQ(Write(sb_, "/logs/today.txt", 1000, "rewritten in the middle"), ERR_NO_ERR);
    EXPECT_EQ(Create(sb_, "/empty"), ERR_NO_ERR);
    const std::string name90(90, 'x');
    EXPECT_EQ(Create(sb_, "/" + name90), ERR_NO_ERR);
    EXPECT_EQ(Write(sb_, "/" + name90, 0, "long name"), ERR_NO_ERR);
    EXPECT_EQ(Create(sb_, "/logs/today.txt"), ERR_GENERIC) << "a name that exists";
    EXPECT_EQ(Create(sb_, "/" + std::string(91, 'y')), ERR_GENERIC) << "91 characters";

    std::string today = Pattern(3000, 1);
    today.replace(1000, 23, "rewritten in the middle");
    Tree expected = {{"/logs", {true, ""}},
                     {"/logs/today.txt", {false, today}},
                     {"/empty", {false, ""}},
                     {"/" + name90, {false, "long name"}}};
    EXPECT_TRUE(View(sb_) == expected) << Describe(View(sb_));

    JFFS_sb_type* sb = Remount();
    ASSERT_NE(sb, nullptr);
    EXPECT_TRUE(View(sb) == expected) << Describe(View(sb));
    ExpectReaderAgrees(sb);
    EXPECT_EQ(Lookup(sb, "/logs/today.txt")->secs, 6);
    ExpectAsserts(2);  // the two refused creates
}

TEST_F(JffsNode, AWriteBeyondTheEndFillsTheHoleWithZeros) {
    ASSERT_EQ(Create(sb_, "/holes"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/holes", 10000, Pattern(100, 2)), ERR_NO_ERR);
    JFFS_mnode_type* node = Lookup(sb_, "/holes");
    EXPECT_EQ(node->size, 10100u);
    EXPECT_EQ(Read(node), std::string(10000, '\0') + Pattern(100, 2));
    ASSERT_EQ(JFFS_fill_data(sb_, node, 0xEE, 700, 300), ERR_NO_ERR);
    std::string expected = std::string(10000, '\0') + Pattern(100, 2);
    expected.replace(700, 300, std::string(300, '\xEE'));
    EXPECT_EQ(Read(node), expected);
    JFFS_sb_type* sb = Remount();
    EXPECT_EQ(Read(Lookup(sb, "/holes")), expected);
}

TEST_F(JffsNode, AnOrdinaryFileEndsAtItsLastSlot) {
    ASSERT_EQ(Create(sb_, "/big.dat"), ERR_NO_ERR);
    const std::string full = Pattern(1032 * 512, 3);
    ASSERT_EQ(Write(sb_, "/big.dat", 0, full), ERR_NO_ERR);
    JFFS_mnode_type* node = Lookup(sb_, "/big.dat");
    EXPECT_EQ(node->secs, 1032);
    EXPECT_NE(*JFFS_slot_get(node, 1033), JFFS_NO_SECTOR);
    EXPECT_EQ(Write(sb_, "/big.dat", 1032 * 512, "x"), ERR_FBIG);
    EXPECT_EQ(node->size, 1032u * 512u);
    JFFS_sb_type* sb = Remount();
    EXPECT_EQ(Read(Lookup(sb, "/big.dat")), full);
    ExpectAsserts(1);  // slot 1034
}

TEST_F(JffsNode, LargeFilesAreChosenByNameAndKeepWholeBlocks) {
    struct Case {
        const char* name;
        bool large;
    } cases[] = {{"navdata.bin", true}, {"splash_07.tga_crc", true}, {"a.exe", true}, {"boot.dll", true},
                 {".exe", false},       {"x.bin2", false},          {"note.txt", false}};
    for (const Case& c : cases)
        EXPECT_EQ(JFFS_is_large_file(c.name, static_cast<uint32_t>(strlen(c.name))), c.large) << c.name;

    ASSERT_EQ(Create(sb_, "/sys.bin"), ERR_NO_ERR);
    JFFS_mnode_type* node = Lookup(sb_, "/sys.bin");
    EXPECT_TRUE(node->flags & JFFS_MN_LARGE);
    const std::string first = Pattern(40000, 4);
    ASSERT_EQ(Write(sb_, "/sys.bin", 0, first), ERR_NO_ERR);
    EXPECT_EQ(node->secs, 3 * 32) << "blocks times sectors per block";
    const uint32_t b0 = static_cast<uint32_t>(node->slots[2]);
    EXPECT_EQ(sb_->blocks[b0].state, JFFS_BLK_FULL);

    // A rewrite of its start goes to a fresh block; the old one is erased.
    std::string second = first;
    second.replace(0, 8192, Pattern(8192, 5));
    ASSERT_EQ(Write(sb_, "/sys.bin", 0, Pattern(8192, 5)), ERR_NO_ERR);
    EXPECT_NE(static_cast<uint32_t>(node->slots[2]), b0);
    EXPECT_EQ(sb_->blocks[b0].state, JFFS_BLK_ERASED);
    EXPECT_EQ(Read(node), second);

    JFFS_sb_type* sb = Remount();
    node = Lookup(sb, "/sys.bin");
    EXPECT_EQ(Read(node), second);
    EXPECT_EQ(sb->blocks[node->slots[2]].state, JFFS_BLK_FULL) << "the scan takes the block whole";
    ExpectReaderAgrees(sb);

    ASSERT_EQ(Truncate(sb, "/sys.bin", 20000), ERR_NO_ERR);
    EXPECT_EQ(node->secs, 2 * 32);
    EXPECT_EQ(Read(node), second.substr(0, 20000));
    sb = Remount();
    EXPECT_EQ(Read(Lookup(sb, "/sys.bin")), second.substr(0, 20000));
    ExpectReaderAgrees(sb);
}

TEST_F(JffsNode, TruncationAndDeleteLeaveNothingBehind) {
    ASSERT_EQ(Create(sb_, "/d", kDirectory), ERR_NO_ERR);
    ASSERT_EQ(Create(sb_, "/d/a"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/d/a", 0, Pattern(5000, 6)), ERR_NO_ERR);
    ASSERT_EQ(Create(sb_, "/d/b"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/d/b", 0, Pattern(700, 7)), ERR_NO_ERR);
    EXPECT_EQ(JFFS_first_child(sb_, Lookup(sb_, "/d")) != nullptr, true);

    ASSERT_EQ(Truncate(sb_, "/d/a", 1000), ERR_NO_ERR);
    JFFS_mnode_type* a = Lookup(sb_, "/d/a");
    EXPECT_EQ(a->secs, 2);
    EXPECT_EQ(*JFFS_slot_get(a, 4), JFFS_NO_SECTOR);
    EXPECT_EQ(Read(a), Pattern(1000, 6));
    ASSERT_EQ(Delete(sb_, "/d/b"), ERR_NO_ERR);
    EXPECT_EQ(Lookup(sb_, "/d/b"), nullptr);

    JFFS_sb_type* sb = Remount();
    Tree expected = {{"/d", {true, ""}}, {"/d/a", {false, Pattern(1000, 6)}}};
    EXPECT_TRUE(View(sb) == expected) << Describe(View(sb));
    ExpectReaderAgrees(sb);
    ASSERT_EQ(Delete(sb, "/d/a"), ERR_NO_ERR);
    EXPECT_EQ(JFFS_first_child(sb, Lookup(sb, "/d")), nullptr);
    sb = Remount();
    EXPECT_TRUE(View(sb) == (Tree{{"/d", {true, ""}}})) << Describe(View(sb));
    // Every sector of the deleted files is obsolete: only the directory's
    // two node sectors are valid.
    uint32_t valid = 0;
    for (uint32_t b = 0; b < sb->blk_cnt; b++)
        valid += static_cast<uint32_t>(sb->blocks[b].valid > 0 && sb->blocks[b].state != JFFS_BLK_ERASED
                                           ? sb->blocks[b].valid
                                           : 0);
    EXPECT_EQ(valid, 2u);
}

// A sector of each kind with bits flipped on flash: one is corrected, two
// are reported and the sector is not used (a file without a trustworthy
// node or sector goes at the mount; a read stops at the damaged run).
TEST_F(JffsNode, FlippedBitsOnFlashAreCorrectedOrReported) {
    struct Kind {
        const char* what;
        int sector;  // which one, from the volume below
        bool spare;
        const char* damaged;  // the file that two bits spoil
        bool goes;            // ...and whether it goes at the mount
    } kinds[] = {
        {"dirnode", 0, false, "/plain", true},
        {"inode node", 1, false, "/plain", true},
        {"data sector", 2, false, "/plain", false},
        {"large-file sector", 3, false, "/image.bin", false},
        {"spare record", 4, true, "/plain", true},
    };
    for (const Kind& k : kinds) {
        for (int bits = 1; bits <= 2; bits++) {
            SCOPED_TRACE(std::string(k.what) + (bits == 1 ? ", one bit" : ", two bits"));
            PowerCycle();
            NewNandFile(work_->Nand(), kChip16);
            Boot();
            JFFS_sb_type* sb = Mount();
            ASSERT_EQ(Create(sb, "/plain"), ERR_NO_ERR);
            ASSERT_EQ(Write(sb, "/plain", 0, Pattern(1200, 8)), ERR_NO_ERR);
            ASSERT_EQ(Create(sb, "/image.bin"), ERR_NO_ERR);
            ASSERT_EQ(Write(sb, "/image.bin", 0, Pattern(1500, 9)), ERR_NO_ERR);
            JFFS_mnode_type* plain = Lookup(sb, "/plain");
            const uint32_t sectors[5] = {static_cast<uint32_t>(plain->slots[0]), static_cast<uint32_t>(plain->slots[1]),
                                         static_cast<uint32_t>(plain->slots[3]),
                                         static_cast<uint32_t>(Lookup(sb, "/image.bin")->slots[2]) * 32 + 1,
                                         static_cast<uint32_t>(plain->slots[2])};
            const Tree before = View(sb);
            const uint32_t sector = sectors[k.sector];
            uint8_t* p = HWM_nand_sim.view + (k.spare ? HWM_nand_sim.size + size_t{sector} * 16 : size_t{sector} * 512);
            p[5] ^= bits == 1 ? 0x10 : 0x30;
            sb = Remount();
            if (bits == 1) {
                EXPECT_TRUE(View(sb) == before) << Describe(View(sb));
                EXPECT_GT(sb->ecc_errs, 0);
                EXPECT_EQ(sb->uncorrectable, 0);
                continue;
            }
            JFFS_mnode_type* damaged = Lookup(sb, k.damaged);
            if (k.goes) {
                EXPECT_EQ(damaged, nullptr);
            } else {
                ASSERT_NE(damaged, nullptr);
                EXPECT_EQ(Read(damaged), "") << "sectors are read in runs; the run with the damage fails";
            }
            EXPECT_GT(sb->uncorrectable, 0);
            EXPECT_TRUE(DebugContains("unable to correct multibit ecc error"));
        }
    }
    ExpectAsserts(UTL_assert_stats.asserts);  // the failed corrections
}

// The simulation's defects on: bad blocks from the start and a flipped bit
// in nearly every program.
TEST_F(JffsNode, AVolumeOnAChipWithDefectsKeepsEverything) {
    PowerCycle();
    NewNandFile(work_->Nand(), kChip16);
    Boot(true, 77);
    JFFS_sb_type* sb = Mount();
    ASSERT_NE(sb, nullptr);
    const int unusable = sb->blk_cnt - sb->erased_blks;
    EXPECT_GT(unusable, 0) << "bad blocks of the chip in the volume";
    EXPECT_LE(unusable, 20);
    Tree expected;
    for (int i = 0; i < 30; i++) {
        const std::string path = "/file" + std::to_string(i);
        ASSERT_EQ(Create(sb, path), ERR_NO_ERR);
        ASSERT_EQ(Write(sb, path, 0, Pattern(4000 + 997 * i, i)), ERR_NO_ERR);
        expected[path] = {false, Pattern(4000 + 997 * i, i)};
    }
    ASSERT_EQ(Create(sb, "/navdata.bin"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb, "/navdata.bin", 0, Pattern(100000, 99)), ERR_NO_ERR);
    expected["/navdata.bin"] = {false, Pattern(100000, 99)};
    for (int i = 0; i < 30; i += 3) {
        const std::string path = "/file" + std::to_string(i);
        ASSERT_EQ(Write(sb, path, 512, Pattern(2000, 100 + i)), ERR_NO_ERR);
        expected[path].bytes.replace(512, 2000, Pattern(2000, 100 + i));
        ASSERT_EQ(Delete(sb, "/file" + std::to_string(i + 1)), ERR_NO_ERR);
        expected.erase("/file" + std::to_string(i + 1));
    }
    EXPECT_GT(sb->ecc_errs, 0) << "the flipped bits were met and corrected";
    EXPECT_TRUE(View(sb) == expected) << Describe(View(sb));
    sb = Remount(true, 77);
    EXPECT_TRUE(View(sb) == expected) << Describe(View(sb));
    // Every program flipped a bit, yet only the stray bytes of the chip's
    // bad blocks were beyond correction.
    EXPECT_GT(sb->ecc_errs, sb->uncorrectable);
    ExpectReaderAgrees(sb);
    ExpectAsserts(UTL_assert_stats.asserts);
}

// A fatal report stops the process of the task that runs the bodies: the
// next body fails the test at once instead of waiting on a task that can
// no longer wait for anything.
TEST_F(JffsNode, AFatalReportInTheRunnerFailsTheNextBodyAtOnce) {
    StartTasks();
    ASSERT_TRUE(Run([](JFFS_sb_type*) { UTL_REPORT_ERR(UTL_SEV_FATAL, "a fatal report"); }));
    EXPECT_NONFATAL_FAILURE(Run([](JFFS_sb_type*) {}), "the runner task has ended");
    ExpectAsserts(UTL_assert_stats.asserts);
}

// With every node record taken, a create is refused with an error the
// calling task goes on from, and succeeds once records are given back.
TEST_F(JffsNode, ACreateWithoutANodeRecordIsAnErrorTheCallerSurvives) {
    StartTasks();
    std::vector<JFFS_mnode_type*> taken;
    ASSERT_TRUE(Run([&](JFFS_sb_type* sb) {
        while (JFFS_mnode_type* n = JFFS_mnode_alloc())
            taken.push_back(n);
        EXPECT_EQ(Create(sb, "/refused"), ERR_GENERIC);
        EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_CONTINUE));
        EXPECT_STREQ(UTL_assert_stats.last_report.text, "jffs out of nodes");
        for (JFFS_mnode_type* n : taken)
            JFFS_mnode_release(n);
        EXPECT_EQ(Create(sb, "/made"), ERR_NO_ERR);
    }));
    EXPECT_GE(taken.size(), 895u * 32u / 2u) << "a record for every entry the volume has room for";
    ExpectAsserts(UTL_assert_stats.asserts);
}

// A file whose data reaches past the node's own ten slots takes a slot
// table: the pool has one for every such file the volume has room for
// (eleven sectors on flash each at the least), where 300 tables once
// stopped the 301st file of 5000 bytes at 4096.
TEST_F(JffsNode, ASlotTableForEveryFileTheVolumeHasRoomFor) {
    StartTasks();
    std::vector<int32_t*> taken;
    ASSERT_TRUE(Run([&](JFFS_sb_type*) {
        while (int32_t* t = JFFS_table_alloc())
            taken.push_back(t);
        for (int32_t* t : taken)
            JFFS_table_release(t);
    }));
    EXPECT_GE(taken.size(), 895u * 32u / 11u);
    const std::string bytes = Pattern(5000, 3);
    ASSERT_TRUE(Run([&](JFFS_sb_type* sb) {
        for (int i = 0; i < 310; i++) {
            const std::string path = "/f" + std::to_string(i);
            ASSERT_EQ(Create(sb, path), ERR_NO_ERR);
            ASSERT_EQ(Write(sb, path, 0, bytes), ERR_NO_ERR) << path;
        }
    }));
    JFFS_sb_type* sb = Remount();
    EXPECT_EQ(Read(Lookup(sb, "/f309")), bytes);
    ExpectAsserts(UTL_assert_stats.asserts);  // the pool's last table and its end, reported
}

}  // namespace
