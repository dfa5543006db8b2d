// The progress threads of the storage transfers over a recording dialog.

#include "DVX_DcpProgressThread.h"
#include "DVX_MSTORProgressThread.h"
#include "DVX_RemovableMediaProgressThread.h"
#include "GLO_Exception.h"
#include "TUI_RecordingProgressDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace {

using Removable_t = dvx::RemovableMediaProgressThread_t;
using Dcp_t = dvx::DcpProgressThread_t;
using Mstor_t = dvx::MSTORProgressThread_t;
using dvx::StoragePhase_t;

// Gives the newest recorded call, or an empty string while nothing is recorded, because back() on
// an empty list would be undefined. Comparing with an expected text then simply fails.
std::wstring Last(const tui::test::RecordingProgressDlg_t& dialog) {
    const auto calls = dialog.GetCalls();
    return calls.empty() ? std::wstring() : calls.back();
}

// Waits (bounded) until the dialog has recorded the call.
bool Saw(const tui::test::RecordingProgressDlg_t& dialog, const std::wstring& call) {
    // Each round searches the whole history for an exact match, so a call still counts after later
    // calls have followed it. A thousand rounds with 5 ms pauses give a slow watch thread at least
    // five seconds.
    for (int i = 0; i < 1000; ++i) {
        for (const std::wstring& seen : dialog.GetCalls()) {
            if (seen == call) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Giving up returns false instead of throwing, so the caller can still end and join its
    // thread.
    return false;
}

TEST(ProgressThreads, PhaseTextsOfTheDriveAndMassStorageMembers) {
    const std::vector<std::pair<StoragePhase_t, std::wstring>> texts = {
        {StoragePhase_t::Initializing, L"Initializing..."},
        {StoragePhase_t::BuildingMapSet, L"Building map set..."},
        {StoragePhase_t::BuildingIndexFiles, L"Building index files..."},
        {StoragePhase_t::BuildingTrafficFiles, L"Building traffic files..."},
        {StoragePhase_t::TransferringMapSet, L"Transferring map set..."},
        {StoragePhase_t::TransferringUserData, L"Transferring user data..."},
        {StoragePhase_t::Finalizing, L"Finalizing transfer..."}};
    // The watchers get different directions, 1 for the drive and 0 for mass storage, yet the same
    // text is expected from both: here the phase alone decides it.
    for (const auto& [phase, text] : texts) {
        tui::test::RecordingProgressDlg_t dialog;
        dvx::StorageProgress_t progress(0, phase);
        Removable_t::Watcher_t(dialog, progress, 1).ShowPhaseText();
        EXPECT_EQ(Last(dialog), L"SetItemText 5882 " + text);
        Mstor_t::Watcher_t(dialog, progress, 0).ShowPhaseText();
        EXPECT_EQ(Last(dialog), L"SetItemText 5882 " + text);
    }
    tui::test::RecordingProgressDlg_t dialog;
    // Finished has no phase text, so it is kept out of the table and must leave the dialog
    // untouched.
    dvx::StorageProgress_t finished(0, StoragePhase_t::Finished);
    Removable_t::Watcher_t(dialog, finished, 0).ShowPhaseText();
    EXPECT_TRUE(dialog.GetCalls().empty());
    // A value outside the known phases has to raise glo::Assert_t, not pass silently as Finished
    // does.
    dvx::StorageProgress_t unknown(0, static_cast<StoragePhase_t>(9));
    EXPECT_THROW(Removable_t::Watcher_t(dialog, unknown, 0).ShowPhaseText(), glo::Assert_t);
}

TEST(ProgressThreads, PhaseTextsOfTheDataCardMemberFollowTheDirection) {
    struct Case_t {
        usb::Phase_t phase;
        int direction;
        const wchar_t* text;
    };
    // In these cases direction 0 gives "Sending" while both 1 and 2 give "Receiving", as the
    // waypoints and routes rows show. The erase, write, read and verify rows carry fixed texts.
    for (const Case_t& test : {Case_t{usb::Phase_t::Erase, 2, L"Erasing Vorlix storage card..."},
                               Case_t{usb::Phase_t::ProximityWaypoints, 0, L"Sending proximity waypoint information..."},
                               Case_t{usb::Phase_t::Waypoints, 1, L"Receiving waypoints..."},
                               Case_t{usb::Phase_t::Routes, 2, L"Receiving routes..."},
                               Case_t{usb::Phase_t::Tracks, 0, L"Sending tracks..."},
                               Case_t{usb::Phase_t::Write, 0, L"Transferring map set..."},
                               Case_t{usb::Phase_t::ReadAll, 1, L"Reading map set..."},
                               Case_t{usb::Phase_t::Verify, 0, L"Verifying map set..."}}) {
        tui::test::RecordingProgressDlg_t dialog;
        thr::PhasedProgress_t<usb::Phase_t> progress(0, test.phase);
        Dcp_t::Watcher_t(dialog, progress, test.direction).ShowPhaseText();
        EXPECT_EQ(Last(dialog), std::wstring(L"SetItemText 5882 ") + test.text);
    }
    // These phase numbers have no text for the card and must assert. The streamed number tells
    // which one failed.
    for (int phase : {4, 12, 14}) {
        tui::test::RecordingProgressDlg_t dialog;
        thr::PhasedProgress_t<usb::Phase_t> progress(0, static_cast<usb::Phase_t>(phase));
        EXPECT_THROW(Dcp_t::Watcher_t(dialog, progress, 0).ShowPhaseText(), glo::Assert_t) << phase;
    }
}

// Percentages rounded half away from zero; the estimate from the seventh
// update at 1 % or more, dropped again below 1 %.
TEST(ProgressThreads, PercentageAndTheEstimateOfTheTimeLeft) {
    // A hand-driven clock makes elapsed time repeatable. The progress object reads it through a
    // reference, so it has to be declared first and thereby outlive it.
    std::atomic<std::uint32_t> now{1000};
    dvx::StorageProgress_t progress(1000, StoragePhase_t::TransferringUserData, 0, [&now] { return now.load(); });
    tui::test::RecordingProgressDlg_t dialog;
    Removable_t::Watcher_t watcher(dialog, progress, 0);

    // With a total of 1000, position 4 is 0.4 % and rounds to 0. The full list is compared here to
    // pin that the bar moves before the text is written.
    progress.SetPosition(4);  // 0.4 %
    watcher.ShowPercent();
    EXPECT_EQ(dialog.GetCalls(), (std::vector<std::wstring>{L"SetPosition 0", L"SetItemText 5883 0% complete"}));
    progress.SetPosition(5);  // 0.5 % is 1 %
    // These six updates at 1 % fill the counter but must still show the bare percentage.
    for (int update = 1; update <= 6; ++update) {
        watcher.ShowPercent();
        EXPECT_EQ(Last(dialog), L"SetItemText 5883 1% complete") << update;
    }
    // Moving the clock from 1000 to 11000 at position 500 gives the estimate elapsed time to work
    // with. The expected time is asked from the progress object itself, so the check covers the
    // wording and the moment of appearance, not the calculation.
    now = 11000;
    progress.SetPosition(500);
    watcher.ShowPercent();
    EXPECT_EQ(Last(dialog), L"SetItemText 5883 50% complete, " + progress.GetTimeRemaining() + L" remaining");
    // The seventh update shows the estimate without counting further: the counter stops at 6.
    EXPECT_EQ(watcher.GetUpdateCount(), 6u);
    // Below 1 % again (a new phase): the count starts over.
    progress.SetPhase(StoragePhase_t::Finalizing, 0);
    progress.SetPhase(StoragePhase_t::TransferringMapSet, 1000);
    watcher.ShowPercent();
    EXPECT_EQ(watcher.GetUpdateCount(), 0u);
    // 20 of 1000 is 2 %, but this is the first counted update since the restart, so no estimate
    // may appear.
    progress.SetPosition(20);
    watcher.ShowPercent();
    EXPECT_EQ(Last(dialog), L"SetItemText 5883 2% complete");
}

TEST(ProgressThreads, TheFinalizingPhaseShowsItsNoteForDrivesOnly) {
    dvx::StorageProgress_t progress(100, StoragePhase_t::TransferringMapSet);
    tui::test::RecordingProgressDlg_t dialog;
    Removable_t::Watcher_t watcher(dialog, progress, 0);
    // 30 of 100 is above 1 %, so this update brings the counter to 1 before the phase changes.
    progress.SetPosition(30);
    watcher.ShowPercent();
    progress.SetPhase(StoragePhase_t::Finalizing, 0);
    watcher.ShowPercent();
    EXPECT_EQ(Last(dialog), L"SetItemText 5883 (this may take a few minutes)");
    // The counter stays as it was.
    EXPECT_EQ(watcher.GetUpdateCount(), 1u);

    // The data card's last step, Verify, keeps the plain percentage, and a progress created with 0
    // must still give 0 %.
    thr::PhasedProgress_t<usb::Phase_t> card(0, usb::Phase_t::Verify);
    tui::test::RecordingProgressDlg_t cardDialog;
    Dcp_t::Watcher_t(cardDialog, card, 0).ShowPercent();
    EXPECT_EQ(Last(cardDialog), L"SetItemText 5883 0% complete");
}

TEST(ProgressThreads, CompletionTextsInTheirOrder) {
    struct Case_t {
        int direction;
        const wchar_t* title;
        const wchar_t* text;
    };
    for (const Case_t& test : {Case_t{0, L"Transfer Complete", L"The data was successfully sent."},
                               Case_t{1, L"Transfer Complete", L"The data was successfully received."},
                               Case_t{2, L"Erase Complete", L"The data was successfully erased."}}) {
        tui::test::RecordingProgressDlg_t dialog;
        dvx::StorageProgress_t progress(0, StoragePhase_t::Finished);
        Removable_t::Watcher_t(dialog, progress, test.direction).ShowCompletion();
        // Comparing the complete list pins the order and rules out extra calls. Items 5881 and
        // 5883 are emptied, and HideProgressBar comes last, which the watch test uses as its sign
        // of completion.
        EXPECT_EQ(dialog.GetCalls(),
                  (std::vector<std::wstring>{L"SetItemText 5881 ", std::wstring(L"SetTitle ") + test.title,
                                             std::wstring(L"SetItemText 5882 ") + test.text, L"SetItemText 5883 ",
                                             L"ShowComplete", L"HideProgressBar"}));
    }
    tui::test::RecordingProgressDlg_t dialog;
    dvx::StorageProgress_t progress(0, StoragePhase_t::Finished);
    // Mass storage refuses direction 2, which the drive accepts as an erase; 3 is refused by the
    // drive too.
    EXPECT_THROW(Mstor_t::Watcher_t(dialog, progress, 2).ShowCompletion(), glo::Assert_t);
    EXPECT_THROW(Removable_t::Watcher_t(dialog, progress, 3).ShowCompletion(), glo::Assert_t);
}

// The watch wakes at each phase change, ends after the completion at the
// finished phase, with glo::Terminate_t at a stop request, and quietly at the
// quit event of a failed transfer.
TEST(ProgressThreads, TheWatchFollowsThePhasesUntilFinishedOrStopped) {
    // 0 ends by the finished phase, 1 by the stop event, 2 by the quit event.
    for (int end : {0, 1, 2}) {
        const bool stopped = end == 1;
        dvx::StorageProgress_t progress(0, StoragePhase_t::Initializing);
        tui::test::RecordingProgressDlg_t dialog;
        win::Event_t stop(true, false);
        win::Event_t quit(true, false);
        std::exception_ptr failure;
        // An exception leaving a thread function would terminate the process, so it is carried out
        // in failure. The lambda borrows the locals of this round, so the thread must be joined
        // before the round ends.
        std::thread watch([&] {
            try {
                Removable_t::Watcher_t(dialog, progress, 1).Watch(stop, quit);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        progress.SetPhase(StoragePhase_t::TransferringUserData, 10);
        // Waiting for this text proves the watch is running before it is ended. The first phase
        // may be overtaken before it is seen, so its text is not checked. An ASSERT here would
        // return with the thread unjoined.
        EXPECT_TRUE(Saw(dialog, L"SetItemText 5882 Transferring user data..."));
        if (end == 1) {
            stop.Set();
        } else if (end == 2) {
            quit.Set();
        } else {
            progress.SetPhase(StoragePhase_t::Finished, 0);
        }
        // Only after the join may failure be read without a race.
        watch.join();
        if (stopped) {
            // Rethrowing a null exception pointer is undefined, hence ASSERT and not EXPECT.
            ASSERT_TRUE(failure);
            EXPECT_THROW(std::rethrow_exception(failure), glo::Terminate_t);
            EXPECT_NE(Last(dialog), L"HideProgressBar");
        } else if (end == 2) {
            // A failed transfer: the watch ends without completing the dialog.
            EXPECT_FALSE(failure);
            EXPECT_NE(Last(dialog), L"HideProgressBar");
        } else {
            EXPECT_FALSE(failure);
            EXPECT_EQ(Last(dialog), L"HideProgressBar");
        }
    }
}

}  // namespace
