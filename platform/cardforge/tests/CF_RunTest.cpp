// Runs the built cardforge: it loads libOmbrel.so, boots the kernel, and
// the kernel's card-build task ends the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

    // With small set, the folder small is a file system of its own of that
    // many bytes for the run (a tmpfs in a mount namespace of the run's own,
    // in a user namespace of its own unless it runs as root); a host that
    // gives neither ends the run with status 125.
    RunResult Start(const std::vector<std::string>& env, const std::vector<std::string>& args = {},
                    const fs::path& small = {}, uint64_t bytes = 0) {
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
        std::vector<std::string> arg_copy = args;
        std::vector<char*> argv = {const_cast<char*>(CARDFORGE_PATH)};
        for (std::string& a : arg_copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        RunResult run;
        if (small.empty()) {
            EXPECT_EQ(posix_spawn(&pid, CARDFORGE_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        } else {
            pid = StartOnSmallDisk(small, bytes, err_file, argv.data(), envp.data());
        }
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

    // The child does nothing but system calls between fork and exec.
    static pid_t StartOnSmallDisk(const fs::path& small, uint64_t bytes, const fs::path& err_file, char** argv,
                                  char** envp) {
        const std::string options = "size=" + std::to_string(bytes);
        const std::string uid_map = "0 " + std::to_string(geteuid()) + " 1";
        const std::string gid_map = "0 " + std::to_string(getegid()) + " 1";
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(125);
            for (const auto& [file, text] : {std::pair{"/proc/self/setgroups", "deny"},
                                             std::pair{"/proc/self/uid_map", uid_map.c_str()},
                                             std::pair{"/proc/self/gid_map", gid_map.c_str()}}) {
                const int fd = open(file, O_WRONLY);
                if (fd < 0 || write(fd, text, strlen(text)) < 0)
                    _exit(125);
                close(fd);
            }
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            _exit(125);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0 || dup2(err, 2) < 0 || dup2(null, 1) < 0)
            _exit(125);
        execve(CARDFORGE_PATH, argv, envp);
        _exit(127);
    }

    std::vector<std::string> Env() const {
        return {"KZV_LOAD_ROOT=" + (work_ / "image").string() + "/", "KZV_LOAD_OUT=" + (work_ / "card.img").string()};
    }
    static std::string Read(const fs::path& path, uintmax_t offset, size_t len) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(len, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(len));
        return bytes;
    }

    fs::path work_;
};

// The leak check at exit finds the process as the kernel leaves it: no
// sanitizer report, only the kernel's own lines.
TEST_F(CardforgeRun, AnEmptyFolderGivesAnEmptyCardAndACleanExit) {
    RunResult run = Start(Env());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_NE(run.err.find("timer_irq: 0x"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SYS Integrity: 0x"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Tracer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("card build: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Assertion"), std::string::npos) << run.err;
    // The boot sector and the FAT's first sector, in one 2048-byte piece.
    EXPECT_EQ(fs::file_size(work_ / "card.img"), 2048u);
    EXPECT_EQ(Read(work_ / "card.img", 510, 2), "\x55\xAA");
}

// The image takes the size asked for; one too small for a volume is not
// mounted, and the image that was there stays.
TEST_F(CardforgeRun, TheImageHasTheSizeAskedFor) {
    std::ofstream(work_ / "image" / "fpl" / "A.FPL") << "a plan";
    RunResult run = Start(Env(), {"--size", "100000"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    const uintmax_t trimmed = fs::file_size(work_ / "card.img");
    EXPECT_EQ(trimmed % 2048, 0u);
    EXPECT_LT(trimmed, 100000u);
    EXPECT_EQ(Read(work_ / "card.img", 19, 2), std::string("\xC3\x00", 2)) << "195 sectors of 512 bytes";
    run = Start(Env(), {"--size", "4096"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 71) << run.err;
    EXPECT_NE(run.err.find("card build: the card image cannot be mounted"), std::string::npos) << run.err;
    EXPECT_EQ(fs::file_size(work_ / "card.img"), trimmed);
}

// The build's failures end the run with statuses of their own, and what
// the card cannot take is reported before anything is written.
TEST_F(CardforgeRun, FailuresOfTheBuildHaveStatusesOfTheirOwn) {
    std::ofstream(work_ / "image" / "fpl" / "KSEA.fpl") << "a";
    std::ofstream(work_ / "image" / "fpl" / "ksea.FPL") << "b";
    RunResult run = Start(Env());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 74) << run.err;
    EXPECT_NE(run.err.find("\"KSEA.fpl\" and \"ksea.FPL\" would be the same name on the card"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(work_ / "card.img")) << "nothing was written";

    fs::remove_all(work_ / "image");
    fs::create_directories(work_ / "image");
    std::ofstream(work_ / "image" / "big.bin") << std::string(40000, 'x');
    run = Start(Env(), {"--size", "32768"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 77) << run.err;
    EXPECT_NE(run.err.find("big.bin: the card is full"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Assertion"), std::string::npos) << run.err;

    fs::remove_all(work_ / "image");
    run = Start(Env());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 73) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

// The card build needs no NAND chip: it makes no simulation file (tens of
// megabytes) in the work folder, and one that an earlier build left
// without its mark stops nothing and stays as it is.
TEST_F(CardforgeRun, TheBuildMakesNoNandFileAndAnUnfinishedOneStopsNothing) {
    std::ofstream(work_ / "image" / "fpl" / "A.FPL") << "a plan";
    RunResult run = Start(Env());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"card.img", "image", "stderr.txt"}));

    const fs::path nand = work_ / "ombrel_nand.bin";
    std::ofstream(nand) << std::string(4096, '\0');
    run = Start(Env());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(fs::file_size(nand), 4096u);
}

// A host disk that fills during the build: the build stops at the first
// write of the image that fails, with one line that names the image file,
// the reason, the room the image may take and the room free, and the status
// of an image file that cannot be made - not a line for each block that
// could not be written.
TEST_F(CardforgeRun, ADiskThatFillsStopsTheBuildWithOneLine) {
    for (int i = 0; i < 12; i++)
        std::ofstream(work_ / "image" / ("data" + std::to_string(i) + ".bin")) << std::string(256 << 10, 'a' + i);
    const fs::path small = work_ / "small";
    fs::create_directories(small);
    const std::string out = (small / "card.img").string();
    RunResult run =
        Start({"KZV_LOAD_ROOT=" + (work_ / "image").string() + "/", "KZV_LOAD_OUT=" + out}, {}, small, 512 << 10);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    if (WEXITSTATUS(run.status) == 125)
        GTEST_SKIP() << "no mount namespace of its own for a run here";
    EXPECT_EQ(WEXITSTATUS(run.status), 79) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("Assertion"), std::string::npos) << run.err.substr(0, 2000);
    std::vector<std::string> said;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("card build: ", 0) == 0)
            said.push_back(line);
    }
    ASSERT_EQ(said.size(), 1u) << run.err.substr(0, 2000);
    const std::string start = "card build: " + out + ": No space left on device (the image needs up to 4194304 bytes "
                              "there, ";
    ASSERT_EQ(said[0].rfind(start, 0), 0u) << said[0];
    EXPECT_LE(std::stoull(said[0].substr(start.size())), 512u << 10) << said[0];
}

TEST_F(CardforgeRun, MissingVariableIsAUsageError) {
    RunResult run = Start({"KZV_LOAD_ROOT=" + (work_ / "image").string() + "/"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_NE(run.err.find("KZV_LOAD_OUT is not set"), std::string::npos) << run.err;
}

}  // namespace
