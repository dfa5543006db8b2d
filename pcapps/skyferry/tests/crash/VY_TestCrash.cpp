// A crash of the program's own, for the tests of what a crash leaves behind:
// loaded into the program with LD_PRELOAD, it starts with the program's Qt
// application and, once the wizard shows (the start-up is over), ends the
// program as told:
//
//   SKYFERRY_TEST_CRASH=segv     a write to address 0 on the window's thread
//   SKYFERRY_TEST_CRASH=abort    abort() on the window's thread
//   SKYFERRY_TEST_CRASH=throw    an exception that escapes a thread of its own
//   SKYFERRY_TEST_CRASH=ready    no crash: the window's thread's id is written
//                                to the file $SKYFERRY_TEST_READY, for a test
//                                that ends the program from outside
//   SKYFERRY_TEST_CRASH=answer   no crash: each message box is answered with
//                                its default button, and its text written to
//                                $SKYFERRY_TEST_READY as a line "box <text>"
//                                (line feeds as "\n"); once another window
//                                shows (the wizard), the line "wizard"
//
// Loaded as the program's language library (put beside it as its
// SkyferryENU.so) with SKYFERRY_TEST_CRASH=language, it crashes as it loads:
// a damaged language library.

#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

__attribute__((noinline)) void Crash(const std::string& how) {
    if (how == "segv") {
        volatile int* volatile address = nullptr;
        *address = 1;
    } else if (how == "abort") {
        std::abort();
    } else if (how == "throw") {
        std::thread([] { throw std::runtime_error("a failure nobody caught"); }).detach();
    } else if (how == "ready") {
        if (std::FILE* file = std::fopen(std::getenv("SKYFERRY_TEST_READY"), "w")) {
            std::fprintf(file, "%ld\n", static_cast<long>(::syscall(SYS_gettid)));
            std::fclose(file);
        }
    }
}

__attribute__((constructor)) void CrashAsLanguageLibrary() {
    const char* how = std::getenv("SKYFERRY_TEST_CRASH");
    if (how != nullptr && std::strcmp(how, "language") == 0) {
        Crash("segv");
    }
}

void Note(const QString& line) {
    if (std::FILE* file = std::fopen(std::getenv("SKYFERRY_TEST_READY"), "a")) {
        std::fprintf(file, "%s\n", line.toUtf8().constData());
        std::fclose(file);
    }
}

// A box is answered as a user would; true while a box was there.
bool AnswerBox(QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box == nullptr) {
        return false;
    }
    Note(QStringLiteral("box ") + box->text().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    if (QPushButton* button = box->defaultButton()) {
        button->click();
    } else {
        box->accept();
    }
    return true;
}

void StartTestCrash() {
    const char* how = std::getenv("SKYFERRY_TEST_CRASH");
    if (how == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    auto* look = new QTimer(QCoreApplication::instance());
    QObject::connect(look, &QTimer::timeout, [look, kind = std::string(how)] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) {
                continue;
            }
            if (kind == "answer" && AnswerBox(window)) {
                return;
            }
            look->stop();
            if (kind == "answer") {
                Note(QStringLiteral("wizard"));
                return;
            }
            Crash(kind);
            return;
        }
    });
    look->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartTestCrash)
