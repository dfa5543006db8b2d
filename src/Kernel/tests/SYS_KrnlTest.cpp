// The kernel process as the boot creates it (scheduling is not started, so
// the card build does not run).
#include "OMB_testkit.h"

#include "MEM_prv.h"
#include "SYS_krnl.h"

namespace {

class Krnl : public omb::KernelTest {
protected:
    void SetUp() override {
        omb::KernelTest::SetUp();
        // TSK_krnl_create would go on to call TSK_sch_start; starting process 0 directly leaves
        // its tasks created but not started, which the run state check below relies on.
        TSK_proc_start(0, &SYS_krnl_proc_desc);
    }
};

TEST_F(Krnl, DescriptorNamesTheKernelProcess) {
    const TSK_proc_type& p = TSK_procs[0];
    EXPECT_EQ(p.desc.signature, 0x55AA0000u);
    EXPECT_EQ(p.desc.task_cnt, 7);
    EXPECT_STREQ(p.desc.version, "0.80");
    EXPECT_EQ(std::string(p.desc.part_no).size(), 12u);
    EXPECT_STREQ(p.desc.name, "CMN KERNEL");
    EXPECT_EQ(p.state, static_cast<uint32_t>(TSK_PROC_RUNNING));
    // The descriptor lists seven ids; the background task is created by TSK_tsk_init instead, and
    // TSK_tsk_create counts it in the same way.
    EXPECT_EQ(p.live_tasks, 8u) << "the background task and the seven kernel tasks";
}

TEST_F(Krnl, TaskTableRows) {
    struct Row {
        uint32_t id;
        const char* name;
        uint32_t stack;
        uint8_t prio, budget_prio;
        uint32_t share;
        int32_t limit;
        uint32_t phase, wake, budget;
    };
    const Row rows[] = {
        {19, "fil jffs manager", 0x60900000, 38, 45, 500, 10000, 0, 5000, 5000},
        {20, "fil_manager", 0x60980000, 37, 44, 500, 10000, 0, 1000, 1000},
        {22, "hwm_main", 0x60A80000, 8, 42, 195, 1000, 0, 25, 25},
        {36, "SIM_RQST main", 0x61180000, 41, 46, 3000, 5000, 500, 10, 10},
        {37, "SYS Integrity", 0x61200000, 34, 80, 100, 180000, 0, 1000, 1000},
        {32, "TSK proc loader", 0x60F80000, 9, 53, 390, 10000, 0, 0, 100},
        {33, "TSK proc mngr", 0x61000000, 9, 53, 390, 10000, 0, 0, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TSK_tcb_type& t = TSK_tcb[r.id];
        const TSK_tsk_desc_type& d = *t.desc;
        EXPECT_STREQ(d.name, r.name);
        // The stack is a frame of its own, reached from every address space.
        const uint32_t phys = MEM_walk(MEM_l1_tables[0], r.stack);
        // TSK_tsk_stack_map has replaced the simulated address in the descriptor slot with a host
        // address, so the row's address is translated before the two are compared.
        EXPECT_EQ(d.stack_base, reinterpret_cast<uintptr_t>(MEM_phys_to_host(phys)));
        EXPECT_EQ(MEM_walk(MEM_l1_tables[7], r.stack), phys);
        EXPECT_EQ(d.stack_size, 4096u);
        EXPECT_EQ(t.base_prio, r.prio);
        EXPECT_EQ(d.budget_prio, r.budget_prio);
        EXPECT_EQ(d.cpu_share, r.share);
        EXPECT_EQ(d.run_limit, r.limit);
        EXPECT_EQ(d.period_phase, r.phase);
        EXPECT_EQ(d.wake_period, r.wake);
        EXPECT_EQ(d.budget_period, r.budget);
        // The integer division drops the remainder: hwm_main gets 25 * 195 / 10 = 487, SIM_RQST
        // main gets 10 * 3000 / 10 = 3000.
        EXPECT_EQ(t.budget_per_period, static_cast<int32_t>(r.budget * r.share / 10));
        EXPECT_EQ(d.crit, 2u);
        EXPECT_EQ(d.rights, 0x3FFu);
        EXPECT_EQ(t.run_state, TSK_RS_CREATED);
        EXPECT_EQ(TSK_tsk_proc(r.id), 0);
    }
    // This task has a message size but no slots, so tsk_prepare_task skips its queue setup and
    // takes nothing from the message pool.
    EXPECT_EQ(TSK_desc_slots[22].msg_size, 4u);
    EXPECT_EQ(TSK_desc_slots[22].queue_slots, 0u);
}

TEST_F(Krnl, BackgroundTaskIsTaskZeroAtTheLowestPriority) {
    const TSK_tcb_type& t = TSK_tcb[0];
    EXPECT_STREQ(TSK_tsk_name(&t), "tsk_bkgd_mngr");
    EXPECT_EQ(t.base_prio, 255);
    // An unlimited share returns from tsk_budget_per_period before its priority check, which would
    // otherwise report 255 against 255.
    EXPECT_EQ(t.budget_per_period, TSK_BUDGET_UNLIMITED);
    EXPECT_EQ(t.desc->run_limit, -1);
}

}  // namespace
