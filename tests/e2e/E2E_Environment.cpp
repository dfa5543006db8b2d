// CTest runs the end-to-end tests side by side, each in a process of its
// own: each gets its own temporary folder (the program's work folder, with
// the run's build folder, lies there), runtime folder, registry and home.
// They lie in a folder whose name is Latin-1, no UTF-8, as on a machine whose
// home folders were named before UTF-8: every path the program makes there
// must carry those bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string g_root = std::string(E2E_TEST_BINARY_DIR "/") + std::to_string(::getpid()) + "-h\xE9me";

const bool g_folders = [] {
    std::filesystem::remove_all(g_root);
    for (const char* folder : {"/tmp", "/run", "/registry", "/home"}) {
        std::filesystem::create_directories(g_root + folder);
    }
    std::filesystem::permissions(g_root + "/run", std::filesystem::perms::owner_all);
    ::setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (g_root + "/registry").c_str(), 1);
    ::setenv("HOME", (g_root + "/home").c_str(), 1);
    return true;
}();

class FolderEnvironment_t : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new FolderEnvironment_t);

}  // namespace
