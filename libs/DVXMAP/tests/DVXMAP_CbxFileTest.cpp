// The map-management file: the estimate's writer against bytes written by
// hand from the record table, and the reader's stop and damage rules.

#include "BIN_StringStream.h"
#include "DVXMAP_CbxFile.h"
#include "WDB_Database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the hex digits and reads them in pairs, so the spaces in the record texts are free
// grouping: "4C 1B 00" gives three bytes. A last digit without a partner is dropped.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Records of the file, by hand from its table (ASCII texts, the same bytes
// in every code page these tests meet).
// 'L' product 0x00070001, map 0x10, "Prod", "Beta", "", no ids: written as
// the single id 0 and the list's 0.
const char* const kBetaEstimate = "4C 1B 00  01 00 07 00  10 00 00 00  50 72 6F 64 00  42 65 74 61 00  00"
                                  "  00 00 00 00  00 00 00 00";
// 'L' product 0x00070001, map 0x1234, "Prod", "Alpha", "D", ids 5 and 6.
const char* const kAlpha = "4C 21 00  01 00 07 00  34 12 00 00  50 72 6F 64 00  41 6C 70 68 61 00  44 00"
                           "  05 00 00 00  06 00 00 00  00 00 00 00";
// The two bytes after the type letter are the body's length, low byte first, without the three
// bytes of the head: here 4 bytes of product id and 6 zeros make 0x0A.
const char* const kProduct = "50 0A 00  01 00 07 00  00 00  00 00 00 00";
// Body of 8 bytes: "My Set" with its 0 is 7, and one more byte follows.
const char* const kVolume = "56 08 00  4D 79 20 53 65 74 00  00";
const char* const kProductName = "46 09 00  01 00 07 00  50 72 6F 64 00";

// Gives each test a folder of its own, named after the test, so that tests do not meet each
// other's files. It is removed in the destructor, which also runs after a failed assertion.
class CbxFileTest : public ::testing::Test {
protected:
    CbxFileTest() : m_folder(std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                             ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        std::filesystem::create_directories(m_folder);
    }
    ~CbxFileTest() override { std::filesystem::remove_all(m_folder); }

    // Product number and product name are fixed, so the maps of a test belong to one product and
    // differ by map number, texts and ids.
    static wdb::Map_t Map(std::uint32_t mapId, const std::wstring& name, const std::wstring& description,
                          const wdb::Map_t::Numbers_t& ids) {
        wdb::Map_t map(mapId, name, 0x00070001, L"Prod", description);
        map.SetNumbers(ids);
        return map;
    }

    // Drops the reader's verdict on damage; tests that need it call ReadCbxRecords themselves.
    static void Read(const Bytes& bytes, wdb::Database_t& database) {
        bin::stringstream in(bytes);
        dvx::ReadCbxRecords(in, database);
    }

    std::filesystem::path m_folder;
};

Bytes Join(std::initializer_list<const char*> parts) {
    Bytes out;
    for (const char* part : parts) {
        const Bytes b = Hex(part);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes ReadAll(const std::filesystem::path& path) {
    // Binary mode, so that the bytes compared are the bytes on disk.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CbxFileTest, EstimateFileHoldsMapsInKeyOrderThenProductsVolumesAndNames) {
    wdb::Database_t selection(L"WPT", 10);
    // Inserted against key order on purpose: 0x10 must come out before 0x1234. The two maps share
    // a product, so one 'P' and one 'F' record are expected.
    selection.InsertMap(Map(0x1234, L"Alpha", L"D", {5, 6}));
    selection.InsertMap(Map(0x10, L"Beta", L"", {}));
    selection.UpdateVolume(wdb::Volume_t{L"My Set", false});

    const auto path = m_folder / "estimate.cbx";
    dvx::WriteCbxFile(selection, path.wstring());

    EXPECT_EQ(ReadAll(path), Join({kBetaEstimate, kAlpha, kProduct, kVolume, kProductName}));
}

TEST_F(CbxFileTest, UnopenableEstimateFileIsAnError) {
    wdb::Database_t selection(L"WPT", 10);
    // The folder "missing" is never created, so the file cannot be opened for writing.
    EXPECT_THROW(dvx::WriteCbxFile(selection, (m_folder / "missing" / "x.cbx").wstring()), glo::Exception_t);
}

TEST_F(CbxFileTest, ReadsMapsWithIdsAndTheLastVolumeSkippingOtherRecords) {
    // A map that ends after its texts has no ids.
    const char* const noIds = "4C 12 00  01 00 07 00  20 00 00 00  50 72 6F 64 00  47 61 6D 00  00";
    const char* const secondVolume = "56 06 00  4C 61 73 74 00  00";
    wdb::Database_t database(L"WPT", 10);
    // The last record has a type letter the reader does not know and a body of 2 bytes; the maps
    // and volumes around such records must still arrive.
    Read(Join({kProduct, kAlpha, kVolume, noIds, kProductName, secondVolume, "58 02 00 AA BB"}), database);

    ASSERT_EQ(database.GetMaps().size(), 2u);
    // Maps come back in key order, so 0x20 is first although it was read after 0x1234.
    const wdb::Map_t& gam = *database.GetMaps().begin();
    EXPECT_EQ(gam.GetRegionNumber(), 0x20u);
    EXPECT_EQ(gam.GetName(), L"Gam");
    EXPECT_TRUE(gam.GetNumbers().empty());
    const wdb::Map_t& alpha = *std::next(database.GetMaps().begin());
    EXPECT_EQ(alpha.GetProductNumber(), 0x00070001u);
    EXPECT_EQ(alpha.GetText2(), L"Prod");
    EXPECT_EQ(alpha.GetName(), L"Alpha");
    EXPECT_EQ(alpha.GetText3(), L"D");
    EXPECT_EQ(alpha.GetNumbers(), (wdb::Map_t::Numbers_t{5, 6}));
    EXPECT_EQ(database.GetVolumes().front(), (wdb::Volume_t{L"Last", false}));
}

TEST_F(CbxFileTest, VolumeNameIsCutToFiftyCharacters) {
    // Length 62 is 60 letters, the closing 0 and one more byte.
    Bytes record = {'V', 62, 0};
    for (int i = 0; i < 60; ++i) {
        record.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    record.push_back(0);
    record.push_back(0);
    wdb::Database_t database(L"WPT", 10);
    Read(record, database);
    EXPECT_EQ(database.GetVolumes().front().name.size(), 50u);
    EXPECT_EQ(database.GetVolumes().front().name.substr(0, 3), L"abc");
}

// Damage is told, and every map read whole before it stays beside what the
// database held; a list without any record is no damage.
TEST_F(CbxFileTest, DamageIsToldAndKeepsTheMapsReadWhole) {
    // "whole" is the expected return value, and "maps" the names left in the database, in
    // alphabetical order.
    struct Case {
        const char* name;
        Bytes bytes;
        bool whole;
        std::vector<std::wstring> maps;
    };
    const Case cases[] = {
        {"empty file", {}, true, {L"Held"}},
        {"no map or volume record", Join({kProduct, kProductName}), false, {L"Held"}},
        {"body cut off after a good record", [] {
             Bytes b = Join({kAlpha, kBetaEstimate});
             // The second record has 30 bytes, a head of 3 and a body of 27. Cutting 5 leaves 22
             // of the 27 body bytes.
             b.resize(b.size() - 5);
             return b;
         }(), false, {L"Alpha", L"Held"}},
        {"length cut off", [] {
             Bytes b = Join({kAlpha});
             // The type letter is followed by only one of the two length bytes.
             b.push_back('L');
             b.push_back(3);
             return b;
         }(), false, {L"Alpha", L"Held"}},
        {"volume record cut off", [] {
             Bytes b = Join({kAlpha, kProduct, kVolume});
             // Leaves 5 of the volume record's 8 body bytes. The map before it must survive even
             // though the damage is in another kind of record.
             b.resize(b.size() - 3);
             return b;
         }(), false, {L"Alpha", L"Held"}},
        {"a record size beyond the file", Join({kAlpha, "4C FF FF  01 00 07 00"}), false, {L"Alpha", L"Held"}},
        {"record too short for its texts", Join({kAlpha, "4C 0A 00  01 00 07 00  20 00 00 00  50 72"}), false,
         {L"Alpha", L"Held"}},
        {"id list without its 0", Join({kAlpha, "4C 16 00  01 00 07 00  20 00 00 00  50 72 6F 64 00  47 61 6D 00"
                                                "  00  05 00 00 00"}), false, {L"Alpha", L"Held"}},
        {"map listed twice", Join({kAlpha, kAlpha}), false, {L"Alpha", L"Held"}},
        {"garbage", Hex("DE AD BE EF 01 02 03"), false, {L"Held"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wdb::Database_t database(L"WPT", 10);
        // Held before the read starts, so each case also shows that damage does not cost the
        // database its earlier maps.
        database.InsertMap(Map(0x99, L"Held", L"", {1}));
        bin::stringstream in(c.bytes);
        EXPECT_EQ(dvx::ReadCbxRecords(in, database), c.whole);
        std::vector<std::wstring> names;
        for (const wdb::Map_t& map : database.GetMaps()) {
            names.push_back(map.GetName());
        }
        // The database gives Held (0x99) before Alpha (0x1234), while the expected lists are
        // alphabetical.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.maps);
    }
}

TEST_F(CbxFileTest, CleanEndAfterGoodRecordsKeepsEveryMap) {
    wdb::Database_t database(L"WPT", 10);
    // No volume record here: maps alone make a good file, unlike the case above that has neither
    // map nor volume.
    Read(Join({kAlpha, kBetaEstimate}), database);
    EXPECT_EQ(database.GetMaps().size(), 2u);
}

TEST_F(CbxFileTest, FileRoundTripAndUnopenableFile) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(Map(0x1234, L"Alpha", L"D", {5, 6}));
    selection.UpdateVolume(wdb::Volume_t{L"My Set", false});
    const auto path = m_folder / "set.cbx";
    dvx::WriteCbxFile(selection, path.wstring());

    wdb::Database_t read(L"WPT", 10);
    ASSERT_TRUE(dvx::ReadCbxFile(path.wstring(), read));
    ASSERT_EQ(read.GetMaps().size(), 1u);
    EXPECT_EQ(read.GetMaps().begin()->GetNumbers(), (wdb::Map_t::Numbers_t{5, 6}));
    EXPECT_EQ(read.GetVolumes().front(), (wdb::Volume_t{L"My Set", false}));

    // Starts as true, so the check below proves that the reader clears it for a good file.
    bool damaged = true;
    wdb::Database_t again(L"WPT", 10);
    ASSERT_TRUE(dvx::ReadCbxFile(path.wstring(), again, &damaged));
    EXPECT_FALSE(damaged);
    std::ofstream(m_folder / "cut.cbx", std::ios::binary) << "L\x21";
    // The return value tells that the file could be opened, the flag that its content is damaged.
    // This file holds two bytes, the type letter and half a length.
    EXPECT_TRUE(dvx::ReadCbxFile((m_folder / "cut.cbx").wstring(), again, &damaged));
    EXPECT_TRUE(damaged);

    wdb::Database_t untouched(L"WPT", 10);
    // A file that is not there gives false and leaves the database empty, where the cut file above
    // gave true.
    EXPECT_FALSE(dvx::ReadCbxFile((m_folder / "none.cbx").wstring(), untouched));
    EXPECT_TRUE(untouched.GetMaps().empty());
}

}  // namespace
