#include "WIN_Encoding.h"

#include "GLO_Exception.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "impl/WIN_ResourceTables.h"

#include <charconv>
#include <string>

namespace win {

namespace {

// The code page locale item read as a decimal number; anything else in it is a
// broken assumption about the locale data.
glo::CodePage_t AnsiCodePageOf(glo::LocaleId_t locale) {
    const std::string text = GetLocaleString(locale, LocaleIDefaultAnsiCodePage);
    glo::CodePage_t codePage = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), codePage);
    GLO_ASSERT(error == std::errc() && end == text.data() + text.size());
    return codePage;
}

}  // namespace

const glo::CodePage_t& UserAnsiCodePage() {
    static const glo::CodePage_t codePage = AnsiCodePageOf(UserDefaultLcid());
    return codePage;
}

const glo::CodePage_t& AsciiCodePage() {
    // Code page 20127 is built into the conversions (GLO_String), so the
    // fallbacks to 1252 and to the user's code page are never needed here.
    static const glo::CodePage_t codePage = glo::AsciiCodePage;
    return codePage;
}

std::uint16_t ProgramLanguageId() {
    const win_ResourceTable* table = impl::TableOf(GetResourceModule());
    const win_VersionInfo* info = table != nullptr && table->versionInfo != nullptr ? table->versionInfo
                                                                                    : &impl::ProgramVersionInfo();
    return info->language;
}

glo::CodePage_t ProgramAnsiCodePage() { return AnsiCodePageOf(ProgramLanguageId()); }

}  // namespace win
