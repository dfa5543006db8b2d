#include "WIN_Locale.h"

#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "impl/WIN_LocaleData.h"

#include <unicode/uloc.h>

#include <cstdlib>
#include <string>

namespace win {

namespace {

glo::LocaleId_t LocaleFromEnvironment() {
    const char* name = std::getenv("LC_ALL");
    if (name == nullptr || *name == '\0') {
        name = std::getenv("LC_CTYPE");
    }
    if (name == nullptr || *name == '\0') {
        name = std::getenv("LANG");
    }
    if (name == nullptr || *name == '\0') {
        return 1033;
    }
    std::string locale(name);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX" || locale.empty()) {
        return 1033;
    }
    std::uint32_t id = uloc_getLCID(locale.c_str());
    return id != 0 ? id : 1033;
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
    case LocaleSIso3166CtryName: value = glo::NarrowToWide(impl::IcuCountry(name), glo::Utf8CodePage, true); break;
    default: throw Error_t(__FILE__, __LINE__, ErrorInvalidFlags);
    }
    return glo::WideToNarrow(value, AsciiCodePage());
}

}  // namespace win
