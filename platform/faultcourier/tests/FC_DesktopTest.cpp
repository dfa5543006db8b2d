// FaultCourier at a desktop (a real X server under a window manager:
// pcapps/skyferry/tests/desktop/on-desktop), as a user meets it at a start:
// a report is told until the user has closed its dialog. The session that
// ends while the dialog is up (FaultCourier ended by SIGTERM) leaves it for
// the next start, which tells it again, once.

#include "FC_Courier.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What a command printed; empty when it failed.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* run = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, run)) > 0;) {
            text.append(buffer, got);
        }
        if (::pclose(run) != 0) {
            text.clear();
        }
    }
    return text;
}

TEST(FaultCourierDesktop, AReportIsToldUntilItsDialogIsClosed) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string output = Output("'" FAULTCOURIER_TEST_DESKTOP "' 1024x768 10 '" + self +
                                      "' --gtest_filter=OnDesktop.* 2>&1; echo status $?");
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_NE(output.find("status 0"), std::string::npos) << output;
}

class OnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform == nullptr || std::strcmp(platform, "xcb") != 0 || std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "on a real desktop only (FaultCourierDesktop.*)";
        }
        m_root = fs::path(FAULTCOURIER_TEST_DIR) / ("desktop-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        m_folders = {m_root / "tmp", m_root / "data"};
        fs::create_directories(LogPath().parent_path());
        ::chmod(m_folders.temporary.c_str(), 0700);
        ::chmod(fc::ApplicationFolder(m_folders, "Skyferry").c_str(), 0700);
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path LogPath() const { return fc::LogPath(m_folders, "Skyferry"); }
    fs::path CopyFolder() const { return fc::CopyFolder(m_folders, "Skyferry"); }

    // FaultCourier at a start, on this desktop with the test's folders. What
    // the desktop's libraries keep to the end is no leak of its own.
    pid_t Start() const {
        std::ofstream(m_root / "leaks.txt") << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
        std::vector<std::string> environment = {"TMPDIR=" + m_folders.temporary.string(),
                                                "XDG_DATA_HOME=" + m_folders.data.string(), "HOME=/nonexistent",
                                                std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                                "QT_QPA_PLATFORM=xcb",
                                                "LSAN_OPTIONS=suppressions=" + (m_root / "leaks.txt").string()};
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        const char* argv[] = {FAULTCOURIER_PATH, "/Mode", "1", "/AppName", "Skyferry", nullptr};
        pid_t child = 0;
        return ::posix_spawn(&child, FAULTCOURIER_PATH, nullptr, nullptr, const_cast<char**>(argv), envp.data()) == 0
                   ? child
                   : 0;
    }

    // The window of its dialog, once shown; empty when the program ended
    // first (or a minute went by).
    static std::string AwaitDialog(pid_t program) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            const std::string found =
                Output("xdotool search --onlyvisible --pid " + std::to_string(program) + " --name '^FaultCourier$'");
            if (!found.empty()) {
                return found.substr(0, found.find('\n'));
            }
            int status = 0;
            if (::waitpid(program, &status, WNOHANG) == program) {
                return std::string();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    }

    static int AwaitEnd(pid_t program) {
        int status = 0;
        ::waitpid(program, &status, 0);
        return status;
    }

    std::vector<std::string> Filed() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(CopyFolder(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_root;
    fc::Folders_t m_folders;
};

TEST_F(OnDesktop, AReportIsToldUntilItsDialogIsClosed) {
    std::ofstream(LogPath())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport xmlns=\"http://www.vorlix.com/x\"><Error>"
           "<Exception><SourceCodeLocation><SourceFileName>SKYFERRY+0X1234</SourceFileName><SourceFileLine>0"
           "</SourceFileLine></SourceCodeLocation><Extra>Read access violation at data address 0x0</Extra>"
           "</Exception></Error></ErrorReport>\n";

    // The session ends while the dialog is up.
    const pid_t first = Start();
    ASSERT_NE(first, 0);
    ASSERT_FALSE(AwaitDialog(first).empty());
    ::kill(first, SIGTERM);
    const int ended = AwaitEnd(first);
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended;
    EXPECT_FALSE(fs::exists(LogPath())) << "filed";
    const std::vector<std::string> filed = Filed();
    ASSERT_EQ(filed.size(), 2u);
    EXPECT_EQ(filed[1], "Untold-" + filed[0]);

    // The next start tells it again, and the user closes it.
    const pid_t second = Start();
    ASSERT_NE(second, 0);
    const std::string window = AwaitDialog(second);
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(Output("xdotool windowactivate --sync " + window + " key --clearmodifiers Return && echo done")
                     .empty());
    const int closed = AwaitEnd(second);
    EXPECT_TRUE(WIFEXITED(closed) && WEXITSTATUS(closed) == 0) << closed;
    EXPECT_EQ(Filed(), std::vector<std::string>{filed[0]}) << "told, and filed once";

    // Then nothing is left to tell.
    const pid_t third = Start();
    ASSERT_NE(third, 0);
    EXPECT_TRUE(AwaitDialog(third).empty());
    const int quiet = AwaitEnd(third);
    EXPECT_TRUE(WIFEXITED(quiet) && WEXITSTATUS(quiet) == 0) << quiet;
}

}  // namespace
