// unity: alone (file-local names that another source of its target defines too)
// The post against the update server simulator: what goes over the wire, the
// retry rules, the proxy prompt, the answers that are refused, the
// certificate check and the cancel.
#include "NET_Exceptions.h"
#include "NET_HttpFile.h"
#include "NET_ProxyCredentials.h"
#include "NET_ServerSession.h"
#include "NET_Settings.h"
#include "UPDSIM_Server.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"
#include "UPDPC2_Bindings.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_OStream.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

class Cancel_t : public thr::CancelRequested_t {
public:
    explicit Cancel_t(bool cancel = false) : m_cancel(cancel) {}
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        // The copy carries the same fixed reply, so a transfer that works on a clone sees the same
        // cancel state.
        return glo::AutoPtr_t<thr::CancelRequested_t>(new Cancel_t(m_cancel));
    }
    bool IsCancelRequested() const override { return m_cancel; }

private:
    bool m_cancel;
};

class Prompt_t : public net::ProxyCredentialPromptIntf_t {
public:
    explicit Prompt_t(bool give) : m_give(give) {}
    // The credentials are filled in even when the prompt declines; only the return value tells the
    // two cases apart.
    bool Ask(const std::wstring&, net::ProxyCredentials_t& credentials) override {
        ++asked;
        credentials = {"user", "secret"};
        return m_give;
    }
    int asked = 0;

private:
    bool m_give;
};

// Builds an equal document on each call, so a test can post one and compare the server's record
// with the text of another.
updpc2::Requests_t MakeRequests() {
    const updpc2::Version_t version(1, 2, 3, 4, updpc2::BuildType_t(L"Release"));
    return updpc2::Requests_t({updpc2::Request_t(updpc2::PartNumber_t(L"006-A0217-00"), version, 1033)});
}

class ServerSession : public ::testing::Test {
protected:
    // Shared by the tests of the suite, so its post count runs on from one test to the next.
    static void SetUpTestSuite() { s_server = std::make_unique<updsim::Server_t>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    // Credentials kept from an earlier test would answer in place of the prompt, so they are
    // forgotten here. The session is new each time, which also undoes a CA file that a test has
    // changed.
    void SetUp() override {
        m_session = std::make_unique<net::ServerSession_t>(L"Skyferry", L"2.1.0.7", L"127.0.0.1", s_server->GetPort(),
                                                           L"", 0, false, glo::Optional_t<unsigned long>(),
                                                           glo::Optional_t<unsigned long>());
        m_session->SetCaFile(s_server->GetCaFile().string());
        m_postsBefore = s_server->GetPostCount();
        net::impl::ForgetProxyCredentials();
    }
    // A prompt is a local of the test body and is already destroyed here, so its pointer must not
    // stay registered. The control text is reset because the server outlives the test.
    void TearDown() override {
        net::SetProxyCredentialPrompt(nullptr);
        s_server->SetControl("{}");
    }

    // Answer text of one post through the text exchange.
    std::string Exchange(const std::string& answer, const thr::CancelRequested_t& cancel = Cancel_t()) {
        s_server->PutFile("answer.txt", answer);
        s_server->SetControl(R"({"post": {"answer": "files/answer.txt"}})");
        return Transfer(cancel);
    }
    std::string Transfer(const thr::CancelRequested_t& cancel = Cancel_t()) {
        net::TextHttpFile_t file(*m_session);
        std::map<std::string, std::string> answers;
        net::Progress_t progress(0, net::Phase_t::Initialising);
        file.Transfer(false, net::Verb_t::Post, {"support/x.jsp"}, {"req=1"}, answers, cancel, progress);
        // A successful exchange leaves the phase at Downloading; it does not move on to Done by
        // itself.
        EXPECT_EQ(progress.GetPhase(), net::Phase_t::Downloading);
        return answers.at("support/x.jsp");
    }
    unsigned NewPosts() const { return s_server->GetPostCount() - m_postsBefore; }
    // Gives the code of the communication error that the transfer must end with. A transfer that
    // succeeds fails the test and yields 0; an exception of another type passes through to the
    // caller.
    std::uint32_t CommErrorCode() {
        try {
            Transfer();
        } catch (const net::HttpCommError_t& error) {
            return error.GetCode();
        }
        ADD_FAILURE() << "no communication error";
        return 0;
    }

    static std::unique_ptr<updsim::Server_t> s_server;
    std::unique_ptr<net::ServerSession_t> m_session;
    unsigned m_postsBefore = 0;
};

std::unique_ptr<updsim::Server_t> ServerSession::s_server;

TEST_F(ServerSession, PostSendsTheEncodedDocumentWithTheProgramsHeadersAndReadsTheAnswer) {
    s_server->PutFile("responses.xml", "");
    std::filesystem::copy_file(NET_TEST_DATA_DIR "/responses.xml", s_server->GetRoot() / "answer.xml",
                               std::filesystem::copy_options::overwrite_existing);
    // The path is relative to the server's root: this copy lies in the root itself, whereas files
    // written with PutFile are named under files/.
    s_server->SetControl(R"({"post": {"answer": "answer.xml"}})");
    xml::Document_t result;
    m_session->Post(L"support/PCSoftwareUpdate.jsp", MakeRequests(), updpc2::MakeSchemaMap(), result);

    // Stops the test on a wrong root type, since the next line casts to it.
    ASSERT_TRUE(result.GetRoot().Is<updpc2::Responses_t>());
    EXPECT_EQ(result.GetRoot().As<updpc2::Responses_t>().GetResponses().at(0).GetUpdates().size(), 2U);
    ASSERT_EQ(NewPosts(), 1U);
    // parse_qs gives back exactly the document that was written.
    xml::OStringStream_t written;
    MakeRequests().Write(written);
    // Posts are numbered from one over the server's whole life, so the first post of this test is
    // the count at its start plus one.
    EXPECT_EQ(s_server->GetPost(m_postsBefore + 1), written.GetText());
    const std::string headers = s_server->GetPostHeaders(m_postsBefore + 1);
    EXPECT_NE(headers.find("PATH /support/PCSoftwareUpdate.jsp\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Accept: text/*\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("User-Agent: Skyferry 2.1.0.7\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos) << headers;
}

TEST_F(ServerSession, AnswersThatAreNoValidDocumentAreRefusedByTheirStart) {
    // The flag says which exception is due: true for a refused request, false for an unusable
    // response.
    const std::pair<std::string, bool> cases[] = {{"400 Bad request", true}, {"<Responses/>", false}, {"", false}};
    for (const auto& [answer, invalidRequest] : cases) {
        s_server->PutFile("answer.txt", answer);
        s_server->SetControl(R"({"post": {"answer": "files/answer.txt"}})");
        xml::Document_t result;
        try {
            m_session->Post(L"support/x.jsp", MakeRequests(), updpc2::MakeSchemaMap(), result);
            ADD_FAILURE() << answer;
        } catch (const net::InvalidRequest_t& error) {
            EXPECT_TRUE(invalidRequest) << answer;
            // rfind with position 0 tests for a prefix; %3C is the encoded "<" that opens the
            // posted document.
            EXPECT_EQ(error.GetRequest().rfind("req=%3C", 0), 0U);
        } catch (const net::InvalidResponse_t& error) {
            EXPECT_FALSE(invalidRequest) << answer;
            const std::wstring message = error.GetMessage();
            EXPECT_EQ(message.rfind(L"Request=req=%3C", 0), 0U);
            // The message has a Response part exactly when the answer was not empty.
            EXPECT_EQ(message.find(L"Response=") != std::wstring::npos, !answer.empty());
        }
    }
}

// A carriage return before the line end is dropped, an empty line is kept, and a last line without
// a line feed gains one. An empty answer has no line and stays empty.
TEST_F(ServerSession, LinesOfTheAnswerEndWithOneLineFeed) {
    EXPECT_EQ(Exchange("A\r\nB"), "A\nB\n");
    EXPECT_EQ(Exchange("A\n\nB\r"), "A\n\nB\n");
    EXPECT_EQ(Exchange(""), "");
}

TEST_F(ServerSession, AStatusOtherThan200IsACommunicationErrorAndTheAnswerIsNotFollowed) {
    s_server->SetControl(R"({"post": {"status": 500}})");
    EXPECT_EQ(CommErrorCode(), 500U);
    s_server->SetControl(R"({"post": {"status": 302}})");
    // Getting the 302 itself as the error shows that the redirect was not followed.
    EXPECT_EQ(CommErrorCode(), 302U);
}

TEST_F(ServerSession, FailedAttemptsAreRetriedUpToTheFourth) {
    // The drop value is a post number counted over the server's life. With 10 posts before, it is
    // 13: posts 11 to 13 are dropped and the 14th gets the empty answer.
    s_server->SetControl(R"({"post": {"drop": )" + std::to_string(m_postsBefore + 3) + "}}");
    EXPECT_EQ(Transfer(), "");
    EXPECT_EQ(NewPosts(), 4U);

    // The count starts afresh so that the second exchange is measured alone. Now all four attempts
    // fall within the dropped range, and the last one's error reaches the caller.
    m_postsBefore = s_server->GetPostCount();
    s_server->SetControl(R"({"post": {"drop": )" + std::to_string(m_postsBefore + 4) + "}}");
    EXPECT_EQ(CommErrorCode(), static_cast<std::uint32_t>(CURLE_GOT_NOTHING));
    EXPECT_EQ(NewPosts(), 4U);
}

// With no proxy in use a 407 is the server's own answer: nobody is asked for
// a proxy password (the proxy's refusals: NET_ProxyTest).
TEST_F(ServerSession, AServersOwn407IsItsAnswerAndAsksForNoPassword) {
    Prompt_t giving(true);
    net::SetProxyCredentialPrompt(&giving);
    s_server->SetControl(R"({"post": {"require_407": 100000}})");
    EXPECT_EQ(CommErrorCode(), 407U);
    EXPECT_EQ(giving.asked, 0);
    // One post only: unlike a dropped connection, this answer is not tried again.
    EXPECT_EQ(NewPosts(), 1U);
}

TEST_F(ServerSession, AnAnswerAboveOneMebibyteIsRefused) {
    // One byte above the limit, the smallest answer that must be refused.
    s_server->PutFile("answer.txt", std::string(net::TextHttpFile_t::MaxAnswerBytes + 1, 'x'));
    s_server->SetControl(R"({"post": {"answer": "files/answer.txt"}})");
    EXPECT_EQ(CommErrorCode(), static_cast<std::uint32_t>(CURLE_FILESIZE_EXCEEDED));
    EXPECT_EQ(NewPosts(), 1U);
}

TEST_F(ServerSession, AnUntrustedCertificateFailsAtOnce) {
    m_session->SetCaFile(NET_TEST_DATA_DIR "/responses.xml");  // no certificate at all
    EXPECT_NE(CommErrorCode(), 0U);
    const std::filesystem::path otherCertificate = std::filesystem::temp_directory_path() / "other-cert";
    updsim::MakeCertificate(otherCertificate);
    // A second server with a certificate of its own, while the session below trusts only the
    // suite's server, so the TLS handshake has to fail.
    const updsim::Server_t other("127.0.0.1", otherCertificate);
    net::ServerSession_t session(L"Skyferry", L"1", L"127.0.0.1", other.GetPort(), L"", 0, false,
                                 glo::Optional_t<unsigned long>(), glo::Optional_t<unsigned long>());
    session.SetCaFile(s_server->GetCaFile().string());  // another server's certificate
    net::TextHttpFile_t file(session);
    std::map<std::string, std::string> answers;
    net::Progress_t progress(0, net::Phase_t::Initialising);
    try {
        file.Transfer(false, net::Verb_t::Post, {"x"}, {"req=1"}, answers, Cancel_t(), progress);
        ADD_FAILURE() << "an untrusted server answered";
    } catch (const net::HttpCommError_t& error) {
        EXPECT_EQ(error.GetCode(), static_cast<std::uint32_t>(CURLE_PEER_FAILED_VERIFICATION));
    }
    // The check fails before the request goes out, so the other server has counted no post.
    EXPECT_EQ(other.GetPostCount(), 0U);
}

TEST_F(ServerSession, ACancelEndsTheExchangeBeforeAnythingIsSent) {
    // The cancel is already set when the transfer starts, and it surfaces as glo::Terminate_t
    // rather than as a communication error.
    EXPECT_THROW(Exchange("A", Cancel_t(true)), glo::Terminate_t);
    EXPECT_EQ(NewPosts(), 0U);
}

TEST(ServerSettings, OverridesComeFromTheProductsMachineKey) {
    const std::wstring product = win::ApplicationInfo_t::Get().GetProductName();
    const win::RegKey_t key(win::GetLocalMachineKey(), L"Software\\Vorlix\\" + product);
    // Read before any value is written, so these are the built-in defaults; the argument decides
    // whether the overrides in the key are considered.
    EXPECT_EQ(net::impl::ReadServerSettings(false).port, 443);
    EXPECT_EQ(net::impl::ReadServerSettings(true).server, L"www.vorlix.com");

    key.SetString(L"WebServer", L"127.0.0.2");
    key.SetString(L"CaFile", L"/tmp/ca.pem");
    const std::uint8_t port[2] = {0xFB, 0x20};  // 8443, low byte first
    // Type 3 is REG_BINARY. The two bytes give 0x20FB, which is 0x20 * 256 + 0xFB = 8192 + 251 =
    // 8443.
    key.SetValue(L"ServerPort", 3, port, 2);
    net::ServerSettings_t settings = net::impl::ReadServerSettings(true);
    EXPECT_EQ(settings.server, L"127.0.0.2");
    EXPECT_EQ(settings.caFile, L"/tmp/ca.pem");
    EXPECT_EQ(settings.port, 8443);
    // With the override values still in the key, passing false gives the default server.
    EXPECT_EQ(net::impl::ReadServerSettings(false).server, L"www.vorlix.com");

    const std::uint32_t dword = 8443;
    // The same number as type 4, REG_DWORD, is refused: the port must be stored as binary.
    key.SetValue(L"ServerPort", 4, &dword, 4);
    EXPECT_THROW(net::impl::ReadServerSettings(true), win::RegError_t);
    // Back in binary form the port reads again, so it was the value's type that caused the error.
    key.SetValue(L"ServerPort", 3, port, 2);
    EXPECT_EQ(net::impl::ReadServerSettings(true).port, 8443);
    // Removes the key with its values, which would otherwise override the settings for whatever
    // reads them next.
    win::RegKey_t(win::GetLocalMachineKey(), L"Software\\Vorlix").DeleteSubKey(product);
}

}  // namespace
