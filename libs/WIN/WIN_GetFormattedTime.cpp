/*
 * Formats the time of day of a SystemTime_t in a locale's pattern, with the date part replaced by
 * a fixed one. The GetFormattedTime overloads look the pattern up on each call and hand the text
 * to impl::CopyOut. TimeOfDayFormat_t keeps the 24-hour pattern's formatter and the code page from
 * its construction, so its Format only checks, formats and converts.
 */
#include "WIN_GetFormattedTime.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "impl/WIN_DateTimeFormat.h"
#include "impl/WIN_LocaleData.h"

namespace win {

namespace {

std::u16string TimePatternOf(glo::LocaleId_t locale, int kind) {
    GLO_ASSERT(kind == TimeFull || kind == TimeNoSeconds || kind == TimeForce24);
    // TimeFull and TimeForce24 both start from the Medium pattern; TimeForce24 then has it
    // rewritten by To24Hour, so the rest of the locale's form is the starting point for both.
    std::u16string pattern = impl::TimePattern(locale, kind == TimeNoSeconds ? impl::Style_t::Short
                                                                             : impl::Style_t::Medium);
    return kind == TimeForce24 ? impl::To24Hour(pattern) : pattern;
}

void CheckTime(const SystemTime_t& time) {
    if (!impl::IsValidTime(time)) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
}

std::wstring TimeText(glo::LocaleId_t locale, const SystemTime_t& time, int kind) {
    // Asserted ahead of CheckTime, so a wrong kind is reported even when the time is invalid too.
    GLO_ASSERT(kind == TimeFull || kind == TimeNoSeconds || kind == TimeForce24);
    CheckTime(time);
    return impl::FormatFields(locale, time, TimePatternOf(locale, kind));
}

// Only the time of day is formatted; a date the caller left empty must not
// make the formatter refuse it.
SystemTime_t TimeOfDay(const SystemTime_t& time) {
    // Works on a copy: the hour, minute, second and milliseconds stay the caller's, and 1 January
    // 2000 is simply a date that exists.
    SystemTime_t day = time;
    day.year = 2000;
    day.month = 1;
    day.day = 1;
    return day;
}

}  // namespace

int GetFormattedTime(glo::LocaleId_t locale, const SystemTime_t& time, wchar_t* buffer, int length, int kind) {
    return impl::CopyOut(TimeText(locale, TimeOfDay(time), kind), buffer, length);
}

int GetFormattedTime(glo::LocaleId_t locale, const SystemTime_t& time, char* buffer, int length, int kind) {
    const std::wstring text = TimeText(locale, TimeOfDay(time), kind);
    return impl::CopyOut(glo::WideToNarrow(text, impl::AnsiCodePageOfLocale(locale)), buffer, length);
}

// Defined here so that the header needs none of the impl formatting types.
struct TimeOfDayFormat_t::Format_t {
    explicit Format_t(glo::LocaleId_t locale)
        : fields(locale, TimePatternOf(locale, TimeForce24)), codePage(impl::AnsiCodePageOfLocale(locale)) {}

    impl::FieldFormat_t fields;
    glo::CodePage_t codePage;
};

TimeOfDayFormat_t::TimeOfDayFormat_t(glo::LocaleId_t locale) : m_format(std::make_unique<Format_t>(locale)) {}

// Defaulted where Format_t is complete, because the unique_ptr must be able to delete it.
TimeOfDayFormat_t::~TimeOfDayFormat_t() = default;

std::string TimeOfDayFormat_t::Format(const SystemTime_t& time) const {
    // Checks the caller's time on each call, since the stored formatter is used directly and
    // TimeText, which does this for GetFormattedTime, is bypassed.
    CheckTime(time);
    return glo::WideToNarrow(m_format->fields.Format(TimeOfDay(time)), m_format->codePage);
}

}  // namespace win
