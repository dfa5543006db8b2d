#pragma once
// One HTTPS request on the transfer library: certificate and host always
// checked, https the only protocol, a cancel test polled by the transfer's own
// progress callback (so the handle is only ever touched by the thread that
// performs it), the answer's bytes handed to a sink.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef void CURL;
struct curl_slist;

namespace thr {
class CancelRequested_t;
}

namespace net::impl {

// Initialises the library once per process (thread-safe).
void CurlGlobal();

// The parts of an absolute URL; the port is the URL's or its scheme's.
struct UrlParts_t {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string path;  // with the query, if any
};
bool SplitUrl(const std::string& url, UrlParts_t& parts);

// "https://host:port/" + object path (without a doubled "/").
std::string MakeUrl(const std::string& host, std::uint16_t port, const std::string& objectPath);

// The proxy setting the library takes for https, by its own rule: the first
// of https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY that is set and not
// empty (the variable's name and value); both empty when none is.
struct ProxySetting_t {
    std::string variable;
    std::string url;
};
ProxySetting_t GetProxySetting();
// The proxy URL without the user name and password it carries; empty when it
// carries none (or cannot be read, as the library would not read it either).
std::string WithoutUserInfo(const std::string& proxyUrl);

// The library's code for "cancelled by the callback", for 12017.
extern const int AbortedByCallback;
// Whether a code says the server's certificate or name could not be trusted.
bool IsCertificateError(int code);

class Request_t {
public:
    // Bytes of the answer; false stops the transfer (a write error).
    using Sink_t = std::function<bool(const char* data, std::size_t size)>;

    Request_t();
    ~Request_t();
    Request_t(const Request_t&) = delete;
    Request_t& operator=(const Request_t&) = delete;

    void SetUrl(const std::string& url);
    // The trust anchor for the server's certificate; empty: the system's.
    void SetCaFile(const std::string& path);
    void SetPost(const std::string& body);
    void SetHeaders(const std::vector<std::string>& headers);
    // Credentials for the proxy, in place of any the proxy setting carries.
    void SetProxyCredentials(const std::string& user, const std::string& password);
    void SetCancel(const thr::CancelRequested_t* cancel);
    // Called on the performing thread whenever the transfer library looks in
    // (several times a second, also while no byte comes); what it throws is
    // taken as a cancel.
    void SetTick(std::function<void()> tick);
    // Follows up to that many redirects, to https only.
    void FollowRedirects(long maximum);
    // Asks for the bytes from that offset on (0: the whole answer).
    void SetResumeFrom(std::uint64_t offset);
    void SetSink(Sink_t sink);
    // Fewer, larger writes for big downloads.
    void SetLargeBuffer();

    // Runs the request; the library's result code.
    int Perform();
    // The last answer's status; a proxy's refusal of the tunnel counts as
    // the answer's, as 407.
    long GetStatus() const;
    // Whether the proxy, not the server, refused the request for want of
    // credentials or for wrong ones (its 407 or 401 to the tunnel).
    bool IsProxyRefusal() const;
    std::string GetEffectiveUrl() const;
    // The announced length of the answer's body, -1 when none.
    std::int64_t GetContentLength() const;
    // The Content-Range header of the last answer, "" when none.
    const std::string& GetContentRange() const { return m_contentRange; }
    std::string GetErrorText() const { return m_error.c_str(); }

private:
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t Header(char* data, std::size_t size, std::size_t count, void* self);
    static int Progress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

    CURL* m_handle;
    ::curl_slist* m_headers = nullptr;
    std::string m_body;
    std::string m_error;
    std::string m_contentRange;
    std::string m_range;
    Sink_t m_sink;
    std::function<void()> m_tick;
    const thr::CancelRequested_t* m_cancel = nullptr;
};

}  // namespace net::impl
