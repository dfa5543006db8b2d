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
#include <chrono>

namespace {

using omb::Log;
using omb::LogLines;
using Lines = std::vector<std::string>;

class HangWatch : public omb::KernelTest {};

std::atomic<int> g_cpu{0};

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

// The task's work: 10 ms of the processor, taken in the idle scheduling
// class on the busy process's processor, where it gets a fraction of a
// percent of the time it wants: some seconds of waiting to run.
void StarvedWork() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    PinTo(g_cpu);
    sched_param idle{};
    const bool starved = pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0;
    const int64_t until = ThreadCpuNs() + 10000000;
    volatile uint64_t sum = 0;
    while (ThreadCpuNs() < until)
        sum = sum + 1;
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
    const pid_t busy = fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        PinTo(g_cpu);
        for (;;) {
        }
    }
    StartProcess(1, {{.id = 2, .entry = &StarvedWork, .prio = 10}});
    StartScheduling();
    const auto start = std::chrono::steady_clock::now();
    Send(2);
    const auto waited = std::chrono::steady_clock::now() - start;
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
    if (LogLines() == Lines{"not starved"})
        GTEST_SKIP() << "this system refuses a thread the idle scheduling class";
    ASSERT_EQ(LogLines(), (Lines{"worked"}));
    // Shows the kernel was starved past the bound, so the wait was the watch's to judge.
    EXPECT_GT(waited, std::chrono::seconds(1));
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
