// Power cuts at every write of a node-level sequence: creates, writes,
// rewrites, a large file, truncation, delete and a collection. The NAND
// simulation tears the chosen program or erase and stops the writing task;
// the board is powered off (no unmount, no sync) and booted again on the
// same NAND file. Then everything whose writes had returned (data with the
// inode node recording its size) holds its newest version, the entry the
// cut operation was changing holds its state before or after it, nothing
// deleted comes back, and the volume takes new files.
#include <atomic>

#include "JFFS_TestSupport.h"

namespace {

using namespace jffstest;

enum class Kind { Create, Write, Truncate, Delete, Collect };

struct Op {
    Kind kind;
    std::string path;
    uint32_t offset;     // Write: where; Truncate: the new size
    std::string bytes;   // Write
    uint32_t mode;
};

Op Make(Kind kind, const std::string& path, uint32_t offset = 0, const std::string& bytes = {},
        uint32_t mode = kRegular) {
    return Op{kind, path, offset, bytes, mode};
}

std::vector<Op> Sequence() {
    return {
        Make(Kind::Create, "/d", 0, "", kDirectory),
        Make(Kind::Create, "/a"),
        Make(Kind::Write, "/a", 0, Pattern(3000, 1)),
        Make(Kind::Create, "/d/b"),
        Make(Kind::Write, "/d/b", 0, Pattern(600, 2)),
        Make(Kind::Write, "/a", 0, Pattern(1024, 3)),
        Make(Kind::Write, "/a", 2800, Pattern(4200, 4)),
        Make(Kind::Create, "/big"),
        Make(Kind::Write, "/big", 0, Pattern(40 * 512, 5)),
        Make(Kind::Write, "/big", 1024, Pattern(6 * 512, 6)),
        Make(Kind::Create, "/sys.bin"),
        Make(Kind::Write, "/sys.bin", 0, Pattern(40000, 7)),
        Make(Kind::Write, "/sys.bin", 0, Pattern(8192, 8)),
        Make(Kind::Write, "/sys.bin", 40448, Pattern(3000, 9)),
        Make(Kind::Truncate, "/a", 1000),
        Make(Kind::Truncate, "/sys.bin", 20000),
        Make(Kind::Delete, "/d/b"),
        Make(Kind::Collect, ""),
        Make(Kind::Create, "/c"),
        Make(Kind::Write, "/c", 0, Pattern(700, 10)),
    };
}

int32_t Apply(JFFS_sb_type* sb, const Op& op) {
    switch (op.kind) {
    case Kind::Create:
        return Create(sb, op.path, op.mode);
    case Kind::Write:
        return Write(sb, op.path, op.offset, op.bytes);
    case Kind::Truncate:
        return Truncate(sb, op.path, op.offset);
    case Kind::Delete:
        return Delete(sb, op.path);
    case Kind::Collect:
        return JFFS_gc(sb, sb->obsolete_blks + 2u) > 0 ? ERR_NO_ERR : ERR_GENERIC;
    }
    return ERR_GENERIC;
}

void Model(Tree& t, const Op& op) {
    switch (op.kind) {
    case Kind::Create:
        t[op.path] = Entry{op.mode == kDirectory, ""};
        break;
    case Kind::Write:
        ModelWrite(t, op.path, op.offset, op.bytes);
        break;
    case Kind::Truncate:
        t[op.path].bytes.resize(op.offset);
        break;
    case Kind::Delete:
        t.erase(op.path);
        break;
    case Kind::Collect:
        break;
    }
}

class JffsPowerCut : public JffsTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kShards = 4;

    // Mounts a new chip (the blocks written before erased again) and runs
    // the sequence in a task with the power cut armed; the operations that
    // returned. The kernel is booted and not yet scheduling.
    size_t RunSequence(uint32_t cut_after, uint32_t* writes = nullptr) {
        JFFS_init();
        EraseWritten();
        EXPECT_NE(Mount(), nullptr);
        StartTasks();
        HWM_nand_sim_set_power_cut(cut_after, cut_after * 2654435761u + 1u);
        std::atomic<size_t> completed{0};
        const std::vector<Op> ops = Sequence();
        Run([&](JFFS_sb_type* sb) {
            for (const Op& op : ops) {
                EXPECT_EQ(Apply(sb, op), ERR_NO_ERR) << "uncut: " << static_cast<int>(op.kind) << " " << op.path;
                completed++;
            }
        });
        if (writes)
            *writes = HWM_nand_sim_write_ops();
        NoteWritten(sb_);
        return completed;
    }

    // After the power cut and a boot: the volume against the states before
    // and after the operation the cut stopped.
    void Check(JFFS_sb_type* sb, size_t done, uint32_t cut) {
        const std::vector<Op> ops = Sequence();
        Tree before, after;
        for (size_t i = 0; i < done; i++)
            Model(before, ops[i]);
        after = before;
        const Op* cut_op = done < ops.size() ? &ops[done] : nullptr;
        if (cut_op)
            Model(after, *cut_op);
        const Tree got = View(sb);
        const std::string where = "cut at write " + std::to_string(cut) + ", in operation " + std::to_string(done);
        for (const auto& [path, e] : before) {
            if (cut_op && path == cut_op->path)
                continue;
            auto it = got.find(path);
            ASSERT_NE(it, got.end()) << where << ": " << path << " lost\n" << Describe(got);
            EXPECT_TRUE(it->second == e) << where << ": " << path << " changed\n" << Describe(got);
        }
        for (const auto& [path, e] : got) {
            if ((cut_op && path == cut_op->path) || before.count(path))
                continue;
            ADD_FAILURE() << where << ": " << path << " came back\n" << Describe(got);
        }
        if (!cut_op || cut_op->kind == Kind::Collect)
            return;
        auto it = got.find(cut_op->path);
        const bool had = before.count(cut_op->path) != 0;
        const bool has = after.count(cut_op->path) != 0;
        if (it == got.end()) {
            EXPECT_TRUE(!had || !has) << where << ": " << cut_op->path << " lost";
            return;
        }
        const Entry empty{cut_op->mode == kDirectory, ""};
        const Entry& old_state = had ? before.at(cut_op->path) : empty;
        const Entry& new_state = has ? after.at(cut_op->path) : old_state;
        EXPECT_EQ(it->second.dir, old_state.dir) << where;
        EXPECT_TRUE(EitherState(it->second.bytes, old_state.bytes, new_state.bytes))
            << where << ": " << cut_op->path << " holds " << it->second.bytes.size() << " bytes, neither state";
    }
};

TEST_P(JffsPowerCut, EverythingWrittenBeforeTheCutIsThereAfterTheBoot) {
    Boot();
    uint32_t total = 0;
    ASSERT_EQ(RunSequence(HWM_NAND_NO_CUT, &total), Sequence().size());
    ASSERT_GT(total, 100u);
    if (GetParam() == 0) {
        PowerCycle();
        Boot();
        JFFS_sb_type* sb = Mount();
        ASSERT_NE(sb, nullptr);
        Check(sb, Sequence().size(), total);
        const ReaderRun py = PythonReader(work_->Nand());
        EXPECT_TRUE(py.tree == View(sb)) << py.out;
        NoteWritten(sb);
    } else {
        PowerCycle();
        Boot();
    }
    for (uint32_t cut = static_cast<uint32_t>(GetParam()); cut < total; cut += kShards) {
        const size_t done = RunSequence(cut);
        ASSERT_LT(done, Sequence().size()) << "the cut at write " << cut << " did not happen";
        EXPECT_EQ(HWM_nand_sim_power_cut(), 1u);
        PowerCycle();
        Boot();
        JFFS_sb_type* sb = Mount();
        ASSERT_NE(sb, nullptr) << "cut at write " << cut;
        Check(sb, done, cut);
        if (HasFailure())
            return;
        if (cut % 37 == 0) {
            const ReaderRun py = PythonReader(work_->Nand());
            EXPECT_TRUE(py.tree == View(sb)) << "cut at write " << cut << "\n" << py.out;
        }
        // The volume goes on: a new file is written and read back.
        ASSERT_EQ(Create(sb, "/after the cut"), ERR_NO_ERR) << "cut at write " << cut;
        ASSERT_EQ(Write(sb, "/after the cut", 0, Pattern(3000, 11)), ERR_NO_ERR);
        EXPECT_EQ(Read(Lookup(sb, "/after the cut")), Pattern(3000, 11));
        NoteWritten(sb);
    }
    ExpectAsserts(UTL_assert_stats.asserts);
}

INSTANTIATE_TEST_SUITE_P(Shards, JffsPowerCut, ::testing::Range(0, 4));

// A nearly full volume whose next write must collect into the erased
// blocks kept for the collector: a large file fills all but a few blocks,
// small files the rest, and sectors of them are rewritten until only the
// reserve a rewrite leaves is there. The next rewrite, cut at each of its
// writes: after the boot every file holds what it held, the rewritten
// sector either state, and the volume goes on - it collects, takes a new
// file, and a delete frees room - with the reserve back.
class JffsFullPowerCut : public JffsTest {
protected:
    static constexpr int kFiles = 6;
    static constexpr uint32_t kFileSecs = 30;

    static std::string FileName(int i) { return "/f" + std::to_string(i); }

    // The volume built once; the rewrites it took (the next one collects).
    int Build() {
        HWM_nand_sim_set_flush(0);  // the mapping is shared; each write-out costs a system call
        Boot();
        EXPECT_NE(Mount(), nullptr);
        sb_->last_picked = static_cast<uint16_t>(sb_->blk_cnt - 1);  // the blocks left erased are the last ones
        EXPECT_EQ(Create(sb_, "/ballast.bin"), ERR_NO_ERR);
        JFFS_mnode_type* ballast = Lookup(sb_, "/ballast.bin");
        const std::string block(32 * 512, 'b');
        for (uint32_t at = 0; sb_->erased_blks > kFiles + JFFS_RESERVE_NEW_SLOT + 1;
             at += static_cast<uint32_t>(block.size()))
            EXPECT_EQ(JFFS_write_data(sb_, ballast, reinterpret_cast<const uint8_t*>(block.data()), at,
                                      static_cast<uint32_t>(block.size())),
                      ERR_NO_ERR);
        EXPECT_EQ(WriteInode(sb_, ballast, ballast->size), ERR_NO_ERR);
        ballast_secs_ = ballast->secs;
        std::vector<bool> in_ballast(sb_->blk_cnt);
        for (uint32_t k = 0; k < ballast->secs / 32u; k++)
            in_ballast[static_cast<uint32_t>(*JFFS_slot_get(ballast, k + JFFS_IDX_DATA))] = true;
        for (uint32_t b = 0; b < sb_->blk_cnt; b++)
            if (!in_ballast[b])
                changing_.push_back(b);
        for (int i = 0; i < kFiles; i++) {
            EXPECT_EQ(Create(sb_, FileName(i)), ERR_NO_ERR);
            EXPECT_EQ(Write(sb_, FileName(i), 0, Pattern(kFileSecs * 512, i)), ERR_NO_ERR);
            files_[FileName(i)] = Pattern(kFileSecs * 512, i);
        }
        int rewrites = 0;
        while (!(sb_->erased_blks == JFFS_RESERVE_REWRITE && sb_->write_blk == JFFS_NO_BLOCK) && rewrites < 1000)
            Rewrite(sb_, rewrites++, &files_);
        EXPECT_EQ(sb_->erased_blks, JFFS_RESERVE_REWRITE);
        EXPECT_GT(sb_->mixed_blks, 1);
        return rewrites;
    }

    // Rewrites one sector of a file in place: one new sector, no new slot.
    static int32_t Rewrite(JFFS_sb_type* sb, int n, std::map<std::string, std::string>* files) {
        const std::string path = FileName(n % kFiles);
        const uint32_t at = static_cast<uint32_t>(n / kFiles % kFileSecs) * 512;
        const std::string bytes = Pattern(512, 1000 + n);
        int32_t status = JFFS_write_data(sb, Lookup(sb, path), reinterpret_cast<const uint8_t*>(bytes.data()), at, 512);
        if (status == ERR_NO_ERR && files)
            (*files)[path].replace(at, 512, bytes);
        return status;
    }

    std::map<std::string, std::string> files_;
    uint16_t ballast_secs_ = 0;
    std::vector<uint32_t> changing_;  // the blocks besides the large file's
};

TEST_F(JffsFullPowerCut, ACollectionIntoTheCollectorsBlockIsCutAtEachWrite) {
    const int built = Build();
    const std::vector<uint8_t> chip = SaveChip();
    std::map<std::string, std::string> after = files_;
    // From the built volume (the blocks the last run changed written back)
    // the rewrite in a task; the chip's writes.
    auto run = [&](uint32_t cut) {
        JFFS_init();
        RestoreBlocks(chip, changing_);
        EXPECT_NE(Mount(), nullptr);
        StartTasks();
        HWM_nand_sim_set_power_cut(cut, cut * 2654435761u + 3u);
        std::map<std::string, std::string>* out = cut == HWM_NAND_NO_CUT ? &after : nullptr;
        Run([&](JFFS_sb_type* sb) { EXPECT_EQ(Rewrite(sb, built, out), ERR_NO_ERR); });
        const uint32_t writes = HWM_nand_sim_write_ops();
        PowerCycle();
        Boot();
        return writes;
    };
    const uint32_t total = run(HWM_NAND_NO_CUT);
    ASSERT_GT(DebugCount("jffs gc collected mixed blk"), 1u) << "the rewrite collected";
    const std::string rewritten = FileName(built % kFiles);
    for (uint32_t cut = 0; cut < total; cut++) {
        run(cut);
        const std::string where = "cut at write " + std::to_string(cut) + " of " + std::to_string(total);
        const uint32_t asserts = UTL_assert_stats.asserts;
        JFFS_sb_type* sb = Mount();
        ASSERT_NE(sb, nullptr) << where;
        EXPECT_EQ(UTL_assert_stats.asserts, asserts) << where << ": the mount failed a check at "
                                                     << UTL_assert_stats.assert_file << ":"
                                                     << UTL_assert_stats.assert_line;
        for (const auto& [path, bytes] : files_) {
            JFFS_mnode_type* node = Lookup(sb, path);
            ASSERT_NE(node, nullptr) << where << ": " << path << " lost";
            const std::string got = Read(node);
            EXPECT_TRUE(got == bytes || (path == rewritten && got == after.at(path))) << where << ": " << path;
        }
        ASSERT_NE(Lookup(sb, "/ballast.bin"), nullptr) << where;
        EXPECT_EQ(Lookup(sb, "/ballast.bin")->secs, ballast_secs_) << where;
        // The volume goes on.
        ASSERT_EQ(Create(sb, "/after the cut"), ERR_NO_ERR) << where;
        ASSERT_EQ(Write(sb, "/after the cut", 0, Pattern(3000, 99)), ERR_NO_ERR) << where;
        EXPECT_EQ(Read(Lookup(sb, "/after the cut")), Pattern(3000, 99)) << where;
        ASSERT_EQ(Delete(sb, FileName(0)), ERR_NO_ERR) << where;
        ASSERT_EQ(Create(sb, "/after the delete"), ERR_NO_ERR) << where;
        EXPECT_GE(sb->erased_blks, JFFS_RESERVE_REWRITE) << where << ": the reserve is back";
        if (HasFailure())
            return;
    }
}

}  // namespace
