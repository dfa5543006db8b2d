// The installer bootstrap: the installed version by code and version file,
// the medium's redistributable and the restart.

#include "Bootstrap.h"
#include "InstallActions.h"
#include "SetupTestSupport.h"

#include "WIN_RegKey.h"

using setuptest::FactsScope;
using setuptest::ScratchFolder;
using setuptest::W;
using setuptest::WriteFile;

namespace {

const std::wstring InstallerKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";

// A system of a version code.
void SetCode(FactsScope& facts, int code) {
    struct Version {
        std::uint32_t platform, major, minor, pack;
    };
    // The position in the table is the code that GetWindowsVersion() must return: index 3 is
    // platform 1, version 4.90, and index 6 is platform 2, version 5.1 without a pack. An entry
    // inserted in the middle shifts every later code, and the tests below use those numbers
    // directly. The index is not checked, so code must be 0 to 13.
    static const Version versions[] = {{0, 3, 1, 0}, {1, 4, 0, 0}, {1, 4, 10, 0}, {1, 4, 90, 0}, {2, 4, 0, 0},
                                       {2, 5, 0, 0}, {2, 5, 1, 0}, {2, 5, 1, 1},  {2, 5, 1, 2},  {2, 5, 1, 3},
                                       {2, 5, 2, 0}, {2, 6, 0, 0}, {2, 6, 0, 1},  {2, 6, 1, 0}};
    const Version& v = versions[code];
    facts.SetVersion(v.platform, v.major, v.minor, v.pack);
    // A failed ASSERT leaves only this helper; the calling test goes on with the wrong version
    // set.
    ASSERT_EQ(CInstallActions::GetWindowsVersion(), code);
}

// Stands in for the system control so that a granted restart is only counted. The count lives in
// the test and is held by reference, because the object itself is handed over to
// CSystemControl::Replace(), and because RequestReboot() is const yet must count.
class CountingControl : public CSystemControl {
public:
    explicit CountingControl(int& requests) : m_requests(requests) {}
    bool RequestReboot() const override {
        ++m_requests;
        return true;
    }

private:
    int& m_requests;
};

class Bootstrap : public testing::Test {
protected:
    void SetUp() override {
        m_facts->moduleFolder = m_medium.Path() + "/";
        std::filesystem::create_directories(m_medium / "bin/Msi/2.0");
    }
    // The redistributable ends with that status and notes its arguments.
    void Redistributable(const std::string& name, const std::string& status) {
        // printf repeats its format for each argument, so a bar closes the script's path and then
        // each argument. The expected "|/c:msiinst /delayreboot|" has no bar between the switches:
        // both arrive as one argument.
        WriteFile(m_medium / ("bin/Msi/2.0/" + name),
                  "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + m_medium / "ran" + "'\nexit " + status + "\n", 0755);
    }
    std::string Ran() { return setuptest::ReadFile(m_medium / "ran"); }

    FactsScope m_facts;
    ScratchFolder m_medium;
};

}  // namespace

TEST(BootstrapVersion, VersionLinesOnly) {
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t version;
    };
    // The first two fields make the number, major in the high 16 bits and minor in the low 16, so
    // 3.1.4000.2435 gives 0x30001. Two to four fields pass, one or five do not. A space or line
    // end closes the version, while a letter spoils it. 65535 is the largest field, and ten digits
    // are refused even when their value is small.
    const std::vector<Case> cases{
        {"2.0", true, 0x20000},        {"3.1.4000.2435\r\nrest", true, 0x30001},
        {"65535.65535 ", true, 0xFFFFFFFF}, {"2", false, 0},
        {"2.0.1.2.3", false, 0},       {"2..0", false, 0},
        {"65536.0", false, 0},         {"-1.0", false, 0},
        {"", false, 0},                {"2.0x", false, 0},
        {"0000000002.0", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t version = 0;
        EXPECT_EQ(CBootstrap::ParseVersion(c.text, version), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(version, c.version) << c.text;
        }
    }
}

// One test for everything that reads the installer's location: tests run
// side by side and share the machine hive.
TEST_F(Bootstrap, TheInstalledVersionDecidesWhetherTheRedistributableRuns) {
    // Indexed by version code, with no version file in place yet: code 3 gives 1.2, code 5 gives
    // 1.1, codes 6 and up give 2.0, and the rest give 0.
    const std::uint32_t expected[] = {0,       0,       0,       0x10002, 0,       0x10001, 0x20000,
                                      0x20000, 0x20000, 0x20000, 0x20000, 0x20000, 0x20000, 0x20000};
    for (int code = 0; code <= 13; ++code) {
        SetCode(m_facts, code);
        EXPECT_EQ(CBootstrap().GetInstallerVersion(), expected[code]) << code;
    }

    struct Case {
        int code;
        const char* program;
        const char* status;
        bool reboot;
    };
    // Code 3 is of platform 1 and gets InstMsiA; codes 4 and 5 are of platform 2 and get InstMsiW.
    // Status 1 shows that a failed run asks for no restart.
    const std::vector<Case> cases{
        {5, "InstMsiW", "0", true},
        {5, "InstMsiW", "3010", true},  // restart required: as good as success
        {4, "InstMsiW", "1", false},
        {3, "InstMsiA", "0", true},
    };
    for (const Case& c : cases) {
        SetCode(m_facts, c.code);
        Redistributable(c.program, c.status);
        CBootstrap bootstrap;
        bootstrap.InstallWindowsInstaller();
        EXPECT_EQ(bootstrap.IsRebootNeeded(), c.reboot) << c.code << " " << c.status;
        EXPECT_EQ(Ran(), m_medium / "bin/Msi/2.0/" + c.program + "|/c:msiinst /delayreboot|");
        // Without this, the next case could pass on the notes of the last one, and the check below
        // that nothing ran would fail.
        std::filesystem::remove(m_medium / "ran");
    }
    // Version 2.0 runs nothing.
    SetCode(m_facts, 6);
    CBootstrap current;
    current.InstallWindowsInstaller();
    EXPECT_FALSE(std::filesystem::exists(m_medium / "ran"));

    // The version file at the installer's location stands over the default.
    struct RemoveLocation {
        // The destructor clears the key however the test ends, since a location left in the shared
        // hive would change what later readers find.
        ~RemoveLocation() {
            win::RegKey_t(win::GetLocalMachineKey(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion")
                .DeleteSubKey(L"Installer");
        }
    } removeLocation;
    win::RegKey_t(win::GetLocalMachineKey(), InstallerKey).SetString(L"InstallerLocation", W(m_medium.Path()));
    WriteFile(m_medium / "msiexec.version", "1.5.2600.0\n");
    CBootstrap older;
    // The code is still 6, whose default is 2.0, so 1.5 can only come from the file; being below
    // 2.0, it makes the redistributable run.
    EXPECT_EQ(older.GetInstallerVersion(), 0x10005u);
    older.InstallWindowsInstaller();
    EXPECT_EQ(Ran(), m_medium / "bin/Msi/2.0/InstMsiW|/c:msiinst /delayreboot|");
    // The opposite case: code 5 defaults to 1.1, which would run the redistributable, but the
    // file's 2.0 prevents it.
    SetCode(m_facts, 5);
    WriteFile(m_medium / "msiexec.version", "2.0\n");
    std::filesystem::remove(m_medium / "ran");
    CBootstrap newer;
    EXPECT_EQ(newer.GetInstallerVersion(), 0x20000u);
    newer.InstallWindowsInstaller();
    EXPECT_FALSE(std::filesystem::exists(m_medium / "ran"));
    SetCode(m_facts, 0);  // code 0 reads nothing
    EXPECT_EQ(CBootstrap().GetInstallerVersion(), 0u);
    // Code 3 has a default of its own, 1.2, so the fallback can be told from both 0 and the file's
    // earlier 2.0. An unreadable version and an absent file both lead to it.
    SetCode(m_facts, 3);
    WriteFile(m_medium / "msiexec.version", "not a version\n");
    EXPECT_EQ(CBootstrap().GetInstallerVersion(), 0x10002u);
    std::filesystem::remove(m_medium / "msiexec.version");
    EXPECT_EQ(CBootstrap().GetInstallerVersion(), 0x10002u);

    // A missing redistributable leaves the flag alone.
    std::filesystem::remove_all(m_medium / "bin");
    CBootstrap missing;
    missing.InstallWindowsInstaller();
    EXPECT_FALSE(missing.IsRebootNeeded());
}

TEST_F(Bootstrap, RestartsNeedTheRight) {
    int requests = 0;
    // Replace() hands back the control it displaces, which is kept to be put back at the end.
    auto previous = CSystemControl::Replace(std::make_unique<CountingControl>(requests));
    m_facts->administrator = false;
    EXPECT_FALSE(CBootstrap().Reboot());
    EXPECT_EQ(requests, 0);
    m_facts->administrator = true;
    EXPECT_TRUE(CBootstrap().Reboot());
    EXPECT_EQ(requests, 1);
    m_facts->administrator = false;
    SetCode(m_facts, 2);  // the 9x family restarts without asking
    EXPECT_TRUE(CBootstrap().Reboot());
    EXPECT_EQ(requests, 2);
    // The counting control refers to the local counter, so it must be out of use before this
    // function returns.
    CSystemControl::Replace(std::move(previous));
}
