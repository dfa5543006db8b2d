/*
 * Derives Windows locale identifiers from environment variables and configuration files, and
 * answers single facts about a locale. The names found in either source end in LcidOfName, which
 * falls back to 1033. ResourceLanguageOrder normalises its candidates through
 * ConvertDefaultLocale, and ResourceLanguageCode turns one candidate into a short code through
 * GetLocaleString. UserDefaultLcid is worked out once and kept, whereas the two interface-language
 * functions read their sources on each call.
 */
#include "WIN_Locale.h"

#include "GLO_Exception.h"
#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "impl/WIN_LocaleData.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

namespace win {

namespace {

// The locale identifier of a POSIX locale name ("de_DE.UTF-8@euro"); 1033
// for C, POSIX and names ICU does not know.
glo::LocaleId_t LcidOfName(std::string name) {
    // Cuts off codeset and modifier: "de_DE.UTF-8@euro" becomes "de_DE". With neither present,
    // find_first_of gives npos and substr keeps the whole name.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX" || name.empty()) {
        return 1033;
    }
    const std::uint32_t id = uloc_getLCID(name.c_str());
    return id != 0 ? id : 1033;
}

// The first of the variables that is set and not empty.
const char* FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

glo::LocaleId_t LocaleFromEnvironment() {
    // The order is the POSIX precedence: LC_ALL overrides the category's own variable, and LANG is
    // the last resort.
    const char* name = FirstSet({"LC_ALL", "LC_CTYPE", "LANG"});
    return name != nullptr ? LcidOfName(name) : 1033;
}

// LC_MESSAGES, else LANG, of a locale configuration file; empty when neither.
std::string ConfiguredLanguage(const char* path) {
    // A file that cannot be opened ends the loop at once and gives an empty result, so
    // GetSystemDefaultUILanguage moves on to its next path.
    std::ifstream in(path);
    std::string line;
    std::string lang;
    std::string messages;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        // Shell-style quotes are dropped: LANG="fr_FR.UTF-8" gives fr_FR.UTF-8. When a key occurs
        // twice, the later line wins.
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (key == "LANG") {
            lang = value;
        } else if (key == "LC_MESSAGES") {
            messages = value;
        }
    }
    return messages.empty() ? lang : messages;
}

}  // namespace

const glo::LocaleId_t& UserDefaultLocale() {
    static const glo::LocaleId_t locale = LocaleUserDefault;
    return locale;
}

const glo::LocaleId_t& UserDefaultLcid() {
    static const glo::LocaleId_t locale = LocaleFromEnvironment();
    return locale;
}

std::string GetLocaleString(glo::LocaleId_t locale, std::uint32_t item) {
    const std::string name = impl::IcuLocaleName(locale);
    if (name.empty()) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
    std::wstring value;
    switch (item) {
    case LocaleIDefaultAnsiCodePage: value = std::to_wstring(impl::AnsiCodePageOfLocale(locale)); break;
    case LocaleSIso639LangName: value = glo::NarrowToWide(impl::IcuLanguage(name), glo::Utf8CodePage, true); break;
    case LocaleSAbbrevLangName: value = glo::NarrowToWide(impl::LanguageAbbreviation(locale, name), glo::Utf8CodePage, true); break;
    case LocaleSIso3166CtryName: value = glo::NarrowToWide(impl::IcuCountry(name), glo::Utf8CodePage, true); break;
    default: throw Error_t(__FILE__, __LINE__, ErrorInvalidFlags);
    }
    return glo::WideToNarrow(value, AsciiCodePage());
}

glo::LocaleId_t GetUserDefaultUILanguage() {
    const char* name = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
    return name != nullptr ? LcidOfName(name) : 1033;
}

glo::LocaleId_t GetSystemDefaultUILanguage() {
    for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
        const std::string name = ConfiguredLanguage(path);
        if (!name.empty()) {
            return LcidOfName(name);
        }
    }
    return 1033;
}

glo::LocaleId_t ConvertDefaultLocale(glo::LocaleId_t locale) {
    if (locale == LocaleUserDefault || locale == LocaleSystemDefault) {
        return UserDefaultLcid();
    }
    // The low 10 bits are the primary language, the bits above them the sub-language. 0x000C >> 10
    // is 0, so 0x0400 | 0x000C gives 0x040C; 0x0407 already has sub-language 1 and is returned
    // unchanged, as is 0.
    const glo::LocaleId_t language = locale & 0xFFFF;
    if (language != 0 && (language >> 10) == 0) {
        return (1u << 10) | language;  // the default sub-language
    }
    return locale;
}

std::vector<glo::LocaleId_t> ResourceLanguageOrder(glo::LocaleId_t userLanguage, glo::LocaleId_t systemLanguage) {
    // Masks off the sub-language: 0x0C0C becomes 0x000C, which ConvertDefaultLocale turns into
    // 0x040C. Duplicates stay in the list, so 0x0407 yields 0x0407 twice.
    const auto primary = [](glo::LocaleId_t language) { return language & 0x3FF; };
    return {ConvertDefaultLocale(userLanguage), ConvertDefaultLocale(primary(userLanguage)),
            ConvertDefaultLocale(systemLanguage), ConvertDefaultLocale(primary(systemLanguage)),
            LocaleSystemDefault};
}

std::wstring ResourceLanguageCode(glo::LocaleId_t locale) {
    if (locale == LocaleSystemDefault) {
        return L"LOC";
    }
    try {
        const std::string code = GetLocaleString(locale, LocaleSAbbrevLangName);
        // A longer code counts as no code, and so does a locale that GetLocaleString rejects by
        // throwing.
        return code.size() <= 3 ? glo::NarrowToWide(code, glo::AsciiCodePage, true) : std::wstring();
    } catch (const glo::Exception_t&) {
        return std::wstring();
    }
}

}  // namespace win
