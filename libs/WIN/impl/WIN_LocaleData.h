#pragma once
// Locale data behind WIN_Locale and WIN_Encoding (private to the WIN module).

#include "GLO_String.h"

#include <string>

namespace win::impl {

// The ICU name of a locale identifier, pseudo-locales resolved to the user's;
// empty when the identifier is unknown.
std::string IcuLocaleName(glo::LocaleId_t locale);
// The ISO language and country codes of an ICU locale name.
std::string IcuLanguage(const std::string& name);
std::string IcuCountry(const std::string& name);

// The three-letter language abbreviation Windows gives a locale ("ENU" for
// English (United States), "FRC" for French (Canada)); for a locale it has
// no abbreviation of its own, the ISO 639-2 code of the language in capitals.
std::string LanguageAbbreviation(glo::LocaleId_t locale, const std::string& icuName);

// The Windows code page of a codeset name as nl_langinfo gives it ("UTF-8" is
// 65001, "ANSI_X3.4-1968" 20127, "ISO-8859-15" 28605 ...); 20127, the common
// subset of all, for a codeset without a counterpart.
glo::CodePage_t CodePageFromCodeset(const std::string& codeset);
// The code page of the process locale's codeset (the C locale's is ASCII).
glo::CodePage_t ProcessCodePage();
// The Windows ANSI code page of a locale's language; 0 for a language that
// Windows serves only in Unicode.
glo::CodePage_t AnsiCodePageOfLanguage(glo::LocaleId_t locale);
// The ANSI code page of a locale: the process code page for the user's locale
// and the pseudo-locales (and for Unicode-only languages), else the language's.
glo::CodePage_t AnsiCodePageOfLocale(glo::LocaleId_t locale);

}  // namespace win::impl
