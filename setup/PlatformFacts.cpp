/*
 * Answers Setup's questions about the running system from the effective user, /proc/self and the
 * tools udevadm and systemctl. Each of the three classes has one current object for the whole
 * process, kept in a holder of its own; Get reads it and Replace exchanges it, both under one
 * shared mutex. Get hands out a plain reference, so the object that Replace returns has to stay
 * alive while such a reference is in use.
 */
#include "PlatformFacts.h"

#include "ChildProcess.h"
#include "FileOperations.h"

#include "WIN_RegKey.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace {

// Guards the pointers in the holders, not the work done by the objects behind them.
std::mutex g_mutex;

// One object per holder type, built on first use, so code that runs during static initialization
// can call Get too.
template <typename T>
T& Holder() {
    static T holder;
    return holder;
}

struct FactsHolder {
    std::unique_ptr<CPlatformFacts> current = std::make_unique<CPlatformFacts>();
};
struct EventsHolder {
    std::unique_ptr<CDeviceEvents> current = std::make_unique<CDeviceEvents>();
};
struct ControlHolder {
    std::unique_ptr<CSystemControl> current = std::make_unique<CSystemControl>();
};

template <typename H, typename T>
std::unique_ptr<T> Swap(std::unique_ptr<T> replacement) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Null stands for the default object. The holder is thus never left empty, and Current can
    // dereference it unchecked.
    if (!replacement) {
        replacement = std::make_unique<T>();
    }
    // Afterwards replacement owns the previous object, which goes to the caller instead of being
    // destroyed under the lock.
    std::swap(Holder<H>().current, replacement);
    return replacement;
}

template <typename H>
auto& Current() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return *Holder<H>().current;
}

// Runs a system tool and waits for it; its exit status, none when it did not run.
std::optional<int> RunTool(const std::vector<std::string>& arguments) {
    CChildProcess child;
    if (!child.Start(arguments, CChildProcess::User::Same)) {
        return std::nullopt;
    }
    return child.Reap();
}

}  // namespace

CSystemVersion CPlatformFacts::GetSystemVersion() const { return CSystemVersion{}; }

bool CPlatformFacts::IsAdministrator() const { return ::geteuid() == 0; }

std::string CPlatformFacts::GetInstallerLockPath() const {
    static const char* const name = "/vorlix-install.lock";
    if (::geteuid() == 0) {
        const std::string prefix = GetRootPrefix();
        // The name brings its own slash: prefix "/x" gives "/x/vorlix-install.lock".
        return (prefix.empty() ? std::string("/run") : prefix) + name;
    }
    // Where every Setup of the user meets, whatever its runtime or temporary
    // folder: beside the user's hive, which records the user's install.
    const std::string hive = win::GetHiveFilePath(win::RegRoot_t::CurrentUser);
    const std::size_t slash = hive.rfind('/');
    // Needs an absolute path with a folder below the root: "/a/hive" gives "/a", while "/hive"
    // gives no lock path.
    if (hive.empty() || hive[0] != '/' || slash == std::string::npos || slash == 0) {
        return std::string();
    }
    return hive.substr(0, slash) + name;
}

std::optional<uid_t> CPlatformFacts::GetLoginUser() const {
    std::ifstream in("/proc/self/loginuid");
    unsigned long long user = 0;
    // (uid_t)-1: no login set it.
    if (!(in >> user) || user >= 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uid_t>(user);
}

std::vector<std::string> CPlatformFacts::GetCommandLine() const {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        // Each argument ends with a NUL. An empty one is kept as an empty string, so the positions
        // of the others stay right.
        const std::size_t end = std::min(text.find('\0', start), text.size());
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::string CPlatformFacts::GetModuleFolder() const {
    const std::optional<std::string> path = setupfiles::ReadLink("/proc/self/exe");
    return path ? path->substr(0, path->rfind('/') + 1) : std::string();
}

// The folder comes from the virtual call, so replaced facts with another folder move this program
// along.
std::string CPlatformFacts::GetPackageStepProgram() const { return GetModuleFolder() + "skyferry-setup"; }

const CPlatformFacts& CPlatformFacts::Get() { return Current<FactsHolder>(); }

std::unique_ptr<CPlatformFacts> CPlatformFacts::Replace(std::unique_ptr<CPlatformFacts> facts) {
    return Swap<FactsHolder>(std::move(facts));
}

bool CDeviceEvents::IsInstallPending() const {
    const std::string program = CChildProcess::FindProgram("udevadm");
    if (program.empty()) {
        return false;
    }
    const std::optional<int> code = RunTool({program, "settle", "--timeout=0"});
    // A tool that could not be started counts as nothing pending, not as a failure.
    return code && *code != 0;
}

const CDeviceEvents& CDeviceEvents::Get() { return Current<EventsHolder>(); }

std::unique_ptr<CDeviceEvents> CDeviceEvents::Replace(std::unique_ptr<CDeviceEvents> events) {
    return Swap<EventsHolder>(std::move(events));
}

bool CSystemControl::RequestReboot() const {
    const std::optional<int> code = RunTool({"systemctl", "reboot"});
    return code && *code == 0;
}

const CSystemControl& CSystemControl::Get() { return Current<ControlHolder>(); }

std::unique_ptr<CSystemControl> CSystemControl::Replace(std::unique_ptr<CSystemControl> control) {
    return Swap<ControlHolder>(std::move(control));
}
