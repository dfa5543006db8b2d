// The programmer's dialog forms of send and receive, through the real
// transfer dialog on the offscreen platform, over a NAND card in the
// simulated programmer: the user confirms the completed transfer.

#include "DVX_DataCardProgrammer.h"
#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "DVX_StorageSamples.h"
#include "TUI_TestApplication.h"
#include "USB_NandFixture.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace nandtest;

using dvx::test::User_t;

class DcpDialogTest : public NandCardTest {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override { Create("--chip 98:73"); }

    dvx::DataCardProgrammer_t programmer{L"USB Data Card Programmer", kPath};
};

TEST_F(DcpDialogTest, SendAndReceiveThroughTheDialog) {
    wdb::Database_t source(L"WPT", 10);
    dvx::test::Fill(source, false);
    {
        User_t user(false);
        programmer.Send(source, {1, 3, 4});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
    }
    User_t user(false);
    const std::unique_ptr<wdb::Database_t> received(programmer.Receive({1, 3, 4}));
    EXPECT_EQ(dvx::test::Counts(*received), "3/1/1");
}

TEST_F(DcpDialogTest, AFailedReceiveIsIncomplete) {
    User_t user(true);
    EXPECT_THROW(programmer.Receive({4}), dvx::IncompleteTransfer_t);
    EXPECT_EQ(user.title.toStdString(), "Receiving From...");
    EXPECT_EQ(user.firstLine.toStdString(), "USB Data Card Programmer");
}

// The user stops a send once its first block is on a card whose user data
// is a track log of 100,000 points: the stopped worker reaches nobody, so
// the dialog says that the card's user data may be incomplete, and ends.
TEST_F(DcpDialogTest, AStopOnceTheCardChangedSaysItsUserDataMayBeIncomplete) {
    const wdb::Track_t track = dvx::test::LongTrack(100000);
    wdb::Database_t old(L"WPT", 10);
    old.InsertTrack(wdb::TrackId_t(L"Old"), track);
    old.CompleteTransaction();
    {
        User_t user(false);
        programmer.Send(old, {4});
        ASSERT_EQ(user.title.toStdString(), "Transfer Complete");
    }
    wdb::Database_t source(L"WPT", 10);
    source.InsertTrack(wdb::TrackId_t(L"New"), track);
    source.CompleteTransaction();
    Events();
    User_t user([this] { return !Only(Events(), "erase").empty(); });
    EXPECT_THROW(programmer.Send(source, {4}), dvx::IncompleteTransfer_t);
    EXPECT_EQ(user.messages, std::vector<std::string>{"The card was being written when the transfer failed, so the "
                                                      "waypoints,\nroutes and tracks on the Vorlix Storage Card may "
                                                      "be incomplete.\nPlease send them again."});
}

}  // namespace
