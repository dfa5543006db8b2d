#include "TUI_TestApplication.h"

#include "GLO_Exception.h"
#include "WIN_Wait.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tui::test {

namespace {

// Destroys the application after the last test, before the program's static
// objects go.
class ApplicationEnvironment_t : public testing::Environment {
public:
    void TearDown() override { m_application.reset(); }
    void Create() {
        static int argc = 1;
        static char name[] = "skyferry-test";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
    }

private:
    std::unique_ptr<QApplication> m_application;
};

}  // namespace

void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* environment = new ApplicationEnvironment_t;  // owned by gtest from here on
    testing::AddGlobalTestEnvironment(environment);
    environment->Create();
}

void RunEventLoopUntil(win::Waitable_t until) {
    if (win::WaitForSingle(until, 0) == win::WaitObject0) {
        return;
    }
    QEventLoop loop;
    // A waitable is a descriptor that turns readable when signalled.
    QSocketNotifier notifier(until.fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace tui::test
