// Round trip of a semaphore between two tasks of equal priority: each
// release hands the semaphore to the waiting task, and the releaser's next
// reserve blocks and switches to it. One iteration is two hand-overs and
// two task switches, the same round trip as a pipe ping-pong between two
// processes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "HWM_pwrp.h"
#include "SIM_host.h"
#include "TSK_prv.h"
#include "TSK_win.h"
#include "UTL_dbg.h"

namespace {

constexpr uint32_t kSmphr = 20;
constexpr uint32_t kPinger = 2;
constexpr uint32_t kPonger = 3;
constexpr uint32_t kPongerWaits = 0x200;

benchmark::State* g_state = nullptr;
std::mutex g_mtx;
std::condition_variable g_cv;
bool g_done = false;
uint64_t g_sleep_gen = 0;

uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

void Pinger() {
    WaitEvents();
    TSK_pvg_reserve_smphr(kSmphr, -1);
    TSK_pvg_send_evnt(kPonger, TSK_EV_START);
    while (!(WaitEvents() & kPongerWaits)) {
    }
    for (auto _ : *g_state) {
        TSK_pvg_release_smphr(kSmphr);
        TSK_pvg_reserve_smphr(kSmphr, -1);
    }
    {
        std::lock_guard<std::mutex> lk(g_mtx);
        g_done = true;
    }
    g_cv.notify_all();
    for (;;)
        WaitEvents();
}

void Ponger() {
    WaitEvents();
    TSK_pvg_send_evnt(kPinger, kPongerWaits);
    for (;;) {
        TSK_pvg_reserve_smphr(kSmphr, -1);
        TSK_pvg_release_smphr(kSmphr);
    }
}

TSK_tsk_desc_type Task(TSK_entry_type entry, const char* name) {
    TSK_tsk_desc_type d{};
    d.entry = entry;
    d.stack_base = TSK_STACK_AUTO;
    d.stack_size = 4096;
    d.prio = 10;
    d.budget_prio = 200;
    d.flags = TSK_DESC_PRIVILEGED;
    d.cpu_share = TSK_SHARE_UNLIMITED;
    d.run_limit = -1;
    d.crit = 2;
    d.rights = TSK_RIGHTS_ALL;
    d.name = name;
    return d;
}

void BM_SemaphorePingPong(benchmark::State& state) {
    UTL_dbg_set_sink(+[](const char*) {});
    // The board's power-up: the task layer with the 1 ms timer thread, as
    // the kernel runs, and the memory that task stacks are mapped from.
    HWM_pwrp_power_up(HWM_MEM_SIZE);

    const TSK_tsk_desc_type tasks[2] = {Task(&Pinger, "pinger"), Task(&Ponger, "ponger")};
    const uint32_t ids[2] = {kPinger, kPonger};
    TSK_proc_desc_type proc{};
    proc.signature = TSK_PROC_SIGNATURE;
    proc.pid = 1;
    proc.task_cnt = 2;
    proc.first_task = kPinger;
    proc.task_ids = ids;
    proc.tasks = tasks;
    TSK_proc_start(1, &proc);
    TSK_sch_start();

    g_state = &state;
    g_done = false;
    TSK_pvg_send_evnt(kPinger, TSK_EV_START);
    {
        std::unique_lock<std::mutex> lk(g_mtx);
        g_cv.wait(lk, [] { return g_done; });
    }
    TSK_win_shutdown();
    {
        std::lock_guard<std::mutex> lk(g_mtx);
        ++g_sleep_gen;  // releases the background task's host sleep
    }
    g_cv.notify_all();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

}  // namespace

extern "C" uintptr_t SIM_proc_rqst(uint32_t) { return 0; }

extern "C" void SIM_sleep(uint32_t ms) {
    std::unique_lock<std::mutex> lk(g_mtx);
    uint64_t gen = g_sleep_gen;
    g_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return g_sleep_gen != gen; });
}

extern "C" void SIM_rqst_main(void) {}

BENCHMARK_MAIN();
