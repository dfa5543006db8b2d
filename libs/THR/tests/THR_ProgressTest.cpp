/*
 * Checks the clamping and notifications of a plain progress, the phase changes and time estimates
 * of a phased one, and the locking between a worker and a displaying thread. Subclasses override
 * OnChanged to count or forward notifications, and a hand-moved clock makes the estimates exact.
 * The last test runs a real worker against a message loop on the test's own thread, with each
 * notification travelling as a cross-thread call.
 */
#include "DIO_LocalAccessPoint.h"
#include "DIO_Proxy.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "DIO_UIAccessPoint.h"
#include "THR_PhasedProgress.h"
#include "THR_Progress.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts notifications and records the values each one saw.
class CountingProgress_t : public thr::Progress_t {
public:
    using thr::Progress_t::Progress_t;
    std::uint32_t notified = 0;
    std::vector<std::uint32_t> seen;

protected:
    void OnChanged() override {
        ++notified;
        // GetPosition takes the value lock, which the changing method has released by now.
        seen.push_back(GetPosition());
    }
};

TEST(Progress, KeepsThePositionWithinTheTotal) {
    EXPECT_EQ(thr::Progress_t(100, 150).GetPosition(), 100u);

    CountingProgress_t progress(100, 80);
    progress.SetRange(50, true);  // below the position: raised to it
    EXPECT_EQ(progress.GetTotal(), 80u);
    EXPECT_EQ(progress.notified, 1u);
    // Silent, yet it does raise the total: the next SetPosition(500) stops at 200, not at 80.
    progress.SetRange(200, false);
    EXPECT_EQ(progress.notified, 1u);

    progress.SetPosition(500);
    EXPECT_EQ(progress.GetPosition(), 200u);
    progress.SetPosition(150);
    progress.Advance(70);  // past the total: stops there and still notifies
    EXPECT_EQ(progress.GetPosition(), 200u);
    // In 32 bits 200 + 4294967295 would wrap to 199 and move the position backwards.
    progress.Advance(std::numeric_limits<std::uint32_t>::max());  // no wrap-around
    EXPECT_EQ(progress.GetPosition(), 200u);
    // 80 comes from the notifying SetRange, 200 and 150 from SetPosition, the last two from
    // Advance; the silent SetRange leaves no entry.
    EXPECT_EQ(progress.seen, (std::vector<std::uint32_t>{80, 200, 150, 200, 200}));
}

TEST(Progress, PercentOfTheTotal) {
    EXPECT_EQ(thr::Progress_t(0, 0).GetPercent(), 0.0);
    EXPECT_DOUBLE_EQ(thr::Progress_t(3, 1).GetPercent(), 100.0 / 3.0);
    EXPECT_EQ(thr::Progress_t(8, 8).GetPercent(), 100.0);
}

enum class Phase_t : std::int32_t { Erase = 1, Write = 2, Verify = 3 };

// A phased progress on a clock the test moves by hand.
struct ManualClock_t {
    // Not zero, so that time counted from 0 instead of from the phase's start would show: 15000 ms
    // at 50 % would give 15 seconds, not 10.
    std::uint32_t now = 5000;
    thr::PhasedProgressBase_t::TickSource_t Source() {
        // Captures this, so the clock must outlive the progress that reads it; the tests declare
        // it first.
        return [this] { return now; };
    }
};

class CountingPhasedProgress_t : public thr::PhasedProgress_t<Phase_t> {
public:
    using thr::PhasedProgress_t<Phase_t>::PhasedProgress_t;
    std::uint32_t notified = 0;

protected:
    void OnChanged() override { ++notified; }
};

TEST(PhasedProgress, PhaseChangeResetsSignalsOnceAndNotifiesOnce) {
    ManualClock_t clock;
    CountingPhasedProgress_t progress(100, Phase_t::Erase, 30, clock.Source());
    // Construction sets the first phase without signalling a change.
    EXPECT_FALSE(progress.GetPhaseEvent().Wait(0));

    // The position starts at 30, so the 0 below shows the reset; position, total and phase change
    // under one notification.
    progress.SetPhase(Phase_t::Write, 4096);
    EXPECT_EQ(progress.GetPhase(), Phase_t::Write);
    EXPECT_EQ(progress.GetPosition(), 0u);
    EXPECT_EQ(progress.GetTotal(), 4096u);
    EXPECT_EQ(progress.notified, 1u);

    progress.SetPhase(Phase_t::Verify, 10);
    // Auto-reset: two changes wake a waiting display thread once; it reads
    // the current phase rather than counting signals.
    EXPECT_TRUE(progress.GetPhaseEvent().Wait(0));
    EXPECT_FALSE(progress.GetPhaseEvent().Wait(0));
    EXPECT_EQ(progress.GetPhase(), Phase_t::Verify);
    EXPECT_EQ(progress.notified, 2u);
}

TEST(PhasedProgress, TimeRemainingOfThePhase) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));  // the duration texts
    ManualClock_t clock;
    thr::PhasedProgress_t<Phase_t> progress(100, Phase_t::Write, 0, clock.Source());
    clock.now += 10000;
    EXPECT_EQ(progress.GetSecondsRemaining(), 0u);  // 0 %: no estimate
    EXPECT_EQ(progress.GetTimeRemaining(), L"0 second(s)");

    progress.SetPosition(50);
    // Time left is elapsed * (100 - percent) / percent: 10 s * 50 / 50 = 10 here, and 10 s * 75 /
    // 25 = 30 at 25 %.
    EXPECT_EQ(progress.GetSecondsRemaining(), 10u);
    EXPECT_EQ(progress.GetTimeRemaining(), L"10 second(s)");
    progress.SetPosition(25);
    EXPECT_EQ(progress.GetSecondsRemaining(), 30u);
    progress.SetPosition(100);
    EXPECT_EQ(progress.GetTimeRemaining(), L"0 second(s)");

    // A new phase restarts the clock.
    progress.SetPhase(Phase_t::Verify, 100);
    progress.SetPosition(50);
    // No time has passed since SetPhase; with the old start still in force this would be 10.
    EXPECT_EQ(progress.GetSecondsRemaining(), 0u);
    clock.now += 20000;
    EXPECT_EQ(progress.GetTimeRemaining(), L"20 second(s)");
}

TEST(PhasedProgress, EstimateTable) {
    struct Case_t {
        std::uint32_t elapsed;
        double percent;
        std::uint32_t seconds;
    };
    // Fractions of a second are dropped: 1999 ms at 50 % leaves 1999 ms, shown as 1. The last row
    // would come to about 10^11 ms, far above 4294967295, so it stops at 4294967 seconds.
    const Case_t cases[] = {
        {10000, 50.0, 10},  {10000, 25.0, 30}, {10000, 100.0, 0},  {10000, 0.0, 0},
        {0, 0.0, 0},        {0, 50.0, 0},      {1999, 50.0, 1},    {3000, 75.0, 1},
        // Beyond the 32-bit millisecond range the estimate holds at its top.
        {100000, 0.0001, std::numeric_limits<std::uint32_t>::max() / 1000},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(thr::EstimateSecondsRemaining(c.elapsed, c.percent), c.seconds)
            << c.elapsed << " ms at " << c.percent << " %";
    }
}

// A display target on the "UI thread" that reads the progress while it serves
// the call that the progress' notification made.
struct Display_t {
    const thr::Progress_t* progress = nullptr;
    std::vector<double> shown;
};

class DisplayRef_t : public dio::ReferenceIntf_t {
public:
    explicit DisplayRef_t(Display_t* display) : m_display(display) {}
    glo::AutoPtr_t<dio::ReferenceIntf_t> Clone() const override {
        // Clones share the one Display_t, which the test owns, so the values land there whichever
        // copy serves the call.
        return glo::AutoPtr_t<dio::ReferenceIntf_t>(new DisplayRef_t(m_display));
    }
    void InvokeConst(dio::Stack_t& stack) const override { const_cast<DisplayRef_t*>(this)->Invoke(stack); }
    void Invoke(dio::Stack_t& stack) override {
        // The method number lies on top of the arguments, so it is popped first; the reply carries
        // it back on top.
        const auto method = stack.PopValue<std::uint32_t>();
        // Runs on the loop's thread while the worker is still inside OnChanged holding the change
        // lock. If the value lock were held as well, both threads would wait for each other.
        m_display->shown.push_back(m_display->progress->GetPercent());
        stack.PushValue(method);
    }

private:
    Display_t* m_display;
};

class DisplayProxy_t : public dio::Proxy_t {
public:
    explicit DisplayProxy_t(const dio::ReferenceIntf_t& reference) : dio::Proxy_t(reference) {}
    void Update() {
        dio::Stack_t stack;
        Call(0, stack);
    }
};

class ShownProgress_t : public thr::Progress_t {
public:
    ShownProgress_t(std::uint32_t total, DisplayProxy_t& display) : thr::Progress_t(total), m_display(display) {}

protected:
    // Blocks the worker until the display has served the call.
    void OnChanged() override { m_display.Update(); }

private:
    DisplayProxy_t& m_display;
};

TEST(Progress, TheUIThreadMayReadTheProgressWhileServingItsNotification) {
    Display_t display;
    DisplayRef_t reference(&display);
    dio::LocalAccessPoint_t local;
    local.Register({"DisplayClass", 1}, &reference);
    dio::Server_t server(&local);
    dio::ServerLoop_t loop([&](std::uint32_t, dio::Stack_t* s, const win::Handle_t* e) { server.ServeCall(s, e); });

    DisplayProxy_t proxy(dio::RemoteReference_t(
        {"DisplayClass", 1}, std::make_shared<dio::UIAccessPoint_t>(loop.GetWindow(), dio::CallMessage)));
    ShownProgress_t progress(4, proxy);
    // Must be set before the worker starts, since the first served call reads through this
    // pointer. It cannot be set earlier because the progress needs the proxy first.
    display.progress = &progress;

    win::Event_t done(true, false);
    std::thread worker([&] {
        for (int i = 0; i < 4; ++i) {
            progress.Advance(1);
        }
        done.Set();
    });
    // Serves the worker's calls on this thread until done is set. Joining first would hang: the
    // worker's first Advance would wait for a call nobody serves.
    loop.RunUntil(done);
    worker.join();
    // Exact values can be expected because each Advance returns after its own call was served: 1
    // of 4 is 25 %, and so on.
    EXPECT_EQ(display.shown, (std::vector<double>{25.0, 50.0, 75.0, 100.0}));
}

}  // namespace
