// The ERR tests keep the error-report log and every other temporary file in
// the build tree, never in the user's own temporary folder. Each test process
// gets a temporary folder of its own, because CTest runs the tests of one
// program side by side and they all use the one log path; the registry (where
// FaultCourier is found) and the data folder (where it files the log) are the
// process's own for the same reason.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Folders_t {
    Folders_t() : temporary(std::string(ERR_TEST_BINARY_DIR "/tmp/") + std::to_string(::getpid())) {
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

}  // namespace
