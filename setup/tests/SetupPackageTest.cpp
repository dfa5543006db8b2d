// Setup's package step: the package archive's checks, install, re-install,
// a cancelled install and the removal, in the user's and (as root) the
// system-wide form, each into a scratch folder; GNU tar, desktop-file-validate
// and find look at the results from outside.

#include "InstallerEngine.h"
#include "PackageArchive.h"
#include "SetupTestSupport.h"
#include "SetupText.h"
#include "UdevControl.h"

#include "WIN_RegKey.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

using namespace setuptest;

namespace {

// One ustar header written from the format's table (not by the reader under
// test): name, mode, size, type, optional link name.
std::string Header(const std::string& name, char type, std::size_t size, const std::string& link = {}) {
    std::string h(512, '\0');
    std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(h.data() + 100, 8, "%07o", 0644);
    std::snprintf(h.data() + 108, 8, "%07o", 0);
    std::snprintf(h.data() + 116, 8, "%07o", 0);
    std::snprintf(h.data() + 124, 12, "%011lo", static_cast<unsigned long>(size));
    std::snprintf(h.data() + 136, 12, "%011o", 0);
    h[156] = type;
    std::memcpy(h.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : h) {
        sum += static_cast<unsigned char>(c);
    }
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    return h;
}

std::string Entry(const std::string& name, const std::string& body, char type = '0') {
    std::string bytes = Header(name, type, body.size()) + body;
    bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
    return bytes;
}

std::string End() { return std::string(1024, '\0'); }

struct Message {
    unsigned type;
    std::wstring text;
};

// Records the engine's messages; answers IDCANCEL from the n-th progress report.
struct Recorder {
    std::vector<Message> messages;
    int cancelAtReport = -1;
    int reports = 0;

    static int Handle(void* context, unsigned type, const wchar_t* text) {
        auto* self = static_cast<Recorder*>(context);
        self->messages.push_back({type, text});
        if ((type & 0xFF000000u) == INSTALLMESSAGE_PROGRESS && std::wstring(text).starts_with(L"1: 2")) {
            if (++self->reports == self->cancelAtReport) {
                return IDCANCEL;
            }
        }
        return IDOK;
    }
    bool Has(unsigned kind, const std::wstring& text) const {
        return std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
            return (m.type & 0xFF000000u) == kind && m.text.find(text) != std::wstring::npos;
        });
    }
};

// Every path below a folder with its type and size, as find prints them.
std::string Tree(const std::string& folder) {
    return setuptest::Run({"find", folder, "-printf", "%P %y %s\n"}).text;
}

std::vector<std::string> Keys(RegRootKey hive) {
    std::vector<std::string> keys;
    CInstallActions::EnumSubKeys(hive, L"Software", true, keys);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Counts udev's reloads.
class CountingUdev : public CUdevControl {
public:
    explicit CountingUdev(int* reloads) : m_reloads(reloads) {}
    bool Reload() const override {
        ++*m_reloads;
        return true;
    }
    bool Trigger(std::uint16_t, std::uint16_t) const override { return true; }

private:
    int* m_reloads;
};

class PackageInstall : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_scratch / "source/Skyferry/lang");
        WriteFile(m_scratch / "source/Skyferry/skyferry", "#!/bin/sh\nexit 0\n", 0755);
        WriteFile(m_scratch / "source/Skyferry/lang/strings.txt", std::string(3 << 20, 'x'));
        WriteFile(m_scratch / "source/Skyferry/readme.txt", "Skyferry\n");
        WriteFile(m_scratch / "source/Skyferry/skyferry.png", "\x89PNG\r\n\x1a\n");
        const Output made = setuptest::Run({"tar", "--format=ustar", "-C", m_scratch / "source", "-cf", m_package, "Skyferry"});
        ASSERT_EQ(made.status, 0);
        std::filesystem::create_directories(m_scratch / "home/data");
        // The WIN library keeps the program's settings below the product's
        // key of the user; Setup's process may make it at any time, so it is
        // there from the start.
        win::GetProgramSettingsKey();
        m_engine.SetExternalUI(&Recorder::Handle, 0x3FDF, &m_recorder);
    }

    void UserForm() { m_facts->administrator = false; }
    std::wstring Target() const { return installkeys::DefaultInstallDir(); }
    unsigned Install() {
        return m_engine.InstallProduct(W(m_package), {{L"TARGETDIR", Target()}, {L"LANG", L"ENU"}});
    }
    // GNU tar's comparison of the package with the install folder.
    Output Compare() {
        return setuptest::Run({"sh", "-c", "tar -C \"$0\" -df \"$1\" 2>&1", setuptext::Native(Target()), m_package});
    }

    ScratchFolder m_scratch;
    std::string m_package = m_scratch / "Skyferry.tar";
    FactsScope m_facts;
    EnvironmentScope m_home{"HOME", m_scratch / "home"};
    EnvironmentScope m_data{"XDG_DATA_HOME", m_scratch / "home/data"};
    Recorder m_recorder;
    CPackageInstaller m_engine;
};

}  // namespace



TEST(PackageArchive, RefusesHostileOrDamagedEntries) {
    const std::string good = Entry("Skyferry/a", "abc");
    std::string badSum = good;
    badSum[0] = 'T';
    std::string truncated = Header("Skyferry/big", '0', 5000) + std::string(512, 'x') + End();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"absolute", Entry("/etc/passwd", "x") + End()},
        {"dot-dot", Entry("Skyferry/../../evil", "x") + End()},
        {"symbolic link", Header("Skyferry/link", '2', 0, "/etc/shadow") + End()},
        {"hard link", Header("Skyferry/hard", '1', 0, "Skyferry/a") + End()},
        {"character device", Header("Skyferry/tty", '3', 0) + End()},
        {"fifo", Header("Skyferry/fifo", '6', 0) + End()},
        {"size beyond the archive", truncated},
        {"bad checksum", badSum + End()},
        {"no end blocks", good},
        {"folder with a size", Header("Skyferry/dir/", '5', 12) + End()},
        {"file where a folder is needed", Entry("Skyferry", "x") + Entry("Skyferry/a", "y") + End()},
        {"twice", good + good + End()},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(CPackageArchive::FromBytes(c.bytes), CPackageError) << c.what;
    }
    const CPackageArchive archive = CPackageArchive::FromBytes(Entry("./Skyferry/", "", '5') + good + End());
    ASSERT_EQ(archive.Entries().size(), 2u);
    EXPECT_EQ(archive.Entries()[0].path, "Skyferry");
    EXPECT_EQ(archive.Contents(archive.Entries()[1]), "abc");
    EXPECT_EQ(archive.TotalBytes(), 3u);
}

TEST_F(PackageInstall, HostilePackageWritesNothing) {
    UserForm();
    WriteFile(m_package, Entry("Skyferry/a", "abc") + Entry("Skyferry/../../escape", "x") + End());
    const std::string before = Tree(m_scratch.Path());
    EXPECT_EQ(Install(), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    EXPECT_EQ(Tree(m_scratch.Path()), before);
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR, L"leaves its folder"));
}

TEST_F(PackageInstall, LinkPlantedInTheInstallFolderIsNotFollowed) {
    UserForm();
    std::filesystem::create_directories(m_scratch / "elsewhere");
    std::filesystem::create_directories(setuptext::Native(Target()));
    std::filesystem::create_directory_symlink(m_scratch / "elsewhere", setuptext::Native(Target()) + "/Skyferry");
    EXPECT_EQ(Install(), ERROR_INSTALL_FAILURE);
    EXPECT_TRUE(std::filesystem::is_empty(m_scratch / "elsewhere"));
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value));
}

TEST_F(PackageInstall, InstallReinstallAndRemoveInTheUsersFolders) {
    UserForm();
    const std::string before = Tree(m_scratch.Path());
    const std::vector<std::string> keysBefore = Keys(HKEY_CURRENT_USER);

    ASSERT_EQ(Install(), ERROR_SUCCESS);
    EXPECT_EQ(Target(), W(m_scratch / "home/data/Vorlix"));
    const Output compared = Compare();
    EXPECT_EQ(compared.status, 0) << compared.text;
    EXPECT_TRUE(::access((m_scratch / "home/data/Vorlix/Skyferry/skyferry").c_str(), X_OK) == 0);
    const std::string desktop = m_scratch / "home/data/applications/vorlix-skyferry.desktop";
    EXPECT_EQ(setuptest::Run({"desktop-file-validate", desktop}).status, 0) << ReadFile(desktop);
    EXPECT_NE(ReadFile(desktop).find("Exec=\"" + (m_scratch / "home/data/Vorlix/Skyferry/skyferry") + "\""),
              std::string::npos);
    std::wstring value;
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value));
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::ProductKey, L"InstallDir", value));
    EXPECT_EQ(value, Target());
    // The messages in the forms the progress page reads.
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ACTIONSTART, L": InstallFiles. Copying new files"));
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ACTIONDATA, L"File: skyferry, Directory: "));
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 1"));
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_PROGRESS, L"1: 0 2: " + std::to_wstring((3 << 20) + 34) + L" 3: 0"));

    // A re-install rewrites what differs and leaves the rest alone.
    const std::string changed = m_scratch / "home/data/Vorlix/Skyferry/readme.txt";
    const std::string same = m_scratch / "home/data/Vorlix/Skyferry/skyferry";
    WriteFile(changed, "damaged");
    struct stat sameBefore {};
    ::stat(same.c_str(), &sameBefore);
    ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(changed), "Skyferry\n");
    struct stat sameAfter {};
    ::stat(same.c_str(), &sameAfter);
    EXPECT_EQ(sameBefore.st_ino, sameAfter.st_ino);
    EXPECT_EQ(Compare().status, 0);

    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(Tree(m_scratch.Path()), before);
    EXPECT_EQ(Keys(HKEY_CURRENT_USER), keysBefore);
    EXPECT_EQ(m_engine.RemoveProduct(), ERROR_UNKNOWN_PRODUCT);
}

// The uninstall takes away the values Setup wrote and nothing of the user's
// settings below the same keys.
TEST_F(PackageInstall, RemovalKeepsTheUsersSettingsBesideSetupsValues) {
    UserForm();
    const win::RegKey_t settings(win::GetCurrentUserKey(), L"Software\\Vorlix\\Skyferry\\Settings");
    settings.SetString(L"Units", L"metric");
    const win::RegKey_t product(win::GetCurrentUserKey(), L"Software\\Vorlix\\Skyferry");
    product.SetString(L"LastPlan", L"route.fpl");
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    ASSERT_TRUE(product.HasValue(L"InstallDir"));

    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_FALSE(product.HasValue(L"InstallDir"));
    EXPECT_EQ(product.QueryString(L"LastPlan"), L"route.fpl");
    EXPECT_EQ(settings.QueryString(L"Units"), L"metric");
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value));
    product.DeleteValue(L"LastPlan");
    settings.DeleteValue(L"Units");
}

// Rules installed after the package step are recorded in the manifest; the
// uninstall removes exactly those still as written, then udev reloads.
TEST_F(PackageInstall, RecordedRulesGoWithTheUninstall) {
    UserForm();
    ScratchFolder root(0755);
    m_facts->rootPrefix = root.Path();
    const std::string rules = root / "etc/udev/rules.d";
    std::filesystem::create_directories(rules);
    WriteFile(rules + "/70-other.rules", "# someone else's\n");
    const std::string before = Tree(root.Path());
    int reloads = 0;
    const struct UdevScope {
        std::unique_ptr<CUdevControl> previous;
        ~UdevScope() { CUdevControl::Replace(std::move(previous)); }
    } udev{CUdevControl::Replace(std::make_unique<CountingUdev>(&reloads))};

    EXPECT_FALSE(CPackageInstaller::RecordRules({rules + "/60-vorlix-vrlxgps.rules"}));  // nothing registered
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    WriteFile(rules + "/60-vorlix-vrlxgps.rules", "# Vorlix USB driver vrlxgps\n");
    WriteFile(rules + "/60-vorlix-vrlxavi.rules", "# Vorlix USB driver vrlxavi\n");
    WriteFile(m_scratch / "home/60-vorlix-stray.rules", "# not in the rules folder\n");
    EXPECT_TRUE(CPackageInstaller::RecordRules({rules + "/60-vorlix-vrlxgps.rules", rules + "/60-vorlix-vrlxavi.rules",
                                                rules + "/70-other.rules", m_scratch / "home/60-vorlix-stray.rules"}));
    // A re-install keeps the record; a rule edited afterwards is the user's.
    ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION), ERROR_SUCCESS);
    WriteFile(rules + "/60-vorlix-vrlxavi.rules", "# Vorlix USB driver vrlxavi\n# edited\n");

    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(rules + "/60-vorlix-vrlxgps.rules"));
    EXPECT_TRUE(std::filesystem::exists(rules + "/60-vorlix-vrlxavi.rules"));
    EXPECT_TRUE(std::filesystem::exists(rules + "/70-other.rules"));
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "home/60-vorlix-stray.rules"));
    EXPECT_EQ(reloads, 1);
    std::filesystem::remove(rules + "/60-vorlix-vrlxavi.rules");
    EXPECT_EQ(Tree(root.Path()), before);
}

TEST_F(PackageInstall, CancelledInstallRollsBack) {
    UserForm();
    const std::string before = Tree(m_scratch.Path());
    const std::vector<std::string> keysBefore = Keys(HKEY_CURRENT_USER);
    m_recorder.cancelAtReport = 3;  // within the large file
    EXPECT_EQ(Install(), ERROR_INSTALL_USEREXIT);
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_PROGRESS, L" 3: 1"));
    EXPECT_EQ(Tree(m_scratch.Path()), before);
    EXPECT_EQ(Keys(HKEY_CURRENT_USER), keysBefore);
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value));
}

TEST_F(PackageInstall, SystemWideFormUnderARootPrefix) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the machine's keys need root";
    }
    m_facts->administrator = true;
    ScratchFolder root(0755);
    m_facts->rootPrefix = root.Path();
    std::filesystem::create_directories(root / "usr/local/share");
    const std::string before = Tree(root.Path());
    const std::vector<std::string> keysBefore = Keys(HKEY_LOCAL_MACHINE);

    ASSERT_EQ(Install(), ERROR_SUCCESS);
    EXPECT_EQ(Target(), W(root / "opt/Vorlix"));
    EXPECT_EQ(Compare().status, 0);
    EXPECT_EQ(setuptest::Run({"desktop-file-validate", root / "usr/local/share/applications/vorlix-skyferry.desktop"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(root / "usr/local/share/pixmaps/vorlix-skyferry.png"));
    std::wstring value;
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, installkeys::InstalledKey, L"SKYFRY", value));

    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(Tree(root.Path()), before);
    EXPECT_EQ(Keys(HKEY_LOCAL_MACHINE), keysBefore);
}

// skyferry-setup's package-step modes as a process: the install into a
// folder whose name holds blanks and quotes, then --uninstall; under a root
// prefix when run as root (the system-wide form), in the user's folders
// otherwise.
TEST_F(PackageInstall, SetupProgramInstallsAndUninstalls) {
    ScratchFolder root(0755);
    std::filesystem::create_directories(root / "usr/local/share");
    const std::string before = Tree(root.Path()) + Tree(m_scratch / "home");
    const std::string target = (::geteuid() == 0 ? root / "opt" : m_scratch / "home/data") + "/My \"Vorlix\" $HOME";
    const std::vector<std::string> environment{"VORLIX_ROOT_PREFIX=" + root.Path(), "HOME=" + (m_scratch / "home"),
                                               "XDG_DATA_HOME=" + (m_scratch / "home/data")};
    const auto run = [&](std::vector<std::string> arguments) {
        std::vector<std::string> command{"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(SETUP_PROGRAM);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return setuptest::Run(command).status;
    };
    ASSERT_EQ(run({"--install", m_package, "--quiet", "TARGETDIR=" + target, "LANG=ENU"}), 0);
    EXPECT_TRUE(std::filesystem::exists(target + "/Skyferry/skyferry"));
    EXPECT_EQ(setuptest::Run({"tar", "-C", target, "-df", m_package}).status, 0);
    const std::string share = ::geteuid() == 0 ? root / "usr/local/share" : m_scratch / "home/data";
    EXPECT_EQ(setuptest::Run({"desktop-file-validate", share + "/applications/vorlix-skyferry.desktop"}).status, 0);
    EXPECT_EQ(run({"--uninstall"}), 0);
    EXPECT_EQ(Tree(root.Path()) + Tree(m_scratch / "home"), before);
    EXPECT_EQ(run({"--uninstall"}), 1);  // nothing registered any more
}

// The driver path's child (--install-drivers) as root under a root prefix:
// --uninstall takes its rules and the local driver copy away, with the
// package and on its own; udevadm is a stand-in that logs its calls.
TEST_F(PackageInstall, SetupProgramUninstallsTheDrivers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the drivers are root's";
    }
    ScratchFolder root(0755);
    for (const char* folder : {"usr/local/share", "etc/udev/rules.d", "var/lib"}) {
        std::filesystem::create_directories(root / folder);
    }
    WriteFile(root / "etc/udev/rules.d/70-other.rules", "# someone else's\n");
    std::filesystem::create_directories(m_scratch / "bin");
    const std::string log = m_scratch / "udevadm.log";
    WriteFile(m_scratch / "bin/udevadm", "#!/bin/sh\necho \"$*\" >> '" + log + "'\n", 0755);
    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment{"VORLIX_ROOT_PREFIX=" + root.Path(), "HOME=" + (m_scratch / "home"),
                                               "XDG_DATA_HOME=" + (m_scratch / "home/data"),
                                               "PATH=" + (m_scratch / "bin") + ":" + (path != nullptr ? path : "")};
    const auto run = [&](std::vector<std::string> arguments) {
        std::vector<std::string> command{"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(SETUP_PROGRAM);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return setuptest::Run(command).status;
    };
    const std::string before = Tree(root.Path());
    const std::string rule = root / "etc/udev/rules.d/60-vorlix-vrlx1300.rules";

    ASSERT_EQ(run({"--install-drivers", "aviation"}), 0);
    EXPECT_TRUE(std::filesystem::exists(rule));
    EXPECT_TRUE(std::filesystem::exists(root / "var/lib/vorlix/USB_Drivers/I386/vrlx1300.rules"));
    std::filesystem::remove(log);
    EXPECT_EQ(run({"--uninstall"}), 0);
    EXPECT_EQ(Tree(root.Path()), before);
    EXPECT_EQ(ReadFile(log), "control --reload\n");

    ASSERT_EQ(run({"--install", m_package, "--quiet", "TARGETDIR=" + (root / "opt/Vorlix"), "LANG=ENU"}), 0);
    ASSERT_EQ(run({"--install-drivers", "aviation"}), 0);
    EXPECT_TRUE(std::filesystem::exists(rule));
    EXPECT_EQ(run({"--uninstall"}), 0);
    EXPECT_EQ(Tree(root.Path()), before);
    EXPECT_EQ(run({"--uninstall"}), 1);  // nothing left
}
