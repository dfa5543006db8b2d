// unity: alone (file-local names that another source of its target defines too)
// The point records pass: kept points with new map numbers, their chains,
// section 34 references and the name-prefix group.

#include "MDR_TestSupport.h"

#include <cstring>
#include <functional>
#include <tuple>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::MdrLabelRef_t;
using mpl::test::MdrPoint_t;
using mpl::test::TrimIndex_t;

// Place reference of 2 bytes, string offset, flag byte, labels through
// section 34, a 2-byte chain and a 1-byte extra number.
constexpr std::uint32_t kPointFlags = 0x1 | 0x2 | 0x400 | 0x800 | (2u << 14) | (1u << 17);
constexpr std::uint32_t kLabel34 = 1u << 22;

struct Named_t {
    MdrPoint_t point;
    const char* name;
};

// Points of maps 1, 2 and 3 (of mapCount maps). Point 1 chains to 3, which
// chains to 5 (a chain of three whose middle link comes later in the
// section); point 6 chains back to 1.
TrimIndex_t PointIndex(std::uint32_t mapCount = 6) {
    TrimIndex_t index = ExampleTrimIndex();
    for (std::uint32_t id = 7; id <= mapCount; ++id) {
        mpl::test::MdrMapLists_t map;
        map.id = 5000 + id;
        index.maps.push_back(map);
    }
    const Named_t points[] = {
        {{1, 1, 10, false, kLabel34 | 1, 0x0101, 0, 0x11, 3, 7}, "Apple"},
        {{2, 2, 20, false, 0x000010, 0x0202, 0, 0x22, 0, 8}, "Apricot"},
        {{1, 3, 30, false, 0x000030, 0x8003, 0, 0x33, 5, 9}, "Apples"},
        {{3, 4, 40, false, kLabel34 | 1, 0x0404, 0, 0x44, 0, 10}, "Banana"},
        {{1, 5, 50, false, kLabel34 | 2, 0x0505, 0, 0x55, 0, 11}, "Banana split"},
        {{1, 6, 60, false, 0x000060, 0x0606, 0, 0x66, 1, 12}, "Zebra"},
    };
    index.mdr.point_flags = kPointFlags;
    for (std::size_t i = 0; i < std::size(points); ++i) {
        MdrPoint_t point = points[i].point;
        point.string = static_cast<std::uint32_t>(index.mdr.strings.size());
        const std::string name = points[i].name;
        index.mdr.strings.insert(index.mdr.strings.end(), name.begin(), name.end());
        index.mdr.strings.push_back(0);
        index.mdr.points.push_back(point);
        index.maps[point.map - 1].lists[0].push_back(static_cast<std::uint32_t>(i + 1));
    }
    index.mdr.labels34 = {MdrLabelRef_t{0x00ABCDEF, 0x3F}, MdrLabelRef_t{0x00123456, 0x80}};
    return index;
}

MDB_mdr11_record_type ReadPoint(MDB_mdr_type& state, std::uint32_t n) {
    MDB_mdr11_record_type record;
    EXPECT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &record, n, 0)) << n;
    return record;
}

TrimIndex_t TypedPointIndex();

class PoiRecordsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PoiRecordsTest, KeptPointsAreRenumberedWithTheirChainsAndLabels) {
    const std::uint32_t mapCount = GetParam();
    Trim_t trim(BuildTrimIndex(PointIndex(mapCount)));
    trim.Run({5001, 5003});
    ASSERT_TRUE(trim.ResultOpens());
    MDB_mdr_type& out = trim.Result();
    // Points 1, 3, 4, 5 and 6 are kept as 1 to 5; the map number takes one
    // byte and the string offset is gone.
    const MDB_mdr_section_type& s11 = out.sections[11];
    ASSERT_EQ(5u, s11.count);
    EXPECT_EQ(1u + 3 + 3 + 2 + 1 + 2 + 1, s11.record_size);
    // Without the string offset, and with the name group as section 17's first.
    EXPECT_EQ((kPointFlags & ~0x2u) | (1u << 5), Le32(trim.output, 177));
    // Each kept point reads as its source point does, but for its map and
    // chain numbers, and without its string offset.
    OpenIndex_t source(BuildTrimIndex(PointIndex(mapCount)));
    ASSERT_TRUE(source.IsOpen());
    struct Expected_t {
        std::uint32_t source, map, chain;
    };
    const Expected_t expected[] = {
        {1, 1, 2},  // patched when point 3 came
        {3, 1, 4},  // a chained target of its own
        {4, 2, 0},
        {5, 1, 0},
        {6, 1, 1},  // its target came earlier
    };
    for (std::uint32_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const Expected_t& e = expected[n - 1];
        const MDB_mdr11_record_type r = ReadPoint(out, n);
        const MDB_mdr11_record_type s = ReadPoint(source.state, e.source);
        EXPECT_EQ(e.map, r.map);
        EXPECT_EQ(e.chain, r.chain);
        EXPECT_EQ(MDB_NO_STRING, r.string);
        EXPECT_EQ(std::make_tuple(s.position, s.label, s.place, s.value, s.mark1, s.mark2, s.extra),
                  std::make_tuple(r.position, r.label, r.place, r.value, r.mark1, r.mark2, r.extra));
    }
    // Following the chain from point 1 reaches the end of the chain of three.
    MDB_mdr11_record_type last;
    ASSERT_EQ(MDB_OK, MDB_mdr11_read_final_record(&out, &last, 1));
    EXPECT_EQ(50u, last.position >> 16);

    // Section 34: one record per reference, right behind section 11.
    EXPECT_EQ(s11.offset + s11.size, Le32(trim.output, 498));
    const std::uint32_t offset34 = Le32(trim.output, 498);
    ASSERT_EQ(12u, Le32(trim.output, 502));
    EXPECT_EQ(4u, Le16(trim.output, 506));
    EXPECT_EQ(Bytes_t({0xEF, 0xCD, 0xAB, 0x3F, 0xEF, 0xCD, 0xAB, 0x3F, 0x56, 0x34, 0x12, 0x80}),
              Bytes_t(trim.output.begin() + offset34, trim.output.begin() + offset34 + 12));
}

INSTANTIATE_TEST_SUITE_P(MapWidths, PoiRecordsTest, ::testing::Values(6u, 300u));

// The bytes a descriptor of the output header points at.
Bytes_t Section(const Bytes_t& output, std::uint32_t descriptor) {
    const std::uint32_t offset = Le32(output, descriptor);
    return Bytes_t(output.begin() + offset, output.begin() + offset + Le32(output, descriptor + 4));
}

TEST(PoiNameGroupTest, NamesAgreeingInTheirFirstFourBytesShareAnEntry) {
    Trim_t trim(BuildTrimIndex(PointIndex()));
    trim.Run({5001, 5003});
    // Kept names: Apple, Apples, Banana, Banana split, Zebra.
    const std::uint16_t flags = MakeGroupFlags(5, 4, 4);
    const Bytes_t expected = {3 * 5 * 2 + 2 * 2 + 1, static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
                              'A', 'p', 'p', 'l', 1, 'B', 'a', 'n', 'a', 3, 'Z', 'e', 'b', 'r', 5};
    EXPECT_EQ(expected, Section(trim.output, 246));
}

TEST(PoiNameGroupTest, ASecondTrimWritesTheSameGroupsAgain) {
    Trim_t trim(BuildTrimIndex(TypedPointIndex()));
    trim.Run({5001, 5003});
    const Bytes_t first = trim.output;
    trim.Run({5001, 5003});
    EXPECT_EQ(first, trim.output);
}

TEST(PoiNameGroupTest, NoGroupWithWideSortOrWithoutStringOffsets) {
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide);
        TrimIndex_t index = PointIndex();
        if (!wide) {
            index.mdr.point_flags &= ~0x2u;
        }
        Trim_t trim(BuildTrimIndex(index));
        TestAccess_t::SetWideSort(trim.trimmer, wide);
        trim.Run({5001, 5003});
        EXPECT_EQ(0u, Le32(trim.output, 250));
        EXPECT_EQ(0u, Le32(trim.output, 177) & 0xE2u);
        ASSERT_TRUE(trim.ResultOpens());
        EXPECT_EQ(5u, trim.Result().sections[11].count);
    }
}

TEST(PoiRecordsErrorsTest, DamagedReferencesAreRefused) {
    const std::function<void(TrimIndex_t&)> damages[] = {
        // A section 34 reference past the section's records, and one of 0.
        [](TrimIndex_t& i) { i.mdr.points[0].label = kLabel34 | 3; },
        [](TrimIndex_t& i) { i.mdr.points[3].label = kLabel34; },
        // A name past the string section.
        [](TrimIndex_t& i) { i.mdr.points[2].string = 0xFFFF; },
        // A map's list naming a record of another map.
        [](TrimIndex_t& i) { i.maps[0].lists[0].push_back(2); },
        // A list naming a record past the section.
        [](TrimIndex_t& i) { i.maps[0].lists[0].push_back(9); },
    };
    for (std::size_t d = 0; d < std::size(damages); ++d) {
        SCOPED_TRACE(d);
        TrimIndex_t index = PointIndex();
        damages[d](index);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001, 5003}, nullptr, nullptr), Exception_t);
        EXPECT_EQ(0u, trim.Folder().Entries());
    }
}

TEST(PoiRecordsErrorsTest, Section34RecordsAbove18BytesAreRefused) {
    TrimIndex_t index = PointIndex();
    index.mdr.raw[34].record_size = 19;
    index.mdr.raw[34].data = Bytes_t(2 * 19, 0x34);
    index.mdr.labels34.clear();
    Trim_t trim(BuildTrimIndex(index));
    EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001, 5003}, nullptr, nullptr), Exception_t);
}

// ------------------------------------------------------ the point indexes

// The points of PointIndex in three type groups of kinds 2, 3 and 9; each
// section 10 entry names a point (entry 1 one of the dropped map).
TrimIndex_t TypedPointIndex() {
    TrimIndex_t index = PointIndex();
    index.mdr.types9 = {{2, 1}, {3, 3}, {9, 5}};
    index.mdr.types10 = {{1, 2}, {1, 1}, {5, 4}, {5, 6}, {7, 5}, {7, 3}};
    index.maps[0].lists[1] = {2, 4, 5, 6};
    index.maps[1].lists[1] = {1};
    index.maps[2].lists[1] = {3};
    return index;
}

TEST(PoiIndexesTest, TypeGroupsKeepTheirKeptEntriesWithMarksAndTypeKeys) {
    Trim_t trim(BuildTrimIndex(TypedPointIndex()));
    trim.Run({5001, 5003});
    const Bytes_t& out = trim.output;
    // Section 9: running starts in one byte; section 10: 2-byte entries.
    EXPECT_EQ(2u, Le16(out, 149));
    EXPECT_EQ(Bytes_t({2, 1, 3, 2, 9, 4}), Section(out, 141));
    // Marks: a new group, a new subtype or another name (points 6 and 3
    // both end their chains at point 5: the last entry has no mark).
    EXPECT_EQ(Bytes_t({1, 0x81, 5, 0x83, 5, 0x85, 7, 0x84, 7, 0x02}), Section(out, 155));
    ASSERT_TRUE(trim.ResultOpens());
    EXPECT_EQ(2u, trim.Result().r_width);
    // Section 19: the entries by type key (kind 9 keys lowest), then by
    // point; section 18: where each key starts, and the closing record.
    EXPECT_EQ(Bytes_t({0x02, 0x84, 0x81, 0x83, 0x85}), Section(out, 272));
    EXPECT_EQ(Bytes_t({0xE0, 0x40, 1, 0x41, 0x45, 3, 0x65, 0x45, 4, 0xFF, 0xFF, 6}), Section(out, 258));
    EXPECT_EQ((std::vector<std::uint32_t>{3, 4, 1, 0}),
              (std::vector<std::uint32_t>{Le16(out, 266), Le32(out, 268), Le16(out, 280), Le32(out, 282)}));
    // Section 9 before 10, 19 before 18, each right behind the other.
    EXPECT_EQ(Le32(out, 141) + 6, Le32(out, 155));
    EXPECT_EQ(Le32(out, 272) + 5, Le32(out, 258));
}

TEST(PoiIndexesTest, DamagedTypeSectionsAreRefused) {
    const std::function<void(TrimIndex_t&)> damages[] = {
        // An entry naming a point of a dropped map.
        [](TrimIndex_t& i) { i.mdr.types10[1].number = 2; },
        // A group kind without a type key.
        [](TrimIndex_t& i) { i.mdr.types9[0].byte = 0x2F; },
        // Section 9 records wider than 5 bytes.
        [](TrimIndex_t& i) { i.mdr.types9_record_size = 6; },
    };
    for (std::size_t d = 0; d < std::size(damages); ++d) {
        SCOPED_TRACE(d);
        TrimIndex_t index = TypedPointIndex();
        damages[d](index);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001, 5003}, nullptr, nullptr), Exception_t);
    }
}

TEST(PoiIndexesTest, PrefixEntriesFollowOnlyAfterTheIntervalsShareOfKeptPoints) {
    // 3000 points, every third of a dropped map; prefix records at points
    // 1, 500, 1000, 1500, 2000, 2500 and 2990.
    TrimIndex_t index = ExampleTrimIndex();
    index.mdr.point_flags = 0;
    for (std::uint32_t j = 1; j <= 3000; ++j) {
        MdrPoint_t point;
        point.map = j % 3 == 0 ? 2 : 1;
        point.point_index = j & 0xFF;
        index.mdr.points.push_back(point);
        index.maps[point.map - 1].lists[0].push_back(j);
    }
    const std::uint32_t numbers[] = {1, 500, 1000, 1500, 2000, 2500, 2990};
    Bytes_t records;
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        records.insert(records.end(), {static_cast<std::uint8_t>('a' + i), 'x', static_cast<std::uint8_t>(numbers[i]),
                                       static_cast<std::uint8_t>(numbers[i] >> 8)});
    }
    // Interval 1: a record after more than 921 kept points; interval 2:
    // after more than 1843. The first record comes with the first emitted.
    const std::pair<std::uint32_t, Bytes_t> cases[] = {
        {1, {'a', 'x', 1, 0, 'd', 'x', 0xE9, 0x03, 'g', 'x', 0xCA, 0x07}},
        {2, {'a', 'x', 1, 0, 'g', 'x', 0xCA, 0x07}},
        {3, {}},
    };
    for (const auto& [interval, expected] : cases) {
        SCOPED_TRACE(interval);
        index.mdr.raw[12].record_size = 4;
        index.mdr.raw[12].flags = interval | (2u << 8);
        index.mdr.raw[12].data = records;
        Trim_t trim(BuildTrimIndex(index));
        trim.Run({5001});
        EXPECT_EQ(expected, Section(trim.output, 181));
        EXPECT_EQ(4u, Le16(trim.output, 189));
        ASSERT_TRUE(trim.ResultOpens());
        EXPECT_EQ(2000u, trim.Result().sections[11].count);
    }
}

}  // namespace
