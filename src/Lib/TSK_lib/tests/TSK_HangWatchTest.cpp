// The tests' wait for the kernel tells a kernel that works from one that
// hangs by what its threads do, not by the processor time they get: a
// machine that other work keeps busy starves a working kernel.
#include "OMB_testkit.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace {

using omb::Log;
using omb::LogLines;
using Lines = std::vector<std::string>;

class HangWatch : public omb::KernelTest {};

std::atomic<int> g_cpu{0};
// How long the task's work waited for a processor, in nanoseconds.
std::atomic<int64_t> g_waited{-1};

void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The time the calling thread has waited on a run queue (the scheduler's
// own count), in nanoseconds; -1 when the system keeps no such count.
int64_t ThreadRunDelayNs() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long ran = 0;
    long long waited = -1;
    in >> ran >> waited;
    return in ? waited : -1;
}

// The task's work: 10 ms of the processor, taken in the idle scheduling
// class on the busy process's processor, where it gets a fraction of a
// percent of the time it wants: some seconds of waiting to run.
void StarvedWork() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    PinTo(g_cpu);
    sched_param idle{};
    const bool starved = pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0;
    const int64_t from = ThreadRunDelayNs();
    const int64_t until = ThreadCpuNs() + 10000000;
    volatile uint64_t sum = 0;
    while (ThreadCpuNs() < until)
        sum = sum + 1;
    const int64_t to = ThreadRunDelayNs();
    g_waited = from < 0 || to < 0 ? -1 : to - from;
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    Log(starved ? "worked" : "not starved");
    for (;;)
        TSK_pvg_wait_evnt(&bits);
}

TEST_F(HangWatch, AKernelStarvedByOtherProcessesIsNotTakenForHung) {
    // A bound of one second, against a wait of some seconds.
    omb::SetHangBound(1000);
    g_cpu = sched_getcpu();
    // The busy process holds the processor before the work starts: one
    // that has yet to run there (a busy machine may keep it waiting) leaves
    // the work a processor at once.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t busy = fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        PinTo(g_cpu);
        while (sched_getcpu() != g_cpu) {
        }
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        for (;;) {
        }
    }
    close(ready[1]);
    char byte = 0;
    const bool spinning = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(spinning) << "the busy process ended before it held the processor";
    // The test's own thread waits elsewhere, where a processor is free to it.
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t allowed = before;
    CPU_CLR(g_cpu, &allowed);
    if (CPU_COUNT(&allowed) > 0)
        sched_setaffinity(0, sizeof allowed, &allowed);
    StartProcess(1, {{.id = 2, .entry = &StarvedWork, .prio = 10}});
    StartScheduling();
    Send(2);
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
    sched_setaffinity(0, sizeof before, &before);
    if (LogLines() == Lines{"not starved"})
        GTEST_SKIP() << "this system refuses a thread the idle scheduling class";
    ASSERT_EQ(LogLines(), (Lines{"worked"}));
    // The work waited for a processor past the bound, so the wait was the
    // watch's to judge: it took the starved kernel for one at work.
    ASSERT_GE(g_waited.load(), 0) << "the system keeps no count of a thread's wait for a processor";
    EXPECT_GT(g_waited.load(), int64_t{1000000000}) << "the work was not starved";
}

// A task held at a gate is running as far as the kernel can tell, yet none
// of its threads runs or waits to: the wait takes the kernel for hung and
// ends the program, which no later case could share with that task.
TEST_F(HangWatch, AKernelThatHangsEndsItsTestProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            omb::SetHangBound(1000);
            StartProcess(1, {{.id = 2, .entry = +[] {
                                  uint32_t bits = 0;
                                  TSK_pvg_wait_evnt(&bits);
                                  omb::Gate("held");
                              }, .prio = 10}});
            StartScheduling();
            Send(2);
        },
        ::testing::ExitedWithCode(1), "the kernel did not settle: the kernel did no work for 1000 ms");
}

}  // namespace
