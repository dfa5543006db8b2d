// Mount, scan, allocation and collection on the 16 MB chip: the block
// states the scan gives, the version rule between two copies of a slot,
// bad blocks, the block kept for the collector, and the manager task.
#include <chrono>
#include <thread>

#include "JFFS_TestSupport.h"

namespace {

using namespace jffstest;

class JffsMount : public JffsTest {
protected:
    // Erases wait for ticks: a task's work is seen done by its effect.
    static bool Eventually(const std::function<bool()>& cond) {
        for (int i = 0; i < 2000; i++) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    JFFS_sb_type* Remount() {
        PowerCycle();
        Boot();
        return Mount();
    }
    static std::vector<uint8_t> Bytes(const std::string& s) {
        std::vector<uint8_t> b(512, 0);
        std::memcpy(b.data(), s.data(), std::min<size_t>(512, s.size()));
        return b;
    }
    // A file written sector by sector straight to the chip, as another
    // writer (or a cut) left it.
    static void RawNodes(uint32_t at, uint16_t ino, const std::string& name, uint32_t size, uint8_t version = 0) {
        std::vector<uint8_t> sec(512);
        uint8_t spare[16];
        JFFS_dirnode_make(sec.data(), version, ino, JFFS_ROOT_INO, JFFS_NO_TIME, name.data(),
                          static_cast<uint32_t>(name.size()), 0);
        JFFS_spare_make(spare, version, JFFS_TYPE_DIRNODE, ino, 0, sec.data(), 4, 128);
        ASSERT_EQ(RawSector(at, sec.data(), spare), ERR_NO_ERR);
        RawInode(at + 1, ino, size, version);
    }
    static void RawInode(uint32_t at, uint16_t ino, uint32_t size, uint8_t version) {
        std::vector<uint8_t> sec(512);
        uint8_t spare[16];
        JFFS_inode_image_type image{ino, 0, 0, kRegular, size, 0, 0, 0};
        JFFS_inode_node_make(sec.data(), version, &image);
        JFFS_spare_make(spare, version, JFFS_TYPE_INODE, ino, 1, sec.data(), 0, 0);
        ASSERT_EQ(RawSector(at, sec.data(), spare), ERR_NO_ERR);
    }
    static void RawData(uint32_t at, uint16_t ino, uint16_t index, const std::string& bytes, uint8_t version,
                        uint16_t type = JFFS_TYPE_DATA) {
        std::vector<uint8_t> sec = Bytes(bytes);
        uint8_t spare[16];
        JFFS_spare_make(spare, version, type, ino, index, sec.data(), 512, 512);
        ASSERT_EQ(RawSector(at, sec.data(), spare), ERR_NO_ERR);
    }
    // A sector's spare bytes as the chip holds them: a program only clears
    // bits, the chip's own flips go either way.
    static uint8_t* ChipSpare(uint32_t sector) {
        HWM_nand_sim_type& s = HWM_nand_sim;
        return s.view + s.size + size_t{sector} * 16;
    }
    // A fresh chip, booted and mounted.
    void Fresh(bool defects = false, uint32_t seed = 1) {
        PowerCycle();
        NewNandFile(work_->Nand(), kChip16);
        Boot(defects, seed);
        ASSERT_NE(Mount(), nullptr);
    }
    void ExpectReaderSees(const Tree& tree) {
        const ReaderRun py = PythonReader(work_->Nand());
        EXPECT_EQ(py.status, 0) << py.out;
        EXPECT_TRUE(py.tree == tree) << "reader:\n" << Describe(py.tree) << "expected:\n" << Describe(tree);
    }
};

TEST_F(JffsMount, AFreshChipIsAnEmptyVolumeOf895Blocks) {
    Boot();
    JFFS_sb_type* sb = Mount();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->blk_cnt, 895);
    EXPECT_EQ(sb->secs_per_blk, 32);
    EXPECT_EQ(sb->erased_blks, 895);
    EXPECT_EQ(sb->last_ino, 6);
    EXPECT_EQ(JFFS_mounted, sb);
    EXPECT_TRUE(DebugContains("jffs scan blks cmpl 895 blks 895 blks free 0 ecc errors"));
    EXPECT_TRUE(View(sb).empty());
    const ReaderRun py = PythonReader(work_->Nand());
    EXPECT_EQ(py.status, 0) << py.out;
    EXPECT_TRUE(py.tree.empty()) << py.out;
}

TEST_F(JffsMount, TheDefaultChipHasMoreBlocksThanTheTableHolds) {
    NewNandFile(work_->Nand(), kChip64);
    Boot();
    EXPECT_EQ(HWM_nand_flash.size >> HWM_nand_flash.blk_shift, 3967u);
    EXPECT_EQ(Mount(), nullptr);
    EXPECT_EQ(JFFS_mounted, nullptr);
    EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_FATAL));
    EXPECT_STREQ(UTL_assert_stats.last_report.text, "jffs block table too small");
    ExpectAsserts(UTL_assert_stats.asserts);
}

TEST_F(JffsMount, TheWriteBlockGoesOnWhereItsErasedPartStarts) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/a"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/a", 0, Pattern(1024, 1)), ERR_NO_ERR);  // sectors 2, 3, the inode node again at 4
    const uint32_t wb = sb_->write_blk;
    EXPECT_EQ(sb_->next_free, 5);
    JFFS_sb_type* sb = Remount();
    EXPECT_EQ(sb->write_blk, wb);
    EXPECT_EQ(sb->next_free, 5);
    EXPECT_EQ(sb->blocks[wb].state, JFFS_BLK_CURRENT);
    EXPECT_EQ(sb->blocks[wb].valid, 4);
    EXPECT_EQ(sb->blocks[wb + 1].state, JFFS_BLK_ERASED) << "a block whose first spare is erased is erased";
    ASSERT_EQ(Create(sb, "/b"), ERR_NO_ERR);
    EXPECT_EQ(Lookup(sb, "/b")->slots[0], static_cast<int32_t>(wb * 32 + 5));
}

TEST_F(JffsMount, WhatACutLeftBehindIsNeverWrittenOver) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/a"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/a", 0, Pattern(1024, 1)), ERR_NO_ERR);
    const uint32_t wb = sb_->write_blk;
    const std::vector<uint8_t> junk = Bytes(Pattern(512, 2));
    uint8_t spare[16];
    JFFS_spare_make(spare, 0, JFFS_TYPE_DATA, 7, 9, junk.data(), 512, 512);
    ASSERT_EQ(RawSector(100 * 32 + 3, junk.data(), spare), ERR_NO_ERR);  // written spares behind a blank first one
    ASSERT_EQ(HWM_nand_program(&HWM_nand_flash, 101 * 32 * 512, 512, junk.data(), nullptr), ERR_NO_ERR);
    ASSERT_EQ(HWM_nand_program(&HWM_nand_flash, (wb * 32 + 5) * 512, 512, junk.data(), nullptr),
              ERR_NO_ERR);  // under the write block's free spare

    JFFS_sb_type* sb = Remount();
    EXPECT_EQ(sb->blocks[100].state, JFFS_BLK_OBSOLETE);
    // Data under the write block's free spare: that sector is marked
    // obsolete and the block goes on after it.
    EXPECT_EQ(sb->write_blk, wb);
    EXPECT_EQ(sb->next_free, 6);
    uint8_t spare5[16];
    ASSERT_EQ(JFFS_read_spares(sb->flash, wb * 32 + 5, spare5, sizeof spare5), ERR_NO_ERR);
    EXPECT_TRUE(JFFS_spare_obsolete(spare5));
    // Block 101's spares are all erased: the allocator finds the data in
    // its first sector when it comes to the block, and passes it by.
    EXPECT_EQ(sb->blocks[101].state, JFFS_BLK_ERASED);
    sb->last_picked = 100;
    ASSERT_EQ(Create(sb, "/b"), ERR_NO_ERR);
    EXPECT_EQ(Lookup(sb, "/b")->slots[0], static_cast<int32_t>(wb * 32 + 6));
    ASSERT_EQ(Write(sb, "/b", 0, Pattern(24 * 512, 3)), ERR_NO_ERR);  // the write block's last sectors
    EXPECT_EQ(sb->blocks[101].state, JFFS_BLK_OBSOLETE);
    EXPECT_EQ(static_cast<uint32_t>(Lookup(sb, "/b")->slots[1]) / 32, 102u) << "the inode node in the next block";
    EXPECT_EQ(JFFS_gc(sb, 2), 2u);
    EXPECT_EQ(sb->blocks[100].state, JFFS_BLK_ERASED);
    EXPECT_EQ(sb->blocks[101].state, JFFS_BLK_ERASED);
    sb = Remount();
    EXPECT_TRUE(View(sb) == (Tree{{"/a", {false, Pattern(1024, 1)}}, {"/b", {false, Pattern(24 * 512, 3)}}}))
        << Describe(View(sb));
}

TEST_F(JffsMount, BlockStatesFromTheirSpares) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/a"), ERR_NO_ERR);
    PowerCycle();
    Boot();
    RawNodes(200 * 32, 20, "raw", 0);  // a second block with an erased tail
    uint8_t mark[16];
    JFFS_spare_bad_make(mark);
    ASSERT_EQ(RawSector(300 * 32 + 2, nullptr, mark), ERR_NO_ERR);
    const uint8_t zeros[16] = {};
    ASSERT_EQ(RawSector(301 * 32 + 3, nullptr, zeros), ERR_NO_ERR);
    uint8_t foreign[16];
    std::memset(foreign, 0x5A, 16);
    ASSERT_EQ(RawSector(302 * 32, nullptr, foreign), ERR_NO_ERR);

    JFFS_sb_type* sb = Mount();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->blocks[sb->write_blk].state, JFFS_BLK_CURRENT);
    EXPECT_EQ(sb->blocks[200].state, JFFS_BLK_MIXED);
    EXPECT_TRUE(DebugContains("msg: jffs second write block"));
    EXPECT_EQ(sb->blocks[300].state, JFFS_BLK_BAD);
    EXPECT_TRUE(DebugContains("jffs found bad block 300 marker"));
    EXPECT_EQ(sb->blocks[301].state, JFFS_BLK_BAD);
    EXPECT_TRUE(DebugContains("jffs found zeroed bad block 301"));
    EXPECT_EQ(sb->blocks[302].state, JFFS_BLK_OBSOLETE) << "a first sector that is not ours";
    EXPECT_TRUE(View(sb) == (Tree{{"/a", {false, ""}}, {"/raw", {false, ""}}})) << Describe(View(sb));
}

TEST_F(JffsMount, TheNewerCopyOfASlotWinsByTheVersionRule) {
    Boot();
    struct Case {
        const char* what;
        uint8_t first_version, second_version;  // the first lies in block 5, the second in block 10
        bool damage_second;
        int winner;  // 1 or 2
    } cases[] = {
        {"0 is newer than 255", 0, 255, false, 1},
        {"1 after 0", 0, 1, false, 2},
        {"equal: the one found later", 3, 3, false, 2},
        {"an unreadable copy loses", 0, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerCycle();
        NewNandFile(work_->Nand(), kChip16);
        Boot();
        RawNodes(0, 30, "v", 512);
        RawData(5 * 32, 30, 2, "first", c.first_version);
        if (c.damage_second) {
            std::vector<uint8_t> sec = Bytes("second");
            uint8_t spare[16];
            JFFS_spare_make(spare, c.second_version, JFFS_TYPE_DATA, 30, 2, sec.data(), 512, 512);
            sec[9] ^= 0x81;  // two bits: beyond correction
            ASSERT_EQ(RawSector(10 * 32, sec.data(), spare), ERR_NO_ERR);
        } else {
            RawData(10 * 32, 30, 2, "second", c.second_version);
        }
        JFFS_sb_type* sb = Mount();
        ASSERT_NE(sb, nullptr);
        EXPECT_EQ(Read(Lookup(sb, "/v")).substr(0, 6), c.winner == 1 ? std::string("first\0", 6) : "second");
        uint8_t loser[16];
        ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, c.winner == 1 ? 10 * 32 : 5 * 32, loser, 16), ERR_NO_ERR);
        EXPECT_TRUE(JFFS_spare_obsolete(loser)) << "the other copy is made obsolete";
        EXPECT_EQ(Lookup(sb, "/v")->secs, 1);
    }
    ExpectAsserts(UTL_assert_stats.asserts);  // the damaged copy's failed correction
}

TEST_F(JffsMount, AnOlderInodeNodeFoundLaterDoesNotSetTheSize) {
    Boot();
    RawNodes(0, 31, "n", 600, 1);  // dirnode and inode node version 1: 600 bytes
    RawData(2, 31, 2, "a", 0);
    RawData(3, 31, 3, "b", 0);
    RawInode(10 * 32, 31, 100, 0);  // version 0 of the inode node, later on flash
    JFFS_sb_type* sb = Mount();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(Lookup(sb, "/n")->size, 600u);
    EXPECT_EQ(Lookup(sb, "/n")->secs, 2);
}

TEST_F(JffsMount, DataPastTheRecordedSizeGoesAndTheFileStays) {
    Boot();
    RawNodes(0, 32, "grown", 512);
    RawData(2, 32, 2, "kept", 0);
    RawData(3, 32, 3, "written before a cut", 0);
    RawData(4, 32, 4, "and this", 0);
    JFFS_sb_type* sb = Mount();
    ASSERT_NE(sb, nullptr);
    JFFS_mnode_type* node = Lookup(sb, "/grown");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->secs, 1);
    const std::vector<uint8_t> kept = Bytes("kept");
    EXPECT_EQ(Read(node), std::string(kept.begin(), kept.end()));
    uint8_t spare[16];
    ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, 3, spare, 16), ERR_NO_ERR);
    EXPECT_TRUE(JFFS_spare_obsolete(spare));
    // A file whose recorded size has no data goes as a whole.
    PowerCycle();
    NewNandFile(work_->Nand(), kChip16);
    Boot();
    RawNodes(0, 33, "short", 2000);
    RawData(2, 33, 2, "only one", 0);
    sb = Mount();
    EXPECT_EQ(Lookup(sb, "/short"), nullptr);
    EXPECT_TRUE(DebugContains("jffs verify found node 33 sz2000 secs used4 act used1"));
}

TEST_F(JffsMount, OfTwoBlocksOfALargeFileTheNewerCompleteOneWins) {
    Boot();
    struct Case {
        const char* what;
        uint32_t old_positions, new_positions;
        bool new_wins;
    } cases[] = {{"the rewrite completed", 20, 20, true},
                 {"the rewrite was cut", 20, 7, false},
                 {"the rewrite grew the block", 5, 9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerCycle();
        NewNandFile(work_->Nand(), kChip16);
        Boot();
        RawNodes(0, 40, "sys.bin", 512 * 5);
        for (uint32_t q = 0; q < c.old_positions; q++)
            RawData(12 * 32 + q, 40, static_cast<uint16_t>(2 + q), "old " + std::to_string(q), 6, JFFS_TYPE_LARGE);
        for (uint32_t q = 0; q < c.new_positions; q++)
            RawData(7 * 32 + q, 40, static_cast<uint16_t>(2 + q), "new " + std::to_string(q), 7, JFFS_TYPE_LARGE);
        JFFS_sb_type* sb = Mount();
        ASSERT_NE(sb, nullptr);
        JFFS_mnode_type* node = Lookup(sb, "/sys.bin");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->slots[2], c.new_wins ? 7 : 12);
        // The other block is erased at once: its live records would give
        // the next file with inode 40 its data at a later mount.
        EXPECT_EQ(sb->blocks[c.new_wins ? 12 : 7].state, JFFS_BLK_ERASED);
        uint8_t spare[16];
        ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, (c.new_wins ? 12 : 7) * 32, spare, 16), ERR_NO_ERR);
        EXPECT_TRUE(JFFS_spare_erased(spare));
        EXPECT_EQ(node->secs, 32);
        EXPECT_EQ(Read(node).substr(0, 3), c.new_wins ? "new" : "old");
    }
}

TEST_F(JffsMount, ABlockThatFailsItsEraseIsRetiredAsBad) {
    NewNandFile(work_->Nand(), kChip16, {2});  // block 2 refuses programs and erases
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/f"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/f", 0, Pattern(100 * 512, 3)), ERR_NO_ERR);
    EXPECT_TRUE(DebugContains("jffs write sec 0x40 err -16"));
    EXPECT_EQ(sb_->blocks[2].state, JFFS_BLK_OBSOLETE) << "not one sector of it took";
    EXPECT_EQ(sb_->blocks[2].valid, 0);
    EXPECT_EQ(Read(Lookup(sb_, "/f")), Pattern(100 * 512, 3));
    JFFS_gc(sb_, 1);
    EXPECT_EQ(sb_->blocks[2].state, JFFS_BLK_BAD);
    EXPECT_TRUE(DebugContains("error in jffs verify blk read data"));
    for (uint32_t k = 0; k < 4; k++) {
        uint8_t spare[16];
        ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, 2 * 32 + k, spare, 16), ERR_NO_ERR);
        EXPECT_EQ(std::vector<uint8_t>(spare, spare + 16), std::vector<uint8_t>(16, 0))
            << "the marker is refused; the zero record is not";
    }
    JFFS_sb_type* sb = Remount();
    EXPECT_EQ(sb->blocks[2].state, JFFS_BLK_BAD);
    EXPECT_TRUE(DebugContains("jffs found zeroed bad block 2"));
    EXPECT_EQ(Read(Lookup(sb, "/f")), Pattern(100 * 512, 3));
}

// The obsolete mark clears a spare's type but for the bits the type did
// not have: over a type whose bit was flipped on flash (and corrected by
// the spare's code while the sector lived), it can leave type 0 beside the
// marker, as the bad-block mark has. It is an obsolete spare all the same:
// the block and the other files in it stay.
TEST_F(JffsMount, AnObsoleteMarkOverAFlippedTypeBitIsNoBadBlockMark) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/renamed"), ERR_NO_ERR);
    ASSERT_EQ(Create(sb_, "/kept"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/kept", 0, Pattern(3000, 1)), ERR_NO_ERR);
    JFFS_mnode_type* node = Lookup(sb_, "/renamed");
    const uint32_t sector = static_cast<uint32_t>(node->slots[JFFS_IDX_DIRNODE]);
    ASSERT_LT(sector % 32, 4u) << "a sector the bad-block check reads";
    uint8_t flip[16];
    ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, sector, flip, 16), ERR_NO_ERR);
    flip[JFFS_SP_TYPE] &= 0xFE;  // 0x8001 reads 0x8000 on flash
    ASSERT_EQ(RawSector(sector, nullptr, flip), ERR_NO_ERR);
    ASSERT_EQ(JFFS_write_dirnode(sb_, node, "again", 5), ERR_NO_ERR);  // marks the old dirnode obsolete
    uint8_t spare[16];
    ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, sector, spare, 16), ERR_NO_ERR);
    ASSERT_EQ(spare[JFFS_SP_MARKER], JFFS_MARKER);
    ASSERT_EQ(JFFS_get16(spare + JFFS_SP_TYPE), 0) << "what the bad-block mark has";
    JFFS_sb_type* sb = Remount();
    EXPECT_NE(sb->blocks[sector / 32].state, JFFS_BLK_BAD);
    EXPECT_FALSE(DebugContains("jffs found bad block"));
    ASSERT_NE(Lookup(sb, "/kept"), nullptr);
    EXPECT_EQ(Read(Lookup(sb, "/kept")), Pattern(3000, 1));
    EXPECT_NE(Lookup(sb, "/again"), nullptr);
    const ReaderRun py = PythonReader(work_->Nand());
    EXPECT_TRUE(py.tree == View(sb)) << py.out;
}

// A collection moves a block's first sector elsewhere and marks the
// original obsolete; a cut tears that mark after its type bytes, so that
// only the type's live bit is cleared. Over a spare that had a bit flipped
// when it was programmed (the spare's code corrected it while the sector
// lived) the code cannot correct the two, and the flipped bit may be the
// marker's, or the type's, which leaves type 0 beside the marker as the
// bad-block mark has. The block is still the files': its other sectors
// carry good spares. The mount keeps them and completes the mark. A block
// no sector of which carries a spare of ours is another writer's, erased
// again.
TEST_F(JffsMount, ATornMarkOnABlocksFirstSectorCostsNoneOfItsFiles) {
    const struct {
        const char* flipped;
        uint32_t byte, bit;
    } cases[] = {
        {"the marker, 0xA1 read as 0xA9", JFFS_SP_MARKER, 3},
        {"the marker, 0xA1 read as 0xA0", JFFS_SP_MARKER, 0},
        {"the version", JFFS_SP_VERSION, 5},
        {"the sector index", JFFS_SP_INDEX + 1, 3},
        {"the type, 0x8001 read as 0x8000: the torn mark leaves type 0, as the bad-block mark has", JFFS_SP_TYPE, 0},
        {"none: the code puts the live bit back", 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flipped);
        Fresh();
        ASSERT_EQ(Create(sb_, "/dir", kDirectory), ERR_NO_ERR);
        ASSERT_EQ(Create(sb_, "/dir/a"), ERR_NO_ERR);
        ASSERT_EQ(Write(sb_, "/dir/a", 0, Pattern(3000, 1)), ERR_NO_ERR);
        ASSERT_EQ(Create(sb_, "/dir/b"), ERR_NO_ERR);
        ASSERT_EQ(Write(sb_, "/dir/b", 0, Pattern(9000, 2)), ERR_NO_ERR);
        JFFS_mnode_type* dir = Lookup(sb_, "/dir");
        const uint32_t sector = static_cast<uint32_t>(dir->slots[JFFS_IDX_DIRNODE]);
        ASSERT_EQ(sector % 32, 0u) << "the folder's entry opens a block";
        const uint32_t block = sector / 32;
        // The collection's move: the same node and spare in the write block.
        uint8_t data[512];
        uint8_t spare[16];
        ASSERT_EQ(JFFS_read_node(sb_, data, static_cast<int32_t>(sector)), ERR_NO_ERR);
        ASSERT_EQ(JFFS_read_spares(&HWM_nand_flash, sector, spare, 16), ERR_NO_ERR);
        dir->slots[JFFS_IDX_DIRNODE] = JFFS_NO_SECTOR;
        ASSERT_GE(JFFS_write_new_sector(sb_, data, spare, &dir->slots[JFFS_IDX_DIRNODE]), 0);
        ASSERT_NE(static_cast<uint32_t>(dir->slots[JFFS_IDX_DIRNODE]) / 32, block);
        const Tree files = View(sb_);
        uint8_t* torn = ChipSpare(sector);
        if (c.bit < 8)
            torn[c.byte] ^= static_cast<uint8_t>(1u << c.bit);
        torn[JFFS_SP_TYPE + 1] &= 0x7F;  // the mark's first bytes: the live bit goes
        ExpectReaderSees(files);
        JFFS_sb_type* sb = Remount();
        EXPECT_TRUE(View(sb) == files) << Describe(View(sb)) << "written:\n" << Describe(files);
        EXPECT_NE(sb->blocks[block].state, JFFS_BLK_OBSOLETE);
        EXPECT_TRUE(JFFS_spare_obsolete(ChipSpare(sector))) << "the mark is completed";
    }
    // Another writer's block: no spare of it passes the code.
    Fresh();
    const uint32_t foreign = 5;
    for (uint32_t k = 0; k < 32; k++) {
        std::memset(ChipSpare(foreign * 32 + k), 0x5A, 16);
        HWM_nand_sim.view[(foreign * 32 + k) * 512] = 0x5A;
    }
    ExpectReaderSees({});
    EXPECT_EQ(Remount()->blocks[foreign].state, JFFS_BLK_OBSOLETE) << "erased again";
}

// A large file's block that lost its slot to a rewrite is erased; a cut
// stops that erase once the data and the first bytes of the first
// sector's spare are erased, the other sectors' spares not yet. The block
// is the erase's, not a file's: the mount reads it without a broken rule,
// leaves it to be erased again, and the file keeps its new block.
TEST_F(JffsMount, ALargeBlockWhoseEraseACutStoppedInItsFirstSpareIsReadQuietly) {
    for (const uint32_t torn : {1u, 3u, 5u}) {  // bytes of the first spare erased
        SCOPED_TRACE("the first " + std::to_string(torn) + " bytes");
        Fresh();
        ASSERT_EQ(Create(sb_, "/sys.bin"), ERR_NO_ERR);
        ASSERT_EQ(Write(sb_, "/sys.bin", 0, Pattern(32 * 512, 1)), ERR_NO_ERR);
        const uint32_t old = static_cast<uint32_t>(Lookup(sb_, "/sys.bin")->slots[JFFS_IDX_DATA]);
        const std::vector<uint8_t> spares(ChipSpare(old * 32), ChipSpare(old * 32) + 32 * 16);
        ASSERT_EQ(Write(sb_, "/sys.bin", 0, Pattern(32 * 512, 2)), ERR_NO_ERR);  // a new block; the old one erased
        ASSERT_NE(static_cast<uint32_t>(Lookup(sb_, "/sys.bin")->slots[JFFS_IDX_DATA]), old);
        std::memcpy(ChipSpare(old * 32), spares.data(), spares.size());  // the erase as the cut left it
        std::memset(ChipSpare(old * 32), 0xFF, torn);
        JFFS_sb_type* sb = Remount();
        EXPECT_EQ(Read(Lookup(sb, "/sys.bin")), Pattern(32 * 512, 2));
        EXPECT_EQ(sb->blocks[old].state, JFFS_BLK_OBSOLETE) << "to be erased again";
        EXPECT_EQ(UTL_assert_stats.asserts, 0u);
        ExpectReaderSees(View(sb));
    }
}

// Where the found folder's name is taken by a file, or an entry's own name
// and the one with its inode number are taken there, the mount takes the
// next free name, never leaving an entry out of every listing; the
// repairs record counts what it moved, for the program that mounted the
// volume.
TEST_F(JffsMount, EntriesWhoseFolderIsGoneTakeTheNextFreeName) {
    const struct Case {
        const char* what;
        std::vector<std::string> taken;  // made before the folder is lost
        std::string folder;              // where the lost entry goes
        std::string name;                // its name there, "#" for its inode number
    } cases[] = {
        {"the found folder's name is a file's", {"/lost+found"}, "/lost+found#2", "x"},
        {"that and the next are files'", {"/lost+found", "/lost+found#2"}, "/lost+found#3", "x"},
        {"its names are taken in the found folder", {"/lost+found/", "/lost+found/x", "/lost+found/x#"},
         "/lost+found", "x#-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ASSERT_EQ(Create(sb_, "/d", kDirectory), ERR_NO_ERR);
        ASSERT_EQ(Create(sb_, "/d/x"), ERR_NO_ERR);
        ASSERT_EQ(Write(sb_, "/d/x", 0, Pattern(700, 2)), ERR_NO_ERR);
        const std::string ino = std::to_string(Lookup(sb_, "/d/x")->ino);
        const auto named = [&](std::string path) {
            if (const size_t hash = path.find('#'); hash != std::string::npos && hash + 1 == path.size())
                path += ino;
            else if (hash != std::string::npos && path[hash + 1] == '-')
                path.insert(hash + 1, ino);
            return path;
        };
        Tree expected = {{c.folder, {true, ""}}, {c.folder + "/" + named(c.name), {false, Pattern(700, 2)}}};
        for (const std::string& path : c.taken) {
            const bool dir = path.back() == '/';
            const std::string made = named(dir ? path.substr(0, path.size() - 1) : path);
            ASSERT_EQ(Create(sb_, made, dir ? kDirectory : kRegular), ERR_NO_ERR) << made;
            expected[made] = {dir, ""};
        }
        JFFS_mnode_type* lost = Lookup(sb_, "/d");
        for (uint32_t i : {JFFS_IDX_DIRNODE, JFFS_IDX_INODE})
            ChipSpare(static_cast<uint32_t>(lost->slots[i]))[JFFS_SP_INODE] ^= 0x30;  // two bits: past correction
        JFFS_sb_type* sb = Remount();
        EXPECT_TRUE(View(sb) == expected) << Describe(View(sb));
        const JFFS_repairs_type repairs = JFFS_mount_repairs();
        EXPECT_EQ(repairs.found, 1u);
        EXPECT_EQ(repairs.left, 0u);
        ExpectReaderSees(expected);
    }
}

// An entry whose folder is gone - the folder's nodes damaged past what
// their codes correct - is kept with all it holds: the mount moves it into
// the folder "lost+found" of the root and writes it there; a name taken
// there gets the entry's inode number. Nothing of its data is cut.
TEST_F(JffsMount, EntriesWhoseFolderIsGoneGoToTheFoundFolderWhole) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    for (const char* d : {"/d", "/d/sub", "/e"})
        ASSERT_EQ(Create(sb_, d, kDirectory), ERR_NO_ERR);
    const std::map<std::string, std::string> files = {
        {"/d/sub/f", Pattern(5000, 1)}, {"/d/x", Pattern(700, 2)}, {"/e/x", Pattern(300, 3)}, {"/kept", "kept"}};
    for (const auto& [path, bytes] : files) {
        ASSERT_EQ(Create(sb_, path), ERR_NO_ERR);
        ASSERT_EQ(Write(sb_, path, 0, bytes), ERR_NO_ERR);
    }
    const uint32_t e_x = Lookup(sb_, "/e/x")->ino;
    for (const char* lost : {"/d", "/e"}) {
        JFFS_mnode_type* node = Lookup(sb_, lost);
        for (uint32_t i : {JFFS_IDX_DIRNODE, JFFS_IDX_INODE})
            ChipSpare(static_cast<uint32_t>(node->slots[i]))[JFFS_SP_INODE] ^= 0x30;  // two bits: past correction
    }
    JFFS_sb_type* sb = Remount();
    const std::string second = "/lost+found/x#" + std::to_string(e_x);
    const Tree found = {{"/kept", {false, "kept"}},
                        {"/lost+found", {true, ""}},
                        {"/lost+found/sub", {true, ""}},
                        {"/lost+found/sub/f", {false, files.at("/d/sub/f")}},
                        {"/lost+found/x", {false, files.at("/d/x")}},
                        {second, {false, files.at("/e/x")}}};
    Tree got = View(sb);
    if (got.count(second) && got.count("/lost+found/x") && got[second].bytes == files.at("/d/x"))
        std::swap(got[second], got["/lost+found/x"]);  // which of the two came first is the hash's order
    EXPECT_TRUE(got == found) << Describe(View(sb));
    EXPECT_EQ(JFFS_mount_repairs().found, 3u) << "sub, x and x#" << e_x;
    const Tree moved = View(sb);
    ExpectReaderSees(moved);
    EXPECT_TRUE(View(Remount()) == moved) << "written there, they stay";
}

// An obsolete mark programmed into an erased spare (a sector whose own
// program a cut stopped before its spare) may come out with a bit flipped,
// as any first program of a spare may; it reads as an obsolete mark all
// the same, wherever the bit was.
TEST_F(JffsMount, AnObsoleteMarkOverAnErasedSpareStaysOneWhateverBitTheChipFlips) {
    Fresh(true, 7);  // the simulation's defects: a bit flipped by nearly every first program
    uint32_t marked = 0, flipped = 0;
    uint8_t mark[16];
    JFFS_spare_obsolete_make(mark);
    for (uint32_t b = sb_->blk_cnt; b-- > 0 && marked < 256;) {
        if (sb_->blocks[b].state != JFFS_BLK_ERASED)
            continue;
        for (uint32_t k = 0; k < 32; k++, marked++) {
            JFFS_mark_obsolete(sb_, b * 32 + k);
            EXPECT_TRUE(JFFS_spare_obsolete(ChipSpare(b * 32 + k))) << "sector " << b * 32 + k;
            flipped += std::memcmp(ChipSpare(b * 32 + k), mark, 16) != 0;
        }
    }
    EXPECT_GT(flipped, marked / 2) << "the chip flipped bits";
}

// The scan knows a large file by its blocks; an empty one by its name, as
// its creation did, so that it is still large after a mount and grows past
// an ordinary file's last slot.
TEST_F(JffsMount, AnEmptyLargeFileIsStillLargeAfterAMount) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/empty.bin"), ERR_NO_ERR);
    ASSERT_EQ(Create(sb_, "/empty.txt"), ERR_NO_ERR);
    JFFS_sb_type* sb = Remount();
    EXPECT_TRUE(Lookup(sb, "/empty.bin")->flags & JFFS_MN_LARGE);
    EXPECT_FALSE(Lookup(sb, "/empty.txt")->flags & JFFS_MN_LARGE);
    const std::string big = Pattern(1040 * 512, 2);
    ASSERT_EQ(Write(sb, "/empty.bin", 0, big), ERR_NO_ERR);
    sb = Remount();
    EXPECT_EQ(Read(Lookup(sb, "/empty.bin")), big);
}

// A full volume: new data is refused while the collector's reserve is
// left (three erased blocks), rewrites still get sectors from it (down to
// two), and once something is deleted the collector makes room again.
TEST_F(JffsMount, AFullVolumeKeepsBlocksToCollectWith) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    Tree expected;
    int32_t status = ERR_NO_ERR;
    for (int i = 0; status == ERR_NO_ERR && i < 40; i++) {
        const std::string path = "/fill" + std::to_string(i);
        status = Create(sb_, path);
        if (status != ERR_NO_ERR)
            break;
        expected[path] = {false, Pattern(1000 * 512, i)};
        status = Write(sb_, path, 0, expected[path].bytes);
        if (status != ERR_NO_ERR) {  // what did not fit goes
            EXPECT_EQ(Truncate(sb_, path, 0), ERR_NO_ERR);
            expected[path].bytes.clear();
        }
    }
    EXPECT_EQ(status, ERR_NOSPC);
    EXPECT_LE(sb_->erased_blks, JFFS_RESERVE_NEW_SLOT) << "new data stopped at the reserve";
    EXPECT_GE(sb_->erased_blks, JFFS_RESERVE_REWRITE) << "the reserve stayed";

    // A rewrite gets sectors where a new slot does not.
    const std::string victim = "/fill3";
    JFFS_mnode_type* node = Lookup(sb_, victim);
    std::vector<uint8_t> sec = Bytes("rewritten");
    EXPECT_EQ(JFFS_write_data(sb_, node, sec.data(), 0, 512), ERR_NO_ERR);
    expected[victim].bytes.replace(0, 512, std::string(sec.begin(), sec.end()));

    ASSERT_EQ(Delete(sb_, "/fill5"), ERR_NO_ERR);
    expected.erase("/fill5");
    ASSERT_EQ(Create(sb_, "/after"), ERR_NO_ERR);
    ASSERT_EQ(Write(sb_, "/after", 0, Pattern(60 * 512, 99)), ERR_NO_ERR);
    expected["/after"] = {false, Pattern(60 * 512, 99)};
    EXPECT_TRUE(View(sb_) == expected);
    JFFS_sb_type* sb = Remount();
    EXPECT_TRUE(View(sb) == expected) << Describe(View(sb));
}

// A volume full of live data but for the collector's reserve: new data is
// refused, a delete's mark still gets its sector from the reserve, and
// what the delete frees lets the collector fill the reserve again.
TEST_F(JffsMount, ADeleteOnAFullVolumeTakesItsMarkFromTheReserve) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/a"), ERR_NO_ERR);
    TakeErased(sb_, JFFS_RESERVE_NEW_SLOT);  // as if full of other files
    const std::vector<uint8_t> data = Bytes(Pattern(512, 1));
    for (uint32_t at = 0; sb_->write_blk != JFFS_NO_BLOCK; at += 512)  // the rest of the write block
        ASSERT_EQ(JFFS_write_data(sb_, Lookup(sb_, "/a"), data.data(), at, 512), ERR_NO_ERR);
    ASSERT_EQ(sb_->obsolete_blks + sb_->mixed_blks, 0);
    EXPECT_EQ(Create(sb_, "/b"), ERR_GENERIC) << "new data is refused";
    EXPECT_EQ(sb_->erased_blks, JFFS_RESERVE_NEW_SLOT);
    ASSERT_EQ(Delete(sb_, "/a"), ERR_NO_ERR);
    EXPECT_EQ(sb_->erased_blks, JFFS_RESERVE_REWRITE) << "the mark took a block of the reserve";
    EXPECT_EQ(JFFS_gc(sb_, 1), 1u) << "the delete freed a block";
    EXPECT_EQ(sb_->erased_blks, JFFS_RESERVE_NEW_SLOT);
}

// A collection starts on a mixed block only when the free sectors hold
// its valid ones and one more: a cut tears one, and with no room for it
// the block would be left half moved for good.
TEST_F(JffsMount, ACollectionStartsOnlyWithASectorToSpare) {
    Boot();
    ASSERT_NE(Mount(), nullptr);
    ASSERT_EQ(Create(sb_, "/a"), ERR_NO_ERR);
    JFFS_mnode_type* node = Lookup(sb_, "/a");
    const std::string data = Pattern(30 * 512, 1);  // with the two nodes, a block
    ASSERT_EQ(JFFS_write_data(sb_, node, reinterpret_cast<const uint8_t*>(data.data()), 0, 30 * 512), ERR_NO_ERR);
    const uint32_t mixed = static_cast<uint32_t>(node->slots[2]) / 32;
    ASSERT_EQ(sb_->write_blk, JFFS_NO_BLOCK);
    // Three sectors rewritten into a new write block: 29 valid ones stay
    // in the first block, and 29 are free in the second.
    const std::string part = Pattern(3 * 512, 2);
    ASSERT_EQ(JFFS_write_data(sb_, node, reinterpret_cast<const uint8_t*>(part.data()), 0, 3 * 512), ERR_NO_ERR);
    ASSERT_EQ(sb_->blocks[mixed].state, JFFS_BLK_MIXED);
    ASSERT_EQ(sb_->blocks[mixed].valid, 29);
    const std::vector<uint32_t> taken = TakeErased(sb_);  // every erased block, as after cuts that took them
    ASSERT_EQ(JFFS_free_sectors(sb_), 29u);
    EXPECT_EQ(JFFS_gc(sb_, 1), 0u) << "29 free sectors do not hold 29 and one torn";
    EXPECT_EQ(sb_->blocks[mixed].valid, 29);
    JFFS_set_block_state(sb_, taken.back(), JFFS_BLK_ERASED);
    EXPECT_EQ(JFFS_gc(sb_, 1), 1u);
    EXPECT_EQ(sb_->blocks[mixed].state, JFFS_BLK_ERASED);
    std::string expected = data;
    expected.replace(0, part.size(), part);
    EXPECT_EQ(Read(node), expected);
}

TEST_F(JffsMount, TheManagerTaskCollectsAVolumeMountedAfterItStarted) {
    Boot();
    StartTasks(true);
    bool mounted = false;
    // The mount runs in a task once the kernel runs; the lock is the
    // volume's own and not taken yet.
    ASSERT_TRUE(RunUnlocked([&] { mounted = Mount() != nullptr; }));
    ASSERT_TRUE(mounted);
    ASSERT_TRUE(Run([](JFFS_sb_type* sb) {
        ASSERT_EQ(Create(sb, "/gone"), ERR_NO_ERR);
        ASSERT_EQ(Write(sb, "/gone", 0, Pattern(70 * 512, 1)), ERR_NO_ERR);
        ASSERT_EQ(Create(sb, "/kept"), ERR_NO_ERR);
        ASSERT_EQ(Write(sb, "/kept", 0, Pattern(3 * 512, 2)), ERR_NO_ERR);
        ASSERT_EQ(Delete(sb, "/gone"), ERR_NO_ERR);
    }));
    EXPECT_EQ(sb_->obsolete_blks, 2);
    Send(kManager, TSK_EV_PERIODIC);
    EXPECT_TRUE(Eventually([this] { return sb_->obsolete_blks == 0; }));
    EXPECT_EQ(sb_->blocks[1].state, JFFS_BLK_ERASED);
    EXPECT_EQ(sb_->blocks[2].state, JFFS_BLK_ERASED);

    // Two mixed blocks and fewer than 10 erased ones: it collects until
    // either no longer holds. (The other erased blocks are taken as full
    // ones here.)
    ASSERT_TRUE(Run([](JFFS_sb_type* sb) {
        for (int i = 0; i < 3; i++) {
            const std::string path = "/m" + std::to_string(i);
            ASSERT_EQ(Create(sb, path), ERR_NO_ERR);
            ASSERT_EQ(Write(sb, path, 0, Pattern(40 * 512, 10 + i)), ERR_NO_ERR);
        }
        ASSERT_EQ(Write(sb, "/m0", 0, Pattern(20 * 512, 20)), ERR_NO_ERR);
        ASSERT_EQ(Write(sb, "/m1", 0, Pattern(20 * 512, 21)), ERR_NO_ERR);
        for (uint32_t b = sb->blk_cnt; b-- > 0 && sb->erased_blks > 9;) {
            if (sb->blocks[b].state == JFFS_BLK_ERASED) {
                JFFS_set_block_state(sb, b, JFFS_BLK_FULL);
                sb->blocks[b].valid = 32;
            }
        }
    }));
    ASSERT_GE(sb_->mixed_blks, 2);
    ASSERT_EQ(sb_->erased_blks, 9);
    const Tree before = [&] {
        Tree t;
        Run([&t](JFFS_sb_type* sb) { t = View(sb); });
        return t;
    }();
    Send(kManager, TSK_EV_PERIODIC);
    EXPECT_TRUE(Eventually([this] { return sb_->mixed_blks < 2 || sb_->erased_blks >= 10; }))
        << sb_->mixed_blks << " mixed, " << sb_->erased_blks << " erased";
    Tree after;
    Run([&after](JFFS_sb_type* sb) { after = View(sb); });
    EXPECT_TRUE(after == before) << Describe(after) << "before\n" << Describe(before);
}

}  // namespace
