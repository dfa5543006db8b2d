/*
 * Prepares the texts of the built-in error dialog when it is constructed, either from an error
 * record or from the raw arguments of a report. The raw path runs through FormatRawErrorText and
 * may gain a note that logging failed. The display text then feeds both the information box, with
 * its line ends converted, and the copy button when there is no log text.
 */
#include "ERR_OldErrDlg.h"

#include "ERR_ClientError.h"
#include "GLO_String.h"
#include "GLO_Time.h"
#include "WIN_Encoding.h"
#include "WIN_GetFormattedDate.h"
#include "WIN_GetFormattedTime.h"
#include "WIN_Utilities.h"
#include "impl/ERR_Clipboard.h"
#include "impl/ERR_Texts.h"

#include <sstream>

namespace err {

namespace {

// The current time as UTC in the forms of English (United States).
std::wstring FormatNow() {
    // Locale 1033 is fixed here, so the stamp does not follow the user's regional settings.
    const win::SystemTime_t fields = win::SystemTimeFromTm(glo::Time_t().ToBrokenDownTime());
    wchar_t date[128] = {};
    wchar_t clock[128] = {};
    win::GetFormattedDate(1033, fields, date, 128);
    win::GetFormattedTime(1033, fields, clock, 128, win::TimeFull);
    return std::wstring(date) + L" " + clock + L" (UTC" + L")";
}

// Puts a carriage return before each line feed, so "a\nb" grows from 3 to 4 characters. The input
// must hold bare line feeds: an existing "\r\n" would become "\r\r\n".
std::wstring ReplaceLineFeeds(const std::wstring& text) {
    std::wstring result;
    // Room for one line feed in 16 characters, e.g. 170 for 160; more of them only cost a
    // reallocation.
    result.reserve(text.size() + text.size() / 16);
    for (const wchar_t c : text) {
        if (c == L'\n') {
            result += L'\r';
        }
        result += c;
    }
    return result;
}

}  // namespace

std::wstring FormatRawErrorText(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                                const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                                const glo::StackTrace_t& stackTrace) {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    std::wostringstream text;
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
        // The note goes on the same line as the stamp and is left out when there is no stamp.
        if (const glo::Optional_t<std::wstring> builder = info.GetBuilderNote(); builder.IsSet()) {
            text << builder.Get();
        }
    }
    if (!message.empty()) {
        text << L"\nExtra: " << message;
    }
    if (!subId.empty()) {
        text << L"\nSub ID: " << glo::NarrowToWide(subId, 1252, true);
    }
    // Tests for presence, not for zero, so a set address of 0 is still printed. Addresses come out
    // in decimal: 0xFF reads 255.
    if (programAddress.IsSet()) {
        text << L"\nProgram Address: " << programAddress.Get();
    }
    if (!stackTrace.empty()) {
        text << L"\nStack Trace: ";
        for (const std::uint64_t address : stackTrace) {
            text << L"\n" << address;
        }
    }
    return text.str();
}

OldErrDlg_t::OldErrDlg_t(const ClientError_t& error, const std::string& logText)
    : m_displayText(error.FormatText()), m_logText(logText) {}

OldErrDlg_t::OldErrDlg_t(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                         const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                         const glo::StackTrace_t& stackTrace, const glo::Optional_t<std::wstring>& logFailure)
    : m_displayText(FormatRawErrorText(sourceFile, line, message, subId, programAddress, stackTrace)) {
    // m_logText stays empty in this constructor, which makes CopyToClipboard take the display text
    // with this note included. A failure that is set but empty adds the note alone.
    if (logFailure.IsSet()) {
        m_displayText += L"\n" + impl::LoadText(impl::TextNotLogged, __FILE__, __LINE__);
        if (!logFailure.Get().empty()) {
            m_displayText += L"\n" + logFailure.Get();
        }
    }
}

OldErrDlg_t::~OldErrDlg_t() = default;

std::wstring OldErrDlg_t::GetIntroduction() const {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    if (info.IsRelease()) {
        return impl::LoadText(impl::TextIntroductionRelease, __FILE__, __LINE__);
    }
    return win::ResourceString_t(impl::TextIntroductionBeta, __FILE__, __LINE__)
        .Format1(info.GetBetaEmail(), __FILE__, __LINE__);
}

std::wstring OldErrDlg_t::GetInformation() const {
    // One line break after the heading, as the text box shows it.
    return ReplaceLineFeeds(impl::LoadText(impl::TextInformationHeading, __FILE__, __LINE__) + L"\n" +
                            m_displayText);
}

void OldErrDlg_t::CopyToClipboard() const {
    // SetText only collects; the text reaches the system clipboard when this local is destroyed on
    // return.
    impl::Clipboard_t clipboard;
    if (!m_logText.empty()) {
        clipboard.SetText(m_logText);
    } else {
        clipboard.SetText(m_displayText);
    }
}

}  // namespace err
