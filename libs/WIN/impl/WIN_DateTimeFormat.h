#pragma once
// Date and time texts through ICU (private to the WIN module).

#include "WIN_GetFormattedDate.h"

#include <string>

namespace win::impl {

enum class Style_t { Short, Medium };

// The locale's pattern of a date or time style.
std::u16string DatePattern(glo::LocaleId_t locale, Style_t style);
std::u16string TimePattern(glo::LocaleId_t locale, Style_t style);
// A Windows date picture as an ICU pattern.
std::u16string PictureToPattern(const std::wstring& picture);
// A time pattern on the 24-hour clock, without its day period.
std::u16string To24Hour(const std::u16string& pattern);
// The calendar fields formatted as they stand (no time zone applied).
std::wstring FormatFields(glo::LocaleId_t locale, const SystemTime_t& time, const std::u16string& pattern);

bool IsValidDate(const SystemTime_t& time);
bool IsValidTime(const SystemTime_t& time);

// Copies the text and a terminating zero in the manner of the Windows
// formatting calls (see GetFormattedDate).
int CopyOut(const std::wstring& text, wchar_t* buffer, int length);
int CopyOut(const std::string& text, char* buffer, int length);

}  // namespace win::impl
