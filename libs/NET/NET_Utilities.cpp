/*
 * Encodes form values and takes URLs apart, leaving the character and parsing rules to the
 * transfer library.
 */
#include "NET_Utilities.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "impl/NET_Curl.h"

#include <curl/curl.h>

#include <cerrno>
#include <climits>

namespace net {

std::string EncodeFormValue(const std::string& text) {
    impl::CurlGlobal();
    // The library takes the length as an int, so a larger size would be changed by the cast below.
    // A length of 0 makes it measure the text itself, which for empty text comes to the same.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw win::Error_t(__FILE__, __LINE__, ENOMEM);
    }
    char* encoded = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (encoded == nullptr) {
        throw win::Error_t(__FILE__, __LINE__, ENOMEM);
    }
    std::string result(encoded);
    curl_free(encoded);
    return result;
}

bool CrackUrl(const std::wstring& url, std::wstring& host, std::wstring& folder, std::wstring& fileName) {
    host.clear();
    folder.clear();
    fileName.clear();
    impl::UrlParts_t parts;
    if (!impl::SplitUrl(glo::WideToNarrow(url, glo::Utf8CodePage), parts)) {
        return false;
    }
    host = glo::NarrowToWide(parts.host, glo::Utf8CodePage, true);
    const std::wstring path = glo::NarrowToWide(parts.path, glo::Utf8CodePage, true);
    // The path still carries the query: "/a/b.txt?v=1" gives folder "/a/" and file name
    // "b.txt?v=1".
    const std::size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        folder = path;
    } else {
        folder = path.substr(0, slash + 1);
        fileName = path.substr(slash + 1);
    }
    return true;
}

}  // namespace net
