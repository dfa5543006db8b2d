// The tests start programs as whoever runs them: a desktop user named by
// sudo or pkexec, or the login session's, would change who that is, so the
// tests that want one name it themselves. Root's programs start plainly as
// root's when sudo names root itself.

#include "SetupText.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

[[maybe_unused]] const bool g_cleared = [] {
    ::setenv("SUDO_UID", std::to_string(::geteuid()).c_str(), 1);
    ::unsetenv("PKEXEC_UID");
    // As in Setup itself: the libraries' trace goes to Setup's diagnostics,
    // not into the program's settings.
    setuptext::UseSetupDiagnostics();
    return true;
}();

}  // namespace

// Each test process gets a registry of its own: ctest runs the tests as
// parallel processes, and an install in one must not show in another.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class PrivateRegistry : public testing::Environment {
public:
    void SetUp() override {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder = std::string(temporary != nullptr ? temporary : "/tmp") + "/setup-registry-XXXXXX";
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

[[maybe_unused]] testing::Environment* const g_privateRegistry =
    testing::AddGlobalTestEnvironment(new PrivateRegistry);

}  // namespace
