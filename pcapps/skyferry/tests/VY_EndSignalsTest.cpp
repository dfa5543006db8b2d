// The signals that end the program: each ends the loops of the GUI thread.

#include "TUI_TestApplication.h"
#include "VY_EndSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// A loop's run; a loop still running after five seconds is ended with 7.
int RunLoop(QEventLoop& loop) {
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });
    return loop.exec();
}

// The loops of the thread run normally again (QCoreApplication::exec starts
// and ends by clearing the ending).
void RunLoopsAgain() {
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

// A signal ends the loop that runs and the one it runs in; a loop begun later
// returns at once. A signal ignored from the start stays ignored, and each
// does what it did before once the handling ends.
TEST(EndSignals, EachEndsEveryLoopOfTheGuiThread) {
    tui::test::EnsureApplication();
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        {
            const vy::EndSignals_t endSignals;
            EXPECT_EQ(endSignals.GetSignal(), 0);
            QEventLoop outer;
            QEventLoop inner;
            int innerResult = -2;
            QTimer::singleShot(0, &outer, [&] {
                QTimer::singleShot(0, &inner, [number] { ::raise(number); });
                innerResult = RunLoop(inner);
            });
            EXPECT_EQ(RunLoop(outer), 0);
            EXPECT_EQ(innerResult, 0);
            EXPECT_EQ(endSignals.GetSignal(), number);
            QEventLoop later;
            EXPECT_EQ(RunLoop(later), -1);
        }
        RunLoopsAgain();
        struct sigaction now {};
        ASSERT_EQ(::sigaction(number, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }

    ::signal(SIGHUP, SIG_IGN);
    {
        const vy::EndSignals_t endSignals;
        struct sigaction now {};
        ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
        EXPECT_NE(now.sa_handler, SIG_DFL);
    }
    ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
