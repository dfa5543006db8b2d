// The medium as a user meets it: its own package (the one the build's
// setup_medium makes) installed with its own Setup by a fresh plain user and
// uninstalled, then installed again, the installed program building a card
// on the simulated card programmer, the uninstall leaving that user's
// folders and registry as they were; and
// two users, one after the other, starting the program installed for
// everyone. The program is worked through its windows by the test robot
// (tests/robot), loaded into it.

#include "SetupTestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>

using namespace setuptest;

namespace {

// The keys ("[key]") and values ("[key] name=value") of a hive file of the
// registry store; none for a missing file.
std::set<std::string> HiveContents(const std::string& path) {
    std::set<std::string> lines;
    std::istringstream in(ReadFile(path));
    std::string key;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            key = line;
            lines.insert(key);
        } else {
            lines.insert(key + " " + line);
        }
    }
    return lines;
}

// The state a user sees: every entry of the folders (type and, for files,
// size) and every key and value of the registry store's hives.
struct UserState {
    std::set<std::string> files;
    std::set<std::string> registry;
};

// What an uninstall must come back to: the state before the install and
// what the program's own run added (its settings stay, with the keys and
// folders that hold them).
std::set<std::string> WithAdditions(const std::set<std::string>& before, const std::set<std::string>& installed,
                                    const std::set<std::string>& ran, bool registry) {
    std::set<std::string> expected = before;
    for (const std::string& line : ran) {
        if (installed.count(line) != 0) {
            continue;
        }
        expected.insert(line);
        // The folders (or keys) above it stay with it.
        const std::string path = registry ? line.substr(1, line.find(']') - 1) : line.substr(0, line.find(' '));
        const char separator = registry ? '\\' : '/';
        for (std::size_t at = path.rfind(separator); at != std::string::npos && at > 0;
             at = path.rfind(separator, at - 1)) {
            const std::string above = path.substr(0, at);
            for (const std::string& candidate : ran) {
                if (candidate == (registry ? "[" + above + "]" : above + " d")) {
                    expected.insert(candidate);
                }
            }
        }
    }
    return expected;
}

class SetupMedium : public testing::Test {
protected:
    void SetUp() override {
        if (!ReachableByEveryone(SETUP_MEDIUM "/skyferry-setup") || !ReachableByEveryone(SETUP_TEST_ROBOT) ||
            !ReachableByEveryone(DEVSIM_TOOL) || !ReachableByEveryone(SETUP_SAMPLES_DIR)) {
            GTEST_SKIP() << "the build folder is closed to other users";
        }
        // A folder every user can reach, below /tmp as a user's own would be.
        std::string pattern = "/tmp/skyferry-medium-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_work = pattern;
        ::chmod(m_work.c_str(), 0755);
        std::filesystem::create_directories(m_work + "/bin");
        WriteFile(m_work + "/bin/udevadm", "#!/bin/sh\nexit 0\n", 0755);
    }
    void TearDown() override {
        if (!m_work.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_work, ignored);
        }
    }

    // A fresh user's folders: home, registry store, devices, runtime and
    // temporary folder, owned by that user. The registry store is the one in
    // the home folder, or (for root, whose machine hive would otherwise be
    // the system's) one of its own.
    struct User {
        std::string name;  // empty: the user running the test
        std::string root;
        std::vector<std::string> environment;
        std::string store;
    };
    User FreshUser(const std::string& name, const std::string& tag, const std::string& temporary,
                   bool runtimeFolder) {
        User user{name, m_work + "/" + tag, {}, m_work + "/" + tag + "/registry"};
        for (const char* folder : {"home", "registry", "devices", "run", "out"}) {
            std::filesystem::create_directories(user.root + "/" + folder);
        }
        if (!name.empty()) {
            const passwd* entry = ::getpwnam(name.c_str());
            EXPECT_NE(entry, nullptr);
            setuptest::Run({"chown", "-R", std::to_string(entry->pw_uid) + ":" + std::to_string(entry->pw_gid), user.root});
        }
        ::chmod((user.root + "/run").c_str(), 0700);
        const char* path = std::getenv("PATH");
        user.environment = {"PATH=" + m_work + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"),
                            "HOME=" + user.root + "/home",
                            "TMPDIR=" + temporary,
                            "VORLIX_DEVICE_DIR=" + user.root + "/devices",
                            "QT_QPA_PLATFORM=offscreen",
                            "LC_ALL=C.UTF-8",
                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
        if (runtimeFolder) {
            user.environment.push_back("XDG_RUNTIME_DIR=" + user.root + "/run");
        }
        // A world of the test's own, which a user's Setup uses for nothing
        // but where its Setups meet: the same user's Setups of other tests
        // running beside this one (another registry each) do not wait for
        // these.
        user.environment.push_back("VORLIX_ROOT_PREFIX=" + user.root + "/prefix");
        if (name.empty() && ::geteuid() == 0) {
            user.environment.push_back("VORLIX_REGISTRY_DIR=" + user.store);
        } else {
            user.store = user.root + "/home/.config/vorlix/registry";
        }
        return user;
    }

    // A command as the user, with nothing of this process's environment but
    // the user's; its output and error output caught.
    Output As(const User& user, const std::vector<std::string>& command, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> full;
        if (!user.name.empty()) {
            full = {"runuser", "-u", user.name, "--"};
        }
        full.insert(full.end(), {"env", "-i"});
        full.insert(full.end(), user.environment.begin(), user.environment.end());
        full.insert(full.end(), extra.begin(), extra.end());
        full.insert(full.end(), {"sh", "-c", "exec \"$@\" 2>&1", "sh"});
        full.insert(full.end(), command.begin(), command.end());
        return setuptest::Run(full);
    }

    // The installed program worked by the robot; its report.
    std::string RunProgram(const User& user, const std::string& program, const std::string& scenario) {
        const std::string report = user.root + "/out/robot.txt";
        std::filesystem::remove(report);
        // A program that waits for the user would never end: the robot has
        // ten minutes, then the program is stopped.
        const Output run = As(user, {"timeout", "-s", "KILL", "600", program},
                              {"LD_PRELOAD=" + std::string(SETUP_TEST_ROBOT), "SKYFERRY_ROBOT=" + scenario,
                               "SKYFERRY_ROBOT_PLAN=" SETUP_SAMPLES_DIR "/seattle-portland.fpl",
                               "SKYFERRY_ROBOT_REPORT=" + report});
        EXPECT_EQ(run.status, 0) << run.text << ReadFile(report);
        return ReadFile(report);
    }

    // The files of the folders as find lists them (a folder's size is the
    // file system's business), and the hives' keys and values.
    UserState StateOf(const User& user, const std::vector<std::string>& folders) {
        UserState state;
        for (const std::string& folder : folders) {
            std::istringstream lines(setuptest::Run({"find", folder, "-mindepth", "1", "-printf", "%p %y %s\n"}).text);
            for (std::string line; std::getline(lines, line);) {
                if (line.find(" d ") != std::string::npos) {
                    line = line.substr(0, line.find(" d ") + 2);
                }
                state.files.insert(line);
            }
        }
        for (const char* hive : {"/HKEY_CURRENT_USER.txt", "/HKEY_LOCAL_MACHINE.txt"}) {
            for (const std::string& line : HiveContents(user.store + hive)) {
                state.registry.insert(line);
            }
        }
        return state;
    }

    std::string m_work;
};

std::string Lines(const std::set<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace

// As a plain user (nobody, when the tests run as root): install from the
// medium and uninstall: the home folder (with the registry store in it), the
// runtime folder and the temporary folder are as they were, file for file.
// Then install, build a card with the installed program on the simulated
// programmer, uninstall: all comes back as it was, but for the settings the
// program's run wrote and the store that holds them.
TEST_F(SetupMedium, AFreshUserInstallsBuildsACardAndUninstallsToWhatWasThere) {
    const bool root = ::geteuid() == 0;
    const std::string temporary = m_work + "/tmp";
    std::filesystem::create_directories(temporary);
    ::chmod(temporary.c_str(), 01777);
    User user = FreshUser(root ? "nobody" : "", "user", temporary, true);
    const std::string home = user.root + "/home";
    const std::vector<std::string> folders{home, temporary, user.root + "/run"};
    const UserState before = StateOf(user, folders);

    const Output once = As(user, {SETUP_MEDIUM "/skyferry-setup", "--install", SETUP_MEDIUM "/bin/Skyferry.tar"});
    ASSERT_EQ(once.status, 0) << once.text;
    ASSERT_TRUE(std::filesystem::exists(user.store + "/HKEY_CURRENT_USER.txt"));
    const Output onceRemoved = As(user, {SETUP_MEDIUM "/skyferry-setup", "--uninstall"});
    ASSERT_EQ(onceRemoved.status, 0) << onceRemoved.text;
    EXPECT_EQ(Lines(StateOf(user, folders).files), Lines(before.files));

    const Output installed = As(user, {SETUP_MEDIUM "/skyferry-setup", "--install", SETUP_MEDIUM "/bin/Skyferry.tar"});
    ASSERT_EQ(installed.status, 0) << installed.text;
    const std::string program = home + "/.local/share/Vorlix/Skyferry/skyferry";
    ASSERT_EQ(::access(program.c_str(), X_OK), 0);
    // Everything the program needs beside itself came with it.
    for (const char* name : {"cardforge", "libOmbrel.so", "faultcourier", "SkyferryENU.so", "skyferry.html"}) {
        EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Vorlix/Skyferry/" + name)) << name;
    }
    const UserState installedState = StateOf(user, folders);

    ASSERT_EQ(As(user, {DEVSIM_TOOL, "create", "vrlx1300-0", "--kind", "4"}).status, 0);
    const std::string report = RunProgram(user, program, "card");
    EXPECT_NE(report.find("next: device"), std::string::npos) << report;
    EXPECT_NE(report.find("finish: Congratulations! You have successfully transferred flight plan data to the card."),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("message: "), std::string::npos) << report;
    // The card holds what the program built.
    const std::string card = user.root + "/out/card.img";
    ASSERT_EQ(As(user, {DEVSIM_TOOL, "dump", "vrlx1300-0", card}).status, 0);
    const Output checked = setuptest::Run({"fsck.fat", "-n", card});
    EXPECT_EQ(checked.status, 0) << checked.text;
    As(user, {DEVSIM_TOOL, "remove", "vrlx1300-0"});
    std::filesystem::remove(card);
    const UserState ran = StateOf(user, folders);
    // The run's temporary files went with it.
    for (const std::string& line : ran.files) {
        EXPECT_TRUE(line.starts_with(home)) << "left by the program's run: " << line;
    }
    // What it adds to the home folder is the user's own and stays: the
    // program's settings (with the store that holds them), the file dialog's
    // last folder in Qt's settings, the maker's device folder, the folder
    // where a crash would leave its record and the one that would hold the
    // note of a card write cut short, with the folders above them; nothing
    // else.
    const std::vector<std::string> allowed{user.store, home + "/.config/QtProject.conf",
                                           home + "/.local/share/vorlix/Devices",
                                           home + "/.local/share/vorlix/FaultCourier",
                                           home + "/.local/share/vorlix/Skyferry"};
    for (const std::string& line : ran.files) {
        if (installedState.files.count(line) != 0) {
            continue;
        }
        const std::string path = line.substr(0, line.find(' '));
        const bool folder = line.ends_with(" d");
        EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(),
                                [&](const std::string& kept) {
                                    return path == kept || path.starts_with(kept + "/") ||
                                           (folder && kept.starts_with(path + "/"));
                                }))
            << "left by the program's run: " << line;
    }

    const Output removed = As(user, {SETUP_MEDIUM "/skyferry-setup", "--uninstall"});
    ASSERT_EQ(removed.status, 0) << removed.text;
    EXPECT_EQ(removed.text, "");
    const UserState after = StateOf(user, folders);
    std::set<std::string> expected = WithAdditions(before.files, installedState.files, ran.files, false);
    // The store that holds the program's settings stays, with its folders;
    // its hive is compared by what it holds.
    const auto ofStore = [&](const std::string& line) {
        const std::string path = line.substr(0, line.find(' '));
        return user.store.starts_with(path + "/") || path == user.store || path.starts_with(user.store + "/");
    };
    const auto withoutSize = [&](const std::set<std::string>& lines) {
        std::set<std::string> plain;
        for (const std::string& line : lines) {
            plain.insert(ofStore(line) && line.find(" f ") != std::string::npos ? line.substr(0, line.find(" f ") + 2)
                                                                             : line);
        }
        return plain;
    };
    if (!after.registry.empty()) {
        std::copy_if(ran.files.begin(), ran.files.end(), std::inserter(expected, expected.end()), ofStore);
    }
    EXPECT_EQ(Lines(withoutSize(after.files)), Lines(withoutSize(expected)));
    EXPECT_EQ(Lines(after.registry),
              Lines(WithAdditions(before.registry, installedState.registry, ran.registry, true)));
}

// Installed for everyone, the program runs for one user, then for another,
// both with the shared temporary folder and no runtime folder: each gets a
// temporary folder of their own, and neither is refused.
TEST_F(SetupMedium, TwoUsersOneAfterTheOtherStartTheProgramInstalledForEveryone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "installing for everyone and switching users need root";
    }
    const std::string temporary = m_work + "/tmp";
    std::filesystem::create_directories(temporary);
    ::chmod(temporary.c_str(), 01777);
    const std::string prefix = m_work + "/root";
    std::filesystem::create_directories(prefix + "/usr/local/share");
    User admin = FreshUser("", "admin", temporary, false);
    admin.environment.push_back("VORLIX_ROOT_PREFIX=" + prefix);
    const Output installed = As(admin, {SETUP_MEDIUM "/skyferry-setup", "--install", SETUP_MEDIUM "/bin/Skyferry.tar"});
    ASSERT_EQ(installed.status, 0) << installed.text;
    const std::string program = prefix + "/opt/Vorlix/Skyferry/skyferry";

    const User first = FreshUser("nobody", "first", temporary, false);
    const User second = FreshUser("", "second", temporary, false);
    for (const User* user : {&first, &second}) {
        const std::string report = RunProgram(*user, program, "start");
        EXPECT_NE(report.find("wizard: "), std::string::npos) << (user->name.empty() ? "root" : user->name) << "\n"
                                                              << report;
    }
    // Each run's temporary folder went when it ended. (Without a runtime
    // folder Qt makes "runtime-<user>" there for itself.)
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("runtime-")) << entry.path();
    }
    ASSERT_EQ(As(admin, {SETUP_MEDIUM "/skyferry-setup", "--uninstall"}).status, 0);
}
