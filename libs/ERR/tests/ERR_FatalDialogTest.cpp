// The fatal-error path from a catch handler to the user: the log appended,
// FaultCourier found and started with its words, the built-in dialog with its
// texts and its copy button when FaultCourier is missing or cannot start, and
// the raw dialog when the log cannot be written. The dialogs run under Qt
// (offscreen); a timer plays the user.

#include "AE1_ApplicationErrors.h"
#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "ERR_ClientError.h"
#include "ERR_FatalDialog.h"
#include "ERR_FatalDialogRef.h"
#include "ERR_FaultCourier.h"
#include "ERR_LogFile.h"
#include "ERR_OldErrDlg.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_String.h"
#include "THR_UIThread.h"
#include "TUI_CallWindow.h"
#include "TUI_TestApplication.h"
#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"
#include "impl/ERR_Reporter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace err {
namespace {

namespace fs = std::filesystem;

fs::path Narrow(const std::wstring& path) { return fs::path(glo::WideToNarrow(path, glo::Utf8CodePage)); }
std::wstring Wide(const fs::path& path) { return glo::NarrowToWide(path.string(), glo::Utf8CodePage, false); }
std::string Utf8(const QString& text) { return text.toStdString(); }
std::string Utf8(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }

fs::path LogPath() { return Narrow(GetLogFilePath()); }

// A file that cannot be opened reads as an empty string, not as an error, so a comparison with
// this result does not prove that the file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The inner block closes the stream, so the text is on file before the permissions change. By
// default the file gets no execute bit; a program that is to be started needs owner_all.
void WriteFile(const fs::path& path, const std::string& text, fs::perms permissions = fs::perms::owner_read |
                                                                                    fs::perms::owner_write) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::permissions(path, permissions);
}

// The errors in the log, read back through the bindings.
std::vector<ae1::Error_t> LoggedErrors() {
    // No log file counts as no errors, so a test can compare the number without asking for the
    // file first.
    if (!fs::exists(LogPath())) {
        return {};
    }
    const xml::IStringStream_t stream(ReadFile(LogPath()), ae1::GetSchemaMap());
    xml::Document_t document;
    document.Read(stream);
    const ae1::ErrorReport_t& report = document.GetRoot().As<ae1::ErrorReport_t>();
    // The errors are copied out because the document they belong to ends with this function.
    return std::vector<ae1::Error_t>(report.GetErrors().begin(), report.GetErrors().end());
}

std::wstring ProductName() { return win::ApplicationInfo_t::Get().GetProductName(); }

// ------------------------------------------------------------------ the user

struct SeenDialog_t {
    QString title;
    QString introduction;
    QString information;
    QByteArray clipboard;
    // Control ids; 0 means that no control of the window had the focus.
    std::uint32_t focusAtStart;
    std::uint32_t focusAfterTextClicked;
};

struct SeenBox_t {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Closes each modal window that appears and tells what it showed: message
// boxes with OK; the error dialog after pressing its copy button and clicking
// into its text.
class User_t {
public:
    // The dialogs block their caller in a nested event loop, and the timer fires inside that loop
    // on the same thread. A User_t must therefore exist before the report is made, or nobody
    // closes the dialog and the test hangs.
    User_t() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }

    std::vector<SeenDialog_t> dialogs;
    std::vector<SeenBox_t> boxes;

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        // With no window up, or one not yet visible, this round does nothing and the timer tries
        // again 5 ms later.
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (afx::DialogWindow_t::FromWindow(modal) == nullptr) {
            return;
        }
        // The ids of the information, the introduction and the copy button are those
        // ERR_OldErrDlg.cpp uses; 1 is the OK button. If one of them is changed there, this lookup
        // finds nothing and the dialog is never closed.
        auto* information = qobject_cast<QPlainTextEdit*>(afx::GetDlgItem(modal, 5605));
        auto* introduction = qobject_cast<QLabel*>(afx::GetDlgItem(modal, 5610));
        auto* copy = qobject_cast<QPushButton*>(afx::GetDlgItem(modal, 5604));
        auto* ok = qobject_cast<QPushButton*>(afx::GetDlgItem(modal, 1));
        if (information == nullptr || introduction == nullptr || copy == nullptr || ok == nullptr) {
            return;
        }
        SeenDialog_t seen{modal->windowTitle(), introduction->text(), information->toPlainText(), {}, 0, 0};
        if (QWidget* focus = modal->focusWidget(); focus != nullptr) {
            seen.focusAtStart = afx::GetControlId(focus);
        }
        // Emptied first, so that what is read afterwards can only come from this click and not
        // from an earlier dialog.
        QGuiApplication::clipboard()->clear();
        // The click is handled before it returns. By then the Clipboard_t in OnCopyToClipboard has
        // been destroyed, and it is its destructor that fills the clipboard.
        copy->click();
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(); data != nullptr) {
            seen.clipboard = data->data(QStringLiteral("text/plain"));
        }
        // A click into the text box: the offscreen platform activates no
        // window, so the focus event is delivered by hand.
        information->setFocus(Qt::MouseFocusReason);
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(information, &focusIn);
        // The dialog answers the focus event by passing the focus on, so the control found here
        // should no longer be the text box.
        if (QWidget* focus = modal->focusWidget(); focus != nullptr) {
            seen.focusAfterTextClicked = afx::GetControlId(focus);
        }
        dialogs.push_back(seen);
        ok->click();
    }

    QTimer m_timer;
};

// --------------------------------------------------------------- the fixture

class FatalReport : public testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        // Cleaned here as well as in TearDown, so that a run that broke off leaves no log or
        // machine setting to the next one.
        CleanLogFolder();
        RemoveFaultCourierKey();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets a folder named after itself, emptied before use, so the FaultCourier one
        // test installs is not found by another.
        m_folder = Narrow(win::GetTempFolder()) / "fatal-test" / info->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        RemoveFaultCourierKey();
        CleanLogFolder();
    }

    // The owner's rights are added before the removal, because the contents of a folder cannot be
    // deleted without write permission on it. Removal is recursive, since one test puts a folder
    // in the log's place.
    static void CleanLogFolder() {
        for (const auto& entry : fs::directory_iterator(LogPath().parent_path())) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(entry.path());
        }
    }

    static win::RegKey_t VorlixMachineKey() { return win::RegKey_t(win::GetLocalMachineKey(), L"Software\\Vorlix"); }
    static void SetInstallDir(const fs::path& folder) {
        win::RegKey_t(VorlixMachineKey(), L"FaultCourier").SetString(L"InstallDir", Wide(folder));
    }
    static void RemoveFaultCourierKey() {
        const win::RegKey_t vorlix = VorlixMachineKey();
        // Asked first, as most tests never set the key and there would be nothing to delete.
        if (vorlix.HasSubKey(L"FaultCourier")) {
            vorlix.DeleteSubKey(L"FaultCourier");
        }
    }

    // A FaultCourier that hands its arguments, one a line, through a pipe.
    fs::path InstallRecordingFaultCourier() {
        // Opening a named pipe waits until the other end is opened too. The started script is held
        // at its redirection until the test reads, so the two meet without any sleep or polling.
        m_pipe = m_folder / "arguments";
        EXPECT_EQ(::mkfifo(m_pipe.c_str(), 0600), 0);
        const fs::path program = m_folder / "faultcourier";
        WriteFile(program, "#!/bin/sh\nfor word in \"$@\"; do printf '%s\\n' \"$word\"; done > '" + m_pipe.string() + "'\n",
                  fs::perms::owner_all);
        return m_folder;
    }
    // The arguments the recording FaultCourier was started with; waits for it.
    std::vector<std::string> ArgumentsReceived() const {
        // Blocks until the script opens the pipe, and the loop ends when the script closes it.
        // Call it only after a launch that should have worked; with no writer it waits for ever.
        std::ifstream pipe(m_pipe);
        std::vector<std::string> words;
        for (std::string word; std::getline(pipe, word);) {
            words.push_back(word);
        }
        return words;
    }
    // A FaultCourier file that cannot be started.
    fs::path InstallBrokenFaultCourier() {
        WriteFile(m_folder / "faultcourier", "not a program", fs::perms::owner_read | fs::perms::owner_write);
        return m_folder;
    }

    impl::ReporterContext_t Context(const fs::path& programFolder) const {
        impl::ReporterContext_t context = impl::ReporterContext_t::OfProgram();
        // The separator at the end is needed: the folder is given as a prefix to which a file name
        // can be added directly.
        context.programFolder = Wide(programFolder) + L"/";
        // A busy log is given up at the first attempt, so no test spends time waiting. Tests about
        // waiting put in a function of their own.
        context.waitForBusyLog = [](unsigned) { return false; };
        return context;
    }

    fs::path m_folder;
    fs::path m_pipe;
};

// Reports with a fixed place, sub ID and stack and without a program address, so that only the
// message tells two reports apart.
void Report(FatalDialogIntf_t& reporter, const std::wstring& message) {
    reporter.Show("/src/pcapps/skyferry/SKY_Wizard.cpp", 321, message, "7", glo::Optional_t<std::uint64_t>(),
                  glo::StackTrace_t{0x7f0000401000ull, 0x401234});
}

const std::string kGlyphs = "\xc3\xa9\xe2\x82\xac";  // "é€" in UTF-8

// ------------------------------------------------------------------- tests

TEST_F(FatalReport, WithoutFaultCourierTheDialogShowsTheRecordAndCopiesTheWholeLog) {
    User_t user;
    FatalDialog_t reporter;
    // Two reports are made so that the second dialog can show the difference between its own
    // record, which it displays, and the whole log, which it copies.
    Report(reporter, L"first");
    Report(reporter, L"Slot 20 is out of range");

    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 2u);
    ASSERT_EQ(user.dialogs.size(), 2u);
    EXPECT_TRUE(user.boxes.empty());
    const SeenDialog_t& seen = user.dialogs[1];
    EXPECT_EQ(Utf8(seen.title), Utf8(ProductName()));
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    // The introduction and the version lines checked below are those of a build that is not a
    // release; a release build loads another introduction.
    ASSERT_FALSE(info.IsRelease()) << "the tests are built as an Internal build";
    EXPECT_EQ(Utf8(seen.introduction),
              "There is a problem with this VORLIX application.\n\nPlease press the button below to copy the log file "
              "to the clipboard, then paste it into an e-mail. Send it to VORLIX's beta testing team at " +
                  Utf8(info.GetBetaEmail()) +
                  ".  Please provide as much detail as possible about how the problem can be reproduced.\n\n"
                  "Your help will be greatly appreciated.");
    // The heading, then the record's text, which starts with an empty line;
    // an Internal build shows three numbers of the version and its stamp.
    const win::Version_t& version = info.GetVersion();
    const std::string information = Utf8(seen.information);
    EXPECT_TRUE(information.starts_with("Error Information:\n\nApp: " + Utf8(ProductName()) + "\nAt: ")) << information;
    EXPECT_TRUE(information.ends_with("\nSKY_WIZARD.CPP-321-" + std::to_string(version.GetMajor()) + "." +
                                      std::to_string(version.GetMinor()) + "." + std::to_string(version.GetBuild()) +
                                      "\n" + Utf8(info.GetBuildDate()) + ", " + Utf8(info.GetBuildTime()) + "(" +
                                      Utf8(info.GetBuilder()) + ")\nSlot 20 is out of range"))
        << information;
    // The copy button copies the log as it is in the file, both errors.
    EXPECT_EQ(seen.clipboard.toStdString(), ReadFile(LogPath()));
    EXPECT_EQ(seen.focusAtStart, 5604u) << "the copy button";
    EXPECT_EQ(seen.focusAfterTextClicked, 1u) << "the OK button";
}

TEST_F(FatalReport, AnInstalledFaultCourierIsStartedWithTheModeAndTheProductNameAndNoWindowShows) {
    SetInstallDir(InstallRecordingFaultCourier());
    User_t user;
    {
        // The constructor alone makes the whole report: it writes the log and starts FaultCourier
        // before the block ends.
        FatalDialog_t report(glo::OutOfRange_t(__FILE__, __LINE__, L"Slot 20 is out of range"));
    }
    ASSERT_TRUE(user.dialogs.empty());
    ASSERT_TRUE(user.boxes.empty());
    // As the reporter's command line " /Mode 0 /AppName "Skyferry"" splits.
    EXPECT_EQ(ArgumentsReceived(), (std::vector<std::string>{"/Mode", "0", "/AppName", Utf8(ProductName())}));
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    // The logged place is that of the exception, here this source file, without its folder and in
    // capitals.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].GetException().GetSourceCodeLocation().GetSourceFileName().Get(),
              L"ERR_FATALDIALOGTEST.CPP");
}

TEST_F(FatalReport, FaultCourierBesideTheProgramTakesTheLogAndFilesIt) {
    // No machine setting: the real FaultCourier in the program folder.
    impl::ReportFatal("/src/SKY_App.cpp", 7, L"gone wrong", "", glo::Optional_t<std::uint64_t>(), {},
                      Context(ERR_TEST_PROGRAM_DIR));
    // Where FaultCourier is expected to file the log: a folder named after the product, under its
    // own application data.
    const fs::path filed = Narrow(win::GetMakerAppDataFolder(L"")) / "FaultCourier" / Narrow(ProductName());
    // FaultCourier runs on its own; wait for what it leaves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<fs::path> copies;
    // Goes on until a copy is there and the log is gone, as either can be seen before the other.
    // After 60 seconds it gives up and leaves it to the checks below to say what is missing.
    while (std::chrono::steady_clock::now() < deadline && (copies.empty() || fs::exists(LogPath()))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Listed afresh in each round, or the same copy would be counted again and again.
        copies.clear();
        if (fs::exists(filed)) {
            for (const auto& entry : fs::directory_iterator(filed)) {
                copies.push_back(entry.path());
            }
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(fs::exists(LogPath()));
    const std::string copy = ReadFile(copies[0]);
    EXPECT_NE(copy.find("<Extra>gone wrong</Extra>"), std::string::npos) << copy;
}

TEST_F(FatalReport, AFaultCourierThatCannotStartIsSaidAndTheRawDialogFollows) {
    // The machine's setting makes FaultCourier count as installed, so the launch is really tried
    // and fails only when the file is to be run.
    SetInstallDir(InstallBrokenFaultCourier());
    User_t user;
    FatalDialog_t reporter;
    reporter.Show("/src/SKY_App.cpp", 7, L"gone wrong", "0x2A", glo::Optional_t<std::uint64_t>(4198400),
                  glo::StackTrace_t{1, 2});

    ASSERT_EQ(user.boxes.size(), 1u);
    const std::string product = Utf8(ProductName());
    EXPECT_EQ(Utf8(user.boxes[0].text),
              product + " cannot start the error reporting application.  Please reinstall " + product + ".");
    EXPECT_EQ(user.boxes[0].icon, QMessageBox::Warning);
    ASSERT_EQ(user.dialogs.size(), 1u);
    // The log holds the report all the same; the raw dialog says nothing of it.
    EXPECT_EQ(LoggedErrors().size(), 1u);
    // The raw text gives the program address and the stack in decimal, each address on a line of
    // its own, while the sub ID is shown as the text it was passed as.
    const std::string information = Utf8(user.dialogs[0].information);
    EXPECT_NE(information.find("\nExtra: gone wrong\nSub ID: 0x2A\nProgram Address: 4198400\nStack Trace: \n1\n2"),
              std::string::npos)
        << information;
    EXPECT_EQ(information.find("could not be written"), std::string::npos) << information;
    // Without a log text the button copies what the dialog shows.
    EXPECT_EQ(QString::fromUtf8(user.dialogs[0].clipboard), user.dialogs[0].information.section('\n', 1));
}

// Holds the log as another reporter (or FaultCourier) does while it works.
class Holder_t {
public:
    Holder_t() : m_log(std::make_unique<LogFile_t>()) {}
    // Destroying the LogFile_t is what frees the log, so a test can do it at a chosen moment, even
    // from within the waiting function.
    void Release() { m_log.reset(); }

private:
    std::unique_ptr<LogFile_t> m_log;
};

TEST_F(FatalReport, ALogThatStaysBusyGivesTheRawDialogThatSaysSoAndNothingElse) {
    WriteFile(LogPath(), "");
    {
        // The block ends this writer before the Holder_t below takes the log; both at once would
        // collide.
        LogFile_t earlier;
        earlier.Append(ClientError_t("a.cpp", 1, L"earlier", "", {}, {}));
    }
    const std::string before = ReadFile(LogPath());
    // A broken FaultCourier would announce itself with a message box, so the empty list of boxes
    // proves that no start was tried.
    SetInstallDir(InstallBrokenFaultCourier());
    Holder_t other;
    User_t user;
    impl::ReporterContext_t context = Context(m_folder);
    std::vector<unsigned> waits;
    context.waitForBusyLog = [&](unsigned attempt) {
        waits.push_back(attempt);
        // Attempts count from 1. The first two answers ask for another try and the third gives up,
        // which makes the expected list 1, 2, 3.
        return attempt < 3;
    };
    impl::ReportFatal("/src/SKY_App.cpp", 7, L"gone wrong", "", {}, {}, context);

    EXPECT_EQ(waits, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_TRUE(user.boxes.empty()) << "FaultCourier is not started";
    ASSERT_EQ(user.dialogs.size(), 1u);
    const std::string information = Utf8(user.dialogs[0].information);
    EXPECT_NE(information.find("\nExtra: gone wrong\nThis error could not be written to the error report log.\n"),
              std::string::npos)
        << information;
    EXPECT_NE(information.find("Windows Error Code: 32"), std::string::npos) << information;
    other.Release();
    // Compared byte for byte with the text from before, so the failed report has neither added to
    // the log nor cut it short.
    EXPECT_EQ(ReadFile(LogPath()), before);
}

TEST_F(FatalReport, ABusyLogIsWaitedForAndTheReportGoesOnOnceItIsFree) {
    Holder_t other;
    User_t user;
    impl::ReporterContext_t context = Context(m_folder);
    context.waitForBusyLog = [&](unsigned) {
        // The log is freed from inside the wait, as if the other reporter had just finished;
        // returning true then asks for the next attempt, which succeeds.
        other.Release();
        return true;
    };
    impl::ReportFatal("/src/SKY_App.cpp", 7, L"gone wrong", "", {}, {}, context);
    EXPECT_EQ(LoggedErrors().size(), 1u);
    // The test folder holds no FaultCourier and no machine setting is made, so the built-in dialog
    // appears, this time with the log's text to copy.
    ASSERT_EQ(user.dialogs.size(), 1u);
    EXPECT_EQ(user.dialogs[0].clipboard.toStdString(), ReadFile(LogPath()));
}

TEST_F(FatalReport, ALogThatCannotBeWrittenGivesTheRawDialogWithTheReason) {
    // A folder where the log should be: no log can be opened.
    fs::create_directory(LogPath());
    User_t user;
    // The byte E9 is é in code page 1252. The dialog must show that letter, which the check below
    // expects as C3 A9 in UTF-8.
    FatalDialog_t report(__FILE__, __LINE__, std::runtime_error("bad " + std::string("\xe9")));
    ASSERT_EQ(user.dialogs.size(), 1u);
    const std::string information = Utf8(user.dialogs[0].information);
    EXPECT_NE(information.find("\nExtra: bad \xc3\xa9\nThis error could not be written to the error report log."),
              std::string::npos)
        << information;
}

TEST_F(FatalReport, EachKindOfFailureIsLoggedWithWhatItCarries) {
    User_t user;
    {
        FatalDialog_t report(__FILE__, 11, std::runtime_error("bad \xe9"));
    }
    {
        const win::StructuredException_t fault("/src/x.cpp", 1, 0xC0000094, false, 0, 0x7F0000401A2Cull, {5, 6});
        FatalDialog_t report(__FILE__, 22, fault);
    }
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 2u);

    // A std::exception: its text (code page 1252) and the catch site only.
    const ae1::Exception_t& plain = errors[0].GetException();
    EXPECT_EQ(plain.GetSourceCodeLocation().GetSourceFileLine().Get(), 11);
    EXPECT_EQ(plain.GetExtra().Get().GetTexts(), std::vector<std::wstring>{L"bad \u00e9"});
    EXPECT_FALSE(plain.GetSubId().IsSet());
    EXPECT_FALSE(plain.GetProgramAddress().IsSet());
    EXPECT_FALSE(plain.GetStackTrace().IsSet());

    // A fault: the catch site, its address as a 64-bit value and its stack.
    const ae1::Exception_t& fault = errors[1].GetException();
    EXPECT_EQ(fault.GetSourceCodeLocation().GetSourceFileName().Get(), L"ERR_FATALDIALOGTEST.CPP");
    EXPECT_EQ(fault.GetSourceCodeLocation().GetSourceFileLine().Get(), 22);
    EXPECT_EQ(fault.GetProgramAddress().Get().Get(), 0x7F0000401A2Cull);
    // The sub ID of a fault is its address again, as hexadecimal text.
    EXPECT_EQ(fault.GetSubId().Get().Get(), L"0x7F0000401A2C");
    EXPECT_EQ(fault.GetStackTrace().Get().GetReturnAddresses().size(), 2u);
    EXPECT_EQ(user.dialogs.size(), 2u);
}

TEST_F(FatalReport, ANonFatalErrorIsOnlyLoggedAndNeverEscapes) {
    // As with the busy log, a start of this FaultCourier would show a message box, so the empty
    // lists at the end prove that neither it nor a dialog came up.
    SetInstallDir(InstallBrokenFaultCourier());
    User_t user;
    {
        NonFatalError_t report(glo::Exception_t(__FILE__, __LINE__, L"bad device file"));
    }
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].GetUserDescription().Get().Get(), L"Nonfatal error log");
    // Busy, it is lost without a word.
    Holder_t other;
    // The log is held by the other object, so this report cannot be written, and its constructor
    // must swallow that. The count below stays at 1, which shows that the second error is really
    // lost and not written later.
    EXPECT_NO_THROW(NonFatalError_t(glo::Exception_t(__FILE__, __LINE__, L"lost")));
    other.Release();
    EXPECT_EQ(LoggedErrors().size(), 1u);
    EXPECT_TRUE(user.dialogs.empty());
    EXPECT_TRUE(user.boxes.empty());
}

// The road of a worker's failure: its proxy, the dialog's window on the GUI
// thread, the reporter there, the user, and back to the worker.
struct Job_t {
    // Set by the worker after its report has returned, and read by the test once the thread has
    // ended.
    bool reported = false;
};

// The worker's proxy and the registration on the GUI side must use the same id, or the call does
// not find the dialog.
const dio::ObjectId_t kFatalId{dio::FatalDialogClass, 1};

// Runs on the worker thread. A Terminate_t would be dropped without a report; any other
// glo::Exception_t goes through the proxy, which returns only after the user has closed the
// dialog.
std::uint32_t FailAndReport(thr::UIThreadContext_t& context) {
    const dio::RemoteReference_t fatal(kFatalId, context.GetAccessPoint());
    try {
        throw glo::OutOfRange_t(__FILE__, __LINE__, L"Slot 20 is out of range");
    } catch (const glo::Terminate_t&) {
    } catch (const glo::Exception_t& e) {
        ProxyFatalDialog_t report(fatal, e);
    }
    context.GetJob<Job_t>()->reported = true;
    return 0;
}

TEST_F(FatalReport, AWorkersFailureIsShownOnTheGuiThreadWhileTheWorkerWaits) {
    // Each object here is given a pointer or reference to an earlier one, so the order of
    // declaration matters: they are destroyed in reverse, and none outlives what it uses.
    FatalDialog_t dialog;
    FatalDialogRef_t reference(&dialog);
    dio::LocalAccessPoint_t local;
    local.Register(kFatalId, &reference);
    dio::Server_t server(&local);
    // Called on the GUI thread for messages to the window; only CallMessage carries a call for the
    // server, and others are ignored.
    tui::CallWindow_t window([&](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    });
    User_t user;
    const auto job = std::make_shared<Job_t>();
    thr::UIThread_t thread(&FailAndReport, window.GetHandle(), dio::CallMessage, job);
    // This thread has to keep handling messages while it waits. The worker's call is served by
    // them, so a plain wait for the thread would leave both sides waiting for each other.
    tui::test::RunEventLoopUntil(thread.GetHandle());

    EXPECT_TRUE(job->reported);
    ASSERT_EQ(user.dialogs.size(), 1u);
    EXPECT_TRUE(Utf8(user.dialogs[0].information).ends_with("\nSlot 20 is out of range"));
    EXPECT_EQ(LoggedErrors().size(), 1u);
}

// ------------------------------------------------ finding and starting it

TEST_F(FatalReport, FaultCourierIsFoundThroughTheMachineOrBesideTheProgram) {
    // One folder holds a startable FaultCourier and the other nothing, so each case can choose
    // whether the search beside the program succeeds.
    const fs::path beside = m_folder / "beside";
    const fs::path empty = m_folder / "empty";
    fs::create_directories(beside);
    fs::create_directories(empty);
    WriteFile(beside / "faultcourier", "#!/bin/sh\n", fs::perms::owner_all);
    struct Case_t {
        const wchar_t* product;
        bool installDir;
        const fs::path& folder;
        bool supported;
    };
    const Case_t cases[] = {
        {L"Skyferry", false, empty, false},
        {L"Skyferry", false, beside, true},
        // The machine's setting counts without a look at the file.
        {L"Skyferry", true, empty, true},
        // FaultCourier never starts itself.
        {L"FaultCourier", true, beside, false},
        {L"FaultCourier", false, beside, false},
    };
    for (const Case_t& test : cases) {
        RemoveFaultCourierKey();
        if (test.installDir) {
            // The setting points to the empty folder in every case that has one. The third case is
            // therefore supported by the setting alone, with no program in either place.
            SetInstallDir(empty);
        }
        impl::ReporterContext_t context = Context(test.folder);
        // The product name is replaced to play FaultCourier itself, which must not count as
        // supported even where the program or the setting is present.
        context.productName = test.product;
        EXPECT_EQ(impl::IsFaultCourierSupported(context), test.supported)
            << Utf8(test.product) << " " << test.installDir << " " << test.folder;
    }
}

TEST_F(FatalReport, ThePathComesFromTheMachinesSettingOrTheLookupFails) {
    EXPECT_THROW(GetFaultCourierPath(), win::RegException_t);
    // Creates the key without an InstallDir value, so that the second lookup fails at the value
    // and no longer at the key.
    win::RegKey_t(VorlixMachineKey(), L"FaultCourier");
    // The missing value has to arrive as RegException_t but not as RegError_t. The handler for
    // RegError_t comes first to tell the two apart.
    try {
        GetFaultCourierPath();
        FAIL() << "no exception";
    } catch (const win::RegError_t&) {
        FAIL() << "the key exists";
    } catch (const win::RegException_t& e) {
        EXPECT_NE(e.GetMessage().find(L"\\FaultCourier\\InstallDir'"), std::wstring::npos) << Utf8(e.GetMessage());
    }
    // Nothing exists at this path; the lookup only joins the folder and the program's name,
    // without looking at the disk.
    SetInstallDir("/opt/vorlix/fc");
    EXPECT_EQ(GetFaultCourierPath(), L"/opt/vorlix/fc/faultcourier");
}

TEST_F(FatalReport, TheLaunchStartsFromBesideTheProgramAndRefusesModeTwo) {
    const fs::path folder = InstallRecordingFaultCourier();
    const impl::ReporterContext_t context = Context(folder);
    EXPECT_THROW(impl::LaunchFaultCourier(2, L"Skyferry", context), glo::Assert_t);
    // The quotes, the blanks and $(x) must arrive unchanged as one argument, which shows that no
    // shell interprets the product name on its way.
    impl::LaunchFaultCourier(1, L"Sky \"ferry\" $(x)", context);
    EXPECT_EQ(ArgumentsReceived(), (std::vector<std::string>{"/Mode", "1", "/AppName", "Sky \"ferry\" $(x)"}));

    // With the file gone and no machine setting, FaultCourier is unsupported, and the launch is
    // refused as a misuse by the caller, before a start is tried.
    fs::remove(folder / "faultcourier");
    EXPECT_THROW(impl::LaunchFaultCourier(1, L"Skyferry", Context(folder)), glo::Assert_t)
        << "not supported any more";
    // Now the setting makes it supported although the folder does not exist, so the start itself
    // fails and is told by the launch exception. Its message and sub ID are empty, so the result
    // code is all it carries.
    SetInstallDir(m_folder / "nowhere");
    try {
        impl::LaunchFaultCourier(0, L"Skyferry", context);
        FAIL() << "no exception";
    } catch (const FaultCourierLaunchFailureException_t& e) {
        EXPECT_EQ(e.GetResult(), 2u);
        EXPECT_TRUE(e.GetMessage().empty());
        EXPECT_TRUE(e.GetSubId().empty());
    }
}

// ------------------------------------------------------- the raw text

TEST(OldErrDlgText, TheRawTextHoldsEveryPartThatIsGivenAndLeavesOutTheRest) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    const std::wstring full = FormatRawErrorText("/src/libs/ERR/ERR_LogFile.cpp", 88, L"it broke", "ab\xe9", 4096,
                                                 glo::StackTrace_t{0x7f0000001000ull, 12});
    // The head contains the time of the call and can be checked only at its start and end. From
    // the OS line on the text is predictable and is compared as a whole.
    const std::size_t os = full.find(L"\nOS: ");
    ASSERT_NE(os, std::wstring::npos);
    const std::wstring head = full.substr(0, os);
    EXPECT_TRUE(head.starts_with(L"\nApp: " + info.GetProductName() + L"\nAt: ")) << Utf8(head);
    EXPECT_TRUE(head.ends_with(L" (UTC)")) << Utf8(head);
    // Built from the same functions the text uses, so the check holds on each computer and for
    // each build.
    std::wstring rest = L"\nOS: " + GetOsDescription() + L"\nProcessor: " + GetProcessorDescription() + L", RAM: " +
                        std::to_wstring(GetPhysicalMemoryKb()) + L"\nERR_LOGFILE.CPP-88-" +
                        info.GetVersion().ToString() + L"\nLanguage ID: 1033\nPart Number: " + info.GetPartNumber() +
                        L"\nBuild Type: " + info.GetBuildType();
    if (info.GetBuildStamp().IsSet()) {
        rest += L"\n" + info.GetBuildStamp().Get();
    }
    if (info.GetBuilderNote().IsSet()) {
        // The builder's note follows without a line break of its own, unlike the build stamp
        // above.
        rest += info.GetBuilderNote().Get();
    }
    // The sub ID's byte E9 is read as é, and the first stack address, 0x7f0000001000, appears in
    // decimal as 139637976731648.
    EXPECT_EQ(Utf8(full.substr(os)), Utf8(rest + L"\nExtra: it broke\nSub ID: ab\u00e9\nProgram Address: 4096"
                                                 L"\nStack Trace: \n139637976731648\n12"));

    // Empty strings and unset values leave no heading behind: the text ends right after the
    // build's lines.
    const std::wstring bare = FormatRawErrorText("ERR_LogFile.cpp", 88, L"", "", {}, {});
    EXPECT_TRUE(bare.ends_with(rest)) << Utf8(bare);
}

}  // namespace
}  // namespace err
