// The transfer workers' frame and progress workers: the catch ladder by
// failure and kind of worker, the quiet end after a stop, the percentage line,
// the GPS and Palm phase tables and completions.
#include "DIO_Exception.h"
#include "DVX_GpsProgressThread.h"
#include "DVX_PalmProgressThread.h"
#include "DVX_WorkerFixture.h"
#include "DVX_XferProgress.h"
#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using dvx::test::Text;

// What the scripted worker does, and where it shows failures of its own.
struct Script_t {
    dvx::XferWorker_t::Kind_t kind = dvx::XferWorker_t::Transfer;
    std::function<void()> body;
    // Handed the caught failure before the general reporting; returning true means it has been
    // dealt with, so no fatal report and no Close follow.
    dvx::XferWorker_t::OwnErrors_t own;
    // Play overwrites this with the fixture's own recorder, so a value set by a test has no
    // effect.
    err::FatalDialogIntf_t* localFatal = nullptr;
    bool stopFirst = false;
};

// Runs on the worker's thread. The local fatal dialog and the stop event are set up before Run,
// because Run calls the body at once and a failure in it is sorted by what was set until then.
std::uint32_t Scripted(thr::UIThreadContext_t& context) {
    const auto script = context.GetJob<Script_t>();
    dvx::XferWorker_t worker(context, script->kind);
    worker.SetLocalFatal(script->localFatal);
    if (script->stopFirst) {
        worker.StopEvent().Set();
    }
    worker.Run(script->body, script->own);
    return 0;
}

class DvxXferWorker : public dvx::test::WorkerFixture {
protected:
    // Returns only when the worker's thread has ended, since Run serves the worker's calls up to
    // that point. The recorders can therefore be read right after it without waiting.
    void Play(Script_t script) {
        script.localFatal = &localFatal;
        Run(&Scripted, std::make_shared<Script_t>(std::move(script)));
    }
    // A second set of reports, apart from the inherited one: that one fills through the
    // cross-thread reference, this one through the dialog given straight to the worker. It must be
    // declared before localFatal, which is built from it.
    std::shared_ptr<tui::test::FatalReports_t> localReports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t localFatal{localReports};
};

// Throws one kind of failure after another out of a worker's body and checks three things: which
// of the two fatal dialogs was told, whether the progress dialog was closed, and what the message
// said.
TEST_F(DvxXferWorker, TheLadderByFailureAndKindOfWorker) {
    struct Case_t {
        const char* what;
        std::function<void()> body;
        dvx::XferWorker_t::Kind_t kind;
        std::size_t proxyReports;
        std::size_t localReports;
        // True means exactly one dialog call, a Close; false means no dialog call whatever.
        bool closed;
        // Looked for as a part of the last report's text; an empty one skips the check.
        std::wstring message;
    };
    using K = dvx::XferWorker_t;
    // The kind decides as much as the exception. A system error in a transfer worker goes to the
    // local dialog and closes, while in a progress worker it goes through the proxy and leaves the
    // dialog open. None of the progress rows closes, and a transfer worker leaves the dialog open
    // only after a terminate or a failed cross-thread call.
    const Case_t cases[] = {
        {"exit thread", [] { throw glo::ExitThread_t(); }, K::Transfer, 0, 0, true, L""},
        {"exit thread, progress", [] { throw glo::ExitThread_t(); }, K::Progress, 0, 0, false, L""},
        {"terminate", [] { throw glo::Terminate_t(__FILE__, __LINE__); }, K::Transfer, 0, 0, false, L""},
        {"cross-thread", [] { throw dio::BadStackException_t(__FILE__, __LINE__, 9, {1, 2}); }, K::Transfer, 0, 1,
         false, L""},
        {"system error", [] { throw win::Error_t(__FILE__, __LINE__, 5); }, K::Transfer, 0, 1, true, L""},
        {"system error, progress", [] { throw win::Error_t(__FILE__, __LINE__, 5); }, K::Progress, 1, 0, false, L""},
        {"own exception", [] { throw glo::Exception_t(__FILE__, __LINE__, L"broken"); }, K::Transfer, 1, 0, true,
         L"broken"},
        {"standard", [] { throw std::out_of_range("far"); }, K::Transfer, 1, 0, true, L"far"},
        {"standard, progress", [] { throw std::bad_alloc(); }, K::Progress, 1, 0, false, L""},
        {"anything else", [] { throw 42; }, K::Transfer, 1, 0, true, L"Unknown error."},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorders keep their entries from case to case, so each case is judged by what it
        // adds to these counts.
        const std::size_t before = reports->Get().size();
        const std::size_t localBefore = localReports->Get().size();
        const std::size_t callsBefore = Calls().size();
        Script_t script;
        script.kind = c.kind;
        script.body = c.body;
        Play(script);
        const auto proxy = reports->Get();
        const auto own = localReports->Get();
        EXPECT_EQ(proxy.size() - before, c.proxyReports);
        EXPECT_EQ(own.size() - localBefore, c.localReports);
        EXPECT_EQ(Calls().size() - callsBefore, c.closed ? 1u : 0u);
        if (c.closed) {
            EXPECT_EQ(Calls().back(), L"Close");
        }
        if (!c.message.empty()) {
            const auto& last = c.proxyReports != 0 ? proxy.back() : own.back();
            EXPECT_NE(last.message.find(c.message), std::wstring::npos) << last.message.size();
        }
    }
}

TEST_F(DvxXferWorker, OwnErrorsComeFirstAndAStopEndsQuietly) {
    Script_t script;
    script.body = [] { throw std::runtime_error("device"); };
    // The fatal reports stay empty because this returns true; the box text is the only trace the
    // failure leaves.
    script.own = [this](const std::exception_ptr&) {
        box.Show(L"told", 48, 0);
        return true;
    };
    Play(script);
    EXPECT_EQ(Messages(), std::vector<std::wstring>{L"told"});
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_TRUE(Calls().empty());

    // After the user's cancel a failing call is nobody's business.
    Script_t stopped;
    // The ladder test shows the same exception type giving one report and a Close when no stop is
    // set, so the silence here comes from the stop event alone.
    stopped.stopFirst = true;
    stopped.body = [] { throw glo::Exception_t(__FILE__, __LINE__, L"proxy gone"); };
    Play(stopped);
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_TRUE(Calls().empty());
}

TEST(DvxPercentLine, RoundingCounterAndWaitingPhase) {
    win::SetResourceModule(nullptr);
    dvx::PercentLine_t line;
    const auto remaining = [] { return std::wstring(L"2 minutes"); };
    // Halves go up: 99.5 gives 100, and 2.5 gives 3, where rounding to the nearest even number
    // would give 2.
    EXPECT_EQ(dvx::PercentLine_t::Round(99.5), 100u);
    EXPECT_EQ(dvx::PercentLine_t::Round(0.4), 0u);
    EXPECT_EQ(dvx::PercentLine_t::Round(2.5), 3u);
    // Six updates at 1 % or more show the percentage, the seventh the time.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(line.Next(10 + i, false, remaining), std::to_wstring(10 + i) + L"% complete");
    }
    EXPECT_EQ(line.Next(20, false, remaining), L"20% complete, 2 minutes remaining");
    // The waiting text hides the percentage for this update but does not restart the count: the
    // next one, at 22, still shows the time.
    EXPECT_EQ(line.Next(21, true, remaining), L"(this may take a few minutes)");
    EXPECT_EQ(line.Next(22, false, remaining), L"22% complete, 2 minutes remaining");
    // Below 1 % the count starts again.
    EXPECT_EQ(line.Next(0.4, false, remaining), L"0% complete");
    // With the count back at 0, the 5 % that follows is the first of a new six and shows no time.
    EXPECT_EQ(line.GetSteadyCount(), 0u);
    EXPECT_EQ(line.Next(5, false, remaining), L"5% complete");
}

// Drives the progress classes directly on a recording dialog, with no worker thread or
// cross-thread call between them.
class DvxGpsProgress : public ::testing::Test {
protected:
    DvxGpsProgress() { win::SetResourceModule(nullptr); }
    // The calls recorded from the mark on. Take the mark from the size of the call list just
    // before the step to be checked; it must not lie beyond the list's end.
    std::vector<std::wstring> Since(std::size_t mark) const {
        const auto all = dialog.GetCalls();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }
    dvx::GpsProgress_t progress{0, ioa::Phase_t::Initializing};
    tui::test::RecordingProgressDlg_t dialog;
    win::Event_t stop{true, false};
};

TEST_F(DvxGpsProgress, PhaseTextsByDirection) {
    struct Case_t {
        ioa::Phase_t phase;
        std::uint32_t send;
        std::uint32_t receive;
    };
    const Case_t cases[] = {
        {ioa::Phase_t::Initializing, 5714, 5714},       {ioa::Phase_t::BuildingMapSet, 5717, 5717},
        {ioa::Phase_t::BuildingIndexFiles, 5716, 5716}, {ioa::Phase_t::BuildingTrafficFiles, 8431, 8431},
        {ioa::Phase_t::UserData, 5715, 5715},           {ioa::Phase_t::WaypointCategories, 5778, 5779},
        {ioa::Phase_t::ProximityWaypoints, 5726, 5727}, {ioa::Phase_t::Waypoints, 5724, 5725},
        {ioa::Phase_t::Routes, 5720, 5721},             {ioa::Phase_t::Tracks, 5722, 5723},
        {ioa::Phase_t::UserDataTransfer, 5718, 5719}};
    for (const Case_t& c : cases) {
        progress.SetPhase(c.phase, 0);
        for (const int direction : {0, 1}) {
            const std::size_t mark = dialog.GetCalls().size();
            // A new object for each direction, on the same progress: 0 picks the sending text and
            // 1 the receiving one. The first five phases read the same both ways.
            dvx::GpsProgressThread_t(progress, dialog, direction).ShowPhase();
            EXPECT_EQ(Since(mark), std::vector<std::wstring>{L"SetItemText 5881 " +
                                                             Text(direction == 0 ? c.send : c.receive)});
        }
    }
    // These phases have no text in the table, and asking for one is an assertion rather than an
    // empty line.
    for (const auto phase : {ioa::Phase_t::Finishing, ioa::Phase_t::Finishing2, ioa::Phase_t::Finishing3,
                             ioa::Phase_t::RegionDelay}) {
        progress.SetPhase(phase, 0);
        EXPECT_THROW(dvx::GpsProgressThread_t(progress, dialog, 0).ShowPhase(), glo::Assert_t);
    }
}

TEST_F(DvxGpsProgress, ErasePhaseNoTotalAndAReceiveToItsEnd) {
    dvx::GpsProgressThread_t thread(progress, dialog, 1);
    progress.SetPhase(ioa::Phase_t::UserData, 0);
    thread.ShowProgress();
    EXPECT_EQ(Since(0),
              (std::vector<std::wstring>{L"SetPosition 0", L"SetItemText 5883 (this may take a few minutes)"}));

    // No total: the bar stays at 0 and never a time.
    progress.SetPhase(ioa::Phase_t::Waypoints, 0);
    std::size_t mark = dialog.GetCalls().size();
    // Eight updates are more than the six after which a time would join the percentage, but at 0 %
    // the steady count never builds up.
    for (int i = 0; i < 8; ++i) {
        thread.ShowProgress();
    }
    for (const auto& call : Since(mark)) {
        EXPECT_TRUE(call == L"SetPosition 0" || call == L"SetItemText 5883 0% complete") << call.size();
    }

    // The loop runs in a thread of its own and ends at phase 14.
    mark = dialog.GetCalls().size();
    std::thread loop([&] { thread.Run(stop, 20); });
    progress.SetPhase(ioa::Phase_t::Tracks, 4);
    // Position 2 of a total of 4 is the 50 looked for below. The pause after it leaves the loop
    // several waits in which to show the phase and the position before the end replaces them.
    progress.SetPosition(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    progress.SetPhase(ioa::Phase_t::Complete, 0);
    loop.join();
    const auto calls = Since(mark);
    // Guards the step back by six from the end below. Only those last six calls have a fixed
    // order; how many come before them depends on timing, so the earlier ones are merely searched
    // for.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"SetItemText 5881 " + Text(5723)), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"SetPosition 50"), calls.end());
    EXPECT_EQ(std::vector<std::wstring>(calls.end() - 6, calls.end()),
              (std::vector<std::wstring>{L"SetItemText 5881 ", L"SetTitle Transfer Complete",
                                         L"SetItemText 5882 The data was successfully received.",
                                         L"SetItemText 5883 ", L"ShowComplete", L"HideProgressBar"}));
}

TEST_F(DvxGpsProgress, AStopEndsTheLoopWithoutTouchingTheDialog) {
    dvx::GpsProgressThread_t thread(progress, dialog, 0);
    stop.Set();
    // The stop leaves Run as an exception, the one that a worker's frame lets end without a report
    // or a Close.
    EXPECT_THROW(thread.Run(stop, 20), glo::Terminate_t);
    EXPECT_TRUE(dialog.GetCalls().empty());
}

class DvxPalmProgress : public DvxGpsProgress {
protected:
    using Phase = dvx::PalmProgressThread_t::Phase_t;
    dvx::PalmProgressThread_t::Progress_t palm{0, Phase::Initializing};
};

TEST_F(DvxPalmProgress, PhaseFourHidesTheBarAndDisablesCancel) {
    dvx::PalmProgressThread_t thread(palm, dialog, 0);
    palm.SetPhase(Phase::Sending, 0);
    thread.ShowPhase();
    thread.ShowPercentage();
    // The first four calls come from ShowPhase, the last two from ShowPercentage, which shows the
    // waiting text in place of a percentage.
    EXPECT_EQ(Since(0), (std::vector<std::wstring>{L"SetItemText 5881 Sending map set...", L"SetItemText 5882 ",
                                                   L"HideProgressBar", L"DisableCancel", L"SetPosition 0",
                                                   L"SetItemText 5883 (this may take a few minutes)"}));
    palm.SetPhase(static_cast<Phase>(6), 0);
    EXPECT_THROW(thread.ShowPhase(), glo::Assert_t);
}

// Kind 0 is a send, 1 a receive and 2 an erase. Only the send asks for a HotSync; the other two
// blank that line.
TEST_F(DvxPalmProgress, CompletionByKind) {
    struct Case_t {
        std::int32_t kind;
        std::vector<std::wstring> last;
    };
    const Case_t cases[] = {
        {0,
         {L"SetTitle Transfer Complete - HotSync Required", L"SetItemText 5882 The data was successfully sent.",
          L"SetItemText 5883 Please perform a HotSync to complete the transfer to your iTrova."}},
        {1, {L"SetTitle Transfer Complete", L"SetItemText 5882 The data was successfully received.",
             L"SetItemText 5883 "}},
        {2, {L"SetTitle Erase Complete", L"SetItemText 5882 The data was successfully erased.", L"SetItemText 5883 "}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.kind);
        dvx::PalmProgressThread_t::Progress_t done{0, Phase::Initializing};
        // A phase change and the end within one wait: straight to completion.
        done.SetPhase(Phase::BuildingMapSet, 10);
        done.SetPhase(Phase::Finished, 0);
        const std::size_t mark = dialog.GetCalls().size();
        // Runs on the test's own thread: the progress is already finished, so the loop returns
        // without anyone changing it.
        dvx::PalmProgressThread_t(done, dialog, c.kind).Run(stop, 20);
        std::vector<std::wstring> expected{L"SetItemText 5881 "};
        expected.insert(expected.end(), c.last.begin(), c.last.end());
        // EnableCancel closes the Palm list, giving back the button that the sending phase
        // disables. The GPS completion has no such call.
        expected.insert(expected.end(), {L"ShowComplete", L"HideProgressBar", L"EnableCancel"});
        EXPECT_EQ(Since(mark), expected);
    }
    dvx::PalmProgressThread_t::Progress_t done{0, Phase::Finished};
    EXPECT_THROW(dvx::PalmProgressThread_t(done, dialog, 3).Run(stop, 20), glo::Assert_t);
}

// Here the real thread entries run, and their dialog calls and reports come back through the
// references registered in the fixture.
class DvxProgressWorkers : public dvx::test::WorkerFixture {};

TEST_F(DvxProgressWorkers, EntriesFinishTheDialogAndReportWithoutClosing) {
    auto gps = std::make_shared<dvx::GpsProgressStart_t>();
    gps->progress = std::make_shared<dvx::GpsProgress_t>(0, ioa::Phase_t::Complete);
    gps->direction = 0;
    Run(&dvx::GpsProgressThreadProc, gps);
    EXPECT_TRUE(Called(L"SetItemText 5882 The data was successfully sent."));
    EXPECT_TRUE(Called(L"ShowComplete"));

    // A phase that no GPS transfer has: one fatal report, the dialog stays.
    gps->progress = std::make_shared<dvx::GpsProgress_t>(0, ioa::Phase_t::Initializing);
    const std::size_t calls = Calls().size();
    // Holds its own share of the progress, and changes the phase only after a delay so that the
    // worker is already waiting in its starting phase.
    std::thread change([progress = gps->progress] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        progress->SetPhase(ioa::Phase_t::Finishing, 0);
    });
    Run(&dvx::GpsProgressThreadProc, gps);
    change.join();
    EXPECT_EQ(reports->Get().size(), 1u);
    EXPECT_FALSE(Called(L"Close"));
    // An equal count shows that neither the wait in the unchanged starting phase nor the refused
    // phase reached the dialog.
    EXPECT_EQ(Calls().size(), calls);

    auto palm = std::make_shared<dvx::PalmProgressThread_t::Start_t>();
    palm->progress = std::make_shared<dvx::PalmProgressThread_t::Progress_t>(
        0, dvx::PalmProgressThread_t::Phase_t::Finished);
    Run(&dvx::PalmProgressThread_t::Entry, palm);
    // Not among the GPS completion's calls, so finding it shows that the Palm entry ran to its
    // end.
    EXPECT_TRUE(Called(L"EnableCancel"));
}

}  // namespace
