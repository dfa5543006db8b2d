// The update client against the update server simulator: what is offered,
// what is refused, and that only the installer offered ever runs.
#include "UPD_Updater.h"
#include "UPD_Updates.h"
#include "UPDPC2_Bindings.h"
#include "UPD_TestServer.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"
#include "GLO_TimeSpan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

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
                       std::uint32_t sizeKiB = 1) const {
        return "<Update><Version><VersionMajor>" + std::to_string(major) + "</VersionMajor><VersionMinor>" +
               std::to_string(m_version[1]) + "</VersionMinor><BuildMajor>" + std::to_string(m_version[2]) +
               "</BuildMajor><BuildMinor>" + std::to_string(m_version[3]) + "</BuildMinor><BuildType>" + buildType +
               "</BuildType></Version><ChangeDescriptionFile>Fixes.</ChangeDescriptionFile><UpdateFile><Location>" +
               Server().Url("/files/installer") + "</Location><Size>" + std::to_string(sizeKiB) + "</Size>" +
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
    // The installer served: a script that leaves the marker.
    std::string PutInstaller() const {
        const std::string script = "#!/bin/sh\necho ran > '" + m_marker.string() + "'\n";
        Server().PutFile("installer", script);
        return Sha256Hex(Server().GetRoot() / "files" / "installer");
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
    for (const std::string& offered : {std::string(64, 'A'), std::string()}) {
        Answer(Update(m_version[0] + 1, "Release", offered));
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
        Answer(updates);
        tui::test::RecordingMessageBox_t messages;
        TakingDialog_t dialog(2);  // the user declines whatever is offered
        EXPECT_FALSE(upd::CheckForUpdates(messages, dialog));
        EXPECT_EQ(dialog.offered.size(), offered ? 1U : 0U) << updates;
        if (!offered) {
            ASSERT_EQ(messages.GetAsked().size(), 1U);
            EXPECT_EQ(messages.GetAsked()[0].text, L"There are no software updates currently available for " +
                                                       win::ApplicationInfo_t::Get().GetProductName() + L".");
            EXPECT_EQ(messages.GetAsked()[0].type, tui::MbIconInformation);
        }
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

TEST(UpdateUtilities, DownloadTimeIsFor4608BytesASecondIn64Bits) {
    EXPECT_EQ(upd::EstimateDownloadTime(4500), glo::TimeSpan_t(1000).ToText());
    EXPECT_EQ(upd::EstimateDownloadTime(0xFFFFFFFFu),
              glo::TimeSpan_t(static_cast<double>(0xFFFFFFFFull * 1024) / 4608.0).ToText());
    EXPECT_EQ(upd::GetUpdateUrlPath() + upd::GetUpdateServletName(), L"support/PCSoftwareUpdate.jsp");
}

}  // namespace
