// unity: alone (file-local names that another source of its target defines too)
// Timers and time with driven ticks: sleeping, periodic wake-ups,
// scheduled events and the unsuspend time.
#include "OMB_testkit.h"

#include "SYS_err.h"

namespace {

using omb::Log;
using omb::LogLines;
using omb::Tcb;
using Lines = std::vector<std::string>;

class Timr : public omb::KernelTest {};

// Hands back the bits that the wait delivers and drops its status. The zero start keeps the value
// defined whatever the wait does.
uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

// An entry function ends here instead of returning. Later events are taken and ignored, so the
// task comes back to rest after each one.
[[noreturn]] void WaitForever() {
    for (;;)
        WaitEvents();
}

// Stamps a log entry with the tick at which it is built, so "woke" at tick 3 becomes "woke@3" and
// one string comparison checks both order and time.
std::string At(const std::string& what) { return what + "@" + std::to_string(TSK_pvg_get_timer()); }

TEST_F(Timr, SleepEndsAfterItsTicks) {
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          Log(At("sleep"));
                          TSK_pvg_suspend(3);
                          Log(At("woke"));
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    Send(2);
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_SUSPENDED);
    // The sleep began at tick 0 and lasts 3 ticks, so it ends at 0 + 3 = 3. The query with -1 must
    // give the same tick.
    EXPECT_EQ(TSK_pvg_get_unsuspend_time(2), 3u);
    EXPECT_EQ(TSK_pvg_get_unsuspend_time(-1), 3u);
    // Two ticks leave the sleeper one short of its end, so the log must not have grown yet. The
    // single tick after that reaches 3 and wakes it.
    TickIdle(2);
    EXPECT_EQ(LogLines(), (Lines{"sleep@0"}));
    TickIdle();
    EXPECT_EQ(LogLines(), (Lines{"sleep@0", "woke@3"}));
    EXPECT_EQ(TSK_pvg_get_unsuspend_time(2), 3u) << "no sleep pending: the current tick";
}

// A tick can make a better task ready, but the thread of the running task gives way only when it
// next enters the kernel. Here the smaller number is the better priority, so task 2 (10) goes
// before task 3 (20).
TEST_F(Timr, WokenSleeperPreemptsABusyTaskAtItsNextKernelEntry) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             // Task 3 is made ready while task 2 still runs. Having the worse priority, it gets
             // its turn only once task 2 suspends.
             TSK_pvg_send_evnt(3, TSK_EV_START);
             TSK_pvg_suspend(2);
             Log(At("S woke"));
             WaitForever();
         }, .prio = 10},
        {.id = 3, .entry = +[] {
             WaitEvents();
             // Holds the task's thread outside the kernel until the test opens the gate, which
             // stands for a long computation without kernel calls.
             omb::Gate("busy");
             Log("L busy done");
             // This disable and restore pair changes nothing by itself. It is the kernel entry at
             // which the pending switch to task 2 takes place, between the two log lines.
             CPU_rstr_int(CPU_dsbl_int());
             Log("L after entry");
             WaitForever();
         }, .prio = 20},
    });
    StartScheduling();
    // The plain kernel call is paired with a wait for the gate, because task 3 stays busy there
    // and the tasks do not all come to rest.
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("busy"));
    Tick(2);
    // Tick 2 has ended the sleep, so task 2 is ready, but the empty log shows that it has not run
    // while task 3 is held in the gate.
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_READY);
    EXPECT_EQ(LogLines(), (Lines{}));
    omb::Open("busy");
    WaitIdle();
    EXPECT_EQ(LogLines(), (Lines{"L busy done", "S woke@2", "L after entry"}));
}

TEST_F(Timr, BackgroundSleepWaitsForTheTicksWithoutRunningAhead) {
    // The background task's sleep waits for the tick counter; it is a task
    // at rest meanwhile, so a task made ready still runs at once.
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          Log(At("T"));
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    // Only the background task is there to run during these five ticks. The event sent afterwards
    // must be handled at tick 5 itself, not at some later tick that a sleeping background task ran
    // ahead to.
    Tick(5);
    Send(2);
    EXPECT_EQ(LogLines(), (Lines{"T@5"}));
}

TEST_F(Timr, HostThreadCannotBlockAsATask) {
    StartScheduling();
    uint32_t bits = 0;
    EXPECT_EQ(TSK_pvg_wait_evnt(&bits), static_cast<uint32_t>(TSK_STS_BAD_ID));
    EXPECT_EQ(TSK_pvg_reserve_smphr(5, -1), static_cast<uint32_t>(TSK_STS_BAD_ID));
    EXPECT_EQ(TSK_pvg_restart(2, 1), static_cast<uint32_t>(TSK_STS_BAD_ID));
    // The outcome of this call is read off the clock: the tick is still 0, so it came back without
    // five ticks passing.
    TSK_pvg_suspend(5);
    EXPECT_EQ(TSK_pvg_get_timer(), 0u);
    EXPECT_EQ(mem_unmap(0x20000000u, 4096), ERR_PERM) << "the host has no mappings to change";
    ExpectAsserts(5);
}

TEST_F(Timr, PeriodicWakeUpsFollowThePeriodAndCountMissedOnes) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             for (;;) {
                 std::string bits = std::to_string(WaitEvents());
                 Log(At(bits));
             }
         }, .prio = 10, .wake_period = 5},
    });
    StartScheduling();
    Send(2);
    TickIdle(10);
    // The first entry is the start event. With no phase given, the first periodic wake-up shows at
    // tick 1 and the next at 5 and 10, so they keep to multiples of the period rather than to 5
    // ticks after the first.
    EXPECT_EQ(LogLines(), (Lines{"16@0", "1@1", "1@5", "1@10"}));
    EXPECT_EQ(TSK_mon[2].missed_periodic, 0u);
}

TEST_F(Timr, PeriodicWakeUpFindingTheLastOnePendingIsCountedMissed) {
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          // The task stops here without waiting again, so a periodic event that
                          // arrives meanwhile stays pending.
                          omb::Gate("busy");
                          WaitForever();
                      }, .prio = 10, .wake_period = 3, .phase = 1}});
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("busy"));
    Tick(1);  // first wake-up: tick 0 + phase 1
    EXPECT_EQ(TSK_mon[2].missed_periodic, 0u);
    // The second wake-up is due at tick 1 + 3 = 4. The one from tick 1 has not been taken yet, so
    // this one is counted as missed.
    Tick(3);
    EXPECT_EQ(TSK_mon[2].missed_periodic, 1u);
}

TEST_F(Timr, ScheduledEventArrivesWithTheScheduledMark) {
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          // Logs the status of the call, so the "0" expected first means that the
                          // event was accepted at tick 0 for 5 ticks later.
                          Log(std::to_string(TSK_pvg_schedule_event(0x200, 5)));
                          std::string bits = std::to_string(WaitEvents());
                          Log(At(bits));
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    Send(2);
    TickIdle(4);
    EXPECT_EQ(LogLines(), (Lines{"0"}));
    TickIdle();
    // The bits are the scheduled 0x200 plus the mark 0x004, which is 512 + 4 = 516.
    EXPECT_EQ(LogLines(), (Lines{"0", "516@5"}));  // 0x204
    // Delivery gives the timer back, so all eight are free again.
    EXPECT_EQ(Tcb(2).free_timr_cnt, 8u);
}

TEST_F(Timr, KernelEventBitsCannotBeScheduled) {
    // Static, because the entry is a lambda turned into a plain function pointer and so cannot
    // capture a local variable.
    static uint32_t status;
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          status = TSK_pvg_schedule_event(0x100, 5);
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    Send(2);
    EXPECT_EQ(status, static_cast<uint32_t>(TSK_STS_BAD_ID));
    // The refusal must not cost a timer: the count is still the full eight.
    EXPECT_EQ(Tcb(2).free_timr_cnt, 8u);
    ExpectAsserts(1);
}

TEST_F(Timr, NinthEventTimerIsRefused) {
    StartProcess(1, {{.id = 2, .entry = +[] { WaitForever(); }, .prio = 10}});
    // The timers are armed straight on the task's control block, so the task need not run and
    // scheduling is never started. Eight identical requests use up eight timers, as equal ones are
    // not merged.
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(TSK_timr_arm_event(&Tcb(2), 0x204, 100), 0u);
    EXPECT_EQ(TSK_timr_arm_event(&Tcb(2), 0x204, 100), static_cast<uint32_t>(TSK_STS_NO_TIMER));
    EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_FATAL));
    ExpectAsserts(1);  // the fatal report asserts
}

TEST_F(Timr, MicrosecondClockFollowsTheTick) {
    StartScheduling();
    TickIdle(7);
    EXPECT_EQ(TSK_pvg_get_timer(), 7u);
    // One tick is 1000 microseconds, so 7 ticks give 7000.
    EXPECT_EQ(TSK_pvg_get_us_timer(), 7000u);
    EXPECT_EQ(Tcb(0).run_time, 7u) << "the background task was current for every tick";
}

// With the host timer thread: only that the tick advances is checked, not
// how fast.
class TimrThread : public omb::KernelTest {
protected:
    // Tests of this class do not step the clock. They meet their tasks at gates and can only put
    // lower bounds on the tick.
    bool TicksByHand() const override { return false; }
};

TEST_F(TimrThread, TimerThreadDrivesTheTickAndEndsWithTheLayer) {
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          TSK_pvg_suspend(5);
                          omb::Gate("woke");
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("woke"));
    // The tick goes on advancing while the test looks, so only the least value is certain: a sleep
    // of 5 ticks begun at tick 0 or later ends at 5 or later.
    EXPECT_GE(TSK_pvg_get_timer(), 5u);
    EXPECT_TRUE(DebugContains("timer_irq: 0x"));
    omb::Open("woke");
}

// Each hand-over is one wake-up of the next task's thread; none may be
// lost while the tick switches and preempts around them. Two tasks of equal
// priority hand a semaphore back and forth many times, a third of better
// priority woken by the tick every millisecond.
TEST_F(TimrThread, HandOversLoseNoWakeUpWhileTheTickPreempts) {
    static constexpr uint32_t kRounds = 20000;
    static constexpr uint32_t kSmphr = 20;
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             // Task 2 owns the semaphore before it starts task 3, so the exchange begins with a
             // known owner.
             TSK_pvg_reserve_smphr(kSmphr, -1);
             TSK_pvg_send_evnt(3, TSK_EV_START);
             // Every round ends with a reserve, so task 2 reaches the gate as the owner and task 3
             // is left waiting for the semaphore.
             for (uint32_t i = 0; i < kRounds; i++) {
                 TSK_pvg_release_smphr(kSmphr);
                 TSK_pvg_reserve_smphr(kSmphr, -1);
             }
             omb::Gate("rounds done");
             WaitForever();
         }, .prio = 10},
        {.id = 3, .entry = +[] {
             WaitEvents();
             // This side needs no count of its own: the rounds of task 2 decide when the exchange
             // stops.
             for (;;) {
                 TSK_pvg_reserve_smphr(kSmphr, -1);
                 TSK_pvg_release_smphr(kSmphr);
             }
         }, .prio = 10},
        {.id = 4, .entry = +[] {
             for (;;)
                 WaitEvents();
         }, .prio = 5, .budget_period = 1, .wake_period = 1},
    });
    StartScheduling();
    // Task 4 is started first, so its wake-ups on every tick already interrupt the earliest
    // hand-overs.
    ASSERT_EQ(TSK_pvg_send_evnt(4, TSK_EV_START), 0u);
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    // A lost wake-up would leave the exchange stuck with the gate never reached, so this is where
    // it would show.
    EXPECT_TRUE(omb::AwaitGate("rounds done"));
    omb::Open("rounds done");
}

}  // namespace
