/*
 * Converts text between UTF-16 code units and wide characters that each hold a whole code point.
 * Surrogate pairs are joined in one direction and split in the other, and what has no valid form
 * becomes U+FFFD, so neither direction fails on bad text.
 */
#include "impl/XML_Xerces.h"

namespace xml::impl {

namespace {

constexpr wchar_t Replacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring ToWide(const XMLCh* text, std::size_t length) {
    std::wstring result;
    if (text == nullptr) {
        return result;
    }
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        // The length check comes before the look ahead, so a high surrogate in last place counts
        // as a lone one.
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            result.push_back(static_cast<wchar_t>(code));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            result.push_back(Replacement);
        } else {
            result.push_back(static_cast<wchar_t>(c));
        }
    }
    return result;
}

std::wstring ToWide(const XMLCh* text) {
    return ToWide(text, text == nullptr ? 0 : std::char_traits<char16_t>::length(text));
}

XStr_t::XStr_t(std::wstring_view text) {
    m_text.reserve(text.size());
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            // The reverse: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten
            // bits 0x200 give DE00.
            m_text.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            m_text.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            m_text.push_back(static_cast<char16_t>(Replacement));
        } else {
            m_text.push_back(static_cast<char16_t>(code));
        }
    }
}

}  // namespace xml::impl
