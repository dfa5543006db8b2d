// Programs started, waited for and ended: plain starts, launches as the
// desktop user, the wait that keeps events running but drops input, the
// message pump, closing a running program, documents and the package step.

#include "ChildProcess.h"
#include "InstallActions.h"
#include "SetupTestSupport.h"
#include "SetupText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using setuptest::EnvironmentScope;
using setuptest::FactsScope;
using setuptest::ReadFile;
using setuptest::ScratchFolder;
using setuptest::W;
using setuptest::WriteFile;

namespace {

// The real and effective user and group of a running process.
std::string IdsOf(pid_t pid) {
    std::string ids;
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Uid:") || line.starts_with("Gid:") || line.starts_with("Groups:")) {
            ids += line + "\n";
        }
    }
    return ids;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

TEST(RunCommand, StartsByArgumentsNeverThroughAShell) {
    FactsScope facts;
    facts.SetPlainStarts();
    const ScratchFolder scratch;
    int exitCode = -1;
    EXPECT_TRUE(CInstallActions::RunCommand({L"sh", L"-c", L"exit 7"}, true, exitCode));
    EXPECT_EQ(exitCode, 7);
    // Blanks, quotes and semicolons arrive as they were given.
    const std::wstring argument = L"a b; touch '" + W(scratch / "injected") + L"' \"$HOME\"";
    EXPECT_TRUE(CInstallActions::RunCommand(
        {L"sh", L"-c", L"printf '%s' \"$1\" > \"$2\"", L"sh", argument, W(scratch / "argument")}, true, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(W(ReadFile(scratch / "argument")), argument);
    EXPECT_FALSE(std::filesystem::exists(scratch / "injected"));
    // Not started: false, and the exit code stays.
    exitCode = 5;
    EXPECT_FALSE(CInstallActions::RunCommand({W(scratch / "missing")}, true, exitCode));
    EXPECT_FALSE(CInstallActions::RunCommand({L"no-such-program-here"}, true, exitCode));
    EXPECT_FALSE(CInstallActions::RunCommand({}, true, exitCode));
    WriteFile(scratch / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_FALSE(CInstallActions::RunCommand({W(scratch / "not-executable")}, true, exitCode));
    // Without the wait the exit code is not written.
    EXPECT_TRUE(CInstallActions::RunCommand({L"sh", L"-c", L"exit 3"}, false, exitCode));
    EXPECT_EQ(exitCode, 5);
    // A program ended by a signal reports 128 and the signal.
    EXPECT_TRUE(CInstallActions::RunCommand({L"sh", L"-c", L"kill -TERM $$"}, true, exitCode));
    EXPECT_EQ(exitCode, 128 + SIGTERM);
}

TEST(DesktopLaunch, RootStartsProgramsAsTheDesktopUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can start a program as another user";
    }
    const EnvironmentScope sudo("SUDO_UID", "65534");
    CChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "30"}, CChildProcess::User::Desktop));
    const std::string ids = IdsOf(child.GetPid());
    EXPECT_NE(ids.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("Gid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("Groups:\t65534"), std::string::npos) << ids;
    ::kill(child.GetPid(), SIGKILL);
    EXPECT_EQ(child.Reap(), 128 + SIGKILL);

    // The default version code runs every program so, and waits for it.
    const ScratchFolder scratch(0777);
    if (!setuptest::ReachableByEveryone(scratch.Path())) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    int exitCode = -1;
    EXPECT_TRUE(CInstallActions::RunCommand(
        {L"sh", L"-c", L"id -u > \"$1\"; echo \"$HOME $USER\" >> \"$1\"; exit 4", L"sh", W(scratch / "who")}, true,
        exitCode));
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(ReadFile(scratch / "who"), "65534\n/nonexistent nobody\n");
    // A desktop user that is root itself: a plain start.
    const EnvironmentScope root("SUDO_UID", "0");
    ASSERT_TRUE(child.Start({"sleep", "30"}, CChildProcess::User::Desktop));
    EXPECT_NE(IdsOf(child.GetPid()).find("Uid:\t0\t0\t0\t0\n"), std::string::npos);
    ::kill(child.GetPid(), SIGKILL);
    child.Reap();
}

// Root that knows no user at the desktop (sudo and pkexec name none, nor
// does the login session) starts nothing in that user's stead, never the
// program as root, and says why on the error output. The login session's
// user is the desktop user otherwise, root's own session starts plainly.
TEST(DesktopLaunch, RootWithoutADesktopUserStartsNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root starts programs as another user";
    }
    const ScratchFolder scratch(0777);
    const EnvironmentScope pkexec("PKEXEC_UID", std::nullopt);
    FactsScope facts;
    facts->loginUser = std::optional<uid_t>();
    CChildProcess child;
    for (const std::optional<std::string>& sudo : {std::optional<std::string>(), std::optional<std::string>("x")}) {
        const EnvironmentScope unnamed("SUDO_UID", sudo);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(child.Start({"sh", "-c", "touch \"$1\"", "sh", scratch / "ran"}, CChildProcess::User::Desktop));
        int exitCode = -1;
        EXPECT_FALSE(CInstallActions::RunCommand({L"sh", L"-c", L"touch \"$1\"", L"sh", W(scratch / "ran")}, true,
                                                 exitCode));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("sh\" is not started: Setup runs as root, and no user at the desktop is known"),
                  std::string::npos)
            << said;
        EXPECT_EQ(exitCode, -1);
    }
    // Started as root's where root's programs start plainly.
    ASSERT_TRUE(child.Start({"sh", "-c", "exit 0"}, CChildProcess::User::Same));
    child.Reap();
    EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));

    const EnvironmentScope unnamed("SUDO_UID", std::nullopt);
    for (const uid_t user : {65534u, 0u}) {
        facts->loginUser = user;
        ASSERT_TRUE(child.Start({"sleep", "30"}, CChildProcess::User::Desktop));
        const std::string id = std::to_string(user);
        EXPECT_NE(IdsOf(child.GetPid()).find("Uid:\t" + id + "\t" + id + "\t" + id + "\t" + id + "\n"),
                  std::string::npos)
            << user;
        ::kill(child.GetPid(), SIGKILL);
        child.Reap();
    }
}

TEST(DesktopLaunch, PkexecNamesTheDesktopUserToo) {
    const EnvironmentScope sudo("SUDO_UID", std::nullopt);
    FactsScope facts;
    facts->loginUser = std::optional<uid_t>();
    {
        const EnvironmentScope pkexec("PKEXEC_UID", "1234");
        EXPECT_EQ(CChildProcess::DesktopUserId(), 1234u);
    }
    const EnvironmentScope pkexec("PKEXEC_UID", std::nullopt);
    EXPECT_EQ(CChildProcess::DesktopUserId(), std::nullopt);
    // An unknown user is refused rather than started as root.
    if (::geteuid() == 0) {
        const EnvironmentScope unknown("SUDO_UID", "3999999");
        CChildProcess child;
        EXPECT_FALSE(child.Start({"true"}, CChildProcess::User::Desktop));
    }
}

TEST(DesktopLaunch, ProgramsLeftRunningAreReapedOnceEnded) {
    pid_t pid = -1;
    {
        CChildProcess child;
        ASSERT_TRUE(child.Start({"true"}, CChildProcess::User::Same));
        pid = child.GetPid();
    }
    for (int i = 0; i < 200 && Alive(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CChildProcess().Start({"true"}, CChildProcess::User::Same);
    }
    EXPECT_FALSE(Alive(pid));  // no zombie left
}

class WithApplication : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "setup_tests";
        static char* argv[] = {name, nullptr};
        s_application = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_application;
        s_application = nullptr;
    }

    static QApplication* s_application;
};

QApplication* WithApplication::s_application = nullptr;

TEST_F(WithApplication, AWaitKeepsEventsRunningAndDropsInput) {
    QLineEdit edit;
    QPushButton button;
    edit.show();
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    // The program runs until the page has seen five rounds of events, each
    // with a key press and a click meant for it.
    CChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "60"}, CChildProcess::User::Same));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks >= 5) {
            // Input still queued when the wait ends would reach the page
            // afterwards, as it would after any wait: the end is posted
            // behind the input sent before it, and none is sent after it
            // (a busy machine may take some ticks to let the wait see it).
            if (ticks == 5) {
                QMetaObject::invokeMethod(&timer, [&] { ::kill(child.GetPid(), SIGTERM); }, Qt::QueuedConnection);
            }
            return;
        }
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        const QPointF centre(button.width() / 2.0, button.height() / 2.0);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(&button, new QMouseEvent(type, centre, button.mapToGlobal(centre),
                                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }
    });
    timer.start(20);
    EXPECT_TRUE(CInstallActions::WaitWithMessages(child.GetHandle()));
    timer.stop();
    EXPECT_EQ(child.Reap(), 128 + SIGTERM);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(clicks, 0);
    // After the wait, input reaches the page again.
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    const QPointF centre(button.width() / 2.0, button.height() / 2.0);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(&button, new QMouseEvent(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QString("b"));
    EXPECT_EQ(clicks, 1);

    // A descriptor that is already readable ends the wait at once; one that
    // is no descriptor fails it.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const win::Handle_t reader(pipe[0]);
    const win::Handle_t writer(pipe[1]);
    ASSERT_EQ(::write(writer.Get(), "x", 1), 1);
    EXPECT_TRUE(CInstallActions::WaitWithMessages(reader));
    EXPECT_FALSE(CInstallActions::WaitWithMessages(win::Waitable_t{1000000}));
}

TEST_F(WithApplication, RunCommandWaitsWhileTheWindowStaysAlive) {
    FactsScope facts;
    facts.SetPlainStarts();
    const ScratchFolder scratch;
    const std::string flag = scratch / "flag";
    // The program ends once the page's timer has run three times.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) {
            WriteFile(flag, "");
        }
    });
    timer.start(20);
    int exitCode = -1;
    EXPECT_TRUE(CInstallActions::RunCommand(
        {L"sh", L"-c", L"while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 2", L"sh", W(flag)}, true, exitCode));
    EXPECT_EQ(exitCode, 2);
    EXPECT_GE(ticks, 3);
}

TEST_F(WithApplication, APumpHandsAQuitOnToTheMainLoopOnce) {
    std::this_thread::sleep_for(std::chrono::milliseconds(510));  // pumps run at most every 500 ms
    bool stepFinished = false;
    int quitsSeen = 0;
    QTimer::singleShot(0, [&] {
        // A long step: something asks the program to quit while it pumps.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        CInstallActions::PumpMessages();
        CInstallActions::PumpMessages();  // within 500 ms: returns at once
        stepFinished = true;
    });
    class QuitCounter : public QObject {
    public:
        explicit QuitCounter(int& count) : m_count(count) {}
        bool eventFilter(QObject*, QEvent* event) override {
            m_count += event->type() == QEvent::Quit ? 1 : 0;
            return false;
        }

    private:
        int& m_count;
    } quitCounter(quitsSeen);
    s_application->installEventFilter(&quitCounter);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    const int code = QCoreApplication::exec();
    s_application->removeEventFilter(&quitCounter);
    EXPECT_TRUE(stepFinished);
    EXPECT_EQ(code, 0);  // the main loop ended through the quit, not the guard
    EXPECT_EQ(quitsSeen, 1);
}

TEST(RunWithoutApplication, WaitsPlainly) {
    FactsScope facts;
    facts.SetPlainStarts();
    int exitCode = -1;
    EXPECT_TRUE(CInstallActions::RunCommand({L"sh", L"-c", L"sleep 0.1; exit 6"}, true, exitCode));
    EXPECT_EQ(exitCode, 6);
    CInstallActions::PumpMessages();  // nothing to pump: returns
}

// Each test's launcher has a name of its own, with the test process's
// number, so that tests running at the same time, in this process or in
// another run of the same tests as the same user, never close each other's.
class CloseProgram : public testing::Test {
protected:
    static std::string Name(const std::string& base) { return base + "-" + std::to_string(::getpid()); }
    static std::wstring WName(const std::string& base) { return setuptext::Wide(Name(base)); }
    void TearDown() override {
        for (const pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    // The launcher under that name, ignoring SIGTERM when asked, as nobody
    // when asked (root only).
    pid_t StartLauncher(const std::string& name, bool ignoreTerm, bool asNobody = false) {
        const std::string program = m_scratch / name;
        std::filesystem::copy_file(CChildProcess::FindProgram("sleep"), program);
        ::chmod(program.c_str(), 0755);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(126);
            }
            if (ignoreTerm) {
                ::signal(SIGTERM, SIG_IGN);  // kept across exec
            }
            ::execl(program.c_str(), name.c_str(), "60", nullptr);
            ::_exit(127);
        }
        m_started.push_back(pid);
        // Running as the launcher once its executable shows.
        for (int i = 0; i < 500; ++i) {
            std::string exe(4096, '\0');
            const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe.data(), 4096);
            if (length > 0 && exe.substr(0, static_cast<std::size_t>(length)) == program) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid;
    }
    // Reaps the launcher when it has ended.
    bool Ended(pid_t pid) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            std::erase(m_started, pid);
        }
        return result == pid;
    }

    ScratchFolder m_scratch{0755};
    std::vector<pid_t> m_started;
};

TEST_F(CloseProgram, EndsTheLauncherByItsExecutablesName) {
    EXPECT_FALSE(CInstallActions::CloseProgram(WName("vstart1")));  // not running: false
    const pid_t pid = StartLauncher(Name("vstart1"), false);
    EXPECT_FALSE(CInstallActions::CloseProgram(WName("vstart")));
    EXPECT_TRUE(CInstallActions::CloseProgram(WName("VStart1")));  // the name without regard to case
    for (int i = 0; i < 100 && !Ended(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::find(m_started.begin(), m_started.end(), pid) == m_started.end());
}

TEST_F(CloseProgram, OneThatIgnoresTheRequestIsKilledAfterFiveSeconds) {
    const pid_t pid = StartLauncher(Name("vstart2"), true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CInstallActions::CloseProgram(WName("vstart2")));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::erase(m_started, pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(CloseProgram, AnotherUsersProgramIsNeverTouched) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can start a program as another user";
    }
    if (!setuptest::ReachableByEveryone(m_scratch.Path())) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    const pid_t pid = StartLauncher(Name("vstart3"), false, true);
    EXPECT_FALSE(CInstallActions::CloseProgram(WName("vstart3")));
    EXPECT_FALSE(Ended(pid));
    // Setup run by that user through sudo acts for it.
    const EnvironmentScope desktop("SUDO_UID", "65534");
    EXPECT_TRUE(CInstallActions::CloseProgram(WName("vstart3")));
}

TEST(OpenDocument, TheDesktopsHandlerGetsTheDocument) {
    const ScratchFolder scratch;
    const EnvironmentScope path("PATH", scratch.Path());
    EXPECT_FALSE(CInstallActions::OpenDocument(L"https://www.vorlix.com/"));  // no handler
    WriteFile(scratch / "xdg-open",
              "#!/bin/sh\nprintf '%s' \"$*\" > '" + scratch / "opened.new" + "'\n/bin/mv '" + scratch / "opened.new" +
                  "' '" + scratch / "opened" + "'\n",
              0755);
    EXPECT_TRUE(CInstallActions::OpenDocument(L"https://www.vorlix.com/a b"));
    for (int i = 0; i < 500 && !std::filesystem::exists(scratch / "opened"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile(scratch / "opened"), "https://www.vorlix.com/a b");
}

TEST(PackageStep, InstallAndRemoveAnswerZeroOneOrTwo) {
    const ScratchFolder scratch;
    FactsScope facts;
    facts->packageStep = scratch / "package-step";
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\nexit $(cat \"$(dirname "
                               "\"$0\")/code\")\n";
    WriteFile(scratch / "package-step", script, 0755);
    struct Case {
        const char* code;
        int result;
    };
    for (const Case& c : std::vector<Case>{{"0", 1}, {"3010", 2}, {"1", 1}, {"1603", 1}}) {
        WriteFile(scratch / "code", c.code);
        EXPECT_EQ(CInstallActions::InstallPackage(L"/media/cd/bin/Skyferry.tar", {L"TARGETDIR=/opt/My \"Vorlix\""},
                                                  true),
                  c.result)
            << c.code;
        EXPECT_EQ(CInstallActions::RemovePackage(L"/media/cd/bin/Skyferry.tar", false), c.result) << c.code;
    }
    EXPECT_EQ(ReadFile(scratch / "arguments"), "--uninstall\n/media/cd/bin/Skyferry.tar\n");
    CInstallActions::InstallPackage(L"/media/cd/bin/Skyferry.tar", {L"TARGETDIR=/opt/My \"Vorlix\"", L"X=1"}, true);
    EXPECT_EQ(ReadFile(scratch / "arguments"),
              "--install\n/media/cd/bin/Skyferry.tar\n--quiet\nTARGETDIR=/opt/My \"Vorlix\"\nX=1\n");
    facts->packageStep = scratch / "missing";
    EXPECT_EQ(CInstallActions::InstallPackage(L"package", {}, false), 0);
    EXPECT_EQ(CInstallActions::RemovePackage(L"package", false), 0);
}
