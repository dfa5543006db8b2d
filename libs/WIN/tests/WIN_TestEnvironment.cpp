// Every WIN test (and every helper process it starts) works in the build
// tree: its temporary folder, and its registry when CTest has not chosen one.

#include <cstdlib>
#include <filesystem>

namespace {

const bool g_environment = [] {
    std::filesystem::create_directories(WIN_TEST_BINARY_DIR "/tmp");
    ::setenv("TMPDIR", WIN_TEST_BINARY_DIR "/tmp", 1);
    ::setenv("VORLIX_REGISTRY_DIR", WIN_TEST_BINARY_DIR "/registry", 0);
    return true;
}();

}  // namespace
