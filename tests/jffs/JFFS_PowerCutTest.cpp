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
    case Kind::Write: {
        std::string& b = t[op.path].bytes;
        if (b.size() < op.offset + op.bytes.size())
            b.resize(op.offset + op.bytes.size(), '\0');
        b.replace(op.offset, op.bytes.size(), op.bytes);
        break;
    }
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

}  // namespace
