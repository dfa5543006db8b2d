#pragma once
// The map language of the program, the Windows locale of a map's code page,
// and the text work behind the map reader's text hooks. The reader's "wide"
// buffers hold UTF-16 code units (char16_t), not wchar_t.

#include "GLO_String.h"

#include <cstdint>

namespace mpl {

// The map language code of a Windows language identifier; 0 (no preference)
// for a language the maps do not name.
std::uint8_t MapLanguageOf(std::uint16_t languageId);
// The map language of the program's own language.
std::uint8_t GetMapLanguage();

// The user's ANSI code page (65001 on UTF-8 systems), read once.
std::uint32_t UserAnsiCodePage();

// The Windows locale of a map's code page on this system.
glo::LocaleId_t CodePageToLocale(std::uint32_t codePage);
// The same for a given user: 1250 and 1252 become the user's language (with
// its default sub-language) when they are the user's ANSI code page.
glo::LocaleId_t CodePageToLocale(std::uint32_t codePage, std::uint32_t userAnsiCodePage, glo::LocaleId_t userLcid);

namespace text {

// Copies the source into size bytes, bounded by its terminating zero; the
// rest is zero-filled and the text always ends within the size.
void CopyText(char* target, const char* source, std::uint32_t size);
// Zero-terminated UTF-16 in the buffer (at most size / 2 units) to narrow
// text of the code page, in place: at most size - 1 bytes, zeros after them.
// win::Error_t for a code page that cannot be converted to.
void ToNarrow(void* buffer, std::uint32_t size, std::uint32_t codePage);
// Zero-terminated narrow text of the code page in the buffer (at most size
// bytes) to UTF-16, in place: at most size / 2 - 1 units, zeros after them.
void ToWide(void* buffer, std::uint32_t size, std::uint32_t codePage);
// The byte, taken as U+00XX, is a letter or a digit in the code page's
// locale; never raises.
bool IsAlphaNumeric(std::uint8_t character, std::uint32_t codePage);
void ToMixedCase(std::uint32_t codePage, char* text);

// A road's label and the direction of the road for it.
struct DirectionPair_t {
    std::uint32_t label = 0;
    std::uint8_t direction = 0;
};
inline constexpr std::uint32_t NoLabel = 0xFFFFFFFFu;
// The compass letter of direction codes 1 to 12, else 0.
char DirectionLetter(std::uint8_t code);
// Appends a blank and the letter of the first pair that names the label (a
// pair with label NoLabel ends the list) to a text in a buffer of size bytes:
// false, with the text unchanged, when it is empty or would not fit with its
// terminator, or when no pair names the label or its code has no letter.
bool AppendDirection(char* text, std::uint32_t size, std::uint32_t label, const DirectionPair_t* pairs,
                     std::uint32_t count);

}  // namespace text

}  // namespace mpl
