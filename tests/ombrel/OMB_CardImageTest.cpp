// The card image from end to end: cardforge builds it from a folder with
// nested folders, long and non-ASCII names and files of many lengths;
// fsck.fat finds no error on a copy padded to the volume's size, and mcopy
// extracts exactly the files that went in, byte for byte. The same folder
// gives the same image, and fixed folders give the images they always gave
// (their SHA-256 sums are pinned).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (access((dir + name).c_str(), X_OK) == 0)
            return dir + name;
    }
    return name;
}

struct ToolRun {
    int status = -1;  // the exit status, -1 when the process did not exit
    std::string out;  // standard output and standard error
};

// Starts a program directly (no shell), its output and errors going to
// log; its process id, or -1.
pid_t Launch(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const fs::path& log) {
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (var.rfind("KZV_", 0) != 0 && var.rfind("LC_ALL=", 0) != 0)
            env.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for a started program: its exit status (-1 when it did not exit;
// the wait status in signal) and its output.
ToolRun Await(pid_t pid, const fs::path& log, int* signal = nullptr) {
    ToolRun run;
    if (pid < 0) {
        run.out = "cannot start the program";
        return run;
    }
    // A hung program must fail the test rather than stall the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << log << ": the program did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (signal)
        *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

// Runs a program directly (no shell), its output and errors collected.
ToolRun Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const fs::path& log) {
    return Await(Launch(argv, extra_env, log), log);
}

// Whether a started program has not ended yet (it is not collected).
bool Running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Bytes a process has written so far, as the host counts them.
uint64_t Written(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Pattern(size_t len, unsigned seed) {
    std::string bytes(len, '\0');
    for (size_t i = 0; i < len; i++)
        bytes[i] = static_cast<char>(seed + i * 13 + i / 251);
    return bytes;
}

// Every file and folder below a folder: relative path to contents (folders
// map to "<dir>").
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root))
        tree[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : ReadAll(e.path());
    return tree;
}

class CardImage : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/card_image_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        work_ = tmpl;
        source_ = work_ / "image";
        fs::create_directories(source_);
    }
    void TearDown() override { fs::remove_all(work_); }

    void Put(const std::string& rel, const std::string& bytes) {
        const fs::path path = source_ / fs::u8path(rel);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    ToolRun Build(const fs::path& image, const std::vector<std::string>& args = {}) {
        const fs::path log = work_ / "cardforge.log";
        return Await(StartBuild(source_, image, log, args), log);
    }
    pid_t StartBuild(const fs::path& source, const fs::path& image, const fs::path& log,
                     const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {CARDFORGE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return Launch(argv, {"KZV_LOAD_ROOT=" + source.string() + "/", "KZV_LOAD_OUT=" + image.string()}, log);
    }

    // A copy of the trimmed image padded to the size the boot sector gives.
    fs::path Padded(const fs::path& image) {
        const std::string boot = ReadAll(image).substr(0, 512);
        auto le = [&boot](size_t at, int n) {
            uint64_t v = 0;
            for (int i = 0; i < n; i++)
                v |= uint64_t{static_cast<uint8_t>(boot[at + i])} << (8 * i);
            return v;
        };
        const uint64_t total = le(19, 2) ? le(19, 2) : le(32, 4);
        const fs::path padded = image.string() + ".padded";
        fs::copy_file(image, padded, fs::copy_options::overwrite_existing);
        fs::resize_file(padded, total * le(11, 2));
        return padded;
    }

    ToolRun Fsck(const fs::path& padded) { return Spawn({Tool("fsck.fat"), "-n", padded.string()}, {}, work_ / "fsck.log"); }

    ToolRun Extract(const fs::path& padded, const fs::path& out) {
        fs::create_directories(out);
        return Spawn({Tool("mcopy"), "-s", "-n", "-i", padded.string(), "::/*", out.string()},
                     {"LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1"}, work_ / "mcopy.log");
    }

    // Whether a build has a file of the work folder open other than its
    // log: the image, or the new one beside it.
    bool HasImageOpen(pid_t pid) const {
        const std::string proc = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(proc, ec)) {
            const fs::path target = fs::read_symlink(e.path(), ec);
            if (target.parent_path() == work_ && target.extension() != ".log")
                return true;
        }
        return false;
    }

    fs::path work_;
    fs::path source_;
};

TEST_F(CardImage, TheStandardToolsCheckAndExtractExactlyWhatWentIn) {
    Put("README.TXT", Pattern(1, 1));
    Put("empty.fpl", "");
    Put("fpl/KSEA-KPDX.fpl", Pattern(4095, 2));
    Put("fpl/KSEA-KPDY.fpl", Pattern(4096, 3));
    Put("fpl/Z\xC3\xBCrich \xE2\x80\x93 Gen\xC3\xA8ve.fpl", Pattern(70000, 4));
    Put("fpl/\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.fpl", Pattern(4097, 5));
    Put("Flight plans of the summer/a very long flight plan name.fpl", Pattern(70000, 6));
    Put("Flight plans of the summer/nested/deeper/deepest/one byte.bin", Pattern(1, 7));
    Put("Flight plans of the summer/nested/zero.bin", "");
    Put("Flight plans of the summer/nested/a+b;c=d.txt", Pattern(4095, 8));
    for (int i = 1; i <= 12; i++)
        Put("fpl/flight plan " + std::to_string(i) + ".fpl", Pattern(100 * static_cast<size_t>(i), 9));

    const fs::path image = work_ / "card.img";
    const ToolRun build = Build(image);
    ASSERT_EQ(build.status, 0) << build.out;
    EXPECT_EQ(build.out.find("Sanitizer"), std::string::npos) << build.out;
    EXPECT_EQ(fs::file_size(image) % 2048, 0u);

    const fs::path padded = Padded(image);
    const ToolRun fsck = Fsck(padded);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_NE(fsck.out.find(": 27 files,"), std::string::npos) << "22 files and 5 folders: " << fsck.out;

    const fs::path out = work_ / "extracted";
    const ToolRun mcopy = Extract(padded, out);
    ASSERT_EQ(mcopy.status, 0) << mcopy.out;
    const std::map<std::string, std::string> in_tree = Tree(source_);
    const std::map<std::string, std::string> out_tree = Tree(out);
    EXPECT_EQ(out_tree.size(), in_tree.size());
    for (const auto& [path, bytes] : in_tree) {
        auto it = out_tree.find(path);
        if (it == out_tree.end()) {
            ADD_FAILURE() << path << " was not extracted";
            continue;
        }
        EXPECT_TRUE(it->second == bytes) << path << ": " << it->second.size() << " bytes instead of " << bytes.size();
    }
}

TEST_F(CardImage, TheSameFolderGivesTheSameImage) {
    for (int i = 0; i < 19; i++)
        Put("fpl/flight plan " + std::to_string(100 + i) + ".fpl", Pattern(3000 + 10 * static_cast<size_t>(i), 1));
    Put("fpl/Caf\xC3\xA9.fpl", Pattern(10, 2));
    const ToolRun first = Build(work_ / "first.img");
    ASSERT_EQ(first.status, 0) << first.out;
    const ToolRun second = Build(work_ / "second.img");
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(ReadAll(work_ / "first.img") == ReadAll(work_ / "second.img"));
    const ToolRun fsck = Fsck(Padded(work_ / "first.img"));
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// Faster builds must not change a single byte: the sums below are those of
// the images these folders gave before the card build was tuned.
TEST_F(CardImage, FixedFoldersGiveTheImagesTheyAlwaysGave) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string sha256;
    };
    const Case cases[] = {
        {"mixed", {}, "bb45b72b5b788637aac284c9f5700e531fba6e77818e58b110ff428b2e46b321"},
        {"many", {"--size", "16777216", "--label", "FLIGHTS"}, "14bbcf8cf58edb840ad2d4fd02fc1fe4fb2584e0a38772e6a99b5f855b3c9d84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(source_);
        fs::create_directories(source_);
        if (std::string(c.name) == "mixed") {
            Put("README.TXT", Pattern(1, 1));
            Put("empty.fpl", "");
            Put("fpl/KSEA-KPDX.fpl", Pattern(4095, 2));
            Put("fpl/KSEA-KPDY.fpl", Pattern(4096, 3));
            Put("fpl/Z\xC3\xBCrich \xE2\x80\x93 Gen\xC3\xA8ve.fpl", Pattern(70000, 4));
            Put("Flight plans of the summer/nested/deeper/one byte.bin", Pattern(1, 7));
            Put(".hidden/skipped.fpl", Pattern(10, 8));
            for (int i = 1; i <= 19; i++)
                Put("fpl/flight plan " + std::to_string(i) + ".fpl", Pattern(2048 + 377 * static_cast<size_t>(i), 9));
        } else {
            for (int d = 1; d <= 20; d++)
                for (int f = 1; f <= 15; f++)
                    Put("folder " + std::to_string(d) + "/plan " + std::to_string(f) + ".fpl",
                        Pattern(1000 + 97 * static_cast<size_t>(d * 15 + f), static_cast<unsigned>(d + f)));
        }
        const fs::path image = work_ / (std::string(c.name) + ".img");
        const ToolRun build = Build(image, c.args);
        ASSERT_EQ(build.status, 0) << build.out;
        const ToolRun sum = Spawn({Tool("sha256sum"), image.string()}, {}, work_ / "sha256sum.log");
        ASSERT_EQ(sum.status, 0) << sum.out;
        EXPECT_EQ(sum.out.substr(0, 64), c.sha256);
    }
}

// Builds side by side into one image file, and builds stopped on their way,
// leave an image that is one build whole: that of a build that ended, or
// the one that was there before.
TEST_F(CardImage, BuildsSideBySideOrStoppedLeaveOneWholeImage) {
    const fs::path other = work_ / "other";
    for (int i = 0; i < 40; i++) {
        Put("fpl/plan " + std::to_string(i) + ".fpl", Pattern(20000, static_cast<unsigned>(i)));
        const fs::path path = other / ("route " + std::to_string(i) + ".fpl");
        fs::create_directories(other);
        std::ofstream(path, std::ios::binary) << Pattern(20000, static_cast<unsigned>(i + 100));
    }
    const fs::path image = work_ / "card.img";
    ASSERT_EQ(Build(image).status, 0);
    const std::string a = ReadAll(image);
    const fs::path b_log = work_ / "b.log";
    ASSERT_EQ(Await(StartBuild(other, image, b_log), b_log).status, 0);
    const std::string b = ReadAll(image);
    ASSERT_NE(a, b);

    const pid_t first = StartBuild(source_, image, work_ / "first.log");
    const pid_t second = StartBuild(other, image, b_log);
    EXPECT_EQ(Await(first, work_ / "first.log").status, 0);
    EXPECT_EQ(Await(second, b_log).status, 0);
    const std::string together = ReadAll(image);
    EXPECT_TRUE(together == a || together == b) << "an image of neither build";

    // Stopped once it has the image open, and once it has written a part
    // of the card.
    const std::vector<std::pair<int, std::function<bool(pid_t)>>> stops = {
        {SIGTERM, [this](pid_t pid) { return HasImageOpen(pid); }},
        {SIGINT, [](pid_t pid) { return Written(pid) >= 200000; }},
    };
    for (const auto& [sig, under_way] : stops) {
        SCOPED_TRACE(sig);
        std::ofstream(image, std::ios::binary) << b;
        const fs::path log = work_ / "stopped.log";
        const pid_t pid = StartBuild(source_, image, log);
        while (!under_way(pid) && Running(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, sig);
        Await(pid, log);
        const std::string after = ReadAll(image);
        EXPECT_TRUE(after == b || after == a) << "an image of neither build";
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.log", "card.img", "cardforge.log", "first.log", "image", "other",
                                               "stopped.log"}));
}

TEST_F(CardImage, ALabelledCardPassesTheCheckAndShowsItsLabel) {
    Put("fpl/KSEA-KPDX.fpl", Pattern(500, 1));
    const fs::path image = work_ / "card.img";
    const ToolRun build = Build(image, {"--size", "8388608", "--label", "FLIGHTS"});
    ASSERT_EQ(build.status, 0) << build.out;
    const fs::path padded = Padded(image);
    const ToolRun fsck = Fsck(padded);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const ToolRun label = Spawn({Tool("mlabel"), "-s", "-i", padded.string(), "::"}, {"MTOOLS_SKIP_CHECK=1"},
                            work_ / "mlabel.log");
    EXPECT_EQ(label.status, 0) << label.out;
    EXPECT_NE(label.out.find("FLIGHTS"), std::string::npos) << label.out;
}

}  // namespace
