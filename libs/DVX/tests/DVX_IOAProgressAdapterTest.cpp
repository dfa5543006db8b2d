// unity: alone (file-local names that another source of its target defines too)
#include "DVX_IOAProgressAdapter.h"
#include "DVX_MapPhaseChange.h"
#include "GLO_TimeSpan.h"
#include "TUI_RecordingProgressDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Calls_t = std::vector<std::wstring>;
using ioa::Phase_t;

// A dialog and an adapter on a clock the test moves by hand.
struct Transfer_t {
    // Starts well above zero and is read by the adapter through the lambda given to its
    // constructor, so adding to it moves time without waiting. The counts are milliseconds, as the
    // estimates below show: 60000 of them enter the arithmetic as 60 seconds.
    std::uint32_t now = 100000;
    tui::test::RecordingProgressDlg_t dialog;
    // Must stay declared after the dialog and the clock value: members are built in declaration
    // order, and the adapter already writes to the dialog while it is being constructed.
    dvx::IOAProgressAdapter_t adapter;
    // An index into the recorded calls, not an iterator, so it stays valid however much the list
    // grows.
    std::size_t seen = 0;

    // The lambda holds this object's address, so a Transfer_t must stay where it was built. A
    // copy's adapter would go on reading the clock of the original.
    Transfer_t(int direction, const std::wstring& device = L"eTrova 20")
        : adapter(dialog, direction, device, [this] { return now; }) {}

    // The dialog calls since the last look.
    Calls_t Next() {
        // Each look consumes what it returns. Tests therefore call this once, with the result
        // dropped, to clear the calls of construction or of an earlier phase before the step they
        // check.
        const Calls_t all = dialog.GetCalls();
        const Calls_t fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }
};

TEST(IOAProgressAdapter, Construction) {
    Transfer_t sending(dvx::DirectionToUnit);
    EXPECT_EQ(sending.Next(),
              (Calls_t{L"ShowProgressBar", L"SetTitle Sending To eTrova 20", L"SetItemText 5881 ", L"SetItemText 5882 ",
                       L"SetItemText 5883 ", L"SetPosition 0", L"SetItemText 5883 0% complete"}));
    Transfer_t receiving(dvx::DirectionFromUnit);
    EXPECT_EQ(receiving.Next()[1], L"SetTitle Receiving From eTrova 20");
    Transfer_t erasing(dvx::DirectionErase);
    // Erasing writes no title at the start, so the call after the bar is shown is already the
    // first text line.
    EXPECT_EQ(erasing.Next()[1], L"SetItemText 5881 ");
}

TEST(IOAProgressAdapter, PercentageAndTimeLeft) {
    Transfer_t transfer(dvx::DirectionToUnit);
    transfer.Next();
    transfer.adapter.SetPhase(Phase_t::Waypoints, 3);
    EXPECT_EQ(transfer.Next(),
              (Calls_t{L"SetItemText 5881 Sending waypoints...", L"SetPosition 0", L"SetItemText 5883 0% complete"}));
    // Exactly 5000 ms into the phase there is still no estimate; the single millisecond added
    // further down brings it out. The position 2 of 3 is 66.7 %, shown as 67.
    transfer.now += 5000;
    transfer.adapter.SetPosition(2);
    // Only the first change after a new phase writes the phase line.
    EXPECT_EQ(transfer.Next(), (Calls_t{L"SetPosition 67", L"SetItemText 5883 67% complete"}));

    transfer.now += 1;
    transfer.adapter.SetPosition(2);
    // 2 of 3 items took 5001 ms, so the remaining one needs about 2500 ms, which is cut to 2 whole
    // seconds.
    EXPECT_EQ(transfer.adapter.GetTimeRemaining(), glo::TimeSpan_t(2).ToText());
    EXPECT_EQ(transfer.Next(), (Calls_t{L"SetPosition 67", L"SetItemText 5883 67% complete, " +
                                                               glo::TimeSpan_t(2).ToText() + L" remaining"}));

    // Below 1 % there is no estimate however long the phase has run; a half
    // rounds up.
    transfer.adapter.SetPhase(Phase_t::Tracks, 1000);
    // The time counts from the start of this phase, and the estimate uses the raw position, not
    // the rounded percentage: 5 of 1000 in 60 s leaves 995 * 60 / 5 = 11940 s. The limit of 1 %
    // does apply to the rounded value, so 4 of 1000 (0.4 %) gives none and 5 of 1000 (0.5 %) does.
    transfer.now += 60000;
    transfer.adapter.SetPosition(4);
    transfer.adapter.SetPosition(5);
    EXPECT_EQ(transfer.Next(),
              (Calls_t{L"SetItemText 5881 Sending tracks...", L"SetPosition 0", L"SetItemText 5883 0% complete",
                       L"SetPosition 0", L"SetItemText 5883 0% complete", L"SetPosition 1",
                       L"SetItemText 5883 1% complete, " + glo::TimeSpan_t(11940).ToText() + L" remaining"}));
}

TEST(IOAProgressAdapter, PhaseTextsByDirection) {
    struct Case_t {
        Phase_t phase;
        const wchar_t* sending;
        const wchar_t* receiving;
    };
    const std::vector<Case_t> cases{
        {Phase_t::Initializing, L"Initializing...", L"Initializing..."},
        {Phase_t::BuildingMapSet, L"Building map set...", L"Building map set..."},
        {Phase_t::BuildingIndexFiles, L"Building index files...", L"Building index files..."},
        {Phase_t::BuildingTrafficFiles, L"Building traffic files...", L"Building traffic files..."},
        {Phase_t::UserData, L"Transferring user data...", L"Transferring user data..."},
        {Phase_t::WaypointCategories, L"Sending waypoint category names...", L"Receiving waypoint category names..."},
        {Phase_t::ProximityWaypoints, L"Sending proximity waypoint information...",
         L"Receiving proximity waypoint information..."},
        {Phase_t::Waypoints, L"Sending waypoints...", L"Receiving waypoints..."},
        {Phase_t::Routes, L"Sending routes...", L"Receiving routes..."},
        {Phase_t::Tracks, L"Sending tracks...", L"Receiving tracks..."},
        {Phase_t::Finishing, L"Finalizing transfer...", L"Finalizing transfer..."},
        {Phase_t::Finishing2, L"Finalizing transfer...", L"Finalizing transfer..."},
        {Phase_t::UserDataTransfer, L"Transferring user data...", L"Transferring user data..."},
        {Phase_t::Finishing3, L"Finalizing transfer...", L"Finalizing transfer..."},
    };
    for (const int direction : {dvx::DirectionToUnit, dvx::DirectionFromUnit, dvx::DirectionErase}) {
        Transfer_t transfer(direction);
        for (const Case_t& c : cases) {
            // Neighbouring phases can share a text, as Finishing and Finishing2 do. Without
            // clearing first, the line left by the earlier phase would satisfy the search for the
            // later one.
            transfer.Next();
            transfer.adapter.SetPhase(c.phase, 10);
            // Erasing has no wording of its own and takes the receiving column.
            const std::wstring expected = direction == dvx::DirectionToUnit ? c.sending : c.receiving;
            const Calls_t calls = transfer.Next();
            // Searched for instead of compared at a fixed place, because some phases start the
            // moving bar before they write their text.
            EXPECT_NE(std::find(calls.begin(), calls.end(), L"SetItemText 5881 " + expected), calls.end())
                << direction << " " << static_cast<int>(c.phase);
        }
        // Phases beyond the table change no text.
        transfer.adapter.SetPhase(static_cast<Phase_t>(15), 10);
        EXPECT_EQ(transfer.Next(), (Calls_t{L"SetPosition 0", L"SetItemText 5883 0% complete"}));
    }
}

TEST(IOAProgressAdapter, TheIndefinitePhasesKeepTheMovingBar) {
    Transfer_t transfer(dvx::DirectionToUnit);
    transfer.Next();
    transfer.adapter.SetPhase(Phase_t::UserData, 0);
    EXPECT_EQ(transfer.Next(), (Calls_t{L"SetItemText 5881 Transferring user data...", L"StartIndefinite",
                                        L"SetItemText 5883 (this may take a few minutes)"}));
    // Neither the range nor the position reaches the bar here: 5 of 10 yields no 50 %, only the
    // standing hint written once more.
    transfer.adapter.SetRange(10, false);
    transfer.adapter.SetPosition(5);
    EXPECT_EQ(transfer.Next(), (Calls_t{L"SetItemText 5883 (this may take a few minutes)"}));

    // With a known amount this phase still keeps the bar moving, so 1 of 4 appears as 25 % in the
    // text alone and no SetPosition is recorded. With an amount of zero, as in Finishing3 below,
    // the text stays empty.
    transfer.adapter.SetPhase(Phase_t::Finishing, 4);
    transfer.adapter.SetPosition(1);
    EXPECT_EQ(transfer.Next(), (Calls_t{L"StartIndefinite", L"SetItemText 5881 Finalizing transfer...",
                                        L"SetItemText 5883 0% complete", L"SetItemText 5883 25% complete"}));
    transfer.adapter.SetPhase(Phase_t::Finishing3, 0);
    EXPECT_EQ(transfer.Next(),
              (Calls_t{L"StartIndefinite", L"SetItemText 5881 Finalizing transfer...", L"SetItemText 5883 "}));

    // A phase with a known amount sets the bar again, which ends the moving one.
    transfer.adapter.SetPhase(Phase_t::Routes, 4);
    EXPECT_EQ(transfer.Next()[1], L"SetPosition 0");
}

TEST(IOAProgressAdapter, Completion) {
    struct Case_t {
        int direction;
        const wchar_t* title;
        const wchar_t* text;
    };
    for (const Case_t& c :
         {Case_t{dvx::DirectionToUnit, L"Transfer Complete", L"The data was successfully sent."},
          Case_t{dvx::DirectionFromUnit, L"Transfer Complete", L"The data was successfully received."},
          Case_t{dvx::DirectionErase, L"Erase Complete", L"The data was successfully erased."}}) {
        Transfer_t transfer(c.direction);
        // Completion is entered from a phase with a moving bar, which has to be stopped before the
        // dialog shows that it is complete.
        transfer.adapter.SetPhase(Phase_t::Finishing3, 0);
        transfer.Next();
        transfer.adapter.SetPhase(Phase_t::Complete, 0);
        EXPECT_EQ(transfer.Next(), (Calls_t{L"SetItemText 5881 ", std::wstring(L"SetTitle ") + c.title,
                                            std::wstring(L"SetItemText 5882 ") + c.text, L"SetItemText 5883 ",
                                            L"StopIndefinite", L"ShowComplete"}));
    }
}

TEST(IOAProgressAdapter, TheStepsOfAMapSetBuild) {
    Transfer_t transfer(dvx::DirectionToUnit);
    transfer.Next();
    // What the transfer threads hand to the map set build.
    dvx::MapPhaseChange_t<ioa::Phase_t> build(transfer.adapter);
    // The steps are called through the interface, so the check covers the translation of each step
    // into a phase of the adapter.
    dvx::MapImagePhaseChangeIntf_t& steps = build;
    steps.BeginIndexPhase();
    steps.BeginTrafficPhase();
    steps.BeginImagePhase();
    Calls_t phases;
    for (const std::wstring& call : transfer.Next()) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The prefix is 17 characters long, so the substring leaves just the phase
        // text; bar and percentage calls are dropped.
        if (call.rfind(L"SetItemText 5881 ", 0) == 0) {
            phases.push_back(call.substr(17));
        }
    }
    EXPECT_EQ(phases, (Calls_t{L"Building index files...", L"Building traffic files...", L"Building map set..."}));
}

TEST(IOAProgressAdapter, AnUnknownDirectionFailsOnlyAtTheEnd) {
    // 3 stands for none of the directions used above. Construction accepts it and merely leaves
    // the title unset, and an ordinary phase passes too; only completion, whose title and text
    // depend on the direction, throws.
    Transfer_t transfer(3);
    const Calls_t start = transfer.Next();
    EXPECT_EQ(
        std::count_if(start.begin(), start.end(), [](const std::wstring& c) { return c.rfind(L"SetTitle", 0) == 0; }),
        0);
    EXPECT_NO_THROW(transfer.adapter.SetPhase(Phase_t::Waypoints, 5));
    EXPECT_THROW(transfer.adapter.SetPhase(Phase_t::Complete, 0), glo::Assert_t);
}

}  // namespace
