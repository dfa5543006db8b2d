/*
 * Wraps one curl easy handle as an https request and adds helpers for URLs and proxy settings. The
 * constructor fixes protocol, verification and timeouts and registers the static callbacks with
 * this object as their context; the setters add URL, headers, body and sink before Perform runs
 * the transfer. Meanwhile Write passes body bytes to the sink, Header keeps the Content-Range
 * value and Progress polls for a cancel. The status and length getters query the handle, so they
 * describe the latest Perform.
 */
#include "impl/NET_Curl.h"

#include "GLO_Exception.h"
#include "THR_CancelRequested.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace net::impl {

const int AbortedByCallback = CURLE_ABORTED_BY_CALLBACK;

void CurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CURLE_SSL_CACERT_BADFILE belongs here because a CA file that cannot be read prevents the check
// altogether. SendRequest gives up at once on these codes, since another try would meet the same
// certificate or file.
bool IsCertificateError(int code) {
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
           code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

bool SplitUrl(const std::string& url, UrlParts_t& parts) {
    // Reset here and again on the later failures, so false comes with empty parts.
    parts = UrlParts_t();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    // Copies one part and frees the library's string; text is left untouched when the part is
    // absent.
    const auto get = [&](CURLUPart part, std::string& text, unsigned flags) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, flags) != CURLUE_OK) {
            return false;
        }
        text = value;
        curl_free(value);
        return true;
    };
    std::string port;
    std::string query;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, 443 for https. The
    // limit of five characters keeps std::stoul below far within its range.
    if (!get(CURLUPART_SCHEME, parts.scheme, 0) || !get(CURLUPART_HOST, parts.host, 0) ||
        !get(CURLUPART_PATH, parts.path, 0) || !get(CURLUPART_PORT, port, CURLU_DEFAULT_PORT) ||
        port.empty() || port.size() > 5) {
        parts = UrlParts_t();
        return false;
    }
    if (get(CURLUPART_QUERY, query, 0)) {
        parts.path += "?" + query;
    }
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) {
        parts = UrlParts_t();
        return false;
    }
    parts.port = static_cast<std::uint16_t>(number);
    return true;
}

ProxySetting_t GetProxySetting() {
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return {variable, value};
        }
    }
    return {};
}

// Lets the library parse the URL, clears user and password in the parsed form and has it put the
// rest together again. CURLU_NON_SUPPORT_SCHEME admits schemes that are valid for a proxy but not
// for a transfer, such as socks5h.
std::string WithoutUserInfo(const std::string& proxyUrl) {
    if (proxyUrl.empty()) {
        return {};
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    // Read as the library reads a proxy: a missing scheme is guessed.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, proxyUrl.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return {};
    }
    bool carried = false;
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, 0) == CURLUE_OK) {
            carried = true;
            curl_free(value);
            // Setting a part to null removes it from the handle.
            curl_url_set(handle.get(), part, nullptr, 0);
        }
    }
    char* url = nullptr;
    // Without user info the result is empty, which tells SetProxyCredentials to leave the
    // library's own choice of proxy alone.
    if (!carried || curl_url_get(handle.get(), CURLUPART_URL, &url, 0) != CURLUE_OK) {
        return {};
    }
    const std::string bare = url;
    curl_free(url);
    return bare;
}

std::string MakeUrl(const std::string& host, std::uint16_t port, const std::string& objectPath) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    std::string url = "https://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    if (objectPath.empty() || objectPath.front() != '/') {
        url += "/";
    }
    return url + objectPath;
}

Request_t::Request_t() : m_handle(nullptr) {
    CurlGlobal();
    m_handle = curl_easy_init();
    GLO_ASSERT(m_handle != nullptr);
    // The library writes its message straight into this buffer, so m_error must keep its size and
    // address while the handle is in use.
    m_error.assign(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error.data());
    curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps the library from using signals for its timeouts, which would be a hazard in a process
    // with several threads.
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending without closing is a failed transfer, not
    // a hang.
    curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &Request_t::Write);
    // The handle keeps this raw pointer, so the object must stay at its address; a copy would
    // leave the callbacks working on the old one.
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &Request_t::Header);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &Request_t::Progress);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, this);
    // Progress is not called while NOPROGRESS is on, so without this line neither the cancel test
    // nor the tick would run.
    curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
    // The proxy comes from the proxy environment variables (the library's
    // own rule); its credentials from the setting's user info until the
    // prompt gives others, and only in a scheme the proxy offers: the
    // library asks first and answers in the strongest one offered, so a
    // password never goes out in Basic to a proxy that asked for Digest.
    curl_easy_setopt(m_handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
}

Request_t::~Request_t() {
    // The handle refers to the header list without owning it, so freeing it is up to this class.
    curl_slist_free_all(m_headers);
    curl_easy_cleanup(m_handle);
}

void Request_t::SetUrl(const std::string& url) { curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str()); }

void Request_t::SetCaFile(const std::string& path) {
    // An empty path changes nothing, so it does not undo a file set earlier.
    if (!path.empty()) {
        curl_easy_setopt(m_handle, CURLOPT_CAINFO, path.c_str());
    }
}

void Request_t::SetPost(const std::string& body) {
    // CURLOPT_POSTFIELDS stores the pointer and does not copy the bytes, so the body is held in
    // m_body until after the transfer. Its size is given separately, which allows zero bytes
    // inside it.
    m_body = body;
    curl_easy_setopt(m_handle, CURLOPT_POST, 1L);
    curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, m_body.data());
    curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
}

void Request_t::SetHeaders(const std::vector<std::string>& headers) {
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    for (const std::string& header : headers) {
        // Append returns null on failure and leaves the old list as it was, so m_headers takes the
        // result after the check and does not lose what it already holds.
        curl_slist* list = curl_slist_append(m_headers, header.c_str());
        GLO_ASSERT(list != nullptr);
        m_headers = list;
    }
    curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
}

void Request_t::SetProxyCredentials(const std::string& user, const std::string& password) {
    // The library sends the user info of a proxy URL over these: the proxy
    // is named without it, so that the credentials given replace those of
    // the setting rather than lose to them.
    const std::string proxy = WithoutUserInfo(GetProxySetting().url);
    if (!proxy.empty()) {
        curl_easy_setopt(m_handle, CURLOPT_PROXY, proxy.c_str());
    }
    curl_easy_setopt(m_handle, CURLOPT_PROXYUSERNAME, user.c_str());
    curl_easy_setopt(m_handle, CURLOPT_PROXYPASSWORD, password.c_str());
}

// Borrowed, not owned: the object must outlive Perform. Null turns the cancel test off.
void Request_t::SetCancel(const thr::CancelRequested_t* cancel) { m_cancel = cancel; }

void Request_t::SetTick(std::function<void()> tick) { m_tick = std::move(tick); }

// With a maximum of 0 a 3xx is not followed and comes back as the answer itself.
void Request_t::FollowRedirects(long maximum) {
    curl_easy_setopt(m_handle, CURLOPT_FOLLOWLOCATION, maximum > 0 ? 1L : 0L);
    curl_easy_setopt(m_handle, CURLOPT_MAXREDIRS, maximum);
}

void Request_t::SetResumeFrom(std::uint64_t offset) {
    // A plain range, so that a server answering 200 with the whole file is
    // taken rather than refused.
    m_range = offset > 0 ? std::to_string(offset) + "-" : std::string();
    // Offset 1000 gives "1000-", from byte 1000 to the end. Null for offset 0 clears a range left
    // from an earlier use of the handle.
    curl_easy_setopt(m_handle, CURLOPT_RANGE, m_range.empty() ? nullptr : m_range.c_str());
}

void Request_t::SetSink(Sink_t sink) { m_sink = std::move(sink); }

void Request_t::SetLargeBuffer() { curl_easy_setopt(m_handle, CURLOPT_BUFFERSIZE, 512L * 1024); }

// Clears what the previous run left behind. The options stay on the handle, so calling again
// repeats the request with the same settings.
int Request_t::Perform() {
    std::fill(m_error.begin(), m_error.end(), '\0');
    m_contentRange.clear();
    return curl_easy_perform(m_handle);
}

bool Request_t::IsProxyRefusal() const {
    long connect = 0;
    // This is the proxy's reply to the CONNECT that opens the tunnel, so a 401 from the server
    // itself is not taken for a refusal by the proxy.
    curl_easy_getinfo(m_handle, CURLINFO_HTTP_CONNECTCODE, &connect);
    // Some proxies refuse wrong credentials with 401 rather than 407.
    return connect == 407 || connect == 401;
}

long Request_t::GetStatus() const {
    // Asked first, so that callers can test for 407 alone even when the proxy refused with 401.
    if (IsProxyRefusal()) {
        return 407;
    }
    long status = 0;
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string Request_t::GetEffectiveUrl() const {
    char* url = nullptr;
    curl_easy_getinfo(m_handle, CURLINFO_EFFECTIVE_URL, &url);
    // The string belongs to the handle: it is copied and must not be freed.
    return url != nullptr ? url : "";
}

std::int64_t Request_t::GetContentLength() const {
    curl_off_t length = -1;
    curl_easy_getinfo(m_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

// The library compares the result with the bytes it delivered, so 0 ends the transfer with a write
// error. Without a sink the bytes are reported as taken and dropped.
std::size_t Request_t::Write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* request = static_cast<Request_t*>(self);
    const std::size_t bytes = size * count;
    if (request->m_sink && !request->m_sink(data, bytes)) {
        return 0;
    }
    return bytes;
}

std::size_t Request_t::Header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* request = static_cast<Request_t*>(self);
    const std::size_t bytes = size * count;
    // The data has no terminating zero, so the line is built from its length.
    const std::string line(data, bytes);
    // A new answer (after a redirect or a proxy's reply) starts its headers
    // afresh.
    if (line.rfind("HTTP/", 0) == 0) {
        request->m_contentRange.clear();
    }
    // Header names ignore case, so the start of the line is lowered before the comparison.
    // "Content-Range: bytes 5-9/10" is kept as "bytes 5-9/10".
    static const std::string name = "content-range:";
    if (line.size() > name.size()) {
        std::string start = line.substr(0, name.size());
        std::transform(start.begin(), start.end(), start.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (start == name) {
            std::string value = line.substr(name.size());
            value.erase(0, value.find_first_not_of(" \t"));
            // For an empty value, where just the line end is left, find_last_not_of gives npos;
            // adding 1 wraps to 0 and everything is erased.
            value.erase(value.find_last_not_of(" \t\r\n") + 1);
            request->m_contentRange = value;
        }
    }
    return bytes;
}

// A non-zero result makes Perform return AbortedByCallback, which SendRequest turns into
// glo::Terminate_t. Exceptions are caught here because they must not pass through the library's C
// code.
int Request_t::Progress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    const auto* request = static_cast<const Request_t*>(self);
    try {
        if (request->m_tick) {
            request->m_tick();
        }
        return request->m_cancel != nullptr && request->m_cancel->IsCancelRequested() ? 1 : 0;
    } catch (...) {
        // A cancel test that cannot be answered stops the transfer.
        return 1;
    }
}

}  // namespace net::impl
