#include "WIN_GetFormattedTime.h"

#include "GLO_Exception.h"
#include "WIN_Error.h"
#include "impl/WIN_DateTimeFormat.h"
#include "impl/WIN_LocaleData.h"

namespace win {

namespace {

std::wstring TimeText(glo::LocaleId_t locale, const SystemTime_t& time, int kind) {
    GLO_ASSERT(kind == TimeFull || kind == TimeNoSeconds || kind == TimeForce24);
    if (!impl::IsValidTime(time)) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
    std::u16string pattern = impl::TimePattern(locale, kind == TimeNoSeconds ? impl::Style_t::Short
                                                                             : impl::Style_t::Medium);
    if (kind == TimeForce24) {
        pattern = impl::To24Hour(pattern);
    }
    return impl::FormatFields(locale, time, pattern);
}

// Only the time of day is formatted; a date the caller left empty must not
// make the formatter refuse it.
SystemTime_t TimeOfDay(const SystemTime_t& time) {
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

}  // namespace win
