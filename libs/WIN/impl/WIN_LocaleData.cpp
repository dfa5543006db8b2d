/*
 * Maps Windows locale identifiers to ICU names, language abbreviations and ANSI code pages, and
 * codeset names to Windows code page numbers. Abbreviations and ANSI code pages come from fixed
 * tables first; ICU or the codeset of the process locale answers for what the tables do not hold.
 * Where the user's locale is asked for, its code page comes from the environment's codeset and not
 * from the language tables. Nothing is kept between calls, so no order of calls is needed.
 */
#include "impl/WIN_LocaleData.h"

#include "WIN_Locale.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace win::impl {

namespace {

// Makes the spellings of one codeset compare equal: "utf8" and "UTF-8" both become "UTF8". Only
// "-" and "_" are dropped, so "ANSI_X3.4-1968" keeps its dot and becomes "ANSIX3.41968".
std::string Normalised(const std::string& codeset) {
    std::string out;
    for (char c : codeset) {
        if (c != '-' && c != '_') {
            // std::toupper is undefined for negative values, which a plain char may hold, hence
            // the cast.
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// Code page of the number after a prefix ("CP1252", "WINDOWS1251"); 0 when the
// name is not of that form.
glo::CodePage_t Numbered(const std::string& name, const std::string& prefix) {
    // A bare prefix is refused here, because the digit test below would pass an empty rest.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return 0;
    }
    const std::string digits = name.substr(prefix.size());
    // Without this test strtoul would stop at the first other character and read "CP1252X" as
    // 1252.
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return 0;
    }
    return static_cast<glo::CodePage_t>(std::strtoul(digits.c_str(), nullptr, 10));
}

// A row of both tables below: primary is the 10-bit primary language in kLanguages, but the whole
// 16-bit language identifier in kByLocale.
struct Language_t {
    unsigned primary;
    glo::CodePage_t codePage;
};

// The ANSI code page of each primary language (low 10 bits of the locale id).
constexpr Language_t kLanguages[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x05, 1250}, {0x06, 1252}, {0x07, 1252}, {0x08, 1253},
    {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252}, {0x0D, 1255}, {0x0E, 1250}, {0x0F, 1252},
    {0x10, 1252}, {0x11, 932},  {0x12, 949},  {0x13, 1252}, {0x14, 1252}, {0x15, 1250}, {0x16, 1252},
    {0x18, 1250}, {0x19, 1251}, {0x1B, 1250}, {0x1C, 1250}, {0x1D, 1252}, {0x1E, 874},  {0x1F, 1254},
    {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257}, {0x26, 1257},
    {0x27, 1257}, {0x29, 1256}, {0x2A, 1258}, {0x2D, 1252}, {0x2F, 1251}, {0x36, 1252}, {0x38, 1252},
    {0x3E, 1252}, {0x3F, 1251}, {0x40, 1251}, {0x41, 1252}, {0x44, 1251}, {0x50, 1251}, {0x56, 1252},
};

// Languages written in Latin or Cyrillic letters by sub-language.
constexpr Language_t kByLocale[] = {
    {0x0404, 950},  {0x0804, 936},  {0x0C04, 950},  {0x1004, 936},  {0x1404, 950},   // Chinese
    {0x041A, 1250}, {0x081A, 1250}, {0x0C1A, 1251}, {0x101A, 1250}, {0x141A, 1250},  // Croatian, Serbian, Bosnian
    {0x181A, 1250}, {0x1C1A, 1251}, {0x201A, 1251}, {0x241A, 1250}, {0x281A, 1251},
    {0x042C, 1254}, {0x082C, 1251}, {0x0443, 1254}, {0x0843, 1251},                  // Azerbaijani, Uzbek
};

// The identifier is the full low 16 bits, sub-language included, so each regional form needs its
// own row.
struct Abbreviation_t {
    glo::LocaleId_t locale;
    const char* text;
};

// The abbreviations of the locales Windows has long known.
constexpr Abbreviation_t kAbbreviations[] = {
    {0x0401, "ARA"}, {0x0402, "BGR"}, {0x0403, "CAT"}, {0x0404, "CHT"}, {0x0804, "CHS"}, {0x0C04, "ZHH"},
    {0x1004, "ZHI"}, {0x1404, "ZHM"}, {0x0405, "CSY"}, {0x0406, "DAN"}, {0x0407, "DEU"}, {0x0807, "DES"},
    {0x0C07, "DEA"}, {0x1007, "DEL"}, {0x1407, "DEC"}, {0x0408, "ELL"}, {0x0409, "ENU"}, {0x0809, "ENG"},
    {0x0C09, "ENA"}, {0x1009, "ENC"}, {0x1409, "ENZ"}, {0x1809, "ENI"}, {0x1C09, "ENS"}, {0x040A, "ESP"},
    {0x080A, "ESM"}, {0x0C0A, "ESN"}, {0x040B, "FIN"}, {0x040C, "FRA"}, {0x080C, "FRB"}, {0x0C0C, "FRC"},
    {0x100C, "FRS"}, {0x140C, "FRL"}, {0x040D, "HEB"}, {0x040E, "HUN"}, {0x040F, "ISL"}, {0x0410, "ITA"},
    {0x0810, "ITS"}, {0x0411, "JPN"}, {0x0412, "KOR"}, {0x0413, "NLD"}, {0x0813, "NLB"}, {0x0414, "NOR"},
    {0x0814, "NON"}, {0x0415, "PLK"}, {0x0416, "PTB"}, {0x0816, "PTG"}, {0x0418, "ROM"}, {0x0419, "RUS"},
    {0x041A, "HRV"}, {0x081A, "SRL"}, {0x0C1A, "SRB"}, {0x041B, "SKY"}, {0x041C, "SQI"}, {0x041D, "SVE"},
    {0x081D, "SVF"}, {0x041E, "THA"}, {0x041F, "TRK"}, {0x0421, "IND"}, {0x0422, "UKR"}, {0x0423, "BEL"},
    {0x0424, "SLV"}, {0x0425, "ETI"}, {0x0426, "LVI"}, {0x0427, "LTH"}, {0x042A, "VIT"}, {0x042D, "EUQ"},
    {0x0436, "AFK"}, {0x0438, "FOS"}, {0x0439, "HIN"}, {0x043E, "MSL"}, {0x0456, "GLC"},
};

}  // namespace

// An exact match of language and sub-language comes from the table (0x0C0C gives "FRC"); a French
// one that is not listed, such as 0x180C, gets ICU's code for icuName, "FRA". The name must
// therefore belong to the same locale as the identifier.
std::string LanguageAbbreviation(glo::LocaleId_t locale, const std::string& icuName) {
    if (locale == LocaleUserDefault || locale == LocaleSystemDefault) {
        locale = UserDefaultLcid();
    }
    for (const Abbreviation_t& entry : kAbbreviations) {
        // The mask drops the sort order above bit 15, so 0x00010407 finds the row of 0x0407.
        if (entry.locale == (locale & 0xFFFF)) {
            return entry.text;
        }
    }
    // ICU gives an empty string for a language it does not know, and the result is then empty too.
    std::string code = uloc_getISO3Language(icuName.c_str());
    for (char& c : code) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string IcuLocaleName(glo::LocaleId_t locale) {
    if (locale == LocaleUserDefault || locale == LocaleSystemDefault) {
        locale = UserDefaultLcid();
    }
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(locale, name, sizeof name, &status);
    // An exact fit of the buffer is only a warning to ICU, with no terminator written, so the
    // string is built from the length.
    if (U_FAILURE(status) || length <= 0) {
        return std::string();
    }
    return std::string(name, static_cast<std::size_t>(length));
}

// "fr_CA" gives "fr"; the result is empty when the name has no language or ICU reports a failure.
std::string IcuLanguage(const std::string& name) {
    char buffer[ULOC_LANG_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLanguage(name.c_str(), buffer, sizeof buffer, &status);
    return U_FAILURE(status) || length <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

// "fr_CA" gives "CA", while a name without a country, such as "fr", gives an empty string.
std::string IcuCountry(const std::string& name) {
    char buffer[ULOC_COUNTRY_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getCountry(name.c_str(), buffer, sizeof buffer, &status);
    return U_FAILURE(status) || length <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

glo::CodePage_t CodePageFromCodeset(const std::string& codeset) {
    const std::string name = Normalised(codeset);
    if (name == "UTF8") return 65001;
    if (name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII") return 20127;
    // "ISO-8859-15" arrives as "ISO885915", so the part is 15 and the page 28590 + 15 = 28605. A
    // part outside 1 to 16 matches nothing further down and ends at 20127.
    if (glo::CodePage_t part = Numbered(name, "ISO8859"); part >= 1 && part <= 16) return 28590 + part;
    // The number is taken as it stands; 0 stands for no match and lets the search go on.
    if (glo::CodePage_t page = Numbered(name, "CP"); page != 0) return page;
    if (glo::CodePage_t page = Numbered(name, "WINDOWS"); page != 0) return page;
    if (name == "KOI8R") return 20866;
    if (name == "KOI8U") return 21866;
    if (name == "SHIFTJIS" || name == "SJIS") return 932;
    if (name == "GBK" || name == "GB2312") return 936;
    if (name == "GB18030") return 54936;
    if (name == "BIG5" || name == "BIG5HKSCS") return 950;
    if (name == "EUCKR") return 949;
    if (name == "TIS620") return 874;
    return 20127;
}

glo::CodePage_t ProcessCodePage() {
    // The locale the environment names, as setlocale(LC_ALL, "") would take
    // it; one the system does not have leaves the process in the C locale.
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return 20127;
    }
    // The name belongs to the locale object, so it is copied before freelocale.
    const std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return CodePageFromCodeset(codeset);
}

// The whole identifier is tried first, since one primary language can have several scripts: 0x081A
// gives 1250 and 0x0C1A gives 1251. Otherwise the low 10 bits decide: 0x0C07 & 0x3FF is 0x07, so
// 1252. Pseudo-locales are not resolved here.
glo::CodePage_t AnsiCodePageOfLanguage(glo::LocaleId_t locale) {
    for (const Language_t& entry : kByLocale) {
        if (entry.primary == (locale & 0xFFFF)) {
            return entry.codePage;
        }
    }
    for (const Language_t& entry : kLanguages) {
        if (entry.primary == (locale & 0x3FF)) {
            return entry.codePage;
        }
    }
    return 0;
}

glo::CodePage_t AnsiCodePageOfLocale(glo::LocaleId_t locale) {
    // The user's locale follows the environment even when its language has a row: with a UTF-8
    // codeset the answer is 65001, not the table's page.
    if (locale == LocaleUserDefault || locale == LocaleSystemDefault || locale == UserDefaultLcid()) {
        return ProcessCodePage();
    }
    const glo::CodePage_t codePage = AnsiCodePageOfLanguage(locale);
    return codePage != 0 ? codePage : ProcessCodePage();
}

}  // namespace win::impl
