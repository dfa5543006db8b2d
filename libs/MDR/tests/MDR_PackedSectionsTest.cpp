// The second version's bit-packed sections 36 and 35.

#include "MDR_TestSupport.h"

#include <map>
#include <tuple>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndexV2;
using mpl::test::TrimIndex_t;

// Field order matches the packed order, so the braces in the tests read like the records; the
// defaulted comparison lets whole vectors be compared.
struct Record36_t {
    std::uint64_t map, value, place;
    bool operator==(const Record36_t&) const = default;
};

struct Record35_t {
    std::uint64_t number, value, flag;
    bool operator==(const Record35_t&) const = default;
};

// Unpacks section 36 with the widths the caller expects. The header gives the byte offset at 526,
// the size in bits at 530 and the bits per record at 534. The reader moves by the widths and the
// loop by the header's record size, so they stay in step only while the first check holds.
std::vector<Record36_t> Section36(Trim_t& trim, unsigned map_bits, unsigned value_bits, unsigned place_bits) {
    const Bytes_t& out = trim.output;
    EXPECT_EQ(map_bits + value_bits + place_bits, Le16(out, 534));
    std::vector<Record36_t> records;
    FieldReader_t read(trim.Result(), std::uint64_t(Le32(out, 526)) * 8);
    for (std::uint32_t bit = 0; bit < Le32(out, 530); bit += Le16(out, 534)) {
        // Each read moves the reader on, so the fields must be read in their stored order: map,
        // value, place.
        const std::uint64_t map = read(map_bits);
        const std::uint64_t value = read(value_bits);
        records.push_back({map, value, read(place_bits)});
    }
    return records;
}

// Works like Section36 on the header fields from 512 on. The value is 8 bits wide, and the last
// bit of a record exists only when bit 1 of the flags at 522 is set.
std::vector<Record35_t> Section35(Trim_t& trim, unsigned number_bits) {
    const Bytes_t& out = trim.output;
    const bool flag = (Le32(out, 522) & 2) != 0;
    EXPECT_EQ(number_bits + 8 + (flag ? 1 : 0), Le16(out, 520));
    std::vector<Record35_t> records;
    FieldReader_t read(trim.Result(), std::uint64_t(Le32(out, 512)) * 8);
    for (std::uint32_t bit = 0; bit < Le32(out, 516); bit += Le16(out, 520)) {
        const std::uint64_t number = read(number_bits);
        const std::uint64_t value = read(8);
        records.push_back({number, value, flag ? read(1) : 0});
    }
    return records;
}

TEST(PackedSectionsTest, KeptRecordsAreRenumberedInBothSections) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndexV2()));
    trim.Run({5001, 5004});
    ASSERT_TRUE(trim.ResultOpens());
    // Section 36 records 0, 3, 6 and 9 belong to maps 1 and 4: 2-bit map
    // numbers, 4-bit values and 1-bit places (no place records).
    EXPECT_EQ((std::vector<Record36_t>{{1, 0, 0}, {2, 3, 0}, {1, 6, 0}, {2, 9, 0}}), Section36(trim, 2, 4, 1));
    // Four records of 2 + 4 + 1 = 7 bits. They end inside the fourth byte, which is why section 35
    // starts 4 bytes further on.
    EXPECT_EQ(28u, Le32(trim.output, 530));
    // The flags hold the value width less one: 3 stands for the 4-bit values here, as 8 does for
    // 9-bit values in the tests below.
    EXPECT_EQ(3u, Le32(trim.output, 536));
    EXPECT_EQ((std::map<std::uint32_t, std::uint32_t>{{0, 0}, {3, 1}, {6, 2}, {9, 3}}),
              TestAccess_t::SecondVersionMap(trim.trimmer));
    // Section 35 records 1, 4, 7 and 10 point at them.
    EXPECT_EQ((std::vector<Record35_t>{{0, 0x80, 1}, {3, 0x83, 1}, {2, 0x86, 1}, {1, 0x89, 1}}), Section35(trim, 2));
    // Four records of 2 + 8 + 1 = 11 bits: record numbers 0 to 3 fit in 2 bits.
    EXPECT_EQ(44u, Le32(trim.output, 516));
    EXPECT_EQ(2u, Le32(trim.output, 522));
    // Sizes count bits: section 35 begins with the byte after section 36's.
    EXPECT_EQ(Le32(trim.output, 526) + 4, Le32(trim.output, 512));
}

TEST(PackedSectionsTest, SizesAreInBits) {
    TrimIndex_t index = ExampleTrimIndexV2();
    // 10 records of 3 + 9 + 1 = 13 bits when all six maps are kept.
    index.flags36 = 8;
    index.rest36 = 0;
    index.records36.resize(10);
    for (auto& r : index.records35) {
        // Section 36 numbers count from 0, so the remainder keeps each reference within the ten
        // records left.
        r.number36 %= 10;
    }
    for (auto& map : index.maps) {
        map.lists[8].clear();
    }
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001, 5002, 5003, 5004, 5005, 5006});
    EXPECT_EQ(130u, Le32(trim.output, 530));
    // 130 bits fill 16 bytes and 2 bits of another, so the next section starts 17 bytes on.
    EXPECT_EQ(Le32(trim.output, 526) + 17, Le32(trim.output, 512));
}

TEST(PackedSectionsTest, LongSectionsGoOutInBlocks) {
    // 700 records of both sections: more than one block of 4096 bits each.
    TrimIndex_t index = ExampleTrimIndexV2();
    index.flags36 = 8;
    index.records36.clear();
    index.records35.clear();
    for (auto& map : index.maps) {
        map.lists[8].clear();
    }
    for (std::uint32_t i = 0; i < 700; ++i) {
        // Records take 13 bits here and 19 in section 35, so 700 of them make 9100 and 13300 bits.
        // Neither width divides 4096, so records run across block borders: record 315 starts at
        // bit 4095.
        index.records36.push_back({1 + i % 6, (i * 3) % 512, 0, i % 4});
        // 11 and 700 share no factor, so the numbers visit each section 36 record exactly once,
        // out of order.
        const std::uint32_t number = (i * 11) % 700;
        index.records35.push_back({number, i % 256, i % 2 == 0});
        // The section 35 record goes to the map that owns its target, since record number n
        // belongs to map 1 + n % 6. List entries count from 1, hence i + 1.
        index.maps[number % 6].lists[8].push_back(i + 1);
    }
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001, 5002, 5003, 5004, 5005, 5006});
    std::vector<Record36_t> expected36;
    for (const auto& r : index.records36) {
        // With all maps kept the map numbers stay as they are. The place turns to 0 because the
        // output has no place records to point at.
        expected36.push_back({r.map, r.value, 0});
    }
    EXPECT_EQ(expected36, Section36(trim, 3, 9, 1));
    std::vector<Record35_t> expected35;
    for (const auto& r : index.records35) {
        expected35.push_back({r.number36, r.value, r.flag ? 1u : 0u});
    }
    EXPECT_EQ(expected35, Section35(trim, 10));
}

TEST(PackedSectionsTest, WithoutKeptSection36RecordsSection35IsEmpty) {
    TrimIndex_t index = ExampleTrimIndexV2();
    for (auto& r : index.records36) {
        // Map 6 gives its section 36 records to map 5, so keeping map 6 alone leaves none.
        r.map = r.map == 6 ? 5 : r.map;
    }
    for (auto& map : index.maps) {
        map.lists[8].clear();
    }
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5006});
    EXPECT_EQ(0u, Le32(trim.output, 530));
    EXPECT_EQ(0u, Le32(trim.output, 516));
    // Record size and flags stay the source's: 4 + 8 + 1 bits, flag bit.
    EXPECT_EQ(13u, Le16(trim.output, 520));
    EXPECT_EQ(2u, Le32(trim.output, 522));
}

TEST(PackedSectionsTest, ARecordPointingAtADroppedRecordIsRefused) {
    // Map 1 lists a section 35 record whose section 36 record is map 2's.
    TrimIndex_t index = ExampleTrimIndexV2();
    index.maps[0].lists[8].push_back(8);  // record 8 points at section 36 record 1 (map 2)
    Trim_t trim(BuildTrimIndex(index));
    EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001}, nullptr, nullptr), Exception_t);
    // The refused trim leaves no file behind in the folder.
    EXPECT_EQ(0u, trim.Folder().Entries());
    // Kept with its map, the record is written (twice: both maps list it).
    Trim_t both(BuildTrimIndex(index));
    both.Run({5001, 5002});
    // Maps 1 and 2 list two records each, and record 8 comes once more through map 1: five records
    // of 2 + 8 + 1 bits.
    EXPECT_EQ(5u * 11u, Le32(both.output, 516));
}

TEST(PackedSectionsTest, PlaceReferencesTakeThePlaceRecordsNumbers) {
    TrimIndex_t index = ExampleTrimIndexV2();
    // Country references of 2 bits (3 countries).
    index.flags36 = 3 | 0x20;
    index.mdr.raw[29] = mpl::test::RawSection(1, 3);
    for (std::size_t i = 0; i < index.records36.size(); ++i) {
        index.records36[i].place = i % 4;
    }
    Trim_t trim(BuildTrimIndex(index));
    // EstimateSize settles the new map numbers that the write needs; the place records are then
    // filled in by hand, so section 36 can be written alone.
    trim.trimmer.EstimateSize({5001, 5002});
    auto& places = TestAccess_t::Places(trim.trimmer);
    places.resize(2);
    // A place record's new number is its position counted from 1: source place 3 becomes 1 and
    // source place 1 becomes 2. Source place 2 has no record and becomes 0.
    places[0].source_number = 3;
    places[1].source_number = 1;
    const std::filesystem::path path = trim.Folder().Path() / "S36";
    TestAccess_t::OpenOutput(trim.trimmer, path);
    const std::uint32_t bits = trim.trimmer.WritePackedSection36(0);
    TestAccess_t::Commit(trim.trimmer);
    // Records 0, 1, 6, 7 of maps 1 and 2, with places 0, 1, 2, 3: 2-bit
    // place numbers, 0 for no place record.
    EXPECT_EQ(4u * (2 + 4 + 2), bits);
    const Bytes_t out = ReadFile(path);
    mpl::test::BitPacker_t expected;
    for (const auto& [map, value, place] :
         {std::tuple{1u, 0u, 0u}, std::tuple{2u, 1u, 2u}, std::tuple{1u, 6u, 0u}, std::tuple{2u, 7u, 1u}}) {
        expected.Put(map, 2).Put(value, 4).Put(place, 2);
    }
    EXPECT_EQ(expected.Bytes(), out);
}

}  // namespace
