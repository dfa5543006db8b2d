// Task creation and placement, restart, signals, processes and the
// monitor and information queries.
#include "OMB_testkit.h"

#include <cstring>

#include "MEM_prv.h"

namespace {

using omb::Log;
using omb::LogLines;
using omb::Tcb;
using Lines = std::vector<std::string>;

class Ctrl : public omb::KernelTest {};

// The result of the wait call itself is dropped, so a caller sees only the event bits, or 0 if
// none were stored.
uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

// A task entry that returns runs into tsk_pvg_end_tsk in the thread's main function, so tasks that
// must stay alive for later checks end in this loop.
[[noreturn]] void WaitForever() {
    for (;;)
        WaitEvents();
}

// Waits for events and acts on signals, as a task of a process does.
void Restartable() {
    // The first wait takes the start event, so "T start" is logged once for each time the task is
    // created and started, which the restart test counts.
    WaitEvents();
    Log("T start");
    for (;;) {
        WaitEvents();
        TSK_tsk_check_signal();
    }
}

// Host address of the frame that a simulated address maps to in a space.
uintptr_t HostOf(uint32_t space, uint32_t vaddr) {
    // Descriptors hold host addresses while the tests name simulated ones, so an expected address
    // is walked through the space's own table first.
    return reinterpret_cast<uintptr_t>(MEM_phys_to_host(MEM_walk(MEM_l1_tables[space], vaddr)));
}

TEST_F(Ctrl, CreatedTaskWaitsForItsStartEventWithItsDescriptorsValues) {
    StartProcess(1, {{.id = 5, .entry = &Restartable, .prio = 12, .name = "worker", .budget_prio = 40,
                      .share = 250, .budget_period = 20}});
    const TSK_tcb_type& t = Tcb(5);
    EXPECT_EQ(t.run_state, TSK_RS_CREATED);
    EXPECT_EQ(t.base_prio, 12);
    EXPECT_EQ(t.cur_prio, 12);
    // The budget is in microseconds and the share in hundredths of a percent: 20000 x 250 / 10000
    // = 500.
    EXPECT_EQ(t.budget_per_period, 500);  // 20 ms x 2.5 %
    EXPECT_EQ(t.budget_left, 500);
    EXPECT_EQ(t.free_timr_cnt, 8u);
    EXPECT_STREQ(TSK_tsk_name(&t), "worker");
    EXPECT_EQ(TSK_procs[1].live_tasks, 1u);
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    EXPECT_EQ(TSK_tsk_proc(5), 1);
    EXPECT_NE(TSK_win_slots[5].thrd, nullptr);
    // TSK_win_settle_thrds prints this line once the thread has announced its start. The thread id
    // after 0x differs from run to run and is left out.
    EXPECT_TRUE(DebugContains("worker: 0x"));
}

TEST_F(Ctrl, KernelPlacedStackFollowsTheTaskId) {
    StartProcess(1, {{.id = 5, .entry = &Restartable, .prio = 12}});
    const TSK_tsk_desc_type& d = TSK_desc_slots[5];
    EXPECT_EQ(d.stack_base, HostOf(1, 0x614C0000u));
    EXPECT_EQ(TSK_mon[5].stack_end, d.stack_base + 4096);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(d.stack_base);
    // The first frame lies at the top end of the stack, so the lowest word must still hold the
    // fill pattern.
    EXPECT_EQ(words[0], TSK_STACK_PATTERN);
    // The subtraction counts pointer-sized words, not bytes, because the cast comes first.
    EXPECT_EQ(Tcb(5).saved_sp, reinterpret_cast<uintptr_t*>(d.stack_base + 4096) - TSK_CONTEXT_WORDS);
}

TEST_F(Ctrl, StackOutsideTheStackAreaIsRefused) {
    StartProcess(1, {{.id = 5, .entry = &Restartable, .prio = 12, .stack_base = 0x50000000u}});
    // A refused stack leaves a base of 0, but the task itself is still created.
    EXPECT_EQ(TSK_desc_slots[5].stack_base, 0u);
    EXPECT_EQ(Tcb(5).run_state, TSK_RS_CREATED);
    ExpectAsserts(1);
}

TEST_F(Ctrl, UserModeTaskGetsItsSecondStackMapped) {
    StartProcess(1, {{.id = 5, .entry = &Restartable, .prio = 12, .flags = 0, .stack2_base = 0x61300000u,
                      .stack2_size = 2048}});
    const TSK_tsk_desc_type& d = TSK_desc_slots[5];
    EXPECT_EQ(d.stack2_base, HostOf(1, 0x61300000u));
    EXPECT_TRUE(Tcb(5).flags & TSK_FLAG_USER_MODE);
    EXPECT_EQ(Tcb(5).saved_sp[1], d.stack2_base + 2048) << "the frame points at the second stack's end";
    // Starts at 1 so that the 0 expected below can only come from the query.
    uint32_t usage = 1;
    // The first 5 selects the query and the second is the task id; the result is the number of
    // bytes written.
    EXPECT_EQ(TSK_pvg_get_tsk_info(&usage, 5, 5, 4), 4u);
    EXPECT_EQ(usage, 0u);
}

TEST_F(Ctrl, QueueStorageBeyondTheMessagePoolIsRefused) {
    // Task 5 needs 4 x 8 = 32 bytes and gets them; task 6 asks for 153600 pointer-sized words in a
    // single slot, and its refusal must not disturb task 5.
    StartProcess(1, {
        {.id = 5, .entry = &Restartable, .prio = 12, .msg_size = 8, .queue_slots = 4},
        {.id = 6, .entry = &Restartable, .prio = 12, .msg_size = 153600 * sizeof(uintptr_t), .queue_slots = 1},
    });
    EXPECT_NE(TSK_desc_slots[5].queue_storage, nullptr);
    EXPECT_EQ(Tcb(5).q_slots, 4u);
    // The mask is the slot count less one, 4 - 1 = 3.
    EXPECT_EQ(Tcb(5).q_mask, 3u);
    EXPECT_EQ(TSK_desc_slots[6].queue_storage, nullptr);
    EXPECT_EQ(Tcb(6).q_slots, 0u);
    EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_FATAL));
    ExpectAsserts(1);
}

TEST_F(Ctrl, LongNameIsCutInTheMonitorRecordOnly) {
    const std::string name(45, 'n');
    // Static storage keeps the characters behind c_str() valid after the test body returns, while
    // the fixture is still being torn down.
    static std::string keep;
    keep = name;
    StartProcess(1, {{.id = 5, .entry = &Restartable, .prio = 12, .name = keep.c_str()}});
    EXPECT_EQ(std::string(TSK_mon[5].name), std::string(39, 'n'));
    EXPECT_EQ(std::string(TSK_names[5]), name);
    EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_FATAL));
    ExpectAsserts(1);
}

TEST_F(Ctrl, StackUsageCountsTheWordsNoLongerHoldingTheFillPattern) {
    StartProcess(1, {{.id = 5, .entry = &Restartable, .prio = 12}});
    uint32_t usage = 0;
    ASSERT_EQ(TSK_pvg_get_tsk_info(&usage, 3, 5, 4), 4u);
    const uint32_t frame = TSK_CONTEXT_WORDS * sizeof(uintptr_t);
    // Usage is in hundredths of a percent, rounded down once at the end. With a frame of 64 bytes,
    // for example, it would be (40960000 - 40320000) / 4096 = 156, or 1.56 %.
    EXPECT_EQ(usage, (4096u * 10000u - (4096u - frame) * 10000u) / 4096u);
    EXPECT_EQ(TSK_mon[5].stack_usage, usage);

    std::vector<uint32_t> all(TSK_MAX_TASKS);
    omb::HostBuf registered(all.data(), TSK_MAX_TASKS * 4);
    // This query fills one word per task, indexed by task id, so the buffer needs 4 bytes for
    // every possible task.
    EXPECT_EQ(TSK_pvg_get_tsk_info(all.data(), 2, 0, TSK_MAX_TASKS * 4), TSK_MAX_TASKS * 4u);
    EXPECT_EQ(all[5], usage);
    EXPECT_EQ(all[7], 0u) << "no such task";

    char name[16];
    // The count includes the terminator: nine characters and a zero byte make 10.
    EXPECT_EQ(TSK_pvg_get_tsk_info(name, 1, 5, sizeof name), 10u);
    EXPECT_STREQ(name, "test task");
    EXPECT_EQ(TSK_pvg_get_tsk_info(name, 1, 7, sizeof name), 0u);
    EXPECT_TRUE(DebugContains("Task doesn't exist tsk_id 7"));
}

TEST_F(Ctrl, RestartCreatesTheTaskAgainAndStartsIt) {
    // Task entries are plain function pointers, made from lambdas by the unary plus, and so cannot
    // capture locals; results come back through statics.
    static uint32_t status, self, missing;
    StartProcess(1, {
        {.id = 2, .entry = &Restartable, .prio = 10},
        {.id = 3, .entry = +[] {
             WaitEvents();
             status = TSK_pvg_restart(2, 1);
             Log("restarted " + std::to_string(status));
             self = TSK_pvg_restart(3, 1);
             missing = TSK_pvg_restart(9, 1);
             WaitForever();
         }, .prio = 5},
    });
    StartScheduling();
    Send(2);
    // Read before the restart, because creating the new thread overwrites the slot's thread id.
    uint32_t first_thread = TSK_win_slots[2].thread_id;
    Send(3);
    // A lower number is the better priority, so task 3 at 5 logs its result before the restarted
    // task 2 at 10 gets to run.
    EXPECT_EQ(LogLines(), (Lines{"T start", "restarted 0", "T start"}));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(self, static_cast<uint32_t>(TSK_STS_RESTART_SELF));
    EXPECT_EQ(missing, static_cast<uint32_t>(TSK_STS_NO_TASK));
    EXPECT_NE(TSK_win_slots[2].thread_id, first_thread);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_WAIT_EVNT);
    EXPECT_EQ(TSK_procs[1].live_tasks, 2u);
}

TEST_F(Ctrl, RestartWithoutStartLeavesTheTaskCreatedAndKeepsItsDebt) {
    static uint32_t status;
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             omb::Gate("spend");
             for (;;) {
                 WaitEvents();
                 TSK_tsk_check_signal();
             }
         }, .prio = 10, .budget_prio = 50, .share = 1000, .budget_period = 100},
        {.id = 3, .entry = +[] {
             WaitEvents();
             status = TSK_pvg_restart(2, 0);
             WaitForever();
         }, .prio = 5},
    });
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    // Waiting for idle would not work here: task 2 stays current at the gate, and idle needs task
    // 0 to be current.
    ASSERT_TRUE(omb::AwaitGate("spend"));
    Tick(13);  // refill at tick 1, then 12 ms against a 10 ms budget
    // 10 % of 100 ms is a budget of 10000 microseconds; 12 ticks of 1000 each leave -2000.
    EXPECT_EQ(Tcb(2).budget_left, -2000);
    omb::Open("spend");
    WaitIdle();
    Send(3);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED);
    EXPECT_EQ(Tcb(2).budget_left, -2000);
    // With the budget overspent the task stays at its budget priority of 50; the restart does not
    // give it back its normal 10.
    EXPECT_EQ(Tcb(2).base_prio, 50);
    EXPECT_TRUE(Tcb(2).flags & TSK_FLAG_BUDGET_USED);
}

TEST_F(Ctrl, SignalledRestarterGivesUpWaiting) {
    static uint32_t status;
    StartProcess(1, {
        {.id = 2, .entry = +[] {  // asleep, it keeps its delete signal pending
             WaitEvents();
             TSK_pvg_suspend(100000);
             WaitForever();
         }, .prio = 30},
        {.id = 3, .entry = +[] {
             WaitEvents();
             status = TSK_pvg_restart(2, 1);
             TSK_tsk_check_signal();
         }, .prio = 20},
        {.id = 4, .entry = +[] {
             WaitEvents();
             TSK_tsk_signal(&Tcb(3), 1);
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    Send(2);
    Send(3);
    // Task 2 sleeps and does not check its signal, so the restarter has to wait for it to end.
    EXPECT_EQ(Tcb(3).run_state, TSK_RS_WAIT_END);
    EXPECT_EQ(Tcb(2).cur_prio, 20) << "the task waited for inherits";
    Send(4);
    EXPECT_EQ(status, static_cast<uint32_t>(TSK_STS_SIGNALLED));
    EXPECT_EQ(Tcb(3).run_state, TSK_RS_DELETED);
    // The restarter is gone, but the signal it sent stays pending, while the priority lent to task
    // 2 is taken back.
    EXPECT_EQ(Tcb(2).signal, 3u);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_SUSPENDED);
    EXPECT_EQ(Tcb(2).cur_prio, 30);
}

TEST_F(Ctrl, SignalDeletesACreatedTaskAtOnceAndIsNotStackedOnAnother) {
    StartProcess(1, {{.id = 2, .entry = &Restartable, .prio = 10},
                     {.id = 3, .entry = +[] {
                          WaitEvents();
                          TSK_pvg_suspend(100000);
                      }, .prio = 10}});
    StartScheduling();
    Send(3);
    // Task 2 has not been started, so the signal deletes it without the task having to check for
    // it.
    EXPECT_EQ(TSK_tsk_signal(&Tcb(2), 2), 0u);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_DELETED);
    EXPECT_EQ(TSK_tsk_signal(&Tcb(2), 2), static_cast<uint32_t>(TSK_STS_DELETED));

    EXPECT_EQ(TSK_tsk_signal(&Tcb(3), 5), 0u);
    EXPECT_EQ(TSK_tsk_signal(&Tcb(3), 1), static_cast<uint32_t>(TSK_STS_SIGNAL_PENDING));
    // The first signal wins: the refused second one leaves the value 5 in place.
    EXPECT_EQ(Tcb(3).signal, 5u);
    EXPECT_EQ(Tcb(3).run_state, TSK_RS_SUSPENDED);
}

TEST_F(Ctrl, ProcessWithLiveTasksCannotStartAgainButARestartReusesItsSlots) {
    StartProcess(1, {{.id = 2, .entry = &Restartable, .prio = 10}});
    uintptr_t stack = TSK_desc_slots[2].stack_base;
    // Priority 99 is a marker: it would show up in base_prio if this descriptor were ever taken
    // over.
    StartProcess(1, {{.id = 2, .entry = &Restartable, .prio = 99}});
    EXPECT_EQ(Tcb(2).base_prio, 10) << "refused while its task lives";
    ExpectAsserts(1);

    TSK_tsk_delete(&Tcb(2));
    EXPECT_EQ(TSK_procs[1].live_tasks, 0u);
    // Set by hand so that the next start counts as a restart, which keeps the saved descriptor and
    // stack.
    TSK_procs[1].restarts = 1;
    StartProcess(1, {{.id = 2, .entry = &Restartable, .prio = 99}});
    EXPECT_EQ(Tcb(2).base_prio, 10) << "the saved descriptor is used again";
    EXPECT_EQ(TSK_desc_slots[2].stack_base, stack);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED);
}

TEST_F(Ctrl, MonitorDataCountsDispatchesAndRunTime) {
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          omb::Gate("run");
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("run"));
    Tick(3);
    TSK_mon_data_type mon;
    // The call comes from the test's own thread, yet the current task is task 2, still held at the
    // gate.
    ASSERT_EQ(TSK_pvg_get_mon_data(TSK_CUR_TASK, &mon, 0), 0u);
    EXPECT_EQ(mon.id, 2u);
    EXPECT_EQ(mon.run_time, 3u);
    // The start event is already there when the task first runs, so its first wait does not cost a
    // second dispatch.
    EXPECT_EQ(mon.dispatches, 1u);
    EXPECT_EQ(mon.cur_prio, 10u);
    EXPECT_EQ(TSK_pvg_get_mon_data(42, &mon, 0), static_cast<uint32_t>(TSK_STS_BAD_ID));
    EXPECT_EQ(TSK_pvg_get_mon_data(2, nullptr, 0), static_cast<uint32_t>(TSK_STS_COPY_FAILED));
    ExpectAsserts(2);
}

TEST_F(Ctrl, RunStateQueries) {
    StartProcess(1, {{.id = 2, .entry = &Restartable, .prio = 10}});
    StartScheduling();
    EXPECT_EQ(TSK_pvg_get_run_state(2), TSK_RS_CREATED);
    EXPECT_FALSE(TSK_pvg_running(2));
    Send(2);
    EXPECT_EQ(TSK_pvg_get_run_state(2), TSK_RS_WAIT_EVNT);
    EXPECT_FALSE(TSK_pvg_running(2));
    // Task 0 is the background task and is current whenever no other task is ready.
    EXPECT_TRUE(TSK_pvg_running(0));
    // TSK_win_init asserts that there are at most 50 task slots, so id 50 is out of range in every
    // configuration it accepts.
    EXPECT_EQ(TSK_pvg_get_run_state(50), 0u);
    ExpectAsserts(1);
}

}  // namespace
