// FaultCourier: its arguments, and how it files a log - as a program started
// the way the application starts it, and through its filing step directly for
// the busy and refused cases.

#include "FC_Courier.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so comparing the result with non-empty text also proves
// that the file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content but does not create folders, so the parent must exist first; the
// fixture's SetUp sees to that for the log.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(FaultCourierArguments, AcceptTheApplicationsWordsAndRefuseTheRest) {
    // The words leave out the program's name; mode and appName are compared only when the case is
    // accepted.
    struct Case_t {
        std::vector<const char*> words;
        bool accepted;
        unsigned mode;
        std::string appName;
    };
    // The accepted cases show that the two options may come in either order and in any letter
    // case, and that a name may hold a space. The refused names are empty, "." and "..", or
    // contain a slash, which would lead out of the application's own folder.
    const std::vector<Case_t> cases = {
        {{"/Mode", "0", "/AppName", "Skyferry"}, true, 0, "Skyferry"},
        {{"/AppName", "Sky ferry", "/mode", "1"}, true, 1, "Sky ferry"},
        {{"/MODE", "1", "/APPNAME", "Skyferry"}, true, 1, "Skyferry"},
        {{"/Mode", "2", "/AppName", "Skyferry"}, false, 0, ""},
        {{"/Mode", "x", "/AppName", "Skyferry"}, false, 0, ""},
        {{"/Mode", "0", "/AppName", "../Skyferry"}, false, 0, ""},
        {{"/Mode", "0", "/AppName", ".."}, false, 0, ""},
        {{"/Mode", "0", "/AppName", "."}, false, 0, ""},
        {{"/Mode", "0", "/AppName", ""}, false, 0, ""},
        {{"/Mode", "0", "/AppName"}, false, 0, ""},
        {{"/Mode", "0"}, false, 0, ""},
        {{"/Mode", "0", "/Other", "x", "/AppName", "Skyferry"}, false, 0, ""},
        {{}, false, 0, ""},
    };
    for (const Case_t& test : cases) {
        // Parsing starts after the program's name, as in main, so a first entry has to be there
        // even for the case without words.
        std::vector<const char*> argv = {"faultcourier"};
        argv.insert(argv.end(), test.words.begin(), test.words.end());
        std::string error;
        const std::optional<fc::Options_t> options =
            fc::ParseArguments(static_cast<int>(argv.size()), argv.data(), error);
        std::string words;
        for (const char* word : test.words) {
            words += std::string(" ") + word;
        }
        // Has to be an ASSERT: a wrongly refused case would otherwise go on to dereference an
        // empty optional below.
        ASSERT_EQ(options.has_value(), test.accepted) << words << ": " << error;
        if (test.accepted) {
            EXPECT_EQ(options->mode, test.mode) << words;
            EXPECT_EQ(options->appName, test.appName) << words;
        } else {
            // main prints this text before the usage line, so a refusal without one would leave
            // the user with no reason.
            EXPECT_FALSE(error.empty()) << words;
        }
    }
}

TEST(FaultCourierArguments, CopiesAreNamedByTheirTimeInUtc) {
    EXPECT_EQ(fc::CopyName(0), "ErrorReport-19700101T000000Z.xml");
    // 1714559405 is 19844 whole days, which lead to 2024-05-01, plus 37805 seconds: 10 hours, 30
    // minutes and 5 seconds. A conversion to local time would fail here on machines outside UTC.
    EXPECT_EQ(fc::CopyName(1714559405), "ErrorReport-20240501T103005Z.xml");
}

// Gives each test its own temporary and data folders, with a private application folder ready for
// a log. Tests either start the program through Run or call the filing functions directly with
// m_folders; both work on the same paths.
class FaultCourier : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs that run at the same time apart, and the test's name
        // separates the tests within one process.
        m_root = fs::path(FAULTCOURIER_TEST_DIR) / std::to_string(::getpid()) / info->name();
        // Clears what an aborted run with the same process id may have left behind.
        fs::remove_all(m_root);
        m_folders = {m_root / "tmp", m_root / "data"};
        fs::create_directories(m_folders.temporary);
        ::chmod(m_folders.temporary.c_str(), 0700);
        // As the application leaves it: a private folder with the log.
        fs::create_directories(LogPath().parent_path());
        ::chmod((fc::ApplicationFolder(m_folders, "Skyferry")).c_str(), 0700);
    }
    // Removes the folder named by the process id, one level above m_root, so no empty parent stays
    // behind. This relies on the tests of one process running one after another.
    void TearDown() override { fs::remove_all(m_root.parent_path()); }

    // Asks the program's own code for the path each time, so a test follows whatever folder that
    // code currently settles on.
    fs::path LogPath() const { return fc::LogPath(m_folders, "Skyferry"); }
    fs::path CopyFolder() const { return fc::CopyFolder(m_folders, "Skyferry"); }

    // Runs the program with the test's folders; its exit status and output.
    int Run(const std::vector<std::string>& words, std::string& output) {
        // This is the child's whole environment, not an addition to the inherited one. With
        // neither DISPLAY nor WAYLAND_DISPLAY in it, HasDisplay is false and no dialog can hold up
        // the test.
        std::vector<std::string> environment = {"TMPDIR=" + m_folders.temporary.string(),
                                                "XDG_DATA_HOME=" + m_folders.data.string(), "HOME=/nonexistent"};
        // posix_spawn takes arrays of writable pointers ended by a null. The pointers lead into
        // the strings above, so that vector must stay alive and unchanged until the program is
        // started.
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // The first entry is the program's own path, as a shell would pass it; the test's words
        // follow.
        std::vector<std::string> all = {FAULTCOURIER_PATH};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);

        int pipe[2];
        if (::pipe(pipe) != 0) {
            return -1;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, pipe[0]);
        pid_t child = 0;
        // Returns an error number rather than setting errno; it is kept and checked only after the
        // pipe is closed, so a failed start leaks no descriptor.
        const int started = ::posix_spawn(&child, FAULTCOURIER_PATH, &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        char buffer[1024];
        // Reads until the end of the pipe, which comes only once each write end is closed, hence
        // the close of this process's own end before the loop. Reading before waitpid also keeps a
        // child with much output from blocking on a full pipe.
        for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
            // Output is appended, so a caller that reuses its string sees the text of both runs.
            // Only standard output is caught; standard error goes where the test's own goes.
            output.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(pipe[0]);
        if (started != 0) {
            return -1;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which cannot be confused with an exit status between
        // 0 and 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path m_root;
    fc::Folders_t m_folders;
};

// Holds bytes outside ASCII so that a copy altered by a text conversion would show. The second hex
// escape ends at the "<", which is not a hex digit.
const std::string kReport = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ErrorReport>\xc3\xa9</ErrorReport>\n";

TEST_F(FaultCourier, FilesADatedCopySaysWhereAndRemovesTheLog) {
    WriteFile(LogPath(), kReport);
    std::string output;
    ASSERT_EQ(Run({"/Mode", "0", "/AppName", "Skyferry"}, output), 0) << output;

    const std::string lead = "FaultCourier: the error report of Skyferry is filed as ";
    ASSERT_TRUE(output.starts_with(lead)) << output;
    // Cuts the path out between the lead and the newline that ends the program's message; the
    // final 1 is that newline.
    const fs::path copy = output.substr(lead.size(), output.size() - lead.size() - 1);
    EXPECT_EQ(copy.parent_path(), CopyFolder());
    EXPECT_TRUE(copy.filename().string().starts_with("ErrorReport-")) << copy;
    EXPECT_EQ(ReadFile(copy), kReport);
    EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(FaultCourier, WithNothingToFileOnlyModeZeroSaysSo) {
    std::string output;
    // Mode 1 runs first because Run appends: the string must still be empty after it, so that the
    // next comparison sees only the text of mode 0.
    EXPECT_EQ(Run({"/Mode", "1", "/AppName", "Skyferry"}, output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(Run({"/Mode", "0", "/AppName", "Skyferry"}, output), 0);
    EXPECT_EQ(output, "FaultCourier: Skyferry has no error report to file\n");
    EXPECT_FALSE(fs::exists(CopyFolder()));
}

TEST_F(FaultCourier, RefusesWordsItDoesNotKnow) {
    WriteFile(LogPath(), kReport);
    std::string output;
    EXPECT_EQ(Run({"/Mode", "0", "/AppName", "../Skyferry"}, output), 2);
    // The rest of the command line arrives as one single word here, so it must be refused and not
    // split up at its spaces.
    EXPECT_EQ(Run({"/Mode", "0 /AppName \"Skyferry\""}, output), 2);
    EXPECT_EQ(ReadFile(LogPath()), kReport);
}

TEST_F(FaultCourier, ATakenNameGetsANumber) {
    const fc::Options_t options{0, "Skyferry"};
    WriteFile(LogPath(), "first");
    // The same fixed time is used for both filings, which forces the second copy onto a name
    // already taken. No wait function is needed, as nobody holds the log.
    const fc::Result_t first = fc::FileReport(options, m_folders, nullptr, 1714559405);
    WriteFile(LogPath(), "second");
    const fc::Result_t second = fc::FileReport(options, m_folders, nullptr, 1714559405);
    ASSERT_EQ(first.outcome, fc::Outcome_t::Filed) << first.error;
    ASSERT_EQ(second.outcome, fc::Outcome_t::Filed) << second.error;
    EXPECT_EQ(first.copy, CopyFolder() / "ErrorReport-20240501T103005Z.xml");
    EXPECT_EQ(second.copy, CopyFolder() / "ErrorReport-20240501T103005Z-2.xml");
    EXPECT_EQ(ReadFile(first.copy), "first");
    EXPECT_EQ(ReadFile(second.copy), "second");
}

// Holds the log as a reporter does while it writes.
class Holder_t {
public:
    // flock ties the lock to this one opening of the file, so a second opening conflicts with it
    // even within the same process. That lets a test be both reporter and courier without a second
    // program.
    explicit Holder_t(const fs::path& path) : m_fd(::open(path.c_str(), O_RDWR)) { ::flock(m_fd, LOCK_EX); }
    ~Holder_t() { Release(); }
    void Release() {
        // May be called more than once: a test releases early and the destructor calls it again.
        // Resetting the descriptor to -1 prevents a second close, which could hit a number reused
        // by another file.
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

TEST_F(FaultCourier, ABusyLogIsTakenOnceItsReporterIsDone) {
    WriteFile(LogPath(), kReport);
    Holder_t reporter(LogPath());
    std::vector<unsigned> waits;
    const fc::Result_t result = fc::FileReport({0, "Skyferry"}, m_folders,
                                               [&](unsigned attempt) {
                                                   waits.push_back(attempt);
                                                   // Releasing from inside the wait function fixes the
                                                   // order of events, with no threads or sleeping: the
                                                   // first try finds the log held, the second finds it
                                                   // free.
                                                   reporter.Release();
                                                   return true;
                                               },
                                               0);
    ASSERT_EQ(result.outcome, fc::Outcome_t::Filed) << result.error;
    // Attempts are numbered from 1, and one wait is enough after the release. main's limit of 50
    // attempts counts on the same numbering.
    EXPECT_EQ(waits, std::vector<unsigned>{1});
    EXPECT_EQ(ReadFile(result.copy), kReport);
}

TEST_F(FaultCourier, ALogThatStaysBusyIsLeftAsItWas) {
    WriteFile(LogPath(), kReport);
    Holder_t reporter(LogPath());
    const fc::Result_t result =
        fc::FileReport({0, "Skyferry"}, m_folders, [](unsigned attempt) { return attempt < 3; }, 0);
    EXPECT_EQ(result.outcome, fc::Outcome_t::Busy);
    // The lock is advisory, so the test can read the file while the reporter holds it.
    EXPECT_EQ(ReadFile(LogPath()), kReport);
    EXPECT_FALSE(fs::exists(CopyFolder()));
}

TEST_F(FaultCourier, ALogReplacedWhileWaitingIsTakenUnderItsNewContent) {
    WriteFile(LogPath(), "old");
    Holder_t reporter(LogPath());
    const fc::Result_t result = fc::FileReport({0, "Skyferry"}, m_folders,
                                               [&](unsigned) {
                                                   // The reporter writes a new file and renames it over the log.
                                                   const fs::path next = LogPath().string() + ".new";
                                                   WriteFile(next, "new");
                                                   // The rename gives the log's name to a new file,
                                                   // while the reporter's lock stays on the old one. A
                                                   // courier that kept its first opening would file
                                                   // "old", so it has to look at the name again after
                                                   // waiting.
                                                   fs::rename(next, LogPath());
                                                   // Released only after the rename, so the new content
                                                   // is in place before the next attempt can succeed.
                                                   reporter.Release();
                                                   return true;
                                               },
                                               0);
    ASSERT_EQ(result.outcome, fc::Outcome_t::Filed) << result.error;
    EXPECT_EQ(ReadFile(result.copy), "new");
    EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(FaultCourier, AnApplicationFolderOthersCanWriteToIsRefused) {
    WriteFile(LogPath(), kReport);
    ::chmod((fc::ApplicationFolder(m_folders, "Skyferry")).c_str(), 0777);
    const fc::Result_t result = fc::FileReport({0, "Skyferry"}, m_folders, nullptr, 0);
    EXPECT_EQ(result.outcome, fc::Outcome_t::Refused);
    EXPECT_NE(result.error.find("not a private folder"), std::string::npos) << result.error;
    // A refusal must leave the log whole: neither emptied nor removed.
    EXPECT_EQ(ReadFile(LogPath()), kReport);
}

// Without a runtime folder, when another user (or a link) has the
// application's folder name first, the application works in a folder of its
// own beside it: the log is found there, and nothing is read through the
// link.
TEST_F(FaultCourier, TheLogIsFoundBesideANameSomeoneElseTook) {
    const fs::path taken = fc::ApplicationFolder(m_folders, "Skyferry");
    const fs::path beside = taken.string() + "-Ab12Cd";
    // Moving the folder keeps its private mode of 0700, which the replacement has to have to be
    // accepted, and frees the name for the link.
    fs::rename(taken, beside);
    fs::create_directories(m_root / "elsewhere" / "Vorlix Error Reporting");
    fs::create_symlink(m_root / "elsewhere", taken);
    // The bait lies where following the link would lead and differs from kReport, so the copy's
    // content shows which of the two logs was read.
    WriteFile(m_root / "elsewhere" / "Vorlix Error Reporting" / "ErrorReport.xml", "bait");
    WriteFile(beside / "Vorlix Error Reporting" / "ErrorReport.xml", kReport);
    EXPECT_EQ(fc::ApplicationFolder(m_folders, "Skyferry"), beside);
    const fc::Result_t result = fc::FileReport({0, "Skyferry"}, m_folders, nullptr, 0);
    ASSERT_EQ(result.outcome, fc::Outcome_t::Filed) << result.error;
    EXPECT_EQ(ReadFile(result.copy), kReport);
    EXPECT_FALSE(fs::exists(beside / "Vorlix Error Reporting" / "ErrorReport.xml"));
}

// A report is filed once whatever becomes of its log: a log that cannot be
// emptied but goes is filed; one that stays whole is not, and its copy is
// taken back, so the next start files it once.
TEST_F(FaultCourier, AReportIsFiledOnceWhateverBecomesOfItsLog) {
    WriteFile(LogPath(), kReport);
    fs::create_directories(CopyFolder());
    const fs::path copy = CopyFolder() / "copy.xml";
    WriteFile(copy, kReport);
    std::string error;
    // Held through a descriptor that cannot empty it.
    const int log = ::open(LogPath().c_str(), O_RDONLY);
    ASSERT_GE(log, 0);
    // Emptying fails through the read-only descriptor, but the name can still be removed. That is
    // enough for the report not to be filed again, so the copy stays.
    EXPECT_EQ(fc::EndFiling(log, LogPath(), copy, error), fc::Outcome_t::Filed) << error;
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_EQ(ReadFile(copy), kReport);

    // A folder stands for a log that cannot be removed.
    fs::create_directories(LogPath());
    // The descriptor still refers to the file removed above, so again it cannot be emptied, and
    // the folder now at the log's path cannot be removed as a file. With both ways closed the
    // outcome is Failed.
    EXPECT_EQ(fc::EndFiling(log, LogPath(), copy, error), fc::Outcome_t::Failed);
    ::close(log);
    // The copy must go, or the report would be filed a second time from the remaining log at the
    // next start.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_NE(error.find("cannot remove"), std::string::npos) << error;
}

TEST_F(FaultCourier, AnEmptyLogIsRemovedWithoutACopy) {
    WriteFile(LogPath(), "");
    const fc::Result_t result = fc::FileReport({1, "Skyferry"}, m_folders, nullptr, 0);
    // An empty log counts as no report, yet it is cleared away, and the folder for copies is not
    // created for it.
    EXPECT_EQ(result.outcome, fc::Outcome_t::NothingToFile);
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_FALSE(fs::exists(CopyFolder()));
}

}  // namespace
