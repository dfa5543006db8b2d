#pragma once
// Mixed-case display of names that devices and map data store in upper case:
// "JOHN F KENNEDY INTL" becomes "John F Kennedy Intl", with fixed exceptions
// for aviation and direction abbreviations, short connecting words, names
// beginning with "Mc" and letters after an apostrophe.

#include "GLO_String.h"

#include <string>

namespace glo {

// True for the languages that write names in mixed case (the primary
// language, the low 10 bits of the locale identifier).
bool IsMixedCaseLanguage(LocaleId_t locale);

// Converts in place when the locale's language writes names in mixed case,
// else leaves the text unchanged. The locale also rules case mapping and the
// character classes.
void ToMixedCase(std::wstring& text, LocaleId_t locale);
// The same over a zero-terminated narrow text in the locale's code page.
void ToMixedCase(char* text, LocaleId_t locale);

// The steps of the conversion of one word [begin, end).
// All but the first character to lower case.
void LowerTail(wchar_t* begin, wchar_t* end, LocaleId_t locale);
void LowerTail(char* begin, char* end, LocaleId_t locale);
// A word longer than two characters that starts with "MC".
bool StartsWithMc(const wchar_t* begin, const wchar_t* end);
bool StartsWithMc(const char* begin, const char* end);
// The character after each apostrophe that has at least two more characters
// of the word after it goes to upper case.
void CapitalizeAfterApostrophes(wchar_t* begin, wchar_t* end, LocaleId_t locale);
void CapitalizeAfterApostrophes(char* begin, char* end, LocaleId_t locale);

}  // namespace glo
