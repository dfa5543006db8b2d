// The checks before a GPS transfer moves data: the kinds the unit's protocol
// list supports, with the numbered list of the others, and the map region
// status.

#include "DVX_GpsTransfers.h"
#include "GLO_Exception.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOL_Exception.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

namespace {

ioa::Protocols_t Units(std::vector<ioa::ProtocolEntry_t> entries) { return ioa::Protocols_t(std::move(entries)); }

class GpsTransfersTest : public ::testing::Test {
protected:
    // Runs once before the first test; the assertion reports a failure here instead of leaving it
    // to the text comparisons.
    static void SetUpTestSuite() { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

// Kinds 0, 2 and 3 are refused and 1 and 4 remain. The numbers in the message count only the
// refused kinds, so they run 1, 2, 3 and don't follow the kind values.
TEST_F(GpsTransfersTest, UnsupportedKindsAreListedOnceWithRunningNumbers) {
    // Waypoints and tracks, no maps, routes or proximity waypoints.
    const auto protocols = Units({{'A', 100}, {'D', 108}, {'A', 301}, {'D', 310}, {'D', 301}});
    tui::test::RecordingMessageBox_t box;
    EXPECT_EQ(dvx::ChooseTransferKinds(protocols, {0, 1, 2, 3, 4}, false, box), (std::set<int>{1, 4}));
    ASSERT_EQ(box.GetAsked().size(), 1u);
    const std::wstring text = box.GetAsked()[0].text;
    // rfind from position 0 matches only at the start, so the comparison fixes the list and the
    // beginning of the closing sentence but leaves the rest of the text open.
    EXPECT_EQ(text.rfind(L"The following items cannot be transferred:\n\n1. Maps\n2. Proximity Waypoint "
                         L"Information\n3. Routes\n\nEither the GPS does not support the items or ",
                         0),
              0u)
        << text;
    EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOk);
}

TEST_F(GpsTransfersTest, ProximityWaypointsAreNeverReportedOnAReceive) {
    const auto protocols = Units({{'A', 100}, {'D', 108}});
    tui::test::RecordingMessageBox_t box;
    // On a receive, kind 2 is still dropped from the result, but no box comes up. The same
    // protocols on a send, below, do bring one.
    EXPECT_TRUE(dvx::ChooseTransferKinds(protocols, {2}, true, box).empty());
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(dvx::ChooseTransferKinds(protocols, {1, 2}, false, box), (std::set<int>{1}));
    EXPECT_EQ(box.GetAsked().size(), 1u);
}

TEST_F(GpsTransfersTest, MapRegionStatus) {
    struct Case {
        std::uint32_t status;
        bool receiving;
        std::vector<std::uint32_t> answers;
        bool accepted;
        const wchar_t* shownStart;
    };
    // Status 4 is the only one here that depends on the direction: a receive passes without a
    // question, while a send asks before erasing and goes by the Yes or No. Statuses 1 to 3 refuse
    // after a message, and 0 passes silently.
    const Case cases[] = {
        {0, false, {}, true, nullptr},
        {1, true, {}, false, L"Your GPS does not support map transfer."},
        {2, false, {}, false, L"Your GPS does not support map transfer."},
        {3, false, {}, false, L"The required memory for storing maps is missing"},
        {4, true, {}, true, nullptr},
        {4, false, {tui::IdNo}, false, L"You are about to erase map data"},
        {4, false, {tui::IdYes}, true, L"You are about to erase map data"},
    };
    for (const Case& c : cases) {
        // The trace packs both inputs into one number: status 4 reads 41 on a receive and 40 on a
        // send.
        SCOPED_TRACE(c.status * 10 + c.receiving);
        tui::test::RecordingMessageBox_t box(c.answers);
        EXPECT_EQ(dvx::CheckMapRegionStatus(c.status, c.receiving, box), c.accepted);
        if (c.shownStart == nullptr) {
            EXPECT_TRUE(box.GetAsked().empty());
        } else {
            // This has to be an assertion, because the next line indexes the first box.
            ASSERT_EQ(box.GetAsked().size(), 1u);
            EXPECT_EQ(box.GetAsked()[0].text.rfind(c.shownStart, 0), 0u);
        }
    }
    // Searches the whole text, unlike the prefix checks above, because this passage doesn't have
    // to stand at the start.
    EXPECT_NE(dvx::ErasePreprogrammedText().find(L"website at\nhttp://www.vorlix.com.\n\nDo you wish to continue?\n\n"),
              std::wstring::npos);
}

TEST_F(GpsTransfersTest, FailuresEndTheTransferWithTheirMessage) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        const wchar_t* shown;  // its start; null: nothing shown
    };
    // The last number of an Abort_t selects the outcome: 1 and 2 have their own messages and 0
    // stays silent. For InvalidUserData_t, 0 is a waypoint, 1 a route, 2 a track and 3 the active
    // log, whose expected text leaves out the name. The waypoint name holds a placeholder on
    // purpose: it must appear as it is and not be expanded when the message is formatted.
    const Case cases[] = {
        {"unit aborted", std::make_exception_ptr(iol::Abort_t(__FILE__, __LINE__, 1)),
         L"The GPS has returned an error status"},
        {"unit refused", std::make_exception_ptr(iol::Abort_t(__FILE__, __LINE__, 2)),
         L"The GPS is unable to program the requested memory region."},
        {"source failed", std::make_exception_ptr(iol::Abort_t(__FILE__, __LINE__, 0)), nullptr},
        {"communication", std::make_exception_ptr(glo::Timeout_t(__FILE__, __LINE__)),
         L"There was an error communicating with your device."},
        {"send limit", std::make_exception_ptr(iod::SendLimitExceeded_t(__FILE__, __LINE__, L"Too many.")),
         L"Too many."},
        {"waypoint", std::make_exception_ptr(iod::InvalidUserData_t(__FILE__, __LINE__, 0, "WPT %1$@")),
         L"An invalid waypoint was received from the GPS.\n\nTo fix this, delete the waypoint named \"WPT %1$@\""},
        {"route", std::make_exception_ptr(iod::InvalidUserData_t(__FILE__, __LINE__, 1, "R1")),
         L"An invalid route was received from the GPS.\n\nTo fix this, delete the route named \"R1\""},
        {"track", std::make_exception_ptr(iod::InvalidUserData_t(__FILE__, __LINE__, 2, "T1")),
         L"An invalid track was received from the GPS.\n\nIf your GPS allows it, delete the track named \"T1\""},
        {"active log", std::make_exception_ptr(iod::InvalidUserData_t(__FILE__, __LINE__, 3, "x")),
         L"An invalid track was received from the GPS.\n\nIf your GPS allows it, delete the active track log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tui::test::RecordingMessageBox_t box;
        // Each listed failure ends in ExitThread_t, the silent one included, so the caller sees
        // the same exception whether or not a box was shown.
        EXPECT_THROW(dvx::EndFailedTransfer(c.failure, box), glo::ExitThread_t);
        if (c.shown == nullptr) {
            EXPECT_TRUE(box.GetAsked().empty());
        } else {
            ASSERT_EQ(box.GetAsked().size(), 1u);
            const std::wstring text = box.GetAsked()[0].text;
            EXPECT_EQ(text.rfind(c.shown, 0), 0u) << text;
            EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOk);
        }
    }
    // Anything else passes unchanged.
    tui::test::RecordingMessageBox_t box;
    // Terminate_t isn't turned into ExitThread_t and brings up no box, so a request to terminate
    // still reaches the caller as itself.
    EXPECT_THROW(dvx::EndFailedTransfer(std::make_exception_ptr(glo::Terminate_t(__FILE__, __LINE__)), box),
                 glo::Terminate_t);
    EXPECT_TRUE(box.GetAsked().empty());
}

}  // namespace
