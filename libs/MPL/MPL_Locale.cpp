/*
 * Maps Windows language identifiers to map language codes and code pages to locales, and converts
 * text in place between UTF-16 and narrow code pages. The character tests and mixed-case work
 * choose their locale through CodePageToLocale, which in turn depends on the user's code page and
 * locale. The buffer functions take the full size in bytes and keep room for a terminator. The
 * UTF-16 helpers assume that a wchar_t can hold a whole code point, so surrogate pairs are joined
 * on the way in and split on the way out.
 */
#include "MPL_Locale.h"

#include "GLO_Exception.h"
#include "GLO_MixedCase.h"
#include "WIN_Encoding.h"
#include "WIN_Locale.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace mpl {

namespace {

// A language identifier holds the primary language in its low 10 bits and the sub-language above
// them: 0x0416 splits into primary 22 and sub-language 1.
constexpr std::uint16_t Primary(std::uint16_t languageId) { return languageId & 0x3FF; }
constexpr std::uint16_t Sub(std::uint16_t languageId) { return languageId >> 10; }

}  // namespace

std::uint8_t MapLanguageOf(std::uint16_t languageId) {
    struct Entry_t {
        std::uint16_t primary;
        std::uint8_t code;
    };
    static constexpr Entry_t table[] = {
        {12, 1},  {7, 2},   {19, 3},  {9, 4},   {16, 5},  {11, 6},  {29, 7},  {10, 8},  {6, 14},
        {20, 15}, {27, 17}, {5, 18},  {26, 19}, {14, 20}, {21, 21}, {31, 22}, {8, 23},  {36, 24},
        {25, 25}, {18, 36}, {17, 37},
    };
    const std::uint16_t primary = Primary(languageId);
    const std::uint16_t sub = Sub(languageId);
    // These two languages have separate codes per sub-language, so they are settled before the
    // table, which looks at the primary language alone. 0x0816 has sub-language 2 and gives 16,
    // 0x0416 gives 35; another sub-language gives 0.
    if (primary == 22) {  // Portuguese: Portugal or Brazil
        return sub == 2 ? 16 : sub == 1 ? 35 : 0;
    }
    if (primary == 4) {  // Chinese: simplified or traditional
        return sub == 2 ? 38 : sub == 1 ? 39 : 0;
    }
    for (const Entry_t& entry : table) {
        if (entry.primary == primary) {
            return entry.code;
        }
    }
    return 0;
}

std::uint8_t GetMapLanguage() { return MapLanguageOf(win::ProgramLanguageId()); }

std::uint32_t UserAnsiCodePage() {
    // The setting arrives as text and is parsed once; a later change of the user's setting is not
    // seen by this process.
    static const std::uint32_t codePage = [] {
        std::istringstream in(win::GetLocaleString(win::UserDefaultLcid(), win::LocaleIDefaultAnsiCodePage));
        std::uint32_t value = 0;
        in >> value;
        GLO_ASSERT(!in.fail());
        return value;
    }();
    return codePage;
}

glo::LocaleId_t CodePageToLocale(std::uint32_t codePage, std::uint32_t userAnsiCodePage, glo::LocaleId_t userLcid) {
    // Keeps the primary language and forces sub-language 1, dropping sort bits as well: 2055 %
    // 1024 is 7, so the result is 1031.
    const glo::LocaleId_t userLanguage = 1024 + (userLcid % 1024);
    switch (codePage) {
    case 932:
        return 1041;
    case 936:
        return 2052;
    case 949:
        return 1042;
    case 950:
        return 1028;
    // Several languages share this code page, so the page alone cannot name one. The user's
    // language is taken only if it uses the same page; with a user code page of 65001 the fixed
    // locale is returned.
    case 1250:
        return userAnsiCodePage == 1250 ? userLanguage : 1045;
    case 1251:
        return 1049;
    case 1252:
        return userAnsiCodePage == 1252 ? userLanguage : 1033;
    case 1253:
        return 1032;
    case 1254:
        return 1055;
    default:
        return 1024;
    }
}

glo::LocaleId_t CodePageToLocale(std::uint32_t codePage) {
    return CodePageToLocale(codePage, UserAnsiCodePage(), win::UserDefaultLcid());
}

namespace text {

void CopyText(char* target, const char* source, std::uint32_t size) {
    // Without this return, size - 1 would wrap to a huge bound.
    if (size == 0) {
        return;
    }
    // One byte is held back for the terminator: with size 4, "abcdef" is cut to "abc" and one zero
    // follows.
    const std::size_t length = strnlen(source, size - 1);
    std::memcpy(target, source, length);
    std::memset(target + length, 0, size - length);
}

namespace {

// UTF-16 units to wide text, pairing surrogates.
std::wstring FromUtf16(const char16_t* units, std::size_t count) {
    std::wstring out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        // A surrogate without its partner, also one at the very end, is passed on as a single
        // character rather than dropped.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::u16string ToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give 0xD83D and its low
        // ten bits 0x200 give 0xDE00.
        const char32_t c = static_cast<char32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace

void ToNarrow(void* buffer, std::uint32_t size, std::uint32_t codePage) {
    auto* bytes = static_cast<char*>(buffer);
    // The units are read byte-wise: the caller's buffer need not be aligned.
    std::vector<char16_t> units(size / 2);
    std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t));
    const auto end = std::find(units.begin(), units.end(), u'\0');
    // Source and target are the same buffer, so the conversion finishes before anything is
    // cleared; a code page that raises leaves the buffer as it was.
    const std::string narrow =
        glo::WideToNarrow(FromUtf16(units.data(), static_cast<std::size_t>(end - units.begin())), codePage);
    std::memset(bytes, 0, size);
    if (size > 0) {
        std::memcpy(bytes, narrow.data(), std::min<std::size_t>(narrow.size(), size - 1));
    }
}

void ToWide(void* buffer, std::uint32_t size, std::uint32_t codePage) {
    auto* bytes = static_cast<char*>(buffer);
    const std::string narrow(bytes, strnlen(bytes, size));
    const std::u16string wide = ToUtf16(glo::StringToWide(narrow, codePage));
    std::memset(bytes, 0, size);
    // One unit is kept for the terminator, and the test keeps sizes 0 and 1 from wrapping: size 9
    // holds 4 units, so 3 of text.
    const std::size_t room = size / 2 > 0 ? size / 2 - 1 : 0;
    std::memcpy(bytes, wide.data(), std::min(wide.size(), room) * sizeof(char16_t));
}

bool IsAlphaNumeric(std::uint8_t character, std::uint32_t codePage) {
    try {
        // The code page only selects the locale; the byte itself is not converted.
        const std::uint16_t type = glo::GetCharType(static_cast<wchar_t>(character), CodePageToLocale(codePage));
        return (type & (glo::CharAlpha | glo::CharDigit)) != 0;
    } catch (...) {
        return false;
    }
}

void ToMixedCase(std::uint32_t codePage, char* text) { glo::ToMixedCase(text, CodePageToLocale(codePage)); }

char DirectionLetter(std::uint8_t code) {
    static constexpr char letters[] = "NSEWNSEONSEO";
    // Code 4 gives 'W' and code 8 gives 'O'. The upper bound also keeps the array's own terminator
    // out of reach.
    return code >= 1 && code <= 12 ? letters[code - 1] : '\0';
}

bool AppendDirection(char* text, std::uint32_t size, std::uint32_t label, const DirectionPair_t* pairs,
                     std::uint32_t count) {
    if (label == NoLabel) {
        return false;
    }
    // A buffer without a terminator yields a length equal to size, which the next test refuses.
    const std::size_t length = strnlen(text, size);
    // Blank, letter and terminator must fit; written so that no size can wrap.
    if (length == 0 || length + 3 >= size) {
        return false;
    }
    for (std::uint32_t i = 0; i < count && pairs[i].label != NoLabel; ++i) {
        if (pairs[i].label == label) {
            // The first pair with this label decides: if its code has no letter, later pairs are
            // not tried.
            const char letter = DirectionLetter(pairs[i].direction);
            if (letter == '\0') {
                return false;
            }
            text[length] = ' ';
            text[length + 1] = letter;
            text[length + 2] = '\0';
            return true;
        }
    }
    return false;
}

}  // namespace text

}  // namespace mpl
