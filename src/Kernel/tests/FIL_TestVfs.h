// Test support for the file system: the kernel with a RAM root, test
// bodies run by tasks of processes 1 and 3 (file operations are for tasks
// once the kernel runs), a small file system "tinyfs" that runs out of room
// where a test says, and helpers over directory records and the status
// record.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FIL_dcache.h"
#include "FIL_files.h"
#include "FIL_inode.h"
#include "FIL_ramfs.h"
#include "FIL_super.h"
#include "FIL_usr.h"
#include "FIL_vfs.h"
#include "HWM_TestDevices.h"
#include "SYS_var.h"

namespace filtest {

constexpr uint32_t kRunner = 5;  // a task of process 1
constexpr uint32_t kOther = 6;   // a task of process 3
constexpr uint32_t kManager = 7;  // the fil_manager task, in process 1, when a test asks for it
constexpr uint32_t kJob = 0x1000;

constexpr uint32_t kRead = FIL_OPEN_READ;
constexpr uint32_t kWrite = FIL_OPEN_WRITE;
constexpr uint32_t kCreate = FIL_OPEN_CREATE | FIL_OPEN_READ | FIL_OPEN_WRITE;  // 0xE
constexpr uint32_t kDir = FIL_OPEN_DIR | FIL_OPEN_READ;                          // 0x104

inline bool IsHandle(int32_t fd) { return fd != 0 && !SYS_IS_ERR32(fd); }

// One directory entry record as read back from a buffer.
struct Dirent {
    uint32_t pos;
    uint32_t reclen;
    uint32_t size;
    uint32_t mtime;
    uint32_t mode;
    std::string name;
};

inline uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= uint32_t{p[i]} << (8 * i);
    return v;
}

inline std::vector<Dirent> ParseDirents(const uint8_t* buf, int32_t filled) {
    std::vector<Dirent> out;
    for (int32_t off = 0; off < filled;) {
        const uint8_t* rec = buf + off;
        Dirent d{Le(rec, 4), Le(rec + 4, 2), Le(rec + 8, 4), Le(rec + 12, 4), Le(rec + 16, 4),
                 reinterpret_cast<const char*>(rec + 20)};
        out.push_back(d);
        if (d.reclen == 0)
            break;
        off += static_cast<int32_t>(d.reclen);
    }
    return out;
}

// The names a directory lists, read with a buffer of the given size until
// the end (run by a task).
inline std::vector<std::string> List(const char* dir, uint32_t buf_size = 252) {
    std::vector<std::string> names;
    int32_t fd = FIL_vfs_open(dir, kDir, 0);
    EXPECT_TRUE(IsHandle(fd)) << dir << ": " << fd;
    alignas(4) uint8_t buf[1024];
    for (int i = 0; i < 100; i++) {
        int32_t n = FIL_vfs_read_dir(fd, buf, buf_size);
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            break;
        }
        for (const Dirent& d : ParseDirents(buf, n))
            names.push_back(d.name);
    }
    FIL_vfs_close(fd);
    return names;
}

// Writes a whole file (run by a task); the bytes must lie in the task's
// memory or a registered buffer.
inline void MakeFile(const char* path, const void* bytes, uint32_t len) {
    int32_t fd = FIL_vfs_open(path, kCreate, 0);
    ASSERT_TRUE(IsHandle(fd)) << path << ": " << fd;
    if (len) {
        EXPECT_EQ(FIL_vfs_write(fd, bytes, len), static_cast<int32_t>(len));
    }
    EXPECT_EQ(FIL_vfs_close(fd), ERR_NO_ERR);
}

inline std::vector<uint8_t> Bytes(uint32_t len, uint8_t seed) { return hwmtest::Pattern(len, seed); }

// "tinyfs": a RAM file system whose regular files in its root stop growing
// at a limit, as a full volume would: a write that starts at or past it
// fails with ERR_NOSPC, one that crosses it takes only the bytes below it.
struct TinyFs {
    static inline uint32_t limit = 0xFFFFFFFFu;
    static inline uint32_t prepares = 0;
    static inline FIL_inode_ops_type dir_iops{};

    static int32_t Prepare(FIL_file_type* file, MEM_page_type* page, uint32_t from, uint32_t to) {
        prepares++;
        if (page->index * MEM_PAGE_SIZE + from >= limit)
            return ERR_NOSPC;
        return FIL_ramfs_page_ops.prepare_write(file, page, from, to);
    }
    static int32_t Commit(FIL_file_type* file, MEM_page_type* page, uint32_t from, uint32_t to) {
        const uint32_t base = page->index * MEM_PAGE_SIZE;
        if (base + to <= limit)
            return FIL_ramfs_page_ops.commit_write(file, page, from, to);
        FIL_ramfs_page_ops.commit_write(file, page, from, limit - base);
        return static_cast<int32_t>(limit - base - from);
    }
    static inline const FIL_page_ops_type page_ops = {
        FIL_ramfs_page_ops.readpage, FIL_ramfs_page_ops.writepage, nullptr, &Prepare, &Commit, nullptr};

    static int32_t Create(FIL_inode_type* dir, FIL_dentry_type* dentry, uint32_t mode) {
        int32_t status = FIL_ramfs_dir_iops.create(dir, dentry, mode);
        if (status == ERR_NO_ERR)
            dentry->inode->mapping->ops = &page_ops;
        return status;
    }
    static int32_t Fill(FIL_super_block_type* sb, void* data, uint32_t flags) {
        int32_t status = FIL_ramfs_fill_super(sb, data, flags);
        if (status == ERR_NO_ERR)
            sb->root->inode->i_ops = &dir_iops;
        return status;
    }
    static FIL_super_block_type* GetSb(FIL_fs_type* type, uint32_t flags, const char*, void* data) {
        return FIL_super_get_nodev(type, flags, data, &Fill);
    }
    static inline FIL_fs_type type{};

    static int32_t Register() {
        limit = 0xFFFFFFFFu;
        prepares = 0;
        dir_iops = FIL_ramfs_dir_iops;
        dir_iops.create = &Create;
        type = FIL_fs_type{};
        type.name = "tinyfs";
        type.get_sb = &GetSb;
        return FIL_super_register(&type);
    }
};

// While it lives, the inode write-backs of a super block ask fail first:
// an error it gives is the write-back's (as a failing device would make
// it), 0 lets the file system's own write-back run.
class WriteBackFault {
public:
    using Fail = std::function<int32_t(FIL_inode_type*)>;
    WriteBackFault(FIL_super_block_type* sb, Fail fail) : sb_(sb), saved_(sb->s_ops), ops_(*sb->s_ops) {
        real_ = saved_->write_inode;
        fail_ = std::move(fail);
        ops_.write_inode = &WriteInode;
        sb_->s_ops = &ops_;
    }
    ~WriteBackFault() {
        sb_->s_ops = saved_;
        fail_ = nullptr;
    }
    WriteBackFault(const WriteBackFault&) = delete;
    WriteBackFault& operator=(const WriteBackFault&) = delete;

private:
    static int32_t WriteInode(FIL_inode_type* inode, int32_t sync) {
        const int32_t status = fail_ ? fail_(inode) : ERR_NO_ERR;
        return status != ERR_NO_ERR ? status : real_(inode, sync);
    }
    static inline Fail fail_;
    static inline int32_t (*real_)(FIL_inode_type*, int32_t) = nullptr;
    FIL_super_block_type* sb_;
    const FIL_super_ops_type* saved_;
    FIL_super_ops_type ops_;
};

// The kernel with a RAM root mounted, and two tasks in two processes that
// run test bodies.
class VfsTest : public hwmtest::DevicesTest {
protected:
    static constexpr uint32_t kImage = 1024 * 1024;

    void SetUp() override {
        hwmtest::DevicesTest::SetUp();
        if (WithDevices())
            StartDevices(ImageSize());
        FIL_vfs_init();
        ASSERT_EQ(FIL_ramfs_register(), ERR_NO_ERR);
        FIL_mount_root();
        ASSERT_NE(FIL_mount_ns_root(), nullptr);
        gone_ = 0;
        std::vector<omb::TaskDef> tasks = {{.id = kRunner, .entry = &RunnerMain, .prio = 20, .name = "fil test 1"}};
        if (WithManager())
            tasks.push_back({.id = kManager, .entry = &FIL_main_task, .prio = 22, .name = "fil_manager"});
        StartProcess(1, tasks);
        StartProcess(3, {{.id = kOther, .entry = &RunnerMain, .prio = 21, .name = "fil test 3"}});
        StartScheduling();
        Send(kRunner);
        Send(kOther);
        if (WithManager())
            Send(kManager);
    }

    void TearDown() override {
        hwmtest::DevicesTest::TearDown();
        FIL_vfs_init();  // no descriptor of this test outlives it
    }

    virtual bool WithDevices() const { return false; }
    virtual uint32_t ImageSize() const { return kImage; }
    virtual bool WithManager() const { return false; }

    // Runs body in a task (of process 1 unless said otherwise) and waits
    // until the kernel is idle again: the body has ended by then.
    void Run(const std::function<void()>& body, uint32_t task = kRunner) {
        if (gone_ & (1u << task)) {
            ADD_FAILURE() << "the runner task has ended: a fatal report stopped its process";
            return;
        }
        body_ = &body;
        done_ = false;
        Send(task, kJob);
        if (!done_ && (gone_ & (1u << task)))
            ADD_FAILURE() << "the runner task has ended: a fatal report stopped its process";
        else
            EXPECT_TRUE(done_) << "the task did not get through the body";
        body_ = nullptr;
    }

private:
    static inline const std::function<void()>* body_ = nullptr;
    static inline std::atomic<bool> done_{false};
    static inline std::atomic<uint32_t> gone_{0};  // the runner tasks that have ended, a bit each

    // A wait that does not end OK (its process killed by a fatal report)
    // ends the task: every later wait would return at once.
    static void RunnerMain() {
        for (;;) {
            uint32_t bits = 0;
            if (TSK_pvg_wait_evnt(&bits) != TSK_STS_OK) {
                gone_ |= 1u << TSK_pvg_get_id();
                return;
            }
            if ((bits & kJob) && body_) {
                (*body_)();
                done_ = true;
            }
        }
    }
};

}  // namespace filtest
