// unity: alone (file-local names that another source of its target defines too)
// Faults that end a process: the record the fault handler leaves, and the log
// entries the next start makes of such records. The records lie in the
// user's data folder (the tests' own), where a logout or a restart leaves
// them; the log in the program's temporary folder.

#include "AE1_ApplicationErrors.h"
#include "ERR_FaultRecorder.h"
#include "ERR_LogFile.h"
#include "GLO_String.h"
#include "TEST_SmallDisk.h"
#include "TEST_Users.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

extern char** environ;

namespace err {
namespace {

namespace fs = std::filesystem;

fs::path LogPath() { return fs::path(glo::WideToNarrow(GetLogFilePath(), glo::Utf8CodePage)); }
// Where a user finds the records that wait for the next start.
fs::path RecordFolder() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "vorlix" / "FaultCourier" / "Skyferry" / "Pending";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<ae1::Error_t> LoggedErrors() {
    if (!fs::exists(LogPath())) {
        return {};
    }
    const xml::IStringStream_t stream(ReadFile(LogPath()), ae1::GetSchemaMap());
    xml::Document_t document;
    document.Read(stream);
    const ae1::ErrorReport_t& report = document.GetRoot().As<ae1::ErrorReport_t>();
    return std::vector<ae1::Error_t>(report.GetErrors().begin(), report.GetErrors().end());
}

std::wstring MessageOf(const ae1::Error_t& error) {
    const auto& extra = error.GetException().GetExtra();
    return extra.IsSet() && !extra.Get().GetTexts().empty() ? extra.Get().GetTexts().at(0) : std::wstring();
}

std::wstring PlaceOf(const ae1::Error_t& error) {
    return error.GetException().GetSourceCodeLocation().GetSourceFileName().Get();
}

std::string Narrow(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }

std::vector<std::string> Records() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(RecordFolder())) {
        if (entry.path().filename().string().starts_with("PendingFault-")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// The helper program (same folders), started; its output is read through
// the descriptor when asked for.
pid_t StartHelper(const char* what, int* output = nullptr) {
    const char* argv[] = {ERR_TEST_FAULT_HELPER, what, nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Its report on stderr is not the test's.
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int pipe[2] = {-1, -1};
    if (output != nullptr && ::pipe2(pipe, O_CLOEXEC) == 0) {
        ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    }
    pid_t child = 0;
    const int started =
        ::posix_spawn(&child, ERR_TEST_FAULT_HELPER, &actions, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (pipe[1] >= 0) {
        ::close(pipe[1]);
        *output = pipe[0];
    }
    return started == 0 ? child : -1;
}

// How the helper ended: the signal that ended it, or 0.
int AwaitHelper(pid_t child) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int RunHelper(const char* what) { return AwaitHelper(StartHelper(what)); }

class FaultRecord : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        Clean();
    }
    void TearDown() override { Clean(); }
    static void Clean() {
        for (const fs::path& folder : {LogPath().parent_path(), RecordFolder()}) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(folder, ignored)) {
                fs::remove_all(entry.path());
            }
        }
    }
};

// The record outlives the program's temporary folder, which a logout or a
// restart empties, and only the user may read it. Its entry in the log
// tells the fault where it struck: the faulting instruction in its module,
// and every frame of the stack in its module, so that the report can be read
// against the builds whatever addresses the modules were loaded at.
TEST_F(FaultRecord, AFaultLeavesARecordThatTheNextStartLogs) {
    ASSERT_EQ(RunHelper("read"), SIGSEGV);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_TRUE(LoggedErrors().empty()) << "nothing is logged inside the handler";
    struct stat folder {};
    struct stat record {};
    ASSERT_EQ(::lstat(RecordFolder().c_str(), &folder), 0);
    ASSERT_EQ(::lstat((RecordFolder() / Records()[0]).c_str(), &record), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(record.st_mode & 07777, 0600u);
    EXPECT_EQ(record.st_uid, ::geteuid());
    // What a logout leaves of the program's temporary folder (its folders
    // stay here, as this process keeps their paths).
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(LogPath().parent_path().parent_path())) {
        if (!entry.is_directory()) {
            files.push_back(entry.path());
        }
    }
    for (const fs::path& file : files) {
        fs::remove(file);
    }

    EXPECT_EQ(LogPendingFaults(), 1u);
    EXPECT_TRUE(Records().empty());
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    const ae1::Exception_t& fault = errors[0].GetException();
    const std::wstring message = MessageOf(errors[0]);
    EXPECT_TRUE(message.starts_with(L"Read access violation at data address 0x0,\nprogram address 0x"))
        << Narrow(message);
    ASSERT_TRUE(fault.GetProgramAddress().IsSet());
    const std::uint64_t address = fault.GetProgramAddress().Get().Get();
    EXPECT_NE(address, 0u);
    char subId[32];
    std::snprintf(subId, sizeof subId, "0x%08llX", static_cast<unsigned long long>(address));
    EXPECT_EQ(fault.GetSubId().Get().Get(), glo::NarrowToWide(subId, glo::Utf8CodePage, false));
    ASSERT_TRUE(fault.GetStackTrace().IsSet());
    const auto& frames = fault.GetStackTrace().Get().GetReturnAddresses();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.at(0).Get(), address) << "the faulting one first";
    // The time of the fault, not of the logging: within the test's run.
    const std::int32_t logged = errors[0].GetTime().Get().GetTime();
    EXPECT_LE(logged, glo::Time_t().GetTime());
    EXPECT_GE(logged, glo::Time_t().GetTime() - 600);

    // Each frame's module and offset, as the log holds them, in the order of
    // the trace; the place is the first frame's.
    const std::string text = ReadFile(LogPath());
    std::vector<std::pair<std::string, std::string>> modules;
    for (std::size_t at = text.find("<Frame "); at != std::string::npos; at = text.find("<Frame ", at + 1)) {
        const std::string element = text.substr(at, text.find('>', at) - at);
        const auto value = [&](const std::string& name) {
            const std::size_t start = element.find(name + "=\"") + name.size() + 2;
            return element.substr(start, element.find('"', start) - start);
        };
        modules.emplace_back(value("Module"), value("Offset"));
    }
    ASSERT_EQ(modules.size(), frames.size()) << text;
    EXPECT_EQ(modules[0].first, "err_test_fault");
    std::string offset = modules[0].second.substr(2);
    std::transform(offset.begin(), offset.end(), offset.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(Narrow(PlaceOf(errors[0])), "ERR_TEST_FAULT+0X" + offset) << text;
    EXPECT_EQ(fault.GetSourceCodeLocation().GetSourceFileLine().Get(), 0u);
    for (const auto& [module, offset] : modules) {
        EXPECT_FALSE(module.empty()) << text;
        EXPECT_EQ(offset.rfind("0x", 0), 0u);
    }
    EXPECT_NE(text.find("<Frames xmlns=\"http://www.vorlix.com/xmlschemas/FaultFrames/v1\">"), std::string::npos)
        << text;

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
        std::wstring file;     // its start: an abort strikes in the C library
        std::wstring message;  // its start
    };
    const Told_t told[] = {
        {L"LIBC.SO.6+0X", L"Exception: 0x40000015 at program address 0x"},
        {L"ERR_FAULTHELPER.CPP",
         L"Unhandled exception of type glo::Exception_t: the helper's own failure\nException: 0x40000015 at program "
         L"address 0x"},
    };
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const ae1::Exception_t& fault = errors[i].GetException();
        EXPECT_TRUE(PlaceOf(errors[i]).starts_with(told[i].file)) << Narrow(PlaceOf(errors[i]));
        const std::wstring message = MessageOf(errors[i]);
        EXPECT_TRUE(message.starts_with(told[i].message)) << glo::WideToNarrow(message, glo::Utf8CodePage);
        EXPECT_TRUE(fault.GetStackTrace().IsSet());
    }
}

// What a process left: its record as far as it came. The fault alone (its
// place and stack were never written) is still the fault; a record without
// the fault whole is logged as its text; an empty one - the process killed
// outright, or ended before it wrote a byte - is an unexpected end. The
// record of a process that still runs (it holds it) waits.
TEST_F(FaultRecord, EachRecordIsLoggedAsFarAsItCameAndARunningProcesssWaits) {
    fs::create_directories(RecordFolder());
    struct Case_t {
        const char* name;
        std::string text;
        std::wstring place;    // as logged
        std::wstring message;  // its start
    };
    const std::string fault =
        "VORLIX FAULT 1\ntime 1700000000\nsignal 11\ncode 3221225477\nsubid 0x00001234\naddress 4660\n"
        "message Read access violation at data address 0x0,\\nprogram address 0x00001234.\n";
    const Case_t cases[] = {
        {"PendingFault-4000001.txt", fault, L"0X1234", L"Read access violation at data address 0x0,\nprogram"},
        {"PendingFault-4000002.txt", fault + "place 56 skyfer", L"0X1234", L"Read access violation at data"},
        {"PendingFault-4000003.txt", fault + "place 86 skyferry\nframe 4660 86 skyferry\nframe 99 99 \n",
         L"SKYFERRY+0X56", L"Read access violation at data"},
        {"PendingFault-4000004.txt", "VORLIX FAULT 1\ntime 17\nsignal 11\nmess", L"ERR_FAULTRECORDER.CPP",
         L"VORLIX FAULT 1\ntime 17\nsignal 11\nmess"},
        {"PendingFault-4000005.txt", "", L"ERR_FAULTRECORDER.CPP", L"Skyferry ended unexpectedly, before it could"},
    };
    for (const Case_t& c : cases) {
        std::ofstream(RecordFolder() / c.name) << c.text;
    }
    const fs::path running = RecordFolder() / "PendingFault-4000000.txt";
    std::ofstream(running) << "";
    // Its process holds it while it lives.
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(LogPendingFaults(), std::size(cases));
    ::close(held);
    EXPECT_EQ(Records(), std::vector<std::string>{running.filename().string()});
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), std::size(cases));
    std::size_t matched = 0;
    for (const ae1::Error_t& error : errors) {
        for (const Case_t& c : cases) {
            if (MessageOf(error).starts_with(c.message) && PlaceOf(error) == c.place) {
                ++matched;
                break;
            }
        }
    }
    EXPECT_EQ(matched, std::size(cases));
    // The stack of the record that came that far, with its modules.
    const std::string text = ReadFile(LogPath());
    EXPECT_NE(text.find("<Frame Module=\"skyferry\" Offset=\"0x56\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Frame Module=\"\" Offset=\"0x63\"/>"), std::string::npos) << text;
}

// The log's last entry is the latest fault, whatever the order of the
// records in their folder: each record is given a time earlier than the
// one before it in the folder's own order.
TEST_F(FaultRecord, RecordsAreLoggedOldestFirst) {
    fs::create_directories(RecordFolder());
    for (int i = 0; i < 6; ++i) {
        std::ofstream(RecordFolder() / ("PendingFault-" + std::to_string(4100000 + i) + ".txt")) << "";
    }
    std::int64_t time = 1700000000;
    for (const std::string& name : Records()) {
        std::ofstream(RecordFolder() / name)
            << "VORLIX FAULT 1\ntime " << time << "\nsignal 8\ncode 3221225620\nsubid 0x0\naddress 0\nmessage "
            << name << "\nend\n";
        time -= 60;
    }
    ASSERT_EQ(LogPendingFaults(), 6u);
    std::vector<std::int32_t> times;
    for (const ae1::Error_t& error : LoggedErrors()) {
        times.push_back(error.GetTime().Get().GetTime());
    }
    ASSERT_EQ(times.size(), 6u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

// The disk of the records is full by the time of the fault: the room taken
// when the record was made still takes the fault whole. (A file system of
// its own, in a mount namespace of the test's own.)
TEST_F(FaultRecord, ARecordFolderFullAtTheFaultStillTakesTheRecord) {
    fs::create_directories(RecordFolder());
    const testsupport::SmallDisk_t disk(RecordFolder(), "size=256k,mode=0700");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << "no file system of its own for the records here (needs root)";
    }

    int output = -1;
    const pid_t helper = StartHelper("wait", &output);
    ASSERT_GT(helper, 0);
    char ready[6] = {};
    EXPECT_EQ(::read(output, ready, sizeof ready), 6);
    ::close(output);
    {
        std::ofstream filler(RecordFolder() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    ASSERT_EQ(::kill(helper, SIGSEGV), 0);
    ASSERT_EQ(AwaitHelper(helper), SIGSEGV);
    const std::string record = ReadFile(RecordFolder() / ("PendingFault-" + std::to_string(helper) + ".txt"));
    EXPECT_NE(record.find("\nsignal 11\n"), std::string::npos) << record;
    EXPECT_TRUE(record.ends_with("\nend\n")) << record;

    ASSERT_EQ(LogPendingFaults(), 1u);
    const std::vector<ae1::Error_t> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    // Sent by this test.
    const std::wstring sent = L"Signal SIGSEGV sent by process " + std::to_wstring(::getpid()) + L" of user " +
                              std::to_wstring(::getuid()) + L" at program address 0x";
    EXPECT_TRUE(MessageOf(errors[0]).starts_with(sent)) << Narrow(MessageOf(errors[0]));
}

// The helper's output, whole.
std::string HelperOutput(const char* what) {
    int output = -1;
    const pid_t helper = StartHelper(what, &output);
    std::string text;
    char buffer[4096];
    for (ssize_t got; output >= 0 && (got = ::read(output, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (output >= 0) {
        ::close(output);
    }
    AwaitHelper(helper);
    return text;
}

// A records' folder that cannot take the record - a "Pending/" another user
// owns (left by a run as root), a data folder that cannot hold folders - is
// no reason to record nothing: the record goes to a private folder in the
// temporary folder, the process can say where and why, and the next start
// logs it from there (and lets that folder go once empty).
TEST_F(FaultRecord, ARecordsFolderThatCannotTakeTheRecordSendsItElsewhereAndSaysWhy) {
    uid_t nobody = 0;
    gid_t nobodyGroup = 0;
    ASSERT_TRUE(testsupport::NobodyIds(nobody, nobodyGroup));
    const std::string data = std::getenv("XDG_DATA_HOME");
    const fs::path file = fs::path(std::getenv("TMPDIR")) / "data-file";
    struct Case_t {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const Case_t cases[] = {
        {"a Pending/ another user owns",
         [&] {
             fs::create_directories(RecordFolder());
             ASSERT_EQ(::chown(RecordFolder().c_str(), nobody, nobodyGroup), 0);
         },
         [] { fs::remove_all(RecordFolder()); }},
        {"a data folder that is a file",
         [&] {
             std::ofstream(file) << "no folder";
             ::setenv("XDG_DATA_HOME", file.c_str(), 1);
         },
         [&] {
             ::setenv("XDG_DATA_HOME", data.c_str(), 1);
             fs::remove(file);
         }},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        std::istringstream place(HelperOutput("place"));
        std::string folder;
        std::string failure;
        std::string elsewhere;
        std::getline(place, folder);
        std::getline(place, failure);
        std::getline(place, elsewhere);
        EXPECT_EQ(fs::path(folder), fs::path(std::getenv("XDG_DATA_HOME")) / "vorlix/FaultCourier/Skyferry/Pending/");
        EXPECT_NE(failure, "0");
        EXPECT_TRUE(elsewhere.starts_with(std::string(std::getenv("TMPDIR")) + "/Skyferry-faults-")) << elsewhere;

        const pid_t helper = StartHelper("read");
        ASSERT_EQ(AwaitHelper(helper), SIGSEGV);
        EXPECT_TRUE(fs::exists(fs::path(elsewhere) / ("PendingFault-" + std::to_string(helper) + ".txt")));
        EXPECT_EQ(LogPendingFaults(), 1u);
        const std::vector<ae1::Error_t> errors = LoggedErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(MessageOf(errors[0]).starts_with(L"Read access violation at data address 0x0,"))
            << Narrow(MessageOf(errors[0]));
        EXPECT_FALSE(fs::exists(elsewhere)) << "left once empty";
        c.mend();
        fs::remove(LogPath());
    }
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
