#pragma once
// Times of day in a locale's forms.

#include "WIN_GetFormattedDate.h"

#include <memory>
#include <string>

namespace win {

enum : int {
    TimeFull = 0,       // the locale's time with seconds
    TimeNoSeconds = 1,  // without the seconds
    TimeForce24 = 2,    // with seconds, on the 24-hour clock
};

// Like GetFormattedDate; any other kind is glo::Assert_t.
int GetFormattedTime(glo::LocaleId_t locale, const SystemTime_t& time, wchar_t* buffer, int length, int kind);
int GetFormattedTime(glo::LocaleId_t locale, const SystemTime_t& time, char* buffer, int length, int kind);

// The time of day of one locale on the 24-hour clock (TimeForce24), as
// narrow text in the locale's code page, again and again: what the locale
// gives - its pattern, its formatter, its code page - is taken once, when
// the object is made. The text is GetFormattedTime's. One thread at a time.
class TimeOfDayFormat_t {
public:
    // win::Error_t when the locale has no time form.
    explicit TimeOfDayFormat_t(glo::LocaleId_t locale);
    ~TimeOfDayFormat_t();
    TimeOfDayFormat_t(const TimeOfDayFormat_t&) = delete;
    TimeOfDayFormat_t& operator=(const TimeOfDayFormat_t&) = delete;

    // An invalid time is win::Error_t, as for GetFormattedTime.
    std::string Format(const SystemTime_t& time) const;

private:
    struct Format_t;
    std::unique_ptr<Format_t> m_format;
};

}  // namespace win
