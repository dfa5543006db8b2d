/*
 * Converts wide text to and from the bytes of one code page. Encode and Decode at the end choose
 * the path by number: 1252, UTF-8 and ASCII are handled by the loops here, and other numbers go
 * through iconv with a descriptor opened for that call. Bad input does not stop a conversion:
 * encoders put a substitute character in its place, while decoders put U+FFFD and clear the valid
 * flag. An empty optional comes only from the iconv path, when the code page has no name or iconv
 * cannot open it. One wchar_t is treated as one whole code point, not as a UTF-16 unit.
 */
#include "GLO_CodePages.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

namespace glo::impl {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

// Code page 1252 as Windows maps it: glibc's CP1252 refuses the five bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows maps to the C1 controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Surrogates and values past U+10FFFF are refused. char32_t is unsigned, so a negative wchar_t
// arrives as a huge value and fails the upper bound too.
bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// Only bytes 0x80 to 0x9F differ from their code points in this code page, so other values below
// 0x100 are copied and the rest are looked up in the table.
std::string EncodeCp1252(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        // The index in the table is the byte's distance from 0x80: U+20AC sits at index 0 and
        // gives 0x80, U+0178 at index 31 gives 0x9F. U+0080 is in neither the copied ranges nor
        // the table, so it becomes '?'.
        char mapped = kDefaultChar;
        for (int i = 0; i < 32; ++i) {
            if (kCp1252High[i] == c) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

std::wstring DecodeCp1252(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // The cast matters where char is signed: byte 0x80 would otherwise be negative, miss the
        // table range and come out as a wrong character.
        auto u = static_cast<unsigned char>(b);
        out += static_cast<wchar_t>(u >= 0x80 && u < 0xA0 ? kCp1252High[u - 0x80] : u);
    }
    return out;
}

std::string EncodeAscii(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        out += static_cast<std::uint32_t>(w) < 0x80 ? static_cast<char>(w) : kDefaultChar;
    }
    return out;
}

Decoded_t DecodeAscii(std::string_view bytes) {
    Decoded_t result;
    result.text.reserve(bytes.size());
    for (char b : bytes) {
        auto u = static_cast<unsigned char>(b);
        if (u < 0x80) {
            result.text += static_cast<wchar_t>(u);
        } else {
            result.text += kReplacement;
            result.valid = false;
        }
    }
    return result;
}

// A lone surrogate (units' text may carry one) is no character: it becomes
// U+FFFD, so that what is written is UTF-8. The bytes of a file name that
// travel as U+DC80..U+DCFF are given back by win::HostPath alone.
std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (!IsScalar(c)) {
            c = kReplacement;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Example: U+20AC splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each maximal invalid subsequence becomes one U+FFFD.
Decoded_t DecodeUtf8(std::string_view bytes) {
    Decoded_t result;
    result.text.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char b = byteAt(i);
        if (b < 0x80) {
            result.text += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int length = 0;
        char32_t c = 0;
        // Allowed range of the second byte, narrowed below for four lead bytes. E0 and F0 raise
        // the lower bound to shut out overlong forms, ED lowers the upper one to shut out
        // surrogates, and F4 lowers it to stop at U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        // Lead bytes C0 and C1 could only start overlong ASCII, so they keep length 0, as do stray
        // continuation bytes and F5 to FF.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            result.text += kReplacement;
            result.valid = false;
            ++i;
            continue;
        }
        // k counts the bytes accepted so far, the lead byte included. It falls short of length
        // when a byte is out of range or the input ends inside the sequence.
        std::size_t k = 1;
        for (; k < static_cast<std::size_t>(length) && i + k < n; ++k) {
            unsigned char t = byteAt(i + k);
            if (t < low || t > high) {
                break;
            }
            // The narrowed range holds for the second byte only; later ones may be anything from
            // 0x80 to 0xBF.
            low = 0x80;
            high = 0xBF;
            c = (c << 6) | (t & 0x3F);
        }
        if (k == static_cast<std::size_t>(length)) {
            result.text += static_cast<wchar_t>(c);
        } else {
            result.text += kReplacement;
            result.valid = false;
        }
        // Since k is at least 1 the loop moves on, and the byte that broke the sequence is not
        // consumed but read again as a new start: E2 82 41 gives U+FFFD and then 'A'.
        i += k;
    }
    return result;
}

// Gives the iconv name of a code page number, for example ISO-8859-2 for 28592. An empty result
// means there is no narrow conversion, and both callers must test for it before opening a
// descriptor.
std::string IconvName(CodePage_t codePage) {
    if (codePage >= 28591 && codePage <= 28606) {
        return "ISO-8859-" + std::to_string(codePage - 28590);
    }
    switch (codePage) {
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 949: return "CP949";
    case 932: return "CP932";
    case 1200: return "";  // UTF-16 is not a narrow code page
    default: return "CP" + std::to_string(codePage);
    }
}

// Owns one iconv descriptor and closes it on every way out of a conversion. Copying is deleted
// because two owners would close the same descriptor twice.
class Iconv_t {
public:
    Iconv_t(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv_t() {
        if (Valid()) {
            iconv_close(m_cd);
        }
    }
    Iconv_t(const Iconv_t&) = delete;
    Iconv_t& operator=(const Iconv_t&) = delete;
    // iconv_open reports failure as -1 cast to the descriptor type, not as null.
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Naming the byte order keeps iconv from writing a byte order mark when decoding. Both directions
// build or read the four bytes by shifts, lowest first, and must change together with this name.
constexpr const char* kUtf32 = "UTF-32LE";

std::optional<std::string> EncodeIconv(std::wstring_view text, CodePage_t codePage) {
    std::string name = IconvName(codePage);
    if (name.empty()) {
        return std::nullopt;
    }
    Iconv_t cd(name, kUtf32);
    if (!cd.Valid()) {
        return std::nullopt;
    }
    std::string out;
    char buffer[16];
    // Characters are converted one call at a time, so one that cannot be mapped costs a single '?'
    // and leaves its neighbours alone.
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
        char* inPtr = reinterpret_cast<char*>(in);
        std::size_t inLeft = sizeof in;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // A call with all null pointers puts the descriptor back into its initial state before
            // the next character.
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
            out += kDefaultChar;
            continue;
        }
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    }
    // Flush a pending shift state (stateful code pages).
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return out;
}

std::optional<Decoded_t> DecodeIconv(std::string_view bytes, CodePage_t codePage) {
    std::string name = IconvName(codePage);
    if (name.empty()) {
        return std::nullopt;
    }
    Iconv_t cd(kUtf32, name);
    if (!cd.Valid()) {
        return std::nullopt;
    }
    Decoded_t result;
    // iconv wants a pointer to non-const char, which the view cannot give, so it walks through a
    // copy.
    std::string input(bytes);
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    // Room for 256 UTF-32 characters a round. Longer input makes iconv stop with E2BIG, which is
    // no error here: the loop goes round again with the buffer emptied.
    std::string chunk(4 * 256, '\0');
    auto take = [&](const char* end) {
        for (const char* p = chunk.data(); p + 4 <= end; p += 4) {
            auto b = reinterpret_cast<const unsigned char*>(p);
            result.text += static_cast<wchar_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<char32_t>(b[3]) << 24));
        }
    };
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        std::size_t rc = iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        // Taken before the result is looked at, because iconv may have converted good characters
        // ahead of the point where it stopped.
        take(outPtr);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Invalid or incomplete sequence: one replacement, skip one byte.
            result.text += kReplacement;
            result.valid = false;
            // iconv leaves the input pointer at the start of the sequence it refused, so without
            // this step the loop would meet the same bytes for ever.
            ++inPtr;
            --inLeft;
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return result;
}

}  // namespace

std::optional<std::string> Encode(std::wstring_view text, CodePage_t codePage) {
    switch (codePage) {
    case 1252: return EncodeCp1252(text);
    case Utf8CodePage: return EncodeUtf8(text);
    case AsciiCodePage: return EncodeAscii(text);
    default: return EncodeIconv(text, codePage);
    }
}

std::optional<Decoded_t> Decode(std::string_view bytes, CodePage_t codePage) {
    switch (codePage) {
    // The table gives each of the 256 byte values a character, so decoding this code page cannot
    // produce invalid input.
    case 1252: return Decoded_t{DecodeCp1252(bytes), true};
    case Utf8CodePage: return DecodeUtf8(bytes);
    case AsciiCodePage: return DecodeAscii(bytes);
    default: return DecodeIconv(bytes, codePage);
    }
}

}  // namespace glo::impl
