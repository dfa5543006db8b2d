// Test support for the flash file system behind the virtual file system:
// the kernel with a RAM root, the 16 MB NAND chip mounted from
// "/dev//sys_nand0" at "/mnt/sys_nand0", test bodies run by a task (which
// a power cut of the NAND simulation may stop), and a view of the mounted
// volume through the file operations for the comparisons with a model and
// with the independent reader.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FIL_TestFat.h"
#include "HWM_nand_sim.h"
#include "JFFS_TestSupport.h"

namespace jffsvfs {

using jffstest::Entry;
using jffstest::Tree;

constexpr uint32_t kManager = jffstest::kManager;  // "fil jffs manager"
constexpr char kDev[] = "/dev//sys_nand0";
constexpr char kMnt[] = "/mnt/sys_nand0";
constexpr uint32_t kIoBytes = 1u << 20;

inline bool IsHandle(int32_t fd) { return filtest::IsHandle(fd); }

// A path in the task's own memory, as the file operations take it.
struct KPath {
    char text[FIL_PATH_MAX];
    explicit KPath(const std::string& path) { snprintf(text, sizeof text, "%s", path.c_str()); }
    operator const char*() const { return text; }
};

// ---- Steps of a workload through the file operations, and the model of
// the tree they change.

enum class Op { Mkdir, Create, Write, Truncate, Rename, Delete, Rmdir, Collect };

struct Step {
    Op op = Op::Mkdir;
    std::string a;        // the path (rename: the old one)
    std::string b;        // rename: the new path
    uint32_t offset = 0;  // write: where; truncate: the new size
    std::string bytes;    // write
};

inline Step Make(Op op, const std::string& a = {}, const std::string& b = {}, uint32_t offset = 0) {
    Step s;
    s.op = op;
    s.a = a;
    s.b = b;
    s.offset = offset;
    return s;
}

inline std::string Describe(const Step& s) {
    static const char* const names[] = {"mkdir", "create", "write",  "truncate",
                                        "rename", "delete", "rmdir", "collect"};
    std::string d = names[static_cast<int>(s.op)];
    if (!s.a.empty())
        d += " " + s.a;
    if (s.op == Op::Rename)
        d += " -> " + s.b;
    if (s.op == Op::Write)
        d += " at " + std::to_string(s.offset) + " " + std::to_string(s.bytes.size()) + " bytes";
    if (s.op == Op::Truncate)
        d += " to " + std::to_string(s.offset);
    return d;
}

inline void Model(Tree& t, const Step& s) {
    switch (s.op) {
    case Op::Mkdir:
        t[s.a] = Entry{true, {}};
        break;
    case Op::Create:
        t[s.a] = Entry{false, {}};
        break;
    case Op::Write:
        jffstest::ModelWrite(t, s.a, s.offset, s.bytes);
        break;
    case Op::Truncate:
        t[s.a].bytes.resize(s.offset);
        break;
    case Op::Rename:
        jffstest::ModelRename(t, s.a, s.b);
        break;
    case Op::Delete:
    case Op::Rmdir:
        t.erase(s.a);
        break;
    case Op::Collect:
        break;
    }
}

// The part of a tree on the given paths.
inline Tree Restrict(const Tree& t, const std::vector<std::string>& paths) {
    Tree out;
    for (const std::string& p : paths)
        if (auto it = t.find(p); it != t.end())
            out[p] = it->second;
    return out;
}

class JffsVfsTest : public jffstest::JffsTest {
protected:
    void SetUp() override {
        jffstest::JffsTest::SetUp();
        io_.assign(kIoBytes, 0);
        io_reg_ = std::make_unique<omb::HostBuf>(io_.data(), kIoBytes);
        Boot();
    }
    void TearDown() override {
        jffstest::JffsTest::TearDown();
        io_reg_.reset();
        HWM_nand_sim_set_flush(1);
        HWM_nand_sim_set_power_cut(HWM_NAND_NO_CUT, 0);
        FIL_vfs_init();
    }

    // The board after power-up: devices, the RAM root and the test task,
    // scheduling; the flash manager task (unless left out) waits for a
    // mount to start it. Defects as JffsTest::Boot takes them.
    void Boot(bool manager = true, bool defects = false, uint32_t seed = 1) {
        nodes_made_ = false;
        jffstest::JffsTest::Boot(defects, seed);
        FIL_vfs_init();
        ASSERT_EQ(FIL_ramfs_register(), ERR_NO_ERR);
        FIL_mount_root();
        StartTasks(manager, false);
    }

    // Registers the type, makes the device nodes and mounts the volume.
    void MountNand(int32_t expected = ERR_NO_ERR) {
        int32_t status = ERR_GENERIC;
        ASSERT_TRUE(Run([this, &status] {
            EXPECT_EQ(JFFS_register(), ERR_NO_ERR);
            MakeNodes();
            FIL_vfs_mkdir(KPath("/mnt"), 0x755);
            FIL_vfs_mkdir(KPath(kMnt), 0x755);
            status = FIL_mount_dev(kDev, kMnt, "jffs", 0, nullptr);
        }));
        ASSERT_EQ(status, expected);
    }
    // The card image formatted FAT and mounted at /mnt/card0.
    void MountCard() {
        ASSERT_TRUE(Run([this] {
            ASSERT_EQ(FIL_fat_register(), ERR_NO_ERR);
            MakeNodes();
            FIL_vfs_mkdir(KPath("/mnt"), 0x755);
            FIL_vfs_mkdir(KPath("/mnt/card0"), 0x755);
            EXPECT_EQ(FIL_fat_format("/dev/NOR_FLASH0"), 512);
            EXPECT_EQ(FIL_mount_dev("/dev/NOR_FLASH0", "/mnt/card0", "fat", 0, nullptr), ERR_NO_ERR);
        }));
    }
    // The device nodes, once per boot (run by the task).
    void MakeNodes() {
        if (!nodes_made_)
            FIL_devices_make_nodes();
        nodes_made_ = true;
    }

    // Power off without unmount or sync, and up again with the volume
    // mounted.
    void Reboot() {
        PowerCycle();
        Boot();
        MountNand();
    }

    // Runs body in the test task; true when it got through, false when a
    // power cut stopped it (or a task it waits for).
    bool Run(const std::function<void()>& job) { return RunUnlocked(job); }

    // ---- File operations (run by the task).

    // The bytes go through the registered buffer.
    int32_t WriteAt(const std::string& path, uint32_t offset, const std::string& bytes, uint32_t flags = 0) {
        if (bytes.size() > kIoBytes)
            return ERR_INVAL;
        int32_t fd = FIL_vfs_open(KPath(path), filtest::kCreate | flags, 0);
        if (!IsHandle(fd))
            return fd;
        std::memcpy(io_.data(), bytes.data(), bytes.size());
        int32_t n = FIL_vfs_write_ofst(fd, io_.data(), static_cast<uint32_t>(bytes.size()),
                                       static_cast<int32_t>(offset));
        int32_t closed = FIL_vfs_close(fd);
        return n < 0 ? n : closed != ERR_NO_ERR ? closed : n;
    }
    // A step on the mounted volume (run by the task): 0, or its error (a
    // write that took fewer bytes, ERR_NOSPC); what a write took in
    // *written. A collection is one round of the manager task's.
    int32_t Apply(const Step& s, int32_t* written = nullptr) {
        int32_t n = -1;
        int32_t status = ERR_GENERIC;
        switch (s.op) {
        case Op::Mkdir:
            status = FIL_vfs_mkdir(KPath(kMnt + s.a), 0x755);
            break;
        case Op::Create:
            status = WriteAt(kMnt + s.a, 0, "", FIL_OPEN_EXCL);
            break;
        case Op::Write:
            n = WriteAt(kMnt + s.a, s.offset, s.bytes);
            status = n == static_cast<int32_t>(s.bytes.size()) ? ERR_NO_ERR : n < 0 ? n : ERR_NOSPC;
            break;
        case Op::Truncate:
            status = Truncate(kMnt + s.a, s.offset);
            break;
        case Op::Rename:
            status = FIL_vfs_rename(KPath(kMnt + s.a), KPath(kMnt + s.b));
            break;
        case Op::Delete:
            status = FIL_vfs_delete(KPath(kMnt + s.a));
            break;
        case Op::Rmdir:
            status = FIL_vfs_rmdir(KPath(kMnt + s.a));
            break;
        case Op::Collect:
            JFFS_manager_step();
            status = ERR_NO_ERR;
            break;
        }
        if (written)
            *written = n;
        return status;
    }
    // The whole file, or an error text.
    std::string ReadAll(const std::string& path, int32_t* status = nullptr) {
        int32_t fd = FIL_vfs_open(KPath(path), filtest::kRead, 0);
        if (status)
            *status = IsHandle(fd) ? ERR_NO_ERR : fd;
        if (!IsHandle(fd))
            return "<" + std::to_string(fd) + ">";
        std::string out;
        for (;;) {
            int32_t n = FIL_vfs_read(fd, io_.data(), kIoBytes);
            if (n <= 0) {
                if (n < 0 && status)
                    *status = n;
                break;
            }
            out.append(reinterpret_cast<const char*>(io_.data()), static_cast<size_t>(n));
        }
        FIL_vfs_close(fd);
        return out;
    }
    int32_t Truncate(const std::string& path, uint32_t size) {
        int32_t fd = FIL_vfs_open(KPath(path), filtest::kRead | filtest::kWrite, 0);
        if (!IsHandle(fd))
            return fd;
        int32_t status = FIL_vfs_truncate(fd, static_cast<int32_t>(size));
        FIL_vfs_close(fd);
        return status;
    }
    // The directory's entries (name, record) without "." and "..".
    std::vector<filtest::Dirent> Entries(const std::string& dir) {
        std::vector<filtest::Dirent> out;
        int32_t fd = FIL_vfs_open(KPath(dir), filtest::kDir, 0);
        if (!IsHandle(fd))
            return out;
        for (int i = 0; i < 1000; i++) {
            int32_t n = FIL_vfs_read_dir(fd, io_.data(), 1024);
            if (n <= 0)
                break;
            for (const filtest::Dirent& d : filtest::ParseDirents(io_.data(), n))
                if (d.name != "." && d.name != "..")
                    out.push_back(d);
        }
        FIL_vfs_close(fd);
        return out;
    }
    // Every file and directory below the mount point, paths relative to
    // it ("/a/b"), read through the file operations.
    Tree View(const std::string& dir = "") {
        Tree tree;
        ViewInto(dir, tree);
        return tree;
    }
    void ViewInto(const std::string& dir, Tree& tree) {
        for (const filtest::Dirent& d : Entries(std::string(kMnt) + dir)) {
            std::string path = dir + "/" + d.name;
            if (unviewed_.count(path))
                continue;
            if (tree.count(path))
                path += " (listed twice)";
            if (FIL_IS_DIR(d.mode)) {
                tree[path] = Entry{true, {}};
                ViewInto(path, tree);
            } else {
                tree[path] = Entry{false, ReadAll(std::string(kMnt) + path)};
            }
        }
    }

    std::vector<uint8_t> io_;
    std::set<std::string> unviewed_;  // paths the view leaves out

private:
    std::unique_ptr<omb::HostBuf> io_reg_;
    bool nodes_made_ = false;
};

}  // namespace jffsvfs
