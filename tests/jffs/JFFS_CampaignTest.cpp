// The flash file system's power-cut campaign: seeded random workloads run
// through the file operations on the 16 MB NAND chip, each step synced,
// and the power cut at a random write of the chip - in a step, in the
// collection a step makes, in the mount's own repairs after a cut, and
// again at once after such a boot (chained cuts) - with the simulation's
// bit flips and bad blocks on or off.
//
// A run starts from a formatted chip or from one that large files fill
// but for some 60 blocks, and draws its steps from what the volume holds:
// folders made deep and removed, files created, appended to, overwritten,
// written past their end, truncated, renamed (also over an existing name),
// deleted; many small files, a few large ones; the volume filled to its
// last block and freed again; the manager's collection between steps.
// After every boot:
//   - everything as of the steps that returned is there, whole;
//   - the step the cut stopped left its files before or after it (a
//     file's size old or new, each 512-byte sector old or new), and
//     nothing else appears;
//   - a new file can be written and one deleted, or the volume says
//     ERR_NOSPC, and is full: deleting files gives the room back;
//   - the mount cut back no file but one the cut step wrote or truncated,
//     and moved nothing to the found folder (no cut leaves an entry
//     without its folder), as the mount's repairs record counts them.
// A step that ends in ERR_NOSPC must find the volume full; every other
// failure of a step that was not cut fails the run, and so does any
// assertion of the kernel.
//
// CI runs a slice of seeds. The long run is scripts/jffs-campaign; a seed
// that fails prints the command that replays it. The environment sets a
// run: OMBREL_JFFS_SEED (first seed), OMBREL_JFFS_RUNS (seeds),
// OMBREL_JFFS_CUTS (cuts per seed), OMBREL_JFFS_DEFECTS (0, 1, or 2 for
// each seed's parity), OMBREL_JFFS_READER (the independent reader every
// n-th boot, 0 never), OMBREL_JFFS_DEBUG (1 prints the kernel's debug
// output and the steps) and OMBREL_JFFS_KEEP (a file that gets the chip as
// a failure left it).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>

#include "JFFS_VfsSupport.h"

namespace {

using namespace jffsvfs;
using jffstest::Describe;

bool Under(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// A name the flash file system keeps in whole blocks.
bool LargeName(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
}

// The paths a step changes.
std::vector<std::string> Touched(const Tree& t, const Step& s) {
    std::vector<std::string> out = {s.a};
    if (s.op == Op::Rename) {
        out.push_back(s.b);
        for (const auto& [p, e] : t)
            if (Under(p, s.a))
                out.push_back(p), out.push_back(s.b + p.substr(s.a.size()));
    }
    if (s.op == Op::Collect)
        out.clear();
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// What a file holds that is neither state: its size and the first sector
// that is neither.
std::string Neither(const std::string& got, const std::string& before, const std::string& after) {
    std::string d = std::to_string(got.size()) + " bytes (before " + std::to_string(before.size()) + ", after " +
                    std::to_string(after.size()) + ")";
    for (size_t at = 0; at < got.size(); at += 512) {
        const std::string piece = got.substr(at, 512);
        if ((at < before.size() && before.substr(at, piece.size()) == piece) ||
            (at < after.size() && after.substr(at, piece.size()) == piece))
            continue;
        size_t zeros = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\0'));
        return d + ", sector " + std::to_string(at / 512) + " neither (" + std::to_string(zeros) + " zero bytes)";
    }
    return d;
}

// Sectors (of 512 bytes) a file takes on flash besides its two nodes.
uint32_t DataSectors(const std::string& path, size_t size) {
    const uint32_t secs = static_cast<uint32_t>((size + 511) / 512);
    return LargeName(path) ? (secs + 31) / 32 * 32 : secs;
}

// ---- The workload: each step drawn from the seed and from what the
// volume holds.

constexpr uint32_t kOrdinaryMax = 1032u * 512u;  // the last slot of an ordinary file
constexpr uint32_t kLargeMax = 3u << 20;
constexpr size_t kPathMax = FIL_PATH_MAX - sizeof kMnt - 2;

// Every draw is a statement of its own (never two in one call's
// arguments), so that each compiler makes the same steps of a seed: a seed
// found failing in the long run replays in the test tree.
class Workload {
public:
    explicit Workload(uint32_t seed) : rng_(seed) {}

    Step Next(const Tree& t) {
        for (;;) {
            Step s = Draw(t);
            size_t longest = std::max(s.a.size(), s.b.size());
            if (s.op == Op::Rename)  // what a folder holds moves with it
                for (const auto& [p, e] : t)
                    if (Under(p, s.a))
                        longest = std::max(longest, p.size() - s.a.size() + s.b.size());
            if (longest <= kPathMax)
                return s;
        }
    }

    // What a step came to: a full volume ends a filling phase, and is
    // freed again.
    void Result(int32_t status) {
        if (status != ERR_NOSPC)
            return;
        if (phase_ == Phase::FillLarge) {
            phase_ = Phase::FillSmall;
        } else if (phase_ == Phase::FillSmall) {
            phase_ = Phase::Rounds;
            phase_left_ = 4 * (20 + Pick(130));
        } else if (phase_ != Phase::Rounds) {
            phase_ = Phase::Free;
            phase_left_ = 1 + Pick(24);
        }
    }

private:
    // Filling to the last block: a large file, then small ones; on the full
    // volume rounds of a delete, a larger file written, and a rename over
    // another name; freeing files again.
    enum class Phase { Churn, FillLarge, FillSmall, Rounds, Free };

    uint32_t Pick(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }
    bool Chance(uint32_t percent) { return Pick(100) < percent; }
    std::string Bytes(size_t len) {
        std::string s(len, '\0');
        const uint32_t base = rng_();
        for (size_t i = 0; i < len; i++)
            s[i] = static_cast<char>(base + i * 13 + i / 509);
        return s;
    }
    std::string Fresh(const std::string& dir, const char* stem, const char* suffix = "") {
        std::string name = stem + std::to_string(names_++) + suffix;
        if (Chance(4))  // a long name, up to the 40 characters a name may have
            name = std::string(std::min<size_t>(20 + Pick(21), FIL_DNAME_INLINE - name.size()), 'n') + name;
        return dir + "/" + name;
    }

    struct Lists {
        std::vector<std::string> dirs{""};  // "" the root
        std::vector<std::string> files, large, empty_dirs;
    };
    static Lists List(const Tree& t) {
        Lists l;
        std::set<std::string> parents;
        for (const auto& [p, e] : t) {
            parents.insert(p.substr(0, p.rfind('/')));
            if (e.dir)
                l.dirs.push_back(p);
            else
                (LargeName(p) ? l.large : l.files).push_back(p);
        }
        for (const std::string& d : l.dirs)
            if (!d.empty() && !parents.count(d))
                l.empty_dirs.push_back(d);
        return l;
    }
    template <class V>
    const std::string& One(const V& v) {
        return v[Pick(static_cast<uint32_t>(v.size()))];
    }
    // A folder, the deeper ones now and then.
    std::string Dir(const Lists& l) {
        if (Chance(30)) {
            std::string deepest;
            for (const std::string& d : l.dirs)
                if (std::count(d.begin(), d.end(), '/') > std::count(deepest.begin(), deepest.end(), '/'))
                    deepest = d;
            return deepest;
        }
        return One(l.dirs);
    }

    Step Write(const Tree& t, const std::string& path) {
        Step s = Make(Op::Write, path);
        const uint32_t size = static_cast<uint32_t>(t.at(path).bytes.size());
        const uint32_t cap = LargeName(path) ? kLargeMax : kOrdinaryMax;
        const uint32_t how = Pick(10);
        s.offset = how < 5 ? size : how < 8 ? (size ? Pick(size) : 0) : size + Pick(6000);
        const uint32_t kind = Pick(20);
        uint32_t len = kind < 14 ? 1 + Pick(4096) : kind < 19 ? 4096 + Pick(60000) : 65536 + Pick(250000);
        if (LargeName(path))
            len = std::max(len, 16384 + Pick(200000));
        if (s.offset >= cap)
            s.offset = Pick(cap);
        s.bytes = Bytes(std::min(len, cap - s.offset));
        return s;
    }

    Step Draw(const Tree& t) {
        const Lists l = List(t);
        if (phase_ == Phase::Churn && Chance(2))
            phase_ = Phase::FillLarge, fill_.clear();
        switch (phase_) {
        case Phase::FillLarge:  // appends to a large file until the room ends
            if (fill_.empty() || !t.count(fill_)) {
                fill_ = Fresh(Dir(l), "fill", ".bin");
                return Make(Op::Create, fill_);
            } else {
                Step s = Make(Op::Write, fill_, {}, static_cast<uint32_t>(t.at(fill_).bytes.size()));
                if (s.offset >= 8u << 20) {
                    fill_.clear();
                    return Make(Op::Collect);
                }
                s.bytes = Bytes(128u << 10);
                return s;
            }
        case Phase::FillSmall:  // then small files up to the last block
            if (!l.files.empty() && Chance(50) && t.at(l.files.back()).bytes.empty())
                return Write(t, l.files.back());
            if (Chance(50)) {
                return Make(Op::Create, Fresh(Dir(l), "s"));
            }
            if (!l.files.empty()) {
                Step s = Make(Op::Write, One(l.files));
                s.offset = static_cast<uint32_t>(t.at(s.a).bytes.size());
                s.bytes = Bytes(2048 + Pick(2048));
                if (s.offset + s.bytes.size() <= kOrdinaryMax)
                    return s;
            }
            return Make(Op::Create, Fresh(Dir(l), "s"));
        case Phase::Rounds:
            if (phase_left_-- == 0 || l.files.size() < 4) {
                phase_ = Phase::Free;
                phase_left_ = 1 + Pick(24);
                break;
            }
            if (phase_left_ % 4 == 3)
                return Make(Op::Delete, One(l.files));
            if (phase_left_ % 4 == 2) {
                round_file_ = Fresh(Dir(l), "w");
                return Make(Op::Create, round_file_);
            }
            if (phase_left_ % 4 == 1 && t.count(round_file_)) {
                Step s = Make(Op::Write, round_file_);
                s.bytes = Bytes(4096 + Pick(2048));
                return s;
            }
            if (phase_left_ % 4 == 0) {
                const std::string from = One(l.files);
                const std::string onto = One(l.files);
                if (from != onto)
                    return Make(Op::Rename, from, onto);
            }
            break;
        case Phase::Free:  // and freed again
            if (phase_left_-- == 0)
                phase_ = Phase::Churn;
            if (!l.large.empty() && Chance(20))
                return Make(Op::Delete, One(l.large));
            if (!l.files.empty())
                return Make(Op::Delete, One(l.files));
            phase_ = Phase::Churn;
            break;
        case Phase::Churn:
            break;
        }
        const uint32_t roll = Pick(100);
        if (roll < 6 && l.dirs.size() < 60)
            return Make(Op::Mkdir, Fresh(Dir(l), "d"));
        if (roll < 22 || l.files.size() < 3) {
            if (Chance(6) && l.large.size() < 4)
                return Make(Op::Create, Fresh(Dir(l), "big", ".bin"));
            return Make(Op::Create, Fresh(Dir(l), "f"));
        }
        if (roll < 55) {
            std::vector<std::string> all = l.files;
            all.insert(all.end(), l.large.begin(), l.large.end());
            return Write(t, One(all));
        }
        if (roll < 62) {
            Step s = Make(Op::Truncate, One(l.files));
            const size_t size = t.at(s.a).bytes.size();
            s.offset = size ? Pick(static_cast<uint32_t>(size)) : 0;
            return s;
        }
        if (roll < 75) {
            const uint32_t how = Pick(10);
            if (how < 5) {  // over an existing name, of the same kind
                const std::vector<std::string>& kind = !l.large.empty() && Chance(20) ? l.large : l.files;
                const std::string from = One(kind);
                const std::string onto = One(kind);
                if (from != onto)
                    return Make(Op::Rename, from, onto);
            }
            if (how < 8 || l.dirs.size() < 2) {
                const std::string from = One(l.files);
                return Make(Op::Rename, from, Fresh(Dir(l), "r"));
            }
            const std::string& dir = l.dirs[1 + Pick(static_cast<uint32_t>(l.dirs.size() - 1))];
            const std::string to = Dir(l);
            if (to != dir && !Under(to, dir))
                return Make(Op::Rename, dir, Fresh(to, "m"));
            return Make(Op::Collect);
        }
        if (roll < 90) {
            if (!l.large.empty() && Chance(10))
                return Make(Op::Delete, One(l.large));
            return Make(Op::Delete, One(l.files));
        }
        if (roll < 94 && !l.empty_dirs.empty())
            return Make(Op::Rmdir, One(l.empty_dirs));
        return Make(Op::Collect);
    }

    std::mt19937 rng_;
    Phase phase_ = Phase::Churn;
    uint32_t phase_left_ = 0;
    uint32_t names_ = 0;
    std::string fill_;
    std::string round_file_;
};

// ---- Settings of a campaign run.

uint32_t EnvOr(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

struct Settings {
    uint32_t seed;
    uint32_t runs;
    uint32_t cuts;
    uint32_t defects;  // 0 off, 1 on, 2 by the seed's parity
    uint32_t reader;   // the reader every n-th boot; 0 never
    bool debug;
};

Settings FromEnv(Settings fallback) {
    return Settings{EnvOr("OMBREL_JFFS_SEED", fallback.seed),       EnvOr("OMBREL_JFFS_RUNS", fallback.runs),
                    EnvOr("OMBREL_JFFS_CUTS", fallback.cuts),       EnvOr("OMBREL_JFFS_DEFECTS", fallback.defects),
                    EnvOr("OMBREL_JFFS_READER", fallback.reader), EnvOr("OMBREL_JFFS_DEBUG", 0) != 0};
}

std::string SelfPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "ombrel_jffs_campaign";
}

// ---- What the kernel reports: its assertions.

// The kernel's debug output, as a run collects it: the sites of its
// assertions.
class Reports {
public:
    static void Sink(const char* text) {
        static const char kAssert[] = "Assertion failed: FALSE, file ";
        if (std::strncmp(text, kAssert, sizeof kAssert - 1) == 0) {
            std::lock_guard<std::mutex> lk(mtx_);
            asserts_.emplace_back(text + sizeof kAssert - 1);
        }
        if (echo_)
            std::fputs(text, stderr);
    }
    static void Echo(bool on) { echo_ = on; }
    // "FILE, line N" of the assertions since the last call.
    static std::vector<std::string> TakeAsserts() {
        std::lock_guard<std::mutex> lk(mtx_);
        std::vector<std::string> out;
        out.swap(asserts_);
        return out;
    }

private:
    static inline std::mutex mtx_;
    static inline std::vector<std::string> asserts_;
    static inline std::atomic<bool> echo_{false};
};

// What the mounts since the last look repaired, summed from each mount's
// repairs record (JFFS_mount_repairs), a mount a cut stopped among them.
struct MountRepairs {
    std::set<uint32_t> cut_back;  // the inodes of the files cut back
    uint32_t unnamed = 0;         // files cut back past what a record names
    uint32_t without_folder = 0;  // moved to the found folder or left out of every folder

    void Add(const JFFS_repairs_type& r) {
        for (uint32_t i = 0; i < std::min(r.cut_back, JFFS_REPAIR_INOS); i++)
            cut_back.insert(r.cut_back_inos[i]);
        unnamed += r.cut_back - std::min(r.cut_back, JFFS_REPAIR_INOS);
        without_folder += r.found + r.left;
    }
};

// ---- The campaign.

constexpr uint32_t kLargeFiles = 13;  // of 1 MiB each in the filled start
constexpr uint32_t kStepCap = 20000;  // steps between two cuts at most

class JffsCampaign : public JffsVfsTest {
protected:
    struct Totals {
        uint32_t runs = 0;
        uint32_t cuts = 0;
        uint32_t in_mount = 0;  // cuts in a mount's own writes
        uint32_t full = 0;      // steps and probes the volume refused as full
        uint32_t steps = 0;
    };

    // Runs the seeds of the settings; false at the first failure, which
    // says how to replay it.
    bool Campaign(const Settings& set, Totals* totals) {
        for (uint32_t i = 0; i < set.runs; i++) {
            const uint32_t seed = set.seed + i;
            const bool defects = set.defects == 2 ? (seed & 1u) != 0 : set.defects != 0;
            if (!RunSeed(seed, defects, set, totals)) {
                if (const char* keep = std::getenv("OMBREL_JFFS_KEEP")) {  // the chip as the failure left it
                    const std::vector<uint8_t> chip = hwmtest::ReadFile(work_->Nand());
                    std::ofstream(keep, std::ios::binary)
                        .write(reinterpret_cast<const char*>(chip.data()), static_cast<std::streamsize>(chip.size()));
                }
                ADD_FAILURE() << "replay: OMBREL_JFFS_SEED=" << seed << " OMBREL_JFFS_RUNS=1 OMBREL_JFFS_CUTS="
                              << set.cuts << " OMBREL_JFFS_DEFECTS=" << (defects ? 1 : 0) << " " << SelfPath()
                              << " --gtest_filter="
                              << ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() << "."
                              << ::testing::UnitTest::GetInstance()->current_test_info()->name();
                return false;
            }
            totals->runs++;
        }
        return true;
    }

protected:
    // The two starts, made once for the program: a formatted chip, and
    // one whose large files leave some 60 blocks. Both are made with the
    // simulation's defects on, so that the bad blocks a chip with defects
    // has are marked on them.
    struct Start {
        std::vector<uint8_t> chip;
        Tree model;
    };
    static inline Start empty_start_, filled_start_;

    void MakeStarts(bool filled) {
        if (empty_start_.chip.empty())
            MakeEmptyStart();
        if (filled && filled_start_.chip.empty())
            MakeFilledStart();
    }
    void MakeEmptyStart() {
        PowerCycle();
        Boot(false, true, 0x57A27);
        ASSERT_TRUE(Run([this] {
            MakeNodes();
            EXPECT_EQ(JFFS_format(kDev), ERR_NO_ERR);
        }));
        PowerCycle();
        empty_start_.chip = hwmtest::ReadFile(work_->Nand());
    }
    void MakeFilledStart() {
        PowerCycle();
        hwmtest::WriteAt(work_->Nand(), 0, empty_start_.chip);
        Boot(false, true, 0x57A28);
        ASSERT_TRUE(Mount());
        ASSERT_TRUE(Run([&] {
            JFFS_sb_type* sb = JFFS_mounted;
            JFFS_sb_lock(sb);
            ASSERT_EQ(jffstest::Create(sb, "/ballast", jffstest::kDirectory), ERR_NO_ERR);
            for (uint32_t i = 0; i < kLargeFiles; i++) {
                const std::string path = "/ballast/file" + std::to_string(i) + ".bin";
                const std::string bytes = jffstest::Pattern(kIoBytes, 100 + i);  // no two blocks alike
                ASSERT_EQ(jffstest::Create(sb, path), ERR_NO_ERR);
                JFFS_mnode_type* node = jffstest::Lookup(sb, path);
                ASSERT_EQ(JFFS_write_data(sb, node, reinterpret_cast<const uint8_t*>(bytes.data()), 0, kIoBytes),
                          ERR_NO_ERR);
                ASSERT_EQ(jffstest::WriteInode(sb, node, node->size), ERR_NO_ERR);
                filled_start_.model[path] = Entry{false, bytes};
            }
            filled_start_.model["/ballast"] = Entry{true, {}};
            JFFS_sb_unlock(sb);
        }));
        PowerCycle();
        filled_start_.chip = hwmtest::ReadFile(work_->Nand());
    }

    // The kernel's debug output costs time and memory in a long run: off
    // but for its assertions (Reports). To see why a seed fails, all of it
    // goes to the standard error as well.
    void Quiet(bool debug) {
        UTL_dbg_set_sink(&Reports::Sink);
        Reports::Echo(debug);
        UTL_dbg_set_level(UTL_DBG_ALWAYS, debug ? 1 : 0);
    }

    void BootAgain() {
        PowerCycle();
        Boot(false, defects_, seed_ * 7919u + ++boots_);
        Quiet(debug_);
    }

    // The mount in the task; false when a cut stopped it. What it repaired
    // (so far, where it was cut) joins the repairs of the mounts since the
    // last look.
    bool Mount() {
        int32_t status = ERR_GENERIC;
        const bool done = Run([this, &status] {
            JFFS_register();
            MakeNodes();
            FIL_vfs_mkdir(KPath("/mnt"), 0x755);
            FIL_vfs_mkdir(KPath(kMnt), 0x755);
            status = FIL_mount_dev(kDev, kMnt, "jffs", 0, nullptr);
        });
        repairs_.Add(JFFS_mount_repairs());
        Quiet(debug_);
        if (done) {
            EXPECT_EQ(status, ERR_NO_ERR) << Where();
        }
        return done;
    }

    std::string Where() const {
        return "seed " + std::to_string(seed_) + (defects_ ? " (defects on)" : "") + ", cut " +
               std::to_string(cut_no_) + ", boot " + std::to_string(boots_) + ", step " + std::to_string(steps_) +
               (pending_ ? ": " + Describe(step_) : "");
    }

    // Sectors of the volume's good blocks and those its blocks hold valid
    // (large-file blocks count whole).
    void Room(uint32_t* good, uint32_t* valid) {
        JFFS_sb_type* sb = JFFS_mounted;
        JFFS_sb_lock(sb);
        *good = *valid = 0;
        for (uint32_t b = 0; b < sb->blk_cnt; b++) {
            if (sb->blocks[b].state == JFFS_BLK_BAD)
                continue;
            *good += sb->secs_per_blk;
            *valid += static_cast<uint32_t>(std::max<int>(sb->blocks[b].valid, 0));
        }
        JFFS_sb_unlock(sb);
    }

    // A refusal for want of room must come from a full volume: no more
    // free than a few blocks (the collector's and the write block's) and
    // what the refused write needed.
    void ExpectFull(const std::string& what, uint32_t needed) {
        uint32_t good = 0, valid = 0;
        Room(&good, &valid);
        totals_->full++;
        EXPECT_LE(good - valid, 8u * 32u + needed)
            << Where() << ": " << what << " was refused as full with " << good - valid << " of " << good
            << " sectors free; " << States();
    }
    // How many blocks the volume has in each state, for a failure's text.
    static std::string States() {
        const JFFS_sb_type* sb = JFFS_mounted;
        std::map<int, int> n;
        for (uint32_t b = 0; b < sb->blk_cnt; b++)
            n[sb->blocks[b].state]++;
        std::string d = "blocks by state:";
        for (const auto& [state, count] : n)
            d += " '" + std::string(1, static_cast<char>(state)) + "' " + std::to_string(count);
        return d + "; counts: erased " + std::to_string(sb->erased_blks) + ", obsolete " +
               std::to_string(sb->obsolete_blks) + ", mixed " + std::to_string(sb->mixed_blks);
    }

    // The sectors a step adds at most (a large file's block is built anew
    // beside the old one).
    static uint32_t Needs(const Tree& t, const Step& s) {
        if (s.op != Op::Write)
            return 4;
        const size_t old = t.at(s.a).bytes.size();
        const size_t end = std::max<size_t>(old, s.offset + s.bytes.size());
        return DataSectors(s.a, end) - DataSectors(s.a, old) + (LargeName(s.a) ? 64 : 4);
    }

    // ---- Steps, run by the task.

    // Steps until the cut stops the task (or, after kStepCap steps or a
    // step the volume refused, until the task ends); false at a failure.
    bool Steps() {
        bool ok = true;
        Run([&] {
            for (uint32_t n = 0; n < kStepCap; n++) {
                step_ = work_load_->Next(model_);
                pending_ = true;
                steps_++;
                totals_->steps++;
                int32_t written = -1;
                written_ = -1;
                if (debug_)
                    std::fprintf(stderr, "step %u: %s\n", steps_, Describe(step_).c_str());
                int32_t status = Apply(step_, &written);
                written_ = written;  // what a refused write took, should the cut come in the sync
                const int32_t synced = FIL_vfs_sync_all();
                if (status == ERR_NO_ERR)
                    status = synced;
                work_load_->Result(status);
                if (status == ERR_NO_ERR) {
                    Model(model_, step_);
                    pending_ = false;
                    // The collector's reserve: a step that wrote (and so
                    // got it back first, after a cut) leaves it there.
                    if (step_.op != Op::Collect && JFFS_mounted->erased_blks < JFFS_RESERVE_REWRITE) {
                        ADD_FAILURE() << Where() << ": " << JFFS_mounted->erased_blks << " erased blocks left";
                        ok = false;
                        return;
                    }
                    continue;
                }
                if (HWM_nand_sim_power_cut())
                    return;  // the cut stops the task before it gets here
                const bool grows = step_.op == Op::Mkdir || step_.op == Op::Create ||
                                   step_.op == Op::Write;
                if (status != ERR_NOSPC || !grows) {
                    ADD_FAILURE() << Where() << ": failed with " << status << " (written " << written << ")";
                    ok = false;
                    return;
                }
                ExpectFull(Describe(step_), Needs(model_, step_));
                return;  // the refused step's state is looked at after a boot
            }
        });
        return ok && !HasFailure();
    }

    // ---- The look after a boot.

    // Whether a file holds what the model says, read in pieces through the
    // file operations (no copy of a large file is made).
    bool Holds(const std::string& path, const std::string& bytes) {
        int32_t fd = FIL_vfs_open(KPath(kMnt + path), filtest::kRead, 0);
        if (!IsHandle(fd))
            return false;
        size_t at = 0;
        bool same = true;
        for (;;) {
            int32_t n = FIL_vfs_read(fd, io_.data(), kIoBytes);
            if (n <= 0) {
                same = same && n == 0;
                break;
            }
            same = same && at + static_cast<size_t>(n) <= bytes.size() &&
                   std::memcmp(io_.data(), bytes.data() + at, static_cast<size_t>(n)) == 0;
            at += static_cast<size_t>(n);
        }
        FIL_vfs_close(fd);
        return same && at == bytes.size();
    }

    // Walks the volume: every path the model has and the step did not
    // touch is there as the model has it, nothing else is, and the touched
    // ones are read into *now. The first fault in *fault.
    void Look(const std::string& dir, const std::vector<std::string>& touched, Tree* now, size_t* seen,
              std::string* fault) {
        std::set<std::string> listed;
        for (const filtest::Dirent& d : Entries(std::string(kMnt) + dir)) {
            if (!fault->empty())
                return;
            const std::string path = dir + "/" + d.name;
            const bool is_dir = FIL_IS_DIR(d.mode);
            if (!listed.insert(path).second) {
                *fault = path + " listed twice";
                return;
            }
            if (std::binary_search(touched.begin(), touched.end(), path)) {
                (*now)[path] = is_dir ? Entry{true, {}} : Entry{false, ReadAll(kMnt + path)};
            } else {
                auto it = model_.find(path);
                if (it == model_.end()) {
                    *fault = path + " appeared";
                    return;
                }
                if (it->second.dir != is_dir || (!is_dir && !Holds(path, it->second.bytes))) {
                    const std::string got = is_dir ? "a folder" : std::to_string(ReadAll(kMnt + path).size()) + " bytes";
                    *fault = path + " holds " + got + ", not the " + std::to_string(it->second.bytes.size()) +
                             " bytes written";
                    return;
                }
                (*seen)++;
            }
            if (is_dir)
                Look(path, touched, now, seen, fault);
        }
    }

    // No assertion of the kernel: a cut, a flipped bit, a bad block or a
    // full volume is no broken rule.
    bool NoAsserts() {
        std::string sites;
        for (const std::string& site : Reports::TakeAsserts())
            sites += (sites.empty() ? "" : "; ") + site.substr(0, site.find('\n'));
        if (!sites.empty())
            ADD_FAILURE() << Where() << ": the kernel asserted at " << sites;
        return sites.empty();
    }

    // What the mounts since the last look repaired: a file cut back to its
    // recorded size must be one the cut step wrote or truncated (its data
    // went out before its size), and nothing may have lost its folder. The
    // fault, or empty.
    std::string Repairs(const std::vector<std::string>& touched) {
        const MountRepairs r = std::exchange(repairs_, MountRepairs{});
        if (r.without_folder != 0)
            return std::to_string(r.without_folder) + " entries without their folder (no cut leaves one)";
        if (r.unnamed != 0)  // more files in one mount than one step touches
            return std::to_string(r.unnamed + JFFS_REPAIR_INOS) + " files were cut back at one mount";
        if (r.cut_back.empty())
            return {};
        const bool cuts_files = pending_ && (step_.op == Op::Write || step_.op == Op::Truncate);
        std::map<uint32_t, std::string> path_of;
        Run([&] {
            JFFS_sb_type* sb = JFFS_mounted;
            JFFS_sb_lock(sb);
            for (const auto& [p, e] : model_)
                if (JFFS_mnode_type* node = jffstest::Lookup(sb, p))
                    path_of[node->ino] = p;
            JFFS_sb_unlock(sb);
        });
        for (uint32_t ino : r.cut_back) {
            auto it = path_of.find(ino);
            const bool explained = cuts_files && it != path_of.end() &&
                                   std::binary_search(touched.begin(), touched.end(), it->second);
            if (!explained)
                return (it == path_of.end() ? "node " + std::to_string(ino) : it->second) +
                       " was cut back at the mount, not a file the cut step wrote";
        }
        return {};
    }

    bool Check() {
        const std::vector<std::string> touched = pending_ ? Touched(model_, step_) : std::vector<std::string>{};
        auto is_touched = [&](const std::string& p) { return std::binary_search(touched.begin(), touched.end(), p); };
        Tree now;
        size_t seen = 0;
        std::string fault = Repairs(touched);
        if (!NoAsserts())
            return false;
        if (fault.empty() && !Run([&] { Look("", touched, &now, &seen, &fault); }))
            return false;
        const std::string where = Where();
        size_t expected = 0;
        for (const auto& [p, e] : model_)
            expected += is_touched(p) ? 0 : 1;
        if (fault.empty() && seen != expected) {
            // Which one: the first the file operations do not find.
            for (auto it = model_.begin(); it != model_.end() && fault.empty(); ++it) {
                if (is_touched(it->first))
                    continue;
                int32_t fd = ERR_GENERIC;
                Run([&] {
                    fd = FIL_vfs_open(KPath(kMnt + it->first), it->second.dir ? filtest::kDir : filtest::kRead, 0);
                    if (IsHandle(fd))
                        FIL_vfs_close(fd);
                });
                if (!IsHandle(fd))
                    fault = it->first + " lost";
            }
            if (fault.empty())
                fault = "a path not listed";
        }
        if (!fault.empty()) {
            ADD_FAILURE() << where << ": " << fault;
            return false;
        }
        const Tree before = Restrict(model_, touched);
        Tree after = before;
        if (pending_)
            Model(after, step_);
        after = Restrict(after, touched);
        if (pending_ && (step_.op == Op::Write || step_.op == Op::Truncate)) {
            auto it = now.find(step_.a);
            // A write refused part way may also have the size it took: its
            // first pages, or the hole before it (filled with zeros first).
            const std::string& old = before.at(step_.a).bytes;
            std::string partial = old;
            if (step_.op == Op::Write && written_ > 0) {
                Step part = step_;
                part.bytes.resize(static_cast<size_t>(written_));
                Tree t = before;
                Model(t, part);
                partial = t.at(step_.a).bytes;
            } else if (step_.op == Op::Write && step_.offset > old.size()) {
                partial.resize(step_.offset, '\0');
            }
            if (it == now.end() || it->second.dir ||
                !(jffstest::EitherState(it->second.bytes, old, after.at(step_.a).bytes) ||
                  jffstest::EitherState(it->second.bytes, partial, after.at(step_.a).bytes))) {
                ADD_FAILURE() << where << ": " << step_.a << " holds "
                              << (it == now.end() ? std::string("nothing") : Neither(it->second.bytes, before.at(step_.a).bytes,
                                                                                       after.at(step_.a).bytes))
                              << ", of neither state";
                return false;
            }
        } else if (pending_ && !(now == before) && !(now == after)) {
            ADD_FAILURE() << where << ": neither state\n" << Describe(now) << "before:\n" << Describe(before);
            return false;
        }
        for (const std::string& p : touched) {
            if (auto it = now.find(p); it != now.end())
                model_[p] = it->second;
            else
                model_.erase(p);
        }
        pending_ = false;
        if (reader_every_ && ++looks_ % reader_every_ == 0) {
            Tree got;
            EXPECT_TRUE(Run([&] { got = View(); }));
            const jffstest::ReaderRun py = jffstest::PythonReader(work_->Nand());
            EXPECT_EQ(py.status, 0) << where << "\n" << py.out;
            EXPECT_TRUE(py.tree == got) << where << "\nreader:\n" << Describe(py.tree) << "kernel:\n" << Describe(got);
        }
        return !HasFailure();
    }

    // The volume goes on: a new file is written and one deleted, or it is
    // full, and deleting files makes room again.
    bool Probe() {
        const std::string probe = "/probe" + std::to_string(cut_no_);
        const std::string bytes = jffstest::Pattern(3000, cut_no_);
        bool ok = true;
        auto write_probe = [&]() -> int32_t {
            int32_t n = WriteAt(kMnt + probe, 0, bytes, FIL_OPEN_EXCL);
            int32_t synced = FIL_vfs_sync_all();
            if (n == 3000 && synced == ERR_NO_ERR)
                return ERR_NO_ERR;
            return n < 0 ? n : synced != ERR_NO_ERR ? synced : ERR_NOSPC;
        };
        auto remove = [&](const std::string& path) {
            int32_t status = FIL_vfs_delete(KPath(kMnt + path));
            if (status == ERR_NO_ERR)
                status = FIL_vfs_sync_all();
            EXPECT_EQ(status, ERR_NO_ERR) << Where() << ": delete " << path;
            ok = ok && status == ERR_NO_ERR;
            model_.erase(path);
        };
        const bool done = Run([&] {
            int32_t status = write_probe();
            if (status == ERR_NOSPC) {
                ExpectFull("a new file", 8);
                // Deleting files makes room: the largest first, until three
                // blocks' worth is freed.
                std::vector<std::pair<uint32_t, std::string>> files;
                for (const auto& [p, e] : model_)
                    if (!e.dir)
                        files.emplace_back(DataSectors(p, e.bytes.size()) + 2, p);
                std::sort(files.rbegin(), files.rend());
                uint32_t freed = 0;
                for (size_t i = 0; i < files.size() && freed < 3 * 32 && ok; i++) {
                    remove(files[i].second);
                    freed += files[i].first;
                }
                if (!ok)
                    return;
                const int32_t gone = FIL_vfs_delete(KPath(kMnt + probe));  // what the refused write left
                EXPECT_TRUE(gone == ERR_NO_ERR || gone == ERR_NOENT) << Where() << ": " << gone;
                status = write_probe();
            }
            if (status != ERR_NO_ERR) {
                ADD_FAILURE() << Where() << ": a new file after the boot: " << status;
                ok = false;
                return;
            }
            EXPECT_EQ(ReadAll(kMnt + probe), bytes) << Where();
            model_[probe] = Entry{false, bytes};
            remove(probe);
        });
        return done && ok && !HasFailure();
    }

    // The next cut: mostly at a write some way on, often at one of the
    // next few (the collection a step starts with, the first step after a
    // boot).
    uint32_t NextCut(std::mt19937& rng) {
        const uint32_t roll = rng() % 100;
        return roll < 35 ? rng() % 24 : roll < 85 ? rng() % 3000 : rng() % 30000;
    }

    bool RunSeed(uint32_t seed, bool defects, const Settings& set, Totals* totals) {
        std::mt19937 rng(seed);
        const bool filled = rng() % 4 != 0;
        MakeStarts(filled);
        if (HasFailure())
            return false;
        seed_ = seed;
        defects_ = defects;
        debug_ = set.debug;
        totals_ = totals;
        reader_every_ = set.reader;
        boots_ = 0;
        steps_ = 0;
        cut_no_ = 0;
        pending_ = false;
        const Start& start = filled ? filled_start_ : empty_start_;
        model_ = start.model;
        repairs_ = MountRepairs{};  // the starts' own mounts
        work_load_ = std::make_unique<Workload>(seed * 2654435761u);
        HWM_nand_sim_set_flush(0);  // the mapping is shared; each write-out costs a system call
        PowerCycle();
        hwmtest::WriteAt(work_->Nand(), 0, start.chip);
        Boot(false, defects_, seed_ * 7919u);
        Quiet(debug_);
        if (!Mount())
            return false;
        for (cut_no_ = 1; cut_no_ <= set.cuts; cut_no_++) {
            const uint32_t after = NextCut(rng);
            HWM_nand_sim_set_power_cut(after, rng());
            if (!Steps())
                return false;
            if (HWM_nand_sim_power_cut())
                totals->cuts++;
            // Chained: the boot after a cut cut again, in the mount's own
            // repairs or in the first writes after it.
            for (uint32_t chain = 0;; chain++) {
                BootAgain();
                if (chain < 3 && rng() % 100 < 25) {
                    const uint32_t after = rng() % 8;
                    HWM_nand_sim_set_power_cut(after, rng());
                }
                if (Mount())
                    break;
                totals->cuts++;
                totals->in_mount++;
            }
            if (HasFailure())
                return false;
            HWM_nand_sim_set_power_cut(HWM_NAND_NO_CUT, 0);
            if (!Check() || (rng() % 2 == 0 && !Probe()))
                return false;
        }
        return NoAsserts();
    }

    std::unique_ptr<Workload> work_load_;
    MountRepairs repairs_;  // of the mounts since the last look
    Tree model_;
    Step step_;
    bool pending_ = false;  // step_ has not returned
    int32_t written_ = -1;  // what a write refused part way took
    uint32_t seed_ = 0;
    bool defects_ = false;
    bool debug_ = false;
    uint32_t boots_ = 0;
    uint32_t steps_ = 0;
    uint32_t cut_no_ = 0;
    uint32_t reader_every_ = 0;
    uint32_t looks_ = 0;  // checks after a boot, over all seeds
    Totals* totals_ = nullptr;
};

// The slice CI runs rotates: each day another three seeds of the first
// 30,000, each cut three times, so that CI's runs together reach far more
// cut points than one run could in its share of CI's time. The
// environment makes it any run (scripts/jffs-campaign); the summary names
// the seeds.
uint32_t RotatingSeed() {
    const auto days = std::chrono::duration_cast<std::chrono::hours>(
                          std::chrono::system_clock::now().time_since_epoch()).count() / 24;
    return 1 + static_cast<uint32_t>(days % 10000) * 3;
}

TEST_F(JffsCampaign, Seeds) {
    const Settings set = FromEnv(Settings{RotatingSeed(), 3, 3, 2, 0, false});
    Totals totals;
    const auto start = std::chrono::steady_clock::now();
    Campaign(set, &totals);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("jffs campaign: seeds %u to %u, %u runs, %u cuts (%u in a mount), %u steps, %u refused as full, "
                "%.1f s\n",
                set.seed, set.seed + set.runs - 1, totals.runs, totals.cuts, totals.in_mount, totals.steps,
                totals.full, secs);
}

// The repair check is a judge that can fail: on a chip whose mount cut
// back a file that no step wrote (data on flash past the size its inode
// node records), or moved an entry whose folder was lost (the folder's
// nodes damaged past their codes), it names the fault; on the chip as
// written, none.
using JffsCampaignCheck = JffsCampaign;
TEST_F(JffsCampaignCheck, TheRepairCheckFailsOnAChipAMountRepaired) {
    const struct {
        const char* damage;
        std::function<void()> apply;
        std::string fault;
    } cases[] = {
        {"none", [] {}, ""},
        {"a data sector past the size the file's inode node records",
         [this] {
             ASSERT_TRUE(Run([] {
                 JFFS_sb_type* sb = JFFS_mounted;
                 JFFS_sb_lock(sb);
                 const std::vector<uint8_t> sector(512, 0x5A);  // its inode node is not written after it
                 EXPECT_EQ(JFFS_write_data(sb, jffstest::Lookup(sb, "/g"), sector.data(), 1536, 512), ERR_NO_ERR);
                 JFFS_sb_unlock(sb);
             }));
         },
         "/g was cut back at the mount, not a file the cut step wrote"},
        {"a folder's nodes past their codes",
         [this] {
             std::vector<int32_t> sectors;
             ASSERT_TRUE(Run([&] {
                 JFFS_sb_lock(JFFS_mounted);
                 JFFS_mnode_type* d = jffstest::Lookup(JFFS_mounted, "/d");
                 sectors = {d->slots[JFFS_IDX_DIRNODE], d->slots[JFFS_IDX_INODE]};
                 JFFS_sb_unlock(JFFS_mounted);
             }));
             for (const int32_t sector : sectors)
                 HWM_nand_sim.view[HWM_nand_sim.size + static_cast<size_t>(sector) * 16 + JFFS_SP_INODE] ^= 0x30;
         },
         "1 entries without their folder (no cut leaves one)"},
    };
    MakeStarts(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        PowerCycle();
        hwmtest::WriteAt(work_->Nand(), 0, empty_start_.chip);
        Boot(false, false, 1);
        Quiet(false);
        ASSERT_TRUE(Mount());
        model_ = {{"/d", Entry{true, {}}}, {"/d/f", Entry{false, jffstest::Pattern(700, 1)}},
                  {"/g", Entry{false, jffstest::Pattern(1500, 2)}}};
        pending_ = false;
        ASSERT_TRUE(Run([&] {
            EXPECT_EQ(FIL_vfs_mkdir(KPath(std::string(kMnt) + "/d"), 0x755), ERR_NO_ERR);
            for (const char* file : {"/d/f", "/g"})
                EXPECT_EQ(WriteAt(kMnt + std::string(file), 0, model_.at(file).bytes),
                          static_cast<int32_t>(model_.at(file).bytes.size()));
            EXPECT_EQ(FIL_vfs_sync_all(), ERR_NO_ERR);
        }));
        c.apply();
        PowerCycle();
        Boot(false, false, 2);
        Quiet(false);
        repairs_ = MountRepairs{};
        ASSERT_TRUE(Mount());
        EXPECT_EQ(Repairs({}), c.fault);
    }
}

// Seeds that found faults, each up to the cut after which it did (a suite
// of its own, which CTest runs beside the slice):
//   - 442: on a full volume, chained cuts in a collection left no erased
//     block, and deletes were refused;
//   - 203 (bit flips): an obsolete mark over a spare whose type had a
//     flipped bit read as a bad-block mark, and the block's files went;
//   - 95141 and 300501 (bit flips): a cut tore a collection's obsolete
//     mark on a block's first sector, over a spare whose marker had a
//     flipped bit; the block read as another writer's, and its files went
//     with it, the entries in its folders cut away too.
using JffsCampaignFaults = JffsCampaign;
TEST_F(JffsCampaignFaults, SeedsThatFoundFaults) {
    const struct {
        uint32_t seed, cuts, defects;
    } seeds[] = {{442, 5, 0}, {203, 1, 1}, {95141, 9, 1}, {300501, 18, 1}};
    for (const auto& s : seeds) {
        Totals totals;
        if (!Campaign(Settings{s.seed, 1, s.cuts, s.defects, 0, false}, &totals))
            break;
    }
}

}  // namespace
