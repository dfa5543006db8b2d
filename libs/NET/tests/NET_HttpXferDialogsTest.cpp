// The HTTP transfers behind their progress dialogs, against the update server
// simulator: the answer or the files handed over on completion, one message
// for a failed exchange, a silent end on cancel, and the proxy's credential
// prompt asked from a worker.
#include "NET_BinaryDownloader.h"
#include "NET_HttpXferDialogs.h"
#include "NET_ProxyCredentials.h"
#include "NET_ServerSession.h"
#include "UPDSIM_Server.h"

#include "AFX_GetDlgItem.h"
#include "ERR_FatalDialog.h"
#include "GLO_String.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "TUI_ModalUser.h"
#include "TUI_TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;

using User_t = tui::test::ModalUser_t;
using tui::test::MessageReader_t;

// Compared exactly. Text transfers and downloads share this message, since both workers pass their
// failures to the same handler.
const std::wstring CommunicationError = L"A communication error has occurred.";

// One simulator serves the whole suite, while each test gets a session of its own. Control
// settings stay in the server until replaced, so TearDown resets them to keep one test's scripted
// failure out of the next.
class HttpXferDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<updsim::Server_t>();
        // Downloads trust the test server through the override key.
        const win::RegKey_t key(win::GetLocalMachineKey(),
                                L"Software\\Vorlix\\" + win::ApplicationInfo_t::Get().GetProductName());
        key.SetString(L"CaFile", glo::NarrowToWide(s_server->GetCaFile().string(), glo::Utf8CodePage, true));
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        // Qt needs an application object before any widget is made, so this comes before a test
        // can build its dialog.
        tui::test::EnsureApplication();
        m_session = std::make_unique<net::ServerSession_t>(L"Skyferry", L"2.1.0.7", L"127.0.0.1", s_server->GetPort(),
                                                           L"", 0, false, glo::Optional_t<unsigned long>(),
                                                           glo::Optional_t<unsigned long>());
        // Text transfers run on the session and get the test certificate through it; the registry
        // key set for the suite serves the downloads.
        m_session->SetCaFile(s_server->GetCaFile().string());
    }
    void TearDown() override { s_server->SetControl("{}"); }

    static std::wstring Url(const std::string& path) {
        return glo::NarrowToWide(s_server->Url(path), glo::Utf8CodePage, true);
    }

    static std::unique_ptr<updsim::Server_t> s_server;
    std::unique_ptr<net::ServerSession_t> m_session;
};

std::unique_ptr<updsim::Server_t> HttpXferDialogs::s_server;

TEST_F(HttpXferDialogs, TheTextTransferEndsWithTheAnswerOrTellsAFailureOnce) {
    // Mixed on purpose: a CRLF inside and no line end after the last line. The answer is expected
    // as "first\nsecond\n", so each line ends in a single newline whatever the server sent.
    s_server->PutFile("answer.txt", "first\r\nsecond");
    struct Case_t {
        const char* control;
        int result;
        bool answered;
        std::size_t messages;
    } const cases[] = {
        {R"({"post": {"answer": "files/answer.txt"}})", afx::IdOk, true, 0},
        {R"({"post": {"answer": "files/answer.txt", "status": 500}})", afx::IdCancel, false, 1},
        // The server's own 407, with no proxy in use: a failed exchange, not
        // a proxy's refusal of a password nobody was asked for.
        {R"({"post": {"require_407": 100000}})", afx::IdCancel, false, 1},
    };
    for (const Case_t& c : cases) {
        s_server->SetControl(c.control);
        // Made anew for each case, so the count of messages starts at zero.
        MessageReader_t messages;
        glo::Optional_t<std::string> answer;
        net::TextHttpXferDlg_t dialog(true, *m_session, net::Verb_t::Post, answer, "support/x.jsp",
                                      glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t), "req=1");
        EXPECT_EQ(dialog.DoModal(), c.result) << c.control;
        EXPECT_EQ(answer.IsSet(), c.answered);
        if (c.answered) {
            EXPECT_EQ(answer.Get(), "first\nsecond\n");
        }
        // Stops the test on a wrong count, so that the index below cannot run past the end of an
        // empty list.
        ASSERT_EQ(messages.GetTexts().size(), c.messages);
        if (c.messages != 0) {
            EXPECT_EQ(messages.GetTexts()[0], CommunicationError);
        }
    }
}

TEST_F(HttpXferDialogs, ACancelledTextTransferEndsAtOnceWithoutAMessageOrAnAnswer) {
    s_server->PutFile("answer.txt", "late");
    s_server->SetControl(R"({"post": {"answer": "files/answer.txt", "delay": 4}})");
    MessageReader_t messages;
    glo::Optional_t<std::string> answer;
    std::wstring title;
    net::TextHttpXferDlg_t dialog(true, *m_session, net::Verb_t::Post, answer, "support/x.jsp",
                                  glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t), "req=1");
    // The timer fires inside DoModal's event loop, once the dialog is up. The title is read here
    // because the window must still exist for it.
    QTimer::singleShot(300, [&] {
        title = afx::GetWindowText(dialog.GetWindow());
        qobject_cast<QAbstractButton*>(afx::GetDlgItem(dialog, tui::IdcAbort))->click();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.DoModal(), afx::IdCancel);
    // The bound lies between the click at 0.3 seconds and the delayed answer, so passing shows
    // that the cancel did not wait for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The test passes no title, so this is the default one the constructor loads.
    EXPECT_EQ(title, L"Communicating with Internet");
    EXPECT_FALSE(answer.IsSet());
    EXPECT_TRUE(messages.GetTexts().empty());
}

TEST_F(HttpXferDialogs, ADownloadHandsOverItsFilesAndClosesItselfWhenAsked) {
    // 70000 bytes are 68.4 KiB, hence the 69 in the item below. With 68 the limit would be 69632
    // bytes and the download would be refused as too large.
    const std::string bytes(70000, 'x');
    s_server->PutFile("installer", bytes);
    for (const bool closeWhenComplete : {true, false}) {
        MessageReader_t messages;
        std::vector<win::SmartTempFilePtr_t> files;
        // Offered by its size in kilobytes, rounded up.
        net::HttpXferDialog_t dialog({net::DownloadItem_t{69, Url("/files/installer")}}, files, closeWhenComplete);
        // Without closing by itself the dialog waits with "OK" in place of
        // Abort.
        std::wstring button;
        // Waits for IsFinished, because the same button aborts a transfer that is still running.
        // When the dialog closes by itself this handler is not expected to act, and the button
        // text stays empty.
        User_t user([&](QWidget& window) { return &window == dialog.GetWindow() && dialog.IsFinished(); },
                    [&](QWidget&) {
                        auto* abort = qobject_cast<QAbstractButton*>(afx::GetDlgItem(dialog, tui::IdcAbort));
                        button = abort->text().toStdWString();
                        abort->click();
                    });
        EXPECT_EQ(dialog.DoModal(), afx::IdOk);
        ASSERT_EQ(files.size(), 1U);
        std::ifstream in(glo::WideToNarrow(files[0]->GetPath(), glo::Utf8CodePage), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
        EXPECT_EQ(button, closeWhenComplete ? L"" : L"OK");
        EXPECT_TRUE(messages.GetTexts().empty());
    }
}

TEST_F(HttpXferDialogs, AFailedDownloadIsToldOnceAndLeavesNoFile) {
    // A server's own 407 among them: no proxy is in use.
    for (const int status : {404, 407}) {
        s_server->SetControl(R"({"files": {"/files/missing": {"status": )" + std::to_string(status) + "}}}");
        MessageReader_t messages;
        std::vector<win::SmartTempFilePtr_t> files;
        net::HttpXferDialog_t dialog({net::DownloadItem_t{1, Url("/files/missing")}}, files, true);
        EXPECT_EQ(dialog.DoModal(), afx::IdCancel);
        EXPECT_TRUE(files.empty());
        // Comparing the whole list checks the text and that it was shown exactly once.
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{CommunicationError}) << status;
    }
}

TEST_F(HttpXferDialogs, TheCredentialPromptAsksOnTheUIThreadForAWorker) {
    for (const bool give : {true, false}) {
        User_t user([](QWidget& window) { return window.objectName() == "ProxyCredentialDlg"; },
                    [give](QWidget& window) {
                        // The fields are filled in both rounds, so a refusal is tested with text
                        // already typed. Ask copies the fields only after an accept, which is why
                        // the credentials are checked only then.
                        window.findChild<QLineEdit*>("user")->setText("pilot");
                        window.findChild<QLineEdit*>("password")->setText("s3cret");
                        give ? static_cast<QDialog&>(window).accept() : static_cast<QDialog&>(window).reject();
                    });
        net::ProxyCredentialDlg_t prompt;
        net::ProxyCredentials_t credentials;
        // Starts as the opposite of the expected result, so the check passes only if Ask's return
        // value was really stored.
        bool given = !give;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            given = prompt.Ask(L"https://127.0.0.1/support/x.jsp", credentials);
            done = true;
        });
        // Ask blocks the worker until this thread has run the dialog, so events must be processed
        // here. Joining straight away would deadlock: the worker would wait for this thread and
        // this thread for the worker.
        while (!done) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // The plain bool and the credentials are read only after the join, when the worker can no
        // longer write them.
        worker.join();
        EXPECT_EQ(given, give);
        if (give) {
            EXPECT_EQ(credentials.user, "pilot");
            EXPECT_EQ(credentials.password, "s3cret");
        }
    }
}

// An address longer than the screen is wide wraps: the prompt keeps to the
// screen, its buttons on it, and shows the address.
TEST_F(HttpXferDialogs, TheCredentialPromptKeepsToTheScreen) {
    // 26 + 900 + 4 = 930 characters, below the 1024 at which the prompt shortens an address with
    // an ellipsis. The check below can therefore demand the address in full.
    const std::wstring url = L"https://127.0.0.1/support/" + std::wstring(900, L'a') + L".jsp";
    bool checked = false;
    User_t user([](QWidget& window) { return window.objectName() == "ProxyCredentialDlg"; },
                [&](QWidget& window) {
                    const QRect screen = window.screen()->availableGeometry();
                    // The frame geometry counts the title bar and borders as well, not just the
                    // dialog's contents.
                    EXPECT_LE(window.frameGeometry().width(), screen.width());
                    EXPECT_LE(window.frameGeometry().height(), screen.height());
                    QString shown = window.findChild<QLabel*>("question")->text();
                    // The prompt puts a zero-width space after every character so that the label
                    // can wrap anywhere. They must come out before the address can be found as one
                    // piece.
                    shown.remove(QChar(0x200B));
                    EXPECT_TRUE(shown.contains(QString::fromStdWString(url))) << shown.size();
                    checked = true;
                    static_cast<QDialog&>(window).reject();
                });
    net::ProxyCredentialDlg_t prompt;
    net::ProxyCredentials_t credentials;
    // Called on the UI thread this time, so the dialog runs directly inside Ask, with no worker
    // and no event loop of the test's own.
    EXPECT_FALSE(prompt.Ask(url, credentials));
    // Ask also returns false when no dialog was opened at all, so this proves that the checks in
    // the handler ran.
    EXPECT_TRUE(checked);
}

}  // namespace
