// Every WIN test (and every helper process it starts) works in the build
// tree: its temporary folder, its data folders, and its registry when CTest
// has not chosen one. Nothing touches the user's own files.

#include <cstdlib>
#include <filesystem>

namespace {

const bool g_environment = [] {
    std::filesystem::create_directories(WIN_TEST_BINARY_DIR "/tmp");
    ::setenv("TMPDIR", WIN_TEST_BINARY_DIR "/tmp", 1);
    ::setenv("XDG_DATA_HOME", WIN_TEST_BINARY_DIR "/data", 1);
    ::setenv("XDG_CONFIG_HOME", WIN_TEST_BINARY_DIR "/config", 1);
    ::setenv("VORLIX_REGISTRY_DIR", WIN_TEST_BINARY_DIR "/registry", 0);
    return true;
}();

}  // namespace
