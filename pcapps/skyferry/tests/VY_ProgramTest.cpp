// The program itself, started as a process.

#include "AFX_InstanceChecker.h"
#include "VY_Application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The program's exit status; -1 when it did not end within a minute (it
// then waits for the user, and is stopped).
int RunProgram(const char* argument) {
    const char* arguments[] = {SKYFERRY_PROGRAM, argument, nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, SKYFERRY_PROGRAM, nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
        return -2;
    }
    // A program that waits for the user would never end: a minute is the
    // limit for one that has nothing to wait for.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd watch{exited, POLLIN, 0};
    const bool ended = exited >= 0 && ::poll(&watch, 1, 60'000) == 1;
    if (exited >= 0) {
        ::close(exited);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return !ended ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

TEST(Program, ASecondInstanceEndsSilentlyWithoutOpeningTheWizard) {
    const fs::path runtime = fs::path(std::getenv("TMPDIR")) / "program-run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const afx::InstanceChecker_t first(vy::InstanceMutexName);
    ASSERT_FALSE(first.IsAlreadyRunning());

    // "/?" would be refused in a message box that waits for the user: the
    // second instance ends before it reads its command line.
    EXPECT_EQ(RunProgram("/?"), 0);
    // Nor did it build the wizard and its card image file.
    const fs::path work = runtime / "Skyferry";
    if (fs::exists(work)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
            EXPECT_NE(entry.path().filename().string().rfind("_fp", 0), 0u) << entry.path();
        }
    }
}

// The Help button opens the file named like the program with ".html": the
// build puts it there.
TEST(Program, ItsHelpLiesBesideItUnderItsName) {
    const fs::path help = std::string(SKYFERRY_PROGRAM) + ".html";
    ASSERT_TRUE(fs::is_regular_file(help));
    std::ifstream in(help);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<title>Skyferry Help</title>"), std::string::npos);
}

}  // namespace
