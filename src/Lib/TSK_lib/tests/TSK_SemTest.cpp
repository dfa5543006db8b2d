// unity: alone (file-local names that another source of its target defines too)
// The fixed semaphore table, reserving and releasing, waits with time-out,
// hand-over order, permissions and hold limits; event delivery.
#include "OMB_testkit.h"

#include <cstring>

namespace {

using omb::Log;
using omb::LogLines;
using omb::Tcb;
using Lines = std::vector<std::string>;

class Sem : public omb::KernelTest {};

uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

[[noreturn]] void WaitForever() {
    for (;;)
        WaitEvents();
}

// One expected table entry; the time-out is in milliseconds, and the semaphore's id is the row's
// index.
struct Row {
    int32_t timeout;
    const char* name;
};

// The order of the rows is part of the expectation, as row i is compared with semaphore i. Surplus
// rows would not compile, while a missing one would leave a null name and a time-out of 0 at the
// end.
const Row kTable[TSK_MAX_SMPHRS] = {
    {1000, "TSK_IOP_429_RX_SMPHR"}, {1000, "TSK_IOP_429_TX_SMPHR"}, {5000, "TSK_TRK_SMPHR"},
    {5000, "TSK_FIL_LIB_SMPHR"}, {500, "TSK_IOP_B_HSDB_SMPHR"}, {500, "TSK_IOP_C_HSDB_SMPHR"},
    {500, "TSK_IOP_D_HSDB_SMPHR"}, {5000, "TSK_IOP_D_DBG_HSDB_SMPHR"}, {5000, "TSK_IOP_DIAG_SMPHR"},
    {5000, "TSK_IOP_EXT_SMPHR"}, {500, "TSK_IOP_STRM_SMPHR"}, {500, "TSK_IOP_XPDR_SMPHR"},
    {500, "TSK_IOP_QRX52_SMPHR"}, {5000, "TSK_M3D_SMPHR"}, {500, "TSK_MDB_QUICK_SMPHR"},
    {5000, "TSK_MPM_NO_RESTART_SMPHR"}, {5000, "TSK_MPM_SCAN_SMPHR_1"}, {5000, "TSK_MPM_SCAN_SMPHR_2"},
    {5000, "TSK_MPM_SCRN_SMPHR_1"}, {5000, "TSK_MPM_SCRN_SMPHR_2"}, {5000, "TSK_MPM_SMPHR_1"},
    {5000, "TSK_MPM_SMPHR_2"}, {5000, "TSK_NAV_SMPHR"}, {1000, "TSK_PRX_SMPHR"},
    {1000, "TSK_PVT_SMPHR"}, {1000, "TSK_RCV_SMPHR"}, {5000, "TSK_RTL_FS_REMOTE_SMPHR"},
    {5000, "TSK_SIM_RQST_SMPHR"}, {1000, "TSK_UDB_RTE_SMPHR"}, {1000, "TSK_UDB_SCHD_SMPHR"},
    {1000, "TSK_UDB_WPT_SMPHR"}, {1000, "TSK_evnt_smphr"}, {1000, "TSK_iop_ext_smphr"},
    {1000, "TSK_iop_int_smphr"}, {1000, "TSK_port_smphr"}, {1000, "TSK_dbm_smphr"},
    {1000, "TSK_trk_smphr"}, {1000, "TSK_FIL_DCACHE_SMPHR"}, {300000, "TSK_FIL_DCACHE_PRUNE_SMPHR"},
    {6000, "TSK_FIL_FAT_SMPHR"}, {5000, "TSK_FIL_FILE_LIST_SMPHR"}, {5000, "TSK_FIL_FILES_SMPHR"},
    {5000, "TSK_FIL_INODE_SMPHR"}, {5000, "TSK_FIL_SB_RENAME_SMPHR"}, {5000, "TSK_FIL_SUPER_BLOCK_SMPHR"},
    {5000, "TSK_FIL_SYMLINK_LAST_NAME"}, {5000, "TSK_HWM_BUFFERS_SMPHR"}, {5000, "TSK_HWM_BUFFERS_WAIT_SMPHR"},
    {8000, "TSK_HWM_CARD0_CS_SMPHR"}, {8000, "TSK_HWM_CARD1_CS_SMPHR"}, {3000, "TSK_HWM_ETHR_RX_SMPHR"},
    {3000, "TSK_HWM_ETHR_TX_SMPHR"}, {5000, "TSK_HWM_IIC_SMPHR"}, {5000, "TSK_NOR_SMPHR"},
    {5000, "TSK_NAND_SMPHR"}, {5000, "TSK_EXT_NAND_SMPHR"}, {5000, "TSK_HWM_NAND_CS_SMPHR"},
    {2000, "TSK_MEM_ALLOC_SMPHR"}, {2000, "TSK_MEM_MAP_SMPHR"}, {3000, "TSK_MEM_PAGE_CACHE_SMPHR"},
    {2000, "TSK_MEM_PAGE_TABLE_SMPHR"}, {2000, "TSK_MEM_SHR_MAP_SMPHR"}, {1000, "TSK_MEM_VMA_SMPHR"},
    {2000, "TSK_PROC_MNGR_SMPHR"}, {1000, "TSK_REG_LRG_TAG_SMPHR"}, {1000, "TSK_REG_XFIL_SMPHR"},
    {1000, "TSK_SYS_ALRT_SMPHR"},
};

TEST_F(Sem, EverySemaphoreHasItsRowsNameAndTwiceItsTimeOutAsHoldLimit) {
    for (uint32_t i = 0; i < TSK_MAX_SMPHRS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TSK_smphr_table[i].id, static_cast<int32_t>(i));
        EXPECT_STREQ(TSK_smphrs[i].name, kTable[i].name);
        // Row 37 has 1000, for example, so its hold limit is 2000, which the hold-limit test below
        // reaches tick by tick.
        EXPECT_EQ(TSK_smphrs[i].hold_limit, 2 * kTable[i].timeout);
        EXPECT_EQ(TSK_smphrs[i].queue.head.task, nullptr);
    }
}

TEST_F(Sem, HeldSemaphoreFailsAtOnceWithoutTimeOutAndAfterItOtherwise) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(7, -1);
             WaitForever();
         }, .prio = 20},
        {.id = 3, .entry = +[] {
             WaitEvents();
             // A time-out of 0 asks without waiting and returns 10 at once. The next call blocks
             // for 500 ticks and returns 16, logged together with the timer value.
             Log(std::to_string(TSK_pvg_reserve_smphr(7, 0)));
             uint32_t status = TSK_pvg_reserve_smphr(7, 500);
             Log(std::to_string(status) + "@" + std::to_string(TSK_pvg_get_timer()));
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    Send(2);
    Send(3);
    EXPECT_EQ(LogLines(), (Lines{"10"}));
    TickIdle(499);
    EXPECT_EQ(LogLines(), (Lines{"10"}));
    TickIdle();
    EXPECT_EQ(LogLines(), (Lines{"10", "16@500"}));
    EXPECT_TRUE(DebugContains("reserve smphr TSK_IOP_D_DBG_HSDB_SMPHR error 16"));
    EXPECT_EQ(TSK_smphrs[7].queue.head.task, &Tcb(2));
    // Only the attempt that blocked counts as a wait, so the figure is 1 after two failures. The
    // contention is booked on the holder, task 2.
    EXPECT_EQ(TSK_mon[3].smphr_waits, 1u);
    EXPECT_EQ(TSK_mon[2].smphr_contention, 1u);
}

TEST_F(Sem, ReleasingAnotherTasksSemaphoreFailsAndTheHolderKeepsIt) {
    static uint32_t status;
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(7, -1);
             WaitForever();
         }, .prio = 20},
        {.id = 3, .entry = +[] {
             WaitEvents();
             // Task 3 has not reserved 7. The refusal leaves the queue as it was, with task 2 at
             // its head, and raises the assertion expected at the end.
             status = TSK_pvg_release_smphr(7);
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    Send(2);
    Send(3);
    EXPECT_EQ(status, static_cast<uint32_t>(TSK_STS_NOT_OWNER));
    EXPECT_EQ(TSK_smphrs[7].queue.head.task, &Tcb(2));
    EXPECT_TRUE(DebugContains("Semaphore TSK_IOP_D_DBG_HSDB_SMPHR owner"));
    ExpectAsserts(1);
}

// Logs its name while it holds semaphore 8, so the order of the log lines is the order of
// hand-over.
template <char Name>
void WaitFor8ThenLog() {
    WaitEvents();
    TSK_pvg_reserve_smphr(8, -1);
    Log(std::string(1, Name));
    TSK_pvg_release_smphr(8);
    WaitForever();
}

TEST_F(Sem, WaitersGetTheSemaphoreByPriorityThenByArrival) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(8, -1);
             // This second wait keeps 8 held while the three waiters queue up; the 0x200 sent
             // later by the host ends it.
             WaitEvents();
             TSK_pvg_release_smphr(8);
             WaitForever();
         }, .prio = 50},
        {.id = 3, .entry = &WaitFor8ThenLog<'a'>, .prio = 40},
        {.id = 4, .entry = &WaitFor8ThenLog<'b'>, .prio = 30},
        {.id = 5, .entry = &WaitFor8ThenLog<'c'>, .prio = 30},
    });
    StartScheduling();
    Send(2);
    for (uint32_t id : {3u, 4u, 5u})
        Send(id);
    // The count leaves out the holder. Task 2 runs at 30, the most urgent priority among its
    // waiters at 40, 30 and 30.
    EXPECT_EQ(TSK_wq_count(&TSK_smphrs[8].queue), 3u);
    EXPECT_EQ(Tcb(2).cur_prio, 30);
    // The release passes 8 to b, which arrived before c at the same 30. Then c follows, and a
    // comes last at 40 although it was the first to queue.
    Send(2, 0x200);
    EXPECT_EQ(LogLines(), (Lines{"b", "c", "a"}));
    EXPECT_EQ(Tcb(2).cur_prio, 50);
}

TEST_F(Sem, StatisticsCountHolderAndWaiters) {
    static TSK_smphr_stats_type mine;
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(9, -1);
             // Task 3 at 10 preempts here and blocks on 9, so the statistics read next count two
             // users: the holder and one waiter.
             TSK_pvg_send_evnt(3, TSK_EV_START);
             TSK_pvg_get_smphr_stats(9, &mine);
             WaitForever();
         }, .prio = 20},
        {.id = 3, .entry = +[] {
             WaitEvents();
             TSK_pvg_reserve_smphr(9, -1);
             WaitForever();
         }, .prio = 10},
    });
    StartScheduling();
    Send(2);
    EXPECT_EQ(mine.users, 2u);
    EXPECT_EQ(mine.holder, 2);
    EXPECT_EQ(mine.flags, TSK_SMPHR_STATS_MINE);
    // No task here touches semaphore 12, and a free one reports no users and -1 as its holder.
    TSK_smphr_stats_type free_one;
    ASSERT_EQ(TSK_pvg_get_smphr_stats(12, &free_one), 0u);
    EXPECT_EQ(free_one.users, 0u);
    EXPECT_EQ(free_one.holder, -1);
}

TEST_F(Sem, KernelSemaphoresAreReservedOnlyThroughTheKernelsOwnCall) {
    static uint32_t privileged, kernel;
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          // The privileged call refuses id 37 and leaves it free, so the kernel's
                          // own call on the next line gets it at once.
                          privileged = TSK_pvg_reserve_smphr(37, -1);
                          kernel = TSK_usr_reserve_smphr(37, -1);
                          TSK_usr_release_smphr(37);
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    Send(2);
    EXPECT_EQ(privileged, static_cast<uint32_t>(TSK_STS_BAD_ID));
    EXPECT_EQ(kernel, 0u);
    ExpectAsserts(1);
}

// Sound behaviour: the holder past its hold limit keeps the semaphore (a
// waiter never joins it inside), is reported, and loses it only when it is
// deleted with its process.
TEST_F(Sem, HolderPastItsHoldLimitIsReportedAndRemovedBeforeTheWaiterEnters) {
    StartProcess(1, {
        {.id = 2, .entry = +[] {
             WaitEvents();
             // Id 37 has a time-out of 1000 and thus a hold limit of 2000 ms. Task 3 outranks the
             // holder and blocks on 37 as soon as it is started.
             TSK_usr_reserve_smphr(37, -1);
             TSK_pvg_send_evnt(3, TSK_EV_START);
             omb::Gate("hold");
             Log("holder acts on its signal");
             TSK_tsk_check_signal();  // reports; its process is restarted
             TSK_tsk_check_signal();  // the restart's delete signal
             Log("not reached");
         }, .prio = 20},
        {.id = 3, .entry = +[] {
             WaitEvents();
             TSK_usr_reserve_smphr(37, -1);
             // Reads the holder's state at the moment the waiter is inside, which shows the order:
             // task 2 was deleted first, and only then was 37 passed on.
             Log(std::string("waiter got it, holder ") +
                 (Tcb(2).run_state == TSK_RS_DELETED ? "deleted" : "alive"));
             // The waiter belongs to the process being restarted as well. It gives up 37 before it
             // looks at its own signal, so the semaphore ends free.
             TSK_usr_release_smphr(37);
             TSK_tsk_check_signal();
         }, .prio = 10},
    });
    StartScheduling();
    ASSERT_EQ(TSK_pvg_send_evnt(2, TSK_EV_START), 0u);
    ASSERT_TRUE(omb::AwaitGate("hold"));

    Tick(1999);  // 2000 ms of the holder's own time is the limit
    EXPECT_EQ(Tcb(2).signal, 0u);
    Tick();
    EXPECT_EQ(Tcb(2).signal, 5u);
    EXPECT_STREQ(Tcb(2).signal_text, "TSK_FIL_DCACHE_SMPHR");
    EXPECT_EQ(TSK_smphrs[37].queue.head.task, &Tcb(2)) << "not handed over while the holder is inside";
    // The waiter asked with -1 and is still blocked after 2000 ticks, although the table gives
    // this semaphore a time-out of 1000.
    EXPECT_EQ(Tcb(3).run_state, TSK_RS_WAIT_SMPHR);
    EXPECT_TRUE(DebugContains("smphr TSK_FIL_DCACHE_SMPHR timeout tsk test task"));
    // The signal is only recorded in the task. The holder acts on it when it checks for it itself,
    // so ten more ticks behind the gate change nothing.
    Tick(10);
    EXPECT_EQ(TSK_smphrs[37].queue.head.task, &Tcb(2));

    omb::Open("hold");
    WaitIdle();
    EXPECT_EQ(LogLines(), (Lines{"holder acts on its signal", "waiter got it, holder deleted"}));
    EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_ASSERT));
    EXPECT_STREQ(UTL_assert_stats.last_report.text, "TSK_FIL_DCACHE_SMPHR");
    EXPECT_EQ(TSK_procs[1].state, static_cast<uint32_t>(TSK_PROC_RESTARTING));
    EXPECT_EQ(TSK_smphrs[37].queue.head.task, nullptr);
    ExpectAsserts(1);  // the report's assertion
}

TEST_F(Sem, EventsBeforeTheStartEventAreReportedAndKept) {
    StartProcess(1, {{.id = 2, .entry = +[] {
                          // The first wait returns both events together: 0x200, kept from before
                          // the start, and the start bit 0x10 make 0x210, logged in decimal as
                          // 528.
                          Log(std::to_string(WaitEvents()));
                          WaitForever();
                      }, .prio = 10}});
    StartScheduling();
    Send(2, 0x200);
    EXPECT_TRUE(DebugContains("host tried to send event 0x200 before test task got init event"));
    EXPECT_EQ(Tcb(2).run_state, TSK_RS_CREATED);
    Send(2, TSK_EV_START);
    EXPECT_EQ(LogLines(), (Lines{"528"}));  // 0x210
}

TEST_F(Sem, EventsToMissingOrDeletedTasksAreRefused) {
    StartProcess(1, {{.id = 2, .entry = +[] {}, .prio = 10}});
    StartScheduling();
    // The refusals are told apart: 9 is a usable id without a task, 2 belongs to a task that has
    // ended by the time of its second call, and 42 is not a usable id.
    EXPECT_EQ(TSK_pvg_send_evnt(9, 1), static_cast<uint32_t>(TSK_STS_NO_TASK));
    EXPECT_EQ(TSK_pvg_send_evnt(2, 0), 0u);
    Send(2);  // its entry returns at once
    EXPECT_EQ(TSK_pvg_send_evnt(2, 1), static_cast<uint32_t>(TSK_STS_DELETED));
    EXPECT_EQ(TSK_pvg_send_evnt(42, 1), static_cast<uint32_t>(TSK_STS_BAD_ID));
    ExpectAsserts(1);
}

TEST_F(Sem, MessageBitStaysPendingOnceTaken) {
    static uint32_t first, second;
    StartProcess(1, {{.id = 2, .entry = +[] {
                          WaitEvents();
                          // The task sends to itself, so both bits are pending before the next
                          // wait and no host action is needed. That wait clears 0x400 but leaves
                          // the message bit, hence 0x402 and then 0x2.
                          TSK_pvg_send_evnt(2, TSK_EV_MSG | 0x400);
                          first = WaitEvents();
                          second = WaitEvents();  // does not block: bit 1 is still pending
                      }, .prio = 10}});
    StartScheduling();
    Send(2);
    EXPECT_EQ(first, 0x402u);
    EXPECT_EQ(second, 0x2u);
}

}  // namespace
