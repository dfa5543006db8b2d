/*
 * Shows a modal Qt message box described by Win32-style type bits and returns the matching
 * Win32-style button id. Show picks buttons, icon and default button from separate bit fields of
 * the type, breaks overlong names to fit the screen, waits for the user and translates the clicked
 * button back. ShowNoReply takes the same path and drops the answer.
 */
#include "TUI_MessageBox.h"

#include "GLO_BreakableText.h"
#include "GLO_Exception.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <vector>

namespace tui {

namespace {

// The result is never empty: unlisted types get a single Ok. Show relies on this when it falls
// back to the first button.
std::vector<QMessageBox::StandardButton> ButtonsOf(std::uint32_t type) {
    switch (type & MbTypeMask) {
    case MbOkCancel: return {QMessageBox::Ok, QMessageBox::Cancel};
    case MbAbortRetryIgnore: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MbYesNoCancel: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MbYesNo: return {QMessageBox::Yes, QMessageBox::No};
    case MbRetryCancel: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
    }
}

QMessageBox::Icon IconOf(std::uint32_t type) {
    switch (type & MbIconMask) {
    case MbIconError: return QMessageBox::Critical;
    case MbIconQuestion: return QMessageBox::Question;
    case MbIconExclamation: return QMessageBox::Warning;
    case MbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Cancel and buttons not listed here both come back as IdCancel.
std::uint32_t IdOf(int button) {
    switch (button) {
    case QMessageBox::Ok: return IdOk;
    case QMessageBox::Abort: return IdAbort;
    case QMessageBox::Retry: return IdRetry;
    case QMessageBox::Ignore: return IdIgnore;
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    default: return IdCancel;
    }
}

// A name too wide for the box breaks where it reaches the width it may take
// (GLO_BreakableText.h).
QString Breakable(const std::wstring& text, const QFontMetrics& metrics, int widest) {
    return QString::fromStdWString(glo::BreakLongRuns(text, widest, [&](wchar_t c) {
        return metrics.horizontalAdvance(QString::fromStdWString(std::wstring(1, c)));
    }));
}

}  // namespace

std::uint32_t MessageBox_t::Show(const std::wstring& text, std::uint32_t type, std::uint32_t /*helpId*/) {
    const QCoreApplication* application = QCoreApplication::instance();
    // Qt widgets may be used only on the application's thread, and a QCoreApplication without GUI
    // is not enough. Other threads must come through a proxy.
    GLO_ASSERT(qobject_cast<const QApplication*>(application) != nullptr &&
               QThread::currentThread() == application->thread());

    QMessageBox box(IconOf(type), QGuiApplication::applicationDisplayName(), QString(), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Names in a message (a plan called "a<b>.fpl") are shown as written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    // Names may take half the usable screen width before they are broken: 960 pixels on a screen
    // 1920 wide.
    box.setText(Breakable(text, QFontMetrics(box.font()), screen->availableGeometry().width() / 2));
    const std::vector<QMessageBox::StandardButton> buttons = ButtonsOf(type);
    for (const QMessageBox::StandardButton button : buttons) {
        box.addButton(button);
    }
    // The default button is a zero-based index held from bit 8 up: 0x100 gives 1, the second
    // button. An index past the end, such as 2 with Yes and No, falls back to the first.
    const std::size_t defaultIndex = (type & MbDefMask) >> 8;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    // Runs a nested event loop, so timers and posted calls are still served on this thread while
    // the box is open.
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // No clicked button means the box was closed some other way, which counts as Cancel.
    return clicked == nullptr ? IdCancel : IdOf(box.standardButton(clicked));
}

// Still blocks until the user closes the box; just the answer is lost.
void MessageBox_t::ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) {
    static_cast<MessageBoxIntf_t*>(this)->Show(text, type, helpId);
}

}  // namespace tui
