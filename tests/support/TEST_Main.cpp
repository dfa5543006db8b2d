// The main of every GoogleTest program.
//
// CTest runs the suites of a test program as processes of their own, several
// at a time, and the folders it hands to the program (registry, simulated
// devices, temporary, data, config, runtime and lock folder) belong to the program,
// not to the process. One suite would then see, change or remove the registry
// keys, device entries and fixed-name scratch files of a suite running beside
// it. So each process first moves into fresh folders of its own below the
// ones it was given (after the test sources' own start-up code, which may
// have pointed them elsewhere), and removes them when every case passed; a
// failed run keeps them to be looked at.
//
// Programs a test starts inherit the folders. A copy of the test program
// that a case starts (a death test, a helper run of the same program) keeps
// its parent's folders, so that parent and child still share what they are
// meant to share.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The variables naming a folder a user (or, the lock folder, the machine)
// has only once.
constexpr const char* g_folderVariables[] = {
    "VORLIX_REGISTRY_DIR", "VORLIX_DEVICE_DIR", "TMPDIR",          "XDG_DATA_HOME",
    "XDG_CONFIG_HOME",     "XDG_RUNTIME_DIR",   "VORLIX_LOCK_DIR",
};

// Set in the environment once a process has its own folders; its children
// keep them.
constexpr const char* g_marker = "SKYFERRY_TEST_PRIVATE_FOLDERS";

class PrivateFolders_t {
public:
    PrivateFolders_t() {
        if (const char* owner = std::getenv(g_marker); owner != nullptr && *owner != '\0') {
            return;
        }
        const std::string tag = "case-" + std::to_string(::getpid()) + "-XXXXXX";
        for (const char* variable : g_folderVariables) {
            const char* given = std::getenv(variable);
            if (given == nullptr || given[0] != '/') {
                continue;  // run by hand without a test folder: nothing to share
            }
            std::error_code ignored;
            std::filesystem::create_directories(given, ignored);
            std::string folder = std::string(given) + "/" + tag;
            // mkdtemp: a name no earlier run left behind, mode 0700 (what a
            // runtime folder must have).
            if (::mkdtemp(folder.data()) == nullptr) {
                std::fprintf(stderr, "test main: no folder of its own below %s; %s stays shared\n", given, variable);
                continue;
            }
            ::setenv(variable, folder.c_str(), 1);
            m_made.push_back(folder);
        }
        ::setenv(g_marker, std::to_string(::getpid()).c_str(), 1);
        m_owner = ::getpid();
    }

    void Finish(int result) {
        // A forked child returning through main must not take the folders
        // its parent still uses.
        if (::getpid() != m_owner) {
            return;
        }
        for (const std::string& folder : m_made) {
            if (result == 0) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            } else {
                std::fprintf(stderr, "test main: kept %s\n", folder.c_str());
            }
        }
    }

private:
    std::vector<std::string> m_made;
    pid_t m_owner = 0;
};

}  // namespace

// Fontconfig, loaded by Qt, keeps caches it never frees; a process that ends
// while another thread is still in it shows them as leaks. So does the
// desktop bus library that Qt's X platform loads. Read only by the leak
// checker, where there is one.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    PrivateFolders_t folders;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    folders.Finish(result);
    // CTest runs the cases of a suite in one process: the entry counts as
    // skipped only when every case it ran was.
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) {
        return 77;
    }
    return result;
}
