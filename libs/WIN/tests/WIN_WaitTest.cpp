/*
 * Exercises events and handles first, then waits for one or several objects, then delays and
 * threads, which are stopped through events. Events, pipe ends, a child process and threads all go
 * into the same wait calls, which answer with an object's index, a timeout or a failure. A wait of
 * 0 only looks at the present state, but it still takes the signal of an auto-reset event, so the
 * order of the checks matters. Where an endless wait is given a valid object, its signal is
 * already there or on its way, and a lost signal would show as a hang.
 */
#include "GLO_Exception.h"
#include "WIN_Delay.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Thread.h"
#include "WIN_Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Both ends of a pipe, each a handle.
struct Pipe_t {
    // The constructor checks with EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow. The write end has to name its wait kind, while the read end
    // uses the default.
    Pipe_t() {
        std::array<int, 2> fds{};
        EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
        read = win::Handle_t(fds[0]);
        write = win::Handle_t(fds[1], win::WaitKind_t::Writable);
    }
    // Unless something reads the byte, the read end stays signalled. A failed ASSERT here leaves
    // only Put, not the test that called it.
    void Put(char c) { ASSERT_EQ(::write(write.Get(), &c, 1), 1); }

    win::Handle_t read;
    win::Handle_t write;
};

TEST(Event, ManualResetStaysSignalledUntilReset) {
    // The first argument chooses manual reset, the second the state the event starts in.
    win::Event_t event(true, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    event.Reset();  // resetting an unsignalled event is harmless
    EXPECT_TRUE(win::Event_t(true, true).Wait(0));
}

TEST(Event, AutoResetReleasesOneWait) {
    win::Event_t event(false, false);
    event.Set();
    event.Set();  // set twice is signalled once
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));  // runs out
}

TEST(Event, DuplicatesAreTheSameEvent) {
    win::Event_t event(false, false);
    // The copy has a descriptor number of its own but keeps the wait kind, so a wait through it
    // takes the signal just as a wait on the event does.
    const win::Handle_t copy = event.GetHandle().Duplicate();
    EXPECT_NE(copy.Get(), event.GetHandle().Get());
    EXPECT_EQ(copy.GetWaitKind(), win::WaitKind_t::AutoReset);
    win::SetEvent(copy);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_EQ(win::WaitForSingle(copy, 0), win::WaitTimeout);  // the one signal was taken
    event.Set();
    win::ResetEvent(copy);
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AnEventMadeFromADuplicateSharesTheOriginal) {
    win::Event_t stop(true, false);
    {
        // This event owns the duplicate and closes it at the end of the block. The Reset made
        // through it must still show in the original afterwards.
        win::Event_t shared(stop.GetHandle().Duplicate());
        EXPECT_NE(shared.GetHandle().Get(), stop.GetHandle().Get());
        EXPECT_FALSE(shared.Wait(0));
        stop.Set();
        EXPECT_TRUE(shared.Wait(0));
        EXPECT_TRUE(shared.Wait(0));  // manual reset, as the original
        shared.Reset();
    }
    EXPECT_FALSE(stop.Wait(0));  // the copy's end leaves the original open
    stop.Set();
    EXPECT_TRUE(stop.Wait(0));
    EXPECT_THROW(win::Event_t{win::Handle_t()}, win::Error_t);
}

TEST(Handle, CloseAndDuplicate) {
    win::Handle_t none;
    none.Close();  // nothing to close
    EXPECT_FALSE(none.IsValid());
    EXPECT_THROW(none.Duplicate(), win::Error_t);

    Pipe_t pipe;
    // Copying a handle duplicates its descriptor, and the copy must keep close-on-exec so that
    // programs started later do not inherit it.
    win::Handle_t copy(pipe.read);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_NE(copy.Get(), pipe.read.Get());
    EXPECT_NE(::fcntl(copy.Get(), F_GETFD) & FD_CLOEXEC, 0);
    // After a move the source is invalid, which leaves a single owner to close the descriptor.
    win::Handle_t moved(std::move(copy));
    EXPECT_FALSE(copy.IsValid());
    moved.Close();
    EXPECT_FALSE(moved.IsValid());
}

TEST(Wait, AnyAnswersTheLowestSignalledObject) {
    win::Event_t stop(true, false);
    win::Event_t work(false, false);
    Pipe_t pipe;
    EXPECT_EQ(win::WaitForMultiple({stop, work, pipe.read}, false, 0), win::WaitTimeout);
    EXPECT_EQ(win::WaitForMultiple({stop, work, pipe.read}, false, 30), win::WaitTimeout);

    pipe.Put('x');
    EXPECT_EQ(win::WaitForMultiple({stop, work, pipe.read}, false, win::Infinite), 2u);
    work.Set();
    // The event and the pipe are both signalled now, and the lower index wins. Only the object
    // answered is reset.
    EXPECT_EQ(win::WaitForMultiple({stop, work, pipe.read}, false, 0), 1u);
    EXPECT_EQ(win::WaitForMultiple({stop, work, pipe.read}, false, 0), 2u);  // work was reset, the data stays
    stop.Set();
    EXPECT_EQ(win::WaitForMultiple({stop, work, pipe.read}, false, 0), 0u);
}

TEST(Wait, AnyWakesWhenAnotherThreadSignals) {
    win::Event_t event(false, false);
    Pipe_t pipe;
    std::thread writer([&] { pipe.Put('x'); });
    EXPECT_EQ(win::WaitForMultiple({event, pipe.read}, false, win::Infinite), 1u);
    writer.join();
    std::thread setter([&] { event.Set(); });
    // The byte from the first half is still in the pipe, so the pipe is left out here: with it,
    // index 1 could answer before the setter runs.
    EXPECT_EQ(win::WaitForMultiple({event}, false, win::Infinite), 0u);
    setter.join();
}

TEST(Wait, ClosedWriterEndsAWaitForData) {
    Pipe_t pipe;
    // With no writer left, a read would return end of file at once, and that counts as signalled.
    pipe.write.Close();
    EXPECT_EQ(win::WaitForSingle(pipe.read, 0), win::WaitObject0);
}

TEST(Wait, AllNeedsEveryObjectAtOnce) {
    win::Event_t manual(true, true);
    win::Event_t automatic(false, false);
    EXPECT_EQ(win::WaitForMultiple({manual, automatic}, true, 20), win::WaitTimeout);
    EXPECT_TRUE(manual.Wait(0));  // a wait that ran out takes nothing

    std::thread setter([&] { automatic.Set(); });
    EXPECT_EQ(win::WaitForMultiple({manual, automatic}, true, win::Infinite), win::WaitObject0);
    setter.join();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));  // reset by the wait that took it
}

TEST(Wait, FailuresSetTheLastError) {
    EXPECT_EQ(win::WaitForMultiple(std::span<const win::Waitable_t>(), false, 0), win::WaitFailed);
    EXPECT_EQ(win::GetLastError(), win::ErrorInvalidParameter);
    // An invalid handle must fail at once even with an endless timeout.
    EXPECT_EQ(win::WaitForSingle(win::Waitable_t{-1, win::WaitKind_t::Readable}, win::Infinite), win::WaitFailed);
    EXPECT_EQ(win::GetLastError(), win::ErrorInvalidHandle);

    // The number outlives the pipe, whose handles close at the end of the block. Nothing may open
    // a descriptor between there and the wait, or the number could be valid again.
    int fd = -1;
    {
        Pipe_t pipe;
        fd = pipe.read.Get();
    }
    EXPECT_EQ(win::WaitForSingle(win::Waitable_t{fd, win::WaitKind_t::Readable}, win::Infinite), win::WaitFailed);
    EXPECT_EQ(win::GetLastError(), win::ErrorInvalidHandle);
}

TEST(Wait, ChildProcessEndsTheWait) {
    Pipe_t input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 survives the exec, while the pipe's own two descriptors are
    // close-on-exec. The shell therefore blocks in its read until the newline is put.
    posix_spawn_file_actions_adddup2(&actions, input.read.Get(), 0);
    char sh[] = "/bin/sh";
    char flag[] = "-c";
    char script[] = "read line; exit 3";
    char* argv[] = {sh, flag, script, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, sh, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The child has not been reaped yet, so its pid cannot have passed to another process, even if
    // it had already ended.
    const win::Handle_t process = win::OpenProcessHandle(pid);
    win::Event_t stop(true, false);
    EXPECT_EQ(win::WaitForMultiple({stop, process}, false, 0), win::WaitTimeout);  // still reading
    input.Put('\n');
    EXPECT_EQ(win::WaitForMultiple({stop, process}, false, win::Infinite), 1u);
    int status = 0;
    // Waiting on the process handle does not reap the child: waitpid still has to find it and
    // fetch the exit code.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(Delay, StopEventEndsTheDelay) {
    win::Event_t stop(true, true);
    EXPECT_THROW(win::Delay_t::Wait(win::Infinite, stop), glo::Terminate_t);  // set before: no waiting

    stop.Reset();
    win::Delay_t::Wait(10, stop);  // runs out: returns normally

    std::thread stopper([&] { stop.Set(); });
    EXPECT_THROW(win::Delay_t::Wait(win::Infinite, stop), glo::Terminate_t);
    stopper.join();

    // A wait that fails raises a different exception from a stop, so a bad handle is not taken for
    // a request to end.
    EXPECT_THROW(win::Delay_t::Wait(10, win::Waitable_t{-1, win::WaitKind_t::Readable}), glo::Assert_t);
}

// Sets the caller's event once it holds its own copy of the stop handle, then runs until the stop
// event is set. A test that uses this body must stop the thread.
std::uint32_t WaitForStop(win::Thread_t& thread) {
    // Take what is needed at once, as every thread body does.
    const win::Handle_t stop = thread.GetStopEvent().GetHandle().Duplicate();
    auto* started = static_cast<win::Event_t*>(thread.GetArgument());
    started->Set();
    win::WaitForSingle(stop, win::Infinite);
    return 0;
}

std::uint32_t Quit(win::Thread_t&) { throw glo::ExitThread_t(); }

TEST(Thread, StopSignalsTheStopEventAndWaitsForTheEnd) {
    win::Event_t started(true, false);
    win::Thread_t thread(WaitForStop, &started);
    EXPECT_TRUE(started.Wait(win::Infinite));
    EXPECT_EQ(win::WaitForSingle(thread.GetHandle(), 0), win::WaitTimeout);
    EXPECT_TRUE(thread.Stop(win::Infinite));
    // The thread's own wait has already seen this signal, so the check passes only if the stop
    // event stays set.
    EXPECT_TRUE(thread.GetStopEvent().Wait(0));
    EXPECT_EQ(win::WaitForSingle(thread.GetHandle(), 0), win::WaitObject0);
    EXPECT_TRUE(thread.Stop(0));  // ended: answers at once
}

TEST(Thread, EndsOfSeveralThreadsAreWaitedForTogether) {
    win::Event_t started(true, false);
    // Held by pointer so that the test can destroy it by itself at the end.
    auto first = std::make_unique<win::Thread_t>(WaitForStop, &started);
    win::Thread_t second(Quit, nullptr);  // ExitThread_t ends a thread quietly
    EXPECT_EQ(win::WaitForSingle(second.GetHandle(), win::Infinite), win::WaitObject0);
    // The second thread has ended and the first still waits for its stop, so a wait for both runs
    // out.
    EXPECT_EQ(win::WaitForMultiple({first->GetHandle(), second.GetHandle()}, true, 0), win::WaitTimeout);
    first->Stop(win::Infinite);
    EXPECT_EQ(win::WaitForMultiple({first->GetHandle(), second.GetHandle()}, true, 0), win::WaitObject0);
    first.reset();  // destroying an ended thread returns at once
}

// The policy the thread runs under now (read by the thread itself).
std::uint32_t ReportPolicy(win::Thread_t& thread) {
    const win::Handle_t stop = thread.GetStopEvent().GetHandle().Duplicate();
    auto* policy = static_cast<std::atomic<int>*>(thread.GetArgument());
    // The wait is also the pause between two readings: a timeout after 1 ms means read again, and
    // a set stop event ends the loop.
    while (win::WaitForSingle(stop, 1) == win::WaitTimeout) {
        sched_param parameter{};
        int current = 0;
        pthread_getschedparam(pthread_self(), &current, &parameter);
        policy->store(current);
    }
    return 0;
}

TEST(Thread, TimeCriticalIsRealTimeWhereAllowed) {
    // Starts at a value that is no policy. SCHED_OTHER is 0 on Linux, so a start at 0 could match
    // before the thread had reported anything. It is declared before the thread, which writes to
    // it until stopped.
    std::atomic<int> policy{-1};
    win::Thread_t thread(ReportPolicy, &policy);
    // The change shows only at the thread's next reading, so this polls up to 1000 times, 1 ms
    // apart, before it compares.
    auto expect = [&](int wanted) {
        for (int i = 0; i < 1000 && policy.load() != wanted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(policy.load(), wanted);
    };
    // Both outcomes pass: the thread comes to run under SCHED_FIFO, or the call is refused with
    // access denied. The return to priority 0 below must work after either.
    try {
        thread.SetPriority(15);
        expect(SCHED_FIFO);
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorAccessDenied);  // a user without the right to real-time priorities
    }
    thread.SetPriority(0);
    expect(SCHED_OTHER);
    thread.Stop(win::Infinite);
}

}  // namespace
