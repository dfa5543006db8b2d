// The update client against the update server simulator: what is offered,
// what is refused, that only the installer offered ever runs, and that an
// update that cannot go on says why and leaves the program running.
#include "UPD_SoftwareUpdatesDialog.h"
#include "UPD_Updater.h"
#include "UPD_Updates.h"
#include "UPDPC2_Bindings.h"
#include "UPD_TestServer.h"

#include "ERR_LogFile.h"
#include "GLO_String.h"
#include "NET_BinaryDownloader.h"
#include "THR_CancelRequested.h"
#include "TUI_MessageBox.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ModalUser.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_TestApplication.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"
#include "GLO_TimeSpan.h"
#include "TEST_SmallDisk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class NoCancel_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NoCancel_t);
    }
    bool IsCancelRequested() const override { return false; }
};

// The dialog as a user who takes the update: it downloads the installer.
class TakingDialog_t : public upd::UpdateDialogIntf_t {
public:
    explicit TakingDialog_t(std::uint32_t answer = tui::IdOk) : m_answer(answer) {}
    std::uint32_t DoModal(const upd::UpdateInfo_t& info) override {
        offered = info.files;
        if (m_answer == tui::IdOk) {
            net::Progress_t progress(0, net::Phase_t::Initialising);
            upd::DownloadInstaller(info.files.at(0), NoCancel_t(), progress);
            m_downloaded = true;
        }
        return m_answer;
    }
    bool HasDownloadedInstaller() const override { return m_downloaded; }

    upd::UpdateFilesList_t offered;

private:
    std::uint32_t m_answer;
    bool m_downloaded = false;
};

// Upper-case hex, as the schema allows too.
std::string Sha256Hex(const fs::path& file) {
    std::string result = updsim::Sha256Sum(file);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

using updtest::Server;

fs::path WorkFolder() { return glo::WideToNarrow(win::GetProgramWorkFolder(), 65001); }

// No file of this process grows past that many bytes until destroyed.
class FileSizeLimit_t {
public:
    explicit FileSizeLimit_t(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit_t() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit_t(const FileSizeLimit_t&) = delete;
    FileSizeLimit_t& operator=(const FileSizeLimit_t&) = delete;

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = SIG_DFL;
};

class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        Server();
        const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
        m_partNumber = glo::WideToNarrow(application.GetPartNumber(), 65001);
        const auto& version = application.GetVersion();
        m_version = {version.GetMajor(), version.GetMinor(), version.GetBuild(), version.GetPrivate()};
        m_marker = fs::temp_directory_path() / "installer-ran";
        fs::remove(m_marker);
        upd::DeleteDownloadedUpdate();
    }

    // An update of that version and build type, whose installer writes the
    // marker file when it runs.
    std::string Update(std::uint16_t major, const std::string& buildType, const std::string& sha256,
                       std::uint32_t sizeKiB = 1,
                       const std::string& location = Server().Url("/files/installer")) const {
        return "<Update><Version><VersionMajor>" + std::to_string(major) + "</VersionMajor><VersionMinor>" +
               std::to_string(m_version[1]) + "</VersionMinor><BuildMajor>" + std::to_string(m_version[2]) +
               "</BuildMajor><BuildMinor>" + std::to_string(m_version[3]) + "</BuildMinor><BuildType>" + buildType +
               "</BuildType></Version><ChangeDescriptionFile>Fixes.</ChangeDescriptionFile><UpdateFile><Location>" +
               location + "</Location><Size>" + std::to_string(sizeKiB) + "</Size>" +
               (sha256.empty() ? "" : "<Sha256>" + sha256 + "</Sha256>") + "</UpdateFile></Update>";
    }
    std::string Responses(const std::string& updates, const std::string& partNumber = "", int responses = 1) const {
        std::string body = "<Responses xmlns=\"http://www.vorlix.com/xmlschemas/PcSoftwareUpdate/v2\">";
        for (int i = 0; i < responses; ++i) {
            body += "<Response><RequestedPartNumber>" + (partNumber.empty() ? m_partNumber : partNumber) +
                    "</RequestedPartNumber>" + updates + "</Response>";
        }
        return body + "</Responses>";
    }
    static void AnswerWith(const std::string& body) {
        Server().PutFile("answer.xml", body);
        Server().SetControl(R"({"post": {"answer": "files/answer.xml"}})");
    }
    void Answer(const std::string& updates) const { AnswerWith(Responses(updates)); }
    // The check answered with the updates given, the user declining whatever
    // is offered: what was offered. With nothing offered, the user is told
    // that there is no update, and that alone.
    upd::UpdateFilesList_t OfferedFor(const std::string& updates) const {
        Answer(updates);
        tui::test::RecordingMessageBox_t messages;
        TakingDialog_t dialog(2);
        EXPECT_FALSE(upd::CheckForUpdates(messages, dialog));
        if (dialog.offered.empty()) {
            const auto asked = messages.GetAsked();
            EXPECT_EQ(asked.size(), 1U) << updates;
            if (!asked.empty()) {
                EXPECT_EQ(asked[0].text, L"There are no software updates currently available for " +
                                             win::ApplicationInfo_t::Get().GetProductName() + L".");
                EXPECT_EQ(asked[0].type, tui::MbIconInformation);
            }
        }
        return dialog.offered;
    }
    // The installer served: a script that leaves the marker.
    std::string PutInstaller() const {
        const std::string script = "#!/bin/sh\necho ran > '" + m_marker.string() + "'\n";
        Server().PutFile("installer", script);
        return Sha256Hex(Server().GetRoot() / "files" / "installer");
    }
    // The user's way through an update offered with the installer at the
    // location: the check, "Yes" in the offer, every message answered. The
    // program must go on, file no error report and keep nothing of the
    // download (looked at once what was given has put things right); what
    // the messages said, in order.
    std::vector<std::wstring> TakeFailingUpdate(const std::string& location, std::uint32_t sizeKiB,
                                                const std::function<void()>& putRight = {}) const {
        Answer(Update(m_version[0] + 1, "Release", std::string(64, '0'), sizeKiB, location));
        tui::test::MessageReader_t messages;
        bool taken = false;
        const tui::test::ModalUser_t user(
            [&](QWidget& window) { return !taken && window.windowTitle() == "Software Update Available"; },
            [&](QWidget& window) {
                taken = true;
                for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
                    if (button->text() == "Yes") {
                        button->click();
                    }
                }
            });
        // The error report's own dialog, which would stop the test.
        int reports = 0;
        const tui::test::ModalUser_t reported(
            [](QWidget& window) {
                return qobject_cast<QMessageBox*>(&window) == nullptr &&
                       window.windowTitle().toStdWString() == win::ApplicationInfo_t::Get().GetProductName();
            },
            [&](QWidget& window) {
                ++reports;
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&window, &escape);
            });
        tui::MessageBox_t box;
        upd::SoftwareUpdatesDialogRunner_t dialog;
        EXPECT_FALSE(upd::CheckForUpdates(box, dialog));
        if (putRight) {
            putRight();
        }
        EXPECT_TRUE(taken);
        EXPECT_EQ(reports, 0);
        EXPECT_FALSE(fs::exists(glo::WideToNarrow(err::GetLogFilePath(), 65001)));
        for (const auto& entry : fs::directory_iterator(WorkFolder())) {
            EXPECT_NE(entry.path().filename().string().rfind("gcd", 0), 0U) << entry.path();
        }
        EXPECT_FALSE(fs::exists(glo::WideToNarrow(upd::GetInstallerPath(), 65001)));
        return messages.GetTexts();
    }
    static std::wstring NoRoomOn(const std::wstring& mountPoint) {
        return L"There is not enough free disk space on " + mountPoint +
               L" to download the files.\nPlease free up some space and try again.";
    }

    bool InstallerRan() const {
        for (int i = 0; i < 250 && !fs::exists(m_marker); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fs::exists(m_marker);
    }

    std::string m_partNumber;
    upd::Version_t m_version{};
    fs::path m_marker;
};

TEST_F(Updater, TheNewestAcceptableUpdateIsDownloadedVerifiedAndStarted) {
    const std::string sha256 = PutInstaller();
    Answer(Update(m_version[0] + 1, "Release", sha256) + Update(m_version[0] + 2, "Internal", sha256));
    tui::test::RecordingMessageBox_t messages;
    TakingDialog_t dialog;
    EXPECT_TRUE(upd::CheckForUpdates(messages, dialog));
    ASSERT_EQ(dialog.offered.size(), 1U);
    EXPECT_EQ(dialog.offered[0].version[0], m_version[0] + 1);
    EXPECT_TRUE(InstallerRan());
    EXPECT_TRUE(messages.GetAsked().empty());
    // The request that went out is the program's, and valid.
    const std::string request = Server().GetPost(Server().GetPostCount());
    EXPECT_NE(request.find("<PartNumber>" + m_partNumber + "</PartNumber>"), std::string::npos) << request;
    const std::string headers = Server().GetPostHeaders(Server().GetPostCount());
    EXPECT_NE(headers.find("PATH /support/PCSoftwareUpdate.jsp"), std::string::npos);
}

TEST_F(Updater, ATamperedOrUncheckableInstallerNeverRuns) {
    const std::string sha256 = PutInstaller();
    {
        Answer(Update(m_version[0] + 1, "Release", std::string(64, 'A')));
        tui::test::RecordingMessageBox_t messages;
        TakingDialog_t dialog;
        EXPECT_FALSE(upd::CheckForUpdates(messages, dialog));
        ASSERT_EQ(messages.GetAsked().size(), 1U);
        EXPECT_EQ(messages.GetAsked()[0].text.rfind(L"There is a problem accessing the downloaded update file.", 0), 0U);
        EXPECT_FALSE(fs::exists(glo::WideToNarrow(upd::GetInstallerPath(), 65001)));
    }
    // Larger than offered.
    Answer(Update(m_version[0] + 1, "Release", sha256, 0));
    tui::test::RecordingMessageBox_t messages;
    TakingDialog_t dialog;
    EXPECT_FALSE(upd::CheckForUpdates(messages, dialog));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(m_marker));
}

// An offer that could never be installed (no SHA-256 to check it by, a
// location other than https, which is never fetched, or one the downloader
// cannot read) is no update: it is neither offered nor downloaded.
TEST_F(Updater, AnOfferThatCanNeverInstallIsNoUpdate) {
    const std::string sha256 = PutInstaller();
    std::string location = Server().Url("/files/installer");
    const std::string plain = "http" + location.substr(5);
    std::string upper = location;
    upper.replace(0, 5, "HTTPS");
    const std::pair<std::string, bool> cases[] = {
        {Update(m_version[0] + 1, "Release", ""), false},
        {Update(m_version[0] + 1, "Release", sha256, 1, plain), false},
        {Update(m_version[0] + 1, "Release", sha256, 1, "ftp://127.0.0.1/installer"), false},
        {Update(m_version[0] + 1, "Release", sha256, 1, "https://bad host/installer"), false},
        {Update(m_version[0] + 1, "Release", sha256, 1, "https://127.0.0.1:99999/installer"), false},
        // Beside a newer one that cannot install, the one that can is offered.
        {Update(m_version[0] + 2, "Release", "") + Update(m_version[0] + 1, "Release", sha256), true},
        {Update(m_version[0] + 1, "Release", sha256, 1, upper), true},
    };
    for (const auto& [updates, offered] : cases) {
        const upd::UpdateFilesList_t files = OfferedFor(updates);
        ASSERT_EQ(files.size(), offered ? 1U : 0U) << updates;
        if (offered) {
            EXPECT_EQ(files[0].version[0], m_version[0] + 1);
        }
    }
}

TEST_F(Updater, NothingNewerOrAcceptableIsNoUpdate) {
    const std::string sha256 = PutInstaller();
    const bool release = win::ApplicationInfo_t::Get().IsRelease();
    const std::pair<std::string, bool> cases[] = {
        {Update(m_version[0], "Release", sha256), false},
        {Update(m_version[0] + 1, "Beta", sha256), !release},
        {Update(m_version[0] + 1, "Alpha", sha256), false},
        {"", false},
    };
    for (const auto& [updates, offered] : cases) {
        EXPECT_EQ(OfferedFor(updates).size(), offered ? 1U : 0U) << updates;
    }
}

TEST_F(Updater, AnAnswerThatCannotBeUsedIsMessage9814AndTheProgramGoesOn) {
    std::string lower = m_partNumber;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Two answers where one was asked for, and a refusal beginning with
    // "400" (a status line in the body, which is no document).
    std::vector<std::string> answers = {Responses("", "", 2), "400 Bad Request\r\n\r\nno such part\n"};
    if (lower != m_partNumber) {
        answers.push_back(Responses("", "XXX-XXXXX-XX"));
    }
    for (const std::string& answer : answers) {
        AnswerWith(answer);
        tui::test::RecordingMessageBox_t messages;
        TakingDialog_t dialog;
        EXPECT_FALSE(upd::CheckForUpdates(messages, dialog)) << answer;
        ASSERT_EQ(messages.GetAsked().size(), 1U) << answer;
        EXPECT_EQ(messages.GetAsked()[0].text.rfind(L"There was an error communicating with the Vorlix update", 0), 0U);
    }
}

TEST_F(Updater, AnInstallerThatCannotBeStoredIsToldAndTheProgramGoesOn) {
    tui::test::EnsureApplication();
    Server().PutFile("big", std::string(200 * 1024, 'b'));
    const std::string big = Server().Url("/files/big");
    // Too little room from the start: nothing is fetched.
    EXPECT_EQ(TakeFailingUpdate(big, 0xFFFFFFFFu),
              std::vector<std::wstring>{NoRoomOn(net::GetMountPoint(win::GetProgramWorkFolder()))});
    // A file that cannot grow (the size limit of the process).
    {
        const FileSizeLimit_t limit(64 * 1024);
        EXPECT_EQ(TakeFailingUpdate(big, 200),
                  std::vector<std::wstring>{L"There is a problem accessing the downloaded update file. Please try "
                                            L"again later or contact Vorlix Customer Support."});
    }
    // The update folder is not the user's own (a link put in its place): the
    // installer cannot be stored, which is a problem of this computer's.
    {
        const fs::path folder = WorkFolder() / "Vorlix Software Updates";
        fs::remove_all(folder);
        fs::create_directory_symlink(WorkFolder(), folder);
        EXPECT_EQ(TakeFailingUpdate(big, 200, [&] { fs::remove(folder); }),
                  std::vector<std::wstring>{L"There is a problem accessing the downloaded update file. Please try "
                                            L"again later or contact Vorlix Customer Support."});
    }
    // The disk fills during the download: a server in the same mount
    // namespace fills the small work folder after the first 64 KiB.
    // The work folder, where downloads go, on a file system of its own.
    const testsupport::SmallDisk_t small(WorkFolder(), "size=" + std::to_string(256 * 1024) + ",mode=0700");
    if (!small.IsMounted()) {
        GTEST_SKIP() << "no file system of its own for the work folder here (needs root)";
    }
    const updsim::Server_t filling;
    filling.PutFile("big", std::string(200 * 1024, 'b'));
    filling.SetControl(R"({"files": {"/files/big": {"fill_after": 65536, "fill_path": ")" +
                       (WorkFolder() / "filler").string() + R"("}}})");
    std::wstring mountPoint = win::GetProgramWorkFolder();
    mountPoint.pop_back();  // its separator
    EXPECT_EQ(TakeFailingUpdate(filling.Url("/files/big"), 200), std::vector<std::wstring>{NoRoomOn(mountPoint)});
}

// A machine setting of the update client of the wrong type never ends the
// program: a server setting that cannot be read is told as message 9814,
// which ends the check; a path setting that is no string is absent. The
// server settings are read once per process, and kept only once read whole:
// the cases run in turn in a process of their own (this test program started
// again), the one that reads them whole last. The exit code names the first
// case that failed.
TEST(UpdaterSettings, AWronglyTypedSettingIsMessage9814OrAbsent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        struct Case_t {
            const wchar_t* name;
            bool ofTheProduct;  // under the product's key, else the maker's
            std::uint32_t type;
            std::vector<std::uint8_t> bytes;
            const wchar_t* told;
        };
        const wchar_t* const serverError = L"There was an error communicating with the Vorlix update server.";
        const Case_t cases[] = {
            {L"ServerPort", true, 4, {0xBB, 0x01, 0, 0}, serverError},
            {L"ServerPort", true, 3, {0xBB}, serverError},
            {L"ServerPort", true, 3, {0xBB, 0x01, 0}, serverError},
            {L"ServerPort", true, 1, {'4', 0, 0, 0, 0, 0, 0, 0}, serverError},
            {L"CaFile", true, 4, {1, 0, 0, 0}, serverError},
            {L"UpdateUrlPath", false, 4, {1, 0, 0, 0}, L"There are no software updates"},
        };
        updtest::Server().PutFile("answer.xml", "<Responses xmlns=\"http://www.vorlix.com/xmlschemas/"
                                                 "PcSoftwareUpdate/v2\"><Response><RequestedPartNumber>" +
                                                     glo::WideToNarrow(win::ApplicationInfo_t::Get().GetPartNumber(),
                                                                       65001) +
                                                     "</RequestedPartNumber></Response></Responses>");
        updtest::Server().SetControl(R"({"post": {"answer": "files/answer.xml"}})");
        int number = 10;
        for (const Case_t& c : cases) {
            updtest::PointSettingsAt(updtest::Server());
            const std::wstring maker = L"Software\\Vorlix";
            const win::RegKey_t key(win::GetLocalMachineKey(),
                                    c.ofTheProduct ? maker + L"\\" + win::ApplicationInfo_t::Get().GetProductName()
                                                   : maker);
            key.SetValue(c.name, c.type, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
            tui::test::RecordingMessageBox_t messages;
            TakingDialog_t dialog;
            try {
                upd::CheckForUpdates(messages, dialog);
            } catch (...) {
                std::exit(number);
            }
            const auto asked = messages.GetAsked();
            if (asked.size() != 1 || asked[0].text.rfind(c.told, 0) != 0) {
                std::exit(number + 50);
            }
            ++number;
        }
        std::exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
    // The settings this process uses, put right again.
    updtest::PointSettingsAt(Server());
    const win::RegKey_t maker(win::GetLocalMachineKey(), L"Software\\Vorlix");
    if (maker.HasValue(L"UpdateUrlPath")) {
        maker.DeleteValue(L"UpdateUrlPath");
    }
}

// A download that ends in order with less than the installer - part of it,
// or a short page the server sent in its place with a length of its own - is
// told as a failed download, not as a problem with the file on this computer.
TEST_F(Updater, ADownloadCutShortIsToldAsAFailedDownload) {
    tui::test::EnsureApplication();
    const updsim::Server_t cutting;
    cutting.PutFile("installer", std::string(4096, 'i'));
    cutting.PutFile("page", "<html><body>Service unavailable</body></html>");
    const std::pair<const char*, const char*> cases[] = {
        {R"({"files": {"/files/installer": {"part": 1000}}})", "/files/installer"},
        {"{}", "/files/page"},
    };
    for (const auto& [control, file] : cases) {
        SCOPED_TRACE(file);
        cutting.SetControl(control);
        const std::vector<std::wstring> told = TakeFailingUpdate(cutting.Url(file), 4);
        ASSERT_EQ(told.size(), 1U);
        EXPECT_EQ(told[0], L"A communication error has occurred.");
    }
}

TEST(UpdateUtilities, DownloadTimeIsFor4608BytesASecondIn64Bits) {
    EXPECT_EQ(upd::EstimateDownloadTime(4500), glo::TimeSpan_t(1000).ToText());
    EXPECT_EQ(upd::EstimateDownloadTime(0xFFFFFFFFu),
              glo::TimeSpan_t(static_cast<double>(0xFFFFFFFFull * 1024) / 4608.0).ToText());
    EXPECT_EQ(upd::GetUpdateUrlPath() + upd::GetUpdateServletName(), L"support/PCSoftwareUpdate.jsp");
}

}  // namespace
