// The way through a real proxy (tinyproxy) that asks for Basic credentials,
// and through one that asks for Digest (a python3 test proxy): the proxy
// comes from the proxy environment variables, its credentials from the
// prompt, in the scheme the proxy asks for, once, and again after a refusal.
#include "ERR_FatalDialog.h"
#include "NET_Exceptions.h"
#include "NET_HttpFile.h"
#include "NET_HttpXferDialogs.h"
#include "NET_ProxyCredentials.h"
#include "NET_ServerSession.h"
#include "UPDSIM_Server.h"

#include "THR_CancelRequested.h"
#include "TUI_ModalUser.h"
#include "TUI_TestApplication.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

class NoCancel_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NoCancel_t);
    }
    bool IsCancelRequested() const override { return false; }
};

// Gives the passwords in turn, the last one for good.
class Prompt_t : public net::ProxyCredentialPromptIntf_t {
public:
    explicit Prompt_t(bool give, std::vector<std::string> passwords = {"s3cret"})
        : m_give(give), m_passwords(std::move(passwords)) {}
    bool Ask(const std::wstring&, net::ProxyCredentials_t& credentials) override {
        credentials = {"skyferry", m_passwords[std::min<std::size_t>(asked, m_passwords.size() - 1)]};
        ++asked;
        return m_give;
    }
    int asked = 0;

private:
    bool m_give;
    std::vector<std::string> m_passwords;
};

std::uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

bool Listening(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(s);
    return ok;
}

class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/tinyproxy", X_OK) != 0) {
            GTEST_SKIP() << "tinyproxy is not installed (scripts/setup)";
        }
        m_port = FreePort();
        const std::string config = (m_server.GetRoot() / "tinyproxy.conf").string();
        std::ofstream(config) << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                              << "BasicAuth skyferry s3cret\nLogLevel Critical\n";
        const char* argv[] = {"tinyproxy", "-d", "-c", config.c_str(), nullptr};
        Start(argv);
        for (int i = 0; i < 250 && !Listening(m_port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        UseProxy();
    }
    void Start(const char* const* argv) {
        ASSERT_EQ(::posix_spawnp(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }
    // The proxy at m_port for https, and the server's answer through it.
    void UseProxy() {
        ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(m_port)).c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        m_server.PutFile("answer.txt", "through the proxy\r\n");
        m_server.SetControl(R"({"post": {"answer": "files/answer.txt"}})");
        net::impl::ForgetProxyCredentials();
    }
    void TearDown() override {
        ::unsetenv("https_proxy");
        net::SetProxyCredentialPrompt(nullptr);
        net::impl::ForgetProxyCredentials();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    std::string Transfer() {
        net::ServerSession_t session(L"Skyferry", L"1", L"127.0.0.1", m_server.GetPort(), L"", 0, false,
                                     glo::Optional_t<unsigned long>(), glo::Optional_t<unsigned long>());
        session.SetCaFile(m_server.GetCaFile().string());
        net::TextHttpFile_t file(session);
        std::map<std::string, std::string> answers;
        net::Progress_t progress(0, net::Phase_t::Initialising);
        file.Transfer(false, net::Verb_t::Post, {"x"}, {"req=1"}, answers, NoCancel_t(), progress);
        return answers.at("x");
    }

    updsim::Server_t m_server;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

TEST_F(Proxy, CredentialsAreAskedOnceAndKeptForTheNextRequest) {
    Prompt_t prompt(true);
    net::SetProxyCredentialPrompt(&prompt);
    EXPECT_EQ(Transfer(), "through the proxy\n");
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(Transfer(), "through the proxy\n");
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(m_server.GetPostCount(), 2U);
}

// tinyproxy refuses a wrong password with 401: the password is forgotten
// and asked again, never sent again.
TEST_F(Proxy, ARefusedPasswordIsAskedAgain) {
    Prompt_t prompt(true, {"wrong", "s3cret"});
    net::SetProxyCredentialPrompt(&prompt);
    EXPECT_EQ(Transfer(), "through the proxy\n");
    EXPECT_EQ(prompt.asked, 2);
    net::ProxyCredentials_t kept;
    ASSERT_TRUE(net::impl::GetProxyCredentials(kept));
    EXPECT_EQ(kept.password, "s3cret");
}

TEST_F(Proxy, ARefusalIsPutToThePromptThreeTimesAtMost) {
    Prompt_t wrong(true, {"wrong"});
    net::SetProxyCredentialPrompt(&wrong);
    try {
        Transfer();
        ADD_FAILURE() << "a wrong password passed";
    } catch (const net::HttpCommError_t& error) {
        EXPECT_EQ(error.GetCode(), 407U);
    }
    EXPECT_EQ(wrong.asked, 3);
    net::ProxyCredentials_t kept;
    EXPECT_FALSE(net::impl::GetProxyCredentials(kept));  // never kept for the next request
    EXPECT_EQ(m_server.GetPostCount(), 0U);
}

// Through the dialog the user learns that the proxy refused the password,
// not that the exchange failed.
TEST_F(Proxy, TheThirdRefusalIsToldAsTheProxys) {
    tui::test::EnsureApplication();
    Prompt_t wrong(true, {"wrong"});
    net::SetProxyCredentialPrompt(&wrong);
    net::ServerSession_t session(L"Skyferry", L"1", L"127.0.0.1", m_server.GetPort(), L"", 0, false,
                                 glo::Optional_t<unsigned long>(), glo::Optional_t<unsigned long>());
    session.SetCaFile(m_server.GetCaFile().string());
    tui::test::MessageReader_t messages;
    glo::Optional_t<std::string> answer;
    net::TextHttpXferDlg_t dialog(false, session, net::Verb_t::Post, answer, "x",
                                  glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t), "req=1");
    EXPECT_EQ(dialog.DoModal(), afx::IdCancel);
    EXPECT_EQ(wrong.asked, 3);
    ASSERT_EQ(messages.GetTexts().size(), 1u);
    EXPECT_EQ(messages.GetTexts()[0],
              L"The proxy server refused the user name and password.\nPlease check them and try again.");
}

TEST_F(Proxy, ADeclinedPromptIsAProxyFailure) {
    Prompt_t prompt(false);
    net::SetProxyCredentialPrompt(&prompt);
    EXPECT_THROW(Transfer(), net::HttpProxyFail_t);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(m_server.GetPostCount(), 0U);
}

// A proxy that asks for Digest: the password goes in Digest only, and a
// refused one is asked again.
class DigestProxy : public Proxy {
protected:
    void SetUp() override {
        if (::access("/usr/bin/python3", X_OK) != 0) {
            GTEST_SKIP() << "python3 is not installed (scripts/setup)";
        }
        const std::string portFile = (m_server.GetRoot() / "proxy.port").string();
        m_log = m_server.GetRoot() / "proxy.log";
        const std::string script = NET_TEST_DATA_DIR "/digest_proxy.py";
        const std::string log = m_log.string();
        const char* argv[] = {"python3", script.c_str(), portFile.c_str(), log.c_str(), "skyferry", "s3cret", nullptr};
        Start(argv);
        for (int i = 0; i < 1500 && !std::filesystem::exists(portFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream(portFile) >> m_port;
        ASSERT_NE(m_port, 0);
        UseProxy();
    }
    // The proxy's log: the scheme of each tunnel's credentials and its answer.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path m_log;
};

TEST_F(DigestProxy, SeesNoBasicCredentialsAndARefusedPasswordIsAskedAgain) {
    Prompt_t prompt(true, {"wrong", "s3cret"});
    net::SetProxyCredentialPrompt(&prompt);
    EXPECT_EQ(Transfer(), "through the proxy\n");
    EXPECT_EQ(prompt.asked, 2);
    const std::vector<std::string> log = Log();
    for (const std::string& line : log) {
        EXPECT_EQ(line.rfind("Basic", 0), std::string::npos) << line;
    }
    EXPECT_NE(std::find(log.begin(), log.end(), "Digest refused"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Digest ok"), log.end());
}

}  // namespace
