/*
 * Starts other programs as Setup's own user or, when Setup runs as root, as the user at the
 * desktop, and later collects their exit codes. Start looks the program up, then either forks and
 * changes the user or spawns it plainly, and finally opens a handle for the new process; Reap
 * waits on that handle. A child whose object goes away first is not stopped: its handle moves to a
 * shared, mutex-guarded list that later starts and destructors sweep. Each thread keeps its own
 * text for its last failed start.
 */
#include "ChildProcess.h"

#include "PlatformFacts.h"
#include "SetupLock.h"
#include "SetupText.h"

#include "GLO_Exception.h"
#include "WIN_SpawnSetup.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace {

// Children started without a wait, reaped once they have ended.
std::mutex g_unreapedMutex;
std::vector<win::Handle_t> g_unreaped;

// Why this thread's last start started nothing.
thread_local std::wstring t_lastFailure;

// A start that starts nothing: why, for the window (LastFailure), and on the
// error output too where Setup refuses it itself; errno stays as the cause
// left it.
bool StartsNothing(const std::wstring& why, bool refused = false) {
    const int error = errno;
    t_lastFailure = why;
    if (refused) {
        std::fprintf(stderr, "skyferry-setup: %s\n", setuptext::Native(why).c_str());
    }
    setuptext::DebugOutput(why + L"\n");
    errno = error;
    return false;
}

// True when the child is gone, with its exit code or 128 plus the signal that ended it: exit(3)
// gives 3, SIGKILL (9) gives 137. With options 0 it blocks. With WNOHANG a child still running
// counts as success with si_pid 0, hence the zeroed info, and false comes back. An error sets code
// to -1.
bool TryReap(const win::Handle_t& handle, int options, int& code) {
    siginfo_t info{};
    int result = 0;
    do {
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handle.Get()), &info, WEXITED | options);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        code = -1;
        return errno == ECHILD;  // reaped by someone else: nothing left to wait for
    }
    if (info.si_pid == 0) {
        return false;
    }
    code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

void ReapEnded() {
    const std::lock_guard<std::mutex> lock(g_unreapedMutex);
    for (auto it = g_unreaped.begin(); it != g_unreaped.end();) {
        int code = 0;
        it = TryReap(*it, WNOHANG, code) ? g_unreaped.erase(it) : it + 1;
    }
}

std::optional<uid_t> ParseUid(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // strtoul turns a negative number into a huge one and reports overflow only through errno,
    // hence both tests. 0xFFFFFFFF is shut out as well, because as a uid_t it is -1, which calls
    // such as setreuid read as leave unchanged. So 1000 passes, while 1000x and 4294967295 do not.
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > 0xFFFFFFFEul) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Everything the child needs, made before the fork: after it, in a program
// with threads, only calls that take no locks are safe.
struct UserSwitch {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::vector<std::string> environment;
};

bool PrepareUserSwitch(uid_t uid, UserSwitch& result) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer is too small. The strings in entry point into the buffer, so it must
    // stay alive and unchanged until their last use below.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        errno = ESRCH;
        return false;
    }
    result.uid = uid;
    result.gid = entry.pw_gid;
    int count = 32;
    for (;;) {
        result.groups.resize(static_cast<std::size_t>(count));
        const int previous = count;
        // Too small an array gives -1 and puts the number needed into count: with 40 groups the
        // first call sets 40 and the second fits. Where count does not grow, it is doubled so that
        // the loop still gets ahead.
        if (::getgrouplist(entry.pw_name, entry.pw_gid, result.groups.data(), &count) >= 0) {
            result.groups.resize(static_cast<std::size_t>(count));
            break;
        }
        if (count <= previous) {
            count = previous * 2;
        }
    }
    // The program sees the desktop user's home and name, not root's.
    const std::string home = std::string("HOME=") + (entry.pw_dir != nullptr ? entry.pw_dir : "/");
    const std::string user = std::string("USER=") + entry.pw_name;
    const std::string logname = std::string("LOGNAME=") + entry.pw_name;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        if (text.starts_with("HOME=") || text.starts_with("USER=") || text.starts_with("LOGNAME=")) {
            continue;
        }
        result.environment.emplace_back(text);
    }
    result.environment.push_back(home);
    result.environment.push_back(user);
    result.environment.push_back(logname);
    return true;
}

// Sends the error number to the waiting parent and ends without exit's handlers and buffer
// flushing, which belong to the parent's copy of the program.
[[noreturn]] void FailInChild(int pipe, int error) {
    while (::write(pipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The child: the same setup as every spawned program (own process group,
// default signals, input from /dev/null), then groups, group and user, checked
// before anything runs under them.
[[noreturn]] void RunAsUser(const UserSwitch& user, const char* path, char* const* argv, char* const* envp,
                            int nullInput, int pipe) {
    // A blocked mask and ignored signals survive execve, so without this the new program would
    // start with Setup's.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        ::sigaction(signal, &defaults, nullptr);
    }
    ::setpgid(0, 0);
    if (::dup2(nullInput, STDIN_FILENO) < 0) {
        FailInChild(pipe, errno);
    }
    // Setting the groups and the group needs root's rights, so the user id has to change last.
    if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
        ::setuid(user.uid) != 0) {
        FailInChild(pipe, errno);
    }
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    // A saved id still at root would let the program change back, so the real, effective and saved
    // ids must all match.
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0 || ruid != user.uid ||
        euid != user.uid || suid != user.uid || rgid != user.gid || egid != user.gid || sgid != user.gid) {
        FailInChild(pipe, EPERM);
    }
    ::execve(path, argv, envp);
    FailInChild(pipe, errno);
}

// The pointers lead into the given strings, so that vector must outlive the result and stay
// unchanged. The null at the end is where exec and spawn stop reading.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

pid_t ForkAsUser(const UserSwitch& user, const std::string& path, const std::vector<std::string>& arguments) {
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(user.environment);
    const win::Handle_t nullInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int pipe[2];
    // Both pipe ends close on exec. A started program therefore gives the parent end of file, and
    // a failed child its error number.
    if (!nullInput.IsValid() || ::pipe2(pipe, O_CLOEXEC) != 0) {
        return -1;
    }
    const win::Handle_t reader(pipe[0]);
    win::Handle_t writer(pipe[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        RunAsUser(user, path.c_str(), argv.data(), envp.data(), nullInput.Get(), writer.Get());
    }
    // errno is saved because closing may change it. The parent's own writing end has to go, or the
    // read below would never meet end of file.
    const int forkError = errno;
    writer.Close();
    if (pid < 0) {
        errno = forkError;
        return -1;
    }
    int error = 0;
    ssize_t count = 0;
    do {
        count = ::read(reader.Get(), &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    if (count == 0) {
        return pid;  // the pipe closed on exec
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = count == sizeof error ? error : EIO;
    return -1;
}

pid_t SpawnPlain(const std::string& path, const std::vector<std::string>& arguments, const std::string& variable) {
    const std::vector<char*> argv = Pointers(arguments);
    std::vector<std::string> environment;
    if (!variable.empty()) {
        // The text must be NAME=value. The prefix keeps its equals sign, so LOCK=5 replaces an old
        // LOCK=4 but leaves LOCKDIR=/tmp alone.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with(name)) {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back(variable);
    }
    const std::vector<char*> envp = Pointers(environment);
    const win::SpawnSetup_t setup(win::SpawnSetup_t::KeepOutput);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                                    variable.empty() ? environ : envp.data());
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

}  // namespace

CChildProcess::~CChildProcess() {
    if (m_pid > 0 && m_handle.IsValid()) {
        // The inner block releases the lock before ReapEnded takes the same mutex, which a thread
        // may not lock twice.
        const std::lock_guard<std::mutex> lock(g_unreapedMutex);
        g_unreaped.push_back(std::move(m_handle));
    }
    ReapEnded();
}

std::optional<uid_t> CChildProcess::DesktopUserId() {
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
        if (const std::optional<uid_t> uid = ParseUid(std::getenv(name))) {
            return uid;
        }
    }
    return CPlatformFacts::Get().GetLoginUser();
}

std::string CChildProcess::FindProgram(const std::string& name) {
    if (name.empty()) {
        return std::string();
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr && *variable != '\0' ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        // The last entry has no colon, so its end is the text's size and start then passes it,
        // which ends the loop. For /usr/bin:/bin the ends are 8 and 13.
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        // An empty entry would mean the current folder: never searched.
        if (!folder.empty() && folder[0] == '/' && IsExecutableFile(folder + "/" + name)) {
            return folder + "/" + name;
        }
        start = end + 1;
    }
    return std::string();
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, User user, SetupLock lock) {
    ReapEnded();
    t_lastFailure.clear();
    if (m_pid > 0 || arguments.empty()) {
        return false;
    }
    const std::wstring name = L"\"" + setuptext::Wide(arguments[0]) + L"\"";
    const std::string path = FindProgram(arguments[0]);
    if (path.empty()) {
        errno = ENOENT;
        return StartsNothing(name + L" is not started: no such program was found.");
    }
    pid_t pid = -1;
    const std::optional<uid_t> desktop = user == User::Desktop && ::geteuid() == 0 ? DesktopUserId() : std::nullopt;
    if (user == User::Desktop && ::geteuid() == 0 && !desktop) {
        errno = EPERM;
        return StartsNothing(name + L" is not started: Setup runs as root, and no user at the desktop is known "
                                    L"(neither sudo's SUDO_UID, pkexec's PKEXEC_UID nor the login session names one).",
                             true);
    }
    // A desktop user id of 0 means that root itself is at the desktop, so no change of user is
    // needed.
    if (desktop && *desktop != 0) {
        UserSwitch change;
        if (!PrepareUserSwitch(*desktop, change)) {
            return StartsNothing(name + L" is not started: the user at the desktop (user id " +
                                 std::to_wstring(*desktop) + L") has no account here.",
                                 true);
        }
        pid = ForkAsUser(change, path, arguments);
    } else {
        // A Setup started as the same user works under this one's lock.
        std::optional<setuplock::ForChild> handed;
        // handed is declared outside this test so that it lives until SpawnPlain returns. The path
        // that changes the user passes no lock on.
        if (lock == SetupLock::Handed) {
            handed.emplace();
        }
        pid = SpawnPlain(path, arguments, handed ? handed->variable : std::string());
    }
    if (pid <= 0) {
        return StartsNothing(name + L" cannot be started: " + setuptext::Wide(std::strerror(errno)) + L".");
    }
    try {
        m_handle = win::OpenProcessHandle(pid);
    } catch (const glo::Exception_t&) {
        // Without its descriptor the child could not be waited for safely.
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return StartsNothing(name + L" cannot be started: it cannot be waited for.");
    }
    // Set last: a positive m_pid tells Reap and the destructor that there is a child to deal with.
    m_pid = pid;
    return true;
}

std::wstring CChildProcess::LastFailure() { return t_lastFailure; }

// Blocks until the child ends, then frees the object for another Start. Nothing comes back when no
// child is held or its code could not be learned, which leaves code at -1; real codes are 0 or
// more.
std::optional<int> CChildProcess::Reap() {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    int code = -1;
    TryReap(m_handle, 0, code);
    m_pid = -1;
    m_handle.Close();
    if (code < 0) {
        return std::nullopt;
    }
    return code;
}
