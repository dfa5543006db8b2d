// Test support for Ombrel: the three host functions, a log and gates that
// task bodies use, and a fixture that runs the kernel with ticks driven by
// hand, so no test depends on wall-clock time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CPU_int.h"
#include "MEM_api.h"
#include "TSK_prv.h"
#include "TSK_usr.h"
#include "TSK_win.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"

namespace omb {

// Generous bound for a state the kernel must reach; only a broken kernel
// ever waits this long.
constexpr uint32_t kSettleMs = 20000;
// How long a wait for the kernel goes on while none of its threads runs or
// waits for a processor before it takes the kernel for hung: kSettleMs,
// which each test's SetUp restores; a test of the watch shortens it.
void SetHangBound(uint32_t ms);

struct TaskDef {
    uint32_t id;
    TSK_entry_type entry;
    uint8_t prio;
    const char* name = "test task";
    uint8_t budget_prio = 200;
    uint32_t share = TSK_SHARE_UNLIMITED;
    uint32_t budget_period = 0;
    uint32_t wake_period = 0;
    uint32_t phase = 0;
    int32_t run_limit = -1;
    uint32_t crit = 2;
    uint32_t rights = TSK_RIGHTS_ALL;
    uintptr_t stack_base = TSK_STACK_AUTO;
    uint32_t stack_size = 4096;
    uint32_t flags = TSK_DESC_PRIVILEGED;
    uintptr_t stack2_base = 0;
    uint32_t stack2_size = 0;
    uint32_t msg_size = 0;
    uint32_t queue_slots = 0;
    const TSK_quota_type* quotas = nullptr;
    uint8_t quota_cnt = 0;
    const TSK_msg_perm_type* perm = nullptr;
};

TSK_tsk_desc_type MakeDesc(const TaskDef& def);

// Creates the tasks of a process; they wait for their start event. Once
// the kernel runs, only a task may call it, as the kernel's loader does.
void StartTasks(uint32_t pid, const std::vector<TaskDef>& tasks);

// Lines that task bodies and the test write, in order.
void Log(const std::string& line);
std::vector<std::string> LogLines();

// A task body calls Gate(name) and stays there, running as far as the
// kernel can tell, until the test opens the gate.
void Gate(const std::string& name);
// The test waits until a task has arrived at the gate.
bool AwaitGate(const std::string& name);
void Open(const std::string& name);

// Releases host sleeps (SIM_sleep) early.
void WakeSleepers();

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // False runs the kernel with its 1 ms timer thread.
    virtual bool TicksByHand() const { return true; }
    // Creates task 33, to which processes report the loss of their last
    // task: by default an idle stand-in in process 2.
    virtual void CreateProcessManager();

    // Creates the tasks of a process before the kernel runs; they wait for
    // their start event.
    void StartProcess(uint32_t pid, const std::vector<TaskDef>& tasks);
    // Runs the first dispatch and waits until the kernel is idle.
    void StartScheduling();
    // Sends events from the host thread, then waits until idle.
    void Send(uint32_t id, uint32_t bits = TSK_EV_START);
    // Drives n ticks as the timer would.
    void Tick(uint32_t n = 1);
    // Drives n ticks, letting the kernel settle after each.
    void TickIdle(uint32_t n = 1);
    void WaitIdle();

    // Cuts the board's power and powers it up again: the kernel stops
    // where it stands (no unmount, no sync; a task that the NAND
    // simulation halted at its power cut ends with it) and comes back as
    // SetUp leaves it, over the same work folder and NAND file. The test
    // then starts its devices and tasks again.
    void PowerCycle();
    // Waits until the NAND simulation's power cut has stopped a task or
    // done() holds, for as long as the kernel works; a kernel that hangs
    // ends the test program (as every wait for the kernel does).
    void AwaitCutOr(const std::function<bool()>& done);

    bool DebugContains(const std::string& text) const;
    // Debug output pieces that contain text.
    size_t DebugCount(const std::string& text) const;
    // Assertions this test expects; checked when it ends.
    void ExpectAsserts(uint32_t n) { expected_asserts_ = n; }

private:
    uint32_t expected_asserts_ = 0;
};

// Host memory that a test passes to the kernel's entry points, registered
// for as long as the object lives.
class HostBuf {
public:
    HostBuf(const void* p, uint32_t len) : p_(p) { EXPECT_EQ(MEM_usr_host_buf_add(p, len), 0); }
    ~HostBuf() { MEM_usr_host_buf_remove(p_); }
    HostBuf(const HostBuf&) = delete;
    HostBuf& operator=(const HostBuf&) = delete;

private:
    const void* p_;
};

// Answers of the host functions' requests (SIM_proc_rqst); 0 unless a
// test sets them, and cleared when a test ends.
void SetHostAnswer(uint32_t code, uintptr_t value);

// A private work folder laid out as the card-image tool lays it out: the
// source folder "image/" inside it, the card image and the NAND simulation
// file beside that. It answers requests 0, 1, 2 and 4 while it lives and
// is removed with everything in it at the end.
class WorkFolder {
public:
    explicit WorkFolder(uint32_t image_size = 16u * 1024u * 1024u, const std::string& image_name = "card.img");
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The source folder, ending in "/".
    const std::string& Root() const { return root_; }
    const std::string& Image() const { return image_; }
    const std::string& Nand() const { return nand_; }
    // Points request 2 or 4 elsewhere.
    void SetImage(const std::string& path);
    void SetNand(const std::string& path);

private:
    std::string path_;
    std::string root_;
    std::string image_;
    std::string nand_;
};

// The task this test runs as id; its control block.
inline TSK_tcb_type& Tcb(uint32_t id) { return TSK_tcb[id]; }

}  // namespace omb
