#pragma once
// Date and time texts through ICU (private to the WIN module).

#include "WIN_GetFormattedDate.h"

#include <memory>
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

// A formatter of one locale and pattern, opened once and used again.
class FieldFormat_t {
public:
    FieldFormat_t(glo::LocaleId_t locale, const std::u16string& pattern);
    ~FieldFormat_t();
    FieldFormat_t(const FieldFormat_t&) = delete;
    FieldFormat_t& operator=(const FieldFormat_t&) = delete;

    // As FormatFields.
    std::wstring Format(const SystemTime_t& time) const;

private:
    struct Closer_t {
        void operator()(void* format) const;
    };
    std::unique_ptr<void, Closer_t> m_format;
};

bool IsValidDate(const SystemTime_t& time);
bool IsValidTime(const SystemTime_t& time);

// Copies the text and a terminating zero in the manner of the Windows
// formatting calls (see GetFormattedDate).
int CopyOut(const std::wstring& text, wchar_t* buffer, int length);
int CopyOut(const std::string& text, char* buffer, int length);

}  // namespace win::impl
