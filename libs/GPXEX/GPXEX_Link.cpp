/*
 * Makes a URI out of the text of a link. Text that passes the parser library's check is taken as
 * it stands; other text is treated as a file path, converted and checked once more, and an unset
 * result means there is no usable link.
 */
#include "GPXEX_Document.h"

#include "XML_Uri.h"
#include "XML_XercesInit.h"

#include <xercesc/util/XMLUri.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace gpxex {

namespace {

std::u16string ToUtf16(const std::wstring& text) {
    std::u16string result;
    result.reserve(text.size());
    for (const wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            code = 0xFFFD;
        }
        // Code points past 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, giving 0xD83D
        // and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
    }
    return result;
}

// The parser library's check of a URI reference, relative references allowed.
bool IsValidUriReference(const std::wstring& text) {
    // Xerces must be initialised before its URI check runs; the static sees to that on the first
    // call.
    static const xml::XercesInit_t xerces;
    const std::u16string utf16 = ToUtf16(text);
    return xercesc::XMLUri::isValidURI(true, utf16.c_str());
}

}  // namespace

xml::Optional_t<Document_t::LinkUri_t> Document_t::ToLinkUri(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    if (IsValidUriReference(text)) {
        return LinkUri_t(text);
    }
    std::wstring path = text;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    const LinkUri_t uri = xml::PathToUri(path);
    if (IsValidUriReference(uri.Get())) {
        return uri;
    }
    return {};
}

}  // namespace gpxex
