// unity: alone (file-local names that another source of its target defines too)
// Host-thread scheduler: one task at a time, ready-list order, preemption
// (cooperative, at kernel entry), priority inheritance, budgets and the
// run-time limit.
#include "OMB_testkit.h"

#include <fenv.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "HWM_err_rpt.h"
#include "SYS_err.h"

namespace {

using omb::Log;
using omb::LogLines;
using omb::Tcb;
using Lines = std::vector<std::string>;

class Sched : public omb::KernelTest {};

uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

// A task whose entry function returns is deleted, so most bodies end here to keep their run state
// and priority for the host to check. Later events are taken and discarded.
[[noreturn]] void WaitForever() {
    for (;;)
        WaitEvents();
}

// Takes its start event, logs its name and waits for good.
template <char Name>
void LogOnce() {
    WaitEvents();
    Log(std::string(1, Name));
    WaitForever();
}

// Restores the interrupt state it found, so its only effect is to give the scheduler a chance to
// switch.
void KernelEntry() { CPU_rstr_int(CPU_dsbl_int()); }

TEST_F(Sched, SchedulingStartsWithTheBackgroundTask) {
    StartScheduling();
    EXPECT_EQ(TSK_sch_running, 1);
    EXPECT_EQ(TSK_pvg_get_id(), 0u);
    EXPECT_EQ(Tcb(0).run_state, TSK_RS_READY);
    // It starts the card-build task, which this kernel does not have.
    EXPECT_TRUE(DebugContains("to tsk_id 37 - task doesn't exist"));
}

// Task code runs with overflow, division by zero and invalid operations
// trapping, in the x87 unit and in SSE alike.
TEST_F(Sched, TaskCodeRunsWithFloatingPointTraps) {
    // The unary plus turns a lambda without captures into the plain function pointer an entry
    // needs. Such a body cannot reach the test's automatic variables, so results leave it through
    // Log or static variables.
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             Log(std::to_string(fegetexcept()));
#if defined(__x86_64__)
             // MXCSR keeps its exception masks from bit 7 up in the order of the FE_ flags, and a
             // set bit means no trap, hence the shift and the inversion. With just these three
             // unmasked the shifted masks are 0x32, and ~0x32 & 0xD gives 0xD, the 13 that
             // fegetexcept reports.
             Log(std::to_string(~(_mm_getcsr() >> 7) & (FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID)));
#endif
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    Send(2);
    const std::string traps = std::to_string(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
#if defined(__x86_64__)
    EXPECT_EQ(LogLines(), (Lines{traps, traps})) << "x87, then SSE";
#else
    EXPECT_EQ(LogLines(), (Lines{traps}));
#endif
}

TEST_F(Sched, EqualPrioritiesRunInTheOrderTheyBecameReady) {
    StartProcess(1, {
        {.id = 2, .entry = &LogOnce<'A'>, .prio = 10},
        {.id = 3, .entry = &LogOnce<'B'>, .prio = 10},
        {.id = 4, .entry = &LogOnce<'C'>, .prio = 10},
        {.id = 5, .entry = +[] {
             WaitEvents();
             // Lower numbers are more urgent, so this task at 5 finishes before the others at 10.
             // The order 3, 4, 2 differs from ids and creation, so B, C, A can come only from the
             // order of becoming ready.
             for (uint32_t id : {3u, 4u, 2u})
                 TSK_pvg_send_evnt(id, TSK_EV_START);
             Log("H");
             WaitForever();
         }, .prio = 5},
    });
    StartScheduling();
    Send(5);
    EXPECT_EQ(LogLines(), (Lines{"H", "B", "C", "A"}));
}

TEST_F(Sched, ReadyTaskOfEqualPriorityDoesNotPreempt) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_send_evnt(3, TSK_EV_START);
             Log("A sent");
             // An explicit chance to switch: B is already ready at the same priority, yet its turn
             // comes only when A blocks in WaitForever.
             KernelEntry();
             Log("A after entry");
             WaitForever();
         }, .prio = 10},
        {.id = 3, .entry = &LogOnce<'B'>, .prio = 10},
    });
    StartScheduling();
    Send(2);
    EXPECT_EQ(LogLines(), (Lines{"A sent", "A after entry", "B"}));
}

TEST_F(Sched, HigherTaskMadeReadyByATaskRunsAtOnce) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             Log("L before");
             // Task 3 at 10 beats the sender at 20, so the switch happens inside this call, which
             // returns only after H has logged and gone back to waiting.
             TSK_pvg_send_evnt(3, TSK_EV_START);
             Log("L after");
             WaitForever();
         }, .prio = 20},
        {.id = 3, .entry = &LogOnce<'H'>, .prio = 10},
    });
    StartScheduling();
    Send(2);
    EXPECT_EQ(LogLines(), (Lines{"L before", "H", "L after"}));
}

TEST_F(Sched, HostEventPreemptsABusyTaskAtItsNextKernelEntry) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             omb::Gate("busy");
             Log("L busy done");
             // The pending switch to H takes place on the way into this call, before the critical
             // section begins, so H is logged ahead of "L inside".
             uint32_t s = CPU_dsbl_int();
             Log("L inside");
             CPU_rstr_int(s);
             WaitForever();
         }, .prio = 20},
        {.id = 3, .entry = &LogOnce<'H'>, .prio = 10},
    });
    StartScheduling();
    // The test waits for the gate and not for an idle kernel: task 2 stays the running task there
    // until Open lets it go.
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("busy"));

    ASSERT_EQ(TSK_pvg_send_evnt(3, TSK_EV_START), 0u);
    EXPECT_EQ(TSK_pvg_get_id(), 2u) << "a running task is never stopped from outside";
    EXPECT_EQ(Tcb(3).run_state, TSK_RS_READY);

    omb::Open("busy");
    WaitIdle();
    EXPECT_EQ(LogLines(), (Lines{"L busy done", "H", "L inside"}));
}

// A host call or the tick passing through a privileged path leaves the mode
// of the task that runs meanwhile alone: clearing its user-mode flag from
// another thread would let it pass the checks of a privileged task.
TEST_F(Sched, HostCallsLeaveTheRunningTasksModeAlone) {
    static uint32_t own_enter;
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          omb::Gate("user");
                          // Returns 1 because it changed the mode. The value goes back to
                          // TSK_exit_pvg_mode, which sets the user-mode flag again; between the
                          // two calls the flag is clear.
                          own_enter = TSK_enter_pvg_mode();
                          Log(Tcb(2).flags & TSK_FLAG_USER_MODE ? "user" : "privileged");
                          TSK_exit_pvg_mode(own_enter);
                          WaitForever();
                      }, .prio = 10, .flags = 0, .stack2_base = 0x61300000u, .stack2_size = 2048}});
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("user"));
    ASSERT_EQ(TSK_pvg_get_id(), 2u);

    // The caller is a host thread while the current task is 2, so the kernel must not take that
    // task for the caller. Zero says that no mode was changed.
    EXPECT_EQ(TSK_enter_pvg_mode(), 0u);
    EXPECT_TRUE(Tcb(2).flags & TSK_FLAG_USER_MODE);
    Tick();
    HWM_err_rpt_type rpt{};
    rpt.code = ERR_IO;
    EXPECT_EQ(HWM_err_log_pvg(&rpt), 0);
    EXPECT_TRUE(Tcb(2).flags & TSK_FLAG_USER_MODE);

    omb::Open("user");
    WaitIdle();
    EXPECT_EQ(own_enter, 1u);
    EXPECT_EQ(LogLines(), (Lines{"privileged"}));
    EXPECT_TRUE(Tcb(2).flags & TSK_FLAG_USER_MODE) << "its own call restored it";
}

TEST_F(Sched, HolderRunsAtItsWaitersPriorityUntilItReleases) {
    static uint8_t prio_while_held;
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(5, -1);
             Log("L holds");
             TSK_pvg_send_evnt(3, TSK_EV_START);  // H preempts and blocks on 5
             prio_while_held = Tcb(2).cur_prio;
             TSK_pvg_send_evnt(4, TSK_EV_START);  // M cannot preempt the raised holder
             Log("L started M");
             // The release hands 5 to H and drops L from 10 back to 30. H at 10 and then M at 20
             // are now ahead of it, so both log before this call returns.
             TSK_pvg_release_smphr(5);
             Log("L released");
             WaitForever();
         }, .prio = 30},
        {.id = 3, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(5, -1);
             Log("H got it");
             TSK_pvg_release_smphr(5);
             WaitForever();
         }, .prio = 10},
        {.id = 4, .entry = &LogOnce<'M'>, .prio = 20},
    });
    StartScheduling();
    Send(2);
    EXPECT_EQ(prio_while_held, 10);
    EXPECT_EQ(LogLines(), (Lines{"L holds", "L started M", "H got it", "M", "L released"}));
    EXPECT_EQ(Tcb(2).cur_prio, 30);
}

TEST_F(Sched, InheritedPriorityPassesAlongAChainOfWaits) {
    // A holds 10; B holds 11 and waits for 10; C waits for 11.
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(10, -1);
             // B at 40 runs at once, takes 11 and blocks on 10, which lifts A from 50 to 40. The
             // next send lets C block on 11; its 10 goes to B and through B to A.
             TSK_pvg_send_evnt(3, TSK_EV_START);
             TSK_pvg_send_evnt(4, TSK_EV_START);
             omb::Gate("a");
             // A falls back to 50 here. B gets 10 but keeps C's priority until it releases 11,
             // then returns to 40.
             TSK_pvg_release_smphr(10);
             WaitForever();
         }, .prio = 50},
        {.id = 3, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(11, -1);
             TSK_pvg_reserve_smphr(10, -1);
             TSK_pvg_release_smphr(10);
             TSK_pvg_release_smphr(11);
             WaitForever();
         }, .prio = 40},
        {.id = 4, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(11, -1);
             Log("C done");
             TSK_pvg_release_smphr(11);
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("a"));
    EXPECT_EQ(Tcb(3).cur_prio, 10);
    EXPECT_EQ(Tcb(2).cur_prio, 10);
    omb::Open("a");
    WaitIdle();
    EXPECT_EQ(LogLines(), (Lines{"C done"}));
    EXPECT_EQ(Tcb(2).cur_prio, 50);
    EXPECT_EQ(Tcb(3).cur_prio, 40);
}

// B: 2000 us of budget every 10 ms; it drops from 10 to 50 when used up.
TEST_F(Sched, BudgetExhaustionDropsThePriorityUntilTheRefill) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             // M at 20 becomes ready but cannot run while B is at 10. It stays ready, so B's later
             // drop to 50 has a task to give way to.
             TSK_pvg_send_evnt(3, TSK_EV_START);
             omb::Gate("b");
             Log("B busy done");
             KernelEntry();
             Log("B after entry");
             WaitForever();
         }, .prio = 10, .budget_prio = 50, .share = 2000, .budget_period = 10},
        {.id = 3, .entry = &LogOnce<'M'>, .prio = 20},
    });
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("b"));
    TSK_tcb_type& b = Tcb(2);
    EXPECT_EQ(b.budget_per_period, 2000);

    Tick();  // charged 1000 us, then the first refill
    EXPECT_EQ(b.budget_left, 2000);
    // Two ticks cost 1000 us each and bring 2000 down to 0. Reaching zero is enough for the drop;
    // the budget need not go negative.
    Tick(2);
    EXPECT_EQ(b.budget_left, 0);
    EXPECT_EQ(b.base_prio, 50);
    EXPECT_EQ(b.cur_prio, 50);
    EXPECT_TRUE(b.flags & TSK_FLAG_BUDGET_USED);
    // B is still the running task and is charged on into debt, but the exhaustion is not counted a
    // second time.
    Tick();
    EXPECT_EQ(b.budget_left, -1000);
    EXPECT_EQ(TSK_mon[2].budget_exhaustions, 1u);
    EXPECT_EQ(LogLines(), (Lines{})) << "M waits for B's next kernel entry";

    omb::Open("b");
    WaitIdle();
    EXPECT_EQ(LogLines(), (Lines{"B busy done", "M", "B after entry"}));

    TickIdle(5);  // tick 9
    EXPECT_EQ(b.base_prio, 50);
    TickIdle();  // tick 10: refill, the debt is not carried over
    EXPECT_EQ(b.base_prio, 10);
    EXPECT_EQ(b.cur_prio, 10);
    EXPECT_EQ(b.budget_left, 2000);
    EXPECT_FALSE(b.flags & TSK_FLAG_BUDGET_USED);
}

TEST_F(Sched, InheritingHoldersOverrunIsPaidByItsWaiter) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(6, -1);
             // H preempts, blocks on 6 and lifts L to 10. L then keeps the semaphore at the gate,
             // so the time charged to it is time H spends waiting.
             TSK_pvg_send_evnt(3, TSK_EV_START);
             omb::Gate("l");
             TSK_pvg_release_smphr(6);
             WaitForever();
         }, .prio = 30, .budget_prio = 60, .share = 1000, .budget_period = 10},
        {.id = 3, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(6, -1);
             TSK_pvg_release_smphr(6);
             WaitForever();
         }, .prio = 10, .budget_prio = 50, .share = 5000, .budget_period = 10},
    });
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("l"));
    TSK_tcb_type& l = Tcb(2);
    TSK_tcb_type& h = Tcb(3);
    ASSERT_EQ(l.cur_prio, 10);

    Tick(2);  // refill at tick 1; L's 1000 us are used up at tick 2
    EXPECT_EQ(l.budget_left, 0);
    // Exhaustion lowers only the base priority, from 30 to 60. The effective one is the more
    // urgent of the base and the waiter's, so it stays at 10.
    EXPECT_EQ(l.base_prio, 60);
    EXPECT_EQ(l.cur_prio, 10) << "still inherits from H";
    Tick();  // L's debt of 1000 us comes out of H's budget
    EXPECT_EQ(l.budget_left, 0);
    // H is blocked and spends nothing itself, so its refilled 5000 us less the 1000 that L overran
    // leave 4000. The two counters below record the same amount on both sides.
    EXPECT_EQ(h.budget_left, 4000);
    EXPECT_EQ(TSK_mon[2].borrowed, 1000u);
    EXPECT_EQ(TSK_mon[3].lent, 1000u);
}

TEST_F(Sched, RunningPastTheRunTimeLimitIsAnAssertion) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             omb::Gate("r");
             WaitForever();
         }, .prio = 10, .run_limit = 2},
    });
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("r"));
    // A run limit of 2 allows two ticks; the third is past it.
    Tick(2);
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);
    Tick();
    EXPECT_EQ(UTL_assert_stats.asserts, 1u);
    EXPECT_STREQ(UTL_assert_stats.assert_file, "TSK_timr.c");
    ExpectAsserts(1);
}

TEST_F(Sched, CriticalSectionsNest) {
    static uint32_t outer, inner;
    static bool held_after_inner;
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             // CPU_dsbl_int returns the state it found: 1 for the outer call, 0 for the inner one.
             // Restoring the inner 0 leaves interrupts off, and only the outer restore turns them
             // on again.
             outer = CPU_dsbl_int();
             inner = CPU_dsbl_int();
             CPU_rstr_int(inner);
             held_after_inner = TSK_win_slots[2].int_enabled == 0;
             CPU_rstr_int(outer);
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    Send(2);
    EXPECT_EQ(outer, 1u);
    EXPECT_EQ(inner, 0u);
    EXPECT_TRUE(held_after_inner);
    EXPECT_EQ(TSK_win_slots[2].int_enabled, 0u) << "parked inside its wait";
}

TEST_F(Sched, TaskThatEndsLeavesItsThreadByItsOwnSwitch) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             // The entry returns after this line, which ends the task. Task 3 gets no start event
             // and stays in the process, so the live count goes from 2 to 1.
             Log("ran");
         }, .prio = 10},
        {.id = 3, .entry = &LogOnce<'x'>, .prio = 10},
    });
    StartScheduling();
    EXPECT_EQ(TSK_procs[1].live_tasks, 2u);
    Send(2);
    EXPECT_EQ(LogLines(), (Lines{"ran"}));
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_DELETED);
    EXPECT_EQ(TSK_win_slots[2].thrd, nullptr);
    EXPECT_EQ(TSK_procs[1].live_tasks, 1u);
}

}  // namespace
