#pragma once
// The user of a transfer dialog on the offscreen platform, for the dialog
// tests of the mass-storage style devices.

#include "AFX_GetDlgItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dvx::test {

// Confirms the finished transfer (its button reads "OK"), answers message
// boxes after noting their text, and presses Abort when told to (or once
// the condition holds).
class User_t {
public:
    explicit User_t(bool abort) : User_t(abort ? std::function<bool()>([] { return true; }) : nullptr) {}
    explicit User_t(std::function<bool()> abortWhen) : m_abortWhen(std::move(abortWhen)) {
        QObject::connect(&m_look, &QTimer::timeout, [this] { Look(); });
        m_look.start(5);
    }

    QString title;
    QString firstLine;
    std::vector<std::string> messages;

private:
    void Look() {
        // The transfer dialog is read before anything is answered: on a busy
        // machine the worker may already ask over it when it is first seen.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible() && HasLine(dialog)) {
                title = dialog->windowTitle();
                firstLine = QString::fromStdWString(afx::GetWindowText(afx::GetDlgItem(dialog, 5881)));
            }
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            if (!HasLine(dialog)) {
                // A message box: its text, then its first button.
                std::string text;
                for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                    if (label->window() == dialog && label->text().size() > static_cast<int>(text.size())) {
                        text = label->text().toStdString();
                    }
                }
                messages.push_back(text);
                for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
                    if (button->window() == dialog && button->isVisible()) {
                        button->click();
                        return;
                    }
                }
                return;
            }
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
                // A message box shown over the dialog is its child: not its button.
                if (button->window() == dialog && button->isVisible() &&
                    (button->text() == "OK" || (m_abortWhen && m_abortWhen()))) {
                    // Clicked once this look is over: a timer whose slot
                    // runs does not fire in the boxes the click may open.
                    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
                    return;
                }
            }
        }
    }

    static bool HasLine(const QWidget* dialog) {
        for (const QWidget* child : dialog->findChildren<QWidget*>()) {
            if (child->window() == dialog && afx::GetControlId(child) == 5881) {
                return true;
            }
        }
        return false;
    }

    QTimer m_look;
    std::function<bool()> m_abortWhen;
};

}  // namespace dvx::test
