// Every TDB test reads the program's own texts and a machine hive made of the
// fixture scenarios; the process's catalogue is built from the product
// folders of maps/C and the registry scenario "Directory".

#include "TDB_TestSupport.h"
#include "WIN_Utilities.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Run outside CTest, the program still keeps to the build tree.
const bool g_folders = [] {
    ::setenv("VORLIX_REGISTRY_DIR", TDB_TEST_BINARY_DIR "/test-registry", 0);
    ::setenv("TMPDIR", TDB_TEST_BINARY_DIR "/test-tmp", 0);
    ::setenv("XDG_DATA_HOME", TDB_TEST_BINARY_DIR "/test-data", 0);
    ::setenv("XDG_CONFIG_HOME", TDB_TEST_BINARY_DIR "/test-config", 0);
    return true;
}();

class Environment_t : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        const fs::path registry = std::getenv("VORLIX_REGISTRY_DIR");
        fs::create_directories(registry);
        // Tests of the program run side by side: the hive is replaced whole.
        const fs::path fresh = registry / ("HKEY_LOCAL_MACHINE.txt." + std::to_string(::getpid()));
        fs::copy_file(fs::path(TDB_FIXTURES) / "registry" / "HKEY_LOCAL_MACHINE.txt", fresh,
                      fs::copy_options::overwrite_existing);
        fs::rename(fresh, registry / "HKEY_LOCAL_MACHINE.txt");
        tdb::CatalogueSources_t sources;
        sources.mapsFolders = {tdb::MapsFolder_t{0, tdbtest::Fixture("maps/C/")}};
        sources.makerKey = tdbtest::ScenarioKey(L"Directory");
        tdb::impl::SetProcessCatalogueSources(sources);
    }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment_t);

}  // namespace
