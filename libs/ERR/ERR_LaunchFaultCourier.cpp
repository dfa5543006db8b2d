#include "ERR_FaultCourier.h"

#include "GLO_String.h"
#include "WIN_RegKey.h"
#include "impl/ERR_FaultCourierNames.h"
#include "impl/ERR_Reporter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace err {

namespace {

// The failure of a start in the terms the launch reports it with.
std::uint32_t LaunchResult(int error) {
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return 8;
    case ENOEXEC: return 11;
    default: return 0;
    }
}

// How a process of its own starts: in its own process group (a Ctrl+C meant
// for the application does not reach it), with no signal blocked and the
// usual ones at their defaults, reading nothing from the application's input.
class SpawnSetup_t {
public:
    SpawnSetup_t() {
        ::posix_spawnattr_init(&m_attributes);
        ::posix_spawn_file_actions_init(&m_actions);
        sigset_t none;
        ::sigemptyset(&none);
        sigset_t defaults;
        ::sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
            ::sigaddset(&defaults, signal);
        }
        ::posix_spawnattr_setsigmask(&m_attributes, &none);
        ::posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        ::posix_spawnattr_setpgroup(&m_attributes, 0);
        ::posix_spawnattr_setflags(&m_attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup_t() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup_t(const SpawnSetup_t&) = delete;
    SpawnSetup_t& operator=(const SpawnSetup_t&) = delete;

    const posix_spawnattr_t* Attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

std::wstring ProgramPath(const impl::ReporterContext_t& context) {
    try {
        return GetFaultCourierPath();
    } catch (const win::RegException_t&) {
        return context.programFolder + impl::FaultCourierFileName;
    }
}

// The child is not waited for, but it must not stay a zombie once it ends.
void ReapLater(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

FaultCourierLaunchFailureException_t::FaultCourierLaunchFailureException_t(const char* file, unsigned line,
                                                                           std::uint32_t result)
    : glo::Exception_t(file, line, std::wstring()), m_result(result) {
    GLO_ASSERT(result < 33);
}

void LaunchFaultCourier(std::uint32_t mode, const std::wstring& applicationName) {
    impl::LaunchFaultCourier(mode, applicationName, impl::ReporterContext_t::OfProgram());
}

namespace impl {

void LaunchFaultCourier(std::uint32_t mode, const std::wstring& applicationName, const ReporterContext_t& context) {
    GLO_ASSERT(mode != 2);
    GLO_ASSERT(IsFaultCourierSupported(context));
    const std::string path = glo::WideToNarrow(ProgramPath(context), glo::Utf8CodePage);
    // The words the reporter's command line " /Mode <mode> /AppName "<name>""
    // stands for, each its own argument: no shell ever reads them.
    std::vector<std::string> words = {path, "/Mode", std::to_string(mode), "/AppName",
                                      glo::WideToNarrow(applicationName, glo::Utf8CodePage)};
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    const SpawnSetup_t setup;
    pid_t child = 0;
    const int error = ::posix_spawn(&child, path.c_str(), setup.Actions(), setup.Attributes(), arguments.data(), environ);
    if (error != 0) {
        throw FaultCourierLaunchFailureException_t(__FILE__, __LINE__, LaunchResult(error));
    }
    ReapLater(child);
}

}  // namespace impl

}  // namespace err
