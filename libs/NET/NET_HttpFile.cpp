#include "NET_HttpFile.h"

#include "NET_Exceptions.h"
#include "NET_ProxyCredentials.h"
#include "NET_ServerSession.h"
#include "impl/NET_Curl.h"

#include "GLO_String.h"

namespace net {

HttpFile_t::HttpFile_t(const ServerSession_t& session) : m_session(session) {}

HttpFile_t::~HttpFile_t() = default;

void HttpFile_t::Close() {
    m_request.reset();
    m_url.clear();
}

impl::Request_t& HttpFile_t::GetRequest() const {
    GLO_ASSERT(m_request != nullptr);
    return *m_request;
}

void HttpFile_t::OpenRequest(const std::string& objectPath) {
    m_request = std::make_unique<impl::Request_t>();
    m_url = m_session.MakeUrl(objectPath);
    m_request->SetUrl(m_url);
    m_request->SetCaFile(m_session.GetCaFile());
}

std::uint32_t HttpFile_t::GetStatusCode() const { return static_cast<std::uint32_t>(GetRequest().GetStatus()); }

std::wstring HttpFile_t::GetUrl() const {
    GLO_ASSERT(m_request != nullptr);
    return glo::NarrowToWide(m_url, glo::Utf8CodePage, true);
}

std::string HttpFile_t::GetUserAgent() const {
    return "User-Agent: " + glo::WideToNarrow(m_session.GetAgentName(), glo::Utf8CodePage) + " " +
           glo::WideToNarrow(m_session.GetVersionText(), glo::Utf8CodePage);
}

int HttpFile_t::PerformAttempt() {
    ProxyCredentials_t credentials;
    m_sentCredentials = impl::GetProxyCredentials(credentials);
    m_settingCredentials.clear();
    if (m_sentCredentials) {
        GetRequest().SetProxyCredentials(credentials.user, credentials.password);
    } else if (const impl::ProxySetting_t setting = impl::GetProxySetting();
               !impl::WithoutUserInfo(setting.url).empty()) {
        m_settingCredentials = glo::NarrowToWide(setting.variable, glo::AsciiCodePage, true);
    }
    const int code = GetRequest().Perform();
    credentials.password.assign(credentials.password.size(), '\0');
    return code;
}

void HttpFile_t::FailWithStatus(const char* file, unsigned line, const std::wstring& url) const {
    // Only the proxy's own refusal, which the user was asked about, is the
    // proxy's; a 407 of the server itself is one more status.
    if (GetRequest().IsProxyRefusal()) {
        throw HttpProxyRefusal_t(file, line, url, m_settingCredentials);
    }
    throw HttpCommError_t(file, line, url, GetStatusCode());
}

bool HttpFile_t::IsSendComplete(unsigned attempt) {
    // Only the proxy's own refusal asks for its password: a 407 of the
    // server itself (with no proxy in use, or through the tunnel) is its
    // answer.
    if (!GetRequest().IsProxyRefusal()) {
        return true;
    }
    // Credentials the proxy refused are never sent again; the user is asked
    // anew.
    if (m_sentCredentials) {
        impl::ForgetProxyCredentials();
        m_sentCredentials = false;
    }
    if (attempt == 3) {
        return true;
    }
    if (impl::AskProxyCredentials(GetUrl())) {
        return false;
    }
    // Nothing given in place of the setting's own: the user learns that the
    // setting holds what the proxy refuses.
    if (!m_settingCredentials.empty()) {
        throw HttpProxyRefusal_t(__FILE__, __LINE__, GetUrl(), m_settingCredentials);
    }
    throw HttpProxyFail_t(__FILE__, __LINE__, GetUrl());
}

}  // namespace net
