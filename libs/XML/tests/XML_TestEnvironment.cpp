// The XML tests read their schemas from a resource library of their own,
// selected as the resource module for the whole run, and keep their files in
// the build tree.

#include "GLO_String.h"
#include "WIN_Library.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

const bool g_folders = [] {
    std::filesystem::create_directories(XML_TEST_BINARY_DIR "/tmp");
    ::setenv("TMPDIR", XML_TEST_BINARY_DIR "/tmp", 1);
    return true;
}();

class ResourceEnvironment_t : public ::testing::Environment {
public:
    void SetUp() override {
        m_library = std::make_unique<win::Library_t>(glo::NarrowToWide(XML_TEST_RESOURCES, glo::Utf8CodePage, false));
        ASSERT_TRUE(win::SetResourceModule(m_library->GetHandle()));
    }
    void TearDown() override { win::SetResourceModule(nullptr); }

private:
    std::unique_ptr<win::Library_t> m_library;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ResourceEnvironment_t);

}  // namespace
