#include "OMB_testkit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "HWM_nand_sim.h"
#include "HWM_pwrp.h"
#include "SIM_host.h"
#include "SYS_var.h"

namespace {

std::mutex g_log_mtx;
std::vector<std::string> g_log;

std::mutex g_dbg_mtx;
std::vector<std::string> g_dbg;

struct GateState {
    bool waiting = false;
    bool open = false;
};
std::mutex g_gate_mtx;
std::condition_variable g_gate_cv;
std::map<std::string, GateState> g_gates;

std::mutex g_sleep_mtx;
std::condition_variable g_sleep_cv;
uint64_t g_sleep_gen = 0;

std::atomic<uint32_t> g_hang_bound_ms{omb::kSettleMs};

void CaptureDebug(const char* text) {
    std::lock_guard<std::mutex> lk(g_dbg_mtx);
    g_dbg.emplace_back(text);
}

void OpenAll() {
    std::lock_guard<std::mutex> lk(g_gate_mtx);
    for (auto& [name, g] : g_gates)
        g.open = true;
    g_gate_cv.notify_all();
}

// An error shutdown ends the host process; a test program goes on, and
// reads the shutdown from the error log's state instead.
void KeepRunning(int32_t) {}
const bool g_keep_running = (HWM_err_set_end(&KeepRunning), true);

// Task 33 stands in for the process manager: processes report the loss of
// their last task to it. It is created and never started.
void IdleEntry() {
    uint32_t bits;
    for (;;)
        TSK_pvg_wait_evnt(&bits);
}

// Tells a kernel that still works from one that hangs while a test waits
// for it. A kernel that hangs has every thread of its tasks blocked: none
// runs, none waits for a processor. One that works has a thread that runs
// or, on a busy machine, waits in the run queue for its turn. So a slice
// counts as work when a thread of the process, but for the waiter and the
// tick timer (both wake whether the kernel hangs or not), is running or
// waiting to run at its end, or when those threads ran or waited to run for
// a tenth of it (the scheduler's statistics per thread, which count a wait
// only once it ends); the hang bound (kSettleMs) of slices without work
// ends the wait. Processor time alone took a body starved to a seventh of a
// core beside a load for a hang. The process's processor time bounds the
// whole wait (a body that works forever, up to the given limit).
class WorkWatch {
public:
    explicit WorkWatch(int64_t cpu_limit_ms) : cpu_limit_ms_(cpu_limit_ms) { threads_ = ReadThreads().times; }

    // Called about once a second (kSliceMs); false once the wait is over.
    bool StillWorking() {
        const auto now = Clock::now();
        const int64_t cpu_now = CpuMs();
        Threads threads = ReadThreads();
        int64_t busy_ns = 0;
        if (threads.times.empty()) {
            // No statistics per thread (a kernel built without them): the
            // process's processor time is the only reading.
            busy_ns = (cpu_now - cpu_before_) * 1000000;
        } else {
            for (const auto& [tid, ns] : threads.times) {
                auto before = threads_.find(tid);
                busy_ns += ns - (before == threads_.end() ? 0 : before->second);
            }
        }
        if (threads.runnable || busy_ns >= kWorkingMs * 1000000)
            last_work_ = now;
        cpu_before_ = cpu_now;
        threads_ = std::move(threads.times);
        return now - last_work_ < std::chrono::milliseconds(g_hang_bound_ms.load()) &&
               cpu_now - cpu_start_ < cpu_limit_ms_;
    }

    static constexpr uint32_t kSliceMs = 1000;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kWorkingMs = kSliceMs / 10;

    static int64_t CpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
    }

    struct Threads {
        std::map<pid_t, int64_t> times;  // nanoseconds run plus waited to run
        bool runnable = false;           // one runs or waits to run now
    };

    // A small file of /proc whole; empty when it cannot be read (its
    // thread ended after the listing; a stream would throw here).
    static std::string ReadProc(const std::string& path) {
        std::string text;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buf[512];
        ssize_t n = 0;
        while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
            text.append(buf, static_cast<size_t>(n));
        close(fd);
        return n < 0 ? std::string() : text;
    }

    // The threads of the process but the caller and the timer.
    static Threads ReadThreads() {
        Threads threads;
        const pid_t self = gettid();
        const pid_t timer = static_cast<pid_t>(TSK_win_timer_thread());
        DIR* dir = opendir("/proc/self/task");
        if (!dir)
            return threads;
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (*end != '\0' || tid <= 0 || tid == self || tid == timer)
                continue;
            const std::string base = std::string("/proc/self/task/") + entry->d_name;
            long long ran = 0, waited = 0;
            if (std::sscanf(ReadProc(base + "/schedstat").c_str(), "%lld %lld", &ran, &waited) == 2)
                threads.times[static_cast<pid_t>(tid)] = ran + waited;
            // The state follows the name, which ends at the last ')'.
            const std::string stat = ReadProc(base + "/stat");
            const size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R')
                threads.runnable = true;
        }
        closedir(dir);
        return threads;
    }

    const int64_t cpu_limit_ms_;
    const int64_t cpu_start_ = CpuMs();
    int64_t cpu_before_ = cpu_start_;
    std::map<pid_t, int64_t> threads_;
    Clock::time_point last_work_ = Clock::now();
};

// A kernel that neither settles nor works hangs, and it cannot be shut
// down: the shutdown waits for every task thread to come back to the
// kernel, and a task that hangs may still use the test's frames. No later
// case of the program could run, so the program ends with the failure.
[[noreturn]] void EndHung(const char* wait) {
    const std::string told = std::string(wait) + ": the kernel did no work for " +
                             std::to_string(g_hang_bound_ms.load()) +
                             " ms or used up the processor time its wait allows; a kernel that hangs cannot be "
                             "shut down, so the test program ends";
    ADD_FAILURE() << told;
    std::fprintf(stderr, "%s\n", told.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// Waits until the kernel is idle; false when it no longer runs.
bool SettleIdle() {
    WorkWatch watch(omb::kSettleMs);
    for (;;) {
        const auto slice_start = std::chrono::steady_clock::now();
        if (TSK_win_wait_idle(WorkWatch::kSliceMs))
            return true;
        // The wait ends early only when the kernel no longer runs.
        if (std::chrono::steady_clock::now() - slice_start < std::chrono::milliseconds(WorkWatch::kSliceMs / 2))
            return false;
        if (!watch.StillWorking())
            EndHung("the kernel did not settle");
    }
}

}  // namespace

namespace {

constexpr uint32_t kHostRequests = 5;
std::atomic<uintptr_t> g_host_answers[kHostRequests];

}  // namespace

extern "C" uintptr_t SIM_proc_rqst(uint32_t code) { return code < kHostRequests ? g_host_answers[code].load() : 0; }

extern "C" void SIM_sleep(uint32_t ms) {
    std::unique_lock<std::mutex> lk(g_sleep_mtx);
    uint64_t gen = g_sleep_gen;
    g_sleep_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return g_sleep_gen != gen; });
}

extern "C" void SIM_rqst_main(void) {}

namespace omb {

TSK_tsk_desc_type MakeDesc(const TaskDef& def) {
    TSK_tsk_desc_type d{};
    d.entry = def.entry;
    d.stack_base = def.stack_base;
    d.stack_size = def.stack_size;
    d.prio = def.prio;
    d.budget_prio = def.budget_prio;
    d.flags = def.flags;
    d.cpu_share = def.share;
    d.run_limit = def.run_limit;
    d.period_phase = def.phase;
    d.wake_period = def.wake_period;
    d.budget_period = def.budget_period;
    d.crit = def.crit;
    d.rights = def.rights;
    d.name = def.name;
    d.stack2_base = def.stack2_base;
    d.stack2_size = def.stack2_size;
    d.msg_size = def.msg_size;
    d.queue_slots = def.queue_slots;
    d.quotas = def.quotas;
    d.quota_cnt = def.quota_cnt;
    d.perm_table = def.perm;
    return d;
}

void SetHostAnswer(uint32_t code, uintptr_t value) {
    if (code < kHostRequests)
        g_host_answers[code] = value;
}

WorkFolder::WorkFolder(uint32_t image_size, const std::string& image_name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrel_work_XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path());
    if (!mkdtemp(tmpl.data()))
        ADD_FAILURE() << "cannot create a work folder in " << tmpl;
    path_ = tmpl;
    root_ = path_ + "/image/";
    std::filesystem::create_directories(root_);
    image_ = path_ + "/" + image_name;
    nand_ = path_ + "/ombrel_nand.bin";
    SetHostAnswer(0, image_size);
    SetHostAnswer(1, reinterpret_cast<uintptr_t>(root_.c_str()));
    SetHostAnswer(2, reinterpret_cast<uintptr_t>(image_.c_str()));
    SetHostAnswer(4, reinterpret_cast<uintptr_t>(nand_.c_str()));
}

WorkFolder::~WorkFolder() {
    for (uint32_t code = 0; code < kHostRequests; code++)
        SetHostAnswer(code, 0);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WorkFolder::SetImage(const std::string& path) {
    image_ = path;
    SetHostAnswer(2, reinterpret_cast<uintptr_t>(image_.c_str()));
}

void WorkFolder::SetNand(const std::string& path) {
    nand_ = path;
    SetHostAnswer(4, reinterpret_cast<uintptr_t>(nand_.c_str()));
}

void Log(const std::string& line) {
    std::lock_guard<std::mutex> lk(g_log_mtx);
    g_log.push_back(line);
}

std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lk(g_log_mtx);
    return g_log;
}

void Gate(const std::string& name) {
    std::unique_lock<std::mutex> lk(g_gate_mtx);
    GateState& g = g_gates[name];
    g.waiting = true;
    g_gate_cv.notify_all();
    g_gate_cv.wait(lk, [&] { return g.open; });
    g.waiting = false;
    g.open = false;
}

bool AwaitGate(const std::string& name) {
    // A task on its way to the gate may be starved on a busy machine: the
    // wait lasts as long as the kernel works.
    WorkWatch watch(4 * int64_t{kSettleMs});
    std::unique_lock<std::mutex> lk(g_gate_mtx);
    for (;;) {
        if (g_gate_cv.wait_for(lk, std::chrono::milliseconds(WorkWatch::kSliceMs),
                               [&] { return g_gates[name].waiting; }))
            return true;
        if (!watch.StillWorking())
            return false;
    }
}

void Open(const std::string& name) {
    std::lock_guard<std::mutex> lk(g_gate_mtx);
    g_gates[name].open = true;
    g_gate_cv.notify_all();
}

void WakeSleepers() {
    std::lock_guard<std::mutex> lk(g_sleep_mtx);
    ++g_sleep_gen;
    g_sleep_cv.notify_all();
}

void SetHangBound(uint32_t ms) { g_hang_bound_ms = ms; }

void KernelTest::SetUp() {
    g_hang_bound_ms = kSettleMs;
    {
        std::lock_guard<std::mutex> lk(g_log_mtx);
        g_log.clear();
    }
    {
        std::lock_guard<std::mutex> lk(g_dbg_mtx);
        g_dbg.clear();
    }
    {
        std::lock_guard<std::mutex> lk(g_gate_mtx);
        g_gates.clear();
    }
    UTL_dbg_set_sink(&CaptureDebug);
    UTL_dbg_reset();
    UTL_dbg_set_level(UTL_DBG_ALWAYS, 1);
    UTL_assert_reset();
    UTL_assert_stats = UTL_assert_stats_type{};
    HWM_err_reset();
    SYS_var_clear();
    TSK_win_tick_by_hand(TicksByHand() ? 1 : 0);
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    CreateProcessManager();
}

void KernelTest::PowerCycle() {
    OpenAll();
    TSK_win_shutdown();
    WakeSleepers();
    UTL_assert_reset();
    HWM_err_reset();
    SYS_var_clear();
    TSK_win_tick_by_hand(TicksByHand() ? 1 : 0);
    HWM_pwrp_power_up(HWM_MEM_SIZE);
    CreateProcessManager();
}

void KernelTest::AwaitCutOr(const std::function<bool()>& done) {
    // A whole workload runs in the task: it may work for longer than a
    // settling kernel, but never stops working on the way.
    WorkWatch watch(4 * int64_t{omb::kSettleMs});
    auto slice_start = std::chrono::steady_clock::now();
    for (;;) {
        if (done() || (HWM_nand_sim_power_cut() && TSK_win_halted_count() > 0))
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto now = std::chrono::steady_clock::now();
        if (now - slice_start >= std::chrono::milliseconds(WorkWatch::kSliceMs)) {
            slice_start = now;
            if (!watch.StillWorking())
                EndHung("the task neither ended nor was cut");
        }
    }
}

void KernelTest::CreateProcessManager() {
    StartProcess(2, {{.id = 33, .entry = &IdleEntry, .prio = 100, .name = "TSK proc mngr"}});
}

void KernelTest::TearDown() {
    OpenAll();
    if (TSK_sch_running) {
        EXPECT_TRUE(SettleIdle()) << "kernel did not settle";
    }
    TSK_win_shutdown();
    WakeSleepers();
    for (uint32_t code = 0; code < kHostRequests; code++)
        g_host_answers[code] = 0;
    EXPECT_EQ(UTL_assert_stats.asserts, expected_asserts_)
        << "last assertion at " << (UTL_assert_stats.assert_file ? UTL_assert_stats.assert_file : "")
        << ":" << UTL_assert_stats.assert_line;
    UTL_dbg_set_sink(nullptr);
}

void KernelTest::StartProcess(uint32_t pid, const std::vector<TaskDef>& tasks) {
    // Mapping a task's stack takes the memory manager's semaphores, which
    // only a task can hold once the kernel runs.
    ASSERT_FALSE(TSK_sch_running) << "once the kernel runs, a task creates processes (omb::StartTasks)";
    StartTasks(pid, tasks);
}

void StartTasks(uint32_t pid, const std::vector<TaskDef>& tasks) {
    std::vector<TSK_tsk_desc_type> descs;
    std::vector<uint32_t> ids;
    for (const TaskDef& t : tasks) {
        descs.push_back(MakeDesc(t));
        ids.push_back(t.id);
    }
    TSK_proc_desc_type proc{};
    proc.signature = TSK_PROC_SIGNATURE;
    proc.pid = pid;
    proc.task_cnt = static_cast<uint8_t>(tasks.size());
    proc.first_task = tasks.empty() ? 0 : tasks.front().id;
    proc.task_ids = ids.data();
    proc.tasks = descs.data();
    snprintf(proc.name, sizeof proc.name, "test proc %u", pid);
    // The kernel copies the descriptors on a process's first start.
    TSK_proc_start(pid, &proc);
}

void KernelTest::StartScheduling() {
    TSK_sch_start();
    WaitIdle();
}

void KernelTest::Send(uint32_t id, uint32_t bits) {
    EXPECT_EQ(TSK_pvg_send_evnt(id, bits), static_cast<uint32_t>(TSK_STS_OK));
    WaitIdle();
}

void KernelTest::Tick(uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        TSK_win_drive_tick();
}

void KernelTest::TickIdle(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        TSK_win_drive_tick();
        WaitIdle();
    }
}

void KernelTest::WaitIdle() {
    ASSERT_TRUE(SettleIdle()) << "kernel did not settle";
}

bool KernelTest::DebugContains(const std::string& text) const {
    std::lock_guard<std::mutex> lk(g_dbg_mtx);
    for (const std::string& line : g_dbg) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

size_t KernelTest::DebugCount(const std::string& text) const {
    std::lock_guard<std::mutex> lk(g_dbg_mtx);
    size_t n = 0;
    for (const std::string& line : g_dbg)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace omb
