#pragma once
// Locale facts of the process. The user's locale is the one the environment
// names (LC_ALL, LC_CTYPE, LANG), as a Windows locale identifier.

#include "GLO_String.h"

#include <string>
#include <vector>

namespace win {

// Pseudo-locales that stand for the user's and the system's default.
inline constexpr glo::LocaleId_t LocaleUserDefault = 0x0400;
inline constexpr glo::LocaleId_t LocaleSystemDefault = 0x0800;

// Locale items of GetLocaleString.
inline constexpr std::uint32_t LocaleSAbbrevLangName = 0x03;    // "ENU", "DEU", "FRC" ...
inline constexpr std::uint32_t LocaleSIso639LangName = 0x59;    // "en"
inline constexpr std::uint32_t LocaleSIso3166CtryName = 0x5A;   // "US"
inline constexpr std::uint32_t LocaleIDefaultAnsiCodePage = 0x1004;

// 1024: the pseudo-locale of the user's default, used for comparisons.
const glo::LocaleId_t& UserDefaultLocale();
// The user's locale identifier; 1033 when the environment names none (C, POSIX).
const glo::LocaleId_t& UserDefaultLcid();

// A locale item as narrow text (converted with the ASCII code page); an unknown
// locale is win::Error_t 87, an unknown item 1004. The ANSI code page of the
// user's locale (and of the two pseudo-locales) is the one of the process
// locale's codeset (65001 under UTF-8); other locales answer the Windows code
// page of their language.
std::string GetLocaleString(glo::LocaleId_t locale, std::uint32_t item);

// The languages the user and the system want the program's texts in: the
// user's from the environment (LC_ALL, LC_MESSAGES, LANG), the system's from
// /etc/default/locale or /etc/locale.conf; 1033 when they name none.
glo::LocaleId_t GetUserDefaultUILanguage();
glo::LocaleId_t GetSystemDefaultUILanguage();
// The pseudo-locales become the user's locale, a language without a country
// (sub-language 0) the locale of its main country (0x000C French gives 0x040C
// French (France)); any other identifier stays as it is.
glo::LocaleId_t ConvertDefaultLocale(glo::LocaleId_t locale);

// The languages whose resource library (the program's name, a three-letter
// code, ".so") a program tries, in order: the user's interface language, its
// primary language, the system's and its primary language, then the system
// default; and the code of one: "LOC" for the system default, else the
// locale's abbreviation, empty when there is none.
std::vector<glo::LocaleId_t> ResourceLanguageOrder(glo::LocaleId_t userLanguage, glo::LocaleId_t systemLanguage);
std::wstring ResourceLanguageCode(glo::LocaleId_t locale);

}  // namespace win
