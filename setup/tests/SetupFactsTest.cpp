// System facts and rights: the version code, administrators, the installer
// lock, pending device events, Setup's folders and command line, the
// environment and the offered queries.

#include "InstallActions.h"
#include "SetupTestSupport.h"

#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "WIN_RegKey.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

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

TEST(InstallerLock, BusyOnlyWhileAnotherInstallationHoldsIt) {
    const ScratchFolder scratch;
    FactsScope facts;
    facts->lockPath = scratch / "vorlix-install.lock";
    // Setup never finds itself busy: the test releases the lock. The look
    // leaves no lock file behind.
    EXPECT_FALSE(CInstallActions::IsInstallerBusy());
    EXPECT_FALSE(CInstallActions::IsInstallerBusy());
    EXPECT_FALSE(std::filesystem::exists(scratch / "vorlix-install.lock"));
    {
        // Another installation, a process of its own, holds the lock.
        int input[2];
        int output[2];
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(output), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::close(input[1]);
            ::close(output[0]);
            const std::string lock = scratch / "vorlix-install.lock";
            ::execl(SETUP_TEST_HELPER, SETUP_TEST_HELPER, "hold-lock", lock.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        char held[5] = {};
        ASSERT_EQ(::read(output[0], held, 5), 5);
        EXPECT_TRUE(CInstallActions::IsInstallerBusy());
        ::close(input[1]);
        ::close(output[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(CInstallActions::IsInstallerBusy());
    // A lock that cannot be made counts as busy, and so does a link put in
    // the lock's place.
    facts->lockPath = scratch / "missing/vorlix-install.lock";
    EXPECT_TRUE(CInstallActions::IsInstallerBusy());
    std::filesystem::create_symlink(scratch / "elsewhere", scratch / "linked.lock");
    facts->lockPath = scratch / "linked.lock";
    EXPECT_TRUE(CInstallActions::IsInstallerBusy());
    EXPECT_FALSE(std::filesystem::exists(scratch / "elsewhere"));
}

TEST(InstallerLock, TheLockIsRootsOrTheUsersRuntimeFolders) {
    const EnvironmentScope runtime("XDG_RUNTIME_DIR", "/run/user/4711");
    const std::string expected =
        ::geteuid() == 0 ? "/run/lock/vorlix-install.lock" : "/run/user/4711/vorlix-install.lock";
    EXPECT_EQ(CPlatformFacts::Get().GetInstallerLockPath(), expected);
}

TEST(InstallerLock, APlainUserLooksForTheLockInTheRuntimeFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the helper as another user";
    }
    const ScratchFolder scratch(0755);
    if (!setuptest::ReachableByEveryone(scratch.Path()) || !setuptest::ReachableByEveryone(SETUP_TEST_HELPER)) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    const std::string runtime = scratch / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
    const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtime};
    EXPECT_EQ(setuptest::RunHelper({"busy"}, environment, "nobody").text, "0\n");
    EXPECT_FALSE(std::filesystem::exists(runtime + "/vorlix-install.lock"));  // the look leaves nothing
    EXPECT_EQ(setuptest::RunHelper({"busy"}, {"XDG_RUNTIME_DIR=" + runtime + "/missing"}, "nobody").text, "1\n");
    EXPECT_EQ(setuptest::RunHelper({"admin"}, environment, "nobody").text, "0\n");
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
