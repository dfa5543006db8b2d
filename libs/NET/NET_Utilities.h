#pragma once
// Small helpers of the HTTP layer.

#include <string>

namespace net {

// The text form-encoded for a "name=value" body: every byte but letters,
// digits and "-._~" becomes %XX, so "&", "+" and "=" inside the value cannot
// end it.
std::string EncodeFormValue(const std::string& text);

// Splits an absolute URL: host, folder (the path up to and including its last
// "/", or the whole path when it has none) and file name (the rest). False,
// with empty parts, when the URL cannot be parsed.
bool CrackUrl(const std::wstring& url, std::wstring& host, std::wstring& folder, std::wstring& fileName);

}  // namespace net
