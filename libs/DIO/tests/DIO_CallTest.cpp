// The call mechanism end to end: proxy, remote reference, access points,
// server, and windows served by a headless loop.

#include "DIO_LocalAccessPoint.h"
#include "DIO_Proxy.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DIO_UIAccessPoint.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A target with three operations: Add (reply), Fail (raises while served) and
// Note (one-way).
struct Target_t {
    // Counts the calls that got as far as their method number, failed ones included, so a test can
    // tell a skipped call from one that failed while served.
    std::uint32_t calls = 0;
    std::vector<std::wstring> notes;
};

// The serving end of a call. It pops the method number, then the arguments, and leaves the result
// on the same stack with the method number above it.
class TargetRef_t : public dio::ReferenceIntf_t {
public:
    explicit TargetRef_t(Target_t* target) : m_target(target) {}
    // The clone points at the same target, so calls through either are counted together.
    glo::AutoPtr_t<dio::ReferenceIntf_t> Clone() const override {
        return glo::AutoPtr_t<dio::ReferenceIntf_t>(new TargetRef_t(m_target));
    }
    void InvokeConst(dio::Stack_t&) const override { throw dio::Exception_t(__FILE__, __LINE__); }
    void Invoke(dio::Stack_t& stack) override {
        const auto method = stack.PopValue<std::uint32_t>();
        ++m_target->calls;
        switch (method) {
        case 0: {
            // The last argument pushed comes off first: Add(40, 2) pushes 40 and then 2, so b is 2
            // and a is 40.
            const auto b = stack.PopValue<std::uint32_t>();
            const auto a = stack.PopValue<std::uint32_t>();
            // Bytes left over here would mean that the two ends disagree on the arguments.
            DIO_VERIFY(stack.IsEmpty());
            stack.PushValue(a + b);
            break;
        }
        case 1: throw glo::OutOfRange_t(__FILE__, __LINE__, L"refused while served");
        case 2:
            m_target->notes.push_back(stack.PopWideText());
            DIO_VERIFY(stack.IsEmpty());
            return;  // one-way: nothing goes back
        default: throw dio::Exception_t(__FILE__, __LINE__);
        }
        stack.PushValue(method);
    }

private:
    Target_t* m_target;
};

// The calling end. It pushes the arguments in their written order; when Call returns, the result
// is on top of the same stack.
class TargetProxy_t : public dio::Proxy_t {
public:
    explicit TargetProxy_t(const dio::ReferenceIntf_t& reference) : dio::Proxy_t(reference) {}
    std::uint32_t Add(std::uint32_t a, std::uint32_t b) {
        dio::Stack_t stack;
        stack.PushValue(a);
        stack.PushValue(b);
        Call(0, stack);
        return stack.PopValue<std::uint32_t>();
    }
    void Fail() {
        dio::Stack_t stack;
        Call(1, stack);
    }
    void Note(const std::wstring& text) {
        dio::Stack_t stack;
        // Must come before Call, because the posted call reads the flag once, when it is built.
        stack.SetOneWay(true);
        stack.PushText(text);
        Call(2, stack);
    }
    // Sends a method number without arguments, so that a test can try numbers the target does not
    // know.
    void CallMethod(std::uint32_t method) {
        dio::Stack_t stack;
        Call(method, stack);
    }
};

const dio::ObjectId_t kTargetId{"TargetClass", 1};

// The owning side as a window has it: the target registered at a local access
// point, a server over it, and a headless loop standing for the window.
struct Owner_t {
    Owner_t() {
        local.Register(kTargetId, &reference);
    }
    void Procedure(std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        // For another message the event stays unset, which PostedCall_t::EndServe turns into a
        // failure when a reply was wanted.
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }

    // The order matters: the later members point at the earlier ones, and the loop, whose
    // procedure uses the whole object, is destroyed first.
    Target_t target;
    TargetRef_t reference{&target};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    dio::ServerLoop_t loop{[this](std::uint32_t m, dio::Stack_t* s, const win::Handle_t* e) { Procedure(m, s, e); }};
};

// Without a stop event, a call that wants a reply waits for the reply event alone.
std::shared_ptr<dio::AccessPointIntf_t> WorkerAccessPoint(const Owner_t& owner, const win::Event_t* stop = nullptr) {
    auto point = std::make_shared<dio::UIAccessPoint_t>(owner.loop.GetWindow(), dio::CallMessage);
    if (stop != nullptr) {
        point->SetStopEvent(stop->GetHandle());
    }
    return point;
}

// Runs the body on a worker and serves the owner's window until it ends.
template <typename Body>
void OnWorker(Owner_t& owner, Body body) {
    win::Event_t done(true, false);
    // The body must catch what it throws, since an exception that leaves a thread function ends
    // the process.
    std::thread worker([&] {
        body();
        done.Set();
    });
    // Serving has to come before the join: a worker that waits for a reply ends only if this
    // thread, which owns the window, goes on serving.
    owner.loop.RunUntil(done);
    worker.join();
}

// The owner's local access point, called directly on the same thread.
std::shared_ptr<dio::AccessPointIntf_t> Direct(Owner_t& owner) {
    // The deleter does nothing because the access point is a member of the owner, so the pointer
    // must not be used after the owner has gone.
    return std::shared_ptr<dio::AccessPointIntf_t>(&owner.local, [](dio::AccessPointIntf_t*) {});
}

TEST(LocalAccessPoint, DeliversByIdAndRefusesUnknownOrTwiceRegisteredIds) {
    Owner_t owner;
    TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, Direct(owner)));
    EXPECT_EQ(proxy.Add(2, 3), 5u);

    EXPECT_THROW(owner.local.Register(kTargetId, &owner.reference), dio::Exception_t);
    // The class name matches and only the instance differs, so this shows that both parts of the
    // id count.
    TargetProxy_t stranger(dio::RemoteReference_t({"TargetClass", 2}, Direct(owner)));
    EXPECT_THROW(stranger.Add(1, 1), dio::Exception_t);

    // A clone copies the registrations, not the objects.
    const std::shared_ptr<dio::AccessPointIntf_t> clone(owner.local.Clone().Release());
    owner.local.Unregister(kTargetId);
    EXPECT_THROW(proxy.Add(1, 1), dio::Exception_t);
    EXPECT_EQ(TargetProxy_t(dio::RemoteReference_t(kTargetId, clone)).Add(1, 1), 2u);
    // Two calls arrived: the first Add(2, 3) and the Add(1, 1) through the clone. The refused ones
    // never reached the target.
    EXPECT_EQ(owner.target.calls, 2u);
}

// An access point that checks what the proxy and the reference packed and then
// answers with a wrong method number.
class WrongReply_t : public dio::AccessPointIntf_t {
public:
    glo::AutoPtr_t<dio::AccessPointIntf_t> Clone() const override {
        return glo::AutoPtr_t<dio::AccessPointIntf_t>(new WrongReply_t);
    }
    // Unpacks from the top, the object id and then the method number, and answers under the same
    // id, so that the method number is the only thing wrong with the reply.
    void Call(dio::Stack_t& stack) override {
        const dio::ObjectId_t id = stack.PopObjectId();
        stack.PopValue<std::uint32_t>();
        stack = dio::Stack_t();
        stack.PushValue<std::uint32_t>(9);
        stack.PushObjectId(id);
    }
};

TEST(Proxy, RefusesAReplyForAnotherMethod) {
    TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, std::make_shared<WrongReply_t>()));
    // Method 3 goes out and 9 comes back.
    EXPECT_THROW(proxy.CallMethod(3), dio::Exception_t);
}

TEST(Server, SignalsOnlyCallsThatWantAReplyAndChecksItsArguments) {
    Owner_t owner;
    // Resets itself when a wait succeeds, so the wait after the first call clears it and the
    // second wait can show that the one-way call signalled nothing.
    win::Event_t event(false, false);

    // Packed by hand as it would reach the window: the arguments, the method number 0 for Add, and
    // the object id on top.
    dio::Stack_t twoWay;
    twoWay.PushValue<std::uint32_t>(4);
    twoWay.PushValue<std::uint32_t>(6);
    twoWay.PushValue<std::uint32_t>(0);
    twoWay.PushObjectId(kTargetId);
    owner.server.ServeCall(&twoWay, &event.GetHandle());
    EXPECT_TRUE(event.Wait(0));
    // The reply has the same layout as the call: the id, the method number, and beneath them 4 + 6
    // = 10.
    EXPECT_EQ(twoWay.PopObjectId(), kTargetId);
    EXPECT_EQ(twoWay.PopValue<std::uint32_t>(), 0u);
    EXPECT_EQ(twoWay.PopValue<std::uint32_t>(), 10u);

    dio::Stack_t oneWay;
    oneWay.SetOneWay(true);
    oneWay.PushText(std::wstring(L"note"));
    oneWay.PushValue<std::uint32_t>(2);
    oneWay.PushObjectId(kTargetId);
    owner.server.ServeCall(&oneWay, &event.GetHandle());
    EXPECT_FALSE(event.Wait(0));
    EXPECT_TRUE(oneWay.IsEmpty());
    EXPECT_EQ(owner.target.notes, std::vector<std::wstring>{L"note"});

    EXPECT_THROW(owner.server.ServeCall(nullptr, &event.GetHandle()), dio::Exception_t);
    EXPECT_THROW(owner.server.ServeCall(&twoWay, nullptr), dio::Exception_t);
}

TEST(UIAccessPoint, AWorkerCallsAnObjectServedOnTheOwningThread) {
    Owner_t owner;
    std::uint32_t sum = 0;
    OnWorker(owner, [&] {
        TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, WorkerAccessPoint(owner)));
        sum = proxy.Add(40, 2);
        proxy.Note(L"one-way");  // returns without waiting for the window
    });
    EXPECT_EQ(sum, 42u);
    // The worker may finish before its note is served, in which case RunUntil can return with the
    // note still queued. The result is not checked, because the note may equally have been served
    // already.
    owner.loop.ServeOne(0);
    EXPECT_EQ(owner.target.notes, std::vector<std::wstring>{L"one-way"});
}

TEST(UIAccessPoint, AFailureWhileServedIsRaisedOnTheWorker) {
    Owner_t owner;
    bool raised = false;
    OnWorker(owner, [&] {
        TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, WorkerAccessPoint(owner)));
        try {
            proxy.Fail();
        } catch (const glo::OutOfRange_t& e) {
            // Type and message both survive the change of thread, because the failure travels as
            // an exception_ptr and is rethrown by the access point.
            raised = e.GetMessage() == L"refused while served";
        }
        // The window goes on serving after a failure.
        EXPECT_EQ(proxy.Add(1, 2), 3u);
        // A method the dispatcher does not know fails the same way.
        EXPECT_THROW(proxy.CallMethod(7), dio::Exception_t);
    });
    EXPECT_TRUE(raised);
}

TEST(UIAccessPoint, StopEventReleasesAWorkerTheWindowNeverAnswers) {
    Owner_t owner;
    // Manual-reset, so the event that ends the wait of the first Add is still set when the second
    // Add polls it before posting.
    win::Event_t stop(true, false);
    std::atomic<bool> exited = false;
    std::thread worker([&] {
        TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, WorkerAccessPoint(owner, &stop)));
        try {
            proxy.Add(1, 1);
        } catch (const glo::ExitThread_t&) {
            exited = true;
        }
        // Once stopped, a call is not even posted.
        EXPECT_THROW(proxy.Add(2, 2), glo::ExitThread_t);
    });
    // The stop must not come before the call is queued. Otherwise the first Add would give up
    // before posting, and there would be no abandoned call to skip. This thread serves nothing
    // meanwhile, so only the stop can release the worker.
    ASSERT_TRUE(owner.loop.WaitForPosted(win::Infinite));
    stop.Set();
    worker.join();
    EXPECT_TRUE(exited);
    // The window serves its queue later: the abandoned call is skipped.
    EXPECT_TRUE(owner.loop.ServeOne(0));
    // ServeOne took the work off the queue, but BeginServe refused the abandoned call, so the
    // target never saw it.
    EXPECT_EQ(owner.target.calls, 0u);
    // Also shows that the second Add queued nothing.
    EXPECT_EQ(owner.loop.GetQueuedCount(), 0u);
}

TEST(UIAccessPoint, AWindowThatHasGoneFailsTheCall) {
    std::uint32_t code = 0;
    std::string subId;
    {
        Owner_t owner;
        std::thread worker([&] {
            TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, WorkerAccessPoint(owner)));
            try {
                proxy.Add(1, 1);
            } catch (const dio::WindowsError_t& e) {
                code = e.GetCode();
            }
        });
        // The window is destroyed with the call still queued.
        ASSERT_TRUE(owner.loop.WaitForPosted(win::Infinite));
        // Close finds the call still Posted and fails it, which sets the reply event and wakes the
        // worker. The join below then makes it right to read code on this thread.
        owner.loop.GetWindow()->Close();
        worker.join();
        EXPECT_EQ(owner.target.calls, 0u);

        // Posting to a closed window fails at once.
        TargetProxy_t late(dio::RemoteReference_t(kTargetId, WorkerAccessPoint(owner)));
        try {
            // This runs on the window's own thread, yet it fails as a closed window, because the
            // access point checks for that before it checks the thread.
            late.Add(1, 1);
        } catch (const dio::WindowsError_t& e) {
            subId = e.GetSubId();
        }
    }
    EXPECT_EQ(code, dio::ErrorInvalidWindowHandle);
    // The Windows error number for an invalid window handle, as text.
    EXPECT_EQ(subId, "1400");
}

// Four threads make 50 calls each through their own clones, all posting to one window. A reply
// that went to the wrong caller would show up as a wrong sum.
TEST(UIAccessPoint, CallsOfClonesOnSeveralThreadsEachGetTheirOwnReply) {
    Owner_t owner;
    const auto shared = WorkerAccessPoint(owner);
    constexpr std::uint32_t kThreads = 4;
    constexpr std::uint32_t kCalls = 50;
    std::atomic<std::uint32_t> wrong = 0;
    std::atomic<std::uint32_t> running = kThreads;
    win::Event_t done(true, false);
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            const std::shared_ptr<dio::AccessPointIntf_t> clone(shared->Clone().Release());
            TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, clone));
            for (std::uint32_t i = 0; i < kCalls; ++i) {
                // Each call has a sum of its own, as i stays below 1000: thread 2 at call 7
                // expects 2007, which no other call gives.
                if (proxy.Add(t * 1000, i) != t * 1000 + i) {
                    ++wrong;
                }
            }
            // The decrement is atomic, so just one worker sees zero. Setting done any earlier
            // could end the serving while other workers still wait for replies.
            if (--running == 0) {
                done.Set();
            }
        });
    }
    owner.loop.RunUntil(done);
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong, 0u);
    // 4 * 50 = 200. The plain counter needs no lock, because one thread serves all the calls.
    EXPECT_EQ(owner.target.calls, kThreads * kCalls);
}

TEST(UIAccessPoint, TheWindowsOwnThreadCannotWaitForItself) {
    Owner_t owner;
    TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, WorkerAccessPoint(owner)));
    // Refused before anything is posted, so the queue stays empty and the ServeOne below meets
    // only the note.
    EXPECT_THROW(proxy.Add(1, 1), dio::Exception_t);
    // A one-way call returns once it is posted, so the owning thread does not wait for itself.
    proxy.Note(L"one-way is fine");
    EXPECT_TRUE(owner.loop.ServeOne(0));
    EXPECT_EQ(owner.target.notes.size(), 1u);
}

TEST(UIAccessPoint, ACallTheWindowDoesNotHandleFailsInsteadOfHanging) {
    Owner_t owner;
    bool failed = false;
    OnWorker(owner, [&] {
        // Owner_t::Procedure ignores this message number and returns normally. The served event is
        // then still unset, and EndServe makes the failure that the worker catches.
        const auto point = std::make_shared<dio::UIAccessPoint_t>(owner.loop.GetWindow(), dio::CallMessage + 1);
        TargetProxy_t proxy(dio::RemoteReference_t(kTargetId, point));
        try {
            proxy.Add(1, 1);
        } catch (const dio::Exception_t&) {
            failed = true;
        }
    });
    EXPECT_TRUE(failed);
    EXPECT_EQ(owner.target.calls, 0u);
}

}  // namespace
