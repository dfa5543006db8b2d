// Sections 39 and 40: kept records with narrowed map numbers, and the
// references of section 40 re-aimed at them.

#include "MDR_TestSupport.h"

#include <functional>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::Mdr39Layout_t;
using mpl::test::Mdr39Record_t;
using mpl::test::MdrMapLists_t;
using mpl::test::TrimIndex_t;

// Maps 100, 101, ... (source map n has identifier 99 + n), and section 39
// records of the given source maps with values that tell them apart.
TrimIndex_t Index(std::uint32_t maps, const std::vector<std::uint32_t>& records, unsigned map_bits,
                  const std::vector<std::uint32_t>& entries40) {
    TrimIndex_t index;
    for (std::uint32_t i = 0; i < maps; ++i) {
        MdrMapLists_t map;
        map.id = 100 + i;
        index.maps.push_back(map);
    }
    index.layout39 = Mdr39Layout_t{10, 0, map_bits, 1, false, false, 0, 4};
    for (std::size_t i = 0; i < records.size(); ++i) {
        Mdr39Record_t record;
        record.first = 1000 + i;
        record.map = records[i];
        record.rest = i % 16;
        index.records39.push_back(record);
    }
    index.entries40 = entries40;
    index.width40 = 1;
    index.word40 = 0x77;
    return index;
}

struct Kept_t {
    std::uint64_t first;
    std::uint64_t map;
    std::uint64_t rest;
    bool operator==(const Kept_t&) const = default;
};

// The records of the new section 39, read with its new widths.
std::vector<Kept_t> Records(Trim_t& trim) {
    const Bytes_t& out = trim.output;
    const std::uint32_t bits = Le32(out, 576);
    const unsigned mapBits = (Le32(out, 580) >> 24) & 63;
    const std::uint64_t count = bits == 0 ? 0 : std::uint64_t(Le32(out, 572)) * 8 / bits;
    std::vector<Kept_t> records;
    FieldReader_t read(trim.Result(), std::uint64_t(Le32(out, 568)) * 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t first = read(10);
        const std::uint64_t map = read(mapBits);
        records.push_back({first, map, read(4)});
    }
    return records;
}

Bytes_t Section40(const Bytes_t& out) {
    const std::uint32_t offset = Le32(out, 584);
    return Bytes_t(out.begin() + offset, out.begin() + offset + Le32(out, 588));
}

TEST(Section39Test, MapNumbersNarrowToTheKeptMaps) {
    // 300 maps need 9 bits; 3 kept maps need 2.
    Trim_t trim(BuildTrimIndex(Index(300, {1, 150, 300, 2, 150}, 9, {1, 2, 3, 4, 5, 6})));
    trim.Run({100 + 149, 100 + 299, 100 + 1});
    ASSERT_TRUE(trim.ResultOpens());
    EXPECT_EQ(23u - 7u, Le32(trim.output, 576));
    EXPECT_EQ((10u << 5) | (2u << 24), Le32(trim.output, 580));
    EXPECT_EQ((std::vector<Kept_t>{{1001, 2, 1}, {1002, 3, 2}, {1003, 1, 3}, {1004, 2, 4}}), Records(trim));
    EXPECT_EQ(Bytes_t({0, 1, 2, 3, 4, 5}), Section40(trim.output));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0x77}),
              (std::vector<std::uint32_t>{Le32(trim.output, 592), Le32(trim.output, 596)}));
}

TEST(Section39Test, ReferencesToDroppedRecordsMoveToTheNextKeptOne) {
    Trim_t trim(BuildTrimIndex(Index(6, {1, 2, 3, 4, 4}, 3, {0, 1, 2, 3, 4, 5, 6})));
    trim.Run({100, 102});
    EXPECT_EQ((std::vector<Kept_t>{{1000, 1, 0}, {1002, 2, 2}}), Records(trim));
    // Dropped records 2, 4 and 5 stand for the kept record after them, or
    // for the closing entry after the last kept one.
    EXPECT_EQ(Bytes_t({0, 1, 2, 2, 3, 3, 3}), Section40(trim.output));
    EXPECT_EQ(Le32(trim.output, 568) + Le32(trim.output, 572), Le32(trim.output, 584));
}

TEST(Section39Test, WithoutKeptRecordsOnlyTheClosingReferenceRemains) {
    Trim_t trim(BuildTrimIndex(Index(6, {2, 3, 2}, 3, {1, 2, 3, 4})));
    trim.Run({100});
    EXPECT_EQ(0u, Le32(trim.output, 572));
    EXPECT_EQ(Bytes_t({0, 0, 0, 1}), Section40(trim.output));
}

TEST(Section39Test, DamagedSectionsAreRefused) {
    const std::function<void(TrimIndex_t&)> faults[] = {
        // The flags describe more bits than a record has.
        [](TrimIndex_t& i) { i.mdr.overrides[39].record_size = 12; },
        [](TrimIndex_t& i) { i.width40 = 5; },
        // A reference past the records and the closing entry.
        [](TrimIndex_t& i) { i.entries40 = {1, 7}; },
        // Records the file does not hold.
        [](TrimIndex_t& i) { i.mdr.overrides[39].offset = 0x7FFFFF00; },
        [](TrimIndex_t& i) { i.mdr.overrides[40].offset = 0x7FFFFF00; },
        [](TrimIndex_t& i) { i.mdr.overrides[40].size = 0x10000000; },
    };
    for (std::size_t f = 0; f < std::size(faults); ++f) {
        SCOPED_TRACE(f);
        TrimIndex_t index = Index(6, {1, 2, 3, 4, 5}, 3, {1, 2});
        faults[f](index);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {100, 101}, nullptr, nullptr), Exception_t);
    }
}

}  // namespace
