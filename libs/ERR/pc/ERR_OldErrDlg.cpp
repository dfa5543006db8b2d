/*
 * Shows a fatal error in a modal dialog and lets the user copy it. The constructors fix the texts:
 * one takes a formatted error and the log's text, the other builds a raw text and adds why the log
 * failed. DoModal then either opens the window, where OnInitDialog fills the controls and
 * OnCommand routes the clicks, or prints the same texts to stderr when no GUI thread is at hand.
 */
#include "ERR_OldErrDlg.h"

#include "AFX_GetDlgItem.h"
#include "ERR_ClientError.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "impl/ERR_Clipboard.h"
#include "impl/ERR_Texts.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QThread>

#include <cstdio>

namespace err {

namespace {

constexpr std::uint32_t TemplateId = 5609;
constexpr std::uint32_t CopyButtonId = 5604;
constexpr std::uint32_t InformationId = 5605;
constexpr std::uint32_t IntroductionId = 5610;

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". The input must hold
// bare line feeds, since a return already there would be doubled. The reserve allows for one break
// in sixteen characters; more only cost a reallocation.
std::wstring ReplaceLineFeeds(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size() + text.size() / 16);
    for (const wchar_t c : text) {
        if (c == L'\n') {
            result += L'\r';
        }
        result += c;
    }
    return result;
}

bool OnGuiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return qobject_cast<const QApplication*>(application) != nullptr &&
           QThread::currentThread() == application->thread();
}

}  // namespace

OldErrDlg_t::OldErrDlg_t(const ClientError_t& error, const std::string& logText)
    : afx::DialogWindow_t(TemplateId, nullptr), m_displayText(error.FormatText()), m_logText(logText) {}

OldErrDlg_t::OldErrDlg_t(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                         const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                         const glo::StackTrace_t& stackTrace, const glo::Optional_t<std::wstring>& logFailure)
    : afx::DialogWindow_t(TemplateId, nullptr),
      m_displayText(FormatRawErrorText(sourceFile, line, message, subId, programAddress, stackTrace)) {
    // An unset failure means the log is no topic and nothing is added. A set but empty one adds
    // just the sentence that the error was not logged, without a blank line for the absent reason.
    if (logFailure.IsSet()) {
        m_displayText += L"\n" + impl::LoadText(impl::TextNotLogged, __FILE__, __LINE__);
        if (!logFailure.Get().empty()) {
            m_displayText += L"\n" + logFailure.Get();
        }
    }
}

OldErrDlg_t::~OldErrDlg_t() = default;

int OldErrDlg_t::DoModal() {
    // Widgets may be used only on the application's thread, so elsewhere the texts go to stderr
    // and the caller gets the same result as after a press of OK.
    if (!OnGuiThread()) {
        std::fprintf(stderr, "%s\n%s\n", glo::WideToNarrow(GetIntroduction(), glo::Utf8CodePage).c_str(),
                     glo::WideToNarrow(GetInformation(), glo::Utf8CodePage).c_str());
        return afx::IdOk;
    }
    return afx::DialogWindow_t::DoModal();
}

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

bool OldErrDlg_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    afx::SetWindowText(GetWindow(), win::ApplicationInfo_t::Get().GetProductName());
    const std::wstring introduction = GetIntroduction();
    // The members must be tied to their controls before the texts can be set through them below.
    afx::InitControlMember(*this, IntroductionId, m_introduction);
    afx::InitControlMember(*this, InformationId, m_information);
    afx::SetWindowText(m_introduction.Get(), introduction);
    afx::SetWindowText(m_information.Get(), GetInformation());
    // The copy button, the first control with a tab stop, takes the focus.
    return true;
}

void OldErrDlg_t::OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) {
    if (controlId == CopyButtonId && notifyCode == afx::BnClicked) {
        OnCopyToClipboard();
    } else if (controlId == InformationId && notifyCode == afx::EnSetFocus) {
        OnInformationSetFocus();
    } else {
        // Everything else, the OK button included, is left to the base class.
        afx::DialogWindow_t::OnCommand(controlId, notifyCode);
    }
}

void OldErrDlg_t::OnCopyToClipboard() {
    // Only one form is offered each time.
    impl::Clipboard_t clipboard;
    // The raw constructor leaves m_logText empty, so the copy is then the displayed text without
    // its heading and with bare line feeds.
    if (!m_logText.empty()) {
        clipboard.SetText(m_logText);
    } else {
        clipboard.SetText(m_displayText);
    }
}

void OldErrDlg_t::OnInformationSetFocus() { afx::GetDlgItem(*this, afx::IdOk)->setFocus(Qt::OtherFocusReason); }

}  // namespace err
