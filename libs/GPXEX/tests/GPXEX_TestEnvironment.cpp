// The GPX tests read the schemas from the program's own resources and keep
// their files in the build tree, in a folder per process (CTest runs the tests
// of one program side by side). The parser library is initialised for the
// whole run, as the program holds it while it runs: the bindings' root-element
// functions need it.

#include "WIN_Utilities.h"
#include "XML_XercesInit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool g_folders = [] {
    const std::string temporary = std::string(GPXEX_TEST_BINARY_DIR "/tmp/") + std::to_string(::getpid());
    std::filesystem::remove_all(temporary);
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    return true;
}();

class ResourceEnvironment_t : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        static const xml::XercesInit_t xerces;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(std::string(GPXEX_TEST_BINARY_DIR "/tmp/") + std::to_string(::getpid()), ignored);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ResourceEnvironment_t);

}  // namespace
