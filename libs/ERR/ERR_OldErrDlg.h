#pragma once
// The built-in fatal-error dialog, shown when FaultCourier is not installed or
// the normal report fails: it tells the user that the application has a
// problem, shows the error information in a read-only text box and offers a
// button that copies the log to the clipboard for an e-mail to the maker.
//
// Built from an error record and the log's text, it shows the record's display
// text and copies the log (XML, narrow); built from the raw arguments of a
// report, it shows a longer text of its own and copies that text.
//
// The texts are ready when the object is built; the window (template 5609)
// exists only while DoModal runs, on the Qt GUI thread.

#include "AFX_DialogWindow.h"
#include "AFX_InitControlMember.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace err {

class ClientError_t;

class OldErrDlg_t : public afx::DialogWindow_t {
public:
    // The record's display text (ClientError_t::FormatText) and the log text.
    OldErrDlg_t(const ClientError_t& error, const std::string& logText);
    // The raw display text (FormatRawErrorText) and no log text. A log failure,
    // when given, is said at the end of the text: the report is not in the log.
    OldErrDlg_t(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
                const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace,
                const glo::Optional_t<std::wstring>& logFailure = glo::Optional_t<std::wstring>());
    ~OldErrDlg_t() override;

    // Shows the dialog modally and returns when the user has closed it (1, the
    // OK button). On the Qt GUI thread only; elsewhere, or without a Qt
    // application, the introduction and the information go to stderr and the
    // answer is 1 at once.
    int DoModal() override;

    const std::wstring& GetDisplayText() const { return m_displayText; }
    const std::string& GetLogText() const { return m_logText; }
    // Text 5606 for release builds, else text 5611 with the beta e-mail.
    std::wstring GetIntroduction() const;
    // "Error Information:" and the display text, lines ending in "\r\n".
    std::wstring GetInformation() const;
    // The copy button (5604): the log text as narrow text when there is one,
    // else the display text as wide text; failures of the clipboard are
    // swallowed. The dialog stays open.
    void OnCopyToClipboard();
    // The text box (5605) took the focus: it goes on to the OK button, so the
    // text can be scrolled but the caret never rests in it.
    void OnInformationSetFocus();

protected:
    // Caption, introduction and information; the focus goes to the copy button.
    bool OnInitDialog() override;
    void OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) override;

private:
    afx::Ctrl_t<QLabel> m_introduction;
    afx::Ctrl_t<QPlainTextEdit> m_information;
    std::wstring m_displayText;
    std::string m_logText;
};

// The display text built from the raw arguments of a report, the program's
// own information and the current time (in UTC, formatted for 1033); each
// line begins with a line feed.
std::wstring FormatRawErrorText(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                                const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                                const glo::StackTrace_t& stackTrace);

}  // namespace err
