// The update tests read the program's own resources (schema, texts) and keep
// their temporary files, registry and data in a folder of the test process.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Folders_t {
    Folders_t()
        : temporary(std::filesystem::temp_directory_path() / ("upd-tests-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(temporary);
        std::filesystem::create_directories(temporary);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temporary / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (temporary / "config").c_str(), 1);
        ::setenv("VORLIX_REGISTRY_DIR", (temporary / "registry").c_str(), 1);
    }
    ~Folders_t() {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }

    std::filesystem::path temporary;
};

const Folders_t g_folders;

class Resources_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

const ::testing::Environment* const g_resources = ::testing::AddGlobalTestEnvironment(new Resources_t);

}  // namespace
