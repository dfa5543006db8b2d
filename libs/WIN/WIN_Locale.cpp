#include "WIN_Locale.h"

#include <unicode/uloc.h>

#include <clocale>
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
    static const glo::LocaleId_t locale = LocaleFromEnvironment();
    return locale;
}

}  // namespace win
