// skyferry-setup: the installer on the medium.
//
//   skyferry-setup [medium root/]            the install browser
//   skyferry-setup --install PACKAGE [--quiet] [NAME=value ...]
//   skyferry-setup --uninstall [--quiet]
//   skyferry-setup --install-drivers aviation
//   skyferry-setup --help | -h
//
// VORLIX_ROOT_PREFIX moves /opt, /etc, /usr/local/share and /var/lib below a
// folder, and root's Setup lock into it, so that the system-wide form can be
// tried without touching the system.

#include "DriverInfo.h"
#include "InstallActions.h"
#include "InstallerEngine.h"
#include "PlatformFacts.h"
#include "SetupApp.h"
#include "SetupFaultRecord.h"
#include "SetupLock.h"
#include "SetupResources.h"
#include "SetupText.h"

#include "WIN_Utilities.h"

#include <QApplication>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class PrefixedFacts : public CPlatformFacts {
public:
    explicit PrefixedFacts(std::string prefix) : m_prefix(std::move(prefix)) {}
    std::string GetRootPrefix() const override { return m_prefix; }

private:
    std::string m_prefix;
};

// Exit statuses of the command line, each failure its own.
enum ExitStatus : int {
    ExitDone = 0,
    ExitFailed = 1,
    ExitBadPackage = 2,
    ExitNoRoom = 3,
    ExitFolderRefused = 4,
    ExitNothingToUninstall = 5,
    ExitDriversFailed = 6,
    ExitNotRemoved = 7,
    ExitRecordDamaged = 8,
    ExitUsage = 64,
};

constexpr char Usage[] =
    "usage: skyferry-setup                         the install browser\n"
    "       skyferry-setup --install PACKAGE [--quiet] [TARGETDIR=folder] [LANG=ENU]\n"
    "       skyferry-setup --uninstall [--quiet]\n"
    "       skyferry-setup --install-drivers aviation\n"
    "       skyferry-setup --help\n"
    "Run as root, Setup installs for everyone (/opt/Vorlix, the udev rules);\n"
    "otherwise for the user alone (~/.local/share/Vorlix).\n"
    "One Setup runs at a time: another one is waited for a minute at most.\n"
    "Exit status: 0 done; 1 failed; 2 bad package (or, as root, a medium that\n"
    "another user can change); 3 no room; 4 install folder refused (for everyone\n"
    "it must be root's alone, for you alone yours), or Skyferry is installed in\n"
    "another folder, or another registry's install is there (uninstall it\n"
    "first); 5 nothing to uninstall; 6 the USB drivers were not installed (by\n"
    "--install: the program was); 7 files that could not be removed (they stay\n"
    "registered for the next --uninstall); 8 the record of the install is damaged\n"
    "(install again into its folder, then uninstall); 64 usage;\n"
    "stopped by a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT), 128 + the signal.\n";

// The signal that asked the command line to stop, 0 while none did.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

// SIGINT, SIGTERM, SIGHUP (a closed terminal, a dropped remote session) and
// SIGQUIT stop the package step at its next progress report, which takes
// back what it wrote; the signal ends the process afterwards.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

int EndForStopSignal(int status) {
    if (g_stopSignal == 0) {
        return status;
    }
    setuplock::Release();  // the signal ends the process before its exit
    const int signal = g_stopSignal;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return 128 + signal;
}

// The engine's messages on the command line: each failure and warning as
// one line on the error output; a stop signal cancels at the next report.
int CommandLineHandler(void*, unsigned type, const wchar_t* message) {
    const unsigned kind = type & 0xFF000000u;
    if (kind == INSTALLMESSAGE_ERROR || kind == INSTALLMESSAGE_WARNING) {
        std::string line = setuptext::Native(message);
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "skyferry-setup: %s\n", line.c_str());
    }
    if (kind == INSTALLMESSAGE_PROGRESS && g_stopSignal != 0) {
        return IDCANCEL;
    }
    return IDOK;
}

// The rules the last driver install could not install, named one by one
// (the medium's folder when it got no further than its start).
std::string FailedRulesText() {
    std::string names;
    for (const std::wstring& rules : CInstallActions::FailedRules()) {
        names += (names.empty() ? "" : ", ") + setuptext::Native(rules);
    }
    const std::wstring problem = CInstallActions::LocalDriverFolderProblem();
    return "the udev rules " + (names.empty() ? "of " + setuptext::Native(CDriverInfo::MediumFolder()) : names) +
           " could not be installed into " + setuptext::Native(CDriverInfo::SystemFolder()) +
           (problem.empty() ? std::string() : " (" + setuptext::Native(problem) + ")");
}

int StatusOf(unsigned code) {
    switch (code) {
    case ERROR_SUCCESS:
        return ExitDone;
    case ERROR_INSTALL_PACKAGE_OPEN_FAILED:
        return ExitBadPackage;
    case ERROR_DISK_FULL:
        return ExitNoRoom;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRODUCT_VERSION:
        return ExitFolderRefused;
    case ERROR_UNKNOWN_PRODUCT:
        return ExitNothingToUninstall;
    default:
        return ExitFailed;
    }
}

// Takes the one Setup lock for the whole run, waiting a while for another
// Setup and saying so; 0 when held, else the status to end with (after the
// reason, one line).
int TakeSetupLock() {
    const setuplock::Attempt lock = setuplock::Take(
        setuplock::CommandLineWait,
        [](const std::wstring& text) { std::fprintf(stderr, "skyferry-setup: %s\n", setuptext::Native(text).c_str()); },
        [] { return g_stopSignal != 0; });
    if (lock.outcome == setuplock::Outcome::Held) {
        // A Setup that ended by a fault before this one is told first.
        const std::string record = setuplock::TakeFaultRecord();
        if (const std::wstring fault = setupfault::RecordText(record); !fault.empty()) {
            std::fprintf(stderr, "skyferry-setup: %s\n", setuptext::Native(fault).c_str());
            setuptext::DebugOutput(fault + L"\n" + setupfault::RecordStack(record));
        }
        return 0;
    }
    std::fprintf(stderr, "skyferry-setup: %s%s\n", setuptext::Native(lock.message).c_str(),
                 lock.outcome == setuplock::Outcome::Stopped ? " Nothing was done." : "");
    return EndForStopSignal(ExitFailed);
}

int Uninstall(CPackageInstaller& engine) {
    const unsigned code = engine.RemoveProduct();
    if (code == ERROR_BAD_CONFIGURATION) {
        return ExitRecordDamaged;  // nothing is taken away, the drivers neither
    }
    // The USB drivers are the system's: only the system-wide form takes
    // them away (the rules the package step recorded went with it).
    const bool drivers = CInstallActions::IsUserAdmin() && CInstallActions::RemoveDrivers();
    if (code == ERROR_UNKNOWN_PRODUCT && !drivers) {
        std::fprintf(stderr, "skyferry-setup: nothing to uninstall: Skyferry is not installed here\n");
        return ExitNothingToUninstall;
    }
    // Each file left, and a registry that cannot be written, was named by
    // the engine.
    if (code == ERROR_SUCCESS || code == ERROR_UNKNOWN_PRODUCT) {
        return ExitDone;
    }
    return code == ERROR_INSTALL_FAILURE ? ExitNotRemoved : ExitFailed;
}

int Install(CPackageInstaller& engine, int argc, char** argv) {
    CInstallerEngine::Properties properties;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos && equals > 0) {
            properties.emplace_back(setuptext::Wide(argument.substr(0, equals)),
                                    setuptext::Wide(argument.substr(equals + 1)));
        } else if (argument != "--quiet") {
            std::fprintf(stderr, "skyferry-setup: unknown argument \"%s\"\n%s", argument.c_str(), Usage);
            return ExitUsage;
        }
    }
    const bool hasTarget = std::any_of(properties.begin(), properties.end(),
                                       [](const auto& property) { return property.first == L"TARGETDIR"; });
    if (!hasTarget) {
        properties.emplace_back(L"TARGETDIR", installkeys::DefaultInstallDir());
    }
    const unsigned code = engine.InstallProduct(setuptext::Wide(argv[2]), properties);
    if (code == ERROR_INSTALL_USEREXIT) {
        std::fprintf(stderr, "skyferry-setup: the install was stopped; nothing of it is left\n");
        return EndForStopSignal(ExitFailed);
    }
    int status = StatusOf(code);
    // For everyone, the USB drivers come with the program, as in the
    // install browser; the uninstall takes their rules away with it. A stop
    // that came before this step skips it.
    const bool drivers = code == ERROR_SUCCESS && CInstallActions::IsUserAdmin();
    const bool skipDrivers = drivers && g_stopSignal != 0;
    if (drivers && !skipDrivers) {
        const bool installed = CInstallActions::InstallGpsDrivers(0);
        if (!CPackageInstaller::RecordRules(CInstallActions::TakeInstalledRules())) {
            std::fprintf(stderr, "skyferry-setup: the installed udev rules were not recorded for the uninstall\n");
        }
        if (!installed) {
            std::fprintf(stderr, "skyferry-setup: Skyferry is installed, but not all of its USB drivers: %s\n",
                         FailedRulesText().c_str());
            status = ExitDriversFailed;
        }
    }
    // A stop that came after the last look the install took at it: what
    // was done stays done, and the signal ends Setup.
    if (code == ERROR_SUCCESS && g_stopSignal != 0) {
        std::fprintf(stderr, "skyferry-setup: the install was complete when the stop came; Skyferry stays "
                             "installed (--uninstall takes it away)%s\n",
                     skipDrivers ? ", but its USB drivers were not installed (--install again brings them)" : "");
    }
    return EndForStopSignal(status);
}

int PackageStep(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "--help" || mode == "-h") {
        std::fputs(Usage, stdout);
        return ExitDone;
    }
    const bool drivers = mode == "--install-drivers" && argc == 3 && std::strcmp(argv[2], "aviation") == 0;
    const bool uninstall = mode == "--uninstall" && (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--quiet") == 0));
    const bool install = mode == "--install" && argc >= 3 && std::strncmp(argv[2], "--", 2) != 0;
    if (!drivers && !uninstall && !install) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    // A stop while Setup waits for another one ends it at once; during an
    // install it takes back what was written; an uninstall or driver install
    // is carried through first.
    CatchStopSignals();
    if (const int refused = TakeSetupLock()) {
        return refused;
    }
    struct ReleaseLock {
        ~ReleaseLock() { setuplock::Release(); }
    } release;
    if (drivers) {
        if (!CInstallActions::InstallAviationDrivers()) {
            std::fprintf(stderr, "skyferry-setup: the aviation USB drivers could not be installed: %s\n",
                         FailedRulesText().c_str());
            return EndForStopSignal(ExitDriversFailed);
        }
        return EndForStopSignal(ExitDone);
    }
    CPackageInstaller engine;
    engine.SetExternalUI(&CommandLineHandler, ~0u, nullptr);
    if (uninstall) {
        const int status = Uninstall(engine);
        if (g_stopSignal != 0) {
            std::fprintf(stderr, "skyferry-setup: the stop came during the uninstall, which was carried through\n");
        }
        return EndForStopSignal(status);
    }
    return Install(engine, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // A relative HOME or XDG folder names no folder of the user's, as the XDG
    // rules say: they go before anything reads them, or the install folder,
    // the desktop entry and the icon (and Qt's files, and those of what Setup
    // starts) would land in whatever folder Setup was started in.
    win::SettleUserFolderVariables();
    setupfault::InstallRecorder();
    setuptext::UseSetupDiagnostics();
    if (const char* prefix = std::getenv("VORLIX_ROOT_PREFIX"); prefix != nullptr && prefix[0] == '/') {
        CPlatformFacts::Replace(std::make_unique<PrefixedFacts>(prefix));
    }
    if (argc > 1 && (std::strncmp(argv[1], "--", 2) == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return PackageStep(argc, argv);
    }
    QApplication application(argc, argv);
    setupres::LoadLanguageLibrary();
    CSetupApp app;
    if (!app.InitInstance()) {
        // Another Setup runs: end silently; the lock refused or a page
        // missing: after its message.
        return app.Failed() ? 1 : 0;
    }
    return QApplication::exec();
}
