// The way through a real proxy (tinyproxy) that asks for Basic credentials:
// the proxy comes from the proxy environment variables, its credentials from
// the prompt, once.
#include "NET_Exceptions.h"
#include "NET_HttpFile.h"
#include "NET_ProxyCredentials.h"
#include "NET_ServerSession.h"
#include "UPDSIM_Server.h"

#include "THR_CancelRequested.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

class NoCancel_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NoCancel_t);
    }
    bool IsCancelRequested() const override { return false; }
};

class Prompt_t : public net::ProxyCredentialPromptIntf_t {
public:
    explicit Prompt_t(bool give) : m_give(give) {}
    bool Ask(const std::wstring&, net::ProxyCredentials_t& credentials) override {
        ++asked;
        credentials = {"skyferry", "s3cret"};
        return m_give;
    }
    int asked = 0;

private:
    bool m_give;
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
        ASSERT_EQ(::posix_spawnp(&m_pid, "tinyproxy", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        for (int i = 0; i < 250 && !Listening(m_port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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

TEST_F(Proxy, ADeclinedPromptIsAProxyFailure) {
    Prompt_t prompt(false);
    net::SetProxyCredentialPrompt(&prompt);
    EXPECT_THROW(Transfer(), net::HttpProxyFail_t);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(m_server.GetPostCount(), 0U);
}

}  // namespace
