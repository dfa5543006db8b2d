// unity: alone (file-local names that another source of its target defines too)
// The install browser on the offscreen platform: the page base and the
// controller, the painted controls, and the page flows of the program and
// driver installs with a scripted message box, the real package step and
// Setup's language library.

#include "BrowserPage.h"
#include "InstallActions.h"
#include "InstallPages.h"
#include "InstallProgressPage.h"
#include "InstallerEngine.h"
#include "RegistryAccess.h"
#include "PlatformFacts.h"
#include "SetupApp.h"
#include "SetupLock.h"
#include "SetupResources.h"
#include "SetupTestSupport.h"
#include "SetupText.h"
#include "TextUtilities.h"
#include "UdevControl.h"
#include "WIN_Utilities.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFontInfo>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <deque>

using namespace setuptest;

namespace {

// Answers the boxes from a script (OK or Cancel by the buttons when it runs
// dry) and records their texts.
class ScriptedBox : public CSetupMessageBox {
public:
    mutable std::deque<int> answers;
    mutable std::vector<std::wstring> texts;
    mutable std::vector<std::wstring> captions;
    int Show(QWidget*, const std::wstring& text, const std::wstring& caption, unsigned flags) const override {
        texts.push_back(text);
        captions.push_back(caption);
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return (flags & 0xFu) == SB_RETRYCANCEL || (flags & 0xFu) == SB_OKCANCEL ? SB_IDCANCEL : SB_IDOK;
    }
};

class CountingControl : public CSystemControl {
public:
    static int& Requests() {
        static int count = 0;
        return count;
    }
    bool RequestReboot() const override {
        ++Requests();
        return true;
    }
};

class Browser : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "setup_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            s_application = new QApplication(argc, argv);
        }
        ASSERT_TRUE(setupres::LoadLanguageLibrary(SETUP_LANGUAGE_LIBRARY));
    }
    static void TearDownTestSuite() {
        delete s_application;
        s_application = nullptr;
    }

    void SetUp() override {
        auto box = std::make_unique<ScriptedBox>();
        m_box = box.get();
        m_previousBox = CSetupMessageBox::Replace(std::move(box));
        m_previousControl = CSystemControl::Replace(std::make_unique<CountingControl>());
        CountingControl::Requests() = 0;
        m_facts->administrator = false;
        m_facts->moduleFolder = m_scratch / "medium/";
        m_facts->lockPath = m_scratch / "install.lock";
        std::filesystem::create_directories(m_scratch / "medium/ENU");
        std::filesystem::create_directories(m_scratch / "home/data");
        std::filesystem::create_directories(m_scratch / "run");
        ::chmod((m_scratch / "run").c_str(), 0700);
        // The test program's registry outlives a test: start from no install.
        CInstallActions::DeleteRegKeyTree(HKEY_CURRENT_USER, L"Software\\Vorlix");
    }
    void TearDown() override {
        setuplock::Release();  // the driver page's look for another installer takes it
        CInstallActions::DeleteRegKeyTree(HKEY_CURRENT_USER, L"Software\\Vorlix");
        CSetupMessageBox::Replace(std::move(m_previousBox));
        CSystemControl::Replace(std::move(m_previousControl));
    }

    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    static void Move(QWidget& widget, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &move);
    }
    static void Click(QWidget& widget) {
        const QPoint at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &press);
        QCoreApplication::sendEvent(&widget, &release);
    }
    // The medium: its licence, and a package whose program does nothing.
    void MakeQuietMedium() {
        WriteFile(m_scratch / "medium/ENU/EULA.txt", "The licence of the test medium.\n");
        std::filesystem::create_directories(m_scratch / "source/Skyferry");
        WriteFile(m_scratch / "source/Skyferry/skyferry", "#!/bin/sh\nexit 0\n", 0755);
        std::filesystem::create_directories(m_scratch / "medium/bin");
        ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_scratch / "medium/bin/Skyferry.tar").status, 0);
    }
    bool Asked(unsigned id) const {
        const std::wstring text = setupres::String(id);
        return std::find(m_box->texts.begin(), m_box->texts.end(), text) != m_box->texts.end();
    }

    static QApplication* s_application;
    ScratchFolder m_scratch;
    FactsScope m_facts;
    EnvironmentScope m_home{"HOME", m_scratch / "home"};
    EnvironmentScope m_data{"XDG_DATA_HOME", m_scratch / "home/data"};
    EnvironmentScope m_runtime{"XDG_RUNTIME_DIR", m_scratch / "run"};
    ScriptedBox* m_box = nullptr;
    std::unique_ptr<CSetupMessageBox> m_previousBox;
    std::unique_ptr<CSystemControl> m_previousControl;
};

QApplication* Browser::s_application = nullptr;

class Dpi120 : public CDialogSK {
public:
    int HorizontalDpi() const override { return 120; }
};

class CountingPage : public CBrowserPage {
public:
    CountingPage() : CBrowserPage(145) {}
    void OnPageShown() override { ++shown; }
    int shown = 0;
};

}  // namespace

TEST_F(Browser, BackgroundScalesByTheHorizontalResolutionOnBothAxes) {
    EXPECT_EQ(CDialogSK::ScaleByDpi(400, 300, 120), QSize(500, 375));
    EXPECT_EQ(CDialogSK::ScaleByDpi(400, 300, 96), QSize(400, 300));
    Dpi120 dialog;
    QPixmap bitmap(400, 300);
    bitmap.fill(Qt::blue);
    ASSERT_TRUE(dialog.InstallBitmap(bitmap));
    dialog.SetBackgroundStyle(4);
    EXPECT_EQ(dialog.size(), QSize(500, 375));
    EXPECT_EQ(dialog.BitmapSize(), QSize(400, 300));
    // The language library's background sizes every page.
    CGenericDlg page;
    ASSERT_TRUE(page.Create());
    EXPECT_EQ(page.BitmapSize(), QSize(400, 300));
    EXPECT_EQ(page.windowTitle().toStdWString(), setupres::String(211));
}

// Enter on a page itself does nothing. Escape and the close box (Alt+F4)
// do what the page's Exit or Cancel link does (leave Setup, or ask first),
// and nothing on a page without one; the window never closes by itself.
TEST_F(Browser, EscapeAndTheCloseBoxLeaveThroughThePagesExitEnterDoesNothing) {
    CBrowserController controller(std::make_unique<CBootstrap>());
    CGenericDlg start;
    CGetAcrobatDlg reader;
    CEulaDlg licence;
    const std::pair<int, CBrowserPage*> pages[] = {{PAGE_START, &start}, {PAGE_GET_READER, &reader}, {PAGE_EULA, &licence}};
    for (const auto& [key, page] : pages) {
        ASSERT_TRUE(page->Create());
        page->SetController(&controller);
        controller.AddPage(key, page);
    }
    const auto press = [](QWidget& page, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&page, &event);
    };
    for (const auto& [key, page] : pages) {
        controller.ShowPage(key);
        press(*page, Qt::Key_Return);
        press(*page, Qt::Key_Enter);
        EXPECT_EQ(controller.ExitCount(), 0) << key;
        EXPECT_TRUE(m_box->texts.empty()) << key;
    }
    // No leave link: nothing.
    controller.ShowPage(PAGE_GET_READER);
    press(reader, Qt::Key_Escape);
    EXPECT_FALSE(reader.close());
    EXPECT_TRUE(reader.isVisible());
    EXPECT_EQ(controller.ExitCount(), 0);
    // Exit: Setup ends.
    controller.ShowPage(PAGE_START);
    press(start, Qt::Key_Escape);
    EXPECT_EQ(controller.ExitCount(), 1);
    EXPECT_FALSE(start.close());
    EXPECT_EQ(controller.ExitCount(), 2);
    // Cancel asks first; answered Cancel, Setup goes on.
    controller.ShowPage(PAGE_EULA);
    press(licence, Qt::Key_Escape);
    EXPECT_FALSE(licence.close());
    EXPECT_EQ(m_box->texts, std::vector<std::wstring>(2, setupres::String(183)));
    EXPECT_EQ(controller.ExitCount(), 2);
    EXPECT_TRUE(licence.isVisible());
    Settle();
}

TEST_F(Browser, ControllerShowsOnePageCallsTheHookAndExits) {
    m_facts->administrator = true;  // the right to restart
    CBrowserController controller(std::make_unique<CBootstrap>());
    CountingPage one, two;
    one.Create();
    two.Create();
    controller.AddPage(1, &one);
    controller.AddPage(2, &two);
    controller.AddPage(1, &two);  // a key keeps its first page
    EXPECT_EQ(controller.Page(1), &one);
    controller.ShowPage(1);
    controller.ShowPage(1);  // shown again: the hook runs again
    EXPECT_EQ(one.shown, 2);
    EXPECT_TRUE(one.isVisible());
    controller.ShowPage(2);
    EXPECT_FALSE(one.isVisible());
    EXPECT_TRUE(two.isVisible());
    EXPECT_EQ(two.shown, 1);

    controller.RequestRestart();
    controller.Exit();
    EXPECT_EQ(CountingControl::Requests(), 1);
    EXPECT_FALSE(controller.HoldsBootstrap());
    controller.Exit();  // only ends the loop again
    EXPECT_EQ(CountingControl::Requests(), 1);
    EXPECT_EQ(controller.ExitCount(), 2);
    Settle();
}

TEST_F(Browser, ItemsAndCheckBoxesPaintTheirColoursAndHitTheirText) {
    EXPECT_EQ(BrowserTextColor(0, false, false), QColor(145, 145, 145));
    EXPECT_EQ(BrowserTextColor(0, false, true), QColor(173, 193, 214));
    EXPECT_EQ(BrowserTextColor(1, true, false), QColor(0, 0, 0));
    EXPECT_EQ(BrowserTextColor(2, true, false), QColor(161, 172, 180));
    EXPECT_EQ(BrowserTextColor(2, true, true), QColor(42, 63, 85));
    EXPECT_EQ(BrowserTextColor(3, true, false), QColor(112, 112, 112));
    EXPECT_EQ(BrowserTextColor(9, true, false), QColor(42, 63, 85));

    CGenericDlg page;
    page.Create();
    page.show();
    page.grab();  // the first paint makes the bold fonts
    CBrowserMenuItem& link = *page.Item(1009);
    CBrowserMenuItem& description = *page.Item(1001);
    const int width = link.width();
    // The first move only starts tracking; the second measures and hovers.
    Move(link, QPoint(3, 3));
    EXPECT_FALSE(link.IsHandCursor());
    EXPECT_TRUE(description.Text().empty());
    Move(link, QPoint(3, 3));
    ASSERT_TRUE(link.IsMeasured());
    EXPECT_TRUE(link.IsHandCursor());
    EXPECT_EQ(description.Text(), setupres::String(216));
    const QRect left = link.HitRect();
    EXPECT_EQ(left.left(), 0);
    EXPECT_FALSE(link.HitTest(QPoint(0, 3)));  // strict on the left edge
    Move(link, QPoint(width - 2, 3));          // past the text
    EXPECT_FALSE(link.IsHandCursor());
    EXPECT_TRUE(description.Text().empty());

    // Moving to the next link: the leave clears, its second move fills.
    Move(link, QPoint(3, 3));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&link, &leave);
    EXPECT_TRUE(description.Text().empty());
    CBrowserMenuItem& drivers = *page.Item(1046);
    Move(drivers, QPoint(3, 3));
    Move(drivers, QPoint(3, 3));
    EXPECT_EQ(description.Text(), setupres::String(237));

    // Centred (17) and right-aligned (18) text.
    link.SetTextFormat(DT_CENTER | DT_WORDBREAK);
    Move(link, QPoint(width / 2, 3));  // tracking again after the leave
    Move(link, QPoint(width / 2, 3));
    const QRect centred = link.HitRect();
    EXPECT_EQ(centred.left(), (width - left.width()) / 2);
    EXPECT_EQ(centred.right() + 1, width - centred.left());
    link.SetTextFormat(DT_RIGHT | DT_WORDBREAK);
    Move(link, QPoint(width - 2, 3));
    EXPECT_EQ(link.HitRect().right() + 1, width);
    EXPECT_EQ(link.HitRect().left(), width - left.width());
    // A new font size keeps the measured rectangle until the text changes.
    const QRect before = link.HitRect();
    link.SetFontSize(20);
    Move(link, QPoint(width - 2, 3));
    EXPECT_EQ(link.HitRect(), before);

    // A label ignores the mouse even with a hover text.
    CBrowserMenuItem& exit = *page.Item(1032);
    exit.SetStatic(true);
    Move(exit, QPoint(3, 3));
    Move(exit, QPoint(3, 3));
    EXPECT_FALSE(exit.IsHandCursor());
    EXPECT_FALSE(exit.IsMeasured());

    // Text after an icon switches back to text mode.
    description.ShowIcon(128);
    EXPECT_EQ(description.ContentMode(), 1);
    description.SetText(L"again");
    EXPECT_EQ(description.ContentMode(), 0);
    EXPECT_FALSE(page.grab().isNull());
}

TEST_F(Browser, ProgramInstallFromStartToFinishAndBack) {
    // The medium: licence and package.
    WriteFile(m_scratch / "medium/ENU/EULA.txt", "The licence of the test medium.\n");
    std::filesystem::create_directories(m_scratch / "source/Skyferry");
    WriteFile(m_scratch / "source/Skyferry/skyferry",
              "#!/bin/sh\necho started > \"$(dirname \"$0\")/../../started\"\n", 0755);
    std::filesystem::create_directories(m_scratch / "medium/bin");
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_scratch / "medium/bin/Skyferry.tar")
                  .status,
              0);

    CSetupApp app;
    ASSERT_TRUE(app.InitInstance());
    CBrowserController& controller = *app.Controller();
    EXPECT_EQ(controller.VisiblePage(), app.Page(PAGE_START));
    EXPECT_TRUE(setuplock::IsHeldHere());

    app.Page(PAGE_START)->OnCommand(1009);
    auto& licence = *dynamic_cast<CEulaDlg*>(app.Page(PAGE_EULA));
    EXPECT_EQ(controller.VisiblePage(), &licence);
    EXPECT_EQ(licence.LicenceEdit()->toPlainText(), QStringLiteral("The licence of the test medium.\n"));
    EXPECT_EQ(licence.LicenceEdit()->font().pointSize(), 8);
    licence.LicenceEdit()->setFocus();
    EXPECT_FALSE(licence.LicenceEdit()->textCursor().hasSelection());
    CBrowserCheckbox& accept = *licence.Check(1015);
    EXPECT_FALSE(licence.Item(1003)->isEnabled());
    Click(accept);
    EXPECT_TRUE(accept.isChecked());
    EXPECT_TRUE(licence.Item(1003)->isEnabled());
    Click(accept);
    EXPECT_FALSE(licence.Item(1003)->isEnabled());
    Click(accept);

    // Next runs the package step as soon as page 6 shows, then page 4.
    licence.OnCommand(1003);
    EXPECT_EQ(controller.VisiblePage(), app.Page(PAGE_FINISH));
    const std::string folder = m_scratch / "home/data/Vorlix";
    EXPECT_TRUE(std::filesystem::exists(folder + "/Skyferry/skyferry"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/Refreshly"));
    EXPECT_EQ(InstalledProgramPath(), W(folder + "/Skyferry/skyferry"));
    EXPECT_TRUE(m_box->texts.empty());

    // Back to the menu, starting the program on the way.
    CFinishDlg& finish = *dynamic_cast<CFinishDlg*>(app.Page(PAGE_FINISH));
    finish.Check(1024)->setChecked(true);
    finish.OnCommand(1034);
    EXPECT_EQ(controller.VisiblePage(), app.Page(PAGE_START));
    for (int i = 0; i < 200 && !std::filesystem::exists(m_scratch / "home/data/started"); ++i) {
        ::usleep(10000);
    }
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "home/data/started"));

    // The same path again re-installs and comes back to page 4; the program
    // file the user changed is kept beside its place, and the window says so.
    WriteFile(folder + "/Skyferry/skyferry", "changed");
    app.Page(PAGE_START)->OnCommand(1009);
    licence.OnCommand(1003);
    EXPECT_EQ(controller.VisiblePage(), app.Page(PAGE_FINISH));
    EXPECT_NE(ReadFile(folder + "/Skyferry/skyferry"), "changed");
    EXPECT_EQ(ReadFile(folder + "/Skyferry/skyferry.changed"), "changed");
    EXPECT_EQ(m_box->texts, std::vector<std::wstring>{L"Kept \"" + W(folder) + L"/Skyferry/skyferry\" as \"" + W(folder) +
                                                      L"/Skyferry/skyferry.changed\": it is not the file Setup "
                                                      L"installed there."});
    finish.OnCommand(1032);
    EXPECT_EQ(controller.ExitCount(), 1);
    Settle();
    EXPECT_EQ(CPackageInstaller().RemoveProduct(), ERROR_SUCCESS);
}

namespace {

// The real package step, with a click on the cancel link at the second
// progress report.
class CancellingEngine : public CInstallerEngine {
public:
    unsigned SetInternalUI(unsigned level) override { return m_engine.SetInternalUI(level); }
    void SetExternalUI(InstallUiHandler handler, unsigned filter, void* context) override {
        m_handler = handler;
        m_context = context;
        m_engine.SetExternalUI(&Relay, filter, this);
    }
    unsigned InstallProduct(const std::wstring& package, const Properties& properties) override {
        return m_engine.InstallProduct(package, properties);
    }
    unsigned ReinstallProduct(const std::wstring& code, unsigned mode, const std::wstring& package) override {
        return m_engine.ReinstallProduct(code, mode, package);
    }
    std::vector<std::wstring> shown;

private:
    static int Relay(void* context, unsigned type, const wchar_t* text) {
        auto* self = static_cast<CancellingEngine*>(context);
        auto* page = static_cast<CInstallMSIProgressDlg*>(self->m_context);
        if ((type & 0xFF000000u) == INSTALLMESSAGE_PROGRESS && std::wstring(text).starts_with(L"1: 2") &&
            ++self->m_reports == 2) {
            page->OnCommand(1048);
        }
        const int answer = self->m_handler(self->m_context, type, text);
        self->shown.push_back(page->Item(1049)->Text());
        return answer;
    }
    CPackageInstaller m_engine;
    InstallUiHandler m_handler = nullptr;
    void* m_context = nullptr;
    int m_reports = 0;
};

}  // namespace

TEST_F(Browser, CancelledInstallRollsBackAndEndsSetup) {
    std::filesystem::create_directories(m_scratch / "source/Skyferry");
    WriteFile(m_scratch / "source/Skyferry/a", std::string(3 << 20, 'a'));
    WriteFile(m_scratch / "source/Skyferry/b", "b");
    // The package comes from the medium Setup runs from, whatever folder
    // its command line ends in.
    std::filesystem::create_directories(m_scratch / "medium/bin");
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_scratch / "medium/bin/Skyferry.tar").status, 0);
    std::filesystem::create_directories(m_scratch / "cdrom/bin");
    m_facts->commandLine = std::vector<std::string>{"skyferry-setup", m_scratch / "cdrom/"};
    EXPECT_EQ(CInstallMSIProgressDlg::PackagePath(), W(m_scratch / "medium/bin/Skyferry.tar"));
    EXPECT_EQ(CPackageInstaller::MediumChecksumList(), m_scratch / "medium/bin/SHA256SUMS");
    const std::string before = setuptest::Run({"find", m_scratch / "home", "-printf", "%P %y\n"}).text;
    auto engine = std::make_unique<CancellingEngine>();
    CancellingEngine* relay = engine.get();
    auto previous = CInstallerEngine::Replace(std::move(engine));

    CBrowserController controller(std::make_unique<CBootstrap>());
    CInstallMSIProgressDlg page;
    page.Create();
    page.SetController(&controller);
    controller.AddPage(PAGE_INSTALL, &page);
    m_box->answers = {SB_IDYES};
    controller.ShowPage(PAGE_INSTALL);

    EXPECT_TRUE(page.IsCancelled());
    ASSERT_GE(m_box->captions.size(), 2u);
    EXPECT_EQ(m_box->texts[0], setupres::String(268));
    EXPECT_EQ(m_box->captions[0], L"Skyferry\u2122");
    EXPECT_TRUE(Asked(197));
    EXPECT_NE(std::find(relay->shown.begin(), relay->shown.end(), setupres::String(266) + L"..."), relay->shown.end());
    EXPECT_GE(controller.ExitCount(), 1);
    EXPECT_EQ(setuptest::Run({"find", m_scratch / "home", "-printf", "%P %y\n"}).text, before);
    CInstallerEngine::Replace(std::move(previous));
    Settle();
}

// Setup holds the one Setup lock from its start to its end: another Setup
// finds it held. A Setup that finds another one holding it ends without a
// word; one that cannot take it (its folder is open to others) says why.
TEST_F(Browser, SetupHoldsItsLockForTheWholeRun) {
    WriteFile(m_scratch / "medium/ENU/EULA.txt", "licence\n");
    const std::string lock = m_scratch / "install.lock";
    {
        CSetupApp app;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(setuplock::IsHeldHere());
        EXPECT_EQ(setuptest::RunHelper({"busy"}, {"SETUP_TEST_LOCK_PATH=" + lock}).text, "1\n");
        Settle();
    }
    EXPECT_FALSE(setuplock::IsHeldHere());
    EXPECT_FALSE(std::filesystem::exists(lock));
    {
        int input[2];
        int output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        const pid_t other = ::fork();
        if (other == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::execl(SETUP_TEST_HELPER, SETUP_TEST_HELPER, "hold-lock", lock.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        char held[5] = {};
        ASSERT_EQ(::read(output[0], held, 5), 5);
        CSetupApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_FALSE(app.Failed());
        EXPECT_TRUE(m_box->texts.empty());
        ::close(input[1]);
        ::close(output[0]);
        int status = 0;
        ::waitpid(other, &status, 0);
    }
    const std::string open = m_scratch / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    m_facts->lockPath = open + "/install.lock";
    CSetupApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.Failed());
    ASSERT_EQ(m_box->texts.size(), 1u);
    EXPECT_NE(m_box->texts[0].find(L"the folder \"" + W(open) + L"\" must be"), std::wstring::npos);
    EXPECT_TRUE(std::filesystem::is_empty(open));
}

// A Setup that ended by a fault left its record in Setup's lock file: the
// next install browser tells it (what the fault was, where, and the
// process) before its first page, once; a record it cannot read is told as
// such.
TEST_F(Browser, TheBrowserTellsTheFaultOfTheLastSetup) {
    WriteFile(m_scratch / "medium/ENU/EULA.txt", "licence\n");
    const std::string lock = m_scratch / "install.lock";
    const struct {
        const char* record;
        std::vector<std::wstring> told;  // parts of what the box says
    } cases[] = {
        {"VORLIX SETUP FAULT 1\nprocess 4242\ntime 1700000000\nsignal 11\nmessage Write access violation at data "
         "address 0x0,\\nprogram address 0x0000000000401000.\nplace 4096 skyferry-setup\nframe 4096 skyferry-setup\n"
         "end\n",
         {L"The last Setup (process 4242) ended with a fault at ",
          L": Write access violation at data address 0x0, program address 0x0000000000401000 (in "
          L"skyferry-setup+0x1000)."}},
        {"VORLIX SETUP FAULT 1\nprocess 4242\ntime 1700000000\nsignal 6\nmessage Exception: 0x40000015 at program "
         "address 0x0000000000401000.\n",
         {L": Exception: 0x40000015 at program address 0x0000000000401000."}},
        {"VORLIX SETUP FAULT 1\nproc", {L"The last Setup ended with a fault, and its record of it cannot be read."}},
    };
    for (const auto& c : cases) {
        WriteFile(lock, c.record, 0600);
        m_box->texts.clear();
        {
            CSetupApp app;
            ASSERT_TRUE(app.InitInstance());
            ASSERT_EQ(m_box->texts.size(), 1u) << c.record;
            for (const std::wstring& part : c.told) {
                EXPECT_NE(m_box->texts[0].find(part), std::wstring::npos) << setuptext::Native(m_box->texts[0]);
            }
            Settle();
        }
        EXPECT_FALSE(std::filesystem::exists(lock)) << "the record is told once";
        CSetupApp again;
        ASSERT_TRUE(again.InitInstance());
        EXPECT_EQ(m_box->texts.size(), 1u);
        Settle();
    }
}

// Run as root from a medium that another user can change, the install
// browser says so and ends before its first page; the language library on
// such a medium, or one that another user could have changed, is never
// loaded (its code would run as root), and a browser without it says so,
// naming it. Another user may be let write by an access list under a mode
// that looks closed (664 root:root); the medium's parts include Setup's
// own program, the licence folder and its licence, and the folders above
// the medium (one open to all only when sticky, as /tmp is).
TEST_F(Browser, RunAsRootTheBrowserRefusesAMediumOthersCanChange) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's Setup judges its medium";
    }
    // The lock apart from the folders judged here.
    m_facts->lockPath = m_scratch / "run/install.lock";
    const std::string medium = m_scratch / "medium";
    const std::string library = medium + "/skyferry-setupENU.so";
    std::filesystem::copy_file(SETUP_LANGUAGE_LIBRARY, library);
    WriteFile(medium + "/ENU/EULA.txt", "licence\n");
    WriteFile(medium + "/skyferry-setup", "#!/bin/sh\n", 0755);
    const auto refusedStart = [&](const std::string& what) {
        m_box->texts.clear();
        CSetupApp app;
        EXPECT_FALSE(app.InitInstance()) << what;
        EXPECT_TRUE(app.Failed()) << what;
        return m_box->texts.size() == 1 ? m_box->texts[0] : std::wstring(L"(no single message)");
    };
    ASSERT_EQ(::chmod(medium.c_str(), 0777), 0);
    EXPECT_FALSE(setupres::LoadLanguageLibrary()) << "the library of a medium open to all";
    EXPECT_NE(refusedStart("a medium open to all")
                  .find(L"The medium is refused: \"" + W(medium) + L"\" is not root's alone."),
              std::wstring::npos);
    ASSERT_EQ(::chmod(medium.c_str(), 0755), 0);
    ASSERT_EQ(::chown(library.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(setupres::LoadLanguageLibrary()) << "another user's library";
    const std::wstring told = refusedStart("another user's library");
    EXPECT_NE(told.find(L"Setup cannot make its page 1: the language library \"" + W(library) +
                        L"\" is refused: it is not root's alone. Run as root, Setup uses only a medium"),
              std::wstring::npos)
        << setuptext::Native(told);
    ASSERT_EQ(::chown(library.c_str(), 0, 0), 0);
    ASSERT_EQ(setuptest::Run({"setfacl", "-m", "u:nobody:rw", library}).status, 0);
    EXPECT_FALSE(setupres::LoadLanguageLibrary()) << "a library another user may write by its access list";
    ASSERT_EQ(setuptest::Run({"setfacl", "-b", library}).status, 0);
    EXPECT_TRUE(setupres::LoadLanguageLibrary()) << "root's library on root's medium";

    // With the library loaded, the other parts, each refused by name.
    const struct {
        const char* what;
        std::string path;
        const char* acl;  // setfacl's entry, or a mode alone
        mode_t mode;
    } cases[] = {
        {"the licence folder open to all", medium + "/ENU", nullptr, 0777},
        {"the licence another user may write", medium + "/ENU/EULA.txt", "u:nobody:rw", 0},
        {"Setup's program another group may write", medium + "/skyferry-setup", "g:nogroup:rwx", 0},
        {"the folder above the medium open to all", m_scratch.Path(), nullptr, 0777},
        {"the folder above the medium another user may write", m_scratch.Path(), "u:nobody:rwx", 0},
    };
    for (const auto& c : cases) {
        struct stat was {};
        ASSERT_EQ(::stat(c.path.c_str(), &was), 0);
        const Output set = c.acl != nullptr ? setuptest::Run({"setfacl", "-m", c.acl, c.path})
                                            : Output{::chmod(c.path.c_str(), c.mode), ""};
        ASSERT_EQ(set.status, 0) << c.what;
        EXPECT_NE(refusedStart(c.what).find(L"The medium is refused: \"" + W(c.path) + L"\" is not root's alone."),
                  std::wstring::npos)
            << c.what << ": " << setuptext::Native(m_box->texts.empty() ? L"" : m_box->texts[0]);
        ASSERT_EQ(setuptest::Run({"setfacl", "-b", c.path}).status, 0);
        ASSERT_EQ(::chmod(c.path.c_str(), was.st_mode & 07777), 0);
    }
    // Above the medium, a folder open to all but sticky keeps its folders
    // to their owners: the browser starts.
    ASSERT_EQ(::chmod(m_scratch.Path().c_str(), 01777), 0);
    {
        m_box->texts.clear();
        CSetupApp app;
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(m_box->texts.empty());
        Settle();
    }
    ASSERT_EQ(::chmod(m_scratch.Path().c_str(), 0700), 0);
    ASSERT_TRUE(setupres::LoadLanguageLibrary(SETUP_LANGUAGE_LIBRARY));
}

// A package that does not open leaves no folder recorded in the registry and
// none made: the folders are registered by a successful install alone.
TEST_F(Browser, DamagedPackageLeavesNoFolderRecorded) {
    std::filesystem::create_directories(m_scratch / "medium/bin");
    WriteFile(m_scratch / "medium/bin/Skyferry.tar", std::string(1024, 'x'));
    WriteFile(m_scratch / "medium/bin/SHA256SUMS", "");
    const std::string before = setuptest::Run({"find", m_scratch / "home", "-printf", "%P %y\n"}).text;
    CBrowserController controller(std::make_unique<CBootstrap>());
    CInstallMSIProgressDlg page;
    page.Create();
    page.SetController(&controller);
    controller.AddPage(PAGE_INSTALL, &page);
    controller.ShowPage(PAGE_INSTALL);

    EXPECT_TRUE(Asked(197));
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::ProductKey, L"InstallDir", value));
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::UpdaterKey, L"InstallDir", value));
    EXPECT_FALSE(setupregistry::KeyExists(HKEY_CURRENT_USER, L"Software\\Vorlix"));
    EXPECT_EQ(setuptest::Run({"find", m_scratch / "home", "-printf", "%P %y\n"}).text, before);
    Settle();
}

namespace {

// No device installation under way, whatever the machine's udev says (a
// plain user's udevadm may not reach it).
class QuietDeviceEvents : public CDeviceEvents {
public:
    bool IsInstallPending() const override { return false; }
};

}  // namespace

TEST_F(Browser, DriverPathChecksInstallerAndConnectPages) {
    const struct EventsScope {
        std::unique_ptr<CDeviceEvents> previous;
        ~EventsScope() { CDeviceEvents::Replace(std::move(previous)); }
    } events{CDeviceEvents::Replace(std::make_unique<QuietDeviceEvents>())};
    CBrowserController controller(std::make_unique<CBootstrap>());
    CMainPageDlg main;
    CEulaDlg2 licence;
    CStartInstallDlg start;
    CDeviceConnectDlg connect;
    CFinishInstallDlg finish;
    for (CBrowserPage* page : std::initializer_list<CBrowserPage*>{&main, &licence, &start, &connect, &finish}) {
        page->Create();
        page->SetController(&controller);
    }
    controller.AddPage(PAGE_MAIN, &main);
    controller.AddPage(PAGE_EULA2, &licence);
    controller.AddPage(PAGE_START_INSTALL, &start);
    controller.AddPage(PAGE_DEVICE_CONNECT, &connect);
    controller.AddPage(PAGE_FINISH_INSTALL, &finish);

    // Not root: the page says so and Setup ends with code 1 through Exit.
    controller.ShowPage(PAGE_MAIN);
    EXPECT_TRUE(Asked(155));
    EXPECT_EQ(controller.ExitCount(), 1);
    EXPECT_EQ(controller.LastExitCode(), 1);
    EXPECT_FALSE(main.Item(1002)->isEnabled());

    // Root, nothing connected: on to the licence and the driver installer.
    m_facts->administrator = true;
    controller.ShowPage(PAGE_MAIN);
    EXPECT_TRUE(main.Item(1002)->isEnabled());
    main.OnCommand(1002);
    EXPECT_EQ(controller.VisiblePage(), &licence);
    licence.Check(1015)->setChecked(true);
    licence.OnCommand(1015);
    licence.OnCommand(1003);
    EXPECT_EQ(controller.VisiblePage(), &start);

    // The driver installer is Setup as a child; a failed run keeps the page.
    const std::string installer = m_scratch / "fake-setup";
    WriteFile(installer, "#!/bin/sh\n[ \"$1 $2\" = \"--install-drivers aviation\" ] && exit \"$(cat \"$0.code\")\"\nexit 9\n",
              0755);
    WriteFile(installer + ".code", "1");
    m_facts->packageStep = installer;
    start.OnCommand(1017);
    EXPECT_TRUE(Asked(277));
    EXPECT_EQ(controller.VisiblePage(), &start);
    EXPECT_TRUE(start.Item(1017)->isEnabled());
    WriteFile(installer + ".code", "0");
    start.OnCommand(1017);
    EXPECT_EQ(controller.VisiblePage(), &connect);
    EXPECT_EQ(connect.Item(1018)->Text(), setupres::String(202));
    EXPECT_EQ(CDeviceConnectDlg::ConnectTextFor(8), 189u);
    EXPECT_EQ(CDeviceConnectDlg::ConnectTextFor(11), 164u);

    // No programmer connected: the page stays and says so.
    connect.OnCommand(1017);
    EXPECT_TRUE(Asked(209));
    EXPECT_EQ(controller.VisiblePage(), &connect);

    // The exit question: Cancel stays, OK leaves.
    m_box->answers = {SB_IDCANCEL, SB_IDOK};
    const int exits = controller.ExitCount();
    connect.OnCommand(1000);
    EXPECT_EQ(controller.ExitCount(), exits);
    connect.OnCommand(1000);
    EXPECT_EQ(controller.ExitCount(), exits + 1);
    Settle();
}

TEST_F(Browser, EveryPageHasItsTemplateAndTexts) {
    const struct {
        unsigned id;
        int controls;
    } templates[] = {{145, 6}, {136, 7}, {241, 7}, {213, 6}, {244, 6}, {245, 8}, {130, 4},
                     {138, 4}, {148, 5}, {151, 5}, {143, 4}, {141, 5}, {215, 4}};
    for (const auto& t : templates) {
        EXPECT_EQ(setupres::Template(t.id).size(), static_cast<std::size_t>(t.controls)) << t.id;
    }
    for (const unsigned id : {134u, 135u, 157u, 159u, 183u, 193u, 197u, 203u, 211u, 223u, 263u, 266u, 268u, 269u}) {
        EXPECT_FALSE(setupres::String(id).empty()) << id;
    }
    EXPECT_NE(setupres::String(263).find(L"%s"), std::wstring::npos);
    EXPECT_FALSE(setupres::Bitmap(132).isNull());
    EXPECT_FALSE(setupres::Bitmap(129).isNull());
    EXPECT_FALSE(setupres::Icon(128).isNull());
    std::vector<setupres::TemplateControl> controls;
    EXPECT_FALSE(setupres::ParseTemplate("ITEM 1 2 3\n", controls));
    EXPECT_FALSE(setupres::ParseTemplate("KNOB 1 2 3 4 5\n", controls));
    EXPECT_FALSE(setupres::ParseTemplate("ITEM 1 2 3 -4 5\n", controls));
}

namespace {

// Registers the product (and nothing else) and answers with a result code.
class RegisteringEngine : public CInstallerEngine {
public:
    explicit RegisteringEngine(unsigned result) : m_result(result) {}
    unsigned SetInternalUI(unsigned) override { return 0; }
    void SetExternalUI(InstallUiHandler, unsigned, void*) override {}
    unsigned InstallProduct(const std::wstring&, const Properties& properties) override {
        for (const auto& [name, value] : properties) {
            if (name == L"TARGETDIR") {
                setupregistry::CreateKey(installkeys::InstallHive(), installkeys::InstalledKey);
                CInstallActions::WriteRegString(installkeys::InstallHive(), installkeys::InstalledKey, L"SKYFRY",
                                                value);
            }
        }
        return m_result;
    }
    unsigned ReinstallProduct(const std::wstring&, unsigned, const std::wstring&) override { return m_result; }

private:
    unsigned m_result;
};

// The installer page and the finish page under a controller of their own.
struct InstallAndFinish {
    CBrowserController controller{std::make_unique<CBootstrap>()};
    CInstallMSIProgressDlg page;
    CFinishDlg finish;

    InstallAndFinish() {
        page.Create();
        finish.Create();
        page.SetController(&controller);
        controller.AddPage(PAGE_INSTALL, &page);
        controller.AddPage(PAGE_FINISH, &finish);
    }
};

// udev as if it took every request.
class QuietUdev : public CUdevControl {
public:
    bool Reload() const override { return true; }
    bool Trigger(std::uint16_t, std::uint16_t) const override { return true; }
};

}  // namespace

TEST_F(Browser, AFailureWithTheProductRegisteredIsShownBeforeTheFinishPage) {
    auto previous = CInstallerEngine::Replace(std::make_unique<RegisteringEngine>(ERROR_INSTALL_FAILURE));
    InstallAndFinish pages;
    pages.controller.ShowPage(PAGE_INSTALL);
    CInstallerEngine::Replace(std::move(previous));

    EXPECT_EQ(CInstallMSIProgressDlg::State().installStatus, 101);
    ASSERT_EQ(m_box->texts.size(), 1u);
    EXPECT_NE(m_box->texts[0].find(L"1603"), std::wstring::npos);
    EXPECT_EQ(pages.controller.VisiblePage(), &pages.finish);
    EXPECT_EQ(pages.controller.ExitCount(), 0);
    Settle();
}

// Installed for everyone, the program is followed by its USB drivers: when
// their step fails (a rules file of the medium that its checksum list does
// not vouch for), the window says so before the finish page.
TEST_F(Browser, AFailedDriverStepAfterTheInstallIsShownBeforeTheFinishPage) {
    m_facts->administrator = true;
    m_facts->rootPrefix = m_scratch / "root";
    std::filesystem::copy(SETUP_MEDIUM "/USB_Drivers", m_scratch / "medium/USB_Drivers",
                          std::filesystem::copy_options::recursive);
    const std::string rules = m_scratch / "medium/USB_Drivers/I386/vrlxusb.rules";
    WriteFile(rules, ReadFile(rules) + "# changed\n");
    const struct Scope {
        std::unique_ptr<CInstallerEngine> engine;
        std::unique_ptr<CUdevControl> udev;
        ~Scope() {
            CInstallerEngine::Replace(std::move(engine));
            CUdevControl::Replace(std::move(udev));
            CInstallActions::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorlix\\Installed");
        }
    } scope{CInstallerEngine::Replace(std::make_unique<RegisteringEngine>(ERROR_SUCCESS)),
            CUdevControl::Replace(std::make_unique<QuietUdev>())};
    InstallAndFinish pages;
    pages.controller.ShowPage(PAGE_INSTALL);

    EXPECT_FALSE(std::filesystem::exists(m_scratch / "root/etc/udev/rules.d/60-vorlix-vrlxusb.rules"));
    EXPECT_EQ(m_box->texts, std::vector<std::wstring>{setupres::String(279)});
    EXPECT_EQ(pages.controller.VisiblePage(), &pages.finish);
    EXPECT_EQ(pages.controller.ExitCount(), 0);
    Settle();
}

namespace {

// What a message box showed, read the moment it is shown (whoever answers it).
class BoxReader : public QObject {
public:
    BoxReader() { qApp->installEventFilter(this); }
    ~BoxReader() override { qApp->removeEventFilter(this); }
    QString text;
    Qt::TextFormat format = Qt::AutoText;

private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box != nullptr && event->type() == QEvent::Show) {
            text = box->text().remove(QChar(0x200B));
            format = box->textFormat();
            QMetaObject::invokeMethod(box->button(QMessageBox::Ok), &QAbstractButton::click, Qt::QueuedConnection);
        }
        return false;
    }
};

// A message names folders and files as they are: a folder called "<b>maps</b> & more" is not markup.
TEST_F(Browser, AMessageShowsItsTextAsWritten) {
    const std::wstring text = L"Skyferry cannot be installed into /home/<b>maps</b> & more.";
    BoxReader reader;
    EXPECT_EQ(CSetupMessageBox().Show(nullptr, text, L"", SB_OK), SB_IDOK);
    EXPECT_EQ(reader.format, Qt::PlainText);
    EXPECT_EQ(reader.text, QString::fromStdWString(text));
}

}  // namespace

namespace {

// A medium in a folder: the package of a program file with the given text,
// and its checksum list.
void MakeMedium(const ScratchFolder& scratch, const std::string& medium, const std::string& text) {
    std::filesystem::remove_all(scratch / "source");
    std::filesystem::create_directories(scratch / "source/Skyferry");
    WriteFile(scratch / "source/Skyferry/skyferry", "#!/bin/sh\n# " + text + "\n", 0755);
    std::filesystem::create_directories(medium + "/bin");
    ASSERT_EQ(setuptest::MakePackage(scratch / "source", medium + "/bin/Skyferry.tar").status, 0);
}

}  // namespace

// Once installed, the window installs again from the medium Setup runs from,
// into the folder of the install: moved to another place and newer, the
// medium's package is the one installed, without a word of failure.
TEST_F(Browser, ReinstallTakesThePackageOfTheMediumSetupRunsFrom) {
    MakeMedium(m_scratch, m_scratch / "medium", "first");
    InstallAndFinish pages;
    pages.controller.ShowPage(PAGE_INSTALL);
    const std::string program = m_scratch / "home/data/Vorlix/Skyferry/skyferry";
    ASSERT_EQ(ReadFile(program), "#!/bin/sh\n# first\n");

    std::filesystem::rename(m_scratch / "medium", m_scratch / "moved");
    m_facts->moduleFolder = m_scratch / "moved/";
    MakeMedium(m_scratch, m_scratch / "moved", "second");
    pages.controller.ShowPage(PAGE_INSTALL);
    EXPECT_TRUE(m_box->texts.empty()) << setuptext::Native(m_box->texts.front());
    EXPECT_EQ(pages.controller.VisiblePage(), &pages.finish);
    EXPECT_EQ(ReadFile(program), "#!/bin/sh\n# second\n");
    EXPECT_EQ(CPackageInstaller().RemoveProduct(), ERROR_SUCCESS);
    Settle();
}

// An install whose record is damaged is installed afresh into its folder by
// the window, which gives it a new record: the uninstall then takes it away.
TEST_F(Browser, ReinstallOverADamagedRecordInstallsAfreshIntoItsFolder) {
    MakeMedium(m_scratch, m_scratch / "medium", "first");
    InstallAndFinish pages;
    pages.controller.ShowPage(PAGE_INSTALL);
    const std::string manifest = m_scratch / "home/data/Vorlix/.skyferry-manifest";
    WriteFile(manifest, ReadFile(manifest) + "folder\t/\n");
    ASSERT_EQ(CPackageInstaller().RemoveProduct(), ERROR_BAD_CONFIGURATION);

    pages.controller.ShowPage(PAGE_INSTALL);
    EXPECT_TRUE(m_box->texts.empty()) << setuptext::Native(m_box->texts.front());
    EXPECT_EQ(pages.controller.VisiblePage(), &pages.finish);
    EXPECT_EQ(CPackageInstaller().RemoveProduct(), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "home/data/Vorlix"));
    Settle();
}

// A re-install that fails (the medium's package differs from its checksum
// list) changes nothing, and the window says what failed and that nothing
// changed before the finish page.
TEST_F(Browser, AFailedReinstallSaysWhatFailedAndThatNothingChanged) {
    MakeMedium(m_scratch, m_scratch / "medium", "first");
    InstallAndFinish pages;
    pages.controller.ShowPage(PAGE_INSTALL);
    const std::string list = ReadFile(m_scratch / "medium/bin/SHA256SUMS");
    MakeMedium(m_scratch, m_scratch / "medium", "second");
    WriteFile(m_scratch / "medium/bin/SHA256SUMS", list);
    const auto tree = [&] { return setuptest::Run({"find", m_scratch / "home", "-printf", "%P %y %s\n"}).text; };
    const std::string before = tree();

    pages.controller.ShowPage(PAGE_INSTALL);
    ASSERT_EQ(m_box->texts.size(), 2u);
    const std::wstring cause = L"The package's file \"Skyferry/skyferry\" is damaged";
    EXPECT_NE(m_box->texts[0].find(cause), std::wstring::npos);
    EXPECT_NE(m_box->texts[1].find(cause), std::wstring::npos);
    EXPECT_NE(m_box->texts[1].find(L"could not be installed again (error 1619). Nothing was changed"),
              std::wstring::npos);
    EXPECT_EQ(pages.controller.VisiblePage(), &pages.finish);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(CPackageInstaller().RemoveProduct(), ERROR_SUCCESS);
    Settle();
}

// The window's room check names the folder whose file system it asked, and
// its free space: here /proc, on which there is none.
TEST_F(Browser, TheRoomCheckNamesTheFolderItAskedAndItsFreeSpace) {
    ASSERT_TRUE(setupregistry::CreateKey(HKEY_CURRENT_USER, installkeys::ProductKey));
    ASSERT_TRUE(CInstallActions::WriteRegString(HKEY_CURRENT_USER, installkeys::ProductKey, L"InstallDir",
                                                L"/proc/no-such-folder/Vorlix"));
    InstallAndFinish pages;
    pages.controller.ShowPage(PAGE_INSTALL);
    EXPECT_EQ(m_box->texts, std::vector<std::wstring>{L"There is not enough free space for Skyferry in \"/proc\": 0 MB "
                                                      L"are free, 1540 MB are needed."});
    EXPECT_NE(pages.controller.VisiblePage(), &pages.finish);
    EXPECT_GE(pages.controller.ExitCount(), 1);
    Settle();
}

// Setup's language library and licence on a medium whose folder name is no
// UTF-8 (a Latin-1 byte): found there by their names' own bytes.
TEST_F(Browser, TheLanguageLibraryLoadsFromAFolderWhoseNameIsNoUtf8) {
    const std::string medium = m_scratch / "m\xE9" "dium/";
    std::filesystem::create_directories(medium + "ENU");
    std::filesystem::copy_file(SETUP_LANGUAGE_LIBRARY, medium + "skyferry-setupENU.so");
    WriteFile(medium + "ENU/EULA.txt", "The licence of the test medium.\n");
    m_facts->moduleFolder = medium;
    const bool loaded = setupres::LoadLanguageLibrary();
    std::wstring licence;
    const bool read = ReadTextFile(CInstallActions::GetModuleFolder() + L"ENU/EULA.txt", licence);
    ASSERT_TRUE(setupres::LoadLanguageLibrary(SETUP_LANGUAGE_LIBRARY));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(read);
    EXPECT_EQ(licence, L"The licence of the test medium.\n");
}


namespace {

// What assistive technology reads of a control.
struct Accessible {
    QAccessible::Role role;
    QString name;
    QString description;
};

Accessible AccessibleOf(QWidget* control) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
    if (read == nullptr) {
        return {QAccessible::NoRole, QString(), QString()};
    }
    return {read->role(), read->text(QAccessible::Name), read->text(QAccessible::Description)};
}

}  // namespace

// The program's install from the start page to the finish page by keys
// alone, as a keyboard user goes: Tab and Shift+Tab through the links and
// check boxes in the template's order (labels, pictures and the description
// line take no focus; a disabled link is passed over), Enter or Space on a
// link, Space on the check box, Escape to leave. Assistive technology reads
// every link as a link and every check box as a check box, each named by its
// text and described by its hover text, and can follow a link.
TEST_F(Browser, TheProgramInstallWorksFromTheKeyboardAndNamesItsControls) {
    ASSERT_NO_FATAL_FAILURE(MakeQuietMedium());
    CSetupApp app;
    ASSERT_TRUE(app.InitInstance());
    CBrowserController& controller = *app.Controller();

    // Every page: what takes the focus, and what assistive technology reads.
    for (const int key : {PAGE_START, PAGE_GET_READER, PAGE_FINISH, PAGE_EULA, PAGE_INSTALL, PAGE_PATH_VERIFY,
                          PAGE_MAIN, PAGE_EULA2, PAGE_START_INSTALL, PAGE_DEVICE_CONNECT, PAGE_ALREADY_INSTALLED,
                          PAGE_DEVICE_CONNECT2, PAGE_FINISH_INSTALL}) {
        // By dynamic_cast: the controls declare no meta-object of their own.
        const QList<QWidget*> controls = app.Page(key)->findChildren<QWidget*>();
        for (QWidget* control : controls) {
            auto* item = dynamic_cast<CBrowserMenuItem*>(control);
            if (item == nullptr) {
                continue;
            }
            const Accessible read = AccessibleOf(item);
            const QString text = QString::fromStdWString(item->Text());
            if (item->IsLink()) {
                EXPECT_EQ(read.role, QAccessible::Link) << key << " " << item->Id();
                EXPECT_FALSE(read.name.isEmpty()) << key << " " << item->Id();
                EXPECT_EQ(item->focusPolicy(), Qt::StrongFocus) << key << " " << item->Id();
            } else {
                EXPECT_EQ(read.role, item->ContentMode() == 0 ? QAccessible::StaticText : QAccessible::Graphic)
                    << key << " " << item->Id();
                EXPECT_EQ(item->focusPolicy(), Qt::NoFocus) << key << " " << item->Id();
            }
            EXPECT_EQ(read.name, item->ContentMode() == 0 ? text : QString()) << key << " " << item->Id();
        }
        for (QWidget* control : controls) {
            auto* check = dynamic_cast<CBrowserCheckbox*>(control);
            if (check == nullptr) {
                continue;
            }
            const Accessible read = AccessibleOf(check);
            EXPECT_EQ(read.role, QAccessible::CheckBox) << key << " " << check->Id();
            EXPECT_EQ(read.name, QString::fromStdWString(check->Text())) << key << " " << check->Id();
            EXPECT_FALSE(read.name.isEmpty()) << key << " " << check->Id();
            EXPECT_NE(check->focusPolicy(), Qt::NoFocus) << key << " " << check->Id();
        }
    }

    const auto focused = [&] { return QApplication::focusWidget(); };
    const auto key = [&](int pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = focused() != nullptr ? focused() : controller.VisiblePage();
        QTest::keyClick(target, static_cast<Qt::Key>(pressed), modifiers);
        Settle();
    };
    // The start page: its links in order, round and back.
    CBrowserPage& start = *app.Page(PAGE_START);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&start));
    ASSERT_EQ(focused(), start.Item(1009));
    const Accessible install = AccessibleOf(start.Item(1009));
    EXPECT_EQ(install.name, QString::fromStdWString(setupres::String(157)));
    EXPECT_EQ(install.description, QString::fromStdWString(setupres::String(216)));
    // The description line shows the focused link's hover text.
    EXPECT_EQ(start.Item(1001)->Text(), setupres::String(216));
    for (const int id : {1046, 1041, 1042, 1032, 1009}) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), start.Item(id)) << id;
    }
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), start.Item(1032));
    EXPECT_EQ(start.Item(1001)->Text(), setupres::String(140));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), start.Item(1009));
    key(Qt::Key_Return);

    // The licence: its text, the box, Cancel; Next once the box is ticked.
    auto& licence = *dynamic_cast<CEulaDlg*>(app.Page(PAGE_EULA));
    ASSERT_EQ(controller.VisiblePage(), &licence);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&licence));
    EXPECT_EQ(focused(), licence.LicenceEdit());
    key(Qt::Key_Tab);
    CBrowserCheckbox& accept = *licence.Check(1015);
    EXPECT_EQ(focused(), &accept);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), licence.Item(1000));  // Next, disabled, is passed over
    key(Qt::Key_Tab, Qt::ShiftModifier);
    key(Qt::Key_Space);
    EXPECT_TRUE(accept.isChecked());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&accept)->state().checked);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), licence.Item(1003));
    key(Qt::Key_Space);  // the install runs, then the finish page

    // The finish page: back to the start page through assistive
    // technology's press on the link, and Escape leaves Setup.
    CBrowserPage& finish = *app.Page(PAGE_FINISH);
    ASSERT_EQ(controller.VisiblePage(), &finish);
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "home/data/Vorlix/Skyferry/skyferry"));
    EXPECT_TRUE(m_box->texts.empty());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&finish));
    EXPECT_EQ(focused(), finish.Check(1031));
    QAccessibleInterface* back = QAccessible::queryAccessibleInterface(finish.Item(1034));
    ASSERT_NE(back->actionInterface(), nullptr);
    EXPECT_EQ(back->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    back->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(controller.VisiblePage(), &start);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&start));
    EXPECT_EQ(controller.ExitCount(), 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(controller.ExitCount(), 1);
    Settle();
    EXPECT_EQ(CPackageInstaller().RemoveProduct(), ERROR_SUCCESS);
}

namespace {

// Invokes a control's accessible action, as assistive technology does (a
// screen reader, voice control, a switch).
void Act(QWidget* control, const QString& action) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->actionInterface(), nullptr);
    ASSERT_TRUE(read->actionInterface()->actionNames().contains(action))
        << read->text(QAccessible::Name).toStdString() << ": " << action.toStdString();
    read->actionInterface()->doAction(action);
}

// The first control of a page that takes the focus by Tab, in the order of
// the page's template.
QWidget* FirstFocusable(const CBrowserPage& page) {
    for (QWidget* control : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0) {
            return control;
        }
    }
    return nullptr;
}

}  // namespace

// The program's install by accessible actions alone, as voice control or a
// switch user drives it: every control the user acts on is named, has its
// role and offers its action; each page, once shown, has its first control
// focused; the licence box ticked by its toggle action turns Next on.
TEST_F(Browser, TheProgramInstallIsDoneByAccessibleActionsAlone) {
    ASSERT_NO_FATAL_FAILURE(MakeQuietMedium());
    CSetupApp app;
    ASSERT_TRUE(app.InitInstance());
    CBrowserController& controller = *app.Controller();
    const auto shown = [&](int key) {
        CBrowserPage* page = app.Page(key);
        EXPECT_EQ(controller.VisiblePage(), page);
        EXPECT_TRUE(QTest::qWaitForWindowActive(page));
        EXPECT_EQ(QApplication::focusWidget(), FirstFocusable(*page)) << key;
        // What the user acts on: named, in its role, with its action.
        for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!control->isVisible() || (control->focusPolicy() & Qt::TabFocus) == 0) {
                continue;
            }
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
            SCOPED_TRACE(read->text(QAccessible::Name).toStdString());
            EXPECT_FALSE(read->text(QAccessible::Name).isEmpty()) << key;
            if (auto* check = dynamic_cast<CBrowserCheckbox*>(control)) {
                EXPECT_EQ(read->role(), QAccessible::CheckBox);
                EXPECT_TRUE(read->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            } else if (dynamic_cast<CBrowserMenuItem*>(control) != nullptr) {
                EXPECT_EQ(read->role(), QAccessible::Link);
                EXPECT_EQ(read->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                          control->isEnabled());
            } else {
                EXPECT_EQ(read->role(), QAccessible::EditableText);  // the licence, read by its text interface
                EXPECT_NE(read->textInterface(), nullptr);
            }
        }
        return page;
    };
    CBrowserPage* start = shown(PAGE_START);
    Act(start->Item(1009), QAccessibleActionInterface::pressAction());
    auto& licence = *dynamic_cast<CEulaDlg*>(shown(PAGE_EULA));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(licence.LicenceEdit())->text(QAccessible::Name),
              setupres::Text(146));
    EXPECT_FALSE(licence.Item(1003)->isEnabled());
    Act(licence.Check(1015), QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(licence.Check(1015)->isChecked());
    ASSERT_TRUE(licence.Item(1003)->isEnabled()) << "the box's toggle left Next off";
    Act(licence.Check(1015), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(licence.Item(1003)->isEnabled());
    Act(licence.Check(1015), QAccessibleActionInterface::toggleAction());
    // Next runs the install, which names its bar, then the finish page.
    const QProgressBar* bar = dynamic_cast<QProgressBar*>(app.Page(PAGE_INSTALL)->Control(1053));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<QProgressBar*>(bar))->text(QAccessible::Name),
              setupres::Text(269));
    Act(licence.Item(1003), QAccessibleActionInterface::pressAction());
    CBrowserPage* finish = shown(PAGE_FINISH);
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "home/data/Vorlix/Skyferry/skyferry"));
    EXPECT_TRUE(m_box->texts.empty());
    Act(finish->Item(1032), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(controller.ExitCount(), 1);
    Settle();
    EXPECT_EQ(CPackageInstaller().RemoveProduct(), ERROR_SUCCESS);
}

namespace {

// Where a control's painting puts ink, right of the given column: painted
// once more with room below it, so that what its own height would cut off
// shows.
QRect InkOf(QWidget& control, int fromColumn = 0) {
    const QSize kept = control.size();
    control.resize(kept.width(), kept.height() * 3);
    QImage image(control.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    control.resize(kept);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromColumn; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// The application's font for the length of a test.
class FontScope {
public:
    explicit FontScope(const QFont& font) : m_kept(QApplication::font()) { QApplication::setFont(font); }
    ~FontScope() { QApplication::setFont(m_kept); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    QFont m_kept;
};

}  // namespace

// Setup's pages in the user's font: the family of a Japanese desktop (its
// fallback font, taller than the Latin ones) and a large size. Every text
// lies whole within its control, and a larger font makes the texts and the
// page larger by as much.
TEST_F(Browser, ThePagesTextsFitTheirControlsInTheUsersFont) {
    QFont japanese(QStringLiteral("Droid Sans Fallback"));
    japanese.setPointSize(9);
    ASSERT_EQ(QFontInfo(japanese).family(), japanese.family()) << "no Japanese font (scripts/setup installs it)";
    QFont large = QApplication::font();
    large.setPointSize(16);
    const auto page = [](unsigned templateId) -> std::unique_ptr<CBrowserPage> {
        switch (templateId) {
            case 145: return std::make_unique<CGenericDlg>();
            case 215: return std::make_unique<CGetAcrobatDlg>();
            case 213: return std::make_unique<CFinishDlg>();
            case 136: return std::make_unique<CEulaDlg>();
            case 244: return std::make_unique<CInstallMSIProgressDlg>();
            case 245: return std::make_unique<CPathVerifyDlg>();
            case 130: return std::make_unique<CMainPageDlg>();
            case 138: return std::make_unique<CStartInstallDlg>();
            case 148: return std::make_unique<CDeviceConnectDlg>();
            case 143: return std::make_unique<CAlreadyInstalledDlg>();
            default: return std::make_unique<CFinishInstallDlg>();
        }
    };
    const unsigned templates[] = {145, 215, 213, 136, 244, 245, 130, 138, 148, 143, 141};
    // The start page's first link in the usual font: what a larger one grows.
    CGenericDlg usual;
    ASSERT_TRUE(usual.Create());
    const QRect usualInk = InkOf(*usual.Item(1009));
    for (const QFont& font : {japanese, large}) {
        SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(font.pointSize()));
        const FontScope scope(font);
        for (const unsigned id : templates) {
            std::unique_ptr<CBrowserPage> made = page(id);
            ASSERT_TRUE(made->Create()) << id;
            for (QWidget* control : made->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                const auto* item = dynamic_cast<CBrowserMenuItem*>(control);
                const auto* check = dynamic_cast<CBrowserCheckbox*>(control);
                if ((item == nullptr || item->ContentMode() != 0 || item->Text().empty()) && check == nullptr) {
                    continue;
                }
                const QRect ink = InkOf(*control, check != nullptr ? check->TextIndent() : 0);
                EXPECT_LE(ink.bottom(), control->height() - 1)
                    << id << " " << (item != nullptr ? item->Id() : check->Id()) << " is cut";
            }
        }
        if (font.pointSize() == 16) {
            const double grown = 16 / 9.0;
            CGenericDlg start;
            ASSERT_TRUE(start.Create());
            EXPECT_EQ(start.size(), usual.size() * grown);
            EXPECT_NEAR(InkOf(*start.Item(1009)).height(), usualInk.height() * grown, usualInk.height() * 0.25);
            CEulaDlg licence;
            ASSERT_TRUE(licence.Create());
            EXPECT_DOUBLE_EQ(licence.LicenceEdit()->font().pointSizeF(), 8 * grown);
        }
    }
}

// A check box in the user's font: its box a square that grows with the font
// as the page does, and its text beside it at a gap that grows alike - not a
// box of the classic width as tall as a larger text.
TEST_F(Browser, ACheckBoxsBoxAndItsIndentGrowWithTheFont) {
    struct Drawn_t {
        QRect box;
        int textLeft = -1;
        double scale = 0;
    };
    // The box is the first run of columns with ink; the text begins at the
    // next column with ink.
    const auto drawn = [] {
        CEulaDlg licence;
        EXPECT_TRUE(licence.Create());
        CBrowserCheckbox& accept = *licence.Check(1015);
        QImage image(accept.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        accept.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto inkIn = [&](int x) {
            QRect ink;
            for (int y = 0; y < image.height(); ++y) {
                if (qAlpha(image.pixel(x, y)) != 0) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
            return ink;
        };
        Drawn_t seen;
        seen.scale = licence.Scale();
        int x = 0;
        for (; x < image.width() && inkIn(x).isNull(); ++x) {
        }
        for (; x < image.width() && !inkIn(x).isNull(); ++x) {
            seen.box |= inkIn(x);
        }
        for (; x < image.width() && inkIn(x).isNull(); ++x) {
        }
        seen.textLeft = x < image.width() ? x : -1;
        return seen;
    };
    const Drawn_t usual = drawn();
    QFont large = QApplication::font();
    large.setPointSize(18);
    const FontScope scope(large);
    const Drawn_t grown = drawn();
    const double by = grown.scale / usual.scale;
    ASSERT_GT(by, 1.5);
    for (const Drawn_t* seen : {&usual, &grown}) {
        SCOPED_TRACE(seen == &usual ? "usual" : "large");
        EXPECT_LE(std::abs(seen->box.width() - seen->box.height()), 1 + seen->box.width() / 10)
            << "a box of " << seen->box.width() << " x " << seen->box.height();
        EXPECT_GT(seen->textLeft, seen->box.right());
    }
    EXPECT_NEAR(grown.box.width(), usual.box.width() * by, usual.box.width() * by * 0.15);
    const int usualGap = usual.textLeft - usual.box.right();
    EXPECT_NEAR(grown.textLeft - grown.box.right(), usualGap * by, usualGap * by * 0.3 + 2);
}

// When the program cannot be started from the finish page, the window says
// why (its user sees no error output), and Setup goes on: no program where
// the registry says it is, and, for root, a desktop user without an account
// or none known at all (root never starts it in that user's stead).
TEST_F(Browser, TheFinishPageSaysWhyTheProgramCannotBeStarted) {
    const std::string folder = m_scratch / "home/data/Vorlix";
    const std::string program = folder + "/Skyferry/skyferry";
    std::filesystem::create_directories(folder + "/Skyferry");
    ASSERT_TRUE(setupregistry::CreateKey(HKEY_CURRENT_USER, installkeys::ProductKey));
    ASSERT_TRUE(CInstallActions::WriteRegString(HKEY_CURRENT_USER, installkeys::ProductKey, L"InstallDir", W(folder)));
    const std::string started = m_scratch / "started";
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        bool there;
        std::optional<std::string> sudo;
        std::string why;
    } cases[] = {
        {"no program there", false, std::to_string(::geteuid()),
         "\"" + program + "\" cannot be started: No such file or directory."},
        {"a desktop user without an account", true, "3999999",
         "\"" + program + "\" is not started: the user at the desktop (user id 3999999) has no account here."},
        {"no desktop user known", true, std::nullopt,
         "\"" + program + "\" is not started: Setup runs as root, and no user at the desktop is known (neither "
         "sudo's SUDO_UID, pkexec's PKEXEC_UID nor the login session names one)."},
    };
    m_facts->loginUser = std::optional<uid_t>();
    const EnvironmentScope pkexec("PKEXEC_UID", std::nullopt);
    for (const auto& c : cases) {
        if (c.there && !root) {
            continue;  // only root starts the program as another user
        }
        SCOPED_TRACE(c.what);
        std::filesystem::remove(program);
        if (c.there) {
            WriteFile(program, "#!/bin/sh\ntouch '" + started + "'\n", 0755);
        }
        const EnvironmentScope sudo("SUDO_UID", c.sudo);
        CBrowserController controller(std::make_unique<CBootstrap>());
        CGenericDlg start;
        CFinishDlg finish;
        for (const auto& [key, page] : {std::pair<int, CBrowserPage*>{PAGE_START, &start}, {PAGE_FINISH, &finish}}) {
            ASSERT_TRUE(page->Create());
            page->SetController(&controller);
            controller.AddPage(key, page);
        }
        controller.ShowPage(PAGE_FINISH);
        Click(*finish.Check(1024));
        ASSERT_TRUE(finish.Check(1024)->isChecked());
        m_box->texts.clear();
        QAccessible::queryAccessibleInterface(finish.Item(1034))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(m_box->texts, std::vector<std::wstring>{setupres::String(282) + L"\n\n" + W(c.why)});
        EXPECT_EQ(controller.VisiblePage(), &start);
        ::usleep(100000);
        EXPECT_FALSE(std::filesystem::exists(started));
        Settle();
    }
}

// Setup's language library is the one of the user's language beside it, as
// the program chooses its own: a German user gets the German one; a user
// whose language has none gets the English one the medium carries.
TEST_F(Browser, TheLanguageLibraryOfTheUsersLanguageIsLoaded) {
    const std::string medium = m_scratch / "medium/";
    std::filesystem::copy_file(SETUP_LANGUAGE_LIBRARY, medium + "skyferry-setupENU.so");
    std::filesystem::copy_file(SETUP_LANGUAGE_LIBRARY, medium + "skyferry-setupDEU.so");
    const EnvironmentScope messages("LC_MESSAGES", std::nullopt);
    const EnvironmentScope language("LANG", std::nullopt);
    const struct {
        const char* locale;
        const char* library;
    } cases[] = {{"de_DE.UTF-8", "skyferry-setupDEU.so"}, {"de_AT.UTF-8", "skyferry-setupDEU.so"},
                 {"fi_FI.UTF-8", "skyferry-setupENU.so"}};
    std::vector<std::string> loaded;
    for (const auto& c : cases) {
        const EnvironmentScope all("LC_ALL", c.locale);
        EXPECT_TRUE(setupres::LoadLanguageLibrary()) << c.locale;
        loaded.push_back(setuptext::Native(win::GetResourceModuleFileName()));
    }
    ASSERT_TRUE(setupres::LoadLanguageLibrary(SETUP_LANGUAGE_LIBRARY));
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i], medium + cases[i].library) << cases[i].locale;
    }
}

// The library of the user's language may lack pages and texts (an older or
// partial translation): Setup starts all the same, with what that library
// lacks from the English one beside it.
TEST_F(Browser, WhatTheUsersLanguageLacksComesFromEnglish) {
    const std::string medium = m_scratch / "medium/";
    std::filesystem::copy_file(SETUP_LANGUAGE_LIBRARY, medium + "skyferry-setupENU.so");
    std::filesystem::copy_file(SETUP_TEST_PARTIAL_TRANSLATION, medium + "skyferry-setupDEU.so");
    WriteFile(medium + "ENU/EULA.txt", "The licence of the test medium.\n");
    const EnvironmentScope messages("LC_MESSAGES", std::nullopt);
    const EnvironmentScope language("LANG", std::nullopt);
    const EnvironmentScope all("LC_ALL", "de_DE.UTF-8");
    struct Restore {
        ~Restore() { EXPECT_TRUE(setupres::LoadLanguageLibrary(SETUP_LANGUAGE_LIBRARY)); }
    } restore;
    ASSERT_TRUE(setupres::LoadLanguageLibrary());
    ASSERT_EQ(setuptext::Native(win::GetResourceModuleFileName()), medium + "skyferry-setupDEU.so");
    {
        CSetupApp app;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_FALSE(app.Failed());
        EXPECT_TRUE(m_box->texts.empty());
        CBrowserPage& start = *app.Page(PAGE_START);
        EXPECT_EQ(app.Controller()->VisiblePage(), &start);
        EXPECT_EQ(start.Item(1009)->Text(), L"Skyferry installieren");
        EXPECT_EQ(start.Item(1046)->Text(), L"Install USB Drivers");
        EXPECT_EQ(start.windowTitle(), QStringLiteral("Skyferry Setup"));
        EXPECT_EQ(app.Page(PAGE_EULA)->Item(1003)->Text(), L"Weiter");
        Settle();
    }
}

// Setup's own message box breaks a name too wide for the screen where it
// must, so that the box stays on the screen; any other text is shown exactly
// as written.
TEST_F(Browser, AMessageBoxKeepsALongNameOnTheScreen) {
    // The tests' earlier ends of Setup leave every event loop to end at
    // once; a run of the application's own clears that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    struct Read {
        QString label;
        bool onScreen = false;
    };
    const auto show = [](const std::wstring& text) {
        Read read;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) {
                    continue;
                }
                const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                read.label = label->text();
                read.onScreen = box->screen()->availableGeometry().contains(box->frameGeometry()) &&
                                label->minimumSizeHint().width() <= label->width();
                box->button(QMessageBox::Ok)->click();
            }
        });
        look.start(5);
        CSetupMessageBox().Show(nullptr, text, L"", SB_OK | SB_ICONINFORMATION);
        return read;
    };
    const std::wstring plain = L"Skyferry cannot be installed into \"/home/me/Vorlix\".";
    const Read narrow = show(plain);
    EXPECT_EQ(narrow.label, QString::fromStdWString(plain));
    EXPECT_TRUE(narrow.onScreen);
    const std::wstring text = L"Skyferry cannot be installed into \"/home/me/" + std::wstring(300, L'n') + L"/Vorlix\".";
    const Read wide = show(text);
    EXPECT_TRUE(wide.onScreen);
    EXPECT_TRUE(wide.label.contains(QChar(0x200B)));
    EXPECT_EQ(QString(wide.label).remove(QChar(0x200B)), QString::fromStdWString(text));
}
