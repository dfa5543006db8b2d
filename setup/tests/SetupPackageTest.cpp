// Setup's package step: the package archive's checks, install, re-install,
// a cancelled install and the removal, in the user's and (as root) the
// system-wide form, each into a scratch folder; GNU tar, desktop-file-validate
// and find look at the results from outside.

#include "DriverInfo.h"
#include "InstallerEngine.h"
#include "PackageArchive.h"
#include "SetupTestSupport.h"
#include "SetupText.h"
#include "RegistryAccess.h"
#include "SetupLock.h"
#include "UdevControl.h"

#include "WIN_RegKey.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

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

// Records the engine's messages; answers IDCANCEL from the n-th progress
// report, or from the first one after an action whose start names a text.
struct Recorder {
    std::vector<Message> messages;
    int cancelAtReport = -1;
    std::wstring stopAtAction;
    int reports = 0;
    bool stopping = false;

    static int Handle(void* context, unsigned type, const wchar_t* text) {
        auto* self = static_cast<Recorder*>(context);
        self->messages.push_back({type, text});
        if ((type & 0xFF000000u) == INSTALLMESSAGE_ACTIONSTART && !self->stopAtAction.empty() &&
            std::wstring(text).find(self->stopAtAction) != std::wstring::npos) {
            self->stopping = true;
        }
        if ((type & 0xFF000000u) == INSTALLMESSAGE_PROGRESS && std::wstring(text).starts_with(L"1: 2")) {
            if (++self->reports == self->cancelAtReport || self->stopping) {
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

// The files below a folder (not its folders), by their paths inside it,
// sorted.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (!entry.is_directory()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every key below Software with its values' names and texts.
std::vector<std::string> Keys(RegRootKey hive) {
    std::vector<std::string> keys;
    CInstallActions::EnumSubKeys(hive, L"Software", true, keys);
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> dump;
    for (const std::string& path : keys) {
        dump.push_back("[" + path + "]");
        const std::optional<win::RegKey_t> key = setupregistry::OpenKey(hive, W(path), false);
        for (std::uint32_t i = 0; key && i < key->GetValueCount(); ++i) {
            const std::wstring name = key->GetValueName(i);
            std::wstring text = L"(not text)";
            try {
                text = key->QueryString(name);
            } catch (const std::exception&) {
            }
            dump.push_back(setuptext::Native(name + L"=" + text));
        }
    }
    return dump;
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

// A Setup process held in one of the test build's pauses (PauseForTest):
// Meet opens the pause's FIFO for writing, which returns once Setup waits
// there; a watchdog lets that open return without Setup (and Meet answer
// false) when Setup ends first, or after a minute, the ceiling of a hang.
// Finish lets Setup go on and waits for its end. The process is killed and
// reaped, and the FIFO let go, on every way out of the test.
class PausedSetup {
public:
    explicit PausedSetup(std::string fifo) : m_fifo(std::move(fifo)) {
        EXPECT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0) << m_fifo;
    }
    ~PausedSetup() {
        Release();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PausedSetup(const PausedSetup&) = delete;
    PausedSetup& operator=(const PausedSetup&) = delete;

    const std::string& Fifo() const { return m_fifo; }
    void Start(pid_t pid) { m_pid = pid; }
    pid_t Pid() const { return m_pid; }

    bool Meet() {
        if (m_pid <= 0) {
            return false;
        }
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        const int met = ::eventfd(0, EFD_CLOEXEC);
        std::atomic<bool> gaveUp{false};
        std::thread watchdog([&] {
            pollfd waits[2] = {{met, POLLIN, 0}, {ended, POLLIN, 0}};
            if (::poll(waits, ended >= 0 ? 2 : 1, 60000) == 1 && (waits[0].revents & POLLIN) != 0) {
                return;
            }
            gaveUp = true;
            // A reader lets the open for writing return.
            const int reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [&] { return m_opened; });
            if (reader >= 0) {
                ::close(reader);
            }
        });
        m_fd = ::open(m_fifo.c_str(), O_WRONLY | O_CLOEXEC);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opened = true;
        }
        m_cond.notify_all();
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(met, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        watchdog.join();
        ::close(met);
        if (ended >= 0) {
            ::close(ended);
        }
        return m_fd >= 0 && !gaveUp;
    }

    // Lets Setup go on; its exit status once it ended.
    int Finish() {
        Release();
        int status = -1;
        EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
        m_pid = -1;
        return status;
    }

private:
    void Release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    std::string m_fifo;
    pid_t m_pid = -1;
    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_opened = false;
};

class PackageInstall : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_scratch / "source/Skyferry/lang");
        WriteFile(m_scratch / "source/Skyferry/skyferry", "#!/bin/sh\nexit 0\n", 0755);
        WriteFile(m_scratch / "source/Skyferry/lang/strings.txt", std::string(3 << 20, 'x'));
        WriteFile(m_scratch / "source/Skyferry/readme.txt", "Skyferry\n");
        WriteFile(m_scratch / "source/Skyferry/skyferry.png", "\x89PNG\r\n\x1a\n");
        // The medium Setup runs from: its package and the checksum list that
        // vouches for it, its USB drivers, and Setup itself for the tests
        // that run it as a process.
        std::filesystem::create_directories(m_medium / "bin");
        ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
        m_facts->moduleFolder = m_medium.Path() + "/";
        m_program = MediumProgram(m_medium.Path());
        std::filesystem::create_directories(m_scratch / "home/data");
        m_engine.SetExternalUI(&Recorder::Handle, 0x3FDF, &m_recorder);
    }

    // Setup on a medium in the folder (its package and checksum list in
    // "bin"), beside the build's USB drivers; its path.
    static std::string MediumProgram(const std::string& folder) {
        const std::string program = folder + "/skyferry-setup";
        std::error_code linked;
        std::filesystem::create_hard_link(SETUP_PROGRAM, program, linked);
        if (linked) {
            std::filesystem::copy_file(SETUP_PROGRAM, program);
        }
        std::filesystem::copy(SETUP_MEDIUM "/USB_Drivers", folder + "/USB_Drivers",
                              std::filesystem::copy_options::recursive);
        return program;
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

    // Both hives as they are, in one text.
    static std::vector<std::string> Registry() {
        std::vector<std::string> dump = Keys(HKEY_CURRENT_USER);
        const std::vector<std::string> machine = Keys(HKEY_LOCAL_MACHINE);
        dump.push_back("--");
        dump.insert(dump.end(), machine.begin(), machine.end());
        return dump;
    }
    // skyferry-setup as a process with the test's folders; its exit status
    // and what it printed on both outputs.
    // Run as root, it installs for everyone: below a root prefix (an empty
    // one unless the test names its own), never into the machine's folders.
    Output RunSetup(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {},
                    std::string program = std::string()) {
        if (program.empty()) {
            program = m_program;
        }
        std::vector<std::string> command{"env", "HOME=" + (m_scratch / "home"), "XDG_DATA_HOME=" + (m_scratch / "home/data"),
                                         "VORLIX_ROOT_PREFIX=" + (m_scratch / "no-root")};
        command.insert(command.end(), extra.begin(), extra.end());
        command.insert(command.end(), {"sh", "-c", "exec \"$@\" 2>&1", "sh", program});
        command.insert(command.end(), arguments.begin(), arguments.end());
        return setuptest::Run(command);
    }
    // The 4 KiB pages the package's files take on a tmpfs.
    std::uint64_t SourcePages() const {
        std::uint64_t pages = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch / "source")) {
            if (entry.is_regular_file()) {
                pages += (entry.file_size() + 4095) / 4096;
            }
        }
        return pages;
    }
    // skyferry-setup started as RunSetup starts it, its output and error
    // output going to a file; its process id.
    pid_t StartSetup(const std::vector<std::string>& arguments, const std::vector<std::string>& extra,
                     const std::string& output) {
        // By name; the test's variables over this process's, extra ones last.
        std::map<std::string, std::string> variables;
        std::vector<std::string> ours{"HOME=" + (m_scratch / "home"), "XDG_DATA_HOME=" + (m_scratch / "home/data"),
                                      "VORLIX_ROOT_PREFIX=" + (m_scratch / "no-root")};
        ours.insert(ours.end(), extra.begin(), extra.end());
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            variables[text.substr(0, text.find('='))] = text;
        }
        for (const std::string& text : ours) {
            variables[text.substr(0, text.find('='))] = text;
        }
        std::vector<char*> envp;
        for (auto& [name, text] : variables) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> command{m_program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : command) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = -1;
        EXPECT_EQ(::posix_spawn(&child, m_program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        return child;
    }
    // Waits (a minute at most) until a file whose name starts so is being
    // written beside its place in the folder; whether one was.
    static bool WaitUntilWriting(const std::string& folder, const std::string& start) {
        for (int wait = 0; wait < 60000; ++wait) {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
                if (entry.path().filename().string().starts_with(start)) {
                    return true;
                }
            }
            ::usleep(1000);
        }
        return false;
    }
    // The world of skyferry-setup's command line: a root prefix with the
    // system's folders, and a udevadm that runs the given script; the
    // variables for RunSetup.
    std::vector<std::string> CommandLineWorld(const ScratchFolder& root, const std::string& udevadm = "exit 0\n") {
        for (const char* folder : {"usr/local/share", "etc/udev/rules.d", "var/lib"}) {
            std::filesystem::create_directories(root / folder);
        }
        std::filesystem::create_directories(m_scratch / "bin");
        WriteFile(m_scratch / "bin/udevadm", "#!/bin/sh\n" + udevadm, 0755);
        const char* path = std::getenv("PATH");
        return {"VORLIX_ROOT_PREFIX=" + root.Path(), "PATH=" + (m_scratch / "bin") + ":" + (path != nullptr ? path : "")};
    }
    // Where skyferry-setup installs by default: for everyone below the root
    // prefix, else in the user's data folder.
    std::string CommandLineTarget(const ScratchFolder& root) const {
        return (::geteuid() == 0 ? root / "opt" : m_scratch / "home/data") + "/Vorlix";
    }
    std::string CommandLineTrees(const ScratchFolder& root) const { return Tree(root.Path()) + Tree(m_scratch / "home"); }

    ScratchFolder m_scratch;
    ScratchFolder m_medium{0755};
    std::string m_package = m_medium / "bin/Skyferry.tar";
    std::string m_program;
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
    // An empty install folder that was there before stays after the removal.
    std::filesystem::create_directories(m_scratch / "home/data/Vorlix");
    const std::string before = Tree(m_scratch.Path());
    const std::vector<std::string> keysBefore = Registry();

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

    // A re-install rewrites what differs (keeping the changed file beside
    // its place) and leaves the rest alone.
    const std::string changed = m_scratch / "home/data/Vorlix/Skyferry/readme.txt";
    const std::string same = m_scratch / "home/data/Vorlix/Skyferry/skyferry";
    WriteFile(changed, "damaged");
    struct stat sameBefore {};
    ::stat(same.c_str(), &sameBefore);
    ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(changed), "Skyferry\n");
    EXPECT_EQ(ReadFile(changed + ".changed"), "damaged");
    struct stat sameAfter {};
    ::stat(same.c_str(), &sameAfter);
    EXPECT_EQ(sameBefore.st_ino, sameAfter.st_ino);
    EXPECT_EQ(Compare().status, 0);

    // Nothing of Setup's is left; the kept file is the user's to remove.
    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    std::filesystem::remove(changed + ".changed");
    std::filesystem::remove(m_scratch / "home/data/Vorlix/Skyferry");
    EXPECT_EQ(Tree(m_scratch.Path()), before);
    EXPECT_EQ(Registry(), keysBefore);
    EXPECT_EQ(m_engine.RemoveProduct(), ERROR_UNKNOWN_PRODUCT);
}

// The uninstall takes away the values Setup wrote and nothing of the user's
// settings below the same keys.
TEST_F(PackageInstall, RemovalKeepsTheUsersSettingsBesideSetupsValues) {
    // The program made its settings key before.
    win::GetProgramSettingsKey();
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
    ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
    WriteFile(rules + "/60-vorlix-vrlxavi.rules", "# Vorlix USB driver vrlxavi\n# edited\n");

    m_recorder.messages.clear();
    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_WARNING,
                               L"Kept \"" + W(rules) + L"/60-vorlix-vrlxavi.rules\": it has changed since it was installed."));
    EXPECT_FALSE(m_recorder.Has(INSTALLMESSAGE_WARNING, L"vrlxgps"));
    EXPECT_FALSE(std::filesystem::exists(rules + "/60-vorlix-vrlxgps.rules"));
    EXPECT_TRUE(std::filesystem::exists(rules + "/60-vorlix-vrlxavi.rules"));
    EXPECT_TRUE(std::filesystem::exists(rules + "/70-other.rules"));
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "home/60-vorlix-stray.rules"));
    EXPECT_EQ(reloads, 1);
    std::filesystem::remove(rules + "/60-vorlix-vrlxavi.rules");
    EXPECT_EQ(Tree(root.Path()), before);
}

// A cancel while the files are written, or one asked for after the last
// file's last progress report (while the desktop entry is written), rolls
// the install back: nothing is in place yet.
TEST_F(PackageInstall, CancelledInstallRollsBack) {
    UserForm();
    const std::string before = Tree(m_scratch.Path());
    const std::vector<std::string> keysBefore = Registry();
    const struct {
        const char* what;
        int cancelAtReport;
        const wchar_t* stopAtAction;
    } cases[] = {
        {"within the large file", 3, L""},
        {"after the last report", -1, L": CreateShortcuts."},
    };
    for (const auto& c : cases) {
        m_recorder = Recorder{};
        m_recorder.cancelAtReport = c.cancelAtReport;
        m_recorder.stopAtAction = c.stopAtAction;
        EXPECT_EQ(Install(), ERROR_INSTALL_USEREXIT) << c.what;
        EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_PROGRESS, L" 3: 1")) << c.what;
        EXPECT_EQ(Tree(m_scratch.Path()), before) << c.what;
        EXPECT_EQ(Registry(), keysBefore) << c.what;
        std::wstring value;
        EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value))
            << c.what;
    }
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
    const std::vector<std::string> keysBefore = Registry();

    // What Setup makes is root's and open to everyone to read and run,
    // whatever the umask and the group of the folder above.
    const mode_t mask = ::umask(077);
    ::chown(root.Path().c_str(), 0, 65534);
    ::chmod(root.Path().c_str(), 02755);
    const unsigned installed = Install();
    ::umask(mask);
    ASSERT_EQ(installed, ERROR_SUCCESS);
    EXPECT_EQ(Target(), W(root / "opt/Vorlix"));
    for (const std::string& path : {root / "opt", root / "opt/Vorlix", root / "opt/Vorlix/Skyferry",
                                   root / "opt/Vorlix/Skyferry/skyferry", root / "opt/Vorlix/Skyferry/readme.txt"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 0u) << path;
        EXPECT_EQ(info.st_gid, 0u) << path;
        EXPECT_EQ(info.st_mode & 0044, 0044u) << path;
        EXPECT_TRUE(S_ISREG(info.st_mode) && !path.ends_with("skyferry") ? true : (info.st_mode & 0011) == 0011) << path;
    }
    EXPECT_EQ(Compare().status, 0);
    EXPECT_EQ(setuptest::Run({"desktop-file-validate", root / "usr/local/share/applications/vorlix-skyferry.desktop"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(root / "usr/local/share/pixmaps/vorlix-skyferry.png"));
    std::wstring value;
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, installkeys::InstalledKey, L"SKYFRY", value));

    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(Tree(root.Path()), before);
    EXPECT_EQ(Registry(), keysBefore);
}

// skyferry-setup's package-step modes as a process: the install into a
// folder whose name holds blanks and quotes, the same install once more,
// then --uninstall; under a root prefix when run as root (the system-wide
// form), in the user's folders otherwise. The registry store lies in the
// home folder, where a fresh user's first install makes it.
TEST_F(PackageInstall, SetupProgramInstallsAndUninstalls) {
    ScratchFolder root(0755);
    std::vector<std::string> environment = CommandLineWorld(root);
    const std::string store = m_scratch / "home/.config/vorlix/registry";
    environment.push_back("VORLIX_REGISTRY_DIR=" + store);
    const std::string before = CommandLineTrees(root);
    const std::vector<std::string> keysBefore = Registry();
    const std::string target = CommandLineTarget(root) + "/My \"Vorlix\" $HOME";
    for (int time = 0; time < 2; ++time) {
        const Output installed =
            RunSetup({"--install", m_package, "--quiet", "TARGETDIR=" + target, "LANG=ENU"}, environment);
        ASSERT_EQ(installed.status, 0) << installed.text;
        EXPECT_EQ(installed.text, "");
    }
    EXPECT_TRUE(std::filesystem::exists(target + "/Skyferry/skyferry"));
    EXPECT_FALSE(std::filesystem::is_empty(store));
    EXPECT_EQ(setuptest::Run({"tar", "-C", target, "-df", m_package}).status, 0);
    const std::string share = ::geteuid() == 0 ? root / "usr/local/share" : m_scratch / "home/data";
    EXPECT_EQ(setuptest::Run({"desktop-file-validate", share + "/applications/vorlix-skyferry.desktop"}).status, 0);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    // Nothing of Setup's is left: no file, no folder, no registry key or
    // value, no hive or folder of the store (nor the program's settings,
    // which Setup has no business writing).
    EXPECT_EQ(CommandLineTrees(root), before);
    EXPECT_EQ(Registry(), keysBefore);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 5);  // nothing registered any more
}

// A relative HOME or XDG folder names no folder of the user's, as the XDG
// base directory rules say: Setup takes the absolute default in its place
// (for HOME the home the user database gives) and writes nothing into the
// folder it was started in, neither its registry and lock nor the install,
// the desktop entry and the icon. For everyone its places are the system's
// whatever the variables say. A home in the user database that is not the
// user's to write (nobody's) fails the install, naming it; one that is is
// never written by a test.
TEST_F(PackageInstall, RelativeHomeOrXdgFoldersPutNothingWhereSetupStarted) {
    ScratchFolder root(0755);
    const std::vector<std::string> world = CommandLineWorld(root);
    const bool everyone = ::geteuid() == 0;
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string databaseHome = entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "/";
    const std::string started = m_scratch / "started-in";
    std::filesystem::create_directories(started);
    std::filesystem::create_directories(m_scratch / "config");
    const struct {
        const char* what;
        std::string home, config, data, targetDir;
        std::string registry;  // where the user's hive lands: the absolute default
        std::string share;     // where the user's desktop entry lands
    } cases[] = {
        {"relative XDG folders", m_scratch / "home", "config", "data", "", m_scratch / "home/.config/vorlix/registry",
         m_scratch / "home/.local/share"},
        {"relative HOME", "home", m_scratch / "config", "data", m_scratch / "target",
         m_scratch / "config/vorlix/registry", (databaseHome == "/" ? "" : databaseHome) + "/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool writesUsersHome = !everyone && c.share.starts_with(databaseHome + "/");
        if (writesUsersHome && ::access(databaseHome.c_str(), W_OK) == 0) {
            continue;  // the user's own home: no test writes there
        }
        std::vector<std::string> command{"env", "HOME=" + c.home, "XDG_CONFIG_HOME=" + c.config,
                                         "XDG_DATA_HOME=" + c.data, "XDG_RUNTIME_DIR=run", "XDG_CACHE_HOME=cache",
                                         // for everyone a registry of the test's (else the machine's)
                                         "VORLIX_REGISTRY_DIR=" + (everyone ? m_scratch / "registry" : "")};
        command.insert(command.end(), world.begin(), world.end());
        command.insert(command.end(), {"sh", "-c", "cd \"$0\" && exec \"$@\" 2>&1", started, m_program});
        const auto run = [&](std::vector<std::string> arguments) {
            std::vector<std::string> whole = command;
            whole.insert(whole.end(), arguments.begin(), arguments.end());
            return setuptest::Run(whole);
        };
        // For everyone the install goes to the system's place below the
        // test's root, whose folders on the way are root's alone: a folder
        // of the test's scratch may lie below one open to all (a tree
        // cloned into /tmp), which Setup rightly refuses.
        std::vector<std::string> install{"--install", m_package};
        if (!c.targetDir.empty() && !everyone) {
            install.push_back("TARGETDIR=" + c.targetDir);
        }
        const std::string share = everyone ? root / "usr/local/share" : c.share;
        const std::string target = everyone ? root / "opt/Vorlix" : !c.targetDir.empty() ? c.targetDir : share + "/Vorlix";
        const Output installed = run(install);
        EXPECT_TRUE(std::filesystem::is_empty(started)) << Tree(started) << installed.text;
        if (writesUsersHome) {
            EXPECT_EQ(installed.status, 1);
            EXPECT_NE(installed.text.find("\"" + databaseHome), std::string::npos) << installed.text;
            EXPECT_FALSE(std::filesystem::exists(target + "/.skyferry-manifest"));
            continue;
        }
        ASSERT_EQ(installed.status, 0) << installed.text;
        EXPECT_TRUE(std::filesystem::is_regular_file(target + "/Skyferry/skyferry"));
        EXPECT_TRUE(std::filesystem::is_regular_file(share + "/applications/vorlix-skyferry.desktop"));
        if (!everyone) {
            const std::string hive = c.registry + "/HKEY_CURRENT_USER.txt";
            EXPECT_TRUE(std::filesystem::is_regular_file(hive));
            EXPECT_NE(ReadFile(target + "/.skyferry-manifest").find("\nregistry\t" + hive + "\n"), std::string::npos);
        }
        const Output removed = run({"--uninstall"});
        EXPECT_EQ(removed.status, 0) << removed.text;
        EXPECT_TRUE(std::filesystem::is_empty(started)) << Tree(started);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// A second install into another folder while one is registered would take
// the registration over and leave the first one for good: it is refused
// before anything is written, naming where Skyferry is.
TEST_F(PackageInstall, AnInstallIntoAnotherFolderIsRefusedWhileOneIsRegistered) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string before = CommandLineTrees(root);
    const std::string target = CommandLineTarget(root);
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    const std::string installed = CommandLineTrees(root);
    const Output refused = RunSetup({"--install", m_package, "TARGETDIR=" + target + "-other"}, environment);
    EXPECT_EQ(refused.status, 4) << refused.text;
    EXPECT_EQ(refused.text, "skyferry-setup: Skyferry is already installed in \"" + target + "\": uninstall it first.\n");
    EXPECT_EQ(CommandLineTrees(root), installed);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 5);
}

// A file the uninstall cannot remove (immutable for root; in a folder the
// user may not write to otherwise) is named, and the install stays
// registered with its manifest: the next uninstall, once the file may go,
// takes the rest.
TEST_F(PackageInstall, AFileTheUninstallCannotRemoveIsNamedAndStaysRegistered) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string before = CommandLineTrees(root);
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    const std::string folder = CommandLineTarget(root) + "/Skyferry";
    const auto block = [&](bool blocked) {
        if (::geteuid() == 0) {
            ASSERT_EQ(setuptest::Run({"chattr", blocked ? "+i" : "-i", folder + "/readme.txt"}).status, 0);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), blocked ? 0555 : 0755), 0);
        }
    };
    block(true);
    for (int time = 0; time < 2; ++time) {
        const Output removed = RunSetup({"--uninstall"}, environment);
        EXPECT_EQ(removed.status, 7) << removed.text;
        EXPECT_NE(removed.text.find("\"" + folder + "/readme.txt\" cannot be removed: "), std::string::npos)
            << removed.text;
        std::istringstream lines(removed.text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.find("\" cannot be removed: "), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/readme.txt"));
    block(false);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
}

// A stop that comes once the files are in place (here while root's install
// brings the USB drivers, and udevadm is asked) cannot take the install back
// cheaply: Setup says that it completed, and the signal ends it.
TEST_F(PackageInstall, AStopAfterTheFilesArePlacedSaysTheInstallCompleted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's install has a step after the files are placed";
    }
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root, "kill -INT \"$PPID\"\n");
    const Output stopped = RunSetup({"--install", m_package}, environment);
    EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.text;
    EXPECT_NE(stopped.text.find("the install was complete when the stop came"), std::string::npos) << stopped.text;
    EXPECT_EQ(setuptest::Run({"tar", "-C", CommandLineTarget(root), "-df", m_package}).status, 0);
    WriteFile(m_scratch / "bin/udevadm", "#!/bin/sh\nexit 0\n", 0755);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
}

// A rules file of the medium that its checksum list does not vouch for is
// not installed: root's install says that the USB drivers failed, with a
// status of its own, and the program stays installed; the aviation drivers'
// install says the same.
TEST_F(PackageInstall, ADriverStepThatFailsSaysSoWithAStatusOfItsOwn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the drivers are root's";
    }
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    // A medium of its own: Setup beside USB drivers of which two differ.
    const std::string medium = m_scratch / "medium";
    std::filesystem::create_directories(medium + "/bin");
    const std::string program = MediumProgram(medium);
    std::filesystem::copy_file(m_medium / "bin/SHA256SUMS", medium + "/bin/SHA256SUMS");
    for (const char* driver : {"vrlxusb", "vrlx1300"}) {
        const std::string rules = medium + "/USB_Drivers/I386/" + driver + ".rules";
        WriteFile(rules, ReadFile(rules) + "# changed\n");
    }
    const std::string before = CommandLineTrees(root);

    // The line names the rules that failed; the others are installed.
    const auto failed = [&](const char* driver) {
        return "the udev rules " + medium + "/USB_Drivers/I386/" + driver + ".rules could not be installed into " +
               root / "etc/udev/rules.d\n";
    };
    const Output installed = RunSetup({"--install", m_package}, environment, program);
    EXPECT_EQ(installed.status, 6) << installed.text;
    EXPECT_EQ(installed.text, "skyferry-setup: Skyferry is installed, but not all of its USB drivers: " +
                                  failed("vrlxusb"));
    EXPECT_FALSE(std::filesystem::exists(root / "etc/udev/rules.d/60-vorlix-vrlxusb.rules"));
    for (const char* driver : {"vrlx0200", "vrlx0400", "vrlx1200"}) {
        EXPECT_TRUE(std::filesystem::exists(root / ("etc/udev/rules.d/60-vorlix-" + std::string(driver) + ".rules")));
    }
    EXPECT_EQ(setuptest::Run({"tar", "-C", CommandLineTarget(root), "-df", m_package}).status, 0);
    const Output aviation = RunSetup({"--install-drivers", "aviation"}, environment, program);
    EXPECT_EQ(aviation.status, 6) << aviation.text;
    EXPECT_EQ(aviation.text, "skyferry-setup: the aviation USB drivers could not be installed: " + failed("vrlx1300"));
    EXPECT_EQ(RunSetup({"--uninstall"}, environment, program).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
}

// The command line without its browser: --help and -h print the usage, and
// every failure is one line saying what failed, with a status of its own.
TEST_F(PackageInstall, CommandLineSaysWhatFailedWithAStatusOfItsOwn) {
    UserForm();
    ScratchFolder root(0755);
    std::string damaged = ReadFile(m_package);
    damaged[damaged.find("#!/bin/sh")] ^= 1;  // in a file's bytes: the tar headers still add up
    std::filesystem::create_directories(m_scratch / "damaged");
    WriteFile(m_scratch / "damaged/Skyferry.tar", damaged);
    std::filesystem::copy_file(m_medium / "bin/SHA256SUMS", m_scratch / "damaged/SHA256SUMS");
    std::filesystem::create_directories(m_scratch / "foreign/Vorlix");
    ::chown((m_scratch / "foreign/Vorlix").c_str(), 65534, 65534);
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: skyferry-setup"},
        {{"-h"}, 0, "usage: skyferry-setup"},
        {{"--install", m_scratch / "damaged/Skyferry.tar"}, 2, "Skyferry/skyferry\" is damaged"},
        {{"--install", m_scratch / "missing.tar"}, 2, "missing.tar"},
        {{"--uninstall"}, 5, "nothing to uninstall"},
        {{"--install", m_package, "TARGETDIR=relative"}, 1, "\"relative\" cannot be used"},
        {{"--install", m_package, "--loud"}, 64, "unknown argument \"--loud\""},
        {{"--frobnicate"}, 64, "usage: skyferry-setup"},
    };
    const std::string before = Tree(m_scratch.Path());
    for (const auto& c : cases) {
        const Output run = RunSetup(c.arguments, {"VORLIX_ROOT_PREFIX=" + root.Path()});
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << ": " << run.text;
        EXPECT_NE(run.text.find(c.says), std::string::npos) << run.text;
        if (c.status != 0 && c.status != 64) {
            EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
        }
    }
    EXPECT_EQ(Tree(m_scratch.Path()), before);
    if (::geteuid() == 0) {
        // For everyone, into a folder another user owns: refused.
        const Output refused = RunSetup({"--install", m_package, "TARGETDIR=" + (m_scratch / "foreign/Vorlix")},
                                        {"VORLIX_ROOT_PREFIX=" + root.Path()});
        EXPECT_EQ(refused.status, 4) << refused.text;
        // The first folder on the path that is not root's alone is named: the
        // foreign one, or one above it where the build lies (such as /tmp).
        EXPECT_NE(refused.text.find("\" is refused"), std::string::npos) << refused.text;
    }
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
        command.push_back(m_program);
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
    // Root's install from the command line brings the GPS unit's rules too.
    EXPECT_FALSE(std::filesystem::is_empty(root / "etc/udev/rules.d/60-vorlix-vrlxusb.rules"));
    ASSERT_EQ(run({"--install-drivers", "aviation"}), 0);
    EXPECT_TRUE(std::filesystem::exists(rule));
    EXPECT_EQ(run({"--uninstall"}), 0);
    EXPECT_EQ(Tree(root.Path()), before);
    EXPECT_EQ(run({"--uninstall"}), 5);  // nothing left
}

// The checksum list beside the package vouches for every file in it: a
// package that differs from it in one byte, or that it does not cover, is
// refused before anything is written, naming the file.
TEST_F(PackageInstall, PackageThatDiffersFromItsChecksumListIsRefused) {
    UserForm();
    const std::string good = ReadFile(m_package);
    const std::string list = ReadFile(m_medium / "bin/SHA256SUMS");
    std::string flipped = good;
    const std::size_t readme = good.find("Skyferry\n");  // the bytes of Skyferry/readme.txt
    ASSERT_NE(readme, std::string::npos);
    flipped[readme] ^= 0x20;
    std::string unlisted;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Skyferry/skyferry.png") == std::string::npos) {
            unlisted += line + "\n";
        }
    }
    const struct {
        const char* what;
        std::string package;
        std::optional<std::string> list;
        const wchar_t* names;
    } cases[] = {
        {"one byte flipped", flipped, list, L"\"Skyferry/readme.txt\" is damaged"},
        {"a file the list does not name", good, unlisted, L"\"Skyferry/skyferry.png\" is damaged"},
        {"no list", good, std::nullopt, L"SHA256SUMS\" cannot be read"},
    };
    for (const auto& c : cases) {
        WriteFile(m_package, c.package);
        std::filesystem::remove(m_medium / "bin/SHA256SUMS");
        if (c.list) {
            WriteFile(m_medium / "bin/SHA256SUMS", *c.list);
        }
        const std::string before = Tree(m_scratch.Path());
        m_recorder.messages.clear();
        EXPECT_EQ(Install(), ERROR_INSTALL_PACKAGE_OPEN_FAILED) << c.what;
        EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR, c.names)) << c.what;
        EXPECT_EQ(Tree(m_scratch.Path()), before) << c.what;
    }
}

// Every package is checked against the checksum list of the medium Setup
// runs from (the folder Setup lies in), wherever the package lies: one
// vouched for only by a list of its own beside it or in a folder the
// command line names (whoever changed the package could have written that
// list too) is refused before anything is written, by the command line as
// by the install browser's engine. The medium's own package is installed
// from wherever it was copied to.
TEST_F(PackageInstall, APackageIsCheckedAgainstTheChecksumListOfSetupsMedium) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    WriteFile(m_scratch / "source/Skyferry/skyferry", "#!/bin/sh\necho another program\n", 0755);
    std::filesystem::create_directories(m_scratch / "other");
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_scratch / "other/Skyferry.tar").status, 0);
    const std::string before = CommandLineTrees(root);
    const Output refused = RunSetup({"--install", m_scratch / "other/Skyferry.tar"}, environment);
    EXPECT_EQ(refused.status, 2) << refused.text;
    EXPECT_EQ(refused.text, "skyferry-setup: The package's file \"Skyferry/skyferry\" is damaged: it does not match "
                            "the medium's checksum list.\n");
    EXPECT_EQ(CommandLineTrees(root), before);
    // Nor does a list in a folder that the command line's last argument
    // names when it ends in "/": a property does so, read as a folder in
    // the folder Setup was started in, where anyone may have made it.
    const std::string last = "TARGETDIR=" + CommandLineTarget(root) + "/";
    const std::string started = m_scratch / "started-in";
    std::filesystem::create_directories(started + "/" + last + "bin");
    std::filesystem::copy_file(m_scratch / "other/SHA256SUMS", started + "/" + last + "bin/SHA256SUMS");
    const Output steered = RunSetup({"-c", "cd \"$0\" && exec \"$@\"", started, m_program, "--install",
                                     m_scratch / "other/Skyferry.tar", last},
                                    environment, "/bin/sh");
    EXPECT_EQ(steered.status, 2) << steered.text;
    EXPECT_EQ(steered.text, refused.text);
    std::filesystem::remove_all(started);
    EXPECT_EQ(CommandLineTrees(root), before);
    UserForm();
    EXPECT_EQ(m_engine.InstallProduct(W(m_scratch / "other/Skyferry.tar"), {{L"TARGETDIR", Target()}}),
              ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    EXPECT_FALSE(std::filesystem::exists(setuptext::Native(Target())));

    std::filesystem::create_directories(m_scratch / "copied");
    std::filesystem::copy_file(m_package, m_scratch / "copied/Skyferry.tar");
    const Output installed = RunSetup({"--install", m_scratch / "copied/Skyferry.tar"}, environment);
    EXPECT_EQ(installed.status, 0) << installed.text;
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
}

// Installed for the user alone, the install folder is new or the user's
// own, writable by that user alone, below folders that keep others out: one
// that others may write to, one another user made (in a shared folder where
// anyone may make one) or one below a folder another user owns is refused
// before anything is written, naming it. A new one in a shared folder is
// the user's own.
TEST_F(PackageInstall, AUsersInstallFolderIsTheUsersOwn) {
    UserForm();
    const ScratchFolder shared(01777);
    ::chmod(shared.Path().c_str(), 01777);
    std::vector<std::pair<std::string, std::string>> refusals;  // install folder, folder named
    ASSERT_EQ(::mkdir((shared / "open").c_str(), 0777), 0);
    ::chmod((shared / "open").c_str(), 0777);
    refusals.emplace_back(shared / "open", shared / "open");
    if (::geteuid() == 0) {
        for (const char* folder : {"foreign", "foreign-above", "foreign-above/Vorlix"}) {
            ASSERT_EQ(::mkdir((shared / folder).c_str(), 0755), 0);
        }
        for (const char* folder : {"foreign", "foreign-above"}) {
            ASSERT_EQ(::chown((shared / folder).c_str(), 65534, 65534), 0);
        }
        refusals.emplace_back(shared / "foreign", shared / "foreign");
        refusals.emplace_back(shared / "foreign-above/Vorlix", shared / "foreign-above");
        // The user's own, with another user's write in the access list.
        for (const char* folder : {"listed", "listed-above", "listed-above/Vorlix"}) {
            ASSERT_EQ(::mkdir((shared / folder).c_str(), 0755), 0);
        }
        for (const char* folder : {"listed", "listed-above"}) {
            ASSERT_EQ(setuptest::Run({"setfacl", "-m", "u:nobody:rwx", shared / folder}).status, 0);
        }
        refusals.emplace_back(shared / "listed", shared / "listed");
        refusals.emplace_back(shared / "listed-above/Vorlix", shared / "listed-above");
    }
    const std::string before = Tree(shared.Path());
    for (const auto& [target, named] : refusals) {
        m_recorder.messages.clear();
        EXPECT_EQ(m_engine.InstallProduct(W(m_package), {{L"TARGETDIR", W(target)}}), ERROR_ACCESS_DENIED) << target;
        EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR,
                                   L"The folder \"" + W(named) +
                                       L"\" is refused: installed for you alone, it must be yours and writable by you "
                                       L"alone (or not there yet), and so must the folders on the way to it."))
            << target;
    }
    EXPECT_EQ(Tree(shared.Path()), before);
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value));

    ASSERT_EQ(m_engine.InstallProduct(W(m_package), {{L"TARGETDIR", W(shared / "mine")}}), ERROR_SUCCESS);
    struct stat info {};
    ASSERT_EQ(::stat((shared / "mine").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(Tree(shared.Path()), before);
}

// A folder on the way to the user's install folder that is missing when
// Setup looks, and that is put there before Setup makes it (the test build
// waits between the look and the making while the test puts it there), is
// judged when Setup reaches it: one that others may write to, or lead
// through, or another user's, is refused and named, and nothing goes into
// it. One of the user's own is used.
TEST_F(PackageInstall, AFolderPutOnTheWayAfterTheLookIsJudgedWhenReached) {
#ifndef SETUP_TEST_PAUSES
    GTEST_SKIP() << "a build without the test build's pauses";
#endif
    UserForm();
    const ScratchFolder shared(01777);
    ::chmod(shared.Path().c_str(), 01777);
    const std::string fifo = m_scratch / "pause";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const EnvironmentScope pause("VORLIX_SETUP_TEST_FOLDERS_PAUSE", fifo);
    const std::string open = shared / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ::chmod(open.c_str(), 0777);
    const std::string mine = shared / "mine";
    ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void(const std::string&)> put;
        std::string named;  // empty: installed
        bool rootOnly = false;
    } cases[] = {
        {"a folder open to all", [](const std::string& step) { ::mkdir(step.c_str(), 0777), ::chmod(step.c_str(), 0777); },
         "step"},
        {"the user's link to a folder open to all", [&](const std::string& step) { ::symlink(open.c_str(), step.c_str()); },
         open},
        {"another user's folder",
         [](const std::string& step) { ::mkdir(step.c_str(), 0755), ::chown(step.c_str(), 65534, 65534); }, "step", true},
        {"another user's link to a folder of the user's",
         [&](const std::string& step) { ::symlink(mine.c_str(), step.c_str()), ::lchown(step.c_str(), 65534, 65534); },
         "step", true},
        {"a folder of the user's own", [](const std::string& step) { ::mkdir(step.c_str(), 0755); }, ""},
    };
    int number = 0;
    for (const auto& c : cases) {
        if (c.rootOnly && !root) {
            continue;
        }
        SCOPED_TRACE(c.what);
        const std::string step = shared / ("step-" + std::to_string(++number));
        // Opening the FIFO finds Setup waiting in its pause; closing it
        // lets Setup go on.
        bool met = false;
        std::thread other([&] {
            for (int look = 0; look < 2000 && !met; ++look) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    ::usleep(10000);
                    continue;
                }
                c.put(step);
                met = true;
                ::close(fd);
            }
        });
        m_recorder.messages.clear();
        const unsigned code = m_engine.InstallProduct(W(m_package), {{L"TARGETDIR", W(step + "/sky")}});
        other.join();
        ASSERT_TRUE(met) << "Setup did not wait between its look at the folders and their making";
        if (c.named.empty()) {
            EXPECT_EQ(code, ERROR_SUCCESS);
            EXPECT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
            continue;
        }
        EXPECT_EQ(code, ERROR_ACCESS_DENIED);
        const std::string named = c.named == "step" ? step : c.named;
        EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR, L"The folder \"" + W(named) + L"\" is refused"))
            << named;
        EXPECT_TRUE(std::filesystem::is_empty(open)) << "written into the folder open to all";
        EXPECT_TRUE(std::filesystem::is_empty(mine)) << "written through another user's link";
        std::error_code ignored;
        EXPECT_FALSE(std::filesystem::exists(step + "/sky", ignored));
    }
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRY", value));
}

// Installed for everyone, the install folder and every folder on the way to
// it must be root's alone: another user could otherwise replace the program
// root starts or the manifest root's uninstall obeys.
TEST_F(PackageInstall, RootRefusesAnInstallFolderThatIsNotRootsAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root installs for everyone";
    }
    m_facts->administrator = true;
    const struct {
        const char* what;
        const char* folder;
        uid_t owner;
        gid_t group;
        mode_t mode;
        const char* acl = nullptr;  // an entry for setfacl to add
    } cases[] = {
        {"install folder of another user", "opt/Vorlix", 65534, 65534, 0755},
        {"folder above it of another user", "opt", 65534, 65534, 0755},
        {"install folder everyone may write to", "opt/Vorlix", 0, 0, 0777},
        {"folder above it another group may write to", "opt", 0, 65534, 0775},
        {"folder inside it of another user", "opt/Vorlix/Skyferry", 65534, 65534, 0755},
        // 775 root:root, and another's write in the access list.
        {"install folder another user may write to by its access list", "opt/Vorlix", 0, 0, 0755, "u:nobody:rwx"},
        {"folder above it another group may write to by its access list", "opt", 0, 0, 0755, "g:nogroup:rwx"},
    };
    for (const auto& c : cases) {
        ScratchFolder root(0755);
        m_facts->rootPrefix = root.Path();
        std::filesystem::create_directories(root / "opt/Vorlix/Skyferry");
        std::filesystem::create_directories(root / "usr/local/share");
        ASSERT_EQ(::chown((root / c.folder).c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod((root / c.folder).c_str(), c.mode), 0);
        if (c.acl != nullptr) {
            ASSERT_EQ(setuptest::Run({"setfacl", "-m", c.acl, root / c.folder}).status, 0);
        }
        const std::string before = Tree(root.Path());
        m_recorder.messages.clear();
        EXPECT_EQ(Install(), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR, W(root / c.folder) + L"\" is refused")) << c.what;
        EXPECT_EQ(Tree(root.Path()), before) << c.what;
        std::wstring value;
        EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, installkeys::InstalledKey, L"SKYFRY", value));
    }
}

// Only the manifest Setup registered is obeyed, and of it only paths inside
// the install folder or Setup's own desktop entry and icon, and only files
// still as installed.
TEST_F(PackageInstall, OnlyTheRegisteredManifestIsObeyedAndOnlyForSetupsOwnFiles) {
    UserForm();
    const std::string victim = m_scratch / "home/precious.txt";
    WriteFile(victim, "keep me\n");
    const std::string victimLine = "file\t8\t" + setupdrivers::Sha256Hex("keep me\n") + "\t" + victim + "\n";
    const std::string manifest = setuptext::Native(Target()) + "/" + CPackageInstaller::ManifestName;

    // A manifest planted in the install folder before the install is not
    // the install's: the install refuses the folder and takes nothing away
    // by it; once it is gone, the install goes on.
    std::filesystem::create_directories(setuptext::Native(Target()));
    WriteFile(manifest, "skyferry-manifest 1\npackage\t" + m_package + "\ntarget\t" + setuptext::Native(Target()) +
                            "\n" + victimLine);
    EXPECT_EQ(Install(), ERROR_PRODUCT_VERSION);
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR, L"holds an install of Skyferry that is registered elsewhere"));
    EXPECT_EQ(ReadFile(victim), "keep me\n");
    std::filesystem::remove(manifest);
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(victim), "keep me\n");

    // A manifest changed after the install is no longer the registered one;
    // installed again over it, the install gets a new one.
    WriteFile(manifest, ReadFile(manifest) + victimLine);
    EXPECT_EQ(m_engine.RemoveProduct(), ERROR_BAD_CONFIGURATION);
    EXPECT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(victim), "keep me\n");

    // Even registered (its hash put in the user's own registry), a path
    // outside Setup's own is not acted on.
    const std::string registered = ReadFile(manifest);
    WriteFile(manifest, registered + victimLine);
    ASSERT_TRUE(CInstallActions::WriteRegString(HKEY_CURRENT_USER, installkeys::InstalledKey, L"SKYFRYManifestSha256",
                                                W(setupdrivers::Sha256Hex(registered + victimLine))));
    EXPECT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(victim), "keep me\n");
    EXPECT_FALSE(std::filesystem::exists(setuptext::Native(Target()) + "/Skyferry/skyferry"));
}

// A file that cannot be put in place ends the install with its message;
// everything is taken back.
TEST_F(PackageInstall, FileThatCannotBePutInPlaceFailsAndRollsBack) {
    UserForm();
    const std::string program = setuptext::Native(Target()) + "/Skyferry";
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void()> block;
        std::function<void()> unblock;
    } cases[] = {
        {"a folder in the file's place", false,
         [&] { std::filesystem::create_directories(program + "/readme.txt/inside"); },
         [&] { std::filesystem::remove_all(setuptext::Native(Target())); }},
        {"an immutable file", true,
         [&] {
             std::filesystem::create_directories(program);
             WriteFile(program + "/readme.txt", "old\n");
             ASSERT_EQ(setuptest::Run({"chattr", "+i", program + "/readme.txt"}).status, 0);
         },
         [&] {
             setuptest::Run({"chattr", "-i", program + "/readme.txt"});
             std::filesystem::remove_all(setuptext::Native(Target()));
         }},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // only root sets a file immutable
        }
        c.block();
        const std::string before = Tree(m_scratch.Path());
        const std::vector<std::string> keysBefore = Registry();
        m_recorder.messages.clear();
        EXPECT_EQ(Install(), ERROR_INSTALL_FAILURE) << c.what;
        EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR, W(program) + L"/readme.txt\"")) << c.what;
        EXPECT_EQ(Tree(m_scratch.Path()), before) << c.what;
        EXPECT_EQ(Registry(), keysBefore) << c.what;
        c.unblock();
    }
}

// An uninstall keeps a program file and a desktop entry the user changed,
// and says which; the desktop entry beside its place, where it is no menu
// entry for a program that is gone.
TEST_F(PackageInstall, RemovalKeepsChangedFilesAndSaysWhich) {
    UserForm();
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    const std::string readme = setuptext::Native(Target()) + "/Skyferry/readme.txt";
    const std::string desktop = m_scratch / "home/data/applications/vorlix-skyferry.desktop";
    WriteFile(readme, "my notes\n");
    const std::string edited = ReadFile(desktop) + "NoDisplay=true\n";
    WriteFile(desktop, edited);
    m_recorder.messages.clear();
    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(readme), "my notes\n");
    EXPECT_FALSE(std::filesystem::exists(desktop));
    EXPECT_EQ(ReadFile(desktop + ".changed"), edited);
    EXPECT_FALSE(std::filesystem::exists(setuptext::Native(Target()) + "/Skyferry/skyferry"));
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_WARNING, L"Kept \"" + W(readme) + L"\": it has changed"));
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_WARNING,
                               L"Kept \"" + W(desktop) + L"\" as \"" + W(desktop) + L".changed\": it has changed"));
}

// Installed over an install (a repair, an update) or over files of the
// user's, Setup keeps every file at one of its places that is neither its
// own (as the package has it) nor one it installed there (as the last
// install recorded it): beside its place, under a name that says so
// ("<name>.changed", then "-2" ...), and named, as the uninstall names what
// it keeps. What it installed there itself is replaced without a word; a
// changed file that an update no longer carries stays where it is, named.
TEST_F(PackageInstall, AnInstallKeepsAndNamesTheUsersFilesAtItsPlaces) {
    UserForm();
    const std::string folder = setuptext::Native(Target()) + "/Skyferry";
    const std::string readme = folder + "/readme.txt";
    const std::string strings = folder + "/lang/strings.txt";
    const std::string desktop = m_scratch / "home/data/applications/vorlix-skyferry.desktop";
    const auto kept = [&](const std::string& path, const std::string& as) {
        return m_recorder.Has(INSTALLMESSAGE_WARNING, L"Kept \"" + W(path) + L"\" as \"" + W(as) +
                                                          L"\": it is not the file Setup installed there.");
    };
    const auto warnings = [&] {
        return std::count_if(m_recorder.messages.begin(), m_recorder.messages.end(),
                             [](const Message& m) { return (m.type & 0xFF000000u) == INSTALLMESSAGE_WARNING; });
    };

    // The user's own file where the first install puts one.
    std::filesystem::create_directories(folder);
    WriteFile(readme, "mine\n");
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(readme), "Skyferry\n");
    EXPECT_EQ(ReadFile(readme + ".changed"), "mine\n");
    EXPECT_TRUE(kept(readme, readme + ".changed"));
    EXPECT_EQ(warnings(), 1);

    // A repair keeps what the user changed, the next one beside the first
    // under a name of its own, and mends a missing file without a word.
    WriteFile(readme, "my notes\n");
    const std::string entry = ReadFile(desktop);
    WriteFile(desktop, entry + "NoDisplay=true\n");
    std::filesystem::remove(folder + "/skyferry");
    m_recorder.messages.clear();
    ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
    EXPECT_EQ(Compare().status, 0);
    EXPECT_EQ(ReadFile(readme + ".changed"), "mine\n");
    EXPECT_EQ(ReadFile(readme + ".changed-2"), "my notes\n");
    EXPECT_EQ(ReadFile(desktop), entry);
    EXPECT_EQ(ReadFile(desktop + ".changed"), entry + "NoDisplay=true\n");
    EXPECT_TRUE(kept(readme, readme + ".changed-2"));
    EXPECT_TRUE(kept(desktop, desktop + ".changed"));
    EXPECT_EQ(warnings(), 2);

    // An update: the readme as the last install put it goes silently; the
    // language file the update no longer carries stays where it is, named,
    // as the user changed it.
    WriteFile(strings, "my strings\n");
    WriteFile(m_scratch / "source/Skyferry/readme.txt", "Skyferry 2\n");
    std::filesystem::remove(m_scratch / "source/Skyferry/lang/strings.txt");
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    m_recorder.messages.clear();
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(readme), "Skyferry 2\n");
    EXPECT_FALSE(std::filesystem::exists(readme + ".changed-3"));
    EXPECT_EQ(ReadFile(strings), "my strings\n");
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_WARNING, L"Kept \"" + W(strings) + L"\": it has changed since it was installed."));
    EXPECT_EQ(warnings(), 1);

    // The uninstall leaves the user's files, and only those, and names the
    // one the update no longer carries as well.
    m_recorder.messages.clear();
    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_WARNING, L"Kept \"" + W(strings) + L"\": it has changed since it was installed."));
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(Files(setuptext::Native(Target())),
              (std::vector<std::string>{"Skyferry/lang/strings.txt", "Skyferry/readme.txt.changed",
                                        "Skyferry/readme.txt.changed-2"}));
}

// On the command line the install names what it keeps as the uninstall does,
// one line each, and ends with status 0: here a file that the uninstall kept
// because the user had changed it, found by the next install.
TEST_F(PackageInstall, TheCommandLineNamesWhatTheInstallKeeps) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string readme = CommandLineTarget(root) + "/Skyferry/readme.txt";
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    WriteFile(readme, "my notes\n");
    const Output removed = RunSetup({"--uninstall"}, environment);
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.text, "skyferry-setup: Kept \"" + readme + "\": it has changed since it was installed.\n");
    const Output installed = RunSetup({"--install", m_package}, environment);
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.text, "skyferry-setup: Kept \"" + readme + "\" as \"" + readme +
                                  ".changed\": it is not the file Setup installed there.\n");
    EXPECT_EQ(ReadFile(readme + ".changed"), "my notes\n");
    EXPECT_EQ(ReadFile(readme), "Skyferry\n");
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).text, "");
    EXPECT_EQ(Files(CommandLineTarget(root)), std::vector<std::string>{"Skyferry/readme.txt.changed"});
}

// A repair puts back what the install gives its files beside their bytes:
// the mode (a program that lost its execute bit runs again) and, installed
// for everyone, root's ownership (a program file another user owns or may
// write to would let that user change what root installed).
TEST_F(PackageInstall, ARepairMendsTheModeAndForEveryoneTheOwner) {
    const bool root = ::geteuid() == 0;
    ScratchFolder prefix(0755);
    std::filesystem::create_directories(prefix / "usr/local/share");
    for (const bool everyone : {false, true}) {
        if (everyone && !root) {
            continue;  // only root installs for everyone
        }
        SCOPED_TRACE(everyone ? "for everyone" : "for the user");
        m_facts->administrator = everyone;
        m_facts->rootPrefix = prefix.Path();
        ASSERT_EQ(Install(), ERROR_SUCCESS);
        const std::string program = setuptext::Native(Target()) + "/Skyferry/skyferry";
        const std::string readme = setuptext::Native(Target()) + "/Skyferry/readme.txt";
        ASSERT_EQ(::chmod(program.c_str(), 0644), 0);
        if (everyone) {
            ASSERT_EQ(::chmod(readme.c_str(), 0777), 0);
            ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
        }
        m_recorder.messages.clear();
        ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
        struct stat info {};
        ASSERT_EQ(::stat(program.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_EQ(::access(program.c_str(), X_OK), 0);
        ASSERT_EQ(::stat(readme.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        if (everyone) {
            ASSERT_EQ(::stat(program.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_EQ(info.st_gid, 0u);
        }
        EXPECT_FALSE(m_recorder.Has(INSTALLMESSAGE_WARNING, L"Kept"));
        ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    }
}

// The medium's list vouches for the package's bytes, not for its headers:
// a copy of the genuine package whose headers close its program, open a
// text to execution or open its files to others is installed with Setup's
// modes (the program 0755, as Setup knows it, any other file 0644), for the
// user alone as for everyone, and a repair puts those back, never the
// headers'.
TEST_F(PackageInstall, FilesGetSetupsModesWhateverThePackagesHeadersSay) {
    const struct {
        const char* file;
        mode_t header;
        mode_t installed;
    } files[] = {
        {"skyferry", 0644, 0755},
        {"readme.txt", 0755, 0644},
        {"lang/strings.txt", 0666, 0644},
        {"skyferry.png", 0710, 0644},
    };
    for (const auto& f : files) {
        ASSERT_EQ(::chmod((m_scratch / "source/Skyferry/" + f.file).c_str(), f.header), 0);
    }
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    ScratchFolder prefix(0755);
    std::filesystem::create_directories(prefix / "usr/local/share");
    for (const bool everyone : {false, true}) {
        if (everyone && ::geteuid() != 0) {
            continue;  // only root installs for everyone
        }
        SCOPED_TRACE(everyone ? "for everyone" : "for the user");
        m_facts->administrator = everyone;
        m_facts->rootPrefix = prefix.Path();
        const auto expectModes = [&](const char* when) {
            for (const auto& f : files) {
                struct stat info {};
                ASSERT_EQ(::stat((setuptext::Native(Target()) + "/Skyferry/" + f.file).c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, f.installed) << f.file << " " << when;
            }
        };
        ASSERT_EQ(Install(), ERROR_SUCCESS);
        expectModes("installed");
        for (const auto& f : files) {
            ASSERT_EQ(::chmod((setuptext::Native(Target()) + "/Skyferry/" + f.file).c_str(), f.header), 0);
        }
        m_recorder.messages.clear();
        ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
        expectModes("repaired");
        EXPECT_FALSE(m_recorder.Has(INSTALLMESSAGE_WARNING, L"Kept"));
        ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    }
}

// The medium's list vouches for the whole package: a copy that lacks a file
// the list names (here the program) is refused before anything is written,
// as an install and as a repair, and the installed program stays (the
// files a package no longer carries would go with the install).
TEST_F(PackageInstall, APackageThatLacksAFileTheListNamesIsRefused) {
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    const std::string installed = Tree(setuptext::Native(Target()));
    std::filesystem::copy(m_scratch / "source", m_scratch / "lacking", std::filesystem::copy_options::recursive);
    std::filesystem::remove(m_scratch / "lacking/Skyferry/skyferry");
    const std::string lacking = m_scratch / "lacking.tar";
    ASSERT_EQ(setuptest::Run({"tar", "--format=ustar", "-C", m_scratch / "lacking", "-cf", lacking, "Skyferry"}).status,
              0);
    m_recorder.messages.clear();
    EXPECT_EQ(m_engine.InstallProduct(W(lacking), {{L"TARGETDIR", Target()}}), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    EXPECT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(lacking)),
              ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    EXPECT_TRUE(m_recorder.Has(INSTALLMESSAGE_ERROR,
                               L"The package lacks the file \"Skyferry/skyferry\" that the medium's checksum list names."));
    EXPECT_EQ(Tree(setuptext::Native(Target())), installed);
    EXPECT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
}

// Run as root, Setup installs only from a medium that no other user can
// change: its folder, bin/ and the package's checksum list there, its
// USB_Drivers/ and their list each root's alone. Where one is not, the
// package step (status 2) and the driver step (status 6) refuse it and
// name it, and nothing is installed.
TEST_F(PackageInstall, RunAsRootSetupRefusesAMediumOthersCanChange) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's Setup judges its medium";
    }
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string before = CommandLineTrees(root);
    const std::string medium = m_medium.Path();
    // A program of this medium's own, not the build's (which the medium's
    // is a link to): its owner and access list change here.
    std::filesystem::remove(m_program);
    std::filesystem::copy_file(SETUP_PROGRAM, m_program);
    const struct {
        const char* what;
        std::string path;
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* acl;  // an entry for setfacl to add
    } cases[] = {
        {"its folder open to all", medium, 0777, 0, 0, nullptr},
        {"bin/ another user's", medium + "/bin", 0755, 65534, 0, nullptr},
        {"the list writable by another group", medium + "/bin/SHA256SUMS", 0664, 0, 65534, nullptr},
        {"USB_Drivers/ open to all", medium + "/USB_Drivers", 0777, 0, 0, nullptr},
        {"the drivers' list another user's", medium + "/USB_Drivers/SHA256SUMS", 0644, 65534, 0, nullptr},
        // 664 root:root, and another user's write in the access list.
        {"the list another user may write by its access list", medium + "/bin/SHA256SUMS", 0644, 0, 0, "u:nobody:rw"},
        {"bin/ another group may write by its access list", medium + "/bin", 0755, 0, 0, "g:nogroup:rwx"},
        {"Setup's program another user's", m_program, 0755, 65534, 0, nullptr},
        {"Setup's program another user may write by its access list", m_program, 0755, 0, 0, "u:nobody:rwx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat was {};
        ASSERT_EQ(::stat(c.path.c_str(), &was), 0);
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        if (c.acl != nullptr) {
            ASSERT_EQ(setuptest::Run({"setfacl", "-m", c.acl, c.path}).status, 0);
        }
        const std::string named = "\"" + c.path + "\" is not root's alone";
        const Output install = RunSetup({"--install", m_package}, environment);
        EXPECT_EQ(install.status, 2);
        EXPECT_NE(install.text.find("The medium is refused: " + named), std::string::npos) << install.text;
        const Output drivers = RunSetup({"--install-drivers", "aviation"}, environment);
        EXPECT_EQ(drivers.status, 6);
        EXPECT_NE(drivers.text.find("the medium is refused: " + named), std::string::npos) << drivers.text;
        EXPECT_EQ(CommandLineTrees(root), before);
        ASSERT_EQ(setuptest::Run({"setfacl", "-b", c.path}).status, 0);
        ASSERT_EQ(::chown(c.path.c_str(), was.st_uid, was.st_gid), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), was.st_mode & 07777), 0);
    }
    EXPECT_EQ(RunSetup({"--install", m_package}, environment).status, 0) << "a medium root's alone";
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
}

// Two registries of one user (another HOME, or another XDG_CONFIG_HOME)
// never share an install folder: the second refuses the folder that holds
// the first one's install, naming it, and writes nothing there, so that the
// first one's record stays whole and its uninstall takes all of it away.
TEST_F(PackageInstall, AFolderThatHoldsAnotherRegistrysInstallIsRefused) {
    ScratchFolder root(0755);
    const std::vector<std::string> world = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    const auto registry = [&](const std::string& name) {
        std::vector<std::string> environment = world;
        environment.push_back("VORLIX_REGISTRY_DIR=" + (m_scratch / name));
        return environment;
    };
    ASSERT_EQ(RunSetup({"--install", m_package, "TARGETDIR=" + target}, registry("first")).status, 0);
    const std::string installed = Tree(target);
    const Output second = RunSetup({"--install", m_package, "TARGETDIR=" + target}, registry("second"));
    EXPECT_EQ(second.status, 4);
    EXPECT_NE(second.text.find("The folder \"" + target + "\" holds an install of Skyferry that is registered elsewhere"),
              std::string::npos)
        << second.text;
    EXPECT_NE(second.text.find("it is the registry's in \"" + (m_scratch / "first") + "\""), std::string::npos)
        << second.text;
    EXPECT_EQ(Tree(target), installed);
    EXPECT_EQ(RunSetup({"--uninstall"}, registry("first")).status, 0);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Two registries of one user (another HOME, XDG_CONFIG_HOME or registry
// folder) installing into one folder at once: the second waits for the
// first as for another Setup, then refuses the folder that now holds the
// first one's install, having made nothing there; the first one's
// uninstall leaves nothing behind. (Root's Setups share one lock whatever
// their registry.) The first install is held at its first write, its
// record in the registry, while the test holds that registry's lock.
TEST_F(PackageInstall, TwoRegistriesInstallingIntoOneFolderAtOnceOneWaitsForTheOther) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root's Setups share one lock whatever their registry";
    }
    ScratchFolder root(0755);
    const std::vector<std::string> world = CommandLineWorld(root);
    const std::string target = m_scratch / "shared/Vorlix";
    const auto registry = [&](const std::string& name) {
        std::vector<std::string> environment = world;
        environment.push_back("VORLIX_REGISTRY_DIR=" + (m_scratch / name));
        return environment;
    };
    const std::string before = CommandLineTrees(root) + Tree(m_scratch / "shared");
    std::filesystem::create_directories(m_scratch / "first");
    const int held = ::open((m_scratch / "first/HKEY_CURRENT_USER.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string firstSaid = m_scratch / "first.txt";
    const std::string secondSaid = m_scratch / "second.txt";
    const pid_t first = StartSetup({"--install", m_package, "TARGETDIR=" + target}, registry("first"), firstSaid);
    const std::string lock = m_scratch / "first/vorlix-install.lock";
    for (int wait = 0; wait < 60000; ++wait) {
        const win::Handle_t file(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const auto holder = file.IsValid() ? setuplock::HolderOf(file.Get()) : std::nullopt;
        if (holder && holder->first == first) {
            break;
        }
        ::usleep(1000);
    }
    const pid_t second = StartSetup({"--install", m_package, "TARGETDIR=" + target}, registry("second"), secondSaid);
    // Until it says it waits, or ends without.
    int status = 0;
    bool ended = false;
    for (int wait = 0; wait < 60000 && ReadFile(secondSaid).find("Waiting") == std::string::npos && !ended; ++wait) {
        ended = ::waitpid(second, &status, WNOHANG) == second;
        ::usleep(1000);
    }
    EXPECT_NE(ReadFile(secondSaid).find("skyferry-setup: Waiting for another Setup to end: process " +
                                        std::to_string(first) + " (skyferry-setup)"),
              std::string::npos)
        << ReadFile(secondSaid);
    ::close(held);
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(firstSaid);
    if (!ended) {
        ASSERT_EQ(::waitpid(second, &status, 0), second);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << ReadFile(secondSaid);
    EXPECT_NE(ReadFile(secondSaid).find("holds an install of Skyferry that is registered elsewhere"), std::string::npos)
        << ReadFile(secondSaid);
    EXPECT_EQ(RunSetup({"--uninstall"}, registry("first")).status, 0);
    EXPECT_EQ(RunSetup({"--uninstall"}, registry("second")).status, 5);
    EXPECT_EQ(CommandLineTrees(root) + Tree(m_scratch / "shared"), before);
}

// A registry that lost the record of its install (its folder removed, as a
// reset of the user's settings does): the install left in its folder is
// taken over by an install into that folder, and by an uninstall when it is
// the default folder, so that it can be taken away without a hand. So is
// one that a registry that is gone made; one that another registry still
// there made stays refused (AFolderThatHoldsAnotherRegistrysInstallIsRefused).
TEST_F(PackageInstall, AnInstallWhoseRegistryWasResetIsTakenOverByTheNextInstallOrUninstall) {
    ScratchFolder root(0755);
    const std::vector<std::string> world = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    const auto registry = [&](const std::string& name) {
        std::vector<std::string> environment = world;
        environment.push_back("VORLIX_REGISTRY_DIR=" + (m_scratch / name));
        return environment;
    };
    const std::string before = CommandLineTrees(root);
    const struct {
        const char* what;
        const char* then;  // the registry that goes on after the reset
        bool install;      // installs again before the uninstall
    } cases[] = {
        {"installed again", "first", true},
        {"uninstalled", "first", false},
        {"installed by another registry once the first is gone", "second", true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RunSetup({"--install", m_package}, registry("first")).status, 0) << c.what;
        const std::vector<std::string> installed = Files(target);
        std::filesystem::remove_all(m_scratch / "first");
        if (c.install) {
            const Output again = RunSetup({"--install", m_package}, registry(c.then));
            EXPECT_EQ(again.status, 0) << c.what << ": " << again.text;
            EXPECT_EQ(Files(target), installed) << c.what;
        }
        const Output removed = RunSetup({"--uninstall"}, registry(c.then));
        EXPECT_EQ(removed.status, 0) << c.what << ": " << removed.text;
        EXPECT_EQ(CommandLineTrees(root), before) << c.what;
        std::filesystem::remove_all(m_scratch / "first");
        std::filesystem::remove_all(m_scratch / "second");
    }
}

// Installed for everyone, a file that an install or an uninstall keeps
// beside its place (the user's, or one changed since), or that the
// uninstall keeps in its place, loses group and other write and execute and
// its set-id bits, whatever it had: it stays among root's files, beside
// what everyone runs. Its bytes and its owner stay.
TEST_F(PackageInstall, ForEveryoneAFileKeptBesideItsPlaceOrInItIsClosedToOthers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root installs for everyone";
    }
    ScratchFolder prefix(0755);
    std::filesystem::create_directories(prefix / "usr/local/share");
    m_facts->administrator = true;
    m_facts->rootPrefix = prefix.Path();
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    const std::string folder = setuptext::Native(Target()) + "/Skyferry";
    struct Kept {
        std::string path;
        mode_t mode;  // given by hand
        uid_t owner;
        mode_t kept;  // as Setup keeps it
    };
    const auto change = [](const std::vector<Kept>& files, const std::string& text) {
        for (const Kept& f : files) {
            WriteFile(f.path, text, f.mode);
            ASSERT_EQ(::chmod(f.path.c_str(), f.mode), 0);
            ASSERT_EQ(::chown(f.path.c_str(), f.owner, f.owner), 0);
        }
    };
    const auto expectKept = [](const std::vector<Kept>& files, const std::string& as, const std::string& text) {
        for (const Kept& f : files) {
            struct stat info {};
            ASSERT_EQ(::lstat((f.path + as).c_str(), &info), 0) << f.path;
            EXPECT_EQ(info.st_mode & 07777, f.kept) << f.path;
            EXPECT_EQ(info.st_uid, f.owner) << f.path;
            EXPECT_EQ(ReadFile(f.path + as), text) << f.path;
        }
    };
    const std::vector<Kept> beside = {
        {folder + "/skyferry", 0777, 0, 0744},
        {folder + "/readme.txt", 06666, 65534, 0644},
        {folder + "/lang/strings.txt", 0640, 0, 0640},
        {prefix / "usr/local/share/applications/vorlix-skyferry.desktop", 0666, 0, 0644},  // by the uninstall
    };
    change(beside, "changed by hand\n");
    ASSERT_EQ(m_engine.ReinstallProduct(L"{product}", REINSTALLMODE_FILEEQUALVERSION, W(m_package)), ERROR_SUCCESS);
    // The repair put the desktop entry back; changed again, the uninstall
    // keeps it beside. The others it keeps in their places.
    change({beside[3]}, "changed by hand\n");
    const std::vector<Kept> inPlace = {
        {folder + "/skyferry", 04777, 0, 0744},
        {folder + "/readme.txt", 0666, 65534, 0644},
        {folder + "/lang/strings.txt", 0640, 0, 0640},
    };
    change(inPlace, "changed again\n");
    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    expectKept(beside, ".changed", "changed by hand\n");
    expectKept(inPlace, "", "changed again\n");
}

// Installed for everyone, a file kept in its place is closed to others on
// every way it is kept there: a rule of the install that the uninstall
// finds changed, and a file of the earlier package, changed, that an update
// no longer carries.
TEST_F(PackageInstall, ForEveryoneARuleOrAnOldFileKeptInItsPlaceIsClosedToOthers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root installs for everyone";
    }
    ScratchFolder prefix(0755);
    std::filesystem::create_directories(prefix / "usr/local/share");
    std::filesystem::create_directories(prefix / "etc/udev/rules.d");
    m_facts->administrator = true;
    m_facts->rootPrefix = prefix.Path();
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    const std::string rule = prefix / "etc/udev/rules.d/60-vorlix-vrlxgps.rules";
    const std::string strings = setuptext::Native(Target()) + "/Skyferry/lang/strings.txt";
    WriteFile(rule, "# Vorlix USB driver vrlxgps\n");
    ASSERT_TRUE(CPackageInstaller::RecordRules({rule}));
    for (const std::string& path : {rule, strings}) {
        WriteFile(path, "changed by hand\n", 0666);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    }
    const auto mode = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    std::filesystem::remove(m_scratch / "source/Skyferry/lang/strings.txt");
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    ASSERT_EQ(Install(), ERROR_SUCCESS);
    EXPECT_EQ(mode(strings), 0644u) << "kept by the update";
    ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    EXPECT_EQ(mode(rule), 0644u) << "kept by the uninstall";
    EXPECT_EQ(ReadFile(rule), "changed by hand\n");
}

// An uninstall that cannot write the registry (its folder immutable for
// root, not writable for a plain user), or that cannot remove the manifest
// once the registration is gone, says so and does not end with status 0;
// each step it takes leaves what the next uninstall finishes, which, once
// nothing is in the way, leaves nothing of Setup's. (A plain user's Setup
// lock lies beside the user's hive: where that folder cannot be written,
// the uninstall cannot take the lock and starts nothing.)
TEST_F(PackageInstall, AnUninstallThatCannotFinishSaysSoAndTheNextOneFinishes) {
    const bool root = ::geteuid() == 0;
    ScratchFolder prefix(0755);
    std::vector<std::string> environment = CommandLineWorld(prefix);
    const std::string store = m_scratch / "home/.config/vorlix/registry";
    environment.push_back("VORLIX_REGISTRY_DIR=" + store);
    const std::string target = CommandLineTarget(prefix);
    const auto blockFolder = [&](const std::string& folder, bool blocked) {
        if (root) {
            ASSERT_EQ(setuptest::Run({"chattr", blocked ? "+i" : "-i", folder}).status, 0);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), blocked ? 0555 : 0755), 0);
        }
    };
    const struct {
        const char* what;
        std::string blocked;
        int status;
        std::string says;
        bool removes;
    } cases[] = {
        {"the registry cannot be written", store, 1,
         root ? "skyferry-setup: The install of Skyferry in \"" + target + "\" cannot be taken out of the registry (\"" +
                    store + "\"): it cannot be written. Uninstall again once it can be, to take the rest away.\n"
              : "skyferry-setup: Setup's lock \"" + store + "/vorlix-install.lock\" cannot be taken: Permission denied.\n",
         root},
        {"the manifest cannot be removed", target, 7,
         "skyferry-setup: The file \"" + target + "/.skyferry-manifest\" cannot be removed: ", true},
    };
    const std::string before = CommandLineTrees(prefix);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
        blockFolder(c.blocked, true);
        for (int time = 0; time < 2; ++time) {
            const Output stopped = RunSetup({"--uninstall"}, environment);
            EXPECT_EQ(stopped.status, c.status) << stopped.text;
            EXPECT_TRUE(stopped.text.starts_with(c.says)) << stopped.text;
            EXPECT_NE(std::filesystem::exists(target + "/Skyferry/skyferry"), c.removes);
        }
        blockFolder(c.blocked, false);
        const Output finished = RunSetup({"--uninstall"}, environment);
        EXPECT_EQ(finished.status, 0) << finished.text;
        EXPECT_EQ(finished.text, "");
        EXPECT_EQ(CommandLineTrees(prefix), before);
        EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 5);
    }
}

// An update killed after it put a file of its own in place and before its
// manifest: the registry's record of that run names the file, so the
// uninstall takes it away like the rest instead of keeping it as the user's.
// (The run is stopped while it waits for the registry store's lock, which
// the test holds, with its new manifest in place; the earlier manifest, put
// back, makes it one killed before its manifest went in.)
TEST_F(PackageInstall, AfterAKilledUpdateTheUninstallTakesSetupsOwnNewFiles) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    const std::string before = CommandLineTrees(root);
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    const std::string manifest = target + "/.skyferry-manifest";
    const std::string first = ReadFile(manifest);

    WriteFile(m_scratch / "source/Skyferry/skyferry", "#!/bin/sh\nexit 2\n", 0755);
    WriteFile(m_scratch / "source/Skyferry/big", std::string(8u << 20, 'b'));
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    const std::string lockPath = std::string(std::getenv("VORLIX_REGISTRY_DIR")) +
                                 (::geteuid() == 0 ? "/HKEY_LOCAL_MACHINE.lock" : "/HKEY_CURRENT_USER.lock");
    const pid_t setup = StartSetup({"--install", m_package}, environment, m_scratch / "setup.txt");
    const bool writing = WaitUntilWriting(target + "/Skyferry", ".big.");
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    for (int wait = 0; wait < 60000 && ReadFile(manifest) == first; ++wait) {
        ::usleep(1000);
    }
    ::kill(setup, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(setup, &status, 0), setup);
    ::close(lock);
    ASSERT_TRUE(writing) << ReadFile(m_scratch / "setup.txt");
    ASSERT_NE(ReadFile(manifest), first);
    ASSERT_EQ(ReadFile(target + "/Skyferry/skyferry"), "#!/bin/sh\nexit 2\n");
    WriteFile(manifest, first);

    const Output removed = RunSetup({"--uninstall"}, environment);
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.text, "");
    EXPECT_EQ(CommandLineTrees(root), before);
}

// An install folder that the user moved elsewhere, leaving a link in its
// place, is installed into through that link; the uninstall leaves the link.
TEST_F(PackageInstall, AnInstallFolderLinkedElsewhereIsUpdatedThroughTheLink) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    const std::string moved = (::geteuid() == 0 ? root / "srv" : m_scratch / "home/data") + "/Vorlix-moved";
    std::filesystem::create_directories(moved.substr(0, moved.rfind('/')));
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    std::filesystem::rename(target, moved);
    std::filesystem::create_directory_symlink(moved, target);
    WriteFile(m_scratch / "source/Skyferry/readme.txt", "Skyferry 2\n");
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    const Output updated = RunSetup({"--install", m_package}, environment);
    EXPECT_EQ(updated.status, 0) << updated.text;
    EXPECT_EQ(updated.text, "");
    EXPECT_EQ(ReadFile(moved + "/Skyferry/readme.txt"), "Skyferry 2\n");
    EXPECT_EQ(setuptest::Run({"tar", "-C", moved, "-df", m_package}).status, 0);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(Files(moved), std::vector<std::string>());
}

// The desktop entry starts the program whatever its folder is called: blanks,
// quotes, "$" and "%" (which a launcher reads as the start of a field code)
// included. GLib's launcher (gio) starts it.
TEST_F(PackageInstall, TheDesktopEntryStartsTheProgramWhateverItsFolderIsCalled) {
    UserForm();
    const std::string started = m_scratch / "started";
    WriteFile(m_scratch / "source/Skyferry/skyferry", "#!/bin/sh\necho \"$0\" > '" + started + "'\n", 0755);
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    const std::string desktop = m_scratch / "home/data/applications/vorlix-skyferry.desktop";
    for (const std::string name : {"Vorlix", "My \"Vorlix\" $HOME 100%", "V%20rlix %f %%"}) {
        SCOPED_TRACE(name);
        const std::string target = m_scratch / ("home/data/" + name);
        ASSERT_EQ(m_engine.InstallProduct(W(m_package), {{L"TARGETDIR", W(target)}}), ERROR_SUCCESS);
        EXPECT_EQ(setuptest::Run({"desktop-file-validate", desktop}).status, 0) << ReadFile(desktop);
        std::filesystem::remove(started);
        const Output launched = setuptest::Run({"sh", "-c", "gio launch \"$0\" 2>&1", desktop});
        EXPECT_EQ(launched.status, 0) << launched.text << ReadFile(desktop);
        for (int wait = 0; wait < 500 && !std::filesystem::exists(started); ++wait) {
            ::usleep(10000);
        }
        EXPECT_EQ(ReadFile(started), target + "/Skyferry/skyferry\n") << ReadFile(desktop);
        ASSERT_EQ(m_engine.RemoveProduct(), ERROR_SUCCESS);
    }
}

// A file system with room for every block and a file record (inode) for
// everything but the manifest: the install is refused before it writes
// anything, and --uninstall has nothing to find. A tmpfs in a mount
// namespace of its own.
TEST_F(PackageInstall, AnInstallWithoutRoomForItsFileRecordsIsRefusedBeforeWriting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    // The nodes made before the manifest: opt and opt/Vorlix, the package's
    // folders and files, the icon and the desktop entry with their folders.
    std::uint64_t nodes = 2 + 4;
    for (auto entry = std::filesystem::recursive_directory_iterator(m_scratch / "source");
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        ++nodes;
    }
    ScratchFolder mount(0755);
    const std::string script =
        "mount -t tmpfs -o size=64m,mode=0755 none \"$0\" || exit 90\n"
        "mkdir -p \"$0/usr/local/share\"\n"
        "mount -o remount,nr_inodes=$(( $(stat -f -c '%c - %d' \"$0\") + $3 )) \"$0\" || exit 91\n"
        "VORLIX_ROOT_PREFIX=\"$0\" \"$1\" --install \"$2\" 2>&1\n"
        "echo \"status $?\"\n"
        "find \"$0\" -printf '%P %y\\n' | sort\n";
    const Output run = setuptest::Run(
        {"unshare", "-m", "sh", "-c", script, mount.Path(), m_program, m_package, std::to_string(nodes)});
    if (run.text.find("status") == std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << run.text;
    }
    EXPECT_TRUE(run.text.starts_with("skyferry-setup: There is not enough room in \"" + mount.Path() + "\": "))
        << run.text;
    EXPECT_NE(run.text.find(" new files and folders, room for "), std::string::npos) << run.text;
    EXPECT_TRUE(run.text.ends_with(".\nstatus 3\n d\nusr d\nusr/local d\nusr/local/share d\n")) << run.text;
    std::wstring value;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, installkeys::InstalledKey, L"SKYFRY", value));
}

// At the edge of full, with Setup's registry on the same file system: with
// free blocks for just the program's files (all that the room check counted
// before the folders, the file records and the registry's hive counted as
// well) the install is refused before it writes anything; with exactly the
// room the check then asks for, it succeeds. The same with file records
// (inodes): one fewer than the check asks for is refused before anything is
// written, exactly those it asks for are enough (the registry's hive, made
// anew, stands beside the ".part" file of its next write). As root a small
// ext4 on a loop device, Setup run as the plain user nobody where it can
// reach its program; as a plain user a small tmpfs in a user namespace. Each
// in a mount namespace of its own.
TEST_F(PackageInstall, AtTheEdgeOfFullTheInstallIsRefusedBeforeWritingOrSucceeds) {
    const bool root = ::geteuid() == 0;
    const std::string script =
        "set -u\n"
        "m=$0 setup=$1 kind=$4 image=$5 user=$7\n"
        "if [ \"$kind\" = ext4 ]; then\n"
        "  truncate -s 16M \"$image\" && mkfs.ext4 -q -F -b 4096 -m 0 -N 256 \"$image\" >/dev/null 2>&1 &&\n"
        "    mount -o loop \"$image\" \"$m\" || exit 90\n"
        "else\n"
        "  mount -t tmpfs -o size=8m,nr_inodes=256,mode=0755 none \"$m\" || exit 90\n"
        "fi\n"
        "mkdir -p \"$m/usr/local/share\" \"$m/etc/udev/rules.d\" \"$m/var/lib\" \"$m/registry\" \"$m/home/data\" "
        "\"$m/medium\"\n"
        "cp \"$2\" \"${2%/*}/SHA256SUMS\" \"$m/medium/\"\n"
        "[ \"$user\" = self ] || chown -R 65534:65534 \"$m\"\n"
        "export VORLIX_ROOT_PREFIX=\"$m\" VORLIX_REGISTRY_DIR=\"$m/registry\" HOME=\"$m/home\" "
        "XDG_DATA_HOME=\"$m/home/data\" PATH=\"$6:$PATH\"\n"
        "run() {\n"
        "  if [ \"$user\" = self ]; then \"$setup\" \"$@\"; else setpriv --reuid=65534 --regid=65534 --clear-groups "
        "\"$setup\" \"$@\"; fi\n"
        "}\n"
        // Leaves that many blocks free, giving back what the filler's own
        // records took.
        "fill() {\n"
        "  rm -f \"$m/filler\"\n"
        "  head -c $(( ($(stat -f -c %a \"$m\") - $1) * 4096 )) /dev/zero > \"$m/filler\"\n"
        "  extra=$(( $1 - $(stat -f -c %a \"$m\") ))\n"
        "  if [ $extra -gt 0 ]; then truncate -s -$(( extra * 4096 )) \"$m/filler\"; fi\n"
        "}\n"
        "try() {\n"
        "  find \"$m\" -printf '%P %y %s\\n' | sort > \"$image.before\"\n"
        "  said=$(run --install \"$m/medium/Skyferry.tar\" 2>&1); status=$?\n"
        "  find \"$m\" -printf '%P %y %s\\n' | sort | cmp -s - \"$image.before\" && same=same || same=changed\n"
        "  echo \"$1 $status $same $(echo \"$said\" | head -n 1)\"\n"
        "}\n"
        "echo mounted\n"
        "fill \"$3\"; try edge\n"
        "needed=$(echo \"$said\" | sed -n 's/.*the program needs \\([0-9]*\\) bytes.*/\\1/p')\n"
        "fill $(( ${needed:-0} / 4096 )); try asked\n"
        "run --uninstall >/dev/null 2>&1; echo \"uninstalled $?\"\n"
        "rm -f \"$m/filler\"\n"
        // Leaves that many file records free for the install. Setup keeps
        // its lock on this file system (run as root, in a user namespace
        // too, in the root prefix; as a user beside the registry's hive):
        // one record more, taken before the check.
        "records() {\n"
        "  rm -rf \"$m/records\"; mkdir \"$m/records\"\n"
        "  n=$(( $(stat -f -c %d \"$m\") - $1 - 1 ))\n"
        "  [ $n -le 0 ] || (cd \"$m/records\" && seq 1 $n | xargs touch)\n"
        "}\n"
        "records 3; try few\n"
        "needed=$(echo \"$said\" | sed -n 's/.*the program needs \\([0-9]*\\) new files.*/\\1/p')\n"
        "records $(( ${needed:-1} - 1 )); try short\n"
        "records ${needed:-0}; try exact\n";
    WriteFile(m_scratch / "source/Skyferry/lang/strings.txt", std::string(256 << 10, 'x'));
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    std::filesystem::create_directories(m_scratch / "bin");
    WriteFile(m_scratch / "bin/udevadm", "#!/bin/sh\nexit 0\n", 0755);
    ScratchFolder mount(0755);
    std::vector<std::string> command = root ? std::vector<std::string>{"unshare", "-m"}
                                            : std::vector<std::string>{"unshare", "-Urm"};
    command.insert(command.end(), {"sh", "-c", script, mount.Path(), m_program, m_package,
                                   // the package's files, the desktop entry, the icon and the manifest
                                   std::to_string(SourcePages() + 3), root ? "ext4" : "tmpfs",
                                   m_scratch / "disk.img", m_scratch / "bin",
                                   root && ReachableByEveryone(m_program) ? "nobody" : "self"});
    const Output run = setuptest::Run(command);
    if (run.text.find("mounted\n") == std::string::npos) {
        GTEST_SKIP() << "no small file system in a mount namespace here: " << run.text;
    }
    const std::string said = run.text.substr(run.text.find("mounted\n") + 8);
    EXPECT_TRUE(said.starts_with("edge 3 same skyferry-setup: There is not enough room in \"" + mount.Path())) << said;
    EXPECT_NE(said.find("\nasked 0 changed "), std::string::npos) << said;
    EXPECT_NE(said.find("\nuninstalled 0\n"), std::string::npos) << said;
    EXPECT_NE(said.find(" new files and folders, room for 3 is left."), std::string::npos) << said;
    EXPECT_NE(said.find("\nshort 3 same skyferry-setup: There is not enough room in"), std::string::npos) << said;
    // For everyone (root in a user namespace) the USB drivers follow the
    // program as a step of their own, which the room check of the program
    // does not count: without room for their rules, they fail after it,
    // with a status of their own.
    EXPECT_TRUE(said.find("\nexact 0 changed ") != std::string::npos ||
                said.find("\nexact 6 changed skyferry-setup: Skyferry is installed, but not all of its USB drivers") !=
                    std::string::npos)
        << said;
}

// An update writes every file beside the one in its place, which stays as a
// backup until the update is through: on a disk with room for one copy of
// the large file and not for two, the update is refused before it writes
// anything, and the install before it stays as it was. A tmpfs in a mount
// namespace of its own.
TEST_F(PackageInstall, AnUpdateWithoutRoomForItsNewFilesIsRefusedBeforeWriting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    // The update, on a medium of its own: the same files, the large one
    // changed.
    std::filesystem::create_directories(m_scratch / "update/bin");
    WriteFile(m_scratch / "source/Skyferry/lang/strings.txt", std::string(3 << 20, 'y'));
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_scratch / "update/bin/Skyferry.tar").status, 0);
    const std::string update = MediumProgram(m_scratch / "update");
    ScratchFolder mount(0755);
    ScratchFolder registry;
    std::filesystem::create_directories(m_scratch / "bin");
    WriteFile(m_scratch / "bin/udevadm", "#!/bin/sh\nexit 0\n", 0755);
    // Room for the install, its desktop entry, icon, manifest and USB rules,
    // and 1 MiB: less than the large file takes once more.
    const std::uint64_t pages = 3 + 64 + 256 + SourcePages();
    const std::string script =
        "mount -t tmpfs -o size=" + std::to_string(pages * 4096) + ",mode=0755 none \"$0\" || exit 90\n"
        "mkdir -p \"$0/usr/local/share\"\n"
        "export VORLIX_ROOT_PREFIX=\"$0\" VORLIX_REGISTRY_DIR=\"$4\" PATH=\"$5:$PATH\"\n"
        "\"$1\" --install \"$2\" >/dev/null 2>&1; echo \"first $?\"\n"
        "find \"$0\" -printf '%P %y %s\\n' | sort > \"$0.before\"\n"
        "\"$6\" --install \"$3\" 2>&1; echo \"update $?\"\n"
        "find \"$0\" -printf '%P %y %s\\n' | sort | cmp -s - \"$0.before\" && echo unchanged\n"
        "tar -C \"$0/opt/Vorlix\" -df \"$2\" && echo intact\n";
    const Output run = setuptest::Run({"unshare", "-m", "sh", "-c", script, mount.Path(), m_program, m_package,
                                       m_scratch / "update/bin/Skyferry.tar", registry.Path(), m_scratch / "bin",
                                       update});
    if (run.text.find("first") == std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << run.text;
    }
    EXPECT_NE(run.text.find("first 0\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("There is not enough room in"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("update 3\nunchanged\nintact\n"), std::string::npos) << run.text;
    std::filesystem::remove(mount.Path() + ".before");
}

// On a file system with room for the package's files and two blocks more,
// the desktop entry, the icon and the manifest (a block each) do not fit as
// well: the install is refused before it writes anything. A tmpfs in a mount
// namespace of its own, filled up to that.
TEST_F(PackageInstall, AnInstallWithoutRoomForItsShortcutsAndManifestIsRefusedBeforeWriting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const std::uint64_t pages = 2 + SourcePages();
    ScratchFolder mount(0755);
    const std::string script =
        "mount -t tmpfs -o size=" + std::to_string((pages + 64) * 4096) + ",mode=0755 none \"$0\" || exit 90\n"
        "mkdir -p \"$0/usr/local/share\"\n"
        "[ \"$(stat -f -c %S \"$0\")\" = 4096 ] || exit 91\n"
        "head -c $(( ($(stat -f -c %a \"$0\") - $3) * 4096 )) /dev/zero > \"$0/filler\"\n"
        "find \"$0\" -printf '%P %y %s\\n' | sort > \"$0.before\"\n"
        "VORLIX_ROOT_PREFIX=\"$0\" \"$1\" --install \"$2\" 2>&1; echo \"status $?\"\n"
        "find \"$0\" -printf '%P %y %s\\n' | sort | cmp -s - \"$0.before\" && echo unchanged\n";
    const Output run = setuptest::Run(
        {"unshare", "-m", "sh", "-c", script, mount.Path(), m_program, m_package, std::to_string(pages)});
    std::filesystem::remove(mount.Path() + ".before");
    if (run.text.find("status") == std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << run.text;
    }
    EXPECT_NE(run.text.find("There is not enough room in"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("status 3\nunchanged\n"), std::string::npos) << run.text;
}

// A registered install whose manifest is not the one Setup registered is
// never taken over by an install into another folder, nor given up by an
// uninstall that finds nothing to remove: both say that its record is
// damaged and change nothing. Installed again into its own folder, it gets
// a new record, and the uninstall then takes all of it away: its files, and
// the folders and registry keys the first install made, which the registry's
// record of that install still names.
TEST_F(PackageInstall, AnInstallWhoseRecordIsDamagedIsNeitherTakenOverNorGivenUp) {
    ScratchFolder root(0755);
    std::vector<std::string> environment = CommandLineWorld(root);
    // The registry store in the home folder, where the first install makes
    // it: the install again and the uninstall take its folders away too.
    environment.push_back("VORLIX_REGISTRY_DIR=" + (m_scratch / "home/.config/vorlix/registry"));
    const std::string target = CommandLineTarget(root);
    const std::string before = CommandLineTrees(root);
    const std::vector<std::string> keysBefore = Registry();
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    const std::string manifest = target + "/.skyferry-manifest";
    WriteFile(manifest, ReadFile(manifest) + "folder\t/\n");
    const std::string installed = CommandLineTrees(root);
    const std::string damaged = "skyferry-setup: Skyferry is installed in \"" + target +
                                "\", but the record of that install (\"" + manifest + "\") is damaged: ";

    const Output removed = RunSetup({"--uninstall"}, environment);
    EXPECT_EQ(removed.status, 8);
    EXPECT_EQ(removed.text, damaged + "nothing was removed. Install it again into that folder, then uninstall it.\n");
    const Output elsewhere = RunSetup({"--install", m_package, "TARGETDIR=" + target + "-other"}, environment);
    EXPECT_EQ(elsewhere.status, 4);
    EXPECT_EQ(elsewhere.text, damaged + "install it again into that folder, then uninstall it.\n");
    EXPECT_EQ(CommandLineTrees(root), installed);

    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
    EXPECT_EQ(Registry(), keysBefore);
}

// A record whose install folder is named otherwise than plainly (a step
// back, a "." step, an empty step, a control character) is none Setup
// wrote: it installs only into a folder so named, and takes the recorded
// paths below that name for the install's, so that such a record could make
// any file the install's. Registered with its hash all the same, it is
// damaged: the uninstall says so with status 8 and removes nothing, not the
// file the record names with its size and hash either.
TEST_F(PackageInstall, ARecordThatNamesItsFolderOtherwiseThanPlainlyIsDamaged) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    // The registration, by the names Setup gives its values: the install
    // folder, its manifest and the manifest's SHA-256.
    const RegRootKey hive = ::geteuid() == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring names[] = {installkeys::InstalledValue, L"SKYFRYManifest", L"SKYFRYManifestSha256"};
    std::wstring registered[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(CInstallActions::ReadRegString(hive, installkeys::InstalledKey, names[i], registered[i]));
    }
    const std::string manifest = ReadFile(target + "/.skyferry-manifest");
    const std::string targetLine = "target\t" + target + "\n";
    ASSERT_NE(manifest.find(targetLine), std::string::npos);
    const auto sha256 = [](const std::string& bytes) {
        return setuptest::Run({"sh", "-c", "printf %s \"$0\" | sha256sum", bytes}).text.substr(0, 64);
    };
    const std::string letter = "Dear pilot,\n";
    const std::string installed = CommandLineTrees(root);
    const struct {
        const char* what;
        std::string folder;  // where the letter is
        std::string named;   // how the record names it
    } cases[] = {
        {"a step back", m_scratch / "letters", m_scratch / "home/../letters"},
        {"a \".\" step", m_scratch / "letters", m_scratch / "./letters"},
        {"an empty step", m_scratch / "letters", m_scratch / "/letters"},
        {"a control character", m_scratch / "letters\x01", m_scratch / "letters\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(c.folder);
        WriteFile(c.folder + "/letter.txt", letter);
        std::string forged = manifest;
        forged.replace(forged.find(targetLine), targetLine.size(), "target\t" + c.named + "\n");
        forged += "file\t" + std::to_string(letter.size()) + "\t" + sha256(letter) + "\t" + c.named + "/letter.txt\n";
        WriteFile(c.folder + "/.skyferry-manifest", forged);
        const std::wstring forgedValues[] = {W(c.named), W(c.named + "/.skyferry-manifest"), W(sha256(forged))};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(CInstallActions::WriteRegString(hive, installkeys::InstalledKey, names[i], forgedValues[i]));
        }

        const Output removed = RunSetup({"--uninstall"}, environment);
        EXPECT_EQ(removed.status, 8);
        EXPECT_EQ(removed.text, "skyferry-setup: Skyferry is installed in \"" + c.named +
                                    "\", but the record of that install (\"" + c.named +
                                    "/.skyferry-manifest\") is damaged: nothing was removed. Install it again into "
                                    "that folder, then uninstall it.\n");
        EXPECT_EQ(ReadFile(c.folder + "/letter.txt"), letter);
        EXPECT_EQ(CommandLineTrees(root), installed);

        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(CInstallActions::WriteRegString(hive, installkeys::InstalledKey, names[i], registered[i]));
        }
        std::filesystem::remove_all(c.folder);
    }
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Folder names that are no UTF-8 (a Latin-1 byte): the package is read from
// its medium's folder and installed into the folder named, each byte for
// byte, and the uninstall finds all of it again.
TEST_F(PackageInstall, FolderNamesThatAreNoUtf8AreKeptByteForByte) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string before = CommandLineTrees(root);
    const std::string medium = m_scratch / "m\xE9" "dium";
    std::filesystem::create_directories(medium);
    std::filesystem::copy_file(m_package, medium + "/Skyferry.tar");
    std::filesystem::copy_file(m_medium / "bin/SHA256SUMS", medium + "/SHA256SUMS");
    const std::string target = (::geteuid() == 0 ? root / "opt" : m_scratch / "home/data") + "/V\xE9rlix";
    const Output installed = RunSetup({"--install", medium + "/Skyferry.tar", "TARGETDIR=" + target}, environment);
    EXPECT_EQ(installed.status, 0) << installed.text;
    EXPECT_EQ(setuptest::Run({"tar", "-C", target, "-df", m_package}).status, 0);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
}

// A first install killed outright (SIGKILL, a power cut) while it writes its
// files: the registry's record of what it makes, written before its first
// write, lets --uninstall take all of it away (the files beside their
// places, the folders, the keys), and lets the next install take the
// killed one's folders over, so that the uninstall after it leaves nothing
// either.
TEST_F(PackageInstall, WhatAKilledFirstInstallMadeGoesWithTheUninstallOrTheNextInstall) {
    WriteFile(m_scratch / "source/Skyferry/big", std::string(8u << 20, 'b'));
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    const std::string before = CommandLineTrees(root);
    const std::vector<std::string> keysBefore = Registry();
    for (const std::string then : {"--uninstall", "--install"}) {
        const pid_t setup = StartSetup({"--install", m_package}, environment, m_scratch / "setup.txt");
        const bool writing = WaitUntilWriting(target + "/Skyferry", ".big.");
        ::kill(setup, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(setup, &status, 0), setup);
        ASSERT_TRUE(writing) << ReadFile(m_scratch / "setup.txt");
        if (then == "--install") {
            EXPECT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
        }
        const Output removed = RunSetup({"--uninstall"}, environment);
        EXPECT_EQ(removed.status, 0) << then << ": " << removed.text;
        EXPECT_EQ(CommandLineTrees(root), before) << then;
        EXPECT_EQ(Registry(), keysBefore) << then;
    }
}

// A Setup that ends by a fault (a SIGSEGV, a SIGABRT) while it installs:
// the next Setup first tells it, once, with its process, then goes on and
// takes away what the ended one left; the one after it says nothing of it.
TEST_F(PackageInstall, ASetupThatEndedByAFaultIsToldByTheNextOne) {
    WriteFile(m_scratch / "source/Skyferry/big", std::string(8u << 20, 'b'));
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string target = CommandLineTarget(root);
    const std::string before = CommandLineTrees(root);
    for (const int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        const std::string said = m_scratch / "setup.txt";
        const pid_t setup = StartSetup({"--install", m_package}, environment, said);
        const bool writing = WaitUntilWriting(target + "/Skyferry", ".big.");
        ::kill(setup, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(setup, &status, 0), setup);
        ASSERT_TRUE(writing) << ReadFile(said);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << ReadFile(said);
        const Output next = RunSetup({"--uninstall"}, environment);
        EXPECT_EQ(next.status, 0) << next.text;
        EXPECT_TRUE(next.text.starts_with("skyferry-setup: The last Setup (process " + std::to_string(setup) +
                                          ") ended with a fault at "))
            << next.text;
        EXPECT_EQ(std::count(next.text.begin(), next.text.end(), '\n'), 1) << next.text;
        EXPECT_EQ(CommandLineTrees(root), before);
        const Output after = RunSetup({"--uninstall"}, environment);
        EXPECT_EQ(after.status, 5) << after.text;
        EXPECT_EQ(after.text.find("The last Setup"), std::string::npos) << after.text;
    }
}

// A stop that comes once Setup has put its files in place, before it
// installs the USB drivers: the driver step is skipped, and Setup says that
// the program is installed and its drivers are not. The test build's pause
// before the registration holds Setup there while the stop is sent.
TEST_F(PackageInstall, AStopBeforeTheDriverStepSkipsIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's install has a driver step";
    }
#ifndef SETUP_TEST_PAUSES
    GTEST_SKIP() << "a build without the test build's pauses";
#endif
    ScratchFolder root(0755);
    const std::string log = m_scratch / "udevadm.log";
    std::vector<std::string> environment = CommandLineWorld(root, "echo \"$*\" >> '" + log + "'\n");
    const std::string before = CommandLineTrees(root);
    const std::string output = m_scratch / "setup.txt";
    PausedSetup setup(m_scratch / "pause");
    environment.push_back("VORLIX_SETUP_TEST_REGISTER_PAUSE=" + setup.Fifo());
    setup.Start(StartSetup({"--install", m_package}, environment, output));
    ASSERT_TRUE(setup.Meet()) << "Setup did not wait before its registration: " << ReadFile(output);
    const std::string manifest = CommandLineTarget(root) + "/.skyferry-manifest";
    EXPECT_TRUE(std::filesystem::exists(manifest)) << "the manifest, placed last, is in place";
    ASSERT_EQ(::kill(setup.Pid(), SIGINT), 0);
    const int status = setup.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(ReadFile(output), "skyferry-setup: the install was complete when the stop came; Skyferry stays installed "
                                "(--uninstall takes it away), but its USB drivers were not installed (--install "
                                "again brings them)\n");
    EXPECT_TRUE(std::filesystem::is_empty(root / "etc/udev/rules.d"));
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(setuptest::Run({"tar", "-C", CommandLineTarget(root), "-df", m_package}).status, 0);
    EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
    EXPECT_EQ(CommandLineTrees(root), before);
}

// Two Setups at once: an uninstall started while an install runs waits for
// the one Setup lock, saying which process holds it, and once the install
// is through takes all of it away; a second install into another folder
// waits likewise, then is refused. A Setup stopped while it waits ends at
// once, having done nothing.
TEST_F(PackageInstall, TwoSetupsAtOnceOneWaitsForTheOther) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    const std::string before = CommandLineTrees(root);
    const std::string lock = ::geteuid() == 0 ? root / "vorlix-install.lock"
                                              : std::string(std::getenv("VORLIX_REGISTRY_DIR")) + "/vorlix-install.lock";
    // The install is held at its first write, the record in the registry:
    // the test holds the registry store's lock meanwhile.
    const std::string hive = std::string(std::getenv("VORLIX_REGISTRY_DIR")) +
                             (::geteuid() == 0 ? "/HKEY_LOCAL_MACHINE.lock" : "/HKEY_CURRENT_USER.lock");
    const auto waitFor = [](const std::string& file, const std::string& text) {
        for (int wait = 0; wait < 60000 && ReadFile(file).find(text) == std::string::npos; ++wait) {
            ::usleep(1000);
        }
        return ReadFile(file);
    };
    for (const bool uninstall : {true, false}) {
        SCOPED_TRACE(uninstall ? "--uninstall" : "--install elsewhere");
        const std::string first = m_scratch / "first.txt";
        const std::string second = m_scratch / "second.txt";
        const int held = ::open(hive.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const pid_t install = StartSetup({"--install", m_package}, environment, first);
        // Until the install holds Setup's lock.
        for (int wait = 0; wait < 60000; ++wait) {
            const win::Handle_t file(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            const auto holder = file.IsValid() ? setuplock::HolderOf(file.Get()) : std::nullopt;
            if (holder && holder->first == install) {
                break;
            }
            ::usleep(1000);
        }
        const pid_t other = StartSetup(uninstall ? std::vector<std::string>{"--uninstall"}
                                                 : std::vector<std::string>{"--install", m_package,
                                                                            "TARGETDIR=" + (m_scratch / "elsewhere")},
                                       environment, second);
        const std::string waiting = "skyferry-setup: Waiting for another Setup to end: process " +
                                    std::to_string(install) + " (skyferry-setup) holds Setup's lock \"" + lock +
                                    "\".\n";
        EXPECT_EQ(waitFor(second, "Waiting"), waiting);
        ::close(held);
        int status = 0;
        ASSERT_EQ(::waitpid(install, &status, 0), install);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(first);
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        if (uninstall) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(second);
            EXPECT_EQ(ReadFile(second), waiting);
            EXPECT_EQ(CommandLineTrees(root), before);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << ReadFile(second);
            EXPECT_EQ(ReadFile(second), waiting + "skyferry-setup: Skyferry is already installed in \"" +
                                            CommandLineTarget(root) + "\": uninstall it first.\n");
            EXPECT_FALSE(std::filesystem::exists(m_scratch / "elsewhere"));
            EXPECT_EQ(RunSetup({"--uninstall"}, environment).status, 0);
        }
    }

    // Stopped while it waits for another Setup: it ends at once.
    const std::string output = m_scratch / "stopped.txt";
    int input[2];
    int said[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    const std::string prefix = "VORLIX_ROOT_PREFIX=" + root.Path();
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(said[1], STDOUT_FILENO);
        ::execlp("env", "env", prefix.c_str(), SETUP_TEST_HELPER, "hold-setup-lock", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(said[1]);
    char held[5] = {};
    ASSERT_EQ(::read(said[0], held, 5), 5);
    const pid_t stopped = StartSetup({"--install", m_package}, environment, output);
    waitFor(output, "Waiting");
    const auto start = std::chrono::steady_clock::now();
    ::kill(stopped, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(stopped, &status, 0), stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string holderText = "process " + std::to_string(holder) + " (setup_test_help)";
    EXPECT_EQ(ReadFile(output), "skyferry-setup: Waiting for another Setup to end: " + holderText +
                                    " holds Setup's lock \"" + lock + "\".\nskyferry-setup: Setup was stopped while "
                                    "it waited for another Setup (" + holderText + ") to end. Nothing was done.\n");
    ::close(input[1]);
    ::close(said[0]);
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(CommandLineTrees(root), before);
}

// SIGINT, SIGTERM, SIGHUP (a closed terminal) or SIGQUIT in the middle of a
// command-line install: what it wrote goes, then the signal ends Setup.
TEST_F(PackageInstall, StopSignalDuringACommandLineInstallRollsBack) {
    UserForm();
    for (int i = 0; i < 3; ++i) {
        WriteFile(m_scratch / ("source/Skyferry/big" + std::to_string(i)), std::string(16u << 20, static_cast<char>('a' + i)));
    }
    ASSERT_EQ(setuptest::MakePackage(m_scratch / "source", m_package).status, 0);
    // In the user's folders, or (as root) in a root prefix of its own: never
    // the machine's.
    ScratchFolder root(0755);
    std::filesystem::create_directories(root / "usr/local/share");
    const std::string target = (::geteuid() == 0 ? root / "opt" : m_scratch / "home/data") + "/Vorlix";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        const std::string before = Tree(m_scratch / "home") + Tree(root.Path());
        const std::vector<std::string> keysBefore = Registry();
        const pid_t child = StartSetup({"--install", m_package, "TARGETDIR=" + target},
                                       {"VORLIX_ROOT_PREFIX=" + root.Path()}, m_scratch / "setup.txt");
        // Until a file of the package is being written beside its place.
        const bool writing = WaitUntilWriting(target + "/Skyferry", ".big");
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(writing) << "the install never wrote its files";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Tree(m_scratch / "home") + Tree(root.Path()), before) << "signal " << signal;
        EXPECT_EQ(Registry(), keysBefore);
    }
}

// A run of Setup killed while it wrote (SIGKILL, a power cut) leaves its
// files beside their places under Setup's own names: the next install or
// uninstall removes them, and nothing else by such a name.
TEST_F(PackageInstall, WhatAKilledRunLeftBesideItsFilesGoesWithTheNextInstallOrUninstall) {
    ScratchFolder root(0755);
    const std::vector<std::string> environment = CommandLineWorld(root);
    ASSERT_EQ(RunSetup({"--install", m_package}, environment).status, 0);
    const std::string target = CommandLineTarget(root);
    const std::string share = ::geteuid() == 0 ? root / "usr/local/share" : m_scratch / "home/data";
    const std::vector<std::string> left{target + "/Skyferry/.skyferry.Ab3dE9", target + "/Skyferry/lang/.strings.txt.zZ09aa",
                                        target + "/..skyferry-manifest.Qw3Er4",
                                        share + "/applications/.vorlix-skyferry.desktop.x1Y2z3"};
    // Names like them that are no file of Setup's: another name, another
    // ending, a link, and (as root) another user's file.
    std::vector<std::string> others{target + "/Skyferry/.notes.txt.Ab3dE9", target + "/Skyferry/.skyferry.Ab3d",
                                    target + "/Skyferry/.skyferry.Ab-dE9", target + "/Skyferry/.readme.txt.Lnk123"};
    if (::geteuid() == 0) {
        others.push_back(target + "/Skyferry/.readme.txt.0ther1");
    }
    // Another process that holds the install folder (anyone may open it to
    // lock it) changes nothing: no other Setup works there meanwhile, as
    // every Setup holds the one Setup lock for its whole run.
    const struct {
        const char* step;
        bool held;  // another process holds the install folder
    } steps[] = {{"--install", true}, {"--install", false}, {"--uninstall", true}};
    for (const auto& [step, held] : steps) {
        for (const std::string& path : left) {
            WriteFile(path, "part");
        }
        for (const std::string& path : others) {
            if (path.ends_with("Lnk123")) {
                std::filesystem::create_symlink(m_scratch / "source/Skyferry/readme.txt", path);
            } else {
                WriteFile(path, "someone's");
                if (path.ends_with("0ther1")) {
                    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                }
            }
        }
        const int folder = held ? ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ASSERT_TRUE(!held || ::flock(folder, LOCK_SH) == 0);
        const Output run = RunSetup(step == std::string("--install") ? std::vector<std::string>{step, m_package}
                                                                     : std::vector<std::string>{step},
                                    environment);
        if (folder >= 0) {
            ::close(folder);
        }
        EXPECT_EQ(run.status, 0) << step << ": " << run.text;
        for (const std::string& path : left) {
            EXPECT_FALSE(std::filesystem::exists(path)) << step << ": " << path;
        }
        for (const std::string& path : others) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << step << ": " << path;
            std::filesystem::remove(path);
        }
    }
    EXPECT_EQ(ReadFile(m_scratch / "source/Skyferry/readme.txt"), "Skyferry\n");
}

// The medium's package is what Setup reads: plain ustar headers, and a name
// that would not fit one stops the build of the package.
TEST(MediumPackage, IsPlainUstarAndALongNameStopsItsMaking) {
    const std::string package = setuptest::ReadFile(SETUP_MEDIUM "/bin/Skyferry.tar");
    ASSERT_GT(package.size(), 1024u);
    for (std::size_t at = 0; at + 512 <= package.size() && package[at] != '\0';) {
        const char type = package[at + 156];
        EXPECT_TRUE(type == '0' || type == '5') << "entry type " << type;
        EXPECT_EQ(package.compare(at + 257, 8, std::string("ustar\0" "00", 8)), 0);
        const std::uint64_t size = std::strtoull(package.substr(at + 124, 12).c_str(), nullptr, 8);
        at += 512 + (size + 511) / 512 * 512;
    }

    ScratchFolder scratch;
    const std::string longName = scratch / (std::string(95, 'n') + ".so");
    WriteFile(longName, "x");
    WriteFile(scratch / "short", "y");
    const Output made = setuptest::Run({"sh", "-c", "cmake \"$@\" 2>&1", "cmake", "-DSTAGE=" + (scratch / "stage"),
                                        "-DPACKAGE=" + (scratch / "out/Skyferry.tar"),
                                        "-DFILES=" + (scratch / "short") + "|" + longName, "-P", SETUP_MAKE_MEDIUM});
    // Either the making stops, or what it made opens: never a package that
    // Setup refuses.
    if (made.status == 0) {
        EXPECT_NO_THROW(CPackageArchive::Open(scratch / "out/Skyferry.tar")) << made.text;
    } else {
        EXPECT_NE(made.text.find("does not fit"), std::string::npos) << made.text;
    }
}
