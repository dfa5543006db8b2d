// The drive's dialog forms of send and receive, through the real transfer
// dialog on the offscreen platform: the user confirms the completed transfer
// with its button.

#include "DVX_DialogUser.h"
#include "DVX_Exception.h"
#include "DVX_FolderDrive.h"
#include "DVX_RemovableMedia.h"
#include "DVX_StorageSamples.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

using dvx::test::User_t;

class RemovableMediaDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    dvx::test::FolderDrive_t drive{std::uint64_t{1} << 30};
    dvx::RemovableMedia_t card{L'E', L"Card"};
};

TEST_F(RemovableMediaDialog, SendAndReceiveThroughTheDialog) {
    wdb::Database_t source(L"WPT", 10);
    dvx::test::Fill(source, false);
    {
        User_t user(false);
        card.Send(source, {1, 3, 4});
        EXPECT_EQ(user.title.toStdString(), "Transfer Complete");
        // The completion empties the first line that named the reader.
        EXPECT_EQ(user.firstLine.toStdString(), "");
    }
    EXPECT_TRUE(fs::exists(drive.Root() / "vorlix" / "GPX" / "userdata.gpx"));
    User_t user(false);
    const std::unique_ptr<wdb::Database_t> received(card.Receive({1, 3, 4}));
    EXPECT_EQ(dvx::test::Counts(*received), "3/1/1");
}

TEST_F(RemovableMediaDialog, AnAbortedTransferIsIncomplete) {
    User_t user(true);
    EXPECT_THROW(card.Receive({4}), dvx::IncompleteTransfer_t);
    EXPECT_EQ(user.title.toStdString(), "Receiving From...");
    EXPECT_EQ(user.firstLine.toStdString(), "Storage Card Reader");
}

}  // namespace
