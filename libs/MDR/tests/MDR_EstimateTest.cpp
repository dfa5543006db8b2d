// The size estimate: the margin of each layout, the terms that vanish
// without regions, the scaled sections, the point terms, section 41 and the
// single-precision step of section 39. Expected values are worked out by
// hand from the index's header and list counts.

#include "MDR_TestSupport.h"

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::MdrMapLists_t;
using mpl::test::MdrRaw_t;
using mpl::test::RawSection;
using mpl::test::TrimIndex_t;

// Maps 1 to count, every section empty.
TrimIndex_t Plain(std::uint32_t count) {
    TrimIndex_t index;
    for (std::uint32_t i = 1; i <= count; ++i) {
        MdrMapLists_t map;
        map.id = i;
        index.maps.push_back(map);
    }
    return index;
}

std::uint32_t Estimate(const TrimIndex_t& index, const Selection_t& selection) {
    OpenIndex_t source(BuildTrimIndex(index));
    EXPECT_TRUE(source.IsOpen());
    Trimmer_t trimmer(source.state);
    return trimmer.EstimateSize(selection);
}

MdrRaw_t NoRegions() {
    MdrRaw_t raw;
    raw.flags = 0x800;
    return raw;
}

TEST(EstimateTest, EachLayoutHasItsMargin) {
    // The header and section 1: 708 + 4 x 2 = 716.
    EXPECT_EQ(823u, Estimate(Plain(4), {1, 2}));  // 716 x 1.15
    TrimIndex_t v2 = Plain(4);
    v2.second_version = true;
    // 716 x 1.05, 4 MB, and 64 KB for each place level the source has.
    EXPECT_EQ(0x400000u + 0x20000u + 751u, Estimate(v2, {1, 2}));
    v2.mdr.raw[21] = NoRegions();
    EXPECT_EQ(0x400000u + 0x10000u + 751u, Estimate(v2, {1, 2}));
    v2.mdr.raw[22] = NoRegions();
    EXPECT_EQ(0x400000u + 751u, Estimate(v2, {1, 2}));
}

TEST(EstimateTest, TheSameSelectionGivesTheSameEstimate) {
    OpenIndex_t source(BuildTrimIndex(mpl::test::ExampleTrimIndex()));
    Trimmer_t trimmer(source.state);
    const std::uint32_t first = trimmer.EstimateSize({5001, 5003});
    EXPECT_NE(first, trimmer.EstimateSize({5002}));
    EXPECT_EQ(first, trimmer.EstimateSize({5003, 5001}));
}

TEST(EstimateTest, RegionAndCountrySectionsScaleWithTheKeptMaps) {
    TrimIndex_t index = Plain(4);
    index.mdr.raw[23] = RawSection(4, 25);  // 100 bytes, scaled
    index.mdr.raw[27] = RawSection(2, 50);  // 100, scaled
    index.mdr.raw[28] = RawSection(2, 10);  // 20, whole
    index.mdr.raw[24] = RawSection(4, 10);  // 40, scaled
    index.mdr.raw[25] = RawSection(3, 20);  // 60, scaled
    index.mdr.raw[26] = RawSection(1, 30);  // 30, scaled unless no regions
    index.mdr.raw[29] = RawSection(2, 5);   // 10, whole
    // Half the maps: 716 + 50 + 50 + 20 + 20 + 30 + 15 + 10.
    EXPECT_EQ(1047u, Estimate(index, {1, 2}));
    // All maps count every section whole: 724 + 360.
    EXPECT_EQ(1246u, Estimate(index, {1, 2, 3, 4}));
    // Without regions sections 23, 26, 27 and 28 drop out: 716 + 20 + 30 + 10.
    index.mdr.raw[21] = NoRegions();
    EXPECT_EQ(892u, Estimate(index, {1, 2}));
}

TEST(EstimateTest, PointsCountTheirIndexes) {
    TrimIndex_t index = Plain(4);
    index.maps[0].counts[0] = 50;
    index.maps[1].counts[0] = 50;
    index.maps[2].counts[0] = 1000;
    // 100 points: records of N + 6 = 7 bytes (700), section 10 entries of
    // bytes(200) + 1 = 2 (200); then, unscaled, section 9 and 10 bits of
    // bytes(200) each (100): (716 + 900) x 1.15 + 100.
    EXPECT_EQ(1958u, Estimate(index, {1, 2}));
}

TEST(EstimateTest, SecondVersionPointsCountTheFirstTypeGroup) {
    TrimIndex_t index = Plain(4);
    index.second_version = true;
    index.mdr.raw[21] = NoRegions();
    // Section 9: the first group (type 1) runs from point 1 to point 41;
    // section 11 holds 100 points.
    index.mdr.types9 = {{1, 1}, {2, 41}};
    index.mdr.raw[11] = RawSection(10, 100);
    index.maps[0].counts[0] = 25;
    index.maps[1].counts[0] = 25;
    // m = 40 x 50 / 100 = 20 points: 20 x 7 + 20 x (bytes(40) + 1) + bytes(20) + 1
    // = 182; (716 + 182) x 1.05 = 942, with 4 MB and 64 KB for countries.
    EXPECT_EQ(0x400000u + 0x10000u + 942u, Estimate(index, {1, 2}));

    index.mdr.overrides[9].offset = 0x7FFFFFF0;
    OpenIndex_t source(BuildTrimIndex(index));
    Trimmer_t trimmer(source.state);
    EXPECT_THROW(trimmer.EstimateSize({1, 2}), Exception_t);
}

TEST(EstimateTest, Section41CountsItsRecordsAndScaledEntries) {
    TrimIndex_t index = Plain(4);
    index.tables41 = mpl::test::ExampleTrimIndex().tables41;
    index.record_size41 = 24;
    // Records 3 x 24, and half of the 6 + 9 + 10 entries: 823 + 72 + 12.
    EXPECT_EQ(907u, Estimate(index, {1, 2}));
}

TEST(EstimateTest, Section39ScalesInSinglePrecision) {
    TrimIndex_t index = Plain(3);
    index.mdr.raw[39] = RawSection(8, 1);
    index.mdr.overrides[39].size = 3000000;
    // One third in single precision times 3000000 is 1000000, where double
    // precision would give 999999: (708 + 4) x 1.15 + 1000000.
    EXPECT_EQ(818u + 1000000u, Estimate(index, {2}));
}

TEST(EstimateTest, CopiedSectionsCountWhole) {
    TrimIndex_t index = Plain(4);
    index.mdr.raw[30] = RawSection(4, 10);
    index.mdr.raw[30].companion = Bytes_t(7);
    index.mdr.raw[31] = RawSection(2, 3);
    index.mdr.raw[31].companion = Bytes_t(5);
    EXPECT_EQ(823u + 40 + 7 + 6 + 5, Estimate(index, {1, 2}));
}

}  // namespace
