// Maps found by key through an installed family: its index, its map
// directory and a product whose images are folders of maps made by the
// fixture builder. The catalogue is made before its first use, hence a
// program of its own; the program's hooks reach the real files.

#include "GLO_String.h"
#include "MPL_Exception.h"
#include "MPL_IndexFixture.h"
#include "MPL_MapDirectory.h"
#include "MPL_MapFactory.h"
#include "MPL_MapFixture.h"
#include "MPL_MdbHooks.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t Product = 0x2D0001;

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void Write(const fs::path& path, const mpl::test::Bytes_t& bytes) { Write(path, std::string(bytes.begin(), bytes.end())); }

std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// A map of the builder with its id, under its name in the folder.
void WriteMap(const fs::path& folder, const std::string& name, std::uint32_t id) {
    mpl::test::Map_t map;
    map.tre.map_id = id;
    map.tre.levels = {{0, false, 24, 4}, {1, false, 22, 1}};
    for (const auto& [section, bytes] : mpl::test::BuildSubfiles(map)) {
        Write(folder / (name + mpl::test::Extension(section)), bytes);
    }
}

// Family 45 "Coast": maps 6 and 7 in image 1 of product 1, map 9 in image
// 123456789, which is missing; its map directory lists maps 7 and 6.
fs::path MakeCatalogue() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mpl-factory-XXXXXX";
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path folder = root / "data" / "vorlix" / "Maps" / "Coast.vmap";
    Write(folder / "info.xml",
          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
                      "  <Name>Coast</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>45</ID>\n"
                      "  <IDX>coast.idx</IDX>\n  <MDR>directory</MDR>\n"
                      "  <SubProduct>\n    <Name>Coast Charts</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
                      "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n"
                      "</MapProduct>\n"));
    const std::string body = U32(Product) + std::string("\x2C\x01", 2) + std::string("Coast Charts", 13) +
                             std::string("\x01\x00", 2) + std::string("Coast", 6);
    Write(folder / "maps" / "product.tdb",
          "P" + std::string(1, static_cast<char>(body.size())) + std::string(1, '\0') + body);
    WriteMap(folder / "maps" / "00000001", "00000006", 6);
    WriteMap(folder / "maps" / "00000001", "00000007", 7);
    WriteMap(folder / "maps" / "base", "BASE", 1);
    mpl::test::Mdr_t mdr;
    mdr.maps = {7, 6};
    Write(folder / "directory" / "COAST.MDR", mpl::test::BuildMdr(mdr));
    Write(folder / "coast.idx", "Midx" + std::string("\0\0", 2) + U32(12) + U32(3) + U32(7) + U32(Product) + U32(1) +
                                    U32(6) + U32(Product) + U32(1) + U32(9) + U32(Product) + U32(123456789));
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

class MapFactoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const Catalogue_t catalogue;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
};

std::string Message(const glo::Exception_t& error) { return glo::WideToNarrow(error.GetMessage(), glo::Utf8CodePage); }

TEST_F(MapFactoryTest, MapsOpenByTheirKey) {
    EXPECT_EQ(std::make_pair(Product, 1u), mpl::FindMapInFamily(45, 6));
    for (std::uint32_t id : {7u, 6u}) {
        SCOPED_TRACE(id);
        mpl::Map_t map;
        mpl::OpenMapByKey(45, id, map);
        ASSERT_TRUE(map.IsOpen());
        EXPECT_EQ(id, map.GetMapId());
        EXPECT_EQ(Product, map.GetProductId());
    }
    // A top-level call drops its context; the sort information stays.
    const mpl::MapFactoryContextRef_t context = mpl::AcquireMapFactoryContext();
    EXPECT_EQ(0u, context->GetProductId());
    const mpl::SortInfo_t info = mpl::GetSortInfo(Product);
    EXPECT_EQ(1, info.fromMapDirectory);
    EXPECT_EQ("", info.sortName);
    EXPECT_EQ(1252u, info.codePage);
    // Nested calls share the held one: it keeps the product.
    mpl::Map_t map;
    mpl::OpenMapByKey(45, 7, map);
    EXPECT_EQ(Product, context->GetProductId());
    EXPECT_TRUE(context->GetSortTable().file.IsNull());
}

TEST_F(MapFactoryTest, MissingMapsAndImagesNameTheKey) {
    mpl::Map_t map;
    try {
        mpl::OpenMapByKey(45, 8, map);
        ADD_FAILURE() << "map 8 opened";
    } catch (const mpl::MapException_t& error) {
        EXPECT_EQ("Error finding map in index file.\nFindMapInFamily\nFamily id: 45\nMap id: 8\n", Message(error));
    }
    try {
        mpl::OpenMapByKey(45, 9, map);
        ADD_FAILURE() << "map 9 opened";
    } catch (const mpl::Exception_t& error) {
        const std::string message = Message(error);
        EXPECT_NE(std::string::npos, message.find("123456789")) << message;
        EXPECT_NE(std::string::npos, message.find("Opening map\nMap product, leaf: 2949121, 123456789\nMap id: 9\n"))
            << message;
    }
    EXPECT_FALSE(map.IsOpen());
}

TEST_F(MapFactoryTest, TheReaderOpensMapsOfItsMapDirectory) {
    mpl::MapDirectory_t* directory = mpl::GetMapDirectory(45);
    ASSERT_TRUE(directory->IsOpen());
    ASSERT_EQ(0, mpl::MdbOpenMap(directory, 2, 0));
    ASSERT_NE(nullptr, directory->open_map);
    EXPECT_EQ(6u, directory->open_map->map_number);
    ASSERT_EQ(0, mpl::MdbOpenMap(directory, 1, 0));
    EXPECT_EQ(7u, directory->open_map->map_number);
    EXPECT_EQ(0, mpl::MdbCloseMap(directory));
    EXPECT_EQ(nullptr, directory->open_map);
    EXPECT_EQ(1, mpl::MdbOpenMap(directory, 0, 0));
    EXPECT_EQ(nullptr, directory->open_map);
}

}  // namespace
