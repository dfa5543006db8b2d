// The install actions that start, wait for and end programs, and keep the
// window alive meanwhile.

#include "InstallActions.h"

#include "ChildProcess.h"
#include "FileOperations.h"
#include "SetupText.h"

#include "GLO_String.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Keyboard and mouse input that arrives while Setup waits for a program: the
// user cannot start a second action from the same page.
class CInputDropper : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }
};

// Takes a quit request that reaches the application during a pump, so that
// it can be handed on to the main loop once and never met again here.
class CQuitCatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            m_caught = true;
            return true;
        }
        return false;
    }
    bool Caught() const { return m_caught; }

private:
    bool m_caught = false;
};

// 0 not yet, 1 readable, -1 the descriptor is no use.
int PollOnce(int fd, int timeout) {
    pollfd entry{fd, POLLIN, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, timeout);
    } while (result < 0 && errno == EINTR);
    if (result < 0 || (entry.revents & POLLNVAL) != 0) {
        return -1;
    }
    return result > 0 ? 1 : 0;
}

bool OnApplicationThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

std::uint32_t TickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

std::uint32_t g_lastPump = 0;

std::vector<std::string> Narrow(const std::vector<std::wstring>& arguments) {
    std::vector<std::string> result;
    for (const std::wstring& argument : arguments) {
        result.push_back(setuptext::Native(argument));
    }
    return result;
}

bool StartAndWait(const std::vector<std::wstring>& arguments, CChildProcess::User user, bool wait, int& exitCode) {
    CChildProcess child;
    if (!child.Start(Narrow(arguments), user)) {
        return false;
    }
    if (wait && CInstallActions::WaitWithMessages(child.GetHandle())) {
        if (const std::optional<int> code = child.Reap()) {
            exitCode = *code;
        }
    }
    return true;
}

// ------------------------------------------------------------ processes

struct ProcessIdentity {
    std::string executable;  // the file name of /proc/<pid>/exe
    uid_t realUser = 0;
    uid_t effectiveUser = 0;
};

bool IdentityOf(pid_t pid, ProcessIdentity& identity) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::optional<std::string> link = setupfiles::ReadLink(folder + "/exe");
    if (!link || link->empty()) {
        return false;
    }
    std::string target = *link;
    static const std::string deleted = " (deleted)";
    if (target.ends_with(deleted)) {
        target.resize(target.size() - deleted.size());
    }
    identity.executable = target.substr(target.rfind('/') + 1);
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Uid:")) {
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            unsigned long effective = 0;
            if (fields >> real >> effective) {
                identity.realUser = static_cast<uid_t>(real);
                identity.effectiveUser = static_cast<uid_t>(effective);
                return true;
            }
        }
    }
    return false;
}

bool Matches(pid_t pid, const std::wstring& name, uid_t user) {
    ProcessIdentity identity;
    return IdentityOf(pid, identity) && identity.realUser == user && identity.effectiveUser == user &&
           glo::ToLower(setuptext::Wide(identity.executable), glo::DefaultLocale()) ==
               glo::ToLower(name, glo::DefaultLocale());
}

// The first process of that executable name that runs as the user, held by
// its descriptor; invalid when there is none.
win::Handle_t FindProgram(const std::wstring& name, uid_t user) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return win::Handle_t();
    }
    win::Handle_t found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == ::getpid() || !Matches(static_cast<pid_t>(pid), name, user)) {
            continue;
        }
        const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
        if (fd < 0) {
            continue;
        }
        win::Handle_t handle(static_cast<int>(fd));
        // Checked again through the descriptor's process: the number may
        // have gone to another program between the look and the open.
        if (Matches(static_cast<pid_t>(pid), name, user)) {
            found = std::move(handle);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

bool SendSignal(const win::Handle_t& process, int signal) {
    return ::syscall(SYS_pidfd_send_signal, process.Get(), signal, nullptr, 0) == 0;
}

}  // namespace

bool CInstallActions::RunCommand(const std::vector<std::wstring>& arguments, bool wait, int& exitCode) {
    if (arguments.empty()) {
        return false;
    }
    if (GetWindowsVersion() >= 11) {
        return RunAsScheduledTask(arguments, wait, exitCode);
    }
    return StartAndWait(arguments, CChildProcess::User::Same, wait, exitCode);
}

bool CInstallActions::RunCommand(const std::vector<std::wstring>& arguments, bool wait) {
    int ignored = 0;
    return RunCommand(arguments, wait, ignored);
}

bool RunAsScheduledTask(const std::vector<std::wstring>& arguments, bool wait, int& exitCode) {
    if (arguments.empty()) {
        return false;
    }
    return StartAndWait(arguments, CChildProcess::User::Desktop, wait, exitCode);
}

bool CInstallActions::OpenDocument(const std::wstring& pathOrAddress) {
    int ignored = 0;
    return StartAndWait({L"xdg-open", pathOrAddress}, CChildProcess::User::Desktop, false, ignored);
}

bool CInstallActions::WaitWithMessages(const win::Waitable_t& handle) {
    int state = PollOnce(handle.fd, 0);
    if (state != 0) {
        return state > 0;
    }
    if (!OnApplicationThread()) {
        return PollOnce(handle.fd, -1) > 0;
    }
    QCoreApplication* application = QCoreApplication::instance();
    CInputDropper dropper;
    application->installEventFilter(&dropper);
    {
        // The notifier wakes the event wait when the descriptor turns readable.
        // A quit request meanwhile ends the main loop once Setup returns to it.
        QSocketNotifier notifier(handle.fd, QSocketNotifier::Read);
        while ((state = PollOnce(handle.fd, 0)) == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    application->removeEventFilter(&dropper);
    return state > 0;
}

void CInstallActions::PumpMessages() {
    const std::uint32_t now = TickCount();
    if (now - g_lastPump < 500) {
        return;
    }
    g_lastPump = now;
    if (!OnApplicationThread()) {
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    CQuitCatcher catcher;
    application->installEventFilter(&catcher);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    application->removeEventFilter(&catcher);
    if (catcher.Caught()) {
        QCoreApplication::postEvent(application, new QEvent(QEvent::Quit));
    }
    // Idle work: objects whose deletion was deferred to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool CInstallActions::CloseProgram(const std::wstring& executableName) {
    if (executableName.empty()) {
        return false;
    }
    // Only the programs of the user Setup acts for, never another user's.
    const uid_t user = ::geteuid() == 0 ? CChildProcess::DesktopUserId().value_or(0) : ::getuid();
    const win::Handle_t process = FindProgram(executableName, user);
    if (!process.IsValid() || !SendSignal(process, SIGTERM)) {
        return false;
    }
    if (PollOnce(process.Get(), 5000) > 0) {
        return true;
    }
    if (!SendSignal(process, SIGKILL)) {
        return PollOnce(process.Get(), 0) > 0;
    }
    PollOnce(process.Get(), 5000);
    return true;
}
