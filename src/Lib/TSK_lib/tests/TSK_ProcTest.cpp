// unity: alone (file-local names that another source of its target defines too)
// Processes: creation through the loader task, kill and restart, reaping
// by the process manager, and the user-side calls.
#include "OMB_testkit.h"

#include <map>
#include <memory>

#include "SYS_err.h"
#include "SYS_var.h"
#include "TSK_proc_mngr.h"

namespace {

using omb::Log;
using omb::LogLines;
using omb::Tcb;
using Lines = std::vector<std::string>;

constexpr uint32_t kDriver = 21;  // a task of process 3 that creates and kills
// Each request is a single bit, because a task receives its events as one mask and several may
// arrive together.
constexpr uint32_t kCreate = 0x200;
constexpr uint32_t kKill = 0x1000;
constexpr uint32_t kRestart = 0x2000;
constexpr uint32_t kExit = 0x4000;
constexpr uint32_t kFail = 0x8000;
constexpr uint32_t kReady = 0x10000;
constexpr uint32_t kStartOther = 0x20000;

// Signed, so that error codes show as negative numbers, and wide enough to print an id of
// 0xFFFFFFFF as 4294967295.
std::string S(int64_t v) { return std::to_string(v); }

uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

[[noreturn]] void WaitForever() {
    for (;;)
        WaitEvents();
}

// A task of a loaded program: it says when it starts, starts its partner,
// and acts on the test's events and on its signals.
void Member() {
    const uint32_t id = TSK_pvg_get_id();
    WaitEvents();
    Log("up " + S(TSK_tsk_proc(id)) + "/" + S(id) + "@" + S(TSK_pvg_get_timer()));
    // Creating a process starts only its first task. Task 3 waits in its first WaitEvents until
    // task 2 sends it the start event, so "up 1/2" comes before "up 1/3".
    if (id == 2)
        TSK_pvg_send_evnt(3, TSK_EV_START);
    for (;;) {
        const uint32_t bits = WaitEvents();
        if (bits & kExit)
            TSK_usr_exit_proc();
        if (bits & kFail)
            UTL_REPORT_ERR(UTL_SEV_ASSERT, "member failed");
        if (bits & kReady)
            TSK_usr_set_proc_status(TSK_PROC_READY);
        // Acts on a signal that became pending while the task was awake. Any event gets the loop
        // here, even one that matches none of the bits above.
        SYS_exit_krnl();
    }
}

// Descriptors of the test's programs: process 1 has tasks 2 and 3; each
// other process of the manager's start list has one task.
struct Program {
    // The descriptor points into these two vectors, so they must live as long as it does and must
    // not grow once it is filled in.
    std::vector<uint32_t> ids;
    std::vector<TSK_tsk_desc_type> tasks;
    TSK_proc_desc_type desc{};
};

// Hands the loader the descriptor of a process, or null for a pid outside the layout. Each program
// is built once and kept, so the pointer stays valid when the process is killed and loaded again.
const TSK_proc_desc_type* Programs(uint32_t pid) {
    static std::map<uint32_t, std::unique_ptr<Program>> programs;
    static const std::map<uint32_t, std::vector<uint32_t>> layout = {
        {1, {2, 3}}, {20, {10}}, {18, {11}}, {8, {12}}, {11, {13}}, {12, {14}}, {22, {15}}, {13, {16}}};
    auto known = layout.find(pid);
    if (known == layout.end())
        return nullptr;
    // Looked up only after the layout check, since indexing the map adds an empty entry for a new
    // pid.
    std::unique_ptr<Program>& p = programs[pid];
    if (!p) {
        p = std::make_unique<Program>();
        p->ids = known->second;
        for (uint32_t id : p->ids)
            p->tasks.push_back(omb::MakeDesc({.id = id, .entry = &Member, .prio = 10, .name = "member"}));
        p->desc.signature = TSK_PROC_SIGNATURE;
        p->desc.pid = pid;
        p->desc.task_cnt = static_cast<uint8_t>(p->ids.size());
        // The first id of the layout is the task that a create starts and whose id it returns, so
        // process 1 answers with task 2.
        p->desc.first_task = p->ids.front();
        // The addresses are taken after the loop above has filled the vectors; an earlier one
        // could be left dangling when push_back moves the elements.
        p->desc.task_ids = p->ids.data();
        p->desc.tasks = p->tasks.data();
        std::snprintf(p->desc.name, sizeof p->desc.name, "program %u", pid);
    }
    return &p->desc;
}

// The driver's requests and what came of them.
uint32_t g_pid_to_create = 1;
// Null means the kernel's own file name for g_pid_to_create; a test sets it only to ask for a name
// that does not exist.
const char* g_name_to_create = nullptr;
uint32_t g_pid_to_kill = 1;
uint32_t g_ids[2];
std::vector<omb::TaskDef> g_other;  // process 4, which the driver creates

void Driver() {
    WaitEvents();
    for (;;) {
        // Requests that arrive together are served in a fixed order: create, start process 4, then
        // kill.
        const uint32_t bits = WaitEvents();
        if (bits & kCreate) {
            // Filled with a value that is no id, so a failed create shows that it wrote nothing.
            g_ids[0] = g_ids[1] = 0xFFFFFFFF;
            const char* name = g_name_to_create ? g_name_to_create : TSK_proc_file_names[g_pid_to_create];
            const int32_t status = TSK_pvg_create_process(name, 0, g_ids);
            Log("create " + S(status) + " ids " + S(g_ids[0]) + "," + S(g_ids[1]));
        }
        if (bits & kStartOther)
            omb::StartTasks(4, g_other);
        if (bits & (kKill | kRestart)) {
            // One call serves both bits, and the restart wins if both are set.
            const uint32_t flags = (bits & kRestart) ? TSK_PROC_KILL_RESTART : 0;
            Log("kill " + S(TSK_usr_kill_proc(g_pid_to_kill, flags, 0, nullptr)));
        }
    }
}

class Procs : public omb::KernelTest {
protected:
    void SetUp() override {
        // These globals outlive a test, so values left by the one before must go before the driver
        // runs.
        g_pid_to_create = 1;
        g_name_to_create = nullptr;
        g_pid_to_kill = 1;
        // Set before the kernel starts, so that no load can come before there is a source of
        // descriptors.
        TSK_proc_set_desc_src(&Programs);
        omb::KernelTest::SetUp();
        StartProcess(3, {{.id = kDriver, .entry = &Driver, .prio = 30, .name = "driver"}});
        StartScheduling();
        // Takes the driver past its first WaitEvents, which throws its bits away; a request sent
        // earlier would be lost there.
        KernelTest::Send(kDriver);
    }
    void TearDown() override {
        // The kernel goes first, so that the loader cannot ask for a descriptor after the source
        // has been removed.
        omb::KernelTest::TearDown();
        TSK_proc_set_desc_src(nullptr);
    }
    // The kernel's own loader and manager, as tasks 32 and 33 of process 0.
    void CreateProcessManager() override {
        // At priority 9 both run ahead of the loaded programs at 10 and the driver at 30. The
        // manager does nothing until StartManager wakes it, so most tests load through the driver
        // alone.
        StartProcess(0, {{.id = TSK_LOADER_TASK, .entry = &TSK_proc_loader_main, .prio = 9, .name = "TSK proc loader"},
                         {.id = TSK_PROC_MNGR_TASK, .entry = &TSK_proc_mngr_main, .prio = 9, .name = "TSK proc mngr"}});
    }
    void Drive(uint32_t bits) {
        KernelTest::Send(kDriver, bits);
        TickIdle(10);  // a load waits for the loader in steps of 10 ticks
    }
    // Process 4 with one task, created by the driver as a loader would.
    void StartOther(const omb::TaskDef& task) {
        // Stored before the event is sent, because the driver reads it as soon as it wakes. The
        // new task still needs its own Send to get going.
        g_other = {task};
        KernelTest::Send(kDriver, kStartOther);
    }
    // The manager creates its start list, one load after the other.
    void StartManager() {
        KernelTest::Send(TSK_PROC_MNGR_TASK);
        // The start list has eight processes; at one step of 10 ticks for each load they take 80
        // ticks, which leaves some to spare.
        TickIdle(100);
    }
};

TEST_F(Procs, FileNamesAreDistinctAndNamedAsTheKernelExpects) {
    EXPECT_STREQ(TSK_proc_file_names[0] + std::string(TSK_proc_file_names[0]).size() - 4, ".bin");
    for (uint32_t p = 0; p < TSK_MAX_PROCS; p++) {
        const std::string name = TSK_proc_file_names[p];
        EXPECT_EQ(name.rfind("sys_", 0), 0u) << name;
        if (p > 0) {
            EXPECT_EQ(name.substr(name.size() - 4), ".exe") << name;
        }
        // The lookup must lead each name back to its own index. Two equal names would fail here,
        // since one lookup cannot give both indices.
        EXPECT_EQ(TSK_proc_index(name.c_str()), static_cast<int32_t>(p));
    }
}

TEST_F(Procs, CreatedProcessStartsItsFirstTaskAndACreateOfARunningOneAnswersItsIds) {
    g_name_to_create = "sys_nothing.exe";
    Drive(kCreate);
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_FREE));
    g_name_to_create = nullptr;
    Drive(kCreate);
    Drive(kCreate);
    // The failed create uses up ticks 0 to 10, so the process comes up at 10. Its tasks log before
    // the driver, whose create returns only after the wait for the loader.
    EXPECT_EQ(LogLines(), (Lines{"create -24 ids 4294967295,4294967295", "up 1/2@10", "up 1/3@10",
                                 "create 0 ids 1,2", "create 0 ids 1,2"}));
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    EXPECT_EQ(TSK_procs[1].live_tasks, 2u);
    EXPECT_EQ(TSK_tcb[TSK_LOADER_TASK].run_state, TSK_RS_CREATED) << "the loader waits for the next load";
    EXPECT_EQ(UTL_assert_stats.reports, 2u) << "the unknown name, then the running process";
}

TEST_F(Procs, LoadingWithoutADescriptorAssertsAndLeavesTheProcessWithoutTasks) {
    // Process 5 has a file name but no entry in the layout of Programs, so the load fails with -7
    // after the name was found; an unknown name gives -24.
    g_pid_to_create = 5;
    Drive(kCreate);
    EXPECT_EQ(LogLines(), (Lines{"create -7 ids 4294967295,4294967295"}));
    EXPECT_TRUE(DebugContains("err loading proc 5"));
    EXPECT_EQ(TSK_procs[5].state, static_cast<uint32_t>(TSK_PROC_FREE));
    EXPECT_EQ(TSK_procs[5].live_tasks, 0u);
    ExpectAsserts(2);  // no descriptor, and the loader's own check
    g_pid_to_create = 1;
    Drive(kCreate);
    EXPECT_EQ(LogLines().back(), "create 0 ids 1,2") << "the next load works";
}

TEST_F(Procs, KilledProcessIsRestartedAtOnceOrLateWhenItsLastStartWasRecent) {
    // Moves the clock past the 1000 ticks within which a restart is held back. The failed task
    // further down, which fails at tick 100, gets the late restart instead.
    TickIdle(1000);
    Drive(kCreate);
    EXPECT_EQ(LogLines().back(), "create 0 ids 1,2");
    Drive(kRestart);
    EXPECT_EQ(LogLines(), (Lines{"up 1/2@1000", "up 1/3@1000", "create 0 ids 1,2", "up 1/2@1010",
                                 "up 1/3@1010", "kill 0"}))
        << "1010 ms after the previous start: at once";
    EXPECT_EQ(TSK_procs[1].restarts, 1u);
    EXPECT_EQ(TSK_procs[1].start_tick, 1010u);
    EXPECT_TRUE(DebugContains("Restarting proc sys_prog01.exe pid 1 exit code 0"));

    Drive(kRestart);  // 10 ms after the restart
    EXPECT_EQ(LogLines().back(), "kill 0");
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED);
    // The restart was asked for at 1020 and Drive went on to 1030, so 89 more ticks make 1119, the
    // last tick before the start is due.
    TickIdle(89);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED);
    TickIdle(1);
    EXPECT_EQ(LogLines().back(), "up 1/3@1120") << "100 ms after the restart at 1020";
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    EXPECT_EQ(TSK_procs[1].restarts, 2u);
}

TEST_F(Procs, ProcessKilledWithoutRestartEnds) {
    Drive(kCreate);
    Drive(kKill);
    EXPECT_EQ(LogLines().back(), "kill 0");
    // Ended is a state of its own, apart from free, and a process in it can still be created
    // again.
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_ENDED));
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_DELETED);
    EXPECT_EQ(Tcb(3).run_state, TSK_RS_DELETED);
    EXPECT_TRUE(DebugContains("Exiting proc sys_prog01.exe pid 1 exit code 0"));
    Drive(kCreate);
    EXPECT_EQ(LogLines().back(), "create 0 ids 1,2") << "an ended process can be created again";
}

TEST_F(Procs, ManagerCreatesItsStartListInOrder) {
    SYS_usr_set_var_20(4);  // asks for process 22 once more: it is already running
    StartManager();
    // Each pair is a pid and the id of its first task, so task 3 of process 1 appears only in the
    // log.
    const uint32_t expected[TSK_PROC_START_CNT][2] = {{1, 2},   {20, 10}, {18, 11}, {8, 12},
                                                      {11, 13}, {12, 14}, {22, 15}, {13, 16}};
    for (int i = 0; i < TSK_PROC_START_CNT; i++) {
        EXPECT_EQ(TSK_proc_start_results[i][0], expected[i][0]) << i;
        EXPECT_EQ(TSK_proc_start_results[i][1], expected[i][1]) << i;
        EXPECT_EQ(TSK_procs[expected[i][0]].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    }
    // The tick is cut off, as only the order of the starts matters here. Process 22 must appear
    // once although it is asked for twice.
    Lines ups;
    for (const std::string& line : LogLines())
        ups.push_back(line.substr(0, line.find('@')));
    EXPECT_EQ(ups, (Lines{"up 1/2", "up 1/3", "up 20/10", "up 18/11", "up 8/12", "up 11/13", "up 12/14",
                          "up 22/15", "up 13/16"}));
    EXPECT_EQ(DebugCount("UTL_continue: task = TSK proc mngr, file = TSK_proc_mngr.c"), 1u);
}

TEST_F(Procs, ProcessEndingItselfIsReapedByTheManager) {
    StartManager();
    KernelTest::Send(2, kExit);
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_ENDED));
    EXPECT_EQ(TSK_procs[1].live_tasks, 0u);
    // The count goes up although the process stays ended, so it does not prove a reload; the state
    // does.
    EXPECT_EQ(TSK_procs[1].restarts, 1u);
    // The manager has dealt with the ended process and no task is left in the queue of its
    // semaphore.
    EXPECT_EQ(TSK_smphrs[TSK_PROC_MNGR_SMPHR].queue.head.task, nullptr);
}

TEST_F(Procs, FailedTaskRestartsItsProcessWhichTheManagerReapsAndReloads) {
    StartManager();
    ASSERT_EQ(TSK_pvg_get_timer(), 100u);
    // Kept so that the comparison at the end shows just the two lines added by the restart.
    const Lines earlier = LogLines();
    KernelTest::Send(2, kFail);  // the manager reaps it and has the loader load it again
    // The process counts as running as soon as it is loaded again, even though its first task is
    // only created and has not started.
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED);
    TickIdle(10);  // the manager sees the load done at 110
    // The late start is due 100 ticks after the manager sees the load done: 110 + 99 = 209 is one
    // tick early, and 210 is the tick in the log.
    TickIdle(99);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED) << "restarted within 1000 ms of its start: late";
    TickIdle(1);
    Lines expected = earlier;
    expected.insert(expected.end(), {"up 1/2@210", "up 1/3@210"});
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(TSK_procs[1].restarts, 1u);
    EXPECT_EQ(UTL_assert_stats.last_report.code, ERR_ASSERT);
    EXPECT_STREQ(UTL_assert_stats.last_report.text, "member failed");
    EXPECT_TRUE(DebugContains("\nHWM err = -5  ERR_ASSERT: UTL_assert() \n")) << "the kill logs the report";
    ExpectAsserts(1);
}

TEST_F(Procs, KillsThatAreNotAllowedAreRefused) {
    Drive(kCreate);
    static int32_t kernel, bad_pid;
    StartOther({.id = 22, .entry = +[] {
                          WaitEvents();
                          kernel = TSK_usr_kill_proc(0, 0, 0, nullptr);
                          // A pid that cannot be used gets a different error from a process that
                          // may not be killed.
                          bad_pid = TSK_usr_kill_proc(26, 0, 0, nullptr);
                          WaitForever();
                      }, .prio = 40});
    KernelTest::Send(22);
    EXPECT_EQ(kernel, ERR_PERM) << "only the kernel shuts itself down";
    EXPECT_EQ(bad_pid, ERR_INVAL);
    EXPECT_EQ(HWM_err_shutdown_count(), 0u);
    EXPECT_EQ(TSK_pvg_kill_process(1, 0, 0, nullptr), ERR_PERM) << "a host thread cannot wait for the ends";
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    // One assert for each of the three refused kills, including the one from the host thread.
    ExpectAsserts(3);
}

TEST_F(Procs, LessCriticalTaskCannotKillAMoreCriticalProcess) {
    Drive(kCreate);
    static int32_t status;
    StartOther({.id = 22, .entry = +[] {
                          WaitEvents();
                          // The driver, with the default crit, kills this same process
                          // successfully in other tests; the crit of 4 is what makes the
                          // difference here.
                          status = TSK_usr_kill_proc(1, 0, 0, nullptr);
                          WaitForever();
                      }, .prio = 40, .crit = 4});
    KernelTest::Send(22);
    EXPECT_EQ(status, ERR_PERM);
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    ExpectAsserts(1);
}

TEST_F(Procs, WaitingForAProcessToBeReady) {
    Drive(kCreate);
    static uint8_t ready, never;
    StartOther({.id = 22, .entry = +[] {
                          WaitEvents();
                          // The wait begins at tick 10 and the process reports ready at 30, yet
                          // the call returns at 50: it notices the new state at a later check and
                          // not at the moment of the change.
                          ready = TSK_usr_wait_proc_ready(1, 100);
                          Log("ready " + S(ready) + "@" + S(TSK_pvg_get_timer()));
                          // Process 20 is never created in this test, so the call uses up its 40
                          // ticks, from 50 to 90, and returns 0.
                          never = TSK_usr_wait_proc_ready(20, 40);
                          Log("never " + S(never) + "@" + S(TSK_pvg_get_timer()));
                          WaitForever();
                      }, .prio = 40});
    KernelTest::Send(22);
    TickIdle(20);
    KernelTest::Send(2, kReady);
    TickIdle(20);
    EXPECT_EQ(LogLines().back(), "ready 1@50");
    TickIdle(40);
    EXPECT_EQ(LogLines().back(), "never 0@90");
    EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_CONTINUE));
}

TEST_F(Procs, KernelEntryHandlesAPendingSignal) {
    Drive(kCreate);
    ASSERT_EQ(Tcb(3).run_state, TSK_RS_WAIT_EVNT);
    TSK_tcb_type& t = Tcb(3);
    // Pending without waking it, as for a task that is busy.
    const uint32_t s = CPU_dsbl_int();
    // Written straight into the control block with interrupts off, so that the kernel does not run
    // in between and the task stays asleep.
    t.signal = 1;
    CPU_rstr_int(s);
    // This bit is none of those Member tests, so the loop does nothing but reach SYS_exit_krnl.
    KernelTest::Send(3, 0x100000);
    EXPECT_EQ(t.run_state, TSK_RS_DELETED) << "SYS_exit_krnl acted on it";
    // The signal ends task 3 alone; task 2 keeps the process alive.
    EXPECT_EQ(TSK_procs[1].live_tasks, 1u);
}

// Safety: the unprivileged reservation obeys the same permission table as
// the privileged one; the kernel's own code is not limited by it.
TEST_F(Procs, UserModeSemaphoreReservationIsCheckedAgainstThePermissionTable) {
    static uint32_t kernel_sem, allowed;
    // The task has flags 0 and a second stack, so it runs unprivileged and the permission table
    // applies to its calls.
    StartOther({.id = 22, .entry = +[] {
                          WaitEvents();
                          kernel_sem = TSK_usr_reserve_smphr(TSK_PROC_MNGR_SMPHR, 0);
                          allowed = TSK_usr_reserve_smphr(5, 0);
                          // Given back at once, so that the reservation does not outlast the
                          // check.
                          TSK_usr_release_smphr(5);
                          WaitForever();
                      }, .prio = 40, .flags = 0, .stack2_base = 0x61300000u, .stack2_size = 2048});
    KernelTest::Send(22);
    EXPECT_EQ(kernel_sem, static_cast<uint32_t>(TSK_STS_BAD_ID));
    // The refused reservation must not leave the task in the queue of the manager's semaphore,
    // where it could hold up the manager.
    EXPECT_EQ(TSK_smphrs[TSK_PROC_MNGR_SMPHR].queue.head.task, nullptr);
    EXPECT_EQ(allowed, 0u);
    ExpectAsserts(1);
}

}  // namespace
