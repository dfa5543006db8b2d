// unity: alone (file-local names that another source of its target defines too)
// The street pass of section 7 and the street prefix index of section 8.

#include "MDR_TestSupport.h"
#include "MPL_SortFixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::MdrStreet_t;
using mpl::test::TrimIndex_t;

Bytes_t Section(const Bytes_t& output, std::uint32_t descriptor) {
    const std::uint32_t offset = Le32(output, descriptor);
    return Bytes_t(output.begin() + offset, output.begin() + offset + Le32(output, descriptor + 4));
}

std::uint32_t AddName(TrimIndex_t& index, const std::string& name) {
    const auto at = static_cast<std::uint32_t>(index.mdr.strings.size());
    index.mdr.strings.insert(index.mdr.strings.end(), name.begin(), name.end());
    index.mdr.strings.push_back(0);
    return at;
}

struct Street_t {
    std::uint32_t map;
    std::uint32_t label;
    const char* name;
    std::uint8_t leading;
};

TrimIndex_t StreetIndex(std::initializer_list<Street_t> streets, std::uint32_t flags) {
    TrimIndex_t index = ExampleTrimIndex();
    index.mdr.street_flags = flags;
    std::map<std::string, std::uint32_t> names;
    std::uint32_t n = 0;
    for (const Street_t& street : streets) {
        if (names.count(street.name) == 0) {
            names[street.name] = AddName(index, street.name);
        }
        MdrStreet_t record;
        record.map = street.map;
        record.label = street.label;
        record.string = names[street.name];
        record.extra = street.leading;
        index.mdr.streets.push_back(record);
        index.maps[street.map - 1].lists[2].push_back(++n);
    }
    return index;
}

TEST(StreetsTest, KeptStreetsMarkNewNamesAndTheFirstOfEachExactName) {
    // Without a sort subfile names compare byte by byte: "main" is a name
    // group of its own.
    Trim_t trim(BuildTrimIndex(StreetIndex(
        {{1, 0x11, "Main", 0}, {3, 0x22, "Main", 0}, {2, 0x33, "Oak", 0}, {1, 0x44, "main", 0}, {3, 0x55, "Zoo", 0}},
        0x1)));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    // Map, label with the new-name mark, one byte of name-part value.
    EXPECT_EQ(Bytes_t({1, 0x11, 0, 0x80, 1, 2, 0x22, 0, 0x00, 0, 1, 0x44, 0, 0x80, 1, 2, 0x55, 0, 0x80, 1}),
              Section(out, 113));
    EXPECT_EQ(5u, Le16(out, 121));
    // One byte of value (bits 6-8), one bit of leading part (9-13), the
    // prefix group as section 17's first (bits 2-4), bit 1.
    EXPECT_EQ(0x2u | (1u << 6) | (1u << 9) | (1u << 2), Le32(out, 123));
    const std::uint16_t flags = MakeGroupFlags(4, 4, 4);
    const std::uint32_t h = ((flags >> 3) & 31) + 2;
    EXPECT_EQ(Bytes_t({static_cast<std::uint8_t>((3 * h + 2) * 2 + 1), static_cast<std::uint8_t>(flags),
                       static_cast<std::uint8_t>(flags >> 8), 'M', 'a', 'i', 'n', 1, 'm', 'a', 'i', 'n', 3, 'Z', 'o',
                       'o', 0, 4}),
              Section(out, 246));
    ASSERT_TRUE(trim.ResultOpens());
    EXPECT_EQ(4u, trim.Result().sections[7].count);
}

TEST(StreetsTest, LeadingPartsAreNumberedInByteOrderWithinTheirBaseName) {
    // The extra byte gives the length of the leading part.
    Trim_t trim(BuildTrimIndex(
        StreetIndex({{1, 0x11, "Old Main", 4}, {1, 0x22, "Main", 0}, {3, 0x33, "New Main", 4}}, 0x1 | 0x20)));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    // Three leading variants ("", "New ", "Old "): two bits; the value is
    // the leading index << 1 with the mark on the group's first record.
    EXPECT_EQ((2u << 9) | (1u << 6), Le32(out, 123) & ((0x1Fu << 9) | (0x7u << 6)));
    EXPECT_EQ(Bytes_t({1, 0x11, 0, 0x80, 4, 5, 1, 0x22, 0, 0x80, 0, 0, 2, 0x33, 0, 0x80, 4, 2}), Section(out, 113));
}

TEST(StreetsTest, PrefixEntriesPointAtTheFirstKeptStreetAtOrAfterTheirs) {
    // 1200 streets of map 1 and 1200 of map 2, alternating; prefix records
    // at streets 1, 1001, 2001 and 2400 (interval 1: after more than 921).
    std::vector<Street_t> streets;
    TrimIndex_t index = ExampleTrimIndex();
    index.mdr.street_flags = 0x1;
    const std::uint32_t name = AddName(index, "Elm");
    for (std::uint32_t j = 1; j <= 2400; ++j) {
        MdrStreet_t record;
        record.map = 1 + j % 2;
        record.string = name;
        index.mdr.streets.push_back(record);
        index.maps[record.map - 1].lists[2].push_back(j);
    }
    Bytes_t records;
    const std::uint32_t numbers[] = {1, 1001, 2001, 2400};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        records.insert(records.end(), {static_cast<std::uint8_t>('a' + i), static_cast<std::uint8_t>(numbers[i]),
                                       static_cast<std::uint8_t>(numbers[i] >> 8)});
    }
    index.mdr.raw[8].record_size = 3;
    index.mdr.raw[8].flags = 1 | (1u << 8);
    index.mdr.raw[8].data = records;
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5002});
    // Kept: the 1200 odd streets; 1000 of them lie before 2001, the first
    // kept street at or after 2001 is the 1001st.
    EXPECT_EQ(Bytes_t({'a', 1, 0, 'c', 0xE9, 0x03}), Section(trim.output, 127));
    EXPECT_EQ(3u, Le16(trim.output, 135));
}

TEST(StreetsTest, DamagedStreetSectionsAreRefused) {
    const std::function<void(TrimIndex_t&)> damages[] = {
        // A map's list naming a street of another map.
        [](TrimIndex_t& i) { i.maps[0].lists[2].push_back(3); },
        // A name past the string section.
        [](TrimIndex_t& i) { i.mdr.streets[1].string = 0xFFFF; },
        // Section 8 prefixes longer than a record can hold.
        [](TrimIndex_t& i) {
            i.mdr.raw[8].record_size = 3;
            i.mdr.raw[8].flags = 1 | (253u << 8);
            i.mdr.raw[8].data = Bytes_t(6, 1);
        },
        // Section 8 record numbers five bytes wide: one-byte prefix, six-byte record.
        [](TrimIndex_t& i) {
            i.mdr.raw[8].record_size = 6;
            i.mdr.raw[8].flags = 1 | (1u << 8);
            i.mdr.raw[8].data = Bytes_t(12, 1);
        },
    };
    for (std::size_t d = 0; d < std::size(damages); ++d) {
        SCOPED_TRACE(d);
        TrimIndex_t index = StreetIndex({{1, 0x11, "Main", 0}, {1, 0x22, "Oak", 0}, {2, 0x33, "Elm", 0}}, 0x1);
        damages[d](index);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001}, nullptr, nullptr), Exception_t);
        EXPECT_FALSE(std::filesystem::exists(trim.Path()));
    }
}

// Section 7 with its own name-part values: one byte, a one-bit small
// value. Main and main of map 1, two Oaks of map 3.
TrimIndex_t PreEncodedIndex() {
    TrimIndex_t index = ExampleTrimIndex();
    index.mdr.street_flags = 0x1 | (1u << 6) | (1u << 9);
    const std::uint32_t main = AddName(index, "Main"), lower = AddName(index, "main"), oak = AddName(index, "Oak");
    const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t> streets[] = {
        {1, 0x11, main, 0, 0}, {1, 0x22, lower, 1, 0}, {3, 0x33, oak, 0, 2}, {3, 0x44, oak, 1, 1}};
    std::uint32_t n = 0;
    for (const auto& [map, label, string, small, number] : streets) {
        MdrStreet_t record;
        record.map = map;
        record.label = label;
        record.string = string;
        record.small_value = small;
        record.number = number;
        index.mdr.streets.push_back(record);
        index.maps[map - 1].lists[2].push_back(++n);
    }
    return index;
}

TEST(StreetsTest, PreEncodedStreetsKeepTheirValuesAndMarkTheFirstOfEachExactName) {
    Trim_t trim(BuildTrimIndex(PreEncodedIndex()));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    // Groups end where the exact names differ: Main, main, Oak; the value
    // is number << 2 | small << 1 | first.
    EXPECT_EQ(Bytes_t({1, 0x11, 0, 0x80, 1, 1, 0x22, 0, 0x80, 3, 2, 0x33, 0, 0x80, 9, 2, 0x44, 0, 0x00, 6}),
              Section(out, 113));
    EXPECT_EQ(5u, Le16(out, 121));
    EXPECT_EQ(0x2u | (1u << 2) | (1u << 6) | (1u << 9), Le32(out, 123));
    ASSERT_TRUE(trim.ResultOpens());
    MDB_street_record_type record;
    ASSERT_EQ(MDB_OK, MDB_mdr7_read_record(&trim.Result(), &record, 4));
    EXPECT_EQ(1u, record.number);
    EXPECT_EQ(1u, record.small_value);
    EXPECT_EQ(0u, record.mark);
}

TEST(StreetsTest, StreetsByCityThatReferToSection7BecomeFullRecords) {
    TrimIndex_t index = PreEncodedIndex();
    auto& m = index.mdr;
    // City A of map 3 with the two Oaks, city B of map 1 with Main.
    m.flags20 = 0x800;
    for (const std::uint32_t referenced : {3u, 4u, 1u}) {
        MdrStreet_t record;
        record.referenced = referenced;
        m.streets20.push_back(record);
    }
    index.maps[2].lists[5] = {1, 2};
    index.maps[0].lists[5] = {3};
    m.city_flags = 0x4 | 0x8 | 0x100;
    m.cities = {mpl::test::MdrCity_t{3, 1, 0x100, 0, AddName(index, "A"), 1},
                mpl::test::MdrCity_t{1, 1, 0x200, 0, AddName(index, "B"), 3}};
    index.maps[2].lists[3] = {1};
    index.maps[0].lists[3] = {2};
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    EXPECT_EQ(Bytes_t({2, 0x33, 0, 0x80, 9, 2, 0x44, 0, 0x00, 6, 1, 0x11, 0, 0x80, 1}), Section(out, 286));
    EXPECT_EQ(5u, Le16(out, 294));
    // The reference form's bit is gone; width and split come from section 7.
    EXPECT_EQ(0x2u | (1u << 3) | (1u << 6), Le32(out, 296));
    ASSERT_TRUE(trim.ResultOpens());
    EXPECT_EQ(3u, trim.Result().sections[20].count);
}

TEST(StreetsTest, AReferenceFormOverSection7WithoutValuesIsRefused) {
    TrimIndex_t index = StreetIndex({{1, 0x11, "Main", 0}}, 0x1);
    index.mdr.flags21 = 0x1000;
    MdrStreet_t record;
    record.referenced = 1;
    index.mdr.streets21 = {record};
    index.maps[0].lists[6] = {1};
    Trim_t trim(BuildTrimIndex(index));
    EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001}, nullptr, nullptr), Exception_t);
}

// A sort description of letters whose case counts only from level 1 on
// (lower case first); wide with the given character mode.
Bytes_t CaseBlindSort(std::uint32_t flags = 0x202) {
    std::map<char, mpl::test::SortUnit_t> weights;
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::uint32_t weight = 10u + std::uint32_t(c - 'a');
        weights[c] = {weight, 1, 1, 0, 0};
        weights[static_cast<char>(c - 'a' + 'A')] = {weight, 2, 1, 0, 0};
    }
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(7, 2, weights, flags)};
    return mpl::test::BuildSrt(srt);
}

TrimIndex_t Sorted(TrimIndex_t index) {
    index.mdr.sort_id = 7;
    index.mdr.sort_version = 2;
    return index;
}

TEST(StreetsTest, UnderASortNamesDifferingInCaseShareANameGroupInCollationOrder) {
    const Bytes_t sort = CaseBlindSort();
    Trim_t trim(BuildTrimIndex(Sorted(StreetIndex({{1, 0x11, "Main", 0}, {1, 0x22, "main", 0}, {1, 0x33, "Oak", 0}},
                                                  0x1))),
                &sort);
    trim.Run({5001});
    const Bytes_t& out = trim.output;
    // "main" collates before "Main"; each spelling's first carries bit 0.
    EXPECT_EQ(Bytes_t({1, 0x22, 0, 0x80, 1, 1, 0x11, 0, 0x80, 1, 1, 0x33, 0, 0x80, 1}), Section(out, 113));
    // One prefix entry for both spellings.
    const Bytes_t group = Section(out, 246);
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(Bytes_t({'M', 'a', 'i', 'n', 1, 'O', 'a', 'k', 0, 3}), Bytes_t(group.begin() + 3, group.end()));
}

TEST(StreetsTest, UnderASortPreEncodedNamesDifferingInCaseEndTheirGroups) {
    const Bytes_t sort = CaseBlindSort();
    TrimIndex_t index = Sorted(PreEncodedIndex());
    Trim_t trim(BuildTrimIndex(index), &sort);
    trim.Run({5001});
    EXPECT_EQ(Bytes_t({1, 0x11, 0, 0x80, 1, 1, 0x22, 0, 0x80, 3}), Section(trim.output, 113));
}

TEST(StreetsTest, UnderAWideSortNoPrefixGroupIsMade) {
    const Bytes_t sort = CaseBlindSort(0x202 | 0x400);
    Trim_t trim(BuildTrimIndex(Sorted(StreetIndex({{1, 0x11, "Main", 0}, {1, 0x22, "Oak", 0}}, 0x1))), &sort);
    trim.Run({5001});
    EXPECT_EQ(0u, (Le32(trim.output, 123) >> 2) & 7);
    EXPECT_EQ(0u, Le32(trim.output, 250));
    EXPECT_EQ(2u, Le32(trim.output, 117) / Le16(trim.output, 121));
}

}  // namespace
