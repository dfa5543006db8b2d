// The map set identifiers a mass-storage send asks the description for, by
// the data format of the first map's installed product.

#include "DVX_DescriptionFiles.h"
#include "DVX_MSTORXferThread.h"
#include "TDB_Exception.h"
#include "TDB_ProductDir.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// A product file holding only its "P" record, format 3.00.
std::wstring ProductFile(const fs::path& folder, std::uint32_t id) {
    const std::string body = U32(id) + std::string("\x2C\x01", 2) + std::string("Charts", 7) +
                             std::string("\x01\x00", 2) + std::string("Family", 7);
    const fs::path path = folder / (std::to_string(id) + ".tdb");
    std::ofstream(path, std::ios::binary) << 'P' << static_cast<char>(body.size()) << '\0' << body;
    return path.wstring();
}

TEST(MapSetSendIdentifiers, TheFirstMapsProductChoosesTheImageFormat) {
    const fs::path folder = dvx::test::ScratchFolder();
    tdb::InstalledProductsImpl_t::Products_t installed;
    for (const std::uint32_t id : {0x00060001u, 0x00070001u, 0x00080001u}) {
        installed[id].productFilePath = ProductFile(folder, id);
    }
    installed[0x00060001].dataFormat = tdb::DataFormatNT;
    installed[0x00080001].dataFormat = tdb::DataFormatNT;
    const tdb::ProductDir_t products(installed);

    struct Case_t {
        std::vector<std::uint32_t> products;  // maps sort by product number
        std::vector<std::wstring> identifiers;
    };
    const Case_t cases[] = {
        {{0x00070001}, {L"IMG-Format1", L"IMG"}},
        {{0x00060001}, {L"IMG-Format2", L"IMG"}},
        {{0x00070001, 0x00060001}, {L"IMG-Format2", L"IMG"}},
        {{0x00080001, 0x00070001}, {L"IMG-Format1", L"IMG"}},
    };
    for (const Case_t& c : cases) {
        wdb::Database_t database(L"WPT", 10);
        std::uint32_t number = 1;
        for (const std::uint32_t product : c.products) {
            database.InsertMap(wdb::Map_t(number, L"Map " + std::to_wstring(number), product, L"Charts", L""));
            ++number;
        }
        EXPECT_EQ(dvx::MapSetSendIdentifiers(database, products), c.identifiers) << c.products.front();
    }

    // A map of a product no longer installed, or whose product file cannot
    // be used, is its product's damage, named as the map names it.
    installed[0x000A0001].productFilePath = (folder / "gone.tdb").wstring();
    const tdb::ProductDir_t leftOut(installed);
    for (const std::uint32_t product : {0x00090001u, 0x000A0001u}) {
        wdb::Database_t orphan(L"WPT", 10);
        orphan.InsertMap(wdb::Map_t(1, L"Gone", product, L"Gone Charts", L""));
        try {
            dvx::MapSetSendIdentifiers(orphan, leftOut);
            ADD_FAILURE() << product;
        } catch (const tdb::BadProductInstallation_t& error) {
            EXPECT_EQ(error.GetProductName(), L"Gone Charts");
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
