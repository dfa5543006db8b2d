// The AFX tests (and the instances they start) keep their locks and
// temporary files in the build tree, and find resources - dialog templates
// among them - in the program's own table, as the program does once start-up
// has chosen its resource module.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

const bool g_environment = [] {
    std::filesystem::create_directories(AFX_TEST_BINARY_DIR "/tmp");
    std::filesystem::create_directories(AFX_TEST_BINARY_DIR "/runtime");
    std::filesystem::permissions(AFX_TEST_BINARY_DIR "/runtime", std::filesystem::perms::owner_all);
    ::setenv("TMPDIR", AFX_TEST_BINARY_DIR "/tmp", 1);
    ::setenv("XDG_RUNTIME_DIR", AFX_TEST_BINARY_DIR "/runtime", 1);
    ::setenv("VORLIX_REGISTRY_DIR", AFX_TEST_BINARY_DIR "/registry", 0);
    return true;
}();

class ResourceEnvironment_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

[[maybe_unused]] ::testing::Environment* const g_resources =
    ::testing::AddGlobalTestEnvironment(new ResourceEnvironment_t);

}  // namespace
