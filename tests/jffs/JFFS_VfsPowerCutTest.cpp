// Power cuts in a workload run through the file operations. A seeded
// workload of steps (folders made and removed, files created, appended,
// overwritten, written past their end, truncated, renamed, also onto an
// existing name, deleted, and a large file), each ending in
// FIL_vfs_sync_all, runs from the same formatted volume again and again,
// cut after N writes of the chip; the board then boots and mounts again.
// Accepted: the mount raises no failed check; everything as of the last
// completed step is there with its size and bytes, except what the
// interrupted step touched, which holds its state before or after the
// step (a file's size old or new, each 512-byte sector old or new);
// nothing else appears; and the independent reader sees the same volume.
//
// The short workload is cut after every write. The long one writes more
// than the chip holds, so that the allocator collects garbage, and is cut
// at a seeded sample of its writes; so are the rounds of small writes on
// a nearly full volume. Configured with -DOMBREL_JFFS_ALL_CUTS=ON, both
// are cut after every write.
#include <algorithm>
#include <random>

#include "JFFS_VfsSupport.h"

namespace {

using namespace jffsvfs;
using jffstest::Describe;
using jffsvfs::Describe;
using jffstest::EitherState;

// Seeded bytes of a write.
std::string Data(std::mt19937& rng, size_t len) {
    std::string s(len, '\0');
    const uint32_t base = rng();
    for (size_t i = 0; i < len; i++)
        s[i] = static_cast<char>(base + i * 13 + i / 511);
    return s;
}

struct Workload {
    std::vector<Step> steps;
    uint64_t bytes = 0;  // written by the steps
};

// A seeded workload over at most a few folders and files, so that the
// kernel's tables (80 dentries, 100 inodes) always suffice.
Workload MakeWorkload(uint32_t seed, size_t count, uint32_t max_write, uint32_t large_write, uint32_t ballast = 0) {
    std::mt19937 rng(seed);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    Workload w;
    Tree t;
    uint32_t names = 0;
    auto fresh = [&names](const std::string& dir, const char* stem) {
        return dir + "/" + stem + std::to_string(names++);
    };
    auto list = [&t](bool dirs) {
        std::vector<std::string> out;
        for (const auto& [p, e] : t)
            if (e.dir == dirs && p != "/ballast.bin" && p.rfind("/log", 0) != 0)
                out.push_back(p);
        return out;
    };
    auto data = [&rng](size_t len) { return Data(rng, len); };
    if (ballast) {
        // Whole blocks of a large file fill most of the chip: the rest
        // runs out soon, and blocks of mixed valid and obsolete sectors
        // have to be collected.
        w.steps.push_back(Make(Op::Create, "/ballast.bin"));
        for (uint32_t at = 0; at < ballast; at += kIoBytes) {
            Step s = Make(Op::Write, "/ballast.bin");
            s.offset = at;
            s.bytes = data(std::min(kIoBytes, ballast - at));
            w.bytes += s.bytes.size();
            w.steps.push_back(s);
        }
        // Logs that only grow, a little at a time between the other
        // writes: their sectors stay valid in blocks whose other sectors
        // are rewritten.
        for (const char* log : {"/log0.txt", "/log1.txt", "/log2.txt"})
            w.steps.push_back(Make(Op::Create, log));
        for (const Step& s : w.steps)
            Model(t, s);
        count += w.steps.size();
    }
    const size_t first = w.steps.size();
    while (w.steps.size() < count) {
        const std::vector<std::string> dirs = list(true);
        const std::vector<std::string> files = list(false);
        std::vector<std::string> places = dirs;
        places.push_back("");
        Step s;
        const uint32_t roll = rng() % 100;
        if (ballast && roll < 40) {
            s = Make(Op::Write, "/log" + std::to_string(rng() % 3) + ".txt");
            s.offset = static_cast<uint32_t>(t[s.a].bytes.size());
            if (s.offset > 1000u * 512u)
                continue;
            s.bytes = data(200 + rng() % 1800);
        } else if (w.steps.size() - first < 5) {  // a folder, files and one large file to start with
            s = Make(w.steps.size() == first ? Op::Mkdir : Op::Create, fresh(places[pick(places.size())], "f"));
            if (w.steps.size() - first == 3)
                s.a = "/navdata.bin";
        } else if (roll < 5 && dirs.size() < 5) {
            s = Make(Op::Mkdir, fresh(places[pick(places.size())], "dir"));
        } else if ((roll < 13 || files.size() < 4) && files.size() < 14) {
            s = Make(Op::Create, fresh(places[pick(places.size())], "file"));
        } else if (roll < 63 && !files.empty()) {
            s = Make(Op::Write, files[pick(files.size())]);
            const uint32_t size = static_cast<uint32_t>(t[s.a].bytes.size());
            const bool large = s.a.size() > 4 && s.a.substr(s.a.size() - 4) == ".bin";
            const uint32_t limit = large ? large_write : max_write;
            const uint32_t kind = rng() % 3;
            s.offset = kind == 0 ? size : kind == 1 ? (size ? rng() % size : 0) : size + rng() % 3000;
            uint32_t len = 1 + rng() % limit;
            const uint32_t cap = large ? 400000u : 1032u * 512u;
            if (s.offset >= cap)
                continue;
            len = std::min(len, cap - s.offset);
            s.bytes = data(len);
        } else if (roll < 70 && !files.empty()) {
            s = Make(Op::Truncate, files[pick(files.size())]);
            const size_t size = t[s.a].bytes.size();
            if (size == 0)
                continue;
            s.offset = static_cast<uint32_t>(rng() % size);
        } else if (roll < 80 && !files.empty()) {
            s = Make(Op::Rename, files[pick(files.size())]);
            if (s.a.find("navdata") != std::string::npos)
                continue;  // the large file keeps its name
            const uint32_t how = rng() % 2;
            std::vector<std::string> others;
            for (const std::string& f : files)
                if (f != s.a && f.find("navdata") == std::string::npos)
                    others.push_back(f);
            if (how == 0 && !others.empty())
                s.b = others[pick(others.size())];  // onto an existing file
            else
                s.b = fresh(places[pick(places.size())], "moved");
        } else if (roll < 83 && !dirs.empty()) {
            // A folder with what it holds moves to the top.
            s = Make(Op::Rename, dirs[pick(dirs.size())]);
            s.b = fresh("", "folder");
        } else if (roll < 92 && files.size() > 2) {
            s = Make(Op::Delete, files[pick(files.size())]);
            if (s.a.find("navdata") != std::string::npos)
                continue;
        } else if (!dirs.empty()) {
            s = Make(Op::Rmdir, dirs[pick(dirs.size())]);
            bool empty = true;
            for (const auto& [p, e] : t)
                empty = empty && p.rfind(s.a + "/", 0) != 0;
            if (!empty)
                continue;
        } else {
            continue;
        }
        w.bytes += s.bytes.size();
        Model(t, s);
        w.steps.push_back(std::move(s));
    }
    return w;
}

Step WriteStep(std::mt19937& rng, const std::string& path, uint32_t offset, size_t len) {
    Step s = Make(Op::Write, path);
    s.offset = offset;
    s.bytes = Data(rng, len);
    return s;
}

Step TruncateStep(const std::string& path, uint32_t size) {
    Step s = Make(Op::Truncate, path);
    s.offset = size;
    return s;
}

Step RenameStep(const std::string& from, const std::string& to) {
    Step s = Make(Op::Rename, from);
    s.b = to;
    return s;
}

// Every kind of step at least once, with seeded data.
Workload ShortWorkload() {
    std::mt19937 rng(0x5EED);
    auto write = [&rng](const std::string& path, uint32_t offset, size_t len) {
        return WriteStep(rng, path, offset, len);
    };
    const auto truncate = TruncateStep;
    const auto rename = RenameStep;
    Workload w;
    w.steps = {
        Make(Op::Mkdir, "/etc"),
        Make(Op::Create, "/etc/conf"),
        write("/etc/conf", 0, 1500),            // a new file's data
        Make(Op::Create, "/log"),
        write("/log", 0, 700),
        write("/log", 700, 900),                // appended
        write("/etc/conf", 300, 400),           // overwritten inside
        write("/log", 3000, 200),               // past the end: a hole
        Make(Op::Create, "/navdata.bin"),       // a large file
        write("/navdata.bin", 0, 20000),
        write("/navdata.bin", 9000, 3000),      // its middle rewritten
        truncate("/etc/conf", 1000),
        rename("/log", "/etc/log"),             // into a folder
        Make(Op::Create, "/tmp1"),
        write("/tmp1", 0, 1200),
        rename("/tmp1", "/etc/conf"),           // onto an existing name
        Make(Op::Mkdir, "/var"),
        Make(Op::Mkdir, "/var/old"),
        Make(Op::Create, "/var/old/keep"),
        write("/var/old/keep", 0, 600),
        rename("/var", "/var2"),                // a folder with what it holds
        Make(Op::Delete, "/etc/log"),
        Make(Op::Delete, "/var2/old/keep"),
        Make(Op::Rmdir, "/var2/old"),
        truncate("/navdata.bin", 7000),
        write("/etc/conf", 5000, 100),
    };
    for (const Step& s : w.steps)
        w.bytes += s.bytes.size();
    return w;
}

// Rounds on a nearly full volume: a file truncated and written again, a
// file written and renamed over it, a log appended to (and emptied now
// and then).
Workload RoundsWorkload(size_t rounds) {
    std::mt19937 rng(0xF011);
    Workload w;
    w.steps = {Make(Op::Create, "/hot"), Make(Op::Create, "/log")};
    uint32_t log = 0;
    for (size_t r = 0; r < rounds; r++) {
        w.steps.push_back(TruncateStep("/hot", 0));
        w.steps.push_back(WriteStep(rng, "/hot", 0, 2048 + rng() % 1229));
        w.steps.push_back(Make(Op::Create, "/tmp"));
        w.steps.push_back(WriteStep(rng, "/tmp", 0, 2048 + rng() % 1229));
        w.steps.push_back(RenameStep("/tmp", "/hot"));
        if (log >= 60000) {
            w.steps.push_back(TruncateStep("/log", 0));
            log = 0;
        }
        w.steps.push_back(WriteStep(rng, "/log", log, 300));
        log += 300;
    }
    for (const Step& s : w.steps)
        w.bytes += s.bytes.size();
    return w;
}

class JffsVfsPowerCut : public JffsVfsTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kShards = 4;

    void SetUp() override {
        JffsVfsTest::SetUp();
        HWM_nand_sim_set_flush(0);  // the mapping is shared; each write-out costs a system call
        ASSERT_TRUE(Run([this] {
            MakeNodes();
            EXPECT_EQ(JFFS_format(kDev), ERR_NO_ERR);
        }));
        PowerCycle();
        start_ = hwmtest::ReadFile(work_->Nand());
    }

    // From the formatted volume, or the volume after the first base_steps_
    // steps (base_blocks_ of it written back): the steps that completed
    // before the cut after `cut` writes (HWM_NAND_NO_CUT: none); the
    // chip's writes in *writes.
    size_t RunCut(const Workload& w, uint32_t cut, uint32_t* writes = nullptr) {
        if (base_blocks_.empty())
            hwmtest::WriteAt(work_->Nand(), 0, start_);
        Boot();
        RestoreBlocks(start_, base_blocks_);
        MountNand();
        HWM_nand_sim_set_power_cut(cut, cut * 2654435761u + 7u);
        completed_ = base_steps_;
        Run([&] {
            for (size_t i = base_steps_; i < w.steps.size(); i++) {
                const Step& s = w.steps[i];
                int32_t status = Apply(s);
                if (status == ERR_NO_ERR)
                    status = FIL_vfs_sync_all();
                if (status != ERR_NO_ERR) {
                    if (!HWM_nand_sim_power_cut())
                        ADD_FAILURE() << Describe(s) << ": " << status;
                    return;
                }
                completed_++;
            }
        });
        if (writes)
            *writes = HWM_nand_sim_write_ops();
        return completed_;
    }

    // After the boot: the volume against the states before and after the
    // step the cut interrupted.
    void Check(const Workload& w, size_t done, uint32_t cut, bool reader) {
        // The model as of the completed steps, carried on from the last
        // check (the cuts come in order).
        if (model_done_ > done || model_for_ != &w) {
            model_ = Tree();
            model_done_ = 0;
            model_for_ = &w;
        }
        for (; model_done_ < done; model_done_++)
            Model(model_, w.steps[model_done_]);
        const Tree& before = model_;
        Tree after = before;
        const Step* step = done < w.steps.size() ? &w.steps[done] : nullptr;
        if (step)
            Model(after, *step);
        Tree got;
        ASSERT_TRUE(Run([&] { got = View(); }));
        const std::string where =
            "cut at write " + std::to_string(cut) + (step ? ", in step " + std::to_string(done) + ": " + Describe(*step) : "");
        std::vector<std::string> touched;
        for (const Tree* t : {&before, static_cast<const Tree*>(&after)})
            for (const auto& [p, e] : *t)
                if (!before.count(p) || !after.count(p) || !(before.at(p) == after.at(p)))
                    touched.push_back(p);
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        auto is_touched = [&touched](const std::string& p) {
            return std::binary_search(touched.begin(), touched.end(), p);
        };
        for (const auto& [p, e] : before) {
            if (is_touched(p))
                continue;
            auto it = got.find(p);
            ASSERT_NE(it, got.end()) << where << ": " << p << " lost\n" << Describe(got);
            EXPECT_TRUE(it->second == e) << where << ": " << p << " changed\n" << Describe(got);
        }
        for (const auto& [p, e] : got)
            if (!before.count(p) && !is_touched(p))
                ADD_FAILURE() << where << ": " << p << " appeared\n" << Describe(got);
        if (step && (step->op == Op::Write || step->op == Op::Truncate)) {
            auto it = got.find(step->a);
            ASSERT_NE(it, got.end()) << where << ": lost";
            EXPECT_FALSE(it->second.dir) << where;
            EXPECT_TRUE(EitherState(it->second.bytes, before.at(step->a).bytes, after.at(step->a).bytes))
                << where << ": holds " << it->second.bytes.size() << " bytes, of neither state";
        } else if (step) {
            const Tree g = Restrict(got, touched);
            EXPECT_TRUE(g == Restrict(before, touched) || g == Restrict(after, touched))
                << where << ": neither state\n" << Describe(g);
        }
        if (reader) {
            const jffstest::ReaderRun py = jffstest::PythonReader(work_->Nand());
            EXPECT_EQ(py.status, 0) << py.out;
            EXPECT_TRUE(py.tree == got) << where << "\nreader:\n" << Describe(py.tree) << "kernel:\n" << Describe(got);
        }
    }

    // Cuts the workload after each of the given writes, in turn; the
    // reader checks every reader_every-th volume and the last one (none
    // when 0); then, when given, more is done on the volume.
    void CutAt(const Workload& w, const std::vector<uint32_t>& cuts, size_t reader_every,
               const std::function<void(uint32_t cut)>& after = {}) {
        for (size_t n = 0; n < cuts.size(); n++) {
            const uint32_t cut = cuts[n];
            const size_t done = RunCut(w, cut);
            ASSERT_LT(done, w.steps.size()) << "the cut at write " << cut << " did not happen";
            PowerCycle();
            Boot();
            const uint32_t asserts = UTL_assert_stats.asserts;
            MountNand();
            EXPECT_EQ(UTL_assert_stats.asserts, asserts) << "the mount after the cut at write " << cut
                                                         << " failed a check at " << UTL_assert_stats.assert_file
                                                         << ":" << UTL_assert_stats.assert_line;
            Check(w, done, cut, reader_every && ((n + 1) % reader_every == 0 || n + 1 == cuts.size()));
            if (after && !HasFailure())
                after(cut);
            if (HasFailure())
                return;
            PowerCycle();
        }
    }

    // The run without a cut: every step returns without a failed check;
    // with check, the volume after a boot holds them all. The chip's
    // writes.
    uint32_t Uncut(const Workload& w, bool check) {
        uint32_t total = 0;
        EXPECT_EQ(RunCut(w, HWM_NAND_NO_CUT, &total), w.steps.size());
        EXPECT_EQ(UTL_assert_stats.asserts, 0u) << UTL_assert_stats.assert_file << ":" << UTL_assert_stats.assert_line;
        PowerCycle();
        if (check) {
            Boot();
            MountNand();
            Check(w, w.steps.size(), total, true);
            PowerCycle();
        }
        return total;
    }

    std::vector<uint8_t> start_;
    size_t base_steps_ = 0;
    std::vector<uint32_t> base_blocks_;
    Tree model_;
    size_t model_done_ = 0;
    const Workload* model_for_ = nullptr;
    static inline std::atomic<size_t> completed_{0};
};

TEST_P(JffsVfsPowerCut, ShortWorkloadAtEveryWrite) {
    const Workload w = ShortWorkload();
    const uint32_t total = Uncut(w, GetParam() == 0);
    ASSERT_GT(total, 150u);
    std::vector<uint32_t> cuts;
    for (uint32_t cut = static_cast<uint32_t>(GetParam()); cut < total; cut += kShards)
        cuts.push_back(cut);
    CutAt(w, cuts, 16);
    ExpectAsserts(UTL_assert_stats.asserts);
}

#ifndef JFFS_ALL_CUTS
#define JFFS_ALL_CUTS 0
#endif

TEST_P(JffsVfsPowerCut, LongWorkloadThatCollectsGarbage) {
    const Workload w = MakeWorkload(0xC0FFEE, 2000, 40000, 60000, 11u << 20);
    const uint32_t total = Uncut(w, GetParam() == 0);
    ASSERT_GT(DebugCount("jffs gc collected mixed blk"), 0u) << "the workload made the allocator collect";
    std::vector<uint32_t> cuts;
    if (JFFS_ALL_CUTS) {
        for (uint32_t cut = static_cast<uint32_t>(GetParam()); cut < total; cut += kShards)
            cuts.push_back(cut);
    } else {
        // Collection starts about half way: most cuts fall after that.
        std::mt19937 rng(0xC07 + static_cast<uint32_t>(GetParam()));
        for (int i = 0; i < 4; i++)
            cuts.push_back(i < 1 ? rng() % total : total / 2 + rng() % (total - total / 2));
        std::sort(cuts.begin(), cuts.end());
    }
    CutAt(w, cuts, JFFS_ALL_CUTS ? 64 : 1000);
    ExpectAsserts(UTL_assert_stats.asserts);
}

INSTANTIATE_TEST_SUITE_P(Shards, JffsVfsPowerCut, ::testing::Range(0, 4));

// A nearly full volume: 13 large files of 1 MiB leave some 60 blocks, in
// which the rounds go on, each step synced, so that the allocator collects
// all the time. The rounds start from the volume after their first part,
// and are cut at a sample of their writes (OMBREL_JFFS_ALL_CUTS: at each
// of them); after every cut the volume holds what the steps that returned
// wrote, and goes on: a new file is written and a file deleted.
class JffsVfsFullVolume : public JffsVfsPowerCut {
protected:
    static constexpr uint32_t kLargeFiles = 13;

    // The large files, through the node layer (13 MiB through the page
    // cache would take seconds), in a folder the views leave out.
    void FillVolume() {
        std::vector<bool> large(JFFS_MAX_BLOCKS);
        ASSERT_TRUE(Run([&] {
            JFFS_sb_type* sb = JFFS_mounted;
            JFFS_sb_lock(sb);
            ASSERT_EQ(jffstest::Create(sb, "/large", jffstest::kDirectory), ERR_NO_ERR);
            const std::string block(32 * 512, 'L');
            for (uint32_t i = 0; i < kLargeFiles; i++) {
                const std::string path = "/large/file" + std::to_string(i) + ".bin";
                ASSERT_EQ(jffstest::Create(sb, path), ERR_NO_ERR);
                JFFS_mnode_type* node = jffstest::Lookup(sb, path);
                for (uint32_t at = 0; at < kIoBytes; at += static_cast<uint32_t>(block.size())) {
                    ASSERT_EQ(JFFS_write_data(sb, node, reinterpret_cast<const uint8_t*>(block.data()), at,
                                              static_cast<uint32_t>(block.size())),
                              ERR_NO_ERR);
                    large[static_cast<uint32_t>(*JFFS_slot_get(node, at / 512 / 32 + JFFS_IDX_DATA))] = true;
                }
                ASSERT_EQ(jffstest::WriteInode(sb, node, node->size), ERR_NO_ERR);
            }
            for (uint32_t b = 0; b < sb->blk_cnt; b++)
                if (!large[b])
                    base_blocks_.push_back(b);
            JFFS_sb_unlock(sb);
        }));
        unviewed_ = {"/large"};
    }
};

TEST_F(JffsVfsFullVolume, ANearlyFullVolumeGoesOnAfterACutInItsRounds) {
    constexpr size_t kFirstRounds = 150;
    const Workload w = RoundsWorkload(kFirstRounds + 12);
    Boot();
    MountNand();
    FillVolume();
    base_steps_ = 2 + 6 * kFirstRounds;
    ASSERT_TRUE(Run([&] {
        for (size_t i = 0; i < base_steps_; i++) {
            ASSERT_EQ(Apply(w.steps[i]), ERR_NO_ERR) << Describe(w.steps[i]);
            ASSERT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        }
    }));
    PowerCycle();
    start_ = hwmtest::ReadFile(work_->Nand());
    const uint32_t total = Uncut(w, false);
    ASSERT_GT(DebugCount("jffs gc collected mixed blk"), 0u) << "the rounds made the allocator collect";
    std::vector<uint32_t> cuts;
    const uint32_t stride = JFFS_ALL_CUTS ? 1u : total / 8u;
    for (uint32_t cut = stride / 2; cut < total; cut += stride)
        cuts.push_back(cut);
    CutAt(w, cuts, 0, [this](uint32_t cut) {
        const std::string mnt = kMnt;
        ASSERT_TRUE(Run([&] {
            const std::vector<filtest::Dirent> large = Entries(mnt + "/large");
            EXPECT_EQ(large.size(), kLargeFiles) << "cut at write " << cut;
            for (const filtest::Dirent& d : large)
                EXPECT_EQ(d.size, kIoBytes) << "cut at write " << cut << ": " << d.name;
            EXPECT_EQ(WriteAt(mnt + "/after the cut", 0, jffstest::Pattern(3000, 1)), 3000) << "cut at write " << cut;
            EXPECT_EQ(FIL_vfs_delete(KPath(mnt + "/log")), ERR_NO_ERR) << "cut at write " << cut;
            EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR) << "cut at write " << cut;
            EXPECT_EQ(ReadAll(mnt + "/after the cut"), jffstest::Pattern(3000, 1)) << "cut at write " << cut;
        }));
    });
    // A spare a cut tore is reported again when its block is collected.
    ExpectAsserts(UTL_assert_stats.asserts);
}

}  // namespace
