#pragma once
// Plays the user of modal windows in Qt tests: each time a visible top-level
// window that the test picks shows, it is handed to the action (which
// answers or closes it). The Qt application must exist (EnsureApplication).

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tui::test {

class ModalUser_t {
public:
    ModalUser_t(std::function<bool(QWidget&)> picks, std::function<void(QWidget&)> action)
        : m_picks(std::move(picks)), m_action(std::move(action)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(2);
    }
    int GetSeen() const { return m_seen; }

private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && m_picks(*widget)) {
                ++m_seen;
                m_action(*widget);
            }
        }
    }

    std::function<bool(QWidget&)> m_picks;
    std::function<void(QWidget&)> m_action;
    int m_seen = 0;
    QTimer m_timer;
};

// A file dialog that has the focus (IsActiveFileDialog), answered as a
// person would: the path typed into its name field (TypeIntoFileDialog),
// then Open. selectFile leaves a name field that has the focus as it is, and
// the dialog would then have nothing to open.
inline bool IsActiveFileDialog(const QWidget& window) {
    return qobject_cast<const QFileDialog*>(&window) != nullptr && window.isActiveWindow();
}
inline void TypeIntoFileDialog(QFileDialog& dialog, const QString& path) {
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(path);
    } else {
        dialog.selectFile(path);
    }
}
inline void OpenInFileDialog(QFileDialog& dialog, const QString& path) {
    TypeIntoFileDialog(dialog, path);
    static_cast<QDialog&>(dialog).accept();  // the file dialog's own accept
}

// Answers every message box with OK and keeps its text.
class MessageReader_t {
public:
    MessageReader_t()
        : m_user([](QWidget& window) { return qobject_cast<QMessageBox*>(&window) != nullptr; },
                 [this](QWidget& window) {
                     auto& box = static_cast<QMessageBox&>(window);
                     // As the user reads it: without the zero-width spaces
                     // that let a long name break.
                     m_texts.push_back(box.text().remove(QChar(0x200B)).toStdWString());
                     box.button(QMessageBox::Ok)->click();
                 }) {}
    const std::vector<std::wstring>& GetTexts() const { return m_texts; }
    // The texts so far, forgotten.
    std::vector<std::wstring> Take() { return std::exchange(m_texts, {}); }

private:
    std::vector<std::wstring> m_texts;
    ModalUser_t m_user;
};

}  // namespace tui::test
