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
#include "MPL_SortFixture.h"
#include "MPL_TestFiles.h"
#include "TDB_ProductDir.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// A map of the builder with its id, under its name in the folder; its
// labels name the sort order (id, variant) and the code page.
void WriteMap(const fs::path& folder, const std::string& name, std::uint32_t id, std::uint16_t sortId = 0,
              std::uint16_t sortVariant = 0, std::uint16_t codePage = 1252) {
    mpl::test::Map_t map;
    map.tre.map_id = id;
    map.lbl.sort_id = sortId;
    map.lbl.sort_version = sortVariant;
    map.lbl.code_page = codePage;
    map.tre.levels = {{0, false, 24, 4}, {1, false, 22, 1}};
    for (const auto& [section, bytes] : mpl::test::BuildSubfiles(map)) {
        Write(folder / (name + mpl::test::Extension(section)), bytes);
    }
}

// A sort subfile with the one description (id, variant).
void WriteSort(const fs::path& path, std::uint16_t sortId, std::uint16_t sortVariant) {
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(sortId, sortVariant, {{'a', {10, 1, 1, 0, 0}}})};
    Write(path, mpl::test::BuildSrt(srt));
}

// A product file naming the product and its family.
std::string ProductFile(std::uint32_t id, const std::string& name, const std::string& family) {
    const std::string body = U32(id) + std::string("\x2C\x01", 2) + name + std::string(1, '\0') +
                             std::string("\x01\x00", 2) + family + std::string(1, '\0');
    return "P" + std::string(1, static_cast<char>(body.size())) + std::string(1, '\0') + body;
}

constexpr std::uint32_t Lakes = 0x2E0001;
constexpr std::uint32_t Rivers = 0x2E0002;
constexpr std::uint32_t Marsh = 0x2E0003;
constexpr std::uint32_t Bare = 0x300001;

// Family 46 "Inland" has no map directory: its products' sort orders come
// from their basemaps. Lakes: a basemap LAKES with LAKES.SRT (sort 7/2, code
// page 1250). Rivers: the basemap RIVERS with AAA.SRT and RIVERS.SRT, whose
// first is no map. Marsh: its basemap names sort 9/1, which MARSH.SRT lacks.
// Each product's image 1 holds one map: 21, 22 and 23.
void MakeInland(const fs::path& maps) {
    const fs::path folder = maps / "Inland.vmap";
    std::string info =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
        "  <Name>Inland</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>46</ID>\n  <IDX>inland.idx</IDX>\n";
    struct Product_t {
        std::uint32_t id;
        std::string name;
        std::uint32_t map;
    };
    for (const Product_t& product : {Product_t{Lakes, "Lakes", 21}, Product_t{Rivers, "Rivers", 22},
                                     Product_t{Marsh, "Marsh", 23}}) {
        const std::string number = std::to_string(product.id & 0xFFFF);
        info += "  <SubProduct>\n    <Name>" + product.name + "</Name>\n    <ID>" + number +
                "</ID>\n    <BaseMap>base</BaseMap>\n    <TDB>product.tdb</TDB>\n    <Directory>" + product.name +
                "</Directory>\n  </SubProduct>\n";
        Write(folder / product.name / "product.tdb", ProductFile(product.id, product.name, "Inland"));
        WriteMap(folder / product.name / "00000001", "000000" + std::to_string(product.map), product.map);
    }
    Write(folder / "info.xml", info + "</MapProduct>\n");
    WriteMap(folder / "Lakes" / "base", "LAKES", 1, 7, 2, 1250);
    WriteSort(folder / "Lakes" / "base" / "LAKES.SRT", 7, 2);
    WriteMap(folder / "Rivers" / "base", "RIVERS", 1, 7, 2);
    WriteSort(folder / "Rivers" / "base" / "AAA.SRT", 7, 2);
    WriteSort(folder / "Rivers" / "base" / "RIVERS.SRT", 7, 2);
    WriteMap(folder / "Marsh" / "base", "MARSH", 1, 9, 1);
    WriteSort(folder / "Marsh" / "base" / "MARSH.SRT", 7, 2);
    Write(folder / "inland.idx", "Midx" + std::string("\0\0", 2) + U32(12) + U32(3) + U32(21) + U32(Lakes) + U32(1) +
                                     U32(22) + U32(Rivers) + U32(1) + U32(23) + U32(Marsh) + U32(1));
}

// Family 45 "Coast": maps 6 and 7 in image 1 of product 1, map 9 in image
// 123456789, which is missing; its map directory lists maps 7 and 6. The
// index also puts map 5 in image 1, which lacks it, and map 4 in image 2,
// which holds no maps.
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
    Write(folder / "maps" / "00000002" / "README.TXT", "no maps here");
    Write(folder / "coast.idx", "Midx" + std::string("\0\0", 2) + U32(12) + U32(5) + U32(7) + U32(Product) + U32(1) +
                                    U32(6) + U32(Product) + U32(1) + U32(9) + U32(Product) + U32(123456789) +
                                    U32(5) + U32(Product) + U32(1) + U32(4) + U32(Product) + U32(2));
    // Family 47 has no index file: its index is empty.
    const fs::path empty = folder.parent_path() / "Empty.vmap";
    Write(empty / "info.xml",
          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
                      "  <Name>Empty</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>47</ID>\n"
                      "  <SubProduct>\n    <Name>Nothing</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
                      "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n"
                      "</MapProduct>\n"));
    Write(empty / "maps" / "product.tdb", ProductFile(0x2F0001, "Nothing", "Empty"));
    MakeInland(folder.parent_path());
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (root / "registry").c_str(), 1);
    fs::create_directories(root / "registry");
    // Family 48 of the registry: product 1 has neither a map directory nor a
    // basemap path.
    Write(root / "bare" / "product.tdb", ProductFile(Bare, "Bare", "Bare"));
    const win::RegKey_t family(win::GetLocalMachineKey(), L"Software\\Vorlix\\Chartbay\\Families\\Bare");
    win::RegValue_t<unsigned short>(family, L"ID").Set(48);
    const win::RegKey_t product(family, L"1");
    product.SetString(L"TDB", glo::NarrowToWide((root / "bare" / "product.tdb").string(), glo::Utf8CodePage, true));
    product.SetString(L"Bmap", L"");
    product.SetString(L"Loc", glo::NarrowToWide((root / "bare").string() + "/", glo::Utf8CodePage, true));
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

TEST_F(MapFactoryTest, FailuresGiveTheirMessageLinesInOrder) {
    // Each message: its start and its end (the whole of it when they meet).
    struct Case_t {
        std::uint16_t family;
        std::uint32_t map;
        std::string start;
        std::string end;
    };
    const std::string opening = "Opening map\nMap product, leaf: 2949121, ";
    const Case_t cases[] = {
        // An empty index: only the three lines.
        {47, 1, "FindMapInFamily\nFamily id: 47\nMap id: 1\n", ""},
        {45, 5,
         "Couldn't find map in 00000001\nMap names (2):\n00000006, 00000007, \n" + opening + "1\nMap id: 5\n", ""},
        {45, 4, "No maps found in image.\nImage: ", "\nError finding all maps.\n" + opening + "2\nMap id: 4\n"},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.map);
        mpl::Map_t map;
        try {
            mpl::OpenMapByKey(c.family, c.map, map);
            ADD_FAILURE() << "opened";
        } catch (const mpl::MapException_t& error) {
            const std::string message = Message(error);
            if (c.end.empty()) {
                EXPECT_EQ(c.start, message);
            } else {
                ASSERT_GE(message.size(), c.start.size() + c.end.size()) << message;
                EXPECT_EQ(c.start, message.substr(0, c.start.size()));
                EXPECT_EQ(c.end, message.substr(message.size() - c.end.size()));
            }
        }
        EXPECT_FALSE(map.IsOpen());
    }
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

// A map set of family 45 with a sort subfile, made by hand: the maps it
// opens (without a sort table of their product) take the set's sort subfile
// when it has their sort order (0, from variant 1), else are closed again.
TEST_F(MapFactoryTest, AttachedMapsShareTheMapSetsSortSubfile) {
    for (const bool hasOrder : {true, false}) {
        SCOPED_TRACE(hasOrder);
        mpl::test::Srt_t srt;
        srt.directory1 = {mpl::test::SimpleDescription(7, 2, {{'a', {10, 1, 1, 0, 0}}})};
        if (hasOrder) {
            srt.directory1.push_back(mpl::test::SimpleDescription(0, 1, {{'a', {10, 1, 1, 0, 0}}}));
        }
        mpl::test::Mdr_t mdr;
        mdr.maps = {7, 6};
        mdr.sort_id = 7;
        mdr.sort_version = 2;
        const mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t());
        database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
        database->Add(L"SET.SRT", mpl::test::BuildSrt(srt));
        mpl::MapDirectory_t directory(45, database, L"SET");
        ASSERT_FALSE(directory.sort.file.IsNull());
        if (hasOrder) {
            ASSERT_EQ(0, mpl::MdbOpenMap(&directory, 2, 0));
            ASSERT_NE(nullptr, directory.open_map);
            EXPECT_EQ(6u, directory.open_map->map_number);
            EXPECT_TRUE(directory.open_map->srt.file == directory.sort.file);
        } else {
            // The reader's answer for a sort order the subfile lacks.
            EXPECT_EQ(MDB_NONE, mpl::MdbOpenMap(&directory, 2, 0));
            EXPECT_EQ(nullptr, directory.open_map);
        }
        EXPECT_EQ(0, mpl::MdbCloseMap(&directory));
    }
}

TEST_F(MapFactoryTest, ProductsWithoutMapDirectoryTakeTheSortOrderOfTheirBasemap) {
    const mpl::SortInfo_t lakes = mpl::GetSortInfo(Lakes);
    EXPECT_EQ(7, lakes.sortId);
    EXPECT_EQ(2, lakes.sortVariant);
    EXPECT_EQ(0, lakes.fromMapDirectory);
    EXPECT_EQ("LAKES", lakes.sortName);
    EXPECT_EQ(1250u, lakes.codePage);
    // Only the first sort subfile counts, and it is no map.
    const mpl::SortInfo_t rivers = mpl::GetSortInfo(Rivers);
    EXPECT_EQ(7, rivers.sortId);
    EXPECT_EQ(0, rivers.fromMapDirectory);
    EXPECT_EQ("", rivers.sortName);
    EXPECT_EQ(1252u, rivers.codePage);
    ASSERT_TRUE(tdb::ProductDir_t::Instance().GetProduct(Bare).GetBasemapPath().empty());
    // A basemap that cannot be opened with its sort subfile, or none at all:
    // nothing is kept, the next request tries again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(mpl::GetSortInfo(Marsh), mpl::MdbException_t) << attempt;
        EXPECT_THROW(mpl::GetSortInfo(Bare), glo::Assert_t) << attempt;
    }
}

TEST_F(MapFactoryTest, ContextsTakeTheSortTableOfEachProduct) {
    const mpl::MapFactoryContextRef_t context = mpl::AcquireMapFactoryContext();
    mpl::Map_t map;
    mpl::OpenMapByKey(46, 21, map);
    EXPECT_EQ(Lakes, context->GetProductId());
    EXPECT_FALSE(context->GetSortTable().file.IsNull());
    EXPECT_EQ(1250u, context->GetCodePage());
    EXPECT_FALSE(map.GetWorkArea().srt.file.IsNull());

    mpl::OpenMapByKey(46, 22, map);
    EXPECT_EQ(22u, map.GetMapId());
    EXPECT_EQ(Rivers, context->GetProductId());
    EXPECT_TRUE(context->GetSortTable().file.IsNull());

    // A product whose sort table cannot be opened is still the one whose
    // images open: its own map, without a sort table.
    mpl::OpenMapByKey(46, 21, map);
    mpl::OpenMapByKey(46, 23, map);
    EXPECT_EQ(23u, map.GetMapId());
    EXPECT_EQ(Marsh, map.GetProductId());
    EXPECT_EQ(Marsh, context->GetProductId());
    EXPECT_TRUE(context->GetSortTable().file.IsNull());
    EXPECT_TRUE(map.GetWorkArea().srt.file.IsNull());

    // Without a map id the image's first map; the map keeps its sort
    // table when the context moves on.
    context->SetProduct(Lakes);
    context->OpenMap(1, glo::Optional_t<std::uint32_t>(), std::wstring(), map);
    EXPECT_EQ(21u, map.GetMapId());
    context->SetProduct(Product);
    EXPECT_TRUE(context->GetSortTable().file.IsNull());
    EXPECT_FALSE(map.GetWorkArea().srt.file.IsNull());
    context->OpenMap(1, glo::Optional_t<std::uint32_t>(), std::wstring(), map);
    EXPECT_EQ(6u, map.GetMapId());
}

TEST_F(MapFactoryTest, EachThreadHasItsOwnContextAndMapDirectory) {
    const mpl::MapFactoryContextRef_t context = mpl::AcquireMapFactoryContext();
    context->SetProduct(Lakes);
    mpl::MapDirectory_t* directory = mpl::GetMapDirectory(45);
    EXPECT_EQ(directory, mpl::GetMapDirectory(45));
    std::thread([&] {
        const mpl::MapFactoryContextRef_t other = mpl::AcquireMapFactoryContext();
        EXPECT_NE(&*context, &*other);
        EXPECT_EQ(0u, other->GetProductId());
        mpl::Map_t map;
        mpl::OpenMapByKey(46, 22, map);
        EXPECT_EQ(Rivers, other->GetProductId());
        mpl::MapDirectory_t* own = mpl::GetMapDirectory(45);
        EXPECT_NE(directory, own);
        EXPECT_TRUE(own->IsOpen());
    }).join();
    EXPECT_EQ(Lakes, context->GetProductId());
    EXPECT_FALSE(context->GetSortTable().file.IsNull());
}

}  // namespace
