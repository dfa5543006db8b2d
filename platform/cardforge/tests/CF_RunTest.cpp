// Runs the built cardforge: it loads libOmbrel.so, boots the kernel, and
// the kernel's card-build task ends the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string err;
};

class CardforgeRun : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cardforge_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work_ = tmpl;
        fs::create_directories(work_ / "image" / "fpl");
    }
    void TearDown() override { fs::remove_all(work_); }

    RunResult Start(const std::vector<std::string>& env) {
        const fs::path err_file = work_ / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> all = env;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("KZV_", 0) != 0)
                all.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& s : all)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(CARDFORGE_PATH), nullptr};
        pid_t pid = -1;
        RunResult run;
        EXPECT_EQ(posix_spawn(&pid, CARDFORGE_PATH, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (pid <= 0)
            return run;
        // A hung kernel must fail the test rather than stall the suite.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "cardforge did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.status = status;
        std::ifstream in(err_file);
        std::stringstream text;
        text << in.rdbuf();
        run.err = text.str();
        return run;
    }

    fs::path work_;
};

TEST_F(CardforgeRun, BootsTheKernelWhoseCardBuildEndsTheProcess) {
    RunResult run = Start({"KZV_LOAD_ROOT=" + (work_ / "image").string() + "/",
                     "KZV_LOAD_OUT=" + (work_ / "card.img").string()});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
    EXPECT_NE(run.err.find("timer_irq: 0x"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SYS Integrity: 0x"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SYS Integrity: the card build is not available"), std::string::npos) << run.err;
}

TEST_F(CardforgeRun, MissingVariableIsAUsageError) {
    RunResult run = Start({"KZV_LOAD_ROOT=" + (work_ / "image").string() + "/"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_NE(run.err.find("KZV_LOAD_OUT is not set"), std::string::npos) << run.err;
}

}  // namespace
