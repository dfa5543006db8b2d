#pragma once
// The exceptions of the HTTP layer.

#include "GLO_Exception.h"

#include <cstdint>
#include <string>

namespace net {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message);
};

// The server refused the request (its answer began with "400"); the message
// is the encoded request text.
class InvalidRequest_t : public Exception_t {
public:
    InvalidRequest_t(const char* file, unsigned line, const std::string& request);
    const std::string& GetRequest() const { return m_request; }

private:
    std::string m_request;
};

// The answer does not fit the question: "Request=" + request + LF when the
// request is not empty, then "Response=" + response + LF when the response is
// not empty.
class InvalidResponse_t : public Exception_t {
public:
    InvalidResponse_t(const char* file, unsigned line, const std::string& request, const std::string& response);
};

// An HTTP-level failure of the request named by the URL text.
class HttpException_t : public Exception_t {
public:
    HttpException_t(const char* file, unsigned line, const std::wstring& url);
    const std::wstring& GetUrl() const { return m_url; }

private:
    std::wstring m_url;
};

// Communication failed. The code is the HTTP status, the transfer library's
// error code (a CURLcode) or 0 when the failure was already told.
class HttpCommError_t : public HttpException_t {
public:
    HttpCommError_t(const char* file, unsigned line, const std::wstring& url, std::uint32_t code);
    std::uint32_t GetCode() const { return m_code; }

private:
    std::uint32_t m_code;
};

// The proxy refused the request: still after the last credentials the user
// gave it (its own 407, or 401 to the tunnel), or refused those of the proxy
// setting where the user gave none. A server's own 407 is a plain
// HttpCommError_t.
class HttpProxyRefusal_t : public HttpCommError_t {
public:
    // setting: the name of the proxy setting whose credentials the proxy
    // refused; empty when it refused those the user gave.
    HttpProxyRefusal_t(const char* file, unsigned line, const std::wstring& url, const std::wstring& setting = L"");
    const std::wstring& GetSetting() const { return m_setting; }

private:
    std::wstring m_setting;
};

// A text answer ended before a line could be read.
class HttpReadFailure_t : public HttpException_t {
public:
    using HttpException_t::HttpException_t;
};

// The user refused to give the proxy's credentials.
class HttpProxyFail_t : public HttpException_t {
public:
    using HttpException_t::HttpException_t;
};

// Not enough free space for a download; the message is the user's text.
class InsufficientDownloadDriveSpace_t : public Exception_t {
public:
    using Exception_t::Exception_t;
};

}  // namespace net
