// System facts and rights: the version code, administrators, the installer
// lock, pending device events, Setup's folders and command line, the
// environment and the offered queries.

#include "ChildProcess.h"
#include "InstallActions.h"
#include "SetupFaultRecord.h"
#include "SetupLock.h"
#include "SetupTestSupport.h"

#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "WIN_RegKey.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

using setuptest::EnvironmentScope;
using setuptest::FactsScope;
using setuptest::ScratchFolder;
using setuptest::W;

TEST(VersionCode, EverySystemHasItsCodeInOrder) {
    struct Case {
        std::uint32_t platform, major, minor, pack;
        int code;
    };
    const std::vector<Case> cases{
        {0, 3, 1, 0, 0},   {7, 6, 1, 0, 0},                                      // Win32s, unknown
        {1, 4, 0, 0, 1},   {1, 4, 10, 0, 2},  {1, 4, 90, 0, 3},  {1, 4, 3, 0, 1},  // 9x
        {2, 4, 0, 6, 4},   {2, 5, 0, 4, 5},                                      // NT 4, 5.0
        {2, 5, 1, 0, 6},   {2, 5, 1, 1, 7},   {2, 5, 1, 2, 8},   {2, 5, 1, 3, 9},  // 5.1
        {2, 5, 1, 4, 6},                                                         // 5.1 SP 4 as none
        {2, 5, 2, 0, 10},  {2, 6, 0, 0, 11},  {2, 6, 0, 1, 12},  {2, 6, 0, 2, 11}, // 5.2, 6.0
        {2, 6, 1, 0, 13},  {2, 6, 2, 0, 11},  {2, 10, 0, 0, 11}, {2, 3, 51, 0, 11},
    };
    FactsScope facts;
    for (const Case& c : cases) {
        facts.SetVersion(c.platform, c.major, c.minor, c.pack);
        EXPECT_EQ(CInstallActions::GetWindowsVersion(), c.code)
            << c.platform << " " << c.major << "." << c.minor << " SP" << c.pack;
    }
}

TEST(VersionCode, LinuxIsCode13WithoutWow64) {
    EXPECT_EQ(CInstallActions::GetWindowsVersion(), 13);
    EXPECT_FALSE(CInstallActions::IsWow64());
    EXPECT_EQ(CInstallActions::IsUserAdmin(), ::geteuid() == 0);
    FactsScope facts;
    facts->administrator = false;
    EXPECT_FALSE(CInstallActions::IsUserAdmin());
    facts.SetVersion(1, 4, 90);  // the 9x family knows no administrators
    EXPECT_TRUE(CInstallActions::IsUserAdmin());
}

namespace {

// The test helper in a process of its own, holding the one Setup lock (as
// a Setup does) until the holder is destroyed: with a root prefix, or with
// the variables given, as another user when one is named (root only).
class SetupLockHolder {
public:
    explicit SetupLockHolder(const std::string& prefix)
        : SetupLockHolder(std::vector<std::string>{"VORLIX_ROOT_PREFIX=" + prefix}) {}
    explicit SetupLockHolder(const std::vector<std::string>& variables, const std::string& user = std::string()) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        std::vector<std::string> command;
        if (!user.empty()) {
            command = {"runuser", "-u", user, "--"};
        }
        command.push_back("env");
        command.insert(command.end(), variables.begin(), variables.end());
        command.insert(command.end(), {SETUP_TEST_HELPER, "hold-setup-lock"});
        std::vector<char*> argv;
        for (std::string& argument : command) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n') {
            m_said += c;
        }
        ::close(output[0]);
    }
    ~SetupLockHolder() {
        ::close(m_input);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    SetupLockHolder(const SetupLockHolder&) = delete;
    SetupLockHolder& operator=(const SetupLockHolder&) = delete;

    const std::string& Said() const { return m_said; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::string m_said;
};

std::string Narrow(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }

}  // namespace

// Every Setup holds the one Setup lock for its whole run. From the first
// look on this process holds it, so it never finds itself busy, and another
// Setup finds it held, naming this one; it goes with its file when let go. While another Setup holds it a
// Setup waits no longer than it was told, says once who holds it, and stops
// waiting when asked to.
TEST(SetupLock, OneSetupAtATimeWaitingBoundedAndTold) {
    const ScratchFolder scratch(0755);
    FactsScope facts;
    facts->rootPrefix = scratch.Path();
    const std::string path = CPlatformFacts::Get().GetInstallerLockPath();
    EXPECT_FALSE(CInstallActions::IsInstallerBusy());
    EXPECT_TRUE(setuplock::IsHeldHere());
    EXPECT_FALSE(CInstallActions::IsInstallerBusy());
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        const SetupLockHolder second(scratch.Path());
        EXPECT_EQ(second.Said(), "Another Setup is running: process " + std::to_string(::getpid()) +
                                     " (setup_tests) holds Setup's lock \"" + path +
                                     "\". Run Setup again once it has ended.");
    }
    setuplock::Release();
    EXPECT_FALSE(setuplock::IsHeldHere());
    EXPECT_FALSE(std::filesystem::exists(path));

    {
        const SetupLockHolder other(scratch.Path());
        ASSERT_EQ(other.Said(), "held");
        EXPECT_TRUE(CInstallActions::IsInstallerBusy());
        EXPECT_FALSE(setuplock::IsHeldHere());
        std::vector<std::wstring> told;
        const auto start = std::chrono::steady_clock::now();
        const setuplock::Attempt busy = setuplock::Take(
            std::chrono::milliseconds(300), [&](const std::wstring& text) { told.push_back(text); });
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(busy.outcome, setuplock::Outcome::Busy);
        const std::string holder = "process " + std::to_string(other.Pid()) + " (setup_test_help)";
        EXPECT_EQ(Narrow(busy.message), "Another Setup is running: " + holder + " holds Setup's lock \"" + path +
                                            "\" and did not let it go within 300 milliseconds. Run Setup again once "
                                            "it has ended.");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(Narrow(told[0]), "Waiting for another Setup to end: " + holder + " holds Setup's lock \"" + path + "\".");
        EXPECT_GE(waited, std::chrono::milliseconds(300));
        EXPECT_LT(waited, std::chrono::seconds(5));

        int looks = 0;
        const setuplock::Attempt stopped =
            setuplock::Take(std::chrono::minutes(10), nullptr, [&] { return ++looks == 3; });
        EXPECT_EQ(stopped.outcome, setuplock::Outcome::Stopped);
        EXPECT_EQ(Narrow(stopped.message), "Setup was stopped while it waited for another Setup (" + holder + ") to end.");
    }
    // The other one ended and took its file away: a new one is taken.
    EXPECT_EQ(setuplock::Take(std::chrono::seconds(5)).outcome, setuplock::Outcome::Held);
    setuplock::Release();
}

// A Setup that this one starts as its child (the install browser's driver
// installer) works under this one's lock, handed down with it: the child
// holds it at once and leaves its file to this Setup; any other program
// this Setup starts gets none, and a Setup started so finds it held.
TEST(SetupLock, AChildSetupWorksUnderItsParentsLock) {
    const ScratchFolder scratch(0755);
    FactsScope facts;
    facts->rootPrefix = scratch.Path();
    const std::string path = CPlatformFacts::Get().GetInstallerLockPath();
    ASSERT_EQ(setuplock::Take(std::chrono::milliseconds(0)).outcome, setuplock::Outcome::Held);
    const std::vector<std::string> helper{"env", "VORLIX_ROOT_PREFIX=" + scratch.Path(), SETUP_TEST_HELPER,
                                          "take-setup-lock", scratch / "said"};
    for (const CChildProcess::SetupLock lock : {CChildProcess::SetupLock::Handed, CChildProcess::SetupLock::Kept}) {
        CChildProcess child;
        ASSERT_TRUE(child.Start(helper, CChildProcess::User::Same, lock));
        EXPECT_EQ(child.Reap(), 0);
        EXPECT_EQ(setuptest::ReadFile(scratch / "said"),
                  lock == CChildProcess::SetupLock::Handed
                      ? "held"
                      : "Another Setup is running: process " + std::to_string(::getpid()) +
                            " (setup_tests) holds Setup's lock \"" + path + "\". Run Setup again once it has ended.");
        EXPECT_TRUE(setuplock::IsHeldHere());
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    setuplock::Release();

    // A Setup under the parent's lock that ends by a fault records it in
    // the lock file, which then stays when the parent lets the lock go: the
    // next Setup tells it, and the file goes with that one.
    ASSERT_EQ(setuplock::Take(std::chrono::milliseconds(0)).outcome, setuplock::Outcome::Held);
    CChildProcess faulting;
    ASSERT_TRUE(faulting.Start({"env", "VORLIX_ROOT_PREFIX=" + scratch.Path(), SETUP_TEST_HELPER,
                                "fault-under-setup-lock"},
                               CChildProcess::User::Same, CChildProcess::SetupLock::Handed));
    faulting.Reap();
    setuplock::Release();
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(setuplock::Take(std::chrono::milliseconds(0)).outcome, setuplock::Outcome::Held);
    const std::wstring told = setupfault::RecordText(setuplock::TakeFaultRecord());
    EXPECT_TRUE(told.starts_with(L"The last Setup (process ")) << Narrow(told);
    EXPECT_NE(told.find(L"ended with a fault at "), std::wstring::npos) << Narrow(told);
    EXPECT_NE(told.find(L"access violation"), std::wstring::npos) << Narrow(told);
    EXPECT_TRUE(setuplock::TakeFaultRecord().empty()) << "told once";
    setuplock::Release();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Root's lock lies in /run, which only root may write to (never /run/lock,
// which everyone may), or in the root prefix's folder: a folder there that
// others may write to, or a link in the lock's place, is refused and named,
// and nothing is written through the link; a lock file open to others is
// closed; a missing prefix is made for the lock, and goes with it.
TEST(SetupLock, RootsLockIsInAFolderOfRootsAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "root's lock";
    }
    {
        FactsScope facts;
        EXPECT_EQ(CPlatformFacts::Get().GetInstallerLockPath(), "/run/vorlix-install.lock");
    }
    const ScratchFolder scratch(0755);
    FactsScope facts;
    const std::string prefix = scratch / "prefix";
    facts->rootPrefix = prefix;
    const std::string lock = prefix + "/vorlix-install.lock";
    EXPECT_EQ(CPlatformFacts::Get().GetInstallerLockPath(), lock);
    EXPECT_EQ(setuplock::Take(std::chrono::milliseconds(0)).outcome, setuplock::Outcome::Held);
    setuplock::Release();
    EXPECT_FALSE(std::filesystem::exists(prefix));

    ASSERT_EQ(::mkdir(prefix.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(prefix.c_str(), 01777), 0);
    setuplock::Attempt refused = setuplock::Take(std::chrono::milliseconds(0));
    EXPECT_EQ(refused.outcome, setuplock::Outcome::Refused);
    EXPECT_EQ(Narrow(refused.message),
              "Setup's lock cannot be taken: the folder \"" + prefix + "\" must be root's and writable by root alone.");
    EXPECT_TRUE(CInstallActions::IsInstallerBusy());  // no Setup may go on without it
    EXPECT_TRUE(std::filesystem::is_empty(prefix));

    // 775 root:root, with another group's write in the access list.
    ASSERT_EQ(::chmod(prefix.c_str(), 0755), 0);
    ASSERT_EQ(setuptest::Run({"setfacl", "-m", "g:nogroup:rwx", prefix}).status, 0);
    refused = setuplock::Take(std::chrono::milliseconds(0));
    EXPECT_EQ(refused.outcome, setuplock::Outcome::Refused);
    EXPECT_EQ(Narrow(refused.message),
              "Setup's lock cannot be taken: the folder \"" + prefix + "\" must be root's and writable by root alone.");
    ASSERT_EQ(setuptest::Run({"setfacl", "-b", prefix}).status, 0);

    ASSERT_EQ(::chmod(prefix.c_str(), 0755), 0);
    ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), lock.c_str()), 0);
    refused = setuplock::Take(std::chrono::milliseconds(0));
    EXPECT_EQ(refused.outcome, setuplock::Outcome::Refused);
    EXPECT_EQ(Narrow(refused.message), "Setup's lock \"" + lock + "\" cannot be taken: it is no file of Setup's.");
    EXPECT_FALSE(std::filesystem::exists(scratch / "elsewhere"));

    std::filesystem::remove(lock);
    setuptest::WriteFile(lock, "", 0644);
    EXPECT_EQ(setuplock::Take(std::chrono::milliseconds(0)).outcome, setuplock::Outcome::Held);
    struct stat info {};
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    setuplock::Release();
}

// A plain user's lock lies beside the user's registry hive, where every
// Setup of the user meets whatever its runtime and temporary folders: one
// holds it, another one with other folders finds it held. A registry folder
// that others may write to is refused. Nothing is left behind once the
// Setups that took it have ended.
TEST(SetupLock, APlainUsersLockLiesBesideTheUsersHive) {
    const bool root = ::geteuid() == 0;
    const std::string user = root ? "nobody" : "";
    const ScratchFolder scratch(0755);
    if (root && (!setuptest::ReachableByEveryone(scratch.Path()) || !setuptest::ReachableByEveryone(SETUP_TEST_HELPER))) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    for (const char* folder : {"config", "config-2", "run", "tmp-1", "tmp-2"}) {
        ASSERT_EQ(::mkdir((scratch / folder).c_str(), 0700), 0);
        ASSERT_TRUE(!root || ::chown((scratch / folder).c_str(), 65534, 65534) == 0);
    }
    const std::string lock = scratch / "config/vorlix/registry/vorlix-install.lock";
    // The root prefix, which a user's lock does not use, only keeps this
    // test's world apart from other tests' (as the user's Setups of other
    // registries meet).
    const std::vector<std::string> common{"VORLIX_REGISTRY_DIR=", "VORLIX_ROOT_PREFIX=" + (scratch / "prefix"),
                                          "XDG_CONFIG_HOME=" + (scratch / "config")};
    std::vector<std::string> first = common;
    first.insert(first.end(), {"XDG_RUNTIME_DIR=" + (scratch / "run"), "TMPDIR=" + (scratch / "tmp-1")});
    std::vector<std::string> second = common;
    second.insert(second.end(), {"XDG_RUNTIME_DIR=", "TMPDIR=" + (scratch / "tmp-2")});
    // Another registry of the user's (another XDG_CONFIG_HOME): another
    // lock file, and the same user's Setups all the same.
    std::vector<std::string> otherRegistry = second;
    otherRegistry.push_back("XDG_CONFIG_HOME=" + (scratch / "config-2"));
    {
        const SetupLockHolder holder(first, user);
        ASSERT_EQ(holder.Said(), "held");
        struct stat info {};
        ASSERT_EQ(::lstat(lock.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(setuptest::RunHelper({"busy"}, second, user).text, "1\n");
        EXPECT_EQ(setuptest::RunHelper({"busy"}, otherRegistry, user).text, "1\n");
    }
    EXPECT_EQ(setuptest::RunHelper({"busy"}, second, user).text, "0\n");
    EXPECT_EQ(setuptest::RunHelper({"busy"}, otherRegistry, user).text, "0\n");
    for (const char* folder : {"config", "config-2", "run", "tmp-1", "tmp-2"}) {
        EXPECT_TRUE(std::filesystem::is_empty(scratch / folder)) << folder;
    }
    ASSERT_EQ(::chmod((scratch / "config").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((scratch / "config/vorlix").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((scratch / "config/vorlix").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((scratch / "config/vorlix/registry").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((scratch / "config/vorlix/registry").c_str(), 0777), 0);
    const SetupLockHolder refused(first, user);
    EXPECT_EQ(refused.Said(), "Setup's lock cannot be taken: the folder \"" + (scratch / "config/vorlix/registry") +
                                  "\" must be yours and writable by you alone.");
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "config/vorlix/registry"));
}

namespace {

class PendingEvents : public CDeviceEvents {
public:
    bool IsInstallPending() const override { return true; }
};

}  // namespace

TEST(DeviceEvents, PendingWhileUdevHasEventsQueued) {
    const ScratchFolder scratch;
    const EnvironmentScope path("PATH", scratch.Path());
    // udevadm answers by its exit status; without it nothing is pending.
    EXPECT_FALSE(CInstallActions::IsDeviceInstallPending());
    setuptest::WriteFile(scratch / "udevadm", "#!/bin/sh\n[ \"$*\" = \"settle --timeout=0\" ] || exit 9\nexit 1\n",
                         0755);
    EXPECT_TRUE(CInstallActions::IsDeviceInstallPending());
    setuptest::WriteFile(scratch / "udevadm", "#!/bin/sh\nexit 0\n", 0755);
    EXPECT_FALSE(CInstallActions::IsDeviceInstallPending());

    auto previous = CDeviceEvents::Replace(std::make_unique<PendingEvents>());
    EXPECT_TRUE(CInstallActions::IsDeviceInstallPending());
    FactsScope facts;
    facts.SetVersion(2, 4, 0);  // NT 4 has no such installations
    EXPECT_FALSE(CInstallActions::IsDeviceInstallPending());
    CDeviceEvents::Replace(std::move(previous));
}

TEST(Folders, SetupsFolderAndTheMediumsRoot) {
    std::string self(4096, '\0');
    self.resize(static_cast<std::size_t>(::readlink("/proc/self/exe", self.data(), self.size())));
    EXPECT_EQ(CInstallActions::GetModuleFolder(), W(self.substr(0, self.rfind('/') + 1)));
    EXPECT_EQ(CPlatformFacts::Get().GetCommandLine().at(0).substr(0, 1), "/");

    const ScratchFolder scratch;
    FactsScope facts;
    struct Case {
        std::vector<std::string> arguments;
        std::string root;
    };
    const std::vector<Case> cases{
        {{"setup", scratch.Path() + "/"}, scratch.Path() + "/"},
        {{"setup", "--verbose", scratch.Path() + "/"}, scratch.Path() + "/"},
        {{"setup", scratch.Path()}, ""},                  // no final "/": a folder named, not a root
        {{"setup", scratch.Path() + "/setup"}, ""},
        {{"setup", scratch.Path() + "/missing/"}, ""},
        {{"setup"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        facts->commandLine = c.arguments;
        EXPECT_EQ(CInstallActions::GetMediaRoot(), W(c.root)) << c.arguments.size();
    }
    // The medium is the folder Setup runs from, whatever the command line
    // ends in.
    facts->commandLine = std::vector<std::string>{"setup", scratch.Path() + "/"};
    facts->moduleFolder = scratch / "medium/";
    EXPECT_EQ(CInstallActions::GetMediumRoot(), W(scratch / "medium/"));
    facts->rootPrefix = scratch.Path();
    EXPECT_EQ(CInstallActions::GetSystemDrive(), W(scratch.Path()));
    EXPECT_EQ(CInstallActions::GetSystemFolder(), W(scratch / "etc"));
}

TEST(Environment, VariablesExpandAsWritten) {
    const EnvironmentScope windir("windir", std::nullopt);
    const EnvironmentScope home("SETUP_TEST_HOME", "  /home/pilot  ");
    const EnvironmentScope empty("SETUP_TEST_EMPTY", "");
    EXPECT_EQ(CInstallActions::GetWindowsFolder(), L"");
    EXPECT_EQ(CInstallActions::ExpandVariable(L"SETUP_TEST_HOME"), L"/home/pilot");
    EXPECT_EQ(CInstallActions::ExpandVariable(L"%SETUP_TEST_HOME%/maps"), L"/home/pilot  /maps");
    EXPECT_EQ(CInstallActions::ExpandVariable(L"100% %SETUP_TEST_HOME%"), L"100%   /home/pilot");
    EXPECT_EQ(CInstallActions::ExpandVariable(L"SETUP_TEST_MISSING"), L"");  // unchanged
    EXPECT_EQ(CInstallActions::ExpandVariable(L"SETUP_TEST_EMPTY"), L"");
    const EnvironmentScope set("windir", "/opt/windows");
    EXPECT_EQ(CInstallActions::GetWindowsFolder(), L"/opt/windows");
}

TEST(OfferedQueries, SystemUserAndCodeSet) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    unsigned major = 0;
    unsigned minor = 0;
    std::sscanf(names.release, "%u.%u", &major, &minor);
    const std::wstring text = CInstallActions::GetWindowsVersionText();
    EXPECT_TRUE(text.starts_with(std::to_wstring(major * 100 + minor) + L" ")) << glo::WideToNarrow(text, 65001);

    std::wstring name;
    std::wstring domain;
    ASSERT_TRUE(CInstallActions::GetCurrentUserName(name, domain));
    EXPECT_EQ(name, W(::getpwuid(::geteuid())->pw_name));
    EXPECT_EQ(domain, W(names.nodename));

    {
        const EnvironmentScope all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(CInstallActions::GetCodePageName(), L"UTF-8");
    }
    {
        const EnvironmentScope all("LC_ALL", "C");
        EXPECT_EQ(CInstallActions::GetCodePageName(), L"ANSI_X3.4-1968");
    }
    EXPECT_TRUE(CInstallActions::IsCodePage(win::UserAnsiCodePage()));
    EXPECT_FALSE(CInstallActions::IsCodePage(37));
}

TEST(OfferedQueries, ListsBecomeStandardStrings) {
    std::vector<std::wstring> source{L"A", L"\u00E9"};
    const std::vector<std::string> narrow = CInstallActions::ToNarrowList(source);
    EXPECT_TRUE(source.empty());
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[0], "A");
    EXPECT_EQ(narrow[1], glo::WideToNarrow(L"\u00E9", win::UserAnsiCodePage()));
    source = {L"x"};
    EXPECT_EQ(CInstallActions::ToWideList(source), std::vector<std::wstring>{L"x"});
    EXPECT_TRUE(source.empty());
}

TEST(OfferedQueries, NetworkInstallsByKeyOrFolder) {
    const win::RegKey_t vorlix(win::GetLocalMachineKey(), L"Software\\Vorlix");
    EXPECT_FALSE(CInstallActions::IsNetworkInstall());
    const win::RegKey_t products(vorlix, L"Chartbay\\Products");
    products.SetString(L"InstallDir", L"//VORLIX-DIST/Maps");
    EXPECT_TRUE(CInstallActions::IsNetworkInstall());
    products.SetString(L"InstallDir", L"/opt/Vorlix");
    EXPECT_FALSE(CInstallActions::IsNetworkInstall());
    win::RegKey_t(vorlix, L"Chartbay (Network)");
    EXPECT_TRUE(CInstallActions::IsNetworkInstall());
    vorlix.DeleteSubKey(L"Chartbay (Network)");
    vorlix.DeleteSubKey(L"Chartbay");
}
