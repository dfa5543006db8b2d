// The application's tests run with the program's own resources and with a
// temporary, a runtime, a data and a registry folder per process: CTest runs
// the tests of one program side by side, and each takes the single-instance
// lock, makes card image files of its own, keeps its own column layouts and
// leaves its own notes and crash records.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Named by the process and made by mkdtemp: a process of another run with
// the same number (another PID namespace, or a run that failed and kept its
// folders) has a folder of its own. The folders are the user's alone, as a
// runtime folder must be.
const std::string g_root = [] {
    std::filesystem::create_directories(SKYFERRY_TEST_BINARY_DIR);
    std::string root = std::string(SKYFERRY_TEST_BINARY_DIR "/") + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror(root.c_str());
        std::abort();
    }
    return root;
}();

const bool g_folders = [] {
    for (const char* folder : {"/tmp", "/run", "/registry", "/data"}) {
        std::filesystem::create_directory(g_root + folder);
        std::filesystem::permissions(g_root + folder, std::filesystem::perms::owner_all);
    }
    ::setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (g_root + "/registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
    return true;
}();

class ResourceEnvironment_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ResourceEnvironment_t);

}  // namespace
