/*
 * Turns the raw arguments of an error report, together with program and system information, into
 * one wide display string. The fixed lines come first, then those that depend on the build or on
 * what the report carries. Nothing is kept between calls, but the time is read anew, so two calls
 * with equal arguments can differ.
 */
#include "ERR_OldErrDlg.h"

#include "ERR_ClientError.h"
#include "GLO_String.h"
#include "GLO_Time.h"
#include "WIN_Encoding.h"
#include "WIN_GetFormattedDate.h"
#include "WIN_GetFormattedTime.h"
#include "WIN_Utilities.h"

#include <sstream>

namespace err {

namespace {

// The current time as UTC in the forms of English (United States).
std::wstring FormatNow() {
    const win::SystemTime_t fields = win::SystemTimeFromTm(glo::Time_t().ToBrokenDownTime());
    wchar_t date[128] = {};
    wchar_t clock[128] = {};
    win::GetFormattedDate(1033, fields, date, 128);
    win::GetFormattedTime(1033, fields, clock, 128, win::TimeFull);
    return std::wstring(date) + L" " + clock + L" (UTC" + L")";
}

}  // namespace

std::wstring FormatRawErrorText(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                                const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                                const glo::StackTrace_t& stackTrace) {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    std::wostringstream text;
    // Every entry brings its own leading line feed, so an optional one can be left out without
    // leaving a blank line; the result therefore starts with a line feed and ends without one.
    text << L"\nApp: " << info.GetProductName();
    text << L"\nAt: " << FormatNow();
    text << L"\nOS: " << GetOsDescription();
    text << L"\nProcessor: " << GetProcessorDescription() << L", RAM: " << GetPhysicalMemoryKb();
    text << L"\n" << GetSourceFileName(sourceFile) << L"-" << line << L"-" << info.GetVersion().ToString();
    text << L"\nLanguage ID: " << win::ProgramLanguageId();
    text << L"\nPart Number: " << info.GetPartNumber();
    text << L"\nBuild Type: " << info.GetBuildType();
    if (const glo::Optional_t<std::wstring> stamp = info.GetBuildStamp(); stamp.IsSet()) {
        text << L"\n" << stamp.Get();
        if (const glo::Optional_t<std::wstring> builder = info.GetBuilderNote(); builder.IsSet()) {
            text << builder.Get();
        }
    }
    if (!message.empty()) {
        text << L"\nExtra: " << message;
    }
    if (!subId.empty()) {
        // The sub-id is narrow and the stream wide, so it is widened from code page 1252 first.
        text << L"\nSub ID: " << glo::NarrowToWide(subId, 1252, true);
    }
    if (programAddress.IsSet()) {
        text << L"\nProgram Address: " << programAddress.Get();
    }
    if (!stackTrace.empty()) {
        text << L"\nStack Trace: ";
        // One decimal address to a line, in the order of the trace.
        for (const std::uint64_t address : stackTrace) {
            text << L"\n" << address;
        }
    }
    return text.str();
}

}  // namespace err
