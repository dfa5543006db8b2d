// The program itself, started as a process.

#include "AFX_InstanceChecker.h"
#include "VY_Application.h"
#include "TEST_SmallDisk.h"
#include "VY_TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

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

// A folder as a tree: each entry below it by its path, with its kind and, for
// a file, its bytes.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(entry.path(), folder).string();
        tree[path] = entry.is_symlink()          ? "link " + fs::read_symlink(entry.path()).string()
                     : entry.is_regular_file() ? "file " + vytest::ReadFile(entry.path())
                                               : "folder";
    }
    return tree;
}

// The program's status once it has ended; -1 when it is still running after
// the time given.
int AwaitEnd(pid_t program, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(program, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

// Folders of a run of the program of its own: its program folder, in which
// the program lies (a link of the file itself), its runtime and temporary
// folders (private, as a user's are).
struct ProgramRun_t {
    explicit ProgramRun_t(const std::string& name) : scratch(name) {
        for (const fs::path& folder : {bin, runtime, temporary}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all);
        }
        Place(SKYFERRY_PROGRAM, "skyferry");
    }
    // A file beside the program.
    void Place(const fs::path& file, const std::string& name) const {
        std::error_code linked;
        fs::create_hard_link(file, bin / name, linked);
        if (linked) {
            fs::copy_file(file, bin / name);
        }
    }
    // Starts the program with these variables set in the test's environment
    // (in the folder given, else the test's); 0 when it could not be started.
    pid_t Start(const std::vector<std::string>& variables, const fs::path& folder = {}) const {
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.string(),
                                                "TMPDIR=" + temporary.string(), "QT_QPA_PLATFORM=offscreen"};
        environment.insert(environment.end(), variables.begin(), variables.end());
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string& set) { return set.rfind(name, 0) == 0; })) {
                environment.push_back(text);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        const std::string program = (bin / "skyferry").string();
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!folder.empty()) {
            ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        }
        pid_t child = 0;
        const bool started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        ::posix_spawn_file_actions_destroy(&actions);
        return started ? child : 0;
    }

    const vytest::ScratchFolder_t scratch;
    const fs::path bin = scratch / "bin";
    const fs::path runtime = scratch / "run";
    const fs::path temporary = scratch / "tmp";
};

// The program with a card build running, as a user starts one (the test robot
// works the windows): its Cardforge is a stand-in that writes the kernel's
// NAND file beside the image folder and then builds until it is stopped.
// SIGTERM - the end of the session - ends the program as its normal end does:
// the build is stopped, and the runtime folder and the temporary folder are
// left as they were. The bulky files of the build were on disk, not in the
// runtime folder.
TEST(Program, EndedByASignalDuringACardBuildLeavesItsFoldersAsTheyWere) {
    const ProgramRun_t run("signal-run");
    const fs::path& scratch = run.scratch.Path();
    const fs::path& bin = run.bin;
    const fs::path& runtime = run.runtime;
    const fs::path& temporary = run.temporary;
    vytest::WriteFile(runtime / "earlier", "the user's");
    vytest::WriteFile(bin / "libOmbrel.so", "");
    vytest::WriteFile(bin / "cardforge",
                      "#!/bin/sh\n"
                      "unset LD_PRELOAD\n"
                      "head -c 1048576 /dev/zero > \"$(dirname \"$KZV_LOAD_ROOT\")/ombrel_nand.bin\"\n"
                      "printf 'image' > \"$KZV_LOAD_OUT\"\n"
                      "echo $$ > \"$(dirname \"$0\")/building\"\n"
                      "exec sleep 600\n");
    fs::permissions(bin / "cardforge", fs::perms(0700));
    // The robot lives as long as the program and is never freed.
    vytest::WriteFile(scratch / "leaks.txt", "leak:SetupTestRobot\n");
    const std::map<std::string, std::string> runtimeBefore = TreeOf(runtime);
    const std::map<std::string, std::string> temporaryBefore = TreeOf(temporary);

    const pid_t child = run.Start({
        "LD_PRELOAD=" SKYFERRY_TEST_ROBOT,
        "SKYFERRY_ROBOT=card",
        "SKYFERRY_ROBOT_PLAN=" SKYFERRY_SAMPLES_DIR "/seattle-portland.fpl",
        "SKYFERRY_ROBOT_REPORT=" + (scratch / "robot.txt").string(),
        "LSAN_OPTIONS=suppressions=" + (scratch / "leaks.txt").string(),
    });
    ASSERT_NE(child, 0);

    // Cardforge writes its process id once the build is under way.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string building;
    while ((building = vytest::ReadFile(bin / "building")).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < limit && AwaitEnd(child, std::chrono::seconds(0)) == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (building.find('\n') == std::string::npos) {
        ::kill(child, SIGKILL);
        AwaitEnd(child, std::chrono::seconds(60));
        FAIL() << "no build began\n" << vytest::ReadFile(scratch / "robot.txt");
    }
    const int cardforge = std::stoi(building);
    // The build works in the run's own folder inside the work folder.
    const fs::path work = temporary / ("Skyferry-" + std::to_string(::geteuid()));
    fs::path build;
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
        if (entry.path().filename().string().rfind("build-", 0) == 0) {
            build = entry.path();
        }
    }
    EXPECT_TRUE(fs::is_regular_file(build / "ombrel_nand.bin"));
    EXPECT_TRUE(fs::is_directory(build / "image"));
    EXPECT_FALSE(fs::exists(runtime / "Skyferry" / "ombrel_nand.bin"));

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = AwaitEnd(child, std::chrono::seconds(60));
    if (status == -1) {
        ::kill(child, SIGKILL);
        AwaitEnd(child, std::chrono::seconds(60));
    }
    // The build ended with the program.
    EXPECT_FALSE(vytest::ProcessExists(cardforge));
    if (vytest::ProcessExists(cardforge)) {
        ::kill(cardforge, SIGKILL);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << vytest::ReadFile(scratch / "robot.txt");
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(TreeOf(runtime), runtimeBefore);
    EXPECT_EQ(TreeOf(temporary), temporaryBefore);
}

// A relative XDG_CONFIG_HOME names no folder of the user's: the settings and
// the file dialog's history go below the home folder, never into the folder
// the program was started in. (The robot adds a plan through the file dialog
// and goes on to the card build.)
TEST(Program, ARelativeConfigFolderPutsNothingWhereTheProgramRuns) {
    const ProgramRun_t run("home-run");
    const fs::path& scratch = run.scratch.Path();
    const fs::path started = scratch / "started-here";
    const fs::path home = scratch / "home";
    fs::create_directories(started);
    fs::create_directories(home);
    vytest::WriteFile(run.bin / "libOmbrel.so", "");
    vytest::WriteFile(run.bin / "cardforge",
                      "#!/bin/sh\n"
                      "echo $$ > \"$(dirname \"$0\")/building\"\n"
                      "exec sleep 600\n");
    fs::permissions(run.bin / "cardforge", fs::perms(0700));
    // A home of its own: the font library's first cache there is never freed.
    vytest::WriteFile(scratch / "leaks.txt", "leak:SetupTestRobot\nleak:libfontconfig.so\n");
    const pid_t child = run.Start(
        {
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=config",
            "XDG_DATA_HOME=",
            "VORLIX_REGISTRY_DIR=",
            "LD_PRELOAD=" SKYFERRY_TEST_ROBOT,
            "SKYFERRY_ROBOT=card",
            "SKYFERRY_ROBOT_PLAN=" SKYFERRY_SAMPLES_DIR "/seattle-portland.fpl",
            "SKYFERRY_ROBOT_REPORT=" + (scratch / "robot.txt").string(),
            "LSAN_OPTIONS=suppressions=" + (scratch / "leaks.txt").string(),
        },
        started);
    ASSERT_NE(child, 0);
    // The card build begins once the plan was taken and its dialog closed.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string building;
    while ((building = vytest::ReadFile(run.bin / "building")).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < limit && AwaitEnd(child, std::chrono::seconds(0)) == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, building.find('\n') == std::string::npos ? SIGKILL : SIGTERM);
    if (AwaitEnd(child, std::chrono::seconds(60)) == -1) {
        ::kill(child, SIGKILL);
        AwaitEnd(child, std::chrono::seconds(60));
    }
    if (building.find('\n') != std::string::npos && vytest::ProcessExists(std::stoi(building))) {
        ::kill(std::stoi(building), SIGKILL);
    }
    ASSERT_NE(building.find('\n'), std::string::npos) << "no build began\n" << vytest::ReadFile(scratch / "robot.txt");
    EXPECT_EQ(TreeOf(started), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(fs::is_regular_file(home / ".config" / "vorlix" / "registry" / "HKEY_CURRENT_USER.txt"));
    EXPECT_NE(vytest::ReadFile(home / ".config" / "QtProject.conf").find("history"), std::string::npos);
}

// The reports FaultCourier filed, and the records that wait for the next
// start, in the user's data folder.
fs::path FiledFolder(const fs::path& data) { return data / "vorlix" / "FaultCourier" / "Skyferry"; }
fs::path RecordFolder(const fs::path& data) { return FiledFolder(data) / "Pending"; }

std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        entries.push_back(entry.path());
    }
    return entries;
}

std::vector<fs::path> FiledReports(const fs::path& data) {
    std::vector<fs::path> reports;
    for (const fs::path& entry : Entries(FiledFolder(data))) {
        if (entry.filename().string().rfind("ErrorReport-", 0) == 0) {
            reports.push_back(entry);
        }
    }
    return reports;
}

// The errors in the reports FaultCourier filed: the message (the text of
// "Extra" before its elements) and the place.
struct Filed_t {
    std::string message;
    std::string place;
};

std::vector<Filed_t> FiledErrors(const fs::path& data) {
    std::vector<Filed_t> errors;
    const auto between = [](const std::string& text, std::size_t from, const std::string& open,
                            const std::string& close) {
        const std::size_t at = text.find(open, from);
        if (at == std::string::npos) {
            return std::string();
        }
        const std::size_t end = text.find(close, at + open.size());
        return text.substr(at + open.size(), end == std::string::npos ? end : end - at - open.size());
    };
    for (const fs::path& report : FiledReports(data)) {
        const std::string text = vytest::ReadFile(report);
        for (std::size_t at = text.find("<Error>"); at != std::string::npos; at = text.find("<Error>", at + 1)) {
            const std::string entry = text.substr(at, text.find("</Error>", at) - at);
            std::string message = between(entry, 0, "<Extra>", "</Extra>");
            message = message.substr(0, message.find('<'));
            errors.push_back({message, between(entry, 0, "<SourceFileName>", "</SourceFileName>")});
        }
    }
    return errors;
}

// Until FaultCourier has filed the log of the program's runtime folder (it
// runs on its own after the program started it).
bool AwaitFiled(const fs::path& runtime) {
    const fs::path log = runtime / "Skyferry" / "Vorlix Error Reporting" / "ErrorReport.xml";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::exists(log) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !fs::exists(log);
}

// A crash of the program - a fault, an exception nobody caught (which ends
// in an abort) - ends it by its signal and leaves a record of what happened,
// which the next start puts into the error report before it starts
// FaultCourier, which files it (and tells a user at a desktop,
// FC_DialogTest.cpp). The second crashed run is the next start of the first.
// Each kind of crash the recorder tells: ERR_FaultRecorderTest.cpp.
TEST(Program, ACrashIsRecordedAndFiledAtTheNextStart) {
    const ProgramRun_t run("crash-run");
    run.Place(SKYFERRY_FAULTCOURIER, "faultcourier");
    const fs::path data = run.scratch / "data";
    const fs::path reports = run.runtime / "Skyferry" / "Vorlix Error Reporting";
    const auto crash = [&](const char* how) -> std::pair<pid_t, int> {
        const pid_t program = run.Start({"XDG_DATA_HOME=" + data.string(), "LD_PRELOAD=" SKYFERRY_TEST_CRASH,
                                         std::string("SKYFERRY_TEST_CRASH=") + how});
        int status = program == 0 ? -1 : AwaitEnd(program, std::chrono::seconds(120));
        if (program != 0 && status == -1) {
            ::kill(program, SIGKILL);
            AwaitEnd(program, std::chrono::seconds(60));
        }
        return {program, status};
    };
    const auto record = [&](pid_t program) {
        return vytest::ReadFile(RecordFolder(data) / ("PendingFault-" + std::to_string(program) + ".txt"));
    };

    const auto [faulted, faultStatus] = crash("segv");
    ASSERT_TRUE(WIFSIGNALED(faultStatus)) << "status " << faultStatus;
    EXPECT_EQ(WTERMSIG(faultStatus), SIGSEGV);
    EXPECT_NE(record(faulted).find("\nmessage Write access violation at data address 0x0,"), std::string::npos)
        << record(faulted);

    const auto [thrown, throwStatus] = crash("throw");
    ASSERT_TRUE(WIFSIGNALED(throwStatus)) << "status " << throwStatus;
    EXPECT_EQ(WTERMSIG(throwStatus), SIGABRT);
    EXPECT_NE(record(thrown).find("\nmessage Unhandled exception of type std::runtime_error: a failure nobody "
                                  "caught\\nException: 0x40000015 at program address 0x"),
              std::string::npos)
        << record(thrown);

    // The second start logged the first crash, and the FaultCourier it
    // started, which runs on its own, files it: that, and the log it then
    // removes, are waited for.
    EXPECT_TRUE(AwaitFiled(run.runtime));
    const std::vector<Filed_t> errors = FiledErrors(data);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message.rfind("Write access violation at data address 0x0,\nprogram address 0x", 0), 0u)
        << errors[0].message;
    // Where the fault struck: the crash module's function, in its module.
    EXPECT_EQ(errors[0].place.rfind("LIBSKYFERRY_TEST_CRASH.SO+0X", 0), 0u) << errors[0].place;
    EXPECT_TRUE(Entries(reports).empty());
    EXPECT_EQ(Entries(RecordFolder(data)),
              std::vector<fs::path>{RecordFolder(data) / ("PendingFault-" + std::to_string(thrown) + ".txt")});
}

// The program with the crash module, once its wizard shows (the start-up is
// over); 0 when it did not get there.
struct Started_t {
    pid_t program = 0;
    long thread = 0;  // the window's thread
};

// A crash is told once, at the next start, whatever became of the way to
// its report: a second signal that comes while the handler is at work, a
// disk of the records full by the time of the crash, a runtime folder that
// a logout or a restart emptied before the next start, a language library
// that crashes as it loads. Each start here crashes in the next way, and
// files what the one before left; the last one ends as the session's end
// ends it and leaves nothing.
TEST(Program, EachCrashIsToldOnceAtTheNextStartWhateverBecameOfItsReport) {
    const ProgramRun_t run("crash-chain");
    run.Place(SKYFERRY_FAULTCOURIER, "faultcourier");
    const fs::path data = run.scratch / "data";
    const fs::path records = RecordFolder(data);
    fs::create_directories(records);
    // The records' own small disk, which the programs the test starts share.
    const testsupport::SmallDisk_t disk(records, "size=1m,mode=0700");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << "no file system of its own for the records here (needs root)";
    }
    const fs::path ready = run.scratch / "ready";
    const std::string dataVariable = "XDG_DATA_HOME=" + data.string();

    const auto start = [&]() -> Started_t {
        fs::remove(ready);
        const pid_t program = run.Start({dataVariable, "LD_PRELOAD=" SKYFERRY_TEST_CRASH, "SKYFERRY_TEST_CRASH=ready",
                                         "SKYFERRY_TEST_READY=" + ready.string()});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::string thread;
        while (program != 0 && (thread = vytest::ReadFile(ready)).find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < limit && AwaitEnd(program, std::chrono::seconds(0)) == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (thread.find('\n') == std::string::npos) {
            ::kill(program, SIGKILL);
            AwaitEnd(program, std::chrono::seconds(60));
            return {};
        }
        return {program, std::stol(thread)};
    };
    const auto end = [](pid_t program) {
        const int status = AwaitEnd(program, std::chrono::seconds(60));
        if (status == -1) {
            ::kill(program, SIGKILL);
            AwaitEnd(program, std::chrono::seconds(60));
        }
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    };

    // 1. Two signals from outside in a row: the second comes, again and
    // again, once the handler is at work on the first (the thread blocks the
    // first one's signal while its handler runs).
    {
        const Started_t program = start();
        ASSERT_NE(program.program, 0);
        const fs::path thread = fs::path("/proc") / std::to_string(program.program) / "task" /
                                std::to_string(program.thread) / "status";
        const auto handling = [&] {
            const std::string status = vytest::ReadFile(thread);
            const std::size_t at = status.find("SigBlk:");
            return at != std::string::npos &&
                   (std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (SIGSEGV - 1))) != 0;
        };
        ASSERT_EQ(::syscall(SYS_tgkill, program.program, program.thread, SIGSEGV), 0);
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(program.program, &status, WNOHANG) == 0 && !handling() &&
               std::chrono::steady_clock::now() < limit) {
        }
        // Every 20 us (a sleep would take far longer on a busy machine),
        // until the program has ended.
        while (::waitpid(program.program, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit) {
            ::syscall(SYS_tgkill, program.program, program.thread, SIGBUS);
            for (const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                 std::chrono::steady_clock::now() < next;) {
            }
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGBUS) << WTERMSIG(status);
    }
    // 2. The records' disk is full by the time of the crash.
    {
        const Started_t program = start();
        ASSERT_NE(program.program, 0);
        {
            std::ofstream filler(records / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        ::kill(program.program, SIGSEGV);
        EXPECT_EQ(end(program.program), SIGSEGV);
        fs::remove(records / "filler");
    }
    // 3. A crash, and then the runtime folder is emptied, as a logout does
    // (once the earlier crash is filed: its log lies there).
    {
        const Started_t program = start();
        ASSERT_NE(program.program, 0);
        ::kill(program.program, SIGFPE);
        EXPECT_EQ(end(program.program), SIGFPE);
        ASSERT_TRUE(AwaitFiled(run.runtime));
        for (const fs::path& entry : Entries(run.runtime)) {
            fs::remove_all(entry);
        }
    }
    // 4. A language library that crashes as it loads.
    {
        run.Place(SKYFERRY_TEST_CRASH, "SkyferryENU.so");
        const pid_t program = run.Start({dataVariable, "SKYFERRY_TEST_CRASH=language"});
        ASSERT_NE(program, 0);
        EXPECT_EQ(end(program), SIGSEGV);
        fs::remove(run.bin / "SkyferryENU.so");
    }
    // The last start: the session's end ends it.
    {
        const Started_t program = start();
        ASSERT_NE(program.program, 0);
        ::kill(program.program, SIGTERM);
        const int status = AwaitEnd(program.program, std::chrono::seconds(60));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
        ASSERT_TRUE(AwaitFiled(run.runtime));
    }

    const std::vector<Filed_t> errors = FiledErrors(data);
    std::string all;
    for (const Filed_t& error : errors) {
        all += error.place + ": " + error.message + "\n";
    }
    // Each crash once, as the fault it was. The records are filed in the
    // order their FaultCourier runs got to them, and two matchers may take
    // one record: the judge looks for an assignment of one record to each
    // crash, whatever the order.
    // The signals of crashes 1 to 3 came from this test: told as sent, by it.
    const auto sent = [](const char* signal) {
        return [text = std::string("Signal ") + signal + " sent by process " + std::to_string(::getpid()) +
                       " of user " + std::to_string(::getuid()) + " at program address 0x"](const Filed_t& e) {
            return e.message.rfind(text, 0) == 0;
        };
    };
    const std::vector<std::pair<int, std::function<bool(const Filed_t&)>>> told = {
        {1,  // the second signal may have come first
         [&](const Filed_t& e) { return sent("SIGSEGV")(e) || sent("SIGBUS")(e); }},
        {2, sent("SIGSEGV")},
        {3, sent("SIGFPE")},
        {4,
         [](const Filed_t& e) {
             return e.message.rfind("Write access violation at data address 0x0,", 0) == 0 &&
                    e.place.rfind("SKYFERRYENU.SO+0X", 0) == 0;
         }},
    };
    ASSERT_EQ(errors.size(), told.size()) << all;
    std::vector<bool> used(errors.size(), false);
    const std::function<bool(std::size_t)> assign = [&](std::size_t crash) {
        if (crash == told.size()) {
            return true;
        }
        for (std::size_t k = 0; k < errors.size(); ++k) {
            if (!used[k] && told[crash].second(errors[k])) {
                used[k] = true;
                if (assign(crash + 1)) {
                    return true;
                }
                used[k] = false;
            }
        }
        return false;
    };
    if (!assign(0)) {
        for (const auto& [crash, matches] : told) {
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), matches)) << "crash " << crash << " not told:\n"
                                                                              << all;
        }
        ADD_FAILURE() << "the crashes are not told once each:\n" << all;
    }
    EXPECT_TRUE(Entries(records).empty()) << "the session's end left a record";
}

// A card write an earlier run left unfinished is told at the next start, and
// its note goes only once the box was seen: a session that ends while the box
// is up leaves the note for the start after (the start-up's order:
// VY_StartupTest.cpp).
TEST(Program, AnUnfinishedCardWriteIsToldUntilItsBoxWasSeen) {
    const ProgramRun_t run("card-note");
    const fs::path data = run.scratch / "data";
    const fs::path note = data / "vorlix" / "Skyferry" / "Unfinished card write";
    fs::create_directories(note.parent_path());
    vytest::WriteFile(note, "");
    const fs::path said = run.scratch / "said";
    const auto start = [&](const char* how) {
        fs::remove(said);
        return run.Start({"XDG_DATA_HOME=" + data.string(), "LD_PRELOAD=" SKYFERRY_TEST_CRASH,
                          std::string("SKYFERRY_TEST_CRASH=") + how, "SKYFERRY_TEST_READY=" + said.string()});
    };
    // Until the crash module has said what ends with the text, or the program
    // has ended.
    const auto awaitSaid = [&](pid_t program, const std::string& end) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!vytest::ReadFile(said).ends_with(end) && std::chrono::steady_clock::now() < limit &&
               AwaitEnd(program, std::chrono::seconds(0)) == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return vytest::ReadFile(said).ends_with(end);
    };
    const auto endSession = [](pid_t program) {
        ::kill(program, SIGTERM);
        int status = AwaitEnd(program, std::chrono::seconds(60));
        if (status == -1) {
            ::kill(program, SIGKILL);
            status = AwaitEnd(program, std::chrono::seconds(60));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // The box is up (the first window shows): the session ends.
    const pid_t unseen = start("ready");
    ASSERT_NE(unseen, 0);
    ASSERT_TRUE(awaitSaid(unseen, "\n"));
    EXPECT_EQ(endSession(unseen), 128 + SIGTERM);
    EXPECT_TRUE(fs::exists(note)) << "its box was never seen";

    // The next start's box is seen, and answered.
    const pid_t seen = start("answer");
    ASSERT_NE(seen, 0);
    ASSERT_TRUE(awaitSaid(seen, "wizard\n")) << vytest::ReadFile(said);
    EXPECT_EQ(endSession(seen), 128 + SIGTERM);
    EXPECT_EQ(vytest::ReadFile(said), "box The card was being written when the transfer stopped, so the flight plans on "
                                      "the card were erased or may be incomplete.\\nPlease write the card again.\n"
                                      "wizard\n");
    EXPECT_FALSE(fs::exists(note));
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
