// Faults that end a process: the record the fault handler leaves, and the log
// entries the next start makes of such records.

#include "AE1_ApplicationErrors.h"
#include "ERR_FaultRecorder.h"
#include "ERR_LogFile.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace err {
namespace {

namespace fs = std::filesystem;

fs::path LogPath() { return fs::path(glo::WideToNarrow(GetLogFilePath(), glo::Utf8CodePage)); }
fs::path LogFolder() { return LogPath().parent_path(); }

std::vector<ae1::Error_t> LoggedErrors() {
    if (!fs::exists(LogPath())) {
        return {};
    }
    std::ifstream in(LogPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const xml::IStringStream_t stream(text.str(), ae1::GetSchemaMap());
    xml::Document_t document;
    document.Read(stream);
    const ae1::ErrorReport_t& report = document.GetRoot().As<ae1::ErrorReport_t>();
    return std::vector<ae1::Error_t>(report.GetErrors().begin(), report.GetErrors().end());
}

std::vector<std::string> Records() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(LogFolder())) {
        if (entry.path().filename().string().starts_with("PendingFault-")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Runs the helper program (same temporary folder) and answers how it ended:
// the signal that ended it, or 0.
int RunHelper(const char* what) {
    const char* argv[] = {ERR_TEST_FAULT_HELPER, what, nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Its report on stderr is not the test's.
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started =
        ::posix_spawn(&child, ERR_TEST_FAULT_HELPER, &actions, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

class FaultRecord : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        Clean();
    }
    void TearDown() override { Clean(); }
    static void Clean() {
        for (const auto& entry : fs::directory_iterator(LogFolder())) {
            fs::remove_all(entry.path());
        }
    }
};

TEST_F(FaultRecord, AFaultLeavesARecordThatTheNextStartLogs) {
    ASSERT_EQ(RunHelper("read"), SIGSEGV);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_TRUE(LoggedErrors().empty()) << "nothing is logged inside the handler";

    EXPECT_EQ(LogPendingFaults(), 1u);
    EXPECT_TRUE(Records().empty());
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    const ae1::Exception_t& fault = errors[0].GetException();
    EXPECT_EQ(fault.GetSourceCodeLocation().GetSourceFileName().Get(), L"ERR_FAULTRECORDER.CPP");
    ASSERT_TRUE(fault.GetExtra().IsSet());
    const std::wstring message = fault.GetExtra().Get().GetTexts().at(0);
    EXPECT_TRUE(message.starts_with(L"Read access violation at data address 0x0,\nprogram address 0x"))
        << glo::WideToNarrow(message, glo::Utf8CodePage);
    ASSERT_TRUE(fault.GetProgramAddress().IsSet());
    const std::uint64_t address = fault.GetProgramAddress().Get().Get();
    EXPECT_NE(address, 0u);
    char subId[32];
    std::snprintf(subId, sizeof subId, "0x%08llX", static_cast<unsigned long long>(address));
    EXPECT_EQ(fault.GetSubId().Get().Get(), glo::NarrowToWide(subId, glo::Utf8CodePage, false));
    ASSERT_TRUE(fault.GetStackTrace().IsSet());
    EXPECT_EQ(fault.GetStackTrace().Get().GetReturnAddresses().at(0).Get(), address) << "the faulting one first";
    // The time of the fault, not of the logging: within the test's run.
    const std::int32_t logged = errors[0].GetTime().Get().GetTime();
    EXPECT_LE(logged, glo::Time_t().GetTime());
    EXPECT_GE(logged, glo::Time_t().GetTime() - 600);

    EXPECT_EQ(LogPendingFaults(), 0u);
    EXPECT_EQ(LoggedErrors().size(), 1u);
}

TEST_F(FaultRecord, ANormalEndLeavesNoRecordAndEachFaultItsOwn) {
    ASSERT_EQ(RunHelper("none"), 0);
    EXPECT_TRUE(Records().empty());
    ASSERT_EQ(RunHelper("divide"), SIGFPE);
    ASSERT_EQ(RunHelper("read"), SIGSEGV);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(LogPendingFaults(), 2u);
    std::vector<std::wstring> messages;
    for (const ae1::Error_t& error : LoggedErrors()) {
        messages.push_back(error.GetException().GetExtra().Get().GetTexts().at(0).substr(0, 12));
    }
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"Integer divi", L"Read access "}));
}

// An abort is a fault of its own; an exception that escapes to
// std::terminate is told as itself - its type, its message and, for the
// program's own exceptions, its source place - before the abort it ends in.
TEST_F(FaultRecord, AnAbortAndAnEscapedExceptionAreRecordedAsThemselves) {
    ASSERT_EQ(RunHelper("abort"), SIGABRT);
    ASSERT_EQ(LogPendingFaults(), 1u);
    ASSERT_EQ(RunHelper("throw"), SIGABRT);
    ASSERT_EQ(LogPendingFaults(), 1u);
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 2u);
    struct Told_t {
        std::wstring file;
        std::wstring message;  // its start
    };
    const Told_t told[] = {
        {L"ERR_FAULTRECORDER.CPP", L"Exception: 0x40000015 at program address 0x"},
        {L"ERR_FAULTHELPER.CPP",
         L"Unhandled exception of type glo::Exception_t: the helper's own failure\nException: 0x40000015 at program "
         L"address 0x"},
    };
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const ae1::Exception_t& fault = errors[i].GetException();
        EXPECT_EQ(fault.GetSourceCodeLocation().GetSourceFileName().Get(), told[i].file);
        const std::wstring message = fault.GetExtra().Get().GetTexts().at(0);
        EXPECT_TRUE(message.starts_with(told[i].message)) << glo::WideToNarrow(message, glo::Utf8CodePage);
        EXPECT_TRUE(fault.GetStackTrace().IsSet());
    }
}

TEST_F(FaultRecord, ARecordOfARunningProcessWaitsAndAnUnreadableOneIsLoggedWhole) {
    const fs::path running = LogFolder() / "PendingFault-4000000.txt";
    const fs::path garbled = LogFolder() / "PendingFault-4000001.txt";
    const fs::path empty = LogFolder() / "PendingFault-4000002.txt";
    std::ofstream(running) << "VORLIX FAULT 1\ntime 1\n";
    std::ofstream(garbled) << "VORLIX FAULT 1\ntime 17\nsignal 11\nmess";
    std::ofstream(empty) << "";
    // Its process holds it while it lives.
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(LogPendingFaults(), 1u);
    ::close(held);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_FALSE(fs::exists(garbled));
    EXPECT_FALSE(fs::exists(empty)) << "a process killed outright leaves an empty record";
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].GetException().GetExtra().Get().GetTexts().at(0),
              L"VORLIX FAULT 1\ntime 17\nsignal 11\nmess");
}

TEST_F(FaultRecord, ABusyLogLeavesTheRecordForTheNextTime) {
    ASSERT_EQ(RunHelper("read"), SIGSEGV);
    {
        LogFile_t other;
        EXPECT_EQ(LogPendingFaults(), 0u);
    }
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(LogPendingFaults(), 1u);
}

}  // namespace
}  // namespace err
