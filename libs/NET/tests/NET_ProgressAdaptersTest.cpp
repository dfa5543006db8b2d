// What the transfer dialogs show of a transfer's progress.
#include "NET_ProgressAdapters.h"

#include "AFX_GetDlgItem.h"
#include "TUI_ProgressDlg.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingProgressDlg.h"
#include "TUI_TestApplication.h"
#include "WIN_Utilities.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Calls_t = std::vector<std::wstring>;

std::uint32_t g_now = 1000;
std::uint32_t Now() { return g_now; }

Calls_t After(const Calls_t& calls, std::size_t from) { return Calls_t(calls.begin() + from, calls.end()); }

TEST(TextHttpProgressAdapter, ShowsThePhaseAndEndsWithDone) {
    tui::test::RecordingProgressDlg_t dialog;
    net::TextHttpProgressAdapter_t adapter(dialog, 500);
    const Calls_t setup = {L"ShowProgressBar",  L"EnableCancel",     L"ShowItem 5881 5", L"ShowItem 5883 5",
                           L"SetItemText 5881 ", L"SetItemText 5882 ", L"SetItemText 5883 "};
    EXPECT_EQ(dialog.GetCalls(), setup);
    adapter.SetPhase(net::Phase_t::Connecting, 0);
    adapter.SetPhase(net::Phase_t::Downloading, 0);
    adapter.SetPhase(net::Phase_t::Done, 0);
    const Calls_t rest = {L"SetItemText 5882 Connecting to server...", L"SetItemText 5882 Downloading...",
                          L"SetItemText 5881 ", L"SetTitle ", L"SetItemText 5882 Done", L"SetItemText 5883 ",
                          L"ShowComplete", L"HideProgressBar"};
    EXPECT_EQ(After(dialog.GetCalls(), setup.size()), rest);
}

TEST(HttpProgressAdapter, ShowsPercentThrottledButNeverHoldsBackTheEnd) {
    tui::test::RecordingProgressDlg_t dialog;
    net::HttpProgressAdapter_t adapter(dialog, 60000, &Now);
    // The stop-watch runs from the start, so even 0 % waits for the interval.
    EXPECT_EQ(dialog.GetCalls().back(), L"SetItemText 5883 ");
    adapter.SetPhase(net::Phase_t::Downloading, 200);
    EXPECT_EQ(dialog.GetCalls().back(), L"SetItemText 5882 Downloading...");
    std::size_t before = dialog.GetCalls().size();
    adapter.SetPosition(100);  // 50 % inside the interval: held back
    EXPECT_EQ(After(dialog.GetCalls(), before), Calls_t{});
    before = dialog.GetCalls().size();
    adapter.SetPosition(199);  // 99.5 % rounds to 100, shown at once
    EXPECT_EQ(After(dialog.GetCalls(), before), (Calls_t{L"SetPosition 100", L"SetItemText 5883 100% complete"}));
}

TEST(HttpProgressAdapter, AddsTheTimeRemainingAfterFiveSecondsOfDownloading) {
    tui::test::RecordingProgressDlg_t dialog;
    net::HttpProgressAdapter_t adapter(dialog, 0, &Now);
    adapter.SetPhase(net::Phase_t::Downloading, 100);
    adapter.SetPosition(10);
    EXPECT_EQ(dialog.GetCalls().back(), L"SetItemText 5883 10% complete");
    g_now += 5001;
    adapter.SetPosition(50);
    const std::wstring last = dialog.GetCalls().back();
    EXPECT_EQ(last.rfind(L"SetItemText 5883 50% complete, ", 0), 0U) << last;
    EXPECT_NE(last.find(L"remaining"), std::wstring::npos) << last;

    adapter.SetPhase(net::Phase_t::Done, 0);
    const Calls_t calls = dialog.GetCalls();
    const Calls_t end(calls.end() - 6, calls.end());
    EXPECT_EQ(end, (Calls_t{L"SetItemText 5881 ", L"SetTitle Download Complete",
                            L"SetItemText 5882 The file(s) were successully downloaded.", L"SetItemText 5883 ",
                            L"HideProgressBar", L"ShowComplete"}));
}

// While no byte comes the line stops promising a time: once the position
// has stood still for five seconds it says that the download waits for the
// server, and how long nothing has come; the next byte brings the estimate
// back.
TEST(HttpProgressAdapter, SaysThatItWaitsForTheServerWhileNoByteComes) {
    tui::test::RecordingProgressDlg_t dialog;
    net::HttpProgressAdapter_t adapter(dialog, 0, &Now);
    adapter.SetPhase(net::Phase_t::Downloading, 100);
    g_now += 6000;
    adapter.SetPosition(40);
    EXPECT_EQ(dialog.GetCalls().back().rfind(L"SetItemText 5883 40% complete, ", 0), 0U);
    EXPECT_NE(dialog.GetCalls().back().find(L"remaining"), std::wstring::npos);
    g_now += net::HttpProgressAdapter_t::StallTime - 1;
    adapter.Advance(0);
    EXPECT_NE(dialog.GetCalls().back().find(L"remaining"), std::wstring::npos) << "not yet";
    g_now += 1;
    adapter.Advance(0);
    EXPECT_EQ(dialog.GetCalls().back(),
              L"SetItemText 5883 40% complete, no data from the server for 5 second(s)");
    g_now += 100000;
    adapter.Advance(0);
    EXPECT_EQ(dialog.GetCalls().back(),
              L"SetItemText 5883 40% complete, no data from the server for 2 minute(s)");
    adapter.SetPosition(41);
    EXPECT_EQ(dialog.GetCalls().back().rfind(L"SetItemText 5883 41% complete, ", 0), 0U);
    EXPECT_NE(dialog.GetCalls().back().find(L"remaining"), std::wstring::npos);
}

// The waiting line fits its place in the transfer dialog, whatever it says
// from the stall's fifth second on until well past the transfer's patience
// (a minute without a byte ends it): a line of the dialog holds one line of
// text, and what goes beyond is not seen.
TEST(HttpProgressAdapter, TheWaitingLineFitsItsPlaceInTheDialog) {
    tui::test::EnsureApplication();
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    class Dialog_t : public tui::ProgressDlg_t {
    public:
        Dialog_t()
            : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                                 glo::AutoPtr_t<err::FatalDialogIntf_t>(new tui::test::RecordingFatalDialog_t(
                                     std::make_shared<tui::test::FatalReports_t>()))) {}
        void StopWorker() override {}
    } dialog;
    QTimer::singleShot(1, [&] {
        net::HttpProgressAdapter_t adapter(dialog, 0, &Now);
        adapter.SetPhase(net::Phase_t::Downloading, 100);
        adapter.SetPosition(99);
        const std::uint32_t stalled = g_now;
        const auto* line = qobject_cast<const QLabel*>(afx::GetDlgItem(dialog, 5883));
        ASSERT_NE(line, nullptr);
        for (std::uint32_t seconds = 5; seconds <= 180; ++seconds) {
            g_now = stalled + seconds * 1000;
            adapter.Advance(0);
            const QString text = line->text();
            EXPECT_TRUE(text.startsWith(QStringLiteral("99% complete"))) << text.toStdString();
            EXPECT_LE(line->fontMetrics().horizontalAdvance(text), line->contentsRect().width())
                << text.toStdString();
        }
        dialog.EndDialog(-2);
    });
    dialog.DoModal();
}

}  // namespace
