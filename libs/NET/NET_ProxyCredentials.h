#pragma once
// Credentials for a proxy that asks for them (status 407). They are asked of
// the user through a prompt the application installs and kept in memory for
// the rest of the process, never stored.

#include <string>

namespace net {

struct ProxyCredentials_t {
    std::string user;
    std::string password;
};

class ProxyCredentialPromptIntf_t {
public:
    virtual ~ProxyCredentialPromptIntf_t() = default;
    // Asks for the credentials of the proxy that refused the request; false
    // when the user declines.
    virtual bool Ask(const std::wstring& url, ProxyCredentials_t& credentials) = 0;
};

// The prompt in use (none: every 407 is declined); not owned.
void SetProxyCredentialPrompt(ProxyCredentialPromptIntf_t* prompt);

// The prompt of the program: a modal dialog with the user name and the
// password (hidden as typed), shown on the application's UI thread whichever
// thread asks.
class ProxyCredentialDlg_t : public ProxyCredentialPromptIntf_t {
public:
    bool Ask(const std::wstring& url, ProxyCredentials_t& credentials) override;
};

namespace impl {
// Asks the installed prompt; the answer replaces the kept credentials.
bool AskProxyCredentials(const std::wstring& url);
// The credentials given last in this process; false when none were.
bool GetProxyCredentials(ProxyCredentials_t& credentials);
void ForgetProxyCredentials();
}  // namespace impl

}  // namespace net
