/*
 * Constructors of the library's exceptions, each passing source position and message down to
 * glo::Exception_t. The HTTP ones pass an empty message and keep the URL, code or setting in
 * fields instead.
 */
#include "NET_Exceptions.h"

#include "GLO_String.h"

namespace net {

namespace {

std::wstring Ascii(const std::string& text) { return glo::NarrowToWide(text, glo::AsciiCodePage, true); }

// An empty part is left out with its label, so a request "GET" without a response gives
// "Request=GET" and a newline, and two empty parts give an empty text.
std::wstring InvalidResponseText(const std::string& request, const std::string& response) {
    std::wstring text;
    if (!request.empty()) {
        text += L"Request=" + Ascii(request) + L"\n";
    }
    if (!response.empty()) {
        text += L"Response=" + Ascii(response) + L"\n";
    }
    return text;
}

}  // namespace

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

InvalidRequest_t::InvalidRequest_t(const char* file, unsigned line, const std::string& request)
    : Exception_t(file, line, Ascii(request)), m_request(request) {}

InvalidResponse_t::InvalidResponse_t(const char* file, unsigned line, const std::string& request,
                                     const std::string& response)
    : Exception_t(file, line, InvalidResponseText(request, response)) {}

HttpException_t::HttpException_t(const char* file, unsigned line, const std::wstring& url)
    : Exception_t(file, line, std::wstring()), m_url(url) {}

HttpCommError_t::HttpCommError_t(const char* file, unsigned line, const std::wstring& url, std::uint32_t code)
    : HttpException_t(file, line, url), m_code(code) {}

// The code here is the HTTP status 407, whereas the downloads store the transfer library's codes
// in the same field.
HttpProxyRefusal_t::HttpProxyRefusal_t(const char* file, unsigned line, const std::wstring& url,
                                       const std::wstring& setting)
    : HttpCommError_t(file, line, url, 407), m_setting(setting) {}

}  // namespace net
