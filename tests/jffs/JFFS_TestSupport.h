// Test support for the flash file system: the kernel over a 16 MB NAND
// simulation file, a mount on its device, node-level file operations as
// the virtual file system will drive them, a tree view of the volume
// through the node layer, and the independent Python reader of the
// simulation file.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FIL_jffs.h"
#include "HWM_TestDevices.h"
#include "HWM_devices.h"
#include "HWM_nand.h"
#include "OMB_testkit.h"
#include "SYS_err.h"

namespace jffstest {

constexpr uint32_t kChip16 = 0x7300;  // 16 MB: 895 usable blocks of 32 sectors
constexpr uint32_t kChip64 = 0x7600;
constexpr uint16_t kNandDev = HWM_DEV_MAKE(HWM_MAJOR_NAND, 0);
constexpr uint32_t kRunner = 5;
constexpr uint32_t kManager = 19;
constexpr uint32_t kJob = 0x1000;
constexpr uint32_t kRegular = FIL_MODE_REG | 0x644;
constexpr uint32_t kDirectory = FIL_MODE_DIR | 0x755;

// A simulation file holding only a trailer that names the chip: the boot
// gives it its size and erases every block (with the bad blocks of the
// simulation's defects, when they are on). With bad-list entries the file
// is written whole, erased, so that the boot keeps it and its list.
inline void NewNandFile(const std::string& path, uint32_t chip_id, const std::vector<uint16_t>& bad = {}) {
    if (!bad.empty()) {
        hwmtest::MakeNandFile(path, chip_id, bad);
        return;
    }
    std::vector<uint8_t> trailer(HWM_NAND_TRAILER, 0);
    hwmtest::PutLe32(trailer, HWM_NAND_TRAILER_ID, chip_id);
    hwmtest::PutLe32(trailer, HWM_NAND_TRAILER_MAGIC, HWM_NAND_MAGIC);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
}

// Programs one sector (data and spare, or the spare alone) straight to the
// chip, as a cut or another writer left it.
inline int32_t RawSector(uint32_t sector, const uint8_t* data, const uint8_t* spare) {
    return HWM_nand_program(&HWM_nand_flash, sector * 512u, data ? 528u : 16u, data, spare);
}

inline std::string Pattern(size_t len, unsigned seed) {
    std::string s(len, '\0');
    for (size_t i = 0; i < len; i++)
        s[i] = static_cast<char>(seed * 31 + i * 7 + i / 509);
    return s;
}

// One file or directory as a reader sees it.
struct Entry {
    bool dir = false;
    std::string bytes;
    bool operator==(const Entry& o) const { return dir == o.dir && bytes == o.bytes; }
};
using Tree = std::map<std::string, Entry>;

// Whether a file holds, sector by sector, one state or the other, with
// the size of one of them: what a power cut leaves of a write.
inline bool EitherState(const std::string& got, const std::string& before, const std::string& after) {
    if (got.size() != before.size() && got.size() != after.size())
        return false;
    for (size_t at = 0; at < got.size(); at += 512) {
        const std::string piece = got.substr(at, 512);
        const bool old_ok = at < before.size() && before.substr(at, piece.size()) == piece;
        const bool new_ok = at < after.size() && after.substr(at, piece.size()) == piece;
        if (!old_ok && !new_ok)
            return false;
    }
    return true;
}

// A model tree as a write and a rename change the volume: the write
// fills a hole before it with zeros; the rename moves what a folder holds
// with it.
inline void ModelWrite(Tree& t, const std::string& path, uint32_t offset, const std::string& bytes) {
    std::string& b = t[path].bytes;
    if (b.size() < offset + bytes.size())
        b.resize(offset + bytes.size(), '\0');
    b.replace(offset, bytes.size(), bytes);
}
inline void ModelRename(Tree& t, const std::string& from, const std::string& to) {
    Tree moved;
    for (auto it = t.begin(); it != t.end();) {
        if (it->first == from || it->first.rfind(from + "/", 0) == 0) {
            moved[to + it->first.substr(from.size())] = it->second;
            it = t.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, e] : moved)
        t[path] = e;
}

inline std::string Describe(const Tree& t) {
    std::ostringstream out;
    for (const auto& [path, e] : t)
        out << (e.dir ? "D " : "F ") << path << " " << e.bytes.size() << "\n";
    return out.str();
}

// Erased blocks taken as full of other files, the first ones first, until
// keep are left: a volume as full as a test needs it. The blocks taken.
inline std::vector<uint32_t> TakeErased(JFFS_sb_type* sb, uint32_t keep = 0) {
    std::vector<uint32_t> taken;
    for (uint32_t b = 0; b < sb->blk_cnt && sb->erased_blks > keep; b++) {
        if (sb->blocks[b].state == JFFS_BLK_ERASED) {
            JFFS_set_block_state(sb, b, JFFS_BLK_FULL);
            sb->blocks[b].valid = static_cast<int8_t>(sb->secs_per_blk);
            taken.push_back(b);
        }
    }
    return taken;
}
inline void GiveBackErased(JFFS_sb_type* sb, const std::vector<uint32_t>& taken) {
    for (uint32_t b : taken)
        JFFS_set_block_state(sb, b, JFFS_BLK_ERASED);
}

// ---- Node-level operations (run with the volume's lock in a task, or on
// the boot thread before scheduling). Paths are absolute, "/" the root.

inline std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

inline JFFS_mnode_type* Lookup(JFFS_sb_type* sb, const std::string& path) {
    JFFS_mnode_type* node = sb->root;
    for (const std::string& part : Split(path)) {
        node = JFFS_find_name(sb, node, part.data(), static_cast<uint32_t>(part.size()));
        if (!node)
            return nullptr;
    }
    return node;
}

inline std::string Parent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

inline std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

inline int32_t Create(JFFS_sb_type* sb, const std::string& path, uint32_t mode = kRegular) {
    JFFS_mnode_type* dir = Lookup(sb, Parent(path));
    if (!dir)
        return ERR_NOENT;
    const std::string name = Leaf(path);
    return JFFS_create_node(sb, dir, name.data(), static_cast<uint32_t>(name.size()), mode) ? ERR_NO_ERR
                                                                                             : ERR_GENERIC;
}

// The inode node after a change of size: what writing back the inode does.
inline int32_t WriteInode(JFFS_sb_type* sb, JFFS_mnode_type* node, uint32_t size) {
    JFFS_inode_image_type image{};
    int32_t status = JFFS_read_inode_node(sb, node, &image);
    if (status != ERR_NO_ERR)
        return status;
    image.size = size;
    return JFFS_write_inode_node(sb, node, &image);
}

// Writes bytes at any offset as the page layer will: a hole before it is
// filled with zeros, the sectors it touches are written whole (the bytes
// around it read back first), then the inode node records the size. The
// write has returned once all of that is on flash.
inline int32_t Write(JFFS_sb_type* sb, const std::string& path, uint32_t offset, const std::string& bytes) {
    JFFS_mnode_type* node = Lookup(sb, path);
    if (!node)
        return ERR_NOENT;
    if (offset > node->size) {
        int32_t status = JFFS_fill_data(sb, node, 0, node->size, offset - node->size);
        if (status != ERR_NO_ERR)
            return status;
    }
    const uint32_t start = offset & ~(JFFS_SEC_SIZE - 1u);
    const uint32_t end = offset + static_cast<uint32_t>(bytes.size());
    const uint32_t sec_end = (end + JFFS_SEC_SIZE - 1u) & ~(JFFS_SEC_SIZE - 1u);
    std::vector<uint8_t> buf(sec_end - start, 0);
    const uint32_t old_end = std::min(node->size, sec_end);
    if (old_end > start) {
        int32_t got = JFFS_read_data(node, buf.data(), start, old_end - start);
        if (got < 0)
            return got;
    }
    std::memcpy(buf.data() + (offset - start), bytes.data(), bytes.size());
    const uint32_t len = std::max(end, old_end) - start;
    int32_t status = JFFS_write_data(sb, node, buf.data(), start, len);
    return status != ERR_NO_ERR ? status : WriteInode(sb, node, node->size);
}

inline int32_t Truncate(JFFS_sb_type* sb, const std::string& path, uint32_t size) {
    JFFS_mnode_type* node = Lookup(sb, path);
    return node ? WriteInode(sb, node, size) : ERR_NOENT;
}

// Unlink and the inode's delete: the dirnode with parent 0 first, then the
// file's sectors.
inline int32_t Delete(JFFS_sb_type* sb, const std::string& path) {
    JFFS_mnode_type* node = Lookup(sb, path);
    if (!node)
        return ERR_NOENT;
    char name[JFFS_NAME_FIELD];
    int32_t len = JFFS_read_name(sb, node, name);
    if (len < 0)
        return len;
    node->parent = 0;
    int32_t status = JFFS_write_dirnode(sb, node, name, static_cast<uint32_t>(len));
    if (status != ERR_NO_ERR)
        return status;
    JFFS_delete_file(sb, node);
    JFFS_mnode_free(node);
    return ERR_NO_ERR;
}

inline std::string Read(JFFS_mnode_type* node) {
    std::string bytes(node->size, '\0');
    int32_t got = JFFS_read_data(node, reinterpret_cast<uint8_t*>(bytes.data()), 0, node->size);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

// Every file and directory of the volume through the node layer.
inline Tree View(JFFS_sb_type* sb) {
    std::map<uint32_t, JFFS_mnode_type*> nodes;
    for (uint32_t b = 0; b < JFFS_HASH_BUCKETS; b++)
        for (JFFS_mnode_type* n = JFFS_hash_head(b); n; n = n->hash_next)
            if (n->sb == sb && n != sb->root)
                nodes[n->ino] = n;
    Tree tree;
    for (const auto& [ino, n] : nodes) {
        std::string path;
        JFFS_mnode_type* cur = n;
        for (int depth = 0; cur && cur != sb->root && depth < 64; depth++) {
            char name[JFFS_NAME_FIELD];
            if (JFFS_read_name(sb, cur, name) < 0)
                name[0] = '?';
            path = "/" + std::string(name) + path;
            cur = cur->parent == JFFS_ROOT_INO ? sb->root : JFFS_find_node(sb, cur->parent);
        }
        Entry e;
        e.dir = (n->flags & JFFS_MN_DIR) != 0;
        if (!e.dir)
            e.bytes = Read(n);
        tree[path] = e;
    }
    return tree;
}

// ---- The independent reader.

inline std::string FromHex(const std::string& hex) {
    auto nibble = [](char c) {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    std::string out(hex.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

struct ReaderRun {
    int status = -1;
    Tree tree;
    std::string out;
};

// The Python reader's listing of a NAND simulation file: "D path" and
// "F size hex path" lines.
inline ReaderRun PythonReader(const std::string& nand) {
    ReaderRun run;
    const std::string cmd = std::string(PYTHON3) + " '" + JFFS_READER + "' '" + nand + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        run.out.append(buf, n);
    int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Lines by hand: a large file's hex is tens of megabytes.
    for (size_t at = 0; at < run.out.size();) {
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos)
            end = run.out.size();
        const std::string_view line(run.out.data() + at, end - at);
        at = end + 1;
        if (line.rfind("D ", 0) == 0) {
            run.tree[std::string(line.substr(2))] = Entry{true, {}};
        } else if (line.rfind("F ", 0) == 0) {
            const size_t hex_at = line.find(' ', 2) + 1;
            const size_t path_at = line.find(' ', hex_at) + 1;
            if (hex_at == 0 || path_at == 0)
                continue;
            const std::string_view hex = line.substr(hex_at, path_at - 1 - hex_at);
            run.tree[std::string(line.substr(path_at))] =
                Entry{false, hex == "-" ? std::string() : FromHex(std::string(hex))};
        }
    }
    return run;
}

// ---- The fixture: the kernel, the NAND device and a mounted volume.

class JffsTest : public omb::KernelTest {
protected:
    // Erases take two ticks in a task: the timer runs by itself.
    bool TicksByHand() const override { return false; }

    void SetUp() override {
        omb::KernelTest::SetUp();
        work_ = std::make_unique<omb::WorkFolder>(CardImageSize());
        NewNandFile(work_->Nand(), Chip());
    }
    void TearDown() override {
        omb::KernelTest::TearDown();
        HWM_nand_sim_set_defects(1, 0, 0);
        HWM_nand_sim_set_flush(1);
        HWM_nand_sim_set_power_cut(HWM_NAND_NO_CUT, 0);
        JFFS_init();
    }
    virtual uint32_t Chip() const { return kChip16; }
    // The card image beside the NAND file.
    virtual uint32_t CardImageSize() const { return 4096; }

    // The device table and NAND chip 0, as the boot brings them up.
    void Boot(bool defects = false, uint32_t seed = 1) {
        HWM_nand_sim_set_defects(defects ? 1 : 0, 1, seed);
        HWM_devices_init();
        HWM_nand_init(0);
    }

    // The blocks a volume has written so far, so that a test can erase
    // them on the booted chip again and start over without a new file
    // (its block table holds every block not erased, the one a cut stopped
    // in among them).
    void NoteWritten(const JFFS_sb_type* sb) {
        for (uint32_t b = 0; b < sb->blk_cnt; b++)
            if (sb->blocks[b].state != JFFS_BLK_ERASED)
                written_.push_back(b);
    }
    void EraseWritten() {
        HWM_nand_sim_type& s = HWM_nand_sim;
        const size_t block = size_t{1} << s.desc->blk_shift;
        const size_t spares = size_t{s.pages_per_blk} * 16;
        for (uint32_t b : written_) {
            std::memset(s.view + b * block, 0xFF, block);
            std::memset(s.view + s.size + b * spares, 0xFF, spares);
        }
        written_.clear();
    }

    // The whole simulation file as the booted chip holds it, and blocks of
    // it back (their data and spares): a test starts over from a volume it
    // built once, writing only the blocks a run may have changed.
    static std::vector<uint8_t> SaveChip() {
        const HWM_nand_sim_type& s = HWM_nand_sim;
        const size_t len = s.size + size_t{s.blocks} * s.pages_per_blk * 16 + HWM_NAND_TRAILER;
        return std::vector<uint8_t>(s.view, s.view + len);
    }
    static void RestoreBlocks(const std::vector<uint8_t>& chip, const std::vector<uint32_t>& blocks) {
        HWM_nand_sim_type& s = HWM_nand_sim;
        const size_t block = size_t{1} << s.desc->blk_shift;
        const size_t spares = size_t{s.pages_per_blk} * 16;
        for (uint32_t b : blocks) {
            std::memcpy(s.view + b * block, chip.data() + b * block, block);
            std::memcpy(s.view + s.size + b * spares, chip.data() + s.size + b * spares, spares);
        }
    }

    // Mounts the volume on "sys_nand0" from the boot thread, as the mount
    // of the virtual file system would.
    JFFS_sb_type* Mount() {
        vfs_ = FIL_super_block_type{};
        vfs_.dev = &dev_;
        JFFS_sb_type* sb = JFFS_sb_take(&vfs_);
        if (!sb || JFFS_read_super(&vfs_, 0) != ERR_NO_ERR)
            return nullptr;
        sb_ = sb;
        return sb;
    }

    // The runner task (and the manager task, when asked for, started or
    // left for a mount to start) with the kernel scheduling.
    void StartTasks(bool manager = false, bool start_manager = true) {
        gone_ = false;
        std::vector<omb::TaskDef> tasks = {{.id = kRunner, .entry = &RunnerMain, .prio = 20, .name = "jffs test"}};
        if (manager)
            tasks.push_back({.id = kManager, .entry = &JFFS_manager_task, .prio = 38, .name = "fil jffs manager"});
        StartProcess(1, tasks);
        StartScheduling();
        Send(kRunner);
        if (manager && start_manager)
            Send(kManager);
    }

    // Runs body in the runner task under the volume's lock; true when it
    // got through, false when a power cut stopped it.
    bool Run(const std::function<void(JFFS_sb_type*)>& body) {
        return RunUnlocked([this, body] {
            JFFS_sb_lock(sb_);
            body(sb_);
            JFFS_sb_unlock(sb_);
        });
    }
    // The runner holds its own copy of the job: a power cut may halt
    // another task while the runner is still inside it, and it runs on
    // until the power cycle ends it, after this call has returned. What
    // the job refers to in the test's own frame lives until the test ends,
    // which is after the power cycle.
    bool RunUnlocked(std::function<void()> job) {
        if (gone_) {
            ADD_FAILURE() << "the runner task has ended: a fatal report stopped its process";
            return false;
        }
        body_ = std::make_shared<const std::function<void()>>(std::move(job));
        done_ = false;
        EXPECT_EQ(TSK_pvg_send_evnt(kRunner, kJob), static_cast<uint32_t>(TSK_STS_OK));
        AwaitCutOr([] { return done_.load() || gone_.load(); });
        bool done = done_.load();
        if (!done && gone_)
            ADD_FAILURE() << "the runner task has ended: a fatal report stopped its process";
        if (done)
            WaitIdle();
        return done;
    }

    std::unique_ptr<omb::WorkFolder> work_;
    JFFS_sb_type* sb_ = nullptr;
    std::vector<uint32_t> written_;

private:
    // Set only while the runner waits for a job (before it is sent, or
    // once a power cycle has ended the runner).
    static inline std::shared_ptr<const std::function<void()>> body_;
    static inline std::atomic<bool> done_{false};
    static inline std::atomic<bool> gone_{false};
    FIL_super_block_type vfs_{};
    uint16_t dev_ = kNandDev;

    // A wait that does not end OK (its process killed by a fatal report)
    // ends the task: every later wait would return at once.
    static void RunnerMain() {
        for (;;) {
            uint32_t bits = 0;
            if (TSK_pvg_wait_evnt(&bits) != TSK_STS_OK) {
                gone_ = true;
                return;
            }
            if (bits & kJob) {
                if (const std::shared_ptr<const std::function<void()>> job = body_) {
                    (*job)();
                    done_ = true;
                }
            }
        }
    }
};

}  // namespace jffstest
