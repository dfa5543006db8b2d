#pragma once
// The desktop a window test runs on, as a user meets it. On a real X server
// under a window manager (tests/desktop/on-desktop) the pointer and the keys
// are the server's own (xdotool), so that a click lands on whatever the
// screen shows at that point, and the window's frame is what the server says
// it is (xprop, xwininfo), not what Qt believes. On Qt's offscreen platform
// the same calls click the widget through Qt and take Qt's frame.

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace vytest {

inline bool OnRealDesktop() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// What a command printed (its standard output); empty when it failed.
inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* run = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, run)) > 0;) {
            text.append(buffer, got);
        }
        if (::pclose(run) != 0) {
            text.clear();
        }
    }
    return text;
}

inline int Number(const std::string& text, const char* label) {
    const QRegularExpressionMatch match =
        QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?[0-9]+)"))
            .match(QString::fromStdString(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The screen in the X server's pixels.
inline QRect ServerScreen() {
    const std::string root = Output("xwininfo -root");
    return QRect(0, 0, Number(root, "Width"), Number(root, "Height"));
}

// The window with the frame the window manager put around it, in the
// server's pixels; none while it has put none.
inline std::optional<QRect> ServerFrame(const QWidget* window) {
    const std::string id = std::to_string(window->winId());
    const QRegularExpressionMatch extents =
        QRegularExpression(QStringLiteral("= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)"))
            .match(QString::fromStdString(Output("xprop -id " + id + " _NET_FRAME_EXTENTS")));
    const std::string client = Output("xwininfo -id " + id);
    if (!extents.hasMatch() || client.empty()) {
        return std::nullopt;
    }
    const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
    return QRect(Number(client, "Absolute upper-left X") - left, Number(client, "Absolute upper-left Y") - top,
                 Number(client, "Width") + left + right, Number(client, "Height") + top + bottom);
}

// A point of the widget in the server's pixels.
inline QPoint ServerPoint(const QWidget* widget, const QPoint& at) {
    const QPointF global = QPointF(widget->mapToGlobal(at)) * widget->devicePixelRatioF();
    return global.toPoint();
}

// Runs the loop until the condition holds; false after the ceiling.
template <typename Condition_t>
bool RunUntil(Condition_t&& condition, int ceilingMilliseconds = 20'000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ceilingMilliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Counts the releases of a widget's mouse button.
class Releases_t : public QObject {
public:
    explicit Releases_t(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        m_count += event->type() == QEvent::MouseButtonRelease ? 1 : 0;
        return false;
    }
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

// Clicks the middle of the widget as the user does, that many times with
// the gap between the clicks (a double click: 2 clicks); returns once the
// widget has had every release. On a real desktop the pointer goes to that
// point of the screen, which must show it: a widget whose middle lies off
// the screen cannot be clicked.
inline void ClickOnScreen(QWidget* widget, int clicks = 1, int gapMilliseconds = 0) {
    const Releases_t releases(widget);
    if (!OnRealDesktop()) {
        for (int i = 0; i < clicks; ++i) {
            QTest::mouseClick(widget, Qt::LeftButton);
        }
        return;
    }
    const QPoint at = ServerPoint(widget, widget->rect().center());
    const QRect screen = ServerScreen();
    if (!screen.contains(at)) {
        ADD_FAILURE() << widget->metaObject()->className() << " lies at " << at.x() << "," << at.y()
                      << ", off the screen of " << screen.width() << "x" << screen.height();
        return;
    }
    const std::string command = "xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                " click --repeat " + std::to_string(clicks) + " --delay " +
                                std::to_string(gapMilliseconds) + " 1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(RunUntil([&] { return releases.Count() >= clicks; })) << "the click did not reach the widget";
}

// Runs cases of this test program (a gtest filter) on a desktop of its own
// (tests/desktop/on-desktop): a screen of that size, title bars of that font
// size, the environment given ("NAME='value' ..."), and the command given
// before the program (one that gives it a bus, say). Its exit status and
// what it printed.
struct DesktopRun_t {
    int status = -1;
    std::string output;
};
inline DesktopRun_t RunOnDesktop(const std::string& size, const std::string& titlePoints,
                                 const std::string& environment, const std::string& cases,
                                 const std::string& before = std::string()) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string("'" SKYFERRY_TEST_DESKTOP "' ") + size + " " + titlePoints + " " + before +
                                " env " + environment + " '" + self + "' --gtest_filter=" + cases + " 2>&1";
    DesktopRun_t run;
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) {
        run.output = "cannot run " + command;
        return run;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
        run.output.append(buffer, got);
    }
    run.status = ::pclose(child);
    return run;
}

// Keys as xdotool names them ("alt+n"), typed into the window the widget
// lies in, which is made the active one first.
inline void TypeKeys(QWidget* widget, const std::string& keys) {
    if (!OnRealDesktop()) {
        ADD_FAILURE() << "keys on the X server only";
        return;
    }
    const std::string id = std::to_string(widget->window()->winId());
    const std::string command = "xdotool windowactivate --sync " + id + " key --delay 40 " + keys;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace vytest
