#pragma once
// Dates in a locale's forms, and the calendar record of the system time.

#include "GLO_String.h"

#include <cstdint>
#include <ctime>

namespace win {

// Calendar fields: year as written, month 1-12, day of week 0 (Sunday) to 6.
struct SystemTime_t {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// Year offset 1900 and month offset 1 apart, the fields are copied;
// milliseconds are 0.
SystemTime_t SystemTimeFromTm(const std::tm& time);
std::tm TmFromSystemTime(const SystemTime_t& time);

// Writes the date of the calendar fields (no time zone is applied) in the
// locale's short date form, or in the given picture (d dd ddd dddd, M MM MMM
// MMMM, y yy yyyy, g gg, 'quoted text'), with a terminating zero. Answers the
// characters written, the zero included; with length 0 only the characters
// needed. Too small a buffer is win::Error_t 122, an invalid date or locale 87.
int GetFormattedDate(glo::LocaleId_t locale, const SystemTime_t& time, wchar_t* buffer, int length,
                     const wchar_t* format = nullptr);
// The narrow form, in the locale's ANSI code page; counts are in bytes.
int GetFormattedDate(glo::LocaleId_t locale, const SystemTime_t& time, char* buffer, int length,
                     const char* format = nullptr);

}  // namespace win
