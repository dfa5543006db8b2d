// The image threads' bodies against the simulated unit, with recording
// dialogs: the dialog ends with IDOK (ShowComplete, Close) only on completion.
#include "BIO_Exception.h"
#include "BIO_ImageThreads.h"
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets up the resource texts once, before the first test, because the expectations compare with
// win::ResourceText. A fatal failure here keeps the tests from running at all.
class ProgramTexts_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object, so nothing here deletes it; the variable exists only for the call.
[[maybe_unused]] const auto* const programTexts = ::testing::AddGlobalTestEnvironment(new ProgramTexts_t);

// Gives each test its own folder, link, recorders and report. Members are built in the order
// declared, so the folder and the stop event exist before the link that is made with them.
class BioImageThreads : public ::testing::Test {
protected:
    BioImageThreads()
    {
        report.thread = bio::ImageThread_t::ScreenShot;
        report.dialog = &dialog;
        report.messageBox = &box;
        report.fatal = &fatal;
        report.localFatal = &fatal;
    }

    // Creates the simulated unit and its screen; a test calls it before running a thread body. The
    // screen has 16 pixels of 2 bits in each 4-byte row, and 0xE4 (11 10 01 00) holds all four
    // colour values in every byte.
    void Plug(std::uint16_t productId)
    {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.productId = productId;
        gpssim::CreateUnit("unit", entry, true);
        gpssim::SimScreen_t screen;
        screen.bytesPerRow = 4;
        screen.bitsPerPixel = 2;
        screen.pixelsPerRow = 16;
        screen.rows = 3;
        screen.raw.assign(12, 0xE4);
        gpssim::PutScreen(gpssim::EntryPath("unit"), screen);
    }

    bool Has(const std::wstring& call) const
    {
        // One local copy or reference supplies both iterators, so they belong to the same
        // container.
        const auto calls = dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t stop{true, false};
    gpssim::LoopbackLink_t link{stop, gpssim::EntryPath("unit")};
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    bio::ThreadReport_t report;
    Bytes header;
    Bytes bits;
};

TEST_F(BioImageThreads, ScreenShotCompletesTheDialog)
{
    Plug(48);
    bio::RunScreenShot(link, std::nullopt, report, stop, header, bits);
    // The header block is 40 bytes plus four colours of 4 bytes. The bits are three rows of 8
    // bytes, which is 16 pixels at 4 bits each.
    EXPECT_EQ(header.size(), 40u + 16u);
    EXPECT_EQ(bits.size(), 8u * 3u);
    const auto calls = dialog.GetCalls();
    // Must be an ASSERT: with fewer calls, the unsigned subtraction below could wrap and index
    // outside the vector.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], L"DisableCancel");
    EXPECT_EQ(calls[1], L"SetItemText 5882 " + win::ResourceText(8601));
    EXPECT_EQ(calls[calls.size() - 3], L"SetPosition 100");
    EXPECT_EQ(calls[calls.size() - 2], L"ShowComplete");
    EXPECT_EQ(calls.back(), L"Close");
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST_F(BioImageThreads, UnitWithoutScreenDownloadIsTold)
{
    Plug(1000);
    bio::RunScreenShot(link, std::nullopt, report, stop, header, bits);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"Your unit does not support screen download.");
    // Close is the only call, so the refusal comes before the dialog is prepared with
    // DisableCancel.
    EXPECT_EQ(dialog.GetCalls(), std::vector<std::wstring>{L"Close"});
    EXPECT_TRUE(header.empty());
}

TEST_F(BioImageThreads, SilentUnitEndsWithoutCompletion)
{
    Plug(48);
    gpssim::SimScreen_t screen;
    screen.bytesPerRow = 4;
    screen.bitsPerPixel = 2;
    screen.pixelsPerRow = 16;
    screen.rows = 3;
    screen.raw.assign(12, 0xE4);
    // The 12 bytes would go out in three pieces of 4.
    screen.pieceSize = 4;
    screen.leaveOut = 0;  // the unit stops before the image is whole
    // Replaces the screen Plug stored, so this has to come after it.
    gpssim::PutScreen(gpssim::EntryPath("unit"), screen);
    // A short timeout keeps the test from waiting long for a unit that stays silent.
    link.SetTimeout(300);
    report.noResponseText = bio::text::UsbNoResponse;
    bio::RunScreenShot(link, std::nullopt, report, stop, header, bits);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, win::ResourceText(8603));
    EXPECT_FALSE(Has(L"ShowComplete"));
    EXPECT_EQ(dialog.GetCalls().back(), L"Close");
    EXPECT_TRUE(header.empty());
}

TEST_F(BioImageThreads, StopRequestEndsQuietly)
{
    Plug(48);
    // Sets the event from inside the link, on the fourth frame request, so the stop arrives while
    // the body is already running.
    link.OnGetFrame([this](unsigned calls) {
        if (calls == 4) {
            stop.Set();
        }
    });
    bio::RunScreenShot(link, std::nullopt, report, stop, header, bits);
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_FALSE(Has(L"ShowComplete"));
    // Unlike a failure, which still closes the dialog, a requested stop leaves it alone.
    EXPECT_FALSE(Has(L"Close"));
    EXPECT_TRUE(reports->Get().empty());
}

TEST_F(BioImageThreads, ImageTransferCompletesOrReportsItsFailure)
{
    // The same product id is refused for a screen shot, yet an image transfer runs on it.
    Plug(1000);
    report.thread = bio::ImageThread_t::ImageList;
    bool ran = false;
    bio::RunImageTransfer(link, std::nullopt, report, stop, [&](bio::Channel_t&, const bio::TransferUi_t&) { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Has(L"ShowComplete"));

    // A fresh recorder keeps the calls of the successful run out of the comparison below. The
    // message box is shared, so its single entry also shows that the first run asked nothing.
    tui::test::RecordingProgressDlg_t second;
    report.dialog = &second;
    bio::RunImageTransfer(link, std::nullopt, report, stop, [](bio::Channel_t&, const bio::TransferUi_t&) {
        throw bio::InvalidBitmap_t(__FILE__, __LINE__);
    });
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, win::ResourceText(8612));
    // An exception from the transfer is turned into a message and does not leave RunImageTransfer;
    // the dialog is closed without ShowComplete.
    EXPECT_EQ(second.GetCalls(), std::vector<std::wstring>{L"Close"});
}

}  // namespace
