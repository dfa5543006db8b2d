// The product directory: products by id, the products left out, the
// integrity check of product files and its CRC-32 beside python3's zlib.

#include "TDB_Exception.h"
#include "TDB_ProductDir.h"
#include "TDB_TestSupport.h"
#include "impl/TDB_Crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;
using tdbtest::ProductFile;

TEST(ProductNotFound, NamesTheProductNumberInDecimal) {
    const tdb::ProductDir_t::ProductNotFound_t error(__FILE__, __LINE__, 4294967295u);
    EXPECT_EQ(L"Product 4294967295 not found.\n", error.GetMessage());
    EXPECT_EQ("", error.GetSubId());

    // Thrown and caught as the base, a copy keeps the message.
    try {
        throw tdb::ProductDir_t::ProductNotFound_t(__FILE__, __LINE__, 17);
    } catch (const glo::Exception_t& caught) {
        EXPECT_EQ(L"Product 17 not found.\n", caught.GetMessage());
    }
}

std::set<std::uint32_t> Ids(const tdb::ProductDir_t& directory) {
    std::set<std::uint32_t> ids;
    for (const auto& entry : directory.GetProducts()) {
        ids.insert(entry.first);
    }
    return ids;
}

TEST(ProductDir, DamagedProductsAreLeftOut) {
    const tdb::InstalledProductsImpl_t view(
        tdb::CatalogueSources_t{{}, glo::Optional_t<win::RegKey_t>(tdbtest::ScenarioKey(L"Directory"))});
    const tdb::ProductDir_t directory(view.GetProductMap());
    // Out: 7 (its file says 0x10001), 65540 (format 5), 98 (a folder), 99
    // (no file).
    EXPECT_EQ((std::set<std::uint32_t>{0, 65537, 196609, 196610, 2883585}), Ids(directory));
    EXPECT_EQ(L"C\u00F4te d'Azur", directory.GetProduct(2883585).GetName());
    EXPECT_EQ(L"Base/Map", directory.GetProduct(2883585).GetBasemapPath());
    EXPECT_TRUE(directory.GetProduct(0).IsBuiltIn());
    EXPECT_EQ(L"No Map", directory.GetProduct(0).GetName());
    try {
        directory.GetProduct(5);
        FAIL();
    } catch (const tdb::ProductDir_t::ProductNotFound_t& error) {
        EXPECT_EQ(L"Product 5 not found.\n", error.GetMessage());
    }
    // One left out is installed, and damaged: asked for, it is named as its
    // installation names it.
    for (const std::uint32_t id : {7u, 65540u, 98u, 99u}) {
        try {
            directory.GetProduct(id);
            ADD_FAILURE() << id;
        } catch (const tdb::BadProductInstallation_t& error) {
            EXPECT_EQ(L"Product " + std::to_wstring(id), error.GetProductName());
        }
    }
}

TEST(ProductDir, NothingInstalled) {
    EXPECT_THROW(tdb::ProductDir_t{tdb::InstalledProductsImpl_t::Products_t{}}, tdb::NoProductsInstalled_t);
}

TEST(ProductDir, AnInstalledProductZeroKeepsItsPlace) {
    const tdb::ProductDir_t directory({{0, tdbtest::Installed(ProductFile("zero.tdb"), L"Zero")}});
    EXPECT_EQ(1u, directory.GetProducts().size());
    EXPECT_FALSE(directory.GetProduct(0).IsBuiltIn());
    EXPECT_EQ(L"Zero Product", directory.GetProduct(0).GetName());
}

TEST(ProductDir, OnlyRegularFilesAreOpened) {
    // A pipe under a product file's name would stall a reader for ever.
    const tdb::ProductDir_t directory(
        {{0x10001, tdbtest::Installed(tdbtest::Fixture("maps/outside/Fifo/info.xml"))},
         {0x10002, tdbtest::Installed(tdbtest::Fixture("maps/outside/Fifo"))}});
    EXPECT_EQ((std::set<std::uint32_t>{0}), Ids(directory));
}

enum class Check { Passes, Bad, Assert };

Check CheckOf(const std::string& name) {
    const tdb::Product_t product = tdbtest::ReadProduct(name);
    try {
        tdb::ProductDir_t::CheckProductFile(product);
        return Check::Passes;
    } catch (const tdb::BadProductInstallation_t&) {
        return Check::Bad;
    } catch (const glo::Assert_t&) {
        return Check::Assert;
    }
}

TEST(ProductDir, ProductFileCheck) {
    const struct {
        const char* file;
        Check check;
    } cases[] = {
        {"signed_ok.tdb", Check::Passes},
        {"full.tdb", Check::Passes},
        // One byte of the file changed before the signature record.
        {"signed_changed.tdb", Check::Bad},
        // The filler of the signature is not compared.
        {"signed_filler.tdb", Check::Passes},
        {"unsigned_400.tdb", Check::Assert},
        {"unsigned_350.tdb", Check::Passes},
        // A signature is checked whatever the format.
        {"signed_350_wrong.tdb", Check::Bad},
        {"signature_short.tdb", Check::Assert},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.check, CheckOf(c.file)) << c.file;
    }
}

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProductDir, StoredCrcIsZlibsOverTheFileWithoutItsSignatureRecord) {
    for (const char* name : {"signed_ok.tdb", "full.tdb", "signed_filler.tdb"}) {
        const std::vector<std::uint8_t> bytes = FileBytes(fs::path(TDB_FIXTURES) / "products" / name);
        ASSERT_GT(bytes.size(), 23u);
        const std::size_t body = bytes.size() - 23;
        const std::uint32_t stored = bytes[body + 3] | (bytes[body + 4] << 8) | (bytes[body + 5] << 16) |
                                     (std::uint32_t(bytes[body + 6]) << 24);
        EXPECT_EQ(stored, tdb::impl::Crc32(bytes.data(), body)) << name;
    }
}

TEST(ProductDir, CrcEqualsZlibOnRandomInputs) {
    const fs::path folder = fs::path(std::getenv("TMPDIR")) / "tdb-crc";
    fs::create_directories(folder);
    std::mt19937 random(20240611);
    std::vector<std::uint32_t> ours;
    std::string arguments;
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> bytes(random() % (i < 20 ? 64 : 70000));
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        // Split feeding gives the same value as one piece.
        tdb::impl::Crc32_t split;
        split.Add(bytes.data(), bytes.size() / 3);
        split.Add(bytes.data() + bytes.size() / 3, bytes.size() - bytes.size() / 3);
        ours.push_back(tdb::impl::Crc32(bytes.data(), bytes.size()));
        EXPECT_EQ(ours.back(), split.GetValue());
        const fs::path file = folder / ("input" + std::to_string(i));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        arguments += " '" + file.string() + "'";
    }
    const std::string command =
        "/usr/bin/python3 -c 'import sys, zlib\n"
        "for name in sys.argv[1:]: print(zlib.crc32(open(name, \"rb\").read()) & 0xFFFFFFFF)'" + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::vector<std::uint32_t> theirs;
    unsigned long value = 0;
    while (std::fscanf(pipe, "%lu", &value) == 1) {
        theirs.push_back(static_cast<std::uint32_t>(value));
    }
    ASSERT_EQ(0, ::pclose(pipe));
    EXPECT_EQ(ours, theirs);
    fs::remove_all(folder);
}

TEST(ProductDir, TheProcesssDirectory) {
    // Built from maps/C (family 3) and the registry scenario "Directory".
    const tdb::ProductDir_t& directory = tdb::ProductDir_t::Instance();
    EXPECT_EQ(&directory, &tdb::ProductDir_t::Instance());
    // 196609 comes from the product folder, not the registry.
    EXPECT_EQ(L"Real One", directory.GetProduct(196609).GetName());
    EXPECT_EQ(tdb::MediaFolderBundle, directory.GetProduct(196609).GetMediaKind());
    // The folder's damaged 196610 is left out, and told as damaged; the
    // registry's entry had lost.
    EXPECT_THROW(directory.GetProduct(196610), tdb::BadProductInstallation_t);
    EXPECT_TRUE(directory.GetProduct(0).IsBuiltIn());
    EXPECT_EQ(L"Terrova", directory.GetProduct(65537).GetFamilyName());
}

}  // namespace
