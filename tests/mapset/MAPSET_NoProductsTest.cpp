// A computer without any map product installed, where a map list from
// earlier still names a map: its send is refused on every kind that takes a
// map set with the message of its product's installation, the device left as
// it was, never the fatal-error report. A program of its own, for the
// catalogue is read once per process.

#include "MAPSET_Devices.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class NoMapProducts : public ::testing::Test {
protected:
    // No Maps folder, no settings: before the catalogue or the temporary
    // folder is first used.
    static void SetUpTestSuite() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mapset-none-XXXXXX";
        root = ::mkdtemp(pattern.data());
        for (const char* folder : {"data", "tmp", "registry"}) fs::create_directories(root / folder);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::setenv("VORLIX_REGISTRY_DIR", (root / "registry").c_str(), 1);
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static inline fs::path root;
};

TEST_F(NoMapProducts, ASendIsRefusedAsItsProductsInstallationOnEveryKind) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(wdb::Map_t(1, L"One", 0x00070001, L"Coast Charts", L""));
    mapsettest::ExpectRefusedEverywhere(
        selection, L"There is a problem with your \nCoast Charts installation.\n\nPlease re-install the product and "
                   L"try again.");
}

}  // namespace
