/*
 * Converts, compares, classifies and formats text for the rest of the library. Narrow text passes
 * through a code page into wide strings, and locale work goes on to ICU through UTF-16 and back.
 * Windows locale identifiers are translated to ICU names in one helper, which also serves as the
 * check for unknown locales. Comparison relies on collators cached per thread, while case mapping
 * and character classes keep no state. Narrow characters are widened first, so both character
 * types share the same classification.
 */
#include "GLO_String.h"

#include "GLO_Exception.h"
#include "WIN_CriticalSection.h"
#include "WIN_Error.h"
#include "WIN_Locale.h"
#include "impl/GLO_CodePages.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cwctype>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace glo {

// A function-local static is initialised on first use, so the reference also works while other
// static objects are being built.
const CodePage_t& DefaultCodePage() {
    static const CodePage_t codePage = 1252;
    return codePage;
}

const LocaleId_t& DefaultLocale() {
    static const LocaleId_t locale = 1033;
    return locale;
}

// ---------------------------------------------------------------- conversions

std::string WideToNarrow(std::wstring_view text, CodePage_t codePage) {
    // Empty text returns before the code page is looked at, so an unknown page raises nothing
    // here.
    if (text.empty()) {
        return std::string();
    }
    std::optional<std::string> narrow = impl::Encode(text, codePage);
    if (!narrow) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorInvalidParameter);
    }
    return std::move(*narrow);
}

std::string WideToNarrow(const wchar_t* text, CodePage_t codePage) {
    return WideToNarrow(std::wstring_view(text != nullptr ? text : L""), codePage);
}

std::string WStringToNarrow(const std::wstring& text, CodePage_t codePage) {
    return WideToNarrow(text.c_str(), codePage);
}

std::wstring NarrowToWide(std::string_view text, CodePage_t codePage, bool lenient) {
    if (text.empty()) {
        return std::wstring();
    }
    std::optional<impl::Decoded_t> wide = impl::Decode(text, codePage);
    if (!wide) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorInvalidParameter);
    }
    // Decoding yields text even when some bytes were invalid; the flag lets strict callers refuse
    // it.
    if (!wide->valid && !lenient) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorNoUnicodeTranslation);
    }
    return std::move(wide->text);
}

std::wstring NarrowToWide(const char* text, CodePage_t codePage, bool lenient) {
    return NarrowToWide(std::string_view(text != nullptr ? text : ""), codePage, lenient);
}

// The view carries the string's full length, so embedded zero characters are converted too, unlike
// with the pointer overload.
std::wstring StringToWide(const std::string& text, CodePage_t codePage) {
    return NarrowToWide(std::string_view(text), codePage, true);
}

std::wstring CStringToWide(const char* text, CodePage_t codePage) { return NarrowToWide(text, codePage, true); }

// ------------------------------------------------------- locale-aware helpers

namespace {

// Appends the UTF-16 form of the text to out (a std::u16string or a buffer of
// the same appending call).
template <typename Out_t>
void AppendUtf16(std::wstring_view text, Out_t& out) {
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        // Characters beyond 16 bits are split into a surrogate pair. For U+1F600, subtracting
        // 0x10000 leaves 0xF600, whose upper part 0x3D gives D83D and whose low ten bits 0x200
        // give DE00. Values past the Unicode range become U+FFFD.
        if (c >= 0x10000 && c < 0x110000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c < 0x110000 ? c : 0xFFFD));
        }
    }
}

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    AppendUtf16(text, out);
    return out;
}

// The UTF-16 form of a text for one comparison: short texts (names, the
// database's keys, compared many times a record) stay on the stack.
class Utf16Text_t {
public:
    // Up to 32 characters fit the 64 inline units even if each one needs a pair; 33 or more go to
    // the heap string.
    explicit Utf16Text_t(std::wstring_view text) {
        // A character takes at most two units.
        if (text.size() * 2 <= kInline) {
            AppendUtf16(text, *this);
            m_data = m_inline;
        } else {
            m_long = ToUtf16(text);
            m_data = m_long.data();
            m_size = m_long.size();
        }
    }
    // m_data may point into the object's own buffer, so a memberwise copy would keep pointing at
    // the source.
    Utf16Text_t(const Utf16Text_t&) = delete;
    Utf16Text_t& operator=(const Utf16Text_t&) = delete;

    // Does no bounds check; the constructor's length test is what keeps m_size within the inline
    // buffer.
    void push_back(char16_t unit) { m_inline[m_size++] = unit; }
    const char16_t* data() const { return m_data; }
    std::int32_t size() const { return static_cast<std::int32_t>(m_size); }

private:
    static constexpr std::size_t kInline = 64;
    char16_t m_inline[kInline];
    std::u16string m_long;
    const char16_t* m_data = nullptr;
    std::size_t m_size = 0;
};

std::wstring FromUtf16(const char16_t* text, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        // Joins a high and a low surrogate into one character: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. A surrogate without its partner is passed through as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// The ICU name of a Windows locale identifier; win::Error_t 87 when unknown.
std::string IcuLocale(LocaleId_t locale, const char* file, unsigned line) {
    // The pseudo-locales of the user's and the system's default stand for the
    // user's locale.
    if (locale == win::LocaleUserDefault || locale == win::LocaleSystemDefault) {
        locale = win::UserDefaultLcid();
    }
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getLocaleForLCID(locale, name, sizeof name, &status);
    if (U_FAILURE(status) || length <= 0) {
        // Reports the place given by the caller, so the error points at the operation that needed
        // the locale.
        throw win::Error_t(file, line, win::ErrorInvalidParameter);
    }
    return std::string(name, static_cast<std::size_t>(length));
}

struct CollatorDeleter_t {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// Collators are built once per thread and locale: ICU collators are not to be
// shared between threads without care, and opening one is costly.
UCollator* Collator(LocaleId_t locale) {
    // Keyed by the identifier as passed, so the default pseudo-locales get entries of their own.
    // Entries are not removed while the thread runs, which keeps the raw pointers in last and
    // those returned valid.
    thread_local std::map<LocaleId_t, std::unique_ptr<UCollator, CollatorDeleter_t>> collators;
    // The last one asked for: nearly every comparison is in the user's locale.
    thread_local std::pair<LocaleId_t, UCollator*> last{0, nullptr};
    // The null test keeps the initial entry, whose locale is 0, from counting as a hit.
    if (last.second != nullptr && last.first == locale) {
        return last.second;
    }
    auto found = collators.find(locale);
    if (found != collators.end()) {
        last = {locale, found->second.get()};
        return found->second.get();
    }
    std::string name = IcuLocale(locale, __FILE__, __LINE__);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorDeleter_t> collator(ucol_open(name.c_str(), &status));
    if (U_FAILURE(status)) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorInvalidParameter);
    }
    // Secondary strength: letter case is ignored, accents are not.
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    UCollator* const opened = collators.emplace(locale, std::move(collator)).first->second.get();
    last = {locale, opened};
    return opened;
}

UCollationResult CompareNoCase(const std::wstring& a, const std::wstring& b, LocaleId_t locale) {
    // Fetched before the equality shortcut, so an unknown locale raises an error even when both
    // texts are the same.
    UCollator* const collator = Collator(locale);
    // The same text is equal in every locale; the database's look-ups end on it.
    if (a == b) {
        return UCOL_EQUAL;
    }
    const Utf16Text_t ua(a);
    const Utf16Text_t ub(b);
    // Lengths are passed explicitly: the buffers have no terminator, and zero characters inside
    // the text take part in the comparison.
    return ucol_strcoll(collator, ua.data(), ua.size(), ub.data(), ub.size());
}

enum class Case_t { Upper, Lower };

std::wstring MapCase(const std::wstring& text, LocaleId_t locale, Case_t which) {
    // Resolved before the empty test, so that an unknown locale is reported for empty text as
    // well.
    std::string name = IcuLocale(locale, __FILE__, __LINE__);
    if (text.empty()) {
        return text;
    }
    std::u16string source = ToUtf16(text);
    // Mapping can lengthen the text, so this size is a first guess. Upper-casing "ßß" gives
    // "SSSS": the source has 2 units and the buffer 3, so the first attempt overflows, reports 4,
    // and the second runs with 5.
    std::u16string target(source.size() + 1, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto mapper = which == Case_t::Upper ? u_strToUpper : u_strToLower;
        int32_t length = mapper(target.data(), static_cast<int32_t>(target.size()), source.data(),
                                static_cast<int32_t>(source.size()), name.c_str(), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            target.assign(static_cast<std::size_t>(length) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            throw win::Error_t(__FILE__, __LINE__, win::ErrorInvalidParameter);
        }
        return FromUtf16(target.data(), static_cast<std::size_t>(length));
    }
    throw win::Error_t(__FILE__, __LINE__, win::ErrorInsufficientBuffer);
}

// The locale's narrow characters are those of its ANSI code page; Western
// locales use 1252.
CodePage_t NarrowCodePage(LocaleId_t /*locale*/) { return 1252; }

// The view covers exactly one byte, so a zero byte is converted like any other.
wchar_t WidenChar(char c, LocaleId_t locale) {
    std::wstring wide = NarrowToWide(std::string_view(&c, 1), NarrowCodePage(locale), true);
    return wide.empty() ? L'\0' : wide[0];
}

// Builds the error without throwing it; callers throw it in place of the plain locale error,
// adding the character and the locale.
win::Error_t CharError(const char* file, unsigned line, long code, LocaleId_t locale) {
    win::Error_t error(file, line, win::ErrorInvalidParameter);
    error.AppendMessage(L"Char Value: " + std::to_wstring(code) + L"Locale: " + std::to_wstring(locale));
    return error;
}

// Collects independent bits, so one character can have several: "A" is upper case, hex digit,
// alphabetic and defined, which gives 0x381.
std::uint16_t CharType(char32_t c) {
    const UChar32 u = static_cast<UChar32>(c);
    std::uint16_t type = 0;
    if (u_isupper(u)) type |= CharUpper;
    if (u_islower(u)) type |= CharLower;
    if (u_isdigit(u)) type |= CharDigit;
    if (u_isspace(u)) type |= CharSpace;
    // ICU does not count symbols such as "$" and "+" as punctuation, so the symbol categories are
    // added.
    if (u_ispunct(u) || (U_GET_GC_MASK(u) & U_GC_S_MASK) != 0) type |= CharPunct;
    if (u_iscntrl(u)) type |= CharControl;
    if (u_isblank(u)) type |= CharBlank;
    if (u_isxdigit(u)) type |= CharHexDigit;
    if (u_isalpha(u)) type |= CharAlpha;
    // Control characters carry only their control (and space) bits, so that
    // they never count as printable.
    if (u_isdefined(u) && !u_iscntrl(u)) type |= CharDefined;
    return type;
}

}  // namespace

bool NoCaseCompare_t::Less(const std::wstring& a, const std::wstring& b) const {
    return CompareNoCase(a, b, m_locale) == UCOL_LESS;
}

bool NoCaseCompare_t::Equal(const std::wstring& a, const std::wstring& b) const {
    return CompareNoCase(a, b, m_locale) == UCOL_EQUAL;
}

// Both texts are cut to the shorter length: "Main" and "MAIN ST" compare as "Main" and "MAIN". An
// empty text therefore matches everything.
bool NoCaseCompare_t::PrefixEqual(const std::wstring& a, const std::wstring& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    return Equal(a.substr(0, n), b.substr(0, n));
}

std::wstring ToUpper(const std::wstring& text, LocaleId_t locale) { return MapCase(text, locale, Case_t::Upper); }

std::wstring ToLower(const std::wstring& text, LocaleId_t locale) { return MapCase(text, locale, Case_t::Lower); }

bool EqualAsciiNoCase(std::wstring_view a, std::wstring_view b) {
    const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    // The sizes must be compared first, since std::equal takes no end for b and would read past it
    // if b were shorter.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

// Returns a new string, so unlike the range versions of ToLower it can accept a result of a
// different length.
std::string ToUpper(const std::string& text, LocaleId_t locale) {
    const CodePage_t codePage = NarrowCodePage(locale);
    return WideToNarrow(ToUpper(NarrowToWide(std::string_view(text), codePage, true), locale), codePage);
}

void ToLower(char* begin, char* end, LocaleId_t locale) {
    const CodePage_t codePage = NarrowCodePage(locale);
    std::string mapped = WideToNarrow(ToLower(NarrowToWide(std::string_view(begin, static_cast<std::size_t>(end - begin)),
                                                           codePage, true),
                                              locale),
                                      codePage);
    // Lower-casing may change the length; only a like-for-like result fits the range.
    if (mapped.size() != static_cast<std::size_t>(end - begin)) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorInsufficientBuffer);
    }
    // Reached only after the size check, so a failed conversion leaves the caller's range
    // untouched.
    std::copy(mapped.begin(), mapped.end(), begin);
}

void ToLower(wchar_t* begin, wchar_t* end, LocaleId_t locale) {
    std::wstring mapped = ToLower(std::wstring(begin, end), locale);
    // Outside the Turkic languages, for example, U+0130 lowers to "i" plus a combining dot, two
    // units for one.
    if (mapped.size() != static_cast<std::size_t>(end - begin)) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorInsufficientBuffer);
    }
    std::copy(mapped.begin(), mapped.end(), begin);
}

wchar_t ToUpper(wchar_t c, LocaleId_t locale) {
    try {
        // Called only to reject unknown locales; its result is dropped. The mapping below is one
        // character to one and the same in all locales: "ß" stays "ß", and "i" becomes "I" even in
        // Turkish, where the string version follows the locale.
        IcuLocale(locale, __FILE__, __LINE__);
    } catch (const win::Error_t&) {
        throw CharError(__FILE__, __LINE__, static_cast<long>(static_cast<std::uint16_t>(c)), locale);
    }
    return static_cast<wchar_t>(u_toupper(static_cast<UChar32>(c)));
}

char ToUpper(char c, LocaleId_t locale) {
    try {
        IcuLocale(locale, __FILE__, __LINE__);
    } catch (const win::Error_t&) {
        // The byte is reported as a signed number: 0xE9 appears as -23.
        throw CharError(__FILE__, __LINE__, static_cast<signed char>(c), locale);
    }
    std::string upper = WideToNarrow(std::wstring(1, static_cast<wchar_t>(u_toupper(WidenChar(c, locale)))),
                                     NarrowCodePage(locale));
    // A capital missing from the code page comes back as "?", and the original is kept instead.
    // The micro sign 0xB5 is such a case, as its capital is U+039C.
    return upper.size() == 1 && upper[0] != '?' ? upper[0] : c;
}

std::uint16_t GetCharType(wchar_t c, LocaleId_t locale) {
    try {
        IcuLocale(locale, __FILE__, __LINE__);
    } catch (const win::Error_t&) {
        throw CharError(__FILE__, __LINE__, static_cast<long>(static_cast<std::uint16_t>(c)), locale);
    }
    return CharType(static_cast<char32_t>(c));
}

std::uint16_t GetCharType(char c, LocaleId_t locale) {
    try {
        IcuLocale(locale, __FILE__, __LINE__);
    } catch (const win::Error_t&) {
        throw CharError(__FILE__, __LINE__, static_cast<signed char>(c), locale);
    }
    // Widening comes first, so byte 0xE9 is classified as the letter "é" and not by its raw value.
    return CharType(static_cast<char32_t>(WidenChar(c, locale)));
}

// 0x3DF is all the class bits except CharControl (0x3FF less 0x020), so a character with only the
// control bit, such as 0x07, fails.
bool IsPrintable(char c, LocaleId_t locale) { return (GetCharType(c, locale) & 0x3DF) != 0; }
bool IsPrintable(wchar_t c, LocaleId_t locale) { return (GetCharType(c, locale) & 0x3DF) != 0; }

// The apostrophe counts as part of a word, so "O'HARE" reaches the mixed-case conversion in one
// piece.
bool IsWordSeparator(char c, LocaleId_t locale) {
    return (GetCharType(c, locale) & (CharAlpha | CharDigit)) == 0 && c != '\'';
}
bool IsWordSeparator(wchar_t c, LocaleId_t locale) {
    return (GetCharType(c, locale) & (CharAlpha | CharDigit)) == 0 && c != L'\'';
}

bool IsAlphaNumeric(wchar_t c, LocaleId_t locale) { return (GetCharType(c, locale) & (CharAlpha | CharDigit)) != 0; }

// ------------------------------------------------------------------ formatting

void FormatPlaceholders(std::wstring& text, const std::vector<std::wstring>& arguments, const char* file,
                        unsigned line) {
    static const std::wstring marker = L"$@";
    static const std::wstring digits = L"123456789";
    // A set, so that a placeholder used twice counts once in the final check.
    std::set<std::size_t> used;
    std::size_t p = text.find(marker);
    while (p != std::wstring::npos) {
        // Must precede the next check, which would otherwise index before the start of the text.
        // In "Go %1$@" the marker is found at 5, the percent sign at 3 and the digit at 4.
        Assert(p >= 2, file, line);
        Assert(text[p - 2] == L'%', file, line);
        const std::size_t digit = digits.find(text[p - 1]);
        // Only one digit from 1 to 9 is accepted: "%10$@" fails, because the character before the
        // marker is 0.
        Assert(digit != std::wstring::npos, file, line);
        const std::size_t n = digit + 1;
        Assert(n <= arguments.size(), file, line);
        used.insert(n);
        const std::wstring& argument = arguments[n - 1];
        text.replace(p - 2, 4, argument);
        // Resumes after the inserted text. With "west" for "%1$@" in "Go %1$@", four characters
        // are replaced at 3 and the search goes on from 7.
        p = text.find(marker, p - 2 + argument.size());
    }
    // Each number stored lies between 1 and the argument count, so equal sizes prove that every
    // argument was used.
    Assert(used.size() == arguments.size(), file, line);
}

std::wstring Format(const std::wstring& text, const std::vector<std::wstring>& arguments, const char* file,
                    unsigned line) {
    // Works on a copy, so the caller's text stays whole even if a check fails halfway.
    std::wstring result = text;
    FormatPlaceholders(result, arguments, file, line);
    return result;
}

std::string IntToString(std::int32_t value) { return std::to_string(value); }

std::wstring TrimRight(const std::wstring& text) {
    const std::size_t last = text.find_last_not_of(L' ');
    return last == std::wstring::npos ? std::wstring() : text.substr(0, last + 1);
}

void HexDump(const std::uint8_t* begin, const std::uint8_t* end, std::wostream& out, bool withAscii) {
    const LocaleId_t locale = win::UserDefaultLocale();
    std::wstring ascii;
    // The offset has 16 bits to fit its four digits: after the row FFF0 it starts again at 0000.
    // As 65536 is a multiple of 16, the rows stay aligned.
    std::uint16_t i = 0;
    // Base and fill stay set on the stream after the call, whereas the width holds for one output
    // only and is set again each time.
    out << std::hex << std::setfill(L'0');
    for (const std::uint8_t* p = begin; p != end; ++p, ++i) {
        if (i % 16 == 0) {
            out << std::setw(4) << i << L": ";
        }
        out << std::setw(2) << static_cast<unsigned>(*p) << L' ';
        if (withAscii) {
            const char c = static_cast<char>(*p);
            ascii += IsPrintable(c, locale) ? WidenChar(c, locale) : L'.';
        }
        if (i % 16 == 15) {
            out << L"  " << ascii << L'\n';
            ascii.clear();
        }
    }
    const unsigned partial = i % 16;
    if (partial != 0 || withAscii) {
        if (partial != 0) {
            // Each missing byte takes three columns, so a last row of 5 bytes gets 33 spaces and
            // its text lines up with the rows above.
            for (unsigned k = partial; k < 16; ++k) {
                out << L"   ";
            }
        }
        out << L"  " << ascii << L'\n';
    }
}

// Cuts the parts from the front: "C:\maps\a.b.txt" gives "C:", "\maps\", "a.b" and ".txt". Joined
// in that order they give the path again.
SplitPath_t::SplitPath_t(const std::wstring& path) {
    std::wstring rest = path;
    if (rest.size() >= 2 && rest[1] == L':' && std::iswalpha(static_cast<wint_t>(rest[0]))) {
        m_drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const std::size_t slash = rest.find_last_of(L"/\\");
    if (slash != std::wstring::npos) {
        m_directory = rest.substr(0, slash + 1);
        rest.erase(0, slash + 1);
    }
    // Searched after the directory is removed, so the dot in "v1.2/readme" starts no extension. A
    // leading dot does: ".profile" has an empty name.
    const std::size_t dot = rest.rfind(L'.');
    if (dot != std::wstring::npos) {
        m_extension = rest.substr(dot);
        rest.erase(dot);
    }
    m_name = rest;
}

win::CriticalSection_t& GetGlobalLock() {
    // Built on first use, and the language guarantees that threads calling at the same moment get
    // one fully built lock.
    static win::CriticalSection_t lock;
    return lock;
}

}  // namespace glo
