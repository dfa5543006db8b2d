/*
 * Turns percent-escaped URI text into a path and a path into such text, and completes bare line
 * feeds. Both URI directions go through a byte string: UriToPath gathers bytes first and decodes
 * them together, because one character may span several escapes, while PathToUri encodes to UTF-8
 * first and then escapes byte by byte. PathToUri's output is ASCII throughout where no scheme is
 * kept.
 */
#include "XML_Uri.h"

#include "GLO_String.h"
#include "WIN_Encoding.h"

#include <algorithm>

namespace xml {

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    // Zero is a valid digit, so -1 marks a character that is not hexadecimal.
    return -1;
}

bool StaysUnescaped(unsigned char byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
        return true;
    }
    switch (byte) {
    case '-':
    case '.':
    case '/':
    case ':':
    case '?':
    case '@':
    case '[':
    case ']':
    case '#':
    case '_':
    case '~': return true;
    default: return false;
    }
}

}  // namespace

std::wstring UriToPath(const SchemaBuiltIn_t<stringConverter_t>& uri, int codePage) {
    const std::wstring& text = uri.Get();
    std::string bytes;
    bool unescaped = false;
    for (std::size_t i = 0; i < text.size();) {
        // For "%2F" at i = 0 the text has 3 characters, 2 < 3 holds, and the digits 2 and 15 give
        // 2 * 16 + 15 = 47, a slash. "%2" at the end fails the length test, so its "%" is taken as
        // a plain character.
        const int high = text[i] == L'%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 3;
        } else {
            // A character written as itself keeps its value: it is encoded in
            // the code page the bytes are decoded with, never cut to 8 bits.
            if (static_cast<std::uint32_t>(text[i]) < 0x80 || (codePage != 1252 && codePage != 65001)) {
                bytes.push_back(static_cast<char>(text[i] & 0xFF));
            } else {
                bytes += glo::WideToNarrow(std::wstring_view(&text[i], 1), static_cast<glo::CodePage_t>(codePage));
            }
            unescaped = true;
            ++i;
        }
    }
    // An escaped zero ends the text.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    glo::CodePage_t decoding = static_cast<glo::CodePage_t>(codePage);
    if (codePage != 1252 && codePage != 65001) {
        // A single unescaped character is enough to refuse the whole URI here, so the bytes
        // gathered for it above are dropped.
        if (unescaped) {
            return std::wstring();
        }
        decoding = win::AsciiCodePage();
    }
    std::wstring path = glo::NarrowToWide(bytes, decoding, true);
    if (path.rfind(L"file://", 0) == 0) {
        path.erase(0, 7);
    }
    return path;
}

SchemaBuiltIn_t<stringConverter_t> PathToUri(const std::wstring& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    std::wstring rest = path;
    const std::size_t scheme = path.find(L"://");
    if (scheme != std::wstring::npos) {
        for (std::size_t i = 0; i < scheme + 3; ++i) {
            escaped.push_back(static_cast<char>(path[i] & 0xFF));
        }
        rest = path.substr(scheme + 3);
    }
    for (const char c : glo::WStringToNarrow(rest, win::Utf8CodePage())) {
        // A char may be signed, and a negative value would give a wrong index below. The UTF-8
        // byte 0xC3 gives digits[12] and digits[3], so "%C3". A "%" in the path becomes "%25",
        // which UriToPath turns back.
        const auto byte = static_cast<unsigned char>(c);
        if (StaysUnescaped(byte)) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(digits[byte >> 4]);
            escaped.push_back(digits[byte & 0x0F]);
        }
    }
    return SchemaBuiltIn_t<stringConverter_t>(glo::NarrowToWide(escaped, win::AsciiCodePage(), true));
}

std::wstring LfToCrLf(const std::wstring& text) {
    // Looks at the source text, not at the result, so an inserted carriage return does not affect
    // the next test: "\n\n" has two bare line feeds and grows from 2 characters to 4.
    const auto bare = [&text](std::size_t i) { return text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'); };
    // Counted first: a long text of short lines is made in one allocation of
    // its exact size, not by growing.
    std::size_t added = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        added += bare(i) ? 1 : 0;
    }
    std::wstring result;
    result.reserve(text.size() + added);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (bare(i)) {
            result.push_back(L'\r');
        }
        result.push_back(text[i]);
    }
    return result;
}

}  // namespace xml
