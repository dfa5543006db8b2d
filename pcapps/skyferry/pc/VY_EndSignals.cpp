#include "VY_EndSignals.h"

#include "GLO_Exception.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace vy {

namespace {

constexpr int EndSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_wake = -1;

// Only what a signal handler may do: note the signal, wake the GUI thread.
extern "C" void OnEndSignal(int signal) {
    const int saved = errno;
    if (g_signal == 0) {
        g_signal = signal;
    }
    const char byte = 1;
    static_cast<void>(::write(g_wake, &byte, 1));
    errno = saved;
}

}  // namespace

EndSignals_t::EndSignals_t() {
    GLO_ASSERT(g_wake < 0);
    g_signal = 0;
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the signals end the program at once, as they do by default
    }
    g_wake = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [fd = m_pipe[0]] {
        char bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        // Ends every loop of the GUI thread, nested modal ones included, and
        // makes the ones begun later return at once.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(EndSignalNumbers); ++i) {
        ::sigaction(EndSignalNumbers[i], nullptr, &m_previous[i]);
        // A signal ignored from the start stays so (a program started with
        // nohup, or in the background of a shell without job control).
        if (m_previous[i].sa_handler != SIG_IGN) {
            ::sigaction(EndSignalNumbers[i], &action, nullptr);
        }
    }
}

EndSignals_t::~EndSignals_t() {
    if (m_pipe[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(EndSignalNumbers); ++i) {
        ::sigaction(EndSignalNumbers[i], &m_previous[i], nullptr);
    }
    m_notifier.reset();
    g_wake = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

int EndSignals_t::GetSignal() const { return g_signal; }

int EndSignals_t::Received() { return g_wake >= 0 ? g_signal : 0; }

}  // namespace vy
