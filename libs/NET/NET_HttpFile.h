#pragma once
// HTTPS requests on a server session: sent with the program's headers and
// the retry rules (six attempts; errors other than a cancel or an untrusted
// certificate retried on the first three; a proxy's 407 put to the
// credential prompt on the first three), then read as lines of text or as
// bytes into a file.

#include "NET_Phase.h"

#include "GLO_NonCopyable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace thr {
class CancelRequested_t;
class Progress_t;
}

namespace net {

class ServerSession_t;

namespace impl {
class Request_t;
}

enum class Verb_t : std::uint32_t { Post = 0, Get = 1 };

class HttpFile_t : public glo::NonCopyable_t {
public:
    explicit HttpFile_t(const ServerSession_t& session);
    virtual ~HttpFile_t();
    virtual void Close();

    // The status of the last answer; the request must be open.
    std::uint32_t GetStatusCode() const;
    // The request's full URL; the request must be open.
    std::wstring GetUrl() const;
    // "User-Agent: <product> <version>".
    std::string GetUserAgent() const;
    // The proxy-authentication step after an attempt: anything but the
    // proxy's refusal is complete (a server's own 407 too). A refusal forgets
    // the credentials it refused; it is complete on attempt 3, otherwise the
    // prompt decides (given: not complete; declined: net::HttpProxyFail_t, or
    // net::HttpProxyRefusal_t naming the proxy setting when the refused
    // credentials were the setting's own).
    bool IsSendComplete(unsigned attempt);
    // Throws the failure of a request that ended with a status it cannot
    // use: the proxy's refusal as HttpProxyRefusal_t, any other status as
    // HttpCommError_t with it.
    [[noreturn]] void FailWithStatus(const char* file, unsigned line, const std::wstring& url) const;

protected:
    const ServerSession_t& GetSession() const { return m_session; }
    impl::Request_t& GetRequest() const;
    void OpenRequest(const std::string& objectPath);
    // Runs one attempt with the kept proxy credentials (those the user gave;
    // the proxy setting's own while there are none); the library's code.
    int PerformAttempt();

private:
    const ServerSession_t& m_session;
    std::unique_ptr<impl::Request_t> m_request;
    std::string m_url;
    bool m_sentCredentials = false;  // the last attempt carried kept credentials
    // The proxy setting whose own credentials the last attempt carried (none
    // were kept); empty when it carried none of the setting's.
    std::wstring m_settingCredentials;
};

class TextHttpFile_t : public HttpFile_t {
public:
    explicit TextHttpFile_t(const ServerSession_t& session);
    ~TextHttpFile_t() override;
    void Close() override;

    void Open(bool secure, Verb_t verb, const std::string& objectPath);
    void SendRequest(bool secure, Verb_t verb, const std::string& objectPath, const std::string& body,
                     const thr::CancelRequested_t& cancel);
    // The whole text exchange: each object path with its body (when bodies
    // are given), each answer's lines ended by one LF in the map. A cancel is
    // glo::Terminate_t; a status other than 200 or a failed transfer is
    // net::HttpCommError_t.
    void Transfer(bool secure, Verb_t verb, const std::vector<std::string>& objectPaths,
                  const std::vector<std::string>& bodies, std::map<std::string, std::string>& answers,
                  const thr::CancelRequested_t& cancel, Progress_t& progress);

    // A line of the answer; net::HttpReadFailure_t (with the caller's file
    // and line) when the answer had already ended.
    std::string ReadLine(const char* file, unsigned line);
    bool IsEndOfData() const;

    // A text answer above this is refused.
    static constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

private:
    std::string m_answer;
    std::size_t m_position = 0;
    bool m_tooLarge = false;
};

// A GET of one file. The transfer library sends and reads in one run, so
// the send and the read are one call here.
class BinaryHttpFile_t : public HttpFile_t {
public:
    BinaryHttpFile_t(const ServerSession_t& session, const std::string& objectPath);

    // Fetches the file into a new local file (win::FileError_t naming it, with
    // the system's error, when it cannot be created or written; the file is
    // then deleted). Progress advances by 1 per non-empty read. Redirects are
    // followed to https only, five at most. A body cut short is asked again
    // from the bytes held (Range; a 206 starting there is appended, a 200
    // starts afresh), three times at most. More than maxBytes announced or
    // sent, a status other than 200, a failed transfer, a part whose total
    // differs from the file's size as an earlier answer gave it (the file
    // changed meanwhile), or fewer bytes than that size or than leastBytes
    // (none at all included; whatever size an answer gave) is
    // net::HttpCommError_t; a cancel is glo::Terminate_t. Whatever fails,
    // nothing is left at the local path.
    void ReadToFile(const std::wstring& localPath, const thr::CancelRequested_t& cancel, const char* file,
                    unsigned line, thr::Progress_t& progress, std::uint64_t maxBytes, std::uint64_t leastBytes);

    static constexpr unsigned MaxResumes = 3;
    static constexpr long MaxRedirects = 5;

private:
    std::string m_objectPath;
};

}  // namespace net
