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
#include "THR_Progress.h"
#include "TUI_ModalUser.h"
#include "TUI_TestApplication.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Every wait of these tests ends: a transfer that has not ended by the
// deadline is cancelled (glo::Terminate_t), so that a proxy or server that
// never answers fails the test in seconds.
class Deadline_t : public thr::CancelRequested_t {
public:
    Deadline_t() : m_end(std::chrono::steady_clock::now() + std::chrono::seconds(20)) {}
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new Deadline_t(*this));
    }
    bool IsCancelRequested() const override { return std::chrono::steady_clock::now() > m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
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

// Whether the process listens on the loopback port with a socket of its own
// (not merely whether something answers there).
bool ListensOn(pid_t pid, int port) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) {
            sockets.insert(target.substr(8, target.size() - 9));
        }
    }
    char address[16];
    std::snprintf(address, sizeof address, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table(proc + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == address && state == "0A" && sockets.count(inode) != 0) {
            return true;
        }
    }
    return false;
}

// Ends the process: asked to, then made to after five seconds.
void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/tinyproxy", X_OK) != 0) {
            GTEST_SKIP() << "tinyproxy is not installed (scripts/setup)";
        }
        // tinyproxy takes its port itself: a port another program holds
        // makes it end, and then another port is tried. Only a listener that
        // is tinyproxy's own is taken for it, never one that only answers
        // on that port.
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> ports(20000, 32767);  // below the ports the system hands out
        const std::string config = (m_server.GetRoot() / "tinyproxy.conf").string();
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            const int port = ports(random);
            std::ofstream(config, std::ios::trunc)
                << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                << "BasicAuth skyferry s3cret\nLogLevel Critical\n";
            const char* argv[] = {"tinyproxy", "-d", "-c", config.c_str(), nullptr};
            Start(argv);
            for (int i = 0; i < 250 && m_port == 0; ++i) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = -1;  // the port was taken
                    break;
                }
                if (ListensOn(m_pid, port)) {
                    m_port = static_cast<std::uint16_t>(port);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (m_port == 0 && m_pid > 0) {
                Stop(m_pid);
                m_pid = -1;
            }
        }
        ASSERT_NE(m_port, 0) << "tinyproxy found no port of its own";
        UseProxy();
    }
    void Start(const char* const* argv) {
        ASSERT_EQ(::posix_spawnp(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }
    // The proxy at m_port for https (with the user info given, in the URL
    // as users write it, with or without its scheme), and the server's
    // answer through it.
    void UseProxy(const std::string& userInfo = "", const std::string& scheme = "http://") {
        ::setenv("https_proxy",
                 (scheme + (userInfo.empty() ? "" : userInfo + "@") + "127.0.0.1:" + std::to_string(m_port)).c_str(),
                 1);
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
            Stop(m_pid);
        }
    }

    // A session with the server, whose certificate it trusts.
    std::unique_ptr<net::ServerSession_t> Session() const {
        auto session = std::make_unique<net::ServerSession_t>(L"Skyferry", L"1", L"127.0.0.1", m_server.GetPort(),
                                                              L"", 0, false, glo::Optional_t<unsigned long>(),
                                                              glo::Optional_t<unsigned long>());
        session->SetCaFile(m_server.GetCaFile().string());
        return session;
    }

    std::string Transfer() {
        const std::unique_ptr<net::ServerSession_t> session = Session();
        net::TextHttpFile_t file(*session);
        std::map<std::string, std::string> answers;
        net::Progress_t progress(0, net::Phase_t::Initialising);
        file.Transfer(false, net::Verb_t::Post, {"x"}, {"req=1"}, answers, Deadline_t(), progress);
        return answers.at("x");
    }

    // The exchange through the program's transfer dialog, which a refusal
    // ends: what its messages said.
    std::vector<std::wstring> TransferInTheDialog() {
        tui::test::EnsureApplication();
        const std::unique_ptr<net::ServerSession_t> session = Session();
        tui::test::MessageReader_t messages;
        glo::Optional_t<std::string> answer;
        net::TextHttpXferDlg_t dialog(false, *session, net::Verb_t::Post, answer, "x",
                                      glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t), "req=1");
        EXPECT_EQ(dialog.DoModal(), afx::IdCancel);
        return messages.GetTexts();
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
    } catch (const net::HttpProxyRefusal_t& error) {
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
    Prompt_t wrong(true, {"wrong"});
    net::SetProxyCredentialPrompt(&wrong);
    EXPECT_EQ(TransferInTheDialog(), std::vector<std::wstring>{L"The proxy server refused the user name and "
                                                               L"password.\nPlease check them and try again."});
    EXPECT_EQ(wrong.asked, 3);
}

// The proxy setting holds a password the proxy no longer takes (it was
// changed since): the one the user types replaces it, for the text exchange
// and the download alike, and is asked only once.
TEST_F(Proxy, TypedCredentialsReplaceTheProxySettingsRefusedOnes) {
    m_server.PutFile("download", std::string(5000, 'd'));
    for (const std::string scheme : {"http://", ""}) {
        SCOPED_TRACE("proxy setting \"" + scheme + "skyferry:old@...\"");
        UseProxy("skyferry:old", scheme);
        Prompt_t prompt(true);
        net::SetProxyCredentialPrompt(&prompt);
        try {
            EXPECT_EQ(Transfer(), "through the proxy\n");
        } catch (const net::HttpProxyRefusal_t&) {
            ADD_FAILURE() << "the proxy refused the typed password " << prompt.asked << " times";
        }
        EXPECT_EQ(prompt.asked, 1);

        const std::unique_ptr<net::ServerSession_t> session = Session();
        net::BinaryHttpFile_t download(*session, "/files/download");
        const std::filesystem::path local = m_server.GetRoot() / "downloaded";
        thr::Progress_t progress(0);
        download.ReadToFile(local.wstring(), Deadline_t(), __FILE__, __LINE__, progress, 5 * 1024, 4 * 1024 + 1);
        std::ifstream in(local, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(5000, 'd'));
        EXPECT_EQ(prompt.asked, 1);
    }
}

// Refused credentials of the proxy setting, and none typed in their place
// (the prompt declined, or none to ask): the refusal is the setting's, told
// as such, and named by its variable. Credentials in the setting that the
// proxy takes need no prompt.
TEST_F(Proxy, TheSettingsRefusedCredentialsAreToldAsTheSettings) {
    UseProxy("skyferry:old");
    Prompt_t declined(false);
    net::SetProxyCredentialPrompt(&declined);
    EXPECT_EQ(TransferInTheDialog(),
              std::vector<std::wstring>{L"The proxy server refused the user name and password in the proxy setting "
                                        L"https_proxy.\nPlease correct them there, or give the right ones when you "
                                        L"are asked."});
    EXPECT_EQ(declined.asked, 1);

    net::SetProxyCredentialPrompt(nullptr);
    try {
        Transfer();
        ADD_FAILURE() << "an old password passed";
    } catch (const net::HttpProxyRefusal_t& refusal) {
        EXPECT_EQ(refusal.GetSetting(), L"https_proxy");
    }

    UseProxy("skyferry:s3cret");
    EXPECT_EQ(Transfer(), "through the proxy\n");
    EXPECT_EQ(declined.asked, 1);
    EXPECT_EQ(m_server.GetPostCount(), 1U);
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
