#pragma once
// Times of day in a locale's forms.

#include "WIN_GetFormattedDate.h"

namespace win {

enum : int {
    TimeFull = 0,       // the locale's time with seconds
    TimeNoSeconds = 1,  // without the seconds
    TimeForce24 = 2,    // with seconds, on the 24-hour clock
};

// Like GetFormattedDate; any other kind is glo::Assert_t.
int GetFormattedTime(glo::LocaleId_t locale, const SystemTime_t& time, wchar_t* buffer, int length, int kind);
int GetFormattedTime(glo::LocaleId_t locale, const SystemTime_t& time, char* buffer, int length, int kind);

}  // namespace win
