#include "ERR_FaultCourier.h"

#include "GLO_String.h"
#include "WIN_RegKey.h"
#include "WIN_SpawnSetup.h"
#include "impl/ERR_FaultCourierNames.h"
#include "impl/ERR_Reporter.h"
#include "WIN_HostPath.h"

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
    const std::string path = win::HostPath(ProgramPath(context)).string();
    // The words the reporter's command line " /Mode <mode> /AppName "<name>""
    // stands for, each its own argument: no shell ever reads them.
    std::vector<std::string> words = {path, "/Mode", std::to_string(mode), "/AppName",
                                      glo::WideToNarrow(applicationName, glo::Utf8CodePage)};
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    const win::SpawnSetup_t setup(win::SpawnSetup_t::KeepOutput);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, path.c_str(), setup.Actions(), setup.Attributes(), arguments.data(), environ);
    if (error != 0) {
        throw FaultCourierLaunchFailureException_t(__FILE__, __LINE__, LaunchResult(error));
    }
    ReapLater(child);
}

}  // namespace impl

}  // namespace err
