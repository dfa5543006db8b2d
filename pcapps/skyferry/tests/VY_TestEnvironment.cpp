// The application's tests run with the program's own resources and with a
// temporary, a runtime, a data and a registry folder per process: CTest runs
// the tests of one program side by side, and each takes the single-instance
// lock, makes card image files of its own, keeps its own column layouts and
// leaves its own notes and crash records.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string g_root = std::string(SKYFERRY_TEST_BINARY_DIR "/") + std::to_string(::getpid());

const bool g_folders = [] {
    std::filesystem::remove_all(g_root);
    for (const char* folder : {"/tmp", "/run", "/registry", "/data"}) {
        std::filesystem::create_directories(g_root + folder);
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
