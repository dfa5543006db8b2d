/*
 * Keeps one prompt and one set of proxy credentials for the whole process behind a single mutex.
 * AskProxyCredentials fills the set through the prompt, GetProxyCredentials copies it out for an
 * attempt, and ForgetProxyCredentials empties it once the proxy has refused it.
 */
#include "NET_ProxyCredentials.h"

#include <mutex>

namespace net {

namespace {

std::mutex g_lock;
ProxyCredentialPromptIntf_t* g_prompt = nullptr;
bool g_haveCredentials = false;
ProxyCredentials_t g_credentials;

}  // namespace

void SetProxyCredentialPrompt(ProxyCredentialPromptIntf_t* prompt) {
    const std::lock_guard<std::mutex> guard(g_lock);
    g_prompt = prompt;
}

namespace impl {

bool AskProxyCredentials(const std::wstring& url) {
    ProxyCredentialPromptIntf_t* prompt = nullptr;
    {
        const std::lock_guard<std::mutex> guard(g_lock);
        // Ask runs without the lock, so a waiting user holds up no other thread here; the prompt
        // must therefore outlive a call already under way.
        prompt = g_prompt;
    }
    ProxyCredentials_t credentials;
    if (prompt == nullptr || !prompt->Ask(url, credentials)) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(g_lock);
    g_credentials = credentials;
    g_haveCredentials = true;
    return true;
}

bool GetProxyCredentials(ProxyCredentials_t& credentials) {
    const std::lock_guard<std::mutex> guard(g_lock);
    if (g_haveCredentials) {
        credentials = g_credentials;
    }
    return g_haveCredentials;
}

void ForgetProxyCredentials() {
    const std::lock_guard<std::mutex> guard(g_lock);
    g_haveCredentials = false;
    // The old characters are overwritten before the string is replaced.
    g_credentials.password.assign(g_credentials.password.size(), '\0');
    g_credentials = ProxyCredentials_t();
}

}  // namespace impl

}  // namespace net
