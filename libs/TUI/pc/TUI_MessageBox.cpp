#include "TUI_MessageBox.h"

#include "GLO_Exception.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <vector>

namespace tui {

namespace {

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

}  // namespace

std::uint32_t MessageBox_t::Show(const std::wstring& text, std::uint32_t type, std::uint32_t /*helpId*/) {
    const QCoreApplication* application = QCoreApplication::instance();
    GLO_ASSERT(qobject_cast<const QApplication*>(application) != nullptr &&
               QThread::currentThread() == application->thread());

    QMessageBox box(IconOf(type), QGuiApplication::applicationDisplayName(), QString::fromStdWString(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    const std::vector<QMessageBox::StandardButton> buttons = ButtonsOf(type);
    for (const QMessageBox::StandardButton button : buttons) {
        box.addButton(button);
    }
    const std::size_t defaultIndex = (type & MbDefMask) >> 8;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    return clicked == nullptr ? IdCancel : IdOf(box.standardButton(clicked));
}

void MessageBox_t::ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) {
    static_cast<MessageBoxIntf_t*>(this)->Show(text, type, helpId);
}

}  // namespace tui
