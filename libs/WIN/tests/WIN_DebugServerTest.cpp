/*
 * Checks the debug trace on two levels. The DebugServer cases drive a channel directly and read
 * back the file it wrote. The ProgramTrace cases run a helper program as a process of its own, set
 * its switches in a private registry through earlier runs, and look at which trace files appear.
 * Times cannot be foretold, so lines are matched against patterns, not fixed texts.
 */
#include "GLO_String.h"
#include "WIN_DebugServer.h"
#include "WIN_TestSupport.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

namespace {

std::wstring W(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }

// A line break at the end adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        // Without a further break end is npos, and the huge length that results makes substr take
        // all that is left.
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Must stay above kBanner, which is built from it at program start; objects in one file are set up
// in the order they are defined.
const std::string kStamp = "[0-9]{1,2}:[0-9]{2}:[0-9]{2}:";
const std::regex kBanner(kStamp + ".+\\*{17} New Run \\*{28}");

// The text is a pattern too, so dots in it need escaping. The match covers the whole line, so
// anything extra before or after it fails.
bool Stamped(const std::string& line, const std::string& text) {
    return std::regex_match(line, std::regex(kStamp + text));
}

TEST(DebugServer, LinesCarryATimeStampAndRunsABanner) {
    const wintest::ScratchFolder_t folder;
    const std::string path = folder / "trace.txt";
    // The second round opens the file the first one left, which shows that a run appends and does
    // not start over.
    for (int run = 0; run < 2; ++run) {
        win::DebugServer_t server(W(path), true);
        EXPECT_TRUE(server.IsEnabled());
        EXPECT_EQ(std::filesystem::exists(path), run == 1);  // opened by the first write only
        server.WriteText("Error: ");
        // The line break completes what the write before it began, so both pieces come out as one
        // line under one stamp.
        server.WriteText("x.cpp 12 text\n");
        // The number and the wide text after it share a line as well; the text is written as
        // UTF-8, where U+00E4 is the bytes C3 A4.
        server.WriteValue(4294967295u);
        server.WriteWide(L" \u00e4\n");
        server.WriteText("one go\nsecond line\n");
        server.WriteText("unfinished");
    }
    const std::vector<std::string> lines = Lines(wintest::ReadWholeFile(path));
    // Each run gives six lines: the banner, four completed lines and the unfinished one. Twelve in
    // all also shows that the second banner did not land behind the first run's "unfinished".
    ASSERT_EQ(lines.size(), 12u);
    for (int run = 0; run < 2; ++run) {
        const std::size_t at = 6 * run;
        EXPECT_TRUE(std::regex_match(lines[at], kBanner)) << lines[at];
        EXPECT_TRUE(Stamped(lines[at + 1], "Error: x\\.cpp 12 text")) << lines[at + 1];
        EXPECT_TRUE(Stamped(lines[at + 2], "4294967295 \xC3\xA4")) << lines[at + 2];
        EXPECT_TRUE(Stamped(lines[at + 3], "one go")) << lines[at + 3];
        EXPECT_EQ(lines[at + 4], "second line");  // one write keeps one stamp
        EXPECT_TRUE(Stamped(lines[at + 5], "unfinished")) << lines[at + 5];  // written when the channel goes
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write a trace. An ordinary mode of 0666 under a umask of 022
    // would show 0644 here.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DebugServer, DisabledChannelCreatesNothing) {
    const wintest::ScratchFolder_t folder;
    win::DebugServer_t server(W(folder / "off.txt"), false);
    server.WriteText("text\n");
    server.WriteWide(L"text\n");
    server.WriteValue(1);
    EXPECT_FALSE(std::filesystem::exists(folder / "off.txt"));
}

TEST(DebugServer, BareNamesLiveInTheProgramFolder) {
    // The file lies in a folder shared with other processes of the user, so the process id keeps
    // two test runs apart.
    const std::string name = "DebugServerTest" + std::to_string(::getpid()) + ".txt";
    // Joined without a slash: the folder's name has to end with one.
    const std::string path = glo::WideToNarrow(win::GetProgramTempFolder(), glo::Utf8CodePage) + name;
    {
        // The inner block ends the channel before the file is read, so nothing is still held back.
        win::DebugServer_t server(W(name), true);
        server.WriteText("here\n");
    }
    // The banner and the one line written.
    EXPECT_EQ(Lines(wintest::ReadWholeFile(path)).size(), 2u);
    // No scratch folder clears this one away.
    std::filesystem::remove(path);
    EXPECT_EQ(win::GetDebugFileName(L"Usb"), win::GetProgramTempFolder() + L"DebugUsb.txt");
}

TEST(DebugServer, AFileThatCannotBeOpenedMakesTheChannelSilent) {
    const wintest::ScratchFolder_t folder;
    // The folder "missing" is never made, so the file cannot be opened.
    win::DebugServer_t server(W(folder / "missing/trace.txt"), true);
    EXPECT_NO_THROW(server.WriteText("lost\n"));
    // A second write checks that the channel stays quiet after the first failure too.
    EXPECT_NO_THROW(server.WriteText("lost too\n"));
}

// Whole lines from several threads never mix.
TEST(DebugServer, ThreadsWriteWholeLines) {
    const wintest::ScratchFolder_t folder;
    const std::string path = folder / "threads.txt";
    {
        win::DebugServer_t server(W(path), true);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&server, t] {
                for (int i = 0; i < 200; ++i) {
                    // Each line goes in as a single call, the unit that must not be broken up by
                    // another thread.
                    server.WriteText("thread " + std::to_string(t) + " line " + std::to_string(i) + " end\n");
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const std::vector<std::string> lines = Lines(wintest::ReadWholeFile(path));
    // 4 threads with 200 lines each make 800, and one banner is added although the threads race
    // for the first write.
    ASSERT_EQ(lines.size(), 801u);
    EXPECT_TRUE(std::regex_match(lines[0], kBanner));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(Stamped(lines[i], "thread [0-3] line [0-9]+ end")) << lines[i];
    }
}

// The program-wide channel and its switches, each case in a program of its
// own with a registry and a temporary folder of its own.
class ProgramTrace : public testing::Test {
protected:
    // "/" binds tighter than "+", so each path is joined first and the variable's name then goes
    // in front.
    std::vector<std::string> Environment() const {
        // No runtime folder: the work folder is the user's in the temporary one.
        return {"VORLIX_REGISTRY_DIR=" + m_folder / "registry", "TMPDIR=" + m_folder / "tmp", "XDG_RUNTIME_DIR="};
    }
    int Run(const std::vector<std::string>& arguments) const { return wintest::RunHelper(arguments, Environment()); }
    // The name the helper is expected to choose: user 1000 gets tmp/Skyferry-1000. The helper runs
    // under the same user id as the test.
    std::string WorkFolder() const { return m_folder / ("tmp/Skyferry-" + std::to_string(::geteuid())); }
    std::string WorkFile(const std::string& name) const { return WorkFolder() + "/" + name; }
    std::string Hive() const { return wintest::ReadWholeFile(m_folder / "registry/HKEY_CURRENT_USER.txt"); }

    // A new fixture is built for each test, so settings last from one Run to the next within a
    // test but never reach another test.
    wintest::ScratchFolder_t m_folder;
};

TEST_F(ProgramTrace, SwitchedOffNothingIsWrittenAndTheSettingsAppear) {
    ASSERT_EQ(Run({"exception", "first"}), 0);
    EXPECT_FALSE(std::filesystem::exists(WorkFile("Debug.txt")));
    // Compared byte for byte: a run that finds no settings writes these two, and each level of the
    // key path gets its own header. ShowDebug is not among them, and its absence counts as off.
    EXPECT_EQ(Hive(),
              "; Vorlix registry hive HKEY_CURRENT_USER, whole only with its last line \"; end of hive\"\n\n"
              "[Software]\n\n[Software\\Vorlix]\n\n[Software\\Vorlix\\Skyferry]\n\n"
              "[Software\\Vorlix\\Skyferry\\Settings]\n"
              "\"UseLocalTime\"=binary:01\n"
              "\"UserUtcOffset\"=binary:00,00,00,00,00,00,00,00\n\n; end of hive\n");

    // Type 3 is REG_BINARY; the single byte 00 must act just like the absent value above.
    ASSERT_EQ(Run({"set-setting", "ShowDebug", "3", "00"}), 0);
    ASSERT_EQ(Run({"exception", "second"}), 0);
    EXPECT_FALSE(std::filesystem::exists(WorkFile("Debug.txt")));
}

TEST_F(ProgramTrace, SwitchedOnEachRunAppendsABannerAndTheExceptionLines) {
    ASSERT_EQ(Run({"set-setting", "ShowDebug", "3", "01"}), 0);
    ASSERT_EQ(Run({"exception", "first failure"}), 0);
    ASSERT_EQ(Run({"exception", "second failure"}), 0);
    const std::vector<std::string> lines = Lines(wintest::ReadWholeFile(WorkFile("Debug.txt")));
    // A banner and one exception line for each of the two runs; set-setting itself leaves no
    // trace, as the switch was still off when it started.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], kBanner)) << lines[0];
    EXPECT_TRUE(Stamped(lines[1], "Error: .*WIN_TestHelper\\.cpp [0-9]+ first failure")) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], kBanner)) << lines[2];
    EXPECT_TRUE(Stamped(lines[3], "Error: .*WIN_TestHelper\\.cpp [0-9]+ second failure")) << lines[3];
    // The switches are separate: ShowDebug does not turn on the USB trace.
    EXPECT_FALSE(std::filesystem::exists(WorkFile("DebugUsb.txt")));
}

TEST_F(ProgramTrace, ASwitchOfTheWrongTypeCountsAsOff) {
    // The first byte is 01, as in a switch that is on, so the value alone cannot explain why this
    // one counts as off.
    ASSERT_EQ(Run({"set-setting", "ShowDebug", "4", "01000000"}), 0);  // a REG_DWORD
    ASSERT_EQ(Run({"set-setting", "ShowUsbDebug", "3", "01"}), 0);
    ASSERT_EQ(Run({"exception", "failure"}), 0);
    EXPECT_FALSE(std::filesystem::exists(WorkFile("Debug.txt")));
    ASSERT_EQ(Run({"usb-trace", "packet"}), 0);  // the other switch still counts
    const std::vector<std::string> lines = Lines(wintest::ReadWholeFile(WorkFile("DebugUsb.txt")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Stamped(lines[1], "packet")) << lines[1];
}

// A work folder another user owns gets no trace: it goes to the program's
// own folder beside it.
TEST_F(ProgramTrace, AForeignWorkFolderGetsNoTrace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    ASSERT_EQ(Run({"set-setting", "ShowDebug", "3", "01"}), 0);
    // Made before the helper runs, so that it finds the folder already there and owned by someone
    // else.
    std::filesystem::create_directories(WorkFolder());
    ASSERT_EQ(::chown(WorkFolder().c_str(), 65534, 65534), 0);
    EXPECT_EQ(Run({"exception", "failure"}), 0);
    EXPECT_FALSE(std::filesystem::exists(WorkFile("Debug.txt")));
    // The test does not fix how the other folder's name ends; for root it looks for names starting
    // with tmp/Skyferry-0- that hold a Debug.txt. Each match adds 1, and exactly one is expected.
    std::size_t traces = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "tmp")) {
        traces += entry.path().string().starts_with(WorkFolder() + "-") &&
                  std::filesystem::exists(entry.path() / "Debug.txt");
    }
    EXPECT_EQ(traces, 1u);
}

}  // namespace
