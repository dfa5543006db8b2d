// Every process of these tests gets a registry of its own: ctest runs the
// tests as parallel processes, and one that switches test mode on (a key of
// the machine hive) must not change what another one sees.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateRegistry_t : public ::testing::Environment {
public:
    void SetUp() override {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder = std::string(temporary != nullptr ? temporary : "/tmp") + "/registry-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        ::setenv("VORLIX_REGISTRY_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::string m_folder;
};

[[maybe_unused]] ::testing::Environment* const g_registry =
    ::testing::AddGlobalTestEnvironment(new PrivateRegistry_t);

}  // namespace
