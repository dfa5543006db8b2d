// unity: alone (file-local names that another source of its target defines too)
// The handlers that end a failed image transfer.
#include "BIO_Exception.h"
#include "BIO_ThreadReport.h"
#include "DIO_Exception.h"
#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "SPO_Exception.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The program's own texts, as the application selects them at start.
class ProgramTexts_t : public ::testing::Environment {
public:
    // Runs once, before the first test. The assertion is fatal, so if the texts cannot be selected
    // the tests do not run at all, instead of each comparison of texts failing.
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};
// The initialiser registers the environment while statics are set up, ahead of the test run.
// GoogleTest takes ownership of the object, so nothing here may delete it.
[[maybe_unused]] const auto* const programTexts = ::testing::AddGlobalTestEnvironment(new ProgramTexts_t);

// What one handled failure left behind: message boxes, dialog calls in order, and the reports of
// the two fatal dialogs, kept apart so that a test can tell which of them was used.
struct Outcome_t {
    std::vector<tui::test::AskedBox_t> boxes;
    std::vector<std::wstring> calls;
    std::vector<tui::test::FatalReport_t> fatal;
    std::vector<tui::test::FatalReport_t> local;
};

// Throws through fail and lets ReportImageFailure deal with it, with a recorder behind every
// outlet of the report. A fail that returns normally gives an empty outcome, so each test first
// checks the count or call it expects.
Outcome_t Report(const std::function<void()>& fail, bio::ImageThread_t thread, std::uint32_t noResponse = 8603,
                 const std::wstring& imageName = std::wstring())
{
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    // Each fatal dialog has a store of its own; with one shared store, a report sent to the wrong
    // dialog would go unnoticed.
    auto fatal = std::make_shared<tui::test::FatalReports_t>();
    auto local = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatalDialog(fatal);
    tui::test::RecordingFatalDialog_t localDialog(local);
    bio::ThreadReport_t report;
    report.thread = thread;
    report.dialog = &dialog;
    report.messageBox = &box;
    report.fatal = &fatalDialog;
    report.localFatal = &localDialog;
    report.noResponseText = noResponse;
    report.imageName = imageName;
    try {
        fail();
    } catch (...) {
        // The exception is not passed as an argument. The call has to stand inside the catch
        // block, where the current exception can still be found.
        bio::ReportImageFailure(report);
    }
    return {box.GetAsked(), dialog.GetCalls(), fatal->Get(), local->Get()};
}

TEST(BioThreadReport, TextsStandAsTheUnitsUsersKnowThem)
{
    EXPECT_EQ(win::ResourceText(8600), L"Your unit does not support screen download.");
    EXPECT_EQ(win::ResourceText(8603), L"The GPS is not responding. Please ensure the following and try again:\n\n1. The GPS is "
                          L"turned on.\n2. The cable is connected to your computer.\n");
    EXPECT_EQ(win::ResourceText(8618), L"The file \"%1$@\" either couldn't be opened\nor is not compatible with the corresponding "
                          L"image on the GPS.\n");
    // These texts need only exist; the three above are compared word for word.
    for (std::uint32_t n : {8601u, 8604u, 8605u, 8606u, 8607u, 8608u, 8609u, 8610u, 8611u, 8612u, 8614u, 8615u,
                            8616u, 8617u}) {
        EXPECT_FALSE(win::ResourceText(n).empty()) << n;
    }
}

TEST(BioThreadReport, EachFailureShowsItsMessageAndClosesTheDialog)
{
    // One failure and the single box it must produce: text is a resource number, and type is the
    // box type as recorded.
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::uint32_t text;
        std::uint32_t type;
    };
    // The last argument of Abort_t chooses the text: 1 gives 8606, 2 gives 8607, and 0 gives 8608,
    // the same text as a bad packet.
    const Case cases[] = {
        {"time-out", [] { throw glo::Timeout_t(__FILE__, __LINE__); }, 8603, 0},
        {"unit aborted", [] { throw iol::Abort_t(__FILE__, __LINE__, 1); }, 8606, 48},
        {"unit refused", [] { throw iol::Abort_t(__FILE__, __LINE__, 2); }, 8607, 48},
        {"source failed", [] { throw iol::Abort_t(__FILE__, __LINE__, 0); }, 8608, 48},
        {"bad packet", [] { throw iol::Exception_t(__FILE__, __LINE__); }, 8608, 48},
        {"invalid bitmap", [] { throw bio::InvalidBitmap_t(__FILE__, __LINE__); }, 8612, 0},
    };
    for (const Case& c : cases) {
        const Outcome_t out = Report(c.fail, bio::ImageThread_t::SingleImage);
        ASSERT_EQ(out.boxes.size(), 1u) << c.what;
        EXPECT_EQ(out.boxes[0].text, win::ResourceText(c.text)) << c.what;
        EXPECT_EQ(out.boxes[0].type, c.type) << c.what;
        EXPECT_EQ(out.boxes[0].helpId, 0u);
        // The whole list is compared, so Close has to be the sole call: a failed transfer must not
        // show completion.
        EXPECT_EQ(out.calls, std::vector<std::wstring>{L"Close"}) << c.what;
        EXPECT_TRUE(out.fatal.empty()) << c.what;
    }
    // The time-out text is not fixed but comes from noResponseText, so each link can give its own
    // advice: 8604 here, against 8603 in the table above.
    const Outcome_t serial = Report([] { throw glo::Timeout_t(__FILE__, __LINE__); },
                                    bio::ImageThread_t::ScreenShot, 8604);
    ASSERT_EQ(serial.boxes.size(), 1u);
    EXPECT_EQ(serial.boxes[0].text, win::ResourceText(8604));
}

// A port another program holds, or a name that leads to no port, is told
// as what it is, not as a failure of the line.
TEST(BioThreadReport, ARefusedPortIsToldInItsOwnWords)
{
    // The no-response text 8604 is passed in but must not appear: the box names the port instead.
    const Outcome_t held = Report([] { throw spo::PortInUse_t(__FILE__, __LINE__, L"COM3"); },
                                  bio::ImageThread_t::ScreenShot, 8604);
    ASSERT_EQ(held.boxes.size(), 1u);
    EXPECT_EQ(held.boxes[0].text, L"The serial port COM3 is in use by another program.");
    EXPECT_EQ(held.boxes[0].type, 48u);
    EXPECT_EQ(held.calls, std::vector<std::wstring>{L"Close"});
    const Outcome_t none = Report([] { throw spo::NotAPort_t(__FILE__, __LINE__, L"/dev/tty"); },
                                  bio::ImageThread_t::SingleImage);
    ASSERT_EQ(none.boxes.size(), 1u);
    EXPECT_EQ(none.boxes[0].text, L"/dev/tty is not a serial port.");
}

TEST(BioThreadReport, StopsAndExitsShowNothing)
{
    // Both are ways for a worker to end, and neither shows a box. They differ in the dialog:
    // Terminate_t leaves it untouched, while ExitThread_t closes it.
    const Outcome_t stopped = Report([] { throw glo::Terminate_t(__FILE__, __LINE__); }, bio::ImageThread_t::ImageList);
    EXPECT_TRUE(stopped.boxes.empty());
    EXPECT_TRUE(stopped.calls.empty());
    const Outcome_t exited = Report([] { throw glo::ExitThread_t(); }, bio::ImageThread_t::ImageList);
    EXPECT_TRUE(exited.boxes.empty());
    EXPECT_EQ(exited.calls, std::vector<std::wstring>{L"Close"});
}

TEST(BioThreadReport, MismatchNamesTheImageOnceFilled)
{
    // A name that looks like a placeholder stays as it is.
    const Outcome_t out = Report([] { throw bio::ImageMismatch_t(__FILE__, __LINE__); },
                                 bio::ImageThread_t::SingleImage, 8603, L"Logo %1$@");
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_NE(out.boxes[0].text.find(L"\n\nLogo %1$@\n"), std::wstring::npos);
    // Without an image name the message still appears, with an empty line where the name would
    // stand.
    const Outcome_t unnamed = Report([] { throw bio::ImageMismatch_t(__FILE__, __LINE__); },
                                     bio::ImageThread_t::ImageList);
    ASSERT_EQ(unnamed.boxes.size(), 1u);
    EXPECT_NE(unnamed.boxes[0].text.find(L"GPS.\n\n\n"), std::wstring::npos);
}

TEST(BioThreadReport, ProgramFaultsGoToTheFatalReport)
{
    // Set inside the lambda so the test knows where the assertion stands. The assignment takes
    // __LINE__ + 1, so GLO_ASSERT must stay on the very next line; anything put between the two,
    // even a comment, breaks the comparison.
    unsigned line = 0;
    const Outcome_t assertion = Report(
        [&line] {
            line = __LINE__ + 1;
            GLO_ASSERT(false);
        },
        bio::ImageThread_t::ScreenShot);
    ASSERT_EQ(assertion.fatal.size(), 1u);
    // Compared by part of the name, since __FILE__ may carry whatever path the file was compiled
    // under.
    EXPECT_NE(assertion.fatal[0].sourceFile.find("BIO_ThreadReportTest"), std::string::npos);
    EXPECT_EQ(assertion.fatal[0].line, line);
    EXPECT_EQ(assertion.calls, std::vector<std::wstring>{L"Close"});

    // The screenshot has no image handlers: an image error is a program fault.
    const Outcome_t image = Report([] { throw bio::InvalidBitmap_t(__FILE__, __LINE__); },
                                   bio::ImageThread_t::ScreenShot);
    EXPECT_TRUE(image.boxes.empty());
    EXPECT_EQ(image.fatal.size(), 1u);

    // A standard exception carries no source position, so the thread's name stands in for the
    // file: BIO_GpsXferThread for the list and, below, BIO_GpsSingleXferThread for one image. The
    // message is the text of what().
    const Outcome_t standard = Report([] { throw std::runtime_error("broken"); }, bio::ImageThread_t::ImageList);
    ASSERT_EQ(standard.fatal.size(), 1u);
    EXPECT_EQ(standard.fatal[0].sourceFile, "BIO_GpsXferThread");
    EXPECT_EQ(standard.fatal[0].message, L"broken");

    // Something that is not an exception class at all must still be caught and reported, with a
    // fixed message because nothing can be read from it.
    const Outcome_t unknown = Report([] { throw 42; }, bio::ImageThread_t::SingleImage);
    ASSERT_EQ(unknown.fatal.size(), 1u);
    EXPECT_EQ(unknown.fatal[0].sourceFile, "BIO_GpsSingleXferThread");
    EXPECT_EQ(unknown.fatal[0].message, L"Unknown Error.");

    // A failed cross-thread call is reported from the worker; the dialog is
    // left alone.
    const Outcome_t lost = Report([] { throw dio::Exception_t(__FILE__, __LINE__); }, bio::ImageThread_t::ImageList);
    EXPECT_TRUE(lost.fatal.empty());
    EXPECT_EQ(lost.local.size(), 1u);
    EXPECT_TRUE(lost.calls.empty());
}

}  // namespace
