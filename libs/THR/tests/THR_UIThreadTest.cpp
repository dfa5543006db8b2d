#include "DIO_LocalAccessPoint.h"
#include "DIO_Proxy.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "THR_CancelRequested.h"
#include "THR_UIThread.h"
#include "WIN_Delay.h"
#include "WIN_Event.h"
#include "WIN_StructuredException.h"
#include "WIN_Wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A counter on the window's thread, reached by workers through calls.
struct Counter_t {
    std::uint32_t value = 0;
};

class CounterRef_t : public dio::ReferenceIntf_t {
public:
    explicit CounterRef_t(Counter_t* counter) : m_counter(counter) {}
    glo::AutoPtr_t<dio::ReferenceIntf_t> Clone() const override {
        return glo::AutoPtr_t<dio::ReferenceIntf_t>(new CounterRef_t(m_counter));
    }
    void InvokeConst(dio::Stack_t& stack) const override { const_cast<CounterRef_t*>(this)->Invoke(stack); }
    void Invoke(dio::Stack_t& stack) override {
        const auto method = stack.PopValue<std::uint32_t>();
        m_counter->value += stack.PopValue<std::uint32_t>();
        stack.PushValue(m_counter->value);
        stack.PushValue(method);
    }

private:
    Counter_t* m_counter;
};

const dio::ObjectId_t kCounterId{"CounterClass", 1};

class CounterProxy_t : public dio::Proxy_t {
public:
    explicit CounterProxy_t(const thr::UIThreadContext_t& context)
        : dio::Proxy_t(dio::RemoteReference_t(kCounterId, context.GetAccessPoint())) {}
    std::uint32_t Add(std::uint32_t amount) {
        dio::Stack_t stack;
        stack.PushValue(amount);
        Call(0, stack);
        return stack.PopValue<std::uint32_t>();
    }
};

// The window side: the counter served by a headless loop.
struct Window_t {
    Window_t() { local.Register(kCounterId, &reference); }

    Counter_t counter;
    CounterRef_t reference{&counter};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
};

struct Job_t {
    std::uint32_t reply = 0;
    std::atomic<bool> ran = false;
    std::atomic<bool> exited = false;
    std::atomic<bool> innerStopped = false;
    win::Event_t release{true, false};
    win::Event_t finished{true, false};
};

std::uint32_t AddOnce(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    job->ran = true;
    job->reply = CounterProxy_t(context).Add(5);
    return 0;
}

TEST(UIThread, AWorkerDrivesItsWindowThroughItsAccessPoint) {
    Window_t window;
    window.counter.value = 37;
    const auto job = std::make_shared<Job_t>();
    thr::UIThread_t thread(&AddOnce, window.loop.GetWindow(), dio::CallMessage, job);
    window.loop.RunUntil(thread.GetHandle());
    EXPECT_EQ(job->reply, 42u);
    EXPECT_EQ(window.counter.value, 42u);
}

std::uint32_t AddAndNoteTheExit(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    try {
        CounterProxy_t(context).Add(1);
    } catch (const glo::ExitThread_t&) {
        job->exited = true;
        throw;
    }
    return 0;
}

TEST(UIThread, TheStopRequestReleasesAWorkerTheWindowNeverAnswers) {
    Window_t window;
    const auto job = std::make_shared<Job_t>();
    {
        thr::UIThread_t thread(&AddAndNoteTheExit, window.loop.GetWindow(), dio::CallMessage, job);
        ASSERT_TRUE(window.loop.WaitForPosted(win::Infinite));  // the worker is inside its call
        EXPECT_TRUE(thread.Stop(win::Infinite));
    }
    EXPECT_TRUE(job->exited);
    window.loop.ServeOne(0);  // the left call is skipped
    EXPECT_EQ(window.counter.value, 0u);
}

TEST(UIThread, AThreadThatHasEndedIsNotWaitedFor) {
    Window_t window;
    const auto job = std::make_shared<Job_t>();
    thr::UIThread_t thread(&AddOnce, window.loop.GetWindow(), dio::CallMessage, job);
    window.loop.RunUntil(thread.GetHandle());
    EXPECT_TRUE(thread.Stop(0));
    EXPECT_FALSE(thread.GetContext().IsStopRequested());  // nothing to ask of an ended thread
}

std::uint32_t NoteTheRun(thr::UIThreadContext_t& context) {
    context.GetJob<Job_t>()->ran = true;
    return 0;
}

TEST(UIThread, StartsSuspendedUntilResumedAndNeverRunsWhenStoppedBefore) {
    Window_t window;
    const auto job = std::make_shared<Job_t>();
    {
        thr::UIThread_t thread(&NoteTheRun, window.loop.GetWindow(), dio::CallMessage, job, true);
        EXPECT_EQ(win::WaitForSingle(thread.GetHandle(), 0), win::WaitTimeout);
        thread.Resume();
        EXPECT_EQ(win::WaitForSingle(thread.GetHandle(), win::Infinite), win::WaitObject0);
        EXPECT_TRUE(job->ran);
    }
    const auto never = std::make_shared<Job_t>();
    {
        thr::UIThread_t thread(&NoteTheRun, window.loop.GetWindow(), dio::CallMessage, never, true);
        EXPECT_TRUE(thread.Stop(win::Infinite));
    }
    EXPECT_FALSE(never->ran);
}

// A display thread started by the worker with the shared constructor: it
// reports to the same window and stops at the same request.
std::uint32_t Display(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    CounterProxy_t(context).Add(10);
    try {
        win::Delay_t::Wait(win::Infinite, context.GetStopEvent());
    } catch (const glo::Terminate_t&) {
        job->innerStopped = true;
        throw;
    }
    return 0;
}

std::uint32_t Transfer(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    thr::UIThread_t display(&Display, *context.GetAccessPoint(), context.GetStopEvent(), job);
    CounterProxy_t(context).Add(1);
    job->release.Set();
    win::Delay_t::Wait(win::Infinite, context.GetStopEvent());  // ends by glo::Terminate_t
    return 0;
}

TEST(UIThread, ADisplayThreadSharesTheWindowAndTheStopRequest) {
    Window_t window;
    const auto job = std::make_shared<Job_t>();
    thr::UIThread_t thread(&Transfer, window.loop.GetWindow(), dio::CallMessage, job);
    window.loop.RunUntil(job->release);
    while (window.counter.value != 11) {
        window.loop.ServeOne(win::Infinite);
    }
    EXPECT_TRUE(thread.Stop(win::Infinite));
    EXPECT_TRUE(job->innerStopped);
}

// Waits for the test's release, not for the stop request, so it outlives its
// thread object; then uses what it was given.
std::uint32_t Linger(thr::UIThreadContext_t& context) {
    auto job = context.GetJob<Job_t>();
    job->release.Wait(win::Infinite);
    try {
        CounterProxy_t(context).Add(1);
    } catch (const glo::ExitThread_t&) {
        job->exited = true;  // the stop request stands: the call is refused
    }
    job->finished.Set();
    return 0;
}

TEST(UIThread, AWorkerThatOutlivesItsThreadObjectStillHoldsWhatItUses) {
    Window_t window;
    const auto job = std::make_shared<Job_t>();
    {
        thr::UIThread_t thread(&Linger, window.loop.GetWindow(), dio::CallMessage, job);
        // The destructor gives up after its 3000 ms; the worker runs on.
    }
    job->release.Set();
    EXPECT_TRUE(job->finished.Wait(win::Infinite));
    EXPECT_TRUE(job->exited);
    EXPECT_EQ(window.counter.value, 0u);
}

TEST(AbortSignaledFunctor, AnswersFromTheStopEventAndKeepsItsOwnHandle) {
    win::Event_t stop(true, false);
    thr::AbortSignaledFunctor_t functor(stop.GetHandle());
    const glo::AutoPtr_t<thr::CancelRequested_t> clone = functor.Clone();
    EXPECT_FALSE(functor.IsCancelRequested());
    stop.Set();
    EXPECT_TRUE(functor.IsCancelRequested());
    EXPECT_TRUE(functor.IsCancelRequested());  // stays true
    EXPECT_TRUE(clone->IsCancelRequested());
}

volatile bool g_deeper = true;

void Recurse(volatile char* previous) {
    volatile char frame[4096];
    frame[0] = previous != nullptr ? previous[0] : 1;
    if (g_deeper) {
        Recurse(frame);
    }
    frame[1] = 0;  // no tail call
}

std::uint32_t Overflow(thr::UIThreadContext_t&) {
    Recurse(nullptr);
    return 0;
}

// A worker's stack overflow (a card write, a plan rewrite) is told as one,
// as the window thread's is: the fault handler cannot run on the stack that
// overflowed, so each worker has a signal stack of its own. (The address
// sanitizer gives every thread one of its own unless told not to: the test
// process is, as a release build has none.)
TEST(UIThreadDeathTest, AStackOverflowOnAWorkerIsToldAsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string saved = options != nullptr ? options : "";
    ::setenv("ASAN_OPTIONS", (saved + ":use_sigaltstack=0").c_str(), 1);
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            Window_t window;
            thr::UIThread_t thread(&Overflow, window.loop.GetWindow(), dio::CallMessage, std::make_shared<Job_t>());
            for (;;) {
                ::pause();
            }
        },
        testing::KilledBySignal(SIGSEGV), "Fatal error: Stack overflow at program address 0x[0-9A-F]+\\.");
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
}

}  // namespace
