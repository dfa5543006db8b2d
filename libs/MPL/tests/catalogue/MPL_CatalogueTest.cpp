// Products and families of the process's installed-map catalogue: a product
// folder in the user's Maps folder, made before the catalogue is first used
// (the catalogue is built once per process, hence a program of its own).

#include "GLO_String.h"
#include "MPL_Exception.h"
#include "MPL_MapIndex.h"
#include "MPL_OpenMapsDatabase.h"
#include "TDB_Exception.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// Family 45 "Coast" with product 1 (id 2949121) whose maps lie in bundles,
// and product 2 whose product file is gone.
fs::path MakeCatalogue() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mpl-catalogue-XXXXXX";
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path folder = root / "data" / "vorlix" / "Maps" / "Coast.vmap";
    Write(folder / "info.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
          "  <Name>Coast</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>45</ID>\n"
          "  <IDX>coast.idx</IDX>\n  <MDR>directory</MDR>\n"
          "  <SubProduct>\n    <Name>Coast Charts</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
          "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n"
          "  <SubProduct>\n    <Name>Coast Extra</Name>\n    <ID>2</ID>\n    <BaseMap>base</BaseMap>\n"
          "    <TDB>product.tdb</TDB>\n    <Directory>extra</Directory>\n  </SubProduct>\n"
          "</MapProduct>\n");
    Write(folder / "extra" / "B1" / "00000001.TRE", "x");
    std::string body = U32(0x2D0001) + std::string("\x2C\x01", 2) + std::string("Coast Charts", 13) +
                        std::string("\x01\x00", 2) + std::string("Coast", 6);
    Write(folder / "maps" / "product.tdb", "P" + std::string(1, static_cast<char>(body.size())) + std::string(1, '\0') + body);
    Write(folder / "maps" / "B1" / "00000001.TRE", "x");
    Write(folder / "maps" / "base" / "BASE.TRE", "x");
    Write(folder / "directory" / "COAST.MDR", "x");
    Write(folder / "coast.idx", "Midx" + std::string("\0\0", 2) + U32(12) + U32(1) + U32(7) + U32(0x2D0001) + U32(1));
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (root / "registry").c_str(), 1);
    fs::create_directories(root / "registry");
    return root;
}

struct Catalogue_t {
    ~Catalogue_t() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root = MakeCatalogue();
};

class CatalogueTest : public ::testing::Test {
protected:
    // Made when the first case starts, after the test main has given the
    // process its private folders, so that the catalogue lies where the
    // program will look.
    static void SetUpTestSuite() {
        static const Catalogue_t catalogue;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
};

TEST_F(CatalogueTest, AnInstalledProductOpensByItsIdAndAnUnknownIdNamesTheImage) {
    const mpl::MapsDatabasePtr_t bundle = mpl::OpenMapsDatabase(0x2D0001u, L"B1", L"");
    EXPECT_EQ(std::vector<std::wstring>{L"00000001"}, bundle->GetMapNames());
    try {
        mpl::OpenMapsDatabase(0x2D0009u, L"00000004", L"");
        ADD_FAILURE() << "no exception";
    } catch (const mpl::MapException_t& e) {
        const std::wstring message = e.GetMessage();
        EXPECT_NE(std::wstring::npos, message.find(L"2949129"));
        EXPECT_EQ(message.size() - 16, message.rfind(L"Image: 00000004\n"));
    }
    // An installed product whose product file is gone opens no map either:
    // the reader's hooks take the map exception, nothing else.
    try {
        mpl::OpenMapsDatabase(0x2D0002u, L"B1", L"");
        ADD_FAILURE() << "no exception";
    } catch (const mpl::MapException_t& e) {
        EXPECT_EQ(L"Product 2949122 (Coast) is damaged.\nImage: B1\n", e.GetMessage());
    }
}

TEST_F(CatalogueTest, AFamilysIndexIsReadFromItsInstalledPath) {
    const mpl::MapIndexPtr_t index = mpl::LoadMapIndex(45);
    ASSERT_EQ(1u, index->GetRecords().size());
    EXPECT_EQ(0x2D0001u, index->Find(7)->productId);
    EXPECT_EQ(index, mpl::LoadMapIndex(45));
    EXPECT_THROW(mpl::LoadMapIndex(46), tdb::Exception_t);
}

}  // namespace
