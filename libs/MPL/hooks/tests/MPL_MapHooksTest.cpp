// The program's map-set hooks over a map directory in a real folder: map
// numbers outside the set attach nothing.

#include "GLO_String.h"
#include "MPL_IndexFixture.h"
#include "MPL_MapDirectory.h"
#include "MPL_MapsDatabaseBundle.h"
#include "MPL_MdbHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes a map directory listing two maps into a temporary folder, opens it through the real file
// bundle and asks the open hook for numbers around the set. Maps count from 1, so 0 and 3 are the
// nearest misses and 0xFFFFFFFF is the far end. Each request must answer 1 and leave open_map
// null.
TEST(ProgramMapHooks, MapNumbersOutsideTheSetAttachNothing) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mplmaphooks-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    const fs::path folder = pattern;
    mpl::test::Mdr_t mdr;
    mdr.maps = {0x10001, 0x10002};
    const mpl::test::Bytes_t bytes = mpl::test::BuildMdr(mdr);
    std::ofstream(folder / "SET.MDR", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    {
        // The inner block ends the directory and its database before the folder under them is
        // removed.
        const mpl::MapsDatabasePtr_t database(
            new mpl::MapsDatabaseBundle_t(glo::NarrowToWide(folder.string() + "/", glo::Utf8CodePage, true)));
        mpl::MapDirectory_t directory(45, database, L"SET");
        ASSERT_TRUE(directory.IsOpen());
        for (std::uint32_t number : {0u, 3u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(number);
            EXPECT_EQ(1, mpl::MdbOpenMap(&directory, number, 0));
            EXPECT_EQ(nullptr, directory.open_map);
        }
        // Closing with no map attached succeeds, and so does closing a null directory.
        EXPECT_EQ(0, mpl::MdbCloseMap(&directory));
        EXPECT_EQ(0, mpl::MdbCloseMap(nullptr));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
