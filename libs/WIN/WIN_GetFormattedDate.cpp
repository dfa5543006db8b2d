/*
 * Turns calendar fields into date text and converts them to and from std::tm. Both
 * GetFormattedDate overloads go through DateText, which checks the date, chooses the pattern and
 * has the fields formatted; impl::CopyOut then deals with the caller's buffer. The narrow overload
 * differs only in converting the picture on the way in and the text on the way out, both with the
 * locale's code page.
 */
#include "WIN_GetFormattedDate.h"

#include "WIN_Error.h"
#include "impl/WIN_DateTimeFormat.h"
#include "impl/WIN_LocaleData.h"

namespace win {

namespace {

// A null picture selects the locale's short form. The date is checked before any pattern is built,
// so an invalid one throws whatever the picture.
std::wstring DateText(glo::LocaleId_t locale, const SystemTime_t& time, const std::wstring* picture) {
    if (!impl::IsValidDate(time)) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
    const std::u16string pattern =
        picture != nullptr ? impl::PictureToPattern(*picture) : impl::DatePattern(locale, impl::Style_t::Short);
    return impl::FormatFields(locale, time, pattern);
}

}  // namespace

SystemTime_t SystemTimeFromTm(const std::tm& time) {
    SystemTime_t result;
    // tm_year counts from 1900 and tm_mon from 0: 124 and 1 become 2024 and 2, February.
    result.year = static_cast<std::uint16_t>(time.tm_year + 1900);
    result.month = static_cast<std::uint16_t>(time.tm_mon + 1);
    result.dayOfWeek = static_cast<std::uint16_t>(time.tm_wday);
    result.day = static_cast<std::uint16_t>(time.tm_mday);
    result.hour = static_cast<std::uint16_t>(time.tm_hour);
    result.minute = static_cast<std::uint16_t>(time.tm_min);
    result.second = static_cast<std::uint16_t>(time.tm_sec);
    result.milliseconds = 0;
    return result;
}

std::tm TmFromSystemTime(const SystemTime_t& time) {
    // The braces zero the members not set below, such as tm_yday and tm_isdst. The milliseconds
    // have no place in std::tm and are dropped.
    std::tm result{};
    result.tm_year = time.year - 1900;
    result.tm_mon = time.month - 1;
    result.tm_wday = time.dayOfWeek;
    result.tm_mday = time.day;
    result.tm_hour = time.hour;
    result.tm_min = time.minute;
    result.tm_sec = time.second;
    return result;
}

int GetFormattedDate(glo::LocaleId_t locale, const SystemTime_t& time, wchar_t* buffer, int length,
                     const wchar_t* format) {
    // A null format and an empty one both give an empty string here; the pointer passed on keeps
    // them apart.
    const std::wstring picture = format != nullptr ? format : L"";
    return impl::CopyOut(DateText(locale, time, format != nullptr ? &picture : nullptr), buffer, length);
}

int GetFormattedDate(glo::LocaleId_t locale, const SystemTime_t& time, char* buffer, int length, const char* format) {
    const glo::CodePage_t codePage = impl::AnsiCodePageOfLocale(locale);
    const std::wstring picture = format != nullptr ? glo::NarrowToWide(format, codePage, true) : L"";
    const std::wstring text = DateText(locale, time, format != nullptr ? &picture : nullptr);
    // Converted before CopyOut, so that the length is measured in bytes of the code page and not
    // in wide characters.
    return impl::CopyOut(glo::WideToNarrow(text, codePage), buffer, length);
}

}  // namespace win
