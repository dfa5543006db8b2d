// A stand-in for the person at an installed program's windows, for Setup's
// end-to-end tests: loaded into the program with LD_PRELOAD, it starts with
// the program's Qt application and works the windows through Qt's public
// widgets alone, as clicks and choices, writing what it saw and did to a
// report, one line each.
//
//   SKYFERRY_ROBOT=start   once the wizard shows, Cancel
//   SKYFERRY_ROBOT=card    Next on the welcome page, "Add flight plan" with the
//                          plan $SKYFERRY_ROBOT_PLAN, Next, Next once the
//                          programmer is found, then Finish
//   SKYFERRY_ROBOT_REPORT  the report file (appended to)
//
// Report lines: "window: <title>" for each new top-level window, "message:
// <text>" for each message box (answered Yes or OK), "wizard: <title>",
// "next: <page>", "added: <plan> (selected: <what the dialog will open>)",
// "finish: <text of the finish page>".

#include "TUI_ModalUser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QString RobotSetting(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

void RobotReport(const QString& line) {
    const QByteArray path = qgetenv("SKYFERRY_ROBOT_REPORT");
    if (std::FILE* file = std::fopen(path.constData(), "a")) {
        QString text = line;
        text.replace('\n', ' ');
        std::fprintf(file, "%s\n", text.toUtf8().constData());
        std::fclose(file);
    }
}

// Clicks from the event loop, not from within the robot's own timer: a click
// may open a modal window, whose loop must see the robot's timer again.
void ClickLater(QAbstractButton* button) { QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection); }

QPushButton* VisibleButton(QWidget* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

QString VisibleLabelStarting(QWidget* window, const QString& start) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().startsWith(start)) {
            return label->text();
        }
    }
    return QString();
}

class SetupTestRobot_t : public QObject {
public:
    SetupTestRobot_t() : m_scenario(RobotSetting("SKYFERRY_ROBOT")), m_plan(RobotSetting("SKYFERRY_ROBOT_PLAN")) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
        m_timer.start(50);
    }

private:
    void Step() {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (!window->isVisible()) {
                continue;
            }
            if (!m_seen.contains(window)) {
                m_seen.insert(window);
                RobotReport("window: " + window->windowTitle());
            }
            if (m_answered.contains(window)) {
                continue;  // its answer is on its way
            }
            if (auto* box = qobject_cast<QMessageBox*>(window)) {
                m_answered.insert(window);
                RobotReport("message: " + box->text().remove(QChar(0x200B)));
                QAbstractButton* answer = box->button(QMessageBox::Yes);
                answer = answer != nullptr ? answer : box->button(QMessageBox::Ok);
                answer = answer != nullptr ? answer : box->defaultButton();
                if (answer != nullptr) {
                    ClickLater(answer);
                } else {
                    QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
                }
                return;
            }
            if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
                // As a person would: once the dialog has the focus, the path
                // typed into its name field.
                if (!tui::test::IsActiveFileDialog(*dialog)) {
                    return;
                }
                m_answered.insert(window);
                tui::test::TypeIntoFileDialog(*dialog, m_plan);
                RobotReport("added: " + m_plan + " (selected: " + dialog->selectedFiles().join(", ") + ")");
                QMetaObject::invokeMethod(dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); }, Qt::QueuedConnection);
                return;
            }
        }
        for (QWidget* window : windows) {
            // The wizard: Next, or Finish on its last page.
            if (window->isVisible() && (VisibleButton(window, QStringLiteral("&Next >")) != nullptr ||
                                        VisibleButton(window, QStringLiteral("Finish")) != nullptr)) {
                Wizard(window);
                return;
            }
        }
    }

    void Wizard(QWidget* window) {
        if (!m_wizardSeen) {
            m_wizardSeen = true;
            RobotReport("wizard: " + window->windowTitle());
        }
        if (m_scenario == QLatin1String("start")) {
            if (QPushButton* cancel = VisibleButton(window, QStringLiteral("Cancel")); cancel && !m_cancelled) {
                m_cancelled = true;
                ClickLater(cancel);
            }
            return;
        }
        if (QPushButton* finish = VisibleButton(window, QStringLiteral("Finish")); finish && finish->isEnabled()) {
            const QString text = VisibleLabelStarting(window, QStringLiteral("Congratulations"));
            RobotReport("finish: " + text);
            m_timer.stop();
            ClickLater(finish);
            return;
        }
        const QString page = PageOf(window);
        if (page != m_lastPage) {
            // What the page offers, for a report that shows where a run stopped.
            m_lastPage = page;
            QStringList buttons;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    buttons << button->text() + (button->isEnabled() ? "" : " (off)");
                }
            }
            RobotReport("page: " + page + ": " + buttons.join(", "));
        }
        if (page == QLatin1String("select") && !m_added) {
            m_added = true;
            ClickLater(VisibleButton(window, QStringLiteral("Add flight plan")));
            return;
        }
        QPushButton* next = VisibleButton(window, QStringLiteral("&Next >"));
        if (next != nullptr && next->isEnabled() && page != m_lastNext && page != QLatin1String("other")) {
            m_lastNext = page;
            RobotReport("next: " + page);
            ClickLater(next);
        }
    }

    static QString PageOf(QWidget* window) {
        if (VisibleButton(window, QStringLiteral("Add flight plan")) != nullptr) {
            return QStringLiteral("select");
        }
        if (!VisibleLabelStarting(window, QStringLiteral("Welcome to Skyferry")).isEmpty()) {
            return QStringLiteral("welcome");
        }
        if (!VisibleLabelStarting(window, QStringLiteral("Select the device")).isEmpty()) {
            return QStringLiteral("device");
        }
        return QStringLiteral("other");
    }

    QString m_scenario;
    QString m_plan;
    QTimer m_timer;
    QSet<QWidget*> m_seen;
    QSet<QWidget*> m_answered;
    bool m_wizardSeen = false;
    bool m_added = false;
    bool m_cancelled = false;
    QString m_lastNext;
    QString m_lastPage;
};

void StartTestRobot() {
    if (!qEnvironmentVariableIsEmpty("SKYFERRY_ROBOT") && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        new SetupTestRobot_t;  // lives as long as the program
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartTestRobot)
