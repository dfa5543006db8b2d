// The menu command end to end offscreen, against the update server
// simulator: the update offered and taken, the installer downloaded behind
// its progress dialog, verified and started, and the window that gave the
// command closed; a tampered installer never runs and the window stays open.
#include "UPD_SoftwareUpdatesDialog.h"
#include "UPD_TestServer.h"
#include "UPD_Updates.h"

#include "AFX_GetDlgItem.h"
#include "TUI_ModalUser.h"
#include "TUI_TestApplication.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

using updtest::Server;

class CheckForUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        tui::test::EnsureApplication();
        Server();
        m_marker = fs::temp_directory_path() / "installer-ran-menu";
        fs::remove(m_marker);
        upd::DeleteDownloadedUpdate();
    }
    void TearDown() override { Server().SetControl("{}"); }

    // Offers the next major version with an installer that leaves the
    // marker; the SHA-256 offered is the installer's unless one is given.
    void Offer(const std::string& sha256 = "") const {
        Server().PutFile("installer", "#!/bin/sh\necho ran > '" + m_marker.string() + "'\n");
        const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
        const std::string answer =
            "<Responses xmlns=\"http://www.vorlix.com/xmlschemas/PcSoftwareUpdate/v2\"><Response>"
            "<RequestedPartNumber>" +
            glo::WideToNarrow(application.GetPartNumber(), glo::Utf8CodePage) +
            "</RequestedPartNumber><Update><Version><VersionMajor>" +
            std::to_string(application.GetVersion().GetMajor() + 1) +
            "</VersionMajor><VersionMinor>0</VersionMinor><BuildMajor>0</BuildMajor><BuildMinor>0</BuildMinor>"
            "<BuildType>Release</BuildType></Version><ChangeDescriptionFile>Better maps.</ChangeDescriptionFile>"
            "<UpdateFile><Location>" +
            Server().Url("/files/installer") + "</Location><Size>1</Size><Sha256>" +
            (sha256.empty() ? updsim::Sha256Sum(Server().GetRoot() / "files" / "installer") : sha256) +
            "</Sha256></UpdateFile></Update></Response></Responses>";
        Server().PutFile("answer.xml", answer);
        Server().SetControl(R"({"post": {"answer": "files/answer.xml"}})");
    }

    bool InstallerRan() const {
        for (int i = 0; i < 250 && !fs::exists(m_marker); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fs::exists(m_marker);
    }

    struct Outcome_t {
        bool offered = false;
        bool leftOpen = false;
        std::vector<std::wstring> messages;
    };
    // The command given from a modal window; the user takes the offer.
    static Outcome_t Check() {
        Outcome_t outcome;
        QDialog window;
        tui::test::MessageReader_t messages;
        tui::test::ModalUser_t user(
            [](QWidget& shown) {
                return dynamic_cast<upd::SoftwareUpdatesDialog_t*>(afx::DialogWindow_t::FromWindow(&shown)) !=
                       nullptr;
            },
            [&](QWidget& shown) {
                outcome.offered = true;
                qobject_cast<QAbstractButton*>(afx::GetDlgItem(&shown, afx::IdOk))->click();
            });
        QTimer::singleShot(1, [&] {
            upd::CheckForUpdates();
            // A taken update has closed the window by now.
            QTimer::singleShot(300, [&] {
                if (window.isVisible()) {
                    outcome.leftOpen = true;
                    window.done(-2);
                }
            });
        });
        window.exec();
        outcome.messages = messages.GetTexts();
        return outcome;
    }

    fs::path m_marker;
};

TEST_F(CheckForUpdates, TheOfferedInstallerIsDownloadedVerifiedStartedAndTheWindowCloses) {
    Offer();
    const Outcome_t outcome = Check();
    EXPECT_TRUE(outcome.offered);
    EXPECT_TRUE(InstallerRan());
    EXPECT_FALSE(outcome.leftOpen);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_TRUE(fs::exists(glo::WideToNarrow(upd::GetInstallerPath(), glo::Utf8CodePage)));
}

TEST_F(CheckForUpdates, ATamperedInstallerNeverRunsAndTheWindowStaysOpen) {
    Offer(std::string(64, 'A'));
    const Outcome_t outcome = Check();
    EXPECT_TRUE(outcome.offered);
    EXPECT_TRUE(outcome.leftOpen);
    ASSERT_EQ(outcome.messages.size(), 1U);
    EXPECT_EQ(outcome.messages[0],
              L"There is a problem accessing the downloaded update file. Please try again later or contact Vorlix "
              L"Customer Support.");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(m_marker));
    EXPECT_FALSE(fs::exists(glo::WideToNarrow(upd::GetInstallerPath(), glo::Utf8CodePage)));
}

}  // namespace
