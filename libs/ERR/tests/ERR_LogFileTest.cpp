// unity: alone (file-local names that another source of its target defines too)
// The error-report log: appending, what a record holds, and how the log copes
// with files it cannot use.

#include "AE1_ApplicationErrors.h"
#include "ERR_ClientError.h"
#include "ERR_LogFile.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_SyncProbe.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"
#include "XML_Namespaces.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// Exercises the error-report log from outside: a test builds a ClientError_t, hands it to a
// LogFile_t and then judges the bytes found on disk, by text search, by xmllint or by parsing them
// again. The log tests share one real folder, which the fixture empties before and after each of
// them, so they must not run at the same time on the same temporary folder. A LogFile_t holds the
// log for as long as it lives, so the braces around it matter: they close the log before the next
// one is opened. The last two tests need no log and check value types and the shortening of source
// names.
extern char** environ;

namespace err {
namespace {

namespace fs = std::filesystem;

fs::path LogPath() { return fs::path(glo::WideToNarrow(GetLogFilePath(), glo::Utf8CodePage)); }

// A file that cannot be opened gives an empty string, just as an empty file does, so tests that
// care about the difference ask fs::exists as well.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream closes on return, so the text is in the file before the next LogFile_t opens it.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The tags counted here start with "<" and hold no second one, so they cannot
// overlap.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// xmllint's verdict on the file against the project's schema.
int Xmllint(const fs::path& file) {
    // The folder is joined to the name by the compiler, so SKYFERRY_SCHEMA_DIR must be defined as
    // a string literal.
    const std::string schema = SKYFERRY_SCHEMA_DIR "/ApplicationErrors_v1.xsd";
    const char* arguments[] = {"xmllint", "--noout", "--schema", schema.c_str(), file.c_str(), nullptr};
    pid_t child = 0;
    // The program is looked up in PATH. A computer without xmllint gives a nonzero result, so the
    // tests that expect 0 fail there and are not skipped.
    if (::posix_spawnp(&child, "xmllint", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Zero means the file is valid. An end by a signal is turned into -1, so it cannot pass for a
    // verdict.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The message is what tells one sample from another in the log. The program address is left unset,
// and the stack trace has two addresses.
ClientError_t SampleError(const std::wstring& message) {
    return ClientError_t("/src/libs/ERR/ERR_LogFile.cpp", 42, message, "0x2A", glo::Optional_t<std::uint64_t>(),
                         glo::StackTrace_t{0x7f0000001000ull, 4096});
}

// Starts and ends each test with an empty log folder, so that counts of errors and lists of files
// hold just what the test itself made.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here ends SetUp at once, and googletest then leaves the test body out but
        // still calls TearDown.
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        Clean();
    }
    void TearDown() override { Clean(); }

    // Works on the log's own folder, which must exist, as the iterator throws otherwise. A folder
    // with something in it would make fs::remove throw, so tests should put plain files here.
    static void Clean() {
        const fs::path folder = LogPath().parent_path();
        for (const auto& entry : fs::directory_iterator(folder)) {
            // Adds the owner's rights to those the file has, as a test may have left the log
            // read-only.
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove(entry.path());
        }
    }

    static std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(LogPath().parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no set order; sorting lets the tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LogFile, LivesInTheReportingFolderOfThePrivateTemporaryFolder) {
    // The folder name is appended without a separator, so this also requires the program's
    // temporary folder to end in one.
    EXPECT_EQ(GetLogFilePath(), win::GetProgramTempFolder() + L"Vorlix Error Reporting/ErrorReport.xml");
    EXPECT_TRUE(fs::is_directory(LogPath().parent_path()));
}

TEST_F(LogFile, EachAppendKeepsTheEarlierErrorsAndValidates) {
    std::string previous;
    for (int round = 1; round <= 3; ++round) {
        {
            LogFile_t log;
            log.Append(SampleError(L"failure " + std::to_wstring(round)));
            // Compared while the log is still open: an append must be in the file at once, not
            // first when the log closes.
            EXPECT_EQ(log.GetText(), ReadFile(LogPath()));
        }
        const std::string text = ReadFile(LogPath());
        EXPECT_EQ(Count(text, "<Error>"), static_cast<std::size_t>(round));
        // The namespace is declared once, on the root. A further declaration would mean that an
        // appended error was written as a document of its own, and an empty one that it fell out
        // of the schema's namespace.
        EXPECT_EQ(Count(text, "xmlns="), 1u) << text;
        EXPECT_EQ(text.find("xmlns=\"\""), std::string::npos);
        EXPECT_NE(text.find("<ErrorReport xmlns=\"http://www.vorlix.com/xmlschemas/ApplicationErrors/v1\">"),
                  std::string::npos);
        EXPECT_NE(text.find("<Extra>failure " + std::to_string(round) + "</Extra>"), std::string::npos);
        // The earlier errors are unchanged: the old text up to its last error
        // is the start of the new one.
        if (!previous.empty()) {
            // Cut before the last closing tag. In round 2 this keeps the whole first record but
            // for its end tag, and the new text must begin with exactly those bytes.
            const std::string kept = previous.substr(0, previous.rfind("</Error>"));
            EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        }
        EXPECT_EQ(Xmllint(LogPath()), 0) << text;
        previous = text;
    }
    // Also shows that no working file of an append stays behind.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ErrorReport.xml"});
}

TEST_F(LogFile, ARecordHoldsTheFailureTheProgramAndTheComputer) {
    // The line and the address are the largest values of 16 and 64 bits, so a narrower or signed
    // conversion on the way would change them.
    const ClientError_t full("./pc/impl/ERR_LogFile.cpp", 65535, L"it broke", "code 7",
                             glo::Optional_t<std::uint64_t>(0xFFFFFFFFFFFFFFFFull), glo::StackTrace_t{1, 2, 3});
    const ae1::Error_t& error = full.GetError();
    const ae1::Exception_t& exception = error.GetException();
    EXPECT_EQ(exception.GetSubId().Get().Get(), L"code 7");
    EXPECT_EQ(exception.GetSourceCodeLocation().GetSourceFileName().Get(), L"ERR_LOGFILE.CPP");
    EXPECT_EQ(exception.GetSourceCodeLocation().GetSourceFileLine().Get(), 65535);
    EXPECT_EQ(exception.GetProgramAddress().Get().Get(), 0xFFFFFFFFFFFFFFFFull);
    ASSERT_EQ(exception.GetStackTrace().Get().GetReturnAddresses().size(), 3u);
    EXPECT_EQ(exception.GetExtra().Get().GetTexts(), std::vector<std::wstring>{L"it broke"});
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    const ae1::Application_t& application = error.GetApplication();
    EXPECT_EQ(application.GetName().Get(), info.GetProductName());
    EXPECT_EQ(application.GetPartNumber().Get(), info.GetPartNumber());
    EXPECT_EQ(application.GetBuild().GetType().Get(), info.GetBuildType());
    EXPECT_EQ(application.GetBuild().GetTime().Get(), info.GetBuildDate() + L", " + info.GetBuildTime());
    // The fourth part of the program's version, its private number, is what the record calls the
    // minor build.
    EXPECT_EQ(application.GetBuild().GetVersion().GetBuildMinor().Get(), info.GetVersion().GetPrivate());
    EXPECT_FALSE(error.GetComputer().GetOperatingSystem().Get().empty());
    EXPECT_NE(error.GetComputer().GetProcessor().Get().find(L", Processors:"), std::wstring::npos);
    EXPECT_GT(error.GetComputer().GetRamSize().Get(), 0u);
    // Neither is filled in by the constructor; they stay unset until a caller sets them.
    EXPECT_FALSE(error.GetUserEmail().IsSet());
    EXPECT_FALSE(error.GetUserDescription().IsSet());

    LogFile_t log;
    log.Append(full);
    const std::string text = log.GetText();
    // The address is written in decimal: this is 0xFFFFFFFFFFFFFFFF.
    EXPECT_NE(text.find("<ProgramAddress>18446744073709551615</ProgramAddress>"), std::string::npos) << text;
    EXPECT_NE(text.find("<SubId>code 7</SubId>"), std::string::npos);
    EXPECT_NE(text.find("<ReturnAddress>2</ReturnAddress>"), std::string::npos);
    // The moment of the error is not known to the test, so just its form is checked: UTC with
    // whole seconds and a closing Z, straight after the computer.
    EXPECT_TRUE(std::regex_search(text, std::regex("</Computer>\\s*<Time>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</Time>")))
        << text;
}

TEST_F(LogFile, EmptyPartsOfTheFailureLeaveTheirElementsOut) {
    // An empty message and an empty id count as absent, like the unset address and the empty stack
    // trace: the record must have no empty elements for them.
    ClientError_t bare("x.cpp", 1, L"", "", glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
    bare.SetUserDescription(std::wstring(L"Nonfatal error log"));
    LogFile_t log;
    log.Append(bare);
    const std::string text = log.GetText();
    for (const char* element : {"<SubId>", "<ProgramAddress>", "<StackTrace>", "<Extra>", "<UserEmail>"}) {
        EXPECT_EQ(text.find(element), std::string::npos) << element;
    }
    EXPECT_NE(text.find("<UserDescription>Nonfatal error log</UserDescription>"), std::string::npos);
    // An unset value takes the description away again.
    bare.SetUserDescription(glo::Optional_t<std::wstring>());
    EXPECT_FALSE(bare.GetError().GetUserDescription().IsSet());
}

TEST_F(LogFile, CharactersXmlCannotCarryAreLoggedAsReplacementCharacters) {
    // A device name or a file's contents can put control characters into a
    // message; the report must still reach the log, and the log stay readable.
    ClientError_t error("x.cpp", 1, std::wstring(L"bad\x01name\x1b[0m\tend\xFFFF", 17), "id\x07",
                        glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
    // The length is given because the text holds a null character, at which a plain literal would
    // end: 3 + 1 + 4 characters.
    error.SetUserDescription(std::wstring(L"nul\0here", 8));
    {
        LogFile_t log;
        log.Append(error);
        // A second record after the difficult one, through the same open log, shows that the first
        // did not spoil the document.
        log.Append(SampleError(L"next"));
    }
    EXPECT_EQ(Xmllint(LogPath()), 0);
    // Opened anew, so the text comes from a log that had to be read back from the disk.
    LogFile_t reread;
    const std::string text = reread.GetText();
    // The bytes EF BF BD are U+FFFD in UTF-8, one for each character replaced. The tab stays, as
    // XML allows it, and so does the "[0m" that followed the escape character.
    EXPECT_NE(text.find("<Extra>bad\xEF\xBF\xBDname\xEF\xBF\xBD[0m\tend\xEF\xBF\xBD</Extra>"), std::string::npos) << text;
    EXPECT_NE(text.find("<SubId>id\xEF\xBF\xBD</SubId>"), std::string::npos) << text;
    EXPECT_NE(text.find("<UserDescription>nul\xEF\xBF\xBDhere</UserDescription>"), std::string::npos) << text;
    EXPECT_EQ(Count(text, "<Error>"), 2u);
}

TEST_F(LogFile, AReadOnlyLogIsMadeWritableAndAppendedTo) {
    { LogFile_t().Append(SampleError(L"first")); }
    // Replaces the rights as a whole, so the owner loses the right to write.
    fs::permissions(LogPath(), fs::perms::owner_read | fs::perms::group_read);
    // Without this check the test could pass on a log that was never read-only.
    ASSERT_TRUE(IsLogFileReadOnly());
    { LogFile_t().Append(SampleError(L"second")); }
    EXPECT_EQ(Count(ReadFile(LogPath()), "<Error>"), 2u);
    EXPECT_FALSE(IsLogFileReadOnly());
}

TEST_F(LogFile, AnUnreadableLogIsSetAsideAndStartedAfresh) {
    const std::string response =
        "<ErrorResponse xmlns=\"http://www.vorlix.com/xmlschemas/ApplicationErrors/v1\"><ResponseCode>0"
        "</ResponseCode></ErrorResponse>";
    // Three ways to be of no use: text that is not XML, a well-formed document with another root,
    // and a report without a single error.
    const std::string contents[] = {"garbage <<", response,
                                    "<ErrorReport xmlns=\"http://www.vorlix.com/xmlschemas/ApplicationErrors/v1\"/>"};
    int number = 0;
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        WriteFile(LogPath(), content);
        { LogFile_t().Append(SampleError(L"new")); }
        const std::string text = ReadFile(LogPath());
        EXPECT_EQ(Count(text, "<Error>"), 1u);
        EXPECT_EQ(Xmllint(LogPath()), 0);
        ++number;
        // The folder was empty at the start and nothing is removed between rounds, so the files
        // set aside are numbered 1, 2 and 3, each with its content unchanged.
        EXPECT_EQ(ReadFile(LogPath().parent_path() / ("ErrorReport.unreadable-" + std::to_string(number) + ".xml")),
                  content);
    }
    // The current log and the three set aside.
    EXPECT_EQ(FolderEntries().size(), 4u);
}

TEST_F(LogFile, ALogTooLargeToReadIsSetAsideUnread) {
    WriteFile(LogPath(), "<ErrorReport");
    // Sparse: takes no room on the disk.
    fs::resize_file(LogPath(), xml::MaxDocumentFileSize + 1);
    { LogFile_t().Append(SampleError(L"new")); }
    EXPECT_EQ(Count(ReadFile(LogPath()), "<Error>"), 1u);
    const fs::path aside = LogPath().parent_path() / "ErrorReport.unreadable-1.xml";
    // One byte over the limit, as made above: the file was moved aside whole, not cut.
    EXPECT_EQ(fs::file_size(aside), xml::MaxDocumentFileSize + 1);
}

TEST_F(LogFile, AnEmptyLogHoldsNoReportAndIsRemovedWhenNothingIsWritten) {
    WriteFile(LogPath(), "");
    {
        LogFile_t log;
        EXPECT_EQ(log.GetText(), "");
    }
    // The file was there before the log was opened, yet closing the log without an append takes it
    // away. The next block does the same with no file to begin with.
    EXPECT_FALSE(fs::exists(LogPath()));
    { LogFile_t log; }
    EXPECT_FALSE(fs::exists(LogPath()));
    { LogFile_t().Append(SampleError(L"one")); }
    EXPECT_EQ(Count(ReadFile(LogPath()), "<Error>"), 1u);
}

TEST_F(LogFile, IsHeldAloneWhileOpenAlsoAfterItWasRewritten) {
    LogFile_t log;
    // Tries to open the log a second time and gives the error code, or 0 if that worked. The 0 is
    // unsigned because both returns of a lambda must have the same type.
    const auto secondOpen = [] {
        try {
            LogFile_t other;
        } catch (const win::FileError_t& failure) {
            return failure.GetCode();
        }
        return 0u;
    };
    EXPECT_EQ(secondOpen(), win::ErrorSharingViolation);
    // The append puts a new file under the log's name, so the hold has to cover that one too, not
    // just the file first opened.
    log.Append(SampleError(L"held"));
    EXPECT_EQ(secondOpen(), win::ErrorSharingViolation);
}

TEST_F(LogFile, IsReplacedWholeNeverEmptiedInPlace) {
    { LogFile_t().Append(SampleError(L"first")); }
    // A second name for the file as it is now: a log emptied and rewritten in
    // place would change under this name too.
    const fs::path before = LogPath().parent_path() / "before.xml";
    fs::create_hard_link(LogPath(), before);
    const std::string first = ReadFile(before);
    { LogFile_t().Append(SampleError(L"second")); }
    // The link still leads to the old file with its one error, while the log's name leads to a new
    // file with two.
    EXPECT_EQ(ReadFile(before), first);
    EXPECT_EQ(Count(ReadFile(LogPath()), "<Error>"), 2u);
    fs::remove(before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ErrorReport.xml"});
}

// The new log is on the disk before it takes the name, and the name after; a
// sync that fails keeps the old log and leaves nothing beside it.
TEST_F(LogFile, TheNewLogReachesTheDiskBeforeItReplacesTheOldOne) {
    { LogFile_t().Append(SampleError(L"first")); }
    const std::string first = ReadFile(LogPath());
    // Symbolic links are resolved, so that the probe's calls are matched against the folder's real
    // path.
    const std::string place = fs::canonical(LogPath().parent_path()).string();
    // The failing round comes first, and 0 stands for syncs that work.
    for (const int failure : {EIO, 0}) {
        SCOPED_TRACE(failure);
        const std::vector<std::string> expected =
            failure == 0 ? std::vector<std::string>{"file synced", "renamed over ErrorReport.xml", "folder synced"}
                         : std::vector<std::string>{"file synced"};
        {
            // The probe goes first: a failed change is written again when the
            // log closes, with syncs that work.
            LogFile_t log;
            // Declared after the log and so destroyed before it: the log closes without the probe.
            win::test::SyncProbe_t probe;
            probe.FailSyncs(failure);
            if (failure == 0) {
                log.Append(SampleError(L"second"));
            } else {
                EXPECT_THROW(log.Append(SampleError(L"second")), win::FileError_t);
                // Read while the log is still open, before closing it writes the failed change
                // after all.
                EXPECT_EQ(ReadFile(LogPath()), first);
            }
            // After a failed sync the list ends at "file synced": no rename and no folder sync may
            // follow it.
            EXPECT_EQ(win::test::FolderSteps(probe.GetCalls(), place), expected);
        }
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ErrorReport.xml"});
    }
    // The first error, the one whose append failed but was written at closing, and the one of the
    // second round.
    EXPECT_EQ(Count(ReadFile(LogPath()), "<Error>"), 3u);
}

TEST_F(LogFile, ReportersTakingTurnsLoseNoError) {
    // Each reporter retries while another holds the log; a reporter that
    // opened the log just before it was replaced must not append to the old
    // copy and so drop the errors written meanwhile.
    constexpr int kReporters = 4;
    // Four reporters with eight reports each must leave exactly 32 errors.
    constexpr int kReports = 8;
    std::vector<std::thread> reporters;
    std::atomic<int> failures{0};
    for (int reporter = 0; reporter < kReporters; ++reporter) {
        reporters.emplace_back([&failures, reporter] {
            for (int report = 0; report < kReports; ++report) {
                // Made once, outside the retry loop, so each attempt offers the same report.
                const ClientError_t error = SampleError(L"reporter " + std::to_wstring(reporter));
                for (;;) {
                    try {
                        // The temporary log is closed at the end of this statement, which gives
                        // the other reporters their turn.
                        LogFile_t().Append(error);
                        break;
                    } catch (const win::FileError_t& failure) {
                        // A log held by another is the expected case and is tried again. Any other
                        // file error is counted and the report given up, so the thread cannot loop
                        // forever on it.
                        if (failure.GetCode() != win::ErrorSharingViolation) {
                            ++failures;
                            break;
                        }
                        std::this_thread::yield();
                    }
                }
            }
        });
    }
    for (std::thread& reporter : reporters) {
        reporter.join();
    }
    // Checked after the joins, when no reporter can still change it.
    EXPECT_EQ(failures, 0);
    const std::string text = ReadFile(LogPath());
    EXPECT_EQ(Count(text, "<Error>"), static_cast<std::size_t>(kReporters * kReports));
    EXPECT_EQ(Xmllint(LogPath()), 0);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ErrorReport.xml"});
}

TEST_F(LogFile, ARecordKeepsExtensionElementsOfItsExtra) {
    const std::string text =
        "<ErrorReport xmlns=\"http://www.vorlix.com/xmlschemas/ApplicationErrors/v1\"><Error><Exception>"
        "<SourceCodeLocation><SourceFileName>A.CPP</SourceFileName><SourceFileLine>1</SourceFileLine>"
        "</SourceCodeLocation><Extra>text<d:Detail xmlns:d=\"urn:detail\" d:level=\"3\">more</d:Detail></Extra>"
        "</Exception><Application><Name>S</Name><Build><Version><VersionMajor>1</VersionMajor>"
        "<VersionMinor>0</VersionMinor><BuildMajor>0</BuildMajor><BuildMinor>0</BuildMinor></Version>"
        "<Type>Beta</Type><Time>t</Time><Builder>b</Builder></Build><LanguageID>1033</LanguageID>"
        "<PartNumber>006-A0417-00</PartNumber></Application><Computer><OperatingSystem>L</OperatingSystem>"
        "<Processor>x</Processor><RamSize>5</RamSize></Computer><Time>2008-03-01T00:00:05Z</Time></Error>"
        "</ErrorReport>";
    WriteFile(LogPath(), text);
    { LogFile_t().Append(SampleError(L"second")); }
    const std::string written = ReadFile(LogPath());
    // The element comes back with its prefix, attribute and text; the writer puts the attribute
    // before the namespace declaration, the other way round from the input.
    EXPECT_NE(written.find("<d:Detail d:level=\"3\" xmlns:d=\"urn:detail\">more</d:Detail>"), std::string::npos)
        << written;
    EXPECT_EQ(Xmllint(LogPath()), 0);
    const xml::IStringStream_t stream(written, ae1::GetSchemaMap());
    xml::Document_t document;
    document.Read(stream);
    // These references point into the document, which must outlive them.
    const ae1::Error_t& first = document.GetRoot().As<ae1::ErrorReport_t>().GetErrors().front();
    const ae1::Extra_t& extra = first.GetException().GetExtra().Get();
    ASSERT_FALSE(extra.GetTexts().empty());
    // Searching backwards from position 0 can match only at the start. The rest is left open, as
    // text around the element may follow.
    EXPECT_EQ(extra.GetTexts().front().rfind(L"text", 0), 0u);
    ASSERT_EQ(extra.GetElements().size(), 1u);
    EXPECT_EQ(extra.GetElements()[0]->GetNamespaceUri().Get(), L"urn:detail");
    // Further appends leave the first record's text as it is.
    { LogFile_t().Append(SampleError(L"third")); }
    const std::string third = ReadFile(LogPath());
    // Compares both texts up to the last closing tag of the log with two errors, so the first
    // record is covered whole and the second up to its end tag.
    EXPECT_EQ(third.compare(0, written.rfind("</Error>"), written, 0, written.rfind("</Error>")), 0) << third;
}

TEST_F(LogFile, TheDisplayTextShowsTheRecordLineByLine) {
    const ClientError_t error("/src/ERR_LogFile.cpp", 42, L"it broke", "id", glo::Optional_t<std::uint64_t>(7),
                              glo::StackTrace_t{1});
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    const std::wstring text = error.FormatText();
    const std::wstring type = info.GetBuildType();
    const win::Version_t& version = info.GetVersion();
    std::wstring expected = L"\nApp: " + info.GetProductName() + L"\nAt: ";
    ASSERT_EQ(text.rfind(expected, 0), 0u) << glo::WideToNarrow(text, glo::Utf8CodePage);
    // The time between "At: " and this mark is the moment of the error and is not compared; from
    // here on the text must match to the last character.
    const std::size_t utc = text.find(L" (UTC)\nOS: ");
    ASSERT_NE(utc, std::wstring::npos);
    // File, line and version are joined by hyphens: version 1.2.3 gives
    // "ERR_LOGFILE.CPP-42-1.2.3", and a Release build adds the private number as a fourth part.
    std::wstring rest = L" (UTC)\nOS: " + GetOsDescription() + L"\nProcessor: " + GetProcessorDescription() +
                        L", RAM: " + std::to_wstring(GetPhysicalMemoryKb()) + L"\nERR_LOGFILE.CPP-42-" +
                        std::to_wstring(version.GetMajor()) + L"." + std::to_wstring(version.GetMinor()) + L"." +
                        std::to_wstring(version.GetBuild());
    if (type == L"Release") {
        rest += L"." + std::to_wstring(version.GetPrivate());
    }
    // A run takes the branch of its own build type, so the others are tested by builds of those
    // types. A Beta adds neither the fourth number nor the build's date.
    if (type == L"Internal" || type == L"Alpha") {
        rest += L"\n" + info.GetBuildDate() + L", " + info.GetBuildTime();
        if (type == L"Internal") {
            rest += L"(" + info.GetBuilder() + L")";
        }
    }
    // The message ends the text: the id, the program address and the stack trace given above do
    // not appear in it.
    rest += L"\nit broke";
    EXPECT_EQ(text.substr(utc), rest);
}

TEST(Ae1, CheckedValuesRefuseWhatTheSchemaRefuses) {
    for (const wchar_t* type : {L"Internal", L"Alpha", L"Beta", L"Release"}) {
        EXPECT_EQ(ae1::BuildType_t(type).Get(), type);
    }
    EXPECT_THROW(ae1::BuildType_t(L"Debug"), glo::OutOfRange_t);
    // The names are matched with their case.
    EXPECT_THROW(ae1::BuildType_t(L"release"), glo::OutOfRange_t);
    EXPECT_EQ(ae1::PartNumber_t(L"006-A0417-00").Get(), L"006-A0417-00");
    // Refused for its lower-case letter, and the next for a first group of two digits instead of
    // three.
    EXPECT_THROW(ae1::PartNumber_t(L"006-a0417-00"), glo::OutOfRange_t);
    EXPECT_THROW(ae1::PartNumber_t(L"06-A0417-00"), glo::OutOfRange_t);
}

TEST(ErrSystem, SourceFileNamesAreReducedAndUpperCased) {
    // Both kinds of slash end a folder name, whatever the platform, and a name without folder or
    // extension is just put in upper case.
    EXPECT_EQ(GetSourceFileName(".\\pc\\impl\\ERR_LogFile.cpp"), L"ERR_LOGFILE.CPP");
    EXPECT_EQ(GetSourceFileName("/work/libs/XML/XML_Reader.cpp"), L"XML_READER.CPP");
    EXPECT_EQ(GetSourceFileName("noext"), L"NOEXT");
}

}  // namespace
}  // namespace err
