// "Check for Software Updates..." from the window menu, end to end against
// the update server simulator: the update offered, taken, downloaded and
// verified, the installer started and the window closed; a tampered
// installer never runs and the window stays open.
#include "AFX_GetDlgItem.h"
#include "DVX_Finder.h"
#include "GLO_String.h"
#include "TUI_TestApplication.h"
#include "UPDSIM_Server.h"
#include "UPD_SoftwareUpdatesDialog.h"
#include "UPD_Updates.h"
#include "VY_TestSupport.h"
#include "VY_WizardFrame.h"
#include "WIN_RegKey.h"
#include "WIN_SyncProbe.h"
#include "WIN_Utilities.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

class UpdateCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tui::test::EnsureApplication();
        s_server = std::make_unique<updsim::Server_t>();
        // The program's update server is the simulator (read once per
        // process: no other test of this program talks to a server).
        const win::RegKey_t key(win::GetLocalMachineKey(),
                                L"Software\\Vorlix\\" + win::ApplicationInfo_t::Get().GetProductName());
        key.SetString(L"WebServer", L"127.0.0.1");
        const std::uint16_t port = s_server->GetPort();
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port & 0xFF), static_cast<std::uint8_t>(port >> 8)};
        key.SetValue(L"ServerPort", 3, bytes, 2);
        key.SetString(L"CaFile", glo::NarrowToWide(s_server->GetCaFile().string(), glo::Utf8CodePage, true));
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        m_marker = fs::path(std::getenv("TMPDIR")) / "installer-ran";
        fs::remove(m_marker);
        upd::DeleteDownloadedUpdate();
    }

    // Offers the next major version with an installer that leaves the
    // marker; the offered SHA-256 is the installer's unless one is given, and
    // the major version is written as given when it is.
    void Offer(const std::string& sha256 = "", const std::string& major = "") const {
        s_server->PutFile("installer", "#!/bin/sh\necho ran > '" + m_marker.string() + "'\n");
        const std::string served = updsim::Sha256Sum(s_server->GetRoot() / "files" / "installer");
        const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
        const auto& version = application.GetVersion();
        const std::string answer =
            "<Responses xmlns=\"http://www.vorlix.com/xmlschemas/PcSoftwareUpdate/v2\"><Response>"
            "<RequestedPartNumber>" +
            glo::WideToNarrow(application.GetPartNumber(), glo::Utf8CodePage) +
            "</RequestedPartNumber><Update><Version><VersionMajor>" +
            (major.empty() ? std::to_string(version.GetMajor() + 1) : major) +
            "</VersionMajor><VersionMinor>0</VersionMinor><BuildMajor>0</BuildMajor><BuildMinor>0</BuildMinor>"
            "<BuildType>Release</BuildType></Version><ChangeDescriptionFile>Better maps.</ChangeDescriptionFile>"
            "<UpdateFile><Location>" +
            s_server->Url("/files/installer") + "</Location><Size>1</Size><Sha256>" +
            (sha256.empty() ? served : sha256) + "</Sha256></UpdateFile></Update></Response></Responses>";
        s_server->PutFile("answer.xml", answer);
        s_server->SetControl(R"({"post": {"answer": "files/answer.xml"}})");
    }

    bool InstallerRan() const {
        for (int i = 0; i < 250 && !fs::exists(m_marker); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fs::exists(m_marker);
    }

    struct Outcome_t {
        int result = 0;
        bool offered = false;
        bool leftOpen = false;
        std::vector<std::wstring> messages;
    };
    // The user picks the menu entry and answers the offer with Yes; what is
    // given is done just before the pick.
    static Outcome_t CheckFromTheMenu(const std::function<void()>& beforePick = {}) {
        vy::WizardOptions_t options;
        options.makeFinders = [](bool) { return glo::SmartPtr_t<dvx::Finders_t>(new dvx::Finders_t); };
        vy::WizardFrame_t frame(options);
        Outcome_t outcome;
        vytest::MessageReader_t messages;
        vytest::User_t user(
            [](QWidget& window) {
                return dynamic_cast<upd::SoftwareUpdatesDialog_t*>(afx::DialogWindow_t::FromWindow(&window)) !=
                       nullptr;
            },
            [&](QWidget& window) {
                outcome.offered = true;
                qobject_cast<QAbstractButton*>(afx::GetDlgItem(&window, afx::IdOk))->click();
            });
        // The checks below die with this call: a window closed early must not
        // leave them to a later case's event loop.
        QObject checks;
        QTimer::singleShot(1, &checks, [&] {
            if (beforePick) {
                beforePick();
            }
            const QList<QAction*> actions = frame.GetWindowMenu()->actions();
            actions.at(1)->trigger();
            // A taken update has closed the window by now.
            QTimer::singleShot(300, &checks, [&] {
                if (frame.GetWindow() != nullptr && frame.GetWindow()->isVisible()) {
                    outcome.leftOpen = true;
                    frame.EndDialog(-2);
                }
            });
        });
        outcome.result = frame.DoModal();
        outcome.messages = messages.GetTexts();
        return outcome;
    }

    static std::unique_ptr<updsim::Server_t> s_server;
    fs::path m_marker;
};

std::unique_ptr<updsim::Server_t> UpdateCommand::s_server;

TEST_F(UpdateCommand, TheOfferedInstallerIsDownloadedVerifiedStartedAndTheWindowCloses) {
    Offer();
    const Outcome_t outcome = CheckFromTheMenu();
    EXPECT_TRUE(outcome.offered);
    EXPECT_TRUE(InstallerRan());
    EXPECT_FALSE(outcome.leftOpen);
    EXPECT_NE(outcome.result, -2);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_TRUE(fs::exists(glo::WideToNarrow(upd::GetInstallerPath(), glo::Utf8CodePage)));
}

// A settings folder that cannot be written (here: its disk is full) keeps
// nothing of the offer dialog's placement, and stops nothing: the update is
// offered, taken and started, without a word about the server.
TEST_F(UpdateCommand, ASettingsFolderThatCannotBeWrittenStopsNoUpdate) {
    Offer();
    // The dialog's key and placement are made anew in this run.
    const win::RegKey_t& settings = win::GetProgramSettingsKey();
    if (settings.HasSubKey(L"SoftwareUpdatesDialog")) {
        settings.DeleteSubKey(L"SoftwareUpdatesDialog");
    }
    win::test::SyncProbe_t probe;
    const Outcome_t outcome = CheckFromTheMenu([&] { probe.FailSyncs(ENOSPC); });
    probe.FailSyncs(0);
    EXPECT_TRUE(outcome.offered);
    EXPECT_TRUE(InstallerRan());
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front();
    EXPECT_FALSE(settings.HasSubKey(L"SoftwareUpdatesDialog"));
}

TEST_F(UpdateCommand, ATamperedInstallerNeverRunsAndTheWindowStaysOpen) {
    Offer(std::string(64, 'A'));
    const Outcome_t outcome = CheckFromTheMenu();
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

// A check that fails in a way it does not tell itself (here an answer the
// schema passes but the reader cannot bind: a processing instruction inside
// a version number) is told as a failed check, and the wizard stays open with
// the user's choices.
TEST_F(UpdateCommand, ACheckThatFailsUntoldIsToldAndTheWindowStaysOpen) {
    Offer("", "<?edited?>9");
    const Outcome_t outcome = CheckFromTheMenu();
    EXPECT_FALSE(outcome.offered);
    EXPECT_TRUE(outcome.leftOpen);
    ASSERT_EQ(outcome.messages.size(), 1U);
    EXPECT_EQ(outcome.messages[0].rfind(L"There was an error communicating with the Vorlix update server.", 0), 0U);
}

}  // namespace
